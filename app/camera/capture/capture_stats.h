// Measuring and pacing the capture: read statistics, the stall watch, stage pacers and the frame rate.
#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <limits>
#include <optional>

namespace tandrel {

// Iterations of the capture loop and their times, for the periodic statistics line.
class ReadStats {
public:
    void add(std::chrono::microseconds iteration);
    void clear();
    // "N reads in W s: avg A ms, max M ms, F fps, duty D%", or "no reads in W s".
    QString describe(std::chrono::microseconds window) const;
    // Whole milliseconds / 1000 with one decimal.
    static QString _s(std::chrono::microseconds duration);

    int reads = 0;
    std::chrono::microseconds total {0};
    std::chrono::microseconds longest {0};
};

// Notices a device that stays open but stops delivering pictures; reports each stall once as it
// begins (true) and once as it ends (false).
class StallWatch {
public:
    explicit StallWatch(std::chrono::microseconds limit = std::chrono::seconds(3))
        : limit(limit)
    {
    }
    // `now` on a monotonic clock.
    std::optional<bool> note(bool pictureCame, std::chrono::microseconds now);

    std::chrono::microseconds limit;
    std::optional<std::chrono::microseconds> since;
    bool stalled = false;
};

// Limits how often a stage runs without drifting: a take may come a quarter interval early, and a
// late take keeps the cadence unless the pacer fell more than one interval behind.
class StagePacer {
public:
    explicit StagePacer(int perSecond)
        : perSecond(perSecond)
    {
    }
    double intervalMs() const { return 1000.0 / perSecond; }
    double slackMs() const { return intervalMs() / 4.0; }
    // Milliseconds until a take would be granted; 0 when it would be now.
    double waitMs(double nowMs) const;
    bool take(double nowMs);

    int perSecond;
    double nextDueMs = -std::numeric_limits<double>::infinity();
};

// The smoothed gap between arriving frames; none until two frames came, and again after a pause.
class FrameRate {
public:
    void note(const QDateTime &time);

    std::optional<double> gapMs;
    std::optional<QDateTime> last;
};

}  // namespace tandrel
