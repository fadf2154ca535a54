// Master Sets over a generated Magic printings index of about 100,000 printings and a 20,000-key
// Pokémon pack, with 100,000 owned rows spread over every set: the index builds, warming the books
// and the progress of every set, each with its longest stretch without an event-loop turn, and the
// resident memory once the progress pass has dropped the cells it built.
#include "app/binders/store/binders.h"
#include "app/market/collector/collector_book.h"
#include "app/market/collector/collector_data.h"
#include "app/market/collector/collector_index.h"
#include "app/model/card/card_result.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/magic/printings_index.h"
#include "bench/collector_bench_hooks.h"
#include "bench/pokemon_pack_gen.h"
#include "bench/resident_memory.h"
#include "tests/support/loop_gaps.h"
#include "tools/cardgen/magic_pack_gen.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>

namespace {

using namespace Qt::Literals::StringLiterals;
using tandrel::ordered_json;

// Runs one step under a loop-gap meter and reports two counters named after it, such as "warm_ms"
// and "warm_stall_ms". The step has to finish inside run(), because the meter stops as soon as it
// returns. The counters are assigned, not added up, so each phase needs its own name.
template <typename Run> void phase(benchmark::State &state, const char *name, Run run)
{
    tandrel::test::LoopGapMeter gaps;
    gaps.start();
    run();
    gaps.stop();
    state.counters[std::string(name) + "_ms"] = static_cast<double>(gaps.totalMs());
    state.counters[std::string(name) + "_stall_ms"] = static_cast<double>(gaps.longestGapMs());
}

void BM_MasterSets(benchmark::State &state)
{
    // QTemporaryDir does not create missing parent folders, so the base is made first.
    const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    QTemporaryDir data(base + u"/master-sets-XXXXXX"_s);
    // Set before the index is loaded, so that the data folder is the temporary one holding the
    // generated pack.
    qputenv("TANDREL_DATA", data.path().toUtf8());
    tandrel::cardgen::MagicPackSpec spec;
    spec.rows = static_cast<int>(state.range(0));
    QDir().mkpath(data.filePath(u"carddata/magic"_s));
    QFile pack(data.filePath(u"carddata/magic/mtg_index.json"_s));
    if (!pack.open(QIODevice::WriteOnly) || pack.write(tandrel::cardgen::magicPackJson(spec)) < 0) {
        state.SkipWithError("the pack was not written");
        return;
    }
    // Closing flushes what QFile still buffers, so the index load below finds the whole pack on
    // disk.
    pack.close();
    // The function runs once per size in the same process, so what the previous size loaded has to
    // be dropped before ensure() reads the new pack.
    tandrel::MagicPack::instance().resetForTest();
    tandrel::PrintingsIndex::resetForTest();
    QCoro::waitFor(tandrel::PrintingsIndex::ensure());

    const auto pokemon = tandrel::bench::generatePokemonPack({});
    // The map is copied, not moved: the loop that makes the Pokémon rows reads pokemon.map again.
    auto cards = std::make_shared<const tandrel::PackedCards>(pokemon.map);
    QHash<QString, int> years;
    for (const auto &[name, year] : pokemon.clues["years"].items()) {
        years.insert(QString::fromStdString(name), year.get<int>());
    }

    // The binder hook yields a null list, since the owned rows reach the book directly through
    // CollectorBook::of further down.
    tandrel::CollectorHooks hooks = tandrel::bench::collectorHooks(
        [] { return std::shared_ptr<const tandrel::BinderList>(); }, u"pokemon"_s, cards, years);
    tandrel::CollectorSources::resetForTest();
    tandrel::CollectorSources::installHooks(hooks);

    // Filling the binders happens inside the timed loop, so the benchmark's own time includes it;
    // the per-phase counters do not.
    for (auto _ : state) {
        std::shared_ptr<tandrel::CollectorGameIndex> mtg;
        std::shared_ptr<tandrel::CollectorGameIndex> pkm;
        phase(state, "mtg_index", [&] { mtg = QCoro::waitFor(tandrel::CollectorSources::index(u"mtg"_s)).index; });
        phase(state, "pokemon_index",
            [&] { pkm = QCoro::waitFor(tandrel::CollectorSources::index(u"pokemon"_s)).index; });
        // Leaves the loop instead of returning, so the resets after it still run.
        if (!mtg || !pkm) {
            state.SkipWithError("an index did not build");
            break;
        }

        // 100,000 owned rows: four in five Magic printings taken round the sets, the rest Pokémon keys.
        auto magicBinder = std::make_shared<tandrel::Binder>(u"m"_s, u"Magic"_s, tandrel::BinderRows(), u"mtg"_s);
        auto pokemonBinder
            = std::make_shared<tandrel::Binder>(u"p"_s, u"Pokemon"_s, tandrel::BinderRows(), u"pokemon"_s);
        const QStringList names = tandrel::PrintingsIndex::allNames();
        int magicRows = 0;
        // Goes round the names at most four times, so a small pack can end below 80,000 rows. With
        // no names the bound is 0 and the modulo in the body is never reached.
        for (qsizetype i = 0; magicRows < 80'000 && i < names.size() * 4; ++i) {
            const QList<tandrel::Printing> ps = tandrel::PrintingsIndex::forName(names.at(i % names.size()));
            if (ps.isEmpty()) {
                continue;
            }
            // The round number picks the printing: with 30,000 names, i = 65,000 is round 2 at
            // name 5,000 and takes printing 2 % ps.size(). A name with fewer printings than rounds
            // wraps to its first. The reference points into ps, which lives until the end of this
            // pass.
            const tandrel::Printing &p = ps.at(qsizetype(i / names.size()) % ps.size());
            tandrel::BinderEntryInit init;
            init.qty = 1 + i % 3;
            init.finish = i % 2 ? u"foil"_s : u"nonfoil"_s;
            tandrel::CardResult card(p.name, p.set, p.setName, p.cn, p.id, {}, {}, std::nullopt, std::nullopt);
            // Only rows the binder accepts count towards the 80,000.
            if (magicBinder->add(
                    std::make_shared<tandrel::BinderEntry>(std::move(card), u"mtg"_s, std::nullopt, init))) {
                ++magicRows;
            }
        }
        int pokemonRows = 0;
        for (qsizetype i = 0; i < pokemon.map.length() && pokemonRows < 20'000; ++i) {
            const QString key = pokemon.map.keyAt(i);
            const ordered_json row = pokemon.map.valueAt(i)[0];
            // A key such as "abc/12" gives the set code "abc" and the number "12".
            const qsizetype slash = key.indexOf(u'/');
            tandrel::CardResult card(QString::fromStdString(row[1].get<std::string>()), key.left(slash),
                QString::fromStdString(row[2].get<std::string>()), key.mid(slash + 1),
                QString::fromStdString(row[5].get<std::string>()), {}, {}, std::nullopt, std::nullopt);
            pokemonBinder->add(std::make_shared<tandrel::BinderEntry>(std::move(card), u"pokemon"_s));
            ++pokemonRows;
        }
        auto list = std::make_shared<tandrel::BinderList>(tandrel::BinderList {magicBinder, pokemonBinder});
        const auto book = tandrel::CollectorBook::of(list);
        state.counters["owned_rows"] = magicRows + pokemonRows;

        phase(state, "warm", [&] {
            QCoro::waitFor(book->warm(u"mtg"_s, mtg));
            QCoro::waitFor(book->warm(u"pokemon"_s, pkm));
        });
        qint64 owned = 0;
        // The list of sets measures every set on the UI thread in slices of about 8 ms.
        phase(state, "progress", [&] {
            QElapsedTimer slice;
            slice.start();
            for (const auto &index : {mtg, pkm}) {
                for (const auto &set : index->sets) {
                    owned += set->progress(book).owned;
                    // The clock is checked only between sets: with sets of 3 ms each, the loop
                    // turns after the third, at 9 ms. One slow set therefore shows in full as a
                    // stall.
                    if (slice.elapsed() >= 8) {
                        QCoreApplication::processEvents();
                        slice.restart();
                    }
                }
            }
        });
        state.counters["cells_owned"] = static_cast<double>(owned);
        state.counters["sets"] = static_cast<double>(mtg->sets.size() + pkm->sets.size());
        // What stays resident once every set was measured (the cells progress built are dropped again).
        state.counters["resident_after_progress_mb"] = static_cast<double>(tandrel::bench::residentBytes()) / 1048576.0;
    }
    tandrel::CollectorSources::resetForTest();
    tandrel::MagicPack::instance().resetForTest();
    tandrel::PrintingsIndex::resetForTest();
    qunsetenv("TANDREL_DATA");
}
// The argument sizes only the Magic pack; the Pokémon pack is the same in both runs. One iteration
// is enough, as each phase reports its single run.
BENCHMARK(BM_MasterSets)->Arg(100000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
