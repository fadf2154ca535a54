// Gundam passes over a generated 5,000-code pack: one effect text verified against every row of the
// pack's effect index and resolved by effect text, as the effect pass does per codeless frame. Time is
// per call; the index is built once, outside the timing.
#include "app/identify/clue_specs.h"
#include "app/identify/clue_verify_lanes.h"
#include "app/identify/pack_clues.h"
#include "app/model/packed_json_map.h"
#include "app/model/packed_map_view.h"
#include "app/readers/ocr_mask.h"
#include "tools/cardgen/gundam_pack_gen.h"

#include <benchmark/benchmark.h>

#include <memory>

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
        const auto cards = std::make_shared<const tandrel::PackedMapView>(tandrel::PackedJsonMap::fromMap(pack["cards"]));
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

}  // namespace

BENCHMARK_MAIN();
