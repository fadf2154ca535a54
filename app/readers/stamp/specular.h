// The specular pair of a grey crop: how much of it is bright, and how much of that sits in clusters.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

namespace tandrel::specular {

// (cluster share, bright share) over a 24 x 48 sample grid; a sample above 179 is bright. (0, 0) for a
// crop under 4 x 4 or a short buffer.
std::pair<double, double> specularPairFromBytes(std::span<const std::uint8_t> bytes, int width, int height);

}  // namespace tandrel::specular
