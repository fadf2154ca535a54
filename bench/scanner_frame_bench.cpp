// The scanner's UI-thread work per camera frame while a read is in flight: the frame's facts, the
// front door (frameIn, stareFrame) and the gate, for 1080p grey frames arriving at 30 and 60 fps
// while a slow text read (400 ms) runs. Prints median and 90th-percentile microseconds.
#include "app/camera/capture/frame_camera_image.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/engine_bridge.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace tandrel;
using namespace std::chrono_literals;

// A reader that takes its time and finds a line of text.
class SlowEyes final : public OcrEyes {
public:
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        co_await QCoro::sleepFor(400ms);
        RecognizedText read;
        read.text = QStringLiteral("212/280 R DMU EN");
        co_return OcrOutcome<RecognizedText>::success(read);
    }
    QCoro::Task<void> close() override { co_return; }
};

void BM_FrameStepsDuringSlowRead(benchmark::State &state)
{
    const int fps = int(state.range(0));
    const auto interval = std::chrono::milliseconds(1000 / fps);
    ScanCore::Options options;
    options.eyes = std::make_shared<SlowEyes>();
    options.stare = std::make_shared<Stare>(0);
    LocalScanEngine engine(std::make_shared<ScanCore>(options));
    engine.core().log = [](const QString &) {};
    engine.enterGame(QStringLiteral("mtg"));
    engine.rearmForScan();
    Clock &clock = Clock::system();
    ScanCalendar calendar;
    ScannerPageState page(engine, std::make_unique<SessionJournal>(), calendar, clock);
    EngineBridge bridge(engine, page);
    FrameLoop loop(engine, page, bridge, clock);
    loop.page.autoOn = true;

    // Two pictures alternate now and then, so the stare sees motion as well as stillness.
    const int w = 1920, h = 1080;
    std::vector<Frame> frames;
    for (char level : {char(90), char(140)}) {
        QByteArray plane(qsizetype(w) * h, level);
        for (qsizetype i = 0; i < plane.size(); i += 997)
            plane[i] = char(i % 251);
        frames.emplace_back(w, h, plane);
    }

    std::vector<double> dropped;
    std::size_t n = 0;
    for (auto _ : state) {
        // The camera's pace: the event loop (and the read's timers) run until the next frame is due.
        QDeadlineTimer due(interval);
        while (!due.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, int(std::max<qint64>(1, due.remainingTime())));
        const Frame &frame = frames[(n++ / 30) % 2];
        const bool inFlight = loop.busy();
        const auto t0 = std::chrono::steady_clock::now();
        QCoro::Task<void> running = loop._onFrame(frame_camera_image::cameraImageFromFrame(frame));
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(us / 1e6);
        // Only a frame that meets a read in flight stops at the gate after steps 1 to 4.
        if (inFlight)
            dropped.push_back(us);
    }
    // Let the last read finish before the engine goes.
    QDeadlineTimer drain(2s);
    while (loop.busy() && !drain.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::sort(dropped.begin(), dropped.end());
    if (!dropped.empty()) {
        const double median = dropped[dropped.size() / 2];
        const double p90 = dropped[std::min(dropped.size() - 1, dropped.size() * 9 / 10)];
        state.counters["median_us"] = median;
        state.counters["p90_us"] = p90;
        std::printf("frame steps 1-4 at %d fps during a slow read: median %.1f us, p90 %.1f us over %zu frames\n", fps,
            median, p90, dropped.size());
    }
}
BENCHMARK(BM_FrameStepsDuringSlowRead)
    ->Arg(30)
    ->Arg(60)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
