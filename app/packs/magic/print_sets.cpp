// Release details of printing sets, and printing order.
#include "app/packs/magic/print_sets.h"

#include "app/index/search_core.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Reduces the result of QString::compare, which promises no more than its sign, to -1, 0 or 1. For
// 7 this is 1 - 0 = 1, for -7 it is 0 - 1 = -1.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Works through operator< alone instead of subtracting, so two far-apart ints or qint64 orders
// cannot overflow.
template <typename T> int cmp(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The separator keeps pairs apart that would join to the same text: "ab" with "c" and "a" with
// "bc".
QString cacheKey(const Printing &p)
{
    return p.set + QChar(u'\0') + p.setName;
}

}  // namespace

PrintSetResolver::PrintSetResolver()
    : PrintSetResolver(
        [](const QString &, const QString &) {
            return Release {std::nullopt, 0};
        },
        false)
{
}

PrintSetResolver PrintSetResolver::none()
{
    return PrintSetResolver([](const QString &, const QString &) { return Release {std::nullopt, 0}; }, false);
}

PrintSetResolver PrintSetResolver::pack(const QHash<QString, int> &yearsBySetName)
{
    // The lambda holds its own copy of the hash, so the resolver may outlive the caller's table.
    return PrintSetResolver(
        [yearsBySetName](const QString &, const QString &setName) {
            // The name must match exactly, and the set code plays no part. A name without an entry
            // gives no year, which sorts the set after the dated ones.
            const auto it = yearsBySetName.constFind(setName);
            return Release {it == yearsBySetName.constEnd() ? std::nullopt : std::optional<int>(*it), 0};
        },
        !yearsBySetName.isEmpty());
}

PrintSetResolver PrintSetResolver::magic(CollectorMtgMeta meta)
{
    // Looks up by set code alone, so a printing whose set name differs from the metadata still
    // gets its year. hasDates is true even when the metadata turns out empty.
    return PrintSetResolver(
        [meta = std::move(meta)](const QString &code, const QString &) {
            const auto r = meta.release(code);
            return Release {r.year, r.order};
        },
        true);
}

PrintSetInfo PrintSetResolver::of(const Printing &printing)
{
    const QString key = cacheKey(printing);
    // A hit returns a copy, so the caller's details stay valid when a later insert regrows the
    // cache.
    if (const auto it = _cache.constFind(key); it != _cache.constEnd()) {
        return *it;
    }
    const Release r = _release(printing.set, printing.setName);
    PrintSetInfo info {
        printing.setName.isEmpty() ? printing.set.toUpper() : printing.setName, printing.set, r.year, r.order};
    // A set without a year is kept as well, so an unknown set asks the release function once, not
    // once per printing.
    _cache.insert(key, info);
    return info;
}

namespace {

PrintSets::CluesOf &cluesLookup()
{
    // A function-local static is built at the first call, so installing a lookup does not depend
    // on the order in which other statics are set up.
    static PrintSets::CluesOf lookup;
    return lookup;
}

}  // namespace

void PrintSets::setCluesOf(CluesOf lookup)
{
    cluesLookup() = std::move(lookup);
}

// The game is taken by value because a coroutine may outlive its caller's arguments; the copy
// lives in its frame across the co_await.
QCoro::Task<PrintSetResolver> PrintSets::forGame(QString game)
{
    if (game == u"mtg"_s) {
        QCoro::Task<CollectorMtgMeta> loading = CollectorSources::_loadMtgMeta();
        CollectorMtgMeta meta = co_await loading;
        co_return PrintSetResolver::magic(std::move(meta));
    }
    const CluesOf &lookup = cluesLookup();
    // Calling an empty std::function throws, so without a lookup the empty clues stand in and the
    // result is a resolver without dates.
    const PackClues clues = lookup ? lookup(game) : PackClues();
    QHash<QString, int> years;
    years.reserve(clues.years().size());
    for (const auto &[setName, year] : clues.years().entries()) {
        years.insert(setName, year);
    }
    co_return PrintSetResolver::pack(years);
}

namespace print_sets {

int comparePrintSets(const PrintSetInfo &a, const PrintSetInfo &b, bool descending)
{
    // Decided before descending is looked at, which is what keeps undated sets last in both
    // directions.
    if (a.year.has_value() != b.year.has_value()) {
        return a.year ? -1 : 1;
    }
    if (a.year) {
        // With equal years the order decides: 2022 with order 1 against 2022 with order 2 gives
        // -1, and 1 when descending.
        int c = cmp(*a.year, *b.year);
        if (c == 0) {
            c = cmp(a.order, b.order);
        }
        if (c != 0) {
            return descending ? -c : c;
        }
    }
    // Reached when both sets are undated, or when year and order are both equal.
    if (const int c = sign(QString::compare(a.name, b.name)); c != 0) {
        return c;
    }
    return sign(QString::compare(a.code, b.code));
}

// Works in three steps: gather the price and set details of each printing, sort those items, then
// copy the printings out. The comparisons then call neither the price function nor the resolver.
QList<Printing> sortPrintings(const QList<Printing> &printings, bool ascending, const PriceOf &prices,
    PrintSetResolver &resolver, PrintSort order)
{
    struct Item {
        // Points into the caller's list, which must stay unchanged until the printings are copied
        // out at the end.
        const Printing *printing;
        PrintSetInfo info;
        std::optional<double> price;
    };
    std::vector<Item> items;
    items.reserve(static_cast<size_t>(printings.size()));
    for (const Printing &p : printings) {
        std::optional<double> price = prices ? prices(p) : std::nullopt;
        // A NaN would break the ordering the sort relies on; it is no price.
        if (price && std::isnan(*price)) {
            price.reset();
        }
        items.push_back({&p, resolver.of(p), price});
    }
    const auto byNameThenNumber = [](const Item &a, const Item &b) {
        if (const int c = sign(QString::compare(a.info.name, b.info.name)); c != 0) {
            return c;
        }
        return collector_data::compareCollectorNumbers(a.printing->cn, b.printing->cn);
    };
    const auto compare = [&](const Item &a, const Item &b) {
        switch (order) {
        case PrintSort::date:
            if (const int c = comparePrintSets(a.info, b.info, !ascending); c != 0) {
                return c;
            }
            // Within one set the numbers run upwards in both directions, since only the set
            // comparison is told about descending.
            return collector_data::compareCollectorNumbers(a.printing->cn, b.printing->cn);
        case PrintSort::price:
            if (a.price.has_value() != b.price.has_value()) {
                return a.price ? -1 : 1;
            }
            // Prices 1 and 5 give true == true, so -1, when ascending, and true == false, so 1,
            // when descending. Equal prices must not get here, or both would claim to come after
            // the other.
            if (a.price && *a.price != *b.price) {
                return (*a.price < *b.price) == ascending ? -1 : 1;
            }
            return byNameThenNumber(a, b);
        case PrintSort::none:
            // Leaves the switch for the name and number order below; ascending has no effect on
            // it.
            break;
        }
        return byNameThenNumber(a, b);
    };
    std::sort(items.begin(), items.end(), [&](const Item &a, const Item &b) { return compare(a, b) < 0; });
    QList<Printing> sorted;
    sorted.reserve(printings.size());
    for (const Item &item : items) {
        sorted.append(*item.printing);
    }
    return sorted;
}

QList<Printing> filterPrintings(const QList<Printing> &printings, const QString &query, PrintSetResolver &resolver)
{
    const QStringList terms = search_core::searchTerms(query);
    if (terms.isEmpty()) {
        return printings;
    }
    // The searched text is made of set details alone, so one answer per set serves all of its
    // printings.
    QHash<QString, bool> decided;
    QList<Printing> kept;
    for (const Printing &p : printings) {
        const QString key = cacheKey(p);
        auto it = decided.constFind(key);
        if (it == decided.constEnd()) {
            const PrintSetInfo info = resolver.of(p);
            // Set "Base Set" with code "bs" and year 1999 becomes "Base Set bs 1999". The sequence
            // matters because the terms must match in order: a name term before a year term can
            // match, the reverse cannot.
            const QString text
                = info.name + u' ' + info.code + u' ' + (info.year ? QString::number(*info.year) : QString());
            it = decided.insert(key, search_core::matchesOrdered(search_core::searchFold(text), terms));
        }
        if (*it) {
            kept.append(p);
        }
    }
    return kept;
}

}  // namespace print_sets
}  // namespace tandrel
