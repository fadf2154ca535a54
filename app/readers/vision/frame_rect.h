// A rectangle of the upright frame as fractions: left, top, width, height.
#pragma once

namespace tandrel {

struct FrameRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    bool operator==(const FrameRect &) const = default;
};

}  // namespace tandrel
