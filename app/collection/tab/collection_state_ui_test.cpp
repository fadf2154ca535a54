// The Collection tab's and the binder page's logic over a real store on a temporary folder: the head's
// texts, the search, the pane's opening, watching and closing, the create and delete flows with their
// refusals, the binder cards' lines, and the binder page's search, columns and card size.
#include "app/collection/page/binder_dialogs.h"
#include "app/collection/page/binder_screen.h"
#include "app/collection/tab/collection_screen.h"
#include "app/collection/tab/collection_views.h"

#include "app/binders/store/binder_store_fixture.h"
#include "app/scan_screen/desk_columns/desktop_layout.h"
#include "app/scan_screen/sheets/filing_create_binder.h"
#include "app/shell/coach/coach_marks_model.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/shell/desktop/desktop_files.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/tandrel_shell.h"
#include "tests/support/turn_wait.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::card;

QCoro::Task<std::optional<QString>> answer(QString folder)
{
    co_return folder;
}

QString textOf(QWidget *root, const QString &key)
{
    auto *label = root->findChild<QLabel *>(key);
    return label ? label->text() : u"<no "_s + key + u">"_s;
}

class CollectionStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TANDREL_DATA", data.path().toUtf8());
        qunsetenv("TANDREL_IMPORT");
        test::captureLog(log);
        BinderPrices::resetForTest();
        *folder = data.path();
        store = std::make_unique<BinderStore>(dataDir());
        ASSERT_TRUE(test::run(store->load()));
        collection_screen::setGamesPresentCheck(
            []() -> QCoro::Task<QSet<QString>> { co_return QSet<QString> {u"mtg"_s}; });
        root.resize(1280, 800);
    }
    void TearDown() override
    {
        screen.reset();
        theme::tdToastDismiss();
        DesktopBackKeys::paneBackHook() = {};
        collection_screen::setGamesPresentCheck({});
        BinderPrices::resetForTest();
        test::stopCapturingLog();
        qunsetenv("TANDREL_DATA");
    }
    CollectionScreen &open(int width = 1280)
    {
        root.resize(width, 800);
        screen = std::make_unique<CollectionScreen>(*store, &root);
        screen->resize(width, 800);
        root.show();
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&root));
        screen->resize(width, 800);
        return *screen;
    }
    void use(BinderList list) { store->_setBinders(std::move(list)); }
    // Drops the binder on the trash and answers the question with "Delete"; `meanwhile` runs while
    // the question is open. True when the flow ended.
    bool deleteConfirmed(
        CollectionScreen &tab, const std::shared_ptr<Binder> &binder, const std::function<void()> &meanwhile = {})
    {
        bool done = false;
        QCoro::connect(tab.state()._trashDropped(binder), &tab, [&] { done = true; });
        KitModal *ask = waitModal();
        if (!ask)
            return false;
        if (meanwhile)
            meanwhile();
        ask->findChild<QAbstractButton *>(u"delete-binder-confirm"_s)->click();
        return test::waitUntilQt([&] { return done; }, 5000);
    }
    // The coach step's "Skip" button.
    void skipCoach()
    {
        for (QAbstractButton *b : root.findChildren<QAbstractButton *>()) {
            if (b->text() == u"Skip"_s && b->isVisible()) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no Skip button";
    }
    KitModal *waitModal()
    {
        KitModal *top = nullptr;
        test::waitUntilQt([&] { return (top = KitModal::topOn(&root)) != nullptr; }, 3000);
        return top;
    }

    test::TempDir data;
    // Where the stores read and write; a test may move it.
    std::shared_ptr<QString> folder = std::make_shared<QString>();
    BinderStore::DataDir dataDir() const
    {
        // Not a coroutine lambda: GCC 12 destroys such a lambda's captures when its coroutine ends.
        return [dir = folder] { return answer(*dir); };
    }
    QStringList log;
    std::unique_ptr<BinderStore> store;
    QWidget root;
    std::unique_ptr<CollectionScreen> screen;
};

TEST_F(CollectionStateTest, TheHeadCountsTheWholeCollection)
{
    const struct {
        const char *what;
        std::vector<std::vector<test::RowSpec>> binders;
        QString value;
        bool badge;
        QString counts;
    } cases[] = {
        {"nothing", {}, u"$0.00"_s, false, u"0 cards  ·  0 binders"_s},
        {"one copy", {{card(u"a"_s).at(2.5)}}, u"$2.50"_s, true, u"1 card  ·  1 binder"_s},
        {"all unpriced", {{card(u"a"_s)}, {card(u"b"_s).copies(3)}}, u"—"_s, false, u"4 cards  ·  2 binders"_s},
        {"mixed", {{card(u"a"_s).at(10.0), card(u"b"_s)}, {card(u"c"_s).at(1.2).copies(2)}}, u"$12.40+"_s, true,
            u"4 cards  ·  2 binders"_s},
    };
    for (const auto &c : cases) {
        BinderList list;
        int n = 0;
        for (const auto &rows : c.binders)
            list.push_back(test::binderOf(u"b"_s + QString::number(n++), rows));
        use(list);
        const CollectionHead head = open().state().head();
        EXPECT_EQ(textOf(screen.get(), u"collection-value"_s), c.value) << c.what;
        EXPECT_EQ(screen->findChild<QWidget *>(u"collection-source-badge"_s) != nullptr, c.badge) << c.what;
        EXPECT_EQ(head.value, c.value) << c.what;
        EXPECT_EQ(head.badge, c.badge) << c.what;
        EXPECT_EQ(head.counts, c.counts) << c.what;
    }
}

TEST_F(CollectionStateTest, AShownHeadKeepsItsFiguresUntilEveryBinderIsValuedAgain)
{
    auto a = test::binderOf(u"a"_s, {card(u"1"_s).at(1.0)});
    auto b = test::binderOf(u"b"_s, {card(u"2"_s).at(2.0)});
    auto c = test::binderOf(u"c"_s, {card(u"3"_s).at(3.0)});
    use({a, b, c});
    CollectionScreen &tab = open(1280);
    EXPECT_EQ(textOf(&tab, u"collection-value"_s), u"$6.00"_s);
    // One binder valued a turn, as when the whole collection is valued again.
    tab._setHeadSliceMs(0);
    c->add(test::rowOf(card(u"4"_s).at(4.0)));
    tab.rebuild();
    EXPECT_TRUE(tab._headPending());
    EXPECT_EQ(textOf(&tab, u"collection-value"_s), u"$6.00"_s) << "the figures shown stay until all are valued";
    EXPECT_EQ(textOf(&tab, u"binder-card-value-c"_s), u"$7.00"_s) << "the cards do not wait";

    // A binder removed while the turns run: the head sums the store as it is when they end.
    use({a, c});
    tab.rebuild();
    ASSERT_TRUE(test::waitUntilQt([&] { return !tab._headPending(); }, 3000));
    EXPECT_EQ(textOf(&tab, u"collection-value"_s), u"$8.00"_s);
    EXPECT_EQ(textOf(&tab, u"collection-counts"_s), u"3 cards  ·  2 binders"_s);

    // The tab closed while they run: nothing is left to run after it.
    a->add(test::rowOf(card(u"5"_s).at(5.0)));
    tab.rebuild();
    ASSERT_TRUE(tab._headPending());
    screen.reset();
    // The head's turns run on a 0 ms timer: the next one would have come by now.
    ASSERT_TRUE(test::waitForNextTurn());
    EXPECT_EQ(a->value(), 6.0);
}

TEST_F(CollectionStateTest, SearchFiltersNamesOnEveryKeyAndBlanksKeepTheList)
{
    auto trade = test::binderOf(u"t"_s);
    trade->setName(u"Trade binder"_s);
    auto bulk = test::binderOf(u"k"_s);
    bulk->setName(u"Bulk box"_s);
    use({trade, bulk});
    CollectionScreen::openCollector() = [](QWidget *, BinderStore &) {};
    CollectionScreen &tab = open();
    _CollectionScreenState &s = tab.state();
    auto *field = tab.findChild<QLineEdit *>(u"binder-search"_s);
    ASSERT_NE(field, nullptr);

    QTest::keyClicks(field, u"tr"_s);
    EXPECT_EQ(s.query(), u"tr"_s);
    EXPECT_EQ(s.shownBinders(), (BinderList {trade}));
    EXPECT_NE(tab.findChild<QWidget *>(u"binder-card-t"_s), nullptr);
    EXPECT_EQ(tab.findChild<QWidget *>(u"binder-card-k"_s), nullptr);
    EXPECT_EQ(tab.findChild<QWidget *>(u"collector-tile"_s), nullptr) << "no collector tile while searching";

    field->setText(u"  zz  "_s);
    EXPECT_EQ(textOf(&tab, u"binder-search-none"_s), u"No binder name matches \"zz\"."_s);

    field->setText(u"   "_s);
    EXPECT_FALSE(s.searching());
    EXPECT_EQ(s.shownBinders().size(), 2u);
    EXPECT_NE(tab.findChild<QWidget *>(u"collector-tile"_s), nullptr);
    EXPECT_TRUE(tab.findChild<QWidget *>(u"binder-search-clear"_s)->isVisibleTo(&tab)) << "blanks are still text";
    CollectionScreen::openCollector() = {};
}

TEST_F(CollectionStateTest, ThePaneOpensBesideTheListWatchesTheStoreAndClosesOnBackOrNarrowing)
{
    auto a = test::binderOf(u"a"_s, {card(u"1"_s).at(1.0)});
    auto b = test::binderOf(u"b"_s);
    use({a, b});
    CollectionScreen &tab = open(2000);
    _CollectionScreenState &s = tab.state();
    ASSERT_TRUE(s.wide());
    EXPECT_EQ(tab.listColumn()->width(), 440);
    EXPECT_TRUE(tab.findChild<QWidget *>(u"pane-empty"_s)->isVisible());

    test::run(s._openBinder(a));
    EXPECT_EQ(s.paneBinder(), a);
    EXPECT_TRUE(s.paneWatchRunning());
    ASSERT_NE(tab.panePage(), nullptr);
    EXPECT_EQ(tab.panePage()->objectName(), u"pane-a-null"_s);
    EXPECT_TRUE(tab.panePage()->inPane());
    ASSERT_TRUE(DesktopBackKeys::paneBackHook());

    // A rename shows in the list at the next tick.
    a->setName(u"Renamed"_s);
    a->_bumpStoreOps();
    ASSERT_TRUE(b->add(test::rowOf(card(u"x"_s))));
    s._paneTick();
    EXPECT_EQ(textOf(&tab, u"binder-card-name-a"_s), u"Renamed"_s);

    // Back: a page pushed in the pane pops first, then the pane closes.
    auto *extra = new QWidget;
    tab.paneStack()->addWidget(extra);
    EXPECT_TRUE(DesktopBackKeys::paneBackHook()());
    EXPECT_EQ(tab.paneStack()->count(), 1);
    EXPECT_TRUE(DesktopBackKeys::paneBackHook()());
    EXPECT_EQ(s.paneBinder(), nullptr);
    EXPECT_FALSE(s.paneWatchRunning());
    EXPECT_FALSE(DesktopBackKeys::paneBackHook());

    // Deleted elsewhere: the watch closes the pane, but not under a page whose own merge or delete is
    // still running its store steps; once that flow has ended, the next tick closes it.
    test::run(s._openBinder(b));
    store->remove(b);
    ASSERT_NE(tab.panePage(), nullptr);
    tab.panePage()->state().setLeaving(true);
    s._paneTick();
    EXPECT_EQ(s.paneBinder(), b);
    ASSERT_NE(tab.panePage(), nullptr);
    tab.panePage()->state().setLeaving(false);
    s._paneTick();
    EXPECT_EQ(s.paneBinder(), nullptr);

    // Narrowing closes the pane after the frame; the binder is not reopened as a page.
    test::run(s._openBinder(a));
    tab.resize(1099, 800);
    EXPECT_FALSE(s.wide());
    EXPECT_TRUE(test::waitUntilQt([&] { return !s.paneBinder(); }, 2000));
    EXPECT_TRUE(tab.findChild<QWidget *>(u"collection-pane"_s)->isHidden());
    EXPECT_EQ(root.findChild<QWidget *>(u"binder-page"_s), nullptr);
}

TEST_F(CollectionStateTest, ThePanesPageComesAfterTheListAndOnlyForTheNewestOpen)
{
    auto a = test::binderOf(u"a"_s, {card(u"1"_s).at(1.0)});
    auto b = test::binderOf(u"b"_s);
    use({a, b});
    CollectionScreen &tab = open(2000);
    _CollectionScreenState &s = tab.state();
    const auto pageName = [&] { return tab.panePage() ? tab.panePage()->objectName() : QString(); };
    const auto pageShown = [&] { return tab.panePage() && tab.panePage()->isVisible(); };
    const auto pages = [&] {
        int n = 0;
        for (QWidget *w : tab.findChildren<QWidget *>())
            n += dynamic_cast<BinderScreen *>(w) != nullptr;
        return n;
    };

    // The list first: the card shows open while the pane still shows what it did.
    bool opened = false;
    QCoro::connect(s._openBinder(a), &tab, [&] { opened = true; });
    EXPECT_EQ(s.paneBinder(), a);
    EXPECT_EQ(tab.panePage(), nullptr);
    EXPECT_TRUE(tab.findChild<QWidget *>(u"pane-empty"_s)->isVisible());
    ASSERT_TRUE(test::waitUntilQt([&] { return opened; }, 3000));
    EXPECT_EQ(pageName(), u"pane-a-null"_s);
    EXPECT_TRUE(pageShown());
    EXPECT_FALSE(tab.findChild<QWidget *>(u"pane-empty"_s)->isVisible());

    // Another binder opened twice over before its page comes: a's page shows until b's, once.
    const QPointer<QWidget> first = tab.panePage();
    int done = 0;
    QCoro::connect(s._openBinder(a), &tab, [&] { ++done; });
    QCoro::connect(s._openBinder(b), &tab, [&] { ++done; });
    EXPECT_EQ(tab.panePage(), first.data());
    ASSERT_TRUE(test::waitUntilQt([&] { return done == 2; }, 3000));
    EXPECT_EQ(pageName(), u"pane-b-null"_s);
    EXPECT_TRUE(pageShown());
    EXPECT_TRUE(test::waitUntilQt([&] { return !first; }, 3000)) << "a's page goes once b's shows";
    EXPECT_EQ(pages(), 1);

    // A watch tick while the new page is still hidden shows it at once.
    QCoro::connect(s._openBinder(a), &tab, [] {});
    ASSERT_TRUE(test::waitUntilQt([&] { return pageName() == u"pane-a-null"_s; }, 3000));
    s._paneTick();
    tab.rebuild();
    EXPECT_TRUE(pageShown());

    // Closed before its page comes: no page is made and the pane is empty.
    done = 0;
    QCoro::connect(s._openBinder(b), &tab, [&] { ++done; });
    s._closePane();
    ASSERT_TRUE(test::waitUntilQt([&] { return done == 1; }, 3000));
    test::landPosted();
    EXPECT_EQ(tab.panePage(), nullptr);
    EXPECT_EQ(pages(), 0);
    EXPECT_TRUE(tab.findChild<QWidget *>(u"pane-empty"_s)->isVisible());

    // The tab closed before: nothing runs after it.
    QCoro::connect(s._openBinder(a), &tab, [] {});
    screen.reset();
    // Its page would be made in the next turn and shown in the one after.
    ASSERT_TRUE(test::waitForNextTurn());
    ASSERT_TRUE(test::waitForNextTurn());
}

TEST_F(CollectionStateTest, TheListColumnWidthFollowsTheWindow)
{
    use({test::binderOf(u"a"_s)});
    const struct {
        int width;
        int list;
    } cases[] = {{1100, 440}, {2000, 440}, {2800, 560}, {3500, 640}};
    for (const auto &c : cases) {
        CollectionScreen &tab = open(c.width);
        ASSERT_TRUE(tab.state().wide()) << c.width;
        EXPECT_EQ(tab.listColumn()->width(), c.list) << c.width;
    }
    CollectionScreen &narrow = open(1099);
    EXPECT_FALSE(narrow.state().wide());
    EXPECT_TRUE(narrow.findChild<QWidget *>(u"collection-pane"_s)->isHidden());
}

TEST_F(CollectionStateTest, CreateNamesTheBinderAddsItLastSavesAndOpensItWithItsAddSheet)
{
    use({test::binderOf(u"a"_s), test::binderOf(u"b"_s), test::binderOf(u"c"_s)});
    ASSERT_TRUE(test::run(store->save()));
    CollectionScreen &tab = open(1280);
    bool done = false;
    QCoro::connect(tab.state()._createAndOpen(), &tab, [&] { done = true; });
    KitModal *games = waitModal();
    ASSERT_NE(games, nullptr);
    // The check ended: only Magic is here.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto *mark = games->findChild<QLabel *>(u"binderGameMissing:lorcana"_s);
            return mark && mark->isVisibleTo(games);
        },
        3000));
    EXPECT_FALSE(games->findChild<QLabel *>(u"binderGameMissing:mtg"_s)->isVisibleTo(games));
    EXPECT_EQ(textOf(games, u"binderGameMissing:fab"_s), u"Not downloaded"_s);
    QTest::mouseClick(games->findChild<QWidget *>(u"binderGame:fab"_s), Qt::LeftButton);
    KitModal *name = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            name = KitModal::topOn(&root);
            return name && name->findChild<QLabel *>(u"binderNameTitle"_s);
        },
        3000));
    EXPECT_EQ(textOf(name, u"binderNameTitle"_s), u"Name your Flesh & Blood binder"_s);
    name->findChild<QLineEdit *>(u"binderName"_s)->setText(u"   "_s);
    name->findChild<QAbstractButton *>(u"binderNameCreate"_s)->click();
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 5000));
    ASSERT_EQ(store->binders().size(), 4u);
    const auto made = store->binders().back();
    EXPECT_EQ(made->name(), u"Binder 4"_s);
    EXPECT_TRUE(made->id().startsWith(u"b"_s) && made->id().endsWith(u"-3"_s)) << made->id().toStdString();
    EXPECT_EQ(tab.state().paneBinder(), made);
    EXPECT_TRUE(tab.state().paneOpenAdd());
    BinderStore reread(dataDir());
    ASSERT_TRUE(test::run(reread.load()));
    EXPECT_EQ(reread.binders().size(), 4u) << "saved";
}

TEST_F(CollectionStateTest, CreateStoppedAnywhereMakesNothing)
{
    use({test::binderOf(u"a"_s)});
    CollectionScreen &tab = open(1280);
    // "Add a game" with the add-game step cancelled.
    collection_screen::setAddGameFlow([](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    bool done = false;
    QCoro::connect(tab.state()._createAndOpen(), &tab, [&] { done = true; });
    KitModal *games = waitModal();
    ASSERT_NE(games, nullptr);
    QTest::mouseClick(games->findChild<QWidget *>(u"binderGameAdd"_s), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    EXPECT_EQ(KitModal::topOn(&root), nullptr) << "no name dialog";
    // The game sheet dismissed.
    done = false;
    QCoro::connect(tab.state()._createAndOpen(), &tab, [&] { done = true; });
    games = waitModal();
    ASSERT_NE(games, nullptr);
    games->finish(std::nullopt);
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    EXPECT_EQ(store->binders().size(), 1u);
    EXPECT_EQ(tab.state().paneBinder(), nullptr);
    collection_screen::setAddGameFlow({});
}

TEST_F(CollectionStateTest, DeleteAsksWithTheCardCountAndKeepsOnNoOrATapOutside)
{
    const struct {
        qint64 count;
        QString text;
    } questions[] = {
        {1, u"This cannot be undone. Deleting this binder will remove these 1 card from your collection forever."_s},
        {12, u"This cannot be undone. Deleting this binder will remove these 12 cards from your collection forever."_s},
        {0, u"It's empty — nothing is lost."_s},
    };
    for (const auto &q : questions)
        EXPECT_EQ(collection_screen::deleteQuestionText(q.count), q.text);

    auto a = test::binderOf(u"a"_s, {card(u"1"_s).copies(12)});
    auto b = test::binderOf(u"b"_s);
    use({a, b});
    ASSERT_TRUE(test::run(store->save()));
    CollectionScreen &tab = open(1280);
    for (const char *how : {"keep", "outside"}) {
        bool done = false;
        QCoro::connect(tab.state()._trashDropped(a), &tab, [&] { done = true; });
        KitModal *ask = waitModal();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(textOf(ask, u"delete-binder-title"_s), u"Delete this binder?"_s);
        EXPECT_EQ(textOf(ask, u"delete-binder-text"_s), questions[1].text);
        if (QString::fromLatin1(how) == u"keep") {
            ask->findChild<QAbstractButton *>(u"delete-binder-keep"_s)->click();
        } else {
            // The panel takes its place at the layer's first paint.
            ASSERT_TRUE(test::waitUntilQt([&] { return ask->panel()->x() > 3; }, 3000));
            QTest::mouseClick(ask, Qt::LeftButton, {}, QPoint(3, 3));
        }
        ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000)) << how;
        EXPECT_EQ(store->binders(), (BinderList {a, b})) << how;
        ASSERT_TRUE(test::waitUntilQt([&] { return !KitModal::topOn(&root); }, 3000));
    }

    // Yes: removed, the pane on it closes at the next tick, and the store's file goes.
    test::run(tab.state()._openBinder(a));
    ASSERT_TRUE(deleteConfirmed(tab, a));
    EXPECT_EQ(store->binders(), (BinderList {b}));
    EXPECT_TRUE(test::waitUntilQt([&] { return !tab.state().paneBinder(); }, 2500)) << "closed within about 1 s";
    BinderStore reread(dataDir());
    ASSERT_TRUE(test::run(reread.load()));
    EXPECT_EQ(reread.binders().size(), 1u);

    // A binder that left the store while the question was open is not removed again (nor saved away).
    auto c = test::binderOf(u"c"_s);
    use({b, c});
    ASSERT_TRUE(deleteConfirmed(tab, c, [&] { store->remove(c); }));
    EXPECT_EQ(store->binders(), (BinderList {b}));
}

TEST_F(CollectionStateTest, AReorderMovesInTheStoreAndSaves)
{
    auto a = test::binderOf(u"a"_s);
    auto b = test::binderOf(u"b"_s);
    auto c = test::binderOf(u"c"_s);
    use({a, b, c});
    CollectionScreen &tab = open(1280);
    tab.state()._onReorder(2, 0);
    EXPECT_EQ(store->binders(), (BinderList {c, a, b}));
    // An index outside the list moves nothing; the target is clamped into it.
    tab.state()._onReorder(7, 0);
    tab.state()._onReorder(0, 9);
    EXPECT_EQ(store->binders(), (BinderList {a, b, c}));
    // The reorders' saves are chained: one more save ends after them.
    ASSERT_TRUE(test::run(store->save()));
    BinderStore reread(dataDir());
    ASSERT_TRUE(test::run(reread.load()));
    QStringList ids;
    for (const auto &r : reread.binders())
        ids << r->id();
    EXPECT_EQ(ids, (QStringList {u"a"_s, u"b"_s, u"c"_s}));
}

TEST_F(CollectionStateTest, ADeleteThatCannotBeSavedPutsTheBinderBackAndSaysSo)
{
    auto a = test::binderOf(u"a"_s);
    auto b = test::binderOf(u"b"_s);
    use({a, b});
    ASSERT_TRUE(test::run(store->save()));
    // From now on the data folder lies under a plain file: nothing can be written.
    ASSERT_TRUE(test::writeAll(data.path() + u"/blocked"_s, "x"));
    *folder = data.path() + u"/blocked"_s;
    CollectionScreen &tab = open(1280);
    ASSERT_TRUE(deleteConfirmed(tab, a));
    EXPECT_EQ(store->binders(), (BinderList {a, b})) << "back where it stood";
    ASSERT_NE(theme::currentToast(), nullptr);
    EXPECT_EQ(theme::currentToast()->spec().text, u"The binder could not be deleted, so it is kept."_s);
    EXPECT_TRUE(log.contains(u"collection: the binder \"Name a\" was not deleted (the save failed)"_s));
}

TEST_F(CollectionStateTest, TheBinderCardShowsItsCountValueAndReturnLines)
{
    auto lost = test::binderOf(u"lost"_s, {card(u"1"_s).at(1.0).soldFor({10.0, 20.0})});
    lost->setCost(40.0);
    auto even = test::binderOf(u"even"_s);
    even->setCost(0.0);
    auto sold = test::binderOf(u"sold"_s, {card(u"2"_s).soldFor({5.0, 2.5})});
    auto plain = test::binderOf(u"plain"_s, {card(u"3"_s).copies(2).at(3.0)});
    use({lost, even, sold, plain});
    CollectionScreen &tab = open(1280);
    const struct {
        QString id;
        QString roi;  // empty: no line
        QString cost;
        QString count;
        QString value;
    } cases[] = {
        {u"lost"_s, u"ROI -$10.00  (-25%)"_s, u"Cost $40.00"_s, u"1 card"_s, u"$1.00"_s},
        {u"even"_s, u"ROI +$0.00"_s, u"Cost $0.00"_s, u"0 cards"_s, u"$0.00"_s},
        {u"sold"_s, u"Sold $7.50"_s, QString(), u"1 card"_s, u"—"_s},
        {u"plain"_s, QString(), QString(), u"2 cards"_s, u"$6.00"_s},
    };
    for (const auto &c : cases) {
        const std::string id = c.id.toStdString();
        EXPECT_EQ(textOf(&tab, u"binder-card-count-"_s + c.id), c.count) << id;
        EXPECT_EQ(textOf(&tab, u"binder-card-value-"_s + c.id), c.value) << id;
        auto *roi = tab.findChild<QLabel *>(u"binder-roi-line-"_s + c.id);
        EXPECT_EQ(roi ? roi->text() : QString(), c.roi) << id;
        auto *cost = tab.findChild<QLabel *>(u"binder-cost-line-"_s + c.id);
        EXPECT_EQ(cost ? cost->text() : QString(), c.cost) << id;
        if (roi) {
            EXPECT_EQ(roi->palette().color(QPalette::WindowText), c.roi.contains(u'-') ? kit::kDanger : kit::kOk) << id;
        }
    }
}

TEST_F(CollectionStateTest, ARebuildKeepsTheCardsMadeAndShowsWhatChanged)
{
    auto alpha = test::binderOf(u"alpha"_s, {card(u"1"_s).at(1.0)});
    auto beta = test::binderOf(u"beta"_s, {card(u"2"_s).at(2.0)});
    auto gamma = test::binderOf(u"gamma"_s, {card(u"3"_s).at(3.0)});
    alpha->setName(u"Alpha"_s);
    beta->setName(u"Beta"_s);
    gamma->setName(u"Gamma"_s);
    use({alpha, beta, gamma});
    CollectionScreen &tab = open(1280);
    const auto cardOf
        = [&](const QString &id) { return QPointer<QWidget>(tab.findChild<QWidget *>(u"binder-card-"_s + id)); };
    const auto cardsNow = [&] { return std::vector {cardOf(u"alpha"_s), cardOf(u"beta"_s), cardOf(u"gamma"_s)}; };
    const std::vector<QPointer<QWidget>> before = cardsNow();
    for (const QPointer<QWidget> &c : before)
        ASSERT_TRUE(c);

    // Nothing changed: the same cards.
    tab.rebuild();
    EXPECT_EQ(cardsNow(), before);

    // A rename and a card added: those two show it, the third is the same card.
    beta->setName(u"Renamed"_s);
    gamma->add(test::rowOf(card(u"4"_s).copies(2).at(5.0)));
    tab.rebuild();
    EXPECT_EQ(cardOf(u"alpha"_s), before[0]);
    EXPECT_EQ(textOf(&tab, u"binder-card-name-beta"_s), u"Renamed"_s);
    EXPECT_EQ(tab.findChild<QWidget *>(u"binder-row-beta"_s)->accessibleName(), u"Renamed"_s);
    EXPECT_EQ(textOf(&tab, u"binder-card-count-gamma"_s), u"3 cards"_s);
    EXPECT_EQ(textOf(&tab, u"binder-card-value-gamma"_s), u"$13.00"_s);
    EXPECT_EQ(tab.findChildren<QWidget *>(u"binder-card-beta"_s).size(), 1);

    // A search hands a card on from one list to the next while it shows the same.
    tab.state().setQuery(u"a"_s);
    const QPointer<QWidget> searched = cardOf(u"alpha"_s);
    ASSERT_TRUE(searched);
    tab.state().setQuery(u"al"_s);
    EXPECT_EQ(cardOf(u"alpha"_s), searched);
    EXPECT_FALSE(cardOf(u"gamma"_s));
    alpha->setName(u"Alps"_s);
    tab.state().setQuery(u"al"_s);
    EXPECT_EQ(textOf(&tab, u"binder-card-name-alpha"_s), u"Alps"_s);

    // The store holds a new binder object under an old id: its card is new and opens that object.
    tab.state().setQuery(QString());
    auto reloaded = test::binderOf(u"alpha"_s, {card(u"1"_s).at(1.0)});
    reloaded->setName(u"Alpha again"_s);
    const QPointer<QWidget> old = cardOf(u"alpha"_s);
    use({reloaded, beta, gamma});
    tab.rebuild();
    EXPECT_FALSE(old);
    EXPECT_EQ(textOf(&tab, u"binder-card-name-alpha"_s), u"Alpha again"_s);
}

TEST_F(CollectionStateTest, TheRowsAreKeptAcrossSearchesAndStandInTheStoresOrder)
{
    auto alpha = test::binderOf(u"alpha"_s);
    auto beta = test::binderOf(u"beta"_s);
    auto gamma = test::binderOf(u"gamma"_s);
    auto delta = test::binderOf(u"delta"_s);
    alpha->setName(u"Alpha"_s);
    beta->setName(u"Beta"_s);
    gamma->setName(u"Gamma"_s);
    delta->setName(u"Delta"_s);
    use({alpha, beta, gamma, delta});
    CollectionScreen &tab = open(1280);
    const auto rowOf = [&](const QString &id) {
        return QPointer<BinderDragRow>(dynamic_cast<BinderDragRow *>(tab.findChild<QWidget *>(u"binder-row-"_s + id)));
    };
    const auto gripOf = [&](const QString &id) { return tab.findChild<QWidget *>(u"binder-drag-"_s + id); };
    const auto spoken = [](BinderDragRow *row) {
        QStringList names;
        for (const auto &[name, run] : row->actions)
            names << name;
        return names;
    };
    // The rows shown, top to bottom.
    const auto shownOrder = [&] {
        std::vector<std::pair<int, QString>> tops;
        for (const QString &id : {u"alpha"_s, u"beta"_s, u"gamma"_s, u"delta"_s, u"epsilon"_s})
            if (BinderDragRow *row = rowOf(id); row && row->isVisibleTo(&tab))
                tops.emplace_back(row->mapTo(&tab, QPoint(0, 0)).y(), id);
        std::sort(tops.begin(), tops.end());
        QStringList ids;
        for (const auto &[top, id] : tops)
            ids << id;
        return ids;
    };
    const std::vector<QPointer<BinderDragRow>> rows {
        rowOf(u"alpha"_s), rowOf(u"beta"_s), rowOf(u"gamma"_s), rowOf(u"delta"_s)};
    for (const auto &row : rows)
        ASSERT_TRUE(row);
    EXPECT_EQ(shownOrder(), (QStringList {u"alpha"_s, u"beta"_s, u"gamma"_s, u"delta"_s}));

    // A search shows the matching rows without their grab bars or spoken moves; the others are hidden
    // and their cards gone.
    tab.state().setQuery(u"ta"_s);
    EXPECT_EQ(shownOrder(), (QStringList {u"beta"_s, u"delta"_s}));
    EXPECT_FALSE(gripOf(u"beta"_s)->isVisibleTo(&tab));
    EXPECT_TRUE(spoken(rows[1]).isEmpty());
    EXPECT_NE(tab.findChild<QWidget *>(u"binder-card-beta"_s), nullptr);
    EXPECT_EQ(tab.findChild<QWidget *>(u"binder-card-alpha"_s), nullptr);
    EXPECT_FALSE(tab.dragList().lifted());

    // The store's order changes while the search shows: the found rows follow it, and the whole list
    // comes back in the new order with the same rows, their grab bars and the moves each place allows.
    store->move(3, 0);
    tab.rebuild();
    EXPECT_EQ(shownOrder(), (QStringList {u"delta"_s, u"beta"_s}));
    tab.state().setQuery(QString());
    EXPECT_EQ(shownOrder(), (QStringList {u"delta"_s, u"alpha"_s, u"beta"_s, u"gamma"_s}));
    EXPECT_EQ((std::vector {rowOf(u"alpha"_s), rowOf(u"beta"_s), rowOf(u"gamma"_s), rowOf(u"delta"_s)}), rows);
    EXPECT_TRUE(gripOf(u"beta"_s)->isVisibleTo(&tab));
    EXPECT_EQ(spoken(rows[3]), (QStringList {u"Move down"_s}));
    EXPECT_EQ(spoken(rows[1]), (QStringList {u"Move up"_s, u"Move down"_s}));
    EXPECT_EQ(spoken(rows[2]), (QStringList {u"Move up"_s}));
    EXPECT_EQ(tab.findChild<QWidget *>(u"binder-card-alpha"_s)->isVisibleTo(&tab), true);

    // A binder the store no longer holds loses its row; a new binder gets one, in its place.
    auto epsilon = test::binderOf(u"epsilon"_s);
    use({delta, epsilon, alpha, gamma});
    tab.rebuild();
    EXPECT_FALSE(rows[1]);
    EXPECT_EQ(shownOrder(), (QStringList {u"delta"_s, u"epsilon"_s, u"alpha"_s, u"gamma"_s}));
    EXPECT_EQ(rowOf(u"alpha"_s), rows[0]);
    EXPECT_EQ(spoken(rows[2]), (QStringList {u"Move up"_s}));
}

TEST_F(CollectionStateTest, TheCoverFansTheNewestPicturesWithTheNewestAtTheBack)
{
    CoverFan fan(
        {u"https://img.invalid/new.jpg"_s, u"https://img.invalid/mid.jpg"_s, u"https://img.invalid/old.jpg"_s});
    EXPECT_EQ(fan.size(), QSize(54, 54));
    ASSERT_EQ(fan.thumbs(), 3);
    const QObjectList order = fan.children();
    for (int i = 0; i < 3; ++i) {
        auto *thumb = fan.findChild<QWidget *>(u"cover-thumb-"_s + QString::number(i));
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->geometry(), QRect(8 * i, 2 * i, 34, 48)) << i;
        // Later children lie on top: the newest is the first, at the back.
        EXPECT_EQ(order.indexOf(thumb), i);
    }
    EXPECT_EQ(CoverFan({}).thumbs(), 0) << "the placeholder";
}

TEST_F(CollectionStateTest, AFileDroppedWhileOnlyTheListShowsAsksForABinderOrACsv)
{
    use({test::binderOf(u"a"_s)});
    CollectionScreen &tab = open(1280);
    const struct {
        QString path;
        bool pane;
        QString toast;  // empty: the list says nothing (an open binder's page takes the drop)
    } drops[] = {
        {u"/home/me/list.CSV"_s, false, u"Open the binder to import into, then drop the file on it"_s},
        {u"/home/me/photo.jpg"_s, false,
            u"Drop a CSV file to import it. Scanning from a picture isn't supported yet."_s},
        {u"/home/me/list.csv"_s, true, QString()},
    };
    for (const auto &d : drops) {
        if (d.pane)
            test::run(tab.state()._openBinder(store->binders().front()));
        theme::tdToastDismiss();
        desktop_files::droppedFile().set(std::nullopt);
        desktop_files::droppedFile().set(d.path);
        const QString said = theme::currentToast() ? theme::currentToast()->spec().text : QString();
        if (d.toast.isEmpty()) {
            EXPECT_NE(said, drops[0].toast) << d.path.toStdString();
            EXPECT_NE(said, drops[1].toast) << d.path.toStdString();
        } else {
            EXPECT_EQ(said, d.toast) << d.path.toStdString();
        }
    }
    desktop_files::droppedFile().set(std::nullopt);
}

TEST_F(CollectionStateTest, TheBindersTourPointsAtTheFirstBinderOnceAndNotWhileSearching)
{
    use({test::binderOf(u"a"_s), test::binderOf(u"b"_s)});
    CollectionScreen &tab = open(1280);
    // The tip is due (no tips seen in this data folder): one step on the first binder's card.
    ASSERT_TRUE(test::waitUntilQt([] { return coachShowing().value(); }, 5000));
    EXPECT_NE(CoachTarget::contextOf(u"binders.first"_s), nullptr);
    EXPECT_TRUE(tab.state().tourPending());
    skipCoach();
    ASSERT_TRUE(test::waitUntilQt([&] { return !coachShowing().value() && !tab.state().tourPending(); }, 3000));
    EXPECT_TRUE(TutorialPrefs::instance().seen(u"binders"_s));

    // Due again: not while a search is typed; once it is cleared, at the next build.
    TutorialPrefs::instance().resetAll();
    auto *field = tab.findChild<QLineEdit *>(u"binder-search"_s);
    field->setText(u"a"_s);
    // A tour due shows at the next build: the builds the text asked for are run first.
    EXPECT_TRUE(test::settled(tab));
    EXPECT_FALSE(coachShowing().value());
    EXPECT_FALSE(tab.state().tourPending());
    field->clear();
    ASSERT_TRUE(test::waitUntilQt([] { return coachShowing().value(); }, 3000));
    skipCoach();
    ASSERT_TRUE(test::waitUntilQt([] { return !coachShowing().value(); }, 3000));
}

// --- the binder page ---

class BinderPageTest : public CollectionStateTest { };

TEST_F(BinderPageTest, TheHeaderCountsValueAndYourValue)
{
    auto b = test::binderOf(u"a"_s, {card(u"1"_s).at(2.0).copies(2).valued(300), card(u"2"_s)});
    use({b});
    BinderScreen page(*store, b);
    EXPECT_EQ(textOf(&page, u"binder-page-counts"_s), u"3 cards  ·  $4.00+"_s);
    EXPECT_NE(page.findChild<QWidget *>(u"your-value-line"_s), nullptr);
    EXPECT_EQ(textOf(&page, u"your-value-line-unvalued"_s), u"1 not valued yet"_s);
    EXPECT_EQ(page.findChild<QAbstractButton *>(u"binder-leave"_s)->toolTip(), QString()) << "a back arrow";

    auto empty = test::binderOf(u"e"_s);
    use({b, empty});
    bool closed = false;
    BinderScreen inPane(*store, empty, false, [&closed] { closed = true; });
    EXPECT_EQ(inPane.findChild<QAbstractButton *>(u"binder-leave"_s)->toolTip(), u"Close"_s);
    EXPECT_EQ(textOf(&inPane, u"binder-page-empty"_s), u"Nothing in here yet."_s);
    EXPECT_EQ(inPane.findChild<QWidget *>(u"your-value-line"_s), nullptr) << "no row valued";
    EXPECT_TRUE(inPane.findChild<QWidget *>(u"binder-page-search"_s)->parentWidget()->isHidden());
    inPane.findChild<QAbstractButton *>(u"binder-leave"_s)->click();
    EXPECT_TRUE(closed);

    // The page closes when its binder leaves the store.
    closed = false;
    store->remove(empty);
    store->_mergeChanged();
    EXPECT_TRUE(closed);
}

TEST_F(BinderPageTest, ColumnsFollowTheGridWidthAndTheSliderWritesTheSize)
{
    auto b = test::binderOf(u"a"_s, {card(u"1"_s)});
    use({b});
    desktop_wide::setBinderCardSize(1);
    BinderScreen page(*store, b);
    _BinderScreenState &s = page.state();
    EXPECT_EQ(s._colsNow(), 4) << "before layout";
    const struct {
        double width;
        int cols[3];
    } cases[] = {{500, {3, 4, 5}}, {1000, {5, 7, 9}}};
    for (const auto &c : cases) {
        s._setGridWidth(c.width + 32);
        for (int size = 0; size < 3; ++size) {
            desktop_wide::setBinderCardSize(size);
            EXPECT_EQ(s._colsNow(), c.cols[size]) << c.width << " " << size;
        }
    }
    desktop_wide::setBinderCardSize(1);
    auto *slider = page.findChild<QSlider *>(u"binder-card-size"_s);
    ASSERT_NE(slider, nullptr);
    const QString file = desktop_wide::_cardSizeFile(data.path());
    for (int position : {2, 0, 1}) {
        slider->setValue(position);
        EXPECT_EQ(desktop_wide::binderCardSize(), 2 - position);
        ASSERT_TRUE(test::waitUntilQt([&] { return test::readAll(file) == QByteArray::number(2 - position); }, 3000))
            << position;
    }
}

TEST_F(BinderPageTest, LargeBindersSearchAfterTheLastKeySmallOnesAtEveryKey)
{
    for (const int rows : {4999, 5000}) {
        std::vector<test::RowSpec> specs;
        specs.reserve(rows);
        for (int i = 0; i < rows; ++i)
            specs.push_back(card(u"c"_s + QString::number(i)));
        auto b = test::binderOf(u"big"_s, specs);
        use({b});
        BinderScreen page(*store, b);
        _BinderScreenState &s = page.state();
        auto *field = page.findChild<QLineEdit *>(u"binder-page-search"_s);
        field->setText(u"card c12"_s);
        EXPECT_EQ(s.searchText(), u"card c12"_s);
        if (rows < _BinderScreenState::kDebounceRows) {
            EXPECT_EQ(s.query(), u"card c12"_s);
            EXPECT_FALSE(s.debouncing());
        } else {
            EXPECT_EQ(s.query(), QString());
            EXPECT_TRUE(s.debouncing());
            ASSERT_TRUE(test::waitUntilQt([&] { return s.query() == u"card c12"_s; }, 2000));
        }
        // A long binder filters its rows in the background: the page shows them once they land.
        ASSERT_TRUE(test::waitUntilQt([&] { return !s._ordered().deriving(); }, 5000));
        // "Card c12", "Card c120" .. "Card c129", "Card c1200" ..
        EXPECT_EQ(s._shownRows().size(), 111u) << rows;
        field->setText(u"nothing like it"_s);
        ASSERT_TRUE(test::waitUntilQt([&] { return s.query() == u"nothing like it"_s; }, 2000));
        ASSERT_TRUE(test::waitUntilQt([&] { return !s._ordered().deriving(); }, 5000));
        EXPECT_EQ(textOf(&page, u"binder-page-empty"_s), u"Nothing in this binder matches \"nothing like it\"."_s);
    }
}

}  // namespace
}  // namespace tandrel
