// The Quel reader's own detector post-processing and line reading: a widened mask, outline points, convex
// hulls and minimum-area rectangles grown into quads, and the warp size of each quad's line.
#pragma once

#include "app/recognition/paddle/paddle_eyes.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tandrel {

using Quad = std::array<OcrPoint, 4>;  // top-left, top-right, bottom-right, bottom-left

// How one quad is read: its corners in reading order, the warped line's width and the recogniser's input
// width (320, 640 or 960).
struct QuelLine {
    Quad corners;
    int warpWidth = 0;
    int inputWidth = 0;
};

// A minimum-area rectangle: centre, unit direction u (the normal is (-uy, ux)), extent w along u and h
// along the normal.
struct QuelRect {
    double cx = 0, cy = 0;
    double ux = 1, uy = 0;
    double w = 0, h = 0;
};

namespace quel_reader {

// Detector input size: the shorter side brought up to 320 when smaller, each side to a multiple of 32 (no cap).
paddle_eyes::DetSize quelDetSize(int width, int height);

// On pixels (probability above 0.3), widened by one pixel to the right and downwards.
std::vector<std::uint8_t> quelMask(std::span<const float> map, int W, int H);
// Outline points of the mask's 8-connected regions, in reverse order of discovery, at most 1000.
std::vector<std::vector<OcrPoint>> quelComponents(std::span<const std::uint8_t> mask, int W, int H);
std::vector<OcrPoint> quelHull(std::vector<OcrPoint> points);
QuelRect quelMinAreaRect(const std::vector<OcrPoint> &hull);
double quelMeanInside(std::span<const float> map, int W, int H, const QuelRect &rect);
// The kept regions as quads in image pixels (unsorted).
std::vector<Quad> quelMapRects(std::span<const float> map, int W, int H,
    const std::vector<std::vector<OcrPoint>> &regions, int imageWidth, int imageHeight);
Quad quelOrder(Quad corners);
std::vector<Quad> quelSort(std::vector<Quad> quads);
// Every step from the probability map to the sorted quads.
std::vector<Quad> quelBoxes(std::span<const float> map, int W, int H, int imageWidth, int imageHeight);

QuelLine quelLine(const Quad &quad);
// Slant of the line's first edge in degrees, in (-90, 90].
double quelLineAngle(const Quad &quad);
OcrRect quelBounds(const Quad &quad);

}  // namespace quel_reader

namespace paddle_eyes {

// The Quel detector input: the whole image resampled to `quelDetSize` into the scratch, then normalised
// into three planes of the output.
DetInput quelDetPreprocess(const GrayImage &image, const FloatAllocator &output, const FloatAllocator &scratch);

}  // namespace paddle_eyes
}  // namespace tandrel
