// Stamp patches: the box-to-cut mapping, resampling, gradients, correlation, glare and glyph points.
#include "app/readers/stamp/stamp_fixture.h"
#include "app/readers/stamp/stamp_match.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tandrel;
using namespace tandrel::stamp_fixture;
using namespace Qt::Literals::StringLiterals;

namespace {

StampTemplate templateOf(const Grey &g)
{
    StampTemplate t;
    t.width = g.width;
    t.height = g.height;
    t.pixels = g.bytes();
    return StampTemplate::make(t);
}

StampPatch patchOf(const Grey &g)
{
    StampPatch p;
    p.width = g.width;
    p.height = g.height;
    p.values.assign(g.px.begin(), g.px.end());
    return p;
}

// A card seen at `scale` frame pixels per reference pixel, cut at its own top left.
ZoneGeom geomAt(double scale, int cutWidth, int cutHeight)
{
    const int W = 4000, H = 4000;
    return ZoneGeom {W, H, 0, 0, cutWidth, cutHeight, FrameRect {0, 0, 672 * scale / W, 936 * scale / H}};
}

double bilinear(const Grey &g, double x, double y)
{
    x = std::clamp(x, 0.0, g.width - 1.0);
    y = std::clamp(y, 0.0, g.height - 1.0);
    const int x0 = int(x), y0 = int(y), x1 = std::min(x0 + 1, g.width - 1), y1 = std::min(y0 + 1, g.height - 1);
    const double fx = x - x0, fy = y - y0;
    return (g.at(x0, y0) * (1 - fx) + g.at(x1, y0) * fx) * (1 - fy)
        + (g.at(x0, y1) * (1 - fx) + g.at(x1, y1) * fx) * fy;
}

}  // namespace

TEST(StampZncc, FindsATemplateWhereItSitsAndNothingInFlatOrEmptyCases)
{
    const Grey mark = drawMark(18, 14, 5);
    const StampTemplate t = templateOf(mark);

    const StampHit self = stamp_match::stampZncc(patchOf(mark), t);
    EXPECT_NEAR(self.score, 1.0, 1e-6);
    EXPECT_EQ(self.dx, 0);
    EXPECT_EQ(self.dy, 0);

    Grey card = textureCard(3);
    Grey region(60, 40);
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x)
            region.at(x, y) = card.at(x, y);
    paste(region, mark, 23, 9);
    const StampHit found = stamp_match::stampZncc(patchOf(region), t);
    EXPECT_NEAR(found.score, 1.0, 1e-5);
    EXPECT_EQ(found.dx, 23);
    EXPECT_EQ(found.dy, 9);

    // Inverted ink anticorrelates everywhere it fits.
    Grey inverted = mark;
    for (auto &p : inverted.px)
        p = uint8_t(255 - p);
    EXPECT_NEAR(stamp_match::stampZncc(patchOf(inverted), t).score, -1.0, 1e-6);

    // A flat patch scores 0 at every offset, so the first offset wins with 0.
    EXPECT_EQ(stamp_match::stampZncc(patchOf(Grey(40, 30, 128)), t), (StampHit {0, 0, 0}));
    // A template of one grey has no norm: the empty hit, wherever it is laid.
    EXPECT_EQ(stamp_match::stampZncc(patchOf(region), templateOf(Grey(10, 10, 90))), StampHit {});
    // A patch smaller than the template.
    EXPECT_EQ(stamp_match::stampZncc(patchOf(Grey(17, 40, 10)), t), StampHit {});
}

TEST(StampCut, ABoxFitsTheCutGiveOrTakeOnePixel)
{
    struct Case {
        double cardLeftPx;
        int right;
        bool fits;
    };
    // One frame pixel per reference pixel; the cut is 100 pixels wide from the card's left.
    const Case cases[] = {
        {0.5, 100, true},  // right edge 0.5 pixel beyond the cut
        {0.0, 101, true},  // exactly one pixel beyond
        {0.0, 102, false},  // two pixels beyond
        {-1.0, 0, true},  // left edge one pixel before the cut
        {-1.5, 0, false},
    };
    for (const Case &c : cases) {
        ZoneGeom g {672, 936, 0, 0, 100, 100, FrameRect {c.cardLeftPx / 672, 0, 1, 1}};
        const int left = c.right == 0 ? 0 : 10;
        const int right = c.right == 0 ? 20 : c.right;
        EXPECT_EQ(stamp_match::stampWindowFits(g, 100, 100, left, 10, right, 50), c.fits)
            << c.cardLeftPx << " " << c.right;
    }
}

TEST(StampCut, ResamplesOneBilinearSampleUpTo1Point25AndAveragesAbove)
{
    Grey cut(200, 200);
    uint32_t s = 11;
    for (auto &p : cut.px) {
        s = s * 1103515245u + 12345u;
        p = uint8_t(s >> 24);
    }
    for (const double scale : {1.2, 2.6}) {
        const ZoneGeom g = geomAt(scale, cut.width, cut.height);
        const double sx = g.card.width * g.frameWidth / 672, sy = g.card.height * g.frameHeight / 936;
        const int n = scale > 1.25 ? 3 : 1;
        const StampPatch patch = stamp_match::stampCut(cut.bytes(), cut.width, cut.height, g, 10, 20, 40, 45);
        ASSERT_EQ(patch.width, 30);
        ASSERT_EQ(patch.height, 25);
        for (const auto &[r, c] : {std::pair {0, 0}, std::pair {7, 13}, std::pair {24, 29}}) {
            double sum = 0, single = 0;
            for (int l = 0; l < n; ++l)
                for (int m = 0; m < n; ++m)
                    sum += bilinear(cut, (10 + c + (m + 0.5) / n) * sx - 0.5, (20 + r + (l + 0.5) / n) * sy - 0.5);
            single = bilinear(cut, (10 + c + 0.5) * sx - 0.5, (20 + r + 0.5) * sy - 0.5);
            EXPECT_NEAR(patch.values[size_t(r) * 30 + size_t(c)], sum / (n * n), 1e-3) << scale;
            if (n == 3) {
                EXPECT_GT(std::abs(single - sum / 9), 0.5) << "the 3 x 3 mean differs from one sample";
            }
        }
    }
    // An inverted box is an empty patch.
    const StampPatch empty
        = stamp_match::stampCut(cut.bytes(), cut.width, cut.height, geomAt(1, 200, 200), 30, 30, 20, 20);
    EXPECT_EQ(empty.width, 0);
    EXPECT_TRUE(empty.values.empty());
}

TEST(StampGradient, SobelWithEdgesReflected)
{
    struct Case {
        Grey in;
        std::vector<float> out;
    };
    Grey row(3, 1);
    row.px = {0, 10, 20};
    Grey step(4, 2);
    step.px = {0, 0, 100, 100, 0, 0, 100, 100};
    const Case cases[] = {
        // A single row reads itself above and below: 4 times the horizontal difference.
        {row, {0, 80, 0}},
        {step, {0, 400, 400, 0, 0, 400, 400, 0}},
        {Grey(3, 3, 77), std::vector<float>(9, 0.0f)},
        {Grey(1, 1, 9), {0}},
    };
    for (const Case &c : cases) {
        const StampPatch g = stamp_match::stampGradient(patchOf(c.in));
        EXPECT_EQ(g.values, c.out) << c.in.width << "x" << c.in.height;
    }
}

TEST(StampPatch, GlareAndGlyphPoints)
{
    StampPatch p;
    p.width = 2;
    p.height = 2;
    p.values = {250, 249.5f, 255, 10};
    EXPECT_DOUBLE_EQ(p.glare(), 0.5);
    EXPECT_EQ(StampPatch {}.glare(), 0.0);

    Grey g(2, 2, 0);
    g.at(1, 1) = 255;
    const auto points = stamp_match::_glyphPoints(templateOf(g), 100, 200);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_DOUBLE_EQ(points[0].first, 101.5 / 672);
    EXPECT_DOUBLE_EQ(points[0].second, 201.5 / 936);
    // A flat template has no bright pixels.
    EXPECT_TRUE(stamp_match::_glyphPoints(templateOf(Grey(3, 3, 50)), 0, 0).empty());
}

TEST(StampCut, TheCutLineShowsSizesAndMillisecondsWithOneDecimal)
{
    const ZoneGeom g {1280, 720, 10, 400, 156, 172, FrameRect {}};
    EXPECT_EQ(stamp_match::stampCutLine(u"list"_s, g, 1234), u"stamp cut: list 156x172 from 1280x720 1.2 ms"_s);
    EXPECT_EQ(stamp_match::stampCutLine(u"promo"_s, g, 0), u"stamp cut: promo 156x172 from 1280x720 0.0 ms"_s);
}
