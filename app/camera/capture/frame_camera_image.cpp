// The one-plane camera image of a desktop frame.
#include "app/camera/capture/frame_camera_image.h"

namespace tandrel::frame_camera_image {

// Wraps a frame's grey rows without row padding, so the plane's row stride equals the frame width:
// a 3 x 2 frame gives 6 bytes, 3 per row.
CameraImage cameraImageFromFrame(const Frame &frame)
{
    CameraImage image;
    image.format = CameraImage::kFormatNv21;
    image.width = frame.width();
    image.height = frame.height();
    image.planes.push_back({.bytes = frame.packedLuma(),
        .bytesPerRow = frame.width(),
        .bytesPerPixel = 1,
        .width = frame.width(),
        .height = frame.height()});
    return image;
}

}  // namespace tandrel::frame_camera_image
