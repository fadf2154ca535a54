// The sale of a finished session to an outside card store through a store sell file.
#pragma once

#include "app/market/sale/store_sale.h"
#include "app/market/sale/storefront_matrix.h"
#include "app/model/card/model.h"
#include "app/scan_screen/session/session_review.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

// What the sale reads and asks besides the page; an empty member takes the program's own.
struct SellHooks {
    // The exports folder; empty: app_dirs::appExportsDir.
    std::function<QCoro::Task<std::optional<QString>>()> exportsDir;
    // A lower-case Magic set code to its name; empty: the printings index (waited for first).
    std::function<QString(const QString &set)> setName;
    // The data folder whose carddata/store_catalogue.json may replace the stores' catalogue; empty:
    // the application's.
    std::function<QCoro::Task<std::optional<QString>>()> dataDir;
    // The store page; empty: the session end's import page without the two lines.
    std::function<QCoro::Task<void>(StorePageArgs args)> storePage;
    // Offers the text through the save dialog under the name: the path, "save-cancelled" or none
    // (failed); empty: no dialog, the exports file stands for the save.
    std::function<QCoro::Task<std::optional<QString>>(QString name, QString text)> saveToDownloads;
    // A notice with one "Got it" button (title, text), awaited until closed.
    std::function<QCoro::Task<void>(QString title, QString text)> notice;
    // Now in ms; empty: the page's clock.
    std::function<qint64()> now;
};

namespace session_sell {

// A copy of each row for a sell file under a new number, with the game of its card's key; the rows
// themselves are not changed.
QList<ScanEntry> sessionSellRows(const QList<ScanEntry> &rows);
// The store a sell destination sends to; none for any other destination.
std::optional<StoreFile> storeOf(ExportDest dest);
// The sell destination of a store.
ExportDest destOf(StoreFile file);
// The session review's store section from the store-file matrix.
SellStoreList matrixStores();
// "scg", "cardKingdom", "tcgplayer"; empty for any other destination.
QString destName(ExportDest dest);
// "txt" for TCGplayer, "csv" for the other stores.
QString extensionOf(ExportDest dest);
// The copies the plan keeps, counted by quantity.
qint64 cardsIn(const StoreFilePlan &plan);

}  // namespace session_sell
}  // namespace tandrel
