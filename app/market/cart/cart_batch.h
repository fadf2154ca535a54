// Batch moves and trashes of Tray rows: the plan of binder operations, its run as one store batch
// with the Tray copies that left, the outcome's counts and lines, and the removal of the Tray's
// cards from whatever binders hold them.
#pragma once

#include "app/binders/store/binder_store.h"
#include "app/market/cart/cart_service.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

// One operation of a plan and the Tray copies that leave when it is done.
struct TrayStep {
    BinderOp op;
    TrayCounts trayCounts;
};

struct TrayPlan {
    std::vector<TrayStep> steps;
    // Copies that leave the Tray whatever the operations do.
    TrayCounts leaving;
    // Copies that cannot be done: their source binder is gone or no longer holds them.
    TrayCounts stuck;
};

// The tally of a run, in copies.
struct TrayBatchCounts {
    qint64 done = 0;
    qint64 already = 0;
    qint64 stale = 0;
    qint64 gone = 0;
    qint64 failed = 0;
};

namespace cart {

using SourceOf = std::function<std::optional<QString>(const BinderEntry &)>;
// (Tray row, copies) in the order the caller lists them.
using TrayRowList = std::vector<std::pair<std::shared_ptr<BinderEntry>, qint64>>;
// Game -> the binder chosen for it.
using TrayTargets = std::vector<std::pair<QString, std::shared_ptr<Binder>>>;

// Copies of the binder's rows that are the same Tray row, at most `want`, not counting what `picks`
// already holds; added to `picks`. The copies found.
qint64 _pickFrom(Binder &binder, const BinderEntry &trayRow, qint64 want, PickMap &picks);

// Pure: reads the binders, changes nothing.
TrayPlan planTrayMove(
    const TrayRowList &rows, const TrayTargets &targets, const BinderStore &store, const SourceOf &sourceOf);
TrayPlan planTrayTrash(const TrayRowList &rows, const BinderStore &store, const SourceOf &sourceOf);

// The plan's leaving plus the Tray counts of every step that was not refused.
TrayCounts trayLeaving(const TrayPlan &plan, const std::vector<std::optional<BinderMoveRefusal>> &refusals);

// Runs the plan's operations as one store batch. In the store's callback the copies that left are
// taken out of the Tray (not written yet) and `onDone` gets the result and the take. The Tray is
// written only once the binders are on disk: at once when the store's save ran to its end or nothing
// changed, else after the store's next good save, so a copy is always in a binder file or the Tray
// file. An error of the store puts the take back, writes the Tray and is passed on.
QCoro::Task<BinderManyResult> runTrayBatch(BinderStore &store, CartService &tray, TrayPlan plan,
    std::function<void(const BinderManyResult &, const TrayTake &)> onDone, BinderList created = {});

// Takes the Tray's cards out of any binders that hold them (sources ignored), first binder first.
// `rows` are copies of the Tray rows. Answers (copies not found, copies removed); the caller saves.
std::pair<qint64, qint64> removeCartFromBinders(const BinderRows &rows, const BinderList &binders, bool dryRun = false);

}  // namespace cart

namespace cart_overlay {

TrayBatchCounts trayBatchCounts(const TrayPlan &plan, const std::vector<std::optional<BinderMoveRefusal>> &refusals,
    bool trash, const std::function<bool(const std::shared_ptr<Binder> &)> &inStore);
QString trayBatchLine(const TrayBatchCounts &counts, const std::function<QString(qint64)> &doneLine,
    const QString &failWords, const QString &nothingLine, const QString &staleWords);
// "Already undone.", the gone line, or "Can't undo: <binder> was changed since, ...".
QString trayUndoRefusalLine(BinderMoveUndoOutcome outcome, const std::shared_ptr<Binder> &binder);

}  // namespace cart_overlay
}  // namespace tandrel
