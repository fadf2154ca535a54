// The upright frame: its size under a camera rotation and coarse grey grids sampled through it.
#pragma once

#include <QByteArray>

#include <span>
#include <utility>

namespace tandrel::frame_geometry {

// The rotation as 0, 90, 180 or 270; any other counts as 0.
inline int turned(int rotation)
{
    return rotation == 90 || rotation == 180 || rotation == 270 ? rotation : 0;
}

// A pixel's place in a stored plane.
struct StoredPixel {
    int col = 0;
    int row = 0;
};
// Where upright pixel (x, y) of a picture turned by `r` (one of turned's values) lies in the stored plane
// of `width` x `height`.
inline StoredPixel storedPixel(int x, int y, int r, int width, int height)
{
    switch (r) {
    case 90:
        return {y, height - 1 - x};
    case 180:
        return {width - 1 - x, height - 1 - y};
    case 270:
        return {width - 1 - y, x};
    default:
        return {x, y};
    }
}

// (width, height) for 0 and 180, swapped for 90 and 270; any other rotation counts as 0.
std::pair<int, int> uprightSize(int width, int height, int rotation);

// Fills out[j * columns + k] with the mean of 4 x 4 samples of each cell of the box (fractions of the
// upright frame). Coordinates clamp to the upright frame; a sample past the plane's bytes reads 0.
void lumaGrid(const QByteArray &plane, int width, int height, int stride, int rotation, double left, double top,
    double widthFraction, double heightFraction, int columns, int rows, std::span<float> out);
// The 16 x 16 grid of the stillness gate.
void stareGrid(const QByteArray &plane, int width, int height, int stride, int rotation, double left, double top,
    double widthFraction, double heightFraction, std::span<float> out);

}  // namespace tandrel::frame_geometry
