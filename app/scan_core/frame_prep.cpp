// NV21-shaped reader inputs.
#include "app/scan_core/frame_prep.h"

#include <cstring>

namespace tandrel::frame_prep {

// Turns camera frames into the buffers and metadata the reader takes, and measures colour cast
// from a frame's chroma. A single-plane frame is passed on with its own stride, while a
// multi-plane one is reduced here to tightly packed luma; readerInputOf then wraps either result.
// Frames that cannot be used give none.
std::optional<QByteArray> grayNv21(const ScanFrame &frame)
{
    if (frame.planes.empty() || frame.width <= 0 || frame.height <= 0)
        return std::nullopt;
    const ScanPlane &p = frame.planes[0];
    const qint64 w = frame.width, h = frame.height;
    const qint64 stride = p.bytesPerRow;
    // The last row needs no padding: 4 by 3 pixels at stride 6 need 2 * 6 + 4 = 16 bytes, not 18.
    if (stride < w || (h - 1) * stride + w > p.bytes.size())
        return std::nullopt;
    // Chroma filled with 128 is neutral, so the image is gray; 4 by 2 pixels take 8 luma and 4
    // chroma bytes.
    QByteArray out(w * h + (w * h) / 2, char(128));
    if (stride == w) {
        std::memcpy(out.data(), p.bytes.constData(), std::size_t(w * h));
    } else {
        for (qint64 y = 0; y < h; ++y)
            std::memcpy(out.data() + y * w, p.bytes.constData() + y * stride, std::size_t(w));
    }
    return out;
}

std::optional<PreppedImage> fullFrameNv21(const ScanFrame &frame, int rotation)
{
    if (frame.planes.empty())
        return std::nullopt;
    if (frame.planes.size() == 1) {
        const ScanPlane &p = frame.planes[0];
        return PreppedImage{p.bytes, frame.width, frame.height, p.bytesPerRow, rotation};
    }
    auto gray = grayNv21(frame);
    if (!gray)
        return std::nullopt;
    return PreppedImage{*gray, frame.width, frame.height, frame.width, rotation};
}

InputImage readerInputOf(const PreppedImage &image)
{
    InputImageMetadata meta;
    meta.width = image.width;
    meta.height = image.height;
    // An angle the enum does not know counts as unrotated.
    meta.rotation = InputImageRotationValue::fromRawValue(image.rotation).value_or(InputImageRotation::rotation0deg);
    meta.format = InputImageFormat::nv21;
    meta.bytesPerRow = image.rowStride.value_or(image.width);
    return InputImage::fromBytes(image.bytes, meta);
}

}  // namespace tandrel::frame_prep

namespace tandrel::frame_prep {

std::optional<ChromaCast> frameChroma(const ScanFrame &frame)
{
    // This call passes no stride, so only unpadded rows qualify.
    if (frame.planes.size() == 1 && frame.format == ScanFrameFormat::nv21
        && frame.planes[0].bytesPerRow == frame.width)
        return chroma::castFromNv21(frame.planes[0].bytes, frame.width, frame.height);
    // Separate chroma planes bring their own strides, and a missing pixel stride means adjacent
    // samples.
    if (frame.planes.size() >= 3) {
        const ScanPlane &u = frame.planes[1];
        const ScanPlane &v = frame.planes[2];
        return chroma::castFromPlanes(frame.height / 2, u.bytes, u.bytesPerPixel.value_or(1), u.bytesPerRow, v.bytes,
                                      v.bytesPerPixel.value_or(1), v.bytesPerRow, frame.width / 2);
    }
    return std::nullopt;
}

}  // namespace tandrel::frame_prep
