// The scanner page's start-up step that brings the last session back from the journal: the rows are
// appended under the ones scanned since the start, the journal compacted and the user told how many
// cards came back. The page supplies what it owns through `SessionRestoreHooks`.
#pragma once

#include "app/model/card/model.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

class BinderStore;
class SessionJournal;

struct SessionRestoreHooks {
    // The page is still there (checked after the replay; false: nothing more happens).
    std::function<bool()> alive;
    // The page's rows, newest first, and the way to replace them (inside a rebuild of the page).
    std::function<QList<ScanEntry>()> rows;
    std::function<void(QList<ScanEntry>)> setRows;
    // The page's session start, and setting it.
    std::function<std::optional<QDateTime>()> sessionStart;
    std::function<void(QDateTime)> setSessionStart;
    // The scanner's coach line and a toast.
    std::function<void(QString)> coach;
    std::function<void(QString)> toast;
    // The page is shown (the toast only then).
    std::function<bool()> shown;
    // Starts the price fetch of a restored row whose price was not fetched.
    std::function<void(const ScanEntry &)> fetchPrice;
    // Now; the system clock when not given.
    std::function<QDateTime()> now;
};

namespace session_restore {

// "Restored 3 cards from your last session" and the like.
QString restoredToast(qint64 cards);
// "session: restored 3 cards (1 row) from the journal"
QString restoredLogLine(qint64 cards, qint64 rows);

// The page's `_restoreSession`: awaits the journal's restore with `store`, then shows the outcome.
QCoro::Task<void> restoreSession(SessionJournal &journal, BinderStore &store, SessionRestoreHooks hooks);

}  // namespace session_restore
}  // namespace tandrel
