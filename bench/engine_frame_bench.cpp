// The per-frame door work the scanner does for every camera frame: frameIn, stareFrame and admit,
// at 1080p and 4K grey frames, as median and 90th-percentile microseconds.
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace tandrel;

// The whole body runs again each time the library tries a new iteration count, so the samples
// start empty and the summary line can print more than once per size.
void BM_FrameDoor(benchmark::State &state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    FakeClock clock;
    ScopedClock scoped(clock);
    ScanCore::Options options;
    options.stare = std::make_shared<Stare>(0);
    LocalScanEngine engine(std::make_shared<ScanCore>(options));
    engine.core().log = [](const QString &) {};
    // Two pictures alternate so the stare sees motion as well as stillness.
    std::vector<ScanFrame> frames;
    // The two pictures differ only in their base level. Both carry the same sparse marks, one byte
    // in every 997, so a switch between them changes nearly the whole plane.
    for (char level : {char(90), char(140)}) {
        QByteArray plane(qsizetype(w) * h, level);
        for (qsizetype i = 0; i < plane.size(); i += 997)
            plane[i] = char(i % 251);
        frames.push_back(ScanFrame {w, h, ScanFrameFormat::nv21, {ScanPlane {plane, w, 1, std::nullopt}}});
    }
    std::vector<double> us;
    std::size_t n = 0;
    for (auto _ : state) {
        // Each picture is held for eight passes before the switch: n 0 to 7 gives the first, 8 to
        // 15 the second, 16 the first again.
        const ScanFrame &f = frames[(n++ / 8) % 2];
        // Engine time moves by a fixed step, about 30 frames a second, however fast the loop runs;
        // the samples use the real steady clock.
        clock.advance(std::chrono::milliseconds(33));
        const auto t0 = std::chrono::steady_clock::now();
        FrontDoor &door = engine.frontDoor();
        door.frameIn(f, clock.nowMs(), false);
        door.stareFrame(f);
        benchmark::DoNotOptimize(door.admit());
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        // With 50 sorted samples this reads index 45.
        state.counters["p90_us"] = us[std::min(us.size() - 1, us.size() * 9 / 10)];
        std::printf("frame door %dx%d: median %.1f us, p90 %.1f us over %zu frames\n", w, h, us[us.size() / 2],
            us[std::min(us.size() - 1, us.size() * 9 / 10)], us.size());
    }
}
BENCHMARK(BM_FrameDoor)->Args({1920, 1080})->Args({3840, 2160});

}  // namespace
