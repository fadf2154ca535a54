// Digital zoom of desktop frames: the centred window of 1/factor of each plane at its own resolution.
#pragma once

#include "app/camera/capture/argument_error.h"
#include "app/camera/device/windows_preview.h"

#include <optional>

namespace tandrel::crop_zoom {

// The zoomed copy of `frame`; grey plane and colour preview are cut separately, each at its size.
// A factor below 1 answers none and fills `error` ("factor", "zoom factor must be >= 1.0").
// Factor 1 gives the packed frame sharing its bytes; any other factor copies.
std::optional<Frame> cropZoom(const Frame &frame, double factor, ArgumentError *error = nullptr);

}  // namespace tandrel::crop_zoom
