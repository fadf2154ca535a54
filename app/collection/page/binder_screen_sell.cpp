// The binder page's sell and export sheets: a store's sell file or a price-check list, the collection
// CSV, and the Moxfield and Archidekt pages the binder's cards are handed to. Every written file keeps
// a copy in the exports folder; the user is offered one in Downloads.
#include "app/collection/page/binder_screen.h"

#include "app/binders/csv/binder_csv_export.h"
#include "app/binders/store/binders.h"
#include "app/collection/tab/collection_views.h"
#include "app/diag/diag.h"
#include "app/market/sale/binder_exports.h"
#include "app/market/sale/store_sale.h"
#include "app/market/sale/storefront_matrix.h"
#include "app/packs/magic/printings_index.h"
#include "app/shell/desktop/import_screen.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/store_page.h"

#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Asks in a sheet where a binder's cards should go, and follows the chosen row's key to a written
// file, a toast or a store page. A sheet's answer comes back as that key, and an empty one ends
// the flow. The sell flow reads the entries, plans the store's file and hands it to sellPlan; the
// export flow hands the binder to exportCsv or fills a list page. The page may close during a
// wait, so both flows take a QPointer first and test it before they touch the page again.
QString sheetKey(const std::optional<QVariant> &answer)
{
    return answer ? answer->toString() : QString();
}

QString storeIcon(StoreFile file)
{
    return file == StoreFile::tcgplayer ? u"price_check"_s : u"storefront"_s;
}

QString doorIcon(const QString &key)
{
    return key == u"csv"_s ? u"download"_s : u"open_in_new"_s;
}

}  // namespace

// The label is made without a parent and belongs to nobody until the sheet's layout takes it, so
// the result must go into a layout. Its alpha is three quarters of the base ink's.
QWidget *_BinderScreenState::_sheetNote(const QString &text)
{
    QColor dim = kit::kInk55;
    dim.setAlphaF(dim.alphaF() * 0.75);
    QLabel *note = collection_views::plainLabel(text, kit::caption(), dim);
    note->setWordWrap(true);
    note->setContentsMargins(0, 8, 0, 8);
    note->setObjectName(u"binder-sheet-note"_s);
    return note;
}

QCoro::Task<void> _BinderScreenState::_sellNotice(QString title, QString body)
{
    auto showing = store_page::showSellNotice(QPointer<QWidget>(&_view), std::move(title), std::move(body));
    co_await std::move(showing);
}

QString _BinderScreenState::_binderPasteText() const
{
    return model::buildMoxfieldText(binder_io::binderScanEntries(*_binder));
}

// One reading of the binder serves the rows, the plan and the "no file" line, so an edit made
// while the sheet is open cannot make them disagree.
QCoro::Task<void> _BinderScreenState::_sellSheet()
{
    const QPointer<BinderScreen> page(&_view);
    auto reading = binder_exports::scanEntriesSliced(_binder);
    const QList<ScanEntry> entries = co_await std::move(reading);
    if (!page)
        co_return;
    const binder_exports::SellSheet rows = binder_exports::sellSheetFor(entries);
    auto asking = theme::showTdSheet(
        [rows](KitModal &sheet, QVBoxLayout &body) {
            body.addWidget(new TdKicker(u"SELL TO"_s));
            if (rows.noStoreLine)
                body.addWidget(_sheetNote(*rows.noStoreLine));
            for (StoreFile file : rows.stores) {
                body.addWidget(_menuRow(sheet, storeIcon(file), StoreFileInfo::label(file), StoreFileInfo::key(file),
                    StoreFileInfo::sheetBody(file)));
            }
            // The price check stands apart from the selling stores, yet its row answers with the
            // same kind of key and goes through the same planning and sellPlan call below.
            if (rows.priceCheck) {
                body.addSpacing(6);
                body.addWidget(new TdKicker(u"PRICE-CHECK"_s));
                body.addWidget(
                    _menuRow(sheet, storeIcon(StoreFile::tcgplayer), StoreFileInfo::label(StoreFile::tcgplayer),
                        StoreFileInfo::key(StoreFile::tcgplayer), StoreFileInfo::sheetBody(StoreFile::tcgplayer)));
            }
        },
        &_view);
    const QString key = sheetKey(co_await std::move(asking));
    if (key.isEmpty() || !page || !_stillHere())
        co_return;
    // The sheet's rows carry StoreFileInfo keys and this turns one back into its store. A key that
    // names no store ends the flow quietly.
    const std::optional<StoreFile> store = storefront_matrix::storeFileByKey(key);
    if (!store)
        co_return;
    auto planning = binder_exports::planOffThread(*store, entries);
    std::optional<StoreFilePlan> plan = co_await std::move(planning);
    if (!page)
        co_return;
    // No plan means the store takes none of these cards, as when all copies are played and Star
    // City Games was chosen. The user gets a line naming the games and no file is written.
    if (!plan) {
        theme::tdToastOver(&_view, storefront_matrix::noFileStoreLine(storefront_matrix::gamesOf(entries)));
        co_return;
    }
    // setName below is a plain lookup that cannot wait, so the index is made ready before the road
    // is handed over.
    auto indexing = PrintingsIndex::ensure();
    co_await std::move(indexing);
    if (!page)
        co_return;

    // A binder called "Foil Dragons!" becomes "Foil-Dragons-", so the name offered for Star City
    // Games is "Foil-Dragons--scg.csv".
    const QString safe = binder_exports::safeName(_binder->name());
    // The road's callbacks may run after the page has closed, so they hold the QPointer and not
    // this.
    store_sale::SaleRoad road;
    road.alive = [page] { return !page.isNull(); };
    road.setName = [](const QString &code) { return PrintingsIndex::setName(code); };
    road.saveToDownloads
        = [](QString name, QString text) { return binder_io::saveCsvToDownloads(std::move(name), std::move(text)); };
    road.toast = [page](QString line) {
        if (page)
            theme::tdToastOver(page, line);
    };
    road.notice = [page](QString title, QString text) {
        return store_page::showSellNotice(QPointer<QWidget>(page.data()), std::move(title), std::move(text));
    };
    road.storePage = [page](StorePageArgs args) {
        return store_page::openStorePage(QPointer<QWidget>(page.data()), std::move(args));
    };
    road.offeredName = binder_exports::sellOfferedName(safe, *store);
    // Two names go along: offeredName is what the save dialog suggests, while the stem names the
    // copy in the exports folder, which gets a number added.
    auto selling
        = store_sale::sellPlan(*store, std::move(*plan), binder_exports::sellStem(safe, *store), std::move(road));
    const store_sale::SaleEnd end = co_await std::move(selling);
    // Nothing from here on touches the page, so it needs no test after the wait. Ends other than
    // these two leave no log line here.
    if (end.kind == store_sale::SaleEnd::Kind::writeFailed || end.kind == store_sale::SaleEnd::Kind::misconfigured)
        Diag::log(u"binder page: the "_s + key + u" sell file was not written: "_s + end.error);
}

QCoro::Task<void> _BinderScreenState::_exportSheet()
{
    const QPointer<BinderScreen> page(&_view);
    auto asking = theme::showTdSheet(
        [](KitModal &sheet, QVBoxLayout &body) {
            body.addWidget(new TdKicker(u"EXPORT TO"_s));
            for (const BinderExportDoor &door : binder_exports::binderExportDoors())
                body.addWidget(_menuRow(sheet, doorIcon(door.key), door.title, door.key, door.body));
        },
        &_view);
    const QString key = sheetKey(co_await std::move(asking));
    if (key.isEmpty() || !page || !_stillHere())
        co_return;
    // Both doors need the same CSV written first; the flag decides whether a toast or Moxfield's
    // page follows.
    if (key == u"csv"_s || key == u"moxfield"_s) {
        auto exporting = _doExportCsv(key == u"moxfield"_s);
        co_await std::move(exporting);
    } else if (key == u"archidekt"_s) {
        ImportScreenArgs args;
        args.url = QUrl(storefront_matrix::collectionPage(storefront_matrix::CollectionSite::archidekt));
        args.title = u"Export "_s + _binder->name();
        args.listText = _binderPasteText();
        // Archidekt gets the list typed into its page and no file, so path stays unset.
        args.fill = true;
        auto opening = openImportScreen(QPointer<QWidget>(page.data()), std::move(args));
        co_await std::move(opening);
    }
}

QCoro::Task<void> _BinderScreenState::_doExportCsv(bool toMoxfield)
{
    const QPointer<BinderScreen> page(&_view);
    // The page's binder as it is now: a followed copy's own name and rows, an own binder's live ones.
    const std::shared_ptr<const Binder> binder = _binder;
    binder_exports::CsvExportRoad road;
    road.alive = [page] { return !page.isNull(); };
    road.saveToDownloads
        = [](QString name, QString text) { return binder_io::saveCsvToDownloads(std::move(name), std::move(text)); };
    auto exporting = binder_exports::exportCsv(binder, std::move(road));
    const binder_exports::CsvExportEnd end = co_await std::move(exporting);
    // Logged before the page is tested, because a failed write is worth a log line even when the
    // page has closed meanwhile.
    if (end.kind == binder_exports::CsvExportEnd::Kind::writeFailed) {
        Diag::log(u"binder page: the CSV export was not written: "_s + end.error);
        co_return;
    }
    if (end.kind == binder_exports::CsvExportEnd::Kind::gone || !page)
        co_return;
    if (!toMoxfield) {
        // A cancelled save dialog comes here too, and the message then says that nothing was saved
        // to a file.
        theme::tdToastOver(&_view, binder_io::exportDestinationMessage(end.saved));
        co_return;
    }
    ImportScreenArgs args;
    args.url = QUrl(storefront_matrix::collectionPage(storefront_matrix::CollectionSite::moxfield));
    args.title = u"Export "_s + _binder->name();
    args.listText = _binderPasteText();
    // This is the exports folder's copy, so Moxfield gets its file even if the user cancelled the
    // save dialog. With fill off the page's text box is left alone.
    args.path = end.path;
    args.fill = false;
    auto opening = openImportScreen(QPointer<QWidget>(page.data()), std::move(args));
    co_await std::move(opening);
}

}  // namespace tandrel
