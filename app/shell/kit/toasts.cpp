// Toasts on the root overlay of the window: one at a time, rising in, held, drifting out; the root
// overlay is also where the kit's dialogs and full-window layers go.
#include "app/shell/kit/toasts.h"

#include "app/recognition/core/timer_source.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace tandrel {

namespace {

// Shows one toast at a time and hosts full-window layers over a window. tdToastOn removes the
// toast on show and creates a TdToastView as a child of the overlay's root; the view then rises,
// waits for its timer, drifts out and deletes itself. gCurrent is the one record of the toast on
// show, and as a QPointer it turns null if the root deletes the view first. RootOverlay keeps a
// list of entries and builds a widget for those that are layers. FlowSay and tdToastOver are
// shorter ways into the same path.
QPointer<TdToastView> gCurrent;
std::optional<bool> gAssistive;
// Not owned; null means the system timers. Swap it only while no toast is up, because a toast
// cancels its timer on whichever source is current at that moment.
TimerSource *gTimers = nullptr;

TimerSource &timers()
{
    return gTimers ? *gTimers : TimerSource::system();
}

// The message cut after `maxLines` lines of `width`, with an ellipsis at the end of the last.
QString limitLines(const QString &text, const QFont &font, int width, int maxLines)
{
    // With no usable width or line count the text is returned whole.
    if (width <= 0 || maxLines < 1) {
        return text;
    }
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int start = 0;
    bool cut = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // On the last permitted line all the remaining text is taken and cut to the width. With
        // maxLines 3, two lines come from the layout and the third holds the rest.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(start);
            const QFontMetrics fm(font);
            const QString last = fm.elidedText(rest, Qt::ElideRight, width);
            cut = last != rest;
            lines << last;
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        start = line.textStart() + line.textLength();
    }
    layout.endLayout();
    (void)cut;
    return lines.join(u'\n');
}

}  // namespace

namespace theme {

// Without a request the hold is 3000 ms. With assistive navigation 8000 ms is a floor, not a fixed
// value: 5000 becomes 8000, while 10000 stays.
std::chrono::milliseconds toastHold(std::optional<std::chrono::milliseconds> holdFor, bool accessible)
{
    auto hold = holdFor.value_or(std::chrono::milliseconds(3000));
    if (accessible && hold < std::chrono::milliseconds(8000)) {
        hold = std::chrono::milliseconds(8000);
    }
    return hold;
}

bool assistiveNavigation()
{
    return gAssistive.value_or(QAccessible::isActive());
}
void setAssistiveNavigationForTest(std::optional<bool> on)
{
    gAssistive = on;
}
void setToastTimersForTest(TimerSource *t)
{
    gTimers = t;
}

// Deletes the view at once, without the way out; its destructor cancels the pending timer.
void tdToastDismiss()
{
    if (gCurrent) {
        TdToastView *old = gCurrent.data();
        gCurrent = nullptr;
        delete old;
    }
}

// A toast that is drifting out still counts until its motion has ended.
TdToastView *currentToast()
{
    return gCurrent.data();
}

std::shared_ptr<ScreenOverlay> windowOverlay(QWidget *window)
{
    if (!window)
        return nullptr;
    static QHash<const QWidget *, std::shared_ptr<RootOverlay>> overlays;
    if (const auto it = overlays.constFind(window); it != overlays.constEnd())
        return it.value();
    auto overlay = std::make_shared<RootOverlay>(window);
    overlays.insert(window, overlay);
    // Drops the entry with its window; otherwise a later window at the same address would be
    // handed the old overlay.
    QObject::connect(window, &QObject::destroyed, [window] { overlays.remove(window); });
    return overlay;
}

void tdToastOn(ScreenOverlay &overlay, const ToastSpec &toast, bool accessible)
{
    // Comes before the checks, so the old toast goes even when the overlay cannot take a new one.
    tdToastDismiss();
    auto *root = dynamic_cast<RootOverlay *>(&overlay);
    if (!overlay.mounted() || !root || !root->root()) {
        return;
    }
    std::optional<std::chrono::milliseconds> holdFor;
    if (toast.holdMs) {
        holdFor = std::chrono::milliseconds(*toast.holdMs);
    }
    gCurrent = new TdToastView(root->root(), toast, toastHold(holdFor, accessible));
}

void tdToastOver(QWidget *context, const QString &text)
{
    if (!context || !context->window()) {
        return;
    }
    // A local overlay is enough here, because the toast becomes a child of the root widget and not
    // of the overlay.
    RootOverlay overlay(context->window());
    ToastSpec spec;
    spec.text = text;
    tdToastOn(overlay, spec, assistiveNavigation());
}

}  // namespace theme

// Reads the assistive state once, at construction, whereas showToast asks again for each toast.
// Without a context there is no overlay, and later calls do nothing.
FlowSay::FlowSay(QWidget *context)
    : _accessible(theme::assistiveNavigation())
{
    if (context && context->window())
        _overlay = theme::windowOverlay(context->window());
}

void FlowSay::operator()(const QString &text, std::optional<QString> actionLabel, std::optional<int> holdMs,
    std::function<void()> action) const
{
    if (!_overlay)
        return;
    theme::tdToastOn(*_overlay, ToastSpec {text, std::move(actionLabel), std::move(action), holdMs, 5}, _accessible);
}

void RootOverlay::closeToast()
{
    theme::tdToastDismiss();
}

void RootOverlay::showToast(const ToastSpec &toast)
{
    theme::tdToastOn(*this, toast, theme::assistiveNavigation());
}

namespace {

// Keeps a layer filling its root as the root is resized.
class OverlayLayerFill final : public QObject {
public:
    // As a child of the layer, the filter is destroyed with it, and Qt then drops it from the
    // root.
    OverlayLayerFill(QWidget *layer, QWidget *root)
        : QObject(layer)
        , _layer(layer)
    {
        root->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && _layer) {
            _layer->setGeometry(static_cast<QWidget *>(watched)->rect());
            _layer->raise();
        }
        // False lets the root handle its own resize as usual.
        return false;
    }

private:
    QPointer<QWidget> _layer;
};

}  // namespace

// The entry is listed even when it is not a layer or no widget could be built, so holdsEntry still
// finds it.
void RootOverlay::insertEntry(std::shared_ptr<OverlayEntry> entry)
{
    if (auto *layered = dynamic_cast<LayerOverlayEntry *>(entry.get()); layered && _root && !layered->_layer) {
        QWidget *layer = layered->buildLayer(_root.data());
        if (layer) {
            // Changing the parent hides a widget, so show() has to come after this.
            layer->setParent(_root.data());
            layer->setGeometry(_root->rect());
            new OverlayLayerFill(layer, _root.data());
            layer->raise();
            layer->show();
            layered->_layer = layer;
        }
    }
    _entries.push_back(std::move(entry));
}

void RootOverlay::removeEntry(const std::shared_ptr<OverlayEntry> &entry)
{
    if (!holdsEntry(entry)) {
        return;
    }
    _entries.erase(std::remove(_entries.begin(), _entries.end(), entry), _entries.end());
    if (auto *layered = dynamic_cast<LayerOverlayEntry *>(entry.get()); layered && layered->_layer) {
        // Later: the removal may come from inside the layer's own completion.
        layered->_layer->hide();
        layered->_layer->deleteLater();
        // Clearing the pointer lets the same entry be inserted again and build a new layer.
        layered->_layer = nullptr;
    }
}

bool RootOverlay::holdsEntry(const std::shared_ptr<OverlayEntry> &entry) const
{
    return std::find(_entries.begin(), _entries.end(), entry) != _entries.end();
}

// The order at the end matters: the text is set and placed before show(), and the label starts
// fully transparent, so nothing flashes before the first step of the motion.
TdToastView::TdToastView(QWidget *root, ToastSpec spec, std::chrono::milliseconds hold)
    : QWidget(root)
    , _spec(std::move(spec))
    , _hold(hold)
{
    setObjectName(QStringLiteral("toast"));
    // Carries the whole message, while the label may hold a shortened one.
    setAccessibleName(_spec.text);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, _spec.actionLabel ? 6 : 14, 10);
    row->setSpacing(8);
    _label = new QLabel(this);
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    _label->setFont(kit::body());
    QPalette hidden = _label->palette();
    hidden.setColor(QPalette::WindowText, kit::alpha(kit::kInk, 0));
    _label->setPalette(hidden);
    row->addWidget(_label, 1);
    if (_spec.actionLabel) {
        auto *button = new TdButton(
            *_spec.actionLabel, [this] { pressAction(); }, TdButtonKind::ghost, 36);
        button->setMinimumWidth(44);
        button->setObjectName(QStringLiteral("toast-action"));
        row->addWidget(button);
        _actionButton = button;
    }
    _motion.setStartValue(0.0);
    _motion.setEndValue(1.0);
    _motion.setDuration(180);
    connect(&_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double e = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(v.toDouble());
        // Faded by hand: a graphics effect on a child breaks grabbing the window mid-motion.
        _opacity = e;
        QPalette pal = _label->palette();
        pal.setColor(QPalette::WindowText, kit::alpha(kit::kInk, qRound(e * 100)));
        _label->setPalette(pal);
        update();
        // Coming in, the toast starts 10 px low and rises to its place; leaving, it goes on up by
        // 14 px. At a raw value of 0.5 the curve gives 0.875, so the offset is 1.25 or -1.75.
        _offset = _phase == Phase::leaving ? -(1 - e) * 14 : (1 - e) * 10;
        _place();
    });
    connect(&_motion, &QVariantAnimation::finished, this, [this] {
        if (_phase == Phase::leaving) {
            // Back at its start: the entry goes, after this signal (the animation is a member).
            if (gCurrent == this) {
                gCurrent = nullptr;
            }
            hide();
            deleteLater();
            return;
        }
        _phase = Phase::shown;
    });
    root->installEventFilter(this);
    _label->setText(_spec.text);
    _place();
    show();
    raise();
    _motion.start();
    // The hold counts from creation, so it includes the 180 ms rise. The guarded pointer covers a
    // callback that arrives after the view is gone, and 0 marks that no timer is pending.
    QPointer<TdToastView> self(this);
    _timer = timers().start(_hold, [self] {
        if (self) {
            self->_timer = 0;
            self->leave();
        }
    });
}

TdToastView::~TdToastView()
{
    if (_timer) {
        timers().cancel(_timer);
    }
    _motion.stop();
}

// Acts once per toast, even if pressed again during the way out. A first press while the toast is
// already leaving still runs the action.
void TdToastView::pressAction()
{
    if (_used) {
        return;
    }
    _used = true;
    if (_timer) {
        timers().cancel(_timer);
        _timer = 0;
    }
    // Copied because the action may show another toast, which deletes this view and _spec with it;
    // for the same reason no member is used after the call.
    const auto action = _spec.action;
    leave();
    if (action) {
        action();
    }
}

void TdToastView::leave()
{
    if (_phase == Phase::leaving) {
        return;
    }
    _phase = Phase::leaving;
    // Stopping early does not emit finished, so the handler runs only when the way out is
    // complete.
    _motion.stop();
    _motion.setStartValue(1.0);
    _motion.setEndValue(0.0);
    _motion.setDuration(420);
    _motion.start();
}

QString TdToastView::shownText() const
{
    return _label->text();
}

void TdToastView::_place()
{
    QWidget *root = parentWidget();
    if (!root) {
        return;
    }
    const int w = std::max(0, root->width() - 32);
    // 28 is the side margins and 8 the row spacing. A 400 px root gives 368 and 340, or 268 beside
    // a 64 px button.
    const int textWidth = w - 28 - (_actionButton ? _actionButton->sizeHint().width() + 8 : 0);
    const QString text = limitLines(_spec.text, kit::body(), textWidth, std::max(1, _spec.maxLines));
    // This runs on every step of the motion, so an unchanged text is not set again.
    if (_label->text() != text) {
        _label->setText(text);
    }
    // Has to follow the text, whose line count decides the height.
    const int h = std::max(44, sizeHint().height());
    // The bottom edge rests 104 px above the root's: with a root of 800 and a height of 44, y is
    // 652.
    setGeometry(16, root->height() - 104 - h + qRound(_offset), w, h);
}

bool TdToastView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        _place();
    }
    return QWidget::eventFilter(watched, event);
}

void TdToastView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Fades the box only; the label's text fades through its palette.
    p.setOpacity(_opacity);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, kit::kRaised);
    p.setPen(QPen(kit::kToastOutline, 1));
    p.drawPath(path);
}

}  // namespace tandrel
