// Gundam readers per call: the rarity badge found, cut out, stretched and looked at for a "+" mark
// beside a code line of a 1080p grey frame; and over a generated 5,000-code pack, one effect text
// verified against every row of the pack's effect index and resolved by effect text, as the effect pass
// does per codeless frame (the index is built once, outside the timing).
#include "app/identify/clue/clue_verify_lanes.h"
#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"
#include "app/model/layouts/clue_specs.h"
#include "app/model/layouts/ocr_mask.h"
#include "app/packs/build/pack_clues.h"
#include "app/readers/gundam/gundam_badge.h"
#include "tools/cardgen/gundam_pack_gen.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using tandrel::ordered_json;
using namespace Qt::Literals::StringLiterals;

constexpr int kGundamCodes = 5000;

struct EffectIndex {
    tandrel::PackClues clues;
    QStringList codes;
    std::vector<ordered_json> rows;
};

const EffectIndex &effectIndex()
{
    static const EffectIndex index = [] {
        const int fixture = int(tandrel::cardgen::gundamPack()["cards"].size());
        const ordered_json pack = tandrel::cardgen::gundamPack(kGundamCodes - fixture);
        EffectIndex out;
        out.clues = tandrel::PackClues::parse(pack);
        const auto cards
            = std::make_shared<const tandrel::PackedMapView>(tandrel::PackedJsonMap::fromMap(pack["cards"]));
        auto [codes, rows] = out.clues.gdTextIndex(*cards);
        out.codes = std::move(codes);
        out.rows = std::move(rows);
        return out;
    }();
    return index;
}

// Effect verify and resolve over the 5,000 rows: the mask of one read text against every index row.
void BM_EffectVerifyAndResolve(benchmark::State &state)
{
    const EffectIndex &index = effectIndex();
    const tandrel::SpineSpec *spine = tandrel::clue_specs::specOf(u"gundam"_s)->spineFor();
    const QString text = u"Deploy: Choose 1 enemy Unit with 5 or less AP. Destroy it. Your opponent draws 1."_s;
    tandrel::ReadClues read;
    read.text = text;
    read.mask = tandrel::ocr_mask::ocrMask(text);
    for (auto _ : state) {
        const tandrel::ClueVerification verification
            = tandrel::clue_verify::verifyCandidates(index.clues, {}, u"gundam"_s, read, index.rows, *spine);
        benchmark::DoNotOptimize(tandrel::clue_verify::resolveByEffect(verification, int(index.rows.size())));
    }
    state.counters["rows"] = double(index.rows.size());
}
BENCHMARK(BM_EffectVerifyAndResolve)->Unit(benchmark::kMicrosecond);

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
    const OcrRect line {690, 900, 1120, 940};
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
