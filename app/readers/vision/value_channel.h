// The value channel (the largest of R, G and B) from luma and chroma, the HSV of a sparse sample, and
// the chroma sampler of a frame's planes.
#pragma once

#include "app/readers/stamp/chroma.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace tandrel {

// One plane as the chroma sampler sees it.
struct PlaneSpec {
    QByteArray bytes;
    std::optional<int> pixelStride;
    int rowStride = 0;
};

namespace value_channel {

// Y plus the largest BT.601 chroma offset, at most 255; never below Y. Integer arithmetic only:
// it runs for every pixel of a value crop.
inline int valueFromYuv(int y, int u, int v)
{
    const int du = u - 128, dv = v - 128;
    // Right shifts of negative values round toward minus infinity (C++20).
    const int r = (359 * dv) >> 8;
    const int g = (-88 * du - 183 * dv) >> 8;
    const int b = (454 * du) >> 8;
    return std::min(y + std::max({r, g, b}), 255);
}

// (hue in degrees 0..360, saturation 0..1, value 0..1).
std::tuple<double, double, double> hsvFromYuv(double y, double u, double v);

// A sampler over planes 1 and 2 (separate U and V) or over plane 1 alone (interleaved U then V); none
// for a frame under 2 x 2, a one-plane frame, or planes too short for the last chroma sample.
std::optional<ChromaSampler> chromaSamplerFor(int height, const std::vector<PlaneSpec> &specs, int width);

}  // namespace value_channel
}  // namespace tandrel
