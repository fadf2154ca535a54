// The scanner page's tours on screen: the start and save tours over the page, and the last-card panel
// and the export button as the save tour's targets.
#include "app/scan_screen/tours/tours_screen.h"

#include "app/scan_screen/page/scanner_page_state.h"
#include "app/shell/coach/coach_marks.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/coach/tours.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/shell/kit/dialogs.h"

#include <QApplication>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::scanner_tours {

namespace {

// The shown widget of that name under the page becomes the target; none shown empties a target that
// was the page's.
void pointAt(QWidget *page, const QString &objectName, const QString &id)
{
    for (QWidget *w : page->findChildren<QWidget *>(objectName)) {
        if (w->isVisible()) {
            coach_target::registerTarget(id, w);
            return;
        }
    }
    if (QWidget *old = coach_target::find(id); old && page->isAncestorOf(old)) {
        coach_target::unregisterTarget(id, old);
    }
}

}  // namespace

void wirePage(QWidget *page, ScannerPageState &state)
{
    const QPointer<QWidget> guard(page);
    ScannerPageState *s = &state;
    ScannerTours &tours = state.tours;
    TutorialPrefs &prefs = tours.prefs ? *tours.prefs : TutorialPrefs::instance();
    tours.hooks.routeOnTop = [guard] {
        if (!guard) {
            return false;
        }
        QWidget *window = guard->window();
        return !KitModal::topOn(window) && !CoachMarkOverlay::showingOn(window) && !QApplication::activeModalWidget();
    };
    tours.hooks.runStart = [guard, s, &prefs]() -> QCoro::Task<bool> {
        PcStartActions actions;
        actions.openCamera = [s] { return s->camera.pickCamera(); };
        actions.openGame = [s] { return s->_openGameSheet(); };
        // The stage step opens the stage's layout editor; a page without a stage only explains.
        actions.openStage = [s]() -> QCoro::Task<void> {
            if (s->stage) {
                auto opening = s->stage->_openStageEdit();
                co_await opening;
            }
        };
        actions.startScanning = [s]() -> QCoro::Task<void> {
            if (s->scanRequest) {
                s->scanRequest->set(true);
            }
            co_return;
        };
        auto tour = runPcStartTour(guard, std::move(actions), prefs);
        const bool done = co_await tour;
        co_return done;
    };
    tours.hooks.runSave = [guard, s, &prefs]() -> QCoro::Task<void> {
        auto tour = runPcSaveTour(
            guard, [s] { return s->tours.save(); }, prefs);
        co_await tour;
    };
    // The game pill's target is built with every rebuild; so is the chance of a start tour.
    state.onRebuild = [guard, s, rebuild = std::move(state.onRebuild)] {
        if (rebuild) {
            rebuild();
        }
        if (!guard) {
            return;
        }
        pointAt(guard, u"last-card-panel"_s, u"pc.lastCard"_s);
        pointAt(guard, u"scan-export"_s, u"scan.save"_s);
        s->tours.maybeStart();
    };
    tours.listen();
}

}  // namespace tandrel::scanner_tours
