// A binder's add page over a 30,000-name Magic printings index (the card generator's Magic pack) and
// over a generated Pokémon pack of 20,000 keys: the index built (each 6000-name slice), then
// "lightning bolt" typed key by key into a 100,000-row binder's page, each run's time with its count,
// the longest stall of the UI thread through each step (the goal: none over 16 ms) and the peak memory.
// The pages open over the program's window, as a binder page opens them: what the window has drawn and
// warmed by then (the kit's warm-up after its first frame) is not the page's.
#include "app/binders/store/binder_store.h"
#include "app/collection/page/binder_add_fixture.h"
#include "app/recognition/core/timer_source.h"
#include "app/shell/kit/theme.h"
#include "bench/event_trace.h"
#include "bench/pokemon_pack_gen.h"
#include "bench/real_window.h"
#include "bench/resident_memory.h"
#include "bench/stall_meter.h"
#include "tools/cardgen/magic_pack_gen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kNames = 30000;
constexpr int kRows = 100000;

QCoro::Task<std::optional<QString>> benchFolder(QString data)
{
    co_return data;
}

// The generator's Magic names, the first 30,000 of them, with the names the typed query meets on its
// way: many "lightning …", a few "lightning bolt …".
QStringList magicNames()
{
    tandrel::cardgen::MagicPackSpec spec;
    spec.rows = 95000;
    spec.wrapped = false;
    const auto rows = nlohmann::json::parse(tandrel::cardgen::magicPackJson(spec).toStdString());
    QStringList names;
    for (int i = 0; i < 300; ++i)
        names << u"Lightning Strike "_s + QString::number(i);
    for (int i = 0; i < 100; ++i)
        names << u"Lightning Bolt "_s + QString::number(i);
    names << u"Lightning Bolt"_s;
    QSet<QString> seen(names.begin(), names.end());
    for (const auto &[key, row] : rows.items()) {
        if (names.size() >= kNames)
            break;
        if (!row.is_array() || row.size() < 2 || !row[1].is_string())
            continue;
        const QString name = QString::fromStdString(row[1].get<std::string>());
        if (!seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

double mb(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Runs the event loop until `done`, noting the peak memory on the way.
template <typename Done> void pump(Done done, qint64 &peak)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        peak = std::max(peak, tandrel::bench::residentBytes());
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's own data folder, apart from the bench's store; no data service is reached.
    qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
    QTemporaryDir windowData;
    qputenv("TANDREL_DATA", windowData.path().toUtf8());
    QTemporaryDir data;
    tandrel::bench::TracedApplication app(argc, argv);
    tandrel::theme::tdTheme(app);
    qint64 peak = tandrel::bench::residentBytes();

    tandrel::binder_add_test::FakeCardData cards;
    cards.names = magicNames();
    for (int i = 0; i < 100; ++i) {
        const QString name = u"Lightning Bolt "_s + QString::number(i);
        cards.printings.insert(
            name, {tandrel::binder_add_test::magicPrinting(name, u"lb"_s, QString::number(i), std::nullopt)});
    }
    tandrel::bench::GeneratedPokemonPack pokemon
        = tandrel::bench::generatePokemonPack(tandrel::bench::PokemonPackShape {});
    cards.packs[u"pokemon"_s] = std::make_shared<const tandrel::PackedCards>(pokemon.map);
    cards.stamps[u"pokemon"_s] = u"1@1|-"_s;
    std::printf("card data: %lld Magic names, a Pokémon pack of %lld keys\n",
        static_cast<long long>(cards.names.size()), static_cast<long long>(cards.packs[u"pokemon"_s]->length()));

    tandrel::BinderStore store([dir = data.path()] { return benchFolder(dir); });
    QCoro::waitFor(store.load());
    auto binder = store.create(u"Everything"_s, u"mtg"_s);
    for (int i = 0; i < kRows; ++i) {
        const QString name = i % 1000 == 0 ? u"Lightning Bolt "_s + QString::number(i / 1000) : cards.names[i % kNames];
        tandrel::BinderEntryInit init;
        init.qty = 1 + i % 3;
        binder->add(std::make_shared<tandrel::BinderEntry>(
            tandrel::CardResult(name, u"SET"_s, u"Set"_s, QString::number(i), u"id-"_s + QString::number(i), {},
                u"binder"_s, std::nullopt, std::nullopt),
            u"mtg"_s, 0.25 + (i % 50), init));
    }
    auto pikas = store.create(u"Pika"_s, u"pokemon"_s);

    tandrel::TimerSource &timers = tandrel::TimerSource::system();
    auto opened = std::make_shared<tandrel::binder_add_test::OpenedCards>();
    tandrel::binder_add_page::Services services = tandrel::binder_add_test::services(cards, timers, opened);
    tandrel::bench::StallMeter stalls;
    QElapsedTimer sliceClock;
    services.onMtgSlice = [&](qsizetype done, qint64 ms) {
        std::printf("  slice to %6lld names: %3lld ms of folding, longest stall so far %lld ms\n",
            static_cast<long long>(done), static_cast<long long>(ms), static_cast<long long>(stalls.longest));
    };
    tandrel::bench::RealWindow real(windowData.path());
    real.print("binder add");
    QWidget &window = *real.root();
    // What the machine does to an idle loop: the floor under every figure below.
    stalls.restart();
    {
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    std::printf("idle loop for 1 s: longest gap %lld ms\n", static_cast<long long>(stalls.longest));

    // The Magic index, built in slices while the page is up.
    std::printf("Magic index over %d names:\n", kNames);
    QElapsedTimer clock;
    clock.start();
    stalls.restart();
    app.mark("magic page");
    auto *magicPage = new tandrel::BinderAddScreen(store, binder, services, &window);
    magicPage->setGeometry(window.rect());
    magicPage->show();
    const qint64 opening = clock.elapsed();
    pump(
        [&] {
            return magicPage->state().index() && !magicPage->state().building() && !magicPage->state().mineBuilding();
        },
        peak);
    std::printf(
        "built in %lld ms (%zu documents, the owned map of %d rows beside it); the page's construction %lld ms; "
        "longest stall %lld ms\n",
        static_cast<long long>(clock.elapsed()), magicPage->state().index()->docs().size(), kRows,
        static_cast<long long>(opening), static_cast<long long>(stalls.longest));
    qint64 worst = stalls.longest;

    // "lightning bolt" typed key by key, each run 150 ms after its key.
    const QString typed = u"lightning bolt"_s;
    std::printf("typing \"%s\" over the %d-row binder:\n", typed.toUtf8().constData(), kRows);
    for (qsizetype at = 1; at <= typed.size(); ++at) {
        const QString text = typed.left(at);
        stalls.restart();
        app.mark(qPrintable(u"key "_s + text));
        QElapsedTimer key;
        key.start();
        magicPage->searchField()->setText(text);
        const qint64 keyMs = key.elapsed();
        pump([&] { return !magicPage->state().runPending(); }, peak);
        // The run and the page's rebuild happen in the timer's turn; then the rows a few at a time.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 60) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            peak = std::max(peak, tandrel::bench::residentBytes());
        }
        // Read before the bench's own run below, which would count as a stall of the page.
        const qint64 stall = stalls.longest;
        // The same run alone, on a copy of the index narrowed the way the page's was.
        tandrel::UniversalIndex copy(magicPage->state().index()->docs());
        for (qsizetype k = 1; k < at; ++k)
            copy.search(typed.left(k));
        const tandrel::OwnedIndex::RowsByKey &mine = magicPage->state().mine();
        QElapsedTimer run;
        run.start();
        const tandrel::binder_add::Run answer = tandrel::binder_add::runQuery(
            copy, text, {}, [&](const tandrel::SearchDoc &doc) { return mine.contains(doc.id()); });
        const qint64 runUs = run.nsecsElapsed() / 1000;
        std::printf("  %-15s key %2lld ms  run %6.2f ms  total %6lld shown %3zu  longest stall %3lld ms\n",
            (u'"' + text + u'"').toUtf8().constData(), static_cast<long long>(keyMs), double(runUs) / 1000.0,
            static_cast<long long>(magicPage->state().total()), magicPage->state().results().size(),
            static_cast<long long>(stall));
        if (answer.total != magicPage->state().total())
            std::printf("    (the page counted %lld)\n", static_cast<long long>(magicPage->state().total()));
        worst = std::max(worst, stall);
    }
    delete magicPage;

    // The Pokémon pack's index, then a set-and-number query and a name.
    std::printf("Pokémon index over %lld keys:\n", static_cast<long long>(cards.packs[u"pokemon"_s]->length()));
    clock.restart();
    stalls.restart();
    app.mark("pokemon page");
    auto *pokemonPage = new tandrel::BinderAddScreen(store, pikas, services, &window);
    pokemonPage->setGeometry(window.rect());
    pokemonPage->show();
    pump([&] { return pokemonPage->state().index() && !pokemonPage->state().building(); }, peak);
    std::printf("built in %lld ms (%zu documents); longest stall %lld ms\n", static_cast<long long>(clock.elapsed()),
        pokemonPage->state().index()->docs().size(), static_cast<long long>(stalls.longest));
    worst = std::max(worst, stalls.longest);
    for (const QString &text : {u"s60 7"_s, u"7 160"_s, u"pika"_s}) {
        stalls.restart();
        pokemonPage->searchField()->setText(text);
        pump([&] { return !pokemonPage->state().runPending(); }, peak);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 60)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::printf("  %-10s total %5lld shown %3zu  longest stall %3lld ms\n",
            (u'"' + text + u'"').toUtf8().constData(), static_cast<long long>(pokemonPage->state().total()),
            pokemonPage->state().results().size(), static_cast<long long>(stalls.longest));
        worst = std::max(worst, stalls.longest);
    }
    delete pokemonPage;

    std::printf(
        "longest UI-thread stall over everything: %lld ms (goal: none over 16 ms)\n", static_cast<long long>(worst));
    std::printf("peak memory: %.1f MB\n", mb(peak));
    return 0;
}
