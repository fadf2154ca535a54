// The card-file lanes on disk: ingest of a generated bundle of 64 shards (time, MB/s, peak memory, and
// the same for a bundle twice as long with the same shard size), decode of shards of about 64 KB, 1 MB
// and 10 MB, the time per shard a delta rewrites, and the longest UI-thread stall meanwhile.
#include "app/market/lanes/card_lanes.h"
#include "bench/resident_memory.h"
#include "tests/support/loop_gaps.h"
#include "tools/dataservice/card_lane_gen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;
using Json = nlohmann::ordered_json;

namespace {

// Day number handed to the generator for the bundle and for the decoded records; the delta is
// generated for the following day, 20001.
constexpr qint64 kDay = 20000;

// Scratch root for the bench: the environment variable wins over the system's temp folder. The
// folder is made here because QTemporaryDir creates only the last part of its path, not the
// parents.
QString benchTmp()
{
    const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    return base;
}

// A generated bundle (and a delta after it) on disk, made once per size.
struct Bundle {
    // Owns the folder that holds both files and removes it when destroyed, so the paths below are
    // good for as long as this Bundle lives.
    std::unique_ptr<QTemporaryDir> dir;
    test::CardLaneGen gen;
    QString bundle;
    QString delta;
    // Size of the bundle as written to disk: the MB/s of the ingest is counted over these bytes,
    // not over the decoded records.
    qint64 bytes = 0;
};

// Returns a pointer into a static map, whose nodes stay in place when other sizes are added, so it
// holds for the whole run. A null return means a file could not be written; nothing is kept then,
// and the next call for that size tries again.
Bundle *bundleOf(int cards, int shards)
{
    static std::map<std::pair<int, int>, Bundle> made;
    const auto key = std::make_pair(cards, shards);
    auto it = made.find(key);
    if (it == made.end()) {
        Bundle b;
        b.dir = std::make_unique<QTemporaryDir>(benchTmp() + u"/card-lanes-bench-XXXXXX"_s);
        b.gen = {.lane = u"pokemon"_s, .shards = shards, .cards = cards, .days = 120, .version = 2, .bundle = 1};
        b.bundle = b.dir->path() + u"/bundle.gz"_s;
        b.delta = b.dir->path() + u"/delta.gz"_s;
        const QByteArray bundle = test::cardLaneBundle(b.gen, kDay);
        const QByteArray delta = test::cardLaneDelta(b.gen, 1, 2, kDay + 1);
        // Both files close at the end of this block, so whatever QFile still buffers is written
        // out before a caller hands the paths on.
        QFile bf(b.bundle), df(b.delta);
        if (!bf.open(QIODevice::WriteOnly) || bf.write(bundle) != bundle.size() || !df.open(QIODevice::WriteOnly)
            || df.write(delta) != delta.size()) {
            return nullptr;
        }
        b.bytes = bundle.size();
        malloc_trim(0);
        it = made.emplace(key, std::move(b)).first;
    }
    return &it->second;
}

// The resident high-water mark above `base` while `work` runs on a worker, sampled every 2 ms from
// the UI thread, which also measures its own longest stall.
struct Watched {
    Json result;
    double peakMb = 0;
    qint64 stallMs = 0;
};

// Takes the function and not a running task, so that the work starts only once the sampler and the
// gap meter are on. It blocks until the task is done, which is why `b` and `lane` may be passed by
// reference, even as temporaries.
Watched watch(QCoro::Task<Json> (*start)(const Bundle &, const QString &), const Bundle &b, const QString &lane)
{
    // Gives free heap pages back before the base is read. Pages left resident by the generator or
    // an earlier round would raise the base, and the work could then reuse them without showing
    // any growth.
    malloc_trim(0);
    const qint64 base = bench::residentBytes();
    qint64 peak = base;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, bench::residentBytes()); });
    sampler.start(2);
    test::LoopGapMeter gaps;
    gaps.start();
    Watched w;
    // waitFor runs an event loop while it waits; without its turns neither the sampler's timer nor
    // the gap meter would tick.
    w.result = QCoro::waitFor(start(b, lane));
    gaps.stop();
    sampler.stop();
    // One last sample, since work shorter than the 2 ms interval may end before the timer has
    // fired. The peak began at the base, so the difference is never negative.
    peak = std::max(peak, bench::residentBytes());
    w.peakMb = static_cast<double>(peak - base) / (1024.0 * 1024.0);
    w.stallMs = gaps.longestGapMs();
    return w;
}

QCoro::Task<Json> ingest(const Bundle &b, const QString &lane)
{
    return card_lanes::_ingestOff(b.bundle, lane, u"pokemon"_s, 1);
}

QCoro::Task<Json> applyDelta(const Bundle &b, const QString &lane)
{
    return card_lanes::_deltaOff(b.delta, lane, u"pokemon"_s, 1, 2);
}

// The rounds share one lane folder, so the second ingest goes over the lane the first one left.
// The clock covers the whole of `watch`, its trim and timer setup included.
void BM_Ingest(benchmark::State &state)
{
    Bundle *b = bundleOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!b) {
        state.SkipWithError("the bundle could not be written");
        return;
    }
    QTemporaryDir lanes(benchTmp() + u"/card-lanes-XXXXXX"_s);
    double peakMb = 0;
    qint64 stall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const Watched w = watch(&ingest, *b, lanes.path() + u"/pokemon"_s);
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        // A result without an "ok" field reads as false and counts as a failure; the whole result
        // then becomes the error text.
        if (w.result.value("ok", false) != true) {
            state.SkipWithError(w.result.dump().c_str());
            return;
        }
        peakMb = std::max(peakMb, w.peakMb);
        stall = std::max(stall, w.stallMs);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * b->bytes);
    state.counters["bundle_mb"] = static_cast<double>(b->bytes) / (1024.0 * 1024.0);
    state.counters["peak_mb"] = peakMb;
    state.counters["ui_stall_ms"] = static_cast<double>(stall);
}

// Time per shard a delta rewrites (one line per shard it touches).
void BM_DeltaShard(benchmark::State &state)
{
    Bundle *b = bundleOf(static_cast<int>(state.range(0)), 64);
    if (!b) {
        state.SkipWithError("the bundle could not be written");
        return;
    }
    QTemporaryDir lanes(benchTmp() + u"/card-lanes-XXXXXX"_s);
    const QString lane = lanes.path() + u"/pokemon"_s;
    qint64 stall = 0;
    double peakMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every round ingests the bundle again as version 1, because the round before left the
        // lane after a delta that goes from 1 to 2.
        if (QCoro::waitFor(ingest(*b, lane)).value("ok", false) != true) {
            state.SkipWithError("the bundle did not go in");
            return;
        }
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const Watched w = watch(&applyDelta, *b, lane);
        if (w.result.value("ok", false) != true) {
            state.SkipWithError(w.result.dump().c_str());
            return;
        }
        // At least 1, so a delta that touched no shard doesn't divide by zero. A delta that takes
        // 640 ms over 64 shards is reported as 10 ms.
        const double shards = std::max<double>(1.0, w.result["shards"].get<double>());
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9 / shards);
        stall = std::max(stall, w.stallMs);
        peakMb = std::max(peakMb, w.peakMb);
    }
    state.counters["ui_stall_ms"] = static_cast<double>(stall);
    state.counters["peak_mb"] = peakMb;
}

// A shard file of about `kb` kilobytes, decoded as the reader does.
void BM_DecodeShard(benchmark::State &state)
{
    const qsizetype target = state.range(0) * 1024;
    const test::CardLaneGen gen {.lane = u"pokemon"_s, .shards = 1, .cards = 1, .days = 400};
    Json records = Json::object();
    QByteArray bytes;
    // Grows the shard until its file reaches the size.
    for (int i = 0, step = 64; bytes.size() < target; step *= 2) {
        // `i` carries on while `step` doubles: the passes add 64, 128 and 256 records, for 64, 192
        // and 448 in all. Everything is encoded again after each pass, and the last one can take
        // the file to about twice the target, so the counters below give the real size.
        for (const int end = i + step; i < end; ++i) {
            records[test::cardLaneKey(gen, i).toStdString()] = test::cardLaneRecord(gen, i, 8, kDay);
        }
        bytes = card_lanes::_encodeShard(records);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(card_lanes::_decodeShard(bytes));
    }
    state.counters["shard_kb"] = static_cast<double>(bytes.size()) / 1024.0;
    state.counters["records"] = static_cast<double>(records.size());
}

}  // namespace

// The first two sizes both come to about 2,344 records a shard (150000 / 64 and 300000 / 128), so
// a difference in peak_mb between them comes from the bundle's length and not from bigger shards.
BENCHMARK(BM_Ingest)
    ->ArgNames({"records", "shards"})
    ->Args({150000, 64})
    ->Args({300000, 128})
    ->Args({3000, 64})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_DeltaShard)
    ->ArgName("records")
    ->Arg(150000)
    ->Arg(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_DecodeShard)->ArgName("kb")->Arg(64)->Arg(1024)->Arg(10240)->Unit(benchmark::kMillisecond);
