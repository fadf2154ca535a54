// Filing session rows into binders: the rows grouped by game, a group measured against a binder,
// routing into a binder in memory and taking it back, the texts of the questions around it, and one
// filing's writes in their fixed order (rows in memory, the journal's "filed" line, the undo record,
// the binder save), so that a crash at any point leaves a state the next start reconciles.
#pragma once

#include "app/binders/store/binders.h"
#include "app/model/card/model.h"
#include "app/session/binder_undo.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class BinderStore;
class SessionJournal;
class UndoLog;

// The session rows of one game (newest first), the unit of filing.
struct SessionGameGroup {
    QString game;
    QList<ScanEntry> rows;

    qint64 cards() const;
    // Price times quantity over the rows; a row without a price counts 0.
    double value() const;
};

// A group measured against one binder.
struct GroupFileSplit {
    QList<ScanEntry> already;
    QList<ScanEntry> fresh;
    qint64 alreadyCards = 0;
    qint64 freshCards = 0;
    std::optional<qint64> lastFiledAt;
    bool mixedTimes = false;
    // Row seq -> copies of it the binder holds from this session's filings there.
    QHash<qint64, qint64> held;

    bool anyFresh() const { return !fresh.isEmpty(); }
};

enum class PileChoice { keep, next, clear };
enum class DupChoice { cancel, addAll, onlyNew };

namespace session_store {

// Oldest game first (by its oldest row), slabs last; each group's rows newest first.
QList<SessionGameGroup> groupSessionByGame(const QList<ScanEntry> &rows);
// The binder offer's title in a walk over several games.
QString groupHeadline(qint64 sessionCards, const SessionGameGroup &group, const QString &label);

GroupFileSplit splitGroupForBinder(const SessionGameGroup &group, Binder &binder, const SessionJournal &journal);
// The group itself, or with `onlyNew` its fresh rows, each a stand-in (the same row, same seq) holding
// only the copies the binder lacks.
SessionGameGroup groupForFiling(const SessionGameGroup &group, const GroupFileSplit &split, bool onlyNew);

// The binder row a session row goes to, or null.
std::shared_ptr<BinderEntry> binderRowOf(Binder &binder, const ScanEntry &row);
// Adds the rows in memory; the count of rows taken. A refused row is logged and skipped.
int routeGroupToBinder(const SessionGameGroup &group, Binder &binder, binder_undo::ValuesBefore *valuesBefore);
// Takes a routing back in memory.
void unrouteGroupFromBinder(
    const SessionGameGroup &group, Binder &binder, const binder_undo::ValuesBefore &valuesBefore);

// The duplicate question.
QString duplicateFilingTitle(const GroupFileSplit &split);
QString duplicateFilingBody(const GroupFileSplit &split, const QString &binderName, const QDateTime &now);
QString duplicateFilingOnlyNewLabel(const GroupFileSplit &split);
QString duplicateFilingAddAllLabel(const GroupFileSplit &split);

// The pile question after a filing.
QString pileTitle(const QString &binderName);
QString pileBody(qint64 filedNow, qint64 groupCards, const QString &binderName);
// The trash confirmation of a group ("Slab" groups read as graded slabs).
QString trashTitle(const SessionGameGroup &group, const QString &label);
QString trashBody(const SessionGameGroup &group);

// The "kept" line for rows left in the pile; when it cannot be written the journal is compacted at
// once from `sessionCopy`. Whether the line was written.
QCoro::Task<bool> keepPile(
    SessionJournal &journal, QList<ScanEntry> rows, QList<ScanEntry> sessionCopy, std::optional<qint64> startMs);

}  // namespace session_store

// What one filing needs besides the group and binder.
struct FilingContext {
    SessionJournal *journal = nullptr;
    BinderStore *store = nullptr;
    UndoLog *undoLog = nullptr;
    // Is the page still there? Checked after every wait.
    std::function<bool()> alive;
    // Now in ms; the program's clock when unset.
    std::function<qint64()> clock;
    // The row sheet's add of one row (its own log lines) rather than a group of the walk.
    bool single = false;
};

enum class FilingState {
    // Journaled, recorded, saved and (the page alive) marked.
    filed,
    // Journaled and saved, but the page went away: not marked.
    filedGone,
    // The "filed" line could not be written: taken back, nothing saved.
    notJournaled,
    // The save did not run to its end: taken back in memory.
    notSaved,
};

struct FilingResult {
    FilingState state = FilingState::filed;
    qint64 cards = 0;
    bool ok() const { return state == FilingState::filed || state == FilingState::filedGone; }
};

// Files `group` (already decided on: the duplicate question is the caller's) into `binder` in the
// fixed write order. On failure the binder rows are as before and nothing is marked.
QCoro::Task<FilingResult> fileGroupNow(FilingContext context, SessionGameGroup group, std::shared_ptr<Binder> binder);

// The row sheet's "Add to a binder" once the binder is chosen and the duplicate question answered:
// the filing, then the row kept in the pile. `wasEmpty`: the binder had no rows when it was chosen; it
// is removed again when the filing fails and leaves it empty. `toast` is what the user is told.
struct RowFilingResult {
    FilingState state = FilingState::filed;
    QString toast;
};
QCoro::Task<RowFilingResult> addRowsToBinder(FilingContext context, SessionGameGroup group,
    std::shared_ptr<Binder> binder, bool wasEmpty, QList<ScanEntry> sessionCopy, std::optional<qint64> startMs);

// A stream rip's or a singles sale's rows filed into new binders, one per game (named "<name> (<game
// label>)" when there are several), slabs with the first; `cost` goes to the first binder, `sold`
// (row seq -> sold prices) onto the rows' binder rows. No duplicate question and no undo record: the
// binders are new. The rows stay in the session, kept. `ok` is true when every binder was filed.
struct RipFilingResult {
    bool ok = false;
    QStringList binders;
    // The rows (by sequence number) whose binder was filed and saved, also when a later one failed;
    // whether the cost went into one of those binders.
    QList<qint64> filedRows;
    bool costFiled = false;
    qint64 cards = 0;
    QString toast;
    QString coach;
};
struct RipFilingArgs {
    QList<ScanEntry> rows;
    QString name;
    std::optional<double> cost;
    QHash<qint64, QList<double>> sold;
    QString what = QStringLiteral("Rip");
    // The scanner's current game, for a rip of slabs only.
    QString currentGame = QStringLiteral("mtg");
    QList<ScanEntry> sessionCopy;
    std::optional<qint64> startMs;
};
QCoro::Task<RipFilingResult> fileRipToBinders(FilingContext context, RipFilingArgs args);

}  // namespace tandrel
