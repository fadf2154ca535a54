// The collection statistics over 100,000 binder rows in 50 binders: the fold (cold) and the cached answer.
#include "app/binders/ops/binder_prices.h"
#include "app/market/prices/collection_stats.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Qt::Literals::StringLiterals;

// Times CollectionStats::of over one generated collection, once with the prices bumped before each
// call and once with nothing changed between calls. Both benchmarks take the same list object from
// statsBinders, which is built on first use, before their timed loops start. The spread of games,
// quantities and missing prices is fixed arithmetic on the indexes, so each run folds the same
// data.
constexpr int kStatsRows = 100000;

std::shared_ptr<const tandrel::BinderList> statsBinders()
{
    // Google Benchmark may enter a benchmark function several times while it settles the iteration
    // count; the static keeps that to one build.
    static const auto list = [] {
        auto binders = std::make_shared<tandrel::BinderList>();
        static const QStringList games {u"mtg"_s, u"pokemon"_s, u"lorcana"_s, u"yugioh"_s};
        const int per = kStatsRows / 50;
        for (int b = 0; b < 50; ++b) {
            tandrel::BinderRows rows;
            for (int i = 0; i < per; ++i) {
                // The number runs on across binders, so no id repeats: binder 3, row 5 gives 3 *
                // 2000 + 5 = 6005.
                const QString n = QString::number(b * per + i);
                tandrel::BinderEntryInit init;
                init.qty = 1 + i % 4;
                std::optional<double> price;
                // Rows 0, 7, 14 and so on have no price, 286 of each binder's 2000; the rest run
                // from 0.10 (row 500) to 184.73 (row 499).
                if (i % 7 != 0) {
                    price = 0.10 + (i % 500) * 0.37;
                }
                rows.push_back(std::make_shared<tandrel::BinderEntry>(
                    tandrel::CardResult(u"Card "_s + n, u"set"_s, u"Set"_s, n, u"id-"_s + n, {}, u"binder"_s,
                        std::nullopt, std::nullopt),
                    games[b % games.size()], price, init));
            }
            binders->push_back(std::make_shared<tandrel::Binder>(
                u"b"_s + QString::number(b), u"Binder"_s, std::move(rows), games[b % games.size()]));
        }
        return std::shared_ptr<const tandrel::BinderList>(binders);
    }();
    return list;
}

void BM_StatsCold(benchmark::State &state)
{
    const auto list = statsBinders();
    for (auto _ : state) {
        // A price change makes every call fold again.
        tandrel::BinderPrices::bump();
        benchmark::DoNotOptimize(tandrel::CollectionStats::of(list));
    }
    state.counters["rows"] = kStatsRows;
}
BENCHMARK(BM_StatsCold)->Unit(benchmark::kMillisecond);

void BM_StatsCached(benchmark::State &state)
{
    const auto list = statsBinders();
    // Asked once before timing starts, so that the fold needed after an earlier bump is not
    // counted in the loop.
    tandrel::CollectionStats::of(list);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tandrel::CollectionStats::of(list));
    }
}
BENCHMARK(BM_StatsCached)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
