// Batches of binder operations: each operation checked at its own turn, one write-order wait before
// the batch, one save after it, and one undo record that takes every applied step back.
#include "app/binders/store/binder_store.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

void noteTouched(BinderList &touched, const std::shared_ptr<Binder> &binder)
{
    if (std::find(touched.begin(), touched.end(), binder) == touched.end())
        touched.push_back(binder);
}

bool fileable(const BinderEntry *row)
{
    return row != nullptr && row->qty() >= 1;
}

std::optional<BinderMoveRefusal> applyOne(
    BinderStore &store, const BinderOp &op, BinderManyUndo &undo, BinderList &touched)
{
    if (const auto *move = std::get_if<BinderMoveOp>(&op)) {
        if (const auto refusal = store.checkMove(move->from, move->to, move->picks))
            return refusal;
        auto record = store._moveNow(move->from, move->to, store._planPicks(move->from, move->picks).plan, false);
        if (!record)
            return BinderMoveRefusal::failed;
        undo.steps.push_back({std::move(record), nullptr, {}});
        noteTouched(touched, move->from);
        noteTouched(touched, move->to);
        return std::nullopt;
    }
    if (const auto *removal = std::get_if<BinderRemoveOp>(&op)) {
        const BinderStore::PlannedPicks planned = store._planPicks(removal->binder, removal->picks);
        if (planned.refusal)
            return planned.refusal;
        undo.steps.push_back({store._removeNow(removal->binder, planned.plan), nullptr, {}});
        noteTouched(touched, removal->binder);
        return std::nullopt;
    }
    const auto &filing = std::get<BinderFileOp>(op);
    if (!store.holds(filing.binder))
        return BinderMoveRefusal::missing;
    const auto &rows = filing.rows;
    if (std::none_of(rows.begin(), rows.end(), [](const auto &r) { return fileable(r.get()); }))
        return BinderMoveRefusal::empty;
    if (std::any_of(rows.begin(), rows.end(),
            [&filing](const auto &r) { return fileable(r.get()) && !filing.binder->accepts(r->game()); }))
        return BinderMoveRefusal::foreignRows;
    auto landing = store._fileNow(filing.binder, rows);
    if (!landing)
        return BinderMoveRefusal::failed;
    undo.steps.push_back({nullptr, filing.binder, std::move(*landing)});
    noteTouched(touched, filing.binder);
    return std::nullopt;
}

void runCallback(const std::function<void()> &callback)
{
    if (!callback)
        return;
    try {
        callback();
    } catch (...) {
        Diag::log(u"binders: a batch listener failed: "_s + errorText(std::current_exception()));
    }
}

}  // namespace

std::optional<RowLanding> BinderStore::_fileNow(const std::shared_ptr<Binder> &binder, const BinderRows &rows)
{
    const qint64 now = Clock::current().nowMs();
    RowLanding landing;
    try {
        for (const auto &row : rows) {
            if (!fileable(row.get()))
                continue;
            BinderEntry::CopyArgs args;
            args.fresh = true;
            args.qty = row->qty();
            auto copy = BinderEntry::copyOf(*row, args);
            copy->_ensureYourValue(now);
            binder->_land(copy, landing);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        binder->_unmergeIn(landing);
        Diag::log(u"binders: filing copies into \""_s + binder->name() + u"\" failed and was rolled back: "_s
            + errorText(error));
        return std::nullopt;
    }
    if (!landing.appended.empty())
        binder->_touch();
    binder->_bumpStoreOps();
    return landing;
}

QCoro::Task<BinderManyResult> BinderStore::applyMany(
    std::vector<BinderOp> ops, BinderList created, BinderManyCallback onResult)
{
    GainLoss pairs;
    for (const BinderOp &op : ops) {
        const auto *move = std::get_if<BinderMoveOp>(&op);
        if (move != nullptr && !checkMove(move->from, move->to, move->picks))
            pairs.emplace_back(move->to, move->from);
    }
    if (!pairs.empty() && _wouldLoop(pairs)) {
        auto settling = _settleLoops(pairs);
        co_await settling;
    }

    BinderManyResult result;
    auto undo = std::make_shared<BinderManyUndo>();
    BinderList touched;
    for (const BinderOp &op : ops)
        result.refusals.push_back(applyOne(*this, op, *undo, touched));
    if (undo->steps.empty()) {
        runCallback([&] {
            if (onResult)
                onResult(result);
        });
        co_return result;
    }
    for (const auto &binder : touched)
        undo->edits.emplace_back(binder, binder->edits());
    undo->created = created;
    result.undo = undo;
    runCallback([&] {
        if (onResult)
            onResult(result);
    });
    _mergeChanged();
    auto saving = save();
    result.saved = co_await saving;
    co_return result;
}

std::optional<BinderManyUndoAnswer> BinderStore::_manyRefusal(const BinderManyUndo &undo) const
{
    if (undo.done || undo.busy)
        return BinderManyUndoAnswer {nullptr, BinderMoveUndoOutcome::spent};
    for (const auto &[binder, edits] : undo.edits) {
        if (!holds(binder))
            return BinderManyUndoAnswer {binder, BinderMoveUndoOutcome::gone};
        if (binder->edits() != edits)
            return BinderManyUndoAnswer {binder, BinderMoveUndoOutcome::destEdited};
    }
    return std::nullopt;
}

namespace {

void undoSteps(BinderStore &store, BinderManyUndo &undo)
{
    undo.done = true;
    for (auto it = undo.steps.rbegin(); it != undo.steps.rend(); ++it) {
        if (it->move) {
            store._undoNow(*it->move);
        } else {
            it->binder->_unmergeIn(it->landing);
            it->binder->_bumpStoreOps();
        }
    }
    for (const auto &binder : undo.created) {
        if (binder->entries().empty() && store.holds(binder)) {
            store.remove(binder);
            Binder::_raiseGlobalStamp();
        }
    }
}

}  // namespace

QCoro::Task<BinderManyUndoAnswer> BinderStore::undoMany(
    std::shared_ptr<BinderManyUndo> undo, std::function<void()> onUndone)
{
    if (const auto refusal = _manyRefusal(*undo))
        co_return BinderManyUndoAnswer(*refusal);
    GainLoss pairs;
    for (const auto &step : undo->steps) {
        if (step.move && step.move->dest)
            pairs.emplace_back(step.move->source, step.move->dest);
    }
    if (!pairs.empty() && _wouldLoop(pairs)) {
        struct Busy {
            BinderManyUndo &undo;
            ~Busy() { undo.busy = false; }
        };
        {
            undo->busy = true;
            const Busy clear {*undo};
            auto settling = _settleLoops(pairs);
            co_await settling;
        }
        if (const auto refusal = _manyRefusal(*undo))
            co_return BinderManyUndoAnswer(*refusal);
    }
    undoSteps(*this, *undo);
    runCallback(onUndone);
    _mergeChanged();
    auto saving = save();
    co_await saving;
    co_return BinderManyUndoAnswer {nullptr, BinderMoveUndoOutcome::restored};
}

}  // namespace tandrel
