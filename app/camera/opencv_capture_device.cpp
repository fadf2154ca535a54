// The real capture device: OpenCV's V4L2 back end, with the property values V4L2 expects.
#include "app/camera/capture_device.h"

#include "app/platform/v4l2_camera.h"

#include <opencv2/videoio.hpp>

namespace tandrel {
namespace {

class OpenCvCaptureDevice final : public CaptureDevice {
public:
    explicit OpenCvCaptureDevice(int index) : _index(index), _capture(index, cv::CAP_V4L2) {}

    bool isOpened() const override { return _capture.isOpened(); }

    bool set(int property, double value) override
    {
        switch (property) {
        case cv::CAP_PROP_AUTO_EXPOSURE:
            return _capture.set(property, v4l2_camera::autoExposureValue(value));
        case cv::CAP_PROP_EXPOSURE:
            if (!_exposureRange) {
                _exposureRange = v4l2_camera::exposureRange(_index);
            }
            return _capture.set(property, v4l2_camera::exposureAbsolute(value, _exposureRange));
        default:
            return _capture.set(property, value);
        }
    }

    double get(int property) const override { return _capture.get(property); }
    bool read(cv::Mat &picture) override { return _capture.read(picture); }
    QString backendName() const override { return QString::fromStdString(_capture.getBackendName()); }
    void release() override { _capture.release(); }

private:
    int _index;
    // get() is const in OpenCV's interface only by convention; the capture itself is not.
    mutable cv::VideoCapture _capture;
    std::optional<v4l2_camera::ControlRange> _exposureRange;
};

}  // namespace

std::unique_ptr<CaptureDevice> openCameraDevice(int index) { return std::make_unique<OpenCvCaptureDevice>(index); }

}  // namespace tandrel
