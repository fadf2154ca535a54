// The group page: title bar with the group's name, money line and menu, the grid of the group's cards
// or its empty lines, the hold sheet of a card, and the store followed until the group goes.
#include "app/collection/grid/group_screen.h"

#include "app/collection/grid/binder_card_tile.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/card_move.h"
#include "app/collection/grid/group_move.h"
#include "app/collection/grid/group_strip.h"
#include "app/collection/tab/collection_views.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace group_screen {

// Picks the number of grid columns for a page width. Up to 600 px it is 3; above that the larger
// of two tile widths' needs counts, never under 4. At 1000 px, 968 px remain between the sides:
// 968 / 220 rounds up to 5, plus 1 gives 6, while 968 / 160 rounds up to 7, so 7 columns.
int groupPageColumns(double width)
{
    if (width <= 600)
        return 3;
    // Takes off the 16 px side on the left and on the right before dividing.
    const double x = width - 32;
    return std::max({4, static_cast<int>(std::ceil(x / 220)) + 1, static_cast<int>(std::ceil(x / 160))});
}

// Looks the group up in the row's own map of group id to count. A row without a map, or without
// this id in it, counts 0, so callers can test for n < 1 and need no separate check for
// membership.
qint64 copiesIn(const BinderEntry &row, const QString &groupId)
{
    const std::optional<GroupMap> &map = row.groups();
    if (!map)
        return 0;
    const auto it = map->find(groupId);
    return it == map->end() ? 0 : it->second;
}

// Gives the group's rows by falling worth inside this group, then by card name. The sort is
// stable, so rows equal in both keep the order `groupRows` gave them.
BinderRows groupPageRows(Binder &binder, const BinderGroup &group)
{
    BinderRows rows = binder.groupRows(group);
    // Each row's value in the group worked out once, not at every comparison of the sort.
    std::vector<std::pair<double, std::shared_ptr<BinderEntry>>> valued;
    valued.reserve(rows.size());
    for (std::shared_ptr<BinderEntry> &row : rows) {
        // Only the copies in this group weigh: 3 copies at 2.00 make 6.00 and come before a single
        // copy at 5.00. A row without a price counts as 0. The value has to be read before the
        // next line moves the row away.
        const double value = row->priceUsd().value_or(0.0) * static_cast<double>(copiesIn(*row, group.id));
        valued.emplace_back(value, std::move(row));
    }
    std::stable_sort(valued.begin(), valued.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        return QString::compare(a.second->card().name(), b.second->card().name(), Qt::CaseSensitive) < 0;
    });
    // The entries of `rows` were moved from above and hold null until this loop fills them again;
    // the sizes match because each row gave exactly one pair.
    for (std::size_t i = 0; i < valued.size(); ++i)
        rows[i] = std::move(valued[i].second);
    return rows;
}

}  // namespace group_screen

namespace {

// The check to make after a co_await, before touching the page or its state: the QPointer turns
// null when the page is destroyed, and a hidden page counts as gone too.
template <typename W> bool pageShown(const QPointer<W> &screen)
{
    return screen && screen->isVisible();
}

// A sheet closed without an answer becomes an empty string, which equals none of the entry keys,
// so callers fall through without acting.
QString sheetChoice(const std::optional<QVariant> &answer)
{
    return answer ? answer->toString() : QString();
}

// One 52 px entry of a sheet that closes it with `key`.
QWidget *sheetEntry(KitModal &sheet, const QString &label, const QString &key, const QString &objectName)
{
    // The row's callback holds the sheet weakly, so a click arriving after the sheet was destroyed
    // does nothing.
    QPointer<KitModal> modal(&sheet);
    auto *row = new TdRow(label, {}, nullptr, [modal, key] {
        if (modal)
            modal->finish(QVariant(key));
    });
    row->setObjectName(objectName);
    return row;
}

}  // namespace

// --- the grid ---

namespace {

// One running count for all grids of the process, raised in `_make` and never lowered when a tile
// goes. It counts tiles built, not tiles alive.
qint64 &madeTiles()
{
    static qint64 made = 0;
    return made;
}

}  // namespace

GroupCardGrid::GroupCardGrid(Source source, QWidget *parent)
    : QAbstractScrollArea(parent)
    , _source(std::move(source))
{
    setObjectName(u"group-grid"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    _relayout();
}

GroupCardGrid::~GroupCardGrid() = default;

qint64 GroupCardGrid::tilesMade()
{
    return madeTiles();
}

void GroupCardGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    _relayout();
}

// Tiles are placed from the scroll bar's current value, so the distances passed in are not needed.
void GroupCardGrid::scrollContentsBy(int, int)
{
    _place();
}

void GroupCardGrid::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    _place();
}

// Builds the layout for the present width, sets the scroll range from it and makes the visible
// tiles anew. The column callback wins over the fixed count when the source has one.
void GroupCardGrid::_relayout()
{
    BinderGridLayout::Inputs in;
    in.width = viewport()->width();
    in.columns = _source.columnsFor ? _source.columnsFor() : _source.columns;
    in.stackCount = static_cast<int>(_source.rows.size());
    // Has to come before `setRange`: a shorter range can clamp the scroll value, which calls
    // `scrollContentsBy` and so `_place`, and that reads this layout.
    _layout.build(in);
    const int height = static_cast<int>(std::ceil(_layout.height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    // The range is the part of the content that does not fit: 1500 px of rows in a 600 px viewport
    // scroll from 0 to 900, and shorter content gives 0, so no scrolling.
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
    // The tiles' size follows the width: made again at the next placing.
    for (QWidget *tile : std::as_const(_live))
        delete tile;
    // The deleted pointers must leave the map before `_place`, which takes any non-null entry as a
    // tile it can reuse.
    _live.clear();
    _place();
}

// Lays out again only when the wanted column count differs from the one in the layout, so calling
// it after a resize that already used the right count costs nothing and keeps the tiles.
void GroupCardGrid::fitColumns()
{
    const int columns = _source.columnsFor ? _source.columnsFor() : _source.columns;
    if (columns != _layout.columns())
        _relayout();
}

// Builds the tile for one position of the source rows. Its callbacks hold the grid weakly and the
// row by shared pointer, so the row stays valid for as long as the tile can report it.
QWidget *GroupCardGrid::_make(int index)
{
    const std::shared_ptr<BinderEntry> &row = _source.rows[static_cast<std::size_t>(index)];
    const QPointer<GroupCardGrid> self(this);
    std::vector<TileAction> actions {{u"Take out of group"_s, [self, row] {
                                          if (self && self->_source.onTakeOut)
                                              self->_source.onTakeOut(row);
                                      }}};
    auto *tile = new GroupCardTile(
        row, group_screen::copiesIn(*row, _source.groupId), _source.decodePx,
        [self, index] {
            if (self && self->_source.onTap)
                self->_source.onTap(index);
        },
        [self, row] {
            if (self && self->_source.onHold)
                self->_source.onHold(row);
        },
        std::move(actions), viewport());
    tile->setObjectName(u"group-card-"_s + binders::entryKey(*row));
    ++madeTiles();
    return tile;
}

// Keeps tiles only for the rows in view and one row beyond each edge. It makes the missing ones,
// moves the ones it has and drops the rest, so the number of widgets follows the viewport and not
// the size of the group.
void GroupCardGrid::_place()
{
    if (viewport()->width() <= 0 || _source.rows.empty())
        return;
    const double top = verticalScrollBar()->value();
    // One row either side, so a slow scroll finds its next tiles made.
    const double reach = _layout.tileHeight() + binder_tiles::kTileGap;
    const std::vector<BinderGridLayout::Piece> pieces
        = _layout.piecesIn(top - reach, top + viewport()->height() + reach);
    QSet<int> wanted;
    for (const BinderGridLayout::Piece &piece : pieces) {
        if (piece.kind != BinderGridLayout::Piece::Kind::tile)
            continue;
        wanted.insert(piece.index);
        // A reference into the map: a new index starts as null, and the tile assigned below is
        // stored in the map through it.
        QWidget *&tile = _live[piece.index];
        if (!tile)
            tile = _make(piece.index);
        // From content to viewport coordinates: a tile at y 500 with the bar at 300 is drawn at y
        // 200.
        const QRectF r = piece.rect.translated(0, -top);
        tile->setGeometry(static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(r.y())),
            static_cast<int>(r.width()), static_cast<int>(r.height()));
        tile->show();
    }
    for (auto it = _live.begin(); it != _live.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        // A tile under the pointer may be mid-event: let it go after this turn.
        it.value()->hide();
        it.value()->deleteLater();
        // Erased at once, though the widget lives a little longer, so that scrolling back makes a
        // new tile and does not pick up one already due for deletion.
        it = _live.erase(it);
    }
}

// --- state ---

_GroupScreenState::_GroupScreenState(
    GroupScreen &view, BinderStore &store, std::shared_ptr<Binder> binder, QString groupId)
    : _view(view)
    , _store(store)
    , _binder(std::move(binder))
    , _groupId(std::move(groupId))
{
    // The listener captures this object bare, so the destructor has to remove it; the store must
    // outlive the state for the same reason.
    _listener = _store.addMergeListener([this] { _onStoreChanged(); });
}

_GroupScreenState::~_GroupScreenState()
{
    _store.removeMergeListener(_listener);
}

// Looks the group up afresh by id on each call, so a new name shows at once and a deleted group
// gives none. Code that awaited something should call this again and not trust an earlier copy.
std::optional<BinderGroup> _GroupScreenState::group() const
{
    return _binder->groupById(_groupId);
}

// Leaves once: `_leaving` turns later calls into no-ops. `_delete` also sets the flag to hold a
// leave back while it runs. A page that is in no stack is merely hidden.
void _GroupScreenState::_leave()
{
    if (_leaving)
        return;
    _leaving = true;
    if (PageStack *stack = PageStack::find(_view.window()); stack && stack->contains(&_view))
        stack->remove(&_view);
    else
        _view.hide();
}

// Rebuilds a visible page after a store change, or leaves when the store no longer holds the
// binder or the binder no longer has the group. A page that is not visible is left as it is.
void _GroupScreenState::_onStoreChanged()
{
    if (!_view.isVisible())
        return;
    if (_store.holds(_binder) && group()) {
        _view.rebuild();
        return;
    }
    _leave();
}

QCoro::Task<void> _GroupScreenState::_menu()
{
    const QPointer<QWidget> page(&_view);
    auto asking = theme::showTdSheet(
        [](KitModal &sheet, QVBoxLayout &body) {
            body.addWidget(sheetEntry(sheet, u"Rename group"_s, u"rename"_s, u"group-menu-rename"_s));
            body.addWidget(sheetEntry(sheet, u"Delete group"_s, u"delete"_s, u"group-menu-delete"_s));
        },
        &_view);
    const QString choice = sheetChoice(co_await asking);
    // The page, and this state with it, may have been destroyed while the sheet was open; no
    // member may be used before this check.
    if (!pageShown(page))
        co_return;
    if (choice == u"rename"_s) {
        auto renaming = _rename();
        co_await renaming;
    } else if (choice == u"delete"_s) {
        auto deleting = _delete();
        co_await deleting;
    }
}

QCoro::Task<void> _GroupScreenState::_rename()
{
    const std::optional<BinderGroup> now = group();
    if (!now)
        co_return;
    // The weak pointer sits in the coroutine frame, so it can be tested after the await even when
    // this object is gone.
    const QPointer<GroupScreen> page(&_view);
    auto renaming = group_move::groupRename(&_view, _store, _binder, *now);
    co_await renaming;
    if (pageShown(page))
        page->rebuild();
}

QCoro::Task<void> _GroupScreenState::_delete()
{
    const std::optional<BinderGroup> now = group();
    if (!now)
        co_return;
    const QPointer<GroupScreen> page(&_view);
    // Deleting changes the store, and the listener would then find no group and leave in the
    // middle of the await. With the flag set that `_leave` does nothing, and the page stays as
    // context until `groupDelete` has finished.
    _leaving = true;
    auto deleting = group_move::groupDelete(&_view, _store, _binder, *now);
    const bool deleted = co_await deleting;
    if (!pageShown(page))
        co_return;
    // Cleared first, or the `_leave` below would return at once. After a refused delete this also
    // lets the page be left normally again.
    _leaving = false;
    if (deleted)
        _leave();
}

// Offers to take copies of the card out of the group or move them to another one. The sheet
// answers with "out" or with the id of the target group; what was read before the sheet is looked
// up again after it, since the store may have changed meanwhile.
QCoro::Task<void> _GroupScreenState::_hold(std::shared_ptr<BinderEntry> row)
{
    const std::optional<BinderGroup> now = group();
    if (!now || !row)
        co_return;
    std::vector<BinderGroup> others;
    for (const BinderGroup &g : _binder->groups()) {
        if (g.id != now->id)
            others.push_back(g);
    }
    const QPointer<QWidget> page(&_view);
    const QString cardName = row->card().name();
    const QString groupName = now->name;
    auto asking = theme::showTdSheet(
        [cardName, groupName, others](KitModal &sheet, QVBoxLayout &body) {
            auto *title = collection_views::plainLabel(cardName, kit::rowTitle(), kit::kInk);
            title->setObjectName(u"group-hold-title"_s);
            body.addWidget(title);
            body.addWidget(collection_views::plainLabel(u"in "_s + groupName, kit::caption(), kit::kInk55));
            body.addWidget(sheetEntry(sheet, u"Take out of "_s + groupName, u"out"_s, u"group-hold-out"_s));
            if (others.empty())
                return;
            auto *scroll = kit::scrollArea(nullptr, {.seeThrough = false, .sideways = true});
            auto *list = new QWidget;
            auto *column = new QVBoxLayout(list);
            column->setContentsMargins(0, 0, 0, 0);
            for (const BinderGroup &other : others)
                column->addWidget(
                    sheetEntry(sheet, u"Move to "_s + other.name, other.id, u"group-hold-move-"_s + other.id));
            scroll->setWidget(list);
            // Each entry is 52 px high, plus 4 px: 3 groups give 160 px, while 5 would give 264
            // and are capped at 260, from where the list scrolls.
            scroll->setMaximumHeight(std::min<int>(260, 52 * static_cast<int>(others.size()) + 4));
            body.addWidget(scroll);
        },
        &_view);
    const QString choice = sheetChoice(co_await asking);
    if (choice.isEmpty() || !pageShown(page))
        co_return;
    const std::optional<BinderGroup> still = group();
    if (!still)
        co_return;
    std::optional<BinderGroup> other;
    // Any answer other than "out" is a group id; a target that vanished while the sheet was open
    // ends the action without a change.
    if (choice != u"out"_s) {
        other = _binder->groupById(choice);
        if (!other)
            co_return;
    }
    // Counted after the sheet closed, so the number fits the group as it is now. A single copy
    // skips the question of how many.
    const qint64 n = group_screen::copiesIn(*row, still->id);
    if (n < 1)
        co_return;
    PickMap picks {{row, 1}};
    if (n > 1) {
        BinderEntry::CopyArgs args;
        args.qty = n;
        // A copy of the row whose quantity is the count in this group: for a row of 5 copies with
        // 2 in the group, the sheet is given 2. The real row stays untouched.
        const std::shared_ptr<BinderEntry> line = BinderEntry::copyOf(*row, args);
        auto counting = card_move::showHowManySheet(&_view, {line},
            other ? u"Move to "_s + other->name : u"Take out of "_s + still->name, other ? u"Move"_s : u"Take out"_s);
        const std::optional<PickMap> answer = co_await counting;
        if (!answer || answer->empty() || !pageShown(page))
            co_return;
        // The answer refers to the copied line, so only its number is taken and paired with the
        // real row, which is the one the binder knows.
        picks = {{row, answer->front().second}};
    }
    if (other) {
        auto moving = group_move::groupMoveTo(&_view, _store, _binder, *still, *other, std::move(picks));
        co_await moving;
    } else {
        auto taking = group_move::groupTakeOut(&_view, _store, _binder, *still, std::move(picks));
        co_await taking;
    }
    if (pageShown(page))
        _view.rebuild();
}

// The tile's direct action: takes every copy the row has in this group out at once, without asking
// how many, unlike `_hold`.
QCoro::Task<void> _GroupScreenState::_takeOutAll(std::shared_ptr<BinderEntry> row)
{
    const std::optional<BinderGroup> now = group();
    if (!now || !row)
        co_return;
    const qint64 n = group_screen::copiesIn(*row, now->id);
    if (n < 1)
        co_return;
    const QPointer<QWidget> page(&_view);
    auto taking = group_move::groupTakeOut(&_view, _store, _binder, *now, {{row, n}});
    co_await taking;
    if (pageShown(page))
        _view.rebuild();
}

// Opens the card view on the page's rows at the tapped position, then tidies and saves the binder
// once that view closes. Without a registered opener nothing happens.
QCoro::Task<void> _GroupScreenState::_openCard(int index)
{
    if (!binder_grid::cardDetailOpener())
        co_return;
    CardDetailRequest request;
    request.context = &_view;
    request.store = &_store;
    request.binder = _binder;
    request.rows = _view.rows();
    request.startIndex = index;
    request.stayOpen = false;
    request.sort = BinderSort::set_;
    request.stackMode = BinderStackMode::print;
    // The store and the binder are kept as locals because the clean-up after the await runs even
    // when the page and this state are gone; the shared pointer keeps the binder alive until then.
    BinderStore *store = &_store;
    std::shared_ptr<Binder> binder = _binder;
    const QPointer<GroupScreen> page(&_view);
    // A local copy keeps the function object alive for the whole await, should it be a coroutine
    // that still reads its captures.
    binder_grid::CardDetailOpener opener = binder_grid::cardDetailOpener();
    co_await opener(std::move(request));
    binder->removeEmpty();
    co_await store->save();
    if (pageShown(page))
        page->rebuild();
}

// --- view ---

GroupScreen::GroupScreen(BinderStore &store, std::shared_ptr<Binder> binder, QString groupId, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _binder(std::move(binder))
{
    setObjectName(u"group-page"_s);
    // The palette's window colour is painted only with this switched on.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    setPalette(palette);
    // Must exist before `rebuild` below, which asks the state for the group.
    _state = std::make_unique<_GroupScreenState>(*this, _store, _binder, std::move(groupId));
    _column = new QVBoxLayout(this);
    // The grid runs edge to edge and keeps its own 16 px sides; the bar and the lines keep theirs.
    _column->setContentsMargins(0, 12, 0, 0);
    _column->setSpacing(10);
    rebuild();
}

GroupScreen::~GroupScreen() = default;

// Throws away the page's contents and builds them again from the binder: the bar, then either the
// empty lines or the hint and a new grid. When the group is gone the page stays blank.
void GroupScreen::rebuild()
{
    while (QLayoutItem *item = _column->takeAt(0)) {
        // A rebuild can start from one of these widgets' own signals, so they are deleted later
        // and not on the spot. The layout item is no longer owned by the layout after `takeAt` and
        // is deleted here; stretches have no widget.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // Reset before the early returns, so that a later resize finds no rows and does not reach a
    // grid already due for deletion.
    _rows.clear();
    _grid = nullptr;
    const std::optional<BinderGroup> group = _state->group();
    if (!group)
        return;
    auto *bar = new QWidget(this);
    auto *line = new QHBoxLayout(bar);
    line->setContentsMargins(16, 0, 16, 0);
    line->setSpacing(10);
    QPointer<GroupScreen> self(this);
    line->addWidget(new TdPlateButton(
        u"arrow_back"_s, {}, TdPlateTone::plain, 40, 22, std::nullopt, false, false,
        [self] {
            if (self)
                self->state()._leave();
        },
        QString(), u"Back"_s, bar));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new TdButton(
        group->name,
        [self] {
            // A click handler cannot await, so the task is handed to `QCoro::connect` with the
            // page as context; the empty callback is there because nothing follows.
            if (self)
                QCoro::connect(self->state()._rename(), self.data(), [] {});
        },
        TdButtonKind::ghost, 32);
    title->setObjectName(u"group-title"_s);
    title->setAccessibleName(u"Rename group "_s + group->name);
    titles->addWidget(title, 0, Qt::AlignLeft);
    auto *subtitle = collection_views::plainLabel(
        group_strip::groupMoneyLine(_binder->groupFact(*group)) + u"  ·  in "_s + _binder->name(), kit::font(12),
        kit::kInk55, bar);
    subtitle->setObjectName(u"group-subtitle"_s);
    titles->addWidget(subtitle);
    line->addLayout(titles, 1);
    auto *menu = new TdPlateButton(
        u"more_vert"_s, {}, TdPlateTone::plain, 40, 22, std::nullopt, false, false,
        [self] {
            if (self)
                QCoro::connect(self->state()._menu(), self.data(), [] {});
        },
        u"Group menu"_s, u"Group menu"_s, bar);
    menu->setObjectName(u"group-menu"_s);
    line->addWidget(menu, 0, Qt::AlignTop);
    _column->addWidget(bar);

    _rows = group_screen::groupPageRows(*_binder, *group);
    if (_rows.empty()) {
        // With 1 part of the spare height above and 2 below, the lines sit above the middle of the
        // page.
        _column->addStretch(1);
        auto *empty = collection_views::plainLabel(u"No cards in this group yet."_s, kit::body(), kit::kInk, this);
        empty->setObjectName(u"group-empty"_s);
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(16, 0, 16, 0);
        _column->addWidget(empty);
        auto *how = collection_views::plainLabel(
            u"Hold a card in the binder and drop it on this group, or select cards and drop them."_s, kit::caption(),
            kit::kInk55, this);
        how->setAlignment(Qt::AlignCenter);
        how->setWordWrap(true);
        how->setContentsMargins(16, 0, 16, 0);
        _column->addWidget(how);
        _column->addStretch(2);
        _columns = 0;
        return;
    }
    auto *hint
        = collection_views::plainLabel(u"Hold a card to take it out or move it."_s, kit::caption(), kit::kInk55, this);
    hint->setObjectName(u"group-hold-hint"_s);
    hint->setContentsMargins(16, 0, 16, 0);
    _column->addWidget(hint);
    // A page without a width borrows the window's; with neither, 0 gives the narrow count of 3
    // columns.
    const double width = this->width() > 0 ? this->width() : (window() ? window()->width() : 0);
    _columns = group_screen::groupPageColumns(width);
    GroupCardGrid::Source source;
    // The grid gets the same rows in the same order as `_rows`, which is what makes a tapped index
    // valid for `_openCard`.
    source.rows = _rows;
    source.groupId = group->id;
    source.columns = _columns;
    // Read from the page's width at each layout, so the grid follows a resize without a new
    // source; `columns` above serves only a source without this callback.
    source.columnsFor = [self] { return self ? group_screen::groupPageColumns(self->width()) : 3; };
    source.decodePx = binder_tiles::binderTileMetrics(this).decodePx;
    source.onTap = [self](int index) {
        if (self)
            QCoro::connect(self->state()._openCard(index), self.data(), [] {});
    };
    source.onHold = [self](const std::shared_ptr<BinderEntry> &row) {
        if (self)
            QCoro::connect(self->state()._hold(row), self.data(), [] {});
    };
    source.onTakeOut = [self](const std::shared_ptr<BinderEntry> &row) {
        if (self)
            QCoro::connect(self->state()._takeOutAll(row), self.data(), [] {});
    };
    _grid = new GroupCardGrid(std::move(source), this);
    _column->addWidget(_grid, 1);
}

// Crossing a column limit, such as going from 590 to 610 px and so from 3 to 4 columns, is what
// makes `fitColumns` lay out again. The empty page has no grid and keeps its count of 0.
void GroupScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_rows.empty())
        return;
    // The grid, resized first, has laid its tiles out for the new width's columns already: the rows
    // and the rest of the page stay.
    _columns = group_screen::groupPageColumns(width());
    if (_grid)
        _grid->fitColumns();
}

// Pushes a new group page on the stack found from `context` and finishes when the push does. The
// stack is looked up first, so without one no page is created that nobody would own.
QCoro::Task<void> GroupScreen::open(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, QString groupId)
{
    PageStack *stack = PageStack::of(context);
    if (!stack)
        co_return;
    auto *page = new GroupScreen(store, std::move(binder), std::move(groupId));
    co_await stack->push(page);
}

}  // namespace tandrel
