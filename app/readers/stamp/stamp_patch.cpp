// Stamp patches: reference-card boxes mapped into a frame cut, resampled, turned into gradients and
// correlated with a template.
#include "app/readers/stamp/stamp_match.h"

#include <algorithm>
#include <cmath>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

double StampPatch::glare() const
{
    // An empty patch would divide 0 by 0 below and return NaN.
    if (values.empty())
        return 0;
    const auto bright = std::count_if(values.begin(), values.end(), [](float v) { return v >= 250.0f; });
    return double(bright) / double(values.size());
}

namespace StampGeom {

// Takes edges as fractions of the card and returns pixels relative to the cut's origin, which may
// be negative. With a frame 1000 wide, a card at left 0.1 of width 0.5 and a cut at left 80, u =
// 0.5 gives 250 + 100 - 80 = 270.
PxRect cardToPx(const ZoneGeom &g, double left, double top, double right, double bottom)
{
    const double W = g.frameWidth, H = g.frameHeight;
    const auto x = [&](double u) { return u * (W * g.card.width) + g.card.left * W - g.left; };
    const auto y = [&](double v) { return v * (H * g.card.height) + g.card.top * H - g.top; };
    return {x(left), y(top), x(right), y(bottom)};
}

}  // namespace StampGeom

namespace stamp_match {

bool stampWindowFits(const ZoneGeom &geom, int cutWidth, int cutHeight, int left, int top, int right, int bottom)
{
    const StampGeom::PxRect px = StampGeom::cardToPx(geom, left / double(kStampRefWidth), top / double(kStampRefHeight),
        right / double(kStampRefWidth), bottom / double(kStampRefHeight));
    // One pixel of overhang passes because stampCut clamps its sample positions: such a box
    // repeats the border pixels there instead of reading outside the buffer.
    return px.left >= -1 && px.top >= -1 && px.right <= cutWidth + 1.0 && px.bottom <= cutHeight + 1.0;
}

// Yields one value per reference-card pixel of the box, whatever the card's size in the frame, so
// one template size serves all scales.
StampPatch stampCut(const QByteArray &bytes, int cutWidth, int cutHeight, const ZoneGeom &geom, int left, int top,
    int right, int bottom)
{
    StampPatch patch;
    patch.width = std::max(0, right - left);
    patch.height = std::max(0, bottom - top);
    if (cutWidth < 1 || cutHeight < 1 || bytes.size() < qsizetype(cutWidth) * cutHeight) {
        // No picture to sample: a patch of the box's size that scores nothing.
        patch.values.assign(size_t(patch.width) * size_t(patch.height), 0.0f);
        return patch;
    }
    patch.values.resize(size_t(patch.width) * size_t(patch.height));
    const double W = geom.frameWidth, H = geom.frameHeight;
    const double sx = geom.card.width * W / kStampRefWidth;
    const double sy = geom.card.height * H / kStampRefHeight;
    // Up to 1.25 frame pixels per reference pixel, one sample per axis is taken; above that the
    // count is rounded up, so 1.3 takes 2 and 2.6 takes 3. Averaged samples then lie at most one
    // frame pixel apart.
    const int nx = sx > 1.25 ? int(std::ceil(sx)) : 1;
    const int ny = sy > 1.25 ? int(std::ceil(sy)) : 1;
    const double x0 = W * geom.card.left - geom.left;
    const double y0 = H * geom.card.top - geom.top;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto at = [&](int x, int y) { return double(p[qsizetype(y) * cutWidth + x]); };
    const auto sample = [&](double x, double y) {
        x = std::clamp(x, 0.0, double(cutWidth - 1));
        y = std::clamp(y, 0.0, double(cutHeight - 1));
        const int xa = int(std::floor(x)), ya = int(std::floor(y));
        // On the last column or row the second neighbour is the pixel itself, which keeps the read
        // inside the buffer.
        const int xb = std::min(xa + 1, cutWidth - 1), yb = std::min(ya + 1, cutHeight - 1);
        const double fx = x - xa, fy = y - ya;
        return (at(xa, ya) * (1 - fx) + at(xb, ya) * fx) * (1 - fy) + (at(xa, yb) * (1 - fx) + at(xb, yb) * fx) * fy;
    };
    const double count = double(nx) * double(ny);
    for (int r = 0; r < patch.height; ++r) {
        for (int c = 0; c < patch.width; ++c) {
            double sum = 0;
            for (int l = 0; l < ny; ++l) {
                // Adding 0.5 aims at the centre of each sub-row; subtracting 0.5 turns a position
                // measured from pixel edges into an index of pixel centres. At scale 1 with y0 and
                // top at 0, row 0 gives 0.5 - 0.5 = 0.
                const double y = y0 + (top + r + (l + 0.5) / ny) * sy - 0.5;
                for (int m = 0; m < nx; ++m)
                    sum += sample(x0 + (left + c + (m + 0.5) / nx) * sx - 0.5, y);
            }
            patch.values[size_t(r) * size_t(patch.width) + size_t(c)] = float(sum / count);
        }
    }
    return patch;
}

StampPatch stampGradient(const StampPatch &patch)
{
    StampPatch out;
    out.width = patch.width;
    out.height = patch.height;
    out.values.resize(patch.values.size());
    const int w = patch.width, h = patch.height;
    if (w <= 0 || h <= 0 || patch.values.size() < size_t(w) * size_t(h))
        return out;
    // Beyond an edge the index reflects without repeating the edge.
    const auto reflect = [](int i, int n) {
        // With a single row or column, reflecting would land on index 1 or -1, outside the data.
        if (n == 1)
            return 0;
        if (i < 0)
            return -i;
        // For n = 3, index 3 becomes 6 - 2 - 3 = 1, the neighbour of the last element.
        if (i >= n)
            return 2 * n - 2 - i;
        return i;
    };
    const auto p
        = [&](int r, int c) { return double(patch.values[size_t(reflect(r, h)) * size_t(w) + size_t(reflect(c, w))]); };
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const double gx = (2 * p(r, c + 1) + p(r - 1, c + 1) + p(r + 1, c + 1))
                - (2 * p(r, c - 1) + p(r - 1, c - 1) + p(r + 1, c - 1));
            const double gy = (2 * p(r + 1, c) + p(r + 1, c - 1) + p(r + 1, c + 1))
                - (2 * p(r - 1, c) + p(r - 1, c - 1) + p(r - 1, c + 1));
            out.values[size_t(r) * size_t(w) + size_t(c)] = float(std::sqrt(gx * gx + gy * gy));
        }
    }
    return out;
}

// Slides the template over the patch and returns the best normalised correlation with its offset.
// It relies on t.zeroMean summing to zero: a window's own mean then adds nothing to the dot
// product and needs no subtraction.
StampHit stampZncc(const StampPatch &patch, const StampTemplate &t)
{
    const int pw = patch.width, ph = patch.height, tw = t.width, th = t.height;
    if (tw < 1 || th < 1 || pw < tw || ph < th || t.norm <= 1e-9 || patch.values.size() < size_t(pw) * size_t(ph)
        || t.zeroMean.size() < size_t(tw) * size_t(th))
        return {};
    // Summed-area tables of the values and their squares, (pw + 1) x (ph + 1).
    const size_t stride = size_t(pw) + 1;
    // The extra zero row and column let box read windows that touch the top or left edge without
    // special cases.
    std::vector<double> sum(stride * (size_t(ph) + 1), 0.0), sq(sum.size(), 0.0);
    for (int r = 0; r < ph; ++r) {
        double rowSum = 0, rowSq = 0;
        for (int c = 0; c < pw; ++c) {
            const double v = patch.values[size_t(r) * size_t(pw) + size_t(c)];
            rowSum += v;
            rowSq += v * v;
            sum[(size_t(r) + 1) * stride + size_t(c) + 1] = sum[size_t(r) * stride + size_t(c) + 1] + rowSum;
            sq[(size_t(r) + 1) * stride + size_t(c) + 1] = sq[size_t(r) * stride + size_t(c) + 1] + rowSq;
        }
    }
    const auto box = [stride](const std::vector<double> &table, int x, int y, int w, int h) {
        return table[size_t(y + h) * stride + size_t(x + w)] - table[size_t(y) * stride + size_t(x + w)]
            - table[size_t(y + h) * stride + size_t(x)] + table[size_t(y) * stride + size_t(x)];
    };
    const double n = double(tw) * double(th);
    // -2 lies below the lowest clamped score, so the first offset's score replaces it; a later
    // equal score keeps the earlier offset.
    StampHit best {-2.0, 0, 0};
    for (int dy = 0; dy <= ph - th; ++dy) {
        for (int dx = 0; dx <= pw - tw; ++dx) {
            const double s = box(sum, dx, dy, tw, th);
            const double q = box(sq, dx, dy, tw, th);
            // Sum of squared deviations from the window's mean: values 1 and 3 have s = 4 and q =
            // 10, so e = 10 - 16 / 2 = 2.
            const double e = q - s * s / n;
            double score = 0;
            // A nearly flat window keeps score 0, which avoids dividing by a root near zero or
            // rooting a slightly negative rounding result.
            if (e > n * 1e-6) {
                double dot = 0;
                for (int k = 0; k < th; ++k) {
                    const float *pv = patch.values.data() + size_t(dy + k) * size_t(pw) + size_t(dx);
                    const float *tv = t.zeroMean.data() + size_t(k) * size_t(tw);
                    // Eight partial sums let the compiler keep the row's products in vector lanes.
                    float lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                    int l = 0;
                    for (; l + 8 <= tw; l += 8)
                        for (int j = 0; j < 8; ++j)
                            lane[j] += tv[l + j] * pv[l + j];
                    float row
                        = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
                    for (; l < tw; ++l)
                        row += tv[l] * pv[l];
                    dot += double(row);
                }
                score = std::clamp(dot / (std::sqrt(e) * t.norm), -1.0, 1.0);
            }
            if (score > best.score)
                best = {score, dx, dy};
        }
    }
    if (best.score < -1.0)
        return {};
    return best;
}

// Returns the centres of the bright template pixels as card fractions, with the template's top
// left laid at (x, y) in reference pixels. For pixels 0, 0, 0, 255 the mean is 63.75, the
// deviation about 110.4 and the threshold about 119, so one point results.
std::vector<std::pair<double, double>> _glyphPoints(const StampTemplate &t, int x, int y)
{
    std::vector<std::pair<double, double>> points;
    const qsizetype n = t.pixels.size();
    const auto *p = reinterpret_cast<const unsigned char *>(t.pixels.constData());
    double sum = 0, squares = 0;
    for (qsizetype i = 0; i < n; ++i) {
        sum += p[i];
        squares += double(p[i]) * double(p[i]);
    }
    const double count = double(std::max<qsizetype>(1, n));
    const double mean = sum / count;
    const double variance = std::max(0.0, squares / count - mean * mean);
    const double threshold = mean + 0.5 * std::sqrt(variance);
    for (int j = 0; j < t.height; ++j) {
        for (int k = 0; k < t.width; ++k) {
            const qsizetype i = qsizetype(j) * t.width + k;
            // A flat template's threshold equals its grey, so the strict comparison yields no
            // points; i < n covers a pixel buffer shorter than width x height.
            if (i < n && p[i] > threshold)
                points.emplace_back((x + k + 0.5) / kStampRefWidth, (y + j + 0.5) / kStampRefHeight);
        }
    }
    return points;
}

// Takes microseconds and prints milliseconds: 1234 becomes 1.2.
QString stampCutLine(const QString &name, const ZoneGeom &geom, qint64 elapsedUs)
{
    return u"stamp cut: "_s + name + u' ' + QString::number(geom.width) + u'x' + QString::number(geom.height)
        + u" from "_s + QString::number(geom.frameWidth) + u'x' + QString::number(geom.frameHeight) + u' '
        + QString::number(double(elapsedUs) / 1000.0, 'f', 1) + u" ms"_s;
}

}  // namespace stamp_match

}  // namespace tandrel
