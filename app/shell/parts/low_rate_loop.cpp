// The low-rate animation loop and its system timer.
#include "app/shell/parts/low_rate_loop.h"

#include "app/shell/window/app_lifecycle.h"

#include <QTimer>

#include <cmath>

namespace tandrel {

namespace {

class QtLoopTimer final : public LoopTimer {
public:
    QtLoopTimer(std::chrono::microseconds step, std::function<void()> tick)
    {
        // Qt counts whole milliseconds; the loop's phase step stays 33,333 µs whatever the timer does.
        _timer.setTimerType(Qt::PreciseTimer);
        // The cast truncates, so a 33,333 µs step becomes 33 ms. The floor of 1 keeps a step under
        // a millisecond from giving interval 0, which would fire on every pass of the event loop.
        _timer.setInterval(std::max<int>(1, int(std::chrono::duration_cast<std::chrono::milliseconds>(step).count())));
        QObject::connect(&_timer, &QTimer::timeout, &_timer, std::move(tick));
        _timer.start();
    }

private:
    QTimer _timer;
};

class QtLoopTimers final : public LoopTimers {
public:
    std::unique_ptr<LoopTimer> startPeriodic(std::chrono::microseconds step, std::function<void()> tick) override
    {
        return std::make_unique<QtLoopTimer>(step, std::move(tick));
    }
};

}  // namespace

LoopTimers &LoopTimers::system()
{
    // Built on first use and shared by each loop that is given no timers of its own.
    static QtLoopTimers timers;
    return timers;
}

// A zero period would make _tick() divide by zero. With one step in its place, a plain loop wraps
// to phase 0 on each tick, and a reverse one alternates between 1 and 0.
LowRateLoop::LowRateLoop(std::chrono::microseconds period, Options options)
    : _period(period.count() > 0 ? period : step)
    , _reverse(options.reverse)
    , _lifecycle(options.lifecycle ? options.lifecycle : &app_lifecycle::state())
    , _timers(options.timers ? *options.timers : LoopTimers::system())
{
    _resumed = _lifecycle->value() == AppLifecycleState::resumed;
    _lifecycleListener
        = _lifecycle->addListener([this](const AppLifecycleState &state) { didChangeAppLifecycleState(state); });
}

LowRateLoop::~LowRateLoop()
{
    dispose();
}

void LowRateLoop::start()
{
    if (_disposed)
        return;
    _started = true;
    _sync();
}

void LowRateLoop::stop(std::optional<double> at)
{
    if (_disposed)
        return;
    _started = false;
    // The timer goes before the listeners hear of `at`. The phase is untouched, so the first tick
    // after a restart moves on from the old phase, not from `at`.
    _sync();
    if (at && *at != _value) {
        _value = *at;
        _notify();
    }
}

void LowRateLoop::setTickerEnabled(bool enabled)
{
    if (_disposed || enabled == _tickerEnabled)
        return;
    _tickerEnabled = enabled;
    _sync();
}

void LowRateLoop::didChangeAppLifecycleState(AppLifecycleState state)
{
    const bool resumed = state == AppLifecycleState::resumed;
    if (_disposed || resumed == _resumed)
        return;
    _resumed = resumed;
    _sync();
}

int LowRateLoop::addListener(std::function<void()> listener)
{
    if (_disposed)
        return 0;
    // Ids start at 1, so the 0 returned by a disposed loop never matches a listener.
    _listeners.emplace(++_lastListener, std::move(listener));
    return _lastListener;
}

void LowRateLoop::removeListener(int id)
{
    _listeners.erase(id);
}

void LowRateLoop::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _timer.reset();
    // The lifecycle's callback captures `this`, so it must be gone before the loop is.
    _lifecycle->removeListener(_lifecycleListener);
    _listeners.clear();
}

void LowRateLoop::_sync()
{
    // Start, ticker and lifecycle changes all meet here, and one false flag is enough to drop the
    // timer.
    const bool run = _started && _tickerEnabled && _resumed;
    if (run && !_timer) {
        _timer = _timers.startPeriodic(step, [this] { _tick(); });
    } else if (!run && _timer) {
        _timer.reset();
    }
    // A running timer is never restarted, so its cadence is kept.
}

void LowRateLoop::_tick()
{
    const double m = _reverse ? 2.0 : 1.0;
    // With a period of 1 s each tick adds 0.033333. The remainder carries the overshoot into the
    // next round instead of restarting at 0.
    _phase = std::fmod(_phase + double(step.count()) / double(_period.count()), m);
    if (_phase < 0)
        _phase += m;
    // Folds the second half of a reverse loop: phase 1.25 gives 0.75. A plain loop's phase stays
    // below 1 and passes through.
    _value = _phase > 1.0 ? 2.0 - _phase : _phase;
    _notify();
}

void LowRateLoop::_notify()
{
    // A copy: a listener may remove itself, or dispose the loop, while being told.
    const auto listeners = _listeners;
    for (const auto &[id, listener] : listeners)
        listener();
}

}  // namespace tandrel
