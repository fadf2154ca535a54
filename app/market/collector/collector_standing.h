// What a set's standing gives the screens: the view of its cells, the cost of what is missing and the
// shareable missing list with the words that tell look-alike cards apart.
#pragma once

#include "app/market/collector/collector_data.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tandrel {

struct CollectorMissingLine {
    QString number;
    QString name;
    QString tells;  // possibly empty
};

struct CollectorMissingCost {
    bool priced = false;  // some missing cell has a price
    bool unpriced = false;  // some missing cell has none
    double usd = 0;  // the known prices added up
};

namespace collector_data {

// Cell positions kept by the filter and the query's terms (in the search fold of "<name> <number>"),
// in number order or by the dearest unit (dearest first; unpriced cells last either way).
std::vector<qsizetype> collectorView(CollectorSet &set, const CollectorStanding &standing, CollectorFilter filter,
    const QString &query, bool reversed, CollectorSort sort);
// Over the missing cells, by their first unit's price.
CollectorMissingCost collectorMissingCost(CollectorSet &set, const CollectorStanding &standing);
// The missing cells in cell order with their tells.
std::vector<CollectorMissingLine> collectorMissingPrintings(CollectorSet &set, const CollectorStanding &standing);
// "Missing from <set> (<CODE> <year>) [<game>]", the count line, a blank line and one line per
// missing printing; no trailing line feed.
QString collectorMissingText(CollectorSet &set, const CollectorStanding &standing, const QString &gameLabel);
// Per cell, the words that tell it apart from cells of the same number and name: variant words,
// pack keys, prices, and last "k of n"; empty for a cell that looks like no other.
QStringList collectorTellApart(const std::vector<CollectorCell> &cells);

}  // namespace collector_data
}  // namespace tandrel
