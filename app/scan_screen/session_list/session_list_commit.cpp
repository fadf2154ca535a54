// The scanner page's session list and its commit: the list's order, the filing marks of a row, a
// swiped row's removal with its undo, the end of a landing and the clear of the whole list.
#include "app/scan_screen/session_list/session_list_commit.h"

#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"

#include <algorithm>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// `commit` is declared before `_session`, so it is built from `commitHost` before that is moved
// away; swapping the members would hand it an emptied host. The check below reads `_host` because
// the parameter has been moved from by then.
SessionListCommit::SessionListCommit(
    ScanEngine &engine, ScanCalendar &calendar, Clock &clock, SessionCommit::Host commitHost, Host host)
    : commit(engine, calendar, clock, commitHost)
    , _session(std::move(commitHost))
    , _host(std::move(host))
    , _engine(engine)
    , _clock(clock)
{
    // Every hook is filled by the page that owns the list; a missing one is a wiring fault.
    if (!_host.sort || !_host.forgetAnswer || !_host.forgetAnswers || !_host.rowRemoved || !_host.resetBorder
        || !_host.resetFoilFlow || !_host.toastUndo || !_host.log || !_host.setStatus || !_host.clearCoach
        || !_host.rebuild)
        throw std::invalid_argument(
            "session list: a host hook is missing (sort, forgetAnswer, forgetAnswers, "
            "rowRemoved, resetBorder, resetFoilFlow, toastUndo, log, setStatus, clearCoach and rebuild are needed)");
}

SessionListCommit::~SessionListCommit()
{
    // Expires the undo hooks' weak copies before the other members are destroyed.
    _alive.reset();
}

QList<ScanEntry> SessionListCommit::sortedRows() const
{
    // Returns a sorted copy; the stored rows keep their own order, which the index in
    // removeEntry() refers to.
    return sortedSessionRows(_session.rows(), _host.sort());
}

bool SessionListCommit::rowFiled(const ScanEntry &entry) const
{
    // A row can be filed to several places; one binder among them is enough.
    const QSet<QString> dests = _session.journal().filedTo(entry);
    return std::any_of(dests.begin(), dests.end(), [](const QString &d) { return SessionJournal::destIsBinder(d); });
}

bool SessionListCommit::rowExported(const ScanEntry &entry) const
{
    return _session.journal().filedTo(entry).contains(u"csv"_s);
}

bool SessionListCommit::removeEntry(qint64 seq)
{
    QList<ScanEntry> &rows = _session.rows();
    const auto at = std::find_if(rows.begin(), rows.end(), [seq](const ScanEntry &e) { return e.seq == seq; });
    if (at == rows.end())
        return false;
    const qsizetype index = at - rows.begin();
    // Copied before the removal, which invalidates the iterator; the hooks, the journal and the
    // undo need the row afterwards.
    const ScanEntry row = *at;
    rows.removeAt(index);
    _host.forgetAnswer(u"pick:"_s + row.result.matched());
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(_clock.monotonic());
    // The cooldown covers the row's own id and those of its finish rows: a row A with finish rows
    // A and B stamps A and B with the same time.
    QSet<QString> ids = {row.result.id()};
    for (const CardResult &finishRow : row.finishRows)
        ids.insert(finishRow.id());
    QHash<QString, std::chrono::microseconds> &removedAt = _session.removedAt();
    QSet<QString> &gone = _session.goneSinceRemoval();
    for (const QString &id : ids) {
        removedAt.insert(id, now);
        // An absence noted before this removal must not count towards the new cooldown.
        gone.remove(id);
    }
    std::optional<qint64> &fresh = _session.freshEntryNumber();
    // An empty mark compares unequal to any number, so only this row's own mark is dropped.
    if (fresh == seq)
        fresh.reset();
    _engine.resetSolver();
    _engine.clearPartial();
    _engine.clearGundamKeep();
    _host.rowRemoved(row);
    _host.resetBorder();
    _session.journal().noteRemove(row);
    _host.log(u"removed "_s + row.result.name() + u" ["_s + row.result.set() + u" #"_s + row.result.cn() + u"]"_s);
    _host.rebuild();

    // Puts the row back where it was, once, unless it is in the list again by then.
    _host.toastUndo(u"Removed "_s + row.result.name(), [this, alive = std::weak_ptr<int>(_alive), row, index] {
        // Comes first, as all that follows uses members of the list, which may be gone while the
        // toast still shows.
        if (alive.expired())
            return;
        QList<ScanEntry> &now = _session.rows();
        // Matching by number makes a second press of Undo harmless.
        if (std::any_of(now.begin(), now.end(), [&](const ScanEntry &e) { return e.seq == row.seq; }))
            return;
        // The finish rows' ids keep their cooldown until a commit passes it.
        _session.removedAt().remove(row.result.id());
        _session.goneSinceRemoval().remove(row.result.id());
        _engine.resetSolver();
        _engine.clearPartial();
        // The list may have shrunk since: a row taken from index 4 goes to the end, index 2, when
        // two rows are left.
        now.insert(std::min(index, now.size()), row);
        _session.journal().noteAdd(row);
        _host.rebuild();
    });
    return true;
}

void SessionListCommit::sessionRowLanded(qint64 seq)
{
    // The end of an older row's landing leaves the mark of a newer one in place.
    std::optional<qint64> &fresh = _session.freshEntryNumber();
    if (fresh == seq)
        fresh.reset();
}

void SessionListCommit::clearList()
{
    // Counted before the rows go, since the log line reports the copies that were cleared.
    const qint64 cleared = count();
    _session.rows().clear();
    // Removal times go with the rows; if they stayed, a card swiped away earlier would still be
    // held back in the new list.
    _session.removedAt().clear();
    _session.goneSinceRemoval().clear();
    _engine.clearBallots();
    _host.resetFoilFlow();
    _engine.resetSolver();
    _engine.clearPartial();
    _engine.clearGundamKeep();
    _host.resetBorder();
    _host.forgetAnswers();
    _engine.resetPending();
    _session.freshEntryNumber().reset();
    _session.sessionStartedAt().reset();
    _session.activeTime().reset();
    _host.setStatus(u"list cleared"_s);
    _session.clearReadSnapshot();
    _session.keepCommittedSnapshot(false);
    _session.journal().noteClear();
    _host.log(u"session cleared ("_s + QString::number(cleared) + u" cards)"_s);
    _host.clearCoach();
    _host.rebuild();
}

qint64 SessionListCommit::count() const
{
    qint64 n = 0;
    // Copies, not rows: quantities 3 and 1 give 4.
    for (const ScanEntry &row : _session.rows())
        n += row.qty;
    return n;
}

double SessionListCommit::total() const
{
    double sum = 0;
    // A row without a price adds 0: two copies at 1.50 and one unpriced row give 3.00.
    for (const ScanEntry &row : _session.rows())
        sum += row.price().value_or(0.0) * row.qty;
    return sum;
}

}  // namespace tandrel
