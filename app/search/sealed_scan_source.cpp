// The camera barcode source: the camera's start, the paced decodes of the band, the shutdown.
#include "app/search/sealed_scan_source.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Lets a camera go, ignoring what fails on the way; holds the controller until it has.
QCoro::Task<void> letGo(std::shared_ptr<SealedCameraController> controller)
{
    // Stopping and disposing have separate try blocks, so a stream that fails to stop does not
    // keep the camera from being disposed.
    try {
        if (controller->streaming()) {
            co_await controller->stopImageStream();
        }
    } catch (const std::exception &) {
    }
    try {
        co_await controller->dispose();
    } catch (const std::exception &) {
    }
}

// The task hangs on the application object and owns its share of the controller, so it can finish
// after the source is destroyed. A null controller is allowed and does nothing.
void letGoInBackground(std::shared_ptr<SealedCameraController> controller)
{
    if (controller) {
        QCoro::connect(letGo(std::move(controller)), QCoreApplication::instance(), [] {});
    }
}

bool isAccessRefusal(const QString &code)
{
    return code == u"CameraAccessDenied"_s || code == u"CameraAccessDeniedWithoutPrompt"_s
        || code == u"CameraAccessRestricted"_s;
}

// Runs on a worker thread and hands failures back as text. The string is written before the future
// finishes and read only after it is awaited, so it needs no lock.
QStringList decodeCopy(QByteArray luma, int width, int height, int formats, std::shared_ptr<QString> error)
{
    try {
        return sealed_scan_screen::decodeBandLuma(luma, width, height, formats);
    } catch (const std::exception &e) {
        *error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        *error = u"unknown error"_s;
    }
    return {};
}

}  // namespace

QString toString(SealedCameraState state)
{
    switch (state) {
    case SealedCameraState::starting:
        return u"SealedCameraState.starting"_s;
    case SealedCameraState::live:
        return u"SealedCameraState.live"_s;
    case SealedCameraState::denied:
        return u"SealedCameraState.denied"_s;
    case SealedCameraState::failed:
        return u"SealedCameraState.failed"_s;
    }
    return {};
}

// The first id is 1, so a caller may keep 0 for "no listener".
int SealedScanSource::addListener(std::function<void()> listener)
{
    _listeners.emplace(++_lastId, std::move(listener));
    return _lastId;
}

void SealedScanSource::removeListener(int id)
{
    _listeners.erase(id);
}

// The state is stored before anyone is told, so a listener that asks for state() sees the new one.
// Because the loop walks a copy, a listener removed during the round is still called in it, and
// one added waits for the next change. The loop touches no member, which matters when a listener
// destroys the source.
void SealedScanSource::setState(SealedCameraState state)
{
    _state = state;
    // A copy: a listener may remove itself while being told.
    const auto listeners = _listeners;
    for (const auto &[id, listener] : listeners) {
        listener();
    }
}

DeviceSealedScanSource::DeviceSealedScanSource(Options options)
    : _band(options.band)
    , _formats(options.formats)
    , _plugin(options.camera ? std::move(options.camera) : sealed_camera::desktopCameraPlugin())
    , _clock(options.clock ? options.clock : &Clock::system())
{
}

DeviceSealedScanSource::~DeviceSealedScanSource()
{
    // Expiring the token first tells suspended coroutines and stream callbacks that the source is
    // gone, before the camera is let go.
    _alive.reset();
    shutdown();
}

QCoro::Task<void> DeviceSealedScanSource::start(CodesCallback onCodes)
{
    // Each co_await may return after the source was destroyed. The token lives in the coroutine's
    // own frame, and it has to be tested before any member, _shutDown included.
    const std::weak_ptr<bool> alive = _alive;
    // Stored even when the call then returns early, so a second start on a running camera
    // redirects its texts to the new callback.
    _onCodes = std::move(onCodes);
    // A camera that streams already is not opened twice.
    if (_controller || _shutDown) {
        co_return;
    }
    // A share of its own keeps the plug-in alive across the waits, even if the source goes.
    const std::shared_ptr<SealedCameraPlugin> plugin = _plugin;
    try {
        const std::vector<SealedCameraDescription> cameras = co_await plugin->availableCameras();
        if (alive.expired() || _shutDown) {
            co_return;
        }
        if (cameras.empty()) {
            _fail(SealedCameraState::failed, u"no camera reported"_s);
            co_return;
        }
        auto chosen = std::find_if(cameras.begin(), cameras.end(),
            [](const SealedCameraDescription &c) { return c.lens == CameraLens::back; });
        const SealedCameraDescription camera = chosen != cameras.end() ? *chosen : cameras.front();
        const std::shared_ptr<SealedCameraController> controller
            = plugin->open(camera, ResolutionPreset::veryHigh, false);
        const std::optional<SealedCameraError> error = co_await controller->initialize();
        // The controller is not yet in _controller, so shutdown could not have reached it; it must
        // be let go here or the camera would stay open.
        if (alive.expired() || _shutDown) {
            letGoInBackground(controller);
            co_return;
        }
        // _controller stays empty on this path, which is what lets a later start try again.
        if (error) {
            letGoInBackground(controller);
            _fail(isAccessRefusal(error->code) ? SealedCameraState::denied : SealedCameraState::failed,
                error->code + u": "_s + error->description);
            co_return;
        }
        // Controller and camera are set before the state changes, so a listener told "live" can
        // already use preview() and rotationDeg().
        _controller = controller;
        _camera = camera;
        setState(SealedCameraState::live);
        // A listener may have shut the source down or destroyed it during setState; the stream
        // must not start then.
        if (alive.expired() || _shutDown) {
            co_return;
        }
        // The background release can hold the controller longer than the source lives, so a late
        // frame has to check the token before it uses this.
        controller->startImageStream([this, alive](const CameraImage &image) {
            if (!alive.expired()) {
                onFrame(image);
            }
        });
    } catch (const std::exception &e) {
        if (!alive.expired()) {
            _fail(SealedCameraState::failed, QString::fromLocal8Bit(e.what()));
        }
    }
}

void DeviceSealedScanSource::_fail(SealedCameraState state, const QString &reason)
{
    Diag::log(u"sealed camera "_s + toString(state) + u" ("_s + reason + u")"_s);
    // Comes last because a listener may destroy the source while being told.
    setState(state);
}

Broadcast<Frame> *DeviceSealedScanSource::preview() const
{
    return _controller && _controller->initialized() ? _controller->preview() : nullptr;
}

// The flag is raised first, so a start or decode that is still waiting gives up when it resumes.
// The controller is moved out of the member, so a repeated call finds null and releases nothing
// twice.
void DeviceSealedScanSource::shutdown()
{
    _shutDown = true;
    std::shared_ptr<SealedCameraController> controller = std::move(_controller);
    _controller.reset();
    letGoInBackground(std::move(controller));
}

int DeviceSealedScanSource::rotationDeg() const
{
    // _camera survives shutdown but _controller does not, so both are tested, and the angle is 0
    // again afterwards.
    if (!_controller || !_camera) {
        return 0;
    }
    int device = 0;
    switch (_controller->deviceOrientation()) {
    case DeviceOrientation::portraitUp:
        device = 0;
        break;
    case DeviceOrientation::landscapeLeft:
        device = 90;
        break;
    case DeviceOrientation::portraitDown:
        device = 180;
        break;
    case DeviceOrientation::landscapeRight:
        device = 270;
        break;
    }
    // The C++ remainder keeps the sign, hence the added 360. Sensor 90 with the device at 270
    // gives -180, then 180.
    return ((_camera->sensorOrientation - device) % 360 + 360) % 360;
}

void DeviceSealedScanSource::onFrame(const CameraImage &image)
{
    if (_shutDown || _paused || _busy) {
        return;
    }
    const std::chrono::nanoseconds now = _clock->monotonic();
    // Measured from start to start: after a decode begun at 1000 ms, a frame at 1219 ms is dropped
    // and one at 1220 ms is taken, provided the decode has ended.
    if (_lastDecode && now - *_lastDecode < kDecodeEvery) {
        return;
    }
    _lastDecode = now;
    // Must be set before _decode is called, because the task runs at once up to its first wait. A
    // frame without planes ends right there, and setting the flag afterwards would leave it true
    // for good.
    _busy = true;
    QCoro::connect(_decode(image), QCoreApplication::instance(), [] {});
}

// The image is taken by value so that the coroutine's frame keeps it.
QCoro::Task<void> DeviceSealedScanSource::_decode(CameraImage image)
{
    const std::weak_ptr<bool> alive = _alive;
    // Busy ends however the decode ends, also when the source went meanwhile.
    struct ClearBusy {
        DeviceSealedScanSource *self;
        std::weak_ptr<bool> alive;
        ~ClearBusy()
        {
            if (!alive.expired()) {
                self->_busy = false;
            }
        }
    } clearBusy {this, alive};
    try {
        if (image.planes.empty()) {
            co_return;
        }
        const CameraImagePlane &luma = image.planes.front();
        // The kept buffer is moved in, so the cut can write into it without a copy. When no band
        // results the buffer is gone, and the next cut allocates a new one.
        std::optional<BandCut> cut = sealed_scan_screen::sealedBandNv21(
            luma.bytes, image.width, image.height, luma.bytesPerRow, rotationDeg(), _band, std::move(_buffer));
        if (!cut) {
            co_return;
        }
        // Only the luma goes to the worker, in an array of its own; the buffer stays for the next frame.
        const QByteArray copy(cut->buffer.constData(), qsizetype(cut->width) * cut->height);
        // Put back before the wait, while the source is certain to exist.
        _buffer = std::move(cut->buffer);
        const auto error = std::make_shared<QString>();
        const QStringList texts
            = co_await QtConcurrent::run(&decodeCopy, copy, cut->width, cut->height, _formats, error);
        if (alive.expired()) {
            co_return;
        }
        if (!error->isEmpty()) {
            Diag::log(u"sealed decode err: "_s + *error);
            co_return;
        }
        // Tested again because the source may have been paused or shut down while the worker ran;
        // its texts are then dropped.
        if (_shutDown || _paused || texts.isEmpty() || !_onCodes) {
            co_return;
        }
        // The callback may call start with another callback or destroy the source, and either
        // would destroy _onCodes while it runs; the copy stays valid.
        const CodesCallback onCodes = _onCodes;
        onCodes(texts);
    } catch (const std::exception &e) {
        if (!alive.expired()) {
            Diag::log(u"sealed decode err: "_s + QString::fromLocal8Bit(e.what()));
        }
    }
}

}  // namespace tandrel
