// The records of a change of print: its refusals and its result.
#pragma once

#include "app/binders/ops/binder_ops.h"
#include "app/binders/store/binders.h"

#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

enum class BinderReprintRefusal {
    // Nothing picked.
    empty,
    // An error during the change; everything was rolled back.
    failed,
    // A picked row is of another game.
    foreignGame,
    // The binder is no longer in the store.
    missing,
    // Every picked row already has the target key.
    same,
    // A picked row or count no longer fits the binder.
    stale,
};
// "BinderReprintRefusal." + the member name.
QString toString(BinderReprintRefusal refusal);

// Copies of `from` that now sit in `to` (a new row, or the row of the new key they joined).
struct BinderReprintChange {
    std::shared_ptr<BinderEntry> from;
    std::shared_ptr<BinderEntry> to;
    qint64 copies = 0;
};

// The undo record is set exactly when the change was made; `saved` as for moves.
struct BinderReprintResult {
    std::optional<BinderReprintRefusal> refusal;
    std::shared_ptr<BinderMoveUndo> undo;
    std::vector<BinderReprintChange> changes;
    bool saved = false;
};

}  // namespace tandrel
