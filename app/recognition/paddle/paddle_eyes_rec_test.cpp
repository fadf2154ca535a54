// Recogniser steps and image conversions: crop widths, CTC, keys, crops, grey planes, words, corners.
#include "app/recognition/paddle/paddle_eyes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <limits>
#include <string>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Checks the steps around the models with small inputs whose answers can be worked out by hand, so
// no model is loaded here. The tests follow the path of a read: a box gets a crop width and a
// padded bucket, its pixels are sampled into a strip 48 rows high, and class scores become text
// through the key list. Further tests cover how grey planes are made and how a line is cut into
// words. Two helpers, one for score tables and one for a patterned image, supply inputs; the tests
// share no state and can run in any order.
TEST(RecWidth, CropWidthAndPaddedBucket)
{
    struct Case {
        double w, h;
        int n, P;
    };
    // The width keeps the box's aspect at 48 rows: 48 * 200 / 20 = 480. At the ends it is clamped:
    // 2000x20 would give 4800 but stops at 960, and 5x40 would give 6 but is raised to 8. The pair
    // 320 and 321 pins the bucket edge, where one more pixel moves from 320 to 480.
    const Case cases[] = {{200, 20, 480, 480}, {100, 40, 120, 320}, {2000, 20, 960, 960}, {5, 40, 8, 320},
        {320, 48, 320, 320}, {321, 48, 321, 480}};
    for (const Case &c : cases) {
        const int n = paddle_eyes::recCropWidth(c.w, c.h);
        EXPECT_EQ(n, c.n) << c.w << "x" << c.h;
        EXPECT_EQ(paddle_eyes::recWidthBucket(n), c.P) << c.w << "x" << c.h;
    }
}

TEST(RecWidth, RefusesCropsBelowOnePixelBeforeDividing)
{
    // The height is the divisor, so a zero must be refused before the aspect is worked out; a half
    // pixel, a negative height and a zero width are refused in the same way.
    for (const auto &[w, h] : std::vector<std::pair<double, double>> {{100, 0}, {100, 0.5}, {0, 20}, {100, -3}}) {
        EXPECT_THROW(paddle_eyes::recCropWidth(w, h), OcrError) << w << "x" << h;
    }
}

// T steps of C classes with the given winner per step (probability 0.9, others 0.1 / C).
std::vector<float> steps(const std::vector<int> &winners, int C)
{
    // The floor is a flat 0.01 whatever C is, so a step need not sum to 1. With C = 8 it sums to
    // 0.97, and decoding needs just the winner to stand highest.
    std::vector<float> out(winners.size() * static_cast<std::size_t>(C), 0.01f);
    for (std::size_t t = 0; t < winners.size(); ++t) {
        // Scores lie step after step: class 5 of step 2 with C = 8 is at 2 * 8 + 5 = 21.
        out[t * C + static_cast<std::size_t>(winners[t])] = 0.9f;
    }
    return out;
}

TEST(CtcDecode, GreedyWithBlankAndRepeats)
{
    // Class 0 is the blank, so class k reads keys[k - 1]: class 5 is "e", class 6 the empty key
    // and class 7 the space. That is why C is one more than the number of keys.
    const std::vector<QString> keys {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u""_s, u" "_s};
    const int C = static_cast<int>(keys.size()) + 1;
    struct Case {
        std::vector<int> winners;
        QString text;
        std::size_t chars;
    };
    // Repeats collapse unless a blank parts them. In 0 5 5 0 5 the two adjacent fives give one "e"
    // and the five after the blank gives another. In 1 2 0 2 7 the blank keeps both "b"s, and the
    // space at the end is kept.
    const Case cases[] = {
        {{0, 5, 5, 0, 5}, u"ee"_s, 2}, {{5, 5, 5}, u"e"_s, 1}, {{0, 0, 0}, u""_s, 0}, {{1, 2, 0, 2, 7}, u"abb "_s, 4},
        {{6, 1}, u"a"_s, 2},  // an empty key appends nothing but counts
    };
    for (const Case &c : cases) {
        const auto out = steps(c.winners, C);
        const RecResult r = paddle_eyes::ctcDecodeChars(out, static_cast<int>(c.winners.size()), C, keys);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.chars.size(), c.chars);
        // With no characters there is nothing to average, so mean and lowest are expected to be
        // plain zeros and not the result of a division by zero.
        if (c.chars == 0) {
            EXPECT_EQ(r.mean, 0);
            EXPECT_EQ(r.lowest, 0);
        } else {
            EXPECT_NEAR(r.mean, 0.9, 1e-6);
        }
    }
}

TEST(CtcDecode, TiesGoToTheLowestClassAndOutOfRangeClassesAreSkipped)
{
    const std::vector<QString> keys {u"a"_s, u"b"_s};
    // Classes 1 and 2 share the top score; the lower one wins, which is "a".
    std::vector<float> tie {0.1f, 0.45f, 0.45f};
    EXPECT_EQ(paddle_eyes::ctcDecodeChars(tie, 1, 3, keys).text, u"a"_s);
    std::vector<float> beyond {0.0f, 0.1f, 0.2f, 0.7f};  // class 3 has no key
    EXPECT_EQ(paddle_eyes::ctcDecodeChars(beyond, 1, 4, keys).text, u""_s);
    // Two steps of three classes: class 1 wins the first with 0.8 and class 2 the second with 0.6,
    // so the mean is 0.7 and the lowest 0.6.
    std::vector<float> mixed {0, 0.8f, 0, 0, 0, 0.6f};
    const auto r = paddle_eyes::ctcDecodeChars(mixed, 2, 3, keys);
    EXPECT_NEAR(r.lowest, 0.6, 1e-6);
    EXPECT_NEAR(r.mean, 0.7, 1e-6);
}

// The step's winner wherever it stands among wide class lists: each lane of the running maxima, the tail
// past the last whole group of eight, ties across lanes, both zeros and NaNs.
TEST(CtcDecode, TheFirstHighestClassWinsAtEveryPositionOfAWideStep)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *what;
        int C;
        std::vector<std::pair<int, float>> set;  // class, probability over a floor of 0.001
        int winner;
    };
    const Case cases[] = {
        {"one class", 1, {{0, 0.5f}}, 0},
        {"in the tail of seven", 7, {{6, 0.9f}}, 6},
        {"first of a group", 9, {{8, 0.9f}}, 8},
        {"every lane's last place", 16, {{15, 0.9f}}, 15},
        {"a wide step", 6626, {{5000, 0.7f}}, 5000},
        {"the tail of a wide step", 6626, {{6625, 0.7f}}, 6625},
        {"a tie across two lanes", 6626, {{3003, 0.4f}, {1201, 0.4f}}, 1201},
        {"a tie between a lane and the tail", 6626, {{6624, 0.4f}, {17, 0.4f}}, 17},
        {"a tie with the blank", 40, {{0, 0.5f}, {39, 0.5f}}, 0},
        {"a NaN inside is passed over", 6626, {{100, nan}, {200, 0.6f}}, 200},
        {"a NaN first wins, as the standard search gives", 6626, {{0, nan}, {200, 0.6f}}, 0},
        {"minus zero ties with zero", 12, {{0, -0.0f}}, 0},
    };
    std::vector<QString> keys;
    // Each key spells its own index, so a wrong winner shows up in the failure text as the class
    // that was taken.
    for (int k = 0; k < 6626; ++k) {
        keys.push_back(QString::number(k) + u'|');
    }
    for (const Case &c : cases) {
        // This case needs a floor of 0: over 0.001 the minus zero at class 0 would simply lose,
        // and no tie would be tested.
        const bool zeros = std::string(c.what) == "minus zero ties with zero";
        std::vector<float> step(static_cast<std::size_t>(c.C), zeros ? 0.0f : 0.001f);
        for (const auto &[k, p] : c.set) {
            step[static_cast<std::size_t>(k)] = p;
        }
        // std::max_element is the yardstick: it returns the first of equal maxima. Comparisons
        // with NaN are false, so a NaN further in never replaces the best so far, and a NaN in
        // first place is never replaced. The table is checked against it before the decoder is.
        const int expected = static_cast<int>(std::max_element(step.begin(), step.end()) - step.begin());
        ASSERT_EQ(expected, c.winner) << c.what;
        const RecResult r = paddle_eyes::ctcDecodeChars(step, 1, c.C, keys);
        // The blank yields no text; class 5000 yields key 4999, "4999|".
        EXPECT_EQ(r.text, c.winner == 0 ? QString() : QString::number(c.winner - 1) + u'|') << c.what;
    }
}

TEST(ParseKeys, LinesThenASpace)
{
    // A final line break adds no key, but an empty line inside the list is kept as an empty key.
    // Dropping it would shift every later key to another class number.
    EXPECT_EQ(paddle_eyes::parseKeys(u"a\r\nb\r\n"_s), (std::vector<QString> {u"a"_s, u"b"_s, u" "_s}));
    EXPECT_EQ(paddle_eyes::parseKeys(u"a\n\nb"_s), (std::vector<QString> {u"a"_s, u""_s, u"b"_s, u" "_s}));
    EXPECT_EQ(paddle_eyes::parseKeys(u""_s), (std::vector<QString> {u" "_s}));
}

GrayImage gradient(int w, int h)
{
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Both directions change the value, so swapped axes or a shifted sample show. The sum
            // wraps: x = 36, y = 1 gives 265, stored as 9.
            px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
        }
    }
    return GrayImage::own(w, h, std::move(px));
}

TEST(Crops, WarpOfAParallelogramEqualsTheStraightenedCrop)
{
    const GrayImage img = gradient(120, 60);
    // The third corner is the second plus the fourth minus the first: (100 + 8 - 10, 18 + 32 - 10)
    // = (98, 40). Hence the three corners in LineQuad describe the same shape, and the results
    // must match exactly, with no tolerance.
    const std::array<OcrPoint, 4> quad {OcrPoint {10, 10}, OcrPoint {100, 18}, OcrPoint {98, 40}, OcrPoint {8, 32}};
    const auto warped = paddle_eyes::warpQuad(img, quad, 96);
    const auto straight = paddle_eyes::resizeQuad(img, LineQuad {10, 10, 100, 18, 8, 32}, 96);
    EXPECT_EQ(warped, straight);
}

TEST(Crops, AxisAlignedQuadMatchesTheRectangleResample)
{
    const GrayImage img = gradient(80, 40);
    const auto quad = paddle_eyes::resizeQuad(img, LineQuad {4, 6, 64, 6, 4, 30}, 50);
    std::vector<float> rect(50 * 48);
    paddle_eyes::resizeGray(img, 50, 48, rect, 4, 6, 64, 30);
    // The loop below indexes both buffers by one length, so a mismatch has to end the test here.
    ASSERT_EQ(quad.size(), rect.size());
    for (std::size_t i = 0; i < rect.size(); ++i) {
        ASSERT_NEAR(quad[i], rect[i], 1e-3) << i;
    }
}

TEST(Crops, PerspectiveQuadSamplesInsideTheImage)
{
    const GrayImage img = gradient(100, 50);
    // A parallelogram would have its third corner at (85, 45); at (95, 45) three corners no longer
    // describe the shape.
    const std::array<OcrPoint, 4> trapezoid {OcrPoint {10, 5}, OcrPoint {90, 10}, OcrPoint {95, 45}, OcrPoint {5, 40}};
    const auto out = paddle_eyes::warpQuad(img, trapezoid, 64);
    ASSERT_EQ(out.size(), 64u * 48);
    for (float v : out) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 255.0f);
    }
}

TEST(GrayFromFrame, RotatesClockwise)
{
    // 4 x 2: row 0 = 1 2 3 4, row 1 = 5 6 7 8.
    const std::vector<std::uint8_t> plane {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        int rotation;
        int w, h;
        std::vector<std::uint8_t> want;
    };
    // At 90 the first output row is the first column read upwards, 5 1, and the sides swap. -90
    // must equal 270, and 45, which is no quarter turn, leaves the picture as it is.
    const Case cases[] = {
        {0, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
        {90, 2, 4, {5, 1, 6, 2, 7, 3, 8, 4}},
        {180, 4, 2, {8, 7, 6, 5, 4, 3, 2, 1}},
        {270, 2, 4, {4, 8, 3, 7, 2, 6, 1, 5}},
        {-90, 2, 4, {4, 8, 3, 7, 2, 6, 1, 5}},
        {45, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case &c : cases) {
        const GrayImage g = paddle_eyes::grayFromFrame(plane, 4, 2, 4, false, c.rotation);
        EXPECT_EQ(g.width, c.w) << c.rotation;
        EXPECT_EQ(g.height, c.h) << c.rotation;
        EXPECT_EQ(std::vector<std::uint8_t>(g.bytes().begin(), g.bytes().end()), c.want) << c.rotation;
    }
}

TEST(GrayFromFrame, HonoursStrideBgraAndTheAllocator)
{
    // Rows are 3 bytes apart but 2 pixels wide, so the 99s are padding that must not reach the
    // result.
    const std::vector<std::uint8_t> padded {1, 2, 99, 3, 4, 99};
    std::vector<std::uint8_t> target(16, 0xEE);
    const GrayImage g = paddle_eyes::grayFromFrame(
        padded, 2, 2, 3, false, 0, [&](std::size_t n) { return std::span(target).first(n); });
    // The image points into the memory the allocator handed out, so that memory has to outlive it.
    EXPECT_EQ(g.data, target.data());
    EXPECT_EQ(
        (std::vector<std::uint8_t>(target.begin(), target.begin() + 4)), (std::vector<std::uint8_t> {1, 2, 3, 4}));
    const std::vector<std::uint8_t> bgra {10, 20, 30, 255};
    const GrayImage c = paddle_eyes::grayFromFrame(bgra, 1, 1, 4, true);
    // The weights add up to 256, so the shift divides by their sum: 290 + 3000 + 2310 = 5600,
    // which gives 21, cut off and not rounded.
    EXPECT_EQ(c.data[0], (10 * 29 + 20 * 150 + 30 * 77) >> 8);
}

TEST(GrayFromFrame, RefusesEmptyAndShortPlanes)
{
    const std::vector<std::uint8_t> six(6);
    EXPECT_THROW(paddle_eyes::grayFromFrame(six, 0, 2, 0, false), OcrError);
    EXPECT_THROW(paddle_eyes::grayFromFrame(six, 1, 0, 1, false), OcrError);
    // Two rows of 4 bytes need 8, and there are 6. In the next case the bytes would do for one
    // row, so the stride alone is the reason to refuse.
    EXPECT_THROW(paddle_eyes::grayFromFrame(six, 4, 2, 4, false), OcrError);
    EXPECT_THROW(paddle_eyes::grayFromFrame(six, 4, 1, 2, false), OcrError);  // stride below width
}

TEST(DecodeGray, LumaRoundedFromColourAndGreyPictures)
{
    QImage colour(2, 1, QImage::Format_RGB32);
    colour.setPixel(0, 0, qRgb(255, 0, 0));
    colour.setPixel(1, 0, qRgb(10, 200, 30));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    // PNG is lossless, so the decoder sees exactly the colours set above.
    ASSERT_TRUE(colour.save(&buf, "PNG"));
    const auto g = paddle_eyes::decodeGray(png);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->data[0], 76);  // 0.299 * 255 = 76.2
    EXPECT_EQ(g->data[1], 124);  // 2.99 + 117.4 + 3.42 = 123.8
    EXPECT_FALSE(paddle_eyes::decodeGray(QByteArray("not a picture")).has_value());
}

TEST(WordElements, RunsPlacedByUtf16Offsets)
{
    const OcrRect line {100, 10, 180, 30};
    // The text has 8 UTF-16 units over a width of 80, so each takes 10: "AB" covers units 1 to 3,
    // from 110 to 130, and "CD" units 5 to 7, from 150 to 170. Spaces make no element but still
    // take up width.
    const auto words = paddle_eyes::wordElements(u" AB  CD "_s, line, 0.9, 0.5, 3);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, u"AB"_s);
    EXPECT_DOUBLE_EQ(words[0].rect.left, 100 + 80.0 * 1 / 8);
    EXPECT_DOUBLE_EQ(words[0].rect.right, 100 + 80.0 * 3 / 8);
    EXPECT_EQ(words[1].text, u"CD"_s);
    EXPECT_DOUBLE_EQ(words[1].rect.left, 100 + 80.0 * 5 / 8);
    EXPECT_DOUBLE_EQ(words[1].rect.right, 100 + 80.0 * 7 / 8);
    EXPECT_EQ(words[1].rect.top, 10);
    EXPECT_EQ(words[1].minConfidence, 0.5);
    EXPECT_EQ(words[1].angle, 3);
    EXPECT_TRUE(paddle_eyes::wordElements(QString(), line, 0.9, 0.5, 0).empty());
}

TEST(Corners, RoundHalvesAwayFromZero)
{
    const auto c = paddle_eyes::corners(OcrRect {10.4, 20.5, 30.6, 40.49});
    // The corners run clockwise from the top left. 20.5 goes up to 21, while 40.49 goes down to
    // 40.
    EXPECT_EQ(c, (OcrCorners {OcrIntPoint {10, 21}, OcrIntPoint {31, 21}, OcrIntPoint {31, 40}, OcrIntPoint {10, 40}}));
}

TEST(ReaderCallLine, Format)
{
    // The total is a value of its own: 41 + 18 is 59, not 63. The reader tests search the log for
    // parts of this line, so a change of wording has to be made there too.
    paddle_eyes::ReaderCall call {1280, 720, {960, 544}, 41, 3, 2, 18, 63};
    EXPECT_EQ(
        paddle_eyes::readerCallLine(call), u"reader call: 1280x720 det 960x544 41ms boxes 3 rec 2 18ms total 63ms"_s);
}

}  // namespace
}  // namespace tandrel
