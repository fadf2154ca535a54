// The page's start-up step that brings the last session back from the journal.
#include "app/session/session_restore.h"

#include "app/binders/store/binder_store.h"
#include "app/diag/diag.h"
#include "app/session/session_journal.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::session_restore {
namespace {

// Replays the session journal into the page: restored rows are merged with the page's own, a
// session start is settled, the journal is rewritten from the merged list, and unfetched prices
// are requested before the user hears the card count. A failed read is reported and ends the run
// before the rewrite; an empty result ends it silently.
QString cards(qint64 n)
{
    return QString::number(n) + (n == 1 ? u" card"_s : u" cards"_s);
}

}  // namespace

QString restoredToast(qint64 n)
{
    return u"Restored "_s + cards(n) + u" from your last session"_s;
}

QString restoredLogLine(qint64 n, qint64 rows)
{
    return u"session: restored "_s + cards(n) + u" ("_s + QString::number(rows) + (rows == 1 ? u" row"_s : u" rows"_s)
        + u") from the journal"_s;
}

// `hooks` is taken by value so the callbacks live in the coroutine frame across the await;
// `journal` and `store` are references and must outlive the task.
QCoro::Task<void> restoreSession(SessionJournal &journal, BinderStore &store, SessionRestoreHooks hooks)
{
    auto restoring = journal.restore(store);
    const QList<ScanEntry> restored = co_await restoring;
    if (hooks.alive && !hooks.alive())
        co_return;
    // Tested before the empty check, so that a failed read is reported and never reaches the
    // snapshot below, which would replace the journal.
    if (journal.readFailed()) {
        Diag::log(u"session: the journal could not be read — not compacting it"_s);
        if (hooks.coach)
            hooks.coach(u"Couldn't read your last session — it's still on your PC, nothing was overwritten"_s);
        if (hooks.toast)
            hooks.toast(u"Couldn't read your last session"_s);
        co_return;
    }
    if (restored.isEmpty())
        co_return;

    QList<ScanEntry> rows = hooks.rows ? hooks.rows() : QList<ScanEntry> {};
    rows.append(restored);
    if (hooks.setRows)
        hooks.setRows(rows);
    // The page's own start wins, then the journal's, then the current time.
    std::optional<QDateTime> start = hooks.sessionStart ? hooks.sessionStart() : std::nullopt;
    if (!start) {
        const std::optional<qint64> &ms = journal.sessionStart();
        start = ms ? QDateTime::fromMSecsSinceEpoch(*ms) : (hooks.now ? hooks.now() : QDateTime::currentDateTime());
        if (hooks.setSessionStart)
            hooks.setSessionStart(*start);
    }
    journal.snapshot(rows, start->toMSecsSinceEpoch());
    if (hooks.fetchPrice) {
        // Walks `restored`, not `rows`, so rows already on the page trigger no second fetch.
        for (const ScanEntry &row : restored) {
            if (!row.priceFetched)
                hooks.fetchPrice(row);
        }
    }
    // Cards are summed quantities: one row with qty 3 gives "3 cards (1 row)".
    qint64 n = 0;
    for (const ScanEntry &row : restored)
        n += row.qty;
    Diag::log(restoredLogLine(n, restored.size()));
    if (hooks.coach)
        hooks.coach(u"Your last session is still here — "_s + cards(n));
    if (hooks.toast && (!hooks.shown || hooks.shown()))
        hooks.toast(restoredToast(n));
}

}  // namespace tandrel::session_restore
