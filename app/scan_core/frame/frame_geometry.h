// The upright frame: its size under a camera rotation and coarse grey grids sampled through it.
#pragma once

#include <QByteArray>

#include <span>
#include <utility>

namespace tandrel::frame_geometry {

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
