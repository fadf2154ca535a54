// The scanner page's camera: opening the frame source, scanning on and off, frame delivery, leaving
// the tab with or without the camera.
#include "app/scan_screen/page_camera/page_camera.h"

#include "app/camera/capture/source_timers.h"
#include "app/camera/capture/worker_frame_source.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

namespace {

// Takes the page's frame source through its life: reads the remembered picks, waits for the last
// device to stop, starts a new source, adopts it and later lets it go. The page's own records are
// reached through `_host`, whose hooks hand back references to them. A wait can outlast this
// object or be overtaken, so the weak copy of `_alive` tells a resumed step whether the object
// still exists, and `_releaseCount` tells an open that a release came while its source was
// starting. Scanning sits on top: it subscribes to the open source's frames and can stop while the
// source stays open.
WorkerFrameSource *workerOf(FrameSource *source)
{
    return qobject_cast<WorkerFrameSource *>(source);
}

// Awaits a task-returning step and lets it keep its objects alive.
QCoro::Task<void> awaitStop(std::shared_ptr<FrameSource> source, std::shared_ptr<bool> done)
{
    // `source` is a by-value parameter, so the coroutine frame owns it until stop() has ended,
    // even after released() has dropped its own pointer. `done` turns true only after that, and
    // awaitStopped() polls it.
    co_await source->stop();
    *done = true;
}

}  // namespace

// The check below reads `_host`, since `host` has been moved from by then. Only the hook itself
// must be set; what it returns may still be empty or null, as with the access check, the picker
// and the scanning switch. A hook added to Host needs its own row here to be covered.
PageCamera::PageCamera(ScanEngine &engine, Clock &clock, Host host)
    : _engine(engine)
    , _clock(clock)
    , _host(std::move(host))
{
    // Every hook is filled by the page that owns the camera; a missing one is a wiring fault.
    const std::pair<const char *, bool> needed[] = {{"mounted", bool(_host.mounted)}, {"visible", bool(_host.visible)},
        {"autoScan", bool(_host.autoScan)}, {"scanRequest", bool(_host.scanRequest)},
        {"keepCamera", bool(_host.keepCamera)}, {"camOpen", bool(_host.camOpen)}, {"stream", bool(_host.stream)},
        {"env", bool(_host.env)}, {"frameHooks", bool(_host.frameHooks)}, {"previewSize", bool(_host.previewSize)},
        {"status", bool(_host.status)}, {"accessCheck", bool(_host.accessCheck)},
        {"resetBorder", bool(_host.resetBorder)}, {"knobs", bool(_host.knobs)}, {"picker", bool(_host.picker)},
        {"toast", bool(_host.toast)}, {"flushZoom", bool(_host.flushZoom)}, {"ensureZoom", bool(_host.ensureZoom)},
        {"zoomNow", bool(_host.zoomNow)}, {"clearCoach", bool(_host.clearCoach)},
        {"showCoachPopup", bool(_host.showCoachPopup)}, {"rebuild", bool(_host.rebuild)}, {"log", bool(_host.log)},
        {"timers", bool(_host.timers)}, {"sourceOpening", bool(_host.sourceOpening)},
        {"sourceAdopted", bool(_host.sourceAdopted)}};
    for (const auto &[name, given] : needed) {
        if (!given)
            throw std::invalid_argument(std::string("page camera: the host hook ") + name + " is missing");
    }
}

PageCamera::~PageCamera()
{
    // `_alive` is the one strong reference, so dropping it makes each weak copy held by a waiting
    // coroutine expire. It goes in the destructor's body, before the members those coroutines
    // would otherwise touch.
    _alive.reset();
}

// ---------------------------------------------------------------- opening and releasing

QCoro::Task<void> PageCamera::open()
{
    // Both halves are needed: `_source` is set only once a start has succeeded, so until then
    // `opening` alone keeps a second call from starting another source.
    if (_host.camOpen().opening || _source) {
        co_return;
    }
    _host.camOpen().opening = true;
    const std::weak_ptr<int> alive = _alive;
    co_await openDesktop();
    // `_host` belongs to this object, so even clearing `opening` has to wait for this check.
    if (alive.expired()) {
        co_return;
    }
    _host.camOpen().opening = false;
}

// Fills `picks` one file at a time and checks `alive` after each read. The reference stays valid
// because `picks` lives in the frame of openDesktop(), which is suspended until this answers. True
// means the open may go on, also when nothing was remembered; false means only that the camera
// object is gone.
QCoro::Task<bool> PageCamera::_readPicks(std::weak_ptr<int> alive, CameraPicks &picks)
{
    // What the camera files remember; anything unreadable counts as absent (Automatic).
    if (_host.env().dataDir.isEmpty()) {
        co_return true;
    }
    const QString dir = _host.env().dataDir;
    picks.mirror = co_await desktop_camera_pick::readMirrorPref(dir);
    if (alive.expired()) {
        co_return false;
    }
    picks.rotation = co_await desktop_camera_pick::readRotationPref(dir);
    if (alive.expired()) {
        co_return false;
    }
    const std::optional<CameraPref> pref = co_await desktop_camera_pick::readCameraPref(dir);
    if (alive.expired()) {
        co_return false;
    }
    if (!pref) {
        co_return true;
    }
    QCoro::Task<bool> resolving = _resolvePick(alive, dir, *pref, picks);
    co_return co_await std::move(resolving);
}

// Turns the remembered camera into an index for this run. A name without a match leaves the index
// empty, so the open goes on as Automatic and the file keeps the name for a later run. A pick
// without a name that still resolves is written back with the name of the device found at that
// index.
QCoro::Task<bool> PageCamera::_resolvePick(std::weak_ptr<int> alive, QString dir, CameraPref pref, CameraPicks &picks)
{
    std::vector<CameraDevice> devices;
    if (_host.env().listCameras) {
        devices = co_await _host.env().listCameras();
    } else {
        devices = co_await desktop_camera_pick::listCameras();
    }
    if (alive.expired()) {
        co_return false;
    }
    const std::optional<int> index = desktop_camera_pick::resolveCameraIndex(pref, devices);
    picks.index = index;
    if (pref.name && !index) {
        _host.log(u"camera \""_s + *pref.name + u"\" is not connected -- Automatic for now"_s);
    } else if (!pref.name && index) {
        const auto it
            = std::find_if(devices.begin(), devices.end(), [&](const CameraDevice &d) { return d.index == *index; });
        // The name to store comes from the device list, so an index that is not in the list is
        // used for this open but not written back.
        if (it != devices.end()) {
            co_await desktop_camera_pick::writeCameraPref(dir, CameraPref::of(*it));
            if (alive.expired()) {
                co_return false;
            }
            _host.log(u"camera pick now remembered by name: "_s + it->name);
        }
    }
    co_return true;
}

void PageCamera::_openFailed(const std::weak_ptr<int> &alive, const QString &error)
{
    _host.log(u"frame source FAILED to open: "_s + error);
    if (!_host.mounted()) {
        return;
    }
    _host.camOpen().error = cameraFailedText(error);
    _host.rebuild();
    // A camera the system keeps from this program is explained once per run; allowed there,
    // the camera opens again while the page still wants it.
    if (const AccessCheck cameraAccessCheck = _host.accessCheck()) {
        cameraAccessCheck([this, alive] {
            // `alive` is tested first because the other conditions go through `this`. The answer
            // may come much later, when the page may be hidden, torn down or closing.
            if (!alive.expired() && _host.mounted() && _host.visible() && !_closing) {
                QCoro::connect(open(), &_context, [] {});
            }
        });
    }
}

void PageCamera::_adopt(const std::weak_ptr<int> &alive, const std::shared_ptr<FrameSource> &source)
{
    _source = source;
    _host.sourceAdopted();
    // Scanning may have been switched on while there was no source; startFrames() did nothing
    // then, so the stream is started now that `_source` is set.
    if (_host.autoScan()) {
        QCoro::connect(startStream(), &_context, [] {});
    }
    _host.rebuild();
    _host.log(u"frame source opened: "_s + u" -- "_s + source->deviceName());

    // The frame size from the first frame of this source.
    auto first = std::make_shared<Broadcast<Frame>::Subscription>();
    const std::weak_ptr<FrameSource> weakSource = source;
    *first = source->frames().listen([this, alive, weakSource, first](const Frame &frame) {
        const auto keep = first;  // the listener may drop its own subscription
        keep->cancel();
        const std::shared_ptr<FrameSource> still = weakSource.lock();
        // A late frame must not give its size to another source: after a release `_source` is
        // empty or a different one, and the size then belongs to that one. A size already known is
        // kept.
        if (alive.expired() || !_host.mounted() || !still || still != _source || _host.previewSize()) {
            return;
        }
        _host.previewSize() = QSize(frame.width(), frame.height());
        _host.rebuild();
        _host.log(u"frame source first frame: "_s + QString::number(frame.width()) + u"x"_s
            + QString::number(frame.height()));
    });
    QCoro::connect(_host.ensureZoom(u"camera opened"_s), &_context, [] {});
}

QCoro::Task<void> PageCamera::openDesktop()
{
    const std::weak_ptr<int> alive = _alive;
    _host.camOpen().error.reset();
    _host.rebuild();

    CameraPicks picks;
    QCoro::Task<bool> reading = _readPicks(alive, picks);
    if (!co_await std::move(reading)) {
        co_return;
    }

    // released() lets the old source stop in the background, so the device may still be in use;
    // the new source is built only after that stop or after the wait has run out.
    co_await awaitStopped();
    if (alive.expired() || !_host.mounted()) {
        co_return;
    }
    std::shared_ptr<FrameSource> source(scan_platform::defaultFrameSource(
        picks.mirror, picks.rotation, picks.index, _host.env().env, _host.env().sources)
                                            .release());
    if (!source) {
        _host.camOpen().error = cameraFailedText(u"no frame source"_s);
        _host.rebuild();
        co_return;
    }
    _host.log(u"frame source opening: "_s + source->deviceName());
    _host.sourceOpening();

    // Read right before start(), the one long wait between having a source and adopting it. With
    // the count at 0 here, a release during the start makes it 1, and the comparison below then
    // closes the source instead of adopting it.
    const int releasesBefore = _releaseCount;
    const SourceOutcome started = co_await source->start();
    if (alive.expired()) {
        co_await source->stop();
        co_return;
    }
    if (!started.ok) {
        _openFailed(alive, started.error);
        co_return;
    }
    // From here on the source runs but is not yet in `_source`, so released() cannot reach it.
    // Each way out before _adopt() therefore stops it here.
    if (!_host.mounted()) {
        co_await source->stop();
        co_return;
    }
    if (_releaseCount != releasesBefore) {
        _host.log(u"frame source opened after a release -- closing it"_s);
        co_await source->stop();
        if (!alive.expired() && _host.mounted() && _host.visible() && !_closing) {
            // After this open has ended, so that the new one is not taken for it.
            QTimer::singleShot(0, &_context, [this, alive] {
                if (!alive.expired() && _host.mounted() && _host.visible() && !_closing) {
                    QCoro::connect(open(), &_context, [] {});
                }
            });
        }
        co_return;
    }
    _adopt(alive, source);
}

QCoro::Task<void> PageCamera::awaitStopped()
{
    // The flag is copied because another release during the wait puts a new one in
    // `_pendingStopDone`; this call goes on watching the one it began with.
    const std::shared_ptr<bool> pending = _pendingStopDone;
    if (!pending) {
        co_return;
    }
    const std::weak_ptr<int> alive = _alive;
    // 100 rounds of 50 ms make the 5 s limit. After that the caller goes on even if the stop has
    // not ended.
    for (int i = 0; i < 100 && !*pending; ++i) {
        co_await QCoro::sleepFor(50ms);
        if (alive.expired()) {
            co_return;
        }
    }
    // Cleared after a timeout too, so the next open does not wait for the same stop again. A flag
    // set by a newer release stays.
    if (_pendingStopDone == pending) {
        _pendingStopDone.reset();
    }
}

void PageCamera::released()
{
    // Delivery ends before the source is given up, so no frame reaches the hook from a source that
    // is stopping.
    _frameSub.cancel();
    _host.stream().frameWatch.streamStopped();
    const std::shared_ptr<FrameSource> source = std::move(_source);
    _source.reset();
    // Must be empty for the next source, whose first frame fills it only when no size is known.
    _host.previewSize().reset();
    if (!source) {
        return;
    }
    auto done = std::make_shared<bool>(false);
    _pendingStopDone = done;
    // The stop runs on by itself; it holds the source until the device is let go.
    QCoro::connect(awaitStop(source, done), qApp, [] {});
}

void PageCamera::_stopScanning()
{
    // Set before the switch, so that a switch listener calling setAuto(false) finds the state
    // already equal and returns without a second stop.
    _host.autoScan() = false;
    if (Notifier<bool> *scanRequest = _host.scanRequest()) {
        scanRequest->set(false);
    }
    _engine.resetEvidence();
    _engine.resetSolver();
    _engine.clearPartial();
    if (_host.frameHooks().disarmFindMode) {
        _host.frameHooks().disarmFindMode();
    }
    _host.resetBorder();
}

QCoro::Task<void> PageCamera::release()
{
    const std::weak_ptr<int> alive = _alive;
    // Comes before the first wait, so an open still in start() sees the new count however long the
    // steps below take.
    releaseStarts();
    _stopScanning();
    // Called while the source is still there, before released() gives it up.
    _host.flushZoom();
    co_await stopStream();
    if (alive.expired()) {
        co_return;
    }
    released();
    _host.status() = u"camera released"_s;
    _host.rebuild();
    _host.log(u"camera released (left the scan tab)"_s);
    co_await settleFrame();
    // The recognizer is closed only if the tab is still hidden and no frame is being read. The
    // user may have come back during the wait, and settleFrame() can give up with `busy` still
    // set.
    if (alive.expired() || !_host.mounted() || _host.visible() || _host.stream().busy) {
        co_return;
    }
    try {
        co_await _engine.closeEyes();
    } catch (const std::exception &e) {
        if (!alive.expired()) {
            _host.log(u"recognizer close err: "_s + QString::fromUtf8(e.what()));
        }
        co_return;
    }
    if (!alive.expired()) {
        _host.log(u"recognizer closed (left the scan tab)"_s);
    }
}

// Leaves `_releaseCount` alone, unlike release(), so an open that is still running goes on and its
// source is kept.
QCoro::Task<void> PageCamera::pauseKeep()
{
    const std::weak_ptr<int> alive = _alive;
    _stopScanning();
    co_await stopStream();
    if (alive.expired()) {
        co_return;
    }
    _frameSub.cancel();
    _host.stream().frameWatch.streamStopped();
    _host.log(u"scanning paused (left the scan tab; camera kept)"_s);
}

QCoro::Task<void> PageCamera::releaseForClose()
{
    // Count and flag change before the check for a source: an open may be running with `_source`
    // still empty, and it must close what it opens and not schedule another.
    ++_releaseCount;
    _closing = true;
    if (!_source) {
        co_return;
    }
    _host.log(u"window closing: releasing the camera first"_s);
    _frameSub.cancel();
    _host.stream().frameWatch.streamStopped();
    const std::shared_ptr<FrameSource> source = std::move(_source);
    _source.reset();
    // Awaited here, unlike in released(), so the caller knows that the stop has ended when this
    // returns.
    co_await source->stop();
}

QCoro::Task<void> PageCamera::openAtLaunch()
{
    if (_host.keepCamera() && !_host.visible()) {
        _host.log(u"camera: opening at launch (kept on for the stage)"_s);
        co_await open();
    }
}

// ---------------------------------------------------------------- scanning and frame delivery

QCoro::Task<void> PageCamera::setAuto(bool on)
{
    if (on == _host.autoScan()) {
        co_return;
    }
    _host.log(u"auto "_s + (on ? u"ON"_s : u"OFF"_s) + u" requested"_s);
    if (on) {
        _engine.rearmForScan();
    }
    // Changed before the switch is set: a switch listener that calls setAuto() again with the same
    // value returns at the first check instead of looping.
    _host.autoScan() = on;
    if (Notifier<bool> *scanRequest = _host.scanRequest()) {
        scanRequest->set(on);
    }
    _engine.clearBallots(true);
    _engine.resetEvidence();
    _engine.resetSolver();
    _engine.clearPartial();
    _engine.resetStuckText();
    _engine.resetTiltCoach();
    _engine.clearEdges();
    _host.clearCoach();
    _host.status() = on ? u"Scanning"_s : u"Point the camera at a card, then click Scan"_s;
    _host.rebuild();
    if (on) {
        co_await startStream();
    } else {
        co_await stopStream();
    }
}

QCoro::Task<void> PageCamera::startStream()
{
    // A coroutine lambda reads its captures from the lambda object, not from its own frame.
    // `inner` is a named local so that it outlives the co_await below.
    auto inner = [this]() -> QCoro::Task<void> {
        if (startFrames()) {
            _host.showCoachPopup();
        }
        co_return;
    };
    if (_host.frameHooks().inGate) {
        co_await _host.frameHooks().inGate(inner);
    } else {
        co_await inner();
    }
}

QCoro::Task<void> PageCamera::stopStream()
{
    const std::weak_ptr<int> alive = _alive;
    auto inner = [this, alive]() -> QCoro::Task<void> {
        // Frames are cut off first, so no new one arrives while memory is released and the last
        // one settles. The wait is part of `inner`, so with a gate it runs inside it.
        stopFrames();
        _engine.releaseMemory();
        if (_host.frameHooks().streamStopped) {
            _host.frameHooks().streamStopped();
        }
        co_await settleFrame();
    };
    if (_host.frameHooks().inGate) {
        co_await _host.frameHooks().inGate(inner);
    } else {
        co_await inner();
    }
}

QCoro::Task<void> PageCamera::settleFrame()
{
    const std::weak_ptr<int> alive = _alive;
    // 40 rounds of 50 ms make the 2 s limit. Returning does not prove that `busy` is clear; a
    // caller that needs this tests it again, as release() does.
    for (int i = 0; i < 40 && _host.stream().busy; ++i) {
        co_await QCoro::sleepFor(50ms);
        if (alive.expired()) {
            co_return;
        }
    }
}

bool PageCamera::startFrames()
{
    if (!_source) {
        return false;
    }
    _host.stream().firstFrameLogged = false;
    // Assigning replaces the subscription held so far, so one listener at a time is kept in
    // `_frameSub`.
    _frameSub = _source->frames().listen([this](const Frame &frame) {
        if (!_host.stream().firstFrameLogged) {
            _host.stream().firstFrameLogged = true;
            _host.log(u"first frame: planes=1 "_s + QString::number(frame.width()) + u"x"_s
                + QString::number(frame.height()) + u" zoom="_s + QString::number(_host.zoomNow(), 'f', 2)
                + u"x rot=0deg preset=veryHigh fps=default"_s);
        }
        _host.stream().frameWatch.frameDelivered();
        if (_host.frameHooks().onFrame) {
            _host.frameHooks().onFrame(frame);
        }
    });
    _host.log(u"stream started (frame source: "_s + _source->deviceName() + u")"_s);
    _host.stream().frameWatch.streamStarted(
        _host.timers(), &_context, _clock, [this](const QString &line) { _host.log(line); });
    return true;
}

void PageCamera::disposed()
{
    // Raised first so that an open still in start() closes its source; released() only reaches a
    // source already adopted.
    ++_releaseCount;
    released();
}

void PageCamera::stopFrames()
{
    _frameSub.cancel();
    _host.stream().frameWatch.streamStopped();
}

std::optional<QString> PageCamera::openCameraName() const
{
    // A null source or one of another kind, such as picture files, gives null here and thus no
    // name.
    const WorkerFrameSource *worker = workerOf(_source.get());
    if (!worker || !worker->config().deviceIndex)
        return std::nullopt;
    return desktop_camera_pick::cameraLabelFor(*worker->config().deviceIndex);
}

QString PageCamera::cameraLabel() const
{
    return openCameraName().value_or(QStringLiteral("Automatic"));
}

QCoro::Task<void> PageCamera::toggleKnob(ScanAction action)
{
    // The source is held for the whole change: a release meanwhile does not pull it away.
    const std::shared_ptr<FrameSource> held = _source;
    WorkerFrameSource *worker = workerOf(held.get());
    if (!worker)
        co_return;
    camera_knobs::Env env {_host.env().dataDir, [this](const QString &line) { _host.log(line); },
        [this](const QString &text) { _host.toast(text); }};
    const std::weak_ptr<int> alive = _alive;
    auto changing = camera_knobs::toggle(*worker, _host.knobs(), action, std::move(env));
    co_await changing;
    if (!alive.expired())
        _host.rebuild();
}

bool PageCamera::nudgeKnob(int step)
{
    if (!camera_knobs::nudge(workerOf(_source.get()), _host.knobs(), step))
        return false;
    _host.rebuild();
    return true;
}

QCoro::Task<void> PageCamera::pickCamera()
{
    const WorkerFrameSource *worker = workerOf(_source.get());
    // Taken before the sheet opens and compared with the answer later. It is none for Automatic
    // and for a source that is no worker.
    const std::optional<int> openIndex = worker ? worker->config().deviceIndex : std::nullopt;
    const Picker cameraPicker = _host.picker();
    if (!cameraPicker)
        co_return;
    const std::weak_ptr<int> alive = _alive;
    auto picking = cameraPicker(openIndex, desktop_camera_pick::cameraDoorSet(_host.env().env));
    const std::optional<std::optional<CameraDevice>> pick = co_await picking;
    // Three answers are told apart: an empty outer optional is a dismissed sheet, an empty inner
    // one is Automatic, and otherwise a device was picked.
    if (!pick || alive.expired() || !_host.mounted())
        co_return;
    const std::optional<CameraDevice> &device = *pick;
    if (!_host.env().dataDir.isEmpty()) {
        auto writing = desktop_camera_pick::writeCameraPref(
            _host.env().dataDir, device ? std::optional<CameraPref>(CameraPref::of(*device)) : std::nullopt);
        co_await writing;
    }
    _host.log(QStringLiteral("camera picker: ") + (device ? device->name : QStringLiteral("Automatic")));
    // With index 0 open, picking 0 only rewrites the file, while picking 1 reopens. Automatic has
    // no device to compare and so reopens each time.
    if (device && openIndex && device->index == *openIndex)
        co_return;
    auto releasing = release();
    co_await releasing;
    // release() returns while the old source may still be stopping, so its stop is awaited before
    // the conditions for reopening are read.
    auto stopping = awaitStopped();
    co_await stopping;
    if (alive.expired() || !_host.mounted())
        co_return;
    if (_host.visible() || _host.keepCamera()) {
        auto opening = open();
        co_await opening;
    }
}

}  // namespace tandrel
