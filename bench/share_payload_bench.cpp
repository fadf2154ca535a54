// The share payload at its largest: encoding and decoding 200,000 rows in the background workers the
// client uses, with the longest stall of the UI thread's event loop while each ran (and the UI thread's
// own CPU time, faults and context switches in it) and the peak memory.
#include "app/share/binder_share.h"
#include "app/share/shared_with_me.h"
#include "bench/share_bench_rows.h"
#include "bench/share_stall_probe.h"
#include "tests/support/test_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

// Measures encoding and decoding a share payload, and keeping and reloading a followed share, all
// with the same number of generated rows. The source rows are built before each timed loop; inside
// it a StallProbe is started, the work awaited with QCoro::waitFor, and the probe stopped. That
// wait runs the event loop, so the probe's timer can fire and a late turn shows as a gap. Starting
// the probe clears its last result, so each benchmark keeps its own worst gap across passes and
// reports it as counters.
constexpr int kRows = 200000;

void stallCounters(benchmark::State &state, const share_bench::StallProbe::Gap &gap)
{
    state.counters["longest_stall_ms"] = gap.wallMs;
    state.counters["stall_ui_cpu_ms"] = gap.cpuMs;
    state.counters["stall_faults"] = double(gap.minorFaults + gap.majorFaults);
    state.counters["stall_preempted"] = double(gap.preempted);
}

// Linux gives ru_maxrss in KiB, so 524288 becomes 512 MB. It is the high-water mark of the whole
// process and does not fall, so a benchmark that runs after a hungrier one reports the earlier
// peak.
double peakMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_SharePayloadEncode(benchmark::State &state)
{
    const auto binder = share_bench::bigBinder(kRows);
    const std::vector<SharedRow> rows = binder_share::shareRowsOf(*binder);
    // Taken once the binder and its rows exist, so the source data is already part of this figure.
    const double before = share_bench::residentMb();
    share_bench::StallProbe gaps;
    share_bench::StallProbe::Gap longest;
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The rows are moved into the encoder, so each pass needs its own copy; without it the
        // second pass would start from a moved-from vector. The copying is done while the timer is
        // paused.
        std::vector<SharedRow> handed = rows;
        state.ResumeTiming();
        gaps.start();
        bytes = QCoro::waitFor(binder_share::encodeSharePayloadAsync(*binder, std::move(handed), 1)).size();
        gaps.stop();
        if (gaps.longest.wallMs > longest.wallMs)
            longest = gaps.longest;
    }
    state.counters["payload_mb"] = double(bytes) / 1048576.0;
    stallCounters(state, longest);
    state.counters["resident_before_mb"] = before;
    state.counters["peak_mb"] = peakMb();
}
BENCHMARK(BM_SharePayloadEncode)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SharePayloadDecode(benchmark::State &state)
{
    const auto binder = share_bench::bigBinder(kRows);
    const QByteArray payload = binder_share::encodeSharePayload(
        binder->name(), binder->game(), 1, binder_share::shareRowsOf(*binder), false);
    const double before = share_bench::residentMb();
    share_bench::StallProbe gaps;
    share_bench::StallProbe::Gap longest;
    qint64 rows = 0;
    for (auto _ : state) {
        gaps.start();
        // The result lives to the end of the pass, so freeing it falls after the probe has stopped
        // but still within the benchmark's time.
        const ShareResult<SharedBinder> read = QCoro::waitFor(binder_share::decodeSharePayloadInBackground(payload));
        gaps.stop();
        if (gaps.longest.wallMs > longest.wallMs)
            longest = gaps.longest;
        // -1 marks a failed decode, which keeps it apart from a payload that decodes to no rows.
        rows = read.ok() ? qint64(read.value->rows->size()) : -1;
    }
    state.counters["rows"] = double(rows);
    stallCounters(state, longest);
    state.counters["resident_before_mb"] = before;
    state.counters["peak_mb"] = peakMb();
}
BENCHMARK(BM_SharePayloadDecode)->Unit(benchmark::kMillisecond)->Iterations(2);

// A followed share of 200,000 rows kept on this PC: its copy written (as an undone unfollow writes it
// back) and the followed shares read again at the next start, with the longest UI-thread stall of each.
void BM_SharedCopyKeepAndLoad(benchmark::State &state)
{
    const auto binder = share_bench::bigBinder(kRows);
    auto copy = std::make_shared<SharedCopy>();
    copy->code = u"ABCDEFGH"_s;
    copy->name = binder->name();
    copy->created = 1767225600000;
    copy->expires = 4102444800000;
    copy->rows = binder_share::keepRows(binder_share::shareRowsOf(*binder));
    const double before = share_bench::residentMb();
    share_bench::StallProbe gaps;
    share_bench::StallProbe::Gap keep;
    share_bench::StallProbe::Gap load;
    qint64 listed = 0;
    for (auto _ : state) {
        // A new folder for each pass keeps the copy written by the previous pass out of the first
        // load.
        test::TempDir data;
        SharedWithMeStore::Config config;
        config.dataDir = [path = data.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; };
        {
            // This store ends with the inner block, before the second one is made, so the reload
            // goes through a store that never held the copy. Its own load is awaited before the
            // probe starts and stays out of the keep figures.
            SharedWithMeStore store(config);
            QCoro::waitFor(store.load());
            gaps.start();
            const bool kept = QCoro::waitFor(store.restore(SharedRemoval {copy, std::nullopt}));
            gaps.stop();
            if (!kept)
                state.SkipWithError("the copy was not kept");
            if (gaps.longest.wallMs > keep.wallMs)
                keep = gaps.longest;
        }
        SharedWithMeStore again(config);
        gaps.start();
        QCoro::waitFor(again.load());
        gaps.stop();
        if (gaps.longest.wallMs > load.wallMs)
            load = gaps.longest;
        // 200000 when all the rows came back, -1 when the code is not found.
        listed = again.byCode(copy->code) ? qint64(again.byCode(copy->code)->rows->size()) : -1;
    }
    state.counters["rows"] = double(listed);
    // Two gaps are reported here, so each counter carries a keep or load prefix instead of the
    // shared names stallCounters writes.
    state.counters["keep_stall_ms"] = keep.wallMs;
    state.counters["keep_stall_ui_cpu_ms"] = keep.cpuMs;
    state.counters["load_stall_ms"] = load.wallMs;
    state.counters["load_stall_ui_cpu_ms"] = load.cpuMs;
    state.counters["load_stall_faults"] = double(load.minorFaults + load.majorFaults);
    state.counters["load_stall_waits"] = double(load.waits);
    state.counters["load_stall_preempted"] = double(load.preempted);
    state.counters["resident_before_mb"] = before;
    state.counters["peak_mb"] = peakMb();
}
BENCHMARK(BM_SharedCopyKeepAndLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
