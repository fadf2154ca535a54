// Edge grids: 1152 samples of the right and lower gradient, whatever the crop's size.
#include "app/readers/vision/edges.h"

#include <algorithm>
#include <cstdlib>

namespace tandrel::edges {

EdgeGrid edgeGridFromBytes(std::span<const std::uint8_t> bytes, int width, int height)
{
    EdgeGrid grid;
    // The product is taken in qint64 so that large sides cannot overflow int before the length
    // check.
    if (width < 4 || height < 4 || qint64(bytes.size()) < qint64(width) * height)
        return grid;
    const auto at = [&](int x, int y) { return int(bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)]); };
    int strong = 0;
    for (int i = 0; i < EdgeGrid::kRows; ++i) {
        // Row i stays below kRows, so y is at most height - 3 and the lower neighbour at y + 2 is
        // still inside; x works the same way. At height 100, the last row index 23 gives int(98 /
        // 24 * 23) = 93.
        const int y = int(double(height - 2) / EdgeGrid::kRows * i);
        for (int j = 0; j < EdgeGrid::kColumns; ++j) {
            const int x = int(double(width - 2) / EdgeGrid::kColumns * j);
            const int p = at(x + 1, y + 1);
            const int gradient = std::abs(at(x + 2, y + 1) - p) + std::abs(at(x + 1, y + 2) - p);
            // A gradient of 12 gives 0.5 and already counts as strong below; 24 or more saturates
            // at 1.
            grid.cells[std::size_t(i * EdgeGrid::kColumns + j)] = std::clamp(float(gradient) / 24.f, 0.f, 1.f);
            strong += gradient >= 12 ? 1 : 0;
        }
    }
    grid.strongShare = double(strong) / double(EdgeGrid::kCells);
    return grid;
}

EdgeGrid lumaEdgeGrid(std::span<const std::uint8_t> luma, int width, int height, std::span<std::uint8_t> scratch,
    int outWidth, int outHeight, int scaleWidth, int scaleHeight)
{
    // Checked before resizing, because taking the first outWidth x outHeight bytes of a shorter
    // span is undefined.
    if (outWidth <= 0 || outHeight <= 0 || qint64(scratch.size()) < qint64(outWidth) * outHeight)
        return EdgeGrid {};
    const prep::Levels levels = prep::autoLevels(luma);
    prep::resizeLutInto(luma, width, height, scratch, outWidth, outHeight, scaleWidth, scaleHeight, levels.table);
    return edgeGridFromBytes(scratch.first(std::size_t(outWidth) * std::size_t(outHeight)), outWidth, outHeight);
}

}  // namespace tandrel::edges
