// Time for camera tests: timers fired by moving a fake clock, and a worker timing that never waits.
#pragma once

#include "app/camera/capture/camera_worker.h"
#include "app/camera/capture/source_timers.h"
#include "app/platform/core/clock.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace tandrel::test {

// Timers that fire when the test moves time on.
class FakeTimers final : public Timers {
public:
    explicit FakeTimers(FakeClock &clock)
        : _clock(clock)
    {
    }
    void singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override;
    // Moves the clock by `d`, firing the timers that fall due on the way in due order.
    void advance(std::chrono::milliseconds d);
    int pending() const { return int(_timers.size()); }

private:
    struct Entry {
        std::chrono::nanoseconds due;
        int order;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    FakeClock &_clock;
    std::vector<Entry> _timers;
    int _order = 0;
};

// The worker's waits move this clock instead of passing; the worker thread alone touches it while
// it runs.
class VirtualWorkerTiming final : public WorkerTiming {
public:
    explicit VirtualWorkerTiming(FakeClock &clock)
        : _clock(clock)
    {
    }
    // Keeps the clock for as long as the worker keeps its timing: a worker let go in the background
    // can still read it after the test that made it has ended.
    explicit VirtualWorkerTiming(std::shared_ptr<FakeClock> clock)
        : _clock(*clock)
        , _kept(std::move(clock))
    {
    }
    Clock &clock() override { return _clock; }
    std::chrono::milliseconds timerDelay(std::chrono::microseconds wanted) override
    {
        _clock.advanceFine(wanted);
        return std::chrono::milliseconds(0);
    }

private:
    FakeClock &_clock;
    std::shared_ptr<FakeClock> _kept;
};

}  // namespace tandrel::test
