// Sharing a binder at the largest size a share holds: the share call the "Sharing…" wait covers
// (rows built, payload encoded, upload to the stand-in share service, the record written), with the
// wait shown on a window, the longest stall of the UI thread's event loop meanwhile and the peak memory.
#include "app/share/share_client.h"
#include "app/sharing/share_sheet.h"
#include "app/shell/kit/dialogs.h"
#include "bench/share_bench_rows.h"
#include "bench/share_stall_probe.h"
#include "tests/support/test_support.h"
#include "tools/dataservice/dataservice_client.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

double peakMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_ShareFlowSharing(benchmark::State &state)
{
    const int count = int(state.range(0));
    test::TempDir served;
    test::TempDir data;
    test::DataService service({.root = served.path()});
    if (!service.isRunning()) {
        state.SkipWithError("the stand-in share service did not start");
        return;
    }
    BinderShareClient::Config config;
    config.base = [base = service.baseAddress()] { return base; };
    config.deviceToken = []() -> QCoro::Task<QString> { co_return QString(64, u'a'); };
    config.dataDir = [path = data.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; };
    BinderShareClient client(config);
    const auto binder = share_bench::bigBinder(count);
    QWidget window;
    window.resize(1200, 800);
    window.show();
    // The window's first paint (fonts found, the back store made) is the program's start, not the share.
    QWidget *first = share_sheet::showSharingProgress(&window);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    static_cast<KitModal *>(first)->finish(std::nullopt);
    QCoreApplication::processEvents();
    const double before = share_bench::residentMb();
    share_bench::StallProbe gaps;
    share_bench::StallProbe::Gap longest;
    bool shared = true;
    for (auto _ : state) {
        QWidget *progress = share_sheet::showSharingProgress(&window);
        gaps.start();
        const ShareResult<MyShare> made = QCoro::waitFor(client.create(*binder));
        gaps.stop();
        static_cast<KitModal *>(progress)->finish(std::nullopt);
        if (gaps.longest.wallMs > longest.wallMs)
            longest = gaps.longest;
        shared = shared && made.ok();
        if (!made.ok())
            state.SkipWithError(made.error->message.toStdString().c_str());
    }
    QCoreApplication::processEvents();
    state.counters["rows"] = double(count);
    state.counters["longest_stall_ms"] = longest.wallMs;
    state.counters["stall_ui_cpu_ms"] = longest.cpuMs;
    state.counters["stall_faults"] = double(longest.minorFaults + longest.majorFaults);
    state.counters["stall_preempted"] = double(longest.preempted);
    state.counters["stalls_over_16ms"] = longest.wallMs > 16 ? 1 : 0;
    state.counters["resident_before_mb"] = before;
    state.counters["peak_mb"] = peakMb();
}
BENCHMARK(BM_ShareFlowSharing)->Arg(2000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
