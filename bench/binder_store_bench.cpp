// Loading and saving 100k binder rows, in one binder and in 200, with every binder changed or none,
// loading one binder of 1M rows, one row changed in a binder of 10k, 100k and 1M rows, and the Your
// Value backfill of 100k rows without one: the time of each and the longest stretch the event loop went without a turn.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_backfill.h"
#include "app/binders/store/binder_store.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <malloc.h>
#include <sys/resource.h>

#include <memory>

namespace {

using namespace Qt::Literals::StringLiterals;
using tandrel::Binder;
using tandrel::BinderEntry;
using tandrel::BinderList;
using tandrel::BinderStore;

constexpr int kRows = 100000;

QString benchRoot()
{
    const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    return base;
}

BinderList makeBinders(int binders, bool valued = true, int total = kRows)
{
    BinderList list;
    const int per = total / binders;
    for (int b = 0; b < binders; ++b) {
        tandrel::BinderRows rows;
        rows.reserve(static_cast<size_t>(per));
        for (int i = 0; i < per; ++i) {
            const QString n = QString::number(b * per + i);
            tandrel::BinderEntryInit init;
            init.qty = 1 + i % 4;
            if (valued) {
                init.yourValueCents = 100 + i;
                init.yourValueAt = 1'700'000'000'000;
            }
            rows.push_back(std::make_shared<BinderEntry>(
                tandrel::CardResult(u"Card name "_s + n, u"SET"_s, u"Set name"_s, n, u"id-"_s + n, {}, u"binder"_s,
                    u"https://img.example/"_s + n, std::nullopt),
                u"mtg"_s, 0.25 + i % 100, init));
        }
        tandrel::BinderInit init;
        init.entries = std::move(rows);
        list.push_back(std::make_shared<Binder>(u"b"_s + QString::number(b), u"Binder "_s + QString::number(b), init));
    }
    return list;
}

std::unique_ptr<BinderStore> storeOn(const QString &data)
{
    return std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
}

// Lets the tasks of the last run end and hands freed memory back, outside the measured time: after
// 100k rows are freed, the allocator's next larger request sorts all of those small blocks at once,
// and that pause belongs to the free, not to the work measured next.
void settleHeap()
{
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(20)));
    ::malloc_trim(0);
}

// Tasks start when made, so the task is made after the meter starts.
template <typename Make> auto timed(benchmark::State &state, Make make, qint64 &longestGap)
{
    tandrel::test::LoopGapMeter meter;
    meter.start();
    auto value = QCoro::waitFor(make());
    meter.stop();
    longestGap = std::max(longestGap, meter.longestGapMs());
    state.SetIterationTime(static_cast<double>(meter.totalMs()) / 1000.0);
    return value;
}

void BM_Save(benchmark::State &state)
{
    const int binders = static_cast<int>(state.range(0));
    const bool changed = state.range(1) != 0;
    QTemporaryDir dir(benchRoot() + u"/binder-bench-XXXXXX"_s);
    auto store = storeOn(dir.path());
    QCoro::waitFor(store->load());
    store->_setBinders(makeBinders(binders));
    QCoro::waitFor(store->save());
    settleHeap();
    qint64 gap = 0;
    for (auto _ : state) {
        if (changed) {
            for (const auto &b : store->binders())
                b->_touch();
        }
        if (!timed(
                state, [&store] { return store->save(); }, gap))
            state.SkipWithError("the save failed");
    }
    state.counters["longest_stall_ms"] = static_cast<double>(gap);
    state.counters["rows"] = kRows;
}

void BM_Load(benchmark::State &state)
{
    const int binders = static_cast<int>(state.range(0));
    const int total = static_cast<int>(state.range(1));
    QTemporaryDir dir(benchRoot() + u"/binder-bench-XXXXXX"_s);
    {
        auto store = storeOn(dir.path());
        QCoro::waitFor(store->load());
        store->_setBinders(makeBinders(binders, true, total));
        QCoro::waitFor(store->save());
    }
    settleHeap();
    qint64 gap = 0;
    for (auto _ : state) {
        {
            auto store = storeOn(dir.path());
            timed(
                state, [&store] { return store->load(); }, gap);
            if (store->binders().size() != static_cast<size_t>(binders))
                state.SkipWithError("the load lost binders");
        }
        settleHeap();
    }
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["longest_stall_ms"] = static_cast<double>(gap);
    state.counters["rows"] = total;
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A backfill run as its timer starts it: every row valued from a live price, saved batch by batch.
// With "saving:0" every save finds no data folder and stops before its first file, so the figure is
// the valuing alone (the saves' own stall is BM_Save's).
void BM_Backfill(benchmark::State &state)
{
    const int binders = static_cast<int>(state.range(0));
    const bool saving = state.range(1) != 0;
    QTemporaryDir dir(benchRoot() + u"/binder-bench-XXXXXX"_s);
    const QString data = dir.path();
    auto folderless = std::make_shared<bool>(false);
    auto store = std::make_unique<BinderStore>([data, folderless]() -> QCoro::Task<std::optional<QString>> {
        if (*folderless)
            co_return std::nullopt;
        co_return data;
    });
    QCoro::waitFor(store->load());
    tandrel::BinderPrices::setLookup(
        [](const QString &, const QString &id, const QString &, const QString &, const QString &, const QString &,
            const QString &,
            const QString &) -> std::optional<double> { return 0.10 + static_cast<double>(id.size() % 7); });
    qint64 gap = 0;
    qint64 valued = 0;
    int saves = 0;
    store->addSaveListener([&saves] { ++saves; });
    for (auto _ : state) {
        store->_setBinders(makeBinders(binders, false));
        QCoro::waitFor(store->save());
        saves = 0;
        settleHeap();
        *folderless = !saving;
        valued = timed(
            state, [&store] { return store->_runValueBackfill(); }, gap);
        *folderless = false;
        if (valued != kRows)
            state.SkipWithError("the backfill missed rows");
    }
    tandrel::BinderPrices::resetForTest();
    state.counters["longest_stall_ms"] = static_cast<double>(gap);
    state.counters["rows"] = static_cast<double>(valued);
    state.counters["saves"] = saves;
}

// A binder whose one row line is 64 MB with no line end before the file's end (what importing one huge
// CSV cell once wrote): the load's time and longest stall, the line skipped as one unreadable line.
void BM_LoadOneLongLine(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + u"/binder-bench-XXXXXX"_s);
    const QString folder = dir.path() + u"/carddata/binders"_s;
    QDir().mkpath(folder);
    QFile out(folder + u"/long.jsonl"_s);
    out.open(QIODevice::WriteOnly);
    out.write(R"({"id":"long","name":"Long","game":"mtg","created":1})"
              "\n");
    out.write(R"({"name":")");
    const QByteArray block(1 << 20, 'x');
    for (int i = 0; i < 64; ++i)
        out.write(block);
    out.close();
    QFile::copy(folder + u"/long.jsonl"_s, folder + u"/long.orig"_s);
    qint64 gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(folder + u"/long.jsonl"_s);
        QFile::remove(folder + u"/long.jsonl.partial"_s);
        QFile::copy(folder + u"/long.orig"_s, folder + u"/long.jsonl"_s);
        state.ResumeTiming();
        auto store = storeOn(dir.path());
        timed(
            state, [&store] { return store->load(); }, gap);
        if (store->binders().size() != 1)
            state.SkipWithError("the binder did not load");
    }
    state.counters["longest_stall_ms"] = static_cast<double>(gap);
}

// One row of one long binder changed and saved: the changed row is encoded on the UI thread, the
// other rows' lines copied from the file the last save wrote by the file worker, which also writes,
// syncs and renames. With "loaded:1" the binder was just loaded, so this run's first save encodes
// every row (in slices).
void BM_SaveOneRow(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0));
    const bool loaded = state.range(1) != 0;
    QTemporaryDir dir(benchRoot() + u"/binder-bench-XXXXXX"_s);
    auto store = storeOn(dir.path());
    QCoro::waitFor(store->load());
    store->_setBinders(makeBinders(1, true, rows));
    QCoro::waitFor(store->save());
    settleHeap();
    const auto reload = [&store, &dir] {
        store.reset();
        settleHeap();
        store = storeOn(dir.path());
        QCoro::waitFor(store->load());
        settleHeap();
    };
    qint64 gap = 0;
    qint64 step = 0;
    for (auto _ : state) {
        if (loaded) {
            state.PauseTiming();
            reload();
            state.ResumeTiming();
        }
        const auto &row = store->binders().front()->entries()[static_cast<size_t>(rows / 2)];
        row->setQty(row->qty() + 1 + step++ % 2);
        if (!timed(
                state, [&store] { return store->save(); }, gap))
            state.SkipWithError("the save failed");
    }
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["longest_stall_ms"] = static_cast<double>(gap);
    state.counters["rows"] = rows;
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_Save)
    ->ArgNames({"binders", "changed"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({200, 1})
    ->Args({200, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_SaveOneRow)
    ->ArgNames({"rows", "loaded"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Load)
    ->ArgNames({"binders", "rows"})
    ->Args({1, kRows})
    ->Args({200, kRows})
    ->Args({1, 10 * kRows})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Backfill)
    ->ArgNames({"binders", "saving"})
    ->Args({1, 1})
    ->Args({200, 1})
    ->Args({1, 0})
    ->Args({200, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
BENCHMARK(BM_LoadOneLongLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
