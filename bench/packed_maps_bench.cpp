// Packed maps at card-table sizes: build time and memory, hit and miss lookups, and opening a
// four-map pack cache cold (pages not in the page cache) and warm.
#include "app/model/json/pack_cache.h"
#include "app/model/json/packed_json_map.h"
#include "bench/page_cache.h"
#include "bench/resident_memory.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <malloc.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using tandrel::bench::dropFromPageCache;

using tandrel::ordered_json;
using tandrel::PackedJsonMap;
using namespace Qt::Literals::StringLiterals;

QString cardKey(qint64 i)
{
    return u"S%1-%2"_s.arg(i / 1000).arg(i % 1000, 3, 10, QChar(u'0'));
}

// The object's member list: appending there skips the per-member key search of operator[], which
// would make building these tables quadratic. The keys here are distinct.
ordered_json::object_t::Container &members(ordered_json &object)
{
    return static_cast<ordered_json::object_t::Container &>(object.get_ref<ordered_json::object_t &>());
}

// A pack-shaped table: card key -> one row [variant, name, set, image, cents, row id, artist, clue].
ordered_json cardTable(qint64 n)
{
    ordered_json table = ordered_json::object();
    for (qint64 i = 0; i < n; ++i) {
        ordered_json row = ordered_json::array();
        row.push_back("");
        row.push_back("Card name " + std::to_string(i));
        row.push_back("Set " + std::to_string(i / 1000));
        row.push_back("https://img.example/" + std::to_string(i) + ".jpg");
        row.push_back(i % 5000);
        row.push_back("r" + std::to_string(i));
        row.push_back("Artist " + std::to_string(i % 97));
        row.push_back("C");
        members(table).push_back({cardKey(i).toStdString(), ordered_json::array({row})});
    }
    return table;
}

QString benchFolder()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
        QDir().mkpath(base);
        return std::make_unique<QTemporaryDir>(base + u"/bench-XXXXXX"_s);
    }();
    return dir->path();
}

qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks);
}

// Build time, and memory: the four arrays' size, the heap they take, and the heap the same table
// takes as decoded JSON objects.
void BM_PackBuild(benchmark::State &state)
{
    const qint64 beforeTree = heapInUse();
    const ordered_json table = cardTable(state.range(0));
    const qint64 treeHeap = heapInUse() - beforeTree;
    qint64 bytes = 0;
    qint64 packedHeap = 0;
    for (auto _ : state) {
        const qint64 before = heapInUse();
        const PackedJsonMap map = PackedJsonMap::fromMap(table);
        packedHeap = heapInUse() - before;
        bytes = map.bytes();
        benchmark::DoNotOptimize(map.hashSlots().data());
    }
    state.counters["packed_bytes"] = double(bytes);
    state.counters["packed_heap_bytes"] = double(packedHeap);
    state.counters["decoded_tree_heap_bytes"] = double(treeHeap);
    state.counters["resident_bytes"] = double(tandrel::bench::residentBytes());
    state.counters["entries_per_s"]
        = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

struct LookupFixture {
    PackedJsonMap map;
    std::vector<QString> hits;
    std::vector<QString> misses;

    explicit LookupFixture(qint64 n)
        : map(PackedJsonMap::fromMap(cardTable(n)))
    {
        for (qint64 i = 0; i < 4096; ++i) {
            hits.push_back(cardKey((i * 7919) % n));
            misses.push_back(cardKey(n + i) + u"x"_s);
        }
    }
};

// One fixture per size, kept: the library calls a benchmark several times while sizing its runs.
const LookupFixture &lookupFixture(qint64 n)
{
    static std::map<qint64, std::unique_ptr<LookupFixture>> fixtures;
    auto &slot = fixtures[n];
    if (!slot) {
        slot = std::make_unique<LookupFixture>(n);
    }
    return *slot;
}

void BM_LookupHit(benchmark::State &state)
{
    const LookupFixture &f = lookupFixture(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.map.containsKey(f.hits[i++ & 4095]));
    }
}

void BM_LookupMiss(benchmark::State &state)
{
    const LookupFixture &f = lookupFixture(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.map.containsKey(f.misses[i++ & 4095]));
    }
}

void BM_LookupHitDecoded(benchmark::State &state)
{
    const LookupFixture &f = lookupFixture(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        ordered_json rows = f.map[f.hits[i++ & 4095]];
        benchmark::DoNotOptimize(rows);
    }
}

// Four maps as a game pack keeps them: cards, ids, comps and prices.
QString writeFourMapCache(qint64 n, const QString &name)
{
    const PackedJsonMap cards = PackedJsonMap::fromMap(cardTable(n));
    ordered_json ids = ordered_json::object();
    ordered_json prices = ordered_json::object();
    for (qint64 i = 0; i < n; ++i) {
        members(ids).push_back({"r" + std::to_string(i), ordered_json::array({cardKey(i).toStdString()})});
        members(prices).push_back({"r" + std::to_string(i), ordered_json(i % 5000)});
    }
    const PackedJsonMap maps[]
        = {cards, PackedJsonMap::fromMap(ids), PackedJsonMap::empty(), PackedJsonMap::fromMap(prices)};
    ordered_json header = ordered_json::object();
    header["key"] = "bench";
    const QString path = benchFolder() + u"/"_s + name;
    if (!tandrel::pack_cache::writePackCache(path, maps, header)) {
        return {};
    }
    return path;
}

void openAndLookUp(benchmark::State &state, const QString &path, qint64 n)
{
    const auto cache = tandrel::pack_cache::openPackCache(path, u"bench"_s, 4);
    if (!cache) {
        state.SkipWithError("the cache did not open");
        return;
    }
    benchmark::DoNotOptimize(cache->maps[0].containsKey(cardKey(n / 2)));
}

void BM_OpenCacheWarm(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const QString path = writeFourMapCache(n, u"warm-%1.tdpk"_s.arg(n));
    openAndLookUp(state, path, n);
    for (auto _ : state) {
        openAndLookUp(state, path, n);
    }
    state.counters["file_bytes"] = double(QFileInfo(path).size());
}

void BM_OpenCacheCold(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const QString path = benchFolder() + u"/cold-%1.tdpk"_s.arg(n);
    const QString source = writeFourMapCache(n, u"cold-source-%1.tdpk"_s.arg(n));
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy each round: pages of earlier rounds stay mapped (mappings are never
        // released) and so could not leave the page cache.
        QFile::remove(path);
        QFile::copy(source, path);
        dropFromPageCache(path);
        state.ResumeTiming();
        openAndLookUp(state, path, n);
    }
    QFile::remove(path);
}

// Mappings are never released, so the open benchmarks run a bounded number of rounds.
BENCHMARK(BM_PackBuild)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LookupHit)->Arg(10000)->Arg(100000)->Arg(300000);
BENCHMARK(BM_LookupMiss)->Arg(10000)->Arg(100000)->Arg(300000);
BENCHMARK(BM_LookupHitDecoded)->Arg(10000)->Arg(100000)->Arg(300000);
BENCHMARK(BM_OpenCacheWarm)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_OpenCacheCold)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
