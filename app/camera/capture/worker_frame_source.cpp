// The camera frame source that drives the capture worker.
#include "app/camera/capture/worker_frame_source.h"

#include "app/camera/capture/capture_loop.h"
#include "app/camera/capture/desktop_frame.h"
#include "app/camera/device/crop_zoom.h"
#include "app/diag/diag.h"

#include <cmath>
#include <coroutine>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
using namespace camera_worker_messages;

namespace {

const QString kOpenFailed = u"WorkerFrameSource: camera did not open: "_s;

// What is left of `limit` in whole milliseconds, never below zero. The time spent is rounded up,
// so the rest cannot stretch the limit: 25,000 ms with 1.2 ms spent leaves 24,998 ms.
std::chrono::milliseconds remainingOf(std::chrono::milliseconds limit, std::chrono::nanoseconds spent)
{
    const auto left = limit - std::chrono::ceil<std::chrono::milliseconds>(spent);
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

WorkerFrameSource::WorkerFrameSource(CameraWorkerConfig config, WorkerFrameSourceEnv env)
    : _config(std::move(config))
    , _env(std::move(env))
    , _alive(std::make_shared<bool>(true))
{
    if (!_env.launch) {
        _env.launch = threadWorkerLauncher();
    }
    if (!_env.clock) {
        _env.clock = &Clock::system();
    }
    if (!_env.timers) {
        _env.timers = &Timers::system();
    }
    if (!_env.log) {
        _env.log = [](const QString &text) { Diag::log(text); };
    }
}

// The flag is cleared before the waiters fail, because a waiter made with `atOnce` may resume its
// coroutine inside that call. The coroutine holds its own reference to the flag, sees false and
// returns without touching the members.
WorkerFrameSource::~WorkerFrameSource()
{
    *_alive = false;
    teardown();
    // Waiting coroutines end now; they see that the source is gone.
    if (_openWaiter) {
        _openWaiter->fail(u"the camera source was destroyed"_s);
    }
    if (_stopWaiter) {
        _stopWaiter->fail(u"the camera source was destroyed"_s);
    }
}

void WorkerFrameSource::log(const QString &text) const
{
    _env.log(text);
}

void WorkerFrameSource::send(const QVariantList &message)
{
    // Until the worker's "port" message arrives, and again after teardown(), there is nowhere to
    // send and the message is dropped. The JPEG and grey wishes are therefore also kept in members
    // and sent when the port comes.
    if (_sendPort.isValid()) {
        _sendPort.send(message);
    }
}

QCoro::Task<SourceOutcome> WorkerFrameSource::start()
{
    if (_started) {
        co_return SourceOutcome {};
    }
    // Held by the coroutine itself, as `this` may be gone after any co_await below.
    const std::shared_ptr<bool> alive = _alive;
    if (_openWaiter && _openWaiter->pending()) {
        co_return SourceOutcome::failed(kOpenFailed + u"a start is already under way"_s);
    }
    // Taken before the wait for an earlier worker, so both waits share one limit: 10 s spent on
    // the latch leaves 15 s for the device to open.
    const auto began = _env.clock->monotonic();
    _receivePort = std::make_unique<ReceivePort>();
    // The local handle and `_openWaiter` stand for the same outcome. onMessage, failWorker, stop()
    // and the destructor settle it through the member, while the local one can still be read once
    // the source is destroyed.
    Completion<CameraOpened> waiter(ResumeWaiters::atOnce);
    _openWaiter = waiter;
    _receivePort->listen(this, [this](const QVariant &message) { onMessage(message); });

    // An earlier worker may still hold the camera; opening it now would meet a busy device.
    CameraReleaseLatch &latch = CameraReleaseLatch::instance();
    if (latch.held()) {
        Completion<bool> freed(ResumeWaiters::atOnce);
        const QMetaObject::Connection connection
            = connect(&latch, &CameraReleaseLatch::released, this, [freed]() mutable { freed.resolve(true); });
        // Nothing cancels this timer when the latch is freed first, so fail() can also reach a
        // completion that is already settled.
        _env.timers->singleShot(kOpenTimeLimit, this, [freed]() mutable { freed.fail(u"timed out"_s); });
        co_await freed.settled();
        if (!*alive) {
            co_return SourceOutcome::failed(kOpenFailed + u"the camera source was destroyed"_s);
        }
        disconnect(connection);
        if (!freed.ok()) {
            teardown();
            co_return SourceOutcome::failed(
                kOpenFailed + u"the previous camera worker still holds the device after 25 s"_s);
        }
    }

    QString error;
    _worker = _env.launch(_receivePort->sendPort(), _config.toMap(), &error);
    if (!_worker) {
        // The port and its listener go with the failed start, so retries leak nothing.
        teardown();
        co_return SourceOutcome::failed(error);
    }

    _env.timers->singleShot(remainingOf(kOpenTimeLimit, _env.clock->monotonic() - began), this,
        [waiter]() mutable { waiter.fail(u"timed out after 25 s"_s); });
    co_await waiter.settled();
    // On this path only locals and the file's constant may be used; the members no longer exist.
    if (!*alive) {
        co_return SourceOutcome::failed(kOpenFailed + waiter.errorText());
    }
    if (waiter.ok()) {
        _openedDevice = waiter.value();
        // The waiter resumes at once, so this runs while the "opened" message is still being
        // handled, and a frame message right behind it already passes the check in onFrame().
        _started = true;
        co_return SourceOutcome {};
    }
    teardown();
    co_return SourceOutcome::failed(kOpenFailed + waiter.errorText());
}

QCoro::Task<void> WorkerFrameSource::stop()
{
    const std::shared_ptr<bool> alive = _alive;
    if (_openWaiter && _openWaiter->pending()) {
        // A start() waiting for its worker's device resumes inside this call, tears down and
        // returns the failure. `_worker` is then empty and the exchange with the worker below is
        // skipped. The caller of that start() may also destroy the source, hence the check that
        // follows.
        _openWaiter->fail(u"the camera was stopped"_s);
        if (!*alive) {
            co_return;
        }
    }
    if (_worker) {
        Completion<bool> waiter(ResumeWaiters::atOnce);
        // Settled by the "stopped" message, or by failWorker() if the worker dies first, so a dead
        // worker does not cost the full 3 s.
        _stopWaiter = waiter;
        send({u"stop"_s});
        const auto began = _env.clock->monotonic();
        _env.timers->singleShot(kStopWait, this, [waiter]() mutable { waiter.fail(u"timed out"_s); });
        co_await waiter.settled();
        if (!*alive) {
            co_return;
        }
        if (waiter.ok()) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(_env.clock->monotonic() - began);
            log(u"camera stop: worker confirmed in %1 ms"_s.arg(ms.count()));
        } else {
            log(u"camera stop: worker did not confirm in 3 s -- killing it with the device possibly still open"_s);
        }
    }
    // Comes before the streams close, so that no late message from the worker is handled after
    // that.
    teardown();
    if (!_frames.isClosed()) {
        _frames.close();
    }
    // Going through jpegs() makes the stream if nobody has asked for it yet. A later listener then
    // finds it closed instead of waiting on a stream that no worker feeds.
    Broadcast<QByteArray> &pictures = jpegs();
    if (!pictures.isClosed()) {
        pictures.close();
    }
}

// Ends the worker and both ports; start() on failure, stop() and the destructor share it, and a
// second call finds nothing left to do. The receive port is silenced before the worker is killed,
// so its last messages do not reach onMessage(). `_openedDevice` stays, so deviceName() still
// names the last device after a stop.
void WorkerFrameSource::teardown()
{
    _started = false;
    if (_receivePort) {
        _receivePort->cancel();
        _receivePort->close();
    }
    if (_worker) {
        _worker->kill();
    }
    _worker.reset();
    _receivePort.reset();
    _sendPort = SendPort();
}

Broadcast<QByteArray> &WorkerFrameSource::jpegs()
{
    if (!_jpegs) {
        _jpegs = std::make_unique<Broadcast<QByteArray>>();
        _jpegs->setListenerHooks([this] { setJpeg(true); }, [this] { setJpeg(false); });
    }
    return *_jpegs;
}

void WorkerFrameSource::setJpeg(bool wanted)
{
    // Kept as well as sent, because someone may listen before the worker's port is known.
    _jpegWanted = wanted;
    send({u"jpeg"_s, wanted});
}

void WorkerFrameSource::setScanning(bool scanning)
{
    if (scanning == _scanning) {
        return;
    }
    _scanning = scanning;
    send({u"gray"_s, scanning});
}

void WorkerFrameSource::setMirror(bool mirror)
{
    // Kept in the config for the next worker launched, and sent to the one now running; the
    // setters below do the same.
    _config = _config.copyWith({.mirror = mirror});
    send({u"mirror"_s, mirror});
}

void WorkerFrameSource::setRotation(int degrees)
{
    // Snapped once, so the config, the label and the worker all use the same angle.
    const int r = capture_loop::snapTurn(degrees);
    _config = _config.copyWith({.rotation = r});
    send({u"rotate"_s, r});
}

std::optional<ArgumentError> WorkerFrameSource::setFocus(std::optional<int> value)
{
    if (value && (*value < 0 || *value > 255)) {
        return ArgumentError {u"value"_s, u"focus is 0-255 or null"_s};
    }
    // An empty `focus` looks the same as one left out, as in setMirror(), so going back to
    // autofocus needs the explicit clear flag.
    _config = _config.copyWith({.focus = value, .clearFocus = !value});
    send({u"focus"_s, optionalInt(value)});
    return std::nullopt;
}

std::optional<ArgumentError> WorkerFrameSource::setExposure(std::optional<int> value)
{
    if (value && (*value < -13 || *value > 0)) {
        return ArgumentError {u"value"_s, u"exposure is -13..0 or null"_s};
    }
    _config = _config.copyWith({.exposure = value, .clearExposure = !value});
    send({u"exposure"_s, optionalInt(value)});
    return std::nullopt;
}

std::optional<ArgumentError> WorkerFrameSource::setZoom(double factor)
{
    const auto [low, high] = zoomRange();
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // too.
    if (!(factor >= low && factor <= high)) {
        return ArgumentError {u"factor"_s, u"zoom must be within (1.0, 4.0)"_s};
    }
    // The worker is not told: onFrame() crops each frame on this side, so the JPEG pictures keep
    // the full view.
    _zoom = factor;
    return std::nullopt;
}

// Builds the label from what is known so far. Before a device has opened it is only "Camera 2" or
// "Camera (auto)". Device 0 with back end V4L2, 1920x1080, 29.97 fps and MJPG gives "Camera 0
// (V4L2, 1920x1080 @ 30 fps MJPG)"; a rate of 0 or an empty fourcc is left out.
QString WorkerFrameSource::deviceName() const
{
    const std::optional<int> index = _openedDevice ? std::optional<int>(_openedDevice->idx) : _config.deviceIndex;
    QString text = index ? u"Camera "_s + QString::number(*index) : u"Camera (auto)"_s;
    if (!_openedDevice) {
        return text;
    }
    const CameraOpened &d = *_openedDevice;
    text += u" ("_s + d.backend;
    if (_config.portrait) {
        const PortraitWindow w = desktop_frame::portraitWindow(d.width, d.height);
        text += u", portrait %1x%2 of "_s.arg(w.width).arg(w.height);
    } else {
        text += u", "_s;
    }
    text += u"%1x%2"_s.arg(d.width).arg(d.height);
    if (d.fps > 0) {
        text += u" @ %1 fps"_s.arg(qint64(std::round(d.fps)));
    }
    if (!d.fourcc.isEmpty()) {
        text += u" "_s + d.fourcc;
    }
    if (_config.mirror) {
        text += u", mirrored"_s;
    }
    if (_config.rotation != 0) {
        text += u", turned "_s + QString::number(_config.rotation);
    }
    return text + u")"_s;
}

void WorkerFrameSource::onMessage(const QVariant &message)
{
    if (message.typeId() != QMetaType::QVariantList || message.toList().isEmpty()) {
        log(u"camera worker: unexpected message "_s + typeName(message));
        return;
    }
    const QVariantList items = message.toList();
    // A first item that is not text gives an empty verb, which matches no branch below.
    const QString verb = isText(items[0]) ? items[0].toString() : QString();
    const auto malformed = [&] {
        log(u"camera worker: unexpected message "_s + typeName(message) + u" ("_s + verb
            + u" with items of other types)"_s);
    };

    if (verb == u"port"_s) {
        if (items.size() < 2 || items[1].typeId() != qMetaTypeId<SendPort>()) {
            return malformed();
        }
        _sendPort = items[1].value<SendPort>();
        // Only departures from the starting values of `_jpegWanted` (false) and `_scanning` (true)
        // are sent. This also brings a worker launched by a later start() up to date.
        if (_jpegWanted) {
            send({u"jpeg"_s, true});
        }
        if (!_scanning) {
            send({u"gray"_s, false});
        }
    } else if (verb == u"opened"_s) {
        if (items.size() < 7 || !isInteger(items[1]) || !isInteger(items[2]) || !isInteger(items[3])
            || !isNumber(items[4]) || !isText(items[5]) || !isText(items[6])) {
            return malformed();
        }
        const CameraOpened opened {items[1].toInt(), items[2].toInt(), items[3].toInt(), items[4].toDouble(),
            items[5].toString(), items[6].toString()};
        if (_openWaiter && _openWaiter->pending()) {
            _openWaiter->resolve(opened);
        }
    } else if (verb == u"frame"_s) {
        if (items.size() < 5 || !(isBytes(items[1]) || isAbsent(items[1])) || !isInteger(items[2])
            || !isInteger(items[3]) || !isInteger(items[4])) {
            return malformed();
        }
        onFrame(items);
    } else if (verb == u"log"_s) {
        log(items.value(1).toString());
    } else if (verb == u"stall"_s) {
        // value(1) yields an invalid QVariant for a list that is too short, so the check fails
        // before items[1] is read.
        if (!isFlag(items.value(1))) {
            return malformed();
        }
        const bool stalled = items[1].toBool();
        if (stalled != _cameraStalled) {
            _cameraStalled = stalled;
            emit cameraStalledChanged(stalled);
        }
    } else if (verb == u"error"_s) {
        const QString text = items.value(1).toString();
        log(u"camera worker error: "_s + text);
        // An error while the device is opening ends start() with this text; at other times it is
        // only logged.
        if (_openWaiter && _openWaiter->pending()) {
            _openWaiter->fail(text);
        }
    } else if (verb == u"stopped"_s) {
        if (_stopWaiter && _stopWaiter->pending()) {
            _stopWaiter->resolve(true);
        }
    } else if (items.size() == 2 && isText(items[0])) {
        // A pair whose first text is none of the verbs above is taken as the report of a worker
        // that died, with that text as the reason.
        failWorker(u"camera worker died: "_s + items[0].toString());
    }
}

void WorkerFrameSource::failWorker(const QString &line)
{
    log(line);
    // Failing the open waiter can resume start() and, through its caller, destroy the source. The
    // copy of the flag outlives that and guards the use of `_stopWaiter`.
    const std::shared_ptr<bool> alive = _alive;
    if (_openWaiter && _openWaiter->pending()) {
        _openWaiter->fail(line);
    }
    if (*alive && _stopWaiter && _stopWaiter->pending()) {
        _stopWaiter->resolve(true);
    }
}

// Item order: 1 grey plane or absent, 2 and 3 its width and height, 4 the time in milliseconds
// since the epoch, then optionally 5 the RGBA picture, 6 the JPEG, 7 and 8 the RGBA width and
// height. onMessage() has checked items 1 to 4; the optional ones are checked here.
void WorkerFrameSource::onFrame(const QVariantList &items)
{
    if (!_started || _frames.isClosed()) {
        return;
    }
    const int width = items[2].toInt();
    const int height = items[3].toInt();
    FrameOptions options {.yBytesPerRow = width, .at = QDateTime::fromMSecsSinceEpoch(items[4].toLongLong())};
    if (items.size() >= 6 && isBytes(items[5])) {
        options.rgba = items[5].toByteArray();
    }
    // The colour picture may differ in size from the grey plane: 1080 and 1920 in items 2 and 3
    // with 608 and 1080 in items 7 and 8 give a 608x1080 picture beside a 1080x1920 plane. Without
    // both numbers it takes the plane's size.
    if (items.size() >= 9 && isInteger(items[7]) && isInteger(items[8])) {
        options.rgbaWidth = items[7].toInt();
        options.rgbaHeight = items[8].toInt();
    } else {
        options.rgbaWidth = width;
        options.rgbaHeight = height;
    }
    Frame frame(width, height, isBytes(items[1]) ? items[1].toByteArray() : QByteArray(), options);
    if (_zoom != 1.0) {
        // If no crop comes back, the frame is delivered whole rather than dropped.
        if (std::optional<Frame> zoomed = crop_zoom::cropZoom(frame, _zoom)) {
            frame = std::move(*zoomed);
        }
    }
    _frameRate.note(frame.at());
    // A listener of `_frames` may destroy the source during add(), so the flag is copied first and
    // checked before any member is used again.
    const std::shared_ptr<bool> alive = _alive;
    _frames.add(frame);
    if (!*alive) {
        return;
    }
    // A JPEG can still arrive after the last listener has left, since the worker learns of that
    // only by message.
    if (items.size() >= 7 && isBytes(items[6]) && _jpegs && _jpegs->hasListener()) {
        _jpegs->add(items[6].toByteArray());
    }
}

}  // namespace tandrel
