// One pack-game frame from read to decision: the read preparation, the resolution and the narrowing
// to one card, over generated packs: a clean Pokémon number pair and an incomplete number pair whose
// padded siblings are probed (20 000 keys), and a Gundam code read with a misread letter (5 000 keys).
// Time is per frame.
#include "app/identify/clue/pack_name_index.h"
#include "app/identify/narrow/narrow_lean.h"
#include "app/identify/narrow/narrow_to_one.h"
#include "app/identify/pack/pack_read_policy.h"
#include "app/identify/pack/pack_resolver.h"
#include "app/model/json/packed_map_view.h"
#include "app/model/profiles/game_profiles_pokemon.h"
#include "bench/pokemon_pack_gen.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace {

using namespace tandrel;
using namespace Qt::Literals::StringLiterals;

// 200 codes to a set, so 5000 keys fill exactly 25 sets. The set part of a code is padded to two
// digits, which holds up to 99 sets.
constexpr int kGundamKeys = 5000;

// Takes the total from the generator itself, so the number pairs the benchmarks print match keys
// the pack was built with.
int totalOf(int set)
{
    return bench::pokemonTotalOf(set);
}

// Everything one frame needs from a pack. The clues and the name index must belong to the same
// cards, because the resolver gets them side by side.
struct Pack {
    std::shared_ptr<const JsonMap> cards;
    PackClues clues;
    std::shared_ptr<const PackNameIndex> names;
};

Pack finish(PackedJsonMap::Builder &builder, const ordered_json &clues)
{
    // The cards come first because the name index is built by reading them.
    Pack p;
    p.cards = std::make_shared<const PackedCards>(builder.finish());
    p.clues = PackClues::parse(clues);
    p.names = std::make_shared<const PackNameIndex>(PackNameIndex::build(*p.cards));
    return p;
}

// The generated 20 000-key pack, one row per card.
const Pack &pokemon()
{
    static const Pack pack = [] {
        bench::GeneratedPokemonPack made = bench::generatePokemonPack({});
        Pack p;
        // Only the map is moved out of the generated pack; its clues are a separate member and are
        // still parsed on the next line.
        p.cards = std::make_shared<const PackedCards>(std::move(made.map));
        p.clues = PackClues::parse(made.clues);
        p.names = std::make_shared<const PackNameIndex>(PackNameIndex::build(*p.cards));
        return p;
    }();
    return pack;
}

// 25 sets of 200 codes, GD01-001 to GD25-200.
const Pack &gundam()
{
    // Built on the first call and kept for the process. The benchmarks fetch the pack before their
    // timing loop, so building it costs no measured time.
    static const Pack pack = [] {
        PackedJsonMap::Builder builder;
        for (int i = 0; i < kGundamKeys; ++i) {
            // Codes count from 1 and set names from 0: i = 200 gives GD02-001 in "Set 1", and i =
            // 4999 gives GD25-200 in "Set 24".
            const QString code = u"GD"_s + QString::number(i / 200 + 1).rightJustified(2, u'0') + u'-'
                + QString::number(i % 200 + 1).rightJustified(3, u'0');
            const std::string id = "gundam:" + code.toStdString();
            // The outer array is the list of rows under the code, here a single one. The name sits
            // at index 1, where the packNames callback in runFrame reads it back.
            builder.add(code,
                ordered_json::array({ordered_json::array(
                    {"Common", "Unit " + std::to_string(i), "Set " + std::to_string(i / 200), "", 25, id, "Artist"})}));
        }
        return finish(builder, ordered_json::object());
    }();
    return pack;
}

QString ask(int n)
{
    return QString::number(n) + u" versions"_s;
}

NarrowCandidate candidateOf(const CardResult &card, const QString &game, const QString &key)
{
    NarrowCandidate c;
    c.id = card.id();
    c.name = card.name();
    c.set = card.set();
    c.number = card.cn();
    // Falls back to the plan's key when no pack code can be taken from what the card matched.
    c.code = narrow::packCodeOfMatched(game, card.matched()).value_or(key);
    return c;
}

// Filled by position in the benchmarks, so the member order matters. Preparation and resolution
// see only the text; the line confidences go straight to the narrowing.
struct Frame {
    QString game;
    QString ocr;
    LineConf numberLine;
    QList<LineConf> nameLines = {};
    bool plateLocks = false;
};

// The trace comes from the read preparation when that made no plan, otherwise from the resolver.
struct Outcome {
    NarrowDecision decision;
    QString trace;
};

// The frame from its text to the narrowing's decision.
Outcome runFrame(const Frame &f, const Pack &pack)
{
    const PackMaps packs {{f.game, pack.cards}};
    const GameProfile &profile = game_profiles::gameProfile(f.game);
    const PackReadAttempt attempt = pack_read_policy::preparePackRead(
        profile, f.ocr, packs, narrow::leanOn(u"G1"_s), PackClues(), std::nullopt, std::nullopt);
    if (!attempt.plan)
        return {NarrowDecision(), attempt.trace};
    // A new resolver for each frame, so repairs, asks and vouch from one frame cannot leak into
    // the next. They are read further down, after resolve has run.
    PackCandidateResolver resolver(QSet<QString>(), ReadClues(), QString(), nullptr, pack.names, pack.clues, ask);
    const auto answer = resolver.resolve(*attempt.plan, f.ocr);
    if (!answer.first)
        return {NarrowDecision(), resolver.trace};
    const CardResult &card = *answer.first;
    const QString key = attempt.plan->key;
    NarrowInputs in;
    in.game = f.game;
    // An id starting with "pick:" is not a card but a choice between rows, which the resolver
    // keeps in asks under that same id.
    in.isCard = !card.id().startsWith(u"pick:"_s);
    if (in.isCard) {
        in.candidates << candidateOf(card, f.game, key);
    } else {
        // An id without an entry yields an empty list, and the narrowing then gets no candidates.
        for (const CardResult &row : resolver.asks.value(card.id()))
            in.candidates << candidateOf(row, f.game, key);
    }
    in.numberLine = f.numberLine;
    in.nameLines = f.nameLines;
    in.repairs = resolver.repairedFields;
    in.oneRow = true;
    // A vouch counts only when it names the very card that was answered.
    in.vouched = resolver.vouch && resolver.vouch->id == card.id();
    if (f.plateLocks)
        in.plateCodes = {key};
    const std::shared_ptr<const JsonMap> cards = pack.cards;
    // The callback holds its own shared pointer to the cards, so it stays valid independently of
    // the Pack. The shape checks matter because get throws on a value that is not a string; odd
    // rows are passed over instead.
    in.packNames = [cards](const QString &code) {
        QStringList names;
        const ordered_json rows = (*cards)[code];
        if (rows.is_array()) {
            for (const auto &row : rows) {
                if (row.is_array() && row.size() > 1 && row[1].is_string())
                    names << QString::fromStdString(row[1].get<std::string>());
            }
        }
        return names;
    };
    return {narrow::narrowToOne(in), resolver.trace};
}

void run(benchmark::State &state, const Frame &f, const Pack &pack)
{
    game_profiles::setPokemonPackCodes({});
    // One untimed frame proves that the input still reaches a verdict, and it supplies the counter
    // and the label. Without it a benchmark could go on timing an early return.
    const Outcome check = runFrame(f, pack);
    if (check.decision.verdict.isEmpty()) {
        state.SkipWithError(("no answer: " + check.trace.toStdString()).c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(runFrame(f, pack));
    state.counters["candidates"] = double(check.decision.candidates());
    state.SetLabel(check.decision.logLine().toStdString());
}

void BM_FrameCleanPokemonKey(benchmark::State &state)
{
    // The pack key has no leading zero while the printed number does: the text says 045 for key
    // 45, so the preparation has to normalise it.
    const QString pair = u"45/"_s + QString::number(totalOf(60));
    const QString name = QString::fromStdString((*pokemon().cards)[pair][0][1].get<std::string>());
    const QString printed = u"0"_s + pair;
    run(state,
        {u"pokemon"_s, name + u"\nIllus. Artist 165\n"_s + printed, LineConf {printed, 0.99, 0.93, {}},
            {LineConf {name, 0.99, 0.9, {}}}},
        pokemon());
}
BENCHMARK(BM_FrameCleanPokemonKey)->Unit(benchmark::kMicrosecond);

void BM_FrameIncompletePairSiblings(benchmark::State &state)
{
    // No name lines are given, so the narrowing has only the number line to go on.
    const QString pair = u"7/"_s + QString::number(totalOf(60));
    run(state, {u"pokemon"_s, pair, LineConf {pair, 0.9, 0.6, {}}}, pokemon());
}
BENCHMARK(BM_FrameIncompletePairSiblings)->Unit(benchmark::kMicrosecond);

void BM_FrameFuzzyGundam(benchmark::State &state)
{
    run(state, {u"gundam"_s, u"GDO1-0I2"_s, LineConf {u"GDO1-0I2"_s, 0.8, 0.4, {}}, {}, true}, gundam());
}
BENCHMARK(BM_FrameFuzzyGundam)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
