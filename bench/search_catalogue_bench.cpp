// The Search tab's catalogue over about 35,000 Magic names and nine generated packs: the time of the
// build, the longest stretch the event loop went without a turn during it, and one keystroke's rerun up to
// its answer. Each gap between two turns is timed twice, on the wall clock and on the UI thread's own CPU
// clock: a gap whose CPU time is far below its wall time is the thread waiting for a core, not work.
#include "app/binders/store/binder_store.h"
#include "app/model/json/packed_map_view.h"
#include "app/recognition/core/timer_source.h"
#include "app/search/search_screen_state.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <memory>
#include <sys/resource.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using tandrel::SearchCardData;
using tandrel::SearchScreenState;

constexpr int kMagicNames = 35000;
constexpr int kPackKeys = 6000;

QString catalogueName(quint32 &seed)
{
    static const QStringList syllables {u"ka"_s, u"lo"_s, u"mi"_s, u"ra"_s, u"zen"_s, u"thor"_s, u"vel"_s, u"ash"_s,
        u"bri"_s, u"dun"_s, u"el"_s, u"fyr"_s, u"gor"_s, u"hal"_s, u"is"_s, u"jor"_s, u"kel"_s, u"lum"_s, u"mor"_s};
    const auto next = [&seed] {
        seed = seed * 1664525U + 1013904223U;
        return seed >> 8;
    };
    QString name;
    const int words = 1 + int(next() % 3);
    for (int w = 0; w < words; ++w) {
        if (w > 0) {
            name += u' ';
        }
        for (int p = 0, parts = 2 + int(next() % 3); p < parts; ++p) {
            name += syllables[qsizetype(next() % quint32(syllables.size()))];
        }
        name[name.size() - 1] = name[name.size() - 1].toUpper();
    }
    return name;
}

struct CatalogueData {
    QStringList names;
    std::vector<SearchCardData::Pack> packs;
};

const CatalogueData &catalogueData()
{
    static const CatalogueData data = [] {
        CatalogueData d;
        quint32 seed = 11;
        for (int i = 0; i < kMagicNames; ++i) {
            d.names << catalogueName(seed) + u' ' + QString::number(i);
        }
        static const QStringList games {u"lorcana"_s, u"yugioh"_s, u"pokemon"_s, u"onepiece"_s, u"gundam"_s, u"fab"_s,
            u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
        for (const QString &game : games) {
            nlohmann::ordered_json cards = nlohmann::ordered_json::object();
            for (int k = 0; k < kPackKeys; ++k) {
                const QString name = catalogueName(seed);
                cards[(u"S"_s + QString::number(k / 200) + u'/' + QString::number(k)).toStdString()]
                    = nlohmann::ordered_json::array({nlohmann::ordered_json::array(
                        {"x", name.toStdString(), "Set", "https://img.example/a.png", 125, "id"})});
            }
            d.packs.emplace_back(game, std::make_shared<tandrel::PackedCards>(tandrel::PackedJsonMap::fromMap(cards)));
        }
        return d;
    }();
    return data;
}

SearchCardData catalogueCardData(qint64 *generation)
{
    SearchCardData d;
    d.printingsGeneration = [generation] { return *generation; };
    d.magicRevision = [] { return qint64(1); };
    d.loadedPacks = [] { return catalogueData().packs; };
    d.ensurePrintings = []() -> QCoro::Task<void> { co_return; };
    d.magicNames = [] { return catalogueData().names; };
    d.namesOfSetCn = [](const QString &, const QString &) { return QStringList {}; };
    d.ensureInstalled = []() -> QCoro::Task<void> { co_return; };
    return d;
}

// The UI thread's CPU time in microseconds.
long threadFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

qint64 threadCpuUs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The gaps between turns of the event loop on both clocks: the longest on the wall clock and the CPU time
// spent in it, the longest in CPU time, and how many went over 16 ms of wall time.
class TurnClock {
public:
    TurnClock()
    {
        QObject::connect(&_tick, &QTimer::timeout, [this] { _note(); });
    }
    void start()
    {
        _wall.start();
        _lastWallUs = 0;
        _lastCpuUs = threadCpuUs();
        _lastFaults = threadFaults();
        _tick.start(1);
    }
    void stop()
    {
        _note();
        _tick.stop();
    }
    qint64 longestWallUs = 0;
    qint64 cpuOfLongestUs = 0;
    qint64 longestCpuUs = 0;
    int over16 = 0;
    long faultsOfLongest = 0;

private:
    void _note()
    {
        const qint64 wall = _wall.nsecsElapsed() / 1000;
        const qint64 cpu = threadCpuUs();
        const qint64 gap = wall - _lastWallUs;
        const long faults = threadFaults();
        if (gap > longestWallUs) {
            longestWallUs = gap;
            cpuOfLongestUs = cpu - _lastCpuUs;
            faultsOfLongest = faults - _lastFaults;
        }
        _lastFaults = faults;
        longestCpuUs = std::max(longestCpuUs, cpu - _lastCpuUs);
        if (gap > 16000)
            ++over16;
        _lastWallUs = wall;
        _lastCpuUs = cpu;
    }
    QElapsedTimer _wall;
    QTimer _tick;
    qint64 _lastWallUs = 0;
    qint64 _lastCpuUs = 0;
    long _lastFaults = 0;
};

void BM_CatalogueBuild(benchmark::State &state)
{
    catalogueData();
    QTemporaryDir dir;
    const QString folder = dir.path();
    tandrel::BinderStore store([folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; });
    tandrel::FakeTimerSource timers;
    qint64 generation = 0;
    qint64 longest = 0;
    qint64 docs = 0;
    qint64 longestWallUs = 0;
    qint64 cpuOfLongestUs = 0;
    qint64 longestCpuUs = 0;
    int over16 = 0;
    for (auto _ : state) {
        // A new signature each round, so the process-wide catalogue is built again.
        ++generation;
        SearchScreenState search(store, catalogueCardData(&generation), timers, [] {});
        tandrel::test::LoopGapMeter gaps;
        TurnClock turns;
        gaps.start();
        turns.start();
        search.start();
        while (search.loading() || search.indexing()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        turns.stop();
        gaps.stop();
        longest = std::max(longest, gaps.longestGapMs());
        if (turns.longestWallUs > longestWallUs) {
            longestWallUs = turns.longestWallUs;
            cpuOfLongestUs = turns.cpuOfLongestUs;
        }
        longestCpuUs = std::max(longestCpuUs, turns.longestCpuUs);
        over16 += turns.over16;
        // BENCH_ROUNDS set: each round's longest gap on both clocks, to tell a slow round from the rest.
        if (qEnvironmentVariableIsSet("BENCH_ROUNDS"))
            std::fprintf(stderr, "round: longest gap %.1f ms (cpu %.1f, %ld page faults), longest cpu %.1f ms\n",
                double(turns.longestWallUs) / 1000.0, double(turns.cpuOfLongestUs) / 1000.0, turns.faultsOfLongest,
                double(turns.longestCpuUs) / 1000.0);
        docs = search.documentCount();
        search.dispose();
    }
    state.counters["documents"] = double(docs);
    state.counters["longest_stall_ms"] = double(longest);
    // The longest gap's own CPU time, the longest gap in CPU time, the gaps over 16 ms over all rounds.
    state.counters["cpu_of_longest_ms"] = double(cpuOfLongestUs) / 1000.0;
    state.counters["longest_cpu_turn_ms"] = double(longestCpuUs) / 1000.0;
    state.counters["turns_over_16ms"] = over16;
}
BENCHMARK(BM_CatalogueBuild)->Unit(benchmark::kMillisecond)->Iterations(8);

// A catalogue built and ready for queries, under its own signature.
struct ReadySearch {
    explicit ReadySearch(qint64 signature)
        : generation(signature)
        , store([folder = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return folder; })
        , search(store, catalogueCardData(&generation), timers, [] {})
    {
        catalogueData();
        search.start();
        while (search.loading() || search.indexing()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    ~ReadySearch() { search.dispose(); }
    // Until the last query's answer is on screen: a search over this many documents runs on a worker.
    void awaitAnswer()
    {
        while (search.searching()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        benchmark::DoNotOptimize(search.total());
    }

    QTemporaryDir dir;
    qint64 generation;
    tandrel::BinderStore store;
    tandrel::FakeTimerSource timers;
    SearchScreenState search;
};

void BM_KeystrokeRerun(benchmark::State &state)
{
    ReadySearch ready(1000);
    const QStringList typed {u"k"_s, u"ka"_s, u"kal"_s, u"kalo"_s, u"kalo m"_s, u"kalo mi"_s};
    qsizetype at = 0;
    for (auto _ : state) {
        ready.search.onChanged(typed[at++ % typed.size()]);
        ready.search.rerun();
        ready.awaitAnswer();
    }
}
BENCHMARK(BM_KeystrokeRerun)->Unit(benchmark::kMicrosecond);

// Twenty keystrokes typed faster than a search runs, up to the last one's answer: the searches the later
// keystrokes overtook are skipped, so this stays near one keystroke's time.
void BM_TypingBurst(benchmark::State &state)
{
    ReadySearch ready(2000);
    const QString word = u"kalomirazen"_s;
    for (auto _ : state) {
        for (int k = 0; k < 20; ++k) {
            ready.search.onChanged(word.left(1 + k % word.size()));
            ready.search.rerun();
        }
        ready.awaitAnswer();
    }
}
BENCHMARK(BM_TypingBurst)->Unit(benchmark::kMillisecond);

}  // namespace
