// The engine of the Search tab: the catalogue of every Magic name and every indexed pack's names,
// built once per card-data signature for the whole process; the query run 150 ms after the last
// keystroke, with its set-and-number and number-over-total routes, the best 100 results and the match
// count; and the user's copies per card identity.
#pragma once

#include "app/binders/store/binders.h"
#include "app/index/owned_index.h"
#include "app/index/search_core.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <atomic>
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
    static constexpr std::chrono::milliseconds kDebounce {150};
    static constexpr std::chrono::milliseconds kWatch {1500};
    static constexpr int kMtgChunk = 6000;
    static constexpr int kShown = 100;
    // Catalogues of more documents than this are searched on a worker: a search of the whole catalogue
    // takes tens of milliseconds, a smaller one is answered at once.
    static constexpr qsizetype kOffThreadDocs = 20000;
    // Runs a search job off the UI thread; the default is the global thread pool.
    using SearchRunner = std::function<void(std::function<void()> job)>;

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
    // Runs the current query against the catalogue: at once, or on a worker for a large catalogue, whose
    // answer lands only if no later query was run meanwhile.
    void rerun();
    // Builds the user's copies per card again from the store, then redraws (after the card page closes).
    void refreshOwned();
    // Replaces the worker that runs searches and the catalogue size from which they go to it (tests).
    void setSearchRunner(SearchRunner runner, qsizetype offThreadDocs);
    // Builds or adopts the catalogue for the current card data; a call during a build is dropped.
    QCoro::Task<void> ensureIndex();

    // The card-data signature of the packs loaded now.
    QString signature() const;
    // The packs the catalogue takes, in the loaded map's order (companion packs of prices only left out).
    QStringList indexedPacks() const;

    bool loading() const { return !_index; }
    bool indexing() const { return _indexing; }
    const QString &query() const { return _query; }
    // The query the results answer; they may lag the typed one while a search runs.
    const QString &resultsQuery() const { return _resultsQuery; }
    // A search on a worker has not answered yet.
    bool searching() const { return _pendingTicket != 0; }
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
    void _answer(const QString &query, const QString &q, const QStringList &terms, qsizetype hits,
        std::vector<SearchDoc> ordered);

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
    QString _resultsQuery;
    SearchRunner _runner;
    qsizetype _offThreadDocs = kOffThreadDocs;
    // Each run takes a ticket; a worker's answer lands only under the newest one.
    quint64 _ticket = 0;
    quint64 _pendingTicket = 0;
    // The newest ticket as the workers see it: a queued search that is no longer the newest skips its work,
    // so fast typing never piles searches up behind the catalogue lock.
    std::shared_ptr<std::atomic<quint64>> _newestTicket = std::make_shared<std::atomic<quint64>>(0);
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
