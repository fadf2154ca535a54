/*
 * Builds a binder's page and keeps it in step with its data. `_BinderScreenState` holds the sort
 * queue, search text, hidden sets and listeners, while `BinderScreen` holds the widgets. A tap or
 * keystroke changes the state, which then calls back into the view: `_rebuildBody` for what alters
 * the rows, `rebuild` when the header and bands must follow too. The body reads its rows through
 * `_ordered()`, which first hands the current inputs to the order view. Folded shelves and hidden
 * sets are kept per binder id outside the page, so they survive closing and opening it again.
 */
#include "app/collection/page/binder_screen.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/rules/collection_lines.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/card_drag_layer.h"
#include "app/collection/page/binder_order_views.h"
#include "app/collection/tab/collection_views.h"
#include "app/index/search_core.h"
#include "app/market/cart/cart_service.h"
#include "app/market/prices/your_value_view.h"
#include "app/model/json/app_dirs.h"
#include "app/scan_screen/desk_columns/desktop_layout.h"
#include "app/share/shared_with_me.h"
#include "app/sharing/share_label.h"
#include "app/shell/desktop/desktop_files.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/theme_text.h"
#include "app/shell/window/tandrel_shell.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Touches nothing of the page, so it may finish after the page that started it has closed. Without
// a data folder nothing is written.
QCoro::Task<void> writeCardSize()
{
    auto finding = app_dirs::appDataDir();
    const std::optional<QString> dir = co_await std::move(finding);
    // A failed write keeps the size for this run.
    if (dir)
        desktop_wide::writeBinderCardSize(*dir);
}

QString pageFold(const QString &text)
{
    return search_core::searchFold(text);
}

// Kept per binder id until the program ends, never written to disk.
QHash<QString, QSet<QString>> &collapsedByBinder()
{
    static QHash<QString, QSet<QString>> map;
    return map;
}
QHash<QString, QSet<QString>> &hiddenSetsByBinder()
{
    static QHash<QString, QSet<QString>> map;
    return map;
}

// The hidden-sets line: a tap anywhere on it shows every set.
class HiddenStrip final : public QAbstractButton {
public:
    // `text` is expected to end in its separator, as in "1 of 3 sets hidden  ·  ", so that the
    // accessible name reads as one line with "Show all".
    HiddenStrip(const QString &text, std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(u"binder-sets-strip"_s);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text + u"Show all"_s);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(0);
        auto *line = collection_views::plainLabel(text, kit::font(12), kit::kInk55, this);
        line->setObjectName(u"binder-sets-strip-text"_s);
        // Both labels let the mouse through, so a tap on the words reaches the button underneath.
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(line);
        auto *all = collection_views::plainLabel(u"Show all"_s, kit::font(12, 600), kit::kAccent, this);
        all->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(all);
        row->addStretch(1);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }

protected:
    // QAbstractButton leaves this pure virtual, so it has to be defined; the labels are all there
    // is to see.
    void paintEvent(QPaintEvent *) override { }
};

// Empties a layout, nested layouts included, and keeps the layout itself. Widgets go by
// `deleteLater` because a rebuild is often started by a tap on one of them: a sort chip's tap ends
// up here while the chip is still handling its click, and deleting it at once would free it under
// its own handler.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

}  // namespace

// --- state ---

_BinderScreenState::_BinderScreenState(BinderScreen &view, BinderStore &store, std::shared_ptr<Binder> binder)
    : _view(view)
    , _store(store)
    , _binder(std::move(binder))
    , _order(*_binder, pageFold)
    , _money(*_binder)
{
    // The page makes this state before its widgets, so a rebuild called straight from this
    // constructor would reach widgets that do not exist yet. The view is used here only inside
    // callbacks.
    _queue = collection_screen::binderSortQueueOf(*_binder);
    // A long binder's stacks come from the background; the grid shows them once they have landed, and
    // the header's walk, waiting for them, starts.
    _order.deriveInBackground([this] {
        _view._rebuildBody();
        _view._rebuildHeader();
    });
    // A long binder's totals are worked out a few rows a turn; the header shows them once they land.
    _money.workInBackground([this] { _view._rebuildHeader(); });
    _searchDebounce.setSingleShot(true);
    _searchDebounce.setInterval(kDebounceMs);
    // `_searchText` is what the field holds and `_query` is what the rows are filtered by. When
    // typing pauses, the timer brings the second up to the first.
    QObject::connect(&_searchDebounce, &QTimer::timeout, &_view, [this] {
        _query = _searchText;
        _view._rebuildBody();
    });
    TandrelShellState::warmScanner().set(true);
    _priceListener = BinderPrices::addListener([this] { _view.rebuild(); });
    _mergeListener = _store.addMergeListener([this] { _onStoreMerged(); });
    // Select mode shows the Tray's copies on the tiles, so a change of the Tray redraws them.
    if (!_shared()) {
        _trayListener = CartService::instance().addListener([this] { _trayChanged(); });
    }
    // Files dropped on the window import into the page the user sees.
    _dropListener
        = desktop_files::droppedFile().addListener([this](const std::optional<QString> &path) { _onDropped(path); });
}

// The listeners capture this state, so each must be removed before it goes, or the next price
// change, merge or dropped file would call into freed memory. A shared page never added a Tray
// listener, hence the check.
_BinderScreenState::~_BinderScreenState()
{
    BinderPrices::removeListener(_priceListener);
    _store.removeMergeListener(_mergeListener);
    desktop_files::droppedFile().removeListener(_dropListener);
    if (_trayListener)
        CartService::instance().removeListener(_trayListener);
    // A page closed in select mode gives its hold up.
    if (_selectHeld)
        _bumpSelect(-1);
    _searchDebounce.stop();
}

// A page in a pane closes through the pane, and `onClose` is used only without one. Nothing is
// touched after either call, since the callback may destroy the page and this state with it.
void _BinderScreenState::_leave()
{
    if (_view._paneClose) {
        _view._paneClose();
        return;
    }
    if (_view.onClose)
        _view.onClose();
}

// In a binder of at least `kDebounceRows` rows the body is rebuilt at once with the old `_query`,
// which lets the clear button follow the text, and again with the new one when the timer fires. In
// a smaller binder the query changes immediately; the timer is stopped in case it was started
// while the binder was still long.
void _BinderScreenState::_onSearchChanged(const QString &text)
{
    _searchText = text;
    if (static_cast<qsizetype>(_binder->entries().size()) >= kDebounceRows) {
        _searchDebounce.start();
        _view._rebuildBody();
        return;
    }
    _searchDebounce.stop();
    _query = text;
    _view._rebuildBody();
}

// Takes effect at once for a binder of any length. A pending timer is stopped, as it would only
// rebuild the body a second time.
void _BinderScreenState::_clearSearch()
{
    _searchDebounce.stop();
    _searchText.clear();
    _query.clear();
    _view._rebuildBody();
}

// The slider runs against the stored size: position 0 gives size 2, 1 gives 1 and 2 gives 0. A
// position between steps is rounded, so 1.4 becomes 1, and one outside the range is clamped first.
// The page is redrawn before the size is written, so it does not wait for the disk.
void _BinderScreenState::_pickCardSize(double position)
{
    const int size = 2 - static_cast<int>(std::lround(std::clamp(position, 0.0, 2.0)));
    if (size == desktop_wide::binderCardSize())
        return;
    desktop_wide::setBinderCardSize(size);
    _view._rebuildBody();
    QCoro::connect(writeCardSize(), &_view, [] {});
}

// The grid width arrives with the area's first resize event. Until then there is nothing to
// compute from, and the default count is used.
int _BinderScreenState::_colsNow() const
{
    if (!(_gridWidth > 0))
        return _defaultColumns;
    return collection_lines::columnsFor(_gridWidth, desktop_wide::binderCardSize());
}

// Returns the rows by value, so a caller's list stays as it is when the order changes.
// `_rebuildBody` reads `_ordered()` directly to avoid that copy.
BinderRows _BinderScreenState::_shownRows()
{
    return _ordered().rows();
}

// While the stacks are still being derived, only the figures reached so far are asked for. When
// the stacks land, the header is rebuilt and comes back here for the full totals. An empty result
// means there is no money to show yet.
std::optional<BinderTotals> _BinderScreenState::_totals()
{
    return _ordered().deriving() ? _money.totalsSoFar() : _money.totals();
}

// Brings the order view up to the page's queue, query and hidden sets before handing it out. The
// hidden set goes in by address, which stays the same when its contents change, so the revision
// number goes with it to mark the change.
BinderOrderView &_BinderScreenState::_ordered()
{
    _order.refresh({_queue, _query, &_hiddenSets(), _hiddenRevision});
    return _order;
}

// A followed copy's id is "shared:" followed by its share code. The page cuts off those seven
// characters with `mid(7)`, so "shared:abc" gives "abc"; a change of the prefix must change that
// number too.
bool _BinderScreenState::_shared() const
{
    return _binder->id().startsWith(u"shared:"_s);
}

// A field outside the queue has index -1 and so position 0, which the chip takes as inactive. With
// the queue name, price, the price chip gets index 1 and shows position 2 of 2. The callbacks read
// `_queue` when tapped, not when the chip was made.
BinderSortChip *_BinderScreenState::_sortChip(BinderSort sort, QWidget *parent)
{
    const int at = collection_screen::binderSortIndexOf(_queue, sort);
    const bool reversed = at >= 0 && _queue[at].reversed;
    return new BinderSortChip(
        sort, at + 1, static_cast<int>(_queue.size()), reversed,
        [this, sort] { _setQueue(collection_screen::binderSortToggled(_queue, sort)); },
        [this, sort] { _setQueue(collection_screen::binderSortFlipped(_queue, sort)); }, parent);
}

// The page is redrawn first and the save follows without being waited for. The store is saved only
// if writing the queue to the binder returns true.
void _BinderScreenState::_setQueue(BinderSortQueue queue)
{
    _queue = std::move(queue);
    _view.rebuild();
    // A shared binder's order lives only in the open page.
    if (_shared())
        return;
    if (collection_screen::writeBinderSortQueue(*_binder, _queue))
        QCoro::connect(_store.save(), &_view, [](bool) {});
}

// Choosing the mode already in use does nothing, which spares a rebuild and a save. A shared
// binder's mode is never changed from here.
void _BinderScreenState::_setStackMode(bool byName)
{
    const BinderStackMode wanted = byName ? BinderStackMode::name : BinderStackMode::print;
    if (_shared() || _binder->stackMode() == wanted)
        return;
    _binder->setStackMode(wanted);
    _view.rebuild();
    QCoro::connect(_store.save(), &_view, [](bool) {});
}

BinderShelfHeader *_BinderScreenState::_setHeader(
    const QString &key, const QString &label, const ShelfTotals &totals, QWidget *parent)
{
    return new BinderShelfHeader(
        key, label, totals, _collapsed().contains(key),
        [this, key] {
            QSet<QString> &folded = _collapsed();
            // `remove` returns false when the key was not there, so this one test both opens a
            // folded shelf and folds an open one.
            if (!folded.remove(key))
                folded.insert(key);
            _view._rebuildBody();
        },
        parent);
}

// Joins what the header is made from into one string, so equal strings mean headers that look
// alike. Folding the shelf changes the last part from "open" to "folded". The control character
// 0x1f stands between the parts so that text moving from one part to the next, such as "ab" and
// "c" against "a" and "bc", cannot give the same string.
QString _BinderScreenState::_setHeaderKey(const QString &key, const QString &label, const ShelfTotals &totals)
{
    const QChar cut(0x1f);
    return key + cut + label + cut + collection_screen::shelfHeaderTitle(label, totals.count) + cut
        + collection_screen::shelfHeaderValue(totals) + cut + (_collapsed().contains(key) ? u"folded"_s : u"open"_s);
}

// Makes an empty set the first time a binder asks. The reference points into the shared map, where
// adding another binder's entry may move it, so it should be used at once and not stored. The same
// holds for `_hiddenSets`.
QSet<QString> &_BinderScreenState::_collapsed()
{
    return collapsedByBinder()[_binder->id()];
}
QSet<QString> &_BinderScreenState::_hiddenSets()
{
    return hiddenSetsByBinder()[_binder->id()];
}

const std::vector<BinderSetFact> &_BinderScreenState::_setFacts()
{
    return _order.setFacts();
}

// Counts only hidden keys whose set is in the binder now, since a key can stay hidden after its
// last card has left. With a and b hidden and the sets a and c present, the result is 1.
qint64 _BinderScreenState::_hiddenPresent()
{
    const QSet<QString> &hidden = _hiddenSets();
    if (hidden.isEmpty())
        return 0;
    qint64 n = 0;
    for (const BinderSetFact &fact : _setFacts())
        n += hidden.contains(fact.key) ? 1 : 0;
    return n;
}

// The revision must go up before the body is rebuilt, because the rebuild hands it to the order
// view together with the set. `keys` is the whole new set, not a change to the old one, so an
// empty one shows everything.
void _BinderScreenState::_setHidden(const QSet<QString> &keys)
{
    _hiddenSets() = keys;
    ++_hiddenRevision;
    _view._rebuildBody();
}

QCoro::Task<void> _BinderScreenState::_setsSheet()
{
    const BinderRows &rows = _binder->entries();
    std::vector<BinderSetFact> facts = binder_sets::binderSetFacts(rows, BinderShelfResolver(rows));
    // The sheet works on its own copies and reports back through this guarded pointer, so a tap
    // made after the page has gone changes nothing.
    QPointer<BinderScreen> page(&_view);
    auto showing = theme::showTdSheet(
        [facts = std::move(facts), hidden = _hiddenSets(), page](KitModal &, QVBoxLayout &body) {
            body.addWidget(new BinderSetsSheet(facts, hidden, [page](QSet<QString> keys) {
                if (page)
                    page->state()._setHidden(keys);
            }));
        },
        &_view);
    co_await std::move(showing);
}

// Runs after the store has merged in other data. If that removed the binder, the page leaves and
// returns at once, as the page may no longer exist after `_leave`. Otherwise it is redrawn in
// full, since name and rows may both have changed.
void _BinderScreenState::_onStoreMerged()
{
    // A followed copy's display binder is never in the store.
    if (!_leaving && !_shared() && !_store.holds(_binder)) {
        _leave();
        return;
    }
    _view.rebuild();
}

// --- view ---

BinderScreen::BinderScreen(BinderStore &store, std::shared_ptr<Binder> binder, bool openAdd,
    std::function<void()> paneClose, std::function<void(std::shared_ptr<Binder>)> merged, QWidget *parent)
    : QWidget(parent)
    , onMerged(std::move(merged))
    , _store(store)
    , _binder(std::move(binder))
    , _openAdd(openAdd)
    , _paneClose(std::move(paneClose))
{
    setObjectName(u"binder-screen"_s);
    const bool followedShare = _binder->id().startsWith(u"shared:"_s);
    // Checked before the state is made, so when this throws no listener has been added yet.
    if (followedShare)
        binder_request::requireInstalled();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    setPalette(palette);
    // Comes before the widgets because their callbacks call into it and the drag layer takes its
    // hooks from it.
    _state = std::make_unique<_BinderScreenState>(*this, _store, _binder);

    // The page's content lies inside the drag layer, which lifts its tiles.
    auto *content = new QWidget;
    content->setObjectName(u"binder-page-content"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(10);
    _header = new QWidget(content);
    column->addWidget(_header);
    if (followedShare) {
        // A followed copy's band under the header: filled at each rebuild and once the page's followed
        // store is known.
        _sharedSlot = new QWidget(content);
        _sharedSlot->setObjectName(u"binder-shared-band-slot"_s);
        new QVBoxLayout(_sharedSlot);
        _sharedSlot->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(_sharedSlot);
    }
    _band = new QWidget(content);
    _band->setObjectName(u"binder-select-band-slot"_s);
    new QVBoxLayout(_band);
    _band->layout()->setContentsMargins(0, 0, 0, 0);
    _band->hide();
    column->addWidget(_band);

    _searchRow = new QWidget(content);
    auto *searchLine = new QHBoxLayout(_searchRow);
    searchLine->setContentsMargins(0, 0, 0, 0);
    auto *glass = collection_views::plainLabel(u"search"_s, kit::icons(18), kit::kInk55, _searchRow);
    searchLine->addWidget(glass);
    _search = new QLineEdit(_searchRow);
    _search->setObjectName(u"binder-page-search"_s);
    _search->setPlaceholderText(u"Search cards or sets"_s);
    searchLine->addWidget(_search, 1);
    _clear = new TdPlateButton(
        u"close"_s, {}, TdPlateTone::plain, 32, 18, std::nullopt, false, false,
        [this] {
            // Clearing the field would otherwise send `textChanged` into `_onSearchChanged`, where
            // a long binder waits for the timer with the old query still applied. `_clearSearch`
            // does the work at once instead.
            _search->blockSignals(true);
            _search->clear();
            _search->blockSignals(false);
            _state->_clearSearch();
        },
        u"Clear search"_s, u"Clear search"_s, _searchRow);
    _clear->setObjectName(u"binder-page-search-clear"_s);
    searchLine->addWidget(_clear);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) { _state->_onSearchChanged(text); });
    column->addWidget(_searchRow);

    _strip = new QWidget(content);
    auto *stripLine = new QHBoxLayout(_strip);
    stripLine->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_strip);

    auto *chipScroll = new QScrollArea(content);
    chipScroll->setObjectName(u"binder-sort-chips"_s);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFixedHeight(38);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setStyleSheet(u"background: transparent;"_s);
    _chips = new QWidget;
    auto *chipLine = new QHBoxLayout(_chips);
    chipLine->setContentsMargins(0, 2, 0, 2);
    chipLine->setSpacing(8);
    chipScroll->setWidget(_chips);
    column->addWidget(chipScroll);

    _sizeRow = new QWidget(content);
    auto *sizeLine = new QHBoxLayout(_sizeRow);
    sizeLine->setContentsMargins(0, 0, 0, 0);
    sizeLine->addWidget(collection_views::plainLabel(u"crop_portrait"_s, kit::icons(14), kit::kInk55, _sizeRow));
    _slider = new QSlider(Qt::Horizontal, _sizeRow);
    _slider->setObjectName(u"binder-card-size"_s);
    _slider->setRange(0, 2);
    _slider->setPageStep(1);
    _slider->setMaximumWidth(180);
    // Set before the signal is connected, so showing the stored size is not taken for the user
    // picking one.
    _slider->setValue(2 - desktop_wide::binderCardSize());
    connect(_slider, &QSlider::valueChanged, this, [this](int value) { _state->_pickCardSize(value); });
    sizeLine->addWidget(_slider);
    sizeLine->addWidget(collection_views::plainLabel(u"crop_portrait"_s, kit::icons(22), kit::kInk55, _sizeRow));
    sizeLine->addStretch(1);
    column->addWidget(_sizeRow);

    _area = new QWidget(content);
    _area->setObjectName(u"binder-grid-area"_s);
    _areaColumn = new QVBoxLayout(_area);
    _areaColumn->setContentsMargins(0, 0, 0, 0);
    // The area's resize events give the state its grid width, from which the number of columns is
    // worked out.
    _area->installEventFilter(this);
    column->addWidget(_area, 1);
    _layer = new CardDragLayer(_state->_dragConfig(), content, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_layer);
    // Outside a pane the page lies directly on the window with no layout to size it, so it watches
    // the window and takes its size in `eventFilter`.
    if (!inPane() && parent && parent->isWindow())
        parent->installEventFilter(this);
    rebuild();
    if (followedShare) {
        // A turn later: whoever opened the page sets the followed store it stands on first.
        _request = std::make_unique<binder_request::PageMount>();
        // The page is the timer's context object, so the call is dropped if the page is destroyed
        // before the turn comes.
        QTimer::singleShot(0, this, [this] {
            _request->start(this, followed ? *followed : SharedWithMeStore::instance(), _binder->id().mid(7));
            _sharedStoreKnown = true;
            _fillSharedBand();
        });
    }
}

BinderScreen::~BinderScreen()
{
    // The request panel lets go of the page's cart before anything of the page goes.
    _request.reset();
    // The layer and the tiles inside it go before the page's state its hooks reach.
    delete _layer;
    _layer = nullptr;
    _grid = nullptr;
}

// The full redraw, for changes that can reach the header or the bands. Searching, folding a shelf,
// hiding a set and changing the card size call only `_rebuildBody`.
void BinderScreen::rebuild()
{
    _rebuildChrome();
    _rebuildBody();
}

void BinderScreen::_rebuildChrome()
{
    _rebuildHeader();
    _fillSharedBand();
    clearLayout(_band->layout());
    if (QWidget *band = _state->_selectBand(_band)) {
        _band->layout()->addWidget(band);
        _band->show();
    } else {
        _band->hide();
    }
}

// Collects what the header shows as a plain value that can be compared with what is on screen.
// Without totals the counts line holds just the number of cards, and Your Value is present only
// when at least one row has a value of its own.
BinderScreen::HeaderShown BinderScreen::_headerLook() const
{
    HeaderShown look;
    look.name = _binder->name();
    look.selecting = _state->selecting();
    // A long binder's money follows a few turns after its first open.
    const std::optional<BinderTotals> money = _state->_totals();
    look.counts = collection_views::binderCardsLabel(_binder->cardCount());
    if (money)
        look.counts += u"  ·  "_s + theme::tdMoneyHeadline(money->anyPriced, money->anyUnpriced, money->value);
    if (money && money->mine.valuedRows > 0) {
        const YourValueSummary &mine = money->mine;
        look.mine = HeaderShown::Mine {
            mine.yourValueCents, your_value_view::gainCents(mine.currentCents, mine.yourValueCents), mine.unvaluedRows};
    }
    return look;
}

void BinderScreen::_rebuildHeader()
{
    HeaderShown look = _headerLook();
    // New figures (a price change, totals landing) change the counts line and Your Value in place: the
    // rest of the header, and the page under it, are not laid out or painted again.
    if (_counts && look.name == _headerShown.name && look.selecting == _headerShown.selecting) {
        // Compares against the old `_headerShown`, so that is replaced only afterwards.
        _refreshHeaderFigures(look);
        _headerShown = std::move(look);
        return;
    }
    // A widget accepts a new layout only once the old one is gone. On the first build there is
    // none, and deleting null does nothing.
    delete _header->layout();
    for (QWidget *child : _header->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // `deleteLater` waits for the event loop, so the old widgets are hidden now to keep them
        // from showing among the new ones.
        child->hide();
        child->deleteLater();
    }
    // These pointed at what was just discarded. A null `_counts` also keeps `_rebuildHeader` from
    // updating a header that is not built.
    _counts = nullptr;
    _yourValue = nullptr;
    _titleBlock = nullptr;
    auto *column = new QVBoxLayout(_header);
    column->setContentsMargins(0, 0, 0, 0);
    _buildHeader(*column, look);
    _headerShown = std::move(look);
}

QWidget *BinderScreen::_yourValueLine(const HeaderShown::Mine &mine)
{
    return new YourValueLine(mine.valueCents, mine.gainCents, mine.unvalued, 11, _header);
}

void BinderScreen::_refreshHeaderFigures(const HeaderShown &look)
{
    if (_counts->text() != look.counts)
        _counts->setText(look.counts);
    if (look.mine == _headerShown.mine)
        return;
    // Your Value sits right under the counts: the name row is item 0 and the counts are item 1, so
    // it goes in at 2. Removing the old line does not shift this, as it comes after the counts.
    const int at = _titleBlock->indexOf(_counts) + 1;
    if (_yourValue) {
        _titleBlock->removeWidget(_yourValue);
        _yourValue->hide();
        _yourValue->deleteLater();
        _yourValue = nullptr;
    }
    if (look.mine) {
        _yourValue = _yourValueLine(*look.mine);
        _titleBlock->insertWidget(at, _yourValue);
        // Shown now rather than at the layout's next turn: the header is laid out once, with it.
        _yourValue->show();
    }
}

void BinderScreen::_buildHeader(QVBoxLayout &column, const HeaderShown &look)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    const bool pane = inPane();
    auto *leave = new TdPlateButton(
        pane ? u"close"_s : u"arrow_back"_s, {}, TdPlateTone::plain, 40, 22, std::nullopt, false, false,
        [this] { _state->_leave(); }, pane ? u"Close"_s : QString(), pane ? u"Close"_s : u"Back"_s, _header);
    leave->setObjectName(u"binder-leave"_s);
    row->addWidget(leave, 0, Qt::AlignTop);

    _titleBlock = new QVBoxLayout;
    _titleBlock->setSpacing(3);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    auto *name = collection_views::plainLabel(look.name, kit::font(20, 600), kit::kInk, _header);
    name->setObjectName(u"binder-page-name"_s);
    name->setMinimumWidth(40);
    nameRow->addWidget(name, 0);
    nameRow->addWidget(new GameTag(_binder->game(), _header), 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    _titleBlock->addLayout(nameRow);
    _counts = collection_views::plainLabel(look.counts, kit::font(12), kit::kInk55, _header);
    _counts->setObjectName(u"binder-page-counts"_s);
    _titleBlock->addWidget(_counts);
    if (look.mine) {
        _yourValue = _yourValueLine(*look.mine);
        _titleBlock->addWidget(_yourValue);
    }
    row->addLayout(_titleBlock, 1);
    // The select and add buttons may be null, and the header then simply leaves them out; the menu
    // button is added every time.
    if (QWidget *select = _state->_selectButton(_header))
        row->addWidget(select, 0, Qt::AlignTop);
    if (QWidget *add = _state->_addButton(_header))
        row->addWidget(add, 0, Qt::AlignTop);
    row->addWidget(_state->_menuButton(_header), 0, Qt::AlignTop);
    column.addLayout(row);
}

void BinderScreen::_fillSharedBand()
{
    // Only a followed share's page has this slot, so for the user's own binders there is nothing
    // to do.
    if (!_sharedSlot)
        return;
    clearLayout(_sharedSlot->layout());
    // Not before the turn the page's followed store is known: whoever opened the page sets it then.
    if (!_sharedStoreKnown) {
        _sharedSlot->hide();
        return;
    }
    const SharedWithMeStore &store = followed ? *followed : SharedWithMeStore::instance();
    const SharedCopyPtr copy = store.byCode(_binder->id().mid(7));
    if (!copy) {
        _sharedSlot->hide();
        return;
    }
    // A framed band: the share icon, "Shared with you" in small capitals and the copy's share label.
    auto *band = new QFrame(_sharedSlot);
    band->setObjectName(u"binder-shared-band"_s);
    band->setFrameShape(QFrame::NoFrame);
    // The rule names the band itself because a QLabel is also a QFrame, and a plain QFrame rule
    // would put a border around the labels inside. The colour is written with its alpha so that a
    // translucent hairline stays translucent.
    band->setStyleSheet(u"QFrame#binder-shared-band { border: 1px solid %1; border-radius: 10px; }"_s.arg(
        kit::kHairline.name(QColor::HexArgb)));
    auto *line = new QHBoxLayout(band);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(8);
    line->addWidget(collection_views::plainLabel(u"share"_s, kit::icons(16), kit::kAccent, band), 0, Qt::AlignVCenter);
    QFont smallCaps = kit::font(11, 600);
    smallCaps.setCapitalization(QFont::SmallCaps);
    auto *kicker = collection_views::plainLabel(u"Shared with you"_s, smallCaps, kit::kInk55, band);
    kicker->setObjectName(u"binder-shared-kicker"_s);
    line->addWidget(kicker, 0, Qt::AlignVCenter);
    line->addWidget(share_label::shareLabel(*copy, kit::font(12), kit::kInk55, u"binder-shared-label"_s, band), 1,
        Qt::AlignVCenter);
    _sharedSlot->layout()->addWidget(band);
    _sharedSlot->show();
}

void BinderScreen::_rebuildOrderRows()
{
    // Each row is made again only when what it shows moved: a price change or a landing leaves them
    // as they are (made again, they and the page under them would be painted afresh).
    const qint64 hidden = _state->_hiddenPresent();
    const qint64 sets = static_cast<qint64>(_state->_setFacts().size());
    // Nothing has been recorded at the first build, so both rows are made then.
    const bool setsMoved = !_orderShown || _orderShown->hidden != hidden || _orderShown->sets != sets;
    if (setsMoved)
        _rebuildSetsRows(hidden, sets);
    _strip->setVisible(hidden > 0 && !_binder->entries().empty());
    if (!_orderShown || _orderShown->queue != _state->queue()) {
        clearLayout(_chips->layout());
        auto *chipLine = static_cast<QHBoxLayout *>(_chips->layout());
        for (const BinderSort sort : binder_order_views::chipSorts(_state->_shared()))
            chipLine->addWidget(_state->_sortChip(sort, _chips));
        // Clearing the row took the old stretch away too, so it is added again to keep the chips
        // at the left.
        chipLine->addStretch(1);
    }
    _orderShown = OrderShown {hidden, sets, _state->queue()};
}

void BinderScreen::_rebuildSetsRows(qint64 hidden, qint64 sets)
{
    // The sets button beside the search field, with its dot while a set is hidden.
    if (_setsButton)
        _setsButton->deleteLater();
    _setsButton = nullptr;
    // With a single visible set there is nothing to choose, so no button is made. If that one set
    // is hidden, the button stays as a way to bring it back.
    if (sets >= 2 || hidden > 0) {
        QPointer<BinderScreen> page(this);
        _setsButton = new TdPlateButton(
            u"filter_list"_s, {}, TdPlateTone::plain, 32, 18, std::nullopt, hidden > 0, hidden > 0,
            [page] {
                if (page)
                    QCoro::connect(page->state()._setsSheet(), page.data(), [] {});
            },
            u"Show or hide sets"_s, u"Show or hide sets"_s, _searchRow);
        _setsButton->setObjectName(u"binder-sets-button"_s);
        _searchRow->layout()->addWidget(_setsButton);
    }

    clearLayout(_strip->layout());
    if (hidden > 0) {
        _strip->layout()->addWidget(new HiddenStrip(
            binder_sets::hiddenStripText(hidden, sets), [this] { _state->_setHidden({}); }, _strip));
    }
}

QWidget *BinderScreen::_emptyBox(const QString &key, int spacing, const QString &said, const QString &buttonLabel,
    std::function<void()> act, TdButtonKind kind, const QString &buttonKey)
{
    auto *box = new QWidget(_area);
    box->setObjectName(key);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(spacing);
    auto *line = collection_views::plainLabel(said, kit::body(), kit::kInk55, box);
    line->setObjectName(u"binder-page-empty"_s);
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    auto *button = new TdButton(buttonLabel, std::move(act), kind, 44, std::nullopt, {}, box);
    button->setObjectName(buttonKey);
    column->addWidget(button, 0, Qt::AlignHCenter);
    return box;
}

namespace {
// One counter for all pages, running since the program started, so a caller measures rebuilds by
// comparing two readings.
qint64 &bodyBuildCount()
{
    static qint64 n = 0;
    return n;
}
}  // namespace

qint64 BinderScreen::bodyBuilds()
{
    return bodyBuildCount();
}

// Redraws everything that depends on the rows: first the search, sets and sort rows, then the area
// below, which holds either the grid or one message. It can run often, so the order rows and the
// grid are kept where possible.
void BinderScreen::_rebuildBody()
{
    ++bodyBuildCount();
    const bool anyRows = !_binder->entries().empty();
    _searchRow->setVisible(anyRows);
    _clear->setVisible(!_state->searchText().isEmpty());
    _rebuildOrderRows();
    // By reference: a long binder's rows are not copied at each rebuild.
    const BinderRows &shown = _state->_ordered().rows();
    _sizeRow->setVisible(!shown.empty());
    {
        // Signals are blocked so that bringing the slider in line with the stored size does not
        // count as a pick.
        const QSignalBlocker quiet(_slider);
        _slider->setValue(2 - desktop_wide::binderCardSize());
    }
    // The grid outlives rebuilds, so its scroll and its tiles stay; it is hidden only when something
    // else takes its place (hidden and shown again, it would be painted afresh at every rebuild).
    if (_grid)
        _areaColumn->removeWidget(_grid);
    const auto gridGoes = [this] {
        if (_grid)
            _grid->hide();
    };
    // `clearLayout` deletes every widget it finds, which is why the grid was taken out of the
    // layout just before.
    clearLayout(_areaColumn);
    _areaContent = nullptr;
    QString line;
    const bool someHidden = _state->_hiddenPresent() > 0;
    if (!anyRows && !_state->_shared()) {
        gridGoes();
        _areaContent = _emptyWithAdd();
        // One share of the free height above and two below put the message about a third of the
        // way down.
        _areaColumn->addStretch(1);
        _areaColumn->addWidget(_areaContent);
        _areaColumn->addStretch(2);
        return;
    }
    // Only an empty shared binder gets here, since the user's own was handled above with a way to
    // add cards.
    if (!anyRows) {
        line = u"Nothing in here yet."_s;
    } else if (shown.empty() && someHidden && _state->searchText().trimmed().isEmpty()) {
        // Nothing is left to show, some sets are hidden and the search is blank, so the hidden
        // sets are the cause and the box offers to show them. A search of spaces alone counts as
        // blank. With real search text the no-match line is used instead.
        gridGoes();
        auto *box = _emptyBox(
            u"binder-sets-empty"_s, 12, u"All sets are hidden."_s, u"Show all"_s, [this] { _state->_setHidden({}); },
            TdButtonKind::ghost, u"binder-sets-empty-show-all"_s);
        _areaColumn->addStretch(1);
        _areaColumn->addWidget(box);
        _areaColumn->addStretch(2);
        _areaContent = box;
        return;
    } else if (shown.empty()) {
        line = binder_sets::noMatchText(_state->searchText(), someHidden);
    }
    // `line` is still empty only when there are rows to show, and then the grid is used.
    if (!line.isEmpty()) {
        gridGoes();
        auto *empty = collection_views::plainLabel(line, kit::body(), kit::kInk55, _area);
        empty->setObjectName(u"binder-page-empty"_s);
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        _areaColumn->addStretch(1);
        _areaColumn->addWidget(empty);
        _areaColumn->addStretch(2);
        _areaContent = empty;
    } else {
        _showGrid();
    }
}

// Serves three watched cases: pages coming and going on the window, the grid area's width, and the
// parent window's size when the page is not in a pane. The event is always passed on, so the
// watched widgets still handle it themselves.
bool BinderScreen::eventFilter(QObject *watched, QEvent *event)
{
    const bool arrival = event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved;
    if (arrival && _watchedWindow && watched == _watchedWindow.data()) {
        // After the push or pop has finished, so the window's page stack says what is on top.
        QTimer::singleShot(0, this, [this] { _state->_syncSelectHold(); });
    }
    if (event->type() == QEvent::Resize) {
        if (watched == _area)
            _state->_setGridWidth(_area->width());
        else if (watched == parentWidget() && !inPane() && parentWidget()->isWindow())
            setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tandrel
