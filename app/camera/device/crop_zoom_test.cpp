// Tests of the digital crop zoom of desktop frames.
#include "app/camera/device/crop_zoom.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// A plane whose every pixel encodes its own position, so a cut shows where it came from.
QByteArray positions(int w, int h, int pixelBytes)
{
    // The bytes start uninitialized; the loops below write each of them.
    QByteArray out(qint64(w) * h * pixelBytes, Qt::Uninitialized);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int b = 0; b < pixelBytes; ++b) {
                out[(qint64(y) * w + x) * pixelBytes + b] = char((x * 7 + y * 13 + b) & 0xff);
            }
        }
    }
    return out;
}

char at(int x, int y, int b = 0)
{
    // Has to stay the same formula as in positions, or the checks would compare with the wrong
    // bytes.
    return char((x * 7 + y * 13 + b) & 0xff);
}

// The source size and factor, then the window expected from them: its size and its top left
// corner.
struct ZoomCase {
    int w, h;
    double factor;
    int cw, ch, left, top;
};

class CropZoomTest : public ::testing::TestWithParam<ZoomCase> { };

TEST_P(CropZoomTest, CutsTheCentredWindow)
{
    const ZoomCase &c = GetParam();
    const Frame frame(c.w, c.h, positions(c.w, c.h, 1));
    const std::optional<Frame> out = crop_zoom::cropZoom(frame, c.factor);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), c.cw);
    EXPECT_EQ(out->height(), c.ch);
    // The result is packed, so a row takes exactly as many bytes as the window is wide.
    EXPECT_EQ(out->yBytesPerRow(), c.cw);
    ASSERT_EQ(out->luma().size(), qint64(c.cw) * c.ch);
    EXPECT_EQ(out->luma()[0], at(c.left, c.top));
    // Together with the first byte this pins both corners: a wrong offset or a wrong row step
    // shows up in one of them.
    EXPECT_EQ(out->luma()[qint64(c.cw) * c.ch - 1], at(c.left + c.cw - 1, c.top + c.ch - 1));
    EXPECT_LE(c.left + c.cw, c.w);
    EXPECT_FALSE(out->rgba());
}

// For 5 x 5 at factor 4, 1.25 rounds to 1 and the 4 pixels left over put the window at 2, 2. The
// last case has factor 1 and so takes the path that cuts nothing.
INSTANTIATE_TEST_SUITE_P(Cases, CropZoomTest,
    ::testing::Values(ZoomCase {608, 1080, 2.0, 304, 540, 152, 270},
        ZoomCase {608, 1080, 1.5, 405, 720, 102, 180},  // 101.5 rounds up
        ZoomCase {1080, 1920, 2.0, 540, 960, 270, 480}, ZoomCase {5, 5, 4.0, 1, 1, 2, 2},
        ZoomCase {7, 3, 1.0, 7, 3, 0, 0}));

TEST(CropZoomTest, PlanesOfDifferentSizesAreCutSeparately)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    // The colour preview is smaller than the grey plane, so one shared window could not fit both.
    const Frame frame(1080, 1920, positions(1080, 1920, 1),
        {.at = when, .rgba = positions(608, 1080, 4), .rgbaWidth = 608, .rgbaHeight = 1080});
    const std::optional<Frame> out = crop_zoom::cropZoom(frame, 2.0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 540);
    EXPECT_EQ(out->height(), 960);
    EXPECT_EQ(out->rgbaWidth(), 304);
    EXPECT_EQ(out->rgbaHeight(), 540);
    EXPECT_EQ(out->at(), when);
    ASSERT_TRUE(out->colour());
    EXPECT_EQ((*out->rgba())[0], at(152, 270, 0));
    // Byte 5 is the second byte of the second pixel (1 * 4 + 1), hence x 153 and byte 1.
    EXPECT_EQ((*out->rgba())[5], at(153, 270, 1));
    EXPECT_FALSE(out->luma().isSharedWith(frame.luma()));
}

TEST(CropZoomTest, FactorOneSharesPackedBytesAndNamesTheColourSize)
{
    // A 3 x 2 frame needs 6 grey bytes and 3 * 2 * 4 = 24 colour bytes. No colour size is given,
    // so the result has to name the frame's own.
    const QByteArray grey(6, char(1));
    const QByteArray rgba(24, char(2));
    const Frame out = *crop_zoom::cropZoom(Frame(3, 2, grey, {.rgba = rgba}), 1.0);
    EXPECT_TRUE(out.luma().isSharedWith(grey));
    EXPECT_TRUE(out.rgba()->isSharedWith(rgba));
    EXPECT_EQ(out.rgbaWidth(), 3);
    EXPECT_EQ(out.rgbaHeight(), 2);

    // Five bytes cannot be a 3 x 2 colour picture, so neither the colour nor its size comes
    // through.
    const Frame plain = *crop_zoom::cropZoom(Frame(3, 2, grey, {.rgba = QByteArray(5, 'x')}), 1.0);
    EXPECT_FALSE(plain.rgba());
    EXPECT_FALSE(plain.rgbaWidth());
}

TEST(CropZoomTest, MismatchedColourIsDroppedAndEmptyLumaStaysEmpty)
{
    // A colour picture of 608 x 1080 would take 2,626,560 bytes, not 100.
    const Frame frame(608, 1080, QByteArray(), {.rgba = QByteArray(100, 'x'), .rgbaWidth = 608, .rgbaHeight = 1080});
    const Frame out = *crop_zoom::cropZoom(frame, 2.0);
    EXPECT_FALSE(out.rgba());
    EXPECT_FALSE(out.rgbaWidth());
    EXPECT_TRUE(out.luma().isEmpty());
    // The size is still halved although there are no pixels to cut.
    EXPECT_EQ(out.width(), 304);
    EXPECT_EQ(out.height(), 540);
}

TEST(CropZoomTest, FactorBelowOneIsRefused)
{
    ArgumentError error;
    // The frame itself is well formed, so only the factor can be the cause of the refusal.
    EXPECT_FALSE(crop_zoom::cropZoom(Frame(4, 4, QByteArray(16, 'x')), 0.9, &error));
    EXPECT_EQ(error.name, QStringLiteral("factor"));
    EXPECT_EQ(error.message, QStringLiteral("zoom factor must be >= 1.0"));
}

}  // namespace
}  // namespace tandrel
