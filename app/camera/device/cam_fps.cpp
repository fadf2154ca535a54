// Desktop frame pacing.
#include "app/camera/device/cam_fps.h"

#include <algorithm>
#include <cmath>

namespace tandrel::cam_fps {

// Turns the camera's frame gap into a scan gap and decides whether a light scan is due.
int desktopScanGapMs(std::optional<double> gapMs)
{
    if (!gapMs || !std::isfinite(*gapMs) || *gapMs <= 0) {
        return 300;
    }
    return int(std::clamp(std::round(*gapMs / 2), 8.0, 300.0));
}

bool lightScanTakes(qint64 intervalMs, qint64 lastTakenMs, qint64 nowMs)
{
    if (intervalMs <= 0) {
        return true;
    }
    // For 500 ms the slack is 50, so a frame 450 ms later is taken.
    const auto slack = qint64(std::round(double(intervalMs) / 10));
    return nowMs - lastTakenMs >= intervalMs - slack;
}

}  // namespace tandrel::cam_fps
