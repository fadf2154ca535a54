// The capture worker's body: opening the device, the read loop with its conversions, and the end.
#pragma once

#include "app/camera/capture/camera_worker_messages.h"
#include "app/camera/capture/capture_stats.h"
#include "app/camera/device/capture_device.h"
#include "app/platform/core/clock.h"

#include <QVariantList>

#include <opencv2/core/mat.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

namespace capture_loop {

// The turn snapped to the nearest multiple of 5 degrees and brought into 0..359.
int snapTurn(int degrees);
// The picture turned clockwise by `degrees` about its centre, same size, bilinear, black outside.
cv::Mat tiltFrame(const cv::Mat &picture, double degrees);
// The four characters of a FOURCC code held in a real number; "" below 1.
QString fourccName(double code);
// The FOURCC code of four characters, the first in the lowest byte (as V4L2 and OpenCV number them).
constexpr int fourcc(char c1, char c2, char c3, char c4)
{
    return int(unsigned(uchar(c1)) | unsigned(uchar(c2)) << 8 | unsigned(uchar(c3)) << 16 | unsigned(uchar(c4)) << 24);
}
// A read-back value in its shortest exact decimal form, whole values with ".0".
QString shortestReal(double value);
// Writes the one-channel picture `from` mirrored left to right into `to` (same size and type, made
// beforehand): the bytes of cv::flip with code 1, eight at a time.
void mirrorPlane(const cv::Mat &from, cv::Mat &to);
// Mirrors a picture of four-byte pixels left to right in place: the bytes of cv::flip with code 1.
void mirrorPixelsInPlace(cv::Mat &picture);

}  // namespace capture_loop

// One worker's hold on one device, driven step by step by its thread (or by a test): start, then
// passes until running() is false, then finish. Commands arrive between steps. Every message goes
// out through `send`; failures of the device or the conversions end the run with an "error".
class CaptureLoop {
public:
    using Send = std::function<void(QVariantList)>;

    CaptureLoop(CameraWorkerConfig config, DeviceOpener opener, Clock &clock, Send send);
    ~CaptureLoop();
    CaptureLoop(const CaptureLoop &) = delete;
    CaptureLoop &operator=(const CaptureLoop &) = delete;

    // Opens the device (probing when asked) and sends "opened"; false when the run must end.
    bool start();
    // One pass of the read loop; answers how long to yield before the next one.
    std::chrono::microseconds pass();
    // A command from the frame source; unknown verbs and mistyped values are ignored.
    void handleCommand(const QVariant &message);
    bool running() const { return _running; }
    // Ends the run as if stopped (the frame source gave up on this worker).
    void abandon() { _running = false; }
    // Reports a failure, releases the device, logs how long that took and sends "stopped".
    void finish();

private:
    std::optional<int> probeAndPick();
    void applyFocus();
    void applyExposure();
    void log(const QString &text);
    void fail(const char *what);
    std::chrono::microseconds mono() const;
    double loopMs() const;
    std::chrono::microseconds passBody();
    // The window of the picture turned by `quarter` and tilted by `tilt` degrees; may view the read
    // or a buffer of this loop, valid until the next pass. A window turned sideways also leaves the
    // block of the read it was turned from, and the turn, in `_turnedFrom` and `_turnCode`.
    cv::Mat turnedWindow(const cv::Mat &read, int quarter, int tilt);
    // The preview's pixels of `working` reduced to `size` by area sums.
    const cv::Mat &shownReduced(const cv::Mat &working, cv::Size size);
    void sendPicture(const cv::Mat &working);

    CameraWorkerConfig _config;
    DeviceOpener _opener;
    Clock &_clock;
    Send _send;

    bool _running = true;
    bool _mirror;
    int _rotation;
    bool _jpegWanted = false;
    bool _greyWanted = true;
    std::optional<int> _focus;
    std::optional<int> _exposure;
    std::unique_ptr<CaptureDevice> _device;
    bool _opened = false;
    std::optional<QString> _failure;

    std::chrono::microseconds _loopStart {0};
    StagePacer _idlePacer {12};
    StagePacer _jpegPacer {60};
    ReadStats _stats;
    StallWatch _stall {std::chrono::seconds(3)};
    std::chrono::microseconds _windowStart {0};
    int _sent = 0;
    int _emptyReads = 0;
    int _idleWaits = 0;
    // The channel count of the unreadable pictures now coming in; 0 while pictures are readable.
    int _refusedChannels = 0;
    // Buffers of the turn and conversions, kept from pass to pass so 1080p pictures cost no fresh
    // allocations.
    cv::Mat _readBuffer;
    cv::Mat _turnBuffer;
    // The read's block the window of this pass was turned sideways from, and the cv::rotate code of
    // that turn; -1 when the window is not such a turn.
    cv::Mat _turnedFrom;
    int _turnCode = -1;
    cv::Mat _greyBuffer;
    cv::Mat _shownBuffer;
    cv::Mat _jpegBuffer;
};

}  // namespace tandrel
