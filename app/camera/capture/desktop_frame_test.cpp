// Tests of the grey mirror, the portrait window and the viewfinder aspect.
#include "app/camera/capture/desktop_frame.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// Checks the grey mirror, the frame built from it, the portrait window and the aspect ratio on
// tiny planes and listed sizes whose results can be worked out by hand. The window cases run
// through one parameterised test, which prints the picture size when a case fails.
TEST(DesktopFrameTest, MirroredCopyReversesRowsAndDropsPadding)
{
    // Two rows of three pixels, each followed by a padding byte of 9 that must not turn up in the
    // output.
    const QByteArray row("\x01\x02\x03\x09\x04\x05\x06\x09", 8);
    EXPECT_EQ(desktop_frame::mirroredCopy(row.left(4), 3, 1, 4), QByteArray("\x03\x02\x01", 3));
    EXPECT_EQ(desktop_frame::mirroredCopy(row, 3, 2, 4), QByteArray("\x03\x02\x01\x06\x05\x04", 6));
    // Six bytes are one short of the 4 + 3 = 7 that two rows need, so nothing is copied.
    EXPECT_TRUE(desktop_frame::mirroredCopy(row.left(6), 3, 2, 4).isEmpty());
}

TEST(DesktopFrameTest, UnmirroredFrameIsPackedAndKeepsTheColour)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
    const QByteArray rgba(4 * 3 * 2, char(9));
    // The explicit length of 8 matters because the padding here is zero, which would otherwise end
    // the literal early.
    const Frame frame(3, 2, QByteArray("\x01\x02\x03\x00\x04\x05\x06\x00", 8),
        {.yBytesPerRow = 4, .at = at, .rgba = rgba, .rgbaWidth = 3, .rgbaHeight = 2});
    const Frame out = desktop_frame::unmirroredFrame(frame);
    EXPECT_EQ(out.yBytesPerRow(), 3);
    EXPECT_EQ(out.luma(), QByteArray("\x03\x02\x01\x06\x05\x04", 6));
    EXPECT_EQ(out.at(), at);
    // Sharing shows that the colour bytes were handed on without a deep copy.
    EXPECT_TRUE(out.rgba()->isSharedWith(rgba));
    EXPECT_EQ(out.rgbaWidth(), 3);
}

struct WindowCase {
    int w, h;
    PortraitWindow expected;
};

class PortraitWindowTest : public ::testing::TestWithParam<WindowCase> { };

TEST_P(PortraitWindowTest, CentredFullHeightWindow)
{
    const WindowCase &c = GetParam();
    EXPECT_EQ(desktop_frame::portraitWindow(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

// For 640 x 480 the width is 270 and the left edge (640 - 270) / 2 = 185. A 3 x 100 picture would
// want 56 columns, has 3, and gets the even 2. A width of 1 stays 1, and negative sides become 0.
INSTANTIATE_TEST_SUITE_P(Cases, PortraitWindowTest,
    ::testing::Values(WindowCase {1920, 1080, {656, 0, 608, 1080}},  // 607.5 rounds up
        WindowCase {1280, 720, {438, 0, 404, 720}}, WindowCase {640, 480, {185, 0, 270, 480}},
        WindowCase {3840, 2160, {1313, 0, 1214, 2160}}, WindowCase {1080, 1920, {0, 0, 1080, 1920}},
        WindowCase {1081, 1920, {0, 0, 1080, 1920}}, WindowCase {3, 100, {0, 0, 2, 100}},
        WindowCase {1, 100, {0, 0, 1, 100}}, WindowCase {0, 5, {0, 0, 0, 5}}, WindowCase {-4, -1, {0, 0, 0, 0}}));

TEST(DesktopFrameTest, CamAspect)
{
    EXPECT_DOUBLE_EQ(desktop_frame::frameSourceCamAspect({608, 1080}), 1080.0 / 608.0);
    EXPECT_EQ(desktop_frame::frameSourceCamAspect({0, 1080}), 1.0);
    EXPECT_EQ(desktop_frame::frameSourceCamAspect({608, 0}), 1.0);
}

}  // namespace
}  // namespace tandrel
