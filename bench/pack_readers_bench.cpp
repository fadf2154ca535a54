// Pack-game printing readers over generated packs: the Gundam name index of a 5,000-code pack
// (build time and bytes), one name plate resolved against it, and one effect text masked and compared
// with the 5,000 masks of the pack. Time is per call.
#include "app/model/clue_verify_names.h"
#include "app/model/packed_json_map.h"
#include "app/model/packed_map_view.h"
#include "app/readers/gundam_name.h"
#include "app/readers/gundam_name_index.h"
#include "app/readers/ocr_mask.h"
#include "tools/cardgen/gundam_pack_gen.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using tandrel::ordered_json;
using namespace Qt::Literals::StringLiterals;

constexpr int kGundamCodes = 5000;

const ordered_json &gundamCards()
{
    static const ordered_json cards = [] {
        const int fixture = int(tandrel::cardgen::gundamPack()["cards"].size());
        return tandrel::cardgen::gundamPack(kGundamCodes - fixture)["cards"];
    }();
    return cards;
}

const tandrel::PackedCards &gundamPack()
{
    static const tandrel::PackedCards cards(tandrel::PackedJsonMap::fromMap(gundamCards()));
    return cards;
}

const tandrel::GundamNameIndex &gundamIndex()
{
    static const tandrel::GundamNameIndex index = tandrel::GundamNameIndex::build(gundamPack());
    return index;
}

// The "txt" masks of every row of the pack.
const std::vector<tandrel::ClueMask> &gundamMasks()
{
    static const std::vector<tandrel::ClueMask> masks = [] {
        std::vector<tandrel::ClueMask> out;
        for (const auto &[code, rows] : gundamCards().items()) {
            for (const ordered_json &row : rows) {
                const QString hex = QString::fromStdString(row[8].get<std::string>());
                if (hex.size() == 24) {
                    out.push_back({hex.left(8).toUInt(nullptr, 16), hex.mid(8).toULongLong(nullptr, 16)});
                }
            }
        }
        return out;
    }();
    return masks;
}

void BM_GundamNameIndexBuild(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(tandrel::GundamNameIndex::build(gundamPack()));
    }
    state.counters["codes"] = double(gundamPack().length());
    state.counters["names"] = double(gundamIndex().length());
    state.counters["index_bytes"] = double(gundamIndex().bytes());
}
BENCHMARK(BM_GundamNameIndexBuild)->Unit(benchmark::kMillisecond);

// A plate with a trait line, the name and a pilot link line; the fold memos cold or warm.
void BM_ResolveGundamName(benchmark::State &state)
{
    const bool cold = state.range(0) == 0;
    const tandrel::GundamNameIndex &index = gundamIndex();
    const QStringList plate = {u"(Neo Zeon)"_s, u"Kampfer Commander Vesper"_s, u"| Amuro Ray"_s};
    bool named = false;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            tandrel::clue_verify::_clearMemos();
            state.ResumeTiming();
        }
        const tandrel::GundamNameRead read = tandrel::gundam_name::resolveGundamName(plate, index);
        named = read.name.has_value();
        benchmark::DoNotOptimize(read);
    }
    state.counters["named"] = named ? 1 : 0;
    state.counters["names"] = double(index.length());
}
BENCHMARK(BM_ResolveGundamName)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One effect-text read of about 250 characters masked, then compared with every mask of the pack.
void BM_OcrMaskAgainstPack(benchmark::State &state)
{
    const std::vector<tandrel::ClueMask> &masks = gundamMasks();
    const QString read = u"<b>Deploy</b>: Choose 1 enemy Unit with 5 or less AP. Destr0y it. When this Unit attacks, "
                         "rest 1 enemy Shield. During your turn, all your Units get AP+1. Repair 2. Breach 3. "
                         "Your opp0nent draws 1 and discards 1."_s;
    double best = 0.0;
    for (auto _ : state) {
        const std::optional<tandrel::ClueMask> mask = tandrel::ocr_mask::ocrMask(read);
        best = 0.0;
        for (const tandrel::ClueMask &row : masks) {
            best = std::max(best, tandrel::ocr_mask::jaccard(*mask, row));
        }
        benchmark::DoNotOptimize(best);
    }
    state.counters["masks"] = double(masks.size());
    state.counters["best"] = best;
}
BENCHMARK(BM_OcrMaskAgainstPack)->Unit(benchmark::kMicrosecond);

// --- Yu-Gi-Oh passcode index build over 30,000 rows: its figure belongs here, beside the Gundam ones ---

}  // namespace

BENCHMARK_MAIN();
