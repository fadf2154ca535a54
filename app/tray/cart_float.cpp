// The floating Tray chip and panel: when it shows, its texts and places, the row tiles with their
// finish chips and quantity buttons, and Empty with its undo toast.
#include "app/tray/cart_float.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_io.h"
#include "app/collection/tab/collection_views.h"
#include "app/model/card/finish_labels.h"
#include "app/readers/stamp/finish_family.h"
#include "app/share/trade_scan.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/plural.h"
#include "app/shell/kit/theme_text.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/source_badge.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace cart_overlay {

QString trayFromLine(const QString &sourceId, const BinderStore *store)
{
    if (store) {
        for (const auto &binder : store->binders()) {
            if (binder->id() == sourceId) {
                return u"from "_s + binder->name();
            }
        }
    }
    return u"from a binder that is gone"_s;
}

QString finishWord(const QString &finish)
{
    if (finish == u"nonfoil"_s) {
        return {};
    }
    if (finish == u"foil"_s) {
        return u"Foil"_s;
    }
    if (finish == u"etched"_s) {
        return u"Etched"_s;
    }
    // Reached by an empty or unknown finish too: only the exact word "nonfoil" gives no text.
    return u"Non-foil"_s;
}

QStringList finishChipsFor(const QStringList &finishes, const QString &current)
{
    return finishes.isEmpty() ? QStringList {current} : finishes;
}

}  // namespace cart_overlay

namespace {

// finishWord leaves "nonfoil" blank, which suits a line of text that can be left out but not a
// button, so the chip gets the word spelled out.
QString chipLabel(const QString &finish)
{
    const QString word = cart_overlay::finishWord(finish);
    return word.isEmpty() ? u"Non-foil"_s : word;
}

}  // namespace

// ---- state ----

CartFloatState::CartFloatState(CartService &tray, const BinderStore *store)
    : _tray(tray)
    , _store(store)
{
}

// An empty Tray shows nothing unless selectDepth is non-zero; a suppress or lift depth of one or
// more hides the float even when the Tray has cards. open only chooses between chip and panel and
// is not changed here, so a panel hidden by a counter returns as a panel once the counter is back
// at zero.
CartFloatState::Show CartFloatState::show() const
{
    if (_tray.count() == 0 && CartOverlay::selectDepth().value() == 0) {
        return Show::nothing;
    }
    if (CartOverlay::suppressDepth().value() >= 1 || CartOverlay::liftDepth().value() >= 1) {
        return Show::nothing;
    }
    return open ? Show::panel : Show::chip;
}

QString CartFloatState::countText() const
{
    return QString::number(_tray.count());
}

QString CartFloatState::moneyText() const
{
    return theme::tdMoneyHeadline(_tray.anyPriced(), _tray.anyUnpriced(), _tray.totalUsd());
}

QString CartFloatState::accessibleLabel() const
{
    return u"Tray: "_s + plural::countNoun(_tray.count(), u"card"_s) + u", "_s + moneyText();
}

QString CartFloatState::headerText() const
{
    return u"Tray · "_s + plural::countNoun(_tray.count(), u"card"_s) + u" · "_s + moneyText();
}

// Sorts rows into three cases. With a source, the tile names the binder and states the finish.
// Without one, a card of at most one finish whose game offers no choice also just states it.
// Otherwise the tile carries chips. Chips and finishWord are never both filled, and _tileWidget
// draws one or the other.
CartFloatState::Tile CartFloatState::tile(BinderEntry &row) const
{
    Tile t;
    const CardResult &card = row.card();
    t.name = card.name();
    t.game = row.game();
    const std::optional<double> price = row.unitPriceUsd();
    // A missing price and a price of 0 both read "no price"; 2.5 reads "$2.50".
    const QString priceText = price && *price != 0 ? u"$"_s + QString::number(*price, 'f', 2) : u"no price"_s;
    t.meta = card.set().toUpper() + u" · #"_s + card.cn() + u" · "_s + priceText;
    const std::optional<QString> source = _tray.sourceOf(row);
    if (source) {
        t.from = cart_overlay::trayFromLine(*source, _store);
        t.finishWord = cart_overlay::finishWord(row.shownFinish());
    } else if (card.finishes().size() <= 1 && !finish_family::finishIsAChoice(row.game(), card.matched())) {
        t.finishWord = cart_overlay::finishWord(row.shownFinish());
    } else {
        t.chips = cart_overlay::finishChipsFor(card.finishes(), row.finish());
        // The chips are compared with finish(), not shownFinish(), so no chip is checked when the
        // row's own finish is not in the card's list.
        t.chosen = row.finish();
    }
    t.minusLabel = u"One fewer "_s + card.name();
    t.plusLabel = u"One more "_s + card.name();
    t.qtyText = u"×"_s + QString::number(row.qty());
    return t;
}

// The right edge is fixed, so a wider chip grows to the left: a 120 wide chip in a 1000 wide
// window starts at 870.
QRect CartFloatState::chipRect(QSize window, QSize chip)
{
    return QRect(window.width() - 10 - chip.width(), 58, chip.width(), chip.height());
}

QRect CartFloatState::panelRect(QSize window, int wantedHeight)
{
    // The 24 leaves a margin in a narrow window: 300 gives 276, 1000 gives 360. The outer max
    // keeps the width from going negative below 24.
    const int width = std::max(0, std::min(window.width() - 24, 360));
    // A window 1000 high allows 620, however much the content asks for.
    const int height = std::min(wantedHeight, int(window.height() * 0.62));
    return QRect(window.width() - 10 - width, 58, width, height);
}

// Passes the new number on unclamped: from a quantity of 1 the Tray is asked for 0, and setQty
// decides what becomes of the row.
void CartFloatState::minus(const std::shared_ptr<BinderEntry> &row)
{
    _tray.setQty(row, row->qty() - 1);
}
void CartFloatState::plus(const std::shared_ptr<BinderEntry> &row)
{
    _tray.setQty(row, row->qty() + 1);
}

// Asks for the full quantity of every row in one take, so the returned TrayTake covers the whole
// Tray and a single putBack can restore it. open is cleared after the take, so a redraw set off by
// the take itself still sees an open panel; the caller rebuilds afterwards to draw the closed
// state.
TrayTake CartFloatState::empty()
{
    TrayCounts all;
    for (const auto &row : _tray.rows()) {
        cart::addCount(all, row, row->qty());
    }
    const TrayTake take = _tray.take(all, true);
    open = false;
    return take;
}

// ---- widget ----

CartFloat::CartFloat(QWidget *root, CartService &tray, TradeScan &trade, BinderStore *store)
    : QWidget(root)
    , _root(root)
    , _tray(tray)
    , _trade(trade)
    , _store(store)
    , _state(tray, store)
    , _hooks(defaultHooks())
{
    setObjectName(u"tray-float"_s);
    setAttribute(Qt::WA_StyledBackground);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    root->installEventFilter(this);
    // Each listener captures this, so its id is kept and handed back in the destructor; a listener
    // added here needs its removal there.
    _trayListener = _tray.addListener([this] { rebuild(); });
    _priceListener = BinderPrices::addListener([this] { rebuild(); });
    if (_store) {
        // Only the panel's tiles name binders; the chip has nothing to draw again.
        _storeListener = _store->addSaveListener([this] {
            if (_state.show() == CartFloatState::Show::panel) {
                rebuild();
            }
        });
    }
    for (Notifier<int> *n : {&CartOverlay::suppressDepth(), &CartOverlay::liftDepth(), &CartOverlay::selectDepth()}) {
        _counterListeners.emplace_back(n, n->addListener([this](const int &) { rebuild(); }));
    }
    _counterListeners.emplace_back(
        &CartOverlay::openRequests(), CartOverlay::openRequests().addListener([this](const int &) {
            _state.open = true;
            rebuild();
        }));
    rebuild();
}

// The Tray, the prices and the counters are not owned by the float and may outlive it, so a
// listener left behind would call into a destroyed object. _root is a QPointer, null once the
// window is gone, hence the check before the filter is taken off.
CartFloat::~CartFloat()
{
    _tray.removeListener(_trayListener);
    BinderPrices::removeListener(_priceListener);
    if (_store) {
        _store->removeSaveListener(_storeListener);
    }
    for (const auto &[notifier, id] : _counterListeners) {
        notifier->removeListener(id);
    }
    if (_root) {
        _root->removeEventFilter(this);
    }
}

// Returns null when root is not a widget. The new float is a child of the window, which therefore
// deletes it.
QObject *CartFloat::mountOn(QObject *root)
{
    auto *window = qobject_cast<QWidget *>(root);
    if (!window) {
        return nullptr;
    }
    return new CartFloat(window, CartService::instance(), TradeScan::instance(), &BinderStore::instance());
}

bool CartFloat::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _root && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        // Pages and sheets added later would cover the float: it stays on top.
        if (event->type() == QEvent::Resize) {
            _place();
        } else {
            raise();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Replaces the content outright instead of updating it, so a caller only has to change the state
// first. _content stays null when nothing is to be shown, and _place then leaves the geometry
// alone.
void CartFloat::rebuild()
{
    // A listener that fires while the content is being built would start a second build inside the
    // first; such a call is dropped, not queued.
    if (_rebuilding || !_root) {
        return;
    }
    _rebuilding = true;
    if (_content) {
        // A rebuild often starts in a click on a button inside this content. Deleting it at once
        // would destroy the sender in the middle of its signal, so it is hidden now and deleted
        // when the event loop gets to it.
        _content->hide();
        _content->deleteLater();
        _content = nullptr;
    }
    const CartFloatState::Show show = _state.show();
    if (show == CartFloatState::Show::chip) {
        _buildChip();
    } else if (show == CartFloatState::Show::panel) {
        _buildPanel();
    }
    setVisible(show != CartFloatState::Show::nothing && !_state.hiddenAside());
    _place();
    raise();
    _rebuilding = false;
}

void CartFloat::_place()
{
    if (!_root || !_content) {
        return;
    }
    const QSize window = _root->size();
    // The panel takes only its height from the size hint, as its width comes from the window; the
    // chip takes both.
    if (_state.show() == CartFloatState::Show::panel) {
        setGeometry(CartFloatState::panelRect(window, _content->sizeHint().height()));
    } else {
        setGeometry(CartFloatState::chipRect(window, _content->sizeHint()));
    }
}

void CartFloat::_buildChip()
{
    auto *chip = new QPushButton(this);
    chip->setObjectName(u"tray-chip"_s);
    chip->setText(u"\u25A4 "_s + _state.countText() + u"\n"_s + _state.moneyText());
    chip->setAccessibleName(_state.accessibleLabel());
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(u"QPushButton { background: %1; color: #0e1a14; border-radius: 14px; padding: 6px 12px;"
                        " font-weight: 600; }"_s.arg(kit::kOk.name()));
    connect(chip, &QPushButton::clicked, this, [this] {
        _state.open = true;
        rebuild();
    });
    _layout->addWidget(chip);
    _content = chip;
}

// Stacks the header, the scrolling rows and the action buttons. The header is itself a button that
// closes the panel. Each redraw builds all tiles anew, so state that must last belongs in
// CartFloatState or the Tray, not in these widgets.
void CartFloat::_buildPanel()
{
    auto *panel = new QFrame(this);
    panel->setObjectName(u"tray-panel"_s);
    // The border is bound to the panel's name because QLabel and QScrollArea are QFrames too and
    // would otherwise each draw it.
    panel->setStyleSheet(
        u"QFrame#tray-panel { background: rgba(22, 24, 38, 235); border: 1px solid %1;"
        " border-radius: 14px; } QLabel { color: %2; }"_s.arg(kit::kHairline.name(QColor::HexArgb), kit::kInk.name()));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(10, 8, 10, 10);
    column->setSpacing(6);

    auto *header = new QWidget(panel);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *title = new QPushButton(_state.headerText() + u"  \u25BE"_s, header);
    title->setObjectName(u"tray-header"_s);
    title->setFlat(true);
    title->setStyleSheet(u"text-align: left; color: %1; font-weight: 600;"_s.arg(kit::kInk.name()));
    connect(title, &QPushButton::clicked, this, [this] {
        _state.open = false;
        rebuild();
    });
    headerRow->addWidget(title, 1);
    headerRow->addWidget(new TdSourceBadge(u"Market"_s, u"TCG"_s, kit::kAccent, header));
    column->addWidget(header);

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    for (const auto &row : _tray.rows()) {
        rows->addWidget(_tileWidget(row));
    }
    rows->addStretch(1);
    auto *scroll = new QScrollArea(panel);
    scroll->setObjectName(u"tray-rows"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Carries the rows' height into the panel's size hint, which _place reads: a list that asks
    // for 160 gets 160, one that asks for 900 gets 420 and scrolls.
    scroll->setMinimumHeight(std::min(list->sizeHint().height(), 420));
    column->addWidget(scroll, 1);

    // The actions: Move to… and Trash, Export and Empty, Remove from my binders.
    const auto action = [this, panel](const QString &key, const QString &text, const QString &accessible,
                            std::optional<QColor> fill, void (CartFloat::*run)()) {
        auto *b = new QPushButton(text, panel);
        b->setObjectName(key);
        if (!accessible.isEmpty())
            b->setAccessibleName(accessible);
        b->setCursor(Qt::PointingHandCursor);
        if (fill) {
            b->setStyleSheet(u"QPushButton { background: %1; color: #0e1a14; border-radius: 10px; padding: 6px 10px;"
                             " font-weight: 600; }"_s.arg(fill->name()));
        } else {
            b->setStyleSheet(
                u"QPushButton { border: 1px solid %1; color: %2; border-radius: 10px; padding: 6px 10px; }"_s.arg(
                    kit::kHairline.name(QColor::HexArgb), kit::kInk.name()));
        }
        connect(b, &QPushButton::clicked, this, [this, run] { (this->*run)(); });
        return b;
    };
    auto *first = new QHBoxLayout;
    first->addWidget(
        action(u"tray-move"_s, u"Move to…"_s, u"Move Tray cards to a binder"_s, kit::kOk, &CartFloat::moveToBinders),
        1);
    first->addWidget(action(u"tray-trash"_s, u"Trash"_s, u"Trash Tray cards"_s, kit::kDanger, &CartFloat::trash), 1);
    column->addLayout(first);
    auto *second = new QHBoxLayout;
    second->addWidget(action(u"tray-export"_s, u"Export"_s, {}, std::nullopt, &CartFloat::exportTray), 1);
    second->addWidget(action(u"tray-empty"_s, u"Empty"_s, {}, std::nullopt, &CartFloat::_empty), 1);
    column->addLayout(second);
    column->addWidget(action(u"tray-remove"_s, u"Remove from my binders"_s, u"Remove Tray cards from my binders"_s,
        std::nullopt, &CartFloat::removeFromBinders));

    _layout->addWidget(panel);
    _content = panel;
}

// Built without a parent; the rows' layout adopts it. The click handlers hold the row by
// shared_ptr, so it stays valid for them even if the Tray drops it before the tile is deleted.
QWidget *CartFloat::_tileWidget(const std::shared_ptr<BinderEntry> &row)
{
    const CartFloatState::Tile t = _state.tile(*row);
    auto *tile = new QWidget;
    tile->setObjectName(u"tray-row"_s);
    auto *line = new QHBoxLayout(tile);
    line->setContentsMargins(0, 2, 0, 2);
    line->addWidget(new TdCardThumb(row->card().img(), row->card().set(), std::nullopt, 36, 50, tile));

    auto *texts = new QVBoxLayout;
    auto *top = new QHBoxLayout;
    auto *name = new QLabel(t.name, tile);
    // Names may come from other people's shares: never read as markup.
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(u"tray-row-name"_s);
    top->addWidget(name, 1);
    top->addWidget(new GameTag(t.game, tile));
    texts->addLayout(top);
    auto *meta = new QLabel(t.meta, tile);
    meta->setTextFormat(Qt::PlainText);
    texts->addWidget(meta);
    if (t.from) {
        auto *from = new QLabel(*t.from, tile);
        from->setTextFormat(Qt::PlainText);
        from->setObjectName(u"tray-row-from"_s);
        texts->addWidget(from);
    }
    if (!t.chips.isEmpty()) {
        auto *chips = new QHBoxLayout;
        for (const QString &finish : t.chips) {
            auto *chip = new QPushButton(chipLabel(finish), tile);
            chip->setObjectName(u"tray-finish-chip"_s);
            // A click flips a checkable button on its own, the chosen one included; the rebuild in
            // the handler sets the marks from the row's finish again.
            chip->setCheckable(true);
            chip->setChecked(finish == t.chosen);
            chip->setStyleSheet(
                u"QPushButton { border: 1px solid %1; border-radius: 10px; padding: 2px 10px; color: %2; }"
                " QPushButton:checked { background: %3; color: %4; }"_s.arg(
                    kit::kHairline.name(QColor::HexArgb), kit::kInk.name(), kit::kTagFill.name(), kit::kTagInk.name()));
            connect(chip, &QPushButton::clicked, this, [this, row, finish] {
                trade_scan::retagCartRow(_tray, _trade, row, finish);
                // The chip stays as it was when nothing changed.
                rebuild();
            });
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        texts->addLayout(chips);
    } else if (!t.finishWord.isEmpty()) {
        auto *word = new QLabel(t.finishWord, tile);
        word->setObjectName(u"tray-row-finish"_s);
        texts->addWidget(word);
    }
    line->addLayout(texts, 1);

    auto *minus = new QPushButton(u"\u2212"_s, tile);
    minus->setObjectName(u"tray-minus"_s);
    minus->setAccessibleName(t.minusLabel);
    auto *qty = new QLabel(t.qtyText, tile);
    qty->setObjectName(u"tray-qty"_s);
    auto *plus = new QPushButton(u"+"_s, tile);
    plus->setObjectName(u"tray-plus"_s);
    plus->setAccessibleName(t.plusLabel);
    for (QPushButton *b : {minus, plus}) {
        b->setFixedSize(28, 28);
    }
    // Neither handler rebuilds: the new quantity is drawn when the Tray calls the listener added
    // in the constructor.
    connect(minus, &QPushButton::clicked, this, [this, row] { _state.minus(row); });
    connect(plus, &QPushButton::clicked, this, [this, row] { _state.plus(row); });
    line->addWidget(minus);
    line->addWidget(qty);
    line->addWidget(plus);
    return tile;
}

void CartFloat::_empty()
{
    const TrayTake take = _state.empty();
    rebuild();
    if (!_root) {
        return;
    }
    // Undo captures the Tray and a copy of the take, not this, so it works without the float or
    // its panel; the Tray itself must outlive the toast.
    CartService *tray = &_tray;
    auto overlay = std::make_shared<RootOverlay>(_root.data());
    ToastSpec toast {u"Tray emptied"_s, u"Undo"_s, [tray, take] { tray->putBack(take); }, std::nullopt, 2};
    theme::tdToastOn(*overlay, toast);
}

}  // namespace tandrel
