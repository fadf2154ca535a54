// The sale of a finished session to an outside card store through a store sell file.
#pragma once

#include "app/market/storefront_matrix.h"
#include "app/model/model.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

enum class ExportDest : int;

// What the sale reads and asks besides the page; an empty member takes the program's own.
struct SellHooks {
    // The exports folder; empty: app_dirs::appExportsDir.
    std::function<QCoro::Task<std::optional<QString>>()> exportsDir;
    // The store's plan for the copies; empty: storefront_matrix::planStoreFile.
    std::function<std::optional<StoreFilePlan>(const StoreFile &, const QList<ScanEntry> &)> plan;
    // The file's text for a plan, given the set-name lookup; empty: no text can be made, no file.
    std::function<QString(const StoreFilePlan &, const std::function<QString(const QString &)> &lookup)> fileText;
    // A set code to its display name; empty: the code itself.
    std::function<QString(const QString &set)> setName;
    // Offers the text through the save dialog under the name; the message says what happened.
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
// "scg", "cardKingdom", "tcgplayer"; empty for any other destination.
QString destName(ExportDest dest);
// "txt" for TCGplayer, "csv" for the other stores.
QString extensionOf(ExportDest dest);
// The copies the plan keeps, counted by quantity.
qint64 cardsIn(const StoreFilePlan &plan);

}  // namespace session_sell
}  // namespace tandrel
