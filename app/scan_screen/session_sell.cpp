// The sale of a finished session to an outside card store.
#include "app/scan_screen/session_sell.h"

#include "app/binders/binder_files.h"
#include "app/market/store_catalogue.h"
#include "app/model/app_dirs.h"
#include "app/packs/printings_index.h"
#include "app/scan_screen/scanner_page_state.h"
#include "app/scan_screen/session_prices.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace session_sell {

// Writes a pile of rows to a store's sell file and leads the user through handing it over. The
// helpers translate between destinations and stores and prepare the rows; the page's member then
// runs the steps in order: plan, lookups, text, file, notices, store page and finally the question
// of what becomes of the pile. The file is made from copies, while the answer acts on the rows
// handed in. The steps wait on one another, and the page can go during a wait, so its alive mark
// is tested before the page is used again.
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

// The empty answer for other destinations is what makes the sale stop before it does any work.
std::optional<StoreFile> storeOf(ExportDest dest)
{
    switch (dest) {
    case ExportDest::sellScg:
        return StoreFile::scg;
    case ExportDest::sellCardKingdom:
        return StoreFile::cardKingdom;
    case ExportDest::sellTcgplayer:
        return StoreFile::tcgplayer;
    default:
        return std::nullopt;
    }
}

ExportDest destOf(StoreFile file)
{
    // There is no default case, so a compiler that checks switches over enums can point out a
    // store added without one. TCGplayer leaves the switch and takes the return at the end.
    switch (file) {
    case StoreFile::scg:
        return ExportDest::sellScg;
    case StoreFile::cardKingdom:
        return ExportDest::sellCardKingdom;
    case StoreFile::tcgplayer:
        break;
    }
    return ExportDest::sellTcgplayer;
}

SellStoreList matrixStores()
{
    SellStoreList stores;
    stores.sellStoresFor = [](const QSet<QString> &games) {
        QList<ExportDest> dests;
        // The games arrive as a set, which has no dependable order, so they pass through
        // orderedGames before the matrix is asked.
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

// The name becomes part of the sell file's name, so changing one changes what the files are
// called.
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

// Any destination but TCGplayer gets csv, even one that is no store. The sale itself takes its
// extension from the plan.
QString extensionOf(ExportDest dest) { return dest == ExportDest::sellTcgplayer ? u"txt"_s : u"csv"_s; }

qint64 cardsIn(const StoreFilePlan &plan)
{
    // Adds up quantities, not rows: two rows holding 3 and 1 copies count as 4 cards, and a plan
    // with no rows gives 0.
    qint64 n = 0;
    for (const ScanEntry &row : plan.split.rows)
        n += row.qty;
    return n;
}

}  // namespace session_sell

// The rows are taken by value because a coroutine keeps its parameters across waits, where a
// reference could be left pointing at a list that is gone.
QCoro::Task<void> ScannerPageState::_sellSession(ExportDest dest, QList<ScanEntry> rows)
{
    if (rows.isEmpty())
        co_return;
    const std::optional<StoreFile> store = session_sell::storeOf(dest);
    if (!store)
        co_return;
    const std::weak_ptr<int> alive = _alive;
    // The plan works on these copies. The original rows are kept for the end, where their numbers
    // are needed to find them in the session.
    const QList<ScanEntry> copies = session_sell::sessionSellRows(rows);
    const std::optional<StoreFilePlan> plan = storefront_matrix::planStoreFile(*store, copies);
    if (!plan) {
        status = storefront_matrix::noFileStoreLine(storefront_matrix::gamesOf(copies));
        _rebuild();
        co_return;
    }
    // The set names and the stores' catalogue are read before the file is built.
    SetNameLookup lookup = sellHooks.setName;
    // A lookup supplied by the hooks replaces the printings index, so the index is loaded only
    // when there is none.
    if (!lookup) {
        auto indexing = PrintingsIndex::ensure();
        co_await std::move(indexing);
        if (alive.expired())
            co_return;
        lookup = [](const QString &code) { return PrintingsIndex::setName(code); };
    }
    {
        auto cataloguing = store_catalogue::ensureLoaded(sellHooks.dataDir);
        co_await std::move(cataloguing);
        if (alive.expired())
            co_return;
    }
    auto building = plan->buildOffThread(lookup);
    const QString text = co_await std::move(building);
    if (alive.expired())
        co_return;
    const QString ext = plan->ext();
    const QString base = u"session-"_s + session_sell::destName(dest);

    std::optional<QString> folder;
    if (sellHooks.exportsDir) {
        auto finding = sellHooks.exportsDir();
        folder = co_await std::move(finding);
    } else {
        auto finding = app_dirs::appExportsDir();
        folder = co_await std::move(finding);
    }
    if (alive.expired())
        co_return;
    QString path;
    QString error;
    const qint64 ms = sellHooks.now ? sellHooks.now() : _clock.nowMs();
    // For Star City's destination name "scg", a time of 5000 and the extension csv, this gives
    // session-scg-5000.csv.
    const QString name = base + u'-' + QString::number(ms) + u'.' + ext;
    // The folder is tested first because it may be empty; mkpath also succeeds when the folder
    // already exists.
    if (folder && QDir().mkpath(*folder)) {
        path = QDir(*folder).filePath(name);
        // The stores' file layer: the platform's atomic write, in steps a kill test can stop at.
        if (!binders::FileLayer::current().writeWhole(path, text.toUtf8(), &error))
            path.clear();
    } else {
        error = u"no exports folder"_s;
    }
    // An empty path is the sign of failure for both ways of getting here: no usable folder, or a
    // write that failed and had its path cleared.
    if (path.isEmpty()) {
        // Nothing was written: the sale stops here, the pile untouched.
        status = u"sell file failed: "_s + error;
        _log(status);
        _rebuild();
        co_return;
    }
    _log(u"SELL "_s + path);

    std::optional<QString> saveMessage;
    // The file is already in the exports folder at this point, so the dialog only offers a further
    // copy and its outcome does not stop the sale.
    if (sellHooks.saveToDownloads) {
        auto saving = sellHooks.saveToDownloads(name, text);
        saveMessage = co_await std::move(saving);
        if (alive.expired())
            co_return;
    }
    if (_mounted && !camera.closing()) {
        // The fallback text is built even when there is a message, so the folder must be set; a
        // non-empty path guarantees that. Relative to its own folder the path is just the file
        // name, as in "Saved session-scg-5000.csv."
        const QString saved = saveMessage.value_or(u"Saved "_s + QDir(*folder).relativeFilePath(path) + u'.');
        status = storefront_matrix::sellDoorLine(plan->overCapLine(text), plan->namingNotice(), saved);
        _rebuild();
        if (toast)
            toast(status);
    }
    const std::pair<QString, std::optional<QString>> notices[] = {
        {u"Some cards were left out"_s, plan->leftOutNotice()},
        {u"Tokens trimmed"_s, plan->tokensNotice()},
    };
    // Each notice is waited for before the next, so they never show together. One that has no
    // text, or no hook to show it, is skipped.
    for (const auto &[title, notice] : notices) {
        if (!notice || !sellHooks.notice)
            continue;
        auto noting = sellHooks.notice(title, *notice);
        co_await std::move(noting);
        if (alive.expired())
            co_return;
    }
    StorePageArgs page;
    page.fill = *store == StoreFile::tcgplayer;
    page.url = plan->url();
    page.title = plan->screenTitle();
    page.listText = plan->pasteText(text);
    // The path stays empty for TCGplayer, whose page has fill set instead; the other stores get
    // the path of the written file.
    if (*store != StoreFile::tcgplayer)
        page.path = path;
    page.guidance = plan->guidance();
    page.handedOver = plan->handedOver();
    // The hook comes before the import screen. With neither of them, the sale goes straight on to
    // the question about the pile.
    if (sellHooks.storePage) {
        auto opening = sellHooks.storePage(page);
        co_await std::move(opening);
        if (alive.expired())
            co_return;
    } else if (endHooks.importScreen) {
        auto importing = endHooks.importScreen(page.url, page.title, page.listText, page.path, page.fill);
        co_await std::move(importing);
        if (alive.expired())
            co_return;
    }
    if (!_mounted || camera.closing())
        co_return;

    const QString title = u"Sent to "_s + StoreFileInfo::label(*store) + u'.';
    const QString body = storefront_matrix::sentToStoreBody(*store, session_sell::cardsIn(*plan));
    std::optional<QString> answer;
    if (filingAsks.askPile) {
        auto asking = filingAsks.askPile(body, false, title);
        // The choice is turned into the same words the other hook answers with, so one set of
        // tests below serves both. A question closed without a choice leaves the answer empty, and
        // the pile is then neither cleared nor kept.
        const std::optional<PileChoice> choice = co_await std::move(asking);
        if (choice == PileChoice::clear)
            answer = u"clear"_s;
        else if (choice)
            answer = u"keep"_s;
    } else if (endHooks.askPile) {
        auto asking = endHooks.askPile(title, body);
        answer = co_await std::move(asking);
    }
    if (alive.expired() || !_mounted)
        co_return;
    if (answer == u"clear"_s) {
        // Matches by the numbers of the rows handed in, not of the copies. If rows 4 and 5 were
        // sold and row 6 landed meanwhile, row 6 stays.
        QSet<qint64> sold;
        for (const ScanEntry &row : rows)
            sold.insert(row.seq);
        sessionRows.removeIf([&sold](const ScanEntry &row) { return sold.contains(row.seq); });
        if (endHooks.pruneFoilFlow)
            endHooks.pruneFoilFlow(sessionRows);
        freshEntryNumber.reset();
        // The session's start and active time end only with its last row; rows that remain still
        // belong to the same session.
        if (sessionRows.isEmpty()) {
            sessionStartedAt.reset();
            _activeTime.reset();
        }
        _rebuild();
        // An emptied list is journalled as a clear; otherwise the journal takes a snapshot of the
        // remaining rows with the session's start.
        if (sessionRows.isEmpty())
            _journal->noteClear();
        else
            _journal->snapshot(QList<ScanEntry>(sessionRows), sessionStartedAt);
        co_return;
    }
    if (answer == u"keep"_s) {
        // The hook takes the original rows when it is set; without it the page's own filing keeps
        // the pile.
        if (endHooks.keepPile) {
            auto keeping = endHooks.keepPile(rows);
            co_await std::move(keeping);
        } else {
            auto keeping = filing.keepPile(rows);
            co_await std::move(keeping);
        }
    }
}

}  // namespace tandrel
