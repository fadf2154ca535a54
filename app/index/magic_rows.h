// Reading Magic index rows: finishes and prices of a row, edit distance, and the sibling printings
// (The List reprint, stamped promos) that print the same number in the same corner.
#pragma once

#include "app/model/card/card_result.h"
#include "app/model/json/packed_map_view.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel::magic_rows {

// Printing id -> its price-sheet map ("usd", "usd_foil", "usd_etched"), or none.
using PriceHook = std::function<std::optional<ordered_json>(const QString &id)>;

// Row cell 5, or 3 (nonfoil and foil) for a row of fewer than six cells.
int rowFlags(const ordered_json &row);
QStringList finishesOf(int flags);
// "nonfoil" unless the printing lacks it, then "foil" when it has foil, else "etched".
QString defaultFinish(const QStringList &finishes);
// The price-sheet value of the finish with exactly two decimals; none without a map or value.
std::optional<QString> priceFor(const PriceHook &hook, const QString &id, const QString &finish);
// Text cell i of a row, empty when missing or not text.
QString textCell(const ordered_json &row, size_t i);
std::optional<QString> imageOf(const ordered_json &row);
// A year as the log writes it: its digits, or "null" without one.
inline QString yearText(std::optional<int> year)
{
    return year ? QString::number(*year) : QStringLiteral("null");
}

// Edit distance (insertions, deletions, substitutions) over UTF-16 units.
int levenshtein(QStringView a, QStringView b);
// The same distance, exact up to `bound` and bound + 1 beyond it; gives up as soon as it must pass it.
int levenshteinWithin(QStringView a, QStringView b, int bound);
// A collector number of digits only, as a whole number; none for anything else (or too large).
std::optional<int> wholeNumber(QStringView text);

struct StampTwin {
    QString cn;
    QString kind;  // "promo", "prerelease" or "star"
    QString baseSet;
};
std::optional<StampTwin> stampTwinOf(const QString &set, const QString &cn);
bool isStarTwin(const QString &set, const QString &cn);

std::optional<CardResult> listSiblingOf(const CardResult &result, const JsonMap &rows, const PriceHook &hook);
std::vector<CardResult> stampedSiblingsOf(const CardResult &result, const JsonMap &rows, const PriceHook &hook);
CardResult listOriginalRow(const CardResult &result, const PriceHook &hook, const std::optional<QString> &tell);
QString sameNumberPickId(const QString &key, bool hasList, bool hasStamped, bool star);

}  // namespace tandrel::magic_rows
