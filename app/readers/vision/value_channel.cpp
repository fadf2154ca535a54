// HSV of a sample and the checked chroma sampler.
#include "app/readers/vision/value_channel.h"

#include <cmath>

namespace tandrel::value_channel {

std::tuple<double, double, double> hsvFromYuv(double y, double u, double v)
{
    // The constants fold in the 128 bias of u and v: 45952 is 359 * 128, 34688 is (88 + 183) * 128
    // and 58112 is 454 * 128. So u = v = 128 leaves all three channels at y.
    const double r = std::clamp(y + (359 * v - 45952) / 256, 0.0, 255.0);
    const double g = std::clamp(y - (88 * u + 183 * v - 34688) / 256, 0.0, 255.0);
    const double b = std::clamp(y + (454 * u - 58112) / 256, 0.0, 255.0);
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    // Black has no hue or saturation, and d / max at the end would divide by zero.
    if (max <= 0)
        return {0.0, 0.0, 0.0};
    const double d = max - min;
    double hue = 0;
    if (d != 0) {
        if (r == max) {
            hue = std::fmod((g - b) * 60 / d, 360.0);
            if (hue < 0)
                hue += 360;
        } else if (g == max) {
            hue = (b - r) * 60 / d + 120;
        } else {
            hue = (r - g) * 60 / d + 240;
        }
    }
    return {hue, d / max, max / 255};
}

std::optional<ChromaSampler> chromaSamplerFor(int height, const std::vector<PlaneSpec> &specs, int width)
{
    if (width <= 1 || height <= 1)
        return std::nullopt;
    // Index of the last chroma column, as chroma is halved: width 5 has columns 0 to 2.
    const qint64 cx = (width - 1) / 2;
    const qint64 cy = (height - 1) / 2;
    // Checks the last sample's own offset, so the final row may be shorter than its stride. The
    // 64-bit products cannot overflow as int ones could.
    const auto fits = [&](const PlaneSpec &p, int pixelStride, qint64 extra) {
        return qint64(p.rowStride) >= (cx + 1) * pixelStride
            && cy * p.rowStride + cx * pixelStride + extra < qint64(p.bytes.size());
    };
    if (specs.size() >= 3) {
        const PlaneSpec &u = specs[1];
        const PlaneSpec &v = specs[2];
        const int up = u.pixelStride.value_or(1), vp = v.pixelStride.value_or(1);
        if (up <= 0 || vp <= 0 || !fits(u, up, 0) || !fits(v, vp, 0))
            return std::nullopt;
        return ChromaSampler {u.bytes, v.bytes, 0, up, u.rowStride, 0, vp, v.rowStride};
    }
    if (specs.size() == 2) {
        const PlaneSpec &uv = specs[1];
        const int p = uv.pixelStride.value_or(1);
        // V lies one byte after U, so a pair needs a pixel stride of at least 2 and the check
        // reaches one byte further.
        if (p <= 1 || !fits(uv, p, 1))
            return std::nullopt;
        return ChromaSampler {uv.bytes, uv.bytes, 0, p, uv.rowStride, 1, p, uv.rowStride};
    }
    return std::nullopt;
}

}  // namespace tandrel::value_channel
