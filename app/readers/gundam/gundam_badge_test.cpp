#include "app/readers/gundam/gundam_badge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::gundam_badge {
namespace {

// A grey plane to draw on: filled rectangles, right and bottom exclusive.
struct Plane {
    int width;
    int height;
    std::vector<std::uint8_t> bytes;
    Plane(int w, int h, std::uint8_t fill)
        : width(w)
        , height(h)
        , bytes(static_cast<std::size_t>(w) * h, fill)
    {
    }
    void fill(int l, int t, int r, int b, std::uint8_t v)
    {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                bytes[static_cast<std::size_t>(y) * width + x] = v;
    }
};

// A code line of 20 px high from x 20 to 160 on a dark card; the region kept for the badge spans
// x 77..164, y 18..42.
const OcrRect kLine {20, 20, 160, 40};

// A bright badge at x 120..156, y 20..40 with a dark letter and, optionally, a "+" mark whose right
// edge is given (its inner crop is x 123..153, y 23..37).
Plane badgePlane(std::optional<int> plusRight)
{
    Plane p(200, 60, 60);
    p.fill(24, 22, 110, 38, 20);  // the code text, darker than the card
    p.fill(120, 20, 156, 40, 220);
    p.fill(125, 24, 129, 36, 20);  // letter stem
    p.fill(125, 24, 134, 27, 20);  // letter bowl
    if (plusRight) {
        const int r = *plusRight;
        p.fill(r - 7, 29, r, 32, 20);
        p.fill(r - 5, 27, r - 2, 34, 20);  // 7 high: under 0.6 of the inner crop, so no letter
    }
    return p;
}

TEST(GundamBadgeTest, OtsuTakesTheFirstStrictlyHigherScore)
{
    const std::vector<std::uint8_t> equal(50, 200);
    EXPECT_EQ(otsu(equal), 127);
    EXPECT_EQ(otsu({}), 127);
    // Every k from 0 to 199 scores the same for these three: the first wins.
    const std::vector<std::uint8_t> three {0, 100, 200};
    EXPECT_EQ(otsu(three), 0);
    std::vector<std::uint8_t> split(40, 30);
    split.insert(split.end(), 60, 210);
    EXPECT_EQ(otsu(split), 30);
}

TEST(GundamBadgeTest, BlobsAreFourConnectedInScanOrder)
{
    // A "U" is one blob; diagonal neighbours are two, the upper-right one first.
    const std::vector<std::uint8_t> mask {
        1, 0, 1, 0, 0, 1,  //
        1, 1, 1, 0, 1, 0,  //
        0, 0, 0, 0, 0, 0,  //
    };
    const auto found = blobs(mask, 6, 3);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (Blob {0, 0, 3, 2, 5}));
    EXPECT_EQ(found[1], (Blob {5, 0, 6, 1, 1}));
    EXPECT_EQ(found[2], (Blob {4, 1, 5, 2, 1}));
    EXPECT_TRUE(blobs(mask, 6, 4).empty());  // a mask shorter than its size

    // One component of a million pixels: filled without recursion.
    const std::vector<std::uint8_t> full(1000 * 1000, 1);
    const auto big = blobs(full, 1000, 1000);
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0], (Blob {0, 0, 1000, 1000, 1000000}));
}

TEST(GundamBadgeTest, FindsTheRightmostBadgeShapedBlob)
{
    Plane one = badgePlane(std::nullopt);
    EXPECT_EQ(badgeBox(one.bytes, one.width, one.height, kLine), (OcrRect {120, 20, 156, 40}));

    // A second badge further left loses; a bright bar too flat or too tall is no candidate.
    Plane two = badgePlane(std::nullopt);
    two.fill(80, 22, 110, 38, 220);
    two.fill(112, 19, 116, 41, 220);  // 4 x 22: too narrow for a badge
    EXPECT_EQ(badgeBox(two.bytes, two.width, two.height, kLine), (OcrRect {120, 20, 156, 40}));
    Plane further = badgePlane(std::nullopt);
    further.fill(158, 21, 163, 25, 220);  // 5 x 4: under 0.45 of the region's height
    EXPECT_EQ(badgeBox(further.bytes, further.width, further.height, kLine), (OcrRect {120, 20, 156, 40}));
}

TEST(GundamBadgeTest, RefusesBadInputs)
{
    const Plane p = badgePlane(std::nullopt);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *what;
        int width;
        int height;
        OcrRect line;
    } cases[] = {
        {"plane 7 wide", 7, 60, kLine},
        {"plane 7 high", 200, 7, kLine},
        {"line 3 high", 200, 60, OcrRect {20, 20, 160, 23}},
        {"NaN left", 200, 60, OcrRect {nan, 20, 160, 40}},
        {"NaN height", 200, 60, OcrRect {20, nan, 160, 40}},
        {"infinite right", 200, 60, OcrRect {20, 20, inf, 40}},
        {"off the plane", 200, 60, OcrRect {400, 20, 500, 40}},
        {"plane bigger than its bytes", 200, 61, kLine},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(badgeBox(p.bytes, c.width, c.height, c.line)) << c.what;
        EXPECT_FALSE(badgeLook(p.bytes, c.width, c.height, c.line)) << c.what;
    }
    // All equal: the threshold is 127 and nothing is brighter.
    const Plane flat(200, 60, 255);
    EXPECT_FALSE(badgeBox(flat.bytes, flat.width, flat.height, kLine));
    // Far-off but finite coordinates clamp to the plane instead of overflowing: the region is the
    // plane's right end.
    EXPECT_EQ(badgeBox(p.bytes, p.width, p.height, OcrRect {-1e300, 20, 1e300, 40}), (OcrRect {123, 20, 156, 40}));
}

TEST(GundamBadgeTest, LookIsStretchedAndPadded)
{
    Plane p = badgePlane(std::nullopt);
    const auto look = badgeLook(p.bytes, p.width, p.height, kLine);
    ASSERT_TRUE(look);
    // Inner crop 30 x 14 (inset 3), margin round(5.6) = 6.
    EXPECT_EQ(look->image.width, 42);
    EXPECT_EQ(look->image.height, 26);
    ASSERT_EQ(look->image.bytes.size(), 42u * 26u);
    const auto at = [&](int x, int y) { return look->image.bytes[static_cast<std::size_t>(y) * 42 + x]; };
    EXPECT_EQ(at(0, 0), 255);  // margin
    EXPECT_EQ(at(6 + 3, 6 + 5), 0);  // the letter's stem, darkest
    EXPECT_EQ(at(6 + 20, 6 + 10), 255);  // the badge, brightest
    EXPECT_FALSE(look->cross);

    // A badge whose inner crop is 3 wide: the box is found, the look is not.
    Plane small(40, 40, 30);
    small.fill(20, 21, 25, 24, 230);  // 5 x 3 inside a line 6 high
    const OcrRect line {5, 20, 24, 26};
    ASSERT_TRUE(badgeBox(small.bytes, small.width, small.height, line));
    EXPECT_FALSE(badgeLook(small.bytes, small.width, small.height, line));
}

TEST(GundamBadgeTest, PlusMarkByShape)
{
    const struct {
        const char *what;
        std::optional<int> plusRight;
        bool cross;
    } cases[] = {
        {"a plus right of the letter", 147, true},
        {"a plus touching the right border", 153, false},
        {"no plus", std::nullopt, false},
    };
    for (const auto &c : cases) {
        Plane p = badgePlane(c.plusRight);
        const auto look = badgeLook(p.bytes, p.width, p.height, kLine);
        ASSERT_TRUE(look) << c.what;
        EXPECT_EQ(look->cross, c.cross) << c.what;
    }
    // Too small to hold letters.
    const std::vector<std::uint8_t> tiny(25, 0);
    EXPECT_FALSE(badgeCross(tiny, 5, 5));
    EXPECT_FALSE(badgeCross(tiny, 6, 6));  // fewer bytes than pixels
}

TEST(GundamBadgeTest, PlusCountOfARead)
{
    const struct {
        QString text;
        int plus;
    } cases[] = {
        {u"LR ++"_s, 2},
        {u"U+"_s, 1},
        {u"LR+++"_s, 2},
        {u"R"_s, 0},
        {u"c +"_s, 1},
        {u"GD01-001 lr+"_s, 1},
        {u"++"_s, 0},
        {u""_s, 0},
        {u"X+"_s, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(badgePlus(c.text), c.plus) << c.text.toStdString();
}

TEST(GundamBadgeTest, PairConfidenceSkipsSpaces)
{
    // The space's low confidence is not part of the match.
    EXPECT_EQ(plusPairConf(u"LR ++"_s, {0.9, 0.95, 0.1, 0.85, 0.7}), 0.7);
    EXPECT_EQ(plusPairConf(u"x u+"_s, {0.2, 0.0, 0.9, 0.8}), 0.8);
    EXPECT_FALSE(plusPairConf(u"LR ++"_s, {0.9, 0.95, 0.85, 0.7}));  // one short
    EXPECT_FALSE(plusPairConf(u"LR+"_s, {}));
    EXPECT_FALSE(plusPairConf(u"R"_s, {0.9}));
}

}  // namespace
}  // namespace tandrel::gundam_badge
