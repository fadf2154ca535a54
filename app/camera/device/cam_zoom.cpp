// The zoom module: stops, snapping, applying with probes and reasserts, and the zoom file.
#include "app/camera/device/cam_zoom.h"

#include "app/camera/capture/capture_loop.h"
#include "app/diag/diag.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <coroutine>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

// Applies a wanted zoom to a camera and keeps the user's choice in a small text file. Applying
// first probes the device range until it looks believable, fits the wish to the configured stops
// and that range, sets it, optionally sets it again, and then refocuses. After each wait it checks
// whether the request has gone stale and gives up if so. The stops come from one shared settings
// object, which the file reader uses as well.
bool ZoomOutcome::isShort() const
{
    return std::abs(applied - wanted) > 0.001;
}

namespace cam_zoom {
namespace {

// Suspends the coroutine until the timer fires. The context lives for the whole process, so a
// pending wait always resumes.
struct TimerWait {
    // Held by reference, so the timers must outlive the wait.
    Timers &timers;
    std::chrono::milliseconds delay;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        static QObject *const context = new QObject;
        timers.singleShot(delay, context, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept { }
};

QString fixed2(double v)
{
    return QString::number(v, 'f', 2);
}
QString range(double v)
{
    return capture_loop::shortestReal(v);
}

}  // namespace

ZoomSettings &settings()
{
    static ZoomSettings s;
    return s;
}

int kZoomRailH()
{
    // For example, four stops give 4 * 34 + 2 = 138.
    return int(settings().zoomStops.size()) * 34 + 2;
}

// Clamps to the span of the stops and does not snap, so 1.7 stays 1.7 between stops 1 and 2. `min`
// and `max` count only when trusted.
std::optional<double> nearestAvailableStop(double wanted, double min, double max, bool trusted)
{
    const std::vector<double> &stops = settings().zoomStops;
    if (stops.empty()) {
        return std::nullopt;
    }
    double lo = stops.front();
    double hi = stops.back();
    if (trusted) {
        lo = std::max(min, lo);
        hi = std::min(max, hi);
    }
    // The device range and the stops do not overlap. With stops 1 to 3 and a device range of 4 to
    // 8, `lo` is 4 and `hi` is 3, so the result is 4.
    if (hi < lo) {
        return lo;
    }
    return std::clamp(wanted, lo, hi);
}

// `args` is taken by value because the coroutine still uses it after suspending; `target` is a
// reference and must outlive the task.
QCoro::Task<ZoomOutcome> applyZoom(ZoomTarget &target, ApplyZoomArgs args)
{
    // Five waits between at most six probes, 930 ms in total. The loop ends at the sixth probe, so
    // the index never passes 4.
    static constexpr std::array<std::chrono::milliseconds, 5> kProbeWaits {30ms, 60ms, 120ms, 240ms, 480ms};
    Timers &timers = args.timers ? *args.timers : Timers::system();
    const auto log = [&args](const QString &line) {
        if (args.log) {
            args.log(line);
        } else {
            Diag::log(line);
        }
    };
    const auto stale = [&args] { return args.isStale && args.isStale(); };
    const double wanted = args.wanted;
    double min = args.lastMin;
    double max = args.lastMax;
    bool trusted = false;
    int probes = 0;
    // Reports the wish as applied, so an abandoned request does not count as short.
    const auto abandoned = [&] { return ZoomOutcome {wanted, wanted, min, max, false}; };

    for (;;) {
        auto asked = target.range();
        const std::optional<std::pair<double, double>> r = co_await asked;
        if (stale()) {
            co_return abandoned();
        }
        if (r) {
            min = r->first;
            max = r->second;
            // A range that does not reach above 1, or has no width, is not believed: 1 to 1 is
            // probed again, 1 to 8 is accepted.
            trusted = max > 1.001 && max > min + 0.001;
        } else {
            // `min` and `max` keep their last known values for the log and the outcome.
            trusted = false;
        }
        probes += 1;
        if (trusted || probes >= 6) {
            break;
        }
        co_await TimerWait {timers, kProbeWaits[std::size_t(probes - 1)]};
        if (stale()) {
            co_return abandoned();
        }
    }

    if (!trusted) {
        log(u"ZOOM RANGE NOT TRUSTED after %1 probes (min %2 / max %3) — %4. Keeping every stop live; the device's own clamp is the backstop."_s
                .arg(probes)
                .arg(range(min), range(max), args.reason));
    }
    // With no stops configured there is nothing to clamp to, and the wish is used as it is.
    const double applied = nearestAvailableStop(wanted, min, max, trusted).value_or(wanted);
    const ZoomOutcome outcome {wanted, applied, min, max, trusted};
    // Called before the device is asked, so the caller learns the planned value even if setting it
    // fails.
    if (args.onOutcome) {
        args.onOutcome(outcome);
    }
    if (outcome.isShort()) {
        log(u"ZOOM NOT AS ASKED (%1): wanted %2x, applying %3x — device range %4-%5%6"_s.arg(args.reason,
            fixed2(wanted), fixed2(applied), range(min), range(max), trusted ? QString() : u" (NOT TRUSTED)"_s));
    }
    auto setting = target.setZoom(applied);
    const bool ok = co_await setting;
    // The device has already been given the zoom here; going stale only skips the log line, the
    // reasserts and the refocus.
    if (stale()) {
        co_return outcome;
    }
    log(u"zoom %1x %2 (%3; device %4-%5%6, %7 probe%8)"_s.arg(fixed2(applied), ok ? u"applied"_s : u"REFUSED"_s,
        args.reason, range(min), range(max), trusted ? QString() : u", range NOT TRUSTED"_s, QString::number(probes),
        probes == 1 ? QString() : u"s"_s));

    if (args.reassert) {
        // The second wait starts after the first reassert, so the two fall about 250 and 900 ms
        // after the first setting. Their results are ignored.
        for (const auto wait : {250ms, 650ms}) {
            co_await TimerWait {timers, wait};
            if (stale()) {
                co_return outcome;
            }
            auto again = target.setZoom(applied);
            co_await again;
            if (stale()) {
                co_return outcome;
            }
        }
    }
    auto focusing = target.refocus();
    co_await focusing;
    co_return outcome;
}

QString zoomStopLabel(double level)
{
    // 2 is shown without decimals and 2.5 with one; 1.98 is not whole, so it becomes 2.0 and keeps
    // its decimal.
    const bool whole = std::abs(level - std::round(level)) < 1e-9;
    // One decimal, rounded half away from zero (QString::number rounds half to even on ties).
    const QString text
        = whole ? QString::number(std::round(level), 'f', 0) : QString::number(std::round(level * 10) / 10, 'f', 1);
    return text + u"×"_s;
}

std::optional<double> silverZoomOutStop(double current)
{
    std::optional<double> best;
    for (const double stop : {0.5, 1.0, 2.0, 3.0}) {
        // The lower limit leaves only 2 and 3 as answers: from 3 the result is 2, and from 2 there
        // is none.
        if (stop >= 1.999 && stop < current - 0.001 && (!best || stop > *best)) {
            best = stop;
        }
    }
    return best;
}

QString zoomPrefFile(const QString &dataDir)
{
    return dataDir + u"/carddata/zoom.txt"_s;
}

std::optional<double> parseZoomPref(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Text that is no number, not finite or not positive counts as no preference.
    if (!ok || !std::isfinite(v) || v <= 0) {
        return std::nullopt;
    }
    const std::vector<double> &stops = settings().zoomStops;
    if (stops.empty()) {
        return std::nullopt;
    }
    // The stops serve as their own range, so a stored value beyond them is pulled to the nearest
    // end.
    return nearestAvailableStop(v, stops.front(), stops.back(), true);
}

QCoro::Task<std::optional<double>> readZoomPref(QString dataDir)
{
    QFile file(zoomPrefFile(dataDir));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        co_return std::nullopt;
    }
    co_return parseZoomPref(QString::fromUtf8(file.readAll()));
}

QCoro::Task<void> writeZoomPref(QString dataDir, double level)
{
    // If the folder cannot be made, nothing is written and the caller is not told.
    if (QDir().mkpath(dataDir + u"/carddata"_s)) {
        atomic_write::writeFile(zoomPrefFile(dataDir), QString::number(level, 'f', 2).toUtf8());
    }
    co_return;
}

}  // namespace cam_zoom
}  // namespace tandrel
