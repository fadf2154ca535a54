// The misread bundle's pictures: the full picture's size cap and rotation, grey pictures written
// with three equal channels, and the YUV 4:2:0 conversion's fixed-point arithmetic and plane ends.
#include "app/diag/flag_picture.h"

#include "app/diag/opencv_io.h"

#include <QImage>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace tandrel {
namespace {

cv::Mat decode(const QByteArray &jpeg)
{
    return opencv_io::decode(jpeg);
}

QImage greyImage(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            image.scanLine(r)[c] = uchar((r * 7 + c * 3) % 256);
    return image;
}

// Every decoded pixel has three channels and equal blue, green and red.
void expectEqualChannels(const cv::Mat &decoded)
{
    ASSERT_EQ(decoded.channels(), 3);
    for (int r = 0; r < decoded.rows; ++r)
        for (int c = 0; c < decoded.cols; ++c) {
            const cv::Vec3b p = decoded.at<cv::Vec3b>(r, c);
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "at " << c << "," << r;
        }
}

TEST(FlagPicture, TheLongerSideIsCappedAt1920AndTheRotationTurnsClockwise)
{
    struct Case {
        int width, height, rotation;
        int outWidth, outHeight;
    };
    const Case cases[] = {
        {3840, 2160, 0, 1920, 1080},
        {1080, 1920, 0, 1080, 1920},
        {2160, 3840, 0, 1080, 1920},
        {640, 480, 0, 640, 480},
        {3840, 2160, 90, 1080, 1920},
        {640, 480, 270, 480, 640},
        {640, 480, 180, 640, 480},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.rotation);
        const cv::Mat decoded = decode(flag_picture::encodeFlagPicture(greyImage(c.width, c.height), c.rotation));
        ASSERT_FALSE(decoded.empty());
        EXPECT_EQ(decoded.cols, c.outWidth);
        EXPECT_EQ(decoded.rows, c.outHeight);
    }

    // A white block in the top-left corner lands in the top-right one after a quarter turn.
    QImage marked(64, 32, QImage::Format_Grayscale8);
    marked.fill(0);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            marked.scanLine(r)[c] = 255;
    const cv::Mat turned = decode(flag_picture::encodeFlagPicture(marked, 90));
    ASSERT_EQ(turned.cols, 32);
    ASSERT_EQ(turned.rows, 64);
    EXPECT_GT(turned.at<cv::Vec3b>(8, 24)[0], 200);
    EXPECT_LT(turned.at<cv::Vec3b>(8, 8)[0], 50);
}

TEST(FlagPicture, GreyPicturesAreWrittenWithThreeEqualChannels)
{
    const QImage grey = greyImage(96, 64);
    expectEqualChannels(decode(flag_picture::encodeFlagPicture(grey)));
    expectEqualChannels(decode(flag_picture::encodeGrayCrop(grey)));

    // gray3 leaves a colour image alone and spreads a grey one over three channels.
    QImage colour(2, 1, QImage::Format_RGB888);
    colour.setPixelColor(0, 0, QColor(10, 20, 30));
    EXPECT_EQ(flag_gray::gray3(colour), colour);
    const QImage spread = flag_gray::gray3(grey);
    ASSERT_EQ(spread.format(), QImage::Format_RGB888);
    EXPECT_EQ(spread.pixelColor(5, 3), QColor(grey.scanLine(3)[5], grey.scanLine(3)[5], grey.scanLine(3)[5]));
}

TEST(FlagPicture, LumaRowsAreTakenAtTheirStride)
{
    // Two rows of three pixels in rows of five bytes; the last row needs only its width.
    const QByteArray luma("\x01\x02\x03\xEE\xEE\x04\x05\x06", 8);
    const QImage gray = flag_picture::lumaToGray(2, 3, luma, 5);
    ASSERT_EQ(gray.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(gray.size(), QSize(3, 2));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(gray.constScanLine(0)), 3), QByteArray("\x01\x02\x03"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(gray.constScanLine(1)), 3), QByteArray("\x04\x05\x06"));
    EXPECT_TRUE(flag_picture::lumaToGray(2, 3, luma.left(7), 5).isNull());
    EXPECT_TRUE(flag_picture::lumaToGray(0, 3, luma, 5).isNull());
}

TEST(FlagPicture, YuvPixelsFollowTheFixedPointFormulas)
{
    struct Case {
        const char *what;
        uchar y, u, v;
        int r, g, b;
    };
    const Case cases[] = {
        {"neutral chroma", 128, 128, 128, 128, 128, 128},
        // B = 100 + floor(-68970 / 1024): the shift rounds down to -68, not towards zero.
        {"a known pixel", 100, 90, 200, 200, 62, 32},
        {"clamped above", 250, 128, 255, 255, 160, 250},
        {"clamped below", 5, 0, 128, 5, 49, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray y(4, char(c.y));
        const QImage rgb
            = flag_picture::yuv420ToRgb(2, QByteArray(1, char(c.u)), 1, 1, QByteArray(1, char(c.v)), 2, y, 2);
        ASSERT_EQ(rgb.format(), QImage::Format_RGB888);
        const uchar *p = rgb.constScanLine(1) + 3;
        EXPECT_EQ(int(p[0]), c.r);
        EXPECT_EQ(int(p[1]), c.g);
        EXPECT_EQ(int(p[2]), c.b);
    }
}

TEST(FlagPicture, ChromaIsSampledPerTwoByTwoBlockAndReadsNeutralPastItsPlane)
{
    // 4 x 4 pixels of Y 100; interleaved chroma (pixel stride 2) in rows of 6 bytes. Only the block
    // of rows 2-3 and columns 2-3 has V 200 (offset 6 * 1 + 2 * 1 = 8).
    const QByteArray y(16, char(100));
    const QByteArray u(12, char(128));
    QByteArray v(12, char(128));
    v[8] = char(200);
    const auto red = [](const QImage &image, int x, int row) { return int(image.constScanLine(row)[x * 3]); };
    const QImage rgb = flag_picture::yuv420ToRgb(4, u, 2, 6, v, 4, y, 4);
    EXPECT_EQ(red(rgb, 2, 2), 200);
    EXPECT_EQ(red(rgb, 3, 3), 200);
    EXPECT_EQ(red(rgb, 1, 1), 100);
    EXPECT_EQ(red(rgb, 3, 1), 100);
    const QImage cut = flag_picture::yuv420ToRgb(4, u, 2, 6, v.left(8), 4, y, 4);
    EXPECT_EQ(red(cut, 3, 3), 100);

    // Without chroma planes every pixel of Y 128 is grey 128.
    const QImage grey = flag_picture::yuv420ToRgb(4, {}, 1, 2, {}, 4, QByteArray(16, char(128)), 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(grey.constScanLine(row)), 12), QByteArray(12, char(128)));
    EXPECT_TRUE(flag_picture::yuv420ToRgb(4, u, 2, 6, v, 4, y.left(15), 4).isNull());
}

}  // namespace
}  // namespace tandrel
