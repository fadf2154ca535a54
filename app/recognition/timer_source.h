// One-shot timers behind a small interface, so the reader's idle and drain timers run on a fake clock in tests.
#pragma once

#include "app/platform/clock.h"

#include <chrono>
#include <functional>
#include <map>

namespace tandrel {

class TimerSource {
public:
    virtual ~TimerSource() = default;

    // Calls `fire` once on the owner thread after `delay`; gives an id for cancel (never 0).
    virtual int start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    // Stops a timer that has not fired yet; an unknown or spent id does nothing.
    virtual void cancel(int id) = 0;

    // Real timers on the event loop of the application's thread.
    static TimerSource &system();
};

// Timers that fire only when advance() moves time past them, in deadline order (ties by start order).
class FakeTimerSource final : public TimerSource {
public:
    explicit FakeTimerSource(FakeClock *clock = nullptr) : _clock(clock) {}

    int start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void cancel(int id) override;
    // Moves time forward by `d` (and the fake clock with it), firing every timer that falls due.
    void advance(std::chrono::milliseconds d);
    int pending() const { return static_cast<int>(_timers.size()); }

private:
    struct Timer {
        qint64 due;
        std::function<void()> fire;
    };
    FakeClock *_clock;
    qint64 _now = 0;
    int _next = 1;
    std::map<int, Timer> _timers;
};

}  // namespace tandrel
