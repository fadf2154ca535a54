// Batches of binder operations: filing new rows, moving picked copies and removing picked copies, run
// by the store with one write-order wait, one save and one undo record for the whole batch.
#pragma once

#include "app/binders/ops/binder_ops.h"
#include "app/binders/store/binders.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tandrel {

// New rows that belong to no binder (each with its quantity) filed into `binder`.
struct BinderFileOp {
    std::shared_ptr<Binder> binder;
    BinderRows rows;
};

// Picked copies of rows of `from` moved into `to`.
struct BinderMoveOp {
    std::shared_ptr<Binder> from;
    std::shared_ptr<Binder> to;
    PickMap picks;
};

// Picked copies taken out of `binder`.
struct BinderRemoveOp {
    std::shared_ptr<Binder> binder;
    PickMap picks;
};

using BinderOp = std::variant<BinderFileOp, BinderMoveOp, BinderRemoveOp>;

// One applied step of a batch: a move or a removal (its undo record), or a filing (binder and landing).
struct BinderManyStep {
    std::shared_ptr<BinderMoveUndo> move;
    std::shared_ptr<Binder> binder;
    RowLanding landing;
};

// What a batch did, for its undo. Holds the live binders and rows; good once, and only while no binder
// it touched has changed since.
struct BinderManyUndo {
    std::vector<BinderManyStep> steps;
    // Every binder a step touched, with its edit counter after the whole batch.
    std::vector<std::pair<std::shared_ptr<Binder>, qint64>> edits;
    // The binders the caller made for this batch.
    BinderList created;
    bool done = false;
    bool busy = false;
};

// One slot per operation in batch order (none: applied). No undo record when nothing was applied.
// `saved`: the save after the batch ran to its end (when not, the batch stands in memory and the
// next save writes it); false when nothing was applied.
struct BinderManyResult {
    std::vector<std::optional<BinderMoveRefusal>> refusals;
    std::shared_ptr<BinderManyUndo> undo;
    bool saved = false;
};

// The binder that blocked an undo (gone or edited since), or none.
struct BinderManyUndoAnswer {
    std::shared_ptr<Binder> binder;
    BinderMoveUndoOutcome outcome = BinderMoveUndoOutcome::restored;
};

using BinderManyCallback = std::function<void(const BinderManyResult &)>;

class BinderStore;

namespace binders {
// At most this many rows between two turns of a batch's preparation besides its time limit (tests; 0:
// the time limit alone).
void _setBatchPrepSliceRows(qsizetype rows);
// One move or removal, or the undo of one, made ready a slice at a time as a batch makes its own;
// none when the store refuses it now or a binder moved while it was being made ready (the step then
// works from the binders as they stand). The caller keeps the store alive until the task ends.
QCoro::Task<std::optional<MovePrep>> prepareOne(BinderStore &store, BinderOp op);
QCoro::Task<std::optional<MoveUndoPrep>> prepareUndoOne(std::shared_ptr<BinderMoveUndo> undo);
}  // namespace binders

}  // namespace tandrel
