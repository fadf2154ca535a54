// The store's list of binders (create, remove, reorder) and the moves and removals of picked copies
// with their undo: checked first, done in one step that rolls itself back, gainers written first.
#include "app/binders/store/binder_store.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/work_pool.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Rows are matched by address, not by content, so two rows with the same card stay distinct.
qint64 indexOf(const Binder &binder, const BinderEntry *row)
{
    const auto &rows = binder.entries();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].get() == row)
            return static_cast<qint64>(i);
    }
    return -1;
}

// Where each picked row stands (-1: not in the binder), in one pass over the rows, for picks too many
// to look up one by one.
QHash<const BinderEntry *, qint64> positionsOf(const Binder &binder, const PickMap &picks)
{
    QHash<const BinderEntry *, qint64> at;
    at.reserve(static_cast<qsizetype>(picks.size()));
    // Entered as -1 first, so the pass below only has to fill in the rows it meets, and rows
    // nobody picked are not added.
    for (const auto &pick : picks)
        at.insert(pick.first.get(), -1);
    const auto &rows = binder.entries();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (const auto it = at.find(rows[i].get()); it != at.end())
            *it = static_cast<qint64>(i);
    }
    return at;
}

// Up to this many picks, each is found by its own scan of the rows; above it, _planPicks builds
// the hash of positionsOf once instead.
constexpr size_t kPicksLookedUpOneByOne = 16;

// Puts reduced rows back as they were, last first.
void restoreReduced(const std::vector<BinderMoveUndo::Reduced> &reduced, bool lastFirst)
{
    const auto back = [](const BinderMoveUndo::Reduced &r) {
        // The quantity goes back first, then the recorded value and groups, so that these records
        // are what the row ends with. The value is written back, not worked out again from the
        // quantity.
        r.row->_setQtyRaw(r.qtyBefore);
        r.row->restoreYourValue(r.valueBefore);
        r.row->_restoreGroupMap(r.groupsBefore);
    };
    if (lastFirst)
        std::for_each(reduced.rbegin(), reduced.rend(), back);
    else
        std::for_each(reduced.begin(), reduced.end(), back);
}

// A long row list a binder no longer holds, let go on a worker so its references are not dropped in
// one turn of the window (rows still held elsewhere only lose a reference).
void releaseOnWorker(BinderRows rows)
{
    if (rows.empty())
        return;
    work_pool::release(std::move(rows));
}

// The rows taken whole leave the binder as removeWhere takes them, the row list made ready beforehand
// swapped in.
void takeOutPrepared(
    Binder &binder, MovePrep &prep, const std::vector<std::pair<qint64, std::shared_ptr<BinderEntry>>> &taken)
{
    if (taken.empty())
        return;
    // The old list may go at once: the rows that leave are still held by taken, so the references
    // used below stay good.
    releaseOnWorker(std::exchange(binder._rows(), std::move(prep.sourceRows)));
    // The keys run parallel to the plan, while taken lists only the rows that leave whole. Their
    // positions differ, so each row's place in the plan is looked up.
    QHash<const BinderEntry *, size_t> at;
    at.reserve(static_cast<qsizetype>(prep.plan.size()));
    for (size_t i = 0; i < prep.plan.size(); ++i)
        at.insert(prep.plan[i].row.get(), i);
    for (const auto &[index, row] : taken) {
        const auto i = at.constFind(row.get());
        // Without a prepared key the binder gets none passed and is left to manage without it.
        binder._release(
            *row, i != at.constEnd() && !prep.keys.empty() ? std::optional<QString>(prep.keys[*i]) : std::nullopt);
    }
    binder._touch();
}

// A landing reversed as Binder::_unmergeIn does, the destination's rows without the landed copies made
// ready beforehand.
void unmergePrepared(Binder &dest, const RowLanding &landing, MoveUndoPrep &prep)
{
    // The landed rows leave by swapping in the prepared list, which the caller has checked is
    // there; landedKeys runs parallel to landing.appended.
    if (!landing.appended.empty()) {
        releaseOnWorker(std::exchange(dest._rows(), std::move(*prep.destRows)));
        for (size_t i = 0; i < landing.appended.size(); ++i)
            dest._release(*landing.appended[i], prep.landedKeys[i]);
        dest._touch();
    }
    // Only the stacked copies and new groups are handed on. The appended rows are already out, and
    // passing them too would release them twice.
    RowLanding rest;
    rest.stacked = landing.stacked;
    rest.newGroups = landing.newGroups;
    dest._unmergeIn(rest);
}

}  // namespace

namespace binders {

// Builds the copy without changing the picked row, so it can be made well ahead of the move. The
// source's remaining value is only returned, for _moveNow to write.
MovedCopy movedCopy(const PickedRow &p, qint64 now)
{
    const BinderEntry &row = *p.row;
    const bool whole = p.count == row.qty();
    std::optional<qint64> moving;
    std::optional<qint64> kept;
    if (const auto v = row.yourValueCents()) {
        if (whole) {
            moving = *v;
        } else {
            // Only the kept share is rounded and the moving part is the remainder, so no cent is
            // lost or gained. Moving 1 of 3 copies worth 1000 keeps llround(2 * 1000 / 3) = 667
            // and moves 333.
            const double share
                = static_cast<double>(row.qty() - p.count) * static_cast<double>(*v) / static_cast<double>(row.qty());
            kept = std::llround(share);
            moving = *v - *kept;
        }
    }
    YourValueRecord value;
    value.cents = moving;
    value.at = row.yourValueAt();
    value.last = row.yourValueLast();
    value.own = row.yourValueCents() ? row.yourValueOwn() : false;
    BinderEntry::CopyArgs args;
    args.qty = p.count;
    args.yourValue = value;
    auto copy = BinderEntry::copyOf(row, args);
    // Prices the copy only if the row had no value to share out.
    copy->_ensureYourValue(now);
    return {std::move(copy), kept};
}

// Puts taken rows back at their indexes. Ascending indexes, as every plan gives them, go back in one
// pass over the rows; any other order one insert at a time.
void putBackTaken(BinderRows &rows, const std::vector<std::pair<qint64, std::shared_ptr<BinderEntry>>> &taken)
{
    // Equal indexes count as out of order too, because the one-pass merge needs strictly rising
    // ones.
    const bool ascending = std::adjacent_find(taken.begin(), taken.end(), [](const auto &a, const auto &b) {
        return a.first >= b.first;
    }) == taken.end();
    if (!ascending) {
        for (const auto &[index, row] : taken) {
            // An index past the end, as after rows have gone, is pulled back to the end.
            const qint64 at = std::clamp<qint64>(index, 0, static_cast<qint64>(rows.size()));
            rows.insert(rows.begin() + at, row);
        }
        return;
    }
    BinderRows out;
    out.reserve(rows.size() + taken.size());
    size_t next = 0;
    for (const auto &[index, row] : taken) {
        const size_t at = static_cast<size_t>(std::max<qint64>(index, 0));
        // The index is a place in the finished list, so it is compared with the output's size.
        // Rows A, B, C with X at 1 and Y at 3 give A, X, B, Y, C. If the rows run out early, the
        // taken row simply follows the last one.
        while (out.size() < at && next < rows.size())
            out.push_back(std::move(rows[next++]));
        out.push_back(row);
    }
    while (next < rows.size())
        out.push_back(std::move(rows[next++]));
    rows = std::move(out);
}

}  // namespace binders

// ---------------------------------------------------------------- the list

bool BinderStore::holds(const std::shared_ptr<Binder> &binder) const
{
    return binder != nullptr && std::find(_binders.begin(), _binders.end(), binder) != _binders.end();
}

// The id joins the clock's milliseconds and the binder count, and the number rises until no held
// binder has that id. A blank name becomes "Binder " and the count plus one, so the third binder
// is "Binder 3".
std::shared_ptr<Binder> BinderStore::create(const QString &name, const QString &game)
{
    const qint64 count = static_cast<qint64>(_binders.size());
    const QString stamp = u"b"_s + QString::number(Clock::current().nowMs()) + u'-';
    const auto taken = [this](const QString &id) {
        return std::any_of(_binders.begin(), _binders.end(), [&id](const auto &b) { return b->id() == id; });
    };
    qint64 n = count;
    QString id = stamp + QString::number(n);
    while (taken(id))
        id = stamp + QString::number(++n);
    const QString trimmed = name.trimmed();
    BinderInit init;
    init.game = game;
    auto binder = std::make_shared<Binder>(
        id, trimmed.isEmpty() ? u"Binder "_s + QString::number(count + 1) : trimmed, std::move(init));
    _binders.push_back(binder);
    _listChanged();
    return binder;
}

// Takes the binder off the list only. Whoever still holds it, such as an undo record, keeps the
// object, and _undoRefusal then answers gone.
void BinderStore::remove(const std::shared_ptr<Binder> &binder)
{
    const auto it = std::find(_binders.begin(), _binders.end(), binder);
    if (it == _binders.end())
        return;
    _binders.erase(it);
    _listChanged();
}

// The target is the index the binder ends at: moving 0 to 2 in A, B, C gives B, C, A. Clamped to
// count - 1, it is still a valid insert position after the erase. An unknown start or no real
// change leaves the list unannounced.
void BinderStore::move(qint64 from, qint64 to)
{
    const qint64 count = static_cast<qint64>(_binders.size());
    if (from < 0 || from >= count)
        return;
    to = std::clamp<qint64>(to, 0, count - 1);
    if (from == to)
        return;
    auto binder = _binders[static_cast<size_t>(from)];
    _binders.erase(_binders.begin() + from);
    _binders.insert(_binders.begin() + to, std::move(binder));
    _listChanged();
}

// ---------------------------------------------------------------- checks

BinderStore::PlannedPicks BinderStore::_planPicks(const std::shared_ptr<Binder> &binder, const PickMap &picks) const
{
    PlannedPicks out;
    // This test comes first because the lookups below read the binder, which may be null.
    if (!holds(binder)) {
        out.refusal = BinderMoveRefusal::missing;
        return out;
    }
    std::optional<QHash<const BinderEntry *, qint64>> positions;
    if (picks.size() > kPicksLookedUpOneByOne)
        positions = positionsOf(*binder, picks);
    for (const auto &[row, count] : picks) {
        if (count <= 0)
            continue;
        const qint64 index = !row ? -1 : positions ? positions->value(row.get(), -1) : indexOf(*binder, row.get());
        // One pick that no longer fits, its row gone or holding fewer copies than asked, refuses
        // the whole plan, so nothing is ever done in part.
        if (index < 0 || row->qty() < 1 || count > row->qty()) {
            out.plan.clear();
            out.refusal = BinderMoveRefusal::stale;
            return out;
        }
        out.plan.push_back({row, count, index});
    }
    if (out.plan.empty()) {
        out.refusal = BinderMoveRefusal::empty;
        return out;
    }
    // Sorted by index because the order of the picks says nothing about the rows. The undo record
    // takes this order over, and putBackTaken needs it for its single pass.
    std::sort(
        out.plan.begin(), out.plan.end(), [](const PickedRow &a, const PickedRow &b) { return a.index < b.index; });
    return out;
}

// Changes nothing, so moveRows can ask again after every wait. The order of the tests decides
// which refusal is told when several apply.
std::optional<BinderMoveRefusal> BinderStore::checkMove(
    const std::shared_ptr<Binder> &source, const std::shared_ptr<Binder> &dest, const PickMap &picks) const
{
    if (!holds(source) || !holds(dest))
        return BinderMoveRefusal::missing;
    // Two objects with the same id count as the same binder too.
    if (source == dest || source->id() == dest->id())
        return BinderMoveRefusal::self;
    const PlannedPicks planned = _planPicks(source, picks);
    if (planned.refusal)
        return planned.refusal;
    for (const PickedRow &p : planned.plan) {
        if (!dest->accepts(p.row->game()))
            return BinderMoveRefusal::foreignRows;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- write-order waits

bool BinderStore::_wouldLoop(const GainLoss &pairs)
{
    // Pruned first, so that waits already over do not report a loop.
    _pruneGainFirst();
    // Each pair is gainer, then loser. If the loser already has to be written before the gainer,
    // the new order would close a circle. After an unsaved move from A to B, B goes before A;
    // moving back now would also want A before B.
    return std::any_of(
        pairs.begin(), pairs.end(), [this](const auto &p) { return _writesBefore(p.second.get(), p.first.get()); });
}

// Saves so that the earlier waits can end, then looks again. It stops after three rounds at the
// latest, even if a loop remains, so a move cannot wait here forever.
QCoro::Task<void> BinderStore::_settleLoops(GainLoss pairs)
{
    for (int round = 0; round < 3; ++round) {
        if (!_wouldLoop(pairs))
            co_return;
        auto saving = save();
        co_await saving;
    }
}

// ---------------------------------------------------------------- moving

void BinderStore::_soldOut(
    const std::shared_ptr<BinderEntry> &row, qint64 count, std::vector<BinderMoveUndo::SoldBefore> &saved)
{
    if (row->sold().isEmpty() || count <= 0)
        return;
    // The full list is saved before it is cut, as _soldBack can only restore what was recorded.
    saved.push_back({row, row->sold()});
    QList<double> kept = row->sold();
    // The last entries go, one per leaving copy: 5 entries and 2 copies leave the first 3. More
    // copies than entries leave an empty list.
    kept.resize(kept.size() - std::min<qsizetype>(count, kept.size()));
    row->_setSold(kept);
}

void BinderStore::_soldBack(const std::vector<BinderMoveUndo::SoldBefore> &saved)
{
    // Backwards, so a row saved more than once ends with its earliest list.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        it->row->_setSold(it->sold);
}

void BinderStore::_takeOut(Binder &binder, const std::vector<std::pair<qint64, std::shared_ptr<BinderEntry>>> &taken)
{
    if (taken.empty())
        return;
    // Rows are picked out by address in one pass, so the stored indexes, which would shift with
    // each removal, are not needed.
    QSet<const BinderEntry *> rows;
    for (const auto &t : taken)
        rows.insert(t.second.get());
    binder.removeWhere([&rows](const BinderEntry &row) { return rows.contains(&row); });
}

// The step itself, with no wait inside, so nothing else on the loop sees the binders half changed.
// Copies land in the destination first; the source's row list changes only after all of them have
// landed. Answers null if landing failed and was rolled back.
std::shared_ptr<BinderMoveUndo> BinderStore::_moveNow(const std::shared_ptr<Binder> &source,
    const std::shared_ptr<Binder> &dest, const PickPlan &plan, bool createdDest, MovePrep *prep)
{
    auto undo = std::make_shared<BinderMoveUndo>();
    undo->source = source;
    undo->dest = dest;
    undo->createdDest = createdDest;
    RowLanding landing;
    const qint64 now = Clock::current().nowMs();
    try {
        for (size_t i = 0; i < plan.size(); ++i) {
            const PickedRow &p = plan[i];
            BinderEntry &row = *p.row;
            const bool whole = p.count == row.qty();
            // Prepared copies and keys run parallel to the plan, so prep must belong to this very
            // plan.
            const binders::MovedCopy made
                = prep ? binders::MovedCopy {prep->copies[i], prep->kept[i]} : binders::movedCopy(p, now);
            const std::optional<qint64> &kept = made.kept;
            dest->_land(made.copy, landing, prep ? std::optional<QString>(prep->keys[i]) : std::nullopt);
            // Rows that leave whole are only noted here and taken out after the loop. A failure
            // midway therefore never has to put rows back into the source.
            if (whole) {
                undo->taken.emplace_back(p.index, p.row);
            } else {
                // Recorded before the row is touched, because both the rollback and the undo
                // restore from this entry.
                undo->reduced.push_back({p.row, row.qty(), row.yourValueRecord(), row.groups()});
                const YourValueRecord before = row.yourValueRecord();
                row._setQtyRaw(row.qty() - p.count);
                _soldOut(p.row, p.count, undo->sold);
                // The quantity was written raw, so the row's share is set here from the figure
                // worked out with the copy. Kept and moved parts thus add up to the old value, and
                // the dates and own flag stay.
                if (kept)
                    row._setYourValue(*kept, before.at, before.last, before.own);
            }
            undo->copies += p.count;
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Undoes what the loop did so far: the landed copies leave, then reduced rows and their
        // sold lists are restored. The exception ends here and the caller sees only null.
        dest->_unmergeIn(landing);
        restoreReduced(undo->reduced, true);
        _soldBack(undo->sold);
        Diag::log(u"binders: moving cards from \""_s + source->name() + u"\" to \""_s + dest->name()
            + u"\" failed and was rolled back: "_s + errorText(error));
        return nullptr;
    }
    if (!landing.appended.empty())
        dest->_touch();
    if (prep)
        takeOutPrepared(*source, *prep, undo->taken);
    else
        _takeOut(*source, undo->taken);
    source->_bumpStoreOps();
    dest->_bumpStoreOps();
    // The gainer is to be written first, so a stop between the two writes can leave the copies
    // saved twice but not lost.
    _orderWrites(dest, source);
    // The counters are read after the last change of this step. Read earlier, they would count the
    // move's own edits as later ones and the undo would be refused.
    undo->sourceEdits = source->edits();
    undo->destEdits = dest->edits();
    undo->sourcePaidEdits = source->paidEdits();
    undo->destPaidEdits = dest->paidEdits();
    undo->landing = std::move(landing);
    return undo;
}

QCoro::Task<BinderMoveResult> BinderStore::moveRows(
    std::shared_ptr<Binder> source, std::shared_ptr<Binder> dest, PickMap picks, bool createdDest)
{
    BinderMoveResult result;
    // Checked before the preparation, so a hopeless move costs nothing, and checked again after
    // the waits below, during which either binder may change or leave the list.
    result.refusal = checkMove(source, dest, picks);
    if (result.refusal)
        co_return result;
    // The copies and the source's next rows are made ready a slice at a time, so the one step that
    // changes both binders stays short; taken only while neither moved meanwhile.
    auto preparing = binders::prepareOne(*this, BinderMoveOp {source, dest, picks});
    std::optional<MovePrep> prep = co_await std::move(preparing);
    // Asked anew each time instead of being stored, since its answer can turn to null during any
    // wait.
    const auto ready
        = [&]() -> MovePrep * { return prep && !prep->moved() && holds(source) && holds(dest) ? &*prep : nullptr; };
    if (!ready()) {
        result.refusal = checkMove(source, dest, picks);
        if (result.refusal)
            co_return result;
    }
    // Gainer first, loser second, the order that _wouldLoop and _orderWrites work with.
    const GainLoss pairs {{dest, source}};
    if (_wouldLoop(pairs)) {
        auto settling = _settleLoops(pairs);
        co_await settling;
        result.refusal = checkMove(source, dest, picks);
        if (result.refusal)
            co_return result;
    }
    MovePrep *made = ready();
    // If the prepared work is out of date, the move is planned afresh from the rows as they are
    // now. There is no wait between the last check and this step, so that plan still holds.
    result.undo = made ? _moveNow(source, dest, made->plan, createdDest, made)
                       : _moveNow(source, dest, _planPicks(source, picks).plan, createdDest);
    if (!result.undo) {
        result.refusal = BinderMoveRefusal::failed;
        co_return result;
    }
    _mergeChanged();
    // The save's first slice goes to the next turn: this one held the whole step already.
    co_await binders::yieldToLoop();
    auto saving = save();
    result.saved = co_await saving;
    co_return result;
}

// ---------------------------------------------------------------- removing

std::shared_ptr<BinderMoveUndo> BinderStore::_removeNow(
    const std::shared_ptr<Binder> &binder, const PickPlan &plan, MovePrep *prep)
{
    // The destination stays null, which is how the undo knows a removal from a move.
    auto undo = std::make_shared<BinderMoveUndo>();
    undo->source = binder;
    for (const PickedRow &p : plan) {
        BinderEntry &row = *p.row;
        if (p.count == row.qty()) {
            // A row removed whole is not altered, so the undo can put back the same object with
            // its quantity and value intact.
            undo->taken.emplace_back(p.index, p.row);
        } else {
            undo->reduced.push_back({p.row, row.qty(), row.yourValueRecord(), row.groups()});
            // No copy carries a share of the value away here, so there is no kept part to write as
            // in _moveNow. The state before was recorded just above, and the undo restores that
            // instead of computing it.
            row.setQty(row.qty() - p.count);
            _soldOut(p.row, p.count, undo->sold);
        }
        undo->copies += p.count;
    }
    if (prep)
        takeOutPrepared(*binder, *prep, undo->taken);
    else
        _takeOut(*binder, undo->taken);
    binder->_bumpStoreOps();
    // Taken after the bump, so that the record matches the binder as this removal leaves it.
    undo->sourceEdits = binder->edits();
    undo->sourcePaidEdits = binder->paidEdits();
    return undo;
}

QCoro::Task<BinderMoveResult> BinderStore::removeRows(std::shared_ptr<Binder> binder, PickMap picks)
{
    BinderMoveResult result;
    const PlannedPicks planned = _planPicks(binder, picks);
    if (planned.refusal) {
        result.refusal = planned.refusal;
        co_return result;
    }
    // Planning and removal follow each other without a wait, so the plan needs no second check and
    // no prepared rows are passed.
    result.undo = _removeNow(binder, planned.plan);
    _mergeChanged();
    auto saving = save();
    result.saved = co_await saving;
    co_return result;
}

// ---------------------------------------------------------------- undo

std::optional<BinderMoveUndoOutcome> BinderStore::_undoRefusal(const BinderMoveUndo &undo) const
{
    // A finished undo and one still under way both count as spent, so the same record cannot be
    // played back twice.
    if (undo.done || undo.busy)
        return BinderMoveUndoOutcome::spent;
    if (!holds(undo.source) || (undo.dest && !holds(undo.dest)))
        return BinderMoveUndoOutcome::gone;
    // Both counters must match. The recorded indexes, quantities and values describe the source
    // right after the operation, and restoring them over later edits would wipe those out.
    if (undo.source->edits() != undo.sourceEdits || undo.source->paidEdits() != undo.sourcePaidEdits)
        return BinderMoveUndoOutcome::sourceEdited;
    if (undo.dest
        && (undo.dest->edits() != undo.destEdits.value_or(-1)
            || undo.dest->paidEdits() != undo.destPaidEdits.value_or(-1)))
        return BinderMoveUndoOutcome::destEdited;
    return std::nullopt;
}

void BinderStore::_undoNow(BinderMoveUndo &undo, MoveUndoPrep *prep)
{
    // Marked done before anything changes, so the record cannot be used again whatever follows.
    undo.done = true;
    // The landed copies leave the destination first, then the source gets its reduced rows, sold
    // lists and whole rows back. A removal has no destination and skips this.
    if (undo.dest && undo.landing) {
        if (prep && prep->destRows)
            unmergePrepared(*undo.dest, *undo.landing, *prep);
        else
            undo.dest->_unmergeIn(*undo.landing);
    }
    restoreReduced(undo.reduced, false);
    _soldBack(undo.sold);
    Binder &source = *undo.source;
    // The prepared list already has the taken rows in place, so it replaces the current one whole;
    // otherwise they are merged in by index.
    if (prep)
        releaseOnWorker(std::exchange(source._rows(), std::move(prep->sourceRows)));
    else
        binders::putBackTaken(source._rows(), undo.taken);
    // Both ways only fill the row list, so each returned row still has to be adopted by the
    // binder. The prepared keys run parallel to taken.
    for (size_t i = 0; i < undo.taken.size(); ++i)
        source._adopt(undo.taken[i].second, prep ? std::optional<QString>(prep->takenKeys[i]) : std::nullopt);
    if (!undo.taken.empty())
        source._touch();
    source._bumpStoreOps();
    if (!undo.dest)
        return;
    undo.dest->_bumpStoreOps();
    // A binder made just for this move goes again, but only if it is empty after the undo. Being
    // off the list, it needs no write order, hence the early return.
    if (undo.createdDest && undo.dest->entries().empty()) {
        remove(undo.dest);
        return;
    }
    // The roles are swapped compared with the move: the source now gains the copies and is to be
    // written first.
    if (undo.dest != undo.source)
        _orderWrites(undo.source, undo.dest);
}

QCoro::Task<BinderMoveUndoOutcome> BinderStore::undoMove(std::shared_ptr<BinderMoveUndo> undo)
{
    if (const auto refusal = _undoRefusal(*undo))
        co_return *refusal;
    // Clears the flag whenever its scope is left, also by an early return or an exception, so a
    // failed wait cannot leave the record busy for good.
    struct Busy {
        BinderMoveUndo &undo;
        ~Busy() { undo.busy = false; }
    };
    // Made ready a slice at a time, as a move is; a second undo meanwhile is spent.
    std::optional<MoveUndoPrep> prep;
    {
        // Set before the first wait, so a second call during the preparation is refused.
        undo->busy = true;
        const Busy clear {*undo};
        auto preparing = binders::prepareUndoOne(undo);
        prep = co_await std::move(preparing);
    }
    // Must come after the scope above has closed, since _undoRefusal would otherwise meet this
    // call's own busy flag and answer spent. The wait may also have let either binder be edited or
    // removed.
    if (const auto refusal = _undoRefusal(*undo))
        co_return *refusal;
    if (undo->dest && undo->dest != undo->source) {
        const GainLoss pairs {{undo->source, undo->dest}};
        if (_wouldLoop(pairs)) {
            {
                // Busy again while the saves run, and cleared before the next check for the same
                // reason.
                undo->busy = true;
                const Busy clear {*undo};
                auto settling = _settleLoops(pairs);
                co_await settling;
            }
            if (const auto refusal = _undoRefusal(*undo))
                co_return *refusal;
        }
    }
    // Prepared rows that no longer match are dropped and the undo works directly on the current
    // rows.
    _undoNow(*undo, prep && !prep->moved() ? &*prep : nullptr);
    _mergeChanged();
    co_await binders::yieldToLoop();
    auto saving = save();
    co_await saving;
    // The outcome speaks of the binders in memory; the result of the save is not passed on.
    co_return BinderMoveUndoOutcome::restored;
}

}  // namespace tandrel
