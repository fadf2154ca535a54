// The dual-crop read's bands, same-line test, merge across the overlap and the two-band detection.
#include "app/recognition/paddle/paddle_eyes.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tandrel::paddle_eyes {
namespace {

// 101 rows show the rounding: 62.62 goes up to 63 and 38.38 down to 38.
TEST(DualCrop, Halves)
{
    const struct {
        int h;
        RowBand top, bottom;
    } cases[] = {{100, {0, 62}, {38, 100}}, {101, {0, 63}, {38, 101}}, {720, {0, 446}, {274, 720}}};
    for (const auto &c : cases) {
        const auto bands = dualHalves(c.h);
        EXPECT_EQ(bands[0], c.top) << c.h;
        EXPECT_EQ(bands[1], c.bottom) << c.h;
    }
}

// Each case is set against the same 100 x 20 box, and the cases differ in which of the three tests
// decides.
TEST(DualCrop, SameLine)
{
    // Its height of 20 sets the centre limit to 10. Centres 8 apart pass although the shared area
    // is only about a third of the union; centres 12 apart fail.
    const OcrRect a {0, 0, 100, 20};
    const struct {
        const char *name;
        OcrRect b;
        bool same;
    } cases[] = {
        {"IoU 0.68", {10, 2, 110, 22}, true},
        {"horizontal overlap 40 < 50", {60, 0, 200, 20}, false},
        {"centres 8 apart", {30, 8, 100, 28}, true},
        {"centres 12 apart", {30, 12, 100, 32}, false},
        {"side by side, no overlap", {100, 0, 200, 20}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dualSameLine(a, c.b), c.same) << c.name;
        // The result must not depend on which band's box comes first, since the merge passes them
        // in order of distance from the cut.
        EXPECT_EQ(dualSameLine(c.b, a), c.same) << c.name << " (swapped)";
    }
}

// Builds a box already in image pixels. With the default reach of 3 it counts as cut when it ends
// within 3 rows of its band's seam.
HalfBox half(int band, double left, double top, double right, double bottom, double score = 0.9, double reach = 3)
{
    HalfBox b;
    b.rect = OcrRect {left, top, right, bottom};
    b.score = score;
    b.reach = reach;
    b.half = band;
    return b;
}

// A 100-row image: the top band ends at 62, the bottom band starts at 38.
constexpr int kTopSeam = 38;
// With kTopSeam this leaves rows 38 to 61 as the overlap, the seams that dualHalves gives for 100
// rows.
constexpr int kBottomSeam = 62;

// Follows the merge rule by rule: distance from the cut, score on a tie, cut boxes giving way to
// whole ones, no removal within a band, and the final order.
TEST(DualCrop, MergeAcrossTheOverlap)
{
    const struct {
        const char *name;
        std::vector<HalfBox> top, bottom;
        std::vector<std::pair<int, double>> kept;  // band and top of each kept box, in reading order
    } cases[] = {
        {"a line in the overlap: the copy farther from its cut", {half(0, 10, 45, 90, 52, 0.8)},
            {half(1, 10, 45, 90, 52, 0.9)}, {{0, 45}}},
        {"equally far from the cuts: the higher score", {half(0, 10, 45, 90, 55, 0.8)}, {half(1, 10, 45, 90, 55, 0.9)},
            {{1, 45}}},
        {"cut by the top band's lower edge: only the bottom band's whole copy", {half(0, 10, 55, 90, 62)},
            {half(1, 10, 55, 90, 66)}, {{1, 55}}},
        {"cut by the bottom band's upper edge: only the top band's whole copy", {half(0, 10, 34, 90, 44)},
            {half(1, 10, 38, 90, 44)}, {{0, 34}}},
        {"boxes of one band never remove each other", {half(0, 10, 10, 90, 20), half(0, 12, 11, 92, 21)}, {},
            {{0, 10}, {0, 11}}},
        {"lines outside the overlap stay, in reading order", {half(0, 10, 5, 90, 15)},
            {half(1, 10, 80, 90, 90), half(1, 120, 81, 190, 91)}, {{0, 5}, {1, 80}, {1, 81}}},
    };
    for (const auto &c : cases) {
        const auto merged = mergeDualBoxes(c.top, c.bottom, kTopSeam, kBottomSeam);
        std::vector<std::pair<int, double>> kept;
        for (const HalfBox &b : merged) {
            // Band and top edge are enough to tell the boxes of a case apart.
            kept.emplace_back(b.half, b.rect.top);
        }
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

// Uses different scales for x and y, so that a swapped factor or an offset added to x would show.
TEST(DualCrop, HalfBoxAddsTheBandOffset)
{
    Box box;
    box.left = 10;
    box.top = 4;
    box.right = 50;
    box.bottom = 12;
    box.score = 0.7;
    box.reach = 2;
    const HalfBox b = halfBoxOf(box, 38, 1, 2.0, 0.5);
    // The y values are halved and then moved by 38: 4 becomes 40 and 12 becomes 44, while x is
    // only doubled.
    EXPECT_EQ(b.rect, (OcrRect {20, 40, 100, 44}));
    EXPECT_DOUBLE_EQ(b.reach, 1.0);
    EXPECT_EQ(b.half, 1);
    // The box has not been given a slant yet, so there is no quad.
    EXPECT_FALSE(b.along);
    // A slanted line box is straightened, its quad moved down by the band's first row.
    box.angle = 5;
    box.lineRect = LineRect {10, 4, 50, 7, 9, 12, 40, 8};
    // Unit scales keep the angle at 5, and a length of 40 is more than three times the thickness
    // of 8, so the line qualifies.
    const HalfBox slanted = halfBoxOf(box, 38, 1, 1.0, 1.0);
    ASSERT_TRUE(slanted.along);
    EXPECT_DOUBLE_EQ(slanted.along->y0, 42);
    EXPECT_DOUBLE_EQ(slanted.along->y2, 50);
    EXPECT_TRUE(straightens(box, 5));
    EXPECT_FALSE(straightens(box, 0.5));
    EXPECT_FALSE(straightens(box, 20));
}

// Runs the whole path of preparation, detector, components and merge, with a made-up map in place
// of a real detector's.
TEST(DualCrop, DetectionOverBothBands)
{
    // 200 x 100: each band is 62 rows, prepared at 192 x 64.
    std::vector<std::uint8_t> pixels(200 * 100, 200);
    const GrayImage image = GrayImage::view(200, 100, pixels.data());
    auto native = std::make_shared<std::vector<float>>();
    auto scratch = std::make_shared<std::vector<float>>();
    const FloatAllocator out = [native](std::size_t n) {
        // Grows but never shrinks, so the second band reuses the first band's storage. The two
        // allocators have separate vectors because the resampled grey is read while the output is
        // written.
        native->resize(std::max(native->size(), n));
        return std::span<float>(native->data(), n);
    };
    const FloatAllocator work = [scratch](std::size_t n) {
        scratch->resize(std::max(scratch->size(), n));
        return std::span<float>(scratch->data(), n);
    };
    auto calls = std::make_shared<std::vector<std::pair<int, int>>>();
    // Text only in the bottom band's map: rows 20 to 29, columns 20 to 99.
    const DetRunner bottomOnly = [calls](DetInput input) -> QCoro::Task<std::vector<float>> {
        // The recorder is handed over as an argument, so it is held by the coroutine frame and not
        // by the closure.
        return [](std::shared_ptr<std::vector<std::pair<int, int>>> calls,
                   DetInput input) -> QCoro::Task<std::vector<float>> {
            calls->emplace_back(input.W, input.H);
            std::vector<float> map(static_cast<std::size_t>(input.W) * input.H, 0.0f);
            // The second call is the bottom band, which relies on the bands running in order.
            if (calls->size() == 2) {
                for (int y = 20; y < 30; ++y) {
                    for (int x = 20; x < 100; ++x) {
                        map[static_cast<std::size_t>(y) * input.W + x] = 0.9f;
                    }
                }
            }
            co_return map;
        }(calls, input);
    };
    const DualBoxes found = test::run(detectDualBoxes(image, bottomOnly, out, work));
    // 200 / 32 = 6.25 rounds to 6, so 192, and 62 / 32 = 1.94 rounds to 2, so 64.
    EXPECT_EQ(*calls, (std::vector<std::pair<int, int>> {{192, 64}, {192, 64}}));
    ASSERT_EQ(found.boxes.size(), 1u);
    const HalfBox &b = found.boxes[0];
    EXPECT_EQ(b.half, 1);
    // The painted block is 80 x 10, which gives a reach of about 7.11 map pixels.
    const double reach = 80.0 * 10 * 1.6 / (90 * 2);
    const double sy = 62.0 / 64;
    // About 50.5, more than 12 rows below the cut at 38, so the box does not count as cut.
    EXPECT_NEAR(b.rect.top, (20 - reach) * sy + 38, 1e-9);
    EXPECT_NEAR(b.rect.left, (20 - reach) * 200.0 / 192, 1e-9);
    EXPECT_NEAR(b.reach, reach * sy, 1e-9);

    // A detector gone before the bands run answers empty maps: nothing is found.
    const DetRunner gone = [](DetInput input) -> QCoro::Task<std::vector<float>> {
        return [](DetInput input) -> QCoro::Task<std::vector<float>> {
            co_return std::vector<float>(static_cast<std::size_t>(input.W) * input.H, 0.0f);
        }(input);
    };
    EXPECT_TRUE(test::run(detectDualBoxes(image, gone, out, work)).boxes.empty());
}

}  // namespace
}  // namespace tandrel::paddle_eyes
