// Row lookups of the game packs by row id, the printing among them, its live price and whether that
// price is the price-guide one.
#include "app/packs/install/game_packs.h"

#include "app/binders/ops/binder_prices.h"
#include "app/model/card/card_languages.h"
#include "app/model/json/json_number.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// A usable row has at least six cells, with the label in 0, the price in cents in 4 and the row id
// in 5. Code that reads row[5] relies on this check, because indexing a const nlohmann array past
// its end is undefined.
bool isRow(const Json &row)
{
    return row.is_array() && row.size() >= 6;
}

QString textOf(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// An empty or non-text label cell counts as Standard, so a caller asking for "Standard" finds a
// row stored with "". The result is never empty, so an empty wanted label matches no row.
QString labelOf(const Json &row)
{
    const QString label = row.is_array() && !row.empty() ? textOf(row[0]) : QString();
    return label.isEmpty() ? u"Standard"_s : label;
}

// A missing price cell becomes null instead of an error, so samePrices treats two rows without a
// price as agreeing.
Json priceOf(const Json &row)
{
    return row.is_array() && row.size() > 4 ? row[4] : Json();
}

// Compares each price cell with the first one as JSON. An empty list gives true without reaching
// first(), so callers must rule out empty lists before they take the first hit.
bool samePrices(const QList<PackHit> &hits)
{
    for (const PackHit &hit : hits) {
        if (priceOf(hit.row) != priceOf(hits.first().row)) {
            return false;
        }
    }
    return true;
}

// Keeps an empty label apart from one that is absent or not text, which labelOf would merge into
// Standard. The foil check takes this raw form.
std::optional<QString> cell0(const Json &row)
{
    if (row.is_array() && !row.empty() && row[0].is_string()) {
        return textOf(row[0]);
    }
    return std::nullopt;
}

// Halves go away from zero: 0.125 USD is 12.5 cents and gives 13. Comparing whole cents keeps
// binary fractions of a dollar amount from deciding equality.
qint64 roundedCents(double usd)
{
    return static_cast<qint64>(std::round(usd * 100.0));
}

std::optional<qint64> roundedCell(const Json &price)
{
    return json_number::integerOf<qint64>(price, json_number::Fraction::round);
}

}  // namespace

// Collects the rows carrying this id, from the pack's id table if it has one and otherwise from an
// index built on first use. An unloaded pack gives nullopt. An unknown id can give nullopt or an
// empty list, depending on the path, so callers test for both.
std::optional<QList<PackHit>> GamePacks::_idRows(const QString &pack, const QString &rowId)
{
    const auto loaded = packs.constFind(pack);
    if (loaded == packs.constEnd()) {
        return std::nullopt;
    }
    const PackedCards &cards = *loaded;
    try {
        if (cards.ids()) {
            const Json keys = (*cards.ids())[rowId];
            if (!keys.is_array()) {
                return std::nullopt;
            }
            QList<PackHit> hits;
            const std::string id = rowId.toStdString();
            for (const Json &key : keys) {
                if (!key.is_string()) {
                    continue;
                }
                const QString k = textOf(key);
                const Json rows = cards[k];
                if (!rows.is_array()) {
                    continue;
                }
                for (const Json &row : rows) {
                    // The id table only names card keys, and a key can hold rows of several ids,
                    // so each row's own id is checked again.
                    if (isRow(row) && row[5].is_string() && row[5].get_ref<const std::string &>() == id) {
                        hits.append(PackHit {k, row});
                    }
                }
            }
            return hits;
        }
        auto index = _idIndexes.find(pack);
        if (index == _idIndexes.end()) {
            // One pass over the pack groups its rows by id, leaving out rows with an empty id. The
            // index is stored only once complete, so an exception halfway leaves no partial index
            // behind.
            QHash<QString, QList<PackHit>> built;
            cards.forEach([&built](const QString &key, const Json &rows) {
                if (!rows.is_array()) {
                    return;
                }
                for (const Json &row : rows) {
                    if (isRow(row) && row[5].is_string() && !row[5].get_ref<const std::string &>().empty()) {
                        built[textOf(row[5])].append(PackHit {key, row});
                    }
                }
            });
            index = _idIndexes.insert(pack, std::move(built));
        }
        const auto it = index->constFind(rowId);
        if (it == index->constEnd()) {
            return std::nullopt;
        }
        return *it;
    } catch (const std::exception &) {
        // A damaged mapped entry answers as if the id were not there.
        return std::nullopt;
    }
}

// Keeps the hits whose set and number, as read by packRowSetCn, both equal the wanted ones
// regardless of case. An empty set or number is compared like any other value, while an empty mark
// accepts every mark. A given mark must match exactly, case included.
QList<PackHit> GamePacks::_keyHits(
    const QString &pack, const QList<PackHit> &hits, const QString &set, const QString &cn, const QString &mark)
{
    QList<PackHit> out;
    const QString wantSet = set.toUpper();
    const QString wantCn = cn.toUpper();
    for (const PackHit &hit : hits) {
        const model::SetCn got = card_languages::packRowSetCn(pack, hit.key, hit.row);
        if (got.set.toUpper() == wantSet && got.cn.toUpper() == wantCn && (mark.isEmpty() || got.mark == mark)) {
            out.append(hit);
        }
    }
    return out;
}

// Narrows the hits by set and number, then by label, and stops as soon as one hit is left or all
// that remain share a price. With prices 100 and 900 under OP01 001 and 300 under OP02 001, asking
// for OP02 001 is settled by the key, but OP01 001 also needs the label. If the prices still
// differ at the end, it returns nothing instead of guessing.
std::optional<PackHit> GamePacks::_rowForKeyed(const QString &pack, const QList<PackHit> &hits, const QString &set,
    const QString &cn, const QString &label, const QString &mark) const
{
    if (hits.isEmpty()) {
        return std::nullopt;
    }
    // When the prices agree, the choice cannot change the price, so the first hit is taken even if
    // the wanted set and number match none of them.
    if (hits.size() == 1 || samePrices(hits)) {
        return hits.first();
    }
    if (set.isEmpty() && cn.isEmpty()) {
        return std::nullopt;
    }
    const QList<PackHit> keyed = _keyHits(pack, hits, set, cn, mark);
    if (keyed.isEmpty()) {
        return std::nullopt;
    }
    if (keyed.size() == 1 || samePrices(keyed)) {
        return keyed.first();
    }
    if (label.isEmpty()) {
        return std::nullopt;
    }
    QList<PackHit> labelled;
    for (const PackHit &hit : keyed) {
        if (labelOf(hit.row) == label) {
            labelled.append(hit);
        }
    }
    if (labelled.isEmpty()) {
        return std::nullopt;
    }
    if (labelled.size() == 1 || samePrices(labelled)) {
        return labelled.first();
    }
    return std::nullopt;
}

std::optional<Json> GamePacks::_rowFor(const QString &pack, const QList<PackHit> &hits, const QString &set,
    const QString &cn, const QString &label, const QString &mark) const
{
    const auto hit = _rowForKeyed(pack, hits, set, cn, label, mark);
    if (!hit) {
        return std::nullopt;
    }
    return hit->row;
}

// Goes through the packs in the order pricePacksOf gives, and the first one holding the row id
// decides. A pack without the id is passed over, but an ambiguous row, a refused foil or a zero
// price ends the search with no price. Cents become dollars at the end: 150 gives 1.5.
std::optional<double> GamePacks::livePriceUsd(const QString &cn, const QString &finish, const QString &game,
    const QString &rowId, const QString &language, const QString &mark, const QString &set, const QString &label)
{
    if (rowId.isEmpty()) {
        return std::nullopt;
    }
    for (const QString &pack : card_languages::pricePacksOf(game, language)) {
        const auto hits = _idRows(pack, rowId);
        if (!hits || hits->isEmpty()) {
            continue;
        }
        const auto row = _rowFor(pack, *hits, set, cn, label, mark);
        if (!row) {
            return std::nullopt;
        }
        if (_foilRefuses(pack, finish, cell0(*row))) {
            return std::nullopt;
        }
        const Json price = priceOf(*row);
        if (price.is_number() && price.get<double>() != 0) {
            return price.get<double>() / 100.0;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Refreshes the price of a stored row by finding its current counterpart under the same id. Three
// passes go from strict to loose, and if none settles on a row, the stored row's own price is
// used. A price that is not a number above zero gives nothing.
std::optional<double> GamePacks::livePackRowPriceUsd(const QString &pack, const Json &storedRow, const QString &key)
{
    // Points at the stored row until a match replaces it. The match is moved into taken, which is
    // declared outside the block so that the pointer stays valid for the final read.
    const Json *used = &storedRow;
    Json taken;
    std::optional<QList<PackHit>> hits;
    if (storedRow.is_array() && storedRow.size() > 5 && storedRow[5].is_string() && !textOf(storedRow[5]).isEmpty()) {
        hits = _idRows(pack, textOf(storedRow[5]));
    }
    if (hits && !hits->isEmpty()) {
        // An empty key accepts hits under every card key. The equality pass below does not ask
        // this at all.
        const auto underKey = [&key](const PackHit &hit) { return key.isEmpty() || hit.key == key; };
        const auto firstIfOnePrice = [](const QList<PackHit> &candidates) -> std::optional<Json> {
            if (!candidates.isEmpty() && samePrices(candidates)) {
                return candidates.first().row;
            }
            return std::nullopt;
        };
        // Rows decoded from the packed table are new values, so "the very stored row" is equality.
        std::optional<Json> pick;
        for (const PackHit &hit : *hits) {
            if (hit.row == storedRow) {
                pick = hit.row;
                break;
            }
        }
        // The second pass ignores only cell 4, so a row whose price alone has moved is still
        // recognised. Both rows must have the same number of cells.
        if (!pick) {
            QList<PackHit> same;
            for (const PackHit &hit : *hits) {
                if (!underKey(hit) || hit.row.size() != storedRow.size()) {
                    continue;
                }
                bool equal = true;
                for (size_t i = 0; i < storedRow.size() && equal; ++i) {
                    equal = i == 4 || hit.row[i] == storedRow[i];
                }
                if (equal) {
                    same.append(hit);
                }
            }
            pick = firstIfOnePrice(same);
        }
        // The last pass compares just cells 0 to 2, so a changed image cell or a different row
        // length no longer matters. Whatever the second pass matched also matches here, so
        // differing prices there stay unresolved.
        if (!pick) {
            QList<PackHit> near;
            for (const PackHit &hit : *hits) {
                if (underKey(hit) && hit.row.size() >= 5 && storedRow.size() >= 3 && hit.row[0] == storedRow[0]
                    && hit.row[1] == storedRow[1] && hit.row[2] == storedRow[2]) {
                    near.append(hit);
                }
            }
            pick = firstIfOnePrice(near);
        }
        if (pick) {
            taken = std::move(*pick);
            used = &taken;
        }
    }
    const Json price = priceOf(*used);
    if (used->is_array() && used->size() >= 5 && price.is_number() && price.get<double>() > 0) {
        return price.get<double>() / 100.0;
    }
    return std::nullopt;
}

// Asks the packs in order whether the given price is a marked one. Packs without marks are
// skipped, and a pack that lacks the row id passes the question on. A false from a pack that has
// the id is final.
bool GamePacks::priceIsPc(const QString &cn, const QString &finish, const QString &game, const QString &rowId,
    const QString &printedKey, double priceUsd, const QString &language, const QString &mark, const QString &set,
    const QString &label)
{
    if (rowId.isEmpty()) {
        return false;
    }
    const qint64 cents = roundedCents(priceUsd);
    for (const QString &pack : card_languages::pricePacksOf(game, language)) {
        const auto marks = pcPriced.constFind(pack);
        if (marks == pcPriced.constEnd() || !*marks || (*marks)->isEmpty()) {
            continue;
        }
        // Holds each input that can change the answer within a pack. Prices enter as whole cents,
        // so dollar amounts that round to the same cent share one memo entry.
        const QString query
            = QStringList {pack, rowId, set, cn, label, mark, finish, printedKey, QString::number(cents)}.join(u'|');
        if (const auto answer = pcMemoised(pack, query, rowId, set, cn, label, mark, finish, printedKey, cents)) {
            return *answer;
        }
    }
    return false;
}

std::optional<bool> GamePacks::pcMemoised(const QString &pack, const QString &query, const QString &rowId,
    const QString &set, const QString &cn, const QString &label, const QString &mark, const QString &finish,
    const QString &printedKey, qint64 cents)
{
    const qint64 stamp = BinderPrices::stamp();
    // A moved price stamp empties the whole memo. The key does not cover the pack's rows, so
    // answers worked out from earlier rows depend on this to go away.
    if (_pcMemoStamp != stamp) {
        _pcMemo.clear();
        _pcMemoStamp = stamp;
    }
    const std::shared_ptr<const QSet<QString>> marks = pcPriced.value(pack);
    const QString memoKey = query;
    // The entry counts only while it refers to the very mark set now in use. Its weak reference
    // does not keep a replaced set alive, and an expired one cannot match a new set that happens
    // to reuse the address.
    if (const auto it = _pcMemo.constFind(memoKey); it != _pcMemo.constEnd() && it->marks.lock() == marks) {
        return it->answer;
    }
    const auto hits = _idRows(pack, rowId);
    if (!hits || hits->isEmpty()) {
        // The missing id is remembered too, so repeated questions skip the row lookup and still
        // move on to the next pack.
        _pcMemo.insert(memoKey, PcMemoEntry {std::nullopt, marks});
        return std::nullopt;
    }
    const bool answer = priceIsPcDecoded(pack, *hits, set, cn, label, mark, finish, printedKey, cents);
    _pcMemo.insert(memoKey, PcMemoEntry {answer, marks});
    return answer;
}

// Chooses the row as livePriceUsd does, requires its rounded price to equal the asked cents, and
// then checks the marks of the printings it could stand for. One unmarked candidate at that price
// makes the answer false.
bool GamePacks::priceIsPcDecoded(const QString &pack, const QList<PackHit> &hits, const QString &set, const QString &cn,
    const QString &label, const QString &mark, const QString &finish, const QString &printedKey, qint64 cents)
{
    const auto chosen = _rowForKeyed(pack, hits, set, cn, label, mark);
    if (!chosen) {
        return false;
    }
    if (_foilRefuses(pack, finish, cell0(chosen->row))) {
        return false;
    }
    const std::optional<qint64> own = roundedCell(priceOf(chosen->row));
    if (!own || *own == 0 || *own != cents) {
        return false;
    }
    const auto byLabel = [&label](const QList<PackHit> &from) {
        QList<PackHit> out;
        for (const PackHit &hit : from) {
            if (labelOf(hit.row) == label) {
                out.append(hit);
            }
        }
        return out;
    };
    QList<PackHit> candidates;
    // A printed key overrides set and number here. In both branches the label narrows the rows
    // only if it matches some, and the chosen row stands in when nothing else is found, so the
    // candidates are never empty.
    if (!printedKey.isEmpty()) {
        QList<PackHit> underKey;
        for (const PackHit &hit : hits) {
            if (hit.key == printedKey) {
                underKey.append(hit);
            }
        }
        const QList<PackHit> labelled = byLabel(underKey);
        candidates = !labelled.isEmpty() ? labelled : !underKey.isEmpty() ? underKey : QList<PackHit> {*chosen};
    } else {
        const QList<PackHit> keyed
            = !set.isEmpty() || !cn.isEmpty() ? _keyHits(pack, hits, set, cn, mark) : QList<PackHit> {*chosen};
        const QList<PackHit> labelled = byLabel(keyed);
        candidates = !labelled.isEmpty() ? labelled : !keyed.isEmpty() ? keyed : QList<PackHit> {*chosen};
    }
    const auto marks = pcPriced.value(pack);
    bool any = false;
    for (const PackHit &hit : candidates) {
        // Candidates at another price have no say. If all of them are skipped, any stays false and
        // so does the answer.
        if (roundedCell(priceOf(hit.row)) != own) {
            continue;
        }
        any = true;
        // The mark is card key, raw label and row id, as in "SVI/001||pk:1". An empty label stays
        // empty here and does not become Standard. Reading row[5] is fine because _idRows returns
        // only rows with a text id.
        const QString markText
            = hit.key + u'|' + (cell0(hit.row) ? *cell0(hit.row) : QString()) + u'|' + textOf(hit.row[5]);
        if (!marks || !marks->contains(markText)) {
            return false;
        }
    }
    return any;
}

}  // namespace tandrel
