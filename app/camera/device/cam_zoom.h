// Zoom levels of the scanner's camera: the stops, snapping, applying a level with probes, the zoom file.
#pragma once

#include "app/camera/capture/source_timers.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

struct ZoomOutcome {
    double wanted = 1.0;
    double applied = 1.0;
    double min = 1.0;
    double max = 1.0;
    bool trusted = false;

    // The level sent differs from the one asked for.
    bool isShort() const;
    friend bool operator==(const ZoomOutcome &, const ZoomOutcome &) = default;
};

// Whatever a zoom level is applied to.
class ZoomTarget {
public:
    virtual ~ZoomTarget() = default;
    // The (min, max) levels supported, or none when unknown.
    virtual QCoro::Task<std::optional<std::pair<double, double>>> range() = 0;
    virtual QCoro::Task<void> refocus() = 0;
    // True when the target accepted the level.
    virtual QCoro::Task<bool> setZoom(double level) = 0;
};

namespace cam_zoom {

// The process-wide zoom settings, put in place once at start-up.
struct ZoomSettings {
    std::vector<double> zoomStops {1.0, 1.5, 2.0, 2.5, 3.0};
    double defaultZoom = 1.0;
    bool freeZoom = true;
};
ZoomSettings &settings();

constexpr double kZoomRailClaim = 46.0;
// Logical pixels: 34 per stop plus 2.
int kZoomRailH();

// The wanted level clamped into the stops' bounds, narrowed to a trusted device range.
// An empty stop table answers none.
std::optional<double> nearestAvailableStop(double wanted, double min, double max, bool trusted);

struct ApplyZoomArgs {
    double wanted = 1.0;
    double lastMin = 1.0;
    double lastMax = 1.0;
    QString reason;
    bool reassert = false;
    std::function<bool()> isStale;  // absent: never stale
    std::function<void(const ZoomOutcome &)> onOutcome;  // told before the level is applied
    Timers *timers = nullptr;  // absent: the real timers
    std::function<void(const QString &)> log;  // absent: the application log
};

// Probes the target's range (up to six times over about 930 ms until believable), snaps the level,
// applies it (three times with `reassert`), logs what happened and answers the outcome.
QCoro::Task<ZoomOutcome> applyZoom(ZoomTarget &target, ApplyZoomArgs args);

// "2×", "1.5×": no decimals for whole levels, else one.
QString zoomStopLabel(double level);

// The silver-ink zoom-out level below `current`: 2.0 or 3.0, or none.
std::optional<double> silverZoomOutStop(double current);

// dataDir + "/carddata/zoom.txt"
QString zoomPrefFile(const QString &dataDir);
// A positive finite number clamped into the stops' bounds; none otherwise.
std::optional<double> parseZoomPref(const QString &text);
QCoro::Task<std::optional<double>> readZoomPref(QString dataDir);
// Never fails; a failed write is dropped.
QCoro::Task<void> writeZoomPref(QString dataDir, double level);

}  // namespace cam_zoom
}  // namespace tandrel
