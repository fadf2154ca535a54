// The binder page's sell and export sheets in the real shell window, every site a stand-in page on
// 127.0.0.1 with a file input and a text box: the sell sheet's stores per game (screenshot), a sale to
// Star City Games whose file lands in the exports folder and is offered in Downloads and to the
// store's chooser (screenshot of the store page), a TCGplayer price check, the export sheet's CSV,
// Moxfield and Archidekt doors, and a followed copy exported under its own name.
#include "app/binders/csv/binder_csv_export.h"
#include "app/collection/tab/shell_window_fixture.h"
#include "app/market/cart/cart_service.h"
#include "app/market/sale/binder_exports.h"
#include "app/market/sale/storefront_matrix.h"
#include "app/scan_screen/page/screen_over_window.h"
#include "app/share/shared_with_me.h"
#include "app/shell/desktop/desktop_files.h"
#include "app/shell/desktop/import_screen.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/parts/sprite_loop.h"
#include "tests/support/stand_in_site.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

// Drives the binder page's sell and export sheets by clicks and checks what reaches the exports
// folder, the save dialog, the toast and the store page. The fixture points all the sites at one
// local server and puts its own answer in place of the save dialog, so tests read the results from
// `site.paths`, `offered` and the two folders. A test makes its binders, opens one in the pane,
// picks a menu row and then a sheet row, and waits for the outcome. closePage must end a site
// visit before the next begins, because it clears the recorded paths.
QCoro::Task<std::vector<MyShare>> sellNoShares()
{
    co_return std::vector<MyShare> {};
}

// Every site's page: a file input over the top left corner and a text box under it.
const QByteArray kSitePage = "<html><body style='margin:0'><input id=f type=file"
                             " style='position:absolute;left:0;top:0;width:400px;height:120px'>"
                             "<textarea id=t style='position:absolute;left:0;top:140px'></textarea></body></html>";

// runJavaScript answers later through its callback, so this turns the event loop until the answer
// is in. After ten seconds without one the expectation fails and the variant is invalid.
QVariant evalOn(QWebEnginePage *page, const QString &script)
{
    QVariant answer;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) {
        answer = v;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    return answer;
}

// The collector number also builds the "dmu-60" style id, so cards sharing a binder are given
// different numbers. Condition defaults to "nm"; tests pass "lp" for a copy the sell file should
// leave out.
std::shared_ptr<BinderEntry> card(
    const QString &name, const QString &cn, qint64 qty, const QString &game = u"mtg"_s, const QString &cond = u"nm"_s)
{
    CardResult result(name, u"dmu"_s, u"Dominaria United"_s, cn, u"dmu-"_s + cn, QString(), u"binder"_s, std::nullopt,
        std::nullopt, CardResult::defaultFinishes(), u"en"_s);
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1000;
    init.cond = cond;
    return std::make_shared<BinderEntry>(std::move(result), game, 0.25, init);
}

class BinderSellShellTest : public shell_window_test::ShellWindowFixture {
protected:
    BinderSellShellTest()
        : ShellWindowFixture(Options {.gamesPresent = {u"mtg"_s, u"pokemon"_s}, .captureLog = false})
    {
    }
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        sprite_loop::setMotionSignals({.animationsDisabled = true});
        // All stores and collection sites share one server, so a test tells them apart by the path
        // asked for: "/mtg/upload" is Star City Games, "/massentry" is TCGplayer, "/collection" is
        // Moxfield and "/" is Archidekt.
        for (StoreFile file : {StoreFile::scg, StoreFile::cardKingdom, StoreFile::tcgplayer})
            storefront_matrix::setStoreSite(file, site.site());
        for (auto which : {storefront_matrix::CollectionSite::moxfield, storefront_matrix::CollectionSite::archidekt})
            storefront_matrix::setCollectionSite(which, site.site());
        // The dialog's answer below is just a path inside this folder, so the folder has to exist
        // before a save can succeed.
        QDir().mkpath(downloads());
        desktop_files::installSaveDialog(
            [this](desktop_files::SaveDialogAsk ask) -> QCoro::Task<std::optional<QString>> {
                // Noted before the cancel check, so a cancelled dialog still shows which name it
                // was offered.
                offered << ask.suggestedName;
                if (cancelSave)
                    co_return std::nullopt;
                co_return downloads() + u"/"_s + ask.suggestedName;
            });
    }
    void TearDown() override
    {
        ShellWindowFixture::TearDown();
        // The installed dialog captures this fixture, so it must not outlive the test.
        desktop_files::saveDialog = {};
        binder_io::saveFile = {};
        sprite_loop::setMotionSignals({});
    }
    QString downloads() const { return data.path() + u"/Downloads"_s; }
    QString exportsDir() const { return data.path() + u"/exports"_s; }
    QStringList exported() const { return QDir(exportsDir()).entryList(QDir::Files, QDir::Name); }
    // Adds the rows one by one and runs the save to its end, so the binder is stored before a test
    // goes on to show the tab.
    std::shared_ptr<Binder> binderWith(const QString &name, BinderRows rows, const QString &game = u"mtg"_s)
    {
        auto binder = store->create(name, game);
        for (auto &row : rows)
            EXPECT_TRUE(binder->add(row));
        EXPECT_TRUE(test::run(store->save()));
        return binder;
    }
    // Shows the collection tab and opens the binder from its tile. It makes the tab itself, so a
    // test calls it once and reaches further binders by clicking tiles in that same tab.
    BinderScreen *openInPane(const std::shared_ptr<Binder> &binder)
    {
        tab = showCollectionTab(1360, 760);
        if (!tab)
            return nullptr;
        // The share list is answered with an empty one, so no followed copies come in from outside
        // the test.
        tab->setMergeServices({sellNoShares, &CartService::instance()});
        QWidget *tile = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] { return (tile = tab->findChild<QWidget *>(u"binder-card-"_s + binder->id())) != nullptr; }, 3000));
        if (!tile)
            return nullptr;
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(30, 20));
        EXPECT_TRUE(test::waitUntilQt([&] { return tab->panePage() && tab->panePage()->isVisible(); }, 3000));
        return tab->panePage();
    }
    // The page's menu, its row of `key` chosen; gives the sheet that row opened.
    KitModal *menuThen(BinderScreen *page, const QString &key)
    {
        press(page, u"binder-menu"_s);
        KitModal *menu = topLayer(1);
        if (!menu)
            return nullptr;
        EXPECT_TRUE(test::settled(*app));
        // The menu may be deleted as it closes, so it is watched through a QPointer: the wait ends
        // when it is gone or when another layer is on top.
        const QPointer<KitModal> was(menu);
        press(menu, u"binder-menu-"_s + key);
        EXPECT_TRUE(test::waitUntilQt([&] { return !was || KitModal::topOn(app.get()) != was; }, 3000));
        KitModal *next = topLayer(1);
        EXPECT_TRUE(test::settled(*app));
        // Gives null when the menu is still the top layer, so a row that opened nothing is not
        // mistaken for a sheet.
        return next == menu ? nullptr : next;
    }
    // The sheet's row keys and kicker texts from the top down.
    static QStringList sheetLines(KitModal *sheet)
    {
        // findChildren follows the widget tree and not the screen, so the lines are gathered with
        // their height and sorted by it.
        std::vector<std::pair<int, QString>> lines;
        for (QWidget *w : sheet->findChildren<QWidget *>()) {
            // Mapped to the sheet because the widgets can have different parents, whose own
            // coordinates could not be compared.
            const int y = w->mapTo(sheet, QPoint()).y();
            if (w->objectName().startsWith(u"binder-menu-"_s))
                lines.emplace_back(y, w->objectName().mid(12));
            else if (auto *kicker = dynamic_cast<TdKicker *>(w))
                lines.emplace_back(y, kicker->shownText());
            else if (w->objectName() == u"binder-sheet-note"_s)
                lines.emplace_back(y, u"note: "_s + static_cast<QLabel *>(w)->text());
        }
        std::sort(lines.begin(), lines.end());
        QStringList out;
        for (const auto &[y, text] : lines)
            out << text;
        return out;
    }
    // Empty when no toast is up, which lets a test check that none was shown.
    static QString toastText()
    {
        TdToastView *toast = theme::currentToast();
        return toast ? toast->spec().text : QString();
    }
    // The import page once it has loaded its site's page.
    ImportScreen *loadedImportScreen()
    {
        ImportScreen *screen = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                for (ImportScreen *s : app->findChildren<ImportScreen *>()) {
                    if (s->isVisible())
                        screen = s;
                }
                return screen != nullptr;
            },
            10000));
        if (!screen)
            return nullptr;
        // A page that has not begun to load is not loading either, so the wait also asks for a
        // request at the site. That works for a second visit because closePage emptied the list.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return screen->page()->url().isValid() && !screen->page()->isLoading() && !site.paths.isEmpty(); },
            45000));
        return screen;
    }
    // Clicks the page's file input until its chooser was answered; the file name the input then holds.
    QString chooseFile(ImportScreen *screen)
    {
        // Set up before the first click, so a quick handover is not missed.
        QSignalSpy handed(screen->page(), &ImportWebPage::fileHandedOver);
        // A web view takes its mouse input in its focus proxy, so clicks sent to the view itself
        // may not reach the page.
        QWidget *surface = screen->view()->focusProxy() ? screen->view()->focusProxy() : screen->view();
        // Clicked again only when a click found no page under it yet: a second chooser on its way would
        // be cancelled, which empties the input.
        for (int click = 0; click < 4 && handed.count() == 0; ++click) {
            // This point lies inside the page's file input, which covers 400 by 120 pixels from
            // the top left corner.
            QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(30, 10));
            (void)QTest::qWaitFor([&] { return handed.count() > 0; }, 10000);
        }
        QString name;
        (void)QTest::qWaitFor(
            [&] {
                // Asked repeatedly, because the input may fill a moment after the handover signal.
                // A page sees a file's bare name without its folder, so callers compare it with a
                // name and not a path.
                name = evalOn(screen->page(), u"var f=document.getElementById('f');f.files.length?f.files[0].name:''"_s)
                           .toString();
                return !name.isEmpty();
            },
            20000);
        return name;
    }
    QString textBox(ImportScreen *screen)
    {
        return evalOn(screen->page(), u"document.getElementById('t').value"_s).toString();
    }
    void closePage(ImportScreen *screen)
    {
        screen->screen()->backButton()->click();
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                // A closed import page may linger hidden among the children, so visibility is
                // checked and not existence.
                for (ImportScreen *s : app->findChildren<ImportScreen *>()) {
                    if (s->isVisible())
                        return false;
                }
                return true;
            },
            5000));
        // Without this the next visit would look loaded at once, and paths.first() would still
        // give this visit's path.
        site.paths.clear();
    }

    test::StandInSite site {kSitePage};
    CollectionScreen *tab = nullptr;
    // Names the save dialog was asked for, in order. The list grows over the whole test, so
    // comparing it with one name also proves the dialog came up just once.
    QStringList offered;
    bool cancelSave = false;
};

// Three near mint copies and one played one give a file that is written but not complete, so the
// notice, the save, the chooser and the filled list are all met in one sale.
TEST_F(BinderSellShellTest, FoilDragonsSellToStarCityGamesThroughTheStoresOwnPage)
{
    auto binder = binderWith(
        u"Foil Dragons!"_s, {card(u"Opt"_s, u"60"_s, 3), card(u"Shivan Dragon"_s, u"146"_s, 1, u"mtg"_s, u"lp"_s)});
    BinderScreen *page = openInPane(binder);
    ASSERT_NE(page, nullptr);

    KitModal *sheet = menuThen(page, u"sell"_s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheetLines(sheet), (QStringList {u"SELL TO"_s, u"scg"_s, u"ck"_s, u"PRICE-CHECK"_s, u"tcg"_s}));
    EXPECT_EQ(sheet->findChild<TdRow *>(u"binder-menu-tcg"_s)->titleLabel()->text(), u"TCGplayer Mass Entry"_s);
    EXPECT_EQ(sheet->findChild<TdRow *>(u"binder-menu-scg"_s)->subtitleLabel()->text(),
        u"Their sell-cart file, in their own set names."_s);
    shot(u"binder-sell-sheet"_s);
    press(sheet, u"binder-menu-scg"_s);

    // The played copy is left out, and the notice says so before the store's page opens.
    KitModal *notice = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The sell sheet may still be the top layer for a while, so the wait looks for the
            // notice's own button and not for just any layer.
            notice = KitModal::topOn(app.get());
            return notice && notice->findChild<QWidget *>(u"sell-notice-ok"_s);
        },
        15000));
    EXPECT_EQ(notice->findChild<QLabel *>(u"sell-notice-title"_s)->text(), u"Some cards were left out"_s);
    // The file is in the exports folder and offered in Downloads before the notices.
    const QStringList files = exported();
    ASSERT_EQ(files.size(), 1) << files.join(u", "_s).toStdString();
    // The space and the "!" each become a hyphen, giving "Foil-Dragons-"; "-scg-" and thirteen
    // digits follow, hence the doubled hyphen.
    EXPECT_TRUE(QRegularExpression(u"^Foil-Dragons--scg-\\d{13}\\.csv$"_s).match(files.first()).hasMatch())
        << files.first().toStdString();
    EXPECT_EQ(offered, QStringList {u"Foil-Dragons--scg.csv"_s});
    const QString written = exportsDir() + u"/"_s + files.first();
    // The copy in Downloads must match the kept one byte for byte.
    EXPECT_EQ(test::readAll(downloads() + u"/Foil-Dragons--scg.csv"_s), test::readAll(written));
    EXPECT_TRUE(test::readAll(written).contains("Opt"));
    EXPECT_FALSE(test::readAll(written).contains("Shivan"));
    EXPECT_TRUE(toastText().endsWith(u"Saved to "_s + downloads() + u"/Foil-Dragons--scg.csv"_s))
        << toastText().toStdString();
    // The sale waits on this notice, so the store's page comes up once it is answered.
    press(notice, u"sell-notice-ok"_s);

    ImportScreen *store = loadedImportScreen();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(site.paths.first(), u"/mtg/upload"_s);
    EXPECT_EQ(store->screen()->titleLabel()->text(), u"Sell to Star City Games"_s);
    // The store is offered the exports folder's copy, not the one in Downloads.
    EXPECT_EQ(store->page()->filesToOffer(), QStringList {written});
    EXPECT_EQ(chooseFile(store), files.first()) << "the store's chooser gets the sell file";
    EXPECT_EQ(store->noteLabel()->text(), u"handed over our sell list - now tap START UPLOAD"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return textBox(store).contains(u"Opt"_s); }, 10000)) << "the list is filled";
    shot(u"binder-sell-store-page"_s);

    // A link to another origin goes to the system browser; the page stays home, the file only for it.
    QList<QUrl> outside;
    // Replaced so that the link is recorded here and no real browser opens.
    store->page()->openOutside = [&](const QUrl &url) { outside << url; };
    evalOn(store->page(), u"location.href='http://localhost:9/elsewhere'"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outside.isEmpty(); }, 10000));
    EXPECT_EQ(store->page()->url().host(), u"127.0.0.1"_s);
    EXPECT_TRUE(ImportWebPage::sameOrigin(QUrl(site.site()), store->page()->url()));
    EXPECT_EQ(store->page()->filesToOffer(), QStringList {written});
    closePage(store);
    EXPECT_TRUE(page->isVisible());
}

// One tab serves four binders in turn: an empty one, a Pokemon one, one with played copies only
// and a plain Magic one. The counts of files and offers therefore run on from step to step.
TEST_F(BinderSellShellTest, WhatTheSellSheetOffersPerBinderAndAPriceCheckOnTcgplayer)
{
    auto empty = binderWith(u"Empty"_s, {});
    auto played = binderWith(u"Played"_s, {card(u"Opt"_s, u"60"_s, 2, u"mtg"_s, u"lp"_s)});
    auto pokemon = binderWith(u"Pikachu box"_s, {card(u"Pikachu"_s, u"25"_s, 2, u"pokemon"_s)}, u"pokemon"_s);
    auto magic = binderWith(u"Trades"_s, {card(u"Opt"_s, u"60"_s, 4)});

    BinderScreen *page = openInPane(empty);
    ASSERT_NE(page, nullptr);
    KitModal *sheet = menuThen(page, u"sell"_s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheetLines(sheet), (QStringList {u"SELL TO"_s, u"note: Nothing here to sell yet."_s}));
    // A click in the corner, outside the sheet's panel, dismisses it without an answer, and the
    // sell flow ends there. The wait for no layers keeps the next tile click from landing on it.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(4, 4));
    topLayer(0);

    const auto openBinder = [&](const std::shared_ptr<Binder> &binder) {
        QWidget *tile = tab->findChild<QWidget *>(u"binder-card-"_s + binder->id());
        EXPECT_NE(tile, nullptr);
        if (tile)
            QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(30, 20));
        BinderScreen *shown = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                shown = tab->panePage();
                // The previous binder's page is already visible, so visibility alone would pass
                // too early; the pane must also show the binder asked for.
                return shown && shown->isVisible() && shown->binder() == binder;
            },
            3000));
        return shown;
    };
    page = openBinder(pokemon);
    ASSERT_NE(page, nullptr);
    sheet = menuThen(page, u"sell"_s);
    ASSERT_NE(sheet, nullptr);
    // No store here takes a Pokemon file, so the note stands where the stores would be while the
    // price check stays on offer.
    EXPECT_EQ(sheetLines(sheet),
        (QStringList {u"SELL TO"_s, u"note: "_s + storefront_matrix::noFileStoreLine({u"pokemon"_s}), u"PRICE-CHECK"_s,
            u"tcg"_s}));
    shot(u"binder-sell-sheet-pokemon"_s);
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(4, 4));
    topLayer(0);

    // Every copy played: Star City Games gets nothing, the line says why, nothing is written.
    page = openBinder(played);
    ASSERT_NE(page, nullptr);
    sheet = menuThen(page, u"sell"_s);
    ASSERT_NE(sheet, nullptr);
    press(sheet, u"binder-menu-scg"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return toastText() == storefront_matrix::noFileStoreLine({u"mtg"_s}); }, 5000))
        << toastText().toStdString();
    // The plan came back empty before any name was made, so neither the exports folder nor the
    // dialog was reached.
    EXPECT_TRUE(exported().isEmpty());
    EXPECT_TRUE(offered.isEmpty());

    // The price check: a ".txt" list, Mass Entry opened with the list filled and no file offered.
    page = openBinder(magic);
    ASSERT_NE(page, nullptr);
    sheet = menuThen(page, u"sell"_s);
    ASSERT_NE(sheet, nullptr);
    press(sheet, u"binder-menu-tcg"_s);
    ImportScreen *store = loadedImportScreen();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(site.paths.first(), u"/massentry"_s);
    EXPECT_EQ(store->screen()->titleLabel()->text(), u"Price-check on TCGplayer"_s);
    const QStringList files = exported();
    // One file in all, which also shows that the sheets before this one left nothing behind.
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^Trades-tcg-\\d{13}\\.txt$"_s).match(files.first()).hasMatch());
    EXPECT_EQ(offered, QStringList {u"Trades-tcg.txt"_s});
    EXPECT_TRUE(store->page()->filesToOffer().isEmpty());
    // A text box keeps its lines apart with LF alone.
    const QString list
        = QString::fromUtf8(test::readAll(exportsDir() + u"/"_s + files.first())).replace(u"\r\n"_s, u"\n"_s).trimmed();
    EXPECT_TRUE(list.startsWith(u"4 Opt"_s)) << list.toStdString();
    // Both sides are trimmed, so a line break at the end of the file or the box makes no
    // difference.
    EXPECT_TRUE(QTest::qWaitFor([&] { return textBox(store).trimmed() == list; }, 10000))
        << textBox(store).toStdString() << " | " << list.toStdString();
    closePage(store);
}

// Goes through the three doors on one page. The files pile up in the exports folder, so the counts
// go from one after the CSV to two after Moxfield, and stay at two after Archidekt.
TEST_F(BinderSellShellTest, TheExportSheetSavesTheCsvOrHandsItToMoxfieldOrFillsArchidekt)
{
    auto binder = binderWith(u"Foil Dragons!"_s, {card(u"Opt"_s, u"60"_s, 3)});
    BinderScreen *page = openInPane(binder);
    ASSERT_NE(page, nullptr);
    // Taken before any door is used; the Archidekt step compares its text box with this same text.
    const QString paste = page->state()._binderPasteText();
    EXPECT_EQ(paste, model::buildMoxfieldText(binder_io::binderScanEntries(*binder)));
    EXPECT_TRUE(paste.contains(u"Opt"_s));

    KitModal *sheet = menuThen(page, u"export"_s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheetLines(sheet), (QStringList {u"EXPORT TO"_s, u"csv"_s, u"moxfield"_s, u"archidekt"_s}));
    EXPECT_EQ(sheet->findChild<TdRow *>(u"binder-menu-csv"_s)->titleLabel()->text(), u"Save the CSV"_s);
    shot(u"binder-export-sheet"_s);

    // "Save the CSV", the dialog cancelled: the exports copy is kept and the line says so.
    cancelSave = true;
    press(sheet, u"binder-menu-csv"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return toastText() == u"Not saved to a file (cancelled)"_s; }, 5000))
        << toastText().toStdString();
    EXPECT_EQ(offered, QStringList {u"Foil-Dragons-.csv"_s});
    QStringList files = exported();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^Foil-Dragons--\\d{13}\\.csv$"_s).match(files.first()).hasMatch());
    // Cleared so that the empty toast checked after the Moxfield step proves that step showed
    // none.
    theme::tdToastDismiss();

    // Moxfield: its collection page gets the CSV in its chooser; no line is shown.
    cancelSave = false;
    sheet = menuThen(page, u"export"_s);
    ASSERT_NE(sheet, nullptr);
    press(sheet, u"binder-menu-moxfield"_s);
    ImportScreen *moxfield = loadedImportScreen();
    ASSERT_NE(moxfield, nullptr);
    EXPECT_EQ(site.paths.first(), u"/collection"_s);
    EXPECT_EQ(moxfield->screen()->titleLabel()->text(), u"Export Foil Dragons!"_s);
    files = exported();
    ASSERT_EQ(files.size(), 2);
    // The list is sorted by name, and both files share a stem and a digit count, so the higher
    // number comes last; that is taken as the file just written.
    const QString csv = exportsDir() + u"/"_s + files.last();
    EXPECT_EQ(moxfield->page()->filesToOffer(), QStringList {csv});
    EXPECT_EQ(chooseFile(moxfield), files.last());
    EXPECT_EQ(textBox(moxfield), QString()) << "Moxfield takes the file; its box is left alone";
    EXPECT_EQ(toastText(), QString());
    closePage(moxfield);

    // Archidekt: its root page with the list filled, no file.
    sheet = menuThen(page, u"export"_s);
    ASSERT_NE(sheet, nullptr);
    press(sheet, u"binder-menu-archidekt"_s);
    ImportScreen *archidekt = loadedImportScreen();
    ASSERT_NE(archidekt, nullptr);
    EXPECT_EQ(site.paths.first(), u"/"_s);
    EXPECT_TRUE(archidekt->page()->filesToOffer().isEmpty());
    // Compared whole and untrimmed, unlike the price check, because the list comes straight from
    // the paste text and not from a file with its own line ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return textBox(archidekt) == paste; }, 10000))
        << textBox(archidekt).toStdString();
    shot(u"binder-export-archidekt"_s);
    closePage(archidekt);
    EXPECT_EQ(exported().size(), 2);
}

// The user's own binder holds Opt and the followed copy holds Lightning Bolt, so the exported text
// shows which of the two was read.
TEST_F(BinderSellShellTest, AFollowedCopyExportsItsOwnNameAndRows)
{
    SharedWithMeStore::Config config;
    config.dataDir = dataDir;
    SharedWithMeStore shares(config);
    SharedCopy copy;
    copy.code = u"ABCDEFGH"_s;
    copy.name = u"Friend's Deck"_s;
    copy.rows = std::make_shared<const std::vector<SharedRow>>(std::vector<SharedRow> {SharedRow {.id = u"bolt"_s,
        .set = u"m10"_s,
        .setName = u"Magic 2010"_s,
        .cn = u"146"_s,
        .name = u"Lightning Bolt"_s,
        .qty = 2,
        .price = 1.5}});
    const std::optional<QString> folder = test::run(shares.dir());
    ASSERT_TRUE(folder.has_value());
    // The copy is written as a file named by its code, and load must run after it, since that is
    // how the store comes to know the code.
    ASSERT_TRUE(test::writeAll(*folder + u"/ABCDEFGH.json"_s, QByteArray::fromStdString(copy.toJson().dump())));
    test::run(shares.load());
    ASSERT_NE(shares.byCode(u"ABCDEFGH"_s), nullptr);
    binderWith(u"Mine"_s, {card(u"Opt"_s, u"60"_s, 1)});

    tab = showCollectionTab(1360, 760);
    ASSERT_NE(tab, nullptr);
    // Built directly from the followed copy and not opened from a tile, so openInPane is not used
    // and the tab is shown by the test itself.
    auto *page = new BinderScreen(*store, shares.byCode(u"ABCDEFGH"_s)->toBinder(), false, {}, {}, app.get());
    page->followed = &shares;
    const QPointer<BinderScreen> shown(page);
    // The task ends when the page closes, so it is started and left running; waiting for it here
    // would block the test.
    QCoro::connect(screen_over_window::showUntilClosed(shown), app.get(), [] {});
    ASSERT_TRUE(test::waitUntilQt([&] { return page->isVisible(); }, 3000));

    KitModal *sheet = menuThen(page, u"export"_s);
    ASSERT_NE(sheet, nullptr);
    press(sheet, u"binder-menu-csv"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return toastText().startsWith(u"Saved to "_s); }, 5000));
    // The apostrophe and the space in "Friend's Deck" each turn into a hyphen, giving
    // "Friend-s-Deck".
    EXPECT_EQ(offered, QStringList {u"Friend-s-Deck.csv"_s});
    const QStringList files = exported();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith(u"Friend-s-Deck-"_s));
    const QByteArray text = test::readAll(exportsDir() + u"/"_s + files.first());
    EXPECT_TRUE(text.contains("Lightning Bolt"));
    EXPECT_FALSE(text.contains("Opt"));
    // The page goes before the followed store it stands on, which ends with this test.
    delete shown.data();
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
