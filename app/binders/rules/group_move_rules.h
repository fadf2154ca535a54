// The rules of the group flows: the loose copies a tile can still put into a group, and every line a
// group change, its refusal or its undo says.
#pragma once

#include "app/binders/ops/binder_group_ops.h"
#include "app/binders/ops/binder_ops.h"
#include "app/binders/store/binders.h"

#include <QString>

#include <memory>
#include <vector>

namespace tandrel::group_move {

// The one line of each refusal, the same in every flow.
QString groupRefusalLine(BinderGroupRefusal refusal);
// The line of an undo's outcome.
QString groupUndoLine(BinderMoveUndoOutcome outcome);

// Made "G".
QString madeLine(const QString &group);
// Deleted "G". / Deleted "G" - its 1 card is still in this binder. (n the copies that were in it)
QString deletedLine(const QString &group, qint64 copies);
// Moved "G" to Trade: 3 cards.
QString movedGroupLine(const QString &group, const QString &destination, qint64 copies);
// Moved 2 to "Other".
QString movedBetweenLine(qint64 copies, const QString &other);
// Took 2 out of "G". They are still in this binder.
QString tookOutLine(qint64 copies, const QString &group);
// Added 2 to "G".
QString addedLine(qint64 copies, const QString &group);
// A card name as a sentence shows it: line breaks and tabs one space, other control characters gone,
// spaces collapsed, trimmed, and past `kLineCardNameMax` UTF-16 units cut (never inside a surrogate
// pair) with "…" as its last character.
inline constexpr qsizetype kLineCardNameMax = 60;
QString lineCardName(const QString &name);
// A tile whose copies are all grouped: "All 3 copies of X are already in groups." or, for one copy,
// "X is already in a group." (X through `lineCardName`).
QString allGroupedLine(const QString &card, qint64 copies);
// The group put into the Tray: "G" ×3 added to the Tray; none added; nothing in the group.
QString groupTrayLine(const QString &group, qint64 added);
QString groupTrayNothingLine(const QString &group);

// The loose copies of a tile's rows: for each row with a quantity of 1 or more and at least one loose
// copy, a detached copy holding the loose count, beside the row it was made from.
struct LooseCopies {
    BinderRows copies;
    BinderRows from;
    qint64 total() const;
    // Picks over `copies` mapped back to their rows, counts above 0 only.
    PickMap mapBack(const PickMap &picks) const;
};
LooseCopies looseRows(const BinderRows &rows);

}  // namespace tandrel::group_move
