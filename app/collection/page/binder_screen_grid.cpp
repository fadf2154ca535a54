// The binder page's grid: the tiles' facts from the ordered view, the group band, a tap that opens
// the card detail page, and each tile's actions and drag source.
#include "app/collection/grid/binder_grid.h"
#include "app/collection/page/binder_screen.h"

#include "app/binders/order/binder_stacks.h"
#include "app/collection/grid/card_move.h"
#include "app/collection/grid/group_move.h"
#include "app/collection/grid/group_screen.h"
#include "app/collection/grid/group_strip.h"
#include "app/collection/grid/hold_drag.h"
#include "app/collection/page/binder_order_views.h"
#include "app/market/cart/cart_service.h"
#include "app/scan_screen/desk_columns/desktop_layout.h"
#include "app/search/thumb_cache.h"

#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Binder ids whose group band is folded, until the program ends.
QSet<QString> &groupsFoldedIds()
{
    // One set serves all binder pages, so a fold outlives the page it was made on and holds for
    // the next page of the same binder.
    static QSet<QString> ids;
    return ids;
}

// The grid's shelves and stack keys follow the first sort key alone; an empty queue gives a
// default key instead of asking for a first element that is not there.
BinderSortKey firstKeyOf(const BinderSortQueue &queue)
{
    return queue.isEmpty() ? BinderSortKey {} : queue.first();
}

// The page may close while the detail page is up: everything after the wait holds its own values.
QCoro::Task<void> openCardDetail(CardDetailRequest request, bool own, QPointer<BinderScreen> page)
{
    // Both are read out before the request is moved into the opener; afterwards the request can no
    // longer be relied on for them.
    BinderStore *store = request.store;
    std::shared_ptr<Binder> binder = request.binder;
    binder_grid::CardDetailOpener opener = binder_grid::cardDetailOpener();
    co_await opener(std::move(request));
    // An own binder is tidied and saved even when the page has closed, hence the page test comes
    // later. removeEmpty runs first so that the save stores its result.
    if (own) {
        binder->removeEmpty();
        co_await store->save();
    }
    if (page)
        page->rebuild();
}

}  // namespace

// The stack must hold at least one row, since its front row gives the key. The result must equal
// the id _tileFacts builds from the ordering's stackKey, or a tile and its stack would no longer
// match.
QString _BinderScreenState::_tileId(const BinderRows &stack)
{
    const BinderSortKey first = firstKeyOf(_queue);
    const bool shelf = collection_screen::binderStackUsesShelf(first.sort, _binder->stackMode());
    return u"binder-stack-"_s
        + collection_screen::binderStackKey(
            *stack.front(), first.sort, _binder->stackMode(), shelf ? &_order.resolver() : nullptr);
}

// Four columns use the fixed tile metrics; other counts share out the width, so a grid 1200 wide
// with 6 columns passes 200 on, along with the screen's pixel ratio. Before the grid has a width,
// the window's stands in.
int _BinderScreenState::_tileDecodePx() const
{
    const int columns = _colsNow();
    if (columns == 4)
        return binder_tiles::binderTileMetrics(&_view).decodePx;
    const double width = _gridWidth > 0 ? _gridWidth : (_view.window() ? _view.window()->width() : 0);
    return thumb_cache::tdDecodePx(_view.devicePixelRatioF(), width / columns);
}

// Reads _order as it stands, without asking for a refresh; _showGrid calls _ordered() before the
// grid is given this hook. An index outside the stacks gets default facts instead of a read past
// the end.
BinderTileFacts _BinderScreenState::_tileFacts(int stack)
{
    BinderTileFacts facts;
    const std::vector<BinderRows> &stacks = _order.stacks();
    if (stack < 0 || stack >= static_cast<int>(stacks.size()))
        return facts;
    const StackInfo &info = _order.info(static_cast<size_t>(stack));
    facts.index = stack;
    // The key the ordering gave the stack: the same as _tileId gives, without asking the resolver.
    facts.tileId = u"binder-stack-"_s + _order.stackKey(static_cast<size_t>(stack));
    facts.top = info.top;
    facts.count = info.count;
    facts.value = info.value;
    facts.anyPriced = info.anyPriced;
    facts.anyUnpriced = info.anyUnpriced;
    facts.gainCents = info.gainCents;
    // In the other stack modes the text keeps its default.
    if (_binder->stackMode() == BinderStackMode::print)
        facts.eachText = collection_screen::binderEachText(info.spread, info.each, info.count);
    facts.groupMark = info.groupMark;
    facts.selecting = _selecting;
    facts.selected = _selectedOf(stacks[stack]);
    facts.ownBinder = !_shared();
    facts.decodePx = _tileDecodePx();
    return facts;
}

QCoro::Task<void> _BinderScreenState::_openCard(int stack)
{
    // openCardDetail calls the opener without a test of its own, so a missing one has to be caught
    // here.
    if (!binder_grid::cardDetailOpener())
        co_return;
    BinderOrderView &view = _ordered();
    CardDetailRequest request;
    request.context = &_view;
    request.store = &_store;
    request.binder = _binder;
    // One row goes in per stack, in view order, so the stack number is also the index into rows: a
    // tap on stack 3 starts at rows[3].
    for (const StackInfo &info : view.infos())
        request.rows.push_back(info.top);
    request.startIndex = stack;
    request.stayOpen = false;
    request.sort = firstKeyOf(_queue).sort;
    request.stackMode = _binder->stackMode();
    co_await openCardDetail(std::move(request), !_shared(), QPointer<BinderScreen>(&_view));
}

// A binder that has groups but no entries shows no band.
bool _BinderScreenState::_hasGroupBand() const
{
    return !_shared() && !_binder->groups().empty() && !_binder->entries().empty();
}

bool _BinderScreenState::_groupsFolded() const
{
    return groupsFoldedIds().contains(_binder->id());
}

void _BinderScreenState::_toggleGroups()
{
    QSet<QString> &ids = groupsFoldedIds();
    // remove returns false when the id was not in the set, so the first call inserts it and folds
    // the band, and the next call takes it out and unfolds it.
    if (!ids.remove(_binder->id()))
        ids.insert(_binder->id());
    // GroupBand is given its folded state when it is made, so the body is built again to show the
    // change.
    _view._rebuildBody();
}

// --- view ---

BinderGrid *BinderScreen::grid() const
{
    // Null also when the grid exists but is hidden within the page, so callers must test it.
    // Visibility is asked relative to this page, so a page that is itself off screen does not make
    // its grid count as hidden.
    return _grid && _grid->isVisibleTo(const_cast<BinderScreen *>(this)) ? _grid : nullptr;
}

void BinderScreen::_showGrid()
{
    // The grid is made once and reused; later calls put it back in the column and give it a new
    // source.
    if (!_grid) {
        _grid = new BinderGrid(_area);
        _grid->setProperty("gridKey", u"binder-grid-area"_s);
    }
    _areaColumn->addWidget(_grid, 1);
    _grid->show();
    // _tileDecodePx divides this width by the columns, so it is set before the grid can ask for
    // facts.
    _state->_setGridWidth(_area->width());
    BinderOrderView &view = _state->_ordered();
    const BinderSort first = firstKeyOf(_state->queue()).sort;
    const bool shelved = first == BinderSort::set_ || first == BinderSort::rarity;
    BinderGrid::Source source;
    source.stackCount = static_cast<int>(view.stacks().size());
    source.shelved = shelved;
    if (shelved)
        source.shelves = view.shelves();
    source.collapsed = _state->_collapsed();
    source.columns = _state->_colsNow();
    // A resize of the window lays the grid out again at the width it then has.
    source.columnsFor = [this](double) {
        // The width passed in is ignored in favour of the area's own, the same measure used for
        // the first layout.
        _state->_setGridWidth(_area->width());
        return _state->_colsNow();
    };
    source.facts = [this](int stack) { return _state->_tileFacts(stack); };
    // Whether tiles take taps is settled when the source is made; what a tap does is asked of
    // _tapFor at the moment of the tap, and that may be nothing.
    if (binder_grid::cardDetailOpener() || _state->selecting()) {
        source.onTap = [this](int stack) {
            if (const std::function<void()> tap = _state->_tapFor(stack))
                tap();
        };
    }
    // Tray copies of a stack count only in select mode.
    source.actions = [this, runners = card_move::tileRunners(this, _store)](int stack) {
        // The stacks are fetched at each call, as the order may have changed since the source was
        // made, so the index is checked against the current list.
        const std::vector<BinderRows> &stacks = _state->_ordered().stacks();
        if (stack < 0 || stack >= static_cast<int>(stacks.size()))
            return std::vector<TileAction> {};
        const bool holds = _state->_selectedOf(stacks[stack]) > 0;
        std::function<BinderRows()> trayRows;
        // Reads the Tray when the action runs, not when the actions are listed, and holds the
        // binder rather than the page.
        if (holds)
            trayRows = [binder = _binder] { return CartService::instance().rowsFrom(binder->id()); };
        return binder_grid::tileActions(runners, _binder, stacks[stack], _state->_shared(), holds, trayRows);
    };
    // Every tile is a drag source; it lifts once a drag layer encloses the page.
    source.placed = [this](BinderCardTile *tile, int stack) {
        const std::vector<BinderRows> &stacks = _state->_ordered().stacks();
        if (stack < 0 || stack >= static_cast<int>(stacks.size()))
            return;
        // A tile placed again keeps its drag source, which is then built anew with the id, rows
        // and tap of its current stack.
        CardDragSource *drag = CardDragSource::of(tile);
        if (!drag)
            drag = new CardDragSource(tile);
        drag->build(tile->facts().tileId, stacks[stack], _state->_tapFor(stack));
    };
    if (shelved) {
        source.header = [this](int shelf, QWidget *parent) -> QWidget * {
            const BinderShelf &s = _grid->shelf(shelf);
            return _state->_setHeader(s.key, s.label, _state->_ordered().shelfTotals(s.key), parent);
        };
        source.headerKey = [this](int shelf) {
            // Uses the same shelf key, label and totals as the header itself, so the two hooks
            // need to stay in step.
            const BinderShelf &s = _grid->shelf(shelf);
            return _state->_setHeaderKey(s.key, s.label, _state->_ordered().shelfTotals(s.key));
        };
    }
    if (_state->_hasGroupBand()) {
        source.band = [this](QWidget *parent) -> QWidget * {
            const double screenWidth = window() ? window()->width() : width();
            // The band's flows wait on other pages or dialogs, so their callbacks hold this
            // guarded pointer and test it before each use.
            QPointer<BinderScreen> page(this);
            auto open = [page](const BinderGroup &group) {
                if (!page)
                    return;
                // The group page goes over the window; once it has left, the page shows what changed.
                QCoro::connect(
                    GroupScreen::open(page.data(), page->_store, page->_binder, group.id), page.data(), [page] {
                        if (page)
                            page->rebuild();
                    });
            };
            auto made = [page] {
                if (!page)
                    return;
                QCoro::connect(group_move::groupNew(page.data(), page->_store, page->_binder), page.data(),
                    [page](const std::optional<BinderGroup> &) {
                        // The flow's result is not looked at: a page still visible rebuilds even
                        // when no group came back.
                        if (page && page->isVisible())
                            page->rebuild();
                    });
            };
            auto actions = [page](const BinderGroup &group) {
                auto after = [page] {
                    if (page && page->isVisible())
                        page->rebuild();
                };
                return std::vector<TileAction> {
                    {u"Rename"_s,
                        [page, group, after] {
                            if (page)
                                QCoro::connect(group_move::groupRename(page.data(), page->_store, page->_binder, group),
                                    page.data(), after);
                        }},
                    {u"Delete group"_s,
                        [page, group, after] {
                            // groupDelete ends with a bool where groupRename's callback takes
                            // nothing, so a small wrapper drops it and both share the same
                            // rebuild.
                            if (page)
                                QCoro::connect(group_move::groupDelete(page.data(), page->_store, page->_binder, group),
                                    page.data(), [after](bool) { after(); });
                        }},
                };
            };
            return new GroupBand(
                _binder, _state->_groupsFolded(), [this] { _state->_toggleGroups(); }, screenWidth,
                _state->_tileDecodePx(), std::move(open), std::move(made), std::move(actions), parent);
        };
    }
    // Handed over last, once the optional hooks for taps, shelves and the band are in place,
    // because the source is moved away here.
    _grid->setSource(std::move(source));
}

}  // namespace tandrel
