// Preparation of aim crops: a level stretch from brightness percentiles, a fixed-point resize through
// a level table, and the upscale factor of small crops.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace tandrel {

struct LumStats {
    double mean = 0.0;
    int lo = 0;
    int hi = 255;
    double gain = 1.0;
    double clipped = 0.0;
    QString kind = QStringLiteral("identity");

    // "mean 0.0 p0.35 0 p99.65 255 gain 1.00 clipped 0.00% lut=identity"
    QString text() const;
};

using LevelTable = std::array<std::uint8_t, 256>;

namespace prep {

struct Levels {
    LevelTable table;
    LumStats stats;
};

LevelTable identityTable();
// Samples every 8th byte; stretches lo..hi to 0..255 when they lie 85 or more levels apart.
Levels autoLevels(std::span<const std::uint8_t> plane);
// Writes cols x rows bytes (row after row) sampling the source with the step of a scaleW x scaleH target;
// nothing is written for an empty source or target. The destination holds at least cols x rows bytes.
void resizeLutInto(std::span<const std::uint8_t> src, int width, int height, std::span<std::uint8_t> dst, int cols,
    int rows, int scaleW, int scaleH, const LevelTable &table);
// 1 when off or for an empty crop, else sqrt(targetArea / area) clamped to 1..3.
double aimUpscaleFor(int width, int height, bool off, double targetArea);

}  // namespace prep
}  // namespace tandrel
