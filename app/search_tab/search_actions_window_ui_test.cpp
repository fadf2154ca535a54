// What the Search tab's results and tool buttons do in the real shell window, against the stand-in
// share service: a result's Tray box (the face printing in, every source-less row of the name out, the
// toast of a card without printings), the card page of an owned card and of one the user does not own
// with "Which binder?", the "Open a shared binder" sheet with its hint, its QR scan and its open, and
// Scan to Search. Each is photographed.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/stack_pref.h"
#include "app/binders/store/binder_backfill.h"
#include "app/binders/store/binder_store.h"
#include "app/card_detail/page/card_detail_screen.h"
#include "app/card_detail/page/print_controls.h"
#include "app/collection/page/binder_screen.h"
#include "app/index/card_lookup.h"
#include "app/market/cart/cart_service.h"
#include "app/model/json/packed_map_view.h"
#include "app/packs/magic/printings_index.h"
#include "app/recognition/core/timer_source.h"
#include "app/search_tab/search_screen.h"
#include "app/session/binder_undo.h"
#include "app/share/binder_share.h"
#include "app/share/request_cart.h"
#include "app/share/share_service_fixture.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/hold_ripple.h"
#include "app/shell/window/scanner_app.h"
#include "app/shell/window/share_open.h"
#include "app/shell/window/shell_window_data.h"
#include "app/shell/window/tandrel_shell.h"
#include "app/tray/request_overlay.h"
#include "tests/support/turn_wait.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QCoro::Task<std::optional<QString>> actionsFolder(QString path)
{
    co_return path;
}
QCoro::Task<void> actionsNothing()
{
    co_return;
}
// Takes the string by value, so the coroutine's frame owns its copy whatever becomes of the
// caller's.
QCoro::Task<std::optional<QString>> actionsScanned(QString code)
{
    co_return code;
}

// One printing for all rows, so two of them differ just in quantity, price and finish. Its id, set
// and number match the zen/126 entry merged into the printings index by SetUp.
std::shared_ptr<BinderEntry> goblin(qint64 qty, double price, const QString &finish = u"nonfoil"_s)
{
    BinderEntryInit init;
    init.qty = qty;
    init.finish = finish;
    return std::make_shared<BinderEntry>(
        CardResult(u"Goblin Guide"_s, u"ZEN"_s, u"Zendikar"_s, u"126"_s, u"goblin-zen"_s, QString(), u"search"_s,
            std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s}),
        u"mtg"_s, price, init);
}

// Holds what the window borrows: stores, fake timers and the services struct are members because
// the window and its tabs use them by pointer or reference for as long as a test runs.
class SearchActionsWindowTest : public test::ShareServiceTest {
protected:
    void SetUp() override
    {
        ShareServiceTest::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so without this
        // check the rest would go on with a service that did not start.
        if (HasFatalFailure())
            return;
        // Process-wide, so TearDown unsets it; otherwise a later test in the same run would see a
        // folder that is gone.
        qputenv("TANDREL_DATA", data.path().toUtf8());
        ASSERT_TRUE(test::prepareShellDataFolder(data.path()));
        if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*application);
        // The hook keeps a pointer to a member of this fixture, which is why TearDown sets it back
        // to null before the member dies.
        theme::setToastTimersForTest(&toastTimers);
        theme::setAssistiveNavigationForTest(false);
        // Tray and trade scanning are singletons that outlive a test. They are reset here as well
        // as in TearDown, so rows left by another fixture cannot reach the counts below.
        CartOverlay::_resetForTest();
        CartService::instance()._resetForTest();
        TradeScan::instance()._resetForTest();

        // Magic printings: Lightning Bolt's first has no picture, its second has; Storm Crow has none.
        PrintingsIndex::resetForTest();
        // The index first takes the tables built from an empty map, and the three printings are
        // then merged on top of them.
        PackedWritableMap none;
        PrintingsIndex::adoptPacked(std::make_shared<const PrintingsTables>(printings_index::printingsTables(none)));
        using Json = nlohmann::ordered_json;
        // The key is set and number, the first string the printing's id and the last its picture.
        // The price hook in start() is asked by that id, "bolt-m10", and not by "m10/146".
        PrintingsIndex::mergeDelta({
            {u"lea/161"_s, Json::array({"bolt-lea", "Lightning Bolt", "Limited Edition Alpha", "", ""})},
            {u"m10/146"_s,
                Json::array({"bolt-m10", "Lightning Bolt", "Magic 2010", "", "https://img.invalid/bolt.jpg"})},
            {u"zen/126"_s, Json::array({"goblin-zen", "Goblin Guide", "Zendikar", "", ""})},
        });

        const QString folder = data.path();
        // Captures the path by value, since the stores keep this function after SetUp's local
        // variable is gone.
        const auto dataDir = [folder] { return actionsFolder(folder); };
        store = std::make_unique<BinderStore>(dataDir);
        ASSERT_TRUE(test::run(store->load()));
        // A second store on the same folder, for the start-up jobs, apart from the one that the
        // tests and the window work on.
        jobsStore = std::make_unique<BinderStore>(dataDir);
        oldSwitch = std::make_unique<StackPref>(dataDir);

        // Followed shares are kept in a folder of their own, so they do not mix with the user's
        // own binders in the data folder.
        const QString follower = followerDir.path();
        SharedWithMeStore::Config config;
        config.dataDir = [follower] { return actionsFolder(follower); };
        config.client = client.get();
        // Reads the fixture's clock at the time of the call, so a changed nowMs is seen by the
        // store.
        config.now = [this] { return nowMs; };
        followed = std::make_unique<SharedWithMeStore>(config);
        // The page builder below is kept by the shell and borrows this pointer; TearDown installs
        // an empty builder before the store is destroyed.
        BinderStore *own = store.get();
        binder_request::install(RequestOverlay::panel());
        shell_share::installBinderPage(
            [own](QWidget *root, std::shared_ptr<Binder> binder, std::function<void()> closed) {
                auto *page = new BinderScreen(*own, std::move(binder), false, {}, {}, root);
                page->onClose = std::move(closed);
                return page;
            });

        services.timers = &timers;
        services.binderStore = store.get();
        services.undoLog = &UndoLog::instance();
        // Built on jobsStore and oldSwitch by reference, so TearDown releases the jobs before it
        // releases jobsStore.
        services.binderJobs = std::make_shared<StoreStartJobs>(*jobsStore, *oldSwitch, &timers);
        services.collectionTab = [] { return new QWidget; };
        services.mountTray = [](QWidget *root) { CartOverlay::mount(root); };
        services.moversBell = [] { return new QWidget; };
        services.rippingTab = [] { return new QWidget; };
        // The Stats tab lives above this area; its own window test builds the real one.
        services.statsTab = [] { return new QWidget; };
        SearchActions actions;
        // Reads scanCode when the button is pressed, not now, so a test can set the code after the
        // window is up. The counter shows how often the scan ran.
        actions.scanShareQr = [this](QWidget *) {
            ++scans;
            return actionsScanned(scanCode);
        };
        actions.shares = followed.get();
        services.searchTab = search_tab::tabBuilder(actions);
        services.searchData = [] {
            SearchCardData d;
            d.printingsGeneration = [] { return PrintingsIndex::generation(); };
            d.magicRevision = [] { return qint64(1); };
            // No pack is loaded, which leaves the Magic names below as the cards to be found.
            d.loadedPacks = [] { return std::vector<SearchCardData::Pack>(); };
            d.ensurePrintings = []() -> QCoro::Task<void> { co_return; };
            // Storm Crow is a known name with no entry in the printings index, which gives a
            // result that has nothing to make a copy from.
            d.magicNames = [] { return QStringList {u"Lightning Bolt"_s, u"Goblin Guide"_s, u"Storm Crow"_s}; };
            d.namesOfSetCn = [](const QString &, const QString &) { return QStringList(); };
            d.ensureInstalled = [] { return actionsNothing(); };
            return d;
        };
        test::quietCardDataServices(services, data.path(), priceStatus);
    }
    void TearDown() override
    {
        theme::tdToastDismiss();
        // The window goes first, while the stores, timers and builders it points to are still
        // there. The hooks and singletons are cleared after it, when no widget can call them any
        // more.
        app.reset();
        shell_share::installBinderPage({});
        RequestOverlay::_resetForTest();
        binder_request::install({});
        if (followed) {
            // Request carts are kept by share code outside this fixture, so they are forgotten one
            // by one while the followed store can still list the codes.
            for (const SharedCopyPtr &copy : followed->copies())
                RequestCart::_forget(copy->code);
        }
        TradeScan::instance()._resetForTest();
        CartService::instance()._resetForTest();
        CartOverlay::_resetForTest();
        // Removes the price function that start() installed over the program's own.
        CardLookup::setPriceFor({});
        PrintingsIndex::resetForTest();
        SearchScreenState::resetCacheForTest();
        services.binderJobs.reset();
        jobsStore.reset();
        BinderPrices::resetForTest();
        theme::setToastTimersForTest(nullptr);
        theme::setAssistiveNavigationForTest(std::nullopt);
        qunsetenv("TANDREL_DATA");
        // The base fixture set up first and so comes down last.
        ShareServiceTest::TearDown();
    }

    // The window, then the Search tab as the rail's Search opens it.
    SearchScreen *start()
    {
        // The frames folder lies inside the temporary data folder, so whatever is written there
        // stays out of the user's own files.
        QMap<QString, QString> env {{u"HOME"_s, u"/tmp"_s}, {u"TANDREL_DATA"_s, data.path()},
            {u"TANDREL_FRAMES"_s, data.path() + u"/frames"_s}};
        app = std::make_unique<ScannerApp>(services, env);
        app->resize(1280, 760);
        app->show();
        // The checks here are EXPECT and not ASSERT, because an ASSERT returns without a value and
        // this function has to return a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        // Tests count the Tray's rows exactly, so they must not begin before its load has
        // finished.
        EXPECT_TRUE(test::waitUntilQt([] { return CartService::instance().loaded(); }, 10000));
        // The day's price sheet, after the window's start-up installed the program's own.
        CardLookup::setPriceFor([](const QString &id) -> std::optional<nlohmann::ordered_json> {
            // Both prices are given and differ, so a non-foil copy priced at 2.5 shows that the
            // foil price was not taken. Other ids have no price.
            if (id == u"bolt-m10"_s)
                return nlohmann::ordered_json {{"usd", 2.5}, {"usd_foil", 7.0}};
            return std::nullopt;
        });
        app->shell()->state().openTrade();
        SearchScreen *search = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                // Looked up again on each poll; the cast gives null while the tab at this index is
                // not a search screen, and the callers assert on the result.
                search = dynamic_cast<SearchScreen *>(app->shell()->tabWidget(4));
                return search && search->isVisible() && !search->state().loading();
            },
            10000));
        return search;
    }
    void type(SearchScreen &search, const QString &text)
    {
        search.field()->setText(text);
        // Setting the text starts the debounce on the fake timers. Without this step the delay
        // would not run out and the wait below would time out.
        timers.advance(SearchScreenState::kDebounce);
        // Asks for the query the results belong to as well as for their being shown, since the
        // results of the text typed before may still be on screen.
        ASSERT_TRUE(test::waitUntilQt(
            [&] { return search.body() == u"results"_s && search.state().resultsQuery() == text; }, 10000))
            << text.toStdString();
    }
    void shot(const QString &name)
    {
        // Waits until the window has come to rest, so that the picture does not catch it halfway
        // through a change.
        EXPECT_TRUE(test::settled(*app)) << name.toStdString();
        test::saveScreenshot(*app, name);
    }
    KitModal *top(const QString &name)
    {
        KitModal *t = nullptr;
        test::waitUntilQt([&] { return (t = KitModal::topOn(app.get())) && t->objectName() == name; }, 10000);
        // The name is checked again because after a timeout t may hold another modal that happened
        // to be on top.
        return t && t->objectName() == name ? t : nullptr;
    }
    CardDetailScreen *cardPage()
    {
        CardDetailScreen *page = nullptr;
        test::waitUntilQt(
            [&] {
                PageStack *stack = PageStack::find(app.get());
                // The cast gives null for a top page of another type, so the wait goes on until a
                // card page is the top one.
                page = stack ? dynamic_cast<CardDetailScreen *>(stack->top()) : nullptr;
                return page != nullptr;
            },
            10000);
        return page;
    }
    void closeCardPage()
    {
        PageStack *stack = PageStack::find(app.get());
        // Read before the pop, as the wait below compares against it: the page may leave the stack
        // after pop() has returned.
        const int depth = stack ? stack->depth() : 0;
        ASSERT_TRUE(stack && stack->pop());
        EXPECT_TRUE(test::waitUntilQt([&] { return stack->depth() < depth; }, 5000));
        EXPECT_TRUE(test::settled(*app));
    }
    // Sends a real press and release to the middle of the widget, so its own mouse handling runs,
    // which click() on a button would skip.
    void tap(QWidget *row) { QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2)); }
    // A user's tap on a print tile of the card page: on its press-and-hold when it has one.
    void tapPrint(QWidget *page, const QString &tileKey)
    {
        PrintTile *tile = nullptr;
        // The tile is found by object name, "printing-row-lea/161" for the key "lea/161", and may
        // appear a little after the page does.
        ASSERT_TRUE(test::waitUntilQt(
            [&] {
                return (tile = dynamic_cast<PrintTile *>(page->findChild<QWidget *>(u"printing-row-"_s + tileKey)));
            },
            5000))
            << tileKey.toStdString();
        // The test click goes to the widget it is given and not to a child under the point, so the
        // press-and-hold child has to be addressed itself.
        tap(tile->press() ? static_cast<QWidget *>(tile->press()) : tile);
    }
    QString toastText()
    {
        // No toast gives an empty string, which lets a test check for "nothing shown" and for a
        // text in the same way.
        TdToastView *t = theme::currentToast();
        return t ? t->spec().text : QString();
    }

    test::TempDir data;
    test::TempDir followerDir;
    FakeTimerSource timers;
    // Not advanced in these tests, so a toast does not run out by itself; tests dismiss it before
    // they look for the next one.
    FakeTimerSource toastTimers;
    ShellServices services;
    std::unique_ptr<PriceStatus> priceStatus;
    std::unique_ptr<BinderStore> store;
    std::unique_ptr<BinderStore> jobsStore;
    std::unique_ptr<StackPref> oldSwitch;
    std::unique_ptr<SharedWithMeStore> followed;
    std::unique_ptr<ScannerApp> app;
    QString scanCode;
    int scans = 0;
};

// One window is taken through all the cases in order. Later steps rely on earlier ones: the Tray
// must be empty again before rows are counted, and binders are removed near the end to go from
// three to one to none.
TEST_F(SearchActionsWindowTest, TheTrayBoxAndTheCardPageOfOwnedAndUnownedResults)
{
    // Goblin Guide in three binders: Bulk holds most (3), its dearest row is the $4 one.
    auto trade = store->create(u"Trade"_s, u"mtg"_s);
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto deck = store->create(u"Deck"_s, u"mtg"_s);
    trade->add(goblin(1, 5.0));
    auto bulkCheap = goblin(2, 1.0);
    auto bulkDear = goblin(1, 4.0, u"foil"_s);
    bulk->add(bulkCheap);
    bulk->add(bulkDear);
    // Holds the dearest copy at $10 but just 2 of them against Bulk's 2 + 1, so the binder that
    // opens and the row that goes into the Tray differ.
    deck->add(goblin(2, 10.0));
    ASSERT_TRUE(test::run(store->save()));
    SearchScreen *search = start();
    ASSERT_TRUE(search);
    CartService &tray = CartService::instance();

    // An unowned Magic card: its first printing with a picture goes in, one near-mint non-foil copy.
    type(*search, u"bolt"_s);
    QAbstractButton *box = search->cartCheckOf(u"Lightning Bolt"_s);
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(box->accessibleName(), u"Add Lightning Bolt to the Tray"_s);
    box->click();
    // Checked straight after the click with no wait, so the row must be added within the click
    // itself.
    ASSERT_EQ(tray.rows().size(), 1u);
    const std::shared_ptr<BinderEntry> added = tray.rows().front();
    EXPECT_EQ(added->card().set(), u"M10"_s);
    EXPECT_EQ(added->card().cn(), u"146"_s);
    EXPECT_EQ(added->qty(), 1);
    EXPECT_EQ(added->cond(), u"nm"_s);
    EXPECT_EQ(added->finish(), u"nonfoil"_s);
    EXPECT_EQ(added->unitPriceUsd(), 2.5) << "priced from the live price hook";
    EXPECT_FALSE(tray.sourceOf(*added));
    // The box is fetched anew on each poll, so the wait does not depend on the first button still
    // being the one on screen.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            QAbstractButton *b = search->cartCheckOf(u"Lightning Bolt"_s);
            return b && b->isChecked();
        },
        5000));
    EXPECT_EQ(search->cartCheckOf(u"Lightning Bolt"_s)->accessibleName(), u"Remove Lightning Bolt from the Tray"_s);
    shot(u"search_actions_row_ticked"_s);

    // A foil copy of another printing joins it; ticking again takes every source-less Bolt out.
    BinderEntryInit foil;
    foil.finish = u"foil"_s;
    foil.qty = 2;
    // Differs from the first copy in printing, finish and quantity, so taking both out must go by
    // the card's name and not by an equal row.
    tray.addEntry(BinderEntry(CardResult(u"Lightning Bolt"_s, u"LEA"_s, u"Limited Edition Alpha"_s, u"161"_s,
                                  u"bolt-lea"_s, QString(), u"search"_s, std::nullopt, std::nullopt),
        u"mtg"_s, std::nullopt, foil));
    ASSERT_EQ(tray.rows().size(), 2u);
    search->cartCheckOf(u"Lightning Bolt"_s)->click();
    EXPECT_TRUE(tray.rows().empty());
    ASSERT_TRUE(test::waitUntilQt([&] { return !search->cartCheckOf(u"Lightning Bolt"_s)->isChecked(); }, 5000));

    // No printing: the toast, nothing in the Tray, and a tap opens nothing.
    type(*search, u"storm"_s);
    search->cartCheckOf(u"Storm Crow"_s)->click();
    // Nothing may be added before the toast either, so this needs no wait.
    EXPECT_TRUE(tray.rows().empty());
    ASSERT_TRUE(test::waitUntilQt(
        [] {
            TdToastView *t = theme::currentToast();
            return t && t->spec().text == u"No printing data for Storm Crow yet"_s;
        },
        5000));
    tap(search->rowOf(u"Storm Crow"_s));
    // The row's tap looks the printings up and pushes the page within the click; the next turn too, for
    // an open put off to it.
    ASSERT_TRUE(test::waitForNextTurn());
    PageStack *stack = PageStack::find(app.get());
    // A window that has no page stack yet counts as having no page open.
    EXPECT_TRUE(!stack || stack->depth() == 0);
    theme::tdToastDismiss();

    // Owned in three binders: the page opens in Bulk on its dearest row; the box trays the dearest of all.
    type(*search, u"goblin"_s);
    tap(search->rowOf(u"Goblin Guide"_s));
    CardDetailScreen *page = cardPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->state().args().binder, bulk);
    ASSERT_EQ(page->state().args().entries.size(), 1u);
    // Compared by pointer: the page must work on Bulk's own row and not on a copy, or changes made
    // there would miss the binder.
    EXPECT_EQ(page->state().args().entries[0], bulkDear);
    EXPECT_FALSE(page->state().args().browsing);
    EXPECT_FALSE(page->state().args().pickBinder);
    closeCardPage();
    search->cartCheckOf(u"Goblin Guide"_s)->click();
    ASSERT_EQ(tray.rows().size(), 1u);
    EXPECT_EQ(tray.rows().front()->unitPriceUsd(), 10.0) << "Deck's row, the dearest over the three";
    EXPECT_EQ(tray.rows().front()->qty(), 1);
    EXPECT_EQ(deck->entries().front()->qty(), 2);
    tray.removeIdentity(u"mtg"_s, u"Goblin Guide"_s);
    // A Tray row taken from a binder does not tick the box.
    tray.addFromBinder(*trade, {{trade->entries().front(), 1}});
    ASSERT_EQ(tray.rows().size(), 1u);
    // Lets the posted updates run first. Otherwise the box could look unticked just because the
    // Tray's change had not reached it yet.
    test::landPosted();
    EXPECT_FALSE(search->cartCheckOf(u"Goblin Guide"_s)->isChecked());
    tray.setQty(tray.rows().front(), 0);

    // Unowned, three Magic binders: a preview whose add asks "Which binder?".
    type(*search, u"bolt"_s);
    tap(search->rowOf(u"Lightning Bolt"_s));
    page = cardPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->state().args().binder->id(), u"search-tmp"_s);
    // The page needs some binder to stand on, but this one must stay out of the store or it would
    // turn up among the user's own.
    EXPECT_FALSE(store->holds(page->state().args().binder));
    EXPECT_TRUE(page->state().args().browsing);
    EXPECT_EQ(page->state().args().entries[0]->card().set(), u"M10"_s);
    ASSERT_TRUE(page->state().args().pickBinder);
    EXPECT_TRUE(page->state().canAdd());
    // The outer optional tells "no answer yet" from an answer of null, which is what a dismissed
    // question gives.
    std::optional<std::shared_ptr<Binder>> picked;
    // Calls the question directly, as an add on the page would, and stores the answer once the
    // modal ends.
    QCoro::connect(page->state().args().pickBinder(), page, [&](std::shared_ptr<Binder> b) { picked = b; });
    KitModal *which = top(u"search-which-binder"_s);
    ASSERT_TRUE(which);
    const QList<TdRow *> rows = which->findChildren<TdRow *>(u"search-pick-binder"_s);
    ASSERT_EQ(rows.size(), 3);
    // Rows follow the order in which the binders were created: Trade, Bulk, Deck.
    EXPECT_EQ(rows[1]->titleLabel()->text(), u"Bulk"_s);
    // The subtitle counts copies and not rows: Bulk has two rows of 2 and 1. A single copy takes
    // the singular, as for Trade.
    EXPECT_EQ(rows[1]->subtitleLabel()->text(), u"3 cards"_s);
    EXPECT_EQ(rows[0]->subtitleLabel()->text(), u"1 card"_s);
    shot(u"search_actions_which_binder"_s);
    QTest::mouseClick(rows[2], Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(test::waitUntilQt([&] { return picked.has_value(); }, 5000));
    EXPECT_EQ(*picked, deck);
    // Dismissed, nothing is picked.
    picked.reset();
    QCoro::connect(page->state().args().pickBinder(), page, [&](std::shared_ptr<Binder> b) { picked = b; });
    which = top(u"search-which-binder"_s);
    ASSERT_TRUE(which);
    which->finish(std::nullopt);
    ASSERT_TRUE(test::waitUntilQt([&] { return picked.has_value(); }, 5000));
    EXPECT_EQ(*picked, nullptr);
    closeCardPage();

    // One Magic binder: the page adds there without asking; none: the page offers no add.
    store->remove(bulk);
    store->remove(deck);
    tap(search->rowOf(u"Lightning Bolt"_s));
    page = cardPage();
    ASSERT_TRUE(page);
    // With one binder left the page stands on that real binder, so an add needs neither the
    // temporary one nor a question.
    EXPECT_EQ(page->state().args().binder, trade);
    EXPECT_FALSE(page->state().args().pickBinder);
    EXPECT_TRUE(page->state().canAdd());
    closeCardPage();
    store->remove(trade);
    tap(search->rowOf(u"Lightning Bolt"_s));
    page = cardPage();
    ASSERT_TRUE(page);
    // With no binder left the temporary one is back, but without a question to ask, and that is
    // what turns adding off.
    EXPECT_EQ(page->state().args().binder->id(), u"search-tmp"_s);
    EXPECT_FALSE(page->state().args().pickBinder);
    EXPECT_FALSE(page->state().canAdd());
    closeCardPage();
}

// What a user does on the card page of a card they do not own: open a printing, tap its add pill; with
// several binders of the game "Which binder?" asks first and the copy goes into the one picked.
TEST_F(SearchActionsWindowTest, TheCardPageOfAnUnownedResultAddsIntoTheBinderPicked)
{
    auto trade = store->create(u"Trade"_s, u"mtg"_s);
    auto deck = store->create(u"Deck"_s, u"mtg"_s);
    ASSERT_TRUE(test::run(store->save()));
    SearchScreen *search = start();
    ASSERT_TRUE(search);
    type(*search, u"bolt"_s);

    // Dismissing the question adds nothing; picking Deck adds there and the toast names it.
    for (const bool pick : {false, true}) {
        SCOPED_TRACE(pick ? "picked" : "dismissed");
        tap(search->rowOf(u"Lightning Bolt"_s));
        CardDetailScreen *page = cardPage();
        ASSERT_TRUE(page);
        ASSERT_TRUE(page->state().args().pickBinder);
        // LEA is not the face printing, which is M10, so the copy found in Deck below shows that
        // the opened tile was added.
        tapPrint(page, u"lea/161"_s);
        QAbstractButton *add = nullptr;
        ASSERT_TRUE(test::waitUntilQt(
            [&] { return (add = page->findChild<QAbstractButton *>(u"detail-add-printing"_s)) && add->isVisible(); },
            5000));
        // Clears any toast from earlier steps, so that the text read below can come just from this
        // add.
        theme::tdToastDismiss();
        tap(add);
        KitModal *which = top(u"search-which-binder"_s);
        ASSERT_TRUE(which);
        if (!pick) {
            which->finish(std::nullopt);
            ASSERT_TRUE(test::waitUntilQt([&] { return !KitModal::topOn(app.get()); }, 5000));
            // Gives work that was queued when the modal closed a chance to run, so that a toast
            // shown by mistake would be seen here.
            QCoreApplication::processEvents();
            EXPECT_TRUE(toastText().isEmpty());
        } else {
            const QList<TdRow *> rows = which->findChildren<TdRow *>(u"search-pick-binder"_s);
            ASSERT_EQ(rows.size(), 2);
            ASSERT_EQ(rows[1]->titleLabel()->text(), u"Deck"_s);
            tap(rows[1]);
            ASSERT_TRUE(test::waitUntilQt([&] { return toastText() == u"Lightning Bolt (LEA) added to Deck"_s; }, 5000))
                << toastText().toStdString();
            shot(u"search_actions_added_to_picked"_s);
        }
        // Trade is the first binder in the list; it must stay empty in both rounds, as neither
        // dismissing nor picking Deck may fall back to it.
        EXPECT_TRUE(trade->entries().empty());
        // The dismissed round comes first, so Deck must still be empty then and hold exactly one
        // row after the second.
        ASSERT_EQ(deck->entries().size(), pick ? 1u : 0u);
        if (pick) {
            EXPECT_EQ(deck->entries()[0]->card().set(), u"LEA"_s);
            EXPECT_EQ(deck->entries()[0]->qty(), 1);
        }
        closeCardPage();
    }
    // The copy was saved with the store.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // A fresh store reads the folder from disk, so it sees what was written and not what
            // the running store has in memory. It is repeated because the save may finish after
            // the toast is shown.
            BinderStore reread([folder = data.path()] { return actionsFolder(folder); });
            if (!test::run(reread.load()))
                return false;
            for (const auto &b : reread.binders())
                if (b->name() == u"Deck"_s)
                    return b->entries().size() == 1;
            return false;
        },
        5000));
}

TEST_F(SearchActionsWindowTest, TheSharedBinderSheetOpensACodeAndScanToSearchShowsTheScanner)
{
    // The code has to come from the share service fixture, as Open pulls this very share from the
    // service later on.
    const QString code = made(u"Trade shelf"_s, 2);
    ASSERT_FALSE(code.isEmpty());
    SearchScreen *search = start();
    ASSERT_TRUE(search);
    auto *shared = search->findChild<QAbstractButton *>(u"trade-open-shared"_s);
    ASSERT_TRUE(shared && shared->isEnabled());

    shared->click();
    KitModal *sheet = top(u"open-shared-binder"_s);
    ASSERT_TRUE(sheet);
    auto *field = sheet->findChild<QLineEdit *>(u"share-code-field"_s);
    auto *hint = sheet->findChild<QLabel *>(u"share-code-hint"_s);
    auto *open = sheet->findChild<QAbstractButton *>(u"share-code-open"_s);
    ASSERT_TRUE(field && hint && open);
    EXPECT_EQ(field->placeholderText(), u"XXXX-XXXX"_s);
    // Keys are sent one by one because setText() does not emit the field's textEdited signal as
    // typing does.
    QTest::keyClicks(field, u"abcd-efg"_s);
    EXPECT_EQ(field->text(), u"ABCD-EFG"_s) << "typed letters show in capitals";
    EXPECT_FALSE(hint->isHidden());
    EXPECT_EQ(hint->text(), u"That doesn't look like a share code yet."_s);
    EXPECT_FALSE(open->isEnabled());
    shot(u"search_actions_code_sheet_hint"_s);
    // The eighth letter completes the code, so the hint goes away and Open is enabled with the
    // same key.
    QTest::keyClicks(field, u"h"_s);
    EXPECT_EQ(field->text(), u"ABCD-EFGH"_s);
    EXPECT_TRUE(hint->isHidden());
    EXPECT_TRUE(open->isEnabled());
    shot(u"search_actions_code_sheet"_s);

    // "Scan the QR": the scan screen's code fills the field.
    scanCode = code;
    auto *scan = sheet->findChild<QAbstractButton *>(u"share-code-scan"_s);
    ASSERT_TRUE(scan);
    scan->click();
    // The scan gives the bare code, while the field must show it in its written form, replacing
    // what was typed before.
    ASSERT_TRUE(test::waitUntilQt([&] { return field->text() == binder_share::formatShareCode(code); }, 5000));
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(open->isEnabled());

    // "Open": the share is pulled from the service and its page shown.
    open->click();
    ASSERT_TRUE(test::waitUntilQt([&] { return shell_share::pageOf(code) != nullptr; }, 15000));
    EXPECT_TRUE(followed->byCode(code));
    shot(u"search_actions_shared_page"_s);
    // Removes the page, so that the check after the dismissed sheet cannot find the one opened
    // here.
    delete shell_share::pageOf(code);

    // A dismissed sheet opens nothing.
    shared->click();
    sheet = top(u"open-shared-binder"_s);
    ASSERT_TRUE(sheet);
    sheet->finish(std::nullopt);
    // A dismissed sheet leaves nothing in flight: what it left for the loop is all there is.
    test::landPosted();
    EXPECT_FALSE(shell_share::pageOf(code));

    // "Scan to Search": trade scanning on, the Scanner tab shown.
    auto *toTray = search->findChild<QAbstractButton *>(u"trade-scan-to-tray"_s);
    ASSERT_TRUE(toTray && toTray->isEnabled());
    toTray->click();
    // The tab changes first in what is waited for; both records of trade scanning, the global one
    // and the shell's, must then agree that it is on.
    ASSERT_TRUE(test::waitUntilQt([&] { return app->shell()->state().tab() == 1; }, 5000));
    EXPECT_TRUE(TradeScan::active().value());
    EXPECT_TRUE(app->shell()->state().tradeScanning());
    shot(u"search_actions_scan_to_search"_s);
}

}  // namespace
}  // namespace tandrel
