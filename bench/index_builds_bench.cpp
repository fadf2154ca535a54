// The printings tables built on the UI thread: the Magic printings index over a generated pack of
// 100k rows and a game's pack printings over 120k keys, with the longest gap of the event loop
// while each build runs (a timer ticking every millisecond measures it).
#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/magic/pack_printings.h"
#include "app/packs/magic/printings_index.h"
#include "tests/support/loop_gaps.h"
#include "tools/cardgen/magic_pack_gen.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;
using tandrel::ordered_json;

// The folder is created here because QTemporaryDir does not make missing parent folders.
QString benchRoot()
{
    const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    return base;
}

// Called once per round, as manual timing needs: a build of 250 ms is passed on as 0.25 s. The
// counters are overwritten each time, so the gap shown is the longest of all rounds so far, while
// the ticks are those of the last round alone.
void report(benchmark::State &state, const tandrel::test::LoopGapMeter &gaps, qint64 longest)
{
    state.SetIterationTime(static_cast<double>(gaps.totalMs()) / 1000.0);
    state.counters["longest_gap_ms"] = static_cast<double>(longest);
    state.counters["ticks"] = gaps.ticks();
}

void BM_PrintingsIndexBuild(benchmark::State &state)
{
    QTemporaryDir data(benchRoot() + u"/index-builds-XXXXXX"_s);
    // Points the data folder at the temporary one, where the pack is written just below; it has to
    // be set before the first ensure().
    qputenv("TANDREL_DATA", data.path().toUtf8());
    tandrel::cardgen::MagicPackSpec spec;
    spec.rows = static_cast<int>(state.range(0));
    QDir().mkpath(data.filePath(u"carddata/magic"_s));
    QFile pack(data.filePath(u"carddata/magic/mtg_index.json"_s));
    if (!pack.open(QIODevice::WriteOnly) || pack.write(tandrel::cardgen::magicPackJson(spec)) < 0) {
        state.SkipWithError("the pack was not written");
        return;
    }
    // Closing flushes QFile's buffer, so the build finds the whole pack on disk.
    pack.close();
    qint64 longest = 0;
    for (auto _ : state) {
        // Both the pack and the index built from it are reset before the meter starts, which keeps
        // the reset out of the measured time.
        tandrel::MagicPack::instance().resetForTest();
        tandrel::PrintingsIndex::resetForTest();
        tandrel::test::LoopGapMeter gaps;
        gaps.start();
        // waitFor runs an event loop until the task ends, so the meter can tick whenever the build
        // yields; a stretch without yielding shows up as a gap.
        QCoro::waitFor(tandrel::PrintingsIndex::ensure());
        gaps.stop();
        longest = std::max(longest, gaps.longestGapMs());
        report(state, gaps, longest);
    }
    // Read before the resets below, while the last round's index is still in place.
    state.counters["names"] = static_cast<double>(tandrel::PrintingsIndex::allNames().size());
    tandrel::MagicPack::instance().resetForTest();
    tandrel::PrintingsIndex::resetForTest();
    qunsetenv("TANDREL_DATA");
}
BENCHMARK(BM_PrintingsIndexBuild)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PackPrintingsBuild(benchmark::State &state)
{
    const int keys = static_cast<int>(state.range(0));
    std::vector<std::pair<QString, ordered_json>> entries;
    entries.reserve(static_cast<std::size_t>(keys));
    for (int i = 0; i < keys; ++i) {
        const std::string name = "Card " + std::to_string(i / 3);  // three keys per name
        // Thousands go before the dash and the zero-padded rest after it: 7 gives "S0-007" and
        // 12345 gives "S12-345", so no two keys are equal. Each key holds a list of one row.
        entries.emplace_back(u"S%1-%2"_s.arg(i / 1000).arg(i % 1000, 3, 10, QChar(u'0')),
            ordered_json::array({ordered_json::array({"", name, "Set", "img", i, "id" + std::to_string(i), ""})}));
    }
    const QString game = u"gundam"_s;
    auto &packs = tandrel::GamePacks::instance().packs;
    // The pack is put straight into the shared table under the game's id, with no file involved.
    // It stays there for all rounds, since only the printings are reset between them.
    packs.insert(game, tandrel::PackedCards(tandrel::PackedJsonMap::fromEntries(entries)));
    qint64 longest = 0;
    for (auto _ : state) {
        tandrel::PackPrintings::resetForTest();
        tandrel::test::LoopGapMeter gaps;
        gaps.start();
        QCoro::waitFor(tandrel::PackPrintings::ensure(game));
        gaps.stop();
        longest = std::max(longest, gaps.longestGapMs());
        report(state, gaps, longest);
    }
    tandrel::PackPrintings::resetForTest();
    // The table belongs to the shared GamePacks instance and outlives this function, so the
    // generated pack is taken out again.
    packs.remove(game);
}
BENCHMARK(BM_PackPrintingsBuild)->Arg(120000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
