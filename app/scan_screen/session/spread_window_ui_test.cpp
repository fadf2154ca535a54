// The listing spreads and value views in the real shell window: the Scanner tab's last-card panel with
// a full, a hot and a lone-ask spread read from the page's own price sources through the comps slots the
// page fills, the spread in an unpriced row's sheet, a graded session row in its acrylic case, and, in a
// kit sheet until their own screens hold them, the Your Value block not valued, valued and down, the
// average's dialog and three slabs. A screenshot of each.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/stack_pref.h"
#include "app/binders/store/binder_backfill.h"
#include "app/binders/store/binder_store.h"
#include "app/card_detail/prices/your_value_block.h"
#include "app/diag/service_settings.h"
#include "app/market/collector/slab_frame_widgets.h"
#include "app/market/prices/comps.h"
#include "app/market/prices/spread_stack.h"
#include "app/packs/install/price_status.h"
#include "app/recognition/core/timer_source.h"
#include "app/scan_screen/layout/desktop_layout_widgets.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/session/session_prices.h"
#include "app/session/binder_undo.h"
#include "app/shell/coach/one_time_screens.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/scanner_app.h"
#include "app/shell/window/tandrel_shell.h"
#include "tests/support/layout_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Takes the path by value so the coroutine frame owns its copy; a reference would last only as
// long as the caller's string.
QCoro::Task<std::optional<QString>> windowFolder(QString path)
{
    co_return path;
}
// Answers the install hook with an empty list at once, so a caller that awaits it goes straight
// on.
QCoro::Task<QStringList> windowNoGames()
{
    co_return QStringList();
}
QCoro::Task<void> windowNothing()
{
    co_return;
}

// Builds a session row by hand, with one copy and no finish rows. Set, number, language and
// finishes are the same for each row, so the id is what picks a comps sheet in start(), and `usd`
// decides whether the row counts as priced.
ScanEntry windowEntry(const QString &id, const QString &name, std::optional<double> usd)
{
    ScanEntry e(CardResult(name, u"dom"_s, u"Dominaria"_s, u"60"_s, id, {}, u"mtg:dom/60"_s, std::nullopt, std::nullopt,
                    {u"nonfoil"_s, u"foil"_s}, u"en"_s),
        ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = 1});
    e.prices.insert(u"usd"_s, usd);
    // With 0.25 the row is marked as fetched. With no price the "usd" key is still inserted, but
    // empty, and the mark stays false, which gives the unpriced row that the sheet test needs.
    e.priceFetched = usd.has_value();
    return e;
}

// Runs the real shell window over a temporary data folder. SetUp fills `services` and the seen
// marks, start() builds the window from them and puts fixed comps behind the page's price sources,
// and show() swaps the session rows. The services hold plain pointers to fixture members, so the
// window has to go before those members do; TearDown keeps that order.
class SpreadWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment is set before the settings are reloaded and before a store or the window
        // is built, so that none of them starts on another folder. The service address is a
        // loopback one, which keeps requests on this machine.
        qputenv("TANDREL_DATA", data.path().toUtf8());
        qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
        service_settings::reloadForTest();
        QDir().mkpath(data.path() + u"/carddata"_s);
        // Marks the one-time screens as seen before the window exists, so that they do not cover
        // the page in the screenshots. The first two marks use the program's own version and stamp
        // constants, so they follow when those change.
        ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/disclaimer_seen.txt"_s, pc_disclaimer::kVersion));
        ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/pc_changelog_seen.txt"_s, changelog::kBuildStamp));
        ASSERT_TRUE(
            test::writeAll(data.path() + u"/carddata/tutorials_seen.txt"_s, "binders\nscan.save\nscan.start\ntrade\n"));
        QDir().mkpath(data.path() + u"/frames"_s);
        // A picture in one flat colour, 300 by 420, for the folder that start() names as
        // TANDREL_FRAMES.
        QImage picture(300, 420, QImage::Format_RGB32);
        picture.fill(QColor(40, 70, 120));
        ASSERT_TRUE(picture.save(data.path() + u"/frames/card0.png"_s));
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
        // Toasts run on a fake timer source instead of the wall clock. The setting outlives the
        // test and points at a fixture member, so TearDown has to take it back.
        theme::setToastTimersForTest(&toastTimers);
        theme::setAssistiveNavigationForTest(false);
        // The comps cache outlives a single test, so answers read by an earlier one are dropped
        // here.
        comps::resetCacheForTest();
        services.timers = &timers;
        // The shell gets the process-wide store and undo log, while the start jobs below get the
        // fixture's own store and switch over the temporary folder.
        services.binderStore = &BinderStore::instance();
        services.undoLog = &UndoLog::instance();
        // A copy of the path is captured, so the lambda handed to the stores does not depend on
        // the fixture.
        const QString folder = data.path();
        const auto dataDir = [folder] { return windowFolder(folder); };
        store = std::make_unique<BinderStore>(dataDir);
        oldSwitch = std::make_unique<StackPref>(dataDir);
        // The jobs are built on the store and the switch made just above, so both must exist first
        // and must outlive the jobs.
        services.binderJobs = std::make_shared<StoreStartJobs>(*store, *oldSwitch, &timers);
        // Bare widgets stand in for the tabs and tools that these tests do not look at.
        services.collectionTab = [] { return new QWidget; };
        services.searchTab = [](BinderStore &, SearchCardData, TimerSource &) { return new QWidget; };
        services.rippingTab = [] { return new QWidget; };
        // The Stats tab lives above this area; its own window test builds the real one.
        services.statsTab = [] { return new QWidget; };
        services.mountTray = [](QWidget *) {};
        services.moversBell = [] { return new QWidget; };
        PriceStatus::Options prices;
        // Reports no price lanes and completes at once, so the price status has nothing to wait
        // for.
        prices.lanes = []() -> QCoro::Task<PriceLanesRead> { co_return PriceLanesRead {QList<PriceLane> {}, {}}; };
        prices.cardDataDir = data.path() + u"/carddata"_s;
        priceStatus = std::make_unique<PriceStatus>(std::move(prices));
        services.priceStatus = priceStatus.get();
        // Each game counts as loaded and nothing is left to install, so the page does not stop for
        // an install step.
        services.installMissing = [](std::function<QStringList(const QStringList &)>,
                                      std::function<void(const QStringList &)>) { return windowNoGames(); };
        services.isLoaded = [](const QString &) { return true; };
        services.ensureInstalled = [] { return windowNothing(); };
        test::captureLog(lines);
    }
    void TearDown() override
    {
        // The window goes first, because it works on the services and on the price status behind
        // their plain pointer.
        app.reset();
        // Released by hand: `services` is declared before `store` and `oldSwitch`, so by member
        // order alone the jobs would outlive both.
        services.binderJobs.reset();
        store.reset();
        BinderPrices::resetForTest();
        // The capture writes into `lines`, a fixture member, so it ends before the fixture does.
        test::stopCapturingLog();
        theme::setToastTimersForTest(nullptr);
        theme::setAssistiveNavigationForTest(std::nullopt);
        qunsetenv("TANDREL_DATA");
    }
    // Returns the mounted scanner page, or null when tab 1 is something else or has no state, so
    // callers assert on the result. Checks in here are EXPECT because the fatal ASSERT macros of
    // GoogleTest need a function that returns void.
    ScannerPage *start()
    {
        QMap<QString, QString> env {{u"HOME"_s, u"/tmp"_s}, {u"TANDREL_DATA"_s, data.path()},
            {u"TANDREL_FRAMES"_s, data.path() + u"/frames"_s}};
        app = std::make_unique<ScannerApp>(services, env);
        // Tall and wide enough for the last-card panel to show its extras beside its details.
        app->resize(1680, 1050);
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        // The checked cast turns a change in the tab order into a null result instead of a wrong
        // page.
        auto *page = dynamic_cast<ScannerPage *>(app->shell()->tabWidget(1));
        if (!page || !page->state())
            return nullptr;
        // Mounting comes first, since the check further down relies on slots the page fills when
        // it starts.
        EXPECT_TRUE(test::waitUntilQt([page] { return page->state()->mounted(); }, 5000));
        // The Magic comps sheet the page reads through its installed price sources.
        InstalledPriceSources &sources = page->state()->prices.sources().sources();
        // Amounts are in cents: for the full card `l` 500, `m` 800 and `h` 1200 are expected back
        // as "Low $5.00", "Listing $8.00" and "High $12.00".
        sources.mtgComps = [](const QString &id) -> std::optional<Json> {
            if (id == u"full-card"_s)
                return Json::parse(R"({"n":{"l":500,"m":800,"h":1200,"mk":700}})");
            // Same `l` and `mk` as the full card; only `m` and `h` are raised, so a difference in
            // the hot mark comes from those two.
            if (id == u"hot-card"_s)
                return Json::parse(R"({"n":{"l":500,"m":1000,"h":2000,"mk":700}})");
            // All three amounts are 2500 and there is no `mk`: a single ask, which must not be
            // drawn as a spread.
            if (id == u"lone-card"_s)
                return Json::parse(R"({"n":{"l":2500,"m":2500,"h":2500}})");
            if (id == u"unpriced-card"_s)
                return Json::parse(R"({"n":{"l":150,"m":240,"h":410,"mk":220}})");
            // Other ids, the graded card's among them, have no comps.
            return std::nullopt;
        };
        // Reports the sheet as loaded without a download, and the date below is a constant, so
        // neither depends on the network or the day of the run.
        sources.loadMtgComps = []() -> QCoro::Task<bool> { co_return true; };
        sources.mtgCompsAsof = []() -> std::optional<qint64> { return 1765000000; };
        EXPECT_TRUE(comps::tdTcgComps()) << "the page fills the slots when it starts";
        // A price change empties what was cached before the sheet was there.
        BinderPrices::bump();
        return page;
    }
    // Replaces the whole session directly, without the commit path, and redraws. A failed
    // assertion in here leaves only this function, not the test that called it.
    void show(ScannerPage &page, QList<ScanEntry> rows)
    {
        page.state()->sessionRows = std::move(rows);
        ASSERT_NE(page.desktopLayout(), nullptr);
        page.desktopLayout()->rebuild();
        // Widgets released with deleteLater() stay in the tree until this event is handled.
        // Flushing it now keeps later findChild() calls from hitting a widget of the previous
        // rows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    test::TempDir data;
    FakeTimerSource timers;
    FakeTimerSource toastTimers;
    ShellServices services;
    std::unique_ptr<PriceStatus> priceStatus;
    QStringList lines;
    std::unique_ptr<BinderStore> store;
    std::unique_ptr<StackPref> oldSwitch;
    std::unique_ptr<ScannerApp> app;
};

// Each case replaces the session with one row, so that row is the last card, then waits for its
// loader and compares what was drawn.
TEST_F(SpreadWindowTest, TheLastCardPanelShowsFullAndHotSpreadsAndWithholdsALoneAsk)
{
    ScannerPage *page = start();
    ASSERT_NE(page, nullptr);
    // `drawn` says whether a stack is expected at all. The hot mark is looked for inside the
    // stack, so `hot` is checked only where one is drawn.
    const struct Case {
        QString id;
        const char *shot;
        bool drawn;
        bool hot;
    } cases[] = {
        {u"full-card"_s, "spread-last-card-full", true, false},
        {u"hot-card"_s, "spread-last-card-hot", true, true},
        {u"lone-card"_s, "spread-last-card-lone-ask", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shot);
        show(*page, {windowEntry(c.id, u"Opt"_s, 0.25)});
        // The key joins id, language and finish, as in "last-card-spread-full-card|en|nonfoil";
        // the last two come from windowEntry().
        const QString key = u"last-card-spread-"_s + c.id + u"|en|nonfoil"_s;
        TdSpreadStackLoader *loader = nullptr;
        // Waits for the loader to settle, not for a stack: the lone ask settles without one and
        // would run into the time limit.
        ASSERT_TRUE(test::waitUntilQt(
            [&] {
                // Looked up again on each poll, so a loader replaced by a redraw is not kept.
                loader = app->findChild<TdSpreadStackLoader *>(key);
                return loader && !loader->pending();
            },
            3000))
            << key.toStdString();
        EXPECT_EQ(loader->stack() != nullptr, c.drawn);
        if (loader->stack()) {
            EXPECT_EQ(loader->stack()->findChild<QWidget *>(u"listing-running-hot"_s) != nullptr, c.hot);
            if (c.id == u"full-card"_s) {
                // The lines run from high to low, not in the order of the sheet's keys.
                EXPECT_EQ(
                    loader->stack()->shownLines(), QStringList({u"High $12.00"_s, u"Listing $8.00"_s, u"Low $5.00"_s}));
            }
        }
        EXPECT_TRUE(test::waitUntilLaidOut(*app));
        EXPECT_TRUE(test::saveScreenshot(*app, QString::fromLatin1(c.shot)));
        // The picture of the panel alone is an extra; its absence does not fail the case.
        if (QWidget *panel = app->findChild<QWidget *>(u"last-card-panel"_s)) {
            EXPECT_TRUE(test::saveScreenshot(*panel, QString::fromLatin1(c.shot) + u"-panel"_s));
        }
    }
}

// Both rows share one session: the graded one is checked in the list, the unpriced one through the
// sheet its row hook opens.
TEST_F(SpreadWindowTest, AnUnpricedRowsSheetShowsTheSpreadAndAGradedRowItsCase)
{
    ScannerPage *page = start();
    ASSERT_NE(page, nullptr);
    ScanEntry graded = windowEntry(u"graded-card"_s, u"Llanowar Elves"_s, 12.0);
    graded.markGraded(u"psa"_s, u"10"_s);
    const ScanEntry unpriced = windowEntry(u"unpriced-card"_s, u"Shivan Dragon"_s, std::nullopt);
    show(*page, {unpriced, graded});
    ASSERT_TRUE(test::waitUntilQt([&] { return app->findChild<QWidget *>(u"scan-row-acrylic"_s) != nullptr; }, 3000));
    EXPECT_TRUE(test::waitUntilLaidOut(*app));
    EXPECT_TRUE(test::saveScreenshot(*app, u"spread-graded-session-row"_s));

    // Calling an empty std::function throws, so an unfilled hook is reported here first.
    ASSERT_TRUE(page->state()->rowHooks.openRowSheet);
    page->state()->rowHooks.openRowSheet(unpriced);
    TdSpreadStackLoader *loader = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The sheet may not be up on the first polls, so it is looked up each time. Waiting
            // for the stack itself works here because this card has a full set of amounts.
            KitModal *sheet = KitModal::topOn(app.get());
            loader = sheet ? sheet->findChild<TdSpreadStackLoader *>(u"scan-row-spread"_s) : nullptr;
            return loader && loader->stack();
        },
        3000));
    // The middle line is the listing, `m` 240 shown as $2.40. value() gives an empty string when
    // the list is shorter, so a missing line fails the check instead of reading past the end.
    EXPECT_EQ(loader->stack()->shownLines().value(1), u"Listing $2.40"_s);
    EXPECT_TRUE(test::waitUntilLaidOut(*app));
    EXPECT_TRUE(test::saveScreenshot(*app, u"spread-unpriced-row-sheet"_s));
    KitModal::topOn(app.get())->finish(std::nullopt);
}

// Builds the views straight into a kit sheet, then opens the average's dialog over it and closes
// the two from the top down.
TEST_F(SpreadWindowTest, TheValueViewsAndSlabsInAKitSheet)
{
    ASSERT_NE(start(), nullptr);
    // Local noon on two days 35 days apart, well clear of clock changes around midnight.
    const qint64 first = QDateTime(QDate(2025, 3, 5), QTime(12, 0)).toMSecsSinceEpoch();
    const qint64 last = QDateTime(QDate(2025, 4, 9), QTime(12, 0)).toMSecsSinceEpoch();
    // The sheet's task is kept and only run to its end after the sheet is finished; waiting for it
    // here would block, as the code that closes the sheet comes later.
    auto showing = theme::showTdSheet(
        [first, last](KitModal &, QVBoxLayout &column) {
            auto *blocks = new QHBoxLayout;
            // Default inputs give the block that is not valued, the one without a gain chip.
            YourValueInputs none;
            blocks->addWidget(new YourValueBlock(none));
            YourValueInputs up;
            up.value = 301;
            up.gain = 250;
            up.copies = 2;
            up.firstAt = first;
            up.lastAt = last;
            up.anyOwn = true;
            blocks->addWidget(new YourValueBlock(up));
            // Starts as a copy, so value and dates match the block before it; the gain's sign, the
            // copies and `anyOwn` differ.
            YourValueInputs down = up;
            down.gain = -250;
            down.copies = 1;
            down.anyOwn = false;
            blocks->addWidget(new YourValueBlock(down));
            column.addLayout(blocks);
            auto *slabs = new QHBoxLayout;
            const struct {
                QString company, grade;
                QColor colour;
            } kinds[] = {{u"bgs"_s, u"10b"_s, QColor(60, 40, 90)}, {u"cgc"_s, u"10p"_s, QColor(30, 80, 60)},
                {u"psa"_s, u"9.5"_s, QColor(90, 50, 40)}};
            for (const auto &k : kinds) {
                auto *picture = new QLabel(u"card"_s);
                picture->setAlignment(Qt::AlignCenter);
                picture->setStyleSheet(u"background:%1;color:white;"_s.arg(k.colour.name()));
                SlabFrame *slab = slab_frame::slabOfCopy(picture, k.company, k.grade);
                // The divisor is width over height: 150 / 0.59237 is about 253.2, cut to 253.
                slab->setFixedSize(150, int(150 / 0.5923669290005924));
                slabs->addWidget(slab);
            }
            column.addLayout(slabs);
        },
        app.get());
    KitModal *sheet = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (sheet = KitModal::topOn(app.get())) != nullptr; }, 2000));
    // By their keys: the views carry no meta-object of their own for a typed search.
    ASSERT_EQ(sheet->findChildren<QWidget *>(u"your-value-block"_s).size(), 3);
    ASSERT_EQ(sheet->findChildren<QWidget *>(u"slab-frame"_s).size(), 3);
    // Two chips for three blocks, as the one that is not valued has no gain to show.
    ASSERT_EQ(sheet->findChildren<QWidget *>(u"gain-chip"_s).size(), 2);
    EXPECT_TRUE(test::waitUntilLaidOut(*app));
    EXPECT_TRUE(test::saveScreenshot(*app, u"spread-value-views-sheet"_s));

    auto *info = sheet->findChild<AverageInfo *>(u"your-value-info"_s);
    ASSERT_NE(info, nullptr);
    QTest::mouseClick(info, Qt::LeftButton);
    // The dialog is a modal of its own over the sheet, so it is up once the topmost modal is no
    // longer the sheet.
    ASSERT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(app.get()) != sheet; }, 2000));
    EXPECT_TRUE(test::waitUntilLaidOut(*app));
    EXPECT_TRUE(test::saveScreenshot(*app, u"spread-value-average-dialog"_s));
    KitModal::topOn(app.get())->finish(std::nullopt);
    // Waits until the sheet is on top again, so the dialog has really closed before the sheet is
    // finished.
    ASSERT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(app.get()) == sheet; }, 2000));
    sheet->finish(std::nullopt);
    // Runs the task to completion, so no coroutine of the sheet is left over when TearDown
    // destroys the window.
    test::run(std::move(showing));
}

}  // namespace
}  // namespace tandrel
