// The lens-settle clock.
#include "app/camera/device/camera_focus.h"

#include <algorithm>

namespace tandrel {

// One shared value, read and never changed here, whose sign selects the answer.
CameraFocus &CameraFocus::instance()
{
    static CameraFocus focus;
    return focus;
}

std::optional<qint64> CameraFocus::settledSince(qint64 sinceMs) const
{
    if (_settledAtMs == 0) {
        return std::nullopt;
    }
    if (_settledAtMs < 0) {
        return -1;
    }
    // Settled at 500, asked since 800, gives 800.
    return std::max(_settledAtMs, sinceMs);
}

}  // namespace tandrel
