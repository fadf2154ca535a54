// The rail's price-status icon and its "Price details" menu.
#include "app/shell/window/price_status_icon.h"

#include "app/recognition/core/timer_source.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Shows the state of the prices as a coloured badge and opens a card with the details when it is
// clicked. PriceStatus holds the shared state: its verdictChanged signal makes the icon update its
// label, an open menu rebuild its lines and the layer resize the card. A click goes from
// mouseReleaseEvent to openMenu, which refreshes the status and lays a PriceMenuLayer over the
// window with a PriceStatusMenu inside. The icon also keeps one timer that refreshes the status
// just after the next flip. While a fly-in is arriving, the icon is transparent and takes no
// clicks.
QLabel *priceMenuLine(const QString &text, const QString &key, const QFont &font, const QColor &colour, QWidget *parent)
{
    return kit::label(text, {.colour = colour, .font = font, .wrap = true, .name = key}, parent);
}

// The coloured dot beside the menu's title, in the same colour as the title text.
class PriceMenuDot final : public QWidget {
public:
    PriceMenuDot(QColor colour, QWidget *parent)
        : QWidget(parent)
        , _colour(colour)
    {
        setFixedSize(10, 10);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_colour);
        // One pixel is left free on each side, so the circle is 8 wide in a box of 10 and its
        // smoothed edge is not cut off.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor _colour;
};

}  // namespace

// --- badge ---

PriceBadge::PriceBadge(QColor colour, QWidget *parent)
    : QWidget(parent)
    , _colour(colour)
{
    setFixedSize(38, 38);
}

void PriceBadge::setColour(const QColor &colour)
{
    // An unchanged colour costs no repaint; setOpacity does the same.
    if (colour != _colour) {
        _colour = colour;
        update();
    }
}

void PriceBadge::setOpacity(double opacity)
{
    if (opacity != _opacity) {
        _opacity = opacity;
        update();
    }
}

void PriceBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(_opacity);
    price_status_view::paintPriceBadge(p, size(), _colour);
}

// --- menu ---

PriceStatusMenu::PriceStatusMenu(PriceStatus &status, QWidget *parent)
    : QWidget(parent)
    , _status(&status)
{
    setObjectName(u"price-menu"_s);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 14, 16, 14);
    _column->setSpacing(6);
    // Connected before the layer that hosts this menu makes its own connection, and Qt calls slots
    // in the order they were connected. The lines are therefore rebuilt before the layer measures
    // them.
    connect(&status, &PriceStatus::verdictChanged, this, [this] { rebuild(); });
    rebuild();
}

// The menu's texts in the order rebuild lays them out. Reason and stale line appear only when
// present, so a change of order has to be made in both places.
QStringList PriceStatusMenu::lines() const
{
    QStringList out {_texts.title};
    out << _texts.times;
    if (_texts.reason) {
        out << *_texts.reason;
    }
    if (_texts.staleLine) {
        out << *_texts.staleLine;
    }
    out << _texts.footnote;
    return out;
}

void PriceStatusMenu::rebuild()
{
    if (!_status) {
        return;
    }
    // An item taken from the layout belongs to the caller, so it is deleted here, while its widget
    // goes through deleteLater. The first row is a nested layout with the dot and the title, whose
    // widgets this loop would miss, so it is emptied separately. Deleting the item then deletes
    // that inner layout too.
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            while (QLayoutItem *child = inner->takeAt(0)) {
                if (child->widget()) {
                    child->widget()->deleteLater();
                }
                delete child;
            }
        }
        delete item;
    }
    _texts = price_status_view::menuTexts(*_status);
    const QColor colour = price_status_view::statusColour(*_status);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new PriceMenuDot(colour, this), 0, Qt::AlignVCenter);
    head->addWidget(priceMenuLine(_texts.title, u"price-menu-title"_s, kit::font(16, 600), colour, this), 1);
    _column->addLayout(head);
    for (const QString &time : std::as_const(_texts.times)) {
        _column->addWidget(priceMenuLine(time, u"price-menu-time"_s, kit::font(13), kit::kInk, this));
    }
    if (_texts.reason) {
        _column->addWidget(priceMenuLine(*_texts.reason, u"price-menu-reason"_s, kit::font(13), kit::kInk, this));
    }
    if (_texts.staleLine) {
        _column->addWidget(priceMenuLine(*_texts.staleLine, u"price-menu-stale"_s, kit::font(13), kit::kInk55, this));
    }
    _column->addSpacing(4);
    _column->addWidget(priceMenuLine(_texts.footnote, u"price-menu-footnote"_s, kit::font(12), kit::kInk42, this));
}

PriceMenuLayer::PriceMenuLayer(QWidget *window, const QRectF &iconRect, PriceStatus &status)
    : QWidget(window)
    , _iconRect(iconRect)
{
    setObjectName(u"price-menu-layer"_s);
    // The barrier: a tap anywhere outside the card closes the menu.
    setAccessibleName(u"Close price details"_s);
    _card = new QWidget(this);
    _card->setObjectName(u"price-menu-card"_s);
    _card->setAccessibleName(u"Price details"_s);
    // The card is a plain widget, and its surface and outline are painted from eventFilter.
    _card->installEventFilter(this);
    _scroll = kit::scrollArea(_card, {.seeThrough = false});
    _scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    _menu = new PriceStatusMenu(status, nullptr);
    _scroll->setWidget(_menu);
    // Texts may have come or gone, so the card is measured again after the menu has rebuilt
    // itself.
    connect(&status, &PriceStatus::verdictChanged, this, [this] { _place(); });
    // The layer is a child of the window but not in a layout, so it has to watch the window's
    // resizes to go on covering it.
    window->installEventFilter(this);
    setGeometry(window->rect());
    _place();
    raise();
    show();
    // 120 ms fade-in along the standard ease-out curve.
    auto *fade = new QVariantAnimation(this);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(120);
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    fade->setEasingCurve(easeOut);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _fade = v.toDouble();
        _card->update();
    });
    // The animation deletes itself when it ends, or goes with the layer if the menu is closed
    // sooner.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Returns the menu now open on this window, or null. A closed layer remains a child until the
// event loop deletes it, so hidden ones are passed over. The check reads the layer's own hidden
// state, as isVisible would also be false whenever the window itself is not shown.
PriceMenuLayer *PriceMenuLayer::openOn(const QWidget *window)
{
    if (!window) {
        return nullptr;
    }
    for (QWidget *child : window->findChildren<QWidget *>(u"price-menu-layer"_s, Qt::FindDirectChildrenOnly)) {
        auto *layer = dynamic_cast<PriceMenuLayer *>(child);
        if (layer && !layer->testAttribute(Qt::WA_WState_Hidden)) {
            return layer;
        }
    }
    return nullptr;
}

// Hiding takes effect at once, so openOn no longer reports this layer. Deletion waits because the
// call can come from the layer's own mousePressEvent, which still uses the object afterwards.
void PriceMenuLayer::close()
{
    hide();
    deleteLater();
}

void PriceMenuLayer::mousePressEvent(QMouseEvent *event)
{
    if (!_card->geometry().contains(event->position().toPoint())) {
        close();
    }
    // Accepted inside and outside the card, so a press does not pass on to the window underneath.
    event->accept();
}

// Paints nothing, so the window stays visible around the card while the layer catches presses.
void PriceMenuLayer::paintEvent(QPaintEvent *)
{
}

bool PriceMenuLayer::eventFilter(QObject *watched, QEvent *event)
{
    // The resize falls through to the base class and still reaches the window.
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(static_cast<QWidget *>(parent())->rect());
        _place();
    } else if (watched == _card && event->type() == QEvent::Paint) {
        QPainter p(_card);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(_fade);
        p.setPen(QPen(kit::kHairline, 1));
        p.setBrush(kit::kSurface);
        // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps its
        // straight edges sharp.
        p.drawRoundedRect(QRectF(_card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        // The card's own painting is skipped. The scroll area and its labels are separate widgets
        // and still paint over this surface.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Sizes the card to its text and the window, and leaves the position to menuGeometry. The width is
// at most 320 and leaves 32 of the window free: a window 900 wide gives 320, one 300 wide gives
// 268. The clamps at zero keep a tiny window from producing negative sizes.
void PriceMenuLayer::_place()
{
    const QSizeF window = size();
    const double width = std::max(0.0, std::min(320.0, window.width() - 32));
    // The menu is 2 narrower than the card, one pixel on each side for the outline. The height
    // gets the same 2 added below.
    _menu->setFixedWidth(int(std::max(0.0, width - 2)));
    const int contentHeight
        = _menu->heightForWidth(int(width)) > 0 ? _menu->heightForWidth(int(width)) : _menu->sizeHint().height();
    const QRectF place = price_status_view::menuGeometry(_iconRect, window, 0, contentHeight + 2);
    _card->setGeometry(place.toAlignedRect());
    _scroll->setGeometry(QRect(1, 1, std::max(0, _card->width() - 2), std::max(0, _card->height() - 2)));
}

// --- icon ---

PriceStatusIcon::PriceStatusIcon(PriceStatus &status, TimerSource *timers, QWidget *parent)
    : QWidget(parent)
    , _status(&status)
    , _timerSource(timers)
{
    setObjectName(u"price-status"_s);
    setFixedSize(48, 48);
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(u"button"_s);
    status.registerIcon(this);
    connect(&status, &PriceStatus::verdictChanged, this, [this] { _changed(); });
    // The notifier and the timer are not tied to this object's lifetime by Qt. Their callbacks
    // hold this weak token and do nothing once the destructor has dropped it.
    std::weak_ptr<bool> alive = _alive;
    _arrivingListener = status.arriving.addListener([this, alive](const bool &) {
        if (alive.lock()) {
            _changed();
        }
    });
    // Back in the foreground: the day may have moved on while away.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && _status) {
            _status->refresh();
            _armFlip();
        }
    });
    // The icon has its label before the refresh. The signal is already connected, so a verdict
    // changed by the refresh is picked up as well.
    _changed();
    status.refresh();
    _armFlip();
}

PriceStatusIcon::~PriceStatusIcon()
{
    // Dropped first, so a callback that still arrives during the teardown below finds the icon
    // gone.
    _alive.reset();
    if (_flipTimer != 0) {
        _timers().cancel(_flipTimer);
    }
    if (_status) {
        _status->arriving.removeListener(_arrivingListener);
        _status->unregisterIcon(this);
    }
}

// Without a source of its own the icon uses the system one. Tests can pass another to control
// time.
TimerSource &PriceStatusIcon::_timers() const
{
    return _timerSource ? *_timerSource : TimerSource::system();
}

// Keeps at most one timer running by cancelling the old one first. It is called again after each
// firing and on return to the foreground, where the remaining wait has to be worked out from the
// new time.
void PriceStatusIcon::_armFlip()
{
    if (_flipTimer != 0) {
        _timers().cancel(_flipTimer);
        _flipTimer = 0;
    }
    if (!_status) {
        return;
    }
    const qint64 now = _status->nowSec();
    // The extra second puts the refresh past the flip and not right on it: with now at 1000 and
    // the flip at 4600 the wait is 3601 seconds.
    _flipDelay = std::chrono::seconds(price_status::priceNextFlip(now) - now + 1);
    std::weak_ptr<bool> alive = _alive;
    _flipTimer = _timers().start(_flipDelay, [this, alive] {
        if (!alive.lock()) {
            return;
        }
        // The timer has already fired, so its number is cleared before _armFlip could try to
        // cancel it.
        _flipTimer = 0;
        if (_status) {
            _status->refresh();
        }
        _armFlip();
    });
}

void PriceStatusIcon::_changed()
{
    if (!_status) {
        return;
    }
    const QString label = price_status_view::iconLabel(*_status);
    // Repeated signals with the same label leave the accessible name and tooltip alone.
    if (accessibleName() != label) {
        setAccessibleName(label);
        setToolTip(label);
    }
    // During a fly-in the icon cannot be seen, so a click there must not open the menu.
    setAttribute(Qt::WA_TransparentForMouseEvents, hiddenForArrival());
    update();
}

// If the status has been destroyed, the badge falls back to the out-of-date colour.
QColor PriceStatusIcon::colour() const
{
    return _status ? price_status_view::statusColour(*_status) : price_status_view::kOutOfDate;
}

bool PriceStatusIcon::hiddenForArrival() const
{
    return _status && _status->arriving.value();
}

bool PriceStatusIcon::mounted() const
{
    return window() != nullptr && isVisible();
}

// False while a dialog or the price menu lies over this window.
bool PriceStatusIcon::onCurrentRoute() const
{
    return KitModal::topOn(window()) == nullptr && PriceMenuLayer::openOn(window()) == nullptr;
}

// Gives the badge's place in the coordinates of box, or nothing when box is not a widget, is in
// another window, or the icon has no size yet. An icon of 48 at (10, 200) under a layer that
// starts at the window's corner gives (15, 205) with a side of 38.
std::optional<QRectF> PriceStatusIcon::rectIn(QObject *box) const
{
    if (box == nullptr || !box->isWidgetType()) {
        return std::nullopt;
    }
    auto *widget = static_cast<QWidget *>(box);
    if (widget->window() != window() || width() <= 0 || height() <= 0) {
        return std::nullopt;
    }
    // The badge's own 38 × 38 in the middle of the icon's box.
    // Through the window: the box is beside the icon (an overlay layer), not above it.
    const QPoint origin = widget->mapFrom(window(), mapTo(window(), QPoint(0, 0)));
    const QRectF badge((width() - 38) / 2.0, (height() - 38) / 2.0, 38, 38);
    return badge.translated(origin);
}

// Returns null when there is no status or the icon has no width. The icon's rectangle is taken in
// window coordinates, which the layer shares because it covers the window from its corner. The
// window owns the layer, so the caller must not delete it.
PriceMenuLayer *PriceStatusIcon::openMenu()
{
    if (!_status || !window() || width() <= 0) {
        return nullptr;
    }
    const QRectF iconRect(QRectF(mapTo(window(), QPoint(0, 0)), QSizeF(size())));
    // Refreshed before the layer is built, so the card opens with current lines.
    _status->refresh();
    return new PriceMenuLayer(window(), iconRect, *_status);
}

void PriceStatusIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Drawn fully transparent and not hidden, so the icon still counts as visible for mounted()
    // and keeps its place as the fly-in's target.
    p.setOpacity(hiddenForArrival() ? 0.0 : 1.0);
    p.translate((width() - 38) / 2.0, (height() - 38) / 2.0);
    price_status_view::paintPriceBadge(p, QSizeF(38, 38), colour());
}

void PriceStatusIcon::mouseReleaseEvent(QMouseEvent *event)
{
    // Opens on release and only inside the icon, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        openMenu();
    }
    event->accept();
}

}  // namespace tandrel
