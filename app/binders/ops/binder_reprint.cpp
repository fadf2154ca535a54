// Changing the print of picked copies: each pick becomes a row of the target printing (or joins the
// row that already has its new key) with its share of Your Value, group copies and sold records; an
// error half-way puts every row back; the undo is the move undo's.
#include "app/binders/store/binder_store.h"

#include "app/binders/ops/binder_prices.h"
#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"

#include <algorithm>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using SuccessorMap = std::map<std::weak_ptr<BinderEntry>, std::weak_ptr<BinderEntry>, std::owner_less<>>;

// Which row took the place of a row that was changed away whole. Both sides are weak, so the map
// keeps no row alive, and owner_less orders by ownership, which stays stable after a key row has
// expired.
SuccessorMap &successors()
{
    static SuccessorMap map;
    return map;
}

// Runs before each new record, so entries of rows that are gone do not pile up.
void pruneSuccessors()
{
    std::erase_if(successors(), [](const auto &entry) { return entry.first.expired(); });
}

qint64 positionOf(const Binder &binder, const BinderEntry *row)
{
    const auto &rows = binder.entries();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].get() == row)
            return static_cast<qint64>(i);
    }
    return -1;
}

// The key the row would have after the change: id, set, number and mark come from the target,
// while language, condition and grade stay the row's. The finish goes through _reprintFinish, as
// it does in the change itself.
QString newKeyOf(const BinderEntry &row, const CardResult &target)
{
    return binders::entryKeyOf(target.id(), target.set(), target.cn(), BinderStore::_reprintFinish(row, target),
        row.card().lang(), row.cond(), row.grade(), row.gradeCo(), target.mark());
}

// The live price of one plain near-mint copy of the target, through the installed hooks.
std::optional<double> livePriceOf(const BinderEntry &row, const CardResult &target, const QString &finish)
{
    // The full look-up wins when both are set. A price of zero or less counts as none, so the
    // caller can fall back to another one.
    std::optional<double> live;
    if (const auto &full = BinderPrices::fullLookup())
        live = full(row.game(), target.id(), row.card().lang(), finish, target.set(), target.cn(), {}, target.mark());
    else if (const auto &lookup = BinderPrices::lookup())
        live = lookup(row.game(), target.id(), row.card().lang(), finish, {}, {}, {}, {});
    return live && *live > 0 ? live : std::nullopt;
}

}  // namespace

QString toString(BinderReprintRefusal refusal)
{
    switch (refusal) {
    case BinderReprintRefusal::empty:
        return u"BinderReprintRefusal.empty"_s;
    case BinderReprintRefusal::failed:
        return u"BinderReprintRefusal.failed"_s;
    case BinderReprintRefusal::foreignGame:
        return u"BinderReprintRefusal.foreignGame"_s;
    case BinderReprintRefusal::missing:
        return u"BinderReprintRefusal.missing"_s;
    case BinderReprintRefusal::same:
        return u"BinderReprintRefusal.same"_s;
    case BinderReprintRefusal::stale:
        return u"BinderReprintRefusal.stale"_s;
    }
    return {};
}

// Null means either that no successor was recorded or that the recorded row no longer exists.
std::shared_ptr<BinderEntry> BinderStore::successorOf(const std::shared_ptr<BinderEntry> &row)
{
    const auto it = successors().find(row);
    return it == successors().end() ? nullptr : it->second.lock();
}

void BinderStore::_setSuccessor(const std::shared_ptr<BinderEntry> &row, const std::shared_ptr<BinderEntry> &next)
{
    pruneSuccessors();
    successors()[row] = next;
}

void BinderStore::_clearSuccessor(const std::shared_ptr<BinderEntry> &row)
{
    successors().erase(row);
}

// Only Magic rows can change finish, and only when the target lists finishes without the row's
// own. A foil row going to a printing with nonfoil and etched becomes nonfoil; if the printing
// lists etched alone, it becomes etched.
QString BinderStore::_reprintFinish(const BinderEntry &row, const CardResult &target)
{
    const QStringList &finishes = target.finishes();
    if (row.game() != u"mtg"_s || finishes.isEmpty() || finishes.contains(row.finish()))
        return row.finish();
    return finishes.contains(u"nonfoil"_s) ? u"nonfoil"_s : finishes.first();
}

// Makes the whole change in memory, one pick after another, and notes in `undo` and `landing` what
// it did, so that the catch block can walk it back. Expects a non-empty plan without rows that
// already have the target key, as reprintRows prepares it. Returns null after a rollback.
std::shared_ptr<BinderMoveUndo> BinderStore::_reprintNow(const std::shared_ptr<Binder> &binder, const PickPlan &plan,
    const CardResult &target, std::optional<double> priceUsd, std::vector<BinderReprintChange> &changes)
{
    const qint64 now = Clock::current().nowMs();
    auto undo = std::make_shared<BinderMoveUndo>();
    undo->source = binder;
    undo->dest = binder;
    RowLanding landing;
    try {
        for (const PickedRow &p : plan) {
            BinderEntry &row = *p.row;
            const qint64 t = p.count;
            const bool all = t == row.qty();
            std::optional<qint64> kept;
            if (row.yourValueCents() && !all) {
                // The part of Your Value that stays with the remaining copies. With 1 of 3 copies
                // taken from a row worth 1000 cents, 2 * 1000 / 3 is 666.67; if 667 stays, the
                // copy gets 1000 - 667 = 333 below, so the split loses no cent.
                kept = binders::clampedRound(static_cast<double>(row.qty() - t)
                    * static_cast<double>(*row.yourValueCents()) / static_cast<double>(row.qty()));
            }
            // Everything comes from the target except the language, which stays the row's, and the
            // tells, which are left empty.
            CardResult card(target.name(), target.set(), target.setName(), target.cn(), target.id(), QString(),
                target.matched(), target.img(), target.price(), target.finishes(), row.card().lang(), target.mark());
            const QString finish = _reprintFinish(row, target);
            std::optional<double> captured;
            // A row that fails this test captures no price. For the others the live price comes
            // first, and the caller's `priceUsd` stands in when there is none.
            if (row.isRawNm()) {
                captured = livePriceOf(row, target, finish);
                if (!captured)
                    captured = priceUsd;
            }
            YourValueRecord value;
            // Only a value marked as the row's own travels with the copies, together with its time
            // and last value.
            if (row.yourValueOwn() && row.yourValueCents()) {
                value.cents = all ? *row.yourValueCents() : *row.yourValueCents() - kept.value_or(0);
                value.at = row.yourValueAt();
                value.last = row.yourValueLast();
                value.own = true;
            }
            BinderEntry::CopyArgs args;
            args.card = card;
            args.qty = t;
            args.finish = finish;
            args.priceUsd = captured;
            args.yourValue = value;
            auto copy = BinderEntry::copyOf(row, args);
            copy->_ensureYourValue(now);
            binder->_moveGroupCopies(row, *copy, t);

            const QString key = binders::entryKey(*copy);
            std::shared_ptr<BinderEntry> holder = binder->entryFor(key);
            if (holder == nullptr) {
                auto &rows = binder->_rows();
                // Looked up anew for each pick, since earlier inserts in this loop shift the rows.
                // For a row at 4, a whole change inserts at 4 and pushes the old row to 5, to be
                // taken out later; a partial one inserts at 5, right behind the row. A row not
                // found sends the copy to the end.
                const qint64 at = positionOf(*binder, p.row.get());
                const auto pos = at < 0 ? rows.end() : rows.begin() + (all ? at : at + 1);
                rows.insert(pos, copy);
                landing.appended.push_back(copy);
                binder->_adopt(copy, key);
                holder = copy;
            } else {
                binder->_land(copy, landing);
            }

            if (all) {
                // The old row is only noted here and stays in the binder until _takeOut runs after
                // the loop, so an error in a later pick finds it still in place.
                undo->taken.emplace_back(p.index, p.row);
                _setSuccessor(p.row, holder);
            } else {
                // Taken before the quantity and value change below, since the rollback restores
                // both from this record.
                const YourValueRecord before = row.yourValueRecord();
                undo->reduced.push_back({p.row, row.qty(), before, row.groups()});
                row._setQtyRaw(row.qty() - t);
                _soldOut(p.row, t, undo->sold);
                // The smaller value keeps its old time and last value, so splitting a row does not
                // look like a new entry of its value.
                if (kept)
                    row._setYourValue(*kept, before.at, before.last);
            }
            changes.push_back({p.row, holder, t});
            undo->copies += t;
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The landed copies are undone first, then the reduced rows, newest first.
        binder->_unmergeIn(landing);
        for (auto it = undo->reduced.rbegin(); it != undo->reduced.rend(); ++it) {
            it->row->_setQtyRaw(it->qtyBefore);
            it->row->restoreYourValue(it->valueBefore);
            it->row->_restoreGroupMap(it->groupsBefore);
        }
        _soldBack(undo->sold);
        for (const auto &change : changes)
            _clearSuccessor(change.from);
        // Reaches also a row whose successor was set but whose change was not yet listed when the
        // error came. Erasing a row that has no entry does nothing.
        for (const PickedRow &p : plan)
            _clearSuccessor(p.row);
        // This is the caller's list, so a failed change must not leave half of its records there.
        changes.clear();
        Diag::log(u"binders: changing the print in \""_s + binder->name() + u"\" failed and was rolled back: "_s
            + errorText(error));
        return nullptr;
    }
    if (!landing.appended.empty())
        binder->_touch();
    _takeOut(*binder, undo->taken);
    binder->_bumpStoreOps();
    // Read after the rows are taken out and the store operation is counted, so the numbers include
    // this change's own edits. Source and destination are the same binder, hence the equal pairs.
    undo->sourceEdits = binder->edits();
    undo->destEdits = binder->edits();
    undo->sourcePaidEdits = binder->paidEdits();
    undo->destPaidEdits = binder->paidEdits();
    undo->landing = std::move(landing);
    return undo;
}

// The parameters are taken by value because the coroutine suspends while saving and may outlive
// the caller's arguments. Nothing is changed until every refusal has been ruled out.
QCoro::Task<BinderReprintResult> BinderStore::reprintRows(
    std::shared_ptr<Binder> binder, PickMap picks, CardResult target, QString game, std::optional<double> priceUsd)
{
    BinderReprintResult result;
    const PlannedPicks planned = _planPicks(binder, picks);
    if (planned.refusal) {
        switch (*planned.refusal) {
        case BinderMoveRefusal::missing:
            result.refusal = BinderReprintRefusal::missing;
            break;
        case BinderMoveRefusal::empty:
            result.refusal = BinderReprintRefusal::empty;
            break;
        // Any other refusal of the plan is reported as stale.
        default:
            result.refusal = BinderReprintRefusal::stale;
            break;
        }
        co_return result;
    }
    // One row of another game refuses the whole request, before any row is touched.
    for (const PickedRow &p : planned.plan) {
        if (!binder->accepts(p.row->game()) || p.row->game() != game) {
            result.refusal = BinderReprintRefusal::foreignGame;
            co_return result;
        }
    }
    PickPlan plan;
    for (const PickedRow &p : planned.plan) {
        // A row that already has the target key would find itself as the holder of its new key and
        // be merged into itself, so it is left out. "same" is returned only when no pick remains;
        // a mixed selection goes on with the rest.
        if (newKeyOf(*p.row, target) != binders::entryKey(*p.row))
            plan.push_back(p);
    }
    if (plan.empty()) {
        result.refusal = BinderReprintRefusal::same;
        co_return result;
    }
    result.undo = _reprintNow(binder, plan, target, priceUsd, result.changes);
    if (!result.undo) {
        result.refusal = BinderReprintRefusal::failed;
        co_return result;
    }
    _mergeChanged();
    auto saving = save();
    // The change already stands in memory here. A save that reports false leaves the undo record
    // and the changes in the result.
    result.saved = co_await saving;
    co_return result;
}

}  // namespace tandrel
