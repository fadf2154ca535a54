// The program's tours, each shown once: the scanner's start tour and save tour, the binder list's one
// step and the Search tab's four.
#include "app/shell/coach/tours.h"

#include "app/shell/coach/coach_marks.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/shell/desktop/key_bindings.h"

#include <QScrollArea>
#include <QScrollBar>

#include <qcoro/qcorotimer.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

namespace tours {

// Holds the fixed texts of the tours and the coroutines that walk a user through them. A tour
// builds its steps, shows them one at a time, waits for each answer and records its tip in
// TutorialPrefs. The two scanner tours first drop steps whose target is not mounted, and showStep
// scrolls a target into view before the mark appears; the Search tour does neither. Since the
// screen can close during any wait, the widget is held by QPointer and checked again after
// waiting. The preferences are held by reference and must outlive the running tour.
std::vector<CoachStep> pcStartSteps()
{
    using desktop_shortcuts::withKey;
    // runPcStartTour compares these ids to choose what a target tap runs, and CoachTarget finds
    // the widget by them. An id changed here has to change in both places.
    return {
        {u"pc.camera"_s, u"Set up your camera"_s,
            u"Click here to choose the camera that looks at your cards. Then use these controls to turn, mirror or focus it until a card is upright and its small print is sharp."_s,
            u"Next"_s, true, u"Choose your camera"_s, std::nullopt},
        {u"scan.game"_s, u"Pick your game"_s,
            u"This is the game the scanner is reading. Click it to switch, and change it any time you open something new."_s,
            u"Next"_s, true, u"Pick your game"_s, std::nullopt},
        {u"pc.stage"_s, u"Your stage is what viewers see"_s,
            u"It puts your camera, the card you scanned and its price on your stream. Click here to set it up now, or come back to it later."_s,
            u"Later"_s, true, u"Set up your stage"_s, withKey(u"Edit layout"_s, ScanAction::editLayout)},
        {u"scan.button"_s, u"Start scanning"_s,
            u"Click this, then hold a card up to the camera. Tandrel adds each card it reads, so you can keep talking."_s,
            u"Got it"_s, true, u"Start scanning"_s, withKey(u"Scan"_s, ScanAction::toggleScan)},
    };
}

std::vector<CoachStep> pcSaveSteps()
{
    // runPcSaveTour treats a target answer from any step as a request to save. Only the last step
    // passes true and a label here; the three before it pass false and none.
    return {
        {u"pc.lastCard"_s, u"Your card, the exact print"_s,
            u"The last card you scanned, with its set, number and price. If it is foil or another version, switch it here."_s,
            u"Next"_s, false, std::nullopt, std::nullopt},
        {u"scan.drawer"_s, u"Every card you scan"_s,
            u"The newest is on top. Click a card for its details, or right-click it to add a copy or remove it."_s,
            u"Next"_s, false, std::nullopt, std::nullopt},
        {u"scan.value"_s, u"What it all adds up to"_s,
            u"The market value of the cards in your list. It grows as you scan."_s, u"Next"_s, false, std::nullopt,
            std::nullopt},
        {u"scan.save"_s, u"Save your cards"_s,
            u"Click here to put your cards in a binder or export them. You can do this now or at the end of your stream."_s,
            u"Done"_s, true, u"Save your cards"_s, std::nullopt},
    };
}

CoachStep bindersStep()
{
    return {u"binders.first"_s, u"Hold a binder to move it"_s,
        u"Press and hold a binder to pick it up. Drop it on another binder of the same game to merge the two, near the top or bottom of one to reorder them, or on the trash to delete it. Open a binder and tap the three dots to share it, export it and more."_s,
        u"Got it"_s, false, std::nullopt, std::nullopt};
}

std::vector<CoachStep> tradeSteps()
{
    // The four steps differ only in their texts, so the last three fields are filled in once here.
    const auto step = [](QString id, QString title, QString body, QString button) {
        return CoachStep {
            std::move(id), std::move(title), std::move(body), std::move(button), false, std::nullopt, std::nullopt};
    };
    return {
        step(u"trade.search"_s, u"This is Search"_s,
            u"Search any card in the games you have installed, whether you own it or not. Yours show first. Tick a card to put it in the Tray while you buy, sell or swap."_s,
            u"Next"_s),
        step(u"trade.addGame"_s, u"Add a game"_s,
            u"Each game's cards download once. Then you can search them here, scan them and keep them in binders."_s,
            u"Next"_s),
        step(u"trade.shared"_s, u"A friend's binders"_s,
            u"Got a friend's share code? Tap this button and type or scan it to look through their binders."_s,
            u"Next"_s),
        step(u"trade.scan"_s, u"Scan to Search"_s,
            u"Scan a friend's cards, or your own, instead of typing a search. Each one lands in the Tray, where you can export the list to send to someone, or move the cards into a binder."_s,
            u"Done"_s),
    };
}

bool screenLives(const QPointer<QWidget> &context)
{
    // The QPointer turns null when the widget is destroyed, and isVisible is also false while an
    // ancestor is hidden. Both count as the screen being gone.
    return context && context->isVisible();
}

namespace {

// Centres the widget in the nearest scrolling area that holds it.
void scrollIntoView(QWidget *target)
{
    // Only the innermost matching area is scrolled; areas further out keep their position.
    for (QWidget *w = target->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        // An area without a content widget, or one holding the target outside its content, can't
        // bring it into view by scrolling, so the search goes on outwards.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(target)) {
            continue;
        }
        // The position is relative to the content, so the current scroll offset doesn't matter. A
        // target at y 900 with height 40 in a view 600 high gives 900 + 20 - 300 = 620. Near the
        // top the result can be negative, and the scroll bar clamps it to its range.
        const QPoint at = target->mapTo(area->widget(), QPoint(0, 0));
        const QSize view = area->viewport()->size();
        area->verticalScrollBar()->setValue(at.y() + target->height() / 2 - view.height() / 2);
        area->horizontalScrollBar()->setValue(at.x() + target->width() / 2 - view.width() / 2);
        return;
    }
}

// Filtering comes before numbering, so with one of four targets missing the user sees 1 to 3 of 3
// and no gap. With no target mounted the list is empty and the tour's loop doesn't run.
std::vector<CoachStep> onScreen(std::vector<CoachStep> steps)
{
    std::erase_if(steps, [](const CoachStep &s) { return !CoachTarget::isMounted(s.id); });
    return steps;
}

// Answers skip when the screen is already gone. A caller that must tell this from a user's skip
// has to check screenLives itself.
QCoro::Task<CoachAnswer> showPlain(
    QPointer<QWidget> context, CoachStep step, std::optional<int> number, std::optional<int> count, QString skipLabel)
{
    if (!screenLives(context)) {
        co_return CoachAnswer {CoachAnswerKind::skip};
    }
    auto showing = showCoachStep(context.data(), std::move(step), number, count, std::move(skipLabel));
    const CoachAnswer answer = co_await showing;
    co_return answer;
}

}  // namespace

QCoro::Task<CoachAnswer> showStep(
    QPointer<QWidget> context, CoachStep step, std::optional<int> number, std::optional<int> count, QString skipLabel)
{
    // The id is read before the step is moved away below. A step without a registered target is
    // shown without scrolling.
    if (QWidget *target = CoachTarget::contextOf(step.id)) {
        scrollIntoView(target);
        // The end of the next frame: the scrolled target has been laid out.
        co_await QCoro::sleepFor(16ms);
    }
    // The screen may have closed during the wait; showPlain checks it again before anything is
    // shown.
    auto showing = showPlain(context, std::move(step), number, count, std::move(skipLabel));
    const CoachAnswer answer = co_await showing;
    co_return answer;
}

}  // namespace tours

QCoro::Task<bool> runPcStartTour(QPointer<QWidget> context, PcStartActions actions, TutorialPrefs &prefs)
{
    const std::vector<CoachStep> steps = tours::onScreen(tours::pcStartSteps());
    const int n = int(steps.size());
    for (int i = 0; i < n; ++i) {
        // A reference into the vector kept in the coroutine's frame, so it stays valid across the
        // waits below.
        const CoachStep &step = steps[size_t(i)];
        auto showing = tours::showStep(context, step, i + 1, n);
        const CoachAnswer answer = co_await showing;
        // This comes before the answer is read: a vanished screen also yields skip, and taking
        // that for the user's choice would mark both tours as seen.
        if (!tours::screenLives(context)) {
            co_return false;
        }
        if (answer.kind == CoachAnswerKind::skip) {
            // Skipping the start tour marks the save tour's tip too.
            prefs.markSeen({u"scan.start"_s, u"scan.save"_s});
            co_return false;
        }
        // Marked as soon as the last step is answered and before its action runs, so a screen that
        // closes during the action doesn't undo it.
        if (i == n - 1) {
            prefs.markSeen({u"scan.start"_s});
        }
        // The tour waits for the action and then goes on with the next step. If the screen closed
        // meanwhile, the next step comes back as skip and the check above ends the tour.
        if (answer.kind == CoachAnswerKind::target) {
            std::function<QCoro::Task<void>()> action;
            if (step.id == u"pc.camera"_s) {
                action = actions.openCamera;
            } else if (step.id == u"scan.game"_s) {
                action = actions.openGame;
            } else if (step.id == u"pc.stage"_s) {
                action = actions.openStage;
            } else if (step.id == u"scan.button"_s) {
                action = actions.startScanning;
            }
            // An action the caller left empty is passed over, as is a step id that none of the
            // branches names.
            if (action) {
                auto running = action();
                co_await running;
            }
        }
    }
    // The last step's action may have outlasted the screen. The result is then false although
    // "scan.start" is already marked.
    if (!tours::screenLives(context)) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> runPcSaveTour(
    QPointer<QWidget> context, std::function<QCoro::Task<void>()> save, TutorialPrefs &prefs)
{
    const std::vector<CoachStep> steps = tours::onScreen(tours::pcSaveSteps());
    const int n = int(steps.size());
    for (int i = 0; i < n; ++i) {
        auto showing = tours::showStep(context, steps[size_t(i)], i + 1, n);
        const CoachAnswer answer = co_await showing;
        // Leaves without marking, as showStep's skip for a vanished screen would otherwise reach
        // the mark at the end.
        if (!tours::screenLives(context)) {
            co_return;
        }
        if (answer.kind == CoachAnswerKind::skip) {
            break;
        }
        if (answer.kind == CoachAnswerKind::target) {
            // Marked before saving, so the mark doesn't depend on how the save ends. The steps
            // after this one are not shown.
            prefs.markSeen({u"scan.save"_s});
            if (save) {
                auto saving = save();
                co_await saving;
            }
            co_return;
        }
    }
    // Reached by a skip, by answering the last step without its target, and when no step had a
    // target on screen.
    prefs.markSeen({u"scan.save"_s});
}

QCoro::Task<void> runBindersTour(QPointer<QWidget> context, TutorialPrefs &prefs)
{
    // A single step carries no number or count. The answer is not looked at, so the tip is marked
    // even when the screen had already gone and nothing was shown.
    auto showing = tours::showStep(context, tours::bindersStep(), std::nullopt, std::nullopt, u"Skip"_s);
    co_await showing;
    prefs.markSeen({u"binders"_s});
}

QCoro::Task<void> runTradeTour(QPointer<QWidget> context, TutorialPrefs &prefs)
{
    const std::vector<CoachStep> steps = tours::tradeSteps();
    const int n = int(steps.size());
    for (int i = 0; i < n; ++i) {
        // Checked before each step because showPlain would answer skip for a vanished screen, and
        // the break below would then mark the tour as seen.
        if (!tours::screenLives(context)) {
            co_return;
        }
        // Uses showPlain rather than showStep, so nothing is scrolled. The list isn't filtered
        // either, and the count stays at four whichever targets are mounted.
        auto showing = tours::showPlain(context, steps[size_t(i)], i + 1, n, u"Skip tour"_s);
        const CoachAnswer answer = co_await showing;
        if (answer.kind == CoachAnswerKind::skip) {
            break;
        }
    }
    prefs.markSeen({u"trade"_s});
}

}  // namespace tandrel
