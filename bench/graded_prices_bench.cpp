// The shipped graded price table at PriceCharting's size: the load (read, decode and pack on a worker)
// with the longest stall of the event loop meanwhile, the packed size, and one card's lookup.
#include "app/market/lanes/graded_prices.h"

#include "tests/support/loop_gaps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A table of `rows` printings of the other games ("<id>|<product>" keys), each with all twelve tiers.
std::unique_ptr<QTemporaryDir> gradedAssets(qsizetype rows)
{
    auto dir = std::make_unique<QTemporaryDir>();
    QDir().mkpath(dir->filePath(u"proto"_s));
    // Written as text: an order-keeping object would look every new key up one by one.
    std::string text
        = R"({"t":["psa10","bgs10","cgc10","sgc10","tag10","ace10","bgs10b","cgc10p","g9_5","g9","g8","g7"],"r":{)";
    for (qsizetype i = 0; i < rows; ++i) {
        if (i > 0) {
            text += ',';
        }
        text += "\"ptcg:card-" + std::to_string(i) + "|" + std::to_string(100000 + i) + "\":[\"Card "
            + std::to_string(i) + "\",\"Set\"," + std::to_string(i) + ",[";
        for (int t = 0; t < 12; ++t) {
            text += (t > 0 ? "," : "") + std::to_string((i * 37 + t * 1013) % 250000 + 100);
        }
        text += "]]";
    }
    text += R"(},"asof":{"pokemon":1780000000}})";
    QFile file(dir->filePath(u"proto/proto_graded.json"_s));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(text));
    return dir;
}

void BM_GradedLoad(benchmark::State &state)
{
    const qsizetype rows = state.range(0);
    const auto dir = gradedAssets(rows);
    qint64 longestGap = 0;
    double packedMb = 0;
    for (auto _ : state) {
        tandrel::GradedPrices::resetForTest();
        tandrel::test::LoopGapMeter meter;
        meter.start();
        const auto table = QCoro::waitFor(tandrel::GradedPrices::ensure(dir->path()));
        meter.stop();
        if (!table || table->rows.length() != rows) {
            state.SkipWithError("the table did not load");
            return;
        }
        longestGap = std::max(longestGap, meter.longestGapMs());
        packedMb = double(table->rows.bytes()) / 1048576.0;
    }
    state.counters["packed_MB"] = packedMb;
    state.counters["longest_ui_stall_ms"] = double(longestGap);
    std::printf("graded table of %lld rows: packed %.1f MB, longest UI-thread stall %lld ms\n",
        static_cast<long long>(rows), packedMb, static_cast<long long>(longestGap));
}
BENCHMARK(BM_GradedLoad)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GradedLookup(benchmark::State &state)
{
    const qsizetype rows = state.range(0);
    const auto dir = gradedAssets(rows);
    tandrel::GradedPrices::resetForTest();
    const auto table = QCoro::waitFor(tandrel::GradedPrices::ensure(dir->path()));
    if (!table) {
        state.SkipWithError("the table did not load");
        return;
    }
    qsizetype i = 0;
    for (auto _ : state) {
        const QString id = u"ptcg:card-"_s + QString::number(i % rows);
        const QString image
            = u"https://img.example/product/"_s + QString::number(100000 + i % rows) + u"_in_200x200.jpg"_s;
        auto found = table->lookup(u"pokemon"_s, id, u"nonfoil"_s, image, u"en"_s, u"Set"_s);
        benchmark::DoNotOptimize(found);
        i += 7919;
    }
}
BENCHMARK(BM_GradedLookup)->Arg(20000)->Arg(200000)->Unit(benchmark::kMicrosecond);

}  // namespace
