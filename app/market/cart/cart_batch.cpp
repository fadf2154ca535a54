// Tray batch plans, their run through the binder store, the outcome lines and the binder removal.
#include "app/market/cart/cart_batch.h"

#include "app/diag/diag.h"

#include <QHash>

#include <algorithm>
#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace cart {

namespace {

// Turns lists of Tray rows into plans of binder operations, runs a plan through the store and
// words its outcome. The planners split the rows' copies between steps, `leaving` and `stuck`, and
// only read the binders. runTrayBatch hands the steps to the store and, in the store's callback,
// takes out of the Tray what trayLeaving derives from the refusals. Refusals are matched to steps
// by index, so the order of `plan.steps` must not change between planning and counting.
// trayBatchCounts tallies the same plan and refusals, and trayBatchLine makes the text.
// removeCartFromBinders works without a plan and edits the binders directly.
std::shared_ptr<Binder> binderById(const BinderStore &store, const QString &id)
{
    for (const auto &binder : store.binders()) {
        if (binder->id() == id)
            return binder;
    }
    return nullptr;
}

// The first match wins when a game is listed twice. On null, planTrayMove skips the row: it stays
// in the Tray and is counted nowhere.
std::shared_ptr<Binder> targetFor(const TrayTargets &targets, const QString &game)
{
    for (const auto &[g, binder] : targets) {
        if (g == game)
            return binder;
    }
    return nullptr;
}

// A group of one plan: the binders it runs over, its picks or new rows, and its Tray counts.
struct Group {
    // Null for copies being filed, which have no source binder; `to` is null in a trash instead.
    std::shared_ptr<Binder> from;
    std::shared_ptr<Binder> to;
    // Also the record of binder copies already claimed, which _pickFrom subtracts for later rows
    // of the same group.
    PickMap picks;
    BinderRows fresh;
    TrayCounts trayCounts;
};

// Finds the group by binder identity or appends a new one, so groups keep the order in which their
// first row came. The reference points into the vector and a later call that appends may
// invalidate it; the planners fetch it anew for each row.
Group &groupOf(std::vector<Group> &groups, const std::shared_ptr<Binder> &from, const std::shared_ptr<Binder> &to)
{
    for (Group &g : groups) {
        if (g.from == from && g.to == to)
            return g;
    }
    groups.push_back(Group {from, to, {}, {}, {}});
    return groups.back();
}

}  // namespace

qint64 _pickFrom(Binder &binder, const BinderEntry &trayRow, qint64 want, PickMap &picks)
{
    qint64 found = 0;
    for (const auto &row : binder.entriesFor(binders::entryKey(trayRow))) {
        if (found >= want)
            break;
        // The key only narrows the search; sameCartRow decides. Rows without copies are passed
        // over.
        if (!cart::sameCartRow(*row, trayRow) || row->qty() < 1)
            continue;
        // Copies picked for an earlier Tray row are spoken for. With 3 in the binder and 2 already
        // in `picks`, a second row wanting 2 gets 1.
        const qint64 available = row->qty() - countOf(picks, row.get());
        if (available < 1)
            continue;
        const qint64 n = std::min(available, want - found);
        addCount(picks, row, n);
        found += n;
    }
    return found;
}

TrayPlan planTrayMove(
    const TrayRowList &rows, const TrayTargets &targets, const BinderStore &store, const SourceOf &sourceOf)
{
    TrayPlan plan;
    std::vector<Group> moves;
    std::vector<Group> files;
    for (const auto &[row, qty] : rows) {
        if (!row || qty < 1)
            continue;
        // The binder is chosen by the row's game, so one batch can feed several targets.
        const std::shared_ptr<Binder> target = targetFor(targets, row->game());
        if (!target)
            continue;
        const std::optional<QString> source = sourceOf(*row);
        // No source means the copies came from no binder, so there is nothing to pick: a new entry
        // with the row's quantity is filed in the target.
        if (!source) {
            Group &g = groupOf(files, nullptr, target);
            BinderEntry::CopyArgs args;
            args.fresh = true;
            args.qty = qty;
            g.fresh.push_back(BinderEntry::copyOf(*row, args));
            addCount(g.trayCounts, row, qty);
            continue;
        }
        const std::shared_ptr<Binder> from = binderById(store, *source);
        // The source binder has left the store, so a move has nowhere to take the copies from.
        // They stay in the Tray as stuck.
        if (!from) {
            addCount(plan.stuck, row, qty);
            continue;
        }
        // The copies already lie in the target. They leave the Tray without a binder operation and
        // are later tallied as `already`.
        if (from == target) {
            addCount(plan.leaving, row, qty);
            continue;
        }
        Group &g = groupOf(moves, from, target);
        const qint64 found = _pickFrom(*from, *row, qty, g.picks);
        // A row can be split: if 3 are wanted and the binder holds 2, the step carries 2 and the
        // remaining 1 is stuck.
        if (found > 0)
            g.trayCounts.emplace_back(row, found);
        if (found < qty)
            addCount(plan.stuck, row, qty - found);
    }
    // groupOf creates the group before anything is picked, so a group may end up with no picks; it
    // gives no step.
    for (Group &g : moves) {
        if (!g.picks.empty())
            plan.steps.push_back({BinderMoveOp {g.from, g.to, std::move(g.picks)}, std::move(g.trayCounts)});
    }
    for (Group &g : files)
        plan.steps.push_back({BinderFileOp {g.to, std::move(g.fresh)}, std::move(g.trayCounts)});
    return plan;
}

TrayPlan planTrayTrash(const TrayRowList &rows, const BinderStore &store, const SourceOf &sourceOf)
{
    TrayPlan plan;
    std::vector<Group> removes;
    for (const auto &[row, qty] : rows) {
        if (!row || qty < 1)
            continue;
        const std::optional<QString> source = sourceOf(*row);
        // Copies without a source binder exist only in the Tray, so trashing them just means
        // leaving it.
        if (!source) {
            addCount(plan.leaving, row, qty);
            continue;
        }
        const std::shared_ptr<Binder> binder = binderById(store, *source);
        // Unlike in a move, these copies go into both lists: they leave the Tray, yet count as not
        // done because no binder gave them up. trayBatchCounts removes the overlap.
        if (!binder) {
            addCount(plan.leaving, row, qty);
            addCount(plan.stuck, row, qty);
            continue;
        }
        Group &g = groupOf(removes, binder, nullptr);
        const qint64 found = _pickFrom(*binder, *row, qty, g.picks);
        if (found > 0)
            g.trayCounts.emplace_back(row, found);
        // The shortfall leaves as well. For a row of 3 with 2 found, the step takes 2 and 1 goes
        // into both lists, so all 3 leave if the step is done.
        if (found < qty) {
            addCount(plan.leaving, row, qty - found);
            addCount(plan.stuck, row, qty - found);
        }
    }
    for (Group &g : removes) {
        if (!g.picks.empty())
            plan.steps.push_back({BinderRemoveOp {g.from, std::move(g.picks)}, std::move(g.trayCounts)});
    }
    return plan;
}

TrayCounts trayLeaving(const TrayPlan &plan, const std::vector<std::optional<BinderMoveRefusal>> &refusals)
{
    TrayCounts leaving = plan.leaving;
    // Maps a row to its index in `leaving`, not to an iterator, because the vector grows below.
    // Copies of one row from the plan and from several steps are thereby summed into one entry.
    QHash<const BinderEntry *, size_t> at;
    for (size_t i = 0; i < leaving.size(); ++i)
        at.insert(leaving[i].first.get(), i);
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        // A step beyond the end of `refusals` counts as done.
        if (i < refusals.size() && refusals[i])
            continue;
        for (const auto &[row, n] : plan.steps[i].trayCounts) {
            const auto it = at.constFind(row.get());
            if (it != at.constEnd()) {
                leaving[*it].second = binders::clampedSum(leaving[*it].second, n);
            } else {
                at.insert(row.get(), leaving.size());
                leaving.emplace_back(row, n);
            }
        }
    }
    return leaving;
}

QCoro::Task<BinderManyResult> runTrayBatch(BinderStore &store, CartService &tray, TrayPlan plan,
    std::function<void(const BinderManyResult &, const TrayTake &)> onDone, BinderList created)
{
    // The operations are copied, not moved, because the callback still needs the whole plan for
    // trayLeaving.
    std::vector<BinderOp> ops;
    ops.reserve(plan.steps.size());
    for (const TrayStep &step : plan.steps)
        ops.push_back(step.op);
    // Tells whether the callback ran, and so whether saves are on hold and `take` is filled. The
    // callback captures these locals by reference, which works because they live in the coroutine
    // frame until applyMany has been awaited.
    bool held = false;
    TrayTake take;
    const auto callback = [&](const BinderManyResult &result) {
        // The Tray waits for the binders: until they are on disk its file keeps the copies.
        tray.holdSaves();
        held = true;
        // Runs after holdSaves, so that removing the rows cannot write the Tray file before the
        // binders are saved.
        take = tray.take(trayLeaving(plan, result.refusals), false);
        if (onDone)
            onDone(result, take);
    };
    BinderManyResult result;
    std::exception_ptr error;
    try {
        auto applying = store.applyMany(std::move(ops), std::move(created), callback);
        result = co_await applying;
    } catch (...) {
        // A handler may not contain co_await, so the exception is kept and the recovery runs after
        // the block.
        error = std::current_exception();
    }
    if (error) {
        // Nothing reached the disk for the binders: the Tray gets its copies back before it is written.
        if (held) {
            tray.putBack(take);
            tray.releaseSaves();
        }
        auto saving = tray.save();
        co_await saving;
        std::rethrow_exception(error);
    }
    // The callback did not run, so nothing was taken and there is no hold to release.
    if (!held) {
        auto saving = tray.save();
        co_await saving;
        co_return result;
    }
    // Without an undo no binder changed, so there is no binder write to wait for.
    if (!result.undo || result.saved) {
        tray.releaseSaves();
        auto saving = tray.save();
        co_await saving;
        co_return result;
    }
    // The binders stand changed in memory only: the Tray is written after their next good save.
    Diag::log(u"cart: waiting for the binders' next save before writing the Tray"_s);
    // The listener needs its own id, which is known only once addSaveListener has returned; the
    // shared cell carries it in.
    auto handle = std::make_shared<qint64>(0);
    // The listener outlives this coroutine and keeps plain pointers, so the store and the Tray
    // must still exist when it fires.
    CartService *trayPtr = &tray;
    BinderStore *storePtr = &store;
    *handle = store.addSaveListener([trayPtr, storePtr, handle] {
        // Reading and clearing the id makes this work once: a further call finds 0 and returns, so
        // the hold is not released twice.
        const qint64 h = *handle;
        *handle = 0;
        if (h == 0)
            return;
        storePtr->removeSaveListener(h);
        trayPtr->releaseSaves();
        trayPtr->save();
    });
    co_return result;
}

std::pair<qint64, qint64> removeCartFromBinders(const BinderRows &rows, const BinderList &binders, bool dryRun)
{
    // Claims are gathered first and applied after the loops. Two Tray rows of the same card
    // therefore cannot count one copy twice, and a dry run reports the same numbers.
    PickMap picks;
    qint64 notFound = 0;
    qint64 removed = 0;
    for (const auto &trayRow : rows) {
        if (!trayRow)
            continue;
        qint64 wanted = trayRow->qty();
        const QString key = binders::entryKey(*trayRow);
        // A wanted 3 with one copy in each of two binders takes 1 and 1, leaving 1 not found: the
        // answer is (1, 2).
        for (const auto &binder : binders) {
            if (wanted < 1)
                break;
            for (const auto &row : binder->entriesFor(key)) {
                if (wanted < 1)
                    break;
                if (!cart::sameCartRow(*row, *trayRow))
                    continue;
                const qint64 available = row->qty() - countOf(picks, row.get());
                if (available < 1)
                    continue;
                const qint64 n = std::min(wanted, available);
                addCount(picks, row, n);
                wanted -= n;
                removed += n;
            }
        }
        notFound += std::max<qint64>(wanted, 0);
    }
    if (!dryRun) {
        for (const auto &[row, n] : picks)
            row->setQty(row->qty() - n);
        // Runs over each binder passed in, including those that gave up no copies.
        for (const auto &binder : binders)
            binder->removeEmpty();
    }
    return {notFound, removed};
}

}  // namespace cart

namespace cart_overlay {

TrayBatchCounts trayBatchCounts(const TrayPlan &plan, const std::vector<std::optional<BinderMoveRefusal>> &refusals,
    bool trash, const std::function<bool(const std::shared_ptr<Binder> &)> &inStore)
{
    // Copies in both lists, as a trash makes them, must count as stale and not also as done.
    qint64 overlap = 0;
    for (const auto &[row, n] : plan.stuck) {
        const qint64 leaving = cart::countOf(plan.leaving, row.get());
        if (leaving > 0)
            overlap += std::min(leaving, n);
    }
    qint64 leavingSum = 0;
    for (const auto &[row, n] : plan.leaving)
        leavingSum += n;
    qint64 stuckSum = 0;
    for (const auto &[row, n] : plan.stuck)
        stuckSum += n;
    TrayBatchCounts counts;
    // Leaving copies mean trashed in a trash, but already in place in a move.
    counts.done = trash ? leavingSum - overlap : 0;
    counts.already = trash ? 0 : leavingSum - overlap;
    counts.stale = stuckSum;
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        qint64 v = 0;
        for (const auto &[row, n] : plan.steps[i].trayCounts)
            v += n;
        const std::optional<BinderMoveRefusal> r = i < refusals.size() ? refusals[i] : std::nullopt;
        if (!r) {
            counts.done += v;
            continue;
        }
        std::shared_ptr<Binder> from;
        std::shared_ptr<Binder> to;
        if (const auto *move = std::get_if<BinderMoveOp>(&plan.steps[i].op)) {
            from = move->from;
            to = move->to;
        } else if (const auto *remove = std::get_if<BinderRemoveOp>(&plan.steps[i].op)) {
            from = remove->binder;
        } else if (const auto *file = std::get_if<BinderFileOp>(&plan.steps[i].op)) {
            to = file->binder;
        }
        // With no `inStore` given, each binder counts as absent.
        const auto absent = [&inStore](const std::shared_ptr<Binder> &b) { return !inStore || !inStore(b); };
        // A lost target is tested first and outranks the refusal's own reason. A trash has no
        // target, so its refused copies can only be stale or failed.
        if (to && absent(to))
            counts.gone += v;
        else if (*r == BinderMoveRefusal::stale || (*r == BinderMoveRefusal::missing && from && absent(from)))
            counts.stale += v;
        else
            counts.failed += v;
    }
    return counts;
}

QString trayBatchLine(const TrayBatchCounts &counts, const std::function<QString(qint64)> &doneLine,
    const QString &failWords, const QString &nothingLine, const QString &staleWords)
{
    QString line;
    if (counts.done > 0)
        line = doneLine(counts.done);
    else if (counts.already > 0)
        line = u"Already there"_s;
    else
        line = nothingLine;
    // Marks the end of the opening words, so the last test can tell whether a part was added.
    const qsizetype head = line.size();
    if (counts.already > 0 && counts.done > 0)
        line += u" · ×"_s + QString::number(counts.already) + u" already there"_s;
    if (counts.stale > 0)
        line += u" · ×"_s + QString::number(counts.stale) + u" not done: "_s + staleWords;
    if (counts.gone > 0)
        line += u" · ×"_s + QString::number(counts.gone) + u" not done: the binder they were going to is gone"_s;
    if (counts.failed > 0)
        line += u" · ×"_s + QString::number(counts.failed) + u" not done: "_s + failWords;
    // Only a bare opening without done copies gets the full stop: "Already there." but "Nothing
    // changed · ×2 not done: ...".
    if (counts.done == 0 && line.size() == head)
        line += u'.';
    return line;
}

QString trayUndoRefusalLine(BinderMoveUndoOutcome outcome, const std::shared_ptr<Binder> &binder)
{
    switch (outcome) {
    case BinderMoveUndoOutcome::spent:
        return u"Already undone."_s;
    case BinderMoveUndoOutcome::gone:
        return u"Can't undo: a binder it touched is no longer there."_s;
    // Takes each remaining outcome, such as an edited source or target. `restored` would land here
    // too, so call this only for an undo that was refused.
    default:
        return u"Can't undo: "_s + (binder ? binder->name() : u"a binder"_s)
            + u" was changed since, and undoing now would lose that."_s;
    }
}

}  // namespace cart_overlay
}  // namespace tandrel
