// Pack-game printing readers over generated packs. Yu-Gi-Oh: the passcode index and prefix set built
// over 30 000 rows (a card's passcode shared by about three printings), and one passcode resolution
// of a frame's text against the cached tables. Time is per call.
#include "app/model/packed_map_view.h"
#include "app/readers/yugioh_passcode.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using tandrel::ordered_json;
using namespace Qt::Literals::StringLiterals;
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
