// The scanner page's camera: opening the frame source, scanning on and off, frame delivery, leaving
// the tab with or without the camera.
#include "app/scan_screen/scanner_page_state.h"

#include "app/camera/source_timers.h"
#include "app/diag/diag.h"
#include "app/platform/clock.h"
#include "app/scan_core/scan_engine.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

// Opens the frame source, passes its frames to the page's hooks while scanning is on, and lets the
// source go when the tab or window is left. An open reads the saved camera choices, waits for the
// last source's stop, starts the new one and only then puts it in _frameSource. _releaseCount
// tells an open that a release overtook it, and _pendingStopDone tells the next open that a device
// is still being let go. The page may be destroyed during a wait, so coroutines that go on using
// it afterwards first check a weak copy of _alive.
QString cameraFailedText(const QString &error)
{
    // The viewfinder has room for a line or two; the whole error (the worker's probe of every camera,
    // say) is in the log line of the failed open.
    constexpr qsizetype kShownChars = 80;
    QString shown = error.section(u'\n', 0, 0).trimmed();
    // Only a first line over 80 characters loses its closing bracketed part, cut from the first "
    // (" on. A bracket at position 0 stays, as cutting there would leave nothing to show.
    if (shown.size() > kShownChars && shown.endsWith(u')')) {
        const qsizetype open = shown.indexOf(u" ("_s);
        if (open > 0)
            shown.truncate(open);
    }
    // Text still too long keeps at most 79 characters and the ellipsis, so 80 in all.
    if (shown.size() > kShownChars)
        shown = shown.left(kShownChars - 1).trimmed() + u'…';
    return u"Camera failed to open: "_s + shown;
}

namespace {

// Awaits a task-returning step and lets it keep its objects alive.
QCoro::Task<void> awaitStop(std::shared_ptr<FrameSource> source, std::shared_ptr<bool> done)
{
    // The flag goes up only after stop() has ended; _awaitCamStopped polls it.
    co_await source->stop();
    *done = true;
}

}  // namespace

void ScannerPageState::_log(const QString &line) const
{
    if (cameraEnv.log) {
        cameraEnv.log(line);
    } else {
        Diag::log(line);
    }
}

// Does nothing once the page is unmounted or while no callback is set, so callers need no check of
// their own.
void ScannerPageState::_rebuild()
{
    if (_mounted && onRebuild) {
        onRebuild();
    }
}

Timers &ScannerPageState::_timers() const { return cameraEnv.timers ? *cameraEnv.timers : Timers::system(); }

// ---------------------------------------------------------------- opening and releasing

QCoro::Task<void> ScannerPageState::_initCam()
{
    // One open at a time: opening stays true through all the waits below, and a source already
    // held makes a second open needless.
    if (camOpen.opening || _frameSource) {
        co_return;
    }
    camOpen.opening = true;
    const std::weak_ptr<int> alive = _alive;
    co_await _initDesktopCamera();
    if (alive.expired()) {
        co_return;
    }
    camOpen.opening = false;
}

// Works in stages: saved choices, the old device's stop, start, then publishing. _frameSource is
// set only after a successful start that no release overtook, so the rest of the page does not
// meet a half-open source.
QCoro::Task<void> ScannerPageState::_initDesktopCamera()
{
    const std::weak_ptr<int> alive = _alive;
    camOpen.error.reset();
    _rebuild();

    // What the camera files remember; anything unreadable counts as absent (Automatic).
    std::optional<bool> mirror;
    std::optional<int> rotation;
    std::optional<int> index;
    // Without a data folder no file is read, and mirror, rotation and index reach
    // defaultFrameSource empty.
    if (!cameraEnv.dataDir.isEmpty()) {
        const QString dir = cameraEnv.dataDir;
        mirror = co_await desktop_camera_pick::readMirrorPref(dir);
        if (alive.expired()) {
            co_return;
        }
        rotation = co_await desktop_camera_pick::readRotationPref(dir);
        if (alive.expired()) {
            co_return;
        }
        const std::optional<CameraPref> pref = co_await desktop_camera_pick::readCameraPref(dir);
        if (alive.expired()) {
            co_return;
        }
        // Devices are listed only when a camera is remembered; Automatic skips that step.
        if (pref) {
            std::vector<CameraDevice> devices;
            if (cameraEnv.listCameras) {
                devices = co_await cameraEnv.listCameras();
            } else {
                devices = co_await desktop_camera_pick::listCameras();
            }
            if (alive.expired()) {
                co_return;
            }
            index = desktop_camera_pick::resolveCameraIndex(pref, devices);
            // A name that matches no device leaves index empty for this open. The file stays as it
            // is, so the name can match again at a later open.
            if (pref->name && !index) {
                _log(u"camera \""_s + *pref->name + u"\" is not connected -- Automatic for now"_s);
            } else if (!pref->name && index) {
                // A choice stored without a name is turned into one with a name, taken from the
                // device now at that index, so later opens can go by name.
                const auto it = std::find_if(devices.begin(), devices.end(), [&](const CameraDevice &d) { return d.index == *index; });
                if (it != devices.end()) {
                    co_await desktop_camera_pick::writeCameraPref(dir, CameraPref::of(*it));
                    if (alive.expired()) {
                        co_return;
                    }
                    _log(u"camera pick now remembered by name: "_s + it->name);
                }
            }
        }
    }

    // The previous source may still hold the device, and starting before it lets go could make the
    // new open fail.
    co_await _awaitCamStopped();
    if (alive.expired() || !_mounted) {
        co_return;
    }
    // The factory's sole ownership becomes shared, so a stop running by itself can hold the source
    // after the page has dropped it.
    std::shared_ptr<FrameSource> source(
        scan_platform::defaultFrameSource(mirror, rotation, index, cameraEnv.env, cameraEnv.sources).release());
    if (!source) {
        camOpen.error = cameraFailedText(u"no frame source"_s);
        _rebuild();
        co_return;
    }
    _log(u"frame source opening: "_s + source->deviceName());
    // The stream overlay's server, the first time a camera opens; nothing here waits for it.
    QCoro::connect(overlay.start(), &_timerContext, [] {});

    // Taken before start(), so a release during that wait shows as a different count afterwards.
    const int releasesBefore = _releaseCount;
    const SourceOutcome started = co_await source->start();
    // With the page gone only the local source may be touched; it is stopped here because nothing
    // else knows of it.
    if (alive.expired()) {
        co_await source->stop();
        co_return;
    }
    if (!started.ok) {
        _log(u"frame source FAILED to open: "_s + started.error);
        if (_mounted) {
            camOpen.error = cameraFailedText(started.error);
            _rebuild();
            // A camera the system keeps from this program is explained once per run; allowed there,
            // the camera opens again while the page still wants it.
            if (cameraAccessCheck) {
                cameraAccessCheck([this, alive] {
                    if (!alive.expired() && _mounted && visible && !_closing) {
                        QCoro::connect(_initCam(), &_timerContext, [] {});
                    }
                });
            }
        }
        co_return;
    }
    if (!_mounted) {
        co_await source->stop();
        co_return;
    }
    // A release during start() found _frameSource empty and had nothing to stop, so this open has
    // to close its own source.
    if (_releaseCount != releasesBefore) {
        _log(u"frame source opened after a release -- closing it"_s);
        co_await source->stop();
        if (!alive.expired() && _mounted && visible && !_closing) {
            // After this open has ended, so that the new one is not taken for it.
            QTimer::singleShot(0, &_timerContext, [this, alive] {
                if (!alive.expired() && _mounted && visible && !_closing) {
                    QCoro::connect(_initCam(), &_timerContext, [] {});
                }
            });
        }
        co_return;
    }
    _frameSource = source;
    // An open stage camera stream goes on with this camera.
    overlay.pipeJpegs();
    // Scanning switched on before the camera was there found no source to listen to, so its stream
    // starts now.
    if (autoScan) {
        QCoro::connect(_startStream(), &_timerContext, [] {});
    }
    _rebuild();
    _log(u"frame source opened: "_s + u" -- "_s + source->deviceName());

    // The frame size from the first frame of this source.
    auto first = std::make_shared<Broadcast<Frame>::Subscription>();
    // The listener sits in the source's own broadcast; a shared pointer in it would make the
    // source keep itself alive.
    const std::weak_ptr<FrameSource> weakSource = source;
    *first = source->frames().listen([this, alive, weakSource, first](const Frame &frame) {
        const auto keep = first;  // the listener may drop its own subscription
        keep->cancel();
        const std::shared_ptr<FrameSource> still = weakSource.lock();
        // A late frame of a source that has been replaced must not set the size for the new one.
        if (alive.expired() || !_mounted || !still || still != _frameSource || previewSize) {
            return;
        }
        previewSize = QSize(frame.width(), frame.height());
        _rebuild();
        _log(u"frame source first frame: "_s + QString::number(frame.width()) + u"x"_s + QString::number(frame.height()));
    });
    QCoro::connect(cameraZoom.ensureSource(u"camera opened"_s, true), &_timerContext, [] {});
}

// Looks at the flag up to 100 times, 50 ms apart, so it waits about 5 seconds at most. After that
// the open goes ahead even if the old stop has not ended.
QCoro::Task<void> ScannerPageState::_awaitCamStopped()
{
    const std::shared_ptr<bool> pending = _pendingStopDone;
    if (!pending) {
        co_return;
    }
    const std::weak_ptr<int> alive = _alive;
    for (int i = 0; i < 100 && !*pending; ++i) {
        co_await QCoro::sleepFor(50ms);
        if (alive.expired()) {
            co_return;
        }
    }
    // A newer release may have stored its own flag during the wait; only the flag waited for here
    // is cleared.
    if (_pendingStopDone == pending) {
        _pendingStopDone.reset();
    }
}

// Cuts the page off from the camera at once and leaves the slow stop to awaitStop.
// _pendingStopDone is set before that stop begins, so an open that follows directly finds it and
// waits.
void ScannerPageState::_camReleased()
{
    _frameSub.cancel();
    stream.frameWatch.streamStopped();
    const std::shared_ptr<FrameSource> source = std::move(_frameSource);
    _frameSource.reset();
    previewSize.reset();
    if (!source) {
        return;
    }
    auto done = std::make_shared<bool>(false);
    _pendingStopDone = done;
    // The stop runs on by itself; it holds the source until the device is let go.
    QCoro::connect(awaitStop(source, done), qApp, [] {});
}

// Order matters: scanning goes off first, then the stream stops, then the source is released, and
// the recognizer closes last, once the frame in work has had time to finish.
QCoro::Task<void> ScannerPageState::_releaseCam()
{
    const std::weak_ptr<int> alive = _alive;
    _camReleaseStarts();
    // Cleared before the switch is set, so a _setAuto(false) that the switch sets off finds
    // nothing to change and returns.
    autoScan = false;
    if (scanRequest) {
        scanRequest->set(false);
    }
    _engine.resetEvidence();
    _engine.resetSolver();
    _engine.clearPartial();
    if (frameHooks.disarmFindMode) {
        frameHooks.disarmFindMode();
    }
    scanBorder.reset();
    ++zoom.choiceSeq;
    cameraZoom.flushChoice();
    co_await _stopStream();
    if (alive.expired()) {
        co_return;
    }
    _camReleased();
    status = u"camera released"_s;
    _rebuild();
    _log(u"camera released (left the scan tab)"_s);
    co_await _settleFrame();
    // The recognizer stays open if the page is shown again, or if a frame is still in work after
    // the settling time.
    if (alive.expired() || !_mounted || visible || stream.busy) {
        co_return;
    }
    try {
        co_await _engine.closeEyes();
    } catch (const std::exception &e) {
        if (!alive.expired()) {
            _log(u"recognizer close err: "_s + QString::fromUtf8(e.what()));
        }
        co_return;
    }
    if (!alive.expired()) {
        _log(u"recognizer closed (left the scan tab)"_s);
    }
}

// The lighter way of leaving: source, previewSize and recognizer stay, only scanning and frame
// delivery end, so coming back needs no new open.
QCoro::Task<void> ScannerPageState::_pauseScanKeepCam()
{
    const std::weak_ptr<int> alive = _alive;
    autoScan = false;
    if (scanRequest) {
        scanRequest->set(false);
    }
    _engine.resetEvidence();
    _engine.resetSolver();
    _engine.clearPartial();
    if (frameHooks.disarmFindMode) {
        frameHooks.disarmFindMode();
    }
    scanBorder.reset();
    co_await _stopStream();
    if (alive.expired()) {
        co_return;
    }
    _frameSub.cancel();
    stream.frameWatch.streamStopped();
    _log(u"scanning paused (left the scan tab; camera kept)"_s);
}

// Unlike _camReleased, this waits for stop() itself, so whoever awaits it knows the stop has
// ended. The count and _closing change even when no source is held: an open still in start() then
// closes what it opened and does not try again.
QCoro::Task<void> ScannerPageState::_releaseCamForClose()
{
    ++_releaseCount;
    _closing = true;
    if (!_frameSource) {
        co_return;
    }
    _log(u"window closing: releasing the camera first"_s);
    _frameSub.cancel();
    stream.frameWatch.streamStopped();
    const std::shared_ptr<FrameSource> source = std::move(_frameSource);
    _frameSource.reset();
    co_await source->stop();
}

QCoro::Task<void> ScannerPageState::_openCamAtLaunch()
{
    if (keepCamera && !visible) {
        _log(u"camera: opening at launch (kept on for the stage)"_s);
        co_await _initCam();
    }
}

// ---------------------------------------------------------------- scanning and frame delivery

QCoro::Task<void> ScannerPageState::_setAuto(bool on)
{
    // This also ends the echo from the switch: autoScan is set before scanRequest below, so a call
    // coming back with the same value returns here.
    if (on == autoScan) {
        co_return;
    }
    _log(u"auto "_s + (on ? u"ON"_s : u"OFF"_s) + u" requested"_s);
    if (on) {
        _engine.rearmForScan();
    }
    autoScan = on;
    if (scanRequest) {
        scanRequest->set(on);
    }
    // Cleared when going on as well as off, so a new run does not build on what the last one
    // gathered.
    _engine.clearBallots(true);
    _engine.resetEvidence();
    _engine.resetSolver();
    _engine.clearPartial();
    _engine.resetStuckText();
    _engine.resetTiltCoach();
    _engine.clearEdges();
    _clearCoach();
    status = on ? u"Scanning"_s : u"Point the camera at a card, then click Scan"_s;
    _rebuild();
    if (on) {
        co_await _startStream();
    } else {
        co_await _stopStream();
    }
}

// When inGate is set it receives the start as a function to run; _stopStream hands its stop to the
// same gate.
QCoro::Task<void> ScannerPageState::_startStream()
{
    auto inner = [this]() -> QCoro::Task<void> {
        if (_startDesktopFrameSource()) {
            _showCoachPopup();
        }
        co_return;
    };
    if (frameHooks.inGate) {
        co_await frameHooks.inGate(inner);
    } else {
        // The captures live in the lambda object and not in the coroutine, so inner has to outlast
        // the call; awaiting it here sees to that.
        co_await inner();
    }
}

// Cuts off new frames first, frees the engine's memory next, and waits last for a frame already in
// work.
QCoro::Task<void> ScannerPageState::_stopStream()
{
    const std::weak_ptr<int> alive = _alive;
    auto inner = [this, alive]() -> QCoro::Task<void> {
        _stopDesktopFrameSource();
        _engine.releaseMemory();
        if (frameHooks.streamStopped) {
            frameHooks.streamStopped();
        }
        co_await _settleFrame();
    };
    if (frameHooks.inGate) {
        co_await frameHooks.inGate(inner);
    } else {
        co_await inner();
    }
}

// Waits 40 times 50 ms, about 2 seconds at most, and may return with stream.busy still true.
// _releaseCam therefore looks at it again before closing the recognizer.
QCoro::Task<void> ScannerPageState::_settleFrame()
{
    const std::weak_ptr<int> alive = _alive;
    for (int i = 0; i < 40 && stream.busy; ++i) {
        co_await QCoro::sleepFor(50ms);
        if (alive.expired()) {
            co_return;
        }
    }
}

bool ScannerPageState::_startDesktopFrameSource()
{
    // No camera yet is no error: autoScan stays on, and _initDesktopCamera starts the stream once
    // its open succeeds.
    if (!_frameSource) {
        return false;
    }
    stream.firstFrameLogged = false;
    _frameSub = _frameSource->frames().listen([this](const Frame &frame) {
        if (!stream.firstFrameLogged) {
            stream.firstFrameLogged = true;
            _log(u"first frame: planes=1 "_s + QString::number(frame.width()) + u"x"_s + QString::number(frame.height())
                + u" zoom="_s + QString::number(zoom.zoom, 'f', 2) + u"x rot=0deg preset=veryHigh fps=default"_s);
        }
        stream.frameWatch.frameDelivered();
        if (frameHooks.onFrame) {
            frameHooks.onFrame(frame);
        }
    });
    _log(u"stream started (frame source: "_s + _frameSource->deviceName() + u")"_s);
    stream.frameWatch.streamStarted(_timers(), &_timerContext, _clock, [this](const QString &line) { _log(line); });
    return true;
}

// The source itself runs on; only the page's listening and the rate watch end, so scanning can
// start again without a new open.
void ScannerPageState::_stopDesktopFrameSource()
{
    _frameSub.cancel();
    stream.frameWatch.streamStopped();
}

}  // namespace tandrel
