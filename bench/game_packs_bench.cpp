// A game pack of generated rows: the build from its JSON file and sheet (time and peak memory), the
// longest event-loop gap while the build runs in its worker, and opening its mapped cache cold
// (pages dropped from the page cache) and warm.
#include "app/packs/build/pack_build.h"
#include "app/packs/install/game_packs.h"
#include "bench/page_cache.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>

namespace {

using namespace Qt::Literals::StringLiterals;
using tandrel::BuiltGamePack;
using tandrel::bench::dropFromPageCache;

struct Files {
    std::unique_ptr<QTemporaryDir> dir;
    QString pack;
    QString sheet;
    QString cache;
};

// Two rows per key: `rows` rows in all, a sheet pricing every row and listing comps for a tenth.
Files &filesFor(qint64 rows)
{
    static std::map<qint64, Files> made;
    auto it = made.find(rows);
    if (it != made.end()) {
        return it->second;
    }
    Files files;
    files.dir = std::make_unique<QTemporaryDir>();
    files.pack = files.dir->filePath(u"onepiece.json"_s);
    files.sheet = files.dir->filePath(u"onepiece.prices.json"_s);
    files.cache = files.dir->filePath(u"mapped/onepiece.bench.tdpk"_s);
    std::string pack = R"({"version": 1, "cards": {)";
    std::string prices = R"({"version": 2, "asof": 1700000000, "prices": {)";
    std::string comps = R"(, "comps": {)";
    for (qint64 k = 0; k < rows / 2; ++k) {
        const std::string key = "S" + std::to_string(k / 1000) + "-" + std::to_string(k % 1000);
        pack += (k ? ",\"" : "\"") + key + "\": [";
        for (int v = 0; v < 2; ++v) {
            const std::string id = "op:" + std::to_string(k) + (v ? "p" : "");
            pack += (v ? "," : "") + std::string("[\"") + (v ? "Parallel" : "") + "\", \"Card " + std::to_string(k)
                + "\", \"Set " + std::to_string(k / 1000) + "\", \"https://img.example/" + id + ".jpg\", "
                + std::to_string(100 + k % 900) + ", \"" + id + "\", \"Artist " + std::to_string(k % 97) + "\"]";
            prices += (k || v ? ",\"" : "\"") + id + "\": " + std::to_string(120 + k % 800);
            if (k % 10 == 0) {
                comps += (k || v ? ",\"" : "\"") + id + R"(": {"mk": 150, "l": 120, "m": 140, "h": 190})";
            }
        }
        pack += "]";
    }
    pack += "}}";
    prices += "}" + comps + "}}";
    {
        QFile out(files.pack);
        out.open(QIODevice::WriteOnly);
        out.write(pack.data(), qint64(pack.size()));
    }
    {
        QFile out(files.sheet);
        out.open(QIODevice::WriteOnly);
        out.write(prices.data(), qint64(prices.size()));
    }
    return made.emplace(rows, std::move(files)).first->second;
}

qint64 statusKb(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

// Resets the peak resident size to the current one.
void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

void BM_GamePackBuild(benchmark::State &state)
{
    Files &files = filesFor(state.range(0));
    qint64 peakKb = 0;
    const tandrel::LoneAsks asks;
    for (auto _ : state) {
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        tandrel::BuildOutcome outcome
            = tandrel::pack_build::buildGameSync(u"onepiece"_s, files.pack, files.sheet, asks);
        peakKb = std::max(peakKb, statusKb("VmHWM:") - before);
        if (!outcome.built) {
            state.SkipWithError(outcome.error.toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(outcome.built->rowCount);
        QString error;
        if (!tandrel::pack_build::writeBuiltCache(files.cache, u"bench"_s, *outcome.built, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    state.counters["pack_MB"] = double(QFileInfo(files.pack).size()) / 1048576.0;
    state.counters["cache_MB"] = double(QFileInfo(files.cache).size()) / 1048576.0;
}

// The build as a start-up runs it: in its worker, the UI thread's event loop left free meanwhile.
void BM_GamePackBuildGaps(benchmark::State &state)
{
    Files &files = filesFor(state.range(0));
    qint64 longest = 0;
    for (auto _ : state) {
        tandrel::test::LoopGapMeter gaps;
        gaps.start();
        const tandrel::BuildOutcome outcome
            = QCoro::waitFor(tandrel::GamePacks::buildGame(u"onepiece"_s, files.pack, files.sheet));
        gaps.stop();
        if (!outcome.built) {
            state.SkipWithError(outcome.error.toStdString().c_str());
            return;
        }
        longest = std::max(longest, gaps.longestGapMs());
        state.SetIterationTime(static_cast<double>(gaps.totalMs()) / 1000.0);
    }
    state.counters["longest_gap_ms"] = static_cast<double>(longest);
}

// Opens the cache and reads one row, as the first lookup after a start does.
void openOnce(benchmark::State &state, const QString &path)
{
    auto built = tandrel::pack_build::openBuiltCache(path, u"bench"_s);
    if (!built) {
        state.SkipWithError("the cache did not open");
        return;
    }
    benchmark::DoNotOptimize(built->cards[u"S1-1"_s]);
}

void BM_GamePackCacheOpenWarm(benchmark::State &state)
{
    Files &files = filesFor(state.range(0));
    if (!QFile::exists(files.cache)) {
        state.SkipWithError("run BM_GamePackBuild first");
        return;
    }
    for (auto _ : state) {
        openOnce(state, files.cache);
    }
}

void BM_GamePackCacheOpenCold(benchmark::State &state)
{
    Files &files = filesFor(state.range(0));
    if (!QFile::exists(files.cache)) {
        state.SkipWithError("run BM_GamePackBuild first");
        return;
    }
    const QString path = files.dir->filePath(u"mapped/cold.tdpk"_s);
    for (auto _ : state) {
        // A fresh copy each round: the pages of a file an earlier round mapped stay mapped (mappings
        // are never released), so dropping them would leave a warm open.
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(files.cache, path);
        dropFromPageCache(path);
        state.ResumeTiming();
        openOnce(state, path);
    }
    QFile::remove(path);
}

BENCHMARK(BM_GamePackBuild)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GamePackBuildGaps)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_GamePackCacheOpenWarm)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
BENCHMARK(BM_GamePackCacheOpenCold)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(10);

}  // namespace
