// The scanner page's coach: the line it shows for a while, its popup, the engine's action coach,
// the line after a binder walk and the drawer nudge after a commit.
#include "app/scan_screen/coach/scanner_coach.h"

#include "app/camera/capture/source_timers.h"
#include "app/platform/core/clock.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace tandrel {

ScannerCoach::ScannerCoach(Host host)
    : _host(std::move(host))
{
    // Every hook is filled by the page that owns the coach; a missing one is a wiring fault.
    const std::pair<const char *, bool> needed[] = {{"clock", bool(_host.clock)}, {"timers", bool(_host.timers)},
        {"text", bool(_host.text)}, {"kind", bool(_host.kind)}, {"engineSet", bool(_host.engineSet)},
        {"shown", bool(_host.shown)}, {"actionCleared", bool(_host.actionCleared)},
        {"actionLine", bool(_host.actionLine)}, {"drawer", bool(_host.drawer)}, {"rebuild", bool(_host.rebuild)}};
    for (const auto &[name, given] : needed) {
        if (!given)
            throw std::invalid_argument(std::string("scanner coach: the host hook ") + name + " is missing");
    }
}

ScannerCoach::~ScannerCoach() = default;

ScanCoach &ScannerCoach::ctl()
{
    if (!_ctl) {
        _ctl = std::make_unique<ScanCoach>(_host.clock(), _host.timers());
        _ctl->mounted = [this] { return !_ended; };
        _ctl->setState = [this](const std::function<void()> &change) {
            change();
            _host.text() = _ctl->text();
            _host.kind() = _ctl->kind;
            _host.rebuild();
        };
        _ctl->onText = [this](const QString &text) { _host.shown(text); };
    }
    return *_ctl;
}

void ScannerCoach::set(const QString &text, CoachKind kind, bool popup)
{
    const int before = _shows;
    _host.engineSet(text, kind, popup);
    // The engine delivers its update synchronously through the bridge; a page whose updates nobody
    // applies would otherwise lose the line.
    if (_shows == before)
        show(text, kind, popup);
}

void ScannerCoach::say(const QString &text, CoachKind kind)
{
    // An empty line is no line: it clears rather than showing nothing for 3.6 s.
    if (text.isEmpty())
        clear();
    else
        set(text, kind);
}

void ScannerCoach::show(const QString &text, CoachKind kind, bool popup)
{
    ++_shows;
    ctl().show(text, kind, popup);
}

void ScannerCoach::clear()
{
    ctl().clear();
    _host.text().clear();
    _host.kind() = CoachKind::idle;
}

void ScannerCoach::showPopup()
{
    ctl().showPopup();
}

void ScannerCoach::paintAction(const QString &previous, const QString &next)
{
    ctl().paintAction(previous, next, [this] { _host.actionCleared(); });
}

void ScannerCoach::afterWalk(
    int bindersSaved, int cardsSaved, int cardsTrashed, const QString &lastBinder, bool pileKept)
{
    if (const std::optional<QString> line
        = ScanCoach::afterWalkLine(bindersSaved, cardsSaved, cardsTrashed, lastBinder, pileKept))
        set(*line);
}

void ScannerCoach::nudgeDrawer()
{
    // The page's drawer lives as long as the controller, whose timer goes with it.
    ctl().nudgeDrawer({[this] { return _host.drawer().position; }, [this] { return _host.drawer().dragging; },
        [this](double position) { _host.drawer().position = position; }});
}

// The page's text and kind mirror the controller after each of its changes.
QString ScannerCoach::text() const
{
    return _host.text();
}

CoachKind ScannerCoach::dotKind() const
{
    return _host.text().isEmpty() ? CoachKind::idle : _host.kind();
}

std::optional<qint64> ScannerCoach::shownAt() const
{
    return _ctl ? _ctl->shownAt : std::nullopt;
}

QString ScannerCoach::actionCoach() const
{
    return _host.actionLine();
}

void ScannerCoach::end()
{
    _ended = true;
    _ctl.reset();
}

}  // namespace tandrel
