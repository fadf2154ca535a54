// A set's standing for a book, its progress pair, the cell view and the missing list.
#include "app/market/collector/collector_standing.h"

#include "app/index/search_core.h"
#include "app/market/collector/collector_book.h"

#include <QHash>

#include <algorithm>
#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// --- cell status ---

qint64 CellStatus::copies() const
{
    // The sum starts from the loose copies, those that reached the cell but no certain unit. Their
    // type, qint64, is also the type the sum is kept in.
    return std::accumulate(unitCopies.begin(), unitCopies.end(), looseCopies);
}

bool CellStatus::all() const
{
    // all_of is true for an empty range, so a cell without units has to be ruled out first. Loose
    // copies do not help here: unit copies {1, 0} with 5 loose ones is not all.
    return !unitCopies.empty() && std::all_of(unitCopies.begin(), unitCopies.end(), [](qint64 n) { return n > 0; });
}

CollectorState CellStatus::state() const
{
    // Fullness is tested first, since a full cell would also pass as some. Unit copies {1, 0} give
    // some, and so do {0, 0} with one loose copy.
    if (all()) {
        return CollectorState::all;
    }
    return copies() < 1 ? CollectorState::missing : CollectorState::some;
}

// --- standing and progress ---

std::shared_ptr<const CollectorStanding> CollectorSet::standing(const std::shared_ptr<CollectorBook> &book)
{
    // The cache compares which book it is, not what the book holds. The stored book is a weak
    // pointer, so the cache does not keep it alive, and an expired one cannot match a new book. A
    // null book is measured afresh.
    if (_standing && book && _standingBook.lock() == book) {
        return _standing;
    }
    auto measured = std::make_shared<const CollectorStanding>(_measure(book));
    _standingBook = book;
    _standing = measured;
    return measured;
}

CollectorProgress CollectorSet::progress(const std::shared_ptr<CollectorBook> &book)
{
    if (!book) {
        return {0, total};
    }
    // A set that still has its index's homes asks for copies placed in this very set. Without
    // homes the test is rougher: whether the book holds anything under the game and the set's
    // codes.
    const std::shared_ptr<CollectorHomes> homes = _homes.lock();
    const bool holds = homes ? !book->_placedIn(homes, *this).empty() : book->holdsAny(game, codes);
    // Leaves before the cells are needed, so sets the book has nothing in cost no building of
    // cells.
    if (!holds) {
        return {0, total};
    }
    if (_progress && _progressBook.lock() == book) {
        return *_progress;
    }
    // Must be read before standing(), which builds the cells while measuring.
    const bool wasBuilt = cellsBuilt();
    const auto st = standing(book);
    const CollectorProgress pair {st->owned, st->total};
    _progressBook = book;
    _progress = pair;
    // Measuring every set of a game must not leave every set's cells in memory.
    if (!wasBuilt) {
        // Cells that were there before the call are left alone, since someone may be using them.
        // The standing goes along with the cells because its statuses match them by position; the
        // small pair stored above stays and answers the next call.
        _cells.reset();
        _standing.reset();
        _standingBook.reset();
    }
    return pair;
}

CollectorStanding CollectorSet::_measure(const std::shared_ptr<CollectorBook> &book)
{
    const std::vector<CollectorCell> &all = cells();
    CollectorStanding standing;
    standing.statuses.reserve(all.size());
    // Statuses run parallel to the cells, and unitCopies to the units of each cell, so the
    // positions from _claim can index both directly.
    for (const CollectorCell &cell : all) {
        standing.statuses.push_back(CellStatus {std::vector<qint64>(cell.units.size(), 0), 0});
    }
    if (book) {
        const std::vector<CollectorPlaced> &placed = book->_placedIn(_where(), *this);
        if (!placed.empty()) {
            // Several cells can share one code and number, such as two artworks, so a slot leads
            // to a list of positions, in cell order.
            QHash<QString, std::vector<qsizetype>> bySlot;
            for (qsizetype i = 0; i < qsizetype(all.size()); ++i) {
                bySlot[collector_data::collectorSlotKey(all[size_t(i)].code, all[size_t(i)].number)].push_back(i);
            }
            static const std::vector<qsizetype> none;
            for (const CollectorPlaced &copy : placed) {
                const auto it = bySlot.constFind(copy.slotKey);
                // An unknown slot passes an empty list and not a failure, since _claim can still
                // find the copy by its id elsewhere in the set.
                const auto claim = _claim(all, it == bySlot.constEnd() ? none : *it, copy);
                if (!claim) {
                    continue;
                }
                CellStatus &status = standing.statuses[size_t(claim->first)];
                if (claim->second) {
                    status.unitCopies[size_t(*claim->second)] += copy.copy.qty;
                } else {
                    status.looseCopies += copy.copy.qty;
                }
            }
        }
    }
    standing.total = qsizetype(all.size());
    // Counts cells, not copies: three copies of one printing add 1, and a cell with loose copies
    // alone counts as owned.
    standing.owned = qsizetype(std::count_if(
        standing.statuses.begin(), standing.statuses.end(), [](const CellStatus &s) { return s.copies() > 0; }));
    return standing;
}

// Finds the cell a copy belongs to and, where that is certain, the unit. No result means the copy
// is not counted in this set; a cell without a unit means a loose copy.
std::optional<CollectorSet::Claim> CollectorSet::_claim(const std::vector<CollectorCell> &all,
    const std::vector<qsizetype> &candidates, const CollectorPlaced &placed) const
{
    const auto lists = [&](const CollectorUnit &unit) { return unit.id == placed.unitId && unit.mark == placed.mark; };
    const auto listing = [&](qsizetype pos) {
        const auto &units = all[size_t(pos)].units;
        return std::any_of(units.begin(), units.end(), lists);
    };
    const auto findListing = [&]() -> std::optional<qsizetype> {
        // The cells at the copy's own slot go first, so when several cells list the same unit the
        // one with the matching number wins. The search through the whole set is for copies whose
        // slot does not lead to their unit.
        for (const qsizetype pos : candidates) {
            if (listing(pos)) {
                return pos;
            }
        }
        for (qsizetype pos = 0; pos < qsizetype(all.size()); ++pos) {
            if (listing(pos)) {
                return pos;
            }
        }
        return std::nullopt;
    };
    std::optional<qsizetype> pos;
    if (game == u"mtg"_s) {
        // A Magic copy with an id must be found by that id; its number is not used as a
        // substitute. Just a copy without an id takes the first cell at its slot.
        if (!placed.unitId.isEmpty()) {
            pos = findListing();
        } else if (!candidates.empty()) {
            pos = candidates.front();
        }
        if (!pos) {
            return std::nullopt;
        }
        const auto &units = all[size_t(*pos)].units;
        for (qsizetype u = 0; u < qsizetype(units.size()); ++u) {
            if (units[size_t(u)].finish == placed.copy.finish) {
                return Claim {*pos, u};
            }
        }
        // The printing is right but its finish is not listed, as with an etched copy of a cell
        // that has non-foil and foil units, so the copy is loose.
        return Claim {*pos, std::nullopt};
    }
    pos = findListing();
    if (!pos) {
        return std::nullopt;
    }
    // An inexact copy is sure of its cell but not of the unit, and stays loose. For an exact one
    // the loop does find a unit, because findListing chose the cell by the same test.
    if (placed.exact) {
        const auto &units = all[size_t(*pos)].units;
        for (qsizetype u = 0; u < qsizetype(units.size()); ++u) {
            if (lists(units[size_t(u)])) {
                return Claim {*pos, u};
            }
        }
    }
    return Claim {*pos, std::nullopt};
}

namespace collector_data {

namespace {

std::optional<double> cellTopPrice(const CollectorCell &cell)
{
    // Guards the indexing below, as there is no unit for topUnitIndex to point at.
    if (cell.units.empty()) {
        return std::nullopt;
    }
    return cell.units[size_t(cell.topUnitIndex())].priceUsd();
}

QString priceText(const std::optional<double> &usd)
{
    return usd ? u"$"_s + QString::number(*usd, 'f', 2) : u"no price"_s;
}

bool missingAt(const CollectorStanding &standing, size_t i)
{
    // A position beyond the statuses counts as missing, so an empty standing reads as a set with
    // nothing owned.
    return i >= standing.statuses.size() || standing.statuses[i].copies() < 1;
}

}  // namespace

// Returns positions into set.cells(), not cells, so the result holds for that cell list alone.
// Cells are narrowed by ownership, then by the query, and sorted last.
std::vector<qsizetype> collectorView(CollectorSet &set, const CollectorStanding &standing, CollectorFilter filter,
    const QString &query, bool reversed, CollectorSort sort)
{
    const std::vector<CollectorCell> &cells = set.cells();
    const QStringList terms = search_core::searchTerms(query);
    std::vector<qsizetype> kept;
    for (qsizetype i = 0; i < qsizetype(cells.size()); ++i) {
        const bool missing = missingAt(standing, size_t(i));
        if ((filter == CollectorFilter::have && missing) || (filter == CollectorFilter::missing && !missing)) {
            continue;
        }
        const CollectorCell &cell = cells[size_t(i)];
        if (!terms.isEmpty()
            && !search_core::matchesOrdered(search_core::searchFold(cell.name + u' ' + cell.number), terms)) {
            continue;
        }
        kept.push_back(i);
    }
    // The positions were gathered in cell order, which is the number order, so reversing is
    // enough.
    if (sort == CollectorSort::number) {
        if (reversed) {
            std::reverse(kept.begin(), kept.end());
        }
        return kept;
    }
    // Prices are fetched once, before sorting. Asking inside the comparison would repeat the
    // lookups, and a price that changed midway would break the consistent order the sort relies
    // on.
    QHash<qsizetype, std::optional<double>> prices;
    for (const qsizetype i : kept) {
        prices.insert(i, cellTopPrice(cells[size_t(i)]));
    }
    std::stable_sort(kept.begin(), kept.end(), [&](qsizetype a, qsizetype b) {
        const auto &pa = prices[a];
        const auto &pb = prices[b];
        // Cells without a price go last in both directions. With prices 3, none and 9 at positions
        // 0, 1 and 2 the order is 2, 0, 1, and reversed it is 0, 2, 1.
        if (!pa || !pb) {
            return pa.has_value() && !pb.has_value() ? true : (!pa && !pb ? a < b : false);
        }
        if (*pa != *pb) {
            return reversed ? *pa < *pb : *pa > *pb;
        }
        return a < b;
    });
    return kept;
}

CollectorMissingCost collectorMissingCost(CollectorSet &set, const CollectorStanding &standing)
{
    CollectorMissingCost cost;
    const std::vector<CollectorCell> &cells = set.cells();
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!missingAt(standing, i)) {
            continue;
        }
        // Both flags can end up true; the sum then covers just the priced part of what is missing.
        // This is the cell's own price, not that of its top unit.
        if (const auto price = cells[i].priceUsd()) {
            cost.priced = true;
            cost.usd += *price;
        } else {
            cost.unpriced = true;
        }
    }
    return cost;
}

std::vector<CollectorMissingLine> collectorMissingPrintings(CollectorSet &set, const CollectorStanding &standing)
{
    const std::vector<CollectorCell> &cells = set.cells();
    // Worked out over the whole set and not over the missing cells alone, so a missing printing is
    // also told apart from an owned one with the same number and name.
    const QStringList tells = collectorTellApart(cells);
    std::vector<CollectorMissingLine> lines;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (missingAt(standing, i)) {
            lines.push_back({cells[i].number, cells[i].name, tells.at(qsizetype(i))});
        }
    }
    return lines;
}

QString collectorMissingText(CollectorSet &set, const CollectorStanding &standing, const QString &gameLabel)
{
    const std::vector<CollectorMissingLine> lines = collectorMissingPrintings(set, standing);
    QStringList head;
    // The code and year are both optional: with both the head reads "Set A (ABC 2020)", and with
    // neither the brackets are left out.
    if (!set.code.isEmpty()) {
        head.append(set.code);
    }
    if (set.year) {
        head.append(QString::number(*set.year));
    }
    QString text = u"Missing from "_s + set.name;
    if (!head.isEmpty()) {
        text += u" ("_s + head.join(u' ') + u')';
    }
    text += u" ["_s + gameLabel + u"]\n"_s;
    text += QString::number(lines.size()) + u" of "_s + QString::number(set.total) + u" still needed\n"_s;
    text += u'\n';
    for (const CollectorMissingLine &line : lines) {
        text += u'#' + line.number + u' ' + line.name;
        if (!line.tells.isEmpty()) {
            text += u" ("_s + line.tells + u')';
        }
        text += u'\n';
    }
    // Cuts the last line break, and with nothing missing also the blank line, so the text then
    // ends at "still needed".
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    text.truncate(end);
    return text;
}

// Adds words to cells that would print the same line, one source after another, until they differ.
// Cells with a line of their own keep an empty text. Two cells "#1 Card" with variants "Standard"
// and "Showcase" get those words; had the variants been equal, the pack key would be tried next,
// then the price.
QStringList collectorTellApart(const std::vector<CollectorCell> &cells)
{
    const qsizetype n = qsizetype(cells.size());
    std::vector<QStringList> tells(static_cast<size_t>(n));
    const auto lineOf = [&](qsizetype i) {
        const CollectorCell &cell = cells[size_t(i)];
        QString line = u'#' + cell.number + u' ' + cell.name;
        if (!tells[size_t(i)].isEmpty()) {
            line += u" ("_s + tells[size_t(i)].join(u", "_s) + u')';
        }
        return line;
    };
    // Positions sharing a line, groups in order of their first position; only groups of two or more.
    const auto alike = [&]() {
        std::vector<std::vector<qsizetype>> groups;
        QHash<QString, size_t> index;
        for (qsizetype i = 0; i < n; ++i) {
            const QString line = lineOf(i);
            const auto it = index.constFind(line);
            if (it == index.constEnd()) {
                index.insert(line, groups.size());
                groups.push_back({i});
            } else {
                groups[*it].push_back(i);
            }
        }
        std::erase_if(groups, [](const auto &g) { return g.size() < 2; });
        return groups;
    };
    const std::function<QString(const CollectorCell &)> sources[] = {
        [](const CollectorCell &c) { return c.variant; },
        [](const CollectorCell &c) { return c.packKey; },
        [](const CollectorCell &c) { return priceText(c.priceUsd()); },
    };
    for (const auto &source : sources) {
        // The groups are worked out anew for each source, so a cell already told apart gets no
        // further words. Within one source they are fixed before the loop, and words added on the
        // way do not change them.
        for (const auto &group : alike()) {
            QStringList texts;
            for (const qsizetype i : group) {
                texts.append(source(cells[size_t(i)]));
            }
            // A text shared by the whole group would lengthen the lines without telling them
            // apart.
            if (std::all_of(texts.begin(), texts.end(), [&](const QString &t) { return t == texts.front(); })) {
                continue;
            }
            for (size_t k = 0; k < group.size(); ++k) {
                // One empty text is fine: that cell's line stays bare while the others in the
                // group gain words.
                if (!texts.at(qsizetype(k)).isEmpty()) {
                    tells[size_t(group[k])].append(texts.at(qsizetype(k)));
                }
            }
        }
    }
    // The last resort for cells that no source separates: they are numbered by position, as "1 of
    // 2" and "2 of 2".
    for (const auto &group : alike()) {
        for (size_t k = 0; k < group.size(); ++k) {
            tells[size_t(group[k])].append(QString::number(k + 1) + u" of "_s + QString::number(group.size()));
        }
    }
    QStringList result;
    for (const QStringList &t : tells) {
        result.append(t.join(u", "_s));
    }
    return result;
}

}  // namespace collector_data
}  // namespace tandrel
