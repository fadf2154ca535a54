// The rules of moving, removing and picking the copies under one card tile: the copies a flow may
// take, the How-many counts and totals, the binders a move may go to, and every line a move, a
// removal or their undo says. Pure apart from the store's own operations.
#pragma once

#include "app/binders/ops/binder_ops.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace tandrel::card_move {

// The flows that say a line when a tile has no copies.
enum class CardFlow { move, remove, tray, request };

// The rows with a quantity above 0, in the given order.
BinderRows cardCopies(const BinderRows &rows);
// Copies picked over the rows whose count is above 0: a row whose unit price is missing or exactly
// 0 makes the total unpriced; every other row adds unit price x count (US dollars).
struct HowManyTotals {
    bool anyPriced = false;
    bool anyUnpriced = false;
    qint64 copies = 0;
    double value = 0;
};
HowManyTotals howManyTotals(const PickMap &counts);
// copies + " card" / " cards" + "  ·  " + the money headline of the totals.
QString howManyTotalLine(const HowManyTotals &totals);
// The line under a row's name: "DMU · 12  ·  LP  ·  Foil  ·  $2.50" (grade label for a graded copy,
// "—" without a price above 0).
QString howManyRowLine(BinderEntry &row);

// The counts of the How-many sheet: every row at its full quantity at the start; a step stays
// within 0 .. the row's quantity.
class HowManyCounts final {
public:
    explicit HowManyCounts(BinderRows rows);
    const BinderRows &rows() const { return _rows; }
    qint64 count(std::size_t row) const { return _n.at(row); }
    qint64 most(std::size_t row) const { return _most.at(row); }
    // By -1 or +1; false when the count stayed as it was.
    bool step(std::size_t row, int by);
    bool canLower(std::size_t row) const { return _n.at(row) > 0; }
    bool canRaise(std::size_t row) const { return _n.at(row) < _most.at(row); }
    // Every row with its count, zeros included, in order.
    PickMap counts() const;
    // The rows whose count is above 0, with their counts: what the sheet's main button gives.
    PickMap picks() const;
    HowManyTotals totals() const { return howManyTotals(counts()); }

private:
    BinderRows _rows;
    std::vector<qint64> _most;
    std::vector<qint64> _n;
};

// The store's binders in its order that the rows may move to: never the source nor a binder of its
// id, only binders that accept the game of every row.
BinderList cardMoveDestinations(
    const BinderStore &store, const std::shared_ptr<Binder> &source, const BinderRows &rows);
// "+ New " + game label + " binder": the drag rail's new-binder target.
QString cardNewBinderLabel(const QString &game);
// "New " + game label + " binder": the picker's last row.
QString pickerNewBinderLabel(const QString &game);

// "No copies of <name> to move" ("to remove", "to sell", "listed").
QString noCopiesLine(CardFlow flow, const QString &name);
// The line of a refusal; a null destination reads "that binder" (and the empty game's label).
QString cardMoveRefusalLine(
    BinderMoveRefusal refusal, const std::shared_ptr<Binder> &source, const std::shared_ptr<Binder> &destination);
// "Moved <n> to <destination>" and "Removed <n> from <binder>".
QString movedLine(qint64 copies, const Binder &destination);
QString removedLine(qint64 copies, const Binder &binder);
// The line of an undo's outcome: "<n> back in <source>.", the edited and gone lines, "Already undone.".
QString cardUndoLine(BinderMoveUndoOutcome outcome, const BinderMoveUndo &undo);

// Fresh copies of the picks with a count above 0, in order, each holding its count.
BinderRows pickedCopies(const PickMap &picks);

// A binder made on the way for a move leaves the store again while it holds no rows and is still
// there: removed, the merge listeners told, the store saved. True when it was removed.
QCoro::Task<bool> dropMadeBinder(BinderStore &store, std::shared_ptr<Binder> made);
// The move into a binder just made for it; a refused move takes that binder out again.
QCoro::Task<BinderMoveResult> moveIntoMadeBinder(
    BinderStore &store, std::shared_ptr<Binder> source, std::shared_ptr<Binder> made, PickMap picks);

// Builds a long binder's row index a few milliseconds at a time, so the move that lands copies in it
// (or the Tray's count of what it still holds) does not build it in one go and hold the window; a
// change of its rows meanwhile starts again, the third time in one go. Nothing to do once built.
QCoro::Task<void> warmRowIndex(std::shared_ptr<Binder> binder);

}  // namespace tandrel::card_move
