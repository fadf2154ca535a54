// The detector's pure steps: input size, resampling, normalisation, components, slant, line boxes and
// reading order.
#include "app/recognition/paddle/paddle_eyes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace tandrel {

// Moves the bytes into a shared read-only vector and keeps that shared pointer in the image beside
// the raw one, so the data pointer stays valid while the image lives. The byte count is not
// checked against w * h; resizeGray reads h rows of w bytes, so the caller must pass at least that
// many.
GrayImage GrayImage::own(int w, int h, std::vector<std::uint8_t> bytes)
{
    auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return GrayImage {w, h, owned->data(), owned};
}

// Gives detBoxes n flags, all zero. The array grows when a map needs more than it holds and
// otherwise keeps its storage, so a run of maps of similar size allocates once. The span points
// into seenFlags and goes stale when a later, larger call reallocates it.
std::span<std::uint8_t> DetBoxWork::seen(std::size_t n)
{
    if (seenFlags.size() < n) {
        seenFlags.assign(n, 0);
    } else {
        // Clears the first n flags alone: a smaller map after a larger one must not see old marks,
        // and the tail beyond n is not handed out.
        std::fill_n(seenFlags.begin(), n, std::uint8_t {0});
    }
    return {seenFlags.data(), n};
}

namespace paddle_eyes {
namespace {

// One output column of the bilinear resample: its two source columns and the second one's weight.
struct ResampleColumn {
    int first = 0;
    // Equals `first` on the last source column, where there is no right neighbour to read.
    int second = 0;
    float weight = 0;
};

}  // namespace

// Picks the detector's input size. The longer side is brought down to 960 when capped, to 1536
// otherwise, and a smaller image is not enlarged beyond the rounding. Each side is rounded on its
// own, so the aspect ratio can shift a little; callers must derive separate x and y scales from
// the result.
DetSize detSize(int width, int height, bool capped)
{
    const double m = std::max(width, height);
    double s = 1.0;
    if (capped && m > 960) {
        s = 960.0 / m;
    } else if (!capped && m > 1536) {
        s = 1536.0 / m;
    }
    // Rounds to the nearest multiple of 32, halves upwards, and never below 32. 1280 x 720 capped
    // has s = 0.75: 960 stays 960, and 540 / 32 = 16.875 becomes 17, so 544. A side of 10 would
    // round to 0 and is lifted to 32.
    const auto side = [s](int v) { return std::max(32, 32 * static_cast<int>(std::round(v * s / 32.0))); };
    return DetSize {side(width), side(height)};
}

// Resamples the window x0..x1, y0..y1 of the image, in source pixels with exclusive ends, to outW
// x outH floats in the 0 to 255 range. Each output value blends at most four source pixels. An
// empty image or a short output throws, while an empty output size is a quiet no-op.
void resizeGray(
    const GrayImage &image, int outW, int outH, std::span<float> out, double x0, double y0, double x1, double y1)
{
    if (image.width <= 0 || image.height <= 0 || image.data == nullptr) {
        throw OcrError(QStringLiteral("resize of an empty grey image"));
    }
    if (outW <= 0 || outH <= 0) {
        return;
    }
    if (out.size() < static_cast<std::size_t>(outW) * static_cast<std::size_t>(outH)) {
        throw OcrError(QStringLiteral("resize output %1 floats, needs %2").arg(out.size()).arg(qint64(outW) * outH));
    }
    const int w = image.width;
    const int h = image.height;
    const double stepX = (x1 - x0) / outW;
    const double stepY = (y1 - y0) / outH;
    // A column's source columns and weight are the same on every row: worked out once per call, into a
    // table each thread keeps (it only grows), so the rows are plain multiply-adds.
    thread_local std::vector<ResampleColumn> table;
    if (table.size() < static_cast<std::size_t>(outW)) {
        table.resize(static_cast<std::size_t>(outW));
    }
    ResampleColumn *const columns = table.data();
    for (int j = 0; j < outW; ++j) {
        // Maps the centre of output column j to a source position measured between pixel centres,
        // hence the + 0.5 and - 0.5. Two columns resampled to one give 2 * 0.5 - 0.5 = 0.5, an
        // even blend of both. The clamp is to the image, not to the window, so a window's first
        // samples may mix in a little of the pixel just outside it.
        const double sx = std::clamp(stepX * (j + 0.5) + x0 - 0.5, 0.0, w - 1.0);
        const int c0 = static_cast<int>(std::floor(sx));
        columns[j] = ResampleColumn {c0, std::min(c0 + 1, w - 1), static_cast<float>(sx - c0)};
    }
    for (int i = 0; i < outH; ++i) {
        const double sy = std::clamp(stepY * (i + 0.5) + y0 - 0.5, 0.0, h - 1.0);
        const int r0 = static_cast<int>(std::floor(sy));
        // On the last row both rows are the same one, which keeps the read inside the image.
        const int r1 = std::min(r0 + 1, h - 1);
        const float fy = static_cast<float>(sy - r0);
        const std::uint8_t *row0 = image.data + static_cast<std::size_t>(r0) * w;
        const std::uint8_t *row1 = image.data + static_cast<std::size_t>(r1) * w;
        float *dst = out.data() + static_cast<std::size_t>(i) * outW;
        for (int j = 0; j < outW; ++j) {
            const ResampleColumn c = columns[j];
            const float top = row0[c.first] * (1.0f - c.weight) + row0[c.second] * c.weight;
            const float bottom = row1[c.first] * (1.0f - c.weight) + row1[c.second] * c.weight;
            dst[j] = top * (1.0f - fy) + bottom * fy;
        }
    }
}

// Builds the detector input from rows firstRow to endRow (exclusive) of the image: one grey
// resample into scratch, then three normalised planes, one after the other, in the output buffer.
// Scratch is still read while the planes are written, so the two allocators must hand out separate
// memory.
DetInput detPreprocessRows(const GrayImage &image, int firstRow, int endRow, const FloatAllocator &output,
    const FloatAllocator &scratch, bool capped)
{
    if (image.width <= 0 || image.height <= 0) {
        throw OcrError(QStringLiteral("detector input of an empty grey image"));
    }
    firstRow = std::clamp(firstRow, 0, image.height);
    // Clamped against the already clamped firstRow, so the band's height cannot be negative; a
    // band wholly outside the image ends up empty and throws below.
    endRow = std::clamp(endRow, firstRow, image.height);
    if (endRow == firstRow) {
        throw OcrError(QStringLiteral("detector input of an empty band"));
    }
    const DetSize size = detSize(image.width, endRow - firstRow, capped);
    const std::size_t plane = static_cast<std::size_t>(size.W) * static_cast<std::size_t>(size.H);
    std::span<float> work = scratch(plane);
    resizeGray(image, size.W, size.H, work, 0, firstRow, image.width, endRow);
    std::span<float> out = output(3 * plane);
    if (out.size() < 3 * plane) {
        throw OcrError(QStringLiteral("detector input %1 floats, buffer %2").arg(3 * plane).arg(out.size()));
    }
    static constexpr std::array<float, 3> mean {0.485f, 0.456f, 0.406f};
    static constexpr std::array<float, 3> stdev {0.229f, 0.224f, 0.225f};
    for (std::size_t c = 0; c < 3; ++c) {
        // (v / 255 - mean) / std as one multiply-add per pixel.
        const float scale = 1.0f / (255.0f * stdev[c]);
        const float offset = -mean[c] / stdev[c];
        float *dst = out.data() + c * plane;
        for (std::size_t k = 0; k < plane; ++k) {
            dst[k] = work[k] * scale + offset;
        }
    }
    return DetInput {out.first(3 * plane), size.W, size.H};
}

DetInput detPreprocess(const GrayImage &image, bool capped, const FloatAllocator &output, const FloatAllocator &scratch)
{
    return detPreprocessRows(image, 0, image.height, output, scratch, capped);
}

// Finds a component's slant in degrees from its pixel count and coordinate sums, by the principal
// axis of their covariance. As y grows downwards, a positive angle falls to the right. It returns
// exactly 0 for components without a clear direction, and lineRectOf and slantOf test for that 0.
double componentAngle(qint64 n, double sumX, double sumY, double sumXX, double sumYY, double sumXY)
{
    if (n <= 1) {
        return 0;
    }
    const double dn = static_cast<double>(n);
    const double mx = sumX / dn;
    const double my = sumY / dn;
    // 1/12 is the variance of a pixel's own unit width. It keeps a row one pixel high from having
    // zero spread across it: a 50 x 5 bar gets 2500/12 and 25/12, a spread ratio of 10.
    const double cxx = sumXX / dn - mx * mx + 1.0 / 12.0;
    const double cyy = sumYY / dn - my * my + 1.0 / 12.0;
    const double cxy = sumXY / dn - mx * my;
    const double mid = (cxx + cyy) / 2;
    const double l = std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
    const double larger = mid + l;
    const double smaller = mid - l;
    // The two values are the variances along and across the main axis. Below 1.5 times the spread,
    // as in a disc or a square, the direction would be noise.
    if (smaller <= 0 || std::sqrt(larger / smaller) < 1.5) {
        return 0;
    }
    return std::atan2(2 * cxy, cxx - cyy) / 2 * 180.0 / std::numbers::pi;
}

// Measures the rectangle around a slanted component by turning its pixel centres into the line's
// own frame, u along and v across. Length and thickness are those of the bare component; the three
// corners are those of the rectangle grown by d and, unlike the box edges, are not clipped to the
// map.
std::optional<LineRect> lineRectOf(std::span<const int> pixels, int mapWidth, double angle)
{
    if (angle == 0 || pixels.empty() || mapWidth <= 0) {
        return std::nullopt;
    }
    const double a = angle * std::numbers::pi / 180.0;
    const double ca = std::cos(a);
    const double sa = std::sin(a);
    double uMin = std::numeric_limits<double>::infinity();
    double uMax = -uMin;
    double vMin = uMin;
    double vMax = -uMin;
    for (const int p : pixels) {
        const double px = p % mapWidth + 0.5;
        const double py = p / mapWidth + 0.5;
        const double u = px * ca + py * sa;
        const double v = -px * sa + py * ca;
        uMin = std::min(uMin, u);
        uMax = std::max(uMax, u);
        vMin = std::min(vMin, v);
        vMax = std::max(vMax, v);
    }
    // The extremes are pixel centres, so 1 adds the half pixel missing at either end.
    const double length = uMax - uMin + 1;
    const double thickness = vMax - vMin + 1;
    // The same growth rule as a box's reach, with the line's own length and thickness as the
    // sides.
    const double d = length * thickness * 1.6 / ((length + thickness) * 2);
    const auto back = [&](double u, double v) { return OcrPoint {u * ca - v * sa, u * sa + v * ca}; };
    // p0 to p1 runs along the line and p0 to p2 across it; the fourth corner follows from these.
    const OcrPoint p0 = back(uMin - 0.5 - d, vMin - 0.5 - d);
    const OcrPoint p1 = back(uMax + 0.5 + d, vMin - 0.5 - d);
    const OcrPoint p2 = back(uMin - 0.5 - d, vMax + 0.5 + d);
    return LineRect {p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, length, thickness};
}

// Orders boxes into rows from top to bottom, and each row from left to right. It sorts by vertical
// centre, cuts the list into rows, then sorts each row by left edge.
std::vector<Box> sortBoxes(std::vector<Box> boxes)
{
    std::sort(
        boxes.begin(), boxes.end(), [](const Box &a, const Box &b) { return a.top + a.bottom < b.top + b.bottom; });
    std::vector<Box> out;
    out.reserve(boxes.size());
    std::size_t i = 0;
    while (i < boxes.size()) {
        const Box &first = boxes[i];
        const double centre = (first.top + first.bottom) / 2;
        std::size_t end = i + 1;
        while (end < boxes.size()) {
            const Box &b = boxes[end];
            // Every box is measured against the row's first box, not its neighbour, so a staircase
            // of boxes cannot drift into one row. With heights of 10 the limit is 5: centres 20
            // and 24 share a row, 20 and 25 do not.
            const double limit = 0.5 * std::min(first.bottom - first.top, b.bottom - b.top);
            if (std::abs((b.top + b.bottom) / 2 - centre) >= limit) {
                break;
            }
            ++end;
        }
        const auto from = out.size();
        out.insert(out.end(), boxes.begin() + static_cast<std::ptrdiff_t>(i),
            boxes.begin() + static_cast<std::ptrdiff_t>(end));
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
            [](const Box &a, const Box &b) { return a.left < b.left; });
        i = end;
    }
    return out;
}

// Turns the probability map into boxes in map pixels, in reading order. Each component of touching
// pixels above 0.3, diagonals included, is collected by a flood fill on an explicit stack, which
// also gathers the sums for its score and slant. A caller's `work` saves allocations between maps
// and must not be shared by calls running at once.
std::vector<Box> detBoxes(std::span<const float> map, int W, int H, DetBoxWork *work)
{
    DetBoxWork local;
    DetBoxWork &w = work != nullptr ? *work : local;
    std::vector<Box> boxes;
    if (W <= 0 || H <= 0) {
        return boxes;
    }
    const std::size_t count = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    if (map.size() < count) {
        throw OcrError(QStringLiteral("detector map %1 values, needs %2").arg(map.size()).arg(count));
    }
    std::span<std::uint8_t> seen = w.seen(count);
    for (std::size_t start = 0; start < count; ++start) {
        // Written as a negated test so that a NaN also counts as background.
        if (seen[start] != 0 || !(map[start] > 0.3f)) {
            continue;
        }
        w.stack.clear();
        w.pixels.clear();
        seen[start] = 1;
        w.stack.push_back(static_cast<int>(start));
        qint64 n = 0;
        double sumP = 0;
        int minX = W, maxX = -1, minY = H, maxY = -1;
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        while (!w.stack.empty()) {
            const int p = w.stack.back();
            w.stack.pop_back();
            w.pixels.push_back(p);
            const int x = p % W;
            const int y = p / W;
            ++n;
            sumP += map[static_cast<std::size_t>(p)];
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            sx += x;
            sy += y;
            sxx += static_cast<double>(x) * x;
            syy += static_cast<double>(y) * y;
            sxy += static_cast<double>(x) * y;
            for (int dy = -1; dy <= 1; ++dy) {
                const int ny = y + dy;
                if (ny < 0 || ny >= H) {
                    continue;
                }
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    if ((dx == 0 && dy == 0) || nx < 0 || nx >= W) {
                        continue;
                    }
                    const std::size_t q = static_cast<std::size_t>(ny) * W + nx;
                    if (seen[q] == 0 && map[q] > 0.3f) {
                        // Marked when pushed, not when popped; otherwise several neighbours could
                        // push the same pixel and count it twice in the sums.
                        seen[q] = 1;
                        w.stack.push_back(static_cast<int>(q));
                    }
                }
            }
        }
        const double score = sumP / static_cast<double>(n);
        const int bw = maxX - minX + 1;
        const int bh = maxY - minY + 1;
        // The map is float: compare the mean in float so that a component of exactly 0.6 passes.
        if (static_cast<float>(score) < 0.6f || bh < 3) {
            continue;
        }
        Box box;
        box.score = score;
        box.angle = componentAngle(n, sx, sy, sxx, syy, sxy);
        // Area times 1.6 over the perimeter, so the growth follows mostly the shorter side: 20 x 4
        // gives 128 / 48, about 2.67. It is stored unclipped, and mergeDualBoxes later compares it
        // with the distance to a band's cut.
        box.reach = static_cast<double>(bw) * bh * 1.6 / ((bw + bh) * 2.0);
        box.left = std::max(0.0, minX - box.reach);
        box.top = std::max(0.0, minY - box.reach);
        // maxX is the last pixel inside, so + 1 makes the edge exclusive before growing.
        box.right = std::min(static_cast<double>(W), maxX + 1 + box.reach);
        box.bottom = std::min(static_cast<double>(H), maxY + 1 + box.reach);
        box.lineRect = lineRectOf(w.pixels, W, box.angle);
        boxes.push_back(box);
    }
    return sortBoxes(std::move(boxes));
}

// Carries a box's slant from map to image pixels, where sx and sy are image pixels per map pixel.
// Level boxes keep the default result; others get the angle, and the line quad only when
// straightens accepts that angle.
BoxSlant slantOf(const Box &box, double sx, double sy)
{
    BoxSlant out;
    if (box.angle == 0) {
        return out;
    }
    const double a = box.angle * std::numbers::pi / 180.0;
    // With unequal scales the angle itself changes, so the direction vector is scaled, not the
    // angle: 10 degrees with sx 2 and sy 0.5 becomes about 2.5.
    out.angle = std::atan2(std::sin(a) * sy, std::cos(a) * sx) * 180.0 / std::numbers::pi;
    if (straightens(box, out.angle)) {
        const LineRect &r = *box.lineRect;
        out.along = LineQuad {r.x0 * sx, r.y0 * sy, r.x1 * sx, r.y1 * sy, r.x2 * sx, r.y2 * sy};
    }
    return out;
}

}  // namespace paddle_eyes
}  // namespace tandrel
