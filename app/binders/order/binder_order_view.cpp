#include "app/binders/order/binder_order_view.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/binder_rarity.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace tandrel {

namespace {
// The longest a slice of copying facts keeps the UI thread before it lets the turn go.
constexpr qint64 kSliceMs = 4;

// Lets a long list go a slice at a time on the UI thread (a hundred thousand stacks or rows freed at
// once would hold the turn that replaced them); a short one goes at once. Its slices are shorter than
// the copies': they share their turns with the landing's redraw.
constexpr qint64 kReleaseSliceMs = 2;

template <typename T> QCoro::Task<void> releaseInSlices(std::vector<T> items)
{
    QElapsedTimer slice;
    while (!items.empty()) {
        if (!slice.isValid() || slice.elapsed() >= kReleaseSliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            slice.start();
        }
        for (int n = 0; n < 256 && !items.empty(); ++n)
            items.pop_back();
    }
}

template <typename T> void letGo(std::vector<T> items)
{
    if (items.size() >= BinderOrderView::kBackgroundRows)
        QCoro::connect(releaseInSlices(std::move(items)), QCoreApplication::instance(), [] {});
}
}  // namespace

// A run of the background work; told to stop when the view moves on or goes.
struct BinderOrderView::StackRun {
    StackKey key;
    bool cancelled = false;
};

// What a run hands back: the stacks as row positions and the shelves over them.
struct BinderOrderView::Derived {
    std::vector<BinderRows> stacks;
    BinderStackOrder order;
    std::vector<BinderShelf> shelves;
    // The binder's edits when the facts were copied out: a resolver the ordering made over every row
    // stands for the binder only while they have not moved.
    qint64 edits = -1;
};

// A run of the sets' background work, for the binder's edits when it started.
struct BinderOrderView::SetsRun {
    qint64 edits = -1;
    bool cancelled = false;
};

// A run of the row filter, for the inputs it was started with.
struct BinderOrderView::FilterRun {
    FilterKey key;
    bool cancelled = false;
};

BinderOrderView::~BinderOrderView()
{
    if (_filterRun)
        _filterRun->cancelled = true;
    if (_run)
        _run->cancelled = true;
    if (_setsRun)
        _setsRun->cancelled = true;
}

const std::vector<BinderSetFact> &BinderOrderView::setFacts()
{
    const qint64 edits = _binder.edits();
    if (_setFactsEdits == edits)
        return _setFacts;
    if (_ready && _binder.entries().size() >= _backgroundFrom) {
        if (!_setsRun || _setsRun->edits != edits) {
            if (_setsRun)
                _setsRun->cancelled = true;
            _setsRun = std::make_shared<SetsRun>(SetsRun {edits, false});
            QCoro::connect(_deriveSets(this, _setsRun), QCoreApplication::instance(), [] {});
        }
        return _setFacts;
    }
    _setFacts = binder_sets::binderSetFacts(_binder.entries(), resolver());
    _setFactsEdits = edits;
    return _setFacts;
}

QCoro::Task<std::optional<BinderShelfResolver>> BinderOrderView::_resolverOf(
    std::shared_ptr<FilterRun> run, const BinderRows &rows)
{
    std::vector<BinderSetRow> parts;
    parts.reserve(rows.size());
    QElapsedTimer slice;
    for (const auto &row : rows) {
        if (!slice.isValid() || slice.elapsed() >= kSliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (run->cancelled)
                co_return std::nullopt;
            slice.start();
        }
        parts.push_back(binder_sets::binderSetRow(*row));
    }
    auto made = std::make_shared<std::pair<std::vector<BinderSetRow>, BinderShelfResolver>>(
        std::move(parts), BinderShelfResolver {});
    QFuture<void> working = QtConcurrent::run([work = made.get()] {
        work->second = binder_sets::binderSetResolver(work->first);
        work->first = {};
    });
    co_await working;
    if (run->cancelled)
        co_return std::nullopt;
    co_return std::move(made->second);
}

QCoro::Task<void> BinderOrderView::_filterRows(BinderOrderView *view, std::shared_ptr<FilterRun> run, BinderRows rows,
    QStringList terms, QSet<QString> hidden, std::optional<BinderShelfResolver> known)
{
    // A resolver gone stale with an edit is made again beside the UI thread, before the filter.
    if (!known) {
        known = co_await _resolverOf(run, rows);
        if (!known)
            co_return;
        if (run->key.edits == view->_binder.edits() && view->_resolverEdits != run->key.edits) {
            view->_resolver = *known;
            view->_resolverEdits = run->key.edits;
        }
    }
    const BinderShelfResolver &resolver = *known;
    // The first slice waits for a turn too: the rows land in a turn of their own, never inside refresh.
    BinderRows passing;
    QElapsedTimer slice;
    for (const auto &row : rows) {
        if (!slice.isValid() || slice.elapsed() >= kSliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (run->cancelled)
                co_return;
            slice.start();
        }
        if (binder_sets::binderRowPasses(*row, terms, hidden, resolver, view->_fold))
            passing.push_back(row);
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (run->cancelled)
        co_return;
    view->_filterRun.reset();
    view->_filterKey = run->key;
    view->_filtering = true;
    view->_filtered = true;
    view->_rows = std::move(passing);
    ++view->_rowsGeneration;
    ++view->_filterBuilds;
    view->_ready();
}

QCoro::Task<void> BinderOrderView::_deriveSets(BinderOrderView *view, std::shared_ptr<SetsRun> run)
{
    // The binder's own rows are read a slice at a time, never copied in the turn that asked: while its
    // edits stand still, so does its list.
    std::vector<BinderSetRow> parts;
    parts.reserve(view->_binder.entries().size());
    QElapsedTimer slice;
    for (size_t i = 0;; ++i) {
        if (!slice.isValid() || slice.elapsed() >= kSliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (run->cancelled)
                co_return;
            // An edit overtook the copy: its sets stand for no state of the binder, so the page asks again.
            if (view->_binder.edits() != run->edits) {
                view->_setsRun.reset();
                view->_ready();
                co_return;
            }
            slice.start();
        }
        const BinderRows &rows = view->_binder.entries();
        if (i >= rows.size())
            break;
        parts.push_back(binder_sets::binderSetRow(*rows[i]));
    }
    struct Made {
        std::vector<BinderSetRow> parts;
        BinderShelfResolver resolver;
        std::vector<BinderSetFact> facts;
    };
    Made made {std::move(parts), {}, {}};
    QFuture<void> working = QtConcurrent::run([work = &made] {
        work->resolver = binder_sets::binderSetResolver(work->parts);
        work->facts = binder_sets::binderSetFactsOf(work->parts, work->resolver);
        work->parts = {};
    });
    co_await working;
    // A worker done before the await lets it through at once: the landing still waits for a turn of
    // its own, never inside the call that started the run.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (run->cancelled)
        co_return;
    view->_setsRun.reset();
    // Sets made for edits since overtaken still show until the next ones land; the resolver only
    // stands for the edits it was made for.
    view->_setFacts = std::move(made.facts);
    view->_setFactsEdits = run->edits;
    if (run->edits == view->_binder.edits() && view->_resolverEdits != run->edits) {
        view->_resolver = std::move(made.resolver);
        view->_resolverEdits = run->edits;
    }
    view->_ready();
}

void BinderOrderView::deriveInBackground(std::function<void()> ready, size_t fromRows)
{
    if (!ready)
        throw std::invalid_argument("BinderOrderView::deriveInBackground needs its ready hook");
    _ready = std::move(ready);
    _backgroundFrom = std::max<size_t>(1, fromRows);
}

BinderStackFacts BinderOrderView::_factsFor(const BinderOrderInputs &inputs)
{
    const BinderSortKey first = inputs.queue.isEmpty() ? BinderSortKey {} : inputs.queue.first();
    // Over every row of the binder: the one made for this binder when it is up to date or the filter
    // made it; else the ordering makes it from the rows' facts (the unfiltered rows are every row).
    std::optional<BinderShelfResolver> shelf;
    if (collection_screen::binderStackUsesShelf(first.sort, _binder.stackMode())
        && (_filtered || _resolverEdits == _binder.edits()))
        shelf = resolver();
    BinderStackFacts facts(first.sort, _binder.stackMode(), first.reversed, std::move(shelf), inputs.queue.mid(1));
    facts.reserve(rows().size());
    return facts;
}

void BinderOrderView::_land(const StackKey &key, Derived derived)
{
    letGo(std::exchange(_stacks, std::move(derived.stacks)));
    letGo(std::exchange(_stackIds, std::move(derived.order.keys)));
    _shelves = std::move(derived.shelves);
    if (derived.order.resolver && !_filtered && derived.edits == _binder.edits() && _resolverEdits != derived.edits) {
        _resolver = std::move(*derived.order.resolver);
        _resolverEdits = derived.edits;
    }
    _stackKey = key;
    ++_stacksGeneration;
    ++_stackBuilds;
}

void BinderOrderView::_startRun(const StackKey &key, const BinderOrderInputs &inputs)
{
    if (_run)
        _run->cancelled = true;
    _run = std::make_shared<StackRun>(StackRun {key, false});
    QCoro::connect(_derive(this, _run, _factsFor(inputs)), QCoreApplication::instance(), [] {});
}

QCoro::Task<void> BinderOrderView::_derive(BinderOrderView *view, std::shared_ptr<StackRun> run, BinderStackFacts facts)
{
    const qint64 edits = view->_binder.edits();
    // The run's own list of rows, copied beside the facts a slice at a time (a long binder's list copied
    // at once would hold the turn that asked): an edit meanwhile may change the binder's list, not this
    // one. The first slice too waits for a turn: the turn that asked (a rebuild of the page) is long
    // enough.
    BinderRows rows;
    rows.reserve(view->rows().size());
    QElapsedTimer slice;
    for (size_t i = 0;; ++i) {
        if (!slice.isValid() || slice.elapsed() >= kSliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (run->cancelled)
                co_return;
            // An edit or new filtered rows overtook the copy: the rows copied so far may be from another
            // list, so nothing lands and the page asks again (its last stacks stand meanwhile).
            if (view->_binder.edits() != edits || view->_rowsGeneration != run->key.rowsGeneration) {
                view->_run.reset();
                view->_ready();
                co_return;
            }
            slice.start();
        }
        const BinderRows &source = view->rows();
        if (i >= source.size())
            break;
        rows.push_back(source[i]);
        facts.add(*source[i]);
    }
    // The worker reads the facts, moved to it, and the run's list of rows, which it only hands on in
    // stacks (it never reads a row). Both and what it makes are let go here, on the UI thread: the
    // worker may be the last holder of nothing of the binder's.
    auto shared = std::make_shared<std::pair<BinderStackFacts, Derived>>(std::move(facts), Derived {});
    const BinderRows *list = &rows;
    QFuture<void> working = QtConcurrent::run([work = shared.get(), list, edits] {
        Derived &out = work->second;
        out.order = work->first.order();
        out.shelves = work->first.shelves(out.order.stacks);
        out.stacks = collection_screen::stacksOfPositions(*list, std::move(out.order.stacks));
        out.order.stacks = {};
        out.edits = edits;
        // The copied texts go here rather than in the UI thread's turn.
        work->first.release();
    });
    co_await working;
    // A worker done before the await lets it through at once: the landing still waits for a turn of
    // its own, never inside the call that started the run.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    Derived derived = std::move(shared->second);
    shared.reset();
    letGo(std::move(rows));
    // The view went or moved on to other inputs while the worker ran.
    if (run->cancelled) {
        letGo(std::move(derived.stacks));
        co_return;
    }
    view->_run.reset();
    view->_land(run->key, std::move(derived));
    view->_ready();
}

const BinderShelfResolver &BinderOrderView::resolver()
{
    if (_resolverEdits != _binder.edits()) {
        _resolver = BinderShelfResolver(_binder.entries());
        _resolverEdits = _binder.edits();
    }
    return _resolver;
}

void BinderOrderView::refresh(const BinderOrderInputs &inputs)
{
    _refreshRows(inputs);
    _refreshStacks(inputs);
    const InfoKey infoKey {_stacksGeneration, BinderPrices::stamp(), _binder.valueEdits(), _binder.edits()};
    if (!(infoKey == _infoKey)) {
        _infoKey = infoKey;
        // New stacks or a price change make every fact stale: only those made go (a long binder's
        // hundred thousand facts are not made again until a tile asks).
        _made.clear();
        _all.clear();
        _allMade = false;
        _totals.clear();
        _totalsMade = false;
        ++_infoBuilds;
    }
}

void BinderOrderView::_refreshRows(const BinderOrderInputs &inputs)
{
    static const QSet<QString> none;
    const QSet<QString> &hidden = inputs.hidden ? *inputs.hidden : none;
    // Rows: untouched while nothing is hidden and the search has no terms.
    const FilterKey filterKey {_binder.edits(), inputs.query, inputs.hiddenRevision};
    if (filterKey == _filterKey)
        return;
    const QStringList terms = binder_sets::searchTermsOf(inputs.query, _fold);
    const bool filtering = !terms.isEmpty() || !hidden.isEmpty();
    if (filtering && _ready && _binder.entries().size() >= _backgroundFrom) {
        // The last rows stand until the filtered ones land.
        if (!_filterRun || !(_filterRun->key == filterKey)) {
            if (_filterRun)
                _filterRun->cancelled = true;
            _filterRun = std::make_shared<FilterRun>(FilterRun {filterKey, false});
            // The resolver stands only for the edits it was made for; else the run makes its own.
            std::optional<BinderShelfResolver> known;
            if (_resolverEdits == _binder.edits())
                known = _resolver;
            QCoro::connect(_filterRows(this, _filterRun, _binder.entries(), terms, hidden, std::move(known)),
                QCoreApplication::instance(), [] {});
        }
        return;
    }
    if (_filterRun)
        _filterRun->cancelled = true;
    _filterRun.reset();
    _filterKey = filterKey;
    _filtering = filtering;
    _filtered = _filtering;
    _rows = _filtering ? binder_sets::filterBinderRows(_binder.entries(), inputs.query, hidden, resolver(), _fold)
                       : BinderRows {};
    ++_rowsGeneration;
    ++_filterBuilds;
}

void BinderOrderView::_refreshStacks(const BinderOrderInputs &inputs)
{
    bool byMoney = false;
    bool byRarity = false;
    for (const BinderSortKey &key : inputs.queue) {
        byMoney = byMoney || key.sort == BinderSort::price || key.sort == BinderSort::gain;
        byRarity = byRarity || key.sort == BinderSort::rarity;
    }
    const StackKey stackKey {_rowsGeneration, inputs.queue, _binder.stackMode(), byMoney ? BinderPrices::stamp() : -1,
        byMoney ? _binder.valueEdits() : -1, byRarity ? binder_rarity::magicRarityGeneration() : -1};
    if (stackKey == _stackKey)
        return;
    if (_ready && rows().size() >= _backgroundFrom) {
        // Already under way for these inputs: the last stacks stand until it lands.
        if (!_run || !(_run->key == stackKey))
            _startRun(stackKey, inputs);
        return;
    }
    if (_run)
        _run->cancelled = true;
    _run.reset();
    BinderStackFacts facts = _factsFor(inputs);
    for (const auto &row : rows())
        facts.add(*row);
    Derived derived;
    derived.order = facts.order();
    derived.shelves = facts.shelves(derived.order.stacks);
    derived.edits = _binder.edits();
    derived.stacks = collection_screen::stacksOfPositions(rows(), std::move(derived.order.stacks));
    _land(stackKey, std::move(derived));
}

const StackInfo &BinderOrderView::info(size_t stack) const
{
    if (_allMade)
        return _all[stack];
    auto made = _made.find(stack);
    if (made == _made.end())
        made = _made.emplace(stack, collection_screen::_computeStackInfo(_stacks[stack], _binder)).first;
    return made->second;
}

const std::vector<StackInfo> &BinderOrderView::infos() const
{
    if (!_allMade) {
        std::vector<StackInfo> all;
        all.reserve(_stacks.size());
        for (size_t i = 0; i < _stacks.size(); ++i)
            all.push_back(info(i));
        _all = std::move(all);
        _made.clear();
        _allMade = true;
    }
    return _all;
}

ShelfTotals BinderOrderView::shelfTotals(const QString &key) const
{
    if (_totalsMade)
        return _totals.value(key);
    const auto known = _totals.constFind(key);
    if (known != _totals.constEnd())
        return *known;
    for (const BinderShelf &shelf : _shelves) {
        if (shelf.key != key)
            continue;
        return *_totals.insert(key,
            collection_screen::_foldShelfTotals(
                shelf.stacks, _stacks.size(), [this](size_t stack) -> const StackInfo & { return info(stack); }));
    }
    return {};
}

const QHash<QString, ShelfTotals> &BinderOrderView::totals() const
{
    if (!_totalsMade) {
        const std::vector<StackInfo> &all = infos();
        for (const BinderShelf &shelf : _shelves)
            _totals.insert(shelf.key, collection_screen::_foldShelfTotals(shelf.stacks, all));
        _totalsMade = true;
    }
    return _totals;
}

}  // namespace tandrel
