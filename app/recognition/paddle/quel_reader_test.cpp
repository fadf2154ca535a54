// The Quel reader's pure steps: detector size, mask, regions to quads, corner order, quad sorting, line
// widths and angles.
#include "app/recognition/paddle/quel_reader.h"

#include <gtest/gtest.h>

namespace tandrel::quel_reader {
namespace {

TEST(QuelReader, DetectorSize)
{
    const struct {
        int w, h, W, H;
    } cases[] = {{640, 200, 1024, 320}, {1000, 700, 992, 704}, {1280, 720, 1280, 736}, {10, 10, 320, 320},
        {320, 320, 320, 320}, {2000, 400, 2016, 416}};
    for (const auto &c : cases) {
        EXPECT_EQ(quelDetSize(c.w, c.h), (paddle_eyes::DetSize {c.W, c.H})) << c.w << "x" << c.h;
    }
}

TEST(QuelReader, LineWidthsAndReadingDirection)
{
    const struct {
        const char *name;
        Quad quad;
        int warp, input;
        int firstCorner;  // index into the quad of the corner read first
        double angle;
    } cases[] = {
        {"200 x 40", {OcrPoint {0, 0}, {200, 0}, {200, 40}, {0, 40}}, 240, 320, 0, 0},
        {"30 x 60 is vertical", {OcrPoint {0, 0}, {30, 0}, {30, 60}, {0, 60}}, 96, 320, 1, 90},
        {"600 x 40", {OcrPoint {0, 0}, {600, 0}, {600, 40}, {0, 40}}, 720, 960, 0, 0},
        {"1000 x 20 is capped", {OcrPoint {0, 0}, {1000, 0}, {1000, 20}, {0, 20}}, 960, 960, 0, 0},
    };
    for (const auto &c : cases) {
        const QuelLine line = quelLine(c.quad);
        EXPECT_EQ(line.warpWidth, c.warp) << c.name;
        EXPECT_EQ(line.inputWidth, c.input) << c.name;
        EXPECT_EQ(line.corners[0], c.quad[static_cast<std::size_t>(c.firstCorner)]) << c.name;
        EXPECT_NEAR(quelLineAngle(c.quad), c.angle, 1e-9) << c.name;
    }
    // A line rising to the right: its first edge runs up, a negative angle.
    EXPECT_NEAR(quelLineAngle({OcrPoint {0, 10}, {100, 0}, {102, 20}, {2, 30}}), -5.710593, 1e-5);
}

TEST(QuelReader, MaskIsWidenedRightAndDown)
{
    std::vector<float> map(5 * 4, 0.0f);
    map[1 * 5 + 1] = 0.31f;
    map[3 * 5 + 4] = 0.3f;  // not above the threshold
    const auto mask = quelMask(map, 5, 4);
    std::vector<int> on;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] != 0) {
            on.push_back(static_cast<int>(i));
        }
    }
    EXPECT_EQ(on, (std::vector<int> {6, 7, 11, 12}));
}

TEST(QuelReader, RegionsAreOutlinedAndTakenLastFirst)
{
    // Two blocks: a 3 x 2 block found first, a single pixel found second.
    std::vector<std::uint8_t> mask(6 * 4, 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            mask[static_cast<std::size_t>(y) * 6 + x] = 1;
        }
    }
    mask[3 * 6 + 5] = 1;
    const auto regions = quelComponents(mask, 6, 4);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0], (std::vector<OcrPoint> {{5, 3}}));
    EXPECT_EQ(regions[1], (std::vector<OcrPoint> {{0, 0}, {2, 0}, {0, 1}, {2, 1}}));
}

TEST(QuelReader, HullAndMinimumRectangle)
{
    const std::vector<OcrPoint> square {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}, {4, 0}};
    const auto hull = quelHull(square);
    EXPECT_EQ(hull, (std::vector<OcrPoint> {{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
    const QuelRect r = quelMinAreaRect(hull);
    EXPECT_DOUBLE_EQ(r.cx, 2);
    EXPECT_DOUBLE_EQ(r.cy, 2);
    EXPECT_DOUBLE_EQ(r.w, 4);
    EXPECT_DOUBLE_EQ(r.h, 4);
    // A tilted bar finds its own direction.
    const QuelRect bar = quelMinAreaRect(quelHull({{0, 0}, {10, 10}, {11, 9}, {1, -1}}));
    EXPECT_NEAR(bar.w * bar.h, std::hypot(10, 10) * std::hypot(1, 1), 1e-9);
    const QuelRect point = quelMinAreaRect(quelHull({{3, 4}}));
    EXPECT_EQ(point.w, 0);
    EXPECT_EQ(point.ux, 1);
    EXPECT_EQ(point.cx, 3);
}

TEST(QuelReader, RegionsAreDroppedKeptAndGrown)
{
    const int W = 20, H = 20;
    const struct {
        const char *name;
        std::vector<OcrPoint> points;
        float probability;
        bool kept;
    } cases[] = {
        {"2 high is dropped before scoring", {{2, 5}, {12, 5}, {12, 7}, {2, 7}}, 1.0f, false},
        {"score 0.49 is dropped", {{8, 8}, {12, 8}, {12, 12}, {8, 12}}, 0.49f, false},
        {"4 x 4 at 0.5 grows to 7.2 x 7.2", {{8, 8}, {12, 8}, {12, 12}, {8, 12}}, 0.5f, true},
    };
    for (const auto &c : cases) {
        const std::vector<float> map(static_cast<std::size_t>(W) * H, c.probability);
        // The image is ten times the map, so the grown size shows to a tenth of a pixel.
        const auto quads = quelMapRects(map, W, H, {c.points}, 200, 200);
        ASSERT_EQ(quads.size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept) {
            const OcrRect b = quelBounds(quads[0]);
            EXPECT_EQ(b, (OcrRect {64, 64, 136, 136})) << c.name;
            EXPECT_EQ(quads[0][0], (OcrPoint {64, 64}));
            EXPECT_EQ(quads[0][2], (OcrPoint {136, 136}));
        }
    }
}

TEST(QuelReader, MeanInsideCountsPixelCentresInTheRectangle)
{
    std::vector<float> map(10 * 10, 0.0f);
    for (int x = 2; x < 6; ++x) {
        map[static_cast<std::size_t>(3) * 10 + x] = 1.0f;
    }
    // The rectangle [2, 6] x [3, 4] holds the centres of row 3, columns 2 to 5.
    EXPECT_DOUBLE_EQ(quelMeanInside(map, 10, 10, QuelRect {4, 3.5, 1, 0, 4, 1}), 1.0);
    // Twice as high: row 4's centres join, at 0.
    EXPECT_DOUBLE_EQ(quelMeanInside(map, 10, 10, QuelRect {4, 4, 1, 0, 4, 2}), 0.5);
    EXPECT_DOUBLE_EQ(quelMeanInside(map, 10, 10, QuelRect {4, 3.5, 1, 0, 0.2, 0.2}), 0.0);
}

TEST(QuelReader, CornerOrder)
{
    const Quad given {OcrPoint {10, 20}, {0, 0}, {10, 0}, {0, 20}};
    EXPECT_EQ(quelOrder(given), (Quad {OcrPoint {0, 0}, {10, 0}, {10, 20}, {0, 20}}));
    // Equal y within a pair: the second of the pair (after the sort by x) is the upper one.
    const Quad flat {OcrPoint {9, 9}, {0, 5}, {1, 5}, {9, 0}};
    EXPECT_EQ(quelOrder(flat), (Quad {OcrPoint {1, 5}, {9, 0}, {9, 9}, {0, 5}}));
}

TEST(QuelReader, QuadsAreSortedByRowsWithinTenPixels)
{
    const auto at = [](double x, double y) {
        return Quad {OcrPoint {x, y}, {x + 50, y}, {x + 50, y + 10}, {x, y + 10}};
    };
    const struct {
        const char *name;
        std::vector<Quad> quads;
        std::vector<double> xs;
    } cases[] = {
        {"8 apart: one row", {at(300, 100), at(20, 108)}, {20, 300}},
        {"11 apart: two rows", {at(300, 100), at(20, 111)}, {300, 20}},
        {"by y first", {at(5, 300), at(300, 100), at(20, 200)}, {300, 20, 5}},
    };
    for (const auto &c : cases) {
        const auto sorted = quelSort(c.quads);
        std::vector<double> xs;
        for (const Quad &q : sorted) {
            xs.push_back(q[0].x);
        }
        EXPECT_EQ(xs, c.xs) << c.name;
    }
}

TEST(QuelReader, BoxesOfAProbabilityMap)
{
    // One text block of 30 x 6 map pixels in a 64 x 32 map, read back in a 128 x 64 image.
    const int W = 64, H = 32;
    std::vector<float> map(static_cast<std::size_t>(W) * H, 0.0f);
    for (int y = 10; y < 16; ++y) {
        for (int x = 5; x < 35; ++x) {
            map[static_cast<std::size_t>(y) * W + x] = 0.9f;
        }
    }
    const auto quads = quelBoxes(map, W, H, 128, 64);
    ASSERT_EQ(quads.size(), 1u);
    const OcrRect b = quelBounds(quads[0]);
    EXPECT_LT(b.left, 10);
    EXPECT_GT(b.right, 70);
    EXPECT_LT(b.top, 20);
    EXPECT_GT(b.bottom, 32);
    EXPECT_TRUE(quelBoxes(std::vector<float>(static_cast<std::size_t>(W) * H, 0.2f), W, H, 128, 64).empty());
}

}  // namespace
}  // namespace tandrel::quel_reader
