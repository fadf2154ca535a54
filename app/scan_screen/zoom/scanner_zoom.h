// The scanner's camera zoom: the user's pick with its 250 ms settle, the saved zoom.txt read back at
// start, the engine's zoom requests, and the zoom applied to the open frame source.
#pragma once

#include "app/scan_core/worker/scan_coach.h"
#include "app/scan_screen/page/scanner_camera.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tandrel {

class FrameSource;
class Timers;

// UI thread only. Owned by the scanner page; the zoom's state stays the page's (`ZoomState`), the
// controller changes it. Steps that wait hold a weak copy and do nothing once the controller is gone;
// a zoom still being applied then is answered at once, so it ends and lets the source go.
class ScannerZoom final {
public:
    // What the zoom stands on, all required (a missing one throws `std::invalid_argument` at
    // construction).
    struct Host {
        std::function<ZoomState &()> state;
        // The camera environment: the data folder of zoom.txt, the timers and the log of the source.
        std::function<const CameraEnv &()> env;
        // The page has started and not been torn down.
        std::function<bool()> mounted;
        // The open frame source, none while the camera is closed.
        std::function<std::shared_ptr<FrameSource>()> source;
        std::function<void()> rebuild;
        std::function<void(const QString &text, CoachKind kind)> coach;
        std::function<void(const QString &line)> log;
        std::function<Timers &()> timers;
        // The engine holds its own zoom requests back until then (ms since the epoch).
        std::function<void(qint64 untilMs)> userZoom;
        std::function<qint64()> nowMs;
    };
    explicit ScannerZoom(Host host);
    ~ScannerZoom();
    Q_DISABLE_COPY_MOVE(ScannerZoom)

    // Reads zoom.txt back (at start); a saved zoom is taken while the page is mounted.
    QCoro::Task<void> restorePref();
    // The user's pick of a zoom stop: the page redraws at once; after 250 ms without another pick it
    // is saved and applied to the camera. A first pick below 2x hints to hold the card farther back.
    void pick(double z);
    // A pick still waiting its settle is saved now (the camera is let go or the page torn down).
    void flushChoice();
    // The engine asks for a zoom: clamped to the stops, applied, not saved.
    void applyRequest(double factor);
    // Applies the page's zoom to the open source (`reassert`: again a few times, as a fresh camera
    // may drop it); the outcome (the zoom applied and the camera's range) lands in the state.
    QCoro::Task<void> ensureSource(QString reason, bool reassert = true);

private:
    class _Waits;

    void _applySettled();
    QCoro::Task<void> _savePref();
    void _settleSource();

    Host _host;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    // The timers of the zoom being applied: the camera's, answered when the controller goes.
    std::unique_ptr<_Waits> _waits;
    QObject _context;
};

}  // namespace tandrel
