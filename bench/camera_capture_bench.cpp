// The capture worker's work per 1080p picture: turn, window, grey plane, preview and JPEG.
#include "app/camera/capture/capture_loop.h"
#include "app/camera/testing/fake_capture_device.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Arguments: rotation in degrees, grey planes wanted, JPEG wanted, portrait window.
void BM_CapturePass(benchmark::State &state)
{
    FakeClock clock;
    test::FakeCameraRig rig;
    rig[0]->picture = test::colourPicture(1920, 1080);
    CameraWorkerConfig config;
    config.deviceIndex = 0;
    config.rotation = int(state.range(0));
    config.portrait = state.range(3) != 0;
    qint64 bytes = 0;
    // Adds up only the items that are themselves QByteArrays; any other item, a nested list
    // included, counts as 0. The lambda holds bytes by reference, so bytes must be declared before
    // the loop to outlive it.
    CaptureLoop loop(config, rig.opener(), clock, [&bytes](QVariantList message) {
        for (const QVariant &item : message) {
            bytes += item.typeId() == QMetaType::QByteArray ? item.toByteArray().size() : 0;
        }
    });
    if (!loop.start()) {
        state.SkipWithError("the scripted camera did not open");
        return;
    }
    loop.handleCommand(QVariantList {QStringLiteral("gray"), state.range(1) != 0});
    loop.handleCommand(QVariantList {QStringLiteral("jpeg"), state.range(2) != 0});

    std::chrono::nanoseconds busy {0};
    for (auto _ : state) {
        // A camera at 30 fps: every pass finds the JPEG pacer due.
        clock.advanceFine(33'333us);
        // Timing starts after the fake clock has moved, so busy holds the passes alone, while the
        // benchmark's own time column covers the whole loop body.
        const auto began = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(loop.pass());
        busy += std::chrono::steady_clock::now() - began;
    }
    const double perFrameMs = std::chrono::duration<double, std::milli>(busy).count() / double(state.iterations());
    state.counters["ms_per_frame"] = perFrameMs;
    // The share of a 30 fps frame's 33.3 ms that one pass takes: 5 ms gives 15 percent, and over
    // 100 means the pass is slower than the camera.
    state.counters["duty_at_30fps_pct"] = perFrameMs / (1000.0 / 30.0) * 100.0;
    state.counters["bytes_sent_per_frame"] = double(bytes) / double(state.iterations());
}

// Each Args row fills range(0) to range(3) in the order of ArgNames, so {90, 1, 0, 1} is a 90
// degree turn with grey, no JPEG, portrait.
BENCHMARK(BM_CapturePass)
    ->ArgNames({"rotation", "grey", "jpeg", "portrait"})
    ->Args({0, 1, 0, 1})
    ->Args({0, 1, 1, 1})
    ->Args({0, 0, 0, 1})
    ->Args({90, 1, 0, 1})
    ->Args({90, 1, 1, 1})
    ->Args({0, 1, 0, 0})
    ->Args({0, 1, 1, 0})
    ->Args({350, 1, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tandrel

BENCHMARK_MAIN();
