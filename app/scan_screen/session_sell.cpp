// The sale of a finished session to an outside card store.
#include "app/scan_screen/session_sell.h"

#include "app/binders/binder_files.h"
#include "app/model/app_dirs.h"
#include "app/scan_screen/scanner_page_state.h"
#include "app/scan_screen/session_prices.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace session_sell {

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
        return StoreFile {u"scg"_s, u"Star City Games"_s, {}};
    case ExportDest::sellCardKingdom:
        return StoreFile {u"cardkingdom"_s, u"Card Kingdom"_s, {}};
    case ExportDest::sellTcgplayer:
        return StoreFile {u"tcgplayer"_s, u"TCGplayer Mass Entry"_s, {}};
    default:
        return std::nullopt;
    }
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

QString extensionOf(ExportDest dest) { return dest == ExportDest::sellTcgplayer ? u"txt"_s : u"csv"_s; }

qint64 cardsIn(const StoreFilePlan &plan)
{
    qint64 n = 0;
    for (const ScanEntry &row : plan.rows)
        n += row.qty;
    return n;
}

}  // namespace session_sell

QCoro::Task<void> ScannerPageState::_sellSession(ExportDest dest, QList<ScanEntry> rows)
{
    if (rows.isEmpty())
        co_return;
    const std::optional<StoreFile> store = session_sell::storeOf(dest);
    if (!store)
        co_return;
    const std::weak_ptr<int> alive = _alive;
    const QList<ScanEntry> copies = session_sell::sessionSellRows(rows);
    const std::optional<StoreFilePlan> plan
        = sellHooks.plan ? sellHooks.plan(*store, copies) : storefront_matrix::planStoreFile(*store, copies);
    if (!plan || plan->rows.isEmpty() || !sellHooks.fileText) {
        status = storefront_matrix::noFileStoreLine(storefront_matrix::gamesOf(copies));
        _rebuild();
        co_return;
    }
    std::function<QString(const QString &)> lookup = [setName = sellHooks.setName](const QString &set) {
        return setName ? setName(set) : set;
    };
    const QString text = sellHooks.fileText(*plan, lookup);
    const QString ext = session_sell::extensionOf(dest);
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
    if (folder && QDir().mkpath(*folder)) {
        path = QDir(*folder).filePath(base + u'-' + QString::number(ms) + u'.' + ext);
        // The stores' file layer: the platform's atomic write, in steps a kill test can stop at.
        if (!binders::FileLayer::current().writeWhole(path, text.toUtf8(), &error))
            path.clear();
    } else {
        error = u"no exports folder"_s;
    }
    if (path.isEmpty()) {
        // Nothing was written: the sale stops here, the pile untouched.
        status = u"sell file failed: "_s + error;
        _log(status);
        _rebuild();
        co_return;
    }
    _log(u"SELL "_s + path);

    std::optional<QString> saveMessage;
    if (sellHooks.saveToDownloads) {
        auto saving = sellHooks.saveToDownloads(base + u'.' + ext, text);
        saveMessage = co_await std::move(saving);
        if (alive.expired())
            co_return;
    }
    if (_mounted && !_closing) {
        status = saveMessage.value_or(u"Saved "_s + QDir(*folder).relativeFilePath(path) + u'.');
        _rebuild();
        if (toast)
            toast(status);
    }
    for (const auto &[reason, count] : plan->leftOut) {
        if (!sellHooks.notice)
            break;
        auto noting = sellHooks.notice(u"Some cards were left out"_s, QString::number(count) + u" left out: "_s + reason);
        co_await std::move(noting);
        if (alive.expired())
            co_return;
    }
    if (endHooks.importScreen) {
        const std::optional<QString> handed
            = dest == ExportDest::sellTcgplayer ? std::nullopt : std::optional<QString>(path);
        auto importing = endHooks.importScreen(QString(), store->name, text, handed, dest == ExportDest::sellTcgplayer);
        co_await std::move(importing);
        if (alive.expired())
            co_return;
    }
    if (!_mounted || _closing)
        co_return;

    const QString title = u"Sent to "_s + store->name + u'.';
    const QString body = storefront_matrix::sentToStoreBody(*store, session_sell::cardsIn(*plan));
    std::optional<QString> answer;
    if (filingAsks.askPile) {
        auto asking = filingAsks.askPile(body, false, title);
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
        QSet<qint64> sold;
        for (const ScanEntry &row : rows)
            sold.insert(row.seq);
        sessionRows.removeIf([&sold](const ScanEntry &row) { return sold.contains(row.seq); });
        if (endHooks.pruneFoilFlow)
            endHooks.pruneFoilFlow(sessionRows);
        freshEntryNumber.reset();
        if (sessionRows.isEmpty()) {
            sessionStartedAt.reset();
            _activeTime.reset();
        }
        _rebuild();
        if (sessionRows.isEmpty())
            _journal->noteClear();
        else
            _journal->snapshot(QList<ScanEntry>(sessionRows), sessionStartedAt);
        co_return;
    }
    if (answer == u"keep"_s) {
        if (endHooks.keepPile) {
            auto keeping = endHooks.keepPile(rows);
            co_await std::move(keeping);
        } else {
            auto keeping = _keepPile(rows);
            co_await std::move(keeping);
        }
    }
}

}  // namespace tandrel
