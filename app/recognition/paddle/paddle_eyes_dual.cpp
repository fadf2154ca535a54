// The dual-crop card read: the detector over two overlapping bands of the card, so that small text gets
// more detector pixels, and the merge of the two box lists across the overlap.
#include "app/recognition/paddle/paddle_eyes.h"

#include "app/recognition/core/model_session.h"
#include "app/recognition/paddle/read_lanes.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace tandrel {
namespace paddle_eyes {

// The top band covers the first 62% of the rows and the bottom band the last 62%, so they share
// about 24% in the middle. A line shorter than that overlap fits whole into at least one band. For
// 720 rows the bands are 0 to 446 and 274 to 720.
std::array<RowBand, 2> dualHalves(int h)
{
    return {RowBand {0, static_cast<int>(std::round(0.62 * h))}, RowBand {static_cast<int>(std::round(0.38 * h)), h}};
}

// Tells whether a line is worth reading along its slant: it needs a line rect, 1 to 15 degrees
// either way, and a length of at least three thicknesses. The angle must be the one in image
// pixels, as unequal map scales change it. slantOf relies on the lineRect test here before it
// dereferences the rect.
bool straightens(const Box &box, double imageAngle)
{
    const double mag = std::abs(imageAngle);
    return box.lineRect && mag >= 1 && mag <= 15 && box.lineRect->length >= 3 * box.lineRect->thickness;
}

// Moves a box from a band's map to whole-image pixels: scale first, then add the band's first row
// to the y values alone.
HalfBox halfBoxOf(const Box &box, int firstRow, int half, double sx, double sy)
{
    HalfBox out;
    const BoxSlant slant = slantOf(box, sx, sy);
    out.angle = slant.angle;
    if (slant.along) {
        LineQuad q = *slant.along;
        q.y0 += firstRow;
        q.y1 += firstRow;
        q.y2 += firstRow;
        out.along = q;
    }
    out.rect = OcrRect {box.left * sx, box.top * sy + firstRow, box.right * sx, box.bottom * sy + firstRow};
    out.score = box.score;
    // Scaled by sy because the merge compares reach with vertical distances to the cuts.
    out.reach = box.reach * sy;
    out.half = half;
    return out;
}

// Decides whether boxes from the two bands show the same line. Either they share at least half of
// their joint area, or they overlap by half the narrower width with centres no further apart than
// half the lower height. The second rule catches copies of different length, such as when one band
// found only part of a line.
bool dualSameLine(const OcrRect &a, const OcrRect &b)
{
    const double ix = std::min(a.right, b.right) - std::max(a.left, b.left);
    if (ix <= 0) {
        return false;
    }
    const double iy = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const double inter = iy > 0 ? ix * iy : 0;
    const double uni = a.width() * a.height() + b.width() * b.height() - inter;
    // Two boxes without area have a union of 0, and the check avoids that division.
    if (uni > 0 && inter / uni >= 0.5) {
        return true;
    }
    if (ix < 0.5 * std::min(a.width(), b.width())) {
        return false;
    }
    const double centres = std::abs((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2);
    return centres <= 0.5 * std::min(a.height(), b.height());
}

// Joins the bands' lists so that a line in the overlap appears once. Boxes that may have been cut
// give way to a whole copy, the remaining duplicates are settled by distance from the cut and then
// by score, and the survivors are put in reading order. topSeam is the bottom band's first row and
// bottomSeam the top band's end.
std::vector<HalfBox> mergeDualBoxes(
    const std::vector<HalfBox> &top, const std::vector<HalfBox> &bottom, int topSeam, int bottomSeam)
{
    // Distance from a box to the edge where its own band was cut: the upper edge for band 1, the
    // lower edge for band 0.
    const auto gap = [topSeam, bottomSeam](
                         const HalfBox &b) { return b.half == 1 ? b.rect.top - topSeam : bottomSeam - b.rect.bottom; };
    // Within one reach of the cut, part of the text may lie beyond it.
    const auto touches = [&gap](const HalfBox &b) { return gap(b) <= b.reach; };
    const auto overlaps = [](const OcrRect &a, const OcrRect &b) {
        return a.right > b.left && b.right > a.left && a.bottom > b.top && b.bottom > a.top;
    };
    // Any overlap with an uncut box of the other band is enough. A cut box without such a twin
    // stays, so its text is not lost.
    const auto hasWholeTwin = [&](const HalfBox &b, const std::vector<HalfBox> &others) {
        return std::any_of(
            others.begin(), others.end(), [&](const HalfBox &o) { return !touches(o) && overlaps(b.rect, o.rect); });
    };
    std::vector<HalfBox> kept;
    for (const HalfBox &b : top) {
        if (!(touches(b) && hasWholeTwin(b, bottom))) {
            kept.push_back(b);
        }
    }
    for (const HalfBox &b : bottom) {
        if (!(touches(b) && hasWholeTwin(b, top))) {
            kept.push_back(b);
        }
    }
    // Puts the copy farther from its cut first, since the loop below keeps the first of a pair. On
    // a complete tie the stable sort leaves the top band ahead.
    std::stable_sort(kept.begin(), kept.end(), [&gap](const HalfBox &a, const HalfBox &b) {
        const double ga = gap(a);
        const double gb = gap(b);
        if (ga != gb) {
            return ga > gb;
        }
        return a.score > b.score;
    });
    std::vector<HalfBox> taken;
    for (const HalfBox &b : kept) {
        // Compares across bands only; two boxes that one band found separately both stay, however
        // close they are.
        const bool twin = std::any_of(taken.begin(), taken.end(),
            [&b](const HalfBox &t) { return t.half != b.half && dualSameLine(t.rect, b.rect); });
        if (!twin) {
            taken.push_back(b);
        }
    }
    // Reading order of the rects; each stand-in box carries its index in `reach`.
    std::vector<Box> order;
    order.reserve(taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
        Box stand;
        stand.left = taken[i].rect.left;
        stand.top = taken[i].rect.top;
        stand.right = taken[i].rect.right;
        stand.bottom = taken[i].rect.bottom;
        stand.reach = static_cast<double>(i);
        order.push_back(stand);
    }
    std::vector<HalfBox> out;
    out.reserve(taken.size());
    for (const Box &b : sortBoxes(std::move(order))) {
        out.push_back(taken[static_cast<std::size_t>(b.reach)]);
    }
    return out;
}

// Runs the detector on the top band, then on the bottom one, and merges the results. The bands go
// strictly one after the other because both are prepared in the buffers from `native` and
// `scratch`, and the second would overwrite the first's input. The parameters are taken by value
// so that they live in the coroutine frame across the awaits.
QCoro::Task<DualBoxes> detectDualBoxes(GrayImage image, DetRunner runner, FloatAllocator native, FloatAllocator scratch)
{
    QElapsedTimer timer;
    timer.start();
    const std::array<RowBand, 2> bands = dualHalves(image.height);
    std::array<std::vector<HalfBox>, 2> lists;
    for (int half = 0; half < 2; ++half) {
        const RowBand band = bands[static_cast<std::size_t>(half)];
        const DetInput input = detPreprocessRows(image, band.first, band.end, native, scratch, true);
        auto run = runner(input);
        const std::vector<float> map = co_await run;
        const std::vector<Box> boxes = detBoxes(map, input.W, input.H);
        const double sx = static_cast<double>(image.width) / input.W;
        // From the band's height, not the image's: the map covers this band alone.
        const double sy = static_cast<double>(band.end - band.first) / input.H;
        for (const Box &b : boxes) {
            lists[static_cast<std::size_t>(half)].push_back(halfBoxOf(b, band.first, half, sx, sy));
        }
    }
    DualBoxes out;
    out.boxes = mergeDualBoxes(lists[0], lists[1], bands[1].first, bands[0].end);
    // Adding half a millisecond before the division rounds to the nearest: 1,499,999 ns gives 1
    // and 1,500,000 gives 2. The time includes both detector waits.
    out.ms = (timer.nsecsElapsed() + 500'000) / 1'000'000;
    co_return out;
}

}  // namespace paddle_eyes

// Reads a card in three steps: boxes from both bands, a plan that labels them, then recognition of
// the labelled ones. Every box found is returned, with text only if it was read.
QCoro::Task<CardScan> PaddleEyes::_readCardDual(InputImage image, CardPlan plan, std::shared_ptr<LaneBuffers> lane)
{
    // Keeps the reader alive while the task is suspended.
    auto self = shared_from_this();
    const std::optional<GrayImage> gray = _armGray(image, *lane);
    if (!gray) {
        co_return _emptyScan();
    }
    // A band met after the detector session went (the reader closed) reads as an empty map.
    paddle_eyes::DetRunner runner = [self, lane](DetInput input) -> QCoro::Task<std::vector<float>> {
        // The coroutine is an inner lambda without captures, called with its values as arguments.
        // Arguments are copied into the coroutine frame, whereas captures stay in the closure,
        // which may be gone when the task resumes.
        return [](std::shared_ptr<PaddleEyes> eyes, std::shared_ptr<LaneBuffers> lane,
                   DetInput input) -> QCoro::Task<std::vector<float>> {
            const std::size_t plane = static_cast<std::size_t>(input.W) * static_cast<std::size_t>(input.H);
            // Taken once, so the check and the run use the same session even if the member is
            // cleared meanwhile.
            auto detector = eyes->_detector;
            if (!detector) {
                co_return std::vector<float>(plane, 0.0f);
            }
            // The input's span is not passed on: its three planes already lie in the lane's native
            // buffer, so the lane and the float count are enough.
            auto run = eyes->_runLean(detector, lane, 3 * plane, {1, 3, input.H, input.W}, 0);
            const std::span<const float> map = co_await run;
            if (map.size() < plane) {
                throw OcrError(QStringLiteral("detector output %1 values, needs %2").arg(map.size()).arg(plane));
            }
            co_return std::vector<float>(map.begin(), map.begin() + static_cast<std::ptrdiff_t>(plane));
        }(self, lane, input);
    };
    const FloatAllocator native = [lane](std::size_t n) { return lane->native(n); };
    const FloatAllocator scratch = [lane](std::size_t n) { return lane->scratch(n); };
    auto detect = paddle_eyes::detectDualBoxes(*gray, runner, native, scratch);
    const paddle_eyes::DualBoxes dual = co_await detect;
    std::vector<OcrRect> rects;
    rects.reserve(dual.boxes.size());
    for (const paddle_eyes::HalfBox &b : dual.boxes) {
        rects.push_back(b.rect);
    }
    CardScan scan;
    scan.arm = QStringLiteral("A");
    scan.width = gray->width;
    scan.height = gray->height;
    scan.detMs = dual.ms;
    // The plan sees the rects in reading order, and its labels are matched to boxes by index.
    // Without a plan there are no labels, and no box is read.
    const CardReadPlan decided = plan ? plan(rects, gray->width, gray->height) : CardReadPlan {};
    scan.layout = decided.layout;
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < dual.boxes.size(); ++i) {
        const paddle_eyes::HalfBox &half = dual.boxes[i];
        CardBox box;
        box.rect = half.rect;
        box.angle = half.angle;
        box.along = half.along;
        // The label list may be shorter than the box list; boxes past its end count as unlabelled.
        const std::optional<QString> label = i < decided.labels.size() ? decided.labels[i] : std::nullopt;
        // The session is checked again for each box because it can go away during an await; the
        // remaining boxes then come back without label or text.
        if (!label || box.rect.width() < 1 || box.rect.height() < 1 || !_detector) {
            scan.boxes.push_back(std::move(box));
            continue;
        }
        box.label = label;
        auto recTask = _recognise(*gray, lane, box.rect, half.along);
        // Boxes are read one at a time, as they all use the same lane.
        const RecResult r = co_await recTask;
        box.text = r.text;
        box.confidence = r.mean;
        box.minConfidence = r.lowest;
        box.charConfidences = r.chars;
        scan.boxes.push_back(std::move(box));
    }
    scan.recMs = (timer.nsecsElapsed() + 500'000) / 1'000'000;
    co_return scan;
}

}  // namespace tandrel
