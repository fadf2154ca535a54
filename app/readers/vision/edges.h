// The edge grid of a crop: 48 x 24 cells of edge strength with the share of strong cells.
#pragma once

#include "app/recognition/paddle/prep.h"

#include <array>
#include <cstdint>
#include <span>

namespace tandrel {

struct EdgeGrid {
    static constexpr int kColumns = 48;
    static constexpr int kRows = 24;
    static constexpr int kCells = kColumns * kRows;

    // Row by row, each 0..1: the sample's gradient over 24.
    std::array<float, kCells> cells {};
    int columns = kColumns;
    int rows = kRows;
    // Cells whose gradient reached 12, over all cells.
    double strongShare = 0;
};

namespace edges {
// The grid of a grey crop; the empty grid (all 0) for a crop under 4 x 4 or a short buffer.
EdgeGrid edgeGridFromBytes(std::span<const std::uint8_t> bytes, int width, int height);
// Levels the crop with its own table, resizes it into `scratch` (outWidth x outHeight bytes, sampled
// at the scale size) and takes the grid of that. The scratch holds at least outWidth x outHeight bytes.
EdgeGrid lumaEdgeGrid(std::span<const std::uint8_t> luma, int width, int height, std::span<std::uint8_t> scratch,
    int outWidth, int outHeight, int scaleWidth, int scaleHeight);
}  // namespace edges

}  // namespace tandrel
