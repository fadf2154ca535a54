// The neutral exposure offset.
#include "app/camera/device/exposure.h"

#include <algorithm>

namespace tandrel::exposure {

double safeExposureOffset()
{
    return std::clamp(0.0, -1.7, 0.0);
}

}  // namespace tandrel::exposure
