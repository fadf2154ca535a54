// The engine of the Search tab: the catalogue of every Magic name and every indexed pack's names,
// built once per card-data signature for the whole process; the query run 150 ms after the last
// keystroke, with its set-and-number and number-over-total routes, the best 100 results and the match
// count; and the user's copies per card identity.
#pragma once

#include "app/binders/binders.h"
#include "app/index/owned_index.h"
#include "app/index/search_core.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class BinderStore;
class JsonMap;
class TimerSource;

// What the engine reads of the card data, handed in by the program (the card data lives above this
// area). Every member is required.
struct SearchCardData {
    using Pack = std::pair<QString, std::shared_ptr<const JsonMap>>;

    // The counter of the Magic printings index and the Magic pack's install revision.
    std::function<qint64()> printingsGeneration;
    std::function<qint64()> magicRevision;
    // The loaded packs in the loaded map's order, each with its card map (key -> list of rows).
    std::function<std::vector<Pack>()> loadedPacks;
    // Readies the Magic printings index.
    std::function<QCoro::Task<void>()> ensurePrintings;
    // Every Magic display name, and the names printed under a set code and number.
    std::function<QStringList()> magicNames;
    std::function<QStringList(const QString &set, const QString &cn)> namesOfSetCn;
    // Completes once every installed pack has loaded.
    std::function<QCoro::Task<void>()> ensureInstalled;

    // Throws std::invalid_argument naming the first missing member.
    void require() const;
};

// The user's copies of one card identity.
struct SearchOwned {
    // Binder -> its rows of this identity, binders in the order the owned index lists them.
    std::vector<std::pair<std::shared_ptr<const Binder>, std::vector<std::shared_ptr<const BinderEntry>>>> byBinder;
    qint64 quantity = 0;
    // Unit price in dollars times copies, a row without a price counting 0.
    double value() const;
};

class SearchScreenState final {
public:
    static constexpr std::chrono::milliseconds kDebounce{150};
    static constexpr std::chrono::milliseconds kWatch{1500};
    static constexpr int kMtgChunk = 6000;
    static constexpr int kShown = 100;

    // `redraw` is told after every change of what the screen shows. The store, the data and the timers
    // outlive the state.
    SearchScreenState(BinderStore &store, SearchCardData data, TimerSource &timers, std::function<void()> redraw);
    ~SearchScreenState();
    Q_DISABLE_COPY_MOVE(SearchScreenState)

    // The screen's start-up: waits for the installed packs, builds the owned map, listens to prices, the
    // Tray and the store's merges, builds or adopts the catalogue and starts the watch.
    void start();
    // Removes the listeners, stops the timers and lets the cached catalogue forget this screen's query.
    void dispose();
    bool mounted() const { return _mounted; }

    // The query field changed: runs the query 150 ms after the last change.
    void onChanged(const QString &text);
    // Runs the current query against the catalogue at once.
    void rerun();
    // Builds or adopts the catalogue for the current card data; a call during a build is dropped.
    QCoro::Task<void> ensureIndex();

    // The card-data signature of the packs loaded now.
    QString signature() const;
    // The packs the catalogue takes, in the loaded map's order (companion packs of prices only left out).
    QStringList indexedPacks() const;

    bool loading() const { return !_index; }
    bool indexing() const { return _indexing; }
    const QString &query() const { return _query; }
    const std::vector<SearchDoc> &results() const { return _results; }
    qsizetype total() const { return _total; }
    bool routed(const QString &id) const { return _routed.contains(id); }
    const QSet<QString> &routedIds() const { return _routed; }
    const QHash<QString, SearchOwned> &owned() const { return _owned; }
    const QString &indexSignature() const { return _indexSig; }
    const QStringList &indexedGames() const { return _indexedGames; }
    qsizetype documentCount() const;

    // The process-wide catalogue is dropped (tests).
    static void resetCacheForTest();

private:
    QHash<QString, SearchOwned> _buildOwned() const;
    void _armWatch();
    void _watchTick();
    void _redraw();
    std::vector<SearchDoc> _routes(const QString &q);

    BinderStore &_store;
    SearchCardData _data;
    TimerSource &_timers;
    std::function<void()> _redrawHook;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _mounted = false;

    std::shared_ptr<UniversalIndex> _index;
    bool _indexing = false;
    QString _indexSig;
    QStringList _indexedGames;
    QString _seenSig;
    QString _query;
    std::vector<SearchDoc> _results;
    qsizetype _total = 0;
    QSet<QString> _routed;
    QHash<QString, SearchOwned> _owned;

    int _debounce = 0;
    int _watch = 0;
    qint64 _priceListener = 0;
    qint64 _cartListener = 0;
    qint64 _mergeListener = 0;
};

}  // namespace tandrel
