// Pack names and clues over a generated 20 000-key Pokemon pack: building the printed-name index,
// resolving a 4-line title band with the fold memos cold and warm, and verifying a 3-candidate pair
// read. Time is per call.
#include "app/identify/clue/clue_verify.h"
#include "app/identify/clue/pack_name_index.h"
#include "app/model/json/packed_map_view.h"
#include "app/model/layouts/clue_specs.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

using tandrel::ordered_json;
using namespace Qt::Literals::StringLiterals;
namespace cv = tandrel::clue_verify;

// At 200 cards to a set this makes 100 sets, keyed sv0-1 to sv99-200.
constexpr int kKeys = 20000;

// About 12 000 distinct names of two or three syllables, some with a form word or a variant tail.
std::string nameOf(std::mt19937 &random)
{
    // "gar" is listed twice, so it is drawn twice as often as the others. Each entry must start
    // with a lowercase ASCII letter, because the capitalisation below works by plain arithmetic.
    static const char *const syllables[]
        = {"pi", "ka", "chu", "char", "man", "der", "bul", "ba", "saur", "squ", "ir", "tle", "eev", "ee", "lu", "cario",
            "gar", "dos", "mew", "two", "ra", "ichu", "gen", "gar", "onix", "dra", "go", "nite", "sno", "lax"};
    // The four empty entries leave four names in nine without a tail.
    static const char *const tails[] = {"", "", "", "", " ex", " V", " VMAX", " GX", " Reverse Holofoil"};
    // Both bounds are inclusive, hence the minus one. The standard does not fix how this
    // distribution maps the generator's output, so the names can differ between standard libraries
    // even with the same seed.
    std::uniform_int_distribution<size_t> syllable(0, std::size(syllables) - 1);
    std::uniform_int_distribution<size_t> tail(0, std::size(tails) - 1);
    std::uniform_int_distribution<int> parts(2, 3);
    std::string name;
    // The number of syllables is drawn once, when the loop starts, and is at least two, so the
    // name is never empty when its first letter is changed.
    for (int i = parts(random); i > 0; --i) {
        name += syllables[syllable(random)];
    }
    name[0] = char(name[0] - 'a' + 'A');
    return name + tails[tail(random)];
}

const std::shared_ptr<const tandrel::PackedCards> &pack()
{
    static const std::shared_ptr<const tandrel::PackedCards> cards = [] {
        // A fixed seed keeps the pack the same from run to run, so timings stay comparable.
        std::mt19937 random(7);
        tandrel::PackedJsonMap::Builder builder;
        builder.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i) {
            const std::string name = nameOf(random);
            ordered_json rows
                = ordered_json::array({ordered_json::array({"Common", name, "Set " + std::to_string(i / 200), "", 25,
                    "pk:" + std::to_string(i), "Artist " + std::to_string(i % 300)})});
            // The key is made a real QString first, since joining strings with + may produce only
            // a builder expression.
            builder.add(QString(u"sv"_s + QString::number(i / 200) + u'-' + QString::number(i % 200 + 1)), rows);
        }
        return std::make_shared<const tandrel::PackedCards>(builder.finish());
    }();
    return cards;
}

// Shared by the resolving benchmarks, which fetch it before their loops so that building it is not
// timed.
const tandrel::PackNameIndex &index()
{
    static const tandrel::PackNameIndex built = tandrel::PackNameIndex::build(*pack());
    return built;
}

// Only the second line holds the card name, with 1 read for i and l for 1 in the HP value. The
// other three are lines the resolver has to get past.
const QStringList kBand = {u"Basic"_s, u"P1kachu ex 2l0 HP"_s, u"Evolves from Pichu"_s, u"ability: shock"_s};

void BM_PackNameIndexBuild(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(tandrel::PackNameIndex::build(*pack()));
    }
    // Read after the loop has ended, so building the shared index here does not count towards the
    // time.
    state.counters["names"] = double(index().length());
}
BENCHMARK(BM_PackNameIndexBuild)->Unit(benchmark::kMillisecond);

void BM_ResolvePackNameColdMemo(benchmark::State &state)
{
    const tandrel::PackNameIndex &names = index();
    for (auto _ : state) {
        // The memos are emptied with the clock stopped, so each iteration pays for folding the
        // names again but not for the clearing.
        state.PauseTiming();
        cv::_clearMemos();
        state.ResumeTiming();
        benchmark::DoNotOptimize(tandrel::pack_name_index::resolvePackName(kBand, names, cv::titlePlate));
    }
}
BENCHMARK(BM_ResolvePackNameColdMemo)->Unit(benchmark::kMicrosecond);

void BM_ResolvePackNameWarmMemo(benchmark::State &state)
{
    const tandrel::PackNameIndex &names = index();
    // Fills the memos with the very lines the loop asks for; otherwise the first iteration could
    // be a cold one.
    tandrel::pack_name_index::resolvePackName(kBand, names, cv::titlePlate);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tandrel::pack_name_index::resolvePackName(kBand, names, cv::titlePlate));
    }
}
BENCHMARK(BM_ResolvePackNameWarmMemo)->Unit(benchmark::kMicrosecond);

void BM_VerifyCandidatesPairRead(benchmark::State &state)
{
    const tandrel::PackClues clues = tandrel::PackClues::parse(
        ordered_json::parse(R"({"game": "pokemon", "years": {"Base": 1999, "Jungle": 1999, "Evolutions": 2016}})"));
    // The first row fits the read in name, artist and year. The second shares the name but has
    // another artist and the year 2016; the third shares 1999 but differs in name and artist.
    // Verification thus has clues both for and against the candidates.
    const std::vector<tandrel::PackClues::Row> rows = {
        ordered_json::parse(R"(["Common", "Pikachu", "Base", "", 0, "pk:1", "Mitsuhiro Arita"])"),
        ordered_json::parse(
            R"(["Common · Reverse Holofoil", "Pikachu", "Evolutions", "", 0, "pk:2", "Kagemaru Himeno"])"),
        ordered_json::parse(R"(["Rare", "Pikachu ex", "Jungle", "", 0, "pk:3", "Ken Sugimori"])"),
    };
    // The clues are harvested once outside the loop, so only the verification is timed. The credit
    // and title lines are also passed separately, next to the full text.
    const tandrel::ReadClues read = cv::harvestReadClues(u"pokemon"_s,
        u"Pikachu\n60 HP\nIllus. Mitsuhiro Arita\n©1995, 96, 98 Nintendo ©1999 Wizards\n58/102"_s,
        {.credit = u"Illus. Mitsuhiro Arita"_s, .title = u"Pikachu\n60 HP"_s});
    const tandrel::SpineSpec &spine = tandrel::clue_specs::specOf(u"pokemon"_s)->frameSpineFor(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cv::verifyCandidates(clues, {}, u"pokemon"_s, read, rows, spine));
    }
}
BENCHMARK(BM_VerifyCandidatesPairRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
