// The program's tours, each shown once: the scanner's start tour and save tour, the binder list's one
// step and the Search tab's four. Each runs its steps as coach marks over the screen that shows it and
// records in the store of seen tips what it has shown.
#pragma once

#include "app/shell/coach/coach_marks_model.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace tandrel {

class TutorialPrefs;

// What tapping a start-tour step's target runs; each completes once the picker or sheet it opens has
// closed. An empty one does nothing.
struct PcStartActions {
    std::function<QCoro::Task<void>()> openCamera;
    std::function<QCoro::Task<void>()> openGame;
    std::function<QCoro::Task<void>()> openStage;
    std::function<QCoro::Task<void>()> startScanning;
};

namespace tours {
// The steps as the tours show them, before the ones without a target on screen are dropped.
std::vector<CoachStep> pcStartSteps();
std::vector<CoachStep> pcSaveSteps();
CoachStep bindersStep();
std::vector<CoachStep> tradeSteps();
// Scrolls a registered target into view, waits a frame and shows the step; skip without showing when
// the tour's screen went meanwhile.
QCoro::Task<CoachAnswer> showStep(QPointer<QWidget> context, CoachStep step, std::optional<int> number,
    std::optional<int> count, QString skipLabel = QStringLiteral("Skip tour"));
// The tour's screen is still there and shown.
bool screenLives(const QPointer<QWidget> &context);
}  // namespace tours

// The scanner's start tour over the steps whose targets are on screen. Marks "scan.start" (and on a
// skip "scan.save"); true when every step was answered without a skip, false when skipped or when its
// screen went away (then nothing is marked).
QCoro::Task<bool> runPcStartTour(QPointer<QWidget> context, PcStartActions actions, TutorialPrefs &prefs);
// The save tour; its Save step's target marks "scan.save" and runs `save`. Nothing is marked when its
// screen goes away.
QCoro::Task<void> runPcSaveTour(
    QPointer<QWidget> context, std::function<QCoro::Task<void>()> save, TutorialPrefs &prefs);
// The binder list's one step; "binders" is marked whatever the answer.
QCoro::Task<void> runBindersTour(QPointer<QWidget> context, TutorialPrefs &prefs);
// The Search tab's four steps; "trade" is marked after them or a skip.
QCoro::Task<void> runTradeTour(QPointer<QWidget> context, TutorialPrefs &prefs);

}  // namespace tandrel
