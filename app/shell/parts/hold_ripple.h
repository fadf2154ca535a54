// The feedback of a press and hold: a wash and circle in accent grow over the held control while the
// hold charges, pop when it fires and fade when it is let go early. HoldRippleState is the clock and
// the curves; HoldRipple paints them over a child; TdLongPress wraps a child with a tap and a hold.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QElapsedTimer;
class QTimer;

namespace tandrel {

enum class HoldRipplePhase { idle, charging, popping, fading };
enum class HoldRippleMotion { full, fadeOnly, still };

// The ripple's clock and curves. Times are offsets since the ticker started; the owner feeds frames.
class HoldRippleState final {
public:
    using Time = std::chrono::microseconds;
    static constexpr Time kShowAfter {180000};
    static constexpr Time kHoldTime {500000};

    // Read at every frame: the platform asks to disable animations.
    bool animationsDisabled = false;

    // Centre at `point`, reduce motion as read now, and charging (the clock restarts).
    void start(QPointF point, bool reduceMotion);
    void complete();
    void cancel();
    // A ripple created popping: centred on the box, from opacity 0.2.
    void popAt(QPointF point, bool reduceMotion);
    // One frame at `now` since the ticker started.
    void tick(Time now);

    HoldRipplePhase phase() const { return _phase; }
    HoldRippleMotion motion() const;
    bool tickerRunning() const { return _ticking; }
    QPointF centre() const { return _centre; }
    // Bumped by every phase change and every frame that does not end the phase.
    int repaints() const { return _repaints; }

    Time phaseTime() const { return _now - _phaseStart; }
    double progress() const;
    bool shown() const;
    double alpha() const;
    double rimAlpha() const;
    double scale(double popScale) const;
    Time popFor() const;
    static Time cancelFor(double held);

    // Called on every repaint (the painter and the scale listen).
    std::function<void()> onRepaint;
    // The ticker starts or stops.
    std::function<void(bool running)> onTicker;

private:
    void _enter(HoldRipplePhase phase);
    void _bump();

    HoldRipplePhase _phase = HoldRipplePhase::idle;
    QPointF _centre;
    Time _now {0};
    Time _phaseStart {0};
    bool _reanchor = false;
    bool _ticking = false;
    double _fromAlpha = 0;
    double _held = 0;
    bool _reduceMotion = false;
    int _repaints = 0;
};

// Paints a HoldRippleState over its child, clipped to the child's box with rounded corners.
class HoldRipple final : public QWidget {
public:
    struct Options {
        double borderRadius = 0;
        QMargins padding;
        double popScale = 1.0;
        std::optional<QPointF> popPoint;
    };
    HoldRipple(QWidget *child, Options options, QWidget *parent = nullptr);
    ~HoldRipple() override;

    HoldRippleState &state() { return _state; }
    QWidget *child() const { return _child; }
    // Reads the desktop's motion settings, then drives the state.
    void start(QPointF point);
    void complete();
    void cancel();

    // The painted ripple over `box` (the child's box); exposed for its tests.
    static void paintRipple(
        QPainter &p, const HoldRippleState &state, QRectF box, double borderRadius, QMargins padding);

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _frame();
    void _layoutChild();

    QWidget *_child;
    QWidget *_overlay;
    Options _options;
    HoldRippleState _state;
    QTimer *_ticker;
    QElapsedTimer *_clock;
    QPixmap *_popImage = nullptr;
};

// Sends the long-press accessibility event from `context`; the desktop has no haptic to play.
void holdFiredFeedback(QWidget *context, bool heavy = false);

// A tap area over a HoldRipple of the child; with a hold action, a 500 ms hold pops the ripple, then
// gives the feedback, then runs the hold action.
class TdLongPress final : public QWidget {
public:
    TdLongPress(std::function<void()> onTap, std::function<void()> onHold, QWidget *child, double borderRadius = 0,
        bool heavy = false, QWidget *parent = nullptr);
    HoldRipple *ripple() const { return _ripple; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void _fired();

    std::function<void()> _onTap;
    std::function<void()> _onHold;
    HoldRipple *_ripple;
    QTimer *_hold;
    QPointF _pressAt;
    bool _pressed = false;
    bool _heavy;
};

}  // namespace tandrel
