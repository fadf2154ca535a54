// The collection statistics of the Stats tab: cards and dollars over every binder row, the unpriced
// copies, a tally per game and per binder, the most valuable card and each game's and binder's four
// most valuable prints; folded again only when a binder or a price changed.
#include "app/market/prices/collection_stats.h"

#include "app/binders/ops/binder_prices.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::collection_stats {

namespace {

// The price look-up is not const on the row; it changes nothing a reader of the row sees.
std::optional<double> unitPriceOf(const BinderEntry &row)
{
    return const_cast<BinderEntry &>(row).unitPriceUsd();
}

}  // namespace

double BestCard::unitPrice() const
{
    return unitPriceOf(*entry).value_or(0.0);
}

QString TopCard::key() const
{
    const CardResult &card = entry->card();
    return entry->game() + u'|' + card.id() + u'|' + card.set().toUpper() + u'|' + card.cn().toUpper();
}

namespace {

// A top list with the key of each of its items beside it, so that a fold builds each row's key at most
// once and never the keys of the items already listed.
struct KeyedTop {
    TopList list;
    std::vector<QString> keys;
};

// offerTop over a keyed list; `key` gives the row's key, asked only when the row may enter.
template <typename Key> void offerKeyed(KeyedTop &top, const std::shared_ptr<BinderEntry> &row, double price, Key &&key)
{
    TopList &list = top.list;
    if (list.size() >= 4 && !(price > list.back().price)) {
        return;
    }
    const QString &rowKey = key();
    const auto same = std::find(top.keys.begin(), top.keys.end(), rowKey);
    if (same != top.keys.end()) {
        const auto at = same - top.keys.begin();
        if (!(price > list[size_t(at)].price)) {
            return;
        }
        list.erase(list.begin() + at);
        top.keys.erase(same);
    }
    const auto before = std::find_if(list.begin(), list.end(), [&](const TopCard &t) { return t.price < price; });
    const auto at = before - list.begin();
    list.insert(before, TopCard {row, price});
    top.keys.insert(top.keys.begin() + at, rowKey);
    if (list.size() > 4) {
        list.pop_back();
        top.keys.pop_back();
    }
}

}  // namespace

void offerTop(TopList &list, const std::shared_ptr<BinderEntry> &row, double price)
{
    if (list.size() >= 4 && !(price > list.back().price)) {
        return;
    }
    KeyedTop top {std::move(list), {}};
    top.keys.reserve(top.list.size() + 1);
    for (const TopCard &t : top.list) {
        top.keys.push_back(t.key());
    }
    const QString key = TopCard {row, price}.key();
    offerKeyed(top, row, price, [&]() -> const QString & { return key; });
    list = std::move(top.list);
}

}  // namespace tandrel::collection_stats

namespace tandrel {

using namespace collection_stats;

namespace {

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

void CollectionStats::resetCacheForTest()
{
    statsCache() = {};
}

std::shared_ptr<const CollectionStats> CollectionStats::cached(const std::shared_ptr<const BinderList> &binders)
{
    const StatsCache &c = statsCache();
    const std::shared_ptr<const BinderList> last = c.list.lock();
    if (c.result && last && last == binders && binders->size() == c.length && Binder::globalStamp() == c.globalStamp
        && BinderPrices::stamp() == c.priceGen) {
        return c.result;
    }
    return nullptr;
}

std::shared_ptr<const CollectionStats> CollectionStats::of(const std::shared_ptr<const BinderList> &binders)
{
    if (auto kept = cached(binders)) {
        return kept;
    }
    Fold fold(binders);
    fold.advance({});
    return fold.result();
}

struct CollectionStats::Fold::State {
    struct Placed {
        BinderTally tally;
        size_t position;
    };
    std::shared_ptr<CollectionStats> stats = std::make_shared<CollectionStats>();
    std::vector<GameTally> games;
    // Each game's top list, at the game's place in `games`.
    std::vector<KeyedTop> gameTops;
    QHash<QString, size_t> gameAt;
    std::vector<Placed> tallies;
    // The best card's unit price: the prices do not move during a fold.
    double bestPrice = 0;
    // The game of the row before: a binder's rows are mostly of one game.
    const QString *lastGame = nullptr;
    size_t lastGameAt = 0;
    // Where the walk is: the binder, its row, and the binder's tally and top list so far.
    size_t position = 0;
    size_t row = 0;
    std::optional<BinderTally> tally;
    KeyedTop top;
};

CollectionStats::Fold::Fold(std::shared_ptr<const BinderList> binders)
    : _binders(std::move(binders))
    , _globalStamp(Binder::globalStamp())
    , _priceGen(BinderPrices::stamp())
    , _state(std::make_unique<State>())
{
    _state->tallies.reserve(_binders ? _binders->size() : 0);
}

CollectionStats::Fold::~Fold() = default;

bool CollectionStats::Fold::stale() const
{
    return Binder::globalStamp() != _globalStamp || BinderPrices::stamp() != _priceGen
        || (_binders ? _binders->size() : 0) != _length;
}

bool CollectionStats::Fold::advance(const std::function<bool()> &due)
{
    if (_done) {
        return true;
    }
    if (stale()) {
        // A binder or a price changed between two slices: what was folded no longer adds up.
        return false;
    }
    static const BinderList none;
    const BinderList &binders = _binders ? *_binders : none;
    State &f = *_state;
    CollectionStats &stats = *f.stats;
    qint64 sinceAsked = 0;
    while (f.position < binders.size()) {
        const std::shared_ptr<Binder> &binder = binders[f.position];
        if (!f.tally) {
            f.tally = BinderTally {binder->id(), binder->name(), binder->game()};
            f.top = {};
            f.row = 0;
        }
        BinderTally &tally = *f.tally;
        const auto &entries = binder->entries();
        while (f.row < entries.size()) {
            if (due && ++sinceAsked >= kRowsPerAsk) {
                sinceAsked = 0;
                if (due()) {
                    return false;
                }
            }
            const std::shared_ptr<BinderEntry> &row = entries[f.row];
            ++f.row;
            const std::optional<double> unit = unitPriceOf(*row);
            const bool priced = unit && *unit != 0.0;
            const qint64 qty = row->qty();
            const double value = priced ? *unit * double(qty) : 0.0;
            const QString &rowGame = row->game();
            if (!f.lastGame || *f.lastGame != rowGame) {
                auto at = f.gameAt.constFind(rowGame);
                if (at == f.gameAt.cend()) {
                    at = f.gameAt.insert(rowGame, f.games.size());
                    f.games.push_back({rowGame});
                    f.gameTops.emplace_back();
                }
                f.lastGameAt = at.value();
            }
            f.lastGame = &rowGame;
            GameTally &game = f.games[f.lastGameAt];
            game.cards += qty;
            game.usd += value;
            if (!priced) {
                game.unpriced += qty;
                stats.unpriced += qty;
                tally.unpriced += qty;
            } else {
                QString key;
                const auto keyOf = [&]() -> const QString & {
                    if (key.isNull()) {
                        key = TopCard {row, *unit}.key();
                    }
                    return key;
                };
                offerKeyed(f.gameTops[f.lastGameAt], row, *unit, keyOf);
                offerKeyed(f.top, row, *unit, keyOf);
                if (!stats.best || f.bestPrice < *unit) {
                    stats.best = BestCard {row, binder->name(), binder};
                    f.bestPrice = *unit;
                }
            }
            tally.cards += qty;
            stats.cards += qty;
            tally.usd += value;
            stats.usd += value;
        }
        if (!f.top.list.empty()) {
            stats.topByBinder.emplace_back(binder->id(), std::move(f.top.list));
        }
        f.tallies.push_back({std::move(tally), f.position});
        f.tally.reset();
        // The next slice may find the row before gone with its binder.
        f.lastGame = nullptr;
        ++f.position;
    }
    _finish(binders.size());
    return true;
}

void CollectionStats::Fold::_finish(size_t binderCount)
{
    State &f = *_state;
    CollectionStats &stats = *f.stats;
    for (size_t at = 0; at < f.games.size(); ++at) {
        if (!f.gameTops[at].list.empty()) {
            stats.topByGame.insert(f.games[at].game, std::move(f.gameTops[at].list));
        }
    }
    std::stable_sort(f.games.begin(), f.games.end(), [](const GameTally &a, const GameTally &b) {
        return a.cards != b.cards ? a.cards > b.cards : a.game < b.game;
    });
    std::sort(f.tallies.begin(), f.tallies.end(), [](const State::Placed &a, const State::Placed &b) {
        if (a.tally.usd != b.tally.usd) {
            return a.tally.usd > b.tally.usd;
        }
        if (a.tally.cards != b.tally.cards) {
            return a.tally.cards > b.tally.cards;
        }
        return a.position < b.position;
    });
    stats.games = std::move(f.games);
    for (State::Placed &p : f.tallies) {
        stats.byBinder.push_back(std::move(p.tally));
    }
    stats.binders = qint64(binderCount);
    _result = f.stats;
    _state.reset();
    _done = true;
    // Kept for `of` as a fold at once would have kept it: the list and the stamps are those it began with.
    StatsCache &c = statsCache();
    c.result = _result;
    c.list = _binders;
    c.length = _length;
    c.globalStamp = _globalStamp;
    c.priceGen = _priceGen;
}

}  // namespace tandrel
