// Sizes for decoding card-art thumbnails.
#include "app/search/thumb_cache.h"

#include <cmath>

namespace tandrel::thumb_cache {

int tdDecodePx(double devicePixelRatio, double logicalWidth)
{
    const double px = std::ceil(devicePixelRatio * logicalWidth);
    // NaN fails every comparison, so it lands on the floor.
    if (!(px >= 1.0)) {
        return 1;
    }
    if (px >= 672.0) {
        return 672;
    }
    return static_cast<int>(px);
}

}  // namespace tandrel::thumb_cache
