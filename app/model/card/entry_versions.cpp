// Versions of a scanned pack card.
#include "app/model/card/entry_versions.h"

#include "app/model/card/finish_labels.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::entry_versions {
namespace {

// Gives nullopt for a row that is not a list, a cell past the end, or a cell that is not text. The
// size check must precede the indexing, because reading a const JSON array out of range is
// undefined.
std::optional<QString> textAt(const nlohmann::ordered_json &row, size_t i)
{
    if (!row.is_array() || row.size() <= i || !row[i].is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(row[i].get<std::string>());
}

}  // namespace

QList<nlohmann::ordered_json> keyRowsFor(const ScanEntry &entry, const PackValueOf &pack)
{
    const QString &matched = entry.result.matched();
    const QString game = finish_family::rowGameOf(matched);
    // A provenance without a game prefix also lands here, since rowGameOf answers "mtg" for it.
    if (game == u"mtg"_s || game == u"slab"_s || !pack) {
        return {};
    }
    const QString prefix = game + u':';
    if (!matched.startsWith(prefix)) {
        return {};
    }
    // Only the first colon separates game from key: "pokemon:sv1/25" asks the pack "pokemon" for
    // "sv1/25".
    const auto value = pack(game, matched.mid(prefix.size()));
    if (!value || !value->is_array()) {
        return {};
    }
    QList<nlohmann::ordered_json> rows;
    for (const auto &row : *value) {
        // The size test guards the two cell reads after it. Rows that fail are dropped, so the
        // result can be shorter than the pack's list.
        if (row.is_array() && row.size() > 6 && row[5].is_string() && row[1].is_string()) {
            rows.append(row);
        }
    }
    return rows;
}

bool versionsAreAChoice(const ScanEntry &entry, const QList<nlohmann::ordered_json> &rows)
{
    return rows.size() >= 2 && rows.size() > entry.finishRows.size();
}

QString versionLabel(const nlohmann::ordered_json &row)
{
    const auto label = textAt(row, 0);
    QStringList parts = (label && !label->isEmpty() ? *label : u"Standard"_s).split(u" · "_s);
    // The last part goes only if another remains, so a label that is just the set name survives. A
    // missing set name equals no part.
    if (parts.size() >= 2 && row.size() > 2 && textAt(row, 2) == parts.last()) {
        parts.removeLast();
    }
    return parts.join(u" · "_s);
}

CardResult versionCard(const CardResult &current, const nlohmann::ordered_json &row)
{
    const auto label = textAt(row, 0);
    const auto img = textAt(row, 3);
    std::optional<QString> price;
    // The cell holds hundredths: 1234 becomes "12.34". Zero, a negative number or a cell that is
    // not a number leaves the price unset.
    if (row.is_array() && row.size() > 4 && row[4].is_number() && row[4].get<double>() > 0) {
        price = QString::number(row[4].get<double>() / 100.0, 'f', 2);
    }
    // Set code, number, provenance, finishes and language stay those of the current result. A
    // missing set name falls back to the current one, but a missing name or id becomes an empty
    // string.
    return CardResult(textAt(row, 1).value_or(QString()), current.set(), textAt(row, 2).value_or(current.setName()),
        current.cn(), textAt(row, 5).value_or(QString()), label && !label->isEmpty() ? *label : u"Standard"_s,
        current.matched(), img && !img->isEmpty() ? img : std::nullopt, price, current.finishes(), current.lang(),
        QString());
}

}  // namespace tandrel::entry_versions
