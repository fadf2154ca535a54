// The card moves at size, between two binders of 50,000 rows each: a dragged pile of 2,000 Tray rows
// (5,000 copies) moved as one Tray batch and undone, the same picks moved and undone as one tile's move,
// and the destinations of a pile over 500 binders. Each reports its time, the longest UI-thread step of
// the flow, the longest stretch the event loop went without a turn (saves included) and the peak memory;
// CARD_MOVE_BENCH_STEPS=1 prints every step's time as well. A batch and its undo make their copies and
// row lists ready over several turns and change the binders in a later one: that turn is counted by the
// longest stretch, the caller's step only by the step times.
#include "app/binders/rules/card_move_rules.h"
#include "app/market/cart/card_pile.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

constexpr int kBinderRows = 50000;
constexpr int kPileRows = 2000;

QString benchRoot()
{
    const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    return base;
}

double peakMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

BinderStore::DataDir folderOf(const QString &path)
{
    return [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
}

std::shared_ptr<BinderEntry> row(int i, qint64 qty)
{
    const QString n = QString::number(i);
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1'700'000'000'000;
    return std::make_shared<BinderEntry>(CardResult(u"Card name "_s + n, u"SET"_s, u"Set name"_s, n, u"id-"_s + n, {},
                                             u"binder"_s, u"https://img.example/"_s + n, std::nullopt),
        u"mtg"_s, 0.25 + i % 100, init);
}

// Two saved binders of 50k rows; the first 2,000 rows of Bulk hold 5,000 copies (3 and 2 by turns).
struct Collection {
    QTemporaryDir dir {benchRoot() + u"/card-move-XXXXXX"_s};
    BinderStore store {folderOf(dir.path())};
    CartService tray {folderOf(dir.path())};
    std::shared_ptr<Binder> bulk;
    std::shared_ptr<Binder> trade;
    PickMap picks;

    Collection()
    {
        QCoro::waitFor(store.load());
        QCoro::waitFor(tray.load());
        BinderRows a;
        BinderRows b;
        a.reserve(kBinderRows);
        b.reserve(kBinderRows);
        for (int i = 0; i < kBinderRows; ++i) {
            a.push_back(row(i, i < kPileRows ? (i % 2 ? 2 : 3) : 1));
            b.push_back(row(kBinderRows + i, 1));
        }
        bulk = std::make_shared<Binder>(u"bulk"_s, u"Bulk"_s, a);
        trade = std::make_shared<Binder>(u"trade"_s, u"Trade"_s, b);
        store._setBinders({bulk, trade});
        QCoro::waitFor(store.save());
        for (int i = 0; i < kPileRows; ++i)
            picks.emplace_back(bulk->entries()[static_cast<size_t>(i)], bulk->entries()[static_cast<size_t>(i)]->qty());
    }
};

// The longest of the flow's UI-thread steps, each timed on its own.
struct Steps {
    QElapsedTimer clock;
    qint64 longestUs = 0;
    void begin() { clock.restart(); }
    void end()
    {
        const qint64 us = clock.nsecsElapsed() / 1000;
        longestUs = std::max(longestUs, us);
        if (qEnvironmentVariableIsSet("CARD_MOVE_BENCH_STEPS"))
            std::fprintf(stderr, "step %lld us\n", static_cast<long long>(us));
    }
};

// The flow's first step: the two binders' row indexes, built a slice at a time.
void warm(Steps &steps, const std::shared_ptr<Binder> &destination, const std::shared_ptr<Binder> &source)
{
    for (const auto &binder : {destination, source}) {
        steps.begin();
        auto warming = card_move::warmRowIndex(binder);
        steps.end();
        QCoro::waitFor(std::move(warming));
    }
}

void report(benchmark::State &state, const test::LoopGapMeter &gaps, const Steps &steps)
{
    state.counters["longest_step_ms"] = double(steps.longestUs) / 1000.0;
    state.counters["longest_stall_ms"] = double(gaps.longestGapMs());
    state.counters["peak_mb"] = peakMb();
}

// The pile: the indexes warmed, its batch and plan, the store's batch with the Tray's take and the source's upkeep, the
// line's counts, then the whole batch undone.
void BM_PileMoveAndUndo(benchmark::State &state)
{
    test::LoopGapMeter gaps;
    Steps steps;
    for (auto _ : state) {
        state.PauseTiming();
        Collection c;
        c.tray.addFromBinder(*c.bulk, c.picks);
        QCoro::waitFor(c.tray.saved());
        const BinderRows pile = c.tray.rows();
        state.ResumeTiming();
        gaps.start();
        warm(steps, c.trade, c.bulk);
        steps.begin();
        const cart::TrayRowList batch = card_move::pileBatch(c.tray, *c.bulk, pile);
        const TrayPlan plan = cart::planTrayMove(
            batch, {{u"mtg"_s, c.trade}}, c.store, [&c](const BinderEntry &r) { return c.tray.sourceOf(r); });
        steps.end();
        TrayTake take;
        // The store's batch runs its operations and the Tray's take at once; its saves come after.
        steps.begin();
        auto moving = cart::runTrayBatch(c.store, c.tray, plan, [&](const BinderManyResult &, const TrayTake &t) {
            take = t.followedBy(c.tray.reconcile(*c.bulk, false));
        });
        steps.end();
        const BinderManyResult result = QCoro::waitFor(std::move(moving));
        steps.begin();
        const TrayBatchCounts counts = cart_overlay::trayBatchCounts(
            plan, result.refusals, false, [&c](const std::shared_ptr<Binder> &b) { return c.store.holds(b); });
        steps.end();
        benchmark::DoNotOptimize(counts.done);
        if (counts.done != 5000)
            state.SkipWithError("the pile did not move whole");
        QCoro::waitFor(c.tray.saved());
        bool restored = false;
        steps.begin();
        auto undoing = c.store.undoMany(result.undo, [&] {
            c.tray.putBack(take);
            restored = true;
        });
        steps.end();
        QCoro::waitFor(std::move(undoing));
        QCoro::waitFor(c.tray.saved());
        gaps.stop();
        if (!restored || c.bulk->cardCount() != kBinderRows - kPileRows + 5000)
            state.SkipWithError("the undo did not put the pile back");
    }
    state.SetItemsProcessed(state.iterations() * 5000);
    report(state, gaps, steps);
}
BENCHMARK(BM_PileMoveAndUndo)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same 5,000 copies as one tile's move (the store's move, the Tray's upkeep, the line) and its undo.
void BM_PicksMoveAndUndo(benchmark::State &state)
{
    test::LoopGapMeter gaps;
    Steps steps;
    for (auto _ : state) {
        state.PauseTiming();
        Collection c;
        const BinderRows tile = [&c] {
            BinderRows rows;
            for (const auto &[r, n] : c.picks)
                rows.push_back(r);
            return rows;
        }();
        state.ResumeTiming();
        gaps.start();
        steps.begin();
        const card_move::HowManyCounts counts(card_move::cardCopies(tile));
        const PickMap picks = counts.picks();
        benchmark::DoNotOptimize(card_move::howManyTotalLine(counts.totals()));
        steps.end();
        warm(steps, c.trade, c.bulk);
        steps.begin();
        auto moving = c.store.moveRows(c.bulk, c.trade, picks);
        steps.end();
        const BinderMoveResult moved = QCoro::waitFor(std::move(moving));
        if (!moved.undo || moved.undo->copies != 5000)
            state.SkipWithError("the picks did not move whole");
        steps.begin();
        const TrayTake take = c.tray.reconcile(*c.bulk);
        benchmark::DoNotOptimize(card_move::movedLine(moved.undo->copies, *c.trade));
        steps.end();
        steps.begin();
        auto undoing = c.store.undoMove(moved.undo);
        steps.end();
        const BinderMoveUndoOutcome outcome = QCoro::waitFor(std::move(undoing));
        benchmark::DoNotOptimize(take.isEmpty());
        gaps.stop();
        if (outcome != BinderMoveUndoOutcome::restored)
            state.SkipWithError("the undo did not run");
    }
    state.SetItemsProcessed(state.iterations() * 5000);
    report(state, gaps, steps);
}
BENCHMARK(BM_PicksMoveAndUndo)->Unit(benchmark::kMillisecond)->Iterations(1);

// The drag rail's and the picker's binders for a 2,000-row pile over 500 binders of three games.
void BM_Destinations(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + u"/card-move-XXXXXX"_s);
    BinderStore store(folderOf(dir.path()));
    QCoro::waitFor(store.load());
    BinderList list;
    const QString games[] = {u"mtg"_s, u"pokemon"_s, u"lorcana"_s};
    for (int b = 0; b < 500; ++b)
        list.push_back(std::make_shared<Binder>(
            u"b"_s + QString::number(b), u"Binder "_s + QString::number(b), BinderRows {}, games[b % 3]));
    store._setBinders(list);
    BinderRows pile;
    for (int i = 0; i < kPileRows; ++i)
        pile.push_back(row(i, 1 + i % 3));
    test::LoopGapMeter gaps;
    Steps steps;
    qint64 found = 0;
    for (auto _ : state) {
        gaps.start();
        steps.begin();
        found = static_cast<qint64>(card_move::cardMoveDestinations(store, list.front(), pile).size());
        steps.end();
        gaps.stop();
    }
    state.counters["destinations"] = double(found);
    report(state, gaps, steps);
}
BENCHMARK(BM_Destinations)->Unit(benchmark::kMicrosecond);

}  // namespace
