// The sale of a finished session to an outside card store.
#include "app/scan_screen/session/session_sell.h"

#include "app/binders/store/binder_files.h"
#include "app/market/sale/store_catalogue.h"
#include "app/model/json/app_dirs.h"
#include "app/packs/magic/printings_index.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/session/session_prices.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace session_sell {

// Takes the rows of a finished session to one store's sell file and then settles what becomes of
// the pile. _sellSession copies the rows, lets the storefront matrix plan a file from the copies,
// finds a set-name lookup and hands the plan to store_sale::sellPlan with a road of callbacks. The
// page can vanish while the sale waits, so a weak pointer is tested before page members are
// touched again. The small functions translate between export destinations and stores. The pile is
// cleared or kept by the original rows, not by the copies.
QList<ScanEntry> sessionSellRows(const QList<ScanEntry> &rows)
{
    QList<ScanEntry> out;
    out.reserve(rows.size());
    for (const ScanEntry &row : rows) {
        ScanEntry copy = row.copy();
        copy.game = session_prices::sessionGameOf(row);
        out.append(std::move(copy));
    }
    return out;
}

std::optional<StoreFile> storeOf(ExportDest dest)
{
    switch (dest) {
    case ExportDest::sellScg:
        return StoreFile::scg;
    case ExportDest::sellCardKingdom:
        return StoreFile::cardKingdom;
    case ExportDest::sellTcgplayer:
        return StoreFile::tcgplayer;
    // A destination such as csv ends here, and _sellSession then returns without a status line.
    default:
        return std::nullopt;
    }
}

ExportDest destOf(StoreFile file)
{
    switch (file) {
    case StoreFile::scg:
        return ExportDest::sellScg;
    case StoreFile::cardKingdom:
        return ExportDest::sellCardKingdom;
    case StoreFile::tcgplayer:
        // TCGplayer leaves the switch for the last return, so the function has a value on each
        // path without a default label.
        break;
    }
    return ExportDest::sellTcgplayer;
}

SellStoreList matrixStores()
{
    SellStoreList stores;
    // A set of games has no order of its own, so orderedGames gives it one before the matrix is
    // asked.
    stores.sellStoresFor = [](const QSet<QString> &games) {
        QList<ExportDest> dests;
        for (StoreFile file : storefront_matrix::sellStoresFor(storefront_matrix::orderedGames(games)))
            dests << destOf(file);
        return dests;
    };
    stores.noFileStoreLine = [](const QSet<QString> &games) {
        return storefront_matrix::noFileStoreLine(storefront_matrix::orderedGames(games));
    };
    stores.tcgplayerOfferedFor = [](const QSet<QString> &games) {
        return storefront_matrix::tcgplayerOfferedFor(storefront_matrix::orderedGames(games));
    };
    return stores;
}

QString destName(ExportDest dest)
{
    switch (dest) {
    case ExportDest::sellScg:
        return u"scg"_s;
    case ExportDest::sellCardKingdom:
        return u"cardKingdom"_s;
    case ExportDest::sellTcgplayer:
        return u"tcgplayer"_s;
    default:
        return {};
    }
}

QString extensionOf(ExportDest dest)
{
    return dest == ExportDest::sellTcgplayer ? u"txt"_s : u"csv"_s;
}

qint64 cardsIn(const StoreFilePlan &plan)
{
    // Only rows the plan kept are summed: two rows of 2 copies give 4, while rows split off add
    // nothing.
    qint64 n = 0;
    for (const ScanEntry &row : plan.split.rows)
        n += row.qty;
    return n;
}

}  // namespace session_sell

// The rows come by value, so the coroutine owns its list however long the store page or the pile
// question stays open.
QCoro::Task<void> ScannerPageState::_sellSession(ExportDest dest, QList<ScanEntry> rows)
{
    if (rows.isEmpty())
        co_return;
    const std::optional<StoreFile> store = session_sell::storeOf(dest);
    if (!store)
        co_return;
    // Taken before the first wait and kept in the coroutine itself, so it can still be tested when
    // the page and its members are gone.
    const std::weak_ptr<int> alive = _alive;
    const QList<ScanEntry> copies = session_sell::sessionSellRows(rows);
    std::optional<StoreFilePlan> plan = storefront_matrix::planStoreFile(*store, copies);
    // The store takes none of these games, as with a lone Pokémon card for Card Kingdom: the
    // reason is shown, no file is written and the pile is not asked about.
    if (!plan) {
        status = storefront_matrix::noFileStoreLine(storefront_matrix::gamesOf(copies));
        _rebuild();
        co_return;
    }
    // The set names are read before the file is built.
    SetNameLookup lookup = sellHooks.setName;
    if (!lookup) {
        auto indexing = PrintingsIndex::ensure();
        co_await std::move(indexing);
        if (alive.expired())
            co_return;
        lookup = [](const QString &code) { return PrintingsIndex::setName(code); };
    }
    // Counted now because the plan is moved into the sale below; the pile question still needs the
    // number afterwards.
    const qint64 cards = session_sell::cardsIn(*plan);
    const QString stem = u"session-"_s + session_sell::destName(dest);
    store_sale::SaleRoad road = _sessionSaleRoad(alive, std::move(lookup));
    // For Card Kingdom this is "session-cardKingdom.csv". The extension must be read before the
    // plan is moved away.
    road.offeredName = stem + u'.' + plan->ext();
    auto selling = store_sale::sellPlan(*store, std::move(*plan), stem, std::move(road));
    const store_sale::SaleEnd end = co_await std::move(selling);
    if (alive.expired() || end.kind == store_sale::SaleEnd::Kind::gone)
        co_return;
    if (end.kind != store_sale::SaleEnd::Kind::done) {
        // Nothing was written: the sale stops here, the pile untouched.
        status = u"sell file failed: "_s + end.error;
        _log(status);
        _rebuild();
        co_return;
    }
    _log(u"SELL "_s + end.path);
    // The file is already written and logged here. Without a shown page only the question is
    // dropped, and the rows stay in the session.
    if (!_mounted || camera.closing())
        co_return;

    const QString title = u"Sent to "_s + StoreFileInfo::label(*store) + u'.';
    const QString body = storefront_matrix::sentToStoreBody(*store, cards);
    auto asking = _askSentPile(title, body);
    const std::optional<QString> answer = co_await std::move(asking);
    if (alive.expired() || !_mounted)
        co_return;
    // As after a session's export: the rows sold leave the session, or the pile is kept.
    if (answer == u"clear"_s) {
        // These are the caller's rows. The copies made for the file carry new numbers and do not
        // stand for rows of the session.
        _clearSent(rows);
        co_return;
    }
    // No answer, or one that is neither word, falls through and leaves the rows as they are.
    if (answer == u"keep"_s) {
        auto keeping = _keepSent(rows);
        co_await std::move(keeping);
    }
}

store_sale::SaleRoad ScannerPageState::_sessionSaleRoad(std::weak_ptr<int> alive, SetNameLookup setName)
{
    store_sale::SaleRoad road;
    // Holds only the weak pointer and not the page, so the sale may ask this after the page is
    // gone.
    road.alive = [alive] { return !alive.expired(); };
    road.exportsDir = sellHooks.exportsDir;
    road.setName = std::move(setName);
    road.dataDir = sellHooks.dataDir;
    // Without a save dialog the exports file stands for the save.
    road.saveToDownloads = sellHooks.saveToDownloads
        ? sellHooks.saveToDownloads
        : [exportsDir = sellHooks.exportsDir](QString name, QString) -> QCoro::Task<std::optional<QString>> {
        auto finding = store_sale::exportsFolder(exportsDir);
        const std::optional<QString> folder = co_await std::move(finding);
        // No folder is passed on as none, the same answer a failed save gives.
        if (!folder)
            co_return std::nullopt;
        co_return QDir(*folder).filePath(name);
    };
    // The door line while the page is still shown: its status and a toast.
    road.toast = [this, alive](QString line) {
        // The weak pointer must be tested first: the other two conditions read members of the
        // page.
        if (alive.expired() || !_mounted || camera.closing())
            return;
        status = line;
        _rebuild();
        if (toast)
            toast(status);
    };
    // With no hook set, the notice ends at once and the sale goes on to its next step.
    road.notice = [notice = sellHooks.notice](QString title, QString text) -> QCoro::Task<void> {
        if (!notice)
            co_return;
        auto noting = notice(std::move(title), std::move(text));
        co_await std::move(noting);
    };
    // The session's own store page goes first, then the import screen, which gets five of the
    // page's fields. With neither, nothing opens and the sale continues.
    road.storePage = [storePage = sellHooks.storePage, importScreen = endHooks.importScreen](
                         StorePageArgs page) -> QCoro::Task<void> {
        if (storePage) {
            auto opening = storePage(std::move(page));
            co_await std::move(opening);
        } else if (importScreen) {
            auto importing = importScreen(page.url, page.title, page.listText, page.path, page.fill);
            co_await std::move(importing);
        }
    };
    road.now = sellHooks.now ? sellHooks.now : std::function<qint64()>([this] { return _clock.nowMs(); });
    // Only TCGplayer's page fills its box: the other stores take the written file.
    road.fill = [](StoreFile file) { return file == StoreFile::tcgplayer; };
    return road;
}

}  // namespace tandrel
