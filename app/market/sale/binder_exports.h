// A binder sent out of the program: its safe file name, the rows of the sell sheet, the three export
// doors, and the CSV export written into the exports folder and offered through the save dialog.
#pragma once

#include "app/market/sale/storefront_matrix.h"
#include "app/model/card/model.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class Binder;

// One door of the export sheet: its answer key, title and the line under it.
struct BinderExportDoor {
    QString key;
    QString title;
    QString body;
};

namespace binder_exports {

// The longest safe name: a file name stays far under the 255 bytes a folder entry may hold.
constexpr qsizetype kSafeNameMax = 80;

// The binder's name with every run of characters other than ASCII letters and digits turned into one
// "-", cut to its first 80 characters.
QString safeName(const QString &binderName);
// "<safe>-<store key>": the sell file's stem (the exports file adds "-<ms>.<ext>").
QString sellStem(const QString &safe, StoreFile store);
// "<safe>-<store key>.<ext>": the name the save dialog offers for a sell file.
QString sellOfferedName(const QString &safe, StoreFile store);
// "<safe>-<ms>.csv" in the exports folder; "<safe>.csv" offered by the save dialog.
QString csvExportName(const QString &safe, qint64 ms);
QString csvOfferedName(const QString &safe);

// "csv", "moxfield", "archidekt", in that order.
const QList<BinderExportDoor> &binderExportDoors();

// What the sell sheet shows for these entries: the stores under "SELL TO" (TCGplayer never among
// them), the no-store line when there is none, and whether "PRICE-CHECK" offers TCGplayer.
struct SellSheet {
    QList<StoreFile> stores;
    std::optional<QString> noStoreLine;
    bool priceCheck = false;
};
SellSheet sellSheetFor(const QList<ScanEntry> &entries);

// binder_io::binderScanEntries a few thousand rows at a time, the event loop given a turn between
// them, so a large binder never holds the window; the rows are those the binder held at the call.
QCoro::Task<QList<ScanEntry>> scanEntriesSliced(std::shared_ptr<const Binder> binder);

// storefront_matrix::planStoreFile on a worker thread.
QCoro::Task<std::optional<StoreFilePlan>> planOffThread(StoreFile store, QList<ScanEntry> entries);

// What the CSV export reads and asks; `saveToDownloads` is needed.
struct CsvExportRoad {
    // False once the page that runs the export went away.
    std::function<bool()> alive;
    // The exports folder; empty: app_dirs::appExportsDir.
    std::function<QCoro::Task<std::optional<QString>>()> exportsDir;
    // The save dialog's answer: the path, "save-cancelled" or none (failed).
    std::function<QCoro::Task<std::optional<QString>>(QString name, QString text)> saveToDownloads;
    // Now in ms since the epoch; empty: the system clock.
    std::function<qint64()> now;
};

struct CsvExportEnd {
    enum class Kind { done, gone, writeFailed };
    Kind kind = Kind::done;
    // The file written into the exports folder.
    QString path;
    // The save dialog's answer.
    std::optional<QString> saved;
    QString error;
};

// The binder's rows as the collection CSV ("Last Modified" now, local time), built off the window's
// thread, written whole to "<safe>-<ms>.csv" in the exports folder and then offered as "<safe>.csv".
// A failed write ends it before the save dialog; the exports copy stays whatever the dialog answers.
QCoro::Task<CsvExportEnd> exportCsv(std::shared_ptr<const Binder> binder, CsvExportRoad road);

}  // namespace binder_exports
}  // namespace tandrel
