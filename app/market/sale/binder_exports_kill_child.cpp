// The binder exports the kill test stops at every file step: a Magic binder's collection CSV, then its
// Star City Games sell file, both into "<folder>/exports" at a fixed time, the save dialog cancelled.
#include "app/binders/csv/binder_csv_export.h"
#include "app/binders/store/binders.h"
#include "app/market/sale/binder_exports.h"
#include "app/market/sale/store_sale.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

// Both roads get this one stamp as their clock, so each run writes the same two file names and the
// same "Last Modified", and a killed run's bytes can be compared with a whole run's.
constexpr qint64 kNow = 1700000000123;

// The fixed addedAt and price keep the rows equal from run to run; a clock value here could make
// two runs' files differ.
std::shared_ptr<BinderEntry> row(const QString &name, const QString &cn, qint64 qty)
{
    CardResult card(name, u"dmu"_s, u"Dominaria United"_s, cn, name.toLower(), QString(), u"mtg:"_s + name,
        std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s}, u"en"_s);
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1000;
    return std::make_shared<BinderEntry>(std::move(card), u"mtg"_s, 0.25, init);
}

// The path is taken by value, so it lives in the coroutine's own frame and does not depend on the
// lambda that made the call.
QCoro::Task<std::optional<QString>> folderOf(QString path)
{
    co_return path;
}
// Declines the save as a user would, so the only files the exports offer to write are those in the
// exports folder.
QCoro::Task<std::optional<QString>> cancelled(QString, QString)
{
    co_return u"save-cancelled"_s;
}
QCoro::Task<void> nothing()
{
    co_return;
}

// Runs the two exports strictly one after the other, so a stop during the sell file finds the CSV
// already finished. The answer is 0 when both ended as done; 3 means the CSV export failed, 4 that
// no sell plan came out of the binder, and 5 that the sale ended otherwise.
QCoro::Task<int> work(QString data)
{
    auto binder = std::make_shared<Binder>(
        u"b1"_s, u"Foil Dragons!"_s, BinderRows {row(u"Opt"_s, u"60"_s, 4), row(u"Shivan Dragon"_s, u"146"_s, 2)});
    const QString exports = data + u"/exports"_s;

    binder_exports::CsvExportRoad csv;
    csv.exportsDir = [exports] { return folderOf(exports); };
    csv.now = [] { return kNow; };
    csv.saveToDownloads = cancelled;
    auto exporting = binder_exports::exportCsv(binder, std::move(csv));
    const binder_exports::CsvExportEnd exported = co_await std::move(exporting);
    if (exported.kind != binder_exports::CsvExportEnd::Kind::done)
        co_return 3;

    std::optional<StoreFilePlan> plan
        = storefront_matrix::planStoreFile(StoreFile::scg, binder_io::binderScanEntries(*binder));
    if (!plan)
        co_return 4;
    // "Foil Dragons!" becomes "Foil-Dragons-", whose last dash meets the joining one: the sell
    // file is "Foil-Dragons--scg-1700000000123.csv".
    const QString safe = binder_exports::safeName(binder->name());
    store_sale::SaleRoad sale;
    sale.alive = [] { return true; };
    sale.exportsDir = [exports] { return folderOf(exports); };
    sale.dataDir = [data] { return folderOf(data); };
    sale.now = [] { return kNow; };
    sale.setName = [](const QString &code) { return code.toUpper(); };
    sale.saveToDownloads = cancelled;
    sale.toast = [](QString) {};
    sale.notice = [](QString, QString) { return nothing(); };
    sale.storePage = [](StorePageArgs) { return nothing(); };
    sale.offeredName = binder_exports::sellOfferedName(safe, StoreFile::scg);
    auto selling = store_sale::sellPlan(
        StoreFile::scg, std::move(*plan), binder_exports::sellStem(safe, StoreFile::scg), std::move(sale));
    const store_sale::SaleEnd sold = co_await std::move(selling);
    co_return sold.kind == store_sale::SaleEnd::Kind::done ? 0 : 5;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
