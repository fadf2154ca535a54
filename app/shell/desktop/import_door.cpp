/*
 * Imports the CSV files listed in the environment into the binder store when a screen starts, and
 * builds lookups that follow what is installed while an import runs. runAtStart takes the steps in
 * order: store, data folder, packs, card lookup, then the importer. The screen can be destroyed
 * while the coroutine is suspended, so its pointer is tested again along the way before work goes
 * on. The live lookups read the shared GamePacks and CardLookup at each call instead of keeping
 * what they found at first.
 */
#include "app/shell/desktop/import_door.h"

#include "app/binders/store/binder_store.h"
#include "app/diag/diag.h"
#include "app/index/card_lookup.h"
#include "app/model/json/app_dirs.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/platform/core/completion.h"
#include "app/recognition/core/timer_source.h"

#include <QDir>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace tandrel::import_door {

// Whether the pack is loaded is asked only after ensureInstalled has finished, so a pack that step
// brings in is not installed a second time.
QCoro::Task<bool> packReady(QString game)
{
    GamePacks &packs = GamePacks::instance();
    co_await packs.ensureInstalled();
    if (packs.isLoaded(game))
        co_return true;
    Diag::log(u"desktop import: installing the "_s + game + u" pack (door consent)"_s);
    auto installing = packs.install(game);
    co_return co_await std::move(installing);
}

CsvImportPacks liveImportPacks()
{
    // Keeps the lanes built over the loaded packs and rebuilds them only when the list of loaded
    // games changes, so a row normally costs one comparison of keys. QMap gives its keys sorted,
    // so equal lists mean equal sets of games.
    struct Live {
        // Needed for the case of no packs: the loaded keys then equal the empty games list, and
        // without this flag the lanes would never be built.
        bool built = false;
        QStringList games;
        CsvImportPacks over;
        const CsvImportPacks &current()
        {
            const QMap<QString, PackedCards> &loaded = GamePacks::instance().packs;
            if (!built || loaded.keys() != games) {
                built = true;
                games = loaded.keys();
                over = csvImportPacksOver(loaded);
            }
            return over;
        }
    };
    // Both functions below hold the same cache, which lives as long as either of them or a copy
    // does.
    auto live = std::make_shared<Live>();
    CsvImportPacks packs;
    packs.laneFor = [live](const QString &game, const QString &language) -> std::optional<CsvLaneResolve> {
        const CsvImportPacks &now = live->current();
        // An empty std::function throws when called, so a missing lane function is answered with
        // none.
        return now.laneFor ? now.laneFor(game, language) : std::nullopt;
    };
    packs.foreignPackGame = [live](const QString &target, const QString &edition, const QString &number,
                                const QString &name) -> std::optional<QString> {
        const CsvImportPacks &now = live->current();
        return now.foreignPackGame ? now.foreignPackGame(target, edition, number, name) : std::nullopt;
    };
    return packs;
}

ImportMagicResolver liveMagicResolver()
{
    // The hook is looked up on every call, so one installed halfway through an import serves the
    // rows after it; until then the answer is none.
    return [](const QString &set, const QString &number, const QString &language) {
        const auto &hook = CardLookup::mtgResolve();
        return hook ? hook(set, number, language) : std::optional<CardResult>();
    };
}

ImportPriceLookup livePriceLookup()
{
    return [](const QString &cardId) {
        const auto &hook = CardLookup::priceFor();
        return hook ? hook(cardId) : std::optional<nlohmann::ordered_json>();
    };
}

QCoro::Task<void> pauseOn(TimerSource &timers, std::chrono::milliseconds delay)
{
    Completion<Done> passed;
    // The callback resolves its own copy while the coroutine awaits the original, so this relies
    // on copies of a Completion sharing one state.
    timers.start(delay, [passed]() mutable { passed.resolve(Done {}); });
    co_await passed;
}

namespace {

QCoro::Task<bool> magicDataHere()
{
    auto checking = MagicPack::instance().check();
    co_return co_await std::move(checking);
}

// False only when the Magic data is on this computer and the card lookup did not come in time.
QCoro::Task<bool> lookupReadyOrWait(QPointer<QObject> screen, LookupGate gate)
{
    const auto ready = gate.lookupReady ? gate.lookupReady : [] { return static_cast<bool>(CardLookup::mtgResolve()); };
    if (ready())
        co_return true;
    auto checking = gate.magicOnDisk ? gate.magicOnDisk() : magicDataHere();
    if (!co_await std::move(checking))
        co_return true;  // Magic rows are taken from the file's own columns, as without the data

    // The screen that starts the door has asked the scanner to warm up, which installs the lookup.
    TimerSource &timers = gate.timers ? *gate.timers : TimerSource::system();
    // Time is counted in polls and not read from a clock: 20000 ms in steps of 400 ms is at most
    // 50 pauses. A screen that goes away also ends the loop with false, so the caller has to test
    // the screen before it reads the answer.
    for (auto waited = std::chrono::milliseconds(0); waited < gate.limit && screen; waited += gate.poll) {
        auto pausing = pauseOn(timers, gate.poll);
        co_await std::move(pausing);
        if (ready())
            co_return true;
    }
    co_return false;
}

}  // namespace

QCoro::Task<QList<DesktopImportOutcome>> runAtStart(QPointer<QObject> screen, QProcessEnvironment environment,
    desktop_import::PackCheck packCheck, std::function<void()> onDone, LookupGate gate)
{
    QStringList files = desktop_import::importFilesFor(environment);
    if (files.isEmpty())
        co_return QList<DesktopImportOutcome> {};
    BinderStore &store = BinderStore::instance();
    co_await store.load();
    auto finding = app_dirs::appDataDir();
    const std::optional<QString> data = co_await std::move(finding);
    if (!screen)
        co_return QList<DesktopImportOutcome> {};
    if (!data) {
        Diag::log(u"desktop import: no data folder; nothing was imported"_s);
        co_return QList<DesktopImportOutcome> {};
    }
    Diag::log(u"desktop import: "_s + QString::number(files.size()) + u" file(s) from TANDREL_IMPORT"_s);
    const DesktopImportLedger ledger(QDir(*data).filePath(u"carddata/desktop_imports.txt"_s));
    co_await GamePacks::instance().ensureInstalled();
    auto waiting = lookupReadyOrWait(screen, std::move(gate));
    const bool goAhead = co_await std::move(waiting);
    if (!screen)
        co_return QList<DesktopImportOutcome> {};
    if (!goAhead) {
        QStringList kept;
        for (const QString &file : files) {
            auto sniffing = desktop_import::sniffCsvGamesStream(file);
            const desktop_import::GameSniffAnswer sniffed = co_await std::move(sniffing);
            // Only a file that holds nothing but Magic rows is left out. One with mtg and another
            // game goes on to the importer, and so does one that could not be sniffed.
            if (!sniffed.error && sniffed.games.contains(u"mtg"_s) && sniffed.games.size() == 1) {
                Diag::log(
                    u"desktop import: the card lookup is not ready; "_s + file + u" is left for the next start"_s);
                continue;
            }
            kept.append(file);
        }
        files = kept;
        // Sniffing suspends for each file, so the screen may have gone since the last test.
        if (!screen)
            co_return QList<DesktopImportOutcome> {};
    }
    CsvImportPacks lanes = liveImportPacks();
    // The resolver as installed when each row asks, not as it stood when the door began.
    const ImportMagicResolver resolve = liveMagicResolver();
    auto running = desktop_import::runDesktopImports(
        std::move(packCheck), files, ledger, CardLookup::priceFor(), resolve, store, std::move(lanes));
    QList<DesktopImportOutcome> outcomes = co_await std::move(running);
    // The outcomes are returned either way; only the callback depends on the screen.
    if (screen && onDone)
        onDone();
    co_return outcomes;
}

}  // namespace tandrel::import_door
