// The scanner's coach controller.
#include "app/scan_core/worker/scan_coach.h"

#include "app/camera/capture/source_timers.h"
#include "app/platform/core/clock.h"

#include <QObject>

#include <algorithm>
#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Timed effects share one path: _after bumps the effect's generation counter, remembers the new
// value and starts a single-shot timer, and a timer that is still current asks _mounted and makes
// its change through _rebuild. Separate counters for the line, the popup, the action hold and the
// drawer nudge let these overlap, since a new timer outdates only earlier ones on the same
// counter.
ScanCoach::ScanCoach(Clock &clock, Timers &timers)
    : _clock(clock)
    , _timers(timers)
    , _context(std::make_unique<QObject>())
{
}

ScanCoach::~ScanCoach()
{
    dispose();
}

void ScanCoach::setText(const QString &text)
{
    _text = text;
    if (onText)
        onText(_text);
}

void ScanCoach::_rebuild(const std::function<void()> &change)
{
    if (setState)
        setState(change);
    else
        change();
}

void ScanCoach::_after(qint64 ms, int *generation, std::function<void()> fire)
{
    if (!_context)
        return;
    // The first call on a counter captures 1; a second raises it to 2, so the first callback finds
    // 2 against its 1 and does nothing.
    const int mine = ++*generation;
    _timers.singleShot(std::chrono::milliseconds(ms), _context.get(), [generation, mine, fire = std::move(fire)] {
        // The context dies with dispose, so the member `generation` points at is alive here.
        if (*generation == mine)
            fire();
    });
}

void ScanCoach::show(const QString &text, CoachKind lineKind, bool popup)
{
    if (!_mounted())
        return;
    ++_clearGen;
    if (popup)
        showPopup();
    _rebuild([&] {
        setText(text);
        kind = lineKind;
    });
    _after(kLineMs, &_clearGen, [this] {
        if (_mounted())
            _rebuild([this] { setText(QString()); });
    });
}

void ScanCoach::showPopup()
{
    shownAt = _clock.nowMs();
    _after(kPopupRepaintMs, &_popupGen, [this] {
        if (_mounted())
            _rebuild([] {});
    });
}

void ScanCoach::clear()
{
    ++_clearGen;
    setText(QString());
    kind = CoachKind::idle;
}

void ScanCoach::paintAction(const QString &previous, const QString &next, std::function<void()> cleared)
{
    if (!_mounted())
        return;
    ++_actionGen;
    if (next != previous)
        _rebuild([] {});
    // The callback owns cleared for the full 3000 ms, so whatever cleared refers to must last
    // until then or until dispose.
    _after(kActionHoldMs, &_actionGen, [this, cleared = std::move(cleared)] {
        if (_mounted())
            _rebuild([&] {
                if (cleared)
                    cleared();
            });
    });
}

void ScanCoach::nudgeDrawer(const DrawerAccess &drawer)
{
    if (!_mounted() || !drawer)
        return;
    if (drawer.position() != 0.0 || drawer.dragging())
        return;
    _rebuild([&] { drawer.setPosition(kNudgePosition); });
    // The exact comparison relies on position returning the very double that setPosition was
    // given; a rounded value would count as moved and leave the drawer lifted.
    _after(kNudgeMs, &_nudgeGen, [this, drawer] {
        if (_mounted() && !drawer.dragging() && drawer.position() == kNudgePosition)
            _rebuild([&] { drawer.setPosition(0.0); });
    });
}

std::optional<QString> ScanCoach::afterWalkLine(
    int bindersSaved, int cardsSaved, int cardsTrashed, const QString &lastBinder, bool pileKept)
{
    if (bindersSaved >= 1) {
        QString line = bindersSaved == 1 ? u"Saved to "_s + lastBinder
                                         : u"Saved "_s + QString::number(cardsSaved) + u" cards across "_s
                + QString::number(bindersSaved) + u" binders"_s;
        if (pileKept)
            line += u" — the pile is still here"_s;
        return line;
    }
    if (cardsTrashed < 1)
        return std::nullopt;
    return u"Trashed "_s + QString::number(cardsTrashed) + (cardsTrashed == 1 ? u" card"_s : u" cards"_s);
}

// May run twice, as when the destructor follows an explicit call. With _context null, _after
// starts no further timers.
void ScanCoach::dispose()
{
    ++_clearGen;
    ++_popupGen;
    ++_actionGen;
    ++_nudgeGen;
    _context.reset();
}

namespace scan_coach {

bool coachPopupVisible(qint64 nowMs, std::optional<qint64> shownAtMs)
{
    if (!shownAtMs)
        return false;
    // A clock set back gives a negative result and hides the popup. The repaint at 1550 ms comes
    // 50 ms after the last visible moment, so it finds the popup over.
    const qint64 elapsed = nowMs - *shownAtMs;
    return elapsed >= 0 && elapsed <= 1500;
}

double actionCoachTop(double height, double anchor, double floor)
{
    const double low = floor + 46;
    // std::clamp needs low <= high. Height 120 and floor 100 give 146 and 76, so the upper bound
    // is raised to 146.
    const double high = std::max(low, height - 44);
    return std::clamp(anchor - 84, low, high);
}

}  // namespace scan_coach

}  // namespace tandrel
