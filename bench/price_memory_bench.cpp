// The price alerts at a large collection: a year of daily snapshots of 100k priced cards (365 records,
// the newest 9 kept) with the bytes per file and on disk, the record, read and compare times, then a
// full refresh of the alerts over 100k owned rows; each with the longest stall of the event loop and
// the peak resident memory.
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/market/prices/movers.h"
#include "app/recognition/core/timer_source.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <memory>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

// Three benchmarks drive the price memory and the alerts through their coroutines, blocking on
// each with QCoro::waitFor while a LoopGapMeter runs around the call. They report the metered time
// by hand, so building snapshots and binders stays out of the figures. Each works in a temporary
// folder of its own, made under benchRoot() and handed to the stores through folderOf(). The
// generated prices follow from card index and day alone, which makes runs comparable, and this
// count is also what the read and refresh benchmarks check their results against.
constexpr int kCards = 100000;

// The base folder is created here because QTemporaryDir does not make missing parent folders.
QString benchRoot()
{
    const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    return base;
}

// Wraps a known path as the task the stores ask for; the parameter is taken by value so that the
// coroutine frame owns its copy.
QCoro::Task<std::optional<QString>> folderOf(QString data)
{
    co_return data;
}

double peakResidentMb()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. It is the high-water mark of the whole process, so a
    // benchmark's figure includes the peaks of those run before it.
    return double(usage.ru_maxrss) / 1024.0;
}

QString keyOf(int i)
{
    // The unsigned product wraps at 32 bits and scatters the second part of the id: i = 1 gives
    // card-1-35761. The first part is i itself, which keeps the ids distinct.
    return price_memory::priceKey(u"mtg"_s, u"card-%1-%2"_s.arg(i).arg(i * 2654435761u % 100000), u"en"_s,
        i % 3 == 0 ? u"foil"_s : u"nonfoil"_s, QString::number(i % 400), QString(), u"SET"_s);
}

// The day's prices: each card drifts a little from day to day, one in fifty jumps.
PriceSnapshot dayPrices(int day, int cards = kCards)
{
    PriceSnapshot s;
    for (int i = 0; i < cards; ++i) {
        // Base prices run from 25 to 20024 cents. The product is an int, which holds up to about
        // 271 000 cards.
        const qint64 base = 25 + (i * 7919) % 20000;
        const qint64 drift = ((i + day * 31) % 11) - 5;
        // A drift step is one cent plus a hundredth of the base, and at most five steps are taken
        // either way, so prices stay above zero. Card 43 has base 542: on day 0 it is 542 + 5 * 6
        // = 572, and on day 7 it is 542 + 2 * 6 + 180 = 734, because (43 + 7) % 50 is 0 and adds
        // the jump.
        s.set(keyOf(i), base + drift * (1 + base / 100) + ((i + day) % 50 == 0 ? base / 3 : 0));
    }
    return s;
}

QString dayKey(int n)
{
    // Counts from the first day at noon, well away from midnight, so n = 7 is the same weekday one
    // week later.
    return price_memory::dayKey(QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addDays(n));
}

// The year of records: every day's write (read, merge, encode, write, prune) timed and metered.
void BM_YearOfRecords(benchmark::State &state)
{
    const int days = int(state.range(0));
    QTemporaryDir dir(benchRoot() + u"/price-memory-bench-XXXXXX"_s);
    PriceMemory memory([d = dir.path()] { return folderOf(d); });
    std::vector<PriceSnapshot> prices;
    for (int d = 0; d < 7; ++d) {
        // Seven days are built ahead and reused in turn, so day 7 writes the prices of day 0 again
        // under a new key and no generation is timed.
        prices.push_back(dayPrices(d));
    }
    qint64 gap = 0;
    double totalMs = 0;
    for (auto _ : state) {
        for (int d = 0; d < days; ++d) {
            test::LoopGapMeter meter;
            meter.start();
            // waitFor spins an event loop until the record is done; the meter watches that loop
            // for stalls.
            QCoro::waitFor(memory.record(dayKey(d), prices[size_t(d % 7)]));
            meter.stop();
            gap = std::max(gap, meter.longestGapMs());
            totalMs += double(meter.totalMs());
        }
        state.SetIterationTime(totalMs / 1000.0);
    }
    const QString folder = dir.path() + u"/carddata/price_memory"_s;
    qint64 onDisk = 0;
    // Counted after the last record, so these are the files that pruning left.
    const QFileInfoList files = QDir(folder).entryInfoList({u"*.json.gz"_s}, QDir::Files);
    for (const QFileInfo &f : files) {
        onDisk += f.size();
    }
    state.counters["files_kept"] = double(files.size());
    state.counters["bytes_per_file"] = files.isEmpty() ? 0 : double(onDisk) / double(files.size());
    state.counters["bytes_on_disk"] = double(onDisk);
    state.counters["record_ms_each"] = totalMs / double(days) / double(state.iterations());
    state.counters["longest_stall_ms"] = double(gap);
    state.counters["peak_rss_mb"] = peakResidentMb();
}

void BM_ReadAndCompare(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + u"/price-memory-bench-XXXXXX"_s);
    PriceMemory memory([d = dir.path()] { return folderOf(d); });
    QCoro::waitFor(memory.record(dayKey(0), dayPrices(0)));
    // Days 0 and 7 are exactly a week apart, matching the span given to compare() below, so day 0
    // can serve as its baseline.
    QCoro::waitFor(memory.record(dayKey(7), dayPrices(7)));
    // One read first, outside the figures: the first start of the worker pool is not a read's cost.
    (void)QCoro::waitFor(memory.read(dayKey(0)));
    qint64 readGap = 0, compareGap = 0;
    double readMs = 0, compareMs = 0;
    qsizetype moved = 0;
    for (auto _ : state) {
        // What the calls hand back is let go only after the meters stop: freeing it is the caller's part.
        test::LoopGapMeter reading;
        reading.start();
        const PriceSnapshot today = QCoro::waitFor(memory.read(dayKey(7)));
        reading.stop();
        test::LoopGapMeter comparing;
        comparing.start();
        const MoverComparison result = QCoro::waitFor(memory.compare(dayKey(7), std::chrono::hours(24 * 7)));
        comparing.stop();
        // Guards the figures: a short snapshot or a comparison without a baseline would look fast
        // while doing less work.
        if (today.size() != kCards || !result.since) {
            state.SkipWithError("the day did not read back");
        }
        moved = result.movers.size();
        readGap = std::max(readGap, reading.longestGapMs());
        compareGap = std::max(compareGap, comparing.longestGapMs());
        readMs += double(reading.totalMs());
        compareMs += double(comparing.totalMs());
        // Manual time is in seconds, and only the two metered spans count towards it.
        state.SetIterationTime(double(reading.totalMs() + comparing.totalMs()) / 1000.0);
    }
    const double n = double(state.iterations());
    state.counters["read_ms"] = readMs / n;
    state.counters["compare_ms"] = compareMs / n;
    state.counters["read_longest_stall_ms"] = double(readGap);
    state.counters["compare_longest_stall_ms"] = double(compareGap);
    state.counters["movers"] = double(moved);
    state.counters["peak_rss_mb"] = peakResidentMb();
}

// A full refresh of the alerts over 100k owned rows in 20 binders, against a baseline a week back.
void BM_RefreshOwned(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + u"/price-memory-bench-XXXXXX"_s);
    const QString data = dir.path();
    // Opening a file for writing does not create missing folders, so the path is made first.
    QDir().mkpath(data + u"/carddata/price_memory"_s);
    QFile marker(data + u"/carddata/price_memory/.reset-price-freshness-20261019"_s);
    if (marker.open(QIODevice::WriteOnly)) {
        marker.write("price-freshness-20261019");
        marker.close();
    }
    const auto folder = [data] { return folderOf(data); };
    BinderStore store(folder);
    QCoro::waitFor(store.load());
    QHash<QString, double> dollars;
    PriceSnapshot baseline;
    for (int b = 0; b < 20; ++b) {
        auto binder = store.create(u"Binder %1"_s.arg(b), u"mtg"_s);
        // Binder b takes one twentieth of the cards: binder 3 holds 15000 to 19999. The twenty
        // must divide kCards evenly for the owned count to match below.
        for (int i = b * (kCards / 20); i < (b + 1) * (kCards / 20); ++i) {
            const QString id = u"card-%1"_s.arg(i);
            binder->add(std::make_shared<BinderEntry>(
                CardResult(u"Card %1"_s.arg(i), u"set"_s, u"Set"_s, QString::number(i % 400), id, QString(),
                    u"binder"_s, std::nullopt, std::nullopt),
                u"mtg"_s));
            const qint64 base = 25 + (i * 7919) % 20000;
            // Built from the same id, number and set code as the entry above, so the old price and
            // the owned row can be paired.
            baseline.set(price_memory::priceKey(
                             u"mtg"_s, id, u"en"_s, u"nonfoil"_s, QString::number(i % 400), QString(), u"set"_s),
                base);
            // Current prices are in dollars, the baseline in cents. Every ninth card gains half
            // its base, the others one cent: card 0 goes from 25 cents to 0.37, card 1 from 7944
            // cents to 79.45.
            dollars.insert(id, double(base + ((i % 9 == 0) ? base / 2 : 1)) / 100.0);
        }
    }
    PriceMemory memory(folder);
    MoverKnobs knobs(folder);
    // A fixed clock makes the baseline's day and the service's idea of today independent of the
    // real date.
    FakeClock clock(QDateTime(QDate(2026, 6, 15), QTime(12, 0)).toMSecsSinceEpoch());
    FakeTimerSource timers(&clock);
    // Recorded before the service starts, so the week-old prices are there for the first refresh.
    QCoro::waitFor(memory.record(price_memory::dayKey(clock.localNow().addDays(-7)), baseline));
    MoversService service(&memory, &knobs, nullptr, folder);
    MoversService::Links links;
    links.store = &store;
    links.sheetTime = [](const QString &) { return std::optional<qint64>(); };
    links.timers = &timers;
    links.clock = &clock;
    // Holds dollars by reference, so the map has to outlive the service; an id it lacks gives no
    // price.
    links.copyPrice = [&dollars](const QString &, const QString &id, const QString &, const QString &, const QString &,
                          const QString &, const QString &, const QString &) -> std::optional<double> {
        const auto it = dollars.constFind(id);
        return it == dollars.cend() ? std::nullopt : std::optional<double>(*it);
    };
    links.peekComps = [](const QString &, const QString &, const QString &) { return std::optional<CardComps>(); };
    service.start(links);
    qint64 gap = 0;
    for (auto _ : state) {
        test::LoopGapMeter meter;
        meter.start();
        QCoro::waitFor(service.refresh());
        meter.stop();
        gap = std::max(gap, meter.longestGapMs());
        state.SetIterationTime(double(meter.totalMs()) / 1000.0);
        // A refresh that missed rows or raised no alerts is reported as an error, not as a fast
        // time.
        if (service.ownedCount() != kCards || service.moves().isEmpty()) {
            state.SkipWithError("the refresh did not see the collection");
        }
    }
    service.stop();
    state.counters["owned"] = double(service.ownedCount());
    state.counters["alerts"] = double(service.moves().size());
    state.counters["stage_moves"] = double(service.stageMoves().size());
    state.counters["longest_stall_ms"] = double(gap);
    state.counters["peak_rss_mb"] = peakResidentMb();
}

}  // namespace

// One iteration only: a second would record the same days into a folder already filled, and
// totalMs would go on summing.
BENCHMARK(BM_YearOfRecords)
    ->ArgNames({"days"})
    ->Arg(365)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ReadAndCompare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RefreshOwned)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
