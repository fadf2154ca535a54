// The frame's chroma cast: the mean U and V tint of a camera frame.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tandrel {

struct ChromaCast {
    double u = 0;
    double v = 0;
    double magnitude = 0;

    // A tint strong enough to hide print: a cast of 45 or more.
    bool strong() const { return magnitude >= 45; }
    QString toString() const;
};

namespace chroma {
// None until the cast measure is built: frames without chroma bytes carry no cast.
std::optional<ChromaCast> castFromNv21(const QByteArray &bytes, int width, int height);
std::optional<ChromaCast> castFromPlanes(int chromaHeight, const QByteArray &u, int uPixelStride, int uRowStride,
                                         const QByteArray &v, int vPixelStride, int vRowStride, int chromaWidth);
}  // namespace chroma

}  // namespace tandrel
