// The engine of the Search tab: the catalogue of every Magic name and every indexed pack's names,
// built once per card-data signature for the whole process; the query run 150 ms after the last
// keystroke, with its set-and-number and number-over-total routes, the best 100 results and the match
// count; and the user's copies per card identity.
#include "app/search/search_screen_state.h"
#include "app/search/search_docs_build.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_store.h"
#include "app/diag/diag.h"
#include "app/market/cart/cart_service.h"
#include "app/model/card/card_languages.h"
#include "app/model/json/packed_map_view.h"
#include "app/platform/core/completion.h"
#include "app/recognition/core/timer_source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

void SearchCardData::require() const
{
    const std::pair<bool, const char *> members[] = {
        {bool(printingsGeneration), "printingsGeneration"},
        {bool(magicRevision), "magicRevision"},
        {bool(loadedPacks), "loadedPacks"},
        {bool(ensurePrintings), "ensurePrintings"},
        {bool(magicNames), "magicNames"},
        {bool(namesOfSetCn), "namesOfSetCn"},
        {bool(ensureInstalled), "ensureInstalled"},
    };
    for (const auto &[present, name] : members) {
        if (!present) {
            throw std::invalid_argument(std::string("the search needs the card data's ") + name);
        }
    }
}

double SearchOwned::value() const
{
    double sum = 0;
    for (const auto &[binder, rows] : byBinder) {
        for (const auto &row : rows) {
            // The price look-up is not const on the row; it changes nothing a reader of the row sees.
            const std::optional<double> unit = const_cast<BinderEntry &>(*row).unitPriceUsd();
            sum += unit.value_or(0.0) * double(row->qty());
        }
    }
    return sum;
}

namespace {

// The catalogue of the whole process: the last one built, with the signature and packs it was built from.
struct CachedCatalogue {
    std::shared_ptr<UniversalIndex> index;
    QString sig;
    QStringList games;
};

CachedCatalogue &cached()
{
    static CachedCatalogue c;
    return c;
}

// A catalogue keeps the last query's hits to narrow the next one: one search at a time touches it,
// whichever screen and thread runs it.
std::mutex &catalogueSearch()
{
    static std::mutex m;
    return m;
}

void onThePool(std::function<void()> job)
{
    QThreadPool::globalInstance()->start(std::move(job));
}

// A companion pack that only prices the English rows holds no names of its own.
bool indexedPack(const QString &key)
{
    const std::optional<CardLanguage> language = card_languages::languageOfPack(key);
    return !language || language->ownKeys;
}

GameCardMaps asCardMaps(const std::vector<SearchCardData::Pack> &packs)
{
    GameCardMaps maps;
    maps.reserve(packs.size());
    for (const auto &[key, map] : packs) {
        if (map) {
            maps.emplace_back(key, map.get());
        }
    }
    return maps;
}

// The documents of the rows under one card key: each row with a name in field 1.
void docsOfRows(const QString &pack, const ordered_json &rows, const QHash<QString, SearchDoc> &byId,
    std::vector<SearchDoc> &into, QSet<QString> &listed)
{
    if (!rows.is_array()) {
        return;
    }
    for (const ordered_json &row : rows) {
        if (!row.is_array() || row.size() < 2 || !row[1].is_string()) {
            continue;
        }
        const QString folded = search_core::searchFold(QString::fromStdString(row[1].get<std::string>()));
        if (folded.isEmpty()) {
            continue;
        }
        const QString id = pack + u'|' + folded;
        const auto found = byId.constFind(id);
        if (found != byId.cend() && !listed.contains(id)) {
            listed.insert(id);
            into.push_back(found.value());
        }
    }
}

}  // namespace

SearchScreenState::SearchScreenState(
    BinderStore &store, SearchCardData data, TimerSource &timers, std::function<void()> redraw)
    : _store(store)
    , _data(std::move(data))
    , _timers(timers)
    , _redrawHook(std::move(redraw))
{
    _data.require();
}

SearchScreenState::~SearchScreenState()
{
    dispose();
    _alive.reset();
}

void SearchScreenState::resetCacheForTest()
{
    cached() = {};
}

qsizetype SearchScreenState::documentCount() const
{
    return _index ? qsizetype(_index->docs().size()) : 0;
}

void SearchScreenState::_redraw()
{
    if (_mounted && _redrawHook) {
        _redrawHook();
    }
}

QString SearchScreenState::signature() const
{
    QStringList parts;
    for (const auto &[key, map] : _data.loadedPacks()) {
        parts << key + u':' + QString::number(map ? map->length() : 0);
    }
    parts.sort();
    return u"g"_s + QString::number(_data.printingsGeneration()) + u"|m"_s + QString::number(_data.magicRevision())
        + u'|' + parts.join(u'|');
}

QStringList SearchScreenState::indexedPacks() const
{
    QStringList keys;
    for (const auto &[key, map] : _data.loadedPacks()) {
        if (indexedPack(key)) {
            keys << key;
        }
    }
    return keys;
}

void SearchScreenState::start()
{
    if (_mounted) {
        return;
    }
    _mounted = true;
    std::weak_ptr<bool> alive = _alive;
    [](SearchScreenState *self, std::weak_ptr<bool> alive, QCoro::Task<void> installed) -> Detached {
        co_await std::move(installed);
        if (alive.lock() && self->_mounted) {
            QCoro::Task<void> building = self->ensureIndex();
            co_await std::move(building);
        }
    }(this, alive, _data.ensureInstalled());
    _owned = _buildOwned();
    _priceListener = BinderPrices::addListener([this] { _redraw(); });
    _cartListener = CartService::instance().addListener([this] { _redraw(); });
    _mergeListener = _store.addMergeListener([this] {
        if (_mounted) {
            _owned = _buildOwned();
            _redraw();
        }
    });
    [](SearchScreenState *self, std::weak_ptr<bool> alive) -> Detached {
        if (alive.lock() && self->_mounted) {
            QCoro::Task<void> building = self->ensureIndex();
            co_await std::move(building);
        }
    }(this, alive);
    _armWatch();
}

void SearchScreenState::dispose()
{
    if (!_mounted) {
        return;
    }
    _mounted = false;
    BinderPrices::removeListener(_priceListener);
    CartService::instance().removeListener(_cartListener);
    _store.removeMergeListener(_mergeListener);
    _timers.cancel(_debounce);
    _timers.cancel(_watch);
    _debounce = _watch = 0;
    _pendingTicket = 0;
    _newestTicket->store(++_ticket);
    if (_index) {
        const std::lock_guard lock(catalogueSearch());
        _index->reset();
    }
}

void SearchScreenState::_armWatch()
{
    _watch = _timers.start(kWatch, [this] {
        _watch = 0;
        if (!_mounted) {
            return;
        }
        _watchTick();
        if (_mounted) {
            _armWatch();
        }
    });
}

void SearchScreenState::_watchTick()
{
    const QString sig = signature();
    // Seen unchanged on two ticks in a row: packs that load one after another rebuild once they settle.
    if (!_indexing && sig != _indexSig && sig == _seenSig) {
        [](SearchScreenState *self, std::weak_ptr<bool> alive) -> Detached {
            if (alive.lock()) {
                QCoro::Task<void> building = self->ensureIndex();
                co_await std::move(building);
            }
        }(this, _alive);
    }
    _seenSig = sig;
}

QCoro::Task<void> SearchScreenState::ensureIndex()
{
    if (_indexing) {
        co_return;
    }
    std::weak_ptr<bool> alive = _alive;
    const QStringList packs = indexedPacks();
    QString sig = signature();
    CachedCatalogue &cache = cached();
    if (cache.index && cache.sig == sig) {
        _index = cache.index;
        _indexSig = cache.sig;
        _indexedGames = cache.games;
        _redraw();
        co_return;
    }
    _indexing = true;
    QElapsedTimer stopwatch;
    stopwatch.start();
    try {
        QCoro::Task<void> printings = _data.ensurePrintings();
        co_await std::move(printings);
        if (!alive.lock()) {
            co_return;
        }
        // The printings generation may have moved while the index got ready.
        sig = signature();
        std::vector<SearchDoc> docs;
        QSet<QString> seen;
        const QStringList names = _data.magicNames();
        // Typing and drawing go on while the catalogue builds.
        if (!co_await search_docs::addMtgDocsSliced(docs, seen, names, alive, kMtgChunk))
            co_return;
        for (const QString &key : packs) {
            std::shared_ptr<const JsonMap> map;
            for (const auto &[loaded, cards] : _data.loadedPacks()) {
                if (loaded == key) {
                    map = cards;
                    break;
                }
            }
            if (!co_await search_docs::addPackDocsSliced(docs, key, std::move(map), alive))
                co_return;
        }
        const qsizetype count = qsizetype(docs.size());
        auto index = std::make_shared<UniversalIndex>(std::move(docs));
        // The id table takes a while for a large catalogue; the routes and the rows read it on the UI thread.
        {
            auto made = std::make_shared<Completion<bool>>();
            onThePool([index, made] {
                index->byId();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [made] { made->resolve(true); }, Qt::QueuedConnection);
            });
            co_await *made;
            if (!alive.lock()) {
                co_return;
            }
        }
        // Tens of thousands of documents take a while to free: the catalogue replaced goes on a worker.
        std::shared_ptr<UniversalIndex> replaced = std::exchange(cache.index, index);
        if (replaced) {
            QThreadPool::globalInstance()->start([replaced = std::move(replaced)]() mutable { replaced.reset(); });
        }
        cache.sig = sig;
        cache.games = packs;
        _indexSig = sig;
        _indexedGames = packs;
        Diag::log(u"search: "_s + QString::number(count) + u" identities across "_s + QString::number(packs.size() + 1)
            + u" games, indexed in "_s + QString::number(stopwatch.elapsed()) + u"ms"_s);
        if (!_mounted) {
            _indexing = false;
            co_return;
        }
        _index = std::move(index);
        _redraw();
        rerun();
        _indexing = false;
    } catch (const std::exception &e) {
        // The catalogue stays as it was; the watch tries again on its next tick.
        if (alive.lock()) {
            _indexing = false;
        }
        Diag::log(u"search: index build failed ("_s + QString::fromUtf8(e.what()) + u')');
    }
}

void SearchScreenState::onChanged(const QString &text)
{
    _query = text;
    _timers.cancel(_debounce);
    _debounce = _timers.start(kDebounce, [this] {
        _debounce = 0;
        rerun();
    });
    _redraw();
}

std::vector<SearchDoc> SearchScreenState::_routes(const QString &q)
{
    const QHash<QString, SearchDoc> &byId = _index->byId();
    std::vector<SearchDoc> routed;
    QSet<QString> listed;
    const std::vector<SearchCardData::Pack> packs = _data.loadedPacks();
    const GameCardMaps maps = asCardMaps(packs);
    auto addRows = [&](const std::vector<PackRoute> &routes) {
        for (const PackRoute &route : routes) {
            for (const auto &[key, map] : maps) {
                if (key == route.game) {
                    docsOfRows(route.game, (*map)[route.key], byId, routed, listed);
                    break;
                }
            }
        }
    };
    if (const std::optional<SetNumQuery> setNum = search_core::parseSetNum(q)) {
        for (const QString &name : _data.namesOfSetCn(setNum->code, setNum->digits() + setNum->suffix())) {
            const QString id = u"mtg|"_s + search_core::searchFold(name);
            const auto found = byId.constFind(id);
            if (found != byId.cend() && !listed.contains(id)) {
                listed.insert(id);
                routed.push_back(found.value());
            }
        }
        addRows(search_core::routePacks(maps, q));
    }
    if (search_core::parseNumTotal(q)) {
        addRows(search_core::routeNumTotal(maps, q));
    }
    return routed;
}

void SearchScreenState::setSearchRunner(SearchRunner runner, qsizetype offThreadDocs)
{
    _runner = std::move(runner);
    _offThreadDocs = offThreadDocs;
}

void SearchScreenState::rerun()
{
    if (!_mounted || !_index) {
        return;
    }
    const quint64 ticket = ++_ticket;
    _newestTicket->store(ticket);
    _pendingTicket = 0;
    const QString query = _query;
    const QString q = query.trimmed();
    const QStringList terms = search_core::searchTerms(q);
    if (terms.isEmpty()) {
        _results.clear();
        _total = 0;
        _routed.clear();
        _resultsQuery = query;
        _redraw();
        return;
    }
    // The owned test reads a copy: the map is shared, and the UI thread's own copy may change meanwhile.
    // The hits and their order stay where the search ran: the screen takes the count and the first hundred,
    // which hold every one shown even when routed documents come first. It runs under the catalogue lock.
    const auto search = [index = _index, owned = _owned, q] {
        const std::vector<SearchDoc> hits = index->search(q);
        std::vector<SearchDoc> ordered
            = search_core::orderResults(hits, q, [&owned](const SearchDoc &doc) { return owned.contains(doc.id()); });
        if (ordered.size() > size_t(kShown)) {
            ordered.erase(ordered.begin() + kShown, ordered.end());
        }
        return std::pair {qsizetype(hits.size()), std::move(ordered)};
    };
    if (qsizetype(_index->docs().size()) <= _offThreadDocs) {
        std::unique_lock lock(catalogueSearch());
        auto [count, ordered] = search();
        lock.unlock();
        _answer(query, q, terms, count, std::move(ordered));
        return;
    }
    _pendingTicket = ticket;
    std::weak_ptr<bool> alive = _alive;
    const SearchRunner &runner = _runner ? _runner : SearchRunner(onThePool);
    // The search's captures go back with its answer: the copies of the owned rows are let go on the UI
    // thread, where the binders live.
    auto held = std::make_shared<decltype(search)>(search);
    runner([this, alive, ticket, query, q, terms, held, newest = _newestTicket]() mutable {
        // A later keystroke or a closed screen came while this one waited for a worker: its answer would be
        // thrown away, so it is not worked out either.
        std::unique_lock lock(catalogueSearch(), std::defer_lock);
        if (newest->load() == ticket) {
            lock.lock();
        }
        if (newest->load() != ticket) {
            if (lock.owns_lock()) {
                lock.unlock();
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [held = std::move(held)] {}, Qt::QueuedConnection);
            return;
        }
        auto answer = std::make_shared<std::pair<qsizetype, std::vector<SearchDoc>>>((*held)());
        lock.unlock();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, ticket, query, q, terms, answer, held = std::move(held)] {
                // A later run, a rebuilt catalogue or a closed screen took a newer ticket: this answer is stale.
                if (!alive.lock() || ticket != _ticket || !_mounted) {
                    return;
                }
                _pendingTicket = 0;
                _answer(query, q, terms, answer->first, std::move(answer->second));
            },
            Qt::QueuedConnection);
    });
}

void SearchScreenState::_answer(
    const QString &query, const QString &q, const QStringList &terms, qsizetype hits, std::vector<SearchDoc> ordered)
{
    const std::vector<SearchDoc> routed = _routes(q);

    QSet<QString> routedIds;
    qsizetype extra = 0;
    for (const SearchDoc &doc : routed) {
        routedIds.insert(doc.id());
        if (!search_core::matchesOrdered(doc.folded(), terms)) {
            ++extra;
        }
    }
    std::vector<SearchDoc> merged = routed;
    for (const SearchDoc &doc : ordered) {
        if (merged.size() >= size_t(kShown)) {
            break;
        }
        if (!routedIds.contains(doc.id())) {
            merged.push_back(doc);
        }
    }
    if (merged.size() > size_t(kShown)) {
        merged.resize(size_t(kShown));
    }
    _total = hits + extra;
    _results = std::move(merged);
    _routed = std::move(routedIds);
    _resultsQuery = query;
    _redraw();
}

void SearchScreenState::refreshOwned()
{
    if (!_mounted)
        return;
    _owned = _buildOwned();
    _redraw();
}

QHash<QString, SearchOwned> SearchScreenState::_buildOwned() const
{
    QHash<QString, SearchOwned> owned;
    const std::shared_ptr<const OwnedIndex> index = OwnedIndex::of(_store.bindersShared());
    for (auto it = index->byKey().cbegin(); it != index->byKey().cend(); ++it) {
        SearchOwned entry;
        for (const OwnedEntry &row : it.value()) {
            auto group = std::find_if(
                entry.byBinder.begin(), entry.byBinder.end(), [&](const auto &b) { return b.first == row.binder; });
            if (group == entry.byBinder.end()) {
                entry.byBinder.push_back({row.binder, {}});
                group = std::prev(entry.byBinder.end());
            }
            group->second.push_back(row.entry);
            entry.quantity = binders::clampedSum(entry.quantity, row.entry->qty());
        }
        owned.insert(it.key(), std::move(entry));
    }
    return owned;
}

}  // namespace tandrel
