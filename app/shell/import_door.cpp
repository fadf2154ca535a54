/*
 * Imports the files that a desktop start lists in its environment. runAtStart stops before
 * touching anything when the list is empty; otherwise it loads the binder store, finds the data
 * folder, waits for the packs and hands the run a ledger kept under that folder. packReady is the
 * default check the run gets for a game's pack. livePacks gives the run lookups that read
 * GamePacks at each call, which is how a pack installed halfway through reaches later files.
 */
#include "app/shell/import_door.h"

#include "app/binders/binder_store.h"
#include "app/diag/diag.h"
#include "app/index/card_lookup.h"
#include "app/model/app_dirs.h"
#include "app/packs/game_packs.h"

#include <QDir>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace tandrel::import_door {

// `game` is taken by value because the coroutine still reads it after suspending; a reference
// could outlive the caller's string.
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

namespace {

// The lanes over the packs loaded at each file's import, so a pack the door installed serves its file.
CsvImportPacks livePacks()
{
    struct Live {
        bool built = false;
        QStringList games;
        CsvImportPacks over;
        const CsvImportPacks &current()
        {
            const QMap<QString, PackedCards> &loaded = GamePacks::instance().packs;
            // The game names stand for the state of the cache: when a second game joins the first,
            // the lists differ and the next lookup rebuilds. `built` covers the first call with no
            // packs loaded, where both lists are empty and would compare equal.
            if (!built || loaded.keys() != games) {
                built = true;
                games = loaded.keys();
                over = csvImportPacksOver(loaded);
            }
            return over;
        }
    };
    // Both lookups hold the same Live, so they share one cache and keep it alive after this
    // function returns.
    auto live = std::make_shared<Live>();
    CsvImportPacks packs;
    packs.laneFor = [live](const QString &game, const QString &language) -> std::optional<CsvLaneResolve> {
        const CsvImportPacks &now = live->current();
        // Calling an empty std::function throws, so a missing lookup answers none instead.
        return now.laneFor ? now.laneFor(game, language) : std::nullopt;
    };
    packs.foreignPackGame = [live](const QString &target, const QString &edition, const QString &number,
                                const QString &name) -> std::optional<QString> {
        const CsvImportPacks &now = live->current();
        return now.foreignPackGame ? now.foreignPackGame(target, edition, number, name) : std::nullopt;
    };
    return packs;
}

}  // namespace

QCoro::Task<QList<DesktopImportOutcome>> runAtStart(QPointer<QObject> screen, QProcessEnvironment environment,
    desktop_import::PackCheck packCheck, std::function<void()> onDone)
{
    const QStringList files = desktop_import::importFilesFor(environment);
    if (files.isEmpty())
        co_return QList<DesktopImportOutcome> {};
    BinderStore &store = BinderStore::instance();
    co_await store.load();
    auto finding = app_dirs::appDataDir();
    const std::optional<QString> data = co_await std::move(finding);
    // The awaits above may outlast the screen; the QPointer is null once it has been destroyed.
    if (!screen)
        co_return QList<DesktopImportOutcome> {};
    if (!data) {
        Diag::log(u"desktop import: no data folder; nothing was imported"_s);
        co_return QList<DesktopImportOutcome> {};
    }
    Diag::log(u"desktop import: "_s + QString::number(files.size()) + u" file(s) from TANDREL_IMPORT"_s);
    const DesktopImportLedger ledger(QDir(*data).filePath(u"carddata/desktop_imports.txt"_s));
    co_await GamePacks::instance().ensureInstalled();
    CsvImportPacks lanes = livePacks();
    auto running = desktop_import::runDesktopImports(std::move(packCheck), files, ledger, CardLookup::priceFor(), CardLookup::mtgResolve(),
        store, std::move(lanes));
    QList<DesktopImportOutcome> outcomes = co_await std::move(running);
    // Checked again because the import suspends too. The outcomes are returned either way.
    if (screen && onDone)
        onDone();
    co_return outcomes;
}

}  // namespace tandrel::import_door
