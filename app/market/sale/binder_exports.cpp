// The binder's export names, the sell sheet's rows and the CSV export's road.
#include "app/market/sale/binder_exports.h"

#include "app/binders/csv/binder_csv_export.h"
#include "app/binders/store/binder_files.h"
#include "app/binders/store/binders.h"
#include "app/market/sale/store_sale.h"

#include <QDateTime>
#include <QFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_exports {

// Names a binder's export files, lists its export doors, fills the sell sheet and runs the CSV
// export. The name helpers append to a stem they take as already passed through safeName, and do
// not clean it again. exportCsv reads the rows in slices on the calling thread, builds the text on
// a worker, writes it to the exports folder and only then hands the same text to saveToDownloads.
// Between these steps it asks whether its caller is still there and ends early if not.
QString safeName(const QString &binderName)
{
    static const QRegularExpression others(u"[^A-Za-z0-9]+"_s);
    QString safe = binderName;
    safe.replace(others, u"-"_s);
    return safe.left(kSafeNameMax);
}

QString sellStem(const QString &safe, StoreFile store)
{
    return safe + u'-' + StoreFileInfo::key(store);
}

QString sellOfferedName(const QString &safe, StoreFile store)
{
    return sellStem(safe, store) + u'.' + StoreFileInfo::ext(store);
}

QString csvExportName(const QString &safe, qint64 ms)
{
    // The time keeps exports of one binder made at different moments from sharing a file name; the
    // offered name leaves it out.
    return safe + u'-' + QString::number(ms) + u".csv"_s;
}

QString csvOfferedName(const QString &safe)
{
    return safe + u".csv"_s;
}

const QList<BinderExportDoor> &binderExportDoors()
{
    static const QList<BinderExportDoor> doors {
        {u"csv"_s, u"Save the CSV"_s, u"To your files. Moxfield's own columns, nothing to fix."_s},
        {u"moxfield"_s, u"Moxfield"_s, u"Opens your collection. Its file picker gets our CSV."_s},
        {u"archidekt"_s, u"Archidekt"_s, u"Opens bulk import and fills the box for you."_s},
    };
    return doors;
}

SellSheet sellSheetFor(const QList<ScanEntry> &entries)
{
    SellSheet sheet;
    const QStringList games = storefront_matrix::gamesOf(entries);
    sheet.stores = storefront_matrix::sellStoresFor(games);
    // The line is filled only when no store takes these games; the price check is decided
    // separately and may be offered either way.
    if (sheet.stores.isEmpty())
        sheet.noStoreLine = storefront_matrix::noFileStoreLine(games);
    sheet.priceCheck = storefront_matrix::tcgplayerOfferedFor(games);
    return sheet;
}

QCoro::Task<QList<ScanEntry>> scanEntriesSliced(std::shared_ptr<const Binder> binder)
{
    QList<ScanEntry> entries;
    if (!binder)
        co_return entries;
    // The rows themselves are kept alive here; each is read on this thread when its slice comes.
    const BinderRows rows = binder->entries();
    constexpr size_t kSlice = 1000;
    entries.reserve(qsizetype(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        // Hands control back to the event loop between slices so a large binder does not hold the
        // thread: 2500 rows pause before rows 1000 and 2000, and 1000 rows or fewer never pause.
        if (i > 0 && i % kSlice == 0)
            co_await binders::yieldToLoop();
        entries.append(binder_io::scanEntryOf(*rows[i]));
    }
    co_return entries;
}

QCoro::Task<std::optional<StoreFilePlan>> planOffThread(StoreFile store, QList<ScanEntry> entries)
{
    // The list is moved into the job, so the worker reads its own rows and shares none with the
    // calling thread.
    QFuture<std::optional<StoreFilePlan>> work = QtConcurrent::run(
        [store, rows = std::move(entries)] { return storefront_matrix::planStoreFile(store, rows); });
    co_return co_await work;
}

QCoro::Task<CsvExportEnd> exportCsv(std::shared_ptr<const Binder> binder, CsvExportRoad road)
{
    CsvExportEnd end;
    // A road without an alive callback counts as alive throughout. The reference stays valid
    // across every co_await because road is a by-value parameter kept in the coroutine's frame.
    const auto alive = [&road] { return !road.alive || road.alive(); };
    // Both are checked before any work, so a road that cannot finish leaves no file behind.
    if (!binder || !road.saveToDownloads) {
        end.kind = CsvExportEnd::Kind::writeFailed;
        end.error = u"the export's road is missing a step"_s;
        co_return end;
    }
    // Read once, so the time given to the CSV builder and the one in the file name agree however
    // long the reading takes.
    const qint64 ms = road.now ? road.now() : QDateTime::currentMSecsSinceEpoch();
    const QString safe = safeName(binder->name());
    // The rows are read on the window's thread, a slice at a time; the worker only writes the text.
    auto reading = scanEntriesSliced(binder);
    QList<ScanEntry> entries = co_await std::move(reading);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms);
    QFuture<QString> building
        = QtConcurrent::run([rows = std::move(entries), time]() { return model::buildMoxfieldCsv(rows, time); });
    const QString text = co_await building;
    // Nothing has been written yet, so an export abandoned here ends without a path.
    if (!alive()) {
        end.kind = CsvExportEnd::Kind::gone;
        co_return end;
    }
    auto finding = store_sale::exportsFolder(road.exportsDir);
    const std::optional<QString> folder = co_await std::move(finding);
    auto writing = store_sale::writeExportFileOffThread(folder, csvExportName(safe, ms), text);
    const store_sale::Written outcome = co_await std::move(writing);
    // Copied before the path is looked at, so a failed write carries its reason out with it. A
    // missing folder is not tested above; it goes to the writer, and the outcome decides.
    end.error = outcome.error;
    const std::optional<QString> written = outcome.path;
    if (!written) {
        end.kind = CsvExportEnd::Kind::writeFailed;
        co_return end;
    }
    end.path = *written;
    // The file exists by now: an end of gone from here on still carries its path, but the download
    // step is skipped.
    if (!alive()) {
        end.kind = CsvExportEnd::Kind::gone;
        co_return end;
    }
    auto saving = road.saveToDownloads(csvOfferedName(safe), text);
    end.saved = co_await std::move(saving);
    // The save has already been tried, so saved keeps its result even when the kind becomes gone.
    if (!alive())
        end.kind = CsvExportEnd::Kind::gone;
    co_return end;
}

}  // namespace tandrel::binder_exports
