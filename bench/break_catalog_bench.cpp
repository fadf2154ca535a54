// The break catalogue over a generated 100k-row One Piece pack: the break card and hit card of one
// scan (the first, while the lookups are still being built, and steady), the build of the lookups and
// the known characters, and the longest stretch the event loop went without a turn meanwhile. Then a
// Magic scan during a break over a downloaded Magic break table of 30k names: the first (after the
// start-up's worker parsed the table, or parsing it in its own turn) and steady (the parsed table kept).
#include "app/packs/updates/updates.h"
#include "app/scan_screen/overlay/overlay_catalog.h"
#include "app/stream/breaks/break_catalog.h"
#include "tests/support/loop_gaps.h"
#include "tests/support/test_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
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

constexpr int kMagicNames = 30000;

// A card-data updater holding one Magic break table "by name" of 30k names over five kinds.
std::unique_ptr<tandrel::CardDataUpdates> magicUpdates(const tandrel::test::TempDir &dir)
{
    Json names = Json::array({Json::array(), Json::array(), Json::array(), Json::array(), Json::array()});
    for (int i = 0; i < kMagicNames; ++i)
        names[size_t(i % 5)].push_back("Magic Card " + std::to_string(i));
    const Json table = {{"by", "name"}, {"kinds", {"White", "Blue", "Black", "Red", "Green"}}, {"names", names}};
    const Json file = {{"version", 2}, {"breaks", Json::array({table})}};
    tandrel::test::writeAll(dir.file(u"versions.json"_s), R"({"breaks_mtg": 2})");
    tandrel::test::writeAll(dir.file(u"breaks_mtg.json"_s), QByteArray::fromStdString(file.dump()));
    auto updates = std::make_unique<tandrel::CardDataUpdates>(dir.path());
    tandrel::test::run(updates->loadPersisted());
    return updates;
}

std::unique_ptr<PackBreakCatalog> magicCatalog(const tandrel::CardDataUpdates &updates)
{
    const tandrel::overlay_catalog::Sources sources {.activeGame = [] { return u"mtg"_s; },
        .magicRows = [] { return std::shared_ptr<const tandrel::JsonMap>(); },
        .gamePacks = [] { return static_cast<tandrel::GamePacks *>(nullptr); },
        .cardUpdates = [&updates]() -> const tandrel::CardDataUpdates * { return &updates; }};
    return std::unique_ptr<PackBreakCatalog>(new PackBreakCatalog(
        tandrel::overlay_catalog::breakSource(sources), {}, tandrel::overlay_catalog::breakTables(sources)));
}

tandrel::ScanEvent magicScanOf(int i)
{
    tandrel::ScanEvent e;
    e.key = QString::fromStdString("m-" + std::to_string(i));
    e.name = QString::fromStdString("Magic Card " + std::to_string(i));
    e.set = u"Bench Magic Set"_s;
    return e;
}

// The first Magic scan of a catalogue made at the server's start, once the worker has parsed the
// downloaded table (range(0) = 1), or right after a newer download (range(0) = 0): that scan parses
// the new table in its own turn.
void BM_MagicFirstScan(benchmark::State &state)
{
    const tandrel::test::TempDir dir;
    const auto updates = magicUpdates(dir);
    for (auto _ : state) {
        state.PauseTiming();
        auto catalog = magicCatalog(*updates);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        if (state.range(0) == 0)
            tandrel::test::run(updates->loadPersisted());
        state.ResumeTiming();
        benchmark::DoNotOptimize(catalog->cardFor(magicScanOf(1234)));
    }
}

// Steady: the parsed table kept while the updater holds the same list.
void BM_MagicSteadyScan(benchmark::State &state)
{
    const tandrel::test::TempDir dir;
    const auto updates = magicUpdates(dir);
    const auto catalog = magicCatalog(*updates);
    benchmark::DoNotOptimize(catalog->cardFor(magicScanOf(0)));
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalog->cardFor(magicScanOf(i)));
        i = (i + 7919) % kMagicNames;
    }
}

}  // namespace

BENCHMARK(BM_KnownCharacterBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMicrosecond)->Iterations(3);
BENCHMARK(BM_SteadyScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MagicFirstScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MagicSteadyScan)->Unit(benchmark::kMicrosecond);
