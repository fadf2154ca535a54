// The start-up wiring of the game packs store into the card lookup, the lone-ask tables and the
// sources of Master Sets, and the update poll's share hooks.
#include "app/shell/app_services.h"

#include "app/binders/binder_store.h"
#include "app/binders/lone_asks.h"
#include "app/identify/key_family.h"
#include "app/index/card_lookup.h"
#include "app/market/card_lanes.h"
#include "app/market/collector_data.h"
#include "app/packs/game_packs.h"
#include "app/packs/magic_pack.h"
#include "app/packs/pack_download.h"
#include "app/packs/printings_index.h"
#include "app/packs/updates/game_picks.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/readers/finish_family.h"
#include "app/readers/key_family_labels.h"
#include "app/share/share_news.h"

#include <QNetworkAccessManager>

#include <qcoro/qcorofuture.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::app_services {

void wirePackHooks(GamePacks &packs)
{
    GamePacks *store = &packs;
    // Copy prices of the pack games are this store's live prices.
    CardLookup::setPackPrices(
        [store](const QString &cn, const QString &finish, const QString &game, const QString &id,
               const QString &lang, const QString &mark, const QString &set, const QString &label) {
            return store->livePriceUsd(cn, finish, game, id, lang, mark, set, label);
        },
        [store](const QString &cn, const QString &finish, const QString &game, const QString &id,
               const QString &printedKey, double usd, const QString &lang, const QString &mark,
               const QString &set, const QString &label) {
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
        out.cell = [clues](const nlohmann::ordered_json &row, const QString &column) { return clues.cell(row, column); };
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
    hooks.keyFamilyTells = [](const QString &label, const QString &trt) { return key_family::keyFamilyTells(label, trt); };
    CollectorSources::installHooks(std::move(hooks));
}

QCoro::Task<CardLaneFetched> fetchCardLaneFile(QUrl address, QString target)
{
    // A client of its own for each download, closed when it ends whatever the outcome.
    auto client = std::make_unique<QNetworkAccessManager>();
    QCoro::Task<pack_download::TmpResult> downloading = pack_download::downloadToTmp(client.get(), address, target);
    const pack_download::TmpResult result = co_await std::move(downloading);
    CardLaneFetched fetched;
    if (result) {
        fetched.path = result.tmpPath;
    } else {
        fetched.error = result.failure->message.isEmpty() ? u"the download failed"_s : result.failure->message;
        fetched.fileFailure = result.failure->kind == pack_download::FailureKind::file;
    }
    co_return fetched;
}

void wireCardLanes()
{
    CardLanes::fetch = fetchCardLaneFile;
    // After each game or Magic installed, its lane follows; not awaited.
    pack_install_flow::cardLanesInstalled = [](const QString &game) { CardLanes::installed(game); };
}

void wireShareNews() { share_news::installUpdateHooks(ShareNews::instance()); }

}  // namespace tandrel::app_services
