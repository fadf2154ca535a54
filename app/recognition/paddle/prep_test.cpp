// Level stretch, fixed-point resize and upscale factor of aim crops.
#include "app/recognition/paddle/prep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// A plane whose sampled bytes (every 8th) run evenly from lo to hi.
std::vector<std::uint8_t> spread(int lo, int hi)
{
    // Each value is followed by seven zero bytes that autoLevels steps over. With four samples per
    // value, 100 to 184 gives 340 samples and a cut of 1, so the first and last value pass the cut
    // at once and come back exactly as lo and hi.
    std::vector<std::uint8_t> plane;
    for (int rep = 0; rep < 4; ++rep) {
        for (int v = lo; v <= hi; ++v) {
            plane.push_back(static_cast<std::uint8_t>(v));
            plane.insert(plane.end(), 7, 0);
        }
    }
    return plane;
}

TEST(AutoLevels, EmptyPlaneIsIdentity)
{
    // With no samples autoLevels returns before it divides by their count, so the text shows the
    // defaults of LumStats.
    const auto levels = prep::autoLevels({});
    EXPECT_EQ(levels.table, prep::identityTable());
    EXPECT_EQ(levels.stats.text(), u"mean 0.0 p0.35 0 p99.65 255 gain 1.00 clipped 0.00% lut=identity"_s);
}

TEST(AutoLevels, StretchesFrom85LevelsApart)
{
    // 184 - 100 is 84, one short of a stretch: lo and hi are still reported, but the table stays
    // the identity.
    const auto narrow = prep::autoLevels(spread(100, 184));
    EXPECT_EQ(narrow.stats.kind, u"identity"_s);
    EXPECT_EQ(narrow.stats.lo, 100);
    EXPECT_EQ(narrow.stats.hi, 184);
    EXPECT_EQ(narrow.table, prep::identityTable());

    // At a distance of 85, c maps to (c - 100) * 255 / 85: 142 gives 126, while 50 gives -150 and
    // 200 gives 300, which are clamped to 0 and 255.
    const auto wide = prep::autoLevels(spread(100, 185));
    EXPECT_EQ(wide.stats.kind, u"stretch"_s);
    EXPECT_EQ(wide.table[100], 0);
    EXPECT_EQ(wide.table[185], 255);
    EXPECT_EQ(wide.table[50], 0);
    EXPECT_EQ(wide.table[200], 255);
    EXPECT_EQ(wide.table[142], (42 * 255) / 85);
    EXPECT_NEAR(wide.stats.gain, 3.0, 1e-12);
}

TEST(AutoLevels, ClippedShareAndPercentileCut)
{
    // 1000 samples: 900 at 128, 100 at 255; the cut (3 samples) leaves lo 128, hi 255.
    std::vector<std::uint8_t> plane(8000, 0);
    for (int i = 0; i < 1000; ++i) {
        // Only sampled positions are set. The mean is (900 * 128 + 100 * 255) / 1000 = 140.7 and
        // the gain 255 / 127, shown as 2.01.
        plane[static_cast<std::size_t>(i) * 8] = i < 900 ? 128 : 255;
    }
    const auto levels = prep::autoLevels(plane);
    EXPECT_EQ(levels.stats.lo, 128);
    EXPECT_EQ(levels.stats.hi, 255);
    EXPECT_NEAR(levels.stats.clipped, 0.1, 1e-12);
    EXPECT_EQ(levels.stats.text(), u"mean 140.7 p0.35 128 p99.65 255 gain 2.01 clipped 10.00% lut=stretch"_s);
}

TEST(ResizeLut, SameSizeCopiesThroughTheTable)
{
    std::vector<std::uint8_t> src {0, 50, 100, 150, 200, 250};
    // Filled with 7, which the expected result does not hold, so an unwritten byte would show.
    std::vector<std::uint8_t> dst(6, 7);
    LevelTable invert {};
    for (int v = 0; v < 256; ++v) {
        invert[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(255 - v);
    }
    prep::resizeLutInto(src, 3, 2, dst, 3, 2, 3, 2, invert);
    EXPECT_EQ(dst, (std::vector<std::uint8_t> {255, 205, 155, 105, 55, 5}));
}

// A zone crop is resized at scale 1 and cut to even sides: every output pixel is its source pixel
// through the table, also when the last column or row of an odd plane is left out.
TEST(ResizeLut, AtScaleOneEveryPixelIsItsSourceThroughTheTable)
{
    struct Case {
        int width, height, cols, rows;
    };
    // Sizes where cols differs from width would reveal a mix-up of the source and target row
    // strides.
    const Case cases[] = {{3, 2, 3, 2}, {7, 5, 6, 4}, {9, 1, 8, 1}, {1, 9, 1, 8}, {575, 159, 574, 158}};
    LevelTable stretch {};
    for (int v = 0; v < 256; ++v) {
        stretch[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(std::clamp((v - 40) * 2, 0, 255));
    }
    for (const Case &c : cases) {
        std::vector<std::uint8_t> src(static_cast<std::size_t>(c.width) * c.height);
        for (std::size_t k = 0; k < src.size(); ++k) {
            src[k] = static_cast<std::uint8_t>((k * 37 + k / 7) % 256);
        }
        std::vector<std::uint8_t> dst(static_cast<std::size_t>(c.cols) * c.rows, 0);
        // The scale target is the source size even where cols and rows are smaller, so this crops
        // rather than shrinks.
        prep::resizeLutInto(src, c.width, c.height, dst, c.cols, c.rows, c.width, c.height, stretch);
        int wrong = 0;
        for (int j = 0; j < c.rows; ++j) {
            for (int i = 0; i < c.cols; ++i) {
                const std::uint8_t want = stretch[src[static_cast<std::size_t>(j) * c.width + i]];
                wrong += dst[static_cast<std::size_t>(j) * c.cols + i] != want;
            }
        }
        EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " to " << c.cols << "x" << c.rows;
    }
}

TEST(ResizeLut, BrightPlanesDoNotOverflowTheFixedPointSum)
{
    // Weights near 4096 on both axes over 255: the largest sum, past a signed 32-bit int.
    std::vector<std::uint8_t> src(7 * 5, 255);
    std::vector<std::uint8_t> dst(6 * 4, 0);
    // Going from 7 to 6 and from 5 to 4 takes the weighted path. On each axis the two weights add
    // up to 4096, so the sum is 255 * 2^24 and the shift by 24 gives back 255.
    prep::resizeLutInto(src, 7, 5, dst, 6, 4, 6, 4, prep::identityTable());
    for (auto v : dst) {
        EXPECT_GE(v, 254);
    }
}

TEST(ResizeLut, NothingWrittenForEmptySizes)
{
    std::vector<std::uint8_t> src(4, 9);
    std::vector<std::uint8_t> dst(4, 1);
    // A source width of 0, then a target of 0 columns: both calls must return before touching dst,
    // which keeps its ones.
    prep::resizeLutInto(src, 0, 2, dst, 2, 2, 2, 2, prep::identityTable());
    prep::resizeLutInto(src, 2, 2, dst, 0, 2, 2, 2, prep::identityTable());
    EXPECT_EQ(dst, (std::vector<std::uint8_t> {1, 1, 1, 1}));
}

TEST(AimUpscale, ClampedSquareRootOfTheAreaRatio)
{
    struct Case {
        int w, h;
        bool off;
        double target, want;
    };
    // The area is 5000: target 20000 gives sqrt(4) = 2, 500000 gives 10 held at 3, and 1250 gives
    // 0.5 raised to 1. The last two cases return 1 before any division.
    const Case cases[] = {{100, 50, false, 20000, 2}, {100, 50, false, 500000, 3}, {100, 50, false, 1250, 1},
        {100, 50, true, 20000, 1}, {0, 50, false, 20000, 1}};
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(prep::aimUpscaleFor(c.w, c.h, c.off, c.target), c.want);
    }
}

}  // namespace
}  // namespace tandrel
