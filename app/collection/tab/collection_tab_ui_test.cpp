// The Collection tab in the real shell window: reached from the rail's "Binders" button, empty, with
// binders beside the pane, a binder open in the pane and closed with Escape, the narrow list and the
// full page, the new-binder sheets and the delete question; a screenshot of each.
#include "app/collection/tab/shell_window_fixture.h"

#include "app/market/cart/cart_service.h"
#include "app/shell/desktop/desktop_files.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Each test starts its own window through this fixture and reaches the Collection tab by a real
// click on the rail. The helpers wait for a condition with a time limit instead of sleeping, so a
// step that never happens fails instead of hanging.
class CollectionTabTest : public shell_window_test::ShellWindowFixture {
protected:
    // Only these two games are present. NewBinderAndDeleteAskInTheWindow relies on that: it
    // expects the game sheet to mark lorcana as missing, and it picks pokemon, which is present.
    CollectionTabTest()
        : ShellWindowFixture(Options {.gamesPresent = {u"mtg"_s, u"pokemon"_s}})
    {
    }
    void SetUp() override
    {
        // The base sets up first and the two hooks are replaced after it. Both must be in place
        // before a test calls start().
        ShellWindowFixture::SetUp();
        services.mountTray = [](QWidget *root) { CartOverlay::mount(root); };
        services.moversBell = [] { return new QWidget; };
    }
    ScannerApp &start(int width) { return startWindow(width, 760); }
    // Returns null when the rail click fails or tab 0 is not a CollectionScreen. The checks here
    // are EXPECT because gtest's ASSERT cannot be used in a function that returns a value, so each
    // caller must assert the pointer before using it.
    CollectionScreen *goToTab()
    {
        if (!clickBindersRail())
            return nullptr;
        TandrelShell &shell = *app->shell();
        EXPECT_TRUE(test::waitUntilQt([&] { return shell.state().tab() == 0; }, 3000));
        auto *tab = dynamic_cast<CollectionScreen *>(shell.tabWidget(0));
        EXPECT_NE(tab, nullptr) << "the first tab is the Collection tab";
        if (tab) {
            EXPECT_TRUE(test::waitUntilQt([&] { return tab->isVisible(); }, 3000));
        }
        return tab;
    }
    void shot(const QString &name)
    {
        // The picture is taken even when the window does not settle in time; the test is then
        // marked failed under that picture's name.
        EXPECT_TRUE(test::settled(*app)) << name.toStdString();
        test::saveScreenshot(*app, name);
    }
    // Waits until no modal lies over the window. ASSERT leaves only this helper, so after a
    // timeout the calling test still runs on.
    void settle()
    {
        ASSERT_TRUE(test::waitUntilQt([&] { return !KitModal::topOn(app.get()); }, 3000));
    }
};

TEST_F(CollectionTabTest, TheRailsBindersButtonOpensTheTabAndABinderOpensInThePaneOrAsAPage)
{
    start(1360);
    CollectionScreen *tab = goToTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_NE(tab->findChild<QWidget *>(u"collection-empty"_s), nullptr);
    EXPECT_EQ(tab->findChild<QLabel *>(u"collection-value"_s)->text(), u"$0.00"_s);
    shot(u"collection-empty"_s);

    // Binders made elsewhere show when the store says so.
    auto trade = store->create(u"Trade binder"_s, u"mtg"_s);
    store->create(u"Pokémon box"_s, u"pokemon"_s);
    ASSERT_TRUE(test::run(store->save()));
    store->_mergeChanged();
    // 88 of the window's pixels lie outside the tab, as the resize further down shows, so a 1360
    // window gives the tab 1272, enough for list and pane side by side.
    ASSERT_TRUE(tab->state().wide());
    ASSERT_NE(tab->findChild<QWidget *>(u"binder-card-"_s + trade->id()), nullptr);
    EXPECT_TRUE(tab->findChild<QWidget *>(u"pane-empty"_s)->isVisible());
    shot(u"collection-pane-empty"_s);

    QWidget *card = tab->findChild<QWidget *>(u"binder-card-"_s + trade->id());
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 20));
    ASSERT_TRUE(test::waitUntilQt([&] { return tab->panePage() != nullptr; }, 3000));
    EXPECT_EQ(tab->panePage()->binder(), trade);
    EXPECT_TRUE(tab->panePage()->isVisible());
    shot(u"collection-pane-open"_s);

    // Escape with nothing over the window closes the pane.
    QTest::keyClick(app.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntilQt([&] { return !tab->state().paneBinder(); }, 3000));

    // Narrow: the list fills the tab and a binder opens as a page of its own.
    app->resize(1099 + 88, 760);
    // The switch to narrow is awaited before anything is measured, and the width is printed on
    // failure because the layout depends on it.
    ASSERT_TRUE(test::waitUntilQt([&] { return !tab->state().wide(); }, 3000)) << tab->width();
    EXPECT_EQ(tab->width(), 1099);
    EXPECT_TRUE(tab->findChild<QWidget *>(u"collection-pane"_s)->isHidden());
    shot(u"collection-1099"_s);
    // The card is looked up again, so the test does not depend on the earlier widget having
    // outlived the layout switch.
    card = tab->findChild<QWidget *>(u"binder-card-"_s + trade->id());
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 20));
    BinderScreen *page = nullptr;
    // The lambda also assigns page, so once the wait succeeds page points to the visible full
    // page.
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return (page = app->findChild<BinderScreen *>(u"binder-page"_s)) && page->isVisible(); }, 3000));
    // Equal to the window's whole rectangle, so the page covers the rail too and not just the 1099
    // pixels of the tab.
    EXPECT_EQ(page->geometry(), app->rect());
    EXPECT_EQ(page->findChild<QLabel *>(u"binder-page-empty"_s)->text(), u"Nothing in here yet."_s);
    shot(u"collection-full-page"_s);
    page->findChild<QAbstractButton *>(u"binder-leave"_s)->click();
    // findChild also finds hidden widgets, so this waits until the page has left the window's
    // object tree, not merely until it is hidden.
    ASSERT_TRUE(test::waitUntilQt([&] { return !app->findChild<BinderScreen *>(u"binder-page"_s); }, 3000));
}

TEST_F(CollectionTabTest, NewBinderAndDeleteAskInTheWindow)
{
    // Saved before the window starts, so the store holds one binder when the new one is made; the
    // later wait for a size of 2 counts on it.
    auto old = store->create(u"Old"_s, u"mtg"_s);
    ASSERT_TRUE(test::run(store->save()));
    start(1360);
    CollectionScreen *tab = goToTab();
    ASSERT_NE(tab, nullptr);

    QTest::mouseClick(tab->findChild<QWidget *>(u"new-binder-top"_s), Qt::LeftButton);
    KitModal *sheet = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (sheet = KitModal::topOn(app.get())) != nullptr; }, 3000));
    // The mark may appear after the sheet does, hence a second wait. isVisibleTo(sheet) asks only
    // about visibility inside the sheet.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto *mark = sheet->findChild<QLabel *>(u"binderGameMissing:lorcana"_s);
            return mark && mark->isVisibleTo(sheet);
        },
        3000));
    shot(u"collection-game-sheet"_s);
    QTest::mouseClick(sheet->findChild<QWidget *>(u"binderGame:pokemon"_s), Qt::LeftButton);
    KitModal *name = nullptr;
    // The game sheet can still be on top for a while after the click, so the wait needs a
    // different modal that also carries the name title.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            name = KitModal::topOn(app.get());
            return name && name != sheet && name->findChild<QLabel *>(u"binderNameTitle"_s);
        },
        3000));
    QTest::keyClicks(name->findChild<QLineEdit *>(u"binderName"_s), u"<b>Slabs</b>"_s);
    shot(u"collection-name-dialog"_s);
    QTest::keyClick(name->findChild<QLineEdit *>(u"binderName"_s), Qt::Key_Return);
    // Waits for both results of Return: a second binder in the store and a binder open in the
    // pane. The new binder is then read from the back of the list.
    ASSERT_TRUE(test::waitUntilQt([&] { return store->binders().size() == 2 && tab->state().paneBinder(); }, 5000));
    const auto made = store->binders().back();
    EXPECT_EQ(made->name(), u"<b>Slabs</b>"_s);
    EXPECT_EQ(tab->state().paneBinder(), made);
    // Markup in a name is shown as text.
    auto *shownName = tab->findChild<QLabel *>(u"binder-card-name-"_s + made->id());
    ASSERT_NE(shownName, nullptr);
    EXPECT_EQ(shownName->textFormat(), Qt::PlainText);
    // A new binder opens offering its add-cards sheet once; dismissed, it adds nothing.
    KitModal *offer = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            offer = KitModal::topOn(app.get());
            return offer && offer->findChild<QLabel *>(u"binder-add-sheet-title"_s);
        },
        3000));
    QTest::keyClick(offer, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(made->entries().empty());

    bool done = false;
    // The delete call stays pending until its question is answered, so it is connected to a
    // callback instead of being waited for here, which would block the clicks below. With tab as
    // context, the callback is tied to the tab's lifetime.
    QCoro::connect(tab->state()._trashDropped(old), tab, [&] { done = true; });
    KitModal *ask = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (ask = KitModal::topOn(app.get())) != nullptr; }, 3000));
    EXPECT_EQ(ask->findChild<QLabel *>(u"delete-binder-text"_s)->text(), u"It's empty — nothing is lost."_s);
    shot(u"collection-delete-question"_s);
    ask->findChild<QAbstractButton *>(u"delete-binder-keep"_s)->click();
    // The binder is checked only after the call has finished; checking sooner would pass even if
    // the keep button deleted it.
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    EXPECT_TRUE(store->holds(old));
}

// Each row selects a tab, drops a path and compares the toast text at once. Tab 0 answers both a
// CSV and a picture, while tabs 3 and 1 must stay silent for the same kinds of file. The
// upper-case .CSV row checks that the extension's case does not matter.
TEST_F(CollectionTabTest, TheDropToastIsTheTabsAndOnlyWhileItShows)
{
    start(1360);
    TandrelShell &shell = *app->shell();
    const struct {
        int tab;
        QString path;
        QString toast;  // empty: no toast
    } drops[] = {
        {0, u"/home/me/list.CSV"_s, u"Open the binder to import into, then drop the file on it"_s},
        {0, u"/home/me/photo.jpg"_s, u"Drop a CSV file to import it. Scanning from a picture isn't supported yet."_s},
        {3, u"/home/me/list.csv"_s, QString()},
        {1, u"/home/me/photo.jpg"_s, QString()},
    };
    for (const auto &d : drops) {
        TandrelShellState::tabRequest().set(d.tab);
        // Checked without a wait, so the tab request has to take effect within the set call.
        ASSERT_EQ(shell.state().tab(), d.tab);
        // The old toast and the old path are cleared first, so a row cannot pass or fail on what
        // the row before it left behind.
        theme::tdToastDismiss();
        desktop_files::droppedFile().set(std::nullopt);
        desktop_files::droppedFile().set(d.path);
        EXPECT_EQ(theme::currentToast() ? theme::currentToast()->spec().text : QString(), d.toast)
            << d.tab << " " << d.path.toStdString();
    }
    // The toast and the dropped file are reached through free functions, not through the fixture,
    // so they are cleared here for whatever runs next.
    theme::tdToastDismiss();
    desktop_files::droppedFile().set(std::nullopt);
}

}  // namespace
}  // namespace tandrel
