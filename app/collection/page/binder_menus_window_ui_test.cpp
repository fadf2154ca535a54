// The binder page's menus in the real shell window: an own binder's menu with its rows and stack note,
// rename, purchase cost, new group, delete and merge (from the pane and from a full page), and a
// followed copy's menu that removes it from this PC. Every change is checked in the files.
#include "app/binders/order/binder_order_fixture.h"
#include "app/collection/tab/shell_window_fixture.h"
#include "app/market/cart/cart_service.h"
#include "app/scan_screen/page/screen_over_window.h"
#include "app/share/shared_with_me.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/parts/sprite_loop.h"
#include "tests/support/turn_wait.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using order_fixture::orderRow;

QCoro::Task<std::vector<MyShare>> menuNoShares()
{
    co_return std::vector<MyShare> {};
}
QCoro::Task<std::vector<MyShare>> menuSharesOf(QString binderId)
{
    co_return std::vector<MyShare> {MyShare {.code = u"ABCDEFGH"_s, .binderId = binderId}};
}

class BinderMenusShellTest : public shell_window_test::ShellWindowFixture {
protected:
    BinderMenusShellTest()
        : ShellWindowFixture(Options {.captureLog = false})
    {
    }
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        sprite_loop::setMotionSignals({.animationsDisabled = true});
        store->addSaveListener([this] { ++saves; });
    }
    void TearDown() override
    {
        ShellWindowFixture::TearDown();
        sprite_loop::setMotionSignals({});
    }
    // The window started at this size and the Collection tab shown, its merges standing on no shares.
    CollectionScreen *startTab(int width, int height)
    {
        CollectionScreen *tab = showCollectionTab(width, height);
        if (tab)
            tab->setMergeServices({menuNoShares, &CartService::instance()});
        return tab;
    }
    void tapCard(CollectionScreen &tab, const std::shared_ptr<Binder> &binder)
    {
        QWidget *card = nullptr;
        ASSERT_TRUE(test::waitUntilQt(
            [&] { return (card = tab.findChild<QWidget *>(u"binder-card-"_s + binder->id())) != nullptr; }, 3000));
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 20));
    }
    // The binder's page in the tab's pane of a wide window.
    BinderScreen *openInPane(const std::shared_ptr<Binder> &binder)
    {
        tab = startTab(1360, 760);
        if (!tab)
            return nullptr;
        tapCard(*tab, binder);
        EXPECT_TRUE(test::waitUntilQt([&] { return tab->panePage() && tab->panePage()->isVisible(); }, 3000));
        return tab->panePage();
    }
    // Opens the page's menu and gives its sheet.
    KitModal *openMenu(BinderScreen *page)
    {
        press(page, u"binder-menu"_s);
        KitModal *sheet = topLayer(1);
        EXPECT_TRUE(test::settled(*app));
        return sheet;
    }
    // Opens the menu and chooses the row of `key`; gives the layer the row opened.
    KitModal *choose(BinderScreen *page, const QString &key)
    {
        KitModal *sheet = openMenu(page);
        if (!sheet)
            return nullptr;
        press(sheet, u"binder-menu-"_s + key);
        KitModal *next = topLayer(1);
        EXPECT_TRUE(test::settled(*app));
        return next;
    }
    // The keys of the menu's rows from top to bottom.
    static QStringList rowKeys(KitModal *sheet)
    {
        std::vector<QWidget *> rows;
        for (QWidget *w : sheet->findChildren<QWidget *>()) {
            if (w->objectName().startsWith(u"binder-menu-"_s))
                rows.push_back(w);
        }
        std::sort(rows.begin(), rows.end(),
            [](QWidget *a, QWidget *b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
        QStringList keys;
        for (QWidget *w : rows)
            keys << w->objectName().mid(12);
        return keys;
    }
    void tapBarrier(KitModal *modal)
    {
        // The layer places its panel when it paints; a tap before lands on the barrier anyway.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !modal->panel()->geometry().contains(QPoint(4, 4)); }, 5000));
        QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(4, 4));
    }
    // The tab's list shows this text under the key now (a rebuild's old labels go at the next turn).
    bool listShows(const QString &key, const QString &text)
    {
        return test::waitUntilQt(
            [&] {
                for (QLabel *label : tab->findChildren<QLabel *>(key)) {
                    if (label->text() == text && label->isVisible())
                        return true;
                }
                return false;
            },
            200);
    }
    std::shared_ptr<Binder> binderWith(const QString &name, std::vector<std::shared_ptr<BinderEntry>> rows)
    {
        auto binder = store->create(name, u"mtg"_s);
        for (auto &row : rows)
            EXPECT_TRUE(binder->add(row));
        EXPECT_TRUE(test::run(store->save()));
        return binder;
    }
    static std::shared_ptr<BinderEntry> opt(qint64 qty = 2)
    {
        return orderRow({.name = u"Opt"_s, .set = u"dmu"_s, .cn = u"60"_s, .price = 0.25, .qty = qty});
    }

    CollectionScreen *tab = nullptr;
    int saves = 0;
};

TEST_F(BinderMenusShellTest, TheOwnMenuHoldsItsRowsInOrderAndTheStackNoteOnlyUnderSetOrRarity)
{
    auto binder = binderWith(u"Trades"_s, {});
    BinderScreen *page = openInPane(binder);
    ASSERT_NE(page, nullptr);

    // An empty binder: no "New group", and no note under the switch for the newest-first order.
    KitModal *sheet = openMenu(page);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(rowKeys(sheet),
        (QStringList {u"rename"_s, u"merge"_s, u"export"_s, u"sell"_s, u"import"_s, u"share"_s, u"shared"_s, u"cost"_s,
            u"delete"_s}));
    ASSERT_NE(sheet->findChild<QWidget *>(u"stack-switch"_s), nullptr);
    EXPECT_EQ(sheet->findChild<QWidget *>(u"stack-switch-note"_s), nullptr);
    auto *title = sheet->findChild<TdRow *>(u"binder-menu-cost"_s)->titleLabel();
    EXPECT_EQ(title->text(), u"Purchase cost…"_s);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    // Dismissed: nothing runs, nothing is saved.
    const int savedBefore = saves;
    tapBarrier(sheet);
    topLayer(0);
    // The sheet's answer reaches the flow at the next turn, and a save it asked for then would end
    // before the test's own (saves run one after another).
    ASSERT_TRUE(test::waitForNextTurn());
    ASSERT_TRUE(test::run(store->save()));
    EXPECT_EQ(KitModal::topOn(app.get()), nullptr);
    EXPECT_EQ(saves, savedBefore + 1);

    // Once it holds a card the row is there the next time; a set or rarity first key shows the note.
    ASSERT_TRUE(binder->add(opt()));
    store->_mergeChanged();
    ASSERT_TRUE(test::run(store->save()));
    struct Case {
        BinderSortQueue queue;
        bool note;
    };
    const std::vector<Case> cases {{{{BinderSort::set_}}, true}, {{{BinderSort::rarity, true}}, true},
        {{{BinderSort::name}, {BinderSort::set_}}, false}, {{{BinderSort::gain}}, false}};
    for (const Case &c : cases) {
        page->state()._setQueue(c.queue);
        sheet = openMenu(page);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(rowKeys(sheet),
            (QStringList {u"rename"_s, u"newgroup"_s, u"merge"_s, u"export"_s, u"sell"_s, u"import"_s, u"share"_s,
                u"shared"_s, u"cost"_s, u"delete"_s}));
        auto *note = sheet->findChild<QLabel *>(u"stack-switch-note"_s);
        EXPECT_EQ(note != nullptr, c.note) << c.queue.front().token().toStdString();
        if (note) {
            EXPECT_EQ(note->text(), u"Set and Rarity sorts always show each print."_s);
        }
        if (c.queue.front().sort == BinderSort::set_)
            shot(u"binder-menu-own"_s);
        tapBarrier(sheet);
        topLayer(0);
    }

    // The switch in the menu changes the binder's stacking and saves it.
    ASSERT_EQ(binder->stackMode(), BinderStackMode::name);
    sheet = openMenu(page);
    ASSERT_NE(sheet, nullptr);
    press(sheet, u"stack-switch"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto onDisk = reread(binder->id());
            return onDisk && onDisk->stackMode() == BinderStackMode::print;
        },
        3000));
    tapBarrier(KitModal::topOn(app.get()));
    topLayer(0);

    // "New group" makes a group in the binder, and the file has it.
    ASSERT_TRUE(binder->groups().empty());
    KitModal *menu = openMenu(page);
    ASSERT_NE(menu, nullptr);
    press(menu, u"binder-menu-newgroup"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto onDisk = reread(binder->id());
            return onDisk && onDisk->groups().size() == 1u;
        },
        3000));
    EXPECT_EQ(binder->groups().size(), 1u);
}

// Two windows in one process, as a run of several cases has them: the first ends on a save that is
// still under way, so its store's teardown must wait for it, and the second window builds and saves
// over a fresh store without the old save resuming into freed memory.
TEST_F(BinderMenusShellTest, ASaveUnderWayWhenTheWindowGoesEndsBeforeItsStoreAndTheNextWindowBuilds)
{
    const auto newGroupOnDisk = [this](const std::shared_ptr<Binder> &binder) {
        BinderScreen *page = openInPane(binder);
        ASSERT_NE(page, nullptr);
        press(openMenu(page), u"binder-menu-newgroup"_s);
        ASSERT_TRUE(test::waitUntilQt(
            [&] {
                auto onDisk = reread(binder->id());
                return onDisk && onDisk->groups().size() == 1u;
            },
            3000));
    };
    newGroupOnDisk(binderWith(u"First"_s, {opt()}));
    const int savedBefore = saves;
    // Not awaited, as a flow of the window's leaves it: whatever else is in flight ends before it.
    QCoro::Task<bool> saving = store->save();
    ASSERT_FALSE(saving.isReady());
    TearDown();
    EXPECT_TRUE(saving.isReady());
    EXPECT_GT(saves, savedBefore);

    SetUp();
    newGroupOnDisk(binderWith(u"Second"_s, {opt()}));
}

TEST_F(BinderMenusShellTest, RenameAndPurchaseCostReachTheBinderFile)
{
    auto binder = binderWith(u"Trades"_s, {opt()});
    BinderScreen *page = openInPane(binder);
    ASSERT_NE(page, nullptr);

    // A name with blanks around it is kept without them.
    KitModal *dialog = choose(page, u"rename"_s);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), u"rename-binder-dialog"_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"rename-binder-title"_s)->text(), u"Rename binder"_s);
    auto *field = dialog->findChild<QLineEdit *>(u"rename-binder-field"_s);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), u"Trades"_s);
    EXPECT_EQ(field->window()->focusWidget(), field);
    field->setText(u"  Big Trades  "_s);
    shot(u"binder-rename-dialog"_s);
    // Enter in the field does not answer: only the buttons close the dialog.
    QTest::keyClick(field, Qt::Key_Return);
    // A key is handled as it is sent: what it left for the loop is all there is.
    test::landPosted();
    EXPECT_EQ(KitModal::topOn(app.get()), dialog);
    const int savesBeforeRename = saves;
    press(dialog, u"rename-binder-save"_s);
    topLayer(0);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto onDisk = reread(binder->id());
            return onDisk && onDisk->name() == u"Big Trades"_s;
        },
        3000));
    EXPECT_EQ(binder->name(), u"Big Trades"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto *name = page->findChild<QLabel *>(u"binder-page-name"_s);
            return name && name->text() == u"Big Trades"_s;
        },
        3000));
    // The list beside the pane follows at once, without waiting for its watch.
    EXPECT_TRUE(listShows(u"binder-card-name-"_s + binder->id(), u"Big Trades"_s));

    // A blank name and Cancel change nothing and save nothing.
    ASSERT_TRUE(test::waitUntilQt([&] { return saves > savesBeforeRename; }, 5000)) << "the rename's save ended";
    for (const QString &how : {u"blank"_s, u"cancel"_s}) {
        const int before = saves;
        dialog = choose(page, u"rename"_s);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit *>(u"rename-binder-field"_s)->setText(how == u"blank"_s ? u"   "_s : u"Other"_s);
        press(dialog, how == u"blank"_s ? u"rename-binder-save"_s : u"rename-binder-cancel"_s);
        topLayer(0);
        // The sheet's answer reaches the flow at the next turn, and a save it asked for then would end
        // before the test's own (saves run one after another).
        ASSERT_TRUE(test::waitForNextTurn());
        ASSERT_TRUE(test::run(store->save()));
        EXPECT_EQ(saves, before + 1) << how.toStdString();
        EXPECT_EQ(binder->name(), u"Big Trades"_s) << how.toStdString();
        EXPECT_EQ(reread(binder->id())->name(), u"Big Trades"_s) << how.toStdString();
    }

    // The purchase cost: "1,234.5" with Enter stores 1234.5.
    dialog = choose(page, u"cost"_s);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"purchase-cost-title"_s)->text(), u"Purchase cost"_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"purchase-cost-text"_s)->text(),
        u"What these cards cost to buy. The binder shows its return -- the sold prices less this. Leave it empty to remove it."_s);
    TdKicker *kicker = nullptr;
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        if (auto *k = dynamic_cast<TdKicker *>(w))
            kicker = k;
    }
    ASSERT_NE(kicker, nullptr);
    EXPECT_EQ(kicker->shownText(), u"BULK PRICE"_s);
    auto *cost = dialog->findChild<QLineEdit *>(u"purchase-cost-field"_s);
    ASSERT_NE(cost, nullptr);
    EXPECT_EQ(cost->window()->focusWidget(), cost);
    EXPECT_EQ(cost->text(), QString());
    QTest::keyClicks(cost, u"1,234.5"_s);
    shot(u"binder-cost-dialog"_s);
    QTest::keyClick(cost, Qt::Key_Return);
    topLayer(0);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto onDisk = reread(binder->id());
            return onDisk && onDisk->cost() == std::optional<double>(1234.5);
        },
        3000));
    EXPECT_TRUE(listShows(u"binder-cost-line-"_s + binder->id(), u"Cost $1234.50"_s));

    // A text that is not money keeps the dialog open and says so; Cancel then keeps the cost.
    dialog = choose(page, u"cost"_s);
    ASSERT_NE(dialog, nullptr);
    cost = dialog->findChild<QLineEdit *>(u"purchase-cost-field"_s);
    EXPECT_EQ(cost->text(), u"1234.50"_s);
    cost->setText(u"1.2.3"_s);
    press(dialog, u"purchase-cost-save"_s);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !dialog->findChild<QLabel *>(u"purchase-cost-field-refused"_s)->isHidden(); }, 5000));
    EXPECT_EQ(KitModal::topOn(app.get()), dialog);
    EXPECT_FALSE(dialog->findChild<QLabel *>(u"purchase-cost-field-refused"_s)->isHidden());
    press(dialog, u"purchase-cost-cancel"_s);
    topLayer(0);
    // The sheet's answer reaches the flow at the next turn, and a save it asked for then would end
    // before the test's own (saves run one after another).
    ASSERT_TRUE(test::waitForNextTurn());
    ASSERT_TRUE(test::run(store->save()));
    EXPECT_EQ(binder->cost(), std::optional<double>(1234.5));

    // An empty field clears the cost and saves.
    dialog = choose(page, u"cost"_s);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit *>(u"purchase-cost-field"_s)->clear();
    press(dialog, u"purchase-cost-save"_s);
    topLayer(0);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto onDisk = reread(binder->id());
            return onDisk && !onDisk->cost().has_value();
        },
        3000));
    EXPECT_FALSE(binder->cost().has_value());
}

TEST_F(BinderMenusShellTest, DeleteAsksFirstThenRemovesSavesAndClosesThePane)
{
    auto binder = binderWith(u"Trades"_s, {opt(3)});
    auto other = binderWith(u"Main"_s, {});
    BinderScreen *page = openInPane(binder);
    ASSERT_NE(page, nullptr);

    // "Keep it": the binder and the page stay.
    KitModal *question = choose(page, u"delete"_s);
    ASSERT_NE(question, nullptr);
    EXPECT_NE(question->findChild<QWidget *>(u"delete-binder-text"_s), nullptr);
    press(question, u"delete-binder-keep"_s);
    topLayer(0);
    // The sheet's answer reaches the flow at the next turn, and a save it asked for then would end
    // before the test's own (saves run one after another).
    ASSERT_TRUE(test::waitForNextTurn());
    ASSERT_TRUE(test::run(store->save()));
    EXPECT_TRUE(store->holds(binder));
    EXPECT_EQ(tab->panePage(), page);
    EXPECT_FALSE(page->state().leaving());

    // "Delete": gone from the store and its files, and the pane closes.
    const QPointer<BinderScreen> shown(page);
    question = choose(page, u"delete"_s);
    ASSERT_NE(question, nullptr);
    press(question, u"delete-binder-confirm"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return tab->panePage() == nullptr; }, 3000));
    EXPECT_FALSE(store->holds(binder));
    EXPECT_EQ(reread(binder->id()), nullptr);
    EXPECT_NE(reread(other->id()), nullptr);
    EXPECT_TRUE(test::waitUntilQt([&] { return !shown; }, 3000));

    // A binder deleted elsewhere while its menu is open: its page closes and the row chosen then does
    // nothing.
    tapCard(*tab, other);
    ASSERT_TRUE(test::waitUntilQt([&] { return tab->panePage() && tab->panePage()->binder() == other; }, 3000));
    KitModal *sheet = openMenu(tab->panePage());
    ASSERT_NE(sheet, nullptr);
    store->remove(other);
    store->_mergeChanged();
    ASSERT_TRUE(test::waitUntilQt([&] { return tab->panePage() == nullptr; }, 3000));
    if (KitModal::topOn(app.get()) == sheet)
        press(sheet, u"binder-menu-rename"_s);
    topLayer(0);
    // The sheet's answer reaches the flow at the next turn, and a rename dialog would open right then.
    ASSERT_TRUE(test::waitForNextTurn());
    EXPECT_EQ(KitModal::topOn(app.get()), nullptr) << "no rename dialog for a binder that is gone";
}

TEST_F(BinderMenusShellTest, AMergeFromThePaneOpensTheReceiverAndARefusedOrCancelledOneKeepsThePage)
{
    auto binder = binderWith(u"Trades"_s, {opt(2)});
    auto receiver = binderWith(u"Main"_s, {});
    BinderScreen *page = openInPane(binder);
    ASSERT_NE(page, nullptr);

    for (const QString &how : {u"cancel"_s, u"no"_s, u"refused"_s}) {
        if (how == u"refused"_s) {
            // The binder is shared: the merge is refused before anything is asked.
            const QString id = binder->id();
            page->mergeServices.myShares = [id] { return menuSharesOf(id); };
        }
        KitModal *picker = choose(page, u"merge"_s);
        ASSERT_NE(picker, nullptr) << how.toStdString();
        if (how == u"cancel"_s) {
            press(picker, u"merge-with-cancel"_s);
        } else if (how == u"refused"_s) {
            press(picker, u"merge-with-"_s + receiver->id());
            ASSERT_TRUE(test::waitUntilQt(
                [&] {
                    return theme::currentToast()
                        && theme::currentToast()->spec().text.startsWith(u"Can't merge: Trades is shared"_s);
                },
                3000));
            page->mergeServices.myShares = menuNoShares;
        } else {
            press(picker, u"merge-with-"_s + receiver->id());
            KitModal *ask = topLayer(1);
            ASSERT_NE(ask, nullptr);
            ASSERT_TRUE(test::waitUntilQt(
                [&] { return KitModal::topOn(app.get())->findChild<QWidget *>(u"merge-no"_s); }, 3000));
            EXPECT_TRUE(page->state().leaving()) << "the page does not close itself while its menu merges";
            press(KitModal::topOn(app.get()), u"merge-no"_s);
        }
        topLayer(0);
        // The sheet's answer reaches the flow at the next turn, and a save it asked for then would end
        // before the test's own (saves run one after another).
        ASSERT_TRUE(test::waitForNextTurn());
        ASSERT_TRUE(test::run(store->save()));
        EXPECT_EQ(tab->panePage(), page) << how.toStdString();
        EXPECT_FALSE(page->state().leaving()) << how.toStdString();
        EXPECT_TRUE(store->holds(binder)) << how.toStdString();
    }

    KitModal *picker = choose(page, u"merge"_s);
    ASSERT_NE(picker, nullptr);
    press(picker, u"merge-with-"_s + receiver->id());
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return KitModal::topOn(app.get()) && KitModal::topOn(app.get())->findChild<QWidget *>(u"merge-yes"_s); },
        3000));
    // The tab's once-a-second pane watch fires while the merge is saving: the source is out of the store
    // by then, and the pane must still go to the receiver once the merge ends.
    bool ticked = false;
    const qint64 watch = store->addMergeListener([&] {
        if (ticked || store->holds(binder))
            return;
        ticked = true;
        tab->state()._paneTick();
    });
    press(KitModal::topOn(app.get()), u"merge-yes"_s);
    const bool opened
        = test::waitUntilQt([&] { return tab->panePage() && tab->panePage()->binder() == receiver; }, 3000);
    store->removeMergeListener(watch);
    EXPECT_TRUE(ticked);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(store->holds(binder));
    EXPECT_EQ(reread(binder->id()), nullptr);
    auto onDisk = reread(receiver->id());
    ASSERT_NE(onDisk, nullptr);
    EXPECT_EQ(onDisk->cardCount(), 2);
}

TEST_F(BinderMenusShellTest, AMergeFromAFullPageOpensTheReceiverNext)
{
    auto binder = binderWith(u"Trades"_s, {opt(2)});
    auto receiver = binderWith(u"Main"_s, {});
    tab = startTab(900, 760);
    ASSERT_NE(tab, nullptr);
    tapCard(*tab, binder);
    BinderScreen *page = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            page = app->findChild<BinderScreen *>(u"binder-page"_s);
            return page && page->isVisible();
        },
        3000));
    EXPECT_EQ(tab->panePage(), nullptr);
    KitModal *picker = choose(page, u"merge"_s);
    ASSERT_NE(picker, nullptr);
    press(picker, u"merge-with-"_s + receiver->id());
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return KitModal::topOn(app.get()) && KitModal::topOn(app.get())->findChild<QWidget *>(u"merge-yes"_s); },
        3000));
    press(KitModal::topOn(app.get()), u"merge-yes"_s);
    // The page leaves with the receiver, and the tab shows the receiver's page next.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            for (BinderScreen *p : app->findChildren<BinderScreen *>(u"binder-page"_s)) {
                if (p->binder() == receiver && p->isVisible())
                    return true;
            }
            return false;
        },
        3000));
    EXPECT_FALSE(store->holds(binder));
    auto onDisk = reread(receiver->id());
    ASSERT_NE(onDisk, nullptr);
    EXPECT_EQ(onDisk->cardCount(), 2);
}

TEST_F(BinderMenusShellTest, AFollowedCopysMenuRemovesItFromThisPcAfterAsking)
{
    SharedWithMeStore::Config config;
    config.dataDir = dataDir;
    SharedWithMeStore shares(config);
    SharedCopy copy;
    copy.code = u"ABCDEFGH"_s;
    copy.name = u"Friend's <b>binder</b>"_s;
    copy.rows = std::make_shared<const std::vector<SharedRow>>(std::vector<SharedRow> {SharedRow {.id = u"opt"_s,
        .set = u"dmu"_s,
        .setName = u"Dominaria United"_s,
        .cn = u"60"_s,
        .name = u"Opt"_s,
        .qty = 2,
        .price = 0.25}});
    const std::optional<QString> folder = test::run(shares.dir());
    ASSERT_TRUE(folder.has_value());
    const QString file = *folder + u"/ABCDEFGH.json"_s;
    ASSERT_TRUE(test::writeAll(file, QByteArray::fromStdString(copy.toJson().dump())));
    test::run(shares.load());
    ASSERT_NE(shares.byCode(u"ABCDEFGH"_s), nullptr);

    tab = startTab(1360, 760);
    ASSERT_NE(tab, nullptr);
    auto *page = new BinderScreen(*store, shares.byCode(u"ABCDEFGH"_s)->toBinder(), false, {}, {}, app.get());
    page->followed = &shares;
    const QPointer<BinderScreen> shown(page);
    bool closed = false;
    QCoro::connect(screen_over_window::showUntilClosed(shown), app.get(), [&] { closed = true; });
    ASSERT_TRUE(test::waitUntilQt([&] { return page->isVisible(); }, 3000));
    // A store change elsewhere does not close a followed copy's page.
    store->_mergeChanged();
    // The store's listeners run as it tells them: what they left for the loop is all there is.
    test::landPosted();
    ASSERT_FALSE(closed);

    KitModal *sheet = openMenu(page);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(rowKeys(sheet), (QStringList {u"add"_s, u"export"_s, u"delete"_s}));
    EXPECT_EQ(sheet->findChild<QWidget *>(u"stack-switch"_s), nullptr);
    shot(u"binder-menu-shared"_s);
    press(sheet, u"binder-menu-delete"_s);
    KitModal *confirm = topLayer(1);
    ASSERT_NE(confirm, nullptr);
    QStringList texts;
    for (QLabel *label : confirm->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"Remove this shared binder?"_s)) << texts.join(u" | "_s).toStdString();
    EXPECT_TRUE(
        texts.contains(u"This leaves this PC. The share itself stays the sharer's — nothing changes for them."_s));
    EXPECT_EQ(confirm->findChild<QAbstractButton *>(u"confirm-action"_s)->text(), u"Remove"_s);
    shot(u"binder-remove-shared-question"_s);
    // Cancel: still followed, the page stays.
    press(confirm, u"confirm-cancel"_s);
    topLayer(0);
    // The flow ends in no event of its own when it does nothing: a time it would have acted in.
    QTest::qWait(50);
    EXPECT_FALSE(closed);
    EXPECT_NE(shares.byCode(u"ABCDEFGH"_s), nullptr);

    sheet = openMenu(page);
    ASSERT_NE(sheet, nullptr);
    press(sheet, u"binder-menu-delete"_s);
    confirm = topLayer(1);
    ASSERT_NE(confirm, nullptr);
    press(confirm, u"confirm-action"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return closed; }, 3000));
    EXPECT_EQ(shares.byCode(u"ABCDEFGH"_s), nullptr);
    EXPECT_FALSE(QFile::exists(file));
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
