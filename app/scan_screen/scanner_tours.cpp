// The scanner's tours from the page's side: when the start tour may begin, when the save tour follows a
// committed card, and the hold on the frame gate while either is up.
#include "app/scan_screen/scanner_page_state.h"

#include "app/camera/source_timers.h"
#include "app/scan_core/scan_engine.h"
#include "app/scan_screen/frame_loop.h"
#include "app/share/share_links.h"
#include "app/shell/coach_marks_model.h"
#include "app/shell/tutorial_prefs.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

namespace {

// Without preferences set on the page, the process-wide instance is used.
TutorialPrefs &prefsOf(TutorialPrefs *prefs) { return prefs ? *prefs : TutorialPrefs::instance(); }

// Waits on the page's timers; a page that goes takes the wait with it.
QCoro::Task<void> pause(Timers &timers, QObject *context, std::chrono::milliseconds delay)
{
    // The timer's callback holds a copy of the completion and resolves it, which resumes the wait
    // below.
    Completion<bool> done(ResumeWaiters::atOnce);
    timers.singleShot(delay, context, [done]() mutable { done.resolve(true); });
    co_await done.settled();
}

}  // namespace

// The arguments are copied into the coroutine's frame, so they outlast the wrapper that started
// it. `self` is a plain pointer and may be touched only after `alive` proves the page still
// exists.
QCoro::Task<void> ScannerPageState::checkThenTours(QCoro::Task<void> check, std::weak_ptr<int> alive, ScannerPageState *self)
{
    co_await check;
    if (alive.expired() || !self->_mounted) {
        co_return;
    }
    // Set before _onTours(), because _maybeScanTour() refuses to start while a first-run check
    // exists and this flag is false.
    self->_firstRunChecked = true;
    self->_rebuild();
    self->_onTours();
}

void ScannerPageState::_listenTours()
{
    if (_tourListeners) {
        return;
    }
    TutorialPrefs &prefs = prefsOf(tutorialPrefs);
    const int tips = prefs.addListener([this] { _onTours(); });
    const int coach = coachShowing().addListener([this](const bool &) { _onTours(); });
    const int startup = desktop_tour::pcStartupDone().addListener([this](const bool &) { _onTours(); });
    // The pointer is null and only its deleter matters: a shared_ptr made this way still runs it
    // when the last owner lets go. The captured reference makes removal go to the same preferences
    // the listeners were added to, so these must outlive the registration.
    _tourListeners = std::shared_ptr<void>(nullptr, [&prefs, tips, coach, startup](void *) {
        prefs.removeListener(tips);
        coachShowing().removeListener(coach);
        desktop_tour::pcStartupDone().removeListener(startup);
    });
    // A hook that is already set stays in place.
    if (!hooks.afterCommitTours) {
        hooks.afterCommitTours = [this] { _afterCommitTours(); };
    }
    // The start tour waits until the first-run check has finished.
    if (firstRunCheck) {
        // The capture copies the present check before the assignment replaces it, so the wrapper
        // calls the earlier function and not itself.
        firstRunCheck = [this, check = firstRunCheck, alive = std::weak_ptr<int>(_alive)] {
            return checkThenTours(check(), alive, this);
        };
    }
}

void ScannerPageState::_unlistenTours() { _tourListeners.reset(); }

void ScannerPageState::_onTours()
{
    // While the start tour is not due, a listener's signal ends here without a rebuild.
    if (!_mounted || !prefsOf(tutorialPrefs).due(u"scan.start"_s)) {
        return;
    }
    _rebuild();
    _maybeScanTour();
}

bool ScannerPageState::_routeOnTop() const { return !tourHooks.routeOnTop || tourHooks.routeOnTop(); }

// Gates the save tour, both at the commit and again after its waits. A missing rip hook counts as
// no rip running.
bool ScannerPageState::_plainScanning() const
{
    const bool rip = tourHooks.ripRunning && tourHooks.ripRunning();
    return !singlesMode && !rip && !TradeScan::active().value() && !FindMode::instance().armed();
}

void ScannerPageState::_maybeScanTour()
{
    TutorialPrefs &prefs = prefsOf(tutorialPrefs);
    if (_touring || !_mounted || !tourHooks.runStart || !prefs.due(u"scan.start"_s) || !_routeOnTop()) {
        return;
    }
    // The camera attempt has ended, one way or the other.
    if (!_frameSource && !camOpen.error) {
        return;
    }
    // A page without a first-run check passes at once; with one, checkThenTours() must have set
    // the flag.
    if (!(_firstRunChecked || !firstRunCheck) || !desktop_tour::pcStartupDone().value()) {
        return;
    }
    if (!visible || autoScan || TradeScan::active().value() || FindMode::instance().armed() || coachShowing().value()) {
        return;
    }
    // Claimed before the deferred start, so another signal arriving before the frame ends cannot
    // start a second tour.
    _touring = true;
    const std::weak_ptr<int> alive = _alive;
    // The page may be destroyed before the callback runs, so it looks at `alive` before it uses
    // any member.
    _afterFrame([this, alive] {
        if (alive.expired()) {
            return;
        }
        QCoro::connect(_runStartTour(alive), &_timerContext, [] {});
    });
}

QCoro::Task<void> ScannerPageState::_runStartTour(std::weak_ptr<int> alive)
{
    // Give the stage server up to 2 s to put its rail on screen, so the stage step is not dropped.
    for (int i = 0; i < 20; ++i) {
        if (alive.expired() || !_mounted || !_frameSource || (tourHooks.overlayServerUp && tourHooks.overlayServerUp())) {
            break;
        }
        auto waiting = pause(_timers(), &_timerContext, 100ms);
        co_await waiting;
    }
    if (alive.expired()) {
        co_return;
    }
    // The page may have changed during the wait, so these conditions are tested again.
    if (_mounted && visible && !autoScan && !coachShowing().value() && _routeOnTop() && tourHooks.runStart) {
        // A failing tour is swallowed here so that `_touring` is still cleared below.
        try {
            auto touring = _whileTouring([this]() -> QCoro::Task<void> {
                auto tour = tourHooks.runStart();
                co_await tour;
            });
            co_await touring;
        } catch (...) {
        }
    }
    // Also reached when the tour was skipped, which lets a later signal try again.
    if (!alive.expired()) {
        _touring = false;
    }
}

void ScannerPageState::_afterCommitTours()
{
    TutorialPrefs &prefs = prefsOf(tutorialPrefs);
    // The save tour comes second: it needs the start tour to have been seen already.
    if (_touring || !tourHooks.runSave || !prefs.due(u"scan.save"_s) || !prefs.seen(u"scan.start"_s) || !_plainScanning()) {
        return;
    }
    _touring = true;
    QCoro::connect(_runSaveTour(_alive), &_timerContext, [] {});
}

QCoro::Task<void> ScannerPageState::_runSaveTour(std::weak_ptr<int> alive)
{
    // The newest row's price, for at most 6 s: the tour shows the value it adds.
    for (int i = 0; i < 40; ++i) {
        if (alive.expired() || !_mounted || sessionRows.isEmpty()) {
            break;
        }
        if (sessionRows.first().priceSettled()) {
            break;
        }
        auto waiting = pause(_timers(), &_timerContext, 150ms);
        co_await waiting;
    }
    if (alive.expired()) {
        co_return;
    }
    if (_mounted && !sessionRows.isEmpty()) {
        // The end of the frame.
        auto frame = pause(_timers(), &_timerContext, 0ms);
        co_await frame;
        if (alive.expired()) {
            co_return;
        }
        // An open or busy picker rules the tour out here, before _whileTouring() sets
        // `pickState.open` itself.
        if (_mounted && visible && !sessionRows.isEmpty() && !coachShowing().value() && !pickState.open
            && !pickState.handling && _routeOnTop() && _plainScanning() && tourHooks.runSave) {
            try {
                auto touring = _whileTouring([this]() -> QCoro::Task<void> {
                    auto tour = tourHooks.runSave();
                    co_await tour;
                });
                co_await touring;
            } catch (...) {
            }
        }
    }
    if (!alive.expired()) {
        _touring = false;
    }
}

// Holds scanning back by marking the picker as open while `body` runs. `body` is taken by value
// because a coroutine lambda reads its captures from the closure, which must live in this frame
// until the tour ends.
QCoro::Task<void> ScannerPageState::_whileTouring(std::function<QCoro::Task<void>()> body)
{
    const std::weak_ptr<int> alive = _alive;
    const bool held = pickState.open;
    pickState.open = true;
    // The failure is kept aside so that the picker state is restored before it is thrown on.
    std::exception_ptr failed;
    try {
        auto running = body();
        co_await running;
    } catch (...) {
        failed = std::current_exception();
    }
    if (!alive.expired()) {
        pickState.open = held;
        // Ballots gathered before or during the tour must not count towards the first card scanned
        // after it.
        _engine.clearBallots();
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}

QCoro::Task<void> ScannerPageState::_tourSave()
{
    if (sessionRows.isEmpty()) {
        co_return;
    }
    // Lifts the hold of _whileTouring() before the session's end begins. That task is started but
    // not awaited, so this one can finish first.
    pickState.open = false;
    QCoro::connect(_endSession(), &_timerContext, [] {});
}

}  // namespace tandrel
