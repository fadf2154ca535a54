// The Quel reader arm: its detector sizing, post-processing and quad line reads, and its card and box reads.
#include "app/recognition/paddle/quel_reader.h"

#include "app/recognition/core/model_session.h"
#include "app/recognition/paddle/read_lanes.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tandrel {
namespace quel_reader {
namespace {

// Twice the signed area of the triangle o, a, q: above zero when the path turns from +x towards
// +y, zero when the three lie on one line. quelHull relies on that sign.
double cross(const OcrPoint &o, const OcrPoint &a, const OcrPoint &q)
{
    return (a.x - o.x) * (q.y - o.y) - (a.y - o.y) * (q.x - o.x);
}

double dist(const OcrPoint &a, const OcrPoint &b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

}  // namespace

// Raises a shorter side below 320 to 320, then rounds each side to a multiple of 32, at least 32.
// A 500 x 100 image is scaled by 3.2 to 1600 x 320; 400 x 330 keeps its scale and becomes 416 x
// 320. The sides are rounded separately, so the aspect ratio can shift a little.
paddle_eyes::DetSize quelDetSize(int width, int height)
{
    const int shorter = std::min(width, height);
    const double scale = shorter >= 320 || shorter <= 0 ? 1.0 : 320.0 / shorter;
    const auto side = [scale](int v) {
        const double scaled = std::trunc(v * scale);
        return std::max(32, static_cast<int>(std::round(scaled / 32.0)) * 32);
    };
    return paddle_eyes::DetSize {side(width), side(height)};
}

// Marks values above 0.3, then widens each mark by one pixel to the right and down: a lone mark at
// (4, 2) also sets (5, 2), (4, 3) and (5, 3). This closes one-pixel gaps. Pixels past the end of a
// short map count as unmarked.
std::vector<std::uint8_t> quelMask(std::span<const float> map, int W, int H)
{
    const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    std::vector<std::uint8_t> on(n, 0);
    for (std::size_t i = 0; i < n && i < map.size(); ++i) {
        on[i] = map[i] > 0.3f ? 1 : 0;
    }
    std::vector<std::uint8_t> out(n, 0);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const auto at
                = [&](int xx, int yy) { return xx >= 0 && yy >= 0 && on[static_cast<std::size_t>(yy) * W + xx] != 0; };
            out[static_cast<std::size_t>(y) * W + x] = at(x, y) || at(x - 1, y) || at(x, y - 1) || at(x - 1, y - 1);
        }
    }
    return out;
}

// Flood-fills each group of set pixels, diagonal neighbours included, with an explicit stack. A
// region comes back as the leftmost and rightmost pixel of each row, which is enough to build the
// same convex hull as all its pixels.
std::vector<std::vector<OcrPoint>> quelComponents(std::span<const std::uint8_t> mask, int W, int H)
{
    const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    std::vector<std::uint8_t> seen(n, 0);
    std::vector<int> stack;
    // Maps a row y to its index in rows for the current region, -1 for none. All regions share it,
    // so each one puts the entries it used back to -1 when its outline is built.
    std::vector<int> rowSlot(static_cast<std::size_t>(std::max(H, 0)), -1);
    std::vector<std::vector<OcrPoint>> regions;
    struct Row {
        int y;
        int minX;
        int maxX;
    };
    for (std::size_t start = 0; start < n && start < mask.size(); ++start) {
        if (seen[start] != 0 || mask[start] == 0) {
            continue;
        }
        std::vector<Row> rows;
        seen[start] = 1;
        stack.assign(1, static_cast<int>(start));
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int x = p % W;
            const int y = p / W;
            int &slot = rowSlot[static_cast<std::size_t>(y)];
            if (slot < 0) {
                slot = static_cast<int>(rows.size());
                rows.push_back(Row {y, x, x});
            } else {
                Row &r = rows[static_cast<std::size_t>(slot)];
                r.minX = std::min(r.minX, x);
                r.maxX = std::max(r.maxX, x);
            }
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= W || ny >= H) {
                        continue;
                    }
                    const std::size_t q = static_cast<std::size_t>(ny) * W + nx;
                    if (seen[q] == 0 && mask[q] != 0) {
                        // Marked when pushed, not when popped, so no pixel enters the stack twice.
                        seen[q] = 1;
                        stack.push_back(static_cast<int>(q));
                    }
                }
            }
        }
        std::vector<OcrPoint> outline;
        for (const Row &r : rows) {
            rowSlot[static_cast<std::size_t>(r.y)] = -1;
            outline.push_back(OcrPoint {static_cast<double>(r.minX), static_cast<double>(r.y)});
            if (r.maxX != r.minX) {
                outline.push_back(OcrPoint {static_cast<double>(r.maxX), static_cast<double>(r.y)});
            }
        }
        regions.push_back(std::move(outline));
    }
    // Seeds are found from top to bottom, so after the reversal the region with the last seed
    // comes first, and the limit of 1000 drops those found earliest.
    std::reverse(regions.begin(), regions.end());
    if (regions.size() > 1000) {
        regions.resize(1000);
    }
    return regions;
}

// Monotone chain: with the points sorted by x, then y, a forward pass builds one side of the hull
// and a backward pass the other. One or two distinct points are returned as they are.
std::vector<OcrPoint> quelHull(std::vector<OcrPoint> points)
{
    std::sort(points.begin(), points.end(),
        [](const OcrPoint &a, const OcrPoint &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) {
        return points;
    }
    const auto chain = [](const auto &begin, const auto &end) {
        std::vector<OcrPoint> c;
        for (auto it = begin; it != end; ++it) {
            // A point that makes no strictly positive turn is dropped, so points along a straight
            // edge go too and only true corners remain.
            while (c.size() >= 2 && cross(c[c.size() - 2], c.back(), *it) <= 0) {
                c.pop_back();
            }
            c.push_back(*it);
        }
        // The last point of each chain is the first of the other; dropped here, it appears once in
        // the hull.
        c.pop_back();
        return c;
    };
    std::vector<OcrPoint> hull = chain(points.begin(), points.end());
    const std::vector<OcrPoint> upper = chain(points.rbegin(), points.rend());
    hull.insert(hull.end(), upper.begin(), upper.end());
    return hull;
}

// A smallest enclosing rectangle has a side along a hull edge, so trying each edge's direction is
// enough: the points are projected on the edge and on its normal, and the extents give the area.
// On equal areas the earlier edge wins.
QuelRect quelMinAreaRect(const std::vector<OcrPoint> &hull)
{
    QuelRect best;
    if (hull.empty()) {
        return best;
    }
    // This centre stands for a hull of one point, whose only edge has length 0 and is skipped.
    best.cx = hull.front().x;
    best.cy = hull.front().y;
    double bestArea = -1;
    const std::size_t n = hull.size();
    for (std::size_t i = 0; i < n; ++i) {
        const OcrPoint &a = hull[i];
        const OcrPoint &b = hull[(i + 1) % n];
        const double len = dist(a, b);
        if (len == 0) {
            continue;
        }
        const double ux = (b.x - a.x) / len;
        const double uy = (b.y - a.y) / len;
        double minU = 0, maxU = 0, minV = 0, maxV = 0;
        bool first = true;
        for (const OcrPoint &p : hull) {
            const double pu = p.x * ux + p.y * uy;
            const double pv = -p.x * uy + p.y * ux;
            if (first) {
                minU = maxU = pu;
                minV = maxV = pv;
                first = false;
            } else {
                minU = std::min(minU, pu);
                maxU = std::max(maxU, pu);
                minV = std::min(minV, pv);
                maxV = std::max(maxV, pv);
            }
        }
        const double area = (maxU - minU) * (maxV - minV);
        if (bestArea < 0 || area < bestArea) {
            bestArea = area;
            const double mu = (minU + maxU) / 2;
            const double mv = (minV + maxV) / 2;
            // The centre is turned back from the edge's axes to x and y: mu along (ux, uy) plus mv
            // along the normal (-uy, ux).
            best.cx = mu * ux - mv * uy;
            best.cy = mu * uy + mv * ux;
            best.ux = ux;
            best.uy = uy;
            best.w = maxU - minU;
            best.h = maxV - minV;
        }
    }
    return best;
}

namespace {

// Goes round the rectangle, first along (ux, uy), then along its normal. Centre (10, 5), direction
// (1, 0), w 8 and h 4 give (6, 3), (14, 3), (14, 7), (6, 7).
Quad cornersOf(const QuelRect &r)
{
    const double hw = r.w / 2;
    const double hh = r.h / 2;
    const double nx = -r.uy;
    const double ny = r.ux;
    return {OcrPoint {r.cx - r.ux * hw - nx * hh, r.cy - r.uy * hw - ny * hh},
        OcrPoint {r.cx + r.ux * hw - nx * hh, r.cy + r.uy * hw - ny * hh},
        OcrPoint {r.cx + r.ux * hw + nx * hh, r.cy + r.uy * hw + ny * hh},
        OcrPoint {r.cx - r.ux * hw + nx * hh, r.cy - r.uy * hw + ny * hh}};
}

}  // namespace

// Averages the map over the pixels whose centres lie in the tilted rectangle, walking only its
// bounding box clipped to the map. With no such pixel the result is 0, which quelMapRects rejects
// as too weak.
double quelMeanInside(std::span<const float> map, int W, int H, const QuelRect &rect)
{
    if (W <= 0 || H <= 0) {
        return 0;
    }
    const Quad c = cornersOf(rect);
    double minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (const OcrPoint &p : c) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const int x0 = std::clamp(static_cast<int>(std::floor(minX)), 0, W - 1);
    const int x1 = std::clamp(static_cast<int>(std::ceil(maxX)), 0, W - 1);
    const int y0 = std::clamp(static_cast<int>(std::floor(minY)), 0, H - 1);
    const int y1 = std::clamp(static_cast<int>(std::ceil(maxY)), 0, H - 1);
    // Inside: on the inner side of all four edges, points on an edge line included.
    const auto inside = [&c](double px, double py) {
        // The sign of k tells the side of an edge. Only mixed signs mean outside, so the test
        // works for either direction of the corners.
        bool neg = false;
        bool pos = false;
        for (int i = 0; i < 4; ++i) {
            const OcrPoint &a = c[static_cast<std::size_t>(i)];
            const OcrPoint &b = c[static_cast<std::size_t>((i + 1) % 4)];
            const double k = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
            neg = neg || k < -1e-9;
            pos = pos || k > 1e-9;
        }
        return !(neg && pos);
    };
    double sum = 0;
    qint64 count = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * W + x;
            if (i < map.size() && inside(x + 0.5, y + 0.5)) {
                sum += map[i];
                ++count;
            }
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : 0;
}

// Turns regions of the map into quads in image pixels. A region that fails a check leaves no
// entry, so the result does not line up with regions by index.
std::vector<Quad> quelMapRects(std::span<const float> map, int W, int H,
    const std::vector<std::vector<OcrPoint>> &regions, int imageWidth, int imageHeight)
{
    std::vector<Quad> quads;
    for (const auto &points : regions) {
        QuelRect r = quelMinAreaRect(quelHull(points));
        // Sizes run between pixel coordinates, so an upright region four pixels across measures 3
        // and is the thinnest that stays.
        if (std::min(r.w, r.h) < 3) {
            continue;
        }
        // Scored before the rectangle grows, since growth would bring the region's surroundings
        // into the mean.
        if (quelMeanInside(map, W, H, r) < 0.5) {
            continue;
        }
        // Each edge moves out by area * 1.6 / perimeter, so both sides gain twice that. At 100 x
        // 20 this is 3200 / 240 = 13.3 per edge, and the rectangle becomes about 126.7 x 46.7.
        const double d = 2 * (r.w * r.h * 1.6) / (2 * (r.w + r.h));
        r.w += d;
        r.h += d;
        if (std::min(r.w, r.h) < 5) {
            continue;
        }
        Quad q = cornersOf(r);
        for (OcrPoint &p : q) {
            // The axes have separate factors because quelDetSize rounds them separately. The far
            // limit is the image size itself, not the last pixel.
            p.x = std::clamp(std::round(p.x * imageWidth / W), 0.0, static_cast<double>(imageWidth));
            p.y = std::clamp(std::round(p.y * imageHeight / H), 0.0, static_cast<double>(imageHeight));
        }
        quads.push_back(quelOrder(q));
    }
    return quads;
}

// Splits the corners by x into a left and a right pair, then each pair by y. quelLine and quelSort
// count on the resulting order: top left, top right, bottom right, bottom left. The diamond (10,
// 0), (20, 10), (10, 20), (0, 10) gets (10, 0) as top left and (0, 10) as bottom left.
Quad quelOrder(Quad c)
{
    std::stable_sort(c.begin(), c.end(), [](const OcrPoint &a, const OcrPoint &b) { return a.x < b.x; });
    // Of each pair the one with the larger y is below; on equal y the second of the pair is the upper one.
    const bool leftSecondLower = c[1].y > c[0].y;
    const OcrPoint topLeft = leftSecondLower ? c[0] : c[1];
    const OcrPoint bottomLeft = leftSecondLower ? c[1] : c[0];
    const bool rightSecondLower = c[3].y > c[2].y;
    const OcrPoint topRight = rightSecondLower ? c[2] : c[3];
    const OcrPoint bottomRight = rightSecondLower ? c[3] : c[2];
    return {topLeft, topRight, bottomRight, bottomLeft};
}

// Orders boxes by their top-left corner in rows, left to right. Sorting by y alone puts (200, 50)
// before (20, 56); the second pass moves a box ahead of its neighbour while their tops differ by
// less than 10 and it lies further left, so (20, 56) goes first.
std::vector<Quad> quelSort(std::vector<Quad> quads)
{
    std::stable_sort(quads.begin(), quads.end(),
        [](const Quad &a, const Quad &b) { return a[0].y < b[0].y || (a[0].y == b[0].y && a[0].x < b[0].x); });
    for (std::size_t i = 0; i + 1 < quads.size(); ++i) {
        for (std::size_t j = i + 1; j > 0; --j) {
            Quad &current = quads[j - 1];
            Quad &next = quads[j];
            if (std::abs(next[0].y - current[0].y) < 10 && next[0].x < current[0].x) {
                std::swap(current, next);
            } else {
                break;
            }
        }
    }
    return quads;
}

// The mask only serves to find regions; their score comes from the raw map, so both are passed
// along.
std::vector<Quad> quelBoxes(std::span<const float> map, int W, int H, int imageWidth, int imageHeight)
{
    const std::vector<std::uint8_t> mask = quelMask(map, W, H);
    return quelSort(quelMapRects(map, W, H, quelComponents(mask, W, H), imageWidth, imageHeight));
}

// Chooses how a quad is fed to the recogniser at height 48. The width that keeps the proportions
// goes into the narrowest of 320, 640 and 960 that holds it: a 200 x 25 line needs 384, so
// warpWidth is 384 and inputWidth 640. A 1000 x 20 line would need 2400 and is squeezed to 960.
QuelLine quelLine(const Quad &q)
{
    // The lower limit of 1 keeps a collapsed quad from causing a division by zero below.
    const auto side = [](double v) { return std::clamp(static_cast<int>(std::trunc(v)), 1, 16384); };
    const int w = side(std::max(dist(q[0], q[1]), dist(q[3], q[2])));
    const int h = side(std::max(dist(q[0], q[3]), dist(q[1], q[2])));
    QuelLine line;
    const bool vertical = static_cast<double>(h) / w >= 1.5;
    const int longer = vertical ? h : w;
    const int shorter = vertical ? w : h;
    const int need = static_cast<int>(std::ceil(static_cast<double>(longer) * 48.0 / shorter));
    line.inputWidth = 960;
    for (const int width : {320, 640, 960}) {
        if (width >= need) {
            line.inputWidth = width;
            break;
        }
    }
    line.warpWidth = std::max(1, std::min(need, line.inputWidth));
    // A vertical line is read along its length, from its old top-right corner.
    line.corners = vertical ? Quad {q[1], q[2], q[3], q[0]} : q;
    return line;
}

// Measures the first edge after quelLine's turn, in degrees above -90 and up to 90. An upright
// vertical line is read down its right side and gives 90; an edge at 180 becomes 0.
double quelLineAngle(const Quad &quad)
{
    const Quad c = quelLine(quad).corners;
    double a = std::atan2(c[1].y - c[0].y, c[1].x - c[0].x) * 180.0 / std::numbers::pi;
    while (a > 90) {
        a -= 180;
    }
    while (a <= -90) {
        a += 180;
    }
    return a;
}

OcrRect quelBounds(const Quad &q)
{
    OcrRect r {q[0].x, q[0].y, q[0].x, q[0].y};
    for (const OcrPoint &p : q) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

}  // namespace quel_reader

namespace paddle_eyes {

// Fills three planes, one after another, from a single grey plane; they differ only in mean and
// deviation. The resized plane is read again for each channel, so scratch and output must not
// share memory.
DetInput quelDetPreprocess(const GrayImage &image, const FloatAllocator &output, const FloatAllocator &scratch)
{
    const DetSize size = quel_reader::quelDetSize(image.width, image.height);
    const std::size_t plane = static_cast<std::size_t>(size.W) * static_cast<std::size_t>(size.H);
    std::span<float> resized = scratch(plane);
    resizeGray(image, size.W, size.H, resized, 0, 0, image.width, image.height);
    std::span<float> out = output(3 * plane);
    if (out.size() < 3 * plane) {
        throw OcrError(QStringLiteral("detector input %1 floats, needs %2").arg(out.size()).arg(3 * plane));
    }
    static constexpr float mean[3] = {0.485f, 0.456f, 0.406f};
    static constexpr float stdev[3] = {0.229f, 0.224f, 0.225f};
    for (std::size_t c = 0; c < 3; ++c) {
        float *dst = out.data() + c * plane;
        for (std::size_t i = 0; i < plane; ++i) {
            // Grey levels are rounded to whole numbers first. In the first channel 0 becomes
            // -0.485 / 0.229 = -2.12 and 255 becomes 2.25.
            dst[i] = (std::round(resized[i]) / 255.0f - mean[c]) / stdev[c];
        }
    }
    return DetInput {out.first(3 * plane), size.W, size.H};
}

}  // namespace paddle_eyes

std::optional<GrayImage> PaddleEyes::_armGray(const InputImage &image, LaneBuffers &lane)
{
    if (!_detector) {
        return std::nullopt;
    }
    return _laneGray(image, lane);
}

// Warps one quad to 48 rows, runs the recogniser on it and decodes the output. The arguments are
// taken by value so that they live on in the coroutine while it is suspended; self does the same
// for this object.
QCoro::Task<RecText> PaddleEyes::_recogniseQuel(GrayImage image, std::shared_ptr<LaneBuffers> lane, Quad quad)
{
    auto self = shared_from_this();
    auto recogniser = _recogniser;
    auto keys = _keys;
    if (!recogniser || !keys) {
        throw OcrError(QStringLiteral("the reader has no recogniser session"));
    }
    const QuelLine line = quel_reader::quelLine(quad);
    const std::vector<float> warped = paddle_eyes::warpQuad(image, line.corners, line.warpWidth);
    const int P = line.inputWidth;
    const int n = line.warpWidth;
    const std::size_t count = static_cast<std::size_t>(P) * 144;
    std::span<float> input = lane->native(count);
    // Only the first n of P columns are written below; the rest must be 0, which stands for
    // mid-grey, and not what the buffer held before.
    std::fill(input.begin(), input.end(), 0.0f);
    for (int j = 0; j < 48; ++j) {
        const float *src = warped.data() + static_cast<std::size_t>(j) * n;
        float *c0 = input.data() + static_cast<std::size_t>(j) * P;
        for (int k = 0; k < n; ++k) {
            c0[k] = (std::round(src[k]) - 127.5f) / 127.5f;
        }
        // The other two channels get the same row, one and two planes of 48 * P floats further on.
        for (std::size_t c = 1; c < 3; ++c) {
            std::copy_n(c0, n, c0 + c * 48 * static_cast<std::size_t>(P));
        }
    }
    auto run = _runLean(recogniser, lane, count, {1, 3, 48, P}, 1);
    const std::span<const float> out = co_await run;
    // One class more than there are keys, for the blank of CTC. With 99 keys, an output of 4000
    // floats is 40 steps of 100 classes.
    const int C = static_cast<int>(keys->size()) + 1;
    const int T = static_cast<int>(out.size() / static_cast<std::size_t>(C));
    co_return paddle_eyes::ctcDecodeFull(out, T, C, *keys);
}

// Runs the detector on the whole image, lets the plan label the boxes found, then reads the
// labelled ones one by one. Once detection succeeds, each box goes into the scan in the order of
// quelBoxes, whether read or not.
QCoro::Task<CardScan> PaddleEyes::_readCardQuel(InputImage image, CardPlan plan, std::shared_ptr<LaneBuffers> lane)
{
    auto self = shared_from_this();
    const std::optional<GrayImage> gray = _armGray(image, *lane);
    if (!gray) {
        co_return _emptyScan();
    }
    QElapsedTimer timer;
    timer.start();
    const FloatAllocator native = [lane](std::size_t n) { return lane->native(n); };
    const FloatAllocator scratch = [lane](std::size_t n) { return lane->scratch(n); };
    const DetInput input = paddle_eyes::quelDetPreprocess(*gray, native, scratch);
    const std::size_t plane = static_cast<std::size_t>(input.W) * static_cast<std::size_t>(input.H);
    auto run = _runLean(_detector, lane, 3 * plane, {1, 3, input.H, input.W}, 0);
    const std::span<const float> map = co_await run;
    // quelMask would take missing values as unmarked, so a short output is refused here rather
    // than read as a partly empty map.
    if (map.size() < plane) {
        throw OcrError(QStringLiteral("detector output %1 values, needs %2").arg(map.size()).arg(plane));
    }
    const std::vector<Quad> quads = quel_reader::quelBoxes(map, input.W, input.H, gray->width, gray->height);
    std::vector<OcrRect> rects;
    rects.reserve(quads.size());
    // rects[j] belongs to quads[j], and the plan's labels are matched by the same index.
    for (const Quad &q : quads) {
        rects.push_back(quel_reader::quelBounds(q));
    }
    CardScan scan = _emptyScan();
    scan.width = gray->width;
    scan.height = gray->height;
    // Rounded to the nearest millisecond: 1.5 ms gives 2. The time covers preparation, detector
    // and box search, but neither the grey conversion before them nor the plan after.
    scan.detMs = (timer.nsecsElapsed() + 500'000) / 1'000'000;
    const CardReadPlan decided = plan ? plan(rects, gray->width, gray->height) : CardReadPlan {};
    scan.layout = decided.layout;
    timer.restart();
    for (std::size_t j = 0; j < quads.size(); ++j) {
        CardBox box;
        box.rect = rects[j];
        box.angle = quel_reader::quelLineAngle(quads[j]);
        box.quad = quads[j];
        const std::optional<QString> label = j < decided.labels.size() ? decided.labels[j] : std::nullopt;
        // A box without a label, under one pixel in size, or met without a recogniser keeps its
        // place and angle but gets no text. Labels may be fewer than quads; the rest count as
        // unlabelled.
        if (!label || box.rect.width() < 1 || box.rect.height() < 1 || !_recogniser) {
            scan.boxes.push_back(std::move(box));
            continue;
        }
        box.label = label;
        auto recTask = _recogniseQuel(*gray, lane, quads[j]);
        const RecText r = co_await recTask;
        if (r.mean >= 0.5 && !r.text.trimmed().isEmpty()) {
            box.text = r.text;
        }
        // Stored even when the text was withheld as weak or blank.
        box.confidence = r.mean;
        box.minConfidence = r.lowest;
        scan.boxes.push_back(std::move(box));
    }
    scan.recMs = (timer.nsecsElapsed() + 500'000) / 1'000'000;
    co_return scan;
}

}  // namespace tandrel
