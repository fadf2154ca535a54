// Half-read number scoring: one fragment fit, and the wide decision over a full board.
#include "app/identify/solver/partial_decide.h"

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

// Both benchmarks build their inputs before the loop, so only the partial_key call is timed, and
// DoNotOptimize keeps its unused result from being dropped. The fragments carry misread
// characters, such as the letter O for a zero.
void BM_FragmentFit(benchmark::State &state)
{
    const QString fragment = u"O45/I98"_s;
    const QString printed = u"SV045/198"_s;
    for (auto _ : state)
        benchmark::DoNotOptimize(partial_key::fragmentFit(fragment, printed));
}
BENCHMARK(BM_FragmentFit);

// A 6 s board (30 frames of 4 fragments) against a family of 40 printings.
void BM_PartialDecideWide(benchmark::State &state)
{
    QList<PartialFrame> frames;
    for (int i = 0; i < 30; ++i) {
        frames.append({qint64(i) * 200000, {u"O45/198"_s, u"HV%1"_s.arg(i % 9), u"12%1"_s.arg(i % 10), u"SVO45"_s},
            u"Pikachu"_s, u"2023"_s, 1});
    }
    QList<PartialCandidate> wide;
    for (int i = 0; i < 40; ++i) {
        // Numbers run from 020 to 059; i = 25 gives 045/198, the printing that the frames'
        // "O45/198" half reads.
        const QString n = QString::number(i + 20).rightJustified(3, u'0');
        wide.append(
            {u"sv%1:%2"_s.arg(i).arg(n), n + u"/198"_s, u"Set %1"_s.arg(i), 2023, {n + u"/198"_s, u"SV"_s + n, n}});
    }
    // The first ten are 020 to 029, so 045 is found only in the wide list.
    const QList<PartialCandidate> narrow = wide.mid(0, 10);
    const QSet<int> dex = partial_key::dexNumbersOfTitle(u"Pikachu"_s);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            partial_key::partialDecideWide(frames, narrow, wide, dex, 3000000, u"2023"_s, 1999, 1));
    }
}
BENCHMARK(BM_PartialDecideWide)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
