// The collection statistics of the Stats tab: cards and dollars over every binder row, the unpriced
// copies, a tally per game and per binder, the most valuable card and each game's and binder's four
// most valuable prints; folded again only when a binder or a price changed.
#pragma once

#include "app/binders/store/binders.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel::collection_stats {

struct GameTally {
    QString game;  // the rows' own game key ("slab" included)
    qint64 cards = 0;
    double usd = 0;
    qint64 unpriced = 0;
};

struct BinderTally {
    QString id;
    QString name;
    QString game;
    qint64 cards = 0;
    double usd = 0;
    qint64 unpriced = 0;
};

struct BestCard {
    std::shared_ptr<BinderEntry> entry;
    QString binderName;
    std::shared_ptr<Binder> binder;
    // The row's current unit price in dollars, 0 without one.
    double unitPrice() const;
    qint64 qty() const { return entry->qty(); }
};

// One of the most valuable prints: the row and its unit price when it was offered.
struct TopCard {
    std::shared_ptr<BinderEntry> entry;
    double price = 0;
    // "<game>|<card id>|<SET>|<NUMBER>": the finish takes no part.
    QString key() const;
};

using TopList = std::vector<TopCard>;

// Keeps `list` at most 4 long, dearest first, one item per key; an equal price goes after those there.
void offerTop(TopList &list, const std::shared_ptr<BinderEntry> &row, double price);

}  // namespace tandrel::collection_stats

namespace tandrel {

class CollectionStats final {
public:
    qint64 cards = 0;
    qint64 binders = 0;
    qint64 unpriced = 0;
    double usd = 0;
    // By cards, most first; equal counts by game key.
    std::vector<collection_stats::GameTally> games;
    // By dollars, then cards, most first; then by the binder's place in the list.
    std::vector<collection_stats::BinderTally> byBinder;
    std::optional<collection_stats::BestCard> best;
    // Only games and binders with a priced row; binders in list order.
    QHash<QString, collection_stats::TopList> topByGame;
    std::vector<std::pair<QString, collection_stats::TopList>> topByBinder;

    // The statistics of the binder list: the same object again while the list is the same object of the
    // same length and neither a binder edit nor a price change happened since. UI thread only.
    static std::shared_ptr<const CollectionStats> of(const std::shared_ptr<const BinderList> &binders);
    // What `of` would give without folding, or null when it would fold.
    static std::shared_ptr<const CollectionStats> cached(const std::shared_ptr<const BinderList> &binders);
    static void resetCacheForTest();

    // The fold of `of` done a slice at a time; its result is the same and `of` keeps it. UI thread only.
    class Fold final {
    public:
        // How many rows are folded between two questions to the slice's `due`.
        static constexpr qint64 kRowsPerAsk = 64;

        explicit Fold(std::shared_ptr<const BinderList> binders);
        ~Fold();
        Q_DISABLE_COPY_MOVE(Fold)

        // Folds until the end (true) or until `due` answers true (false); without `due`, to the end. False
        // from then on once a binder or a price changed since the fold began (see `stale`).
        bool advance(const std::function<bool()> &due);
        // Whether a binder edit or a price change came since the fold began: its figures would be wrong.
        bool stale() const;
        bool done() const { return _done; }
        const std::shared_ptr<const BinderList> &binders() const { return _binders; }
        // Null until done.
        std::shared_ptr<const CollectionStats> result() const { return _result; }

    private:
        struct State;
        void _finish(size_t binderCount);

        std::shared_ptr<const BinderList> _binders;
        size_t _length = _binders ? _binders->size() : 0;
        qint64 _globalStamp;
        qint64 _priceGen;
        bool _done = false;
        std::unique_ptr<State> _state;
        std::shared_ptr<const CollectionStats> _result;
    };
};

}  // namespace tandrel
