// Reader inputs made from a frame: the grey plane as NV21, the full frame, and the InputImage wrap.
#pragma once

#include "app/recognition/ocr_types.h"
#include "app/scan_core/scan_frames.h"

#include <QByteArray>

#include <optional>

namespace tandrel {

struct PreppedImage {
    QByteArray bytes;
    int width = 0;
    int height = 0;
    // None means the width.
    std::optional<int> rowStride;
    int rotation = 0;
};

namespace frame_prep {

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
