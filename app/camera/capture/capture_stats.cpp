// Measuring and pacing the capture.
#include "app/camera/capture/capture_stats.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using std::chrono::microseconds;

namespace tandrel {

// Turns raw timings into a statistics line, stall reports, pacing decisions and a smoothed frame
// gap. Nothing here reads a clock: callers pass in durations or times, and each object keeps its
// own state between calls. ReadStats gathers until it is cleared, so describe has to run before
// clear and be given the window those reads span.
void ReadStats::add(microseconds iteration)
{
    reads += 1;
    total += iteration;
    if (iteration > longest) {
        longest = iteration;
    }
}

void ReadStats::clear()
{
    reads = 0;
    total = microseconds(0);
    longest = microseconds(0);
}

QString ReadStats::_s(microseconds duration)
{
    const qint64 wholeMs = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return QString::number(double(wholeMs) / 1000.0, 'f', 1);
}

QString ReadStats::describe(microseconds window) const
{
    if (reads == 0 || window.count() <= 0) {
        return u"no reads in "_s + _s(window) + u" s"_s;
    }
    const double totalUs = double(total.count());
    const double windowUs = double(window.count());
    const auto avg = qint64(std::round(totalUs / reads / 1000.0));
    const qint64 max = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    const double fps = reads * 1'000'000.0 / windowUs;
    const auto duty = qint64(std::round(totalUs * 100.0 / windowUs));
    return u"%1 reads in %2 s: avg %3 ms, max %4 ms, %5 fps, duty %6%"_s.arg(reads)
        .arg(_s(window))
        .arg(avg)
        .arg(max)
        .arg(QString::number(fps, 'f', 1))
        .arg(duty);
}

std::optional<bool> StallWatch::note(bool pictureCame, microseconds now)
{
    if (pictureCame) {
        since.reset();
        if (stalled) {
            stalled = false;
            return false;
        }
        return std::nullopt;
    }
    // The wait is dated from the first miss after a picture, so misses at 0, 1500 and 3000 ms
    // reach a 3 s limit on the third.
    if (!since) {
        since = now;
    }
    if (!stalled && now - *since >= limit) {
        stalled = true;
        return true;
    }
    return std::nullopt;
}

double StagePacer::waitMs(double nowMs) const
{
    const double due = nextDueMs - slackMs();
    return nowMs >= due ? 0.0 : due - nowMs;
}

bool StagePacer::take(double nowMs)
{
    if (nowMs < nextDueMs - slackMs()) {
        return false;
    }
    // The due time starts at minus infinity, so the first take sets the cadence. At 12 per second
    // with 166.7 due, a take at 400 finds 166.7 below 316.7 and restarts from 400, giving 483.3; a
    // take at 500 then keeps 483.3 as its base and gives 566.7.
    const double base = nextDueMs > nowMs - intervalMs() ? nextDueMs : nowMs;
    nextDueMs = base + intervalMs();
    return true;
}

void FrameRate::note(const QDateTime &time)
{
    const std::optional<QDateTime> previous = last;
    // Stored before the checks, so that after a backward time step or a pause the next gap is
    // measured from this frame.
    last = time;
    if (!previous) {
        return;
    }
    const double gap = double(previous->msecsTo(time));
    if (gap <= 0) {
        return;
    }
    if (gap > 1000) {
        gapMs.reset();
        return;
    }
    // Each gap moves the average a fifth of the way towards itself: 33 ms followed by 43 ms gives
    // 35.
    gapMs = gapMs ? *gapMs + (gap - *gapMs) * 0.2 : gap;
}

}  // namespace tandrel
