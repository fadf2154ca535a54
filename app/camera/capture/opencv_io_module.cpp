// OpenCV's picture codecs and the real capture device (its V4L2 back end, with the property values V4L2
// expects): the one file that calls OpenCV's codec and video libraries. In the shared-layer builds it is
// a module of its own, loaded on first use (app/diag/opencv_io.h).
#include "app/camera/device/capture_device.h"
#include "app/diag/opencv_io.h"

#include "app/platform/desktop/v4l2_camera.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <optional>

namespace tandrel {
namespace {

class OpenCvCaptureDevice final : public CaptureDevice {
public:
    explicit OpenCvCaptureDevice(int index)
        : _index(index)
        , _capture(index, cv::CAP_V4L2)
    {
    }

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

bool encodeJpeg(const cv::Mat &picture, int quality, std::vector<unsigned char> &out)
{
    try {
        return cv::imencode(".jpg", picture, out, {cv::IMWRITE_JPEG_QUALITY, quality});
    } catch (const cv::Exception &) {
        return false;
    }
}

bool decode(const unsigned char *data, std::size_t size, cv::Mat &out)
{
    try {
        out = cv::imdecode(cv::Mat(1, int(size), CV_8U, const_cast<unsigned char *>(data)), cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception &) {
        return false;
    }
    return !out.empty();
}

CaptureDevice *openCapture(int index)
{
    return new OpenCvCaptureDevice(index);
}

const opencv_io::Module kModule {&encodeJpeg, &decode, &openCapture};

}  // namespace
}  // namespace tandrel

extern "C" __attribute__((visibility("default"))) const tandrel::opencv_io::Module *tandrel_cvio_module()
{
    return &tandrel::kModule;
}
