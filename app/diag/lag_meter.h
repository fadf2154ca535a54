// The one stall meter of the user-interface thread: a 100 ms watchdog that logs the thread's stalls,
// and the frames of the user interface that took long to build or to paint.
#pragma once

#include "app/platform/core/app_lifecycle.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace tandrel {

class Clock;

// The phases of one frame, in microseconds of a monotonic clock.
struct FrameTiming {
    qint64 buildStartUs = 0;
    qint64 buildFinishUs = 0;
    qint64 rasterStartUs = 0;
    qint64 rasterFinishUs = 0;
};

// Created once by start() and kept until the application goes. User-interface thread only.
class LagMeter final {
public:
    static constexpr qint64 kPeriodMs = 100;
    static constexpr qint64 kStallMinMs = 250;
    // Gaps longer than this beyond the period are a suspended machine, not a stall.
    static constexpr qint64 kStallMaxMs = 120'000;
    static constexpr qint64 kJankMs = 200;

    // Makes the meter: follows the lifecycle channel, times the frames and arms the watchdog. The
    // ticks and the frames are timed on the monotonic reading of `clock` (none: the real clock), which
    // must outlive the meter. A second call does nothing.
    static void start(Clock *clock = nullptr);
    // Takes the meter down (its timer, frame clock and lifecycle follower); start() makes a new one.
    // Runs by itself when the application goes.
    static void stop();
    static bool started();
    // The watchdog runs.
    static bool armed();
    // The meter, or none before start().
    static LagMeter *instance();

    // Every line of the meter goes out through this; it is the application log.
    static void (*const sink)(const QString &line);

    // "lag: UI thread blocked <ms> ms" for an overshoot from 250 ms to 120 s, else none.
    static std::optional<QString> stallLine(qint64 overshootMs);

    // One watchdog tick, given the milliseconds since arming.
    void debugTick(qint64 elapsedMs);
    // Logs "jank: frame build <b> ms, raster <r> ms" for each frame that took 200 ms or more in either.
    void _frames(const std::vector<FrameTiming> &timings);
    // Resumed arms (and restarts the stopwatch); inactive changes nothing; the rest disarm.
    void didChangeAppLifecycleState(AppLifecycleState state);

    // Takes the meter down so that start() makes a new one (tests only).
    static void resetForTest();

    ~LagMeter();
    LagMeter(const LagMeter &) = delete;
    LagMeter &operator=(const LagMeter &) = delete;

private:
    class FrameClock;
    explicit LagMeter(const Clock &clock);
    void _arm();
    void _disarm();
    qint64 _monotonicUs() const;

    const Clock &_clock;
    qint64 _armedAtUs = 0;
    std::unique_ptr<QTimer> _timer;
    qint64 _lastTick = 0;
    int _follower = 0;
    std::unique_ptr<FrameClock> _frameClock;
};

}  // namespace tandrel
