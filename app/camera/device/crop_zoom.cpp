// Digital zoom of desktop frames.
#include "app/camera/device/crop_zoom.h"

#include <cmath>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::crop_zoom {
namespace {

// Cuts the centred window of 1/factor out of the grey plane and, separately, out of the colour
// plane of a frame. cropZoom checks the factor, lets windowOf work out a Cut for each plane and
// has cutPlane copy its rows; factor 1 skips the cutting. cutPlane checks no bounds, so a Cut has
// to lie inside its plane.
struct Cut {
    int width;
    int height;
    int left;
    int top;
};

// std::round rounds halves away from zero, which keeps x0 + cw <= w when w - cw is odd.
Cut windowOf(int w, int h, double factor)
{
    const int cw = int(std::round(w / factor));
    const int ch = int(std::round(h / factor));
    // Width 608 at factor 1.5 gives 405 columns; the 203 left over halve to 101.5, so left is 102
    // and the window ends at 507.
    return {cw, ch, int(std::round((w - cw) / 2.0)), int(std::round((h - ch) / 2.0))};
}

// Rows of `cut` out of a packed plane of `stride` pixels of `pixelBytes` each.
QByteArray cutPlane(const QByteArray &plane, int stride, int pixelBytes, const Cut &cut)
{
    // A large factor can round a side to 0, as 5 / 20 does.
    if (cut.width < 1 || cut.height < 1) {
        return {};
    }
    const qint64 rowBytes = qint64(cut.width) * pixelBytes;
    QByteArray out(rowBytes * cut.height, Qt::Uninitialized);
    for (int i = 0; i < cut.height; ++i) {
        const qint64 from = (qint64(cut.top + i) * stride + cut.left) * pixelBytes;
        std::memcpy(out.data() + i * rowBytes, plane.constData() + from, size_t(rowBytes));
    }
    return out;
}

}  // namespace

std::optional<Frame> cropZoom(const Frame &frame, double factor, ArgumentError *error)
{
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(factor >= 1.0)) {
        if (error) {
            *error = {u"factor"_s, u"zoom factor must be >= 1.0"_s};
        }
        return std::nullopt;
    }
    const int w = frame.width();
    const int h = frame.height();
    const std::optional<QByteArray> colour = frame.colour();
    const int rw = frame.rgbaWidth().value_or(w);
    const int rh = frame.rgbaHeight().value_or(h);

    if (factor == 1.0) {
        Frame::Options options {.yBytesPerRow = w, .at = frame.at()};
        if (colour) {
            options.rgba = *colour;
            options.rgbaWidth = rw;
            options.rgbaHeight = rh;
        }
        return Frame(w, h, frame.packedLuma(), options);
    }

    const Cut luma = windowOf(w, h, factor);
    const QByteArray packed = frame.packedLuma();
    Frame::Options options {.yBytesPerRow = luma.width, .at = frame.at()};
    if (colour) {
        const Cut rgba = windowOf(rw, rh, factor);
        options.rgba = cutPlane(*colour, rw, 4, rgba);
        options.rgbaWidth = rgba.width;
        options.rgbaHeight = rgba.height;
    }
    // An empty grey plane has no rows to copy, so it stays empty while the new size is still set.
    return Frame(luma.width, luma.height, packed.isEmpty() ? QByteArray() : cutPlane(packed, w, 1, luma), options);
}

}  // namespace tandrel::crop_zoom
