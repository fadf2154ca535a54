// Binder rows as scanned entries for the shared CSV writer, and the save of the written file.
#include "app/binders/csv/binder_csv_export.h"

#include "app/binders/store/binders.h"
#include "app/diag/diag.h"

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_io {

// Turns a binder's rows into scanned entries, hands them to the shared CSV writer, and passes the
// text to whichever save dialog is installed here. The save's answer then becomes the line the
// user reads.
SaveFile saveFile;

ScanEntry scanEntryOf(BinderEntry &row)
{
    // A quantity is 64-bit in the row but an int in the entry: a negative count becomes 0 and one
    // past the int range its maximum, instead of wrapping.
    const int qty = static_cast<int>(std::clamp<qint64>(row.qty(), 0, std::numeric_limits<int>::max()));
    ScanEntry e(row.card(), ScanEntry::Named {.finishRows = {}, .game = row.game(), .qty = qty});
    e.finish = row.finish();
    e.condition = row.cond();
    e.gradeCompany = row.gradeCo();
    e.grade = row.grade();
    e.prices.insert(ScanEntry::priceKeyOf(row.finish()), row.unitPriceUsd());
    e.priceFetched = true;
    // A graded copy keeps the row's own price rather than asking the graded-price lookup.
    e.priceCarried = true;
    return e;
}

QList<ScanEntry> binderScanEntries(const Binder &binder)
{
    QList<ScanEntry> entries;
    entries.reserve(static_cast<qsizetype>(binder.entries().size()));
    for (const auto &row : binder.entries())
        entries.append(scanEntryOf(*row));
    return entries;
}

QString binderToCsv(const Binder &binder, const QDateTime &time)
{
    return model::buildMoxfieldCsv(binderScanEntries(binder), time);
}

QCoro::Task<std::optional<QString>> saveCsvToDownloads(QString fileName, QString text)
{
    if (!saveFile) {
        Diag::log(u"export: save failed: no save dialog"_s);
        co_return std::nullopt;
    }
    // The local copy lives in this coroutine's frame until the save ends, so a dialog written as a
    // capturing coroutine lambda keeps its captures even if saveFile is replaced meanwhile.
    const SaveFile save = saveFile;
    auto saving = save(std::move(fileName), std::move(text));
    co_return co_await saving;
}

QString exportDestinationMessage(const std::optional<QString> &saved)
{
    if (!saved)
        return u"Could not write to Downloads — use the Moxfield step below"_s;
    if (*saved == u"save-cancelled"_s)
        return u"Not saved to a file (cancelled)"_s;
    return u"Saved to "_s + *saved;
}

}  // namespace tandrel::binder_io
