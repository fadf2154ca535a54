// Upright sizes and sampled grids.
#include "app/scan_core/frame/frame_geometry.h"

#include <algorithm>

namespace tandrel::frame_geometry {

// Works out a frame's size after rotation and averages brightness over a grid of cells laid on a
// box in that upright frame. Each sample point is chosen in upright coordinates and mapped back to
// the stored plane through storedPixel, so no turned copy of the picture is made.
std::pair<int, int> uprightSize(int width, int height, int rotation)
{
    const int r = turned(rotation);
    return r == 90 || r == 270 ? std::pair {height, width} : std::pair {width, height};
}

void lumaGrid(const QByteArray &plane, int width, int height, int stride, int rotation, double left, double top,
    double widthFraction, double heightFraction, int columns, int rows, std::span<float> out)
{
    // Zeroing first means the early returns and any surplus cells leave defined values in out.
    std::fill(out.begin(), out.end(), 0.f);
    const auto [uw, uh] = uprightSize(width, height, rotation);
    if (uw <= 0 || uh <= 0 || columns <= 0 || rows <= 0)
        return;
    const int r = turned(rotation);
    const double cw = uw * widthFraction / columns;
    const double ch = uh * heightFraction / rows;
    const auto *bytes = reinterpret_cast<const unsigned char *>(plane.constData());
    const qint64 length = plane.size();
    for (int j = 0; j < rows; ++j) {
        for (int k = 0; k < columns; ++k) {
            const std::size_t cell = std::size_t(j) * std::size_t(columns) + std::size_t(k);
            if (cell >= out.size())
                return;
            const double ox = left * uw + k * cw;
            const double oy = top * uh + j * ch;
            int sum = 0;
            for (int l = 0; l < 4; ++l) {
                for (int m = 0; m < 4; ++m) {
                    // Samples sit at the centres of a 4 x 4 split of the cell: with cw = 8 they
                    // fall 1, 3, 5 and 7 pixels from its left edge.
                    const int x = std::clamp(int(ox + (m + 0.5) * cw / 4), 0, uw - 1);
                    const int y = std::clamp(int(oy + (l + 0.5) * ch / 4), 0, uh - 1);
                    // For a stored 640 x 480 plane turned by 90, the upright frame is 480 x 640
                    // and its corner (0, 0) lies at column 0, row 479.
                    const StoredPixel at = storedPixel(x, y, r, width, height);
                    const qint64 offset = qint64(at.row) * stride + at.col;
                    if (offset >= 0 && offset < length)
                        sum += bytes[offset];
                }
            }
            // The divisor stays 16 even when samples fell outside the bytes, so a short plane
            // darkens the cell.
            out[cell] = float(sum) / 16.f;
        }
    }
}

void stareGrid(const QByteArray &plane, int width, int height, int stride, int rotation, double left, double top,
    double widthFraction, double heightFraction, std::span<float> out)
{
    lumaGrid(plane, width, height, stride, rotation, left, top, widthFraction, heightFraction, 16, 16, out);
}

}  // namespace tandrel::frame_geometry
