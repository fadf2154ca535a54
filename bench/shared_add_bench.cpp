// Copying a followed shared binder of 10,000 rows into a new binder: the rows looked up and copied
// (the event loop served every 1000 rows), the store's add and its save. Prints the time per row, the
// longest stall of the UI thread's event loop meanwhile and the peak memory.
#include "app/binders/store/binder_store.h"
#include "app/collection/tab/shared_add.h"
#include "tests/support/loop_gaps.h"
#include "tests/support/test_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

// Times copying a shared binder into a new one and saving it, for two games at 1,000 and 10,000
// rows. bigShare builds the source once per run; each pass then gives copyAndSave an empty store
// in a fresh folder and watches the event loop while it runs. Only the mtg run supplies a card
// lookup; the other passes an empty one. main creates the QApplication before running the
// benchmarks, because the waits and the gap meter depend on an event loop.
double peakMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

SharedCopyPtr bigShare(const QString &game, int rows)
{
    auto copy = std::make_shared<SharedCopy>();
    copy->code = u"BENCH"_s + game.left(3).toUpper();
    copy->name = u"Big "_s + game;
    copy->game = game;
    std::vector<SharedRow> list;
    list.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i) {
        SharedRow row;
        // Each set holds 300 cards, so row 650 becomes set s2, number 51, id s2-51, and no two
        // rows share an id.
        row.set = u"s"_s + QString::number(i / 300);
        row.cn = QString::number(i % 300 + 1);
        row.id = row.set + u"-"_s + row.cn;
        row.name = u"Card "_s + QString::number(i);
        row.setName = u"Set "_s + row.set;
        row.qty = 1 + i % 3;
        row.price = 0.25 + (i % 50) * 0.1;
        row.finish = i % 7 == 0 ? u"foil"_s : u"nonfoil"_s;
        list.push_back(std::move(row));
    }
    copy->rows = std::make_shared<const std::vector<SharedRow>>(std::move(list));
    return copy;
}

// The loaded Magic index as the scanner installs it: every printing found by set and number.
shared_add::MagicResolve benchLookup()
{
    // Answers each query with a card whose id matches the one bigShare gave the row: s2 and 51
    // make s2-51. Nothing is searched, so the figures include no index search.
    return [](const QString &set, const QString &cn, const QString &lang) -> std::optional<CardResult> {
        return CardResult(u"Card "_s + cn, set, u"Set "_s + set, cn, set + u"-"_s + cn, {}, u"mtg"_s, std::nullopt,
            std::nullopt, CardResult::defaultFinishes(), lang);
    };
}

// copy and lookup are taken by value so the coroutine owns them while suspended; store is a
// reference and must outlive the task. The result is true only if the add returned an undo and was
// also saved.
QCoro::Task<bool> copyAndSave(BinderStore &store, SharedCopyPtr copy, shared_add::MagicResolve lookup)
{
    auto copying = shared_add::sharedRowsForAdd(copy, std::move(lookup), {});
    std::shared_ptr<Binder> rows = co_await std::move(copying);
    std::shared_ptr<Binder> into = store.create(copy->name, copy->game);
    auto adding = store.addShared(rows, into, true);
    const BinderMergeResult result = co_await std::move(adding);
    co_return result.undo &&result.saved;
}

void BM_SharedAdd(benchmark::State &state, const QString &game)
{
    const int count = int(state.range(0));
    const SharedCopyPtr copy = bigShare(game, count);
    const shared_add::MagicResolve lookup = game == u"mtg"_s ? benchLookup() : shared_add::MagicResolve {};
    test::LoopGapMeter gaps;
    qint64 longest = 0;
    qint64 totalNs = 0;
    qint64 runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the store, so it is destroyed after the store that uses its path.
        test::TempDir data;
        BinderStore store([path = data.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; });
        QCoro::waitFor(store.load());
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        gaps.start();
        const bool ok = QCoro::waitFor(copyAndSave(store, copy, lookup));
        gaps.stop();
        totalNs += clock.nsecsElapsed();
        ++runs;
        longest = std::max(longest, gaps.longestGapMs());
        if (!ok)
            state.SkipWithError("the add or its save failed");
        state.PauseTiming();
        // Runs events still queued by the add while the store exists and the timer is paused, so
        // they don't count towards this pass.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(count);
    // Three runs taking 60,000,000 ns in total over 1,000 rows give 60,000 / 3 / 1,000 = 20 µs per
    // row. With no completed run the counter is 0, which avoids dividing by zero.
    state.counters["us_per_row"] = runs ? double(totalNs) / 1000.0 / double(runs) / double(count) : 0;
    state.counters["longest_stall_ms"] = double(longest);
    // A flag, not a count: a longest gap of 16 ms gives 0 and 17 ms gives 1, however many gaps
    // there were.
    state.counters["stalls_over_16ms"] = longest > 16 ? 1 : 0;
    state.counters["peak_mb"] = peakMb();
}
BENCHMARK_CAPTURE(BM_SharedAdd, mtg, u"mtg"_s)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SharedAdd, pokemon, u"pokemon"_s)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
