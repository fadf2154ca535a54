// Detector steps: input sizes, components on hand-made maps, slant, line boxes and reading order.
#include "app/recognition/paddle/paddle_eyes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tandrel {
namespace {

using paddle_eyes::DetSize;

// Covers both limits, the rounding and the floor of 32.
TEST(DetSize, ScalesTheLongerSideAndRoundsToMultiplesOf32)
{
    struct Case {
        int w, h;
        bool capped;
        DetSize want;
    };
    // Uncapped, 1280 x 720 is under the limit of 1536 and only rounds: 720 / 32 = 22.5 goes up to
    // 23, giving 736, where the capped case gives 544.
    const Case cases[] = {
        {1280, 720, true, {960, 544}},
        {1920, 1080, true, {960, 544}},
        {720, 1280, true, {544, 960}},
        {640, 480, true, {640, 480}},
        {100, 50, true, {96, 64}},
        {10, 10, true, {32, 32}},
        {1280, 720, false, {1280, 736}},
        {1920, 1080, false, {1536, 864}},
        {2000, 1000, false, {1536, 768}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(paddle_eyes::detSize(c.w, c.h, c.capped), c.want) << c.w << "x" << c.h << " capped " << c.capped;
    }
}

// A W x H map with rectangles of given probability painted on zero.
struct MapBuilder {
    int W, H;
    std::vector<float> p;
    MapBuilder(int w, int h)
        : W(w)
        , H(h)
        , p(static_cast<std::size_t>(w) * h, 0.0f)
    {
    }
    // Paints columns x0 to x1 and rows y0 to y1, ends exclusive, and returns the builder for
    // chaining. Nothing is checked against the map, so the rectangle must lie inside it.
    MapBuilder &fill(int x0, int y0, int x1, int y1, float v)
    {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                p[static_cast<std::size_t>(y) * W + x] = v;
            }
        }
        return *this;
    }
    // Passes no work arrays, so each call starts from fresh ones.
    std::vector<Box> boxes() const { return paddle_eyes::detBoxes(p, W, H); }
};

// Each case paints one bar 25 columns wide, so height and probability alone decide whether it
// stays.
TEST(DetBoxes, KeepsComponentsByHeightAndScore)
{
    struct Case {
        const char *what;
        int rows;
        float prob;
        std::size_t boxes;
    };
    // 0.3f fails because the pixel threshold is strict, while 0.6f passes because the mean may
    // equal its limit.
    const Case cases[] = {
        {"two rows high is dropped", 2, 0.9f, 0},
        {"one row high is dropped", 1, 0.9f, 0},
        {"three rows high is kept", 3, 0.9f, 1},
        {"mean of exactly 0.6 passes", 4, 0.6f, 1},
        {"mean below 0.6 is dropped", 4, 0.59f, 0},
        {"0.3 is not text", 4, 0.3f, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MapBuilder(40, 20).fill(5, 5, 30, 5 + c.rows, c.prob).boxes().size(), c.boxes) << c.what;
    }
}

TEST(DetBoxes, MeanOfMixedPixelsAtExactlyPointSixPasses)
{
    // Half 0.5, half 0.7: the mean is 0.6 within the map's float precision.
    MapBuilder m(40, 20);
    // In double the mean falls just under 0.6, halfway between two floats, and rounds to 0.6f; a
    // comparison in double would drop this box.
    m.fill(0, 5, 20, 9, 0.5f).fill(20, 5, 40, 9, 0.7f);
    EXPECT_EQ(m.boxes().size(), 1u);
}

// The two columns at 0.3f count as background, and the fill reaches only direct and diagonal
// neighbours, so it cannot jump the gap.
TEST(DetBoxes, PixelsOfExactlyPointThreeSplitComponents)
{
    MapBuilder m(40, 20);
    m.fill(2, 5, 12, 10, 0.9f).fill(12, 5, 14, 10, 0.3f).fill(14, 5, 30, 10, 0.9f);
    EXPECT_EQ(m.boxes().size(), 2u);
}

// The first bar sits in the top left corner, so left and top clip to 0 while right and bottom grow
// by the full reach of about 2.67.
TEST(DetBoxes, ExpandsByReachAndClipsAtTheMapEdge)
{
    MapBuilder m(50, 20);
    m.fill(0, 0, 20, 4, 0.8f);
    const auto boxes = m.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const Box &b = boxes[0];
    EXPECT_DOUBLE_EQ(b.reach, 20.0 * 4 * 1.6 / ((20 + 4) * 2.0));
    EXPECT_DOUBLE_EQ(b.left, 0);
    EXPECT_DOUBLE_EQ(b.top, 0);
    EXPECT_DOUBLE_EQ(b.right, 20 + b.reach);
    EXPECT_DOUBLE_EQ(b.bottom, 4 + b.reach);
    EXPECT_NEAR(b.score, 0.8, 1e-6);

    MapBuilder edge(20, 10);
    // Reach here is 10 * 4 * 1.6 / 28, about 2.29, which would carry both edges past the 20 x 10
    // map.
    edge.fill(10, 6, 20, 10, 0.9f);
    const auto clipped = edge.boxes();
    ASSERT_EQ(clipped.size(), 1u);
    EXPECT_DOUBLE_EQ(clipped[0].right, 20);
    EXPECT_DOUBLE_EQ(clipped[0].bottom, 10);
}

TEST(DetBoxes, NothingAboveThresholdGivesNoBoxes)
{
    MapBuilder m(30, 30);
    // Just under the pixel threshold over the whole map, so no fill starts at all.
    m.fill(0, 0, 30, 30, 0.29f);
    EXPECT_TRUE(m.boxes().empty());
}

// The larger map comes first, so the second call fits in the storage already there. The small
// map's two bars also show that flags left by the first call do not hide pixels.
TEST(DetBoxes, WorkArraysAreReusedAcrossMaps)
{
    DetBoxWork work;
    MapBuilder big(60, 40);
    big.fill(5, 5, 50, 10, 0.9f);
    EXPECT_EQ(paddle_eyes::detBoxes(big.p, big.W, big.H, &work).size(), 1u);
    const auto *flags = work.seenFlags.data();
    MapBuilder small(30, 20);
    small.fill(1, 1, 20, 5, 0.9f).fill(1, 10, 20, 15, 0.9f);
    EXPECT_EQ(paddle_eyes::detBoxes(small.p, small.W, small.H, &work).size(), 2u);
    // An unchanged address shows that the flags were cleared in place, not reallocated.
    EXPECT_EQ(work.seenFlags.data(), flags);
}

// Two ways to angle 0: a bar with a clear but horizontal axis, and shapes without an axis. Neither
// gets a line rect, because lineRectOf returns nothing at angle 0.
TEST(ComponentAngle, LevelBarsAndBlobsAreLevel)
{
    MapBuilder bar(60, 20);
    bar.fill(5, 5, 55, 10, 0.9f);
    const auto level = bar.boxes();
    ASSERT_EQ(level.size(), 1u);
    // Exact equality holds because the bar's sums give a covariance of exactly 0 between x and y.
    EXPECT_EQ(level[0].angle, 0);
    EXPECT_FALSE(level[0].lineRect.has_value());

    // A disc: no clear direction.
    MapBuilder disc(40, 40);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            if ((x - 20) * (x - 20) + (y - 20) * (y - 20) <= 100) {
                disc.p[static_cast<std::size_t>(y) * 40 + x] = 0.9f;
            }
        }
    }
    const auto round = disc.boxes();
    ASSERT_EQ(round.size(), 1u);
    EXPECT_EQ(round[0].angle, 0);
    // A single pixel returns before any variance is worked out.
    EXPECT_EQ(paddle_eyes::componentAngle(1, 3, 3, 9, 9, 9), 0);
}

// The bar is drawn column by column with whole-pixel steps, so the results are compared within
// tolerances.
TEST(ComponentAngle, SlantedBarGivesItsAngleAndALineRect)
{
    // A bar 4 px thick rising along y = x * tan(10 deg) downwards to the right.
    MapBuilder m(120, 60);
    const double t = std::tan(10 * M_PI / 180);
    for (int x = 10; x < 110; ++x) {
        // The offset runs from 2 at x = 10 to 19 at x = 109, so the lowest painted row is 32 and
        // the bar stays inside the 60 rows.
        const int y0 = 10 + static_cast<int>(std::lround(x * t));
        m.fill(x, y0, x + 1, y0 + 4, 0.9f);
    }
    const auto boxes = m.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0].angle, 10, 1.0);
    ASSERT_TRUE(boxes[0].lineRect.has_value());
    // 100 columns at 10 degrees are about 101.5 pixels along the line.
    EXPECT_NEAR(boxes[0].lineRect->length, 100 / std::cos(10 * M_PI / 180), 4);
    EXPECT_NEAR(boxes[0].lineRect->thickness, 4, 1.5);
}

// Builds a box 10 wide around a vertical centre; the sort looks at its edges only.
Box boxAt(double left, double centre, double height)
{
    Box b;
    b.left = left;
    b.right = left + 10;
    b.top = centre - height / 2;
    b.bottom = centre + height / 2;
    return b;
}

// Both lists are passed out of order, and the two centre distances lie on either side of the limit
// of 5, half the height.
TEST(SortBoxes, RowsByCentreThenLeftToRight)
{
    // Centres 4 apart, heights 10: one row, ordered by left.
    auto same = paddle_eyes::sortBoxes({boxAt(50, 20, 10), boxAt(10, 24, 10)});
    EXPECT_EQ(same[0].left, 10);
    EXPECT_EQ(same[1].left, 50);
    // Centres 5 apart: the upper box comes first whatever its left.
    auto rows = paddle_eyes::sortBoxes({boxAt(10, 25, 10), boxAt(50, 20, 10)});
    EXPECT_EQ(rows[0].left, 50);
    EXPECT_EQ(rows[1].left, 10);
}

// Angles must lie between 1 and 15 degrees either way, and the length must be at least three times
// the thickness.
TEST(SlantOf, StraightensOnlyModeratelySlantedLongLines)
{
    struct Case {
        double angle;
        double length, thickness;
        bool straightened;
    };
    // A length of 40 passes with thickness 10, which needs 30, and fails with 14, which needs 42.
    const Case cases[] = {
        {0.5, 40, 10, false},
        {20, 40, 10, false},
        {5, 40, 10, true},
        {5, 40, 14, false},
        {-5, 40, 10, true},
    };
    for (const Case &c : cases) {
        Box b;
        b.angle = c.angle;
        b.lineRect = LineRect {0, 0, 40, 3, 0, 10, c.length, c.thickness};
        // Unit scales leave the angle as it is, so each case tests straightens with its own
        // number.
        const auto slant = paddle_eyes::slantOf(b, 1, 1);
        EXPECT_NEAR(slant.angle, c.angle, 1e-9);
        EXPECT_EQ(slant.along.has_value(), c.straightened) << c.angle << " " << c.thickness;
    }
    Box scaled;
    scaled.angle = 10;
    scaled.lineRect = LineRect {1, 2, 3, 4, 5, 6, 40, 10};
    const auto s = paddle_eyes::slantOf(scaled, 2, 0.5);
    EXPECT_NEAR(s.angle, std::atan2(std::sin(10 * M_PI / 180) * 0.5, std::cos(10 * M_PI / 180) * 2) * 180 / M_PI, 1e-9);
    ASSERT_TRUE(s.along.has_value());
    // Every x is doubled and every y halved, in the corner order of the line rect.
    EXPECT_EQ(*s.along, (LineQuad {2, 1, 6, 2, 10, 3}));
}

// At equal size each sample falls on a pixel centre and returns the source value unchanged.
TEST(ResizeGray, SamplesPixelCentresAndRejectsEmptyImages)
{
    const std::vector<std::uint8_t> px {0, 100, 200, 50};
    const GrayImage img = GrayImage::view(2, 2, px.data());
    std::vector<float> same(4);
    paddle_eyes::resizeGray(img, 2, 2, same, 0, 0, 2, 2);
    EXPECT_EQ(same, (std::vector<float> {0, 100, 200, 50}));
    std::vector<float> one(1);
    paddle_eyes::resizeGray(img, 1, 1, one, 0, 0, 2, 2);
    // The one output pixel samples position 0.5, 0.5, an equal blend of all four, 87.5.
    EXPECT_FLOAT_EQ(one[0], (0 + 100 + 200 + 50) / 4.0f);
    EXPECT_THROW(paddle_eyes::resizeGray(GrayImage {}, 1, 1, one, 0, 0, 1, 1), OcrError);
}

// 64 x 32 already consists of multiples of 32, so no size changes, and a white image stays 255
// after resampling. The allocators use separate vectors, since the scratch plane is still read
// while the output fills.
TEST(DetPreprocess, NormalisesEachChannelFromTheSameGrey)
{
    std::vector<std::uint8_t> px(64 * 32, 255);
    const GrayImage img = GrayImage::view(64, 32, px.data());
    std::vector<float> out, scratch;
    const auto input = paddle_eyes::detPreprocess(
        img, true,
        [&](std::size_t n) {
            out.resize(n);
            return std::span<float>(out);
        },
        [&](std::size_t n) {
            scratch.resize(n);
            return std::span<float>(scratch);
        });
    EXPECT_EQ(input.W, 64);
    EXPECT_EQ(input.H, 32);
    ASSERT_EQ(out.size(), 3u * 64 * 32);
    EXPECT_NEAR(out[0], (1 - 0.485) / 0.229, 1e-5);
    EXPECT_NEAR(out[64 * 32], (1 - 0.456) / 0.224, 1e-5);
    // The third plane starts at 2 * 64 * 32; any pixel in it would do, as the image is uniform.
    EXPECT_NEAR(out[2 * 64 * 32 + 5], (1 - 0.406) / 0.225, 1e-5);
}

}  // namespace
}  // namespace tandrel
