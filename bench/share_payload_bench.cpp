// The share payload at its largest: encoding and decoding 200,000 rows in the background workers the
// client uses, with the longest stall of the UI thread's event loop while each ran and the peak memory.
#include "app/share/binder_share.h"
#include "bench/share_bench_rows.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

constexpr int kRows = 200000;

double peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_SharePayloadEncode(benchmark::State &state)
{
    const auto binder = share_bench::bigBinder(kRows);
    const std::vector<SharedRow> rows = binder_share::shareRowsOf(*binder);
    test::LoopGapMeter gaps;
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SharedRow> handed = rows;
        state.ResumeTiming();
        gaps.start();
        bytes = QCoro::waitFor(binder_share::encodeSharePayloadAsync(*binder, std::move(handed), 1)).size();
        gaps.stop();
    }
    state.counters["payload_mb"] = double(bytes) / 1048576.0;
    state.counters["longest_stall_ms"] = double(gaps.longestGapMs());
    state.counters["peak_mb"] = peakMb();
}
BENCHMARK(BM_SharePayloadEncode)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SharePayloadDecode(benchmark::State &state)
{
    const auto binder = share_bench::bigBinder(kRows);
    const QByteArray payload = binder_share::encodeSharePayload(binder->name(), binder->game(), 1,
        binder_share::shareRowsOf(*binder), false);
    test::LoopGapMeter gaps;
    qint64 rows = 0;
    for (auto _ : state) {
        gaps.start();
        const ShareResult<SharedBinder> read = QCoro::waitFor(binder_share::decodeSharePayloadInBackground(payload));
        gaps.stop();
        rows = read.ok() ? qint64(read.value->rows->size()) : -1;
    }
    state.counters["rows"] = double(rows);
    state.counters["longest_stall_ms"] = double(gaps.longestGapMs());
    state.counters["peak_mb"] = peakMb();
}
BENCHMARK(BM_SharePayloadDecode)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
