// What a freshly loaded reader runs first for the zone read: the detector inputs the games' zone cuts
// give in the camera's upright frame, and the line widths the zone lines pad to.
#pragma once

#include "app/recognition/core/warm_plan.h"

namespace tandrel::zone_warm_plan {

// The distinct detector inputs of every game's zone cuts in an upright frame of that size, the shape
// the most games cut first (ties: the larger first), then the recogniser's line widths.
ocr_eyes::WarmPlan forFrame(int uprightWidth, int uprightHeight);
// The same for the upright window of the camera the desktop opens.
ocr_eyes::WarmPlan forCamera();

}  // namespace tandrel::zone_warm_plan
