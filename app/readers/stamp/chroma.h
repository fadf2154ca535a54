// The frame's chroma cast (the mean U and V tint of a camera frame) and the chroma sampler that
// reads U and V at luma coordinates.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace tandrel {

struct ChromaCast {
    // Mean U and V of the sampled chroma, 0..255, neutral at 128.
    double u = 128;
    double v = 128;

    // The larger of |u - 128| and |v - 128|.
    double castOff() const;
    // A tint strong enough to hide print: a cast of 45 or more.
    bool strong() const { return castOff() >= 45; }
    // "U <u> V <v> cast <castOff>", one decimal each.
    QString toString() const;
};

// Reads U and V at luma coordinates. Built only by the sampler factory, which checks that every
// position it can be asked for lies inside the planes; the accessors do not check again.
struct ChromaSampler {
    QByteArray uBytes;
    QByteArray vBytes;
    int uOffset = 0;
    int uPixelStride = 1;
    int uRowStride = 0;
    int vOffset = 0;
    int vPixelStride = 1;
    int vRowStride = 0;

    std::uint8_t uAt(int x, int y) const
    {
        return std::uint8_t(
            uBytes.constData()[uOffset + qsizetype(y / 2) * uRowStride + qsizetype(x / 2) * uPixelStride]);
    }
    std::uint8_t vAt(int x, int y) const
    {
        return std::uint8_t(
            vBytes.constData()[vOffset + qsizetype(y / 2) * vRowStride + qsizetype(x / 2) * vPixelStride]);
    }
};

namespace chroma {
// The cast of one buffer holding the luma plane then interleaved V and U bytes; none when the buffer
// is too short to hold the chroma part (a packed grey plane).
std::optional<ChromaCast> castFromNv21(const QByteArray &bytes, int width, int height);
// The cast of separate U and V planes of `chromaHeight` rows and `chromaWidth` columns; none when
// either plane gives no sample.
std::optional<ChromaCast> castFromPlanes(int chromaHeight, const QByteArray &u, int uPixelStride, int uRowStride,
    const QByteArray &v, int vPixelStride, int vRowStride, int chromaWidth);
}  // namespace chroma

}  // namespace tandrel
