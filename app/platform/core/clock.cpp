// The real clock and the process-wide current clock.
#include "app/platform/core/clock.h"

#include <atomic>

namespace tandrel {
namespace {

// Wall time comes from Qt and monotonic time from the steady clock, so setting the system time
// moves only the first. The current clock is one atomic pointer, where null stands for the system
// clock.
class SystemClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    std::chrono::nanoseconds monotonic() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

std::atomic<Clock *> g_current {nullptr};

}  // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

Clock &Clock::current()
{
    Clock *c = g_current.load(std::memory_order_acquire);
    return c ? *c : system();
}

void Clock::setCurrent(Clock *clock)
{
    // Pairs with the acquire load in current(), so a thread that reads this pointer also sees the
    // clock's construction.
    g_current.store(clock, std::memory_order_release);
}

}  // namespace tandrel
