// Comps of a pack row, whether one row id stands for several printings, and the pictures of pack rows.
#include "app/packs/install/game_packs.h"

#include "app/market/prices/price_proto.h"
#include "app/model/card/card_languages.h"
#include "app/model/card/model.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// Reads one cell as text. A row that is not an array, a row too short and a cell of another type
// all give nullopt, so callers can pass raw pack data.
std::optional<QString> textCell(const Json &row, std::size_t i)
{
    if (row.is_array() && row.size() > i && row[i].is_string()) {
        return QString::fromStdString(row[i].get<std::string>());
    }
    return std::nullopt;
}

std::optional<QString> pictureOf(const Json &row)
{
    return row.is_array() && row.size() >= 4 ? textCell(row, 3) : std::nullopt;
}

}  // namespace

// Returns the comps entry of a row id, or nullopt when the id covers several printings, because
// one entry cannot tell which of them it describes. The walk over the printings runs only once an
// object has been found.
std::optional<Json> GamePacks::compsFor(const QString &pack, const QString &rowId)
{
    const PackedJsonMap *own = _ownComps(pack);
    if (!own) {
        return std::nullopt;
    }
    Json entry;
    try {
        // An absent id ends in nullopt whether this lookup throws or yields something that is not
        // an object.
        entry = (*own)[rowId];
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!entry.is_object() || idNamesSeveralPrintings(pack, rowId)) {
        return std::nullopt;
    }
    return entry;
}

// Turns each row that passes the test into a printing identity and returns true at the first one
// that differs from the first found. False also covers an unknown id and a pack that is not
// loaded, so it does not prove that there is one printing.
bool GamePacks::_printingsUnder(
    const QString &game, const QString &rowId, const std::function<bool(const Json &row)> &test)
{
    // Other games get false before their rows are read, even when one id sits under two set keys.
    if (game != u"yugioh"_s && game != u"onepiece"_s) {
        return false;
    }
    const std::optional<QList<PackHit>> hits = _idRows(game, rowId);
    const auto loaded = packs.constFind(game);
    if (!hits || loaded == packs.constEnd()) {
        return false;
    }
    const PackedCards cards = *loaded;
    const model::PackRowsOf rowsOf = [&cards](const QString &key) -> std::optional<Json> {
        try {
            if (!cards.containsKey(key)) {
                return std::nullopt;
            }
            return cards[key];
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
    // Comparing with the first identity is enough: if all rows equal it, no two of them can
    // differ. Rows that differ only by label count as one printing.
    std::optional<QString> first;
    for (const PackHit &hit : *hits) {
        if (!test(hit.row)) {
            continue;
        }
        const model::SetCn at = model::packSetCn(game, hit.key, false, &hit.row);
        const QString identity
            = model::printingIdentity(game, at.cn, rowId, model::reprintMarkOf(game, hit.key, rowId, rowsOf), at.set);
        if (!first) {
            first = identity;
        } else if (*first != identity) {
            return true;
        }
    }
    return false;
}

bool GamePacks::idNamesSeveralPrintings(const QString &game, const QString &rowId)
{
    return _printingsUnder(game, rowId, [](const Json &) { return true; });
}

// Counts only the rows whose graded keys include gradedKey. If products 10 and 11 share the id
// ygo:two, the key ygo:two is in both and gives true, while ygo:two|10 belongs to one row and
// gives false.
bool GamePacks::pcKeyShared(const QString &game, const QString &rowId, const QString &gradedKey)
{
    return _printingsUnder(game, rowId, [&](const Json &row) {
        return price_proto::protoGradedKeys(game, rowId, u"nonfoil"_s, textCell(row, 3), textCell(row, 2))
            .contains(gradedKey);
    });
}

// Collects the card names seen with a product number in picture addresses. The pattern must
// capture the number as its first group. It is used only while a pack's table is built, so calls
// must pass the same pattern for as long as that table is kept.
std::optional<QSet<QString>> GamePacks::pictureProductNames(
    const QString &game, qint64 product, const QRegularExpression &pattern)
{
    for (const QString &pack : card_languages::idPacksOf(game)) {
        const auto loaded = packs.constFind(pack);
        if (loaded == packs.constEnd()) {
            continue;
        }
        auto table = _pictureNames.find(pack);
        if (table == _pictureNames.end()) {
            QHash<qint64, QSet<QString>> built;
            try {
                loaded->forEach([&](const QString &, const Json &rows) {
                    if (!rows.is_array()) {
                        return;
                    }
                    for (const Json &row : rows) {
                        if (!row.is_array() || row.size() < 4) {
                            continue;
                        }
                        const std::optional<QString> picture = textCell(row, 3);
                        const std::optional<QString> name = textCell(row, 1);
                        if (!picture || !name) {
                            continue;
                        }
                        const QRegularExpressionMatch m = pattern.match(*picture);
                        // Stays false when the pattern does not match and when the captured text
                        // is no number or is too large for 64 bits. Such rows are left out instead
                        // of being filed under 0.
                        bool ok = false;
                        const qint64 number = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
                        if (ok) {
                            // Trimming and lower case make "Luffy" and " luffy " one name in the
                            // set.
                            built[number].insert(name->trimmed().toLower());
                        }
                    }
                });
            } catch (const std::exception &) {
                // A damaged mapped entry leaves what was read so far; the rest of the pack still answers.
            }
            // An empty or partial table is stored too, so the pack is not walked again until its
            // table is dropped.
            table = _pictureNames.insert(pack, std::move(built));
        }
        const auto names = table->constFind(product);
        if (names != table->constEnd()) {
            return *names;
        }
    }
    return std::nullopt;
}

// The caller must pass the set already in upper case. The number is compared exactly, so 001a and
// 001A differ, and an empty mark accepts any mark.
bool GamePacks::_keyIs(
    const QString &pack, const PackHit &hit, const QString &upperSet, const QString &cn, const QString &mark)
{
    const model::SetCn got = card_languages::packRowSetCn(pack, hit.key, hit.row);
    return got.set.toUpper() == upperSet && got.cn == cn && (mark.isEmpty() || got.mark == mark);
}

// Narrows the rows of an id step by step: one picture for all rows, then one row for the set and
// number, then one row for the label. If more than one row is left, it returns nullopt and does
// not guess. The first pack that has the id decides, and later packs are not asked.
std::optional<QString> GamePacks::livePictureOf(const QString &cn, const QString &game, const QString &rowId,
    const QString &mark, const QString &set, const QString &label)
{
    if (rowId.isEmpty()) {
        return std::nullopt;
    }
    for (const QString &pack : card_languages::idPacksOf(game)) {
        const std::optional<QList<PackHit>> hits = _idRows(pack, rowId);
        if (!hits || hits->isEmpty()) {
            continue;
        }
        const std::optional<QString> firstPicture = pictureOf(hits->first().row);
        // Rows that all lack a picture also count as the same, and the answer is then nullopt.
        const bool allSame = std::all_of(
            hits->cbegin(), hits->cend(), [&](const PackHit &hit) { return pictureOf(hit.row) == firstPicture; });
        if (allSame) {
            return firstPicture;
        }
        if (set.isEmpty() && cn.isEmpty()) {
            return std::nullopt;
        }
        QList<PackHit> keyed;
        const QString upperSet = set.toUpper();
        for (const PackHit &hit : *hits) {
            if (_keyIs(pack, hit, upperSet, cn, mark)) {
                keyed.append(hit);
            }
        }
        // A single row for the key is taken without looking at the label, so an unknown label does
        // not hide its picture.
        if (keyed.size() == 1) {
            return pictureOf(keyed.first().row);
        }
        const QString wanted = label.isEmpty() ? u"Standard"_s : label;
        QList<PackHit> labelled;
        for (const PackHit &hit : keyed) {
            // A first cell that is empty or not text does not equal "Standard", so such a row is
            // not picked for an empty label.
            if (textCell(hit.row, 0) == wanted) {
                labelled.append(hit);
            }
        }
        if (labelled.size() == 1) {
            return pictureOf(labelled.first().row);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tandrel
