// The parse-and-repair chain of one code read against a generated 20k-key pack: a clean read, the
// common glyph misreads, and the fuzzy worst case (a read key the pack lacks plus 8 distinct text
// tokens, each a pass over every pack key). Time is per read.
#include "tests/support/code_read_chain.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using tandrel::ordered_json;
using namespace Qt::Literals::StringLiterals;
namespace test = tandrel::test;

constexpr int kKeys = 20000;

ordered_json cardRows(int i)
{
    return ordered_json::array({ordered_json::array(
        {"", "Card Name " + std::to_string(i), "Set Name", "", 25, "id-" + std::to_string(i), ""})});
}

// 20 sets of 1000 cards each in the given key form.
std::shared_ptr<const tandrel::JsonMap> makePack(const std::function<QString(int set, int number)> &key)
{
    tandrel::PackedJsonMap::Builder builder;
    builder.reserve(kKeys);
    for (int i = 0; i < kKeys; ++i) {
        builder.add(QStringView(key(i / 1000, i % 1000 + 1)), cardRows(i));
    }
    return std::make_shared<const tandrel::PackedCards>(builder.finish());
}

test::ChainPacks withCards(std::shared_ptr<const tandrel::JsonMap> cards)
{
    test::ChainPacks packs;
    packs.cards = std::move(cards);
    return packs;
}

QString pad(int n, int width)
{
    return QString::number(n).rightJustified(width, u'0');
}

const test::ChainPacks &onePiecePacks()
{
    static const test::ChainPacks packs = withCards(makePack([](int set, int number) {
        return (set < 15 ? u"OP"_s + pad(set + 1, 2) : u"ST"_s + pad(set - 14, 2)) + u'-' + pad(number, 3);
    }));
    return packs;
}

const test::ChainPacks &fabPacks()
{
    static const QStringList sets
        = {u"WTR"_s, u"ARC"_s, u"CRU"_s, u"MON"_s, u"ELE"_s, u"EVR"_s, u"UPR"_s, u"DYN"_s, u"OUT"_s, u"DTD"_s, u"EVO"_s,
            u"HVY"_s, u"MST"_s, u"ROS"_s, u"HNT"_s, u"1HP"_s, u"FAB"_s, u"LGS"_s, u"HER"_s, u"AUA"_s};
    static const test::ChainPacks packs
        = withCards(makePack([](int set, int number) { return sets[set] + pad(number % 1000, 3); }));
    return packs;
}

const test::ChainPacks &pokemonPacks()
{
    static const test::ChainPacks packs = withCards(makePack([](int set, int number) {
        // Bare pair keys number/total, the form a read without a set code gives.
        return QString::number(number) + u'/' + QString::number(100 + set * 17);
    }));
    return packs;
}

void runChain(
    benchmark::State &state, QStringView game, const QString &text, const test::ChainPacks &packs, const char *expected)
{
    const std::optional<test::ChainRead> check = test::readCode(game, text, packs);
    const QString got = check ? check->key + u' ' + check->via : u"none"_s;
    if (got != QString::fromUtf8(expected)) {
        state.SkipWithError(("unexpected read: " + got.toStdString()).c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(test::readCode(game, text, packs));
    }
    // Time is ns per read (one iteration is one read); reads/s is its inverse.
    state.SetItemsProcessed(state.iterations());
}

void BM_ChainCleanRead(benchmark::State &state)
{
    runChain(state, u"onepiece", u"SP OP05-119 SR\n©EIICHIRO ODA"_s, onePiecePacks(), "OP05-119 parsed");
}

void BM_ChainGlyphFuzzy(benchmark::State &state)
{
    // A prefix the parser cannot read: one fuzzy pass over the pack.
    runChain(state, u"onepiece", u"0P05-1I9 SR"_s, onePiecePacks(), "OP05-119 fuzzy?");
}

void BM_ChainTokenRepair(benchmark::State &state)
{
    // Three look-alikes in the prefix: the fuzzy pass fails, the token repair swaps three glyphs.
    runChain(state, u"onepiece", u"5I0I-005 C"_s, onePiecePacks(), "ST01-005 token");
}

void BM_ChainFuzzyWorst(benchmark::State &state)
{
    // The read key misses, its prefix repair finds nothing, and the key plus 8 text tokens each walk
    // all 20k keys without a repair; then the token repair tries every token.
    runChain(state, u"onepiece", u"OP99-999 OP0X-00A OP0X-00B OP0X-00C OP0X-00E OP0X-00F OP0X-00H OP0X-00J OP0X-00K"_s,
        onePiecePacks(), "none");
}

void BM_ChainFabBent(benchmark::State &state)
{
    // The code index is built once for the pack object; each read is a fold lookup.
    runChain(state, u"fab", u"R | EN | 0UT045 Someone Long © 2023"_s, fabPacks(), "OUT045 bent");
}

void BM_ChainPokemonSplitTotal(benchmark::State &state)
{
    runChain(state, u"pokemon", u"45/1 34 Illus. Someone"_s, pokemonPacks(), "45/134 split");
}

BENCHMARK(BM_ChainCleanRead)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ChainGlyphFuzzy)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ChainTokenRepair)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ChainFuzzyWorst)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ChainFabBent)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ChainPokemonSplitTotal)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
