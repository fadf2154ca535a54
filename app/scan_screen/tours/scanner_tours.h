// The scanner's tours: the start tour once the camera, the first run and the start-up screens are done,
// the save tour after a committed card, and the frame gate held shut while either is up.
#pragma once

#include "app/model/card/model.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tandrel {

class Timers;
class TutorialPrefs;

// UI thread only. Owned by the page it tours; a tour still running when the page goes ends with it.
class ScannerTours final {
public:
    using FirstRunCheck = std::function<QCoro::Task<void>()>;
    // What the tours stand on, all required (the page fills them as it builds its tours).
    struct Host {
        // The page has started and not been torn down; its tab shows; scanning is on.
        std::function<bool()> mounted;
        std::function<bool()> visible;
        std::function<bool()> scanning;
        // A camera source is open; the last camera attempt failed.
        std::function<bool()> cameraOpen;
        std::function<bool()> cameraFailed;
        // The page sells singles: no save tour then.
        std::function<bool()> singlesMode;
        // The session rows, newest first.
        std::function<const QList<ScanEntry> &()> sessionRows;
        // The page's question gate (true: shut, frames commit nothing) and whether a question is handled.
        std::function<bool &()> frameGate;
        std::function<bool()> questionHandling;
        // The page's slot for the first-run check; the start tour waits until it has finished.
        std::function<FirstRunCheck &()> firstRunCheck;
        std::function<Timers &()> timers;
        // The page's redraw; runs the step once the frame is drawn.
        std::function<void()> rebuild;
        std::function<void(std::function<void()>)> afterFrame;
        // Clears the engine's ballots, so that frames seen during a tour commit nothing.
        std::function<void()> clearBallots;
        // The session end with its review (the save tour's last step).
        std::function<QCoro::Task<void>()> endSession;
    };
    explicit ScannerTours(Host host);
    Q_DISABLE_COPY_MOVE(ScannerTours)

    // What the tours need of the page's screen; an empty runner shows no tour.
    struct Hooks {
        std::function<QCoro::Task<bool>()> runStart;
        std::function<QCoro::Task<void>()> runSave;
        // Empty: the page counts as on top.
        std::function<bool()> routeOnTop;
        // The stage server is up; a rip runs on the stage. Empty: no stage server.
        std::function<bool()> overlayServerUp;
        std::function<bool()> ripRunning;
    };
    Hooks hooks;
    // The store of seen tips; null: the program's own.
    TutorialPrefs *prefs = nullptr;

    // From the moment a tour is scheduled until it ends.
    bool touring() const { return _touring; }
    // The first-run check has finished (a page without a check counts as finished).
    bool firstRunChecked() const { return _firstRunChecked; }

    // Listens to the tips, the coach and the start-up screens, and makes the first-run check end in a
    // look at the tours; `unlisten` drops the listeners.
    void listen();
    void unlisten();
    // A change that may let a tour begin: redraws a mounted page while the start tip is due.
    void onChange();
    // Schedules the start tour after the frame when everything holds.
    void maybeStart();
    // After each commit: the save tour when plain scanning follows the start tour (once listening).
    void afterCommit();
    // The save tour's action: ends the session with its review.
    QCoro::Task<void> save();

private:
    static QCoro::Task<void> checkThenTours(QCoro::Task<void> check, std::weak_ptr<int> alive, ScannerTours *self);
    TutorialPrefs &_prefs() const;
    bool _routeOnTop() const;
    bool _plainScanning() const;
    QCoro::Task<void> _runStart(std::weak_ptr<int> alive);
    QCoro::Task<void> _runSave(std::weak_ptr<int> alive);
    // Holds the frame gate shut while the body runs; afterwards the gate is put back and the ballots
    // cleared.
    QCoro::Task<void> _whileTouring(std::function<QCoro::Task<void>()> body);

    Host _host;
    bool _touring = false;
    bool _firstRunChecked = false;
    bool _afterCommitArmed = false;
    // The listeners on the tips, the coach and the start-up screens; dropping it removes them.
    std::shared_ptr<void> _listeners;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    QObject _context;
};

}  // namespace tandrel
