// The capture device the worker owns: a camera opened through OpenCV, or a scripted stand-in.
#pragma once

#include <QString>

#include <opencv2/core/mat.hpp>

#include <functional>
#include <memory>

namespace tandrel {

// Properties use OpenCV's numbering (CAP_PROP_*) and the values the capture loop asks for: auto
// exposure 0.75 (automatic) or 0.25 (manual), exposure as a power-of-two step from -13 to 0.
// An implementation translates them for its back end. Any call may throw on a device failure.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual bool isOpened() const = 0;
    virtual bool set(int property, double value) = 0;
    virtual double get(int property) const = 0;
    // A success flag; on success `picture` holds the new picture (it may still be empty).
    virtual bool read(cv::Mat &picture) = 0;
    virtual QString backendName() const = 0;
    virtual void release() = 0;
};

// Opens the camera of an index; the answer may be a device that did not open (check isOpened).
using DeviceOpener = std::function<std::unique_ptr<CaptureDevice>(int index)>;

// The real camera: OpenCV's V4L2 back end, index N being /dev/videoN. A device that did not open when
// OpenCV's video module cannot be loaded (the loader logs why).
std::unique_ptr<CaptureDevice> openCameraDevice(int index);

// A device that never opened and reads nothing.
std::unique_ptr<CaptureDevice> unopenedCaptureDevice();

}  // namespace tandrel
