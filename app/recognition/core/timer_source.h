// One-shot timers behind a small interface, so the reader's idle and drain timers run on a fake clock in tests.
#pragma once

#include "app/platform/core/clock.h"
#include "app/recognition/core/async.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>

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
    explicit FakeTimerSource(FakeClock *clock = nullptr)
        : _clock(clock)
    {
    }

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

// The outcome of `work` when it comes within `cap`; none when the cap ran out first (the work goes on and
// its late outcome is dropped). An error that comes in time is passed on.
template <typename T>
QCoro::Task<std::optional<T>> withinCap(Completion<T> work, TimerSource &timers, std::chrono::milliseconds cap)
{
    // 0: in time, 1: failed in time, 2: the cap ran out.
    Completion<int> race;
    auto outcome = std::make_shared<std::optional<T>>();
    auto error = std::make_shared<std::exception_ptr>();
    const int timer = timers.start(cap, [race]() mutable { race.resolve(2); });
    [](Completion<T> w, Completion<int> r, std::shared_ptr<std::optional<T>> out,
        std::shared_ptr<std::exception_ptr> err) -> Detached {
        try {
            T value = co_await w;
            if (!r.isDone()) {
                *out = std::move(value);
                r.resolve(0);
            }
        } catch (...) {
            if (!r.isDone()) {
                *err = std::current_exception();
                r.resolve(1);
            }
        }
    }(work, race, outcome, error);
    const int how = co_await race;
    if (how == 2) {
        co_return std::nullopt;
    }
    timers.cancel(timer);
    if (how == 1) {
        std::rethrow_exception(*error);
    }
    co_return std::move(*outcome);
}

}  // namespace tandrel
