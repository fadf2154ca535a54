// The scanner page's coach: the line it shows for a while and its popup, the engine's action coach,
// the line after a binder walk and the drawer nudge after a commit.
#pragma once

#include "app/scan_core/worker/scan_coach.h"
#include "app/scan_screen/layout/compact_layout.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class Clock;
class Timers;

// UI thread only. Owned by the scanner page; the line shown stays the page's (its coach text and
// kind), the controller changes it.
class ScannerCoach final {
public:
    // What the coach stands on, all required (a missing one throws `std::invalid_argument` naming it
    // at construction).
    struct Host {
        std::function<Clock &()> clock;
        std::function<Timers &()> timers;
        // The page's line and its kind, mirrored after each change of the controller.
        std::function<QString &()> text;
        std::function<CoachKind &()> kind;
        // The engine's road for a line the page sets (the engine answers with its CoachLine update).
        std::function<void(const QString &text, CoachKind kind, bool popup)> engineSet;
        // The engine hears of a line shown, and of the action coach cleared.
        std::function<void(const QString &text)> shown;
        std::function<void()> actionCleared;
        // The engine's action coach line now.
        std::function<QString()> actionLine;
        // The session drawer the nudge lifts.
        std::function<DrawerState &()> drawer;
        std::function<void()> rebuild;
    };
    explicit ScannerCoach(Host host);
    ~ScannerCoach();
    Q_DISABLE_COPY_MOVE(ScannerCoach)

    // The coach controller, made on first use, on the page's timers.
    ScanCoach &ctl();
    // A line the page sets takes the engine's road (its CoachLine update), in the same order as the
    // engine's own lines, and has been shown when this returns.
    void set(const QString &text, CoachKind kind = CoachKind::hit, bool popup = true);
    // An empty line is no line: it clears; any other is set.
    void say(const QString &text, CoachKind kind);
    // Shows a line the engine delivered.
    void show(const QString &text, CoachKind kind, bool popup);
    // Empties the line without rebuilding; callers clear inside their own change.
    void clear();
    void showPopup();
    void paintAction(const QString &previous, const QString &next);
    void afterWalk(int bindersSaved, int cardsSaved, int cardsTrashed, const QString &lastBinder, bool pileKept);
    // After each commit: lifts the resting session drawer a moment so the new row shows.
    void nudgeDrawer();
    // The line now shown; empty when none.
    QString text() const;
    // The line's kind while it shows, else idle (the coach dot breathes).
    CoachKind dotKind() const;
    std::optional<qint64> shownAt() const;
    // The engine's action coach line now.
    QString actionCoach() const;
    // The page started again: the coach speaks. The page is torn down: the coach's timers go with it
    // and it does nothing until a start makes a new one.
    void begin() { _ended = false; }
    void end();

private:
    Host _host;
    std::unique_ptr<ScanCoach> _ctl;
    // Counts the lines shown, so that a page line the engine did not deliver is shown directly.
    int _shows = 0;
    // Set by tear-down (a page not yet started speaks).
    bool _ended = false;
};

}  // namespace tandrel
