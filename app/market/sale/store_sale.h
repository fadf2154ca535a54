// The road of one sale to an outside store once its plan is made: the file built off the window's
// thread, written into the exports folder, offered through the save dialog under the same name, the
// door line, the notices, and the store's page with the list handed over.
#pragma once

#include "app/market/sale/storefront_matrix.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

// The store page a sale opens: its address, title, the list to paste, the written file (none for a
// list that is only pasted), the guidance and handed-over lines, and whether the page fills its box.
struct StorePageArgs {
    QString url;
    QString title;
    QString listText;
    std::optional<QString> path;
    QString guidance;
    std::optional<QString> handedOver;
    bool fill = true;
};

namespace store_sale {

// What the road reads and asks. `alive`, `setName`, `saveToDownloads`, `toast`, `notice` and
// `storePage` are needed; the others have the program's own.
struct SaleRoad {
    // False once the screen that runs the sale went away: the road ends quietly.
    std::function<bool()> alive;
    // The exports folder; empty: app_dirs::appExportsDir.
    std::function<QCoro::Task<std::optional<QString>>()> exportsDir;
    // A lower-case Magic set code to its name (the caller has waited for its index).
    SetNameLookup setName;
    // The data folder whose carddata/store_catalogue.json may replace the stores' catalogue.
    std::function<QCoro::Task<std::optional<QString>>()> dataDir;
    // The save dialog's answer for the name and text: the path, "save-cancelled" or none (failed).
    std::function<QCoro::Task<std::optional<QString>>(QString name, QString text)> saveToDownloads;
    std::function<void(QString line)> toast;
    // A notice with one "Got it" button, awaited until closed.
    std::function<QCoro::Task<void>(QString title, QString text)> notice;
    std::function<QCoro::Task<void>(StorePageArgs args)> storePage;
    // Now in ms since the epoch; empty: the system clock.
    std::function<qint64()> now;
    // Whether the store page fills the list into its text box.
    std::function<bool(StoreFile)> fill = [](StoreFile) { return true; };
    // The name the save dialog offers; none: the exports file's own name.
    std::optional<QString> offeredName;
};

struct SaleEnd {
    enum class Kind { done, gone, writeFailed, misconfigured };
    Kind kind = Kind::done;
    // The file written into the exports folder.
    QString path;
    // Why nothing was written.
    QString error;
};

// "<stem>-<ms>.<ext>", one ms for the exports file and the name the save dialog offers.
QString saleFileName(const QString &stem, qint64 ms, const QString &ext);

// The exports folder `folder` (made with its parents when missing) gets `name` holding `text`, written
// whole through the stores' file layer or not at all: the file's path, or none with `error` set.
std::optional<QString> writeExportFile(
    const std::optional<QString> &folder, const QString &name, const QString &text, QString *error);

// The exports folder `exportsDir` gives, or app_dirs::appExportsDir when it is empty.
QCoro::Task<std::optional<QString>> exportsFolder(std::function<QCoro::Task<std::optional<QString>>()> exportsDir);

// The same on a worker thread, so a large file's write and sync never hold the window.
struct Written {
    std::optional<QString> path;
    QString error;
};
QCoro::Task<Written> writeExportFileOffThread(std::optional<QString> folder, QString name, QString text);

// Runs the road for the plan; the file's name is "<stem>-<ms>.<plan's ext>". A failed write to the
// exports folder ends it before the save dialog (nothing shown); a cancelled or failed save goes on
// with the exports file.
QCoro::Task<SaleEnd> sellPlan(StoreFile store, StoreFilePlan plan, QString stem, SaleRoad road);

}  // namespace store_sale
}  // namespace tandrel
