// The injectable clock: wall time in epoch milliseconds and a monotonic clock, with a fake for tests.
#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <chrono>

namespace tandrel {

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since the Unix epoch, UTC.
    virtual qint64 nowMs() const = 0;
    // A clock that never goes backwards; its origin is arbitrary.
    virtual std::chrono::nanoseconds monotonic() const = 0;
    // Local date and time of nowMs(), in the machine's time zone.
    QDateTime localNow() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

    // The real clock.
    static Clock &system();
    // The process-wide clock used where none is injected (the log, stamps); the real clock unless
    // a test installed another. The caller keeps ownership of what it installs.
    static Clock &current();
    static void setCurrent(Clock *clock);
};

// A clock that moves only when told to.
class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 startMs = 1'760'000'000'000)
        : _ms(startMs)
    {
    }

    qint64 nowMs() const override { return _ms; }
    std::chrono::nanoseconds monotonic() const override { return _mono; }

    void setNowMs(qint64 ms) { _ms = ms; }
    // Moves both clocks forward by `d` (wall time may be moved backwards with setNowMs).
    void advance(std::chrono::milliseconds d)
    {
        _ms += d.count();
        _mono += d;
    }
    // Moves both clocks forward by a duration finer than a millisecond; the wall clock keeps the
    // sub-millisecond remainder for the next advance.
    void advanceFine(std::chrono::nanoseconds d)
    {
        _mono += d;
        _carry += d;
        const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(_carry);
        _ms += whole.count();
        _carry -= whole;
    }

private:
    qint64 _ms;
    std::chrono::nanoseconds _mono {0};
    std::chrono::nanoseconds _carry {0};
};

// Installs a clock as the current one for the lifetime of this object (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock &clock)
        : _previous(&Clock::current())
    {
        Clock::setCurrent(&clock);
    }
    ~ScopedClock() { Clock::setCurrent(_previous); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

private:
    Clock *_previous;
};

}  // namespace tandrel
