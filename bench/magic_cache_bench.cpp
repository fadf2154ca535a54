// The mapped Magic index cache: opening its tables cold (pages not in the page cache) and warm at
// 10000, 100000 and 300000 synthetic rows, in milliseconds, with one lookup in the rows, a name table and
// the printings tables, as a start-up does.
#include "app/packs/magic/magic_index_cache.h"
#include "app/packs/magic/printings_index.h"
#include "bench/page_cache.h"
#include "tools/cardgen/magic_pack_gen.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

using tandrel::bench::dropFromPageCache;

using namespace Qt::Literals::StringLiterals;
namespace cache = tandrel::magic_index_cache;

QString benchFolder()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
        QDir().mkpath(base);
        return std::make_unique<QTemporaryDir>(base + u"/magic-cache-bench-XXXXXX"_s);
    }();
    return dir->path();
}

// The cache file of a synthetic pack of n rows, built once per size.
QString cacheFile(int rows)
{
    static std::map<int, QString> built;
    if (const auto it = built.find(rows); it != built.end()) {
        return it->second;
    }
    tandrel::cardgen::MagicPackSpec spec;
    spec.rows = rows;
    const QString source = benchFolder() + u"/pack-%1.json"_s.arg(rows);
    if (!tandrel::cardgen::writeMagicPack(source, spec, {}, nullptr)) {
        return {};
    }
    const QString path = benchFolder() + u"/index-%1.tdpk"_s.arg(rows);
    try {
        cache::writeMagicCache(path, u"bench"_s, source, QString::fromUtf8(tandrel::cardgen::magicSetsJson(spec)));
    } catch (const std::exception &) {
        return {};
    }
    QFile::remove(source);
    built.emplace(rows, path);
    return path;
}

// Opens the cache and asks each kind of table once; false when the file did not open.
bool openAndUse(const QString &path)
{
    const auto tables = cache::openMagicCache(path, u"bench"_s);
    if (!tables || !tables->printings) {
        return false;
    }
    benchmark::DoNotOptimize(tables->cards[u"lea/1"_s]);
    benchmark::DoNotOptimize(tables->modern.containsKey(u"nothing"_s));
    benchmark::DoNotOptimize(tables->printings->keysByNorm.containsKey(u"nothing"_s));
    return true;
}

// One round's open and use, timed as the round's time and added to `totalMs`; false, with the run
// marked failed, when the cache did not open.
bool timedOpen(benchmark::State &state, const QString &path, double &totalMs)
{
    QElapsedTimer clock;
    clock.start();
    const bool ok = openAndUse(path);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    state.SetIterationTime(ms / 1000.0);
    totalMs += ms;
    if (!ok) {
        state.SkipWithError("the cache did not open");
    }
    return ok;
}

void report(benchmark::State &state, const QString &path, double totalMs, qint64 rounds)
{
    state.counters["open_ms"] = rounds > 0 ? totalMs / double(rounds) : 0.0;
    state.counters["file_bytes"] = double(QFileInfo(path).size());
    if (const auto tables = cache::openMagicCache(path, u"bench"_s)) {
        state.counters["late_names"] = double(tables->late.size());
        state.counters["rows"] = double(tables->cards.length());
    }
}

void BM_MagicCacheOpenWarm(benchmark::State &state)
{
    const QString path = cacheFile(int(state.range(0)));
    if (path.isEmpty() || !openAndUse(path)) {
        state.SkipWithError("the cache was not built");
        return;
    }
    double totalMs = 0;
    for (auto _ : state) {
        if (!timedOpen(state, path, totalMs)) {
            break;
        }
    }
    report(state, path, totalMs, state.iterations());
}

void BM_MagicCacheOpenCold(benchmark::State &state)
{
    const QString source = cacheFile(int(state.range(0)));
    if (source.isEmpty()) {
        state.SkipWithError("the cache was not built");
        return;
    }
    const QString path = benchFolder() + u"/cold.tdpk"_s;
    double totalMs = 0;
    for (auto _ : state) {
        // A fresh copy each round: pages of earlier rounds stay mapped (mappings are never released)
        // and so could not leave the page cache.
        QFile::remove(path);
        QFile::copy(source, path);
        dropFromPageCache(path);
        if (!timedOpen(state, path, totalMs)) {
            break;
        }
    }
    report(state, path, totalMs, state.iterations());
    QFile::remove(path);
}

// Mappings are never released, so the open benchmarks run a bounded number of rounds.
BENCHMARK(BM_MagicCacheOpenWarm)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
BENCHMARK(BM_MagicCacheOpenCold)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
