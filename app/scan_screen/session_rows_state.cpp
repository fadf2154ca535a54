// The page state's members behind the session list: its order, the filing marks of a row, a
// swiped row's removal with its undo, the end of a landing and the clear of the whole list.
#include "app/scan_screen/scanner_page_state.h"

#include "app/platform/clock.h"
#include "app/scan_core/scan_engine.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Changes the session list after cards have landed, and answers where a row was filed from the
// journal's record. A removal takes the row out, drops what the pick state and the engine kept,
// then journals, logs and redraws, and offers an undo that puts both list and journal back. The
// clear asks first and then resets the rows together with the state built up around them. The undo
// and the question can both outlast the page, so each holds a weak reference to its alive mark and
// tests it before touching a member.
QList<ScanEntry> ScannerPageState::_sortedRows() const
{
    return sortedSessionRows(sessionRows, sessionSort);
}

bool ScannerPageState::_rowFiled(const ScanEntry &entry) const
{
    const QSet<QString> dests = _journal->filedTo(entry);
    // One binder among the destinations is enough; a row with no destinations is not filed.
    return std::any_of(dests.begin(), dests.end(), [](const QString &d) { return SessionJournal::destIsBinder(d); });
}

bool ScannerPageState::_rowExported(const ScanEntry &entry) const
{
    return _journal->filedTo(entry).contains(u"csv"_s);
}

bool ScannerPageState::_removeEntry(qint64 seq)
{
    const auto at = std::find_if(sessionRows.begin(), sessionRows.end(), [seq](const ScanEntry &e) { return e.seq == seq; });
    if (at == sessionRows.end())
        return false;
    const qsizetype index = at - sessionRows.begin();
    // Copied before the removal, which invalidates the iterator; the journal, the log and the undo
    // still need the row.
    const ScanEntry row = *at;
    sessionRows.removeAt(index);
    const QString pickId = u"pick:"_s + row.result.matched();
    pickState.sticky.remove(pickId);
    pickState.answers.remove(pickId);
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(_clock.monotonic());
    // A set, so an id that the row shares with one of its finish rows is stamped once.
    QSet<QString> ids = {row.result.id()};
    for (const CardResult &finishRow : row.finishRows)
        ids.insert(finishRow.id());
    for (const QString &id : ids) {
        removedAt.insert(id, now);
        goneSinceRemoval.remove(id);
    }
    if (freshEntryNumber == seq)
        freshEntryNumber.reset();
    _engine.resetSolver();
    _engine.clearPartial();
    _engine.clearGundamKeep();
    if (rowHooks.foilRowRemoved)
        rowHooks.foilRowRemoved(row);
    if (rowHooks.resetBorder)
        rowHooks.resetBorder();
    _journal->noteRemove(row);
    _log(u"removed "_s + row.result.name() + u" ["_s + row.result.set() + u" #"_s + row.result.cn() + u"]"_s);
    _rebuild();

    const QString text = u"Removed "_s + row.result.name();
    if (rowHooks.toastWith) {
        ToastSpec spec;
        spec.text = text;
        spec.actionLabel = u"Undo"_s;
        // Puts the row back where it was, once, unless it is in the list again by then.
        spec.action = [this, alive = std::weak_ptr<int>(_alive), row, index] {
            if (alive.expired())
                return;
            // A second press of Undo, or a row that came back some other way, would otherwise put
            // the same number in the list twice.
            if (std::any_of(sessionRows.begin(), sessionRows.end(), [&](const ScanEntry &e) { return e.seq == row.seq; }))
                return;
            // The finish rows' ids keep their cooldown until a commit passes it.
            removedAt.remove(row.result.id());
            goneSinceRemoval.remove(row.result.id());
            _engine.resetSolver();
            _engine.clearPartial();
            // The list may have shrunk since the removal: a row taken from index 4 goes to the end
            // when only two rows are left.
            sessionRows.insert(std::min(index, sessionRows.size()), row);
            _journal->noteAdd(row);
            _rebuild();
        };
        rowHooks.toastWith(spec);
    } else if (toast) {
        toast(text);
    }
    return true;
}

void ScannerPageState::_sessionRowLanded(qint64 seq)
{
    // Another row may have become the fresh one by now, and its mark must stay. An empty mark
    // equals no number.
    if (freshEntryNumber == seq)
        freshEntryNumber.reset();
}

QCoro::Task<void> ScannerPageState::_clearSession()
{
    // Without a way to ask, nothing is cleared, since the clear has no undo.
    if (sessionRows.isEmpty() || !rowHooks.confirm)
        co_return;
    const qint64 count = _count();
    const QString message = QString::number(count) + u" card"_s + (count == 1 ? u""_s : u"s"_s) + u" ($"_s
        + QString::number(_total(), 'f', 2)
        + u") will be removed. Nothing is exported and this can't be undone."_s;
    const std::weak_ptr<int> alive = _alive;
    auto asking = rowHooks.confirm(u"Clear the list?"_s, message, u"Clear"_s);
    const bool confirmed = co_await asking;
    if (alive.expired() || !_mounted || !confirmed)
        co_return;
    // Counted again because rows can change while the question is open; the log gives the number
    // really cleared, not the one asked about.
    const qint64 cleared = _count();
    sessionRows.clear();
    removedAt.clear();
    goneSinceRemoval.clear();
    _engine.clearBallots();
    foilFlow.reset();
    _engine.resetSolver();
    _engine.clearPartial();
    _engine.clearGundamKeep();
    if (rowHooks.resetBorder)
        rowHooks.resetBorder();
    pickState.sticky.clear();
    pickState.answers.clear();
    _engine.resetPending();
    freshEntryNumber.reset();
    sessionStartedAt.reset();
    _activeTime.reset();
    status = u"list cleared"_s;
    _clearReadSnapshot();
    committedFlagSnapshot.reset();
    _journal->noteClear();
    _log(u"session cleared ("_s + QString::number(cleared) + u" cards)"_s);
    _clearCoach();
    _rebuild();
}

}  // namespace tandrel
