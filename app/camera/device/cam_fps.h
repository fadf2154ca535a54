// How far apart the scanner takes desktop frames, and the light-scan gate.
#pragma once

#include <QtGlobal>

#include <optional>

namespace tandrel::cam_fps {

// Half the camera's smoothed frame gap in ms, rounded, kept within 8..300; 300 when the gap is
// unknown or not positive.
int desktopScanGapMs(std::optional<double> gapMs);

// Whether a light scan every `intervalMs` takes the frame at `nowMs` after one taken at
// `lastTakenMs`; a tenth of the interval is allowed as slack. An interval of 0 or less takes all.
bool lightScanTakes(qint64 intervalMs, qint64 lastTakenMs, qint64 nowMs);

}  // namespace tandrel::cam_fps
