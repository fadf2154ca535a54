// The Tray and the store files at size: adding 2,000 Tray rows, writing cart.json with them, one batch
// move of all of them, and each store's file over 10,000 rows (the first one reads the catalogue
// tables). Each reports the longest event-loop stall while it ran and the process's peak memory.
#include "app/market/cart/cart_batch.h"
#include "app/market/sale/store_catalogue.h"
#include "app/market/sale/storefront_matrix.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

constexpr int kTrayRows = 2000;
constexpr int kFileRows = 10000;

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

CardResult card(int i, const QString &set = u"10e"_s)
{
    const QString n = QString::number(i % 383 + 1);
    return CardResult(u"Card name "_s + QString::number(i), set, u"Tenth Edition"_s, n, u"id-"_s + QString::number(i),
        QString(), u"mtg:id-"_s + QString::number(i), std::nullopt, u"0.25"_s, {u"nonfoil"_s, u"foil"_s});
}

std::shared_ptr<BinderEntry> row(int i)
{
    return std::make_shared<BinderEntry>(card(i), u"mtg"_s, 0.25);
}

CartService::DataDir folderOf(const QString &path)
{
    return [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
}

void report(benchmark::State &state, const test::LoopGapMeter &gaps)
{
    state.counters["longest_stall_ms"] = double(gaps.longestGapMs());
    state.counters["peak_mb"] = peakMb();
}

// Adding rows one by one, each its own event as a user's adds are, each change queueing its write of
// the whole file (a burst shares one), until every write ran.
void BM_TrayAdds(benchmark::State &state)
{
    BinderRows rows;
    for (int i = 0; i < kTrayRows; ++i)
        rows.push_back(row(i));
    test::LoopGapMeter gaps;
    for (auto _ : state) {
        QTemporaryDir dir(benchRoot() + u"/tray-XXXXXX"_s);
        CartService tray(folderOf(dir.path()));
        QCoro::waitFor(tray.load());
        gaps.start();
        for (const auto &r : rows) {
            tray.addEntry(*r);
            QCoreApplication::processEvents();
        }
        QCoro::waitFor(tray.saved());
        gaps.stop();
    }
    state.SetItemsProcessed(state.iterations() * kTrayRows);
    report(state, gaps);
}
BENCHMARK(BM_TrayAdds)->Unit(benchmark::kMillisecond)->Iterations(1);

// One write of a 2,000-row Tray, and (BM_TrayLoad) the read of it at the next start.
void BM_TraySave(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + u"/tray-XXXXXX"_s);
    CartService tray(folderOf(dir.path()));
    QCoro::waitFor(tray.load());
    BinderRows rows;
    for (int i = 0; i < kTrayRows; ++i)
        rows.push_back(row(i));
    tray.addAll(rows);
    QCoro::waitFor(tray.saved());
    test::LoopGapMeter gaps;
    for (auto _ : state) {
        gaps.start();
        QCoro::waitFor(tray.save());
        gaps.stop();
    }
    report(state, gaps);
}
BENCHMARK(BM_TraySave)->Unit(benchmark::kMillisecond);

void BM_TrayLoad(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + u"/tray-XXXXXX"_s);
    {
        CartService tray(folderOf(dir.path()));
        QCoro::waitFor(tray.load());
        BinderRows rows;
        for (int i = 0; i < kTrayRows; ++i)
            rows.push_back(row(i));
        tray.addAll(rows);
        QCoro::waitFor(tray.saved());
    }
    test::LoopGapMeter gaps;
    for (auto _ : state) {
        gaps.start();
        CartService again(folderOf(dir.path()));
        QCoro::waitFor(again.load());
        gaps.stop();
        benchmark::DoNotOptimize(again.count());
    }
    report(state, gaps);
}
BENCHMARK(BM_TrayLoad)->Unit(benchmark::kMillisecond);

// One batch moving 2,000 Tray rows picked from one binder into another: plan, store batch and save,
// Tray take and write.
void BM_TrayMove(benchmark::State &state)
{
    test::LoopGapMeter gaps;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(benchRoot() + u"/tray-XXXXXX"_s);
        BinderStore store(folderOf(dir.path()));
        CartService tray(folderOf(dir.path()));
        QCoro::waitFor(store.load());
        QCoro::waitFor(tray.load());
        auto a = store.create(u"A"_s, u"mtg"_s);
        auto b = store.create(u"B"_s, u"mtg"_s);
        PickMap picks;
        for (int i = 0; i < kTrayRows; ++i) {
            auto r = row(i);
            a->add(r);
            picks.emplace_back(r, 1);
        }
        QCoro::waitFor(store.save());
        tray.addFromBinder(*a, picks);
        QCoro::waitFor(tray.saved());
        cart::TrayRowList list;
        for (const auto &r : tray.rows())
            list.emplace_back(r, r->qty());
        state.ResumeTiming();
        gaps.start();
        const TrayPlan plan = cart::planTrayMove(
            list, {{u"mtg"_s, b}}, store, [&tray](const BinderEntry &r) { return tray.sourceOf(r); });
        QCoro::waitFor(cart::runTrayBatch(store, tray, plan, {}));
        QCoro::waitFor(tray.saved());
        gaps.stop();
    }
    report(state, gaps);
}
BENCHMARK(BM_TrayMove)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each store's file over 10,000 rows of 10,000 printings, built on the worker as a sale builds it; the
// first run also reads the catalogue.
void BM_StoreFile(benchmark::State &state)
{
    const StoreFile file = StoreFile(state.range(0));
    QList<ScanEntry> entries;
    for (int i = 0; i < kFileRows; ++i) {
        ScanEntry e(card(i, i % 2 ? u"10e"_s : u"m10"_s));
        e.finish = i % 3 == 0 ? u"foil"_s : u"nonfoil"_s;
        entries.append(e);
    }
    store_catalogue::setForTest(std::nullopt);
    const auto lookup = [](const QString &code) { return code.toUpper(); };
    test::LoopGapMeter gaps;
    qint64 bytes = 0;
    for (auto _ : state) {
        gaps.start();
        const std::optional<StoreFilePlan> plan = storefront_matrix::planStoreFile(file, entries);
        const QString text = QCoro::waitFor(plan->buildOffThread(lookup));
        benchmark::DoNotOptimize(plan->overCapLine(text));
        gaps.stop();
        bytes = text.size();
    }
    state.SetItemsProcessed(state.iterations() * kFileRows);
    state.SetLabel(StoreFileInfo::label(file).toStdString());
    state.counters["file_chars"] = double(bytes);
    report(state, gaps);
}
BENCHMARK(BM_StoreFile)
    ->Arg(int(StoreFile::scg))
    ->Arg(int(StoreFile::cardKingdom))
    ->Arg(int(StoreFile::tcgplayer))
    ->Unit(benchmark::kMillisecond);

}  // namespace
