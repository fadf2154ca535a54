// The scanner page's coach: the line it shows for a while, its popup, the engine's action coach,
// the line after a binder walk and the drawer nudge after a commit.
#include "app/scan_screen/scanner_page_state.h"

#include "app/camera/source_timers.h"
#include "app/platform/clock.h"
#include "app/scan_core/scan_engine.h"

namespace tandrel {

ScanCoach &ScannerPageState::_coachCtl()
{
    if (!_coachCtlPtr) {
        _coachCtlPtr = std::make_unique<ScanCoach>(_clock, _timers());
        _coachCtlPtr->mounted = [this] { return !_coachEnded; };
        _coachCtlPtr->setState = [this](const std::function<void()> &change) {
            change();
            coachText = _coachCtlPtr->text();
            coachKind = _coachCtlPtr->kind;
            _rebuild();
        };
        _coachCtlPtr->onText = [this](const QString &text) { _engine.coachShown(text); };
    }
    return *_coachCtlPtr;
}

void ScannerPageState::_setCoach(const QString &text, CoachKind kind, bool popup)
{
    const int before = _coachShows;
    _engine.setCoach(text, kind, popup);
    // The engine delivers its update synchronously through the bridge; a page whose updates nobody
    // applies would otherwise lose the line.
    if (_coachShows == before)
        _showCoach(text, kind, popup);
}

void ScannerPageState::_showCoach(const QString &text, CoachKind kind, bool popup)
{
    ++_coachShows;
    _coachCtl().show(text, kind, popup);
}

void ScannerPageState::_clearCoach()
{
    _coachCtl().clear();
    coachText.clear();
    coachKind = CoachKind::idle;
}

void ScannerPageState::_showCoachPopup() { _coachCtl().showPopup(); }

void ScannerPageState::_paintActionCoach(const QString &previous, const QString &next)
{
    _coachCtl().paintAction(previous, next, [this] { _engine.actionCoachCleared(); });
}

void ScannerPageState::_coachAfterWalk(
    int bindersSaved, int cardsSaved, int cardsTrashed, const QString &lastBinder, bool pileKept)
{
    if (const std::optional<QString> line = ScanCoach::afterWalkLine(bindersSaved, cardsSaved, cardsTrashed, lastBinder, pileKept))
        _setCoach(*line);
}

void ScannerPageState::_nudgeDrawer()
{
    // The page's drawer lives as long as the controller, whose timer goes with it.
    _coachCtl().nudgeDrawer({[this] { return drawer.position; }, [this] { return drawer.dragging; },
        [this](double position) { drawer.position = position; }});
}

// The page's coachText and coachKind mirror the controller after each of its changes.
QString ScannerPageState::_coach() const { return coachText; }

CoachKind ScannerPageState::_coachDotKind() const { return coachText.isEmpty() ? CoachKind::idle : coachKind; }

std::optional<qint64> ScannerPageState::_coachShownAt() const
{
    return _coachCtlPtr ? _coachCtlPtr->shownAt : std::nullopt;
}

QString ScannerPageState::_actionCoach() const { return _engine.view(_clock.nowMs()).actionCoach; }

}  // namespace tandrel
