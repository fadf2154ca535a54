// The scanner's frame loop: every desktop frame through the engine's front door, the frame gate
// that lets at most one frame be read at a time, the read itself and what the page does with its
// answer. Frames are never queued: one that arrives while another is read is dropped at the gate.
#pragma once

#include "app/camera/capture/frame_camera_image.h"
#include "app/camera/device/windows_preview.h"
#include "app/model/card/card_result.h"
#include "app/packs/magic/magic_pack.h"
#include "app/scan_screen/page/engine_bridge.h"

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tandrel {

class Clock;
class Frame;
class ScanEngine;
class ScannerPageState;
struct ScanFrame;

class FrameLoop final {
public:
    // The page's facts the loop reads on every frame.
    struct Page {
        bool autoOn = false;
        bool mounted = true;
        bool flagConfirming = false;
        // The stream settings' light-scanning interval; 0 reads every frame.
        int scanEveryMs = 0;
        double zoom = 1.0;
        // The frame source's scan gap; none lets the engine use its own.
        std::optional<qint64> gapMs;
    };
    // What the page does around a frame. Each has a least behaviour (nothing happens) until its
    // owner fills it in.
    struct Hooks {
        std::function<void()> pip;
        // The foil rescan flow: whether a row is armed, and that its card left the frame.
        std::function<bool()> foilArmed;
        std::function<void()> foilGone;
        // A read frame has ended (tests and the bench wait on it).
        std::function<void()> frameDone;
    };

    FrameLoop(ScanEngine &engine, ScannerPageState &state, EngineBridge &bridge, Clock &clock);
    ~FrameLoop();
    Q_DISABLE_COPY_MOVE(FrameLoop)

    // A stream starts: the engine's pace and the light-scan clock start over.
    void streamStarted();
    // Takes the page's delivered frames (its frame-loop slot) and reads its scanning flag, mount and
    // zoom from then on; the slot is emptied again when the loop goes.
    void attach();

    // One delivered desktop frame: skipped without grey bytes or inside the light-scan interval,
    // else handed to _onFrame without waiting. Answers whether the frame was handed on.
    bool deliver(const Frame &frame);
    // One frame in the camera-image form. Steps 1-4 run before the first suspension.
    QCoro::Task<void> _onFrame(CameraImage image);
    // Whether this frame is read.
    bool _frameGate(qint64 nowMs);

    // With find mode armed and the tab shown: on the next turn of the event loop, when all that
    // still holds and scanning is off, the scanning switch is turned on.
    void _maybeStartFindScan();

    bool busy() const { return _busy; }
    const QString &meta() const { return _meta; }
    qint64 lastLightScanMs() const { return _lastLightScanMs; }

    Page page;
    Hooks hooks;

    friend FrameLoop &installFrameLoop(ScanEngine &engine, ScannerPageState &state, Clock &clock);

private:
    QCoro::Task<void> _read(ScanFrame frame, qint64 nowMs);
    void _pullPage();
    void _setBusy(bool busy);

    ScanEngine &_engine;
    ScannerPageState &_state;
    EngineBridge &_bridge;
    Clock &_clock;
    bool _busy = false;
    bool _attached = false;
    bool _ownsSlot = false;
    qint64 _lastLightScanMs = 0;
    QString _meta;
    // Cleared when the loop goes, so that a read that outlives it touches nothing.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Runs stream starts and stops strictly one after another, in the order they were queued; a failed
// step never blocks the next.
class StreamGate final {
public:
    using Step = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> run(Step step);

private:
    struct Turn;
    int _next = 0;
    int _serving = 0;
    std::map<int, std::coroutine_handle<>> _waiting;
};

// Find mode: the next card read is looked up instead of added. Process-wide.
class FindMode final {
public:
    using Callback = std::function<void(const CardResult &card, const QString &game)>;
    static FindMode &instance();

    void arm(Callback callback);
    // Notifies only when a callback was armed.
    void disarm();
    // False when not armed; else disarms, notifies and hands the card on.
    bool consume(const CardResult &card, const QString &game);
    bool armed() const { return bool(_callback); }

    int listen(std::function<void()> listener);
    void unlisten(int id);

private:
    void _notify();
    Callback _callback;
    std::map<int, std::function<void()>> _listeners;
    int _nextListener = 1;
};

// Whether the pace chip (cards per minute) shows: "1" or "0" in carddata/pace_chip.txt. Process-wide.
class PacePref final {
public:
    static PacePref &instance();
    // Reads the file once; later calls do nothing.
    void load(const QString &dataDir);
    // Sets the value (listeners hear it at once) and saves it; a failed save is logged, the value kept.
    void set(bool value, const QString &dataDir);
    bool value() const { return _value.value(); }
    Notifier<bool> &notifier() { return _value; }
    // Forgets the value and the load (tests).
    void resetForTest();

private:
    Notifier<bool> _value {false};
    bool _loaded = false;
};

// The page's frame loop and engine bridge, owned by the page state's frame slot: they live until
// the page empties its slots at tear-down. Answers the loop.
FrameLoop &installFrameLoop(ScanEngine &engine, ScannerPageState &state, Clock &clock);

}  // namespace tandrel
