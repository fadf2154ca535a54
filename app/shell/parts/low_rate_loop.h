// A small looping animation value stepped at 30 steps a second from a plain timer, only while it is
// started, its place on screen ticks and the application is in the foreground.
#pragma once

#include "app/packs/magic/magic_pack.h"
#include "app/platform/core/app_lifecycle.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tandrel {

// A running periodic timer; destroying it stops it.
class LoopTimer {
public:
    virtual ~LoopTimer() = default;
};

// Where loops get their periodic timers; tests step a fake one by hand.
class LoopTimers {
public:
    virtual ~LoopTimers() = default;
    virtual std::unique_ptr<LoopTimer> startPeriodic(std::chrono::microseconds step, std::function<void()> tick) = 0;
    // A QTimer on the calling thread's event loop.
    static LoopTimers &system();
};

// UI thread only. The value moves by one fixed step per tick whatever time passed, so a late tick
// never jumps; the phase is kept across stops, so a restarted loop continues where it was.
class LowRateLoop final {
public:
    // One thirtieth of a second in whole microseconds.
    static constexpr std::chrono::microseconds step {33'333};

    struct Options {
        // Ping-pong: the value runs 0 -> 1 -> 0 over two periods.
        bool reverse = false;
        // The application's lifecycle; none: the program's own (resumed until the window is minimised).
        Notifier<AppLifecycleState> *lifecycle = nullptr;
        // None: LoopTimers::system().
        LoopTimers *timers = nullptr;
    };

    // Registers with the lifecycle; does not start. A non-positive period is taken as one step.
    explicit LowRateLoop(std::chrono::microseconds period, Options options);
    explicit LowRateLoop(std::chrono::microseconds period)
        : LowRateLoop(period, Options {})
    {
    }
    ~LowRateLoop();
    Q_DISABLE_COPY_MOVE(LowRateLoop)

    void start();
    // Stops; with `at` different from the value, the value becomes `at` and the listeners are told.
    // The phase stays where it was.
    void stop(std::optional<double> at = std::nullopt);
    // Owners follow whether their place on screen is shown.
    void setTickerEnabled(bool enabled);
    bool tickerEnabled() const { return _tickerEnabled; }
    void didChangeAppLifecycleState(AppLifecycleState state);

    // 0 to 1.
    double value() const { return _value; }
    // [0, 1) for a plain loop, [0, 2) for a reverse one.
    double phase() const { return _phase; }
    bool started() const { return _started; }
    // A timer is running.
    bool running() const { return _timer != nullptr; }

    // Told after each change of the value.
    int addListener(std::function<void()> listener);
    void removeListener(int id);

    // Cancels the timer, leaves the lifecycle and drops the listeners; later calls do nothing.
    void dispose();

private:
    void _sync();
    void _tick();
    void _notify();

    const std::chrono::microseconds _period;
    const bool _reverse;
    Notifier<AppLifecycleState> *_lifecycle;
    LoopTimers &_timers;
    int _lifecycleListener = 0;
    double _value = 0;
    double _phase = 0;
    bool _started = false;
    bool _tickerEnabled = true;
    bool _resumed = true;
    bool _disposed = false;
    std::unique_ptr<LoopTimer> _timer;
    std::map<int, std::function<void()>> _listeners;
    int _lastListener = 0;
};

}  // namespace tandrel
