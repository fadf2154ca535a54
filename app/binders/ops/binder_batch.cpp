// Batches of binder operations: each operation checked at its own turn, one write-order wait before
// the batch, one save after it, and one undo record that takes every applied step back.
#include "app/binders/store/binder_store.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <array>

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

// ---------------------------------------------------------------- preparing a batch's step

// The longest the preparation of a batch keeps the event loop waiting between two turns.
constexpr qint64 kPrepSliceMs = 4;

qsizetype &prepSliceRows()
{
    static qsizetype rows = 0;
    return rows;
}

// The turns of a preparation: due once the slice is spent (or, for tests, after so many rows).
class PrepTurns {
public:
    PrepTurns() { _slice.start(); }
    bool due() { return _slice.elapsed() >= kPrepSliceMs || (_everyRows > 0 && ++_sinceTurn >= _everyRows); }
    QCoro::Task<void> yielded()
    {
        co_await binders::yieldToLoop();
        _slice.restart();
        _sinceTurn = 0;
    }

private:
    const qsizetype _everyRows = prepSliceRows();
    qsizetype _sinceTurn = 0;
    QElapsedTimer _slice;
};

// Every change of the binders' rows, their counters or the destination's key index since now makes
// this answer true (a row changes only through its binder's counters).
std::function<bool()> movedSince(const std::shared_ptr<Binder> &a, const std::shared_ptr<Binder> &b)
{
    struct Seen {
        std::weak_ptr<Binder> binder;
        qint64 edits, values, paid, ops;
        size_t rows;
        bool indexed;
    };
    const auto seen = [](const std::shared_ptr<Binder> &x) {
        return x ? Seen {x, x->edits(), x->valueEdits(), x->paidEdits(), x->storeOps(), x->entries().size(),
                   x->_indexBuilt()}
                 : Seen {{}, 0, 0, 0, 0, 0, false};
    };
    return [was = std::array<Seen, 2> {seen(a), seen(b)}, present = std::array<bool, 2> {a != nullptr, b != nullptr}] {
        for (size_t i = 0; i < 2; ++i) {
            if (!present[i])
                continue;
            const auto x = was[i].binder.lock();
            if (!x || x->edits() != was[i].edits || x->valueEdits() != was[i].values || x->paidEdits() != was[i].paid
                || x->storeOps() != was[i].ops || x->entries().size() != was[i].rows
                || x->_indexBuilt() != was[i].indexed)
                return true;
        }
        return false;
    };
}

// Room for so many rows in the binder's list and key index, so a step does not regrow them; a binder
// without its index yet is left as it is (building one is no part of making ready).
void roomFor(Binder &binder, size_t rows)
{
    if (binder._indexBuilt())
        binder._reserveRows(static_cast<qsizetype>(rows));
}

// The source's rows without those of the plan that leave whole, a slice at a time. False when a turn
// saw a change.
QCoro::Task<bool> keptRowsBeside(const Binder &source, const PickPlan &plan, PrepTurns &turns, MovePrep &prep)
{
    QSet<const BinderEntry *> whole;
    for (const PickedRow &p : plan) {
        if (p.count == p.row->qty())
            whole.insert(p.row.get());
    }
    const auto &rows = source.entries();
    prep.sourceRows.reserve(rows.size() - static_cast<size_t>(whole.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        if (turns.due()) {
            co_await turns.yielded();
            if (prep.moved())
                co_return false;
        }
        if (!whole.contains(rows[i].get()))
            prep.sourceRows.push_back(rows[i]);
    }
    co_return true;
}

// A move or removal of the batch made ready (none: the step does it all, as for a refused op or a
// change while it was being made ready).
QCoro::Task<std::optional<MovePrep>> prepareOp(BinderStore &store, const BinderOp &op, PrepTurns &turns)
{
    const auto *move = std::get_if<BinderMoveOp>(&op);
    const auto *removal = std::get_if<BinderRemoveOp>(&op);
    if (move == nullptr && removal == nullptr)
        co_return std::nullopt;
    const std::shared_ptr<Binder> from = move ? move->from : removal->binder;
    const std::shared_ptr<Binder> to = move ? move->to : nullptr;
    if (move ? store.checkMove(from, to, move->picks).has_value() : !store.holds(from))
        co_return std::nullopt;
    MovePrep prep;
    prep.moved = movedSince(from, to);
    BinderStore::PlannedPicks planned = store._planPicks(from, move ? move->picks : removal->picks);
    if (planned.refusal)
        co_return std::nullopt;
    prep.plan = std::move(planned.plan);
    if (move) {
        const qint64 now = Clock::current().nowMs();
        for (const PickedRow &p : prep.plan) {
            if (turns.due()) {
                co_await turns.yielded();
                if (prep.moved())
                    co_return std::nullopt;
            }
            // A copy that cannot be made here fails in the step too, which rolls the move back and says so.
            bool failed = false;
            try {
                auto made = binders::movedCopy(p, now);
                prep.keys.push_back(binders::entryKey(*made.copy));
                prep.copies.push_back(std::move(made.copy));
                prep.kept.push_back(made.kept);
            } catch (...) {
                failed = true;
            }
            if (failed)
                co_return std::nullopt;
        }
    }
    auto keeping = keptRowsBeside(*from, prep.plan, turns, prep);
    if (!co_await std::move(keeping))
        co_return std::nullopt;
    // Room for the copies, so the step does not regrow the destination's list and key index.
    if (to)
        roomFor(*to, to->entries().size() + prep.copies.size());
    co_return prep;
}

// The undo of one move or removal made ready; none as for prepareOp.
QCoro::Task<std::optional<MoveUndoPrep>> prepareUndo(const BinderMoveUndo &step, PrepTurns &turns)
{
    // A change within one binder (a change of print) has one row list to make: it is not made ready.
    if (step.dest == step.source)
        co_return std::nullopt;
    MoveUndoPrep prep;
    prep.moved = movedSince(step.source, step.dest);
    if (step.dest && step.landing && !step.landing->appended.empty()) {
        QSet<const BinderEntry *> landed;
        for (const auto &row : step.landing->appended)
            landed.insert(row.get());
        BinderRows rows;
        const auto &held = step.dest->entries();
        rows.reserve(held.size());
        for (size_t i = 0; i < held.size(); ++i) {
            if (turns.due()) {
                co_await turns.yielded();
                if (prep.moved())
                    co_return std::nullopt;
            }
            if (!landed.contains(held[i].get()))
                rows.push_back(held[i]);
        }
        prep.destRows = std::move(rows);
        for (const auto &row : step.landing->appended) {
            if (turns.due()) {
                co_await turns.yielded();
                if (prep.moved())
                    co_return std::nullopt;
            }
            prep.landedKeys.push_back(binders::entryKey(*row));
        }
    }
    const auto &held = step.source->entries();
    prep.sourceRows.reserve(held.size() + step.taken.size());
    for (size_t i = 0; i < held.size(); ++i) {
        if (turns.due()) {
            co_await turns.yielded();
            if (prep.moved())
                co_return std::nullopt;
        }
        prep.sourceRows.push_back(held[i]);
    }
    binders::putBackTaken(prep.sourceRows, step.taken);
    for (const auto &[index, row] : step.taken) {
        if (turns.due()) {
            co_await turns.yielded();
            if (prep.moved())
                co_return std::nullopt;
        }
        prep.takenKeys.push_back(binders::entryKey(*row));
    }
    // Room for the rows coming back, so the step does not regrow the key index.
    roomFor(*step.source, prep.sourceRows.size());
    co_return prep;
}

std::optional<BinderMoveRefusal> applyOne(
    BinderStore &store, const BinderOp &op, std::optional<MovePrep> &prep, BinderManyUndo &undo, BinderList &touched)
{
    // Made ready while the binders stood as they stand now, and both still in the store: the checks it
    // passed still hold.
    const auto inStore = [&store, &op] {
        if (const auto *move = std::get_if<BinderMoveOp>(&op))
            return store.holds(move->from) && store.holds(move->to);
        return store.holds(std::get<BinderRemoveOp>(op).binder);
    };
    MovePrep *ready = prep && !prep->moved() && inStore() ? &*prep : nullptr;
    if (const auto *move = std::get_if<BinderMoveOp>(&op)) {
        if (ready == nullptr) {
            if (const auto refusal = store.checkMove(move->from, move->to, move->picks))
                return refusal;
        }
        auto record = ready
            ? store._moveNow(move->from, move->to, ready->plan, false, ready)
            : store._moveNow(move->from, move->to, store._planPicks(move->from, move->picks).plan, false);
        if (!record)
            return BinderMoveRefusal::failed;
        undo.steps.push_back({std::move(record), nullptr, {}});
        noteTouched(touched, move->from);
        noteTouched(touched, move->to);
        return std::nullopt;
    }
    if (const auto *removal = std::get_if<BinderRemoveOp>(&op)) {
        if (ready) {
            undo.steps.push_back({store._removeNow(removal->binder, ready->plan, ready), nullptr, {}});
            noteTouched(touched, removal->binder);
            return std::nullopt;
        }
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

void binders::_setBatchPrepSliceRows(qsizetype rows)
{
    prepSliceRows() = std::max<qsizetype>(0, rows);
}

QCoro::Task<std::optional<MovePrep>> binders::prepareOne(BinderStore &store, BinderOp op)
{
    PrepTurns turns;
    auto preparing = prepareOp(store, op, turns);
    co_return co_await std::move(preparing);
}

QCoro::Task<std::optional<MoveUndoPrep>> binders::prepareUndoOne(std::shared_ptr<BinderMoveUndo> undo)
{
    PrepTurns turns;
    auto preparing = prepareUndo(*undo, turns);
    co_return co_await std::move(preparing);
}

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
    // The copies and row lists are made a slice at a time first, so the step that changes the binders
    // (all in one turn, as readers and saves must see a batch whole or not at all) stays short.
    std::vector<std::optional<MovePrep>> preps;
    PrepTurns turns;
    for (const BinderOp &op : ops) {
        auto preparing = prepareOp(*this, op, turns);
        preps.push_back(co_await std::move(preparing));
    }
    GainLoss pairs;
    for (size_t i = 0; i < ops.size(); ++i) {
        const auto *move = std::get_if<BinderMoveOp>(&ops[i]);
        if (move != nullptr && (preps[i] || !checkMove(move->from, move->to, move->picks)))
            pairs.emplace_back(move->to, move->from);
    }
    if (!pairs.empty() && _wouldLoop(pairs)) {
        auto settling = _settleLoops(pairs);
        co_await settling;
    }

    BinderManyResult result;
    auto undo = std::make_shared<BinderManyUndo>();
    BinderList touched;
    for (size_t i = 0; i < ops.size(); ++i)
        result.refusals.push_back(applyOne(*this, ops[i], preps[i], *undo, touched));
    preps.clear();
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
    // The save's first slice goes to the next turn: this one held the whole step already.
    co_await binders::yieldToLoop();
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

void undoSteps(BinderStore &store, BinderManyUndo &undo, std::vector<std::optional<MoveUndoPrep>> &preps)
{
    undo.done = true;
    for (size_t i = undo.steps.size(); i-- > 0;) {
        const auto it = undo.steps.begin() + static_cast<std::ptrdiff_t>(i);
        if (it->move) {
            std::optional<MoveUndoPrep> &prep = preps[i];
            store._undoNow(*it->move, prep && !prep->moved() ? &*prep : nullptr);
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
    struct Busy {
        BinderManyUndo &undo;
        ~Busy() { undo.busy = false; }
    };
    // Made ready a slice at a time, as for the batch itself; a second undo meanwhile is spent.
    std::vector<std::optional<MoveUndoPrep>> preps;
    {
        undo->busy = true;
        const Busy clear {*undo};
        PrepTurns turns;
        for (const auto &step : undo->steps) {
            if (!step.move) {
                preps.emplace_back();
                continue;
            }
            auto preparing = prepareUndo(*step.move, turns);
            preps.push_back(co_await std::move(preparing));
        }
    }
    if (const auto refusal = _manyRefusal(*undo))
        co_return BinderManyUndoAnswer(*refusal);
    GainLoss pairs;
    for (const auto &step : undo->steps) {
        if (step.move && step.move->dest)
            pairs.emplace_back(step.move->source, step.move->dest);
    }
    if (!pairs.empty() && _wouldLoop(pairs)) {
        {
            undo->busy = true;
            const Busy clear {*undo};
            auto settling = _settleLoops(pairs);
            co_await settling;
        }
        if (const auto refusal = _manyRefusal(*undo))
            co_return BinderManyUndoAnswer(*refusal);
    }
    undoSteps(*this, *undo, preps);
    preps.clear();
    runCallback(onUndone);
    _mergeChanged();
    co_await binders::yieldToLoop();
    auto saving = save();
    co_await saving;
    co_return BinderManyUndoAnswer {nullptr, BinderMoveUndoOutcome::restored};
}

}  // namespace tandrel
