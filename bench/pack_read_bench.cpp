// Read preparation of one frame over a generated 20 000-key Pokemon pack with a Japanese companion
// pack: a clean pair, a pair whose total lost a digit, and a pair inferred from number, total and
// year; and a Gundam code that needs the fuzzy repair. Time is per frame.
#include "app/identify/pack/pack_read_policy.h"
#include "app/model/json/packed_map_view.h"
#include "app/model/profiles/game_profiles_pokemon.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using tandrel::ordered_json;
using namespace Qt::Literals::StringLiterals;

// Counts keys, not cards: each card is entered twice, so the pack holds 10 000 cards.
constexpr int kKeys = 20000;

// Wraps one row in an array, the shape stored under a pack key. Name, set and id stand at indexes
// 1, 2 and 5.
ordered_json rows(const std::string &name, const std::string &set, const std::string &id)
{
    return ordered_json::array({ordered_json::array({"Common", name, set, "", 25, id, "Artist"})});
}

// Returns the packed cards as the general map type, which is what PackMaps takes. The callers
// generate distinct keys, so no two entries compete for one key.
std::shared_ptr<const tandrel::JsonMap> build(const std::vector<std::pair<QString, ordered_json>> &entries)
{
    tandrel::PackedJsonMap::Builder builder;
    builder.reserve(qsizetype(entries.size()));
    for (const auto &[key, value] : entries) {
        builder.add(key.toUtf8(), value);
    }
    return std::make_shared<const tandrel::PackedCards>(builder.finish());
}

// 50 sets of 200 cards: each card under its number pair and under its set code.
const std::shared_ptr<const tandrel::JsonMap> &pokemonPack()
{
    static const auto pack = [] {
        std::vector<std::pair<QString, ordered_json>> entries;
        for (int i = 0; i < kKeys / 2; ++i) {
            const int set = i / 200;
            const int number = i % 200 + 1;
            // Each set has its own total, 100 to 149, so number and total together point to one
            // card. Numbers run to 200 and can exceed the total.
            const int total = 100 + set;
            const std::string id = "s" + std::to_string(set) + ":" + std::to_string(number);
            const ordered_json r = rows("Card " + std::to_string(i), "Set " + std::to_string(set), id);
            entries.emplace_back(QString::number(number) + u'/' + QString::number(total), r);
            // Two letters encode the set in base 26: set 0 is SAA and set 26 is SBA. The card at i
            // = 44 is therefore stored as both 45/100 and SAA/45.
            entries.emplace_back(
                u"S"_s + QChar(u'A' + set / 26) + QChar(u'A' + set % 26) + u'/' + QString::number(number), r);
        }
        return build(entries);
    }();
    return pack;
}

// 50 Japanese sets of 100 cards, with their years and totals.
const std::shared_ptr<const tandrel::JsonMap> &japanesePack()
{
    static const auto pack = [] {
        std::vector<std::pair<QString, ordered_json>> entries;
        for (int i = 0; i < 5000; ++i) {
            const int set = i / 100;
            // These cards are keyed by set code alone, such as SJ0a/45 for i = 44. A number pair
            // cannot find them directly and has to go through the years and totals of
            // japaneseClues.
            entries.emplace_back(u"SJ"_s + QString::number(set) + u"a/"_s + QString::number(i % 100 + 1),
                rows("Japanese " + std::to_string(i), "JSet " + std::to_string(set), "jp:" + std::to_string(i)));
        }
        return build(entries);
    }();
    return pack;
}

const tandrel::PackClues &japaneseClues()
{
    static const tandrel::PackClues clues = [] {
        ordered_json years = ordered_json::object();
        ordered_json totals = ordered_json::object();
        for (int set = 0; set < 50; ++set) {
            // Years repeat after 25 sets, so JSet 0 and JSet 25 both get 2000, and only the
            // totals, 300 and 325, tell them apart. The names must match the set names in the rows
            // of japanesePack, and the 50 its number of sets.
            years["JSet " + std::to_string(set)] = 2000 + set % 25;
            totals["JSet " + std::to_string(set)] = 300 + set;
        }
        return tandrel::PackClues::parse({{"years", years}, {"totals", totals}});
    }();
    return clues;
}

const std::shared_ptr<const tandrel::JsonMap> &gundamPack()
{
    static const auto pack = [] {
        std::vector<std::pair<QString, ordered_json>> entries;
        for (int i = 0; i < 2000; ++i) {
            // Ten sets of 200 codes, GD01-001 to GD10-200.
            entries.emplace_back(u"GD"_s + QString::number(i / 200 + 1).rightJustified(2, u'0') + u'-'
                    + QString::number(i % 200 + 1).rightJustified(3, u'0'),
                rows("Unit " + std::to_string(i), "Set", "gd:" + std::to_string(i)));
        }
        return build(entries);
    }();
    return pack;
}

// Prepares one read untimed and compares it with the expected outcome, then times the same call.
// The prior is an earlier key handed to the preparation, or nothing.
void run(benchmark::State &state, const QString &game, const QString &text, const std::optional<QString> &prior,
    bool expectPlan, bool expectFuzzy = false)
{
    tandrel::game_profiles::setPokemonPackCodes({});
    // All three packs are present whatever the game, so a Pokémon read can also be answered from
    // the Japanese companion.
    const tandrel::PackMaps packs {
        {u"pokemon"_s, pokemonPack()}, {u"pokemonjp"_s, japanesePack()}, {u"gundam"_s, gundamPack()}};
    const tandrel::GameProfile &profile = tandrel::game_profiles::gameProfile(game);
    const tandrel::PackReadAttempt check
        = tandrel::pack_read_policy::preparePackRead(profile, text, packs, false, japaneseClues(), prior, std::nullopt);
    // A plan reached by the wrong route is an error too: a clean read that needed repair would
    // time a different path. The fuzzy flag is compared only when there is a plan.
    if (check.plan.has_value() != expectPlan || (check.plan && check.plan->fuzzy != expectFuzzy)) {
        state.SkipWithError(("unexpected outcome: " + check.trace.toStdString()).c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tandrel::pack_read_policy::preparePackRead(
            profile, text, packs, false, japaneseClues(), prior, std::nullopt));
    }
}

void BM_PrepareCleanPair(benchmark::State &state)
{
    // Key 45/100 exists as it stands once the leading zero is dropped, so the default expectation
    // of no fuzzy repair applies.
    run(state, u"pokemon"_s, u"Card 044\n045/100"_s, std::nullopt, true);
}
BENCHMARK(BM_PrepareCleanPair);

void BM_PrepareLostTotalDigit(benchmark::State &state)
{
    // No set has the total 48, and among 100 to 149 only 148 becomes 48 by losing one digit. The
    // repair therefore leads to 45/148, which is in the pack.
    run(state, u"pokemon"_s, u"Pikachu 45/ 48"_s, std::nullopt, true, true);
}
BENCHMARK(BM_PrepareLostTotalDigit);

void BM_PrepareInferredSecondFrame(benchmark::State &state)
{
    // The Pokémon totals end at 149, so 45/300 is not a key there. Total 300 with year 2000 fits
    // JSet 0, whose card 45 is SJ0a/45, the same key the prior carries. The plan must come out as
    // not fuzzy.
    run(state, u"pokemon"_s, u"Japanese 044\n045/300 ©2000"_s, u"SJ0a/45"_s, true);
}
BENCHMARK(BM_PrepareInferredSecondFrame);

void BM_PrepareFuzzyGundam(benchmark::State &state)
{
    run(state, u"gundam"_s, u"GDO1-0I2"_s, std::nullopt, true, true);
}
BENCHMARK(BM_PrepareFuzzyGundam);

}  // namespace

BENCHMARK_MAIN();
