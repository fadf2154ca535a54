// Reader inputs made from a frame: the grey plane as NV21, the full frame, and the InputImage wrap.
#pragma once

#include "app/readers/vision/value_channel.h"
#include "app/readers/vision/whole_card.h"
#include "app/recognition/core/ocr_types.h"
#include "app/recognition/paddle/prep.h"
#include "app/scan_core/worker/scan_frames.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <utility>

namespace tandrel {

struct PreppedImage {
    QByteArray bytes;
    int width = 0;
    int height = 0;
    // None means the width.
    std::optional<int> rowStride;
    int rotation = 0;
};

// A crop levelled and scaled for the reader, with what the kept frame records of it.
struct ReticleCrop {
    // NV21-shaped: grey in the first width x height bytes, 128 in the rest.
    PreppedImage image;
    // The unscaled grey crop (a scratch buffer) and its size.
    QByteArray grey;
    int greyWidth = 0;
    int greyHeight = 0;
    LumStats stats;
    // The prepared image came from the value channel.
    bool value = false;
    std::optional<EdgeGrid> edges;
};

namespace frame_prep {

// The upright pixel rectangle of a box (fractions of the upright frame): each edge taken to the
// nearest pixel, then clipped to the frame (never shifted). None for a box with a value that is not
// a finite number.
struct PixelBox {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};
std::optional<PixelBox> pixelBox(const FrameRect &box, int uprightWidth, int uprightHeight);
// The size a w x h crop is scaled to by `scale` (the height kept in proportion), and the reader
// input's size: each side of it taken down to an even number.
struct ScaledCrop {
    int targetWidth = 0;
    int targetHeight = 0;
    int width = 0;
    int height = 0;
};
ScaledCrop scaledCrop(int w, int h, double scale);

// The box cut upright from plane 0, levelled and scaled. None for a crop under 8 x 8 or an output
// under 2 x 2. Throws std::out_of_range, before reading anything, when the crop would read past the
// stored plane. `keepCrop` cuts into the aim buffers (and measures the edge grid), otherwise into
// the side buffers; the value channel needs `keepCrop` and a frame with chroma.
std::optional<ReticleCrop> cropReticle(const ScanFrame &frame, int rotation, const FrameRect &box, bool keepCrop,
    bool native, bool noUpscale, double budget, FrameScratch &scratch, bool valueChannel);
// An unscaled, unlevelled upright crop into the buffer the source gives for its size; none for a crop
// under 8 x 8 or one that would read past the plane.
using BufferSource = std::function<QByteArray &(qsizetype size)>;
std::optional<std::pair<ZoneGeom, QByteArray>> cropZoneRaw(const ScanFrame &frame, int rotation, const FrameRect &box,
    const FrameRect &card, const BufferSource &buffer, bool value);
// The whole card grown by 4 % into the scratch's card crop; none under 8 x 8. Throws
// std::out_of_range when the crop would read past the plane.
std::optional<std::pair<WholeCardGeom, QByteArray>> cropWholeCard(
    const ScanFrame &frame, int rotation, const FrameRect &card, FrameScratch &scratch, bool value);
// The sampler of the frame's chroma planes; none for a frame without usable chroma.
std::optional<ChromaSampler> frameChromaSampler(const ScanFrame &frame);

// w x h grey bytes then (w x h) / 2 bytes of 128; none when plane 0 is missing or shorter than
// its rows need.
std::optional<QByteArray> grayNv21(const ScanFrame &frame);
// The whole frame for the reader, turned by the reader itself (the rotation rides along); a
// one-plane frame goes as it is. None for a frame without planes.
std::optional<PreppedImage> fullFrameNv21(const ScanFrame &frame, int rotation);
// An odd rotation counts as 0.
InputImage readerInputOf(const PreppedImage &image);

}  // namespace frame_prep
}  // namespace tandrel

namespace tandrel::frame_prep {
// The frame's chroma cast: a packed one-plane nv21 frame or a three-plane frame; none otherwise.
std::optional<ChromaCast> frameChroma(const ScanFrame &frame);
}  // namespace tandrel::frame_prep
