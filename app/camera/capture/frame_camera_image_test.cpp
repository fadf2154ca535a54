// Tests of the one-plane camera image of a desktop frame.
#include "app/camera/capture/frame_camera_image.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// Covers both row layouts: tight rows must be passed on without copying the bytes, and padded rows
// must come out with the padding removed.
TEST(FrameCameraImageTest, OnePlaneOfPackedGrey)
{
    const QByteArray grey(6, char(1));
    const CameraImage image = frame_camera_image::cameraImageFromFrame(Frame(3, 2, grey));
    EXPECT_EQ(image.format, 17);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    ASSERT_EQ(image.planes.size(), 1u);
    EXPECT_TRUE(image.planes[0].bytes.isSharedWith(grey));
    EXPECT_EQ(image.planes[0].bytesPerRow, 3);
    EXPECT_EQ(image.planes[0].bytesPerPixel, 1);
    EXPECT_EQ(image.planes[0].width, 3);
    EXPECT_EQ(image.planes[0].height, 2);

    // With stride 3 and width 2, one padding byte follows the first row and none the last: 3 + 2 =
    // 5 bytes in, 4 out.
    const CameraImage strided = frame_camera_image::cameraImageFromFrame(
        Frame(2, 2, QByteArray("\x01\x02\x00\x03\x04", 5), {.yBytesPerRow = 3}));
    EXPECT_EQ(strided.planes[0].bytes, QByteArray("\x01\x02\x03\x04", 4));
    EXPECT_EQ(strided.planes[0].bytesPerRow, 2);
}

}  // namespace
}  // namespace tandrel
