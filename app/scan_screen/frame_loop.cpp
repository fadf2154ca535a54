/*
 * Passes camera frames to the scan engine one read at a time and applies the answers to the
 * scanner page. Frames enter through deliver(), which paces them and starts _onFrame(); that shows
 * each one to the front door and lets _frameGate() decide whether it is read. _read() waits for
 * the engine, adds the card if there is one and reports the result back. _busy covers the whole
 * read, so frames arriving meanwhile are turned away. A read can outlast the loop, so the
 * coroutines check a shared _alive flag after waiting, before they touch members.
 */
#include "app/scan_screen/frame_loop.h"

#include "app/camera/frame_source.h"
#include "app/camera/worker_frame_source.h"
#include "app/diag/diag.h"
#include "app/platform/clock.h"
#include "app/scan_core/scan_engine.h"
#include "app/scan_screen/scanner_page_state.h"

#include <exception>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {
bool blankText(const std::optional<QString> &raw) { return !raw || raw->trimmed().isEmpty(); }
}  // namespace

FrameLoop::FrameLoop(ScanEngine &engine, ScannerPageState &state, EngineBridge &bridge, Clock &clock)
    : _engine(engine), _state(state), _bridge(bridge), _clock(clock)
{
}

// Running reads hold their own reference to the flag, so it outlives the loop and tells them to
// stop.
FrameLoop::~FrameLoop()
{
    *_alive = false;
    _frameSub.cancel();
}

void FrameLoop::streamStarted()
{
    _firstFrameLogged = false;
    _engine.resetPace();
    // Zero means no frame has been taken yet, so the first frame of a stream is not held back by
    // the pacing.
    _lastLightScanMs = 0;
}

bool FrameLoop::_startDesktopFrameSource(FrameSource *source)
{
    if (!source)
        return false;
    // True here means only that there is a source; nothing starts if the loop is already
    // subscribed or the page is off.
    if (_subscribed || !page.autoOn || !page.mounted)
        return true;
    streamStarted();
    if (auto *worker = qobject_cast<WorkerFrameSource *>(source))
        worker->setScanning(true);
    _source = source;
    _frameSub = source->frames().listen([this](const Frame &frame) { deliver(frame); });
    _subscribed = true;
    Diag::log(u"stream started (frame source: "_s + source->deviceName() + u")"_s);
    return true;
}

QCoro::Task<void> FrameLoop::_stopDesktopFrameSource()
{
    // Cancelled first, so no frame is delivered while the rest is taken down. Stopping without a
    // source is fine, as qobject_cast of null gives null.
    _frameSub.cancel();
    const bool was = _subscribed;
    _subscribed = false;
    if (was)
        Diag::log(u"stream stopped (frame source)"_s);
    if (auto *worker = qobject_cast<WorkerFrameSource *>(_source))
        worker->setScanning(false);
    _source = nullptr;
    co_return;
}

bool FrameLoop::deliver(const Frame &frame)
{
    if (!_previewKnown && page.mounted) {
        _previewKnown = true;
        if (hooks.previewSize)
            hooks.previewSize(frame.width(), frame.height());
    }
    if (!frame.hasLuma())
        return false;
    if (page.scanEveryMs > 0) {
        const qint64 now = _clock.nowMs();
        // A tenth of slack: at 500 ms a frame is taken from 450 ms on, so one that comes slightly
        // early is not lost. Skipped frames do not move the mark.
        const qint64 least = page.scanEveryMs - qRound(page.scanEveryMs / 10.0);
        if (_lastLightScanMs != 0 && now - _lastLightScanMs < least)
            return false;
        _lastLightScanMs = now;
    }
    // Runs on by itself; the loop's own guard keeps a late read from touching a loop that is gone.
    QCoro::Task<void> running = _onFrame(frame_camera_image::cameraImageFromFrame(frame));
    return true;
}

bool FrameLoop::_frameGate(qint64 nowMs)
{
    const bool sheet = _state.pickState.open;
    if (!page.autoOn || _busy || !page.mounted || sheet || page.flagConfirming) {
        if (page.mounted) {
            // A running read takes precedence over an open sheet or flag confirmation when the
            // discarded frame is classed.
            const DiscardVerdict verdict = _busy                          ? DiscardVerdict::unobserved
                                           : (sheet || page.flagConfirming) ? DiscardVerdict::working
                                                                            : DiscardVerdict::idle;
            _state.activeTime().discarded(nowMs, verdict);
        }
        return false;
    }
    // The door is asked only once the page itself would take the frame. A stared frame counts as
    // active time even if it is not admitted.
    const DoorPass pass = _engine.frontDoor().admit();
    if (pass.stared)
        _state.activeTime().frame(pass.at);
    return pass.admitted;
}

QCoro::Task<void> FrameLoop::_onFrame(CameraImage image)
{
    const ScanFrame frame = scanFrameOf(image);
    const qint64 now = _clock.nowMs();
    _bridge._syncCore({page.gapMs, page.zoom, 0});
    FrontDoor &door = _engine.frontDoor();
    // Both calls come before the gate, so the door also sees the frames that are then turned away.
    door.frameIn(frame, now, false);
    door.stareFrame(frame);
    if (!_frameGate(now))
        co_return;
    const std::shared_ptr<bool> alive = _alive;
    _busy = true;
    try {
        QCoro::Task<void> reading = _read(frame, now);
        co_await reading;
    } catch (const std::exception &error) {
        if (*alive)
            Diag::log(u"frame err: "_s + QString::fromUtf8(error.what()));
    }
    // A caught error comes through here as well, so _busy is cleared and the next frame can be
    // read.
    if (!*alive)
        co_return;
    _engine.endFrame(page.mounted);
    _busy = false;
    if (hooks.frameDone)
        hooks.frameDone();
}

// The frame is taken by value, so the coroutine keeps its own while it waits.
QCoro::Task<void> FrameLoop::_read(ScanFrame frame, qint64 nowMs)
{
    const QString sig = _engine.evidenceSig(nowMs);
    if (!_firstFrameLogged) {
        _firstFrameLogged = true;
        Diag::log(u"first frame: planes=%1 %2x%3 zoom=%4x rot=0deg preset=veryHigh fps=default"_s
                      .arg(frame.planes.size())
                      .arg(frame.width)
                      .arg(frame.height)
                      .arg(page.zoom, 0, 'f', 2));
    }
    const std::shared_ptr<bool> alive = _alive;
    QCoro::Task<FrameReadAnswer> reading = _engine.readFrame(frame, nowMs, sig);
    const FrameReadAnswer answer = co_await reading;
    if (!*alive)
        co_return;
    if (answer.error)
        Diag::log(u"frame err: "_s + *answer.error);
    if (!answer.outcome)
        co_return;
    const FrameReadOutcome &o = *answer.outcome;
    _meta = o.meta;
    // Stored before the card is added, because the commit copies this read into its flag snapshot.
    // An outcome without a read leaves the earlier one in place.
    if (o.read)
        _bridge.snapshot = o.read;
    // Cleared before the card is added, so the value passed to completeFrame() below belongs to
    // this frame.
    _state.tradeRepeat = false;

    bool committed = false;
    // The pip sounds for text that matched no card, and for a winner that was neither added nor a
    // duplicate.
    if (!o.winner) {
        if (!blankText(o.lastRaw) && hooks.pip)
            hooks.pip();
    } else {
        if (o.plan)
            committed = _state._addCard(*o.plan, o.followUp);
        if (!committed && !o.dup && hooks.pip)
            hooks.pip();
    }
    _engine.completeFrame(o.winner, o.lastRaw,
        {.committed = committed, .dup = o.dup, .evSig0 = sig, .mounted = page.mounted, .profileWin = o.profileWin,
            .repeat = _state.tradeRepeat});

    // Blank needs both the engine's word and an empty last text; either alone is not enough to
    // count as an empty view.
    const bool blank = o.ocrBlank && blankText(o.lastRaw);
    if (!_state.removedAt.isEmpty())
        _state._noteFrameForRemovals(blank, o.winner ? std::optional(o.winner->id()) : std::nullopt);
    if (blank && !o.structured && hooks.foilArmed && hooks.foilArmed() && hooks.foilGone)
        hooks.foilGone();
    _engine.frameCoaches(o.winner, o.lastRaw, o.readWorks);
}

}  // namespace tandrel
