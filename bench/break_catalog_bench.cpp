// The break catalogue over a generated 100k-row One Piece pack: the break card and hit card of one
// scan (the first, while the lookups are still being built, and steady), the build of the lookups and
// the known characters, and the longest stretch the event loop went without a turn meanwhile.
#include "app/stream/break_catalog.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;
using tandrel::PackBreakCatalog;

constexpr int kRows = 100000;

std::shared_ptr<const tandrel::PackedCards> bigPack()
{
    static const auto pack = [] {
        Json cards = Json::object();
        const char *labels[] = {"C", "UC", "R", "SR", "SR · Alt Art", "SEC", "L", "SP"};
        for (int i = 0; i < kRows / 2; ++i) {
            const std::string key = "OP" + std::to_string(10 + i % 90) + "-" + std::to_string(i);
            const std::string name = "Pirate " + std::to_string(i % 3000) + " Captain";
            const std::string set = "Bench Set " + std::to_string(i % 90);
            Json rows = Json::array();
            for (int r = 0; r < 2; ++r) {
                rows.push_back(Json::array({labels[(i + r) % 8], name, set, "https://img.example/" + key + ".png",
                    100 + i % 5000, key + (r ? "_p1" : "")}));
            }
            cards[key] = std::move(rows);
        }
        return std::make_shared<const tandrel::PackedCards>(tandrel::PackedJsonMap::fromMap(cards));
    }();
    return pack;
}

tandrel::BreakCardSource sourceOf(std::shared_ptr<const tandrel::PackedCards> pack)
{
    return tandrel::BreakCardSource {
        [pack](const QString &g) { return g == u"onepiece"_s ? pack : nullptr; },
        [] {
            return QList<std::pair<QString, QString>> {{u"onepiece"_s, u"One Piece"_s}};
        },
        [](const QString &) { return QHash<QString, int> {}; },
        [] { return std::shared_ptr<const tandrel::JsonMap>(); },
        [] { return u"onepiece"_s; },
    };
}

tandrel::ScanEvent scanOf(int i)
{
    tandrel::ScanEvent e;
    e.key = QString::fromStdString("OP" + std::to_string(10 + i % 90) + "-" + std::to_string(i));
    e.name = QString::fromStdString("Pirate " + std::to_string(i % 3000) + " Captain");
    e.set = QString::fromStdString("Bench Set " + std::to_string(i % 90));
    return e;
}

void waitBuilt(const PackBreakCatalog &catalog)
{
    while (catalog.building())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A fresh catalogue: its lookups built on the worker, the known characters among them.
void BM_KnownCharacterBuild(benchmark::State &state)
{
    const auto pack = bigPack();
    qint64 gap = 0;
    qsizetype known = 0;
    for (auto _ : state) {
        tandrel::test::LoopGapMeter meter;
        meter.start();
        PackBreakCatalog catalog(sourceOf(pack), {}, {});
        waitBuilt(catalog);
        meter.stop();
        gap = std::max(gap, meter.longestGapMs());
        known = catalog.knownCharacters(u"onepiece"_s).size();
    }
    state.counters["known"] = static_cast<double>(known);
    state.counters["longest_stall_ms"] = static_cast<double>(gap);
}

// The first scan right after the catalogue is made, while its lookups are still being built.
void BM_FirstScan(benchmark::State &state)
{
    const auto pack = bigPack();
    for (auto _ : state) {
        state.PauseTiming();
        auto catalog
            = std::make_unique<PackBreakCatalog>(sourceOf(pack), QHash<QString, int> {}, tandrel::BreakTables {});
        state.ResumeTiming();
        benchmark::DoNotOptimize(catalog->cardFor(scanOf(7)));
        benchmark::DoNotOptimize(catalog->hitCardFor(scanOf(7)));
        state.PauseTiming();
        waitBuilt(*catalog);
        catalog.reset();
        state.ResumeTiming();
    }
}

// Steady: the lookups built, one scan's break card and hit card; every scan a turn of the event loop.
void BM_SteadyScan(benchmark::State &state)
{
    PackBreakCatalog catalog(sourceOf(bigPack()), {}, {});
    waitBuilt(catalog);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalog.cardFor(scanOf(i)));
        benchmark::DoNotOptimize(catalog.hitCardFor(scanOf(i)));
        i = (i + 7919) % (kRows / 2);
    }
}

}  // namespace

BENCHMARK(BM_KnownCharacterBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMicrosecond)->Iterations(3);
BENCHMARK(BM_SteadyScan)->Unit(benchmark::kMicrosecond);
