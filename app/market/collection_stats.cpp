// The collection statistics of the Stats tab: cards and dollars over every binder row, the unpriced
// copies, a tally per game and per binder, the most valuable card and each game's and binder's four
// most valuable prints; folded again only when a binder or a price changed.
#include "app/market/collection_stats.h"

#include "app/binders/binder_prices.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::collection_stats {

namespace {

// The price look-up is not const on the row; it changes nothing a reader of the row sees.
std::optional<double> unitPriceOf(const BinderEntry &row) { return const_cast<BinderEntry &>(row).unitPriceUsd(); }

}  // namespace

// Folds a binder list into one statistics object and keeps the last result for reuse.
// CollectionStats::of compares the list, its length and two stamps with those of the cached result
// and calls _fold when one differs. _fold walks the binders' rows once, adding to the totals and
// tallies and passing priced rows to offerTop, which keeps the short ranked lists. The result is
// shared and const, so a caller may hold it after the cache has moved on.
double BestCard::unitPrice() const { return unitPriceOf(*entry).value_or(0.0); }

// Condition, finish and binder are not part of the key, so copies that differ only in those count
// as one print in a top list.
QString TopCard::key() const
{
    const CardResult &card = entry->card();
    return entry->game() + u'|' + card.id() + u'|' + card.set().toUpper() + u'|' + card.cn().toUpper();
}

// Keeps the list sorted from dearest down, with at most four entries and one per print. With 9, 7,
// 5 and 3 in it, a new print at 6 gives 9, 7, 6, 5, while one at 3 is refused.
void offerTop(TopList &list, const std::shared_ptr<BinderEntry> &row, double price)
{
    // This holds for a print already listed too: its entry is at least as dear as the last one.
    if (list.size() >= 4 && !(price > list.back().price)) {
        return;
    }
    TopCard item{row, price};
    const QString key = item.key();
    const auto same = std::find_if(list.begin(), list.end(), [&](const TopCard &t) { return t.key() == key; });
    if (same != list.end()) {
        if (!(price > same->price)) {
            return;
        }
        list.erase(same);
    }
    // The strict comparison puts an equal price behind those already there, so the first one met
    // keeps its rank.
    const auto before = std::find_if(list.begin(), list.end(), [&](const TopCard &t) { return t.price < price; });
    list.insert(before, std::move(item));
    if (list.size() > 4) {
        list.pop_back();
    }
}

}  // namespace tandrel::collection_stats

namespace tandrel {

using namespace collection_stats;

namespace {

// The list is held weakly, so the cache does not keep closed binders alive.
struct StatsCache {
    std::weak_ptr<const BinderList> list;
    size_t length = 0;
    qint64 globalStamp = 0;
    qint64 priceGen = 0;
    std::shared_ptr<const CollectionStats> result;
};

StatsCache &statsCache()
{
    static StatsCache c;
    return c;
}

}  // namespace

void CollectionStats::resetCacheForTest() { statsCache() = {}; }

std::shared_ptr<const CollectionStats> CollectionStats::of(const std::shared_ptr<const BinderList> &binders)
{
    StatsCache &c = statsCache();
    const std::shared_ptr<const BinderList> last = c.list.lock();
    // Requiring a live `last` matters: a new list at the address of a freed one cannot match, and
    // a null list is folded again each time.
    if (c.result && last && last == binders && binders->size() == c.length && Binder::globalStamp() == c.globalStamp
        && BinderPrices::stamp() == c.priceGen) {
        return c.result;
    }
    static const BinderList none;
    c.result = _fold(binders ? *binders : none);
    c.list = binders;
    c.length = binders ? binders->size() : 0;
    c.globalStamp = Binder::globalStamp();
    c.priceGen = BinderPrices::stamp();
    return c.result;
}

std::shared_ptr<const CollectionStats> CollectionStats::_fold(const BinderList &binders)
{
    auto stats = std::make_shared<CollectionStats>();
    std::vector<GameTally> games;
    QHash<QString, size_t> gameAt;
    struct Placed {
        BinderTally tally;
        size_t position;
    };
    std::vector<Placed> tallies;
    tallies.reserve(binders.size());
    for (size_t position = 0; position < binders.size(); ++position) {
        const std::shared_ptr<Binder> &binder = binders[position];
        BinderTally tally{binder->id(), binder->name(), binder->game()};
        TopList top;
        for (const std::shared_ptr<BinderEntry> &row : binder->entries()) {
            const std::optional<double> unit = unitPriceOf(*row);
            // A price of 0 counts as no price: the copies go to unpriced and stay out of the top
            // lists.
            const bool priced = unit && *unit != 0.0;
            const qint64 qty = row->qty();
            const double value = priced ? *unit * double(qty) : 0.0;
            auto at = gameAt.constFind(row->game());
            if (at == gameAt.cend()) {
                at = gameAt.insert(row->game(), games.size());
                games.push_back({row->game()});
            }
            // Looked up by index for each row, because a push_back may move the tallies and a kept
            // reference would dangle.
            GameTally &game = games[at.value()];
            game.cards += qty;
            game.usd += value;
            if (!priced) {
                game.unpriced += qty;
                stats->unpriced += qty;
                tally.unpriced += qty;
            } else {
                offerTop(stats->topByGame[row->game()], row, *unit);
                offerTop(top, row, *unit);
                // Strictly dearer only, so among equal prices the first row met stays the best
                // card.
                if (!stats->best || stats->best->unitPrice() < *unit) {
                    stats->best = BestCard{row, binder->name(), binder};
                }
            }
            tally.cards += qty;
            stats->cards += qty;
            tally.usd += value;
            stats->usd += value;
        }
        // A binder without a priced row gets no entry. The entries follow binder order and
        // byBinder is sorted by dollars, so match the two by id and not by position.
        if (!top.empty()) {
            stats->topByBinder.emplace_back(binder->id(), std::move(top));
        }
        tallies.push_back({std::move(tally), position});
    }
    std::stable_sort(games.begin(), games.end(), [](const GameTally &a, const GameTally &b) {
        return a.cards != b.cards ? a.cards > b.cards : a.game < b.game;
    });
    // Position is the last tie-breaker, so no two binders compare equal and the order is fixed
    // without a stable sort.
    std::sort(tallies.begin(), tallies.end(), [](const Placed &a, const Placed &b) {
        if (a.tally.usd != b.tally.usd) {
            return a.tally.usd > b.tally.usd;
        }
        if (a.tally.cards != b.tally.cards) {
            return a.tally.cards > b.tally.cards;
        }
        return a.position < b.position;
    });
    stats->games = std::move(games);
    for (Placed &p : tallies) {
        stats->byBinder.push_back(std::move(p.tally));
    }
    stats->binders = qint64(binders.size());
    return stats;
}

}  // namespace tandrel
