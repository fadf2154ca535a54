// The neutral exposure offset of cameras that take one.
#pragma once

namespace tandrel::exposure {

// Always 0.0: kept within -1.7..0.0 so that no camera is ever brightened past neutral.
double safeExposureOffset();

}  // namespace tandrel::exposure
