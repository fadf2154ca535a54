// The camera zoom in tenths: the zoom keys and the wheel over the zoom control.
#pragma once

#include <optional>

namespace tandrel::desktop_zoom {

// z moved by `steps` tenths, rounded to a tenth and kept within the first and last zoom stop.
double zoomBy(int steps, double z);
// One wheel notch: a positive delta (rolled towards the user) one tenth out, a negative one a tenth
// in; none for no delta or when the zoom would not change.
std::optional<double> zoomAfterWheel(double z, double dy);

}  // namespace tandrel::desktop_zoom
