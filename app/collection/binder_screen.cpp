/*
 * Shows one binder as a page that is redrawn from the binder instead of being patched. The page
 * makes its fixed rows once, while a state object holds the typed text, the query and the
 * listeners and calls back into the page to redraw it. Typed text becomes the query at once or
 * after a delay, the query picks the rows, and the rows decide whether the slider and the empty
 * line show. A price change rebuilds header and body; a store merge does the same, or closes the
 * page once its binder has left the store.
 */
#include "app/collection/binder_screen.h"

#include "app/binders/binder_prices.h"
#include "app/binders/collection_lines.h"
#include "app/collection/collection_views.h"
#include "app/index/search_core.h"
#include "app/model/app_dirs.h"
#include "app/scan_screen/desk_columns/desktop_layout.h"
#include "app/shell/kit_colors.h"
#include "app/shell/kit_controls.h"
#include "app/shell/tandrel_shell.h"
#include "app/shell/theme_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Waits for the data directory without blocking the page. When there is none, nothing is written
// and the size already set in memory still holds.
QCoro::Task<void> writeCardSize()
{
    auto finding = app_dirs::appDataDir();
    const std::optional<QString> dir = co_await std::move(finding);
    // A failed write keeps the size for this run.
    if (dir)
        desktop_wide::writeBinderCardSize(*dir);
}

// Empties a layout but keeps the layout itself. Taking index 0 until nothing is left avoids
// skipping items as the indexes shift. A nested layout is emptied before it is deleted, because
// deleting a layout does not delete the widgets it arranged.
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
    : _view(view), _store(store), _binder(std::move(binder))
{
    // Each start() restarts the single shot, so the query waits for a pause: keys at 0, 100 and
    // 250 ms give one query at 450 ms.
    _searchDebounce.setSingleShot(true);
    _searchDebounce.setInterval(kDebounceMs);
    QObject::connect(&_searchDebounce, &QTimer::timeout, &_view, [this] {
        _query = _searchText;
        _view._rebuildBody();
    });
    TandrelShellState::warmScanner().set(true);
    // Both callbacks hold this object by raw pointer, so the ids are kept for the destructor to
    // take the listeners off again.
    _priceListener = BinderPrices::addListener([this] { _view.rebuild(); });
    _mergeListener = _store.addMergeListener([this] { _onStoreMerged(); });
}

_BinderScreenState::~_BinderScreenState()
{
    BinderPrices::removeListener(_priceListener);
    _store.removeMergeListener(_mergeListener);
    _searchDebounce.stop();
}

void _BinderScreenState::_leave()
{
    if (_view._paneClose) {
        _view._paneClose();
        return;
    }
    if (_view.onClose)
        _view.onClose();
}

void _BinderScreenState::_onSearchChanged(const QString &text)
{
    _searchText = text;
    // From 5000 rows on, the body is redrawn now with the earlier query, which lets the clear
    // button react to the first key, and the filtering waits for the timer. With 4999 rows the
    // query changes at once and a timer still running is stopped.
    if (static_cast<qsizetype>(_binder->entries().size()) >= kDebounceRows) {
        _searchDebounce.start();
        _view._rebuildBody();
        return;
    }
    _searchDebounce.stop();
    _query = text;
    _view._rebuildBody();
}

// Skips the delay whatever the row count. The clear button empties the field with its signals
// blocked, so this redraw is the one that follows.
void _BinderScreenState::_clearSearch()
{
    _searchDebounce.stop();
    _searchText.clear();
    _query.clear();
    _view._rebuildBody();
}

void _BinderScreenState::_pickCardSize(double position)
{
    // The slider runs against the size number: position 2 gives size 0 and position 0 gives size
    // 2. The position is clamped and rounded first, so 1.6 counts as 2 and also gives size 0.
    const int size = 2 - static_cast<int>(std::lround(std::clamp(position, 0.0, 2.0)));
    // Picking the size in effect neither redraws nor writes the file.
    if (size == desktop_wide::binderCardSize())
        return;
    desktop_wide::setBinderCardSize(size);
    _view._rebuildBody();
    QCoro::connect(writeCardSize(), &_view, [] {});
}

int _BinderScreenState::_colsNow() const
{
    // Until the grid area has been laid out wider than the 32 px taken off it, there is no width
    // to divide and the default of 4 columns stands in.
    if (!(_gridWidth > 0))
        return _defaultColumns;
    return collection_lines::columnsFor(_gridWidth, desktop_wide::binderCardSize());
}

BinderRows _BinderScreenState::_shownRows() const
{
    // Reads the query and not the typed text, so during the delay the rows still follow the
    // earlier query. Without terms all rows come back in the binder's order.
    const QStringList terms = search_core::searchTerms(_query);
    if (terms.isEmpty())
        return _binder->entries();
    BinderRows out;
    for (const auto &row : _binder->entries()) {
        const CardResult &card = row->card();
        // The order of the parts counts, since the terms must match in order: a card name typed
        // before its set name fits this text.
        const QString text = card.name() + u' ' + card.setName() + u' ' + card.set();
        if (search_core::matchesOrdered(search_core::searchFold(text), terms))
            out.push_back(row);
    }
    return out;
}

void _BinderScreenState::_onStoreMerged()
{
    if (!_leaving && !_store.holds(_binder)) {
        _leave();
        return;
    }
    _view.rebuild();
}

// --- view ---

BinderScreen::BinderScreen(BinderStore &store, std::shared_ptr<Binder> binder, bool openAdd,
    std::function<void()> paneClose, std::function<void(std::shared_ptr<Binder>)> merged, QWidget *parent)
    : QWidget(parent), onMerged(std::move(merged)), _store(store), _binder(std::move(binder)), _openAdd(openAdd),
      _paneClose(std::move(paneClose))
{
    setObjectName(u"binder-screen"_s);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    setPalette(palette);
    // Made before the widgets, because their handlers and rebuild() go through it.
    _state = std::make_unique<_BinderScreenState>(*this, _store, _binder);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(10);
    _header = new QWidget(this);
    column->addWidget(_header);

    _searchRow = new QWidget(this);
    auto *searchLine = new QHBoxLayout(_searchRow);
    searchLine->setContentsMargins(0, 0, 0, 0);
    auto *glass = collection_views::plainLabel(u"search"_s, kit::icons(18), kit::kInk55, _searchRow);
    searchLine->addWidget(glass);
    _search = new QLineEdit(_searchRow);
    _search->setObjectName(u"binder-page-search"_s);
    _search->setPlaceholderText(u"Search cards or sets"_s);
    searchLine->addWidget(_search, 1);
    _clear = new TdPlateButton(u"close"_s, {}, TdPlateTone::plain, 32, 18, std::nullopt, false, false,
        [this] {
            // With signals on, the emptied field would go through _onSearchChanged and, in a large
            // binder, leave the old query in force until the timer fires.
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

    _sizeRow = new QWidget(this);
    auto *sizeLine = new QHBoxLayout(_sizeRow);
    sizeLine->setContentsMargins(0, 0, 0, 0);
    sizeLine->addWidget(collection_views::plainLabel(u"crop_portrait"_s, kit::icons(14), kit::kInk55, _sizeRow));
    _slider = new QSlider(Qt::Horizontal, _sizeRow);
    _slider->setObjectName(u"binder-card-size"_s);
    _slider->setRange(0, 2);
    _slider->setPageStep(1);
    _slider->setMaximumWidth(180);
    // Set before the connect below, so the starting position is not taken for a new choice.
    _slider->setValue(2 - desktop_wide::binderCardSize());
    connect(_slider, &QSlider::valueChanged, this, [this](int value) { _state->_pickCardSize(value); });
    sizeLine->addWidget(_slider);
    sizeLine->addWidget(collection_views::plainLabel(u"crop_portrait"_s, kit::icons(22), kit::kInk55, _sizeRow));
    sizeLine->addStretch(1);
    column->addWidget(_sizeRow);

    _area = new QWidget(this);
    _area->setObjectName(u"binder-grid-area"_s);
    _areaColumn = new QVBoxLayout(_area);
    _areaColumn->setContentsMargins(0, 0, 0, 0);
    _area->installEventFilter(this);
    column->addWidget(_area, 1);
    // A page of its own has to follow the window's size by itself, so it watches the window's
    // resizes; in a pane it leaves its size alone.
    if (!inPane() && parent && parent->isWindow())
        parent->installEventFilter(this);
    rebuild();
}

BinderScreen::~BinderScreen() = default;

void BinderScreen::rebuild()
{
    // A widget takes one layout at a time, so the old one goes first. Deleting it leaves its
    // widgets behind, hence the loop, which has to run before _buildHeader or it would remove the
    // new children too.
    delete _header->layout();
    for (QWidget *child : _header->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    auto *column = new QVBoxLayout(_header);
    column->setContentsMargins(0, 0, 0, 0);
    _buildHeader(*column);
    _rebuildBody();
}

void BinderScreen::_buildHeader(QVBoxLayout &column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    const bool pane = inPane();
    auto *leave = new TdPlateButton(pane ? u"close"_s : u"arrow_back"_s, {}, TdPlateTone::plain, 40, 22, std::nullopt,
        false, false, [this] { _state->_leave(); }, pane ? u"Close"_s : QString(), pane ? u"Close"_s : u"Back"_s,
        _header);
    leave->setObjectName(u"binder-leave"_s);
    row->addWidget(leave, 0, Qt::AlignTop);

    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    auto *name = collection_views::plainLabel(_binder->name(), kit::font(20, 600), kit::kInk, _header);
    name->setObjectName(u"binder-page-name"_s);
    name->setMinimumWidth(40);
    nameRow->addWidget(name, 0);
    nameRow->addWidget(new GameTag(_binder->game(), _header), 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    titleBlock->addLayout(nameRow);
    auto *counts = collection_views::plainLabel(collection_views::binderCardsLabel(_binder->cardCount()) + u"  ·  "_s
            + theme::tdMoneyHeadline(_binder->anyPriced(), _binder->anyUnpriced(), _binder->value()),
        kit::font(12), kit::kInk55, _header);
    counts->setObjectName(u"binder-page-counts"_s);
    titleBlock->addWidget(counts);
    const YourValueSummary mine = _binder->yourValueSummary();
    // Needs at least one valued row. The second argument is the change since: a Your Value of 1000
    // cents now worth 1250 passes 250.
    if (mine.valuedRows > 0) {
        titleBlock->addWidget(new YourValueLine(
            mine.yourValueCents, mine.currentCents - mine.yourValueCents, mine.unvaluedRows, 11, _header));
    }
    row->addLayout(titleBlock, 1);
    column.addLayout(row);
}

void BinderScreen::_rebuildBody()
{
    const bool anyRows = !_binder->entries().empty();
    _searchRow->setVisible(anyRows);
    _clear->setVisible(!_state->searchText().isEmpty());
    const BinderRows shown = _state->_shownRows();
    _sizeRow->setVisible(!shown.empty());
    {
        // Without the blocker, moving the slider here would call _pickCardSize from inside a
        // redraw.
        const QSignalBlocker quiet(_slider);
        _slider->setValue(2 - desktop_wide::binderCardSize());
    }
    clearLayout(_areaColumn);
    _areaContent = nullptr;
    QString line;
    if (!anyRows) {
        line = u"Nothing in here yet."_s;
    } else if (shown.empty()) {
        // Quotes the typed text, while the rows come from the query; the two can differ until the
        // delay has run out.
        line = u"Nothing in this binder matches \""_s + _state->searchText().trimmed() + u"\"."_s;
    }
    if (!line.isEmpty()) {
        auto *empty = collection_views::plainLabel(line, kit::body(), kit::kInk55, _area);
        empty->setObjectName(u"binder-page-empty"_s);
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        // Stretches of 1 above and 2 below leave a third of the free height over the line.
        _areaColumn->addStretch(1);
        _areaColumn->addWidget(empty);
        _areaColumn->addStretch(2);
        _areaContent = empty;
    } else {
        _areaColumn->addStretch(1);
    }
}

bool BinderScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Resize events arrive once the new size is set, so the widths read here are current. Setting
    // the page's geometry resizes the grid area in turn, which comes back here as the new grid
    // width. The event is passed on in either case.
    if (event->type() == QEvent::Resize) {
        if (watched == _area)
            _state->_setGridWidth(_area->width());
        else if (watched == parentWidget() && !inPane() && parentWidget()->isWindow())
            setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tandrel
