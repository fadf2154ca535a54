// The records of the store's group operations: refusals, results and undo records.
#pragma once

#include "app/binders/ops/binder_ops.h"
#include "app/binders/store/binders.h"

#include <memory>
#include <optional>

namespace tandrel {

enum class BinderGroupRefusal {
    // A binder of the operation is no longer in the store.
    missing,
    // The group is gone, a picked row is not the binder's, or a pick is below 1.
    stale,
    // Nothing picked; a rename that cleans to nothing or changes nothing; a group move of an empty group.
    empty,
    // More copies picked than the row has available.
    tooMany,
    // The binder already has 99 groups.
    full,
    // A group move into the binder it is in.
    self,
    // A group move into a binder that does not take the game of one of the group's rows.
    foreignRows,
    // A group move that could not be finished and was rolled back.
    failed,
};

// What a group operation did, for its undo. Good once, and only while the binders' edits stay unchanged.
struct BinderGroupUndo {
    // The binder whose groups changed (the source of a group move).
    std::shared_ptr<Binder> binder;
    // The destination of a group move.
    std::shared_ptr<Binder> dest;
    GroupMapsBefore before;
    std::vector<BinderGroup> created;
    std::optional<BinderGroup> deleted;
    qint64 deletedAt = -1;
    std::optional<BinderGroup> renamed;
    std::optional<QString> oldName;
    std::shared_ptr<BinderMoveUndo> move;
    qint64 binderEdits = 0;
    std::optional<qint64> destEdits;
    bool done = false;
};

// No undo record on a refusal. `group`: the group made, changed or deleted (for a group move, the new
// group in the destination). `count`: the copies concerned. `saved`: the save after the operation ran
// to its end (when not, the change stands in memory and the next save writes it).
struct BinderGroupResult {
    std::optional<BinderGroupRefusal> refusal;
    std::shared_ptr<BinderGroupUndo> undo;
    std::optional<BinderGroup> group;
    qint64 count = 0;
    bool saved = false;
};

}  // namespace tandrel
