// Pack-game printing readers over generated packs: the Gundam name index of a 5,000-code pack
// (build time and bytes), one name plate resolved against it, one effect text masked and compared with
// the 5,000 masks of the pack; the Yu-Gi-Oh passcode index and prefix set built over 30 000 rows (a
// card's passcode shared by about three printings) and one passcode resolution of a frame's text
// against the cached tables. Time is per call.
#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"
#include "app/model/layouts/clue_verify_names.h"
#include "app/model/layouts/ocr_mask.h"
#include "app/readers/gundam/gundam_name.h"
#include "app/readers/gundam/gundam_name_index.h"
#include "app/readers/lines/yugioh_passcode.h"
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

namespace yp = tandrel::yugioh_passcode;

constexpr int kYugiohRows = 30000;

QString passcodeOfCard(int card)
{
    return QString::number(10000000 + card * 7919 % 89999999).rightJustified(8, u'0');
}

// Rows of 10 000 cards in 300 sets; row i is card i / 3 in set i % 300.
const std::shared_ptr<const tandrel::PackedCards> &yugiohPack()
{
    static const std::shared_ptr<const tandrel::PackedCards> cards = [] {
        tandrel::PackedJsonMap::Builder builder;
        builder.reserve(kYugiohRows);
        for (int i = 0; i < kYugiohRows; ++i) {
            const int card = i / 3;
            const QString set = u"S"_s + QString::number(i % 300).rightJustified(3, u'0');
            const QString key = set + u"-EN"_s + QString::number(i / 300).rightJustified(3, u'0');
            const std::string id = "ygo:" + passcodeOfCard(card).toStdString() + ":" + set.toLower().toStdString();
            builder.add(key,
                ordered_json::array({ordered_json::array(
                    {"Common", "Card " + std::to_string(card), set.toStdString(), "", nullptr, id, ""})}));
        }
        return std::make_shared<const tandrel::PackedCards>(builder.finish());
    }();
    return cards;
}

void BM_PasscodeIndexBuild(benchmark::State &state)
{
    const tandrel::JsonMap &pack = *yugiohPack();
    qsizetype passcodes = 0;
    for (auto _ : state) {
        const tandrel::PasscodeIndex index = yp::yugiohPasscodeIndex(pack);
        const QSet<QString> prefixes = yp::yugiohKnownPrefixes(pack);
        passcodes = index.size();
        benchmark::DoNotOptimize(prefixes.size());
    }
    state.counters["rows"] = kYugiohRows;
    state.counters["passcodes"] = double(passcodes);
}
BENCHMARK(BM_PasscodeIndexBuild)->Unit(benchmark::kMillisecond);

void BM_PasscodeResolve(benchmark::State &state)
{
    const std::shared_ptr<const tandrel::JsonMap> pack = yugiohPack();
    yp::passcodeTablesOf(pack);
    const QString text = u"Card 4321\n[Spellcaster / Effect]\n"_s + passcodeOfCard(4321) + u" S064-EN04I"_s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(yp::yugiohPasscodeResolve(text, std::nullopt, pack, std::nullopt));
    }
}
BENCHMARK(BM_PasscodeResolve)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
