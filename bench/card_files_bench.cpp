// The card-file reader over the stand-in data service, on a generated Magic lane of 64 files: time from
// a card's request to the revision that brings its file, a key read from a held file, and a whole
// collection's walk over the lane with the longest UI-thread stall and the peak memory.
#include "app/diag/service_settings.h"
#include "app/market/lanes/card_files.h"
#include "bench/resident_memory.h"
#include "tests/support/loop_gaps.h"
#include "tools/dataservice/card_lane_gen.h"
#include "tools/dataservice/dataservice_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <qcoro/qcorotask.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

namespace {

constexpr qint64 kAsof = 1760000000;
constexpr int kDays = 400;

// One served lane per size, made once per process.
struct Lane {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<test::DataService> service;
    test::CardLaneGen gen;
};

Lane *laneOf(int cards)
{
    static std::map<int, Lane> lanes;
    auto it = lanes.find(cards);
    if (it == lanes.end()) {
        Lane lane;
        const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
        QDir().mkpath(base);
        lane.dir = std::make_unique<QTemporaryDir>(base + u"/card-files-bench-XXXXXX"_s);
        lane.gen = {.lane = u"mtg"_s, .shards = 64, .cards = cards, .days = kDays};
        if (!test::writeCardLanes(lane.dir->path(), {lane.gen}, kAsof)) {
            return nullptr;
        }
        lane.service = std::make_unique<test::DataService>(test::DataService::Options {.root = lane.dir->path()});
        if (!lane.service->isRunning()) {
            return nullptr;
        }
        it = lanes.emplace(cards, std::move(lane)).first;
    }
    qputenv("TANDREL_DATA_SERVICE", it->second.service->baseAddress().toUtf8());
    service_settings::reloadForTest();
    return &it->second;
}

// A fresh reader holding the served index, outside the measured time.
bool freshReader()
{
    CardFiles::resetForTest();
    CardFiles::now = [] { return kAsof; };
    return QCoro::waitFor(CardFiles::instance().freshIndex()).has_value();
}

// Spins the event loop until the key's file is at hand; null after 30 s.
CardFileRef waitFor(const QString &key)
{
    QElapsedTimer clock;
    clock.start();
    CardFiles &files = CardFiles::instance();
    CardFileRef file = files.records(u"mtg"_s, key);
    while (!file && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        file = files.records(u"mtg"_s, key);
    }
    return file;
}

double residentMb()
{
    return static_cast<double>(bench::residentBytes()) / (1024.0 * 1024.0);
}

qint64 fileBytes(const Lane &lane, const QString &key)
{
    const QString name = card_files::cardFileName(u"mtg"_s, 64, key);
    return QFileInfo(lane.dir->path() + u"/data/cards/"_s + name + u".json"_s).size();
}

void BM_FileToRevision(benchmark::State &state)
{
    Lane *lane = laneOf(static_cast<int>(state.range(0)));
    if (!lane) {
        state.SkipWithError("the lane could not be served");
        return;
    }
    int i = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        if (!freshReader()) {
            state.SkipWithError("no index");
            return;
        }
        const QString key = test::cardLaneKey(lane->gen, i++ % lane->gen.cards);
        bytes = fileBytes(*lane, key);
        QElapsedTimer clock;
        clock.start();
        if (!waitFor(key)) {
            state.SkipWithError("the file never came");
            return;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["file_kb"] = static_cast<double>(bytes) / 1024.0;
    CardFiles::resetForTest();
}

void BM_HitPerKey(benchmark::State &state)
{
    Lane *lane = laneOf(static_cast<int>(state.range(0)));
    if (!lane || !freshReader()) {
        state.SkipWithError("the lane could not be served");
        return;
    }
    const QString key = test::cardLaneKey(lane->gen, 0);
    if (!waitFor(key)) {
        state.SkipWithError("the file never came");
        return;
    }
    CardFiles &files = CardFiles::instance();
    for (auto _ : state) {
        const CardFileRef file = files.records(u"mtg"_s, key);
        benchmark::DoNotOptimize(file->find(key));
    }
    CardFiles::resetForTest();
}

// Every card of a collection priced from the lane: the cards walked file by file, as a re-pricing does,
// each file fetched once while the event loop is measured.
void BM_Collection(benchmark::State &state)
{
    Lane *lane = laneOf(static_cast<int>(state.range(0)));
    const int collection = static_cast<int>(state.range(1));
    if (!lane) {
        state.SkipWithError("the lane could not be served");
        return;
    }
    QList<std::pair<qint64, QString>> keys;
    for (int i = 0; i < std::min(collection, lane->gen.cards); ++i) {
        const QString key = test::cardLaneKey(lane->gen, i);
        keys.append({card_files::cardFileShard(u"mtg"_s, 64, key), key});
    }
    std::sort(keys.begin(), keys.end());
    qint64 longest = 0;
    qint64 found = 0;
    double held = 0;
    for (auto _ : state) {
        if (!freshReader()) {
            state.SkipWithError("no index");
            return;
        }
        ::malloc_trim(0);
        const double before = residentMb();
        test::LoopGapMeter meter;
        meter.start();
        found = 0;
        for (const auto &[shard, key] : keys) {
            const CardFileRef file = waitFor(key);
            found += file && file->find(key) ? 1 : 0;
        }
        meter.stop();
        held = residentMb() - before;
        longest = std::max(longest, meter.longestGapMs());
        state.SetIterationTime(static_cast<double>(meter.totalMs()) / 1000.0);
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["cards"] = static_cast<double>(keys.size());
    state.counters["found"] = static_cast<double>(found);
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
    // The generated lane was built in this process too: the peak counts it; the growth over the walk is
    // what 16 held files and their fetches cost.
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["rss_growth_16_files_mb"] = held;
    CardFiles::resetForTest();
}

}  // namespace

BENCHMARK(BM_FileToRevision)
    ->ArgName("records")
    ->Arg(150000)
    ->Arg(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitPerKey)->ArgName("records")->Arg(150000)->Arg(3000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Collection)
    ->ArgNames({"records", "collection"})
    ->Args({150000, 100000})
    ->Args({3000, 3000})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
