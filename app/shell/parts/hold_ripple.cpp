/*
 * Draws the ripple that grows while a widget is held, and turns mouse presses into taps and holds.
 * HoldRippleState is a phase machine without a clock of its own: start() charges, complete() pops,
 * cancel() fades, and tick() brings in the time and ends the last two phases. HoldRipple owns the
 * timer and clock, runs them through onTicker, and repaints a layer above the child through
 * onRepaint. TdLongPress runs a 500 ms timer next to that and calls start, cancel or complete on
 * the ripple. The callbacks must be set before the first phase starts, or no ticks arrive.
 */
#include "app/shell/parts/hold_ripple.h"

#include "app/shell/kit/kit_colors.h"
#include "app/shell/parts/sprite_loop.h"

#include <QAccessible>
#include <QApplication>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tandrel {

namespace {

using Time = HoldRippleState::Time;
using std::chrono::milliseconds;

// The ratio of a time to a length, within 0..1; a length of 0 or less counts as reached.
double ratio(Time t, Time length)
{
    if (length.count() <= 0)
        return 1.0;
    return std::clamp(double(t.count()) / double(length.count()), 0.0, 1.0);
}

// The standard ease-out and ease-in cubic Béziers (0, 0, 0.58, 1) and (0.42, 0, 1, 1).
double bezier(double x1, double y1, double x2, double y2, double x)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve.valueForProgress(x);
}
double easeOut(double x)
{
    return bezier(0, 0, 0.58, 1, x);
}
double easeIn(double x)
{
    return bezier(0.42, 0, 1, 1, x);
}
double easeOutCubic(double x)
{
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(x);
}
double easeInOutCubic(double x)
{
    return QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(x);
}

}  // namespace

// --- state ---

void HoldRippleState::start(QPointF point, bool reduceMotion)
{
    _centre = point;
    _reduceMotion = reduceMotion;
    _enter(HoldRipplePhase::charging);
}

void HoldRippleState::complete()
{
    // Read before _enter() changes the phase, so the pop starts from the wash now on screen.
    // Without a charge it starts from 0.
    _fromAlpha = _phase == HoldRipplePhase::charging ? alpha() : 0.0;
    _held = 1.0;
    _enter(HoldRipplePhase::popping);
}

void HoldRippleState::cancel()
{
    // A pop runs to its end; a cancel that comes during it must not cut it short.
    if (_phase != HoldRipplePhase::charging)
        return;
    const double a = alpha();
    // Before the ripple is shown alpha is 0, so there is nothing to fade and the state goes idle
    // at once. Otherwise alpha and progress are saved first, because progress() answers _held once
    // the phase is fading.
    if (a > 0 && !animationsDisabled) {
        _fromAlpha = a;
        _held = progress();
        _enter(HoldRipplePhase::fading);
    } else {
        _enter(HoldRipplePhase::idle);
    }
}

void HoldRippleState::popAt(QPointF point, bool reduceMotion)
{
    _centre = point;
    _reduceMotion = reduceMotion;
    // 0.2 is the wash at the end of a full charge, so this pop looks like one that followed a
    // hold.
    _fromAlpha = 0.2;
    _held = 1.0;
    _enter(HoldRipplePhase::popping);
}

// Idle stops the ticker and zeroes the times, a stopped ticker is started at time 0, and a running
// one keeps its clock and has the phase start renewed. onTicker is called just on a real change
// between stopped and running.
void HoldRippleState::_enter(HoldRipplePhase phase)
{
    _phase = phase;
    if (phase == HoldRipplePhase::idle) {
        const bool was = _ticking;
        _ticking = false;
        _now = _phaseStart = Time(0);
        _reanchor = false;
        if (was && onTicker)
            onTicker(false);
    } else if (!_ticking) {
        _ticking = true;
        _now = _phaseStart = Time(0);
        _reanchor = false;
        if (onTicker)
            onTicker(true);
    } else {
        // The next frame's time becomes the phase start.
        _phaseStart = _now;
        // _now is as old as the last tick; counting from it would swallow the first part of the
        // new phase.
        _reanchor = true;
    }
    _bump();
}

void HoldRippleState::tick(Time now)
{
    if (!_ticking)
        return;
    _now = now;
    if (_reanchor) {
        _phaseStart = now;
        _reanchor = false;
    }
    const Time t = phaseTime();
    // Charging has no end here: it stays at full progress until complete() or cancel() is called.
    if ((_phase == HoldRipplePhase::popping && t >= popFor())
        || (_phase == HoldRipplePhase::fading && t >= cancelFor(_held))) {
        _enter(HoldRipplePhase::idle);
        return;
    }
    _bump();
}

void HoldRippleState::_bump()
{
    ++_repaints;
    if (onRepaint)
        onRepaint();
}

HoldRippleMotion HoldRippleState::motion() const
{
    if (animationsDisabled)
        return HoldRippleMotion::still;
    return _reduceMotion ? HoldRippleMotion::fadeOnly : HoldRippleMotion::full;
}

Time HoldRippleState::popFor() const
{
    return animationsDisabled || _reduceMotion ? Time(milliseconds(120)) : Time(milliseconds(250));
}

Time HoldRippleState::cancelFor(double held)
{
    if (held < 0.3)
        return milliseconds(70);
    if (held > 0.8)
        return milliseconds(140);
    // Time counts microseconds here. Between 0.3 and 0.8 the fade grows evenly from 70 to 140 ms:
    // held 0.55 gives 70000 + 0.5 * 70000, which is 105 ms.
    return Time(70000 + std::llround((held - 0.3) / 0.5 * 70000.0));
}

double HoldRippleState::progress() const
{
    switch (_phase) {
    case HoldRipplePhase::idle:
        return 0;
    case HoldRipplePhase::charging:
        // Progress counts from the moment the ripple appears, so it begins at 0 there and reaches
        // 1 at kHoldTime.
        return phaseTime() < kShowAfter ? 0.0 : ratio(phaseTime() - kShowAfter, kHoldTime - kShowAfter);
    case HoldRipplePhase::popping:
        return 1;
    case HoldRipplePhase::fading:
        return _held;
    }
    return 0;
}

bool HoldRippleState::shown() const
{
    // The first stretch of a charge stays unseen, so a short tap does not flash.
    return _phase != HoldRipplePhase::idle && !(_phase == HoldRipplePhase::charging && phaseTime() < kShowAfter);
}

double HoldRippleState::alpha() const
{
    if (!shown())
        return 0;
    const Time t = phaseTime();
    const double p = progress();
    const HoldRippleMotion m = motion();
    switch (_phase) {
    case HoldRipplePhase::charging:
        // At half progress the wash is 0.05 in full motion and 0.06 when fading only; still motion
        // jumps to 0.1 at that point.
        if (m == HoldRippleMotion::full)
            return 0.2 * p * p;
        if (m == HoldRippleMotion::fadeOnly)
            return 0.12 * p;
        return p >= 0.5 ? 0.1 : 0.0;
    case HoldRipplePhase::popping:
        if (m == HoldRippleMotion::full) {
            // The pop rises from the charge's wash to 0.32 in 50 ms and falls to 0 in 200, which
            // fills the 250 ms of popFor(). Changing one length without the other would cut the
            // fall or leave an empty wait.
            if (t < milliseconds(50))
                return _fromAlpha + (0.32 - _fromAlpha) * easeOut(ratio(t, milliseconds(50)));
            return 0.32 * (1 - easeIn(ratio(t - milliseconds(50), milliseconds(200))));
        }
        if (m == HoldRippleMotion::fadeOnly)
            return 0.24 * (1 - ratio(t, milliseconds(120)));
        return t < milliseconds(120) ? 0.2 : 0.0;
    case HoldRipplePhase::fading:
        // Uses the same length as tick(), so the wash reaches 0 just as the state goes idle.
        return _fromAlpha * (1 - ratio(t, cancelFor(_held)));
    case HoldRipplePhase::idle:
        break;
    }
    return 0;
}

double HoldRippleState::rimAlpha() const
{
    if (animationsDisabled || _reduceMotion || !shown())
        return 0;
    const Time t = phaseTime();
    const double p = progress();
    switch (_phase) {
    case HoldRipplePhase::charging:
        return 0.5 * p * p;
    case HoldRipplePhase::popping:
        return 0.5 * (1 - ratio(t, milliseconds(250)));
    case HoldRipplePhase::fading:
        // _held squared repeats the charging formula, so the rim starts where it stood: held 0.6
        // gives 0.5 * 0.36 = 0.18.
        return 0.5 * _held * _held * (1 - ratio(t, cancelFor(_held)));
    case HoldRipplePhase::idle:
        break;
    }
    return 0;
}

double HoldRippleState::scale(double popScale) const
{
    if (_phase != HoldRipplePhase::popping || motion() != HoldRippleMotion::full || popScale == 1.0)
        return 1.0;
    const Time t = phaseTime();
    // Both halves give popScale at 90 ms. With 1.04 the picture grows to 1.04, is back at 1 after
    // 230 ms and rests for the last 20.
    if (t < milliseconds(90))
        return 1 + (popScale - 1) * easeOutCubic(ratio(t, milliseconds(90)));
    return popScale - (popScale - 1) * easeInOutCubic(ratio(t - milliseconds(90), milliseconds(140)));
}

// --- painting ---

void HoldRipple::paintRipple(
    QPainter &p, const HoldRippleState &state, QRectF box, double borderRadius, QMargins padding)
{
    const double wash = state.alpha();
    const double rim = state.rimAlpha();
    if (wash <= 0 && rim <= 0)
        return;
    box = box.marginsRemoved(QMarginsF(padding));
    if (box.isEmpty())
        return;
    QPainterPath clip;
    clip.addRoundedRect(box, borderRadius, borderRadius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(clip);
    QColor accent = kit::kAccent;
    if (state.motion() != HoldRippleMotion::full) {
        accent.setAlphaF(std::clamp(wash, 0.0, 1.0));
        p.fillRect(box, accent);
        p.restore();
        return;
    }
    const double prog = state.progress();
    const QPointF from = state.centre();
    const QPointF to = box.center();
    // The circle drifts from the press point to the box's centre while its radius grows from 24 to
    // the farthest corner, fast at first: with far = 100 and progress 0.5 it is 24 + 76 * 0.707 =
    // 77.7. At progress 1 it covers the box.
    const QPointF c = from + (to - from) * prog;
    double far = 0;
    for (const QPointF corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
        far = std::max(far, std::hypot(corner.x() - c.x(), corner.y() - c.y()));
    const double radius = 24 + (far - 24) * std::sin(prog * M_PI / 2);
    if (wash > 0) {
        accent.setAlphaF(std::clamp(wash, 0.0, 1.0));
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(c, radius, radius);
    }
    if (rim > 0) {
        QColor line = kit::kAccent;
        line.setAlphaF(std::clamp(rim, 0.0, 1.0));
        p.setPen(QPen(line, 2));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 2 px pen so the clip does not cut the line; the corner radius shrinks
        // with it.
        const QRectF inner = box.adjusted(1, 1, -1, -1);
        p.drawRoundedRect(inner, std::max(0.0, borderRadius - 1), std::max(0.0, borderRadius - 1));
    }
    p.restore();
}

namespace {

// The layer over the child: the ripple, and during a pop the child's picture scaled about its centre.
class RippleLayer final : public QWidget {
public:
    RippleLayer(HoldRipple *owner, std::function<void(QPainter &)> paint)
        : QWidget(owner)
        , _paint(std::move(paint))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        _paint(p);
    }

private:
    std::function<void(QPainter &)> _paint;
};

}  // namespace

HoldRipple::HoldRipple(QWidget *child, Options options, QWidget *parent)
    : QWidget(parent)
    , _child(child)
    , _options(options)
    , _ticker(new QTimer(this))
    , _clock(new QElapsedTimer)
{
    _child->setParent(this);
    _overlay = new RippleLayer(this, [this](QPainter &p) {
        // Read at painting time too, so a changed setting shows in a ripple already running.
        _state.animationsDisabled = sprite_loop::motionSignals().animationsDisabled;
        const double s = _state.scale(_options.popScale);
        if (s != 1.0 && _popImage) {
            const QRectF box = _child->geometry();
            QRectF target(0, 0, box.width() * s, box.height() * s);
            target.moveCenter(box.center());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(target, *_popImage, QRectF(_popImage->rect()));
        }
        paintRipple(p, _state, QRectF(_child->geometry()), _options.borderRadius, _options.padding);
    });
    _ticker->setInterval(16);
    connect(_ticker, &QTimer::timeout, this, [this] { _frame(); });
    _state.animationsDisabled = sprite_loop::motionSignals().animationsDisabled;
    _state.onRepaint = [this] { _overlay->update(); };
    _state.onTicker = [this](bool running) {
        if (running) {
            // The clock restarts together with the state's own time 0; the two must agree.
            _clock->start();
            _ticker->start();
        } else {
            _ticker->stop();
            delete _popImage;
            _popImage = nullptr;
            _child->setVisible(true);
        }
    };
    _child->installEventFilter(this);
    _layoutChild();
    // Comes after the callbacks are set, since popAt() starts the ticker through them.
    if (_options.popPoint) {
        _state.popAt(*_options.popPoint, sprite_loop::motionSignals().reduceMotion);
        _frame();
    }
}

HoldRipple::~HoldRipple()
{
    // Cleared first, as they use members freed below.
    _state.onRepaint = {};
    _state.onTicker = {};
    delete _popImage;
    delete _clock;
}

void HoldRipple::start(QPointF point)
{
    _state.animationsDisabled = sprite_loop::motionSignals().animationsDisabled;
    _state.start(point, sprite_loop::motionSignals().reduceMotion);
}

void HoldRipple::complete()
{
    _state.animationsDisabled = sprite_loop::motionSignals().animationsDisabled;
    _state.complete();
    if (_options.popScale != 1.0 && _state.motion() == HoldRippleMotion::full && !_child->size().isEmpty()) {
        delete _popImage;
        // grab() takes the child without the layer, so the ripple is not in the picture. A second
        // pop replaces the first picture.
        _popImage = new QPixmap(_child->grab());
    }
}

void HoldRipple::cancel()
{
    _state.animationsDisabled = sprite_loop::motionSignals().animationsDisabled;
    _state.cancel();
}

void HoldRipple::_frame()
{
    _state.tick(std::chrono::duration_cast<Time>(std::chrono::nanoseconds(_clock->nsecsElapsed())));
}

void HoldRipple::resizeEvent(QResizeEvent *)
{
    _layoutChild();
}

bool HoldRipple::eventFilter(QObject *watched, QEvent *event)
{
    // A changed child size hint is passed on to the layout around this widget; the event itself
    // goes on.
    if (watched == _child && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void HoldRipple::_layoutChild()
{
    _child->setGeometry(rect());
    _overlay->setGeometry(rect());
    _overlay->raise();
}

// --- long press ---

void holdFiredFeedback(QWidget *context, bool heavy)
{
    (void)heavy;  // no haptics on the desktop
    if (!context)
        return;
    QAccessibleEvent event(context, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

TdLongPress::TdLongPress(std::function<void()> onTap, std::function<void()> onHold, QWidget *child, double borderRadius,
    bool heavy, QWidget *parent)
    : QWidget(parent)
    , _onTap(std::move(onTap))
    , _onHold(std::move(onHold))
    , _ripple(new HoldRipple(
          child, {.borderRadius = borderRadius, .padding = {}, .popScale = 1.04, .popPoint = std::nullopt}, this))
    , _hold(new QTimer(this))
    , _heavy(heavy)
{
    // Presses skip the ripple and the child in it, and arrive at this widget.
    _ripple->setAttribute(Qt::WA_TransparentForMouseEvents);
    _hold->setSingleShot(true);
    _hold->setInterval(500);
    connect(_hold, &QTimer::timeout, this, [this] { _fired(); });
}

void TdLongPress::resizeEvent(QResizeEvent *)
{
    _ripple->setGeometry(rect());
}

void TdLongPress::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = true;
    _pressAt = event->position();
    if (_onHold) {
        _ripple->start(_ripple->mapFrom(this, event->position()));
        _hold->start();
    }
}

void TdLongPress::mouseMoveEvent(QMouseEvent *event)
{
    // A press that travels further than a drag would needs is no hold.
    if (_pressed && _hold->isActive()
        && (event->position() - _pressAt).manhattanLength() > QApplication::startDragDistance()) {
        // _pressed is cleared as well, so the release that follows is no tap.
        _hold->stop();
        _pressed = false;
        _ripple->cancel();
    }
}

void TdLongPress::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_pressed || event->button() != Qt::LeftButton)
        return;
    _pressed = false;
    if (_onHold && !_hold->isActive())
        return;  // the hold fired
    _hold->stop();
    if (_onHold)
        _ripple->cancel();
    // A release outside the widget is no tap. The callback comes last, after press, timer and
    // ripple are settled.
    if (rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

void TdLongPress::_fired()
{
    // Cleared first so the release after a hold does not also count as a tap.
    _pressed = false;
    _ripple->complete();
    holdFiredFeedback(this, _heavy);
    if (_onHold)
        _onHold();
}

}  // namespace tandrel
