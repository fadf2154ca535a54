// The one-plane camera image through which a desktop frame enters the scanner's frame loop.
#pragma once

#include "app/camera/device/windows_preview.h"

#include <QByteArray>

#include <vector>

namespace tandrel {

struct CameraImagePlane {
    QByteArray bytes;
    int bytesPerRow = 0;
    int bytesPerPixel = 1;
    int width = 0;
    int height = 0;
};

// A camera picture as the frame loop takes it from any camera. Desktop frames carry only the grey
// rows in one plane under the NV21 format code; readers of the format treat it as the NV21 luma.
struct CameraImage {
    static constexpr int kFormatNv21 = 17;
    int format = kFormatNv21;
    int width = 0;
    int height = 0;
    std::vector<CameraImagePlane> planes;
};

namespace frame_camera_image {

// Built anew per frame; shares the frame's grey bytes when they are already packed.
CameraImage cameraImageFromFrame(const Frame &frame);

}  // namespace frame_camera_image
}  // namespace tandrel
