// The start-up wiring of the game packs store into the card lookup, the lone-ask tables and the
// sources of Master Sets, and the update poll's share hooks.
#include "app/shell/window/app_services.h"

#include "app/binders/csv/lone_asks.h"
#include "app/binders/store/binder_store.h"
#include "app/identify/pack/key_family.h"
#include "app/index/card_lookup.h"
#include "app/market/collector/collector_data.h"
#include "app/market/lanes/card_lanes.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/install/pack_download.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/magic/printings_index.h"
#include "app/packs/updates/game_picks.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/readers/lines/key_family_labels.h"
#include "app/readers/stamp/finish_family.h"
#include "app/share/share_news.h"

#include <QNetworkAccessManager>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::app_services {

void wirePackHooks(GamePacks &packs)
{
    GamePacks *store = &packs;
    // Copy prices of the pack games are this store's live prices.
    CardLookup::setPackPrices(
        [store](const QString &cn, const QString &finish, const QString &game, const QString &id, const QString &lang,
            const QString &mark, const QString &set,
            const QString &label) { return store->livePriceUsd(cn, finish, game, id, lang, mark, set, label); },
        [store](const QString &cn, const QString &finish, const QString &game, const QString &id,
            const QString &printedKey, double usd, const QString &lang, const QString &mark, const QString &set,
            const QString &label) {
            return store->priceIsPc(cn, finish, game, id, printedKey, usd, lang, mark, set, label);
        });
    // Callers that judge prices without a comps source get the sheets this store holds.
    LoneAsks::instance().setDefaultComps([store](const QString &pack) { return store->ownComps(pack); });
}

namespace {

QCoro::Task<void> packsLoaded(GamePacks *packs)
{
    QFuture<void> loading = packs->ensureInstalled();
    co_await loading;
}

QCoro::Task<bool> magicOnDisk()
{
    QCoro::Task<bool> checking = MagicPack::instance().check();
    const bool onDisk = co_await checking;
    co_return onDisk;
}

QCoro::Task<void> printingsReady()
{
    QCoro::Task<void> ensuring = PrintingsIndex::ensure();
    co_await ensuring;
}

QCoro::Task<bool> collectsMagic(bool anyMagicBinder)
{
    QCoro::Task<bool> asking = game_picks::collectsMagicOnDisk(anyMagicBinder);
    const bool answer = co_await asking;
    co_return answer;
}

}  // namespace

void wireCollectorSources(GamePacks &packs)
{
    GamePacks *store = &packs;
    CollectorHooks hooks;
    hooks.ensureInstalled = [store] { return packsLoaded(store); };
    hooks.packInstalled = [store](const QString &game) { return store->installed.contains(game); };
    hooks.cardMapOf = [store](const QString &game) -> std::shared_ptr<const JsonMap> { return store->cardMapOf(game); };
    hooks.cluesOf = [store](const QString &game) {
        const PackClues clues = store->cluesOf(game);
        CollectorClues out;
        for (const auto &[name, year] : clues.years().entries()) {
            out.years.insert(name, year);
        }
        out.cell
            = [clues](const nlohmann::ordered_json &row, const QString &column) { return clues.cell(row, column); };
        return out;
    };
    hooks.livePackRowPriceUsd = [store](const QString &game, const nlohmann::ordered_json &row, const QString &key) {
        return store->livePackRowPriceUsd(game, row, key);
    };
    hooks.collectsMagicOnDisk = collectsMagic;
    hooks.binders = [] { return BinderStore::instance().bindersShared(); };
    hooks.magicCheck = magicOnDisk;
    hooks.printingsEnsure = printingsReady;
    hooks.printingsGeneration = [] { return PrintingsIndex::generation(); };
    hooks.printingsNames = [] { return PrintingsIndex::allNames(); };
    hooks.printingsForName = [](const QString &name) { return PrintingsIndex::forName(name); };
    hooks.finishResidualGroups = [](const QString &game, const QStringList &labels, const QStringList &ids) {
        return finish_family::finishResidualGroups(game, labels, ids);
    };
    hooks.keyFamilyLabels = [](const QStringList &labels) { return key_family::keyFamilyLabels(labels); };
    hooks.keyFamilyTells
        = [](const QString &label, const QString &trt) { return key_family::keyFamilyTells(label, trt); };
    CollectorSources::installHooks(std::move(hooks));
}

namespace {

// Lane downloads run one at a time on a thread of their own; never deleted, as the binder files' worker.
QThreadPool &laneDownloadPool()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(u"card-lane-downloads"_s);
        return p;
    }();
    return *pool;
}

}  // namespace

QCoro::Task<CardLaneFetched> fetchCardLaneFile(QUrl address, QString target)
{
    // A client of its own for each download, closed when it ends whatever the outcome. Closing a client
    // waits for its network thread to end, tens of milliseconds on a busy machine: so the client is made,
    // used and closed on the download thread, and only the outcome comes back.
    QFuture<CardLaneFetched> work = QtConcurrent::run(&laneDownloadPool(), [address, target] {
        pack_download::TmpResult result;
        {
            QNetworkAccessManager client;
            result = QCoro::waitFor(pack_download::downloadToTmp(&client, address, target));
        }
        CardLaneFetched fetched;
        if (result) {
            fetched.path = result.tmpPath;
        } else {
            fetched.error = result.failure->message.isEmpty() ? u"the download failed"_s : result.failure->message;
            fetched.fileFailure = result.failure->kind == pack_download::FailureKind::file;
        }
        return fetched;
    });
    CardLaneFetched fetched = co_await work;
    co_return fetched;
}

void wireCardLanes()
{
    CardLanes::fetch = fetchCardLaneFile;
    // After each game or Magic installed, its lane follows; not awaited.
    pack_install_flow::cardLanesInstalled = [](const QString &game) { CardLanes::installed(game); };
}

void wireShareNews()
{
    share_news::installUpdateHooks(ShareNews::instance());
}

}  // namespace tandrel::app_services
