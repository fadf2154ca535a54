// The Tray panel's flows in a window: the export sheet per game, the CSV save, the sale to each store
// (the exports file and the save dialog's name under one ms, the door line, the notices in order, the
// store page's inputs, a cancelled save, no plan, a failed write), the move with its pickers and
// question, the trash with its undo, and the removal from the binders.
#include "app/tray/cart_float.h"

#include "app/binders/csv/binder_csv_export.h"
#include "app/market/cart/tray_test_rows.h"
#include "app/share/trade_scan.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/toasts.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::run;
using test::trayRow;

// The path is taken by value, so the coroutine frame holds its own copy and the task stays valid
// after the calling lambda's string is gone.
QCoro::Task<std::optional<QString>> flowFolder(QString path)
{
    co_return path;
}
QCoro::Task<void> flowDone()
{
    co_return;
}

// The lower-cased name ends up in the id, so "Pikachu" becomes "pokemon:pikachu" and two calls
// with one name describe the same card. Only the quantity goes into the init; its other fields
// keep their defaults.
std::shared_ptr<BinderEntry> pokemonCard(const QString &name, qint64 qty = 1)
{
    BinderEntryInit init;
    init.qty = qty;
    return std::make_shared<BinderEntry>(CardResult(name, u"sv1"_s, u"Scarlet & Violet"_s, u"7"_s, name.toLower(),
                                             QString(), u"pokemon:"_s + name.toLower(), std::nullopt, std::nullopt),
        u"pokemon"_s, 1.0, init);
}

// A Magic token with the default quantity, which the sale test counts as one copy. It is there to
// bring up the "Tokens trimmed" notice.
std::shared_ptr<BinderEntry> tokenCard()
{
    BinderEntryInit init;
    return std::make_shared<BinderEntry>(CardResult(u"Goblin"_s, u"t10e"_s, u"Tenth Edition Tokens"_s, u"T1"_s,
                                             u"goblin"_s, QString(), u"mtg:goblin"_s, std::nullopt, std::nullopt),
        u"mtg"_s, 0.5, init);
}

// Member order matters here. The services refer to the folder and the float refers to the
// services, so the folder is declared first and the root window after the services. Destruction
// runs in reverse: the window goes first with its child widgets, then the trade scan, the Tray and
// the store, and the folder last.
struct FlowWindow {
    test::TempDir dir;
    BinderStore store {[path = dir.path()] { return flowFolder(path); }};
    CartService tray {[path = dir.path()] { return flowFolder(path); }};
    TradeScan trade {tray};
    QWidget root;
    CartFloat *view = nullptr;
    // What the save dialog was offered, and what it answers.
    QStringList offered;
    // The fake dialog passes this through flowFolder, which always answers with a filled optional.
    // A cancel is therefore expressed by the string "save-cancelled", as the cancelled-save test
    // does, and not by resetting this field to nullopt.
    std::optional<QString> saveAnswer = u"/downloads/picked.csv"_s;
    std::vector<StorePageArgs> pages;
    // A clock that stands still until a test moves it. File names carry this number, so they can
    // be compared exactly, and a test that sells twice adds 1 to get a different name the second
    // time.
    qint64 ms = 1700000000123;
    QStringList lines;

    FlowWindow()
    {
        // The overlay's state is static and outlives a window, so it is reset here and again in
        // the destructor. Without that, a panel opened by one test could still count as open in
        // the next.
        CartOverlay::_resetForTest();
        root.resize(1280, 720);
        root.setStyleSheet(u"background: #161826;"_s);
        root.show();
        // Both loads run to their end before the float is built, so it starts from loaded services
        // and no load is still pending when a test adds rows.
        run(store.load());
        run(tray.load());
        view = new CartFloat(&root, tray, trade, &store);
        // From here on nothing leaves the test: exports land in the temporary folder, the time
        // comes from `ms`, and a store page is recorded in `pages` instead of being opened.
        view->hooks().exportsDir = [path = dir.path() + u"/exports"_s] { return flowFolder(path); };
        view->hooks().now = [this] { return ms; };
        view->hooks().storePage = [this](StorePageArgs page) {
            pages.push_back(std::move(page));
            return flowDone();
        };
        // This hook is a global that captures `this`, so the destructor has to clear it; otherwise
        // a later save dialog would call into a destroyed window. The name is recorded before the
        // answer is given, so cancelled saves show up in `offered` too.
        binder_io::saveFile = [this](QString name, QString) {
            offered << name;
            return flowFolder(saveAnswer.value_or(QString()));
        };
        test::captureLog(lines);
    }
    ~FlowWindow()
    {
        // The capture writes into `lines`, a member, so it has to stop before the members are
        // destroyed.
        test::stopCapturingLog();
        binder_io::saveFile = {};
        theme::tdToastDismiss();
        // Sheets still open after a failed assertion are finished with no answer while the root
        // and the services are alive, so a flow waiting on one doesn't resume against destroyed
        // objects.
        for (KitModal *m : KitModal::openOn(&root))
            m->finish(std::nullopt);
        CartOverlay::_resetForTest();
    }

    void open()
    {
        CartOverlay::openPanel();
        // The panel isn't assumed to exist as soon as it is asked for, so the helper waits until
        // its widget can be found. A press right after open() relies on this.
        EXPECT_TRUE(test::waitUntilQt([&] { return view->findChild<QWidget *>(u"tray-panel"_s) != nullptr; }, 5000));
        EXPECT_TRUE(test::settled(root));
    }
    void press(const QString &name)
    {
        auto *b = view->findChild<QPushButton *>(name);
        // A fatal assertion in a helper leaves only the helper. The test itself runs on after a
        // missing button, and its later checks fail as well.
        ASSERT_TRUE(b) << name.toStdString();
        b->click();
    }
    KitModal *sheet()
    {
        KitModal *top = nullptr;
        // The predicate stores the sheet it finds in `top`, so a timeout leaves null. Callers have
        // to check for that before using the result.
        test::waitUntilQt([&] { return (top = KitModal::topOn(&root)) != nullptr; }, 5000);
        return top;
    }
    // The texts of the top sheet's labels, in order, rows' titles included.
    QStringList sheetTexts()
    {
        QStringList texts;
        KitModal *top = sheet();
        if (!top)
            return texts;
        for (QWidget *w : top->findChildren<QWidget *>()) {
            if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty())
                texts << label->text();
            // A kicker is not read through a QLabel, so its text is asked for separately. That
            // text is added even when empty, which is why the export test filters out empty
            // strings before comparing.
            if (auto *kicker = dynamic_cast<TdKicker *>(w))
                texts << kicker->shownText();
        }
        return texts;
    }
    // Taps the top sheet's widget of that name (the `n`th of them).
    void tap(const QString &name, int n = 0)
    {
        KitModal *top = sheet();
        ASSERT_TRUE(top) << "no sheet for " << name.toStdString();
        const QList<QWidget *> found = top->findChildren<QWidget *>(name);
        // `n` counts from zero, so the number of matches has to be greater than it: n = 1 needs at
        // least two widgets of that name.
        ASSERT_GT(found.size(), n) << name.toStdString();
        QWidget *w = found.at(n);
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            b->click();
        else
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10));
        // The wait ends when another sheet is on top or none is left, so consecutive taps can walk
        // through a chain of sheets. Its result is ignored: a tap that leaves the same sheet up
        // costs five seconds but doesn't fail here.
        test::waitUntilQt([&] { return KitModal::topOn(&root) != top; }, 5000);
    }
    void dismiss()
    {
        KitModal *top = sheet();
        ASSERT_TRUE(top);
        const QPointer<KitModal> closing(top);
        top->finish(std::nullopt);
        EXPECT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(&root) != closing; }, 5000));
    }
    QString toast() const
    {
        TdToastView *t = theme::currentToast();
        return t ? t->spec().text : QString();
    }
    // Waits for the whole flow to end, not just for a sheet to close. Files, pages and counts are
    // checked after this, because the work goes on after the last tap. It answers false after ten
    // seconds.
    bool idle()
    {
        return test::waitUntilQt([&] { return !view->state().busy; }, 10000);
    }
    // A folder that was never created gives an empty list, so "nothing was exported" needs no
    // separate check that the folder exists.
    QStringList exports() const { return QDir(dir.path() + u"/exports"_s).entryList(QDir::Files); }
};

TEST(TrayExport, TheSheetOffersTheStoresOfTheTraysGames)
{
    struct Case {
        const char *what;
        bool magic;
        bool pokemon;
        QStringList expected;
    };
    const QString csvLine = u"Moxfield's columns - the file every other tool reads."_s;
    const QString tcgLine = u"Their shopping-cart list tool - see what each card sells for there. A price check, "
                            "not a sale: TCGplayer closed its buylist on July 17, 2024."_s;
    // Both cases hold three copies, so the headline is the same and only the store rows differ.
    // The expected lists are in display order, since the comparison is on the whole list.
    const Case cases[] = {
        {"Magic", true, false,
            {u"Export 3 cards"_s, u"CSV file"_s, csvLine, u"Star City Games"_s,
                u"Their sell-cart file, in their own set names."_s, u"Card Kingdom"_s,
                u"Their sell-list file, in their own edition names."_s, u"TCGplayer Mass Entry"_s, tcgLine}},
        {"Pokémon only", false, true,
            {u"Export 3 cards"_s, u"CSV file"_s, csvLine,
                u"Star City Games and Card Kingdom take Magic uploads only - nothing to send for Pokémon."_s,
                u"TCGplayer Mass Entry"_s, tcgLine}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new window per case gives each one an empty Tray, a closed panel and an empty
        // `offered` list, so the Magic rows can't leak into the Pokémon case.
        FlowWindow w;
        if (c.magic)
            w.tray.addEntry(*trayRow(u"Bolt"_s, 3, u"nonfoil"_s, 1.0));
        if (c.pokemon)
            w.tray.addEntry(*pokemonCard(u"Pikachu"_s, 3));
        w.open();
        w.press(u"tray-export"_s);
        QStringList texts;
        for (const QString &t : w.sheetTexts()) {
            if (!t.isEmpty())
                texts << t;
        }
        // The kickers carry their own text; the labels above are what a reader sees.
        texts.removeAll(u"SELL TO"_s);
        texts.removeAll(u"PRICE-CHECK"_s);
        EXPECT_EQ(texts, c.expected) << texts.join(u" | "_s).toStdString();
        EXPECT_FALSE(w.view->isVisible()) << "the float is set aside while the sheet shows";
        EXPECT_TRUE(test::settled(w.root));
        test::saveScreenshot(w.root, c.magic ? u"tray_export_sheet_magic"_s : u"tray_export_sheet_pokemon"_s);
        w.dismiss();
        ASSERT_TRUE(w.idle());
        EXPECT_TRUE(w.view->isVisible());
        EXPECT_TRUE(w.offered.isEmpty()) << "dismissing does nothing";
    }
}

TEST(TrayExport, TheCsvGoesThroughTheSaveDialogOnly)
{
    FlowWindow w;
    w.tray.addEntry(*trayRow(u"Bolt"_s, 1, u"nonfoil"_s, 1.0));
    w.open();
    w.press(u"tray-export"_s);
    w.tap(u"tray-export-csv"_s);
    ASSERT_TRUE(w.idle());
    EXPECT_EQ(w.offered, QStringList {u"tandrel-tray-1700000000123.csv"_s});
    EXPECT_EQ(w.toast(), u"Saved to /downloads/picked.csv"_s);
    // A plain CSV export leaves no copy in the exports folder, unlike a sale, which writes there
    // as well as offering the save dialog.
    EXPECT_TRUE(w.exports().isEmpty());
    EXPECT_EQ(w.tray.count(), 1);
}

TEST(TraySell, StarCityGamesGetsItsFileAfterTheNoticesAndTcgplayerThePasteText)
{
    // The mix is chosen so that both notices appear: a Pokémon card the store can't take and a
    // token. With two Bolts the Tray holds 2 + 1 + 1 = 4 copies, the count checked after the sale.
    FlowWindow w;
    w.tray.addEntry(*trayRow(u"Bolt"_s, 2, u"nonfoil"_s, 1.0));
    w.tray.addEntry(*tokenCard());
    w.tray.addEntry(*pokemonCard(u"Pikachu"_s));
    w.open();
    w.press(u"tray-export"_s);
    w.tap(u"tray-export-scg"_s);
    // The notices, one after the other, each closed by "Got it".
    ASSERT_TRUE(w.sheet());
    EXPECT_EQ(w.sheetTexts().value(0), u"Some cards were left out"_s);
    // Read while the first notice is still open, which shows that the save had already been
    // answered and reported before the notices began.
    const QString door = w.toast();
    w.tap(u"sell-notice-ok"_s);
    EXPECT_EQ(w.sheetTexts().value(0), u"Tokens trimmed"_s);
    w.tap(u"sell-notice-ok"_s);
    ASSERT_TRUE(w.idle());

    const QString name = u"tandrel-tray-scg-1700000000123.csv"_s;
    EXPECT_EQ(w.exports(), QStringList {name});
    EXPECT_EQ(w.offered, QStringList {name}) << "the save dialog offers the same name";
    EXPECT_TRUE(door.endsWith(u"Saved to /downloads/picked.csv"_s)) << door.toStdString();
    ASSERT_EQ(w.pages.size(), 1u);
    EXPECT_TRUE(w.pages[0].url.endsWith(u"/mtg/upload"_s)) << w.pages[0].url.toStdString();
    // The page is given the copy in the exports folder, not the path picked in the save dialog, so
    // the upload doesn't depend on where the user saved or whether they did.
    EXPECT_EQ(w.pages[0].path, w.dir.path() + u"/exports/"_s + name);
    EXPECT_TRUE(w.pages[0].fill);
    EXPECT_EQ(w.tray.count(), 4) << "selling changes nothing";
    EXPECT_FALSE(test::readAll(w.dir.path() + u"/exports/"_s + name).isEmpty());

    // TCGplayer: a ".txt" list, the page with the paste text and no file.
    w.pages.clear();
    w.offered.clear();
    w.ms += 1;
    w.press(u"tray-export"_s);
    w.tap(u"tray-export-tcg"_s);
    ASSERT_TRUE(w.idle());
    EXPECT_EQ(w.offered, QStringList {u"tandrel-tray-tcg-1700000000124.txt"_s});
    ASSERT_EQ(w.pages.size(), 1u);
    EXPECT_TRUE(w.pages[0].url.endsWith(u"/massentry"_s));
    EXPECT_EQ(w.pages[0].path, std::nullopt);
    EXPECT_TRUE(w.pages[0].listText.contains(u"Bolt"_s)) << w.pages[0].listText.toStdString();
}

TEST(TraySell, ACancelledSaveStillOpensThePageAndNoPlanOrAFailedWriteStops)
{
    FlowWindow w;
    w.tray.addEntry(*trayRow(u"Bolt"_s, 1, u"nonfoil"_s, 1.0));
    w.saveAnswer = u"save-cancelled"_s;
    w.open();
    w.press(u"tray-export"_s);
    w.tap(u"tray-export-ck"_s);
    ASSERT_TRUE(w.idle());
    EXPECT_EQ(w.pages.size(), 1u);
    // The exports file is written even though the save was cancelled, and that is why the store
    // page can still open with something to upload.
    EXPECT_EQ(w.exports().size(), 1);
    EXPECT_TRUE(w.toast().endsWith(u"Not saved to a file (cancelled)"_s)) << w.toast().toStdString();

    // A Pokémon-only Tray asked for Card Kingdom (a key no sheet offers it): the no-store line, nothing written.
    w.tray.setQty(w.tray.rows()[0], 0);
    w.tray.addEntry(*pokemonCard(u"Pikachu"_s));
    w.pages.clear();
    w.offered.clear();
    w.ms += 1;
    w.view->sellTo(u"ck"_s);
    ASSERT_TRUE(w.idle());
    EXPECT_EQ(w.toast(), u"Star City Games and Card Kingdom take Magic uploads only - nothing to send for Pokémon."_s);
    // Still the one file from the first sale, so the refused sale wrote nothing.
    EXPECT_EQ(w.exports().size(), 1);
    EXPECT_TRUE(w.pages.empty());

    // A failed write into the exports folder: one "cart: " line, no save dialog, no page.
    w.tray.addEntry(*trayRow(u"Bolt"_s, 1, u"nonfoil"_s, 1.0));
    // The next line makes "blocked" an ordinary file, so a folder below it can't be created and
    // the write has to fail. The Bolt was added back first so that the sale has a Magic card and
    // gets as far as writing.
    w.view->hooks().exportsDir = [path = w.dir.path() + u"/blocked/exports"_s] { return flowFolder(path); };
    ASSERT_TRUE(test::writeAll(w.dir.path() + u"/blocked"_s, "a file, not a folder"));
    w.press(u"tray-export"_s);
    w.tap(u"tray-export-scg"_s);
    ASSERT_TRUE(w.idle());
    EXPECT_TRUE(w.offered.isEmpty());
    EXPECT_TRUE(w.pages.empty());
    EXPECT_EQ(w.lines.filter(u"cart: "_s).size(), 1) << w.lines.join(u"\n"_s).toStdString();
}

TEST(TrayMove, TwoGamesAskTwoPickersAndTheQuestionThenMoveWithUndo)
{
    FlowWindow w;
    auto trade = w.store.create(u"Trade"_s, u"mtg"_s);
    auto bulk = w.store.create(u"Bulk"_s, u"mtg"_s);
    auto pika = w.store.create(u"Pika box"_s, u"pokemon"_s);
    bulk->add(trayRow(u"Bolt"_s, 4));
    bulk->add(trayRow(u"Elf"_s, 1));
    ASSERT_TRUE(run(w.store.save()));
    // Three of the four Bolts and the single Elf are picked, so Bulk keeps its 5 copies while the
    // Tray has 3 + 1 + 2 = 6 with the Pikachus. Only the four Magic copies have a source binder,
    // which gives the ×4 and ×2 lines in the question.
    w.tray.addFromBinder(*bulk, {{bulk->entries()[0], 3}, {bulk->entries()[1], 1}});
    w.tray.addEntry(*pokemonCard(u"Pikachu"_s, 2));
    w.open();

    // Dismissing the second picker moves nothing.
    w.press(u"tray-move"_s);
    QStringList texts = w.sheetTexts();
    EXPECT_EQ(texts.value(0), u"Where do the Magic cards go?"_s);
    EXPECT_FALSE(texts.contains(u"Bulk"_s)) << "every Magic row came from Bulk";
    EXPECT_TRUE(texts.contains(u"Trade"_s));
    EXPECT_EQ(texts.last(), u"New Magic binder"_s);
    EXPECT_TRUE(test::settled(w.root));
    test::saveScreenshot(w.root, u"tray_move_picker"_s);
    w.tap(u"move-to-"_s + trade->id());
    EXPECT_EQ(w.sheetTexts().value(0), u"Where do the Pokémon cards go?"_s);
    w.dismiss();
    ASSERT_TRUE(w.idle());
    EXPECT_EQ(w.tray.count(), 6);
    EXPECT_EQ(bulk->cardCount(), 5);

    // Both answered; the question; a quantity lowered meanwhile moves the lower one.
    w.press(u"tray-move"_s);
    w.tap(u"move-to-"_s + trade->id());
    w.tap(u"move-to-"_s + pika->id());
    texts = w.sheetTexts();
    EXPECT_EQ(texts.value(0), u"Move 6 cards?"_s);
    EXPECT_TRUE(texts.contains(u"×4 Magic → Trade"_s)) << texts.join(u" | "_s).toStdString();
    EXPECT_TRUE(texts.contains(u"×2 Pokémon → Pika box"_s));
    EXPECT_TRUE(texts.contains(u"×4 come out of the binders they were picked from"_s));
    EXPECT_TRUE(texts.contains(u"×2 are new copies (no binder gave them)"_s));
    EXPECT_TRUE(test::settled(w.root));
    test::saveScreenshot(w.root, u"tray_move_question"_s);
    // The first row is the Bolts, lowered from 3 to 1 while the question still says 6. The move
    // uses the quantity at confirmation: 1 Bolt + 1 Elf + 2 Pikachu = 4, so Trade gets 2 and Bulk
    // drops from 5 to 3.
    w.tray.setQty(w.tray.rows()[0], 1);
    w.tap(u"tray-confirm-ok"_s);
    ASSERT_TRUE(w.idle());
    ASSERT_TRUE(test::waitUntilQt([&] { return w.toast().startsWith(u"Moved"_s); }, 5000));
    EXPECT_EQ(w.toast(), u"Moved 4 cards"_s);
    EXPECT_EQ(trade->cardCount(), 2);
    EXPECT_EQ(pika->cardCount(), 2);
    EXPECT_EQ(bulk->cardCount(), 3);
    EXPECT_EQ(w.tray.count(), 0);
    EXPECT_EQ(w.view->state().show(), CartFloatState::Show::nothing);

    // Undo: the binders and the Tray as they were before the move.
    theme::currentToast()->pressAction();
    ASSERT_TRUE(test::waitUntilQt([&] { return w.toast() == u"Back as it was."_s; }, 5000)) << w.toast().toStdString();
    EXPECT_EQ(trade->cardCount(), 0);
    EXPECT_EQ(bulk->cardCount(), 5);
    // Undo brings back the 4 copies that moved, not the 6 that were there before the quantity was
    // lowered.
    EXPECT_EQ(w.tray.count(), 4);
}

TEST(TrayMove, OneTargetNamesItAndStaleCopiesAreCounted)
{
    FlowWindow w;
    auto trade = w.store.create(u"Trade"_s, u"mtg"_s);
    auto bulk = w.store.create(u"Bulk"_s, u"mtg"_s);
    bulk->add(trayRow(u"Bolt"_s, 5));
    bulk->add(trayRow(u"Elf"_s, 1));
    ASSERT_TRUE(run(w.store.save()));
    w.tray.addFromBinder(*bulk, {{bulk->entries()[0], 5}, {bulk->entries()[1], 1}});
    // The Elf left its binder since it was picked.
    bulk->remove(bulk->entries()[1]);
    ASSERT_TRUE(run(w.store.save()));
    w.open();
    w.press(u"tray-move"_s);
    w.tap(u"move-to-"_s + trade->id());
    const QStringList texts = w.sheetTexts();
    EXPECT_EQ(texts.value(0), u"Move 5 cards?"_s);
    EXPECT_TRUE(texts.contains(u"×5 Magic → Trade"_s));
    EXPECT_TRUE(texts.contains(u"×1 can't go: their binder no longer holds them"_s))
        << texts.join(u" | "_s).toStdString();
    w.tap(u"tray-confirm-ok"_s);
    ASSERT_TRUE(w.idle());
    ASSERT_TRUE(test::waitUntilQt([&] { return w.toast().startsWith(u"Moved"_s); }, 5000));
    // With a single target the toast names the binder, where two targets gave only "Moved 4
    // cards". Just the start is compared, because the stale copy may add words after it.
    EXPECT_TRUE(w.toast().startsWith(u"Moved 5 to Trade"_s)) << w.toast().toStdString();
    EXPECT_EQ(trade->cardCount(), 5);
}

TEST(TrayMove, ThePickersNewBinderRowMakesTheBinderThatTakesTheCopies)
{
    FlowWindow w;
    auto bulk = w.store.create(u"Bulk"_s, u"mtg"_s);
    bulk->add(trayRow(u"Bolt"_s, 3));
    ASSERT_TRUE(run(w.store.save()));
    w.tray.addFromBinder(*bulk, {{bulk->entries()[0], 3}});
    QStringList asked;
    std::shared_ptr<Binder> fresh;
    // Stands in for the new-binder dialog and makes the binder straight away. The captures live in
    // the closure, not in the coroutine frame, so the hook has to stay in place until the flow has
    // finished.
    w.view->hooks().createBinder = [&](QWidget *, QString game) -> QCoro::Task<std::shared_ptr<Binder>> {
        asked << game;
        // Meanwhile the picker is gone and the float is still set aside.
        EXPECT_EQ(w.view->state().aside, 1);
        std::shared_ptr<Binder> made = w.store.create(u"Fresh"_s, game);
        fresh = made;
        co_return made;
    };
    w.open();
    w.press(u"tray-move"_s);
    KitModal *picker = w.sheet();
    ASSERT_TRUE(picker);
    auto *title = picker->findChild<QLabel *>(u"move-to-title"_s);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), u"Where do the Magic cards go?"_s);
    // Plain text keeps the label from reading markup in its title.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    auto *newRow = picker->findChild<TdRow *>(u"move-to-new"_s);
    ASSERT_TRUE(newRow);
    EXPECT_EQ(newRow->titleLabel()->text(), u"New Magic binder"_s);
    EXPECT_EQ(picker->findChild<TdRow *>(u"move-to-"_s + bulk->id()), nullptr) << "every row came from Bulk";
    w.tap(u"move-to-new"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return fresh != nullptr; }, 5000));
    EXPECT_EQ(asked, QStringList {u"mtg"_s});
    EXPECT_TRUE(w.sheetTexts().contains(u"×3 Magic → Fresh"_s)) << w.sheetTexts().join(u" | "_s).toStdString();
    w.tap(u"tray-confirm-ok"_s);
    ASSERT_TRUE(w.idle());
    ASSERT_TRUE(test::waitUntilQt([&] { return w.toast().startsWith(u"Moved"_s); }, 5000));
    EXPECT_EQ(w.toast(), u"Moved 3 to Fresh"_s);
    EXPECT_EQ(fresh->cardCount(), 3);
    EXPECT_EQ(bulk->cardCount(), 0);
    // The set-aside count was 1 while the binder was being made and has to return to 0, or the
    // float would stay hidden after the move.
    EXPECT_EQ(w.view->state().aside, 0);
}

TEST(TrayTrashAndRemove, TrashUndoesAndRemoveLeavesTheTray)
{
    FlowWindow w;
    w.tray.addEntry(*trayRow(u"Bolt"_s, 2));
    w.tray.addEntry(*trayRow(u"Elf"_s, 1));
    w.open();
    w.press(u"tray-trash"_s);
    ASSERT_TRUE(w.idle());
    ASSERT_TRUE(test::waitUntilQt([&] { return !w.toast().isEmpty(); }, 5000));
    EXPECT_EQ(w.toast(), u"Trashed 3 cards"_s);
    EXPECT_EQ(w.tray.count(), 0);
    theme::currentToast()->pressAction();
    ASSERT_TRUE(test::waitUntilQt([&] { return w.tray.count() == 3; }, 5000));

    // Remove from my binders: the Bolts come out of the binder, the Elf is in none, the Tray stays.
    auto bulk = w.store.create(u"Bulk"_s, u"mtg"_s);
    bulk->add(trayRow(u"Bolt"_s, 4));
    ASSERT_TRUE(run(w.store.save()));
    // The undo's toast is cleared first so that it can't be taken for the removal's outcome.
    theme::tdToastDismiss();
    w.open();
    w.press(u"tray-remove"_s);
    const QStringList texts = w.sheetTexts();
    EXPECT_EQ(texts.value(0), u"Remove from your binders?"_s);
    EXPECT_TRUE(texts.contains(u"×2 will come out of your binders"_s)) << texts.join(u" | "_s).toStdString();
    EXPECT_TRUE(texts.contains(u"×1 aren't in any binder — they stay put"_s));
    w.tap(u"tray-confirm-ok"_s);
    ASSERT_TRUE(w.idle());
    EXPECT_EQ(w.toast(), u"Removed 2 cards from your binders"_s);
    EXPECT_EQ(bulk->cardCount(), 2);
    EXPECT_EQ(w.tray.count(), 3);
}

}  // namespace
}  // namespace tandrel
