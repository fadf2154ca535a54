// The art check's cost per read frame: the 32 x 32 look sampled from a 1080p luma frame, and the
// scoring of that look against every stored signature of a code of 2, 4 and 8 arts (two printings an
// art, 25 shifts each).
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/magic/art_state.h"
#include "tools/cardgen/gundam_pack_gen.h"

#include <benchmark/benchmark.h>

#include <QImage>

namespace {

using namespace tandrel;

const std::array<double, 4> kWindow {0.14, 0.05, 0.96, 0.58};

// A 1920 x 1080 luma frame of a phone held upright (rotation 90), the art drawn over the whole plane.
ScanFrame benchFrame()
{
    const QImage art = cardgen::gundamArt(QStringLiteral("GD01-003"), 0).scaled(1920, 1080);
    ScanFrame frame;
    frame.width = 1920;
    frame.height = 1080;
    frame.format = ScanFrameFormat::nv21;
    QByteArray luma;
    for (int y = 0; y < art.height(); ++y)
        luma.append(reinterpret_cast<const char *>(art.constScanLine(y)), art.width());
    frame.planes.push_back(ScanPlane {luma, 1920, std::nullopt, std::nullopt});
    return frame;
}

void BM_ArtSample(benchmark::State &state)
{
    const ScanFrame frame = benchFrame();
    const FrameRect rect = artRectOf(aim_geometry::kCardRect, kWindow);
    for (auto _ : state)
        benchmark::DoNotOptimize(artGridOf(frame, 90, rect));
}
BENCHMARK(BM_ArtSample)->Unit(benchmark::kMicrosecond);

void BM_ArtScore(benchmark::State &state)
{
    const int arts = int(state.range(0));
    CodeArts code;
    for (int i = 0; i < arts; ++i) {
        const QImage art = cardgen::gundamArt(QStringLiteral("GD01-003"), i);
        const QByteArray sig = art_prints::encodeLook(art_prints::lookCells(art, 0, 0, art.width(), art.height(), 32));
        code.arts.append(Art {
            {StoredSig {QStringLiteral("gd:%1:a").arg(i), sig}, StoredSig {QStringLiteral("gd:%1:f").arg(i), sig}}});
    }
    const ArtRefs refs = ArtRefs::of(code, 32);
    const VariantSig look {
        artGridOf(benchFrame(), 90, artRectOf(aim_geometry::kCardRect, kWindow)), std::nullopt, 32, 32};
    for (auto _ : state)
        benchmark::DoNotOptimize(scoreLook(look, refs));
}
BENCHMARK(BM_ArtScore)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
