/*
 * Takes camera frames through the scanner: a frame is throttled, shown to the engine's front door,
 * gated, read asynchronously, and its outcome committed to the session and reported back to the
 * engine. One read runs at a time, guarded by a busy flag, and a shared alive flag tells a resumed
 * coroutine whether its loop still exists. Beside the loop sit a ticket queue for stream steps,
 * the find mode that can claim a card, and a stored pace switch. installFrameLoop ties loop,
 * bridge and queue to the page state's hooks and lets the frame slot own them.
 */
#include "app/scan_screen/page/frame_loop.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/flags/flag_snapshot.h"
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <exception>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {
bool blankText(const std::optional<QString> &raw)
{
    return !raw || raw->trimmed().isEmpty();
}
}  // namespace

FrameLoop::FrameLoop(ScanEngine &engine, ScannerPageState &state, EngineBridge &bridge, Clock &clock)
    : _engine(engine)
    , _state(state)
    , _bridge(bridge)
    , _clock(clock)
{
}

FrameLoop::~FrameLoop()
{
    *_alive = false;
    // Only a loop that attach() put into the slot empties it. An installed loop is owned by the
    // function in that slot, so clearing it from here would touch the very function that is being
    // destroyed.
    if (_ownsSlot)
        _state.frameHooks.onFrame = {};
}

void FrameLoop::streamStarted()
{
    _engine.resetPace();
    // Zero stands for no light scan yet, so the next frame passes the interval check whatever the
    // time.
    _lastLightScanMs = 0;
}

void FrameLoop::attach()
{
    _attached = true;
    _ownsSlot = true;
    _state.frameHooks.onFrame = [this](const Frame &frame) { deliver(frame); };
}

void FrameLoop::_pullPage()
{
    // A loop that is not attached keeps the facts its owner wrote into `page`. For an attached one
    // only these three are refreshed; the others, such as scanEveryMs, stay as set.
    if (!_attached)
        return;
    page.autoOn = _state.autoScan;
    page.mounted = _state.mounted();
    page.zoom = _state.zoom.zoom;
}

void FrameLoop::_setBusy(bool busy)
{
    _busy = busy;
    _state.stream.busy = busy;
}

bool FrameLoop::deliver(const Frame &frame)
{
    _pullPage();
    // The first frame that arrives while the page is mounted fixes the preview size. This comes
    // before the luma check, so a frame that cannot be read still sizes the preview.
    if (!_state.previewSize && page.mounted) {
        _state.previewSize = QSize(frame.width(), frame.height());
        if (_state.onRebuild)
            _state.onRebuild();
    }
    if (!frame.hasLuma())
        return false;
    if (page.scanEveryMs > 0) {
        const qint64 now = _clock.nowMs();
        // A tenth of the interval is allowed as slack for uneven frame times. At 500 ms the least
        // gap is 450, so a frame after 460 ms passes and one after 440 ms is dropped.
        const qint64 least = page.scanEveryMs - qRound(page.scanEveryMs / 10.0);
        if (_lastLightScanMs != 0 && now - _lastLightScanMs < least)
            return false;
        _lastLightScanMs = now;
    }
    // Runs on by itself; the loop's own guard keeps a late read from touching a loop that is gone.
    QCoro::Task<void> running = _onFrame(frame_camera_image::cameraImageFromFrame(frame));
    // True means that the frame was handed on, not that it was read: the gate in _onFrame may
    // still turn it away.
    return true;
}

void FrameLoop::_maybeStartFindScan()
{
    if (!FindMode::instance().armed() || !_state.visible)
        return;
    const std::weak_ptr<bool> weak = _alive;
    // Runs on a later turn of the event loop, by which time the loop may be gone; the weak flag is
    // checked before `this` is used.
    QTimer::singleShot(0, [this, weak] {
        const auto alive = weak.lock();
        if (!alive || !*alive)
            return;
        // All is asked again because find mode may have been disarmed or the page hidden since the
        // timer was set. With auto scan already on there is nothing to request.
        if (_state.mounted() && FindMode::instance().armed() && _state.visible && !_state.autoScan
            && _state.scanRequest)
            _state.scanRequest->set(true);
    });
}

bool FrameLoop::_frameGate(qint64 nowMs)
{
    const bool sheet = _state.pickState.open;
    if (!page.autoOn || _busy || !page.mounted || sheet || page.flagConfirming) {
        if (page.mounted) {
            // The order matters: a frame dropped during a read counts as unobserved even when a
            // sheet is open. An open sheet or a flag being confirmed counts as working, and what
            // remains is idle.
            const DiscardVerdict verdict = _busy ? DiscardVerdict::unobserved
                : (sheet || page.flagConfirming) ? DiscardVerdict::working
                                                 : DiscardVerdict::idle;
            _state.activeTime().discarded(nowMs, verdict);
        }
        return false;
    }
    const DoorPass pass = _engine.frontDoor().admit();
    // Active time is recorded for a stared frame even if the door does not admit it for reading.
    if (pass.stared)
        _state.activeTime().frame(pass.at);
    return pass.admitted;
}

QCoro::Task<void> FrameLoop::_onFrame(CameraImage image)
{
    _pullPage();
    const ScanFrame frame = scanFrameOf(image);
    const qint64 now = _clock.nowMs();
    // Facts go in before the frame, and the door sees the frame before the gate decides, so frames
    // that are not read still reach the door.
    _bridge._syncCore({page.gapMs, page.zoom, 0});
    FrontDoor &door = _engine.frontDoor();
    door.frameIn(frame, now, false);
    door.stareFrame(frame);
    if (!_frameGate(now))
        co_return;
    // A local copy keeps the flag readable after the wait, when `this` may no longer be valid.
    const std::shared_ptr<bool> alive = _alive;
    _setBusy(true);
    try {
        QCoro::Task<void> reading = _read(frame, now);
        co_await reading;
    } catch (const std::exception &error) {
        // A read that throws is logged and then falls through, so the busy mark below is still
        // released; otherwise no later frame would pass the gate.
        if (*alive)
            Diag::log(u"frame err: "_s + QString::fromUtf8(error.what()));
    }
    if (!*alive)
        co_return;
    // The page may have been unmounted while the read was running, so its facts are fetched again.
    _pullPage();
    _engine.endFrame(page.mounted);
    // Released before the two callbacks, so they find the loop ready for another frame.
    _setBusy(false);
    // The settling of questions looks at the engine after each read frame.
    if (_state.frameHooks.afterFrame)
        _state.frameHooks.afterFrame();
    if (hooks.frameDone)
        hooks.frameDone();
}

QCoro::Task<void> FrameLoop::_read(ScanFrame frame, qint64 nowMs)
{
    // Taken before the read and handed back in completeFrame as evSig0, so the engine is told
    // which evidence this frame started from.
    const QString sig = _engine.evidenceSig(nowMs);
    const std::shared_ptr<bool> alive = _alive;
    QCoro::Task<FrameReadAnswer> reading = _engine.readFrame(frame, nowMs, sig);
    const FrameReadAnswer answer = co_await reading;
    if (!*alive)
        co_return;
    // An error does not end the handling by itself; only a missing outcome does.
    if (answer.error)
        Diag::log(u"frame err: "_s + *answer.error);
    if (!answer.outcome)
        co_return;
    _pullPage();
    const FrameReadOutcome &o = *answer.outcome;
    _meta = o.meta;
    // A frame that brings no read leaves the previous snapshot in place.
    if (o.read)
        _bridge.snapshot = o.read;
    // Cleared ahead of the commit because completeFrame is passed its value afterwards, which must
    // not be left over from an earlier frame.
    _state.tradeRepeat = false;

    bool committed = false;
    if (!o.winner) {
        if (!blankText(o.lastRaw) && hooks.pip)
            hooks.pip();
    } else {
        if (o.plan)
            committed = _state._addCard(*o.plan, o.followUp);
        // The pip sounds for a card that was recognised but not added, unless it is a duplicate.
        // Without a winner, it sounds only if some text was read.
        if (!committed && !o.dup && hooks.pip)
            hooks.pip();
    }
    _engine.completeFrame(o.winner, o.lastRaw,
        {.committed = committed,
            .dup = o.dup,
            .evSig0 = sig,
            .mounted = page.mounted,
            .profileWin = o.profileWin,
            .repeat = _state.tradeRepeat});

    const bool blank = o.ocrBlank && blankText(o.lastRaw);
    if (!_state.removedAt.isEmpty())
        _state.sessionList.commit.noteFrameForRemovals(blank, o.winner ? std::optional(o.winner->id()) : std::nullopt);
    // The card counts as gone only when the frame shows neither text nor a structured read and
    // foil is still armed.
    if (blank && !o.structured && hooks.foilArmed && hooks.foilArmed() && hooks.foilGone)
        hooks.foilGone();
    _engine.frameCoaches(o.winner, o.lastRaw, o.readWorks);
}

struct StreamGate::Turn {
    StreamGate *gate;
    int ticket;
    // The holder of the current ticket goes straight on; others are parked under their ticket
    // number until run() reaches it.
    bool await_ready() const noexcept { return gate->_serving == ticket; }
    void await_suspend(std::coroutine_handle<> waiting) { gate->_waiting[ticket] = waiting; }
    void await_resume() const noexcept { }
};

QCoro::Task<void> StreamGate::run(Step step)
{
    // Steps run strictly in order of arrival. If tickets 0, 1 and 2 are drawn while step 0 is
    // running, 1 and 2 wait; when 0 ends, _serving becomes 1 and that step is resumed, then 2
    // after it.
    const int ticket = _next++;
    co_await Turn {this, ticket};
    try {
        QCoro::Task<void> running = step();
        co_await running;
    } catch (const std::exception &error) {
        // A failed step is only logged, so its turn still passes on and the steps behind it are
        // not stuck.
        Diag::log(u"stream step failed: "_s + QString::fromUtf8(error.what()));
    }
    ++_serving;
    const auto next = _waiting.find(_serving);
    if (next != _waiting.end()) {
        const std::coroutine_handle<> waiting = next->second;
        // The entry is erased before the resume, because the next step runs inside that call and
        // may itself change _waiting.
        _waiting.erase(next);
        waiting.resume();
    }
}

FindMode &FindMode::instance()
{
    static FindMode mode;
    return mode;
}

void FindMode::arm(Callback callback)
{
    // Arming again replaces the earlier callback, which is then dropped without being called.
    _callback = std::move(callback);
    _notify();
}

void FindMode::disarm()
{
    if (!_callback)
        return;
    _callback = {};
    _notify();
}

bool FindMode::consume(const CardResult &card, const QString &game)
{
    if (!_callback)
        return false;
    // The callback is moved out before anyone is told, so listeners find the mode already
    // disarmed, and a callback that arms find mode again does not have its new one wiped.
    const Callback callback = std::exchange(_callback, {});
    _notify();
    callback(card, game);
    return true;
}

int FindMode::listen(std::function<void()> listener)
{
    _listeners.emplace(_nextListener, std::move(listener));
    return _nextListener++;
}

void FindMode::unlisten(int id)
{
    _listeners.erase(id);
}

void FindMode::_notify()
{
    // Works on a copy, so a listener may add or remove listeners while it runs. One removed during
    // the round is still called in that round.
    const auto listeners = _listeners;
    for (const auto &[id, listener] : listeners)
        listener();
}

PacePref &PacePref::instance()
{
    static PacePref pref;
    return pref;
}

void PacePref::load(const QString &dataDir)
{
    if (_loaded)
        return;
    // Marked before the file is opened, so a missing or unreadable file is not tried again and
    // later calls do nothing, whatever folder they name.
    _loaded = true;
    QFile file(dataDir + u"/carddata/pace_chip.txt"_s);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        Diag::log(u"pace switch: read failed: "_s + file.errorString());
        return;
    }
    // Only "1", with or without surrounding white space, switches it on; other content reads as
    // off.
    _value.set(QString::fromUtf8(file.readAll()).trimmed() == u"1"_s);
}

void PacePref::set(bool value, const QString &dataDir)
{
    // The new value applies at once. If saving fails, that is only logged, and the choice holds
    // until the program ends.
    _value.set(value);
    const QString folder = dataDir + u"/carddata"_s;
    QString error;
    if (!QDir().mkpath(folder))
        error = u"cannot make "_s + folder;
    else if (!atomic_write::writeFile(folder + u"/pace_chip.txt"_s, value ? "1" : "0", &error) && error.isEmpty())
        error = u"write failed"_s;
    if (!error.isEmpty())
        Diag::log(u"pace switch: write failed: "_s + error);
}

void PacePref::resetForTest()
{
    _value.set(false);
    _loaded = false;
}

namespace {
struct InstalledLoop {
    InstalledLoop(ScanEngine &engine, ScannerPageState &state, Clock &clock)
        : bridge(engine, state)
        , loop(engine, state, bridge, clock)
        , page(state)
    {
        findListener = FindMode::instance().listen([this] { loop._maybeStartFindScan(); });
        page.engineBridge = &bridge;
    }
    ~InstalledLoop()
    {
        FindMode::instance().unlisten(findListener);
        // When a second loop is installed on the same page, its bridge is already in place by the
        // time this one is destroyed, and must not be cleared.
        if (page.engineBridge == &bridge)
            page.engineBridge = nullptr;
    }
    Q_DISABLE_COPY_MOVE(InstalledLoop)
    EngineBridge bridge;
    // Declared after the bridge because it keeps a reference to it, so it is built later and
    // destroyed earlier.
    FrameLoop loop;
    StreamGate gate;
    ScannerPageState &page;
    int findListener = 0;
};
}  // namespace

// The returned reference stays valid only while the page state's onFrame slot keeps this loop.
FrameLoop &installFrameLoop(ScanEngine &engine, ScannerPageState &state, Clock &clock)
{
    auto installed = std::make_shared<InstalledLoop>(engine, state, clock);
    installed->loop._attached = true;
    // The engine's pack offers go to the page; a game switch forgets the read snapshots here.
    installed->bridge.hooks.langPackNudge = [&state](const QString &lang) { state.cardData.nudgeLangPack(lang); };
    installed->bridge.hooks.jpPackNudge = [&state](const QString &game) { state.cardData.nudgeJpPack(game); };
    // A handler the page already has is kept; the same goes for the other hooks below that are
    // checked before being set.
    if (!state.gameData.clearReadSnapshot) {
        state.gameData.clearReadSnapshot = [weak = std::weak_ptr<InstalledLoop>(installed)] {
            if (const auto alive = weak.lock())
                alive->bridge._clearReadSnapshot(true);
        };
    }
    // This function holds the lasting strong reference to the installed loop. The hooks below that
    // need the loop hold weak ones, so replacing the slot frees it and they turn into no-ops or
    // fall back.
    state.frameHooks.onFrame = [installed](const Frame &frame) { installed->loop.deliver(frame); };
    // Every commit keeps the frame behind it for a misread flag.
    flag_snapshot::installFlagSnapshots(state, engine);
    // The next stream starts with a fresh pace and light-scan clock.
    const std::weak_ptr<InstalledLoop> weak = installed;
    // The handler that was there before is kept and runs first.
    state.frameHooks.streamStopped = [weak, before = state.frameHooks.streamStopped] {
        if (before)
            before();
        if (const auto alive = weak.lock())
            alive->loop.streamStarted();
    };
    state.frameHooks.inGate = [weak](StreamGate::Step step) -> QCoro::Task<void> {
        if (const auto alive = weak.lock()) {
            // `alive` is a strong reference held until the step ends, so the queue cannot vanish
            // while a step waits in it. Once the loop is gone, steps run directly and unqueued.
            QCoro::Task<void> queued = alive->gate.run(std::move(step));
            co_await queued;
        } else {
            QCoro::Task<void> direct = step();
            co_await direct;
        }
    };
    state.frameHooks.scanEvery = [weak](int ms) {
        if (const auto alive = weak.lock())
            alive->loop.page.scanEveryMs = ms;
    };
    state.frameHooks.disarmFindMode = [] { FindMode::instance().disarm(); };
    if (!state.hooks.findMode)
        state.hooks.findMode
            = [&state](const CardResult &card) { return FindMode::instance().consume(card, state.game); };
    // The engine's coach lines and action coach reach the page's coach; a commit nudges the drawer.
    installed->bridge.hooks.coachLine
        = [&state](const CoachLine &line) { state.coach.show(line.text, line.kind, line.popup); };
    installed->bridge.hooks.clearCoach = [&state] { state.coach.clear(); };
    // The engine's locked evidence ticks and a read that added nothing pips.
    installed->bridge.hooks.tick = [&state] {
        // The sounds are looked up at each call, since the page may have none.
        if (state.sfx)
            state.sfx->tick();
    };
    // The two foil hooks are set as a pair, judged by foilArmed alone.
    if (!installed->loop.hooks.foilArmed) {
        installed->loop.hooks.foilArmed = [&state] { return state.foilFlow.armed(); };
        installed->loop.hooks.foilGone = [&state] { state.foilFlow.onCardGone(); };
    }
    if (!installed->loop.hooks.pip) {
        installed->loop.hooks.pip = [&state] {
            if (state.sfx)
                state.sfx->pip();
        };
    }
    installed->bridge.hooks.actionCoach
        = [&state](const ActionCoachShown &shown) { state.coach.paintAction(shown.previous, shown.line); };
    if (!state.hooks.nudgeDrawer)
        state.hooks.nudgeDrawer = [&state] { state.coach.nudgeDrawer(); };
    // A game download's progress speaks as idle lines without the popup.
    if (!state.gameData.coachLine)
        state.gameData.coachLine
            = [&state](const QString &line, bool popup) { state.coach.set(line, CoachKind::idle, popup); };
    if (!state.gameData.clearCoach)
        state.gameData.clearCoach = [&state] { state.coach.clear(); };
    // A commit redraws the page.
    if (!state.hooks.rebuild)
        state.hooks.rebuild = [&state] {
            // Looked up at the time of the call, so a redraw handler set after installation is
            // used too.
            if (state.onRebuild)
                state.onRebuild();
        };
    return installed->loop;
}

}  // namespace tandrel
