// Gundam readers per call: the rarity badge found, cut out, stretched and looked at for a "+" mark
// beside a code line of a 1080p grey frame.
#include "app/readers/gundam_badge.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace tandrel;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void fill(std::vector<std::uint8_t> &plane, int l, int t, int r, int b, std::uint8_t v)
{
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
            plane[static_cast<std::size_t>(y) * kWidth + x] = v;
}

// A card-grey frame with a 40 px code line near the bottom and a bright badge at its right end,
// holding a dark letter and a "+" mark.
std::vector<std::uint8_t> frame()
{
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(kWidth) * kHeight, 70);
    fill(plane, 700, 904, 1020, 936, 20);
    fill(plane, 1060, 900, 1132, 940, 225);
    fill(plane, 1068, 906, 1076, 934, 20);
    fill(plane, 1068, 906, 1090, 912, 20);
    fill(plane, 1100, 916, 1114, 922, 20);
    fill(plane, 1104, 912, 1110, 926, 20);
    return plane;
}

void BM_BadgeLook(benchmark::State &state)
{
    const std::vector<std::uint8_t> plane = frame();
    const OcrRect line{690, 900, 1120, 940};
    const auto once = gundam_badge::badgeLook(plane, kWidth, kHeight, line);
    if (!once || !once->cross) {
        state.SkipWithError("the drawn badge was not found with its plus mark");
        return;
    }
    for (auto _ : state) {
        auto look = gundam_badge::badgeLook(plane, kWidth, kHeight, line);
        benchmark::DoNotOptimize(look);
    }
    state.SetLabel("1080p frame, one code line");
}
BENCHMARK(BM_BadgeLook)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
