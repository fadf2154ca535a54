// Chroma cast, edge grid, specular pair, the value channel and the upright crops.
#include "app/readers/stamp/chroma.h"
#include "app/readers/stamp/specular.h"
#include "app/readers/vision/edges.h"
#include "app/readers/vision/value_channel.h"
#include "app/readers/vision/whole_card.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// The span does not own its bytes, so the vector must outlive its use.
std::span<const std::uint8_t> span(const std::vector<std::uint8_t> &v)
{
    return {v.data(), v.size()};
}

TEST(ChromaCast, CastsFromPlanesAndInterleavedBuffers)
{
    // A packed grey plane has no room for chroma bytes.
    EXPECT_FALSE(chroma::castFromNv21(QByteArray(640 * 480, 'x'), 640, 480).has_value());
    QByteArray nv21(64 * 48, char(50));
    // One V and U pair serves a 2 x 2 block of luma, so 64 x 48 pixels need 768 pairs after the
    // 3072 luma bytes.
    for (int k = 0; k < 64 * 48 / 4; ++k)
        nv21.append(char(200)).append(char(100));  // V then U
    const auto interleaved = chroma::castFromNv21(nv21, 64, 48);
    ASSERT_TRUE(interleaved.has_value());
    EXPECT_DOUBLE_EQ(interleaved->u, 100);
    EXPECT_DOUBLE_EQ(interleaved->v, 200);
    // V lies 72 from the neutral 128 and U lies 28 from it; the cast reported is the larger
    // distance.
    EXPECT_EQ(interleaved->toString(), u"U 100.0 V 200.0 cast 72.0"_s);
    EXPECT_TRUE(interleaved->strong());

    struct Case {
        double v;
        bool strong;
    };
    // Pins the limit between distances of 44 and 45 from 128, with U held neutral.
    for (const Case &c : {Case {172, false}, Case {173, true}})
        EXPECT_EQ((ChromaCast {128, c.v}).strong(), c.strong) << c.v;

    // Constant planes make the averages equal the fill bytes whatever positions are sampled, so
    // swapped planes would show as 140 and 90.
    const auto planes = chroma::castFromPlanes(
        240, QByteArray(320 * 240, char(90)), 1, 320, QByteArray(320 * 240, char(140)), 1, 320, 320);
    ASSERT_TRUE(planes.has_value());
    EXPECT_DOUBLE_EQ(planes->u, 90);
    EXPECT_DOUBLE_EQ(planes->v, 140);
    EXPECT_FALSE(chroma::castFromPlanes(240, QByteArray(), 1, 320, QByteArray(10, 'a'), 1, 320, 320).has_value());
    EXPECT_FALSE(
        chroma::castFromPlanes(240, QByteArray(10, 'a'), 0, 320, QByteArray(10, 'a'), 1, 320, 320).has_value());
}

TEST(EdgeGrid, CellsAndStrongShare)
{
    struct Case {
        int step;  // a checker of 100 and 100 + step: the right and lower neighbours each differ by it
        float cell;
        double share;
    };
    // Both neighbours differ by the step, so the gradient is twice the step. Step 6 gives 12, a
    // cell of 12 / 24 = 0.5 and a strong one; step 5 gives 10, just short of strong; step 40 gives
    // 80, clamped to 1.
    for (const Case &c :
        {Case {0, 0.f, 0.0}, Case {6, 0.5f, 1.0}, Case {12, 1.f, 1.0}, Case {40, 1.f, 1.0}, Case {5, 10.f / 24, 0.0}}) {
        const int w = 200, h = 100;
        std::vector<std::uint8_t> crop(std::size_t(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                crop[std::size_t(y * w + x)] = std::uint8_t(100 + ((x + y) % 2) * c.step);
        const EdgeGrid g = edges::edgeGridFromBytes(span(crop), w, h);
        EXPECT_FLOAT_EQ(g.cells[0], c.cell) << c.step;
        // The last cell is read nearest the bottom right, so it exercises the far end of the
        // sample positions.
        EXPECT_FLOAT_EQ(g.cells[EdgeGrid::kCells - 1], c.cell) << c.step;
        EXPECT_DOUBLE_EQ(g.strongShare, c.share) << c.step;
    }
    // Too small or too short: the empty grid.
    const std::vector<std::uint8_t> thin(300, 200);
    EXPECT_EQ(edges::edgeGridFromBytes(span(thin), 3, 100).strongShare, 0.0);
    EXPECT_EQ(edges::edgeGridFromBytes(span(thin), 3, 100).cells[5], 0.f);
    // A 100 x 100 crop needs 10000 bytes and the buffer holds 300.
    EXPECT_EQ(edges::edgeGridFromBytes(span(thin), 100, 100).strongShare, 0.0);
}

TEST(Specular, BrightAndClusteredSamples)
{
    const int w = 49, h = 25;  // one sample per pixel column 0..47 and row 0..23
    const auto pair = [&](const std::vector<std::pair<int, int>> &bright, std::uint8_t level) {
        std::vector<std::uint8_t> crop(std::size_t(w * h), 20);
        for (const auto &[x, y] : bright)
            crop[std::size_t(y * w + x)] = level;
        return specular::specularPairFromBytes(span(crop), w, h);
    };
    // A level of 179 is not bright and 180 is, which fixes the limit. The pair holds the clustered
    // share first and the bright share second, each over 48 x 24 = 1152 samples.
    EXPECT_EQ(pair({{5, 5}}, 179), std::pair(0.0, 0.0));
    EXPECT_EQ(pair({{5, 5}}, 180), std::pair(0.0, 1.0 / 1152));
    // Two touching samples count as bright but not yet as a cluster, unlike the 3 x 3 block below,
    // where all nine count as both.
    EXPECT_EQ(pair({{5, 5}, {6, 5}}, 255), std::pair(0.0, 2.0 / 1152));
    std::vector<std::pair<int, int>> block;
    for (int y = 3; y < 6; ++y)
        for (int x = 3; x < 6; ++x)
            block.emplace_back(x, y);
    EXPECT_EQ(pair(block, 255), std::pair(9.0 / 1152, 9.0 / 1152));
    const std::vector<std::uint8_t> thin(300, 255);
    // The 300 bytes fill 3 x 100 and are all bright, so the zeros come from the narrow width.
    EXPECT_EQ(specular::specularPairFromBytes(span(thin), 3, 100), std::pair(0.0, 0.0));
}

TEST(ValueChannel, ValueHsvAndSampler)
{
    struct Case {
        int y, u, v, value;
    };
    // Value is the largest of red, green and blue. Neutral chroma leaves it at the luma; V = 255
    // lifts red past 255, where it is capped; U = V = 0 lifts green by about 135, so luma 50 gives
    // 185.
    for (const Case &c :
        {Case {100, 128, 128, 100}, Case {200, 128, 255, 255}, Case {50, 0, 0, 185}, Case {90, 255, 0, 255}})
        EXPECT_EQ(value_channel::valueFromYuv(c.y, c.u, c.v), std::min(c.value, 255))
            << c.y << ' ' << c.u << ' ' << c.v;
    // Black has value 0, so saturation must come out as 0 without a division by that value.
    EXPECT_EQ(value_channel::hsvFromYuv(0, 128, 128), std::tuple(0.0, 0.0, 0.0));
    const auto [h, s, v] = value_channel::hsvFromYuv(128, 128, 128);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_DOUBLE_EQ(v, 128.0 / 255);
    // A gold tone: red highest, green above blue.
    const auto [gh, gs, gv] = value_channel::hsvFromYuv(180, 80, 160);
    // Red is about 225, green 174 and blue 95, so the hue is 60 * (174 - 95) / (225 - 95), near 36
    // degrees.
    EXPECT_NEAR(gh, 36.3, 0.1);
    EXPECT_GT(gs, 0.5);
    EXPECT_GT(gv, 0.8);

    const auto planes = [](qsizetype uBytes, qsizetype vBytes) {
        return std::vector<PlaneSpec> {
            {QByteArray(640 * 480, 'y'), 1, 640}, {QByteArray(uBytes, 'u'), 1, 320}, {QByteArray(vBytes, 'v'), 1, 320}};
    };
    // Chroma for 640 x 480 is 320 x 240 = 76800 bytes per plane; one byte fewer in either plane
    // gives no sampler.
    EXPECT_TRUE(value_channel::chromaSamplerFor(480, planes(76'800, 76'800), 640).has_value());
    EXPECT_FALSE(value_channel::chromaSamplerFor(480, planes(76'799, 76'800), 640).has_value());
    EXPECT_FALSE(value_channel::chromaSamplerFor(480, planes(76'800, 76'799), 640).has_value());
    EXPECT_FALSE(value_channel::chromaSamplerFor(480, {{QByteArray(640 * 480, 'y'), 1, 640}}, 640).has_value());
    EXPECT_FALSE(value_channel::chromaSamplerFor(1, planes(76'800, 76'800), 640).has_value());
    // One interleaved plane: U at offset 0, V at offset 1.
    QByteArray uv;
    for (int i = 0; i < 320 * 240; ++i)
        uv.append(char(10)).append(char(20));
    const auto s2 = value_channel::chromaSamplerFor(480, {{QByteArray(640 * 480, 'y'), 1, 640}, {uv, 2, 640}}, 640);
    ASSERT_TRUE(s2.has_value());
    // The last luma pixel maps to the last chroma pair, so this checks the far corner as well as
    // the two offsets.
    EXPECT_EQ(s2->uAt(639, 479), 10);
    EXPECT_EQ(s2->vAt(639, 479), 20);
    EXPECT_FALSE(value_channel::chromaSamplerFor(480, {{}, {uv.left(uv.size() - 1), 2, 640}}, 640).has_value());
}

TEST(WholeCard, GeometrySwitchesAndUprightCrops)
{
    const WholeCardGeom g = WholeCardGeom::of(720, 1280, FrameRect {3.0 / 55, 0.15, 49.0 / 55, 0.7});
    // Grown by 4 % on each side: 0.0545 - 0.0356 .. 0.9455 + 0.0356 across, 0.122 .. 0.878 down.
    EXPECT_EQ(g.left, 14);
    EXPECT_EQ(g.top, 156);
    // The grown size is rounded: 0.9622 * 720 = 692.8 gives 693, and 0.756 * 1280 = 967.7 gives
    // 968.
    EXPECT_EQ(g.width, 693);
    EXPECT_EQ(g.height, 968);
    // 0.5 + 0.6 runs past the frame, so the right and lower edges must stop at 100.
    const WholeCardGeom edge = WholeCardGeom::of(100, 100, FrameRect {0.5, 0.5, 0.6, 0.6});
    EXPECT_EQ(edge.left + edge.width, 100);
    EXPECT_EQ(edge.top + edge.height, 100);
    EXPECT_FALSE(whole_card::wholeCardGameOn(u"mtg"_s));
    EXPECT_TRUE(whole_card::wholeCardValueOn(u"MTG"_s));
    EXPECT_FALSE(whole_card::wholeCardValueOn(u"pokemon"_s));

    // A 4 x 3 plane (stride 5) whose bytes are 10 * row + column.
    std::vector<std::uint8_t> plane(15, 99);
    // The fifth byte of each row keeps 99, so code that ignored the stride would pick up padding.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            plane[std::size_t(r * 5 + c)] = std::uint8_t(10 * r + c);
    struct Case {
        int rotation;
        std::vector<std::uint8_t> firstRow;  // the upright crop's first row from (0, 0), 2 wide
    };
    // At 90 the upright first row reads the left column from the bottom up, 20 then 10; at 270 it
    // reads the right column downwards, 3 then 13. 450 wraps to 90, and 45 behaves as 0.
    for (const Case &c : {Case {0, {0, 1}}, Case {90, {20, 10}}, Case {180, {23, 22}}, Case {270, {3, 13}},
             Case {450, {20, 10}}, Case {45, {0, 1}}}) {
        std::vector<std::uint8_t> out(4);
        ASSERT_TRUE(whole_card::cropUprightLuma(
            {plane.data(), plane.size()}, 4, 3, 5, c.rotation, 0, 0, 2, 2, {out.data(), out.size()}))
            << c.rotation;
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 2), c.firstRow) << c.rotation;
    }
    // Filled with 7 so that a write by a refused call would show.
    std::vector<std::uint8_t> out(16, 7);
    // Past the upright frame, or past a short plane: nothing written.
    EXPECT_FALSE(
        whole_card::cropUprightLuma({plane.data(), plane.size()}, 4, 3, 5, 0, 3, 0, 2, 2, {out.data(), out.size()}));
    // The last pixel sits at 2 * 5 + 3 = 13, so the crop needs 14 bytes and 12 are refused.
    EXPECT_FALSE(whole_card::cropUprightLuma({plane.data(), 12}, 4, 3, 5, 0, 0, 0, 4, 3, {out.data(), out.size()}));
    EXPECT_EQ(out[0], 7);
    ChromaSampler chroma {QByteArray(4, char(128)), QByteArray(4, char(255)), 0, 1, 2, 0, 1, 2};
    ASSERT_TRUE(whole_card::cropUprightValue(
        {plane.data(), plane.size()}, 4, 3, 5, 0, 0, 0, 2, 1, {out.data(), out.size()}, chroma));
    // Luma is 0 and U is neutral, so the value is red's gain from V alone: 359 * 127 = 45593,
    // shifted right by 8 to 178.
    EXPECT_EQ(out[0], 0 + ((359 * 127) >> 8));
}

}  // namespace
}  // namespace tandrel
