// The real camera, opened through OpenCV's video module.
#include "app/camera/device/capture_device.h"

#include "app/diag/opencv_io.h"

namespace tandrel {
namespace {

// Supplies capture devices by index through the OpenCV module. When that module is not available,
// callers get a device that reports itself closed and fails each read, so they can check isOpened
// instead of handling a missing module themselves.
class UnopenedDevice final : public CaptureDevice {
public:
    bool isOpened() const override { return false; }
    bool set(int, double) override { return false; }
    double get(int) const override { return 0; }
    bool read(cv::Mat &) override { return false; }
    QString backendName() const override { return {}; }
    void release() override { }
};

}  // namespace

std::unique_ptr<CaptureDevice> unopenedCaptureDevice()
{
    return std::make_unique<UnopenedDevice>();
}

std::unique_ptr<CaptureDevice> openCameraDevice(int index)
{
    const opencv_io::Module *m = opencv_io::module();
    if (m == nullptr)
        return unopenedCaptureDevice();
    // The caller owns the device.
    return std::unique_ptr<CaptureDevice>(m->openCapture(index));
}

}  // namespace tandrel
