// The scanner's tours from the page's side: when the start tour may begin, when the save tour follows a
// committed card, and the hold on the frame gate while either is up.
#include "app/scan_screen/tours/scanner_tours.h"

#include "app/camera/capture/source_timers.h"
#include "app/platform/core/completion.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/share/share_links.h"
#include "app/shell/coach/coach_marks_model.h"
#include "app/shell/coach/tutorial_prefs.h"

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

namespace {

// Waits on the page's timers; tours that go take the wait with them.
QCoro::Task<void> pause(Timers &timers, QObject *context, std::chrono::milliseconds delay)
{
    // The timer's callback holds a copy of the completion, and copies share one state, so
    // resolving the copy wakes the wait below.
    Completion<bool> done(ResumeWaiters::atOnce);
    timers.singleShot(delay, context, [done]() mutable { done.resolve(true); });
    co_await done.settled();
}

}  // namespace

ScannerTours::ScannerTours(Host host)
    : _host(std::move(host))
{
    // Every hook is filled by the page that owns the tours; a missing one is a wiring fault.
    const Host &h = _host;
    // Tests the stored member, because the parameter has already been moved from. The members of
    // `Hooks` are not tested here: they are public, filled later and may stay empty.
    if (!h.mounted || !h.visible || !h.scanning || !h.cameraOpen || !h.cameraFailed || !h.singlesMode || !h.sessionRows
        || !h.frameGate || !h.questionHandling || !h.firstRunCheck || !h.timers || !h.rebuild || !h.afterFrame
        || !h.clearBallots || !h.endSession)
        throw std::invalid_argument(
            "scanner tours: a host hook is missing (every member of ScannerTours::Host is needed)");
}

TutorialPrefs &ScannerTours::_prefs() const
{
    // Looked up on each call, so a changed `prefs` counts from the next check on.
    return prefs ? *prefs : TutorialPrefs::instance();
}

QCoro::Task<void> ScannerTours::checkThenTours(QCoro::Task<void> check, std::weak_ptr<int> alive, ScannerTours *self)
{
    co_await check;
    // `self` may be dangling once the token has expired, so the token is tested first. A check
    // that throws never gets here and leaves `_firstRunChecked` false.
    if (alive.expired() || !self->_host.mounted()) {
        co_return;
    }
    // Set before `onChange`, since `maybeStart` reads it there. The redraw here is unconditional,
    // while `onChange` redraws only if the start tip is due.
    self->_firstRunChecked = true;
    self->_host.rebuild();
    self->onChange();
}

void ScannerTours::listen()
{
    if (_listeners) {
        return;
    }
    TutorialPrefs &tips = _prefs();
    const int tipsListener = tips.addListener([this] { onChange(); });
    const int coach = coachShowing().addListener([this](const bool &) { onChange(); });
    const int startup = desktop_tour::pcStartupDone().addListener([this](const bool &) { onChange(); });
    // A shared_ptr runs its deleter even for a null pointer, so this one owns nothing but the duty
    // to remove the three listeners. It removes the tips listener from the store in use now, even
    // if `prefs` has changed since.
    _listeners = std::shared_ptr<void>(nullptr, [&tips, tipsListener, coach, startup](void *) {
        tips.removeListener(tipsListener);
        coachShowing().removeListener(coach);
        desktop_tour::pcStartupDone().removeListener(startup);
    });
    _afterCommitArmed = true;
    // The start tour waits until the first-run check has finished.
    FirstRunCheck &firstRun = _host.firstRunCheck();
    if (firstRun) {
        // The old check is copied into the wrapper before the slot is overwritten. An empty slot
        // is left empty, which `maybeStart` takes as finished. The token and `this` go on as
        // arguments, so the coroutine does not depend on the lambda's captures.
        firstRun = [this, check = firstRun, alive = std::weak_ptr<int>(_alive)] {
            return checkThenTours(check(), alive, this);
        };
    }
}

void ScannerTours::unlisten()
{
    // Runs the deleter made in `listen`. The wrapped first-run check stays in the page's slot, and
    // `_afterCommitArmed` stays set.
    _listeners.reset();
}

void ScannerTours::onChange()
{
    if (!_host.mounted() || !_prefs().due(u"scan.start"_s)) {
        return;
    }
    // The redraw may itself reach `maybeStart`, as `wirePage` arranges. If that scheduled the
    // tour, the call below finds `_touring` set and returns.
    _host.rebuild();
    maybeStart();
}

bool ScannerTours::_routeOnTop() const
{
    return !hooks.routeOnTop || hooks.routeOnTop();
}

bool ScannerTours::_plainScanning() const
{
    const bool rip = hooks.ripRunning && hooks.ripRunning();
    return !_host.singlesMode() && !rip && !TradeScan::active().value() && !FindMode::instance().armed();
}

void ScannerTours::maybeStart()
{
    TutorialPrefs &tips = _prefs();
    if (_touring || !_host.mounted() || !hooks.runStart || !tips.due(u"scan.start"_s) || !_routeOnTop()) {
        return;
    }
    // The camera attempt has ended, one way or the other.
    if (!_host.cameraOpen() && !_host.cameraFailed()) {
        return;
    }
    // An empty slot passes; a filled one passes only after `checkThenTours` has set the flag.
    if (!(_firstRunChecked || !_host.firstRunCheck()) || !desktop_tour::pcStartupDone().value()) {
        return;
    }
    // Nothing is queued when one of these blocks the tour. A later change or redraw has to call
    // again, and then every condition is asked afresh.
    if (!_host.visible() || _host.scanning() || TradeScan::active().value() || FindMode::instance().armed()
        || coachShowing().value()) {
        return;
    }
    // Set when scheduling, not when the tour shows, so that further calls before the frame is
    // drawn cannot start a second one.
    _touring = true;
    const std::weak_ptr<int> alive = _alive;
    _host.afterFrame([this, alive] {
        if (alive.expired()) {
            return;
        }
        QCoro::connect(_runStart(alive), &_context, [] {});
    });
}

QCoro::Task<void> ScannerTours::_runStart(std::weak_ptr<int> alive)
{
    // Give the stage server up to 2 s to put its rail on screen, so the stage step is not dropped.
    for (int i = 0; i < 20; ++i) {
        // Twenty rounds of 100 ms make the 2 s. A page whose camera is not open leaves in the
        // first round, without any wait.
        if (alive.expired() || !_host.mounted() || !_host.cameraOpen()
            || (hooks.overlayServerUp && hooks.overlayServerUp())) {
            break;
        }
        auto waiting = pause(_host.timers(), &_context, 100ms);
        co_await waiting;
    }
    if (alive.expired()) {
        co_return;
    }
    // The page may have changed during the wait, so these are asked again. If one fails, the tip
    // is not marked here and the flag is cleared below, so a later change can try again.
    if (_host.mounted() && _host.visible() && !_host.scanning() && !coachShowing().value() && _routeOnTop()
        && hooks.runStart) {
        // A tour that throws ends quietly here; otherwise `_touring` would stay set and block both
        // tours.
        try {
            auto touring = _whileTouring([this]() -> QCoro::Task<void> {
                auto tour = hooks.runStart();
                co_await tour;
            });
            co_await touring;
        } catch (...) {
        }
    }
    if (!alive.expired()) {
        _touring = false;
    }
}

void ScannerTours::afterCommit()
{
    TutorialPrefs &tips = _prefs();
    if (!_afterCommitArmed || _touring || !hooks.runSave || !tips.due(u"scan.save"_s) || !tips.seen(u"scan.start"_s)
        || !_plainScanning()) {
        return;
    }
    // Taken at the commit, so that cards committed during the price wait do not each start a tour.
    _touring = true;
    QCoro::connect(_runSave(_alive), &_context, [] {});
}

QCoro::Task<void> ScannerTours::_runSave(std::weak_ptr<int> alive)
{
    // The newest row's price, for at most 6 s: the tour shows the value it adds.
    for (int i = 0; i < 40; ++i) {
        // Forty rounds of 150 ms make the 6 s. A price that settles after 200 ms is noticed at 300
        // ms; one that never settles only delays the tour.
        if (alive.expired() || !_host.mounted() || _host.sessionRows().isEmpty()) {
            break;
        }
        // The first row is read anew each round, since another commit may have put a newer one on
        // top.
        if (_host.sessionRows().first().priceSettled()) {
            break;
        }
        auto waiting = pause(_host.timers(), &_context, 150ms);
        co_await waiting;
    }
    if (alive.expired()) {
        co_return;
    }
    if (_host.mounted() && !_host.sessionRows().isEmpty()) {
        // The end of the frame.
        auto frame = pause(_host.timers(), &_context, 0ms);
        co_await frame;
        if (alive.expired()) {
            co_return;
        }
        // A gate that is already shut belongs to a question of the page, so the save tour gives
        // way to it.
        if (_host.mounted() && _host.visible() && !_host.sessionRows().isEmpty() && !coachShowing().value()
            && !_host.frameGate() && !_host.questionHandling() && _routeOnTop() && _plainScanning() && hooks.runSave) {
            try {
                auto touring = _whileTouring([this]() -> QCoro::Task<void> {
                    auto tour = hooks.runSave();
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

QCoro::Task<void> ScannerTours::_whileTouring(std::function<QCoro::Task<void>()> body)
{
    const std::weak_ptr<int> alive = _alive;
    bool &gate = _host.frameGate();
    // Remembered so that a gate which was shut before the tour is still shut after it.
    const bool held = gate;
    gate = true;
    std::exception_ptr failed;
    try {
        auto running = body();
        co_await running;
    } catch (...) {
        // Kept for later, so that the gate and the ballots are put right on failure too before the
        // caller sees the exception.
        failed = std::current_exception();
    }
    if (!alive.expired()) {
        // Fetched again after the token test, because the page behind the earlier reference may
        // have gone while the body ran.
        _host.frameGate() = held;
        _host.clearBallots();
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}

QCoro::Task<void> ScannerTours::save()
{
    if (_host.sessionRows().isEmpty()) {
        co_return;
    }
    // `_whileTouring` is still holding the gate shut when the tour calls this, so it is opened
    // before the session ends.
    _host.frameGate() = false;
    // Not awaited: the tour can finish while the review is still open.
    QCoro::connect(_host.endSession(), &_context, [] {});
}

}  // namespace tandrel
