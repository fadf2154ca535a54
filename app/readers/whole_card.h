// The whole-card read (off in this build: no game is a whole-card game), its crop geometry, the
// upright crops it and the engine's raw crops share, and the game switches of the value channel.
#pragma once

#include "app/readers/chroma.h"
#include "app/readers/frame_rect.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

namespace tandrel {

struct WholeCardRead {
    QString layout;
};

// Where a raw crop was cut: the upright frame's size, the crop in upright pixels, and the card
// rectangle (fractions of the upright frame) it was cut against.
struct ZoneGeom {
    int frameWidth = 0;
    int frameHeight = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    FrameRect card;
    bool operator==(const ZoneGeom &) const = default;
};

struct WholeCardGeom : ZoneGeom {
    // The card rectangle grown by 4 % of its size on every side, clipped to the frame, in pixels of
    // a `frameWidth` x `frameHeight` upright frame; width and height stay inside the frame.
    static WholeCardGeom of(int frameWidth, int frameHeight, const FrameRect &card);
};

namespace whole_card {

// Whether the game is read as a whole card; the whole-card games set is empty in this build.
bool wholeCardGameOn(const QString &game);
// Magic's card, zone and stamp crops use the value channel where the frame has chroma.
bool wholeCardValueOn(const QString &game);

// Whether the upright crop at (x, y), w x h, lies inside the upright frame and every stored byte it
// reads inside a plane of `planeSize` bytes (w and h at least 1).
bool uprightCropFits(qsizetype planeSize, int width, int height, int rowStride, int rotation, int x, int y, int w,
                     int h);

// Fills `out` (w x h bytes, row after row) with the upright crop at (x, y) of a stored plane of
// width x height at `rowStride`. The rotation is taken modulo 360; 90, 180 and 270 turn, any other
// value reads unturned. False, and nothing written, when the crop does not fit the plane
// (`uprightCropFits`) or `out` is shorter than w x h.
bool cropUprightLuma(std::span<const std::uint8_t> plane, int width, int height, int rowStride, int rotation, int x,
                     int y, int w, int h, std::span<std::uint8_t> out);
// The same in the value channel: each pixel's value from its grey byte and the sampler's U and V.
bool cropUprightValue(std::span<const std::uint8_t> plane, int width, int height, int rowStride, int rotation, int x,
                      int y, int w, int h, std::span<std::uint8_t> out, const ChromaSampler &chroma);

}  // namespace whole_card
}  // namespace tandrel
