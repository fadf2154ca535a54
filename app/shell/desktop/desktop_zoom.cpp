/*
 * Moves the camera zoom in tenths; the wheel goes through the same stepping, so rounding and
 * limits are shared.
 */
#include "app/shell/desktop/desktop_zoom.h"

#include "app/camera/device/cam_zoom.h"

#include <algorithm>
#include <cmath>

namespace tandrel::desktop_zoom {

double zoomBy(int steps, double z)
{
    const double next = std::round((z + steps * 0.1) * 10.0) / 10.0;
    const std::vector<double> &stops = cam_zoom::settings().zoomStops;
    if (stops.empty())
        return next;
    return std::clamp(next, stops.front(), stops.back());
}

std::optional<double> zoomAfterWheel(double z, double dy)
{
    if (dy == 0)
        return std::nullopt;
    const double next = zoomBy(dy > 0 ? -1 : 1, z);
    // At an end stop the clamp returns z itself, so there is nothing to change.
    if (std::abs(next - z) < 1e-9)
        return std::nullopt;
    return next;
}

}  // namespace tandrel::desktop_zoom
