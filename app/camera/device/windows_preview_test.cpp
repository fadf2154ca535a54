// Tests of the desktop frame record and its preview conversions.
#include "app/camera/device/windows_preview.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// Builds small frames by hand and checks the bytes that come out of them, with bytes() turning a
// list of numbers into an array. The frame tests cover stride removal, array sharing and defaults;
// the colour cases run one check over several preview sizes; the last tests call the conversions
// directly.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values) {
        out.append(char(v));
    }
    return out;
}

TEST(FrameTest, EmptyLumaHasNoGreyAndPacksToTheSameArray)
{
    const QByteArray empty;
    const Frame frame(4, 2, empty);
    EXPECT_FALSE(frame.hasLuma());
    EXPECT_TRUE(frame.packedLuma().isEmpty());
    EXPECT_TRUE(frame.packedLuma().isSharedWith(empty) || frame.packedLuma().isNull());
}

TEST(FrameTest, PackedLumaDropsStridePadding)
{
    // Each row is four pixels followed by the padding 8, 9, which must vanish from the packed
    // plane. The 8 that ends the second row is a pixel and must stay.
    const Frame frame(4, 2, bytes({1, 2, 3, 4, 8, 9, 5, 6, 7, 8, 8, 9}), {.yBytesPerRow = 6});
    EXPECT_EQ(frame.packedLuma(), bytes({1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(FrameTest, PackedLumaSharesAnAlreadyPackedPlane)
{
    const QByteArray grey(8, 'x');
    const Frame frame(4, 2, grey);
    // Sharing the same storage proves that an already packed plane is passed on without a copy.
    EXPECT_TRUE(frame.packedLuma().isSharedWith(grey));
}

TEST(FrameTest, ShortStridedLumaPacksToEmpty)
{
    // 2 rows of stride 6 need at least 6 + 4 bytes.
    const Frame frame(4, 2, QByteArray(9, 'x'), {.yBytesPerRow = 6});
    EXPECT_TRUE(frame.packedLuma().isEmpty());
}

TEST(FrameTest, DefaultsFillStrideAndTime)
{
    const QDateTime before = QDateTime::currentDateTime();
    const Frame frame(3, 1, QByteArray(3, 'x'));
    EXPECT_EQ(frame.yBytesPerRow(), 3);
    EXPECT_GE(frame.at(), before);
    EXPECT_FALSE(frame.rgba());
}

// One colour preview and what should become of it. The preview size must cover at least one pixel,
// because the test reads the first four bytes.
struct ColourCase {
    const char *name;
    int width, height;
    std::optional<int> rgbaWidth, rgbaHeight;
    int rgbaBytes;
    bool usable;
    QSize preview;
};

class FrameColourTest : public ::testing::TestWithParam<ColourCase> { };

TEST_P(FrameColourTest, ColourIsUsedOnlyAtItsExactSize)
{
    const ColourCase &c = GetParam();
    // Grey is filled with 7 and colour with 200, so the first byte of the result tells which plane
    // was drawn. The fourth byte confirms it: the colour's own 200, or the 255 that lumaToRgba
    // adds.
    const Frame frame(c.width, c.height, QByteArray(c.width * c.height, char(7)),
        {.rgba = QByteArray(c.rgbaBytes, char(200)), .rgbaWidth = c.rgbaWidth, .rgbaHeight = c.rgbaHeight});
    EXPECT_EQ(frame.colour().has_value(), c.usable);
    EXPECT_EQ(windows_preview::previewSize(frame), c.preview);
    const QByteArray pixels = windows_preview::previewPixels(frame);
    ASSERT_EQ(pixels.size(), 4 * c.preview.width() * c.preview.height());
    EXPECT_EQ(uchar(pixels[0]), c.usable ? 200 : 7);
    EXPECT_EQ(uchar(pixels[3]), c.usable ? 200 : 255);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameColourTest,
    ::testing::Values(
        // 1x1 preview with 5 bytes: ignored, grey RGBA of the grey size instead.
        ColourCase {"OddLength", 2, 2, 1, 1, 5, false, {2, 2}}, ColourCase {"OwnSize", 4, 4, 2, 1, 8, true, {2, 1}},
        // No colour sizes: the grey size checks and draws it.
        ColourCase {"GreySizeStandsIn", 3, 2, std::nullopt, std::nullopt, 24, true, {3, 2}},
        ColourCase {"GreySizeMismatch", 3, 2, std::nullopt, std::nullopt, 20, false, {3, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WindowsPreviewTest, LumaToRgbaRepeatsGreyWithOpaqueAlpha)
{
    EXPECT_EQ(windows_preview::lumaToRgba(bytes({0, 128}), 2, 1), bytes({0, 0, 0, 255, 128, 128, 128, 255}));
    // One grey byte cannot fill two pixels, so the result is empty and not partly filled.
    EXPECT_TRUE(windows_preview::lumaToRgba(bytes({1}), 2, 1).isEmpty());
}

TEST(WindowsPreviewTest, PreviewPixelsShareAUsableColour)
{
    const QByteArray rgba(16, char(3));
    // The grey plane is empty, so the pixels can only come from the colour array, whose 16 bytes
    // are exactly 4 * 2 * 2.
    const Frame frame(2, 2, QByteArray(), {.rgba = rgba});
    EXPECT_TRUE(windows_preview::previewPixels(frame).isSharedWith(rgba));
}

}  // namespace
}  // namespace tandrel
