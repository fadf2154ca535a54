// The scanner's coach line: its kinds, the arms under which the engine repeats its warnings, and the
// controller that shows a line for a while, starts its popup and holds the engine's action coach.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace tandrel {

class Clock;
class Timers;

enum class CoachKind { hit, idle, warn };

enum class CoachArm { langPack, jpPack, jpNoCode, nonEnglish, silverSp, unsupportedLang, packMiss };

// How the drawer nudge reaches the page's session drawer; an empty one means no drawer to nudge.
struct DrawerAccess {
    std::function<double()> position;
    std::function<bool()> dragging;
    // Sets the drawer's position; runs inside the page's rebuild.
    std::function<void(double)> setPosition;
    explicit operator bool() const { return position && dragging && setPosition; }
};

// One per scanner page, UI thread only. Every step that rebuilds asks `mounted` first; late timers on a
// disposed controller do nothing.
class ScanCoach final {
public:
    static constexpr qint64 kLineMs = 3600;
    static constexpr qint64 kPopupRepaintMs = 1550;
    static constexpr qint64 kActionHoldMs = 3000;
    static constexpr qint64 kNudgeMs = 260;
    static constexpr double kNudgePosition = 0.105;

    ScanCoach(Clock &clock, Timers &timers);
    ~ScanCoach();
    Q_DISABLE_COPY_MOVE(ScanCoach)

    // Whether the page is still there; empty: it is.
    std::function<bool()> mounted;
    // Runs the change, then rebuilds the page; empty: runs the change alone.
    std::function<void(const std::function<void()> &change)> setState;
    // Told every text the coach shows, the empty one included (the engine's `coachShown`).
    std::function<void(const QString &)> onText;

    const QString &text() const { return _text; }
    // Stores the text and reports it through onText.
    void setText(const QString &text);
    CoachKind kind = CoachKind::idle;
    // When the popup last started, in ms since the epoch.
    std::optional<qint64> shownAt;

    // The line for 3600 ms (a new line restarts the time); with popup, the popup starts too.
    void show(const QString &text, CoachKind kind, bool popup);
    // The popup from now, repainted away 1550 ms later.
    void showPopup();
    // Empties the line at once, without rebuilding (callers clear inside their own change).
    void clear();
    // For each change of the engine's action coach: rebuild when it changed, and 3 s after the last
    // one rebuild while running `cleared`, which empties the engine's line.
    void paintAction(const QString &previous, const QString &next, std::function<void()> cleared);
    // Lifts a resting drawer a little so a new row shows, and drops it back 260 ms later unless it
    // was moved meanwhile.
    void nudgeDrawer(const DrawerAccess &drawer);

    // The line after a binder walk; none when nothing was saved or trashed.
    static std::optional<QString> afterWalkLine(
        int bindersSaved, int cardsSaved, int cardsTrashed, const QString &lastBinder, bool pileKept);

    // Cancels the timers; nothing fires afterwards.
    void dispose();

private:
    bool _mounted() const { return !mounted || mounted(); }
    void _rebuild(const std::function<void()> &change);
    void _after(qint64 ms, int *generation, std::function<void()> fire);

    Clock &_clock;
    Timers &_timers;
    std::unique_ptr<QObject> _context;
    QString _text;
    // A timer fires only while its generation is the one it was started with; a cancel bumps it.
    int _clearGen = 0;
    int _popupGen = 0;
    int _actionGen = 0;
    int _nudgeGen = 0;
};

namespace scan_coach {

// The popup shows while 0 ≤ now − shownAt ≤ 1.5 s.
bool coachPopupVisible(qint64 nowMs, std::optional<qint64> shownAtMs);
// The action banner's top: anchor − 84, at least floor + 46, at most the larger of floor + 46 and
// height − 44.
double actionCoachTop(double height, double anchor, double floor);

}  // namespace scan_coach

}  // namespace tandrel
