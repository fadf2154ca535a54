// The scanner page's session list and its commit: cards in through the session commit, rows out
// through a swipe (with its undo) or a clear of the whole list, the list's order and the filing
// marks of a row.
#pragma once

#include "app/scan_screen/session/session_rows.h"
#include "app/session/session_commit.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tandrel {

// UI thread only. Owned by the page whose session rows it keeps; the rows and the other session
// members stay the page's, reached through the commit's host.
class SessionListCommit final {
public:
    // What the list stands on beyond the commit's host, all required (a missing one throws
    // `std::invalid_argument` at construction).
    struct Host {
        // The list's sort.
        std::function<SessionSort()> sort;
        // Forgets the remembered answers of one question, or of every question (sticky ones too).
        std::function<void(const QString &pickId)> forgetAnswer;
        std::function<void()> forgetAnswers;
        // A row left the session (the foil rescan flow hears of it); the scan border starts over.
        std::function<void(const ScanEntry &)> rowRemoved;
        std::function<void()> resetBorder;
        // The foil rescan flow forgets its armed row.
        std::function<void()> resetFoilFlow;
        // A toast with an "Undo" action.
        std::function<void(const QString &text, std::function<void()> undo)> toastUndo;
        std::function<void(const QString &line)> log;
        std::function<void(const QString &status)> setStatus;
        std::function<void()> clearCoach;
        // The page's redraw after a removal, its undo or a clear.
        std::function<void()> rebuild;
    };
    SessionListCommit(
        ScanEngine &engine, ScanCalendar &calendar, Clock &clock, SessionCommit::Host commitHost, Host host);
    ~SessionListCommit();
    Q_DISABLE_COPY_MOVE(SessionListCommit)

    // The commit of a card into the session (the frame loop, the ambiguity handling, the pickers).
    SessionCommit commit;

    // The session rows in the list's sort.
    QList<ScanEntry> sortedRows() const;
    // The row is filed into a binder; exported to a CSV file (from the journal's "filed" lines).
    bool rowFiled(const ScanEntry &entry) const;
    bool rowExported(const ScanEntry &entry) const;
    // A swipe removes the row with this number: the card waits out the removal cooldown, the journal
    // gets "rm" and a toast offers to put the row back. False when it is no longer in the list.
    bool removeEntry(qint64 seq);
    // The landing of a fresh row ended.
    void sessionRowLanded(qint64 seq);
    // Empties the list and everything kept about it (removals, answers, the fresh mark, the session's
    // start and active time, the read snapshot); the journal forgets the session.
    void clearList();
    // The cards in the list, counting copies, and their value in dollars.
    qint64 count() const;
    double total() const;

private:
    SessionCommit::Host _session;
    Host _host;
    ScanEngine &_engine;
    Clock &_clock;
    // The undo of a removal holds a weak copy and does nothing once the list is gone.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tandrel
