// The records of the store's binder operations: merges and shared adds, moves and removals of picked
// copies, their refusals, undo records and undo outcomes.
#pragma once

#include "app/binders/store/binders.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

enum class BinderMergeRefusal { missing, self, differentGame, foreignRows, failed, empty };
enum class BinderMergeUndoOutcome { restored, spent, gone, destEdited };

// What a merge or shared add did, for its undo. Good only while the target's edits stay unchanged.
struct BinderMergeUndo {
    std::shared_ptr<Binder> from;
    std::shared_ptr<Binder> into;
    // -1 for a shared add.
    qint64 fromPosition = -1;
    qint64 cardCount = 0;
    qint64 intoEdits = 0;
    RowLanding landing;
    QStringList addedMarkers;
    bool spent = false;
    bool addShared = false;
    bool newBinder = false;
};

// Exactly one of refusal and undo is set. `saved`: the save after the operation ran to its end (when
// not, the operation stands in memory and the next save writes it).
struct BinderMergeResult {
    std::optional<BinderMergeRefusal> refusal;
    std::shared_ptr<BinderMergeUndo> undo;
    bool saved = false;
};

// Picks of moves and removals: PickMap (binders.h), counts of 0 or less ignored.

struct PickedRow {
    std::shared_ptr<BinderEntry> row;
    qint64 count = 0;
    qint64 index = 0;
};
// Checked picks in ascending row index.
using PickPlan = std::vector<PickedRow>;

enum class BinderMoveRefusal { missing, self, stale, foreignRows, empty, failed };
enum class BinderMoveUndoOutcome { restored, sourceEdited, destEdited, gone, spent };

// What a move, a removal or a change of print did, for its undo. Good only while the counters match.
struct BinderMoveUndo {
    struct Reduced {
        std::shared_ptr<BinderEntry> row;
        qint64 qtyBefore = 0;
        YourValueRecord valueBefore;
        std::optional<GroupMap> groupsBefore;
    };
    struct SoldBefore {
        std::shared_ptr<BinderEntry> row;
        QList<double> sold;
    };

    std::shared_ptr<Binder> source;
    // None for a removal.
    std::shared_ptr<Binder> dest;
    qint64 copies = 0;
    bool createdDest = false;
    qint64 sourceEdits = 0;
    std::optional<qint64> destEdits;
    // Rows taken out whole: (index in the source's rows, row), ascending index.
    std::vector<std::pair<qint64, std::shared_ptr<BinderEntry>>> taken;
    std::vector<Reduced> reduced;
    std::vector<SoldBefore> sold;
    std::optional<RowLanding> landing;
    bool done = false;
    bool busy = false;
    qint64 sourcePaidEdits = 0;
    std::optional<qint64> destPaidEdits;
};

// A move or removal of many picks made ready ahead of its step, a few milliseconds at a time: the
// copies that land (with their keys, which are the picked rows' keys too, and the Your Value the
// source row keeps when only part of it moves) and the source's next row list, without the rows that
// leave whole. Good only while `moved`
// answers false; the step then changes the binders as the unprepared step would.
struct MovePrep {
    PickPlan plan;
    std::vector<std::shared_ptr<BinderEntry>> copies;
    std::vector<QString> keys;
    std::vector<std::optional<qint64>> kept;
    BinderRows sourceRows;
    std::function<bool()> moved;
};

// An undo of a move or removal made ready the same way: the destination's rows without the copies
// that landed, the source's rows with the rows taken whole back at their places, and those rows' keys.
struct MoveUndoPrep {
    std::optional<BinderRows> destRows;
    std::vector<QString> landedKeys;
    BinderRows sourceRows;
    std::vector<QString> takenKeys;
    std::function<bool()> moved;
};

namespace binders {
// The copy of a pick that lands in the destination, its Your Value added now when it has none, and,
// when only part of the row moves, the Your Value the source row keeps (the copies take their share).
struct MovedCopy {
    std::shared_ptr<BinderEntry> copy;
    std::optional<qint64> kept;
};
MovedCopy movedCopy(const PickedRow &p, qint64 now);
// Puts taken rows back at their indexes (ascending indexes in one pass, any other order one at a time).
void putBackTaken(BinderRows &rows, const std::vector<std::pair<qint64, std::shared_ptr<BinderEntry>>> &taken);
}  // namespace binders

// Exactly one of refusal and undo is set; `saved` as for merges.
struct BinderMoveResult {
    std::optional<BinderMoveRefusal> refusal;
    std::shared_ptr<BinderMoveUndo> undo;
    bool saved = false;
};

}  // namespace tandrel
