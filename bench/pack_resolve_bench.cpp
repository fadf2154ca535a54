// One pack resolution over a generated 20 000-key Pokémon pack (old sets filed under number pairs, new
// sets under pairs and printed set codes): a clean coded key, an incomplete pair whose padded siblings
// take 999 probes, a coded key whose credit goes through the artist index, and a title ask; and the
// one-time builds of the three caches a resolution needs. Time is per call.
#include "app/identify/clue/clue_verify_harvest.h"
#include "app/identify/clue/pack_name_index.h"
#include "app/identify/pack/pack_resolver.h"
#include "app/identify/pack/pack_siblings.h"
#include "app/identify/pack/title_ask.h"
#include "app/model/json/packed_map_view.h"
#include "bench/pokemon_pack_gen.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace {

using namespace tandrel;
using namespace Qt::Literals::StringLiterals;

int totalOf(int set)
{
    return bench::pokemonTotalOf(set);
}

struct Generated {
    std::shared_ptr<const PackedJsonMap> map;
    ordered_json clues;
};

const Generated &generated()
{
    static const Generated g = [] {
        bench::GeneratedPokemonPack made = bench::generatePokemonPack({.nameTails = true, .reverseTwins = true});
        return Generated {std::make_shared<const PackedJsonMap>(std::move(made.map)), std::move(made.clues)};
    }();
    return g;
}

// A fresh pack object over the same packed map: the caches see a pack they have not met.
std::shared_ptr<const JsonMap> freshPack()
{
    return std::make_shared<const PackedCards>(*generated().map);
}

const std::shared_ptr<const JsonMap> &pack()
{
    static const std::shared_ptr<const JsonMap> cards = freshPack();
    return cards;
}

const PackClues &packClues()
{
    static const PackClues clues = PackClues::parse(generated().clues);
    return clues;
}

const std::shared_ptr<const PackNameIndex> &nameIndex()
{
    static const std::shared_ptr<const PackNameIndex> index
        = std::make_shared<const PackNameIndex>(PackNameIndex::build(*pack()));
    return index;
}

QString ask(int n)
{
    return QString::number(n) + u" versions"_s;
}

struct Read {
    QString key;
    GameRead read;
    QString ocr;
    QString credit = {};
    QString title = {};
};

void resolveOnce(benchmark::State &state, const Read &r)
{
    PackReadPlan plan {game_profiles::gameProfile(u"pokemon"), pack(), r.read};
    plan.key = r.key;
    plan.packId = u"pokemon"_s;
    const ReadClues clues = clue_verify::harvestReadClues(
        u"pokemon"_s, r.ocr, {.credit = r.credit, .title = r.title, .titleName = r.title});
    // Warm every cache and memo once, so the figures are of the resolution itself.
    PackCandidateResolver(QSet<QString>(), clues, QString(), nullptr, nameIndex(), packClues(), ask)
        .resolve(plan, r.ocr);
    qsizetype offered = 0;
    QString answered;
    for (auto _ : state) {
        PackCandidateResolver resolver(QSet<QString>(), clues, QString(), nullptr, nameIndex(), packClues(), ask);
        const auto answer = resolver.resolve(plan, r.ocr);
        benchmark::DoNotOptimize(answer);
        offered = resolver.asks.isEmpty() ? 1 : qsizetype(resolver.asks.begin()->size());
        answered = answer.first ? answer.first->id() : QString();
    }
    state.counters["offered"] = double(offered);
    state.SetLabel(answered.toStdString());
}

void BM_ResolveCleanKey(benchmark::State &state)
{
    resolveOnce(state,
        {u"S60/45"_s, GameRead(u"S60/45"_s, u"S60 045/100"_s, {.complete = true}), u"Illus. Artist 165\nS60 045/100"_s,
            u"Artist 165"_s});
}
BENCHMARK(BM_ResolveCleanKey)->Unit(benchmark::kMicrosecond);

void BM_ResolveIncompletePairPadded(benchmark::State &state)
{
    const QString total = QString::number(totalOf(60));
    resolveOnce(state, {u"7/"_s + total, GameRead(u"7/"_s + total, u"7/"_s + total), u"7/"_s + total});
}
BENCHMARK(BM_ResolveIncompletePairPadded)->Unit(benchmark::kMicrosecond);

void BM_ResolveCodedKeyArtist(benchmark::State &state)
{
    resolveOnce(state,
        {u"S61/12"_s, GameRead(u"S61/12"_s, u"S61 012/100"_s, {.complete = true}),
            u"Illus. Artist 139\nS61 012/100 ©2021"_s, u"Illus. Artist 139"_s});
}
BENCHMARK(BM_ResolveCodedKeyArtist)->Unit(benchmark::kMicrosecond);

void BM_ResolveTitleAsk(benchmark::State &state)
{
    // The title names a card of another set than the number read.
    const QString title = nameIndex()->entries()[5000].name;
    resolveOnce(state,
        {u"7/110"_s, GameRead(u"7/110"_s, u"7/110"_s, {.complete = true}), title + u"\n7/110"_s, QString(), title});
}
BENCHMARK(BM_ResolveTitleAsk)->Unit(benchmark::kMicrosecond);

void BM_BuildPlateEntries(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto index = std::make_shared<const PackNameIndex>(*nameIndex());
        state.ResumeTiming();
        benchmark::DoNotOptimize(title_ask::plateNameEntries(index));
    }
    state.counters["names"] = double(nameIndex()->length());
}
BENCHMARK(BM_BuildPlateEntries)->Unit(benchmark::kMillisecond);

void BM_BuildCodedSets(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto cards = freshPack();
        state.ResumeTiming();
        benchmark::DoNotOptimize(pack_siblings::pokemonCodedSets(cards));
    }
}
BENCHMARK(BM_BuildCodedSets)->Unit(benchmark::kMillisecond);

void BM_BuildArtistIndex(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto cards = freshPack();
        state.ResumeTiming();
        benchmark::DoNotOptimize(pack_siblings::pokemonArtistIndex(cards, packClues()));
    }
}
BENCHMARK(BM_BuildArtistIndex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
