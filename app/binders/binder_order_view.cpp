/*
 * Keeps a binder's rows filtered, sorted into stacks and split over shelves, redoing a stage only
 * when its inputs move. refresh() runs the chain in order: rows, then stacks and shelves, then the
 * per-stack infos, with each later key holding the generation of the stage before it. Long lists
 * can take a background route: facts are copied in slices, a worker orders them, and the result
 * lands before the ready hook is called. Infos and shelf totals are computed on first request.
 */
#include "app/binders/binder_order_view.h"

#include "app/binders/binder_prices.h"
#include "app/binders/binder_rarity.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

namespace tandrel {

namespace {
// The longest a slice of copying facts keeps the UI thread before it lets the turn go.
constexpr qint64 kSliceMs = 4;
}  // namespace

// A run of the background work; told to stop when the view moves on or goes.
struct BinderOrderView::StackRun {
    StackKey key;
    // A plain bool is enough, as the view and the coroutine use it on one thread and the worker is
    // not given it.
    bool cancelled = false;
};

// What a run hands back: the stacks as row positions and the shelves over them.
struct BinderOrderView::Derived {
    std::vector<std::vector<int>> stacks;
    std::vector<BinderShelf> shelves;
};

// _derive() holds a bare pointer to the view, so this flag is what keeps it from touching a view
// that is gone. The worker is not waited for.
BinderOrderView::~BinderOrderView()
{
    if (_run)
        _run->cancelled = true;
}

// The hook may not be empty, as _derive() calls it without a test. A `fromRows` of 0 becomes 1, so
// an empty list is derived in place.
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
    std::optional<BinderShelfResolver> shelf;
    if (collection_screen::binderStackUsesShelf(first.sort, _binder.stackMode()))
        shelf = resolver();
    BinderStackFacts facts(first.sort, _binder.stackMode(), first.reversed, std::move(shelf), inputs.queue.mid(1));
    facts.reserve(rows().size());
    return facts;
}

// `rows` must be the list the positions were counted in. The new generation outdates the infos, so
// refresh() has to run again before they are read; after a background run that falls to the ready
// hook.
void BinderOrderView::_land(const StackKey &key, const BinderRows &rows, Derived derived)
{
    _stacks = collection_screen::stacksOfPositions(rows, std::move(derived.stacks));
    _shelves = std::move(derived.shelves);
    _stackKey = key;
    ++_stacksGeneration;
    ++_stackBuilds;
}

void BinderOrderView::_startRun(const StackKey &key, const BinderOrderInputs &inputs)
{
    if (_run)
        _run->cancelled = true;
    _run = std::make_shared<StackRun>(StackRun {key, false});
    // The rows are held by the run: an edit meanwhile may change the binder's list, not this one.
    QCoro::connect(_derive(this, _run, rows(), _factsFor(inputs)), QCoreApplication::instance(), [] {});
}

QCoro::Task<void> BinderOrderView::_derive(
    BinderOrderView *view, std::shared_ptr<StackRun> run, BinderRows rows, BinderStackFacts facts)
{
    QElapsedTimer slice;
    slice.start();
    for (const auto &row : rows) {
        if (slice.elapsed() >= kSliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (run->cancelled)
                co_return;
            slice.restart();
        }
        facts.add(*row);
    }
    // The worker gets the facts alone, by value; nothing of the view or the rows.
    auto copied = std::make_shared<const BinderStackFacts>(std::move(facts));
    QFuture<Derived> working = QtConcurrent::run([copied] {
        Derived out;
        out.stacks = copied->order();
        out.shelves = copied->shelves(out.stacks);
        return out;
    });
    copied.reset();
    Derived derived = co_await working;
    // The view went or moved on to other inputs while the worker ran.
    if (run->cancelled)
        co_return;
    // The run is cleared first, because the hook may call refresh() and start another; `run` still
    // keeps the key alive for _land(). Nothing of the view is used after the hook.
    view->_run.reset();
    view->_land(run->key, rows, std::move(derived));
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
    static const QSet<QString> none;
    const QSet<QString> &hidden = inputs.hidden ? *inputs.hidden : none;

    // Rows: untouched while nothing is hidden and the search has no terms.
    const FilterKey filterKey {_binder.edits(), inputs.query, inputs.hiddenRevision};
    // The contents of `hidden` are not compared, so hiddenRevision must change along with them.
    if (!(filterKey == _filterKey)) {
        _filterKey = filterKey;
        const bool anyTerms = !binder_sets::searchTermsOf(inputs.query, _fold).isEmpty();
        _filtering = anyTerms || !hidden.isEmpty();
        _filtered = _filtering;
        _rows = _filtering ? binder_sets::filterBinderRows(_binder.entries(), inputs.query, hidden, resolver(), _fold)
                           : BinderRows {};
        ++_rowsGeneration;
        ++_filterBuilds;
    }

    bool byMoney = false;
    bool byRarity = false;
    for (const BinderSortKey &key : inputs.queue) {
        byMoney = byMoney || key.sort == BinderSort::price || key.sort == BinderSort::gain;
        byRarity = byRarity || key.sort == BinderSort::rarity;
    }
    // Sorts that use neither money nor rarity carry -1 here: a price stamp going from 7 to 8 then
    // leaves the key, and so the stacks, as they are.
    const StackKey stackKey {_rowsGeneration, inputs.queue, _binder.stackMode(), byMoney ? BinderPrices::stamp() : -1,
        byMoney ? _binder.valueEdits() : -1, byRarity ? binder_rarity::magicRarityGeneration() : -1};
    // _stackKey changes only in _land(), so during a run each refresh() comes through here again,
    // and the run's own key prevents a restart.
    if (!(stackKey == _stackKey)) {
        if (_ready && rows().size() >= _backgroundFrom) {
            // Already under way for these inputs: the last stacks stand until it lands.
            if (!_run || !(_run->key == stackKey))
                _startRun(stackKey, inputs);
        } else {
            if (_run)
                _run->cancelled = true;
            _run.reset();
            BinderStackFacts facts = _factsFor(inputs);
            for (const auto &row : rows())
                facts.add(*row);
            Derived derived;
            derived.stacks = facts.order();
            derived.shelves = facts.shelves(derived.stacks);
            _land(stackKey, rows(), std::move(derived));
        }
    }

    const InfoKey infoKey {_stacksGeneration, BinderPrices::stamp(), _binder.valueEdits(), _binder.edits()};
    if (!(infoKey == _infoKey)) {
        _infoKey = infoKey;
        _infos.assign(_stacks.size(), StackInfo {});
        _infoMade.assign(_stacks.size(), false);
        _infosMissing = _stacks.size();
        _totals.clear();
        _totalsMade = false;
        ++_infoBuilds;
    }
}

// The result is kept until refresh() sees a new info key. `stack` is not range-checked and must be
// below the number of stacks.
const StackInfo &BinderOrderView::info(size_t stack) const
{
    if (!_infoMade[stack]) {
        _infos[stack] = collection_screen::_computeStackInfo(_stacks[stack], _binder);
        _infoMade[stack] = true;
        --_infosMissing;
    }
    return _infos[stack];
}

const std::vector<StackInfo> &BinderOrderView::infos() const
{
    // The count of missing infos ends the walk early, so a repeated call does no work.
    for (size_t i = 0; _infosMissing > 0 && i < _stacks.size(); ++i)
        (void)info(i);
    return _infos;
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
