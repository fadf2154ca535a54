// The scanner's card data at start: milliseconds to open the shipped Magic index through its
// mapped cache (already built) and decoded in memory when there is none, with the longest stall of
// the UI thread's event loop while each runs; the Magic name families built on their worker and
// updated by a delta; and the frame time of the compact layout's session
// list at 1000 rows (rebuilt and painted): unchanged, after one commit and after one price change.
#include "app/platform/core/clock.h"
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/page/engine_bridge.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using namespace tandrel;
using namespace Qt::Literals::StringLiterals;

// An engine that takes the index and keeps it, as the real one does, without its name tables.
class KeepingEngine final : public test::NullScanEngine {
public:
    std::shared_ptr<JsonMap> rows;
    std::shared_ptr<const JsonMap> index() override { return rows; }
    void adoptRows(std::shared_ptr<JsonMap> r, const magic_name_indexes::MagicIndexTables *, int) override
    {
        rows = std::move(r);
    }
};

// "<tmp>/scanner-data-<rows>": assets/index.json (the pack form) and assets/sets.json.
QString assetsFor(int count)
{
    const QString base
        = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath()) + u"/scanner-data-"_s + QString::number(count);
    const QString assets = base + u"/assets"_s;
    if (QFile::exists(assets + u"/index.json"_s)) {
        return base;
    }
    QDir().mkpath(assets);
    // Written as text member by member: an ordered JSON object looks each new key up in all the
    // others, which at 100k rows takes longer than the opens measured.
    std::string rows = "{\"rows\":{";
    std::string meta = "{\"meta\":{";
    for (int i = 0; i < count; ++i) {
        const std::string set = "s" + std::to_string(i / 250);
        const std::string cn = std::to_string(i % 250 + 1);
        if (i > 0)
            rows += ',';
        rows += ordered_json(set + "/" + cn).dump() + ':'
            + ordered_json::array({"en", "Card " + std::to_string(i), "Set " + set, cn, "id" + std::to_string(i), 3,
                                      "https://img.invalid/" + std::to_string(i) + ".jpg", "common"})
                  .dump();
        if (i % 250 == 0)
            meta += (i > 0 ? "," : "") + ordered_json(set).dump() + ':'
                + ordered_json::array({"Set " + set, 1993 + (i / 250) % 30}).dump();
    }
    rows += "}}";
    meta += "}}";
    QFile index(assets + u"/index.json"_s);
    index.open(QIODevice::WriteOnly);
    index.write(QByteArray::fromStdString(rows));
    QFile sets(assets + u"/sets.json"_s);
    sets.open(QIODevice::WriteOnly);
    sets.write(QByteArray::fromStdString(meta));
    return base;
}

// One load of the index by a fresh page; its wall time and longest event-loop stall in ms.
std::pair<double, qint64> loadOnce(const QString &base, bool mapped)
{
    KeepingEngine engine;
    ScanCalendar calendar;
    ScannerPageState page(engine, std::make_unique<SessionJournal>(), calendar, Clock::system());
    page.cameraEnv.log = [](const QString &) {};
    // Without a data folder there is no mapped cache: the index is decoded in memory.
    page.cameraEnv.dataDir = mapped ? base : QString();
    test::LoopGapMeter gaps;
    QElapsedTimer wall;
    gaps.start();
    wall.start();
    bool done = false;
    QCoro::connect(page.cardData.loadIndex(base + u"/assets"_s), qApp, [&done](bool) { done = true; });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    const double ms = double(wall.nsecsElapsed()) / 1e6;
    gaps.stop();
    return {ms, gaps.longestGapMs()};
}

void runOpen(benchmark::State &state, bool mapped)
{
    const QString base = assetsFor(int(state.range(0)));
    if (mapped) {
        loadOnce(base, true);  // builds the cache once; every timed open maps it
    }
    std::vector<double> opens;
    qint64 stall = 0;
    for (auto _ : state) {
        const auto [ms, gap] = loadOnce(base, mapped);
        opens.push_back(ms);
        stall = std::max(stall, gap);
        state.SetIterationTime(ms / 1000.0);
    }
    std::sort(opens.begin(), opens.end());
    const double median = opens[opens.size() / 2];
    state.counters["open_ms"] = median;
    state.counters["longest_stall_ms"] = double(stall);
    std::printf("index open (%s), %lld rows: median %.1f ms, longest UI stall %lld ms\n", mapped ? "mapped" : "decoded",
        static_cast<long long>(state.range(0)), median, static_cast<long long>(stall));
}

void BM_IndexOpenMapped(benchmark::State &state)
{
    runOpen(state, true);
}
void BM_IndexOpenDecoded(benchmark::State &state)
{
    runOpen(state, false);
}

BENCHMARK(BM_IndexOpenMapped)->Arg(2000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_IndexOpenDecoded)->Arg(2000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The Magic name families over an index of `rows` printings (five to a name): the build on its worker
// with the longest UI stall meanwhile, a delta of 100 rows applied on the UI thread, and for
// comparison the whole walk that used to run on the UI thread at every start and delta.
void BM_FamiliesWarm(benchmark::State &state)
{
    const int count = int(state.range(0));
    std::vector<std::pair<QString, ordered_json>> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows.emplace_back(u"s%1/%2"_s.arg(i / 250).arg(i % 250 + 1),
            ordered_json::array({"id" + std::to_string(i), "Card " + std::to_string(i / 5), "common"}));
    }
    const PackedCards cards(PackedJsonMap::fromEntries(rows));
    double built = 0;
    double delta = 0;
    double whole = 0;
    qint64 stall = 0;
    for (auto _ : state) {
        auto index = std::make_shared<PackedOverlayMap>(cards);
        MtgFamilies families;
        test::LoopGapMeter gaps;
        QElapsedTimer wall;
        gaps.start();
        wall.start();
        bool done = false;
        QCoro::connect(families.warmOffThread(index), qApp, [&done] { done = true; });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        built = double(wall.nsecsElapsed()) / 1e6;
        gaps.stop();
        stall = std::max(stall, gaps.longestGapMs());
        state.SetIterationTime(built / 1000.0);

        QStringList keys;
        std::vector<ordered_json> before;
        for (int i = 0; i < 100; ++i) {
            const QString key = u"new/"_s + QString::number(i);
            keys.append(key);
            before.push_back((*index)[key]);
            index->set(key, ordered_json::array({"nid" + std::to_string(i), "Card " + std::to_string(i * 7)}));
        }
        wall.restart();
        families.applyDelta(keys, before, index);
        delta = double(wall.nsecsElapsed()) / 1e6;

        MtgFamilies walked;
        wall.restart();
        walked.warm(index);
        whole = double(wall.nsecsElapsed()) / 1e6;
    }
    // A card committed while the build still runs: its name's families asked on the UI thread.
    double during = 0;
    qsizetype found = 0;
    {
        auto index = std::make_shared<PackedOverlayMap>(cards);
        MtgFamilies families;
        bool done = false;
        QCoro::connect(families.warmOffThread(index), qApp, [&done] { done = true; });
        QElapsedTimer wall;
        wall.start();
        found = families.keysFor(u"Card 777"_s, index).size();
        during = double(wall.nsecsElapsed()) / 1e6;
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
    }
    state.counters["during_build_ms"] = during;
    state.counters["build_ms"] = built;
    state.counters["longest_stall_ms"] = double(stall);
    state.counters["delta_ms"] = delta;
    state.counters["whole_walk_ms"] = whole;
    std::printf("name families, %d rows: built on the worker in %.1f ms, longest UI stall %lld ms; a delta of 100 rows "
                "%.2f ms on the UI thread (a whole walk there: %.1f ms)\n",
        count, built, static_cast<long long>(stall), delta, whole);
    std::printf("name families, %d rows: a name asked while the build runs (a card committed then): %.1f ms on the UI "
                "thread, %lld keys\n",
        count, during, static_cast<long long>(found));
}

BENCHMARK(BM_FamiliesWarm)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

ScanEntry listEntry(int i)
{
    ScanEntry entry(CardResult(u"Card "_s + QString::number(i), u"lea"_s, u"Limited Edition Alpha"_s,
        QString::number(i + 1), u"id"_s + QString::number(i), {}, u"lea/"_s + QString::number(i + 1), std::nullopt,
        u"1.50"_s, {u"nonfoil"_s}));
    entry.prices.insert(u"usd"_s, 1.5);
    entry.priceFetched = true;
    return entry;
}

// The frame after `change` on a list of `count` rows: the page's rebuild, the layout and the paint,
// until the event loop has run what the rebuild left for it.
void runListFrame(benchmark::State &state, const char *what, const std::function<void(ScannerPageState &, int)> &change)
{
    const int count = int(state.range(0));
    KeepingEngine engine;
    ScanCalendar calendar;
    ScannerPageState page(engine, std::make_unique<SessionJournal>(), calendar, Clock::system());
    for (int i = 0; i < count; ++i) {
        page.sessionRows.append(listEntry(i));
    }
    CompactScannerLayout layout(page, new QWidget);
    layout.resize(420, 820);
    layout.show();
    QCoreApplication::processEvents();
    std::vector<double> frames;
    int round = 0;
    for (auto _ : state) {
        change(page, round++);
        QElapsedTimer t;
        t.start();
        layout.rebuild();
        layout.repaint();
        QCoreApplication::processEvents();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        frames.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    std::sort(frames.begin(), frames.end());
    const double median = frames[frames.size() / 2];
    state.counters["frame_ms"] = median;
    std::printf("session list at %d rows, %s: median frame %.2f ms (rebuild, layout and paint)\n", count, what, median);
}

// Nothing changed: every row is looked at again.
void BM_SessionListFrame(benchmark::State &state)
{
    runListFrame(state, "rebuild", [](ScannerPageState &, int) {});
}

// A commit: a new landing row on top.
void BM_SessionListCommit(benchmark::State &state)
{
    runListFrame(state, "one commit", [](ScannerPageState &page, int round) {
        page.sessionRows.prepend(listEntry(100000 + round));
        page.freshEntryNumber = page.sessionRows.first().seq;
    });
}

// A price settles on one row in the middle.
void BM_SessionListPrice(benchmark::State &state)
{
    runListFrame(state, "one price change", [](ScannerPageState &page, int round) {
        ScanEntry &entry = page.sessionRows[page.sessionRows.size() / 2];
        entry.prices.insert(u"usd"_s, 2.0 + round);
    });
}

BENCHMARK(BM_SessionListFrame)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SessionListCommit)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SessionListPrice)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
