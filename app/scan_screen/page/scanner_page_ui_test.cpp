// The Scanner tab's page on a real X server with the screen's engine, the shipped card index and
// picture files played as the camera: the first status, the camera line, the scanning switch, the
// tab hidden and shown again, and a screenshot of the page.
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/layout/desktop_layout_widgets.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_test_stores.h"

#include "app/market/prices/comps.h"
#include "app/market/sale/marketplace_pref.h"
#include "app/platform/core/clock.h"
#include "app/readers/vision/vision_stats.h"
#include "app/scan_core/worker/engine_proxy.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/scan_screen/page/settling.h"
#include "app/scan_screen/sheets/pickers.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/window/settings_page.h"
#include "app/stream/server/stream_pricing.h"
#include "tests/support/layout_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/scanner_page_parts.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

// Gives each test a fresh data folder with two pictures for the camera, and a captured log. The
// log is how most steps are observed: a test waits for a line or checks that none came. The
// members outlive the pages, which are locals of the tests.
class ScannerPageUiTest : public ::testing::Test {
protected:
    ScannerPageUiTest()
    {
        // Capturing starts before the folders and pictures are made, so nothing logged from here
        // on is missed, page construction included.
        test::captureLog(log);
        QDir().mkpath(data.path() + u"/carddata"_s);
        QDir().mkpath(data.path() + u"/frames"_s);
        // Two pictures that differ in their red part, 30 for card0 and 90 for card1. Their number
        // shows up in the source's name, "Image files (2)", which the tests compare literally.
        for (int i = 0; i < 2; ++i) {
            QImage picture(300, 420, QImage::Format_RGB32);
            picture.fill(QColor(30 + 60 * i, 70, 120));
            EXPECT_TRUE(picture.save(data.path() + u"/frames/card%1.png"_s.arg(i)));
        }
    }
    // Runs before the members are destroyed, so the capture ends while the list it writes to still
    // exists.
    ~ScannerPageUiTest() override { test::stopCapturingLog(); }

    // Parts for a page with a real in-process engine, the shipped assets and the fixture's
    // pictures. With keepCamera true, leaving the tab only pauses scanning; with false it releases
    // the camera. Call it once per page, because the engine inside is moved into the page.
    ScannerPageParts parts(bool keepCamera = true)
    {
        ScannerPageParts p = test::scannerPageParts(data.path(), LocalScanEngine::forScreen(), {.frames = true});
        p.assetsDir = QStringLiteral(TANDREL_SHIPPED_ASSETS);
        // Captured by value because the page calls this later, after parts() has returned and its
        // argument is gone.
        p.configure = [keepCamera](ScannerPageState &s) { s.keepCamera = keepCamera; };
        return p;
    }
    QString textOf(QWidget &page, const QString &name)
    {
        auto *label = page.findChild<QLabel *>(name);
        return label ? label->text() : u"<none>"_s;
    }
    // Compares whole lines: "index loaded" would not match "index loaded: 3000 cards (mapped)".
    // Where a fragment is enough, the tests use log.filter() instead.
    bool logged(const QString &line) const { return log.contains(line); }

    QTemporaryDir data;
    QStringList log;
    // Shared with the page in both directions: a test sets it to true to start scanning, and the
    // page sets it back to false when its tab is left.
    Notifier<bool> scanRequest {false};
};

TEST_F(ScannerPageUiTest, TheShownPageOpensThePicturesLoadsTheIndexAndFollowsTheSwitch)
{
    auto page = std::make_unique<ScannerPage>(true, scanRequest, nullptr, parts());
    page->resize(520, 360);
    page->show();
    EXPECT_EQ(textOf(*page, u"scanner-status"_s), u"Point the camera at a card, then click Scan"_s);
    // The pictures are opened from the event loop after show(), so the camera line can be read
    // only once a preview size is known. The log is printed on failure because it tells how far
    // the opening got.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state()->previewSize.has_value(); }, 3000))
        << log.join(u'\n').toStdString();
    // The 2 is the number of pictures the fixture saved. The size shown is not the 300 by 420 of
    // those files.
    EXPECT_EQ(textOf(*page, u"scanner-camera"_s), u"Image files (2)  608x1080  zoom 1×"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state()->cardData.indexLoaded; }, 3000));
    // The count belongs to the shipped index under TANDREL_SHIPPED_ASSETS, so shipping an index of
    // another size means changing this line too.
    EXPECT_TRUE(logged(u"index loaded: 3000 cards (mapped)"_s)) << log.join(u'\n').toStdString();

    scanRequest.set(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged(u"stream started (frame source: Image files (2))"_s); }, 3000));
    EXPECT_EQ(textOf(*page, u"scanner-status"_s), u"Scanning"_s);
    // The row is put straight into the session, so the list can be checked without the engine
    // having to recognise a card in the plain coloured pictures.
    page->state()->sessionRows.prepend(ScanEntry(CardResult(u"Olos Forge n6"_s, u"lea"_s, u"Silim Sentinels"_s, u"1"_s,
        u"0000000f4243"_s, {}, u"lea/1"_s, std::nullopt, std::nullopt, {u"nonfoil"_s})));
    // Changing sessionRows redraws nothing by itself; the labels are read after this call.
    page->state()->onRebuild();
    EXPECT_EQ(textOf(*page, u"scanner-rows"_s), u"Olos Forge n6"_s);
    screenshot(*page, u"scanner-page"_s);

    // From 820 wide the desktop columns take the viewfinder; narrower, the compact layout has it back.
    auto *viewfinder = page->findChild<QWidget *>(u"scanner-viewfinder"_s);
    ASSERT_NE(viewfinder, nullptr);
    page->resize(1200, 700);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->desktopLayout() && page->desktopLayout()->isVisible(); }, 10000));
    ASSERT_NE(page->desktopLayout(), nullptr);
    EXPECT_TRUE(page->desktopLayout()->isVisible());
    EXPECT_FALSE(page->compactLayout()->isVisible());
    // The one viewfinder moves between the layouts rather than being made anew, so the pointer
    // found above stays valid through the resizes and its parent tells which layout has it.
    EXPECT_EQ(viewfinder->parentWidget(), page->desktopLayout()->cameraColumn());
    EXPECT_TRUE(viewfinder->isVisible());
    EXPECT_NE(page->desktopLayout()->listColumn(), nullptr);
    screenshot(*page, u"scanner-page-desktop"_s);
    // One pixel under the limit of 820, to pin the exact width at which the layout changes.
    page->resize(819, 700);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->compactLayout()->isVisible(); }, 10000));
    EXPECT_FALSE(page->desktopLayout()->isVisible());
    EXPECT_TRUE(page->compactLayout()->isVisible());
    EXPECT_TRUE(page->compactLayout()->isAncestorOf(viewfinder));
    EXPECT_TRUE(viewfinder->isVisible());
    page->resize(520, 360);
    EXPECT_TRUE(test::waitUntilLaidOut(*page));

    // Leaving the tab keeps the camera for the stage and pauses scanning.
    page->setShown(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged(u"scanning paused (left the scan tab; camera kept)"_s); }, 3000));
    EXPECT_FALSE(scanRequest.value());
    // The frame source is still there although scanning has stopped, which is what parts() with
    // its default keepCamera asks for.
    EXPECT_NE(page->state()->camera.frameSource(), nullptr);
    page.reset();
}

TEST_F(ScannerPageUiTest, WithoutTheWorkerTheAppsPartsRunTheEngineInProcessAndSayNothingOfAWorker)
{
    // The checks below hold only for a build that reads in-process. In a build with the worker the
    // test stops here instead of failing with misleading messages.
    ASSERT_FALSE(kScanWorker) << "this build reads in-process";
    // The start-up's step, then the page's parts as the program builds them.
    QCoro::waitFor(startScanWorker());
    test::PageStores &stores = test::pageStoresOf(data.path());
    ScannerPageParts p = ScannerPageParts::forApp(data.path(), &stores.binders, &stores.undo, QProcessEnvironment());
    EXPECT_NE(dynamic_cast<LocalScanEngine *>(p.engine.get()), nullptr);
    // The program's binder store and undo log go to the page as they were given.
    EXPECT_EQ(p.binderStore, &stores.binders);
    EXPECT_EQ(p.undoLog, &stores.undo);
    EXPECT_EQ(takeScanWorker(), nullptr);
    // Searches for the word inside any line, so even a harmless remark about a worker fails the
    // test.
    EXPECT_TRUE(log.filter(u"worker"_s).isEmpty()) << log.join(u'\n').toStdString();
}

// The program's page has every neighbour its commit and its frames need, so it starts; a bare page
// state says what it lacks. The page takes back the marketplace an earlier run saved, and its settings
// show it.
TEST_F(ScannerPageUiTest, TheAppsPageIsWiredWholeAndTakesBackTheSavedMarketplace)
{
    // The preference belongs to the process, not to a page, so a choice left by an earlier test
    // would hide whether this page read the file.
    MarketplacePref::resetForTest();
    // A guard rather than a call at the end: an ASSERT that fails returns from the test early, and
    // the next test must still find the preference reset.
    struct Reset {
        ~Reset() { MarketplacePref::resetForTest(); }
    } reset;
    {
        // The braces close the file, which writes out its buffer, before the page is built and
        // reads it.
        QFile f(data.path() + u"/carddata/marketplace.txt"_s);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("scg");
    }
    // Starts empty instead of copying the process environment, so variables set on the machine
    // running the test cannot change the page.
    QProcessEnvironment env;
    env.insert(u"TANDREL_FRAMES"_s, data.path() + u"/frames"_s);
    test::PageStores &stores = test::pageStoresOf(data.path());
    auto page = std::make_unique<ScannerPage>(
        false, scanRequest, nullptr, ScannerPageParts::forApp(data.path(), &stores.binders, &stores.undo, env));
    page->resize(520, 760);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    ScannerPageState &state = *page->state();
    // The names of the missing hooks are printed on failure, so the message says which neighbour
    // was left out.
    EXPECT_TRUE(state._unwiredHooks().isEmpty()) << state._unwiredHooks().join(u", "_s).toStdString();
    EXPECT_TRUE(state.mounted());
    EXPECT_TRUE(log.filter(u"scanner page: not started"_s).isEmpty()) << log.join(u'\n').toStdString();
    EXPECT_EQ(MarketplacePref::current(), CompSource::scg);
    ASSERT_TRUE(state._openSettings());
    auto *screen = dynamic_cast<SettingsScreen *>(page->findChild<QWidget *>(u"settings-screen"_s));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->valueOf(u"Where do you sell?"_s), settings_app::marketplaceLabel(CompSource::scg));
    screenshot(*page, u"scanner-settings-saved-marketplace"_s);
    page.reset();

    // The engine and the calendar are declared before the state built over them, so they are
    // destroyed after it.
    test::NullScanEngine engine;
    ScanCalendar calendar;
    ScannerPageState bare(engine, nullptr, calendar, Clock::system());
    const QStringList missing = bare._unwiredHooks();
    // Checks that these names are among the missing ones, not that they are the whole list, so a
    // new hook on the state does not break the test.
    for (const QString &name : {u"frame loop"_s, u"question settling"_s, u"art pick"_s, u"misread snapshot"_s})
        EXPECT_TRUE(missing.contains(name)) << name.toStdString() << " in " << missing.join(u", "_s).toStdString();
    EXPECT_FALSE(missing.contains(u"foil rescan flow"_s)) << "the state's own";
}

// A page given no binder store or no undo log would scan cards it can neither restore nor file: it does
// not start, says why in one line, opens no camera and leaves the journal of the last session as it is.
TEST_F(ScannerPageUiTest, APageWithoutTheBinderStoreOrTheUndoLogRefusesToStartInOneLine)
{
    const QString journalPath = data.path() + u"/carddata/session_journal.jsonl"_s;
    // One complete journal line with its newline. The bytes are compared at the end, so even
    // rewriting the same entry in another form would count as a change.
    const QByteArray journal = R"({"op":"add","k":1,"p":0,"e":{"card":{"name":"Old","id":"o"},"qty":2,"pr":true}})"
                               "\n";
    struct Case {
        const char *name;
        bool store;
        bool undo;
        QString line;
    };
    // Covers each store missing alone and both together, since the line joins the names with "and"
    // when both are gone.
    const Case cases[] = {
        {"no store", false, true, u"scanner page: not started — missing the binder store"_s},
        {"no undo log", true, false, u"scanner page: not started — missing the undo log"_s},
        {"neither", false, false, u"scanner page: not started — missing the binder store and the undo log"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(journalPath);
            // Truncated and written again for each case, so every case starts from the same bytes
            // whatever the one before did.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(journal);
        }
        // Without this the refusal of the previous case would satisfy the wait below at once, and
        // the count of lines would be wrong.
        log.clear();
        ScannerPageParts p = parts();
        if (!c.store)
            p.binderStore = nullptr;
        if (!c.undo)
            p.undoLog = nullptr;
        auto page = std::make_unique<ScannerPage>(true, scanRequest, nullptr, std::move(p));
        page->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !log.filter(u"scanner page: not started"_s).isEmpty(); }, 5000));
        ASSERT_NE(page->state(), nullptr);
        EXPECT_FALSE(page->state()->mounted());
        // Comparing the whole filtered list checks the wording and also that the refusal was
        // logged exactly once.
        EXPECT_EQ(log.filter(u"scanner page: not started"_s), QStringList {c.line});
        EXPECT_EQ(page->state()->camera.frameSource(), nullptr);
        // The journal holds a card, so an empty list together with no "session:" line shows that
        // the restore was not attempted.
        EXPECT_TRUE(page->state()->sessionRows.isEmpty());
        EXPECT_TRUE(log.filter(u"session:"_s).isEmpty()) << log.join(u'\n').toStdString();
        QFile f(journalPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), journal);
    }
}

TEST_F(ScannerPageUiTest, AHiddenPageOpensNoCameraUntilItsTabIsShownAndReleasesItAfter)
{
    // The first argument says the tab starts hidden. The camera is not kept, so leaving the tab
    // later has to release it.
    auto page = std::make_unique<ScannerPage>(false, scanRequest, nullptr, parts(false));
    page->resize(520, 360);
    // The page has started hidden, and what its start queued has run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->state()->mounted(); }, 5000));
    // A camera opening queued by the start would run in this turn. Checking straight after
    // mounted() could pass merely because it had not run yet.
    EXPECT_TRUE(test::waitForNextTurn());
    EXPECT_EQ(page->state()->camera.frameSource(), nullptr);
    // The source is null while an opening is still under way too, so the flag is checked as well.
    EXPECT_FALSE(page->state()->camOpen.opening);

    // setShown() tells the page its tab is the current one, while show() makes the widget visible.
    page->setShown(true);
    page->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state()->camera.frameSource() != nullptr; }, 3000));
    page->setShown(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged(u"camera released (left the scan tab)"_s); }, 3000));
    EXPECT_EQ(textOf(*page, u"scanner-status"_s), u"camera released"_s);
    screenshot(*page, u"scanner-page-released"_s);
}

// An engine that tells a record outliving it whether its pick gate is filled.
struct GateRecord {
    // Reflects the latest call, while `sets` counts the calls, so together they tell "set, then
    // cleared" from "never set".
    bool filled = false;
    int sets = 0;
};
// The page owns the engine and destroys it, so the findings go to a shared record that the test
// can still read afterwards.
class GateEngine final : public test::NullScanEngine {
public:
    explicit GateEngine(std::shared_ptr<GateRecord> record)
        : _record(std::move(record))
    {
    }
    void setPickCanOpen(std::function<bool(const QString &)> gate) override
    {
        // A std::function converts to false when it is empty, so clearing the gate with an empty
        // function is recorded as not filled.
        _record->filled = static_cast<bool>(gate);
        ++_record->sets;
    }

private:
    std::shared_ptr<GateRecord> _record;
};

TEST_F(ScannerPageUiTest, ThePageRunsItsSettlingOverTheStoredStatisticsAndLeavesNoHookAtTearDown)
{
    const QString statsFile = data.path() + u"/carddata/vision_stats.json"_s;
    {
        QFile f(statsFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A count that no fresh statistics would have: finding 3 under mtg and agree below proves
        // that the file was read.
        f.write(R"({"mtg":{"agree":3},"_salt":"0123456789abcdef0123456789abcdef"})");
    }
    auto record = std::make_shared<GateRecord>();
    ScannerPageParts p = parts();
    p.engine = std::make_unique<GateEngine>(record);
    p.assetsDir.clear();
    p.camera.env.insert(u"TANDREL_MEASURE"_s, u"1"_s);
    p.visionStatsFile = statsFile;
    bool settlerConfigured = false;
    // Captures a local by reference; the local is declared before the page, so it outlives it.
    p.configureSettler = [&](PickSettler &) { settlerConfigured = true; };
    // No event loop turn runs between this line and the checks below, so the settler, the hooks,
    // the gate and the stored statistics must be in place when the constructor returns.
    auto page = std::make_unique<ScannerPage>(false, scanRequest, nullptr, std::move(p));

    ASSERT_NE(page->settler(), nullptr);
    ASSERT_NE(page->visionStats(), nullptr);
    EXPECT_TRUE(settlerConfigured);
    EXPECT_TRUE(record->filled) << "the engine asks the settler whether a question may open";
    EXPECT_TRUE(page->state()->hooks.handleAmbiguous);
    EXPECT_TRUE(page->state()->hooks.takeAmbiguityCommitted);
    EXPECT_EQ(page->settler()->visionStats, page->visionStats());
    EXPECT_TRUE(page->visionStats()->loaded());
    EXPECT_EQ(page->visionStats()->count(u"mtg"_s, u"agree"_s), 3);
    // Comes from TANDREL_MEASURE, set to 1 in the camera's environment above.
    EXPECT_TRUE(page->settler()->measureMode);

    // A game switch drops the settling's open question and its first special-print look.
    PickSettler &settler = *page->settler();
    // The first feed of this key answers `first`, which makes the page's settler hold a look for
    // the game switch to drop.
    EXPECT_EQ(settler.spLook.feed(u"pick:gundam:a"_s, u"rows"_s, u"sp"_s, 0), SpLookOutcome::first);
    ASSERT_TRUE(page->state()->gameSwitched);
    page->state()->gameSwitched();
    EXPECT_EQ(settler.epoch, 1);
    // The same key, rows and value as before the switch. Answering `first` again means the earlier
    // look is no longer held.
    EXPECT_EQ(settler.spLook.feed(u"pick:gundam:a"_s, u"rows"_s, u"sp"_s, 1'000'000), SpLookOutcome::first);

    page.reset();
    EXPECT_FALSE(record->filled) << "the gate would call into a settler that is gone";
    // Two calls in the page's whole life: one that filled the gate during construction and one
    // that emptied it at tear-down.
    EXPECT_EQ(record->sets, 2);
}

TEST_F(ScannerPageUiTest, ThePageAsksWhereTheUserSellsAndHoldsTheSpreadSlotsOnlyWhileItRuns)
{
    MarketplacePref::resetForTest();
    // A marketplace other than the one clicked below, so finding tcg at the end can only come from
    // the click.
    test::run(MarketplacePref::save(data.path() + u"/carddata"_s, CompSource::ebay));
    ScannerPageParts p = parts(false);
    p.assetsDir.clear();
    auto page = std::make_unique<ScannerPage>(false, scanRequest, nullptr, std::move(p));
    page->resize(900, 700);
    page->show();
    // These slots are shared by the process. The page fills them while it runs, and the end of the
    // test checks that they are empty again.
    EXPECT_TRUE(comps::tdTcgComps());
    EXPECT_TRUE(comps::compsIfLoadedHook());

    int rebuilds = 0;
    // The page's own redraw is copied and still called from the wrapper, so counting the rebuilds
    // does not stop the page from drawing.
    const auto redraw = page->state()->onRebuild;
    page->state()->onRebuild = [&rebuilds, redraw] {
        ++rebuilds;
        if (redraw)
            redraw();
    };
    std::optional<CompSource> inUse;
    // The question is answered later by a click, so the task is connected rather than waited for:
    // blocking here would leave the test unable to reach that click.
    QCoro::connect(page->state()->prices.askMarketplace(), page.get(), [&inUse](CompSource now) { inUse = now; });
    KitModal *sheet = nullptr;
    // The condition assigns `sheet` as it polls, so the pointer is ready as soon as the wait
    // succeeds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (sheet = KitModal::topOn(page->window())) != nullptr; }, 10000));
    ASSERT_NE(sheet, nullptr);
    screenshot(*page->window(), u"scanner-page-marketplace"_s);
    auto *tcg = sheet->findChild<QAbstractButton *>(u"market-row-tcg"_s);
    ASSERT_NE(tcg, nullptr);
    // The page redraws for its own reasons too: count from the choice on.
    rebuilds = 0;
    QTest::mouseClick(tcg, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inUse.has_value(); }, 10000));
    EXPECT_EQ(inUse, CompSource::tcg);
    QFile saved(data.path() + u"/carddata/marketplace.txt"_s);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file holds the bare word, with no newline or quotes around it.
    EXPECT_EQ(saved.readAll(), "tcg");
    EXPECT_GE(rebuilds, 1);

    // Destroyed here because the checks below are about what is left afterwards. The rebuild
    // wrapper also refers to `rebuilds`, which was declared after the page and would otherwise go
    // first.
    page.reset();
    EXPECT_FALSE(comps::tdTcgComps()) << "the slot would call into prices that are gone";
    EXPECT_FALSE(comps::compsIfLoadedHook());
    MarketplacePref::resetForTest();
}

// A ready response with the given status and an empty JSON object. The status is taken by value,
// so the task does not depend on the caller's variables.
QCoro::Task<std::optional<CardServiceResponse>> answer(int status)
{
    co_return CardServiceResponse {status, "{}", {}};
}

TEST_F(ScannerPageUiTest, TheEnginesOnlineLookupsAskTheServiceThePageGivesThem)
{
    QStringList asked;
    ScannerPageParts p = parts();
    // A plain function that notes the path and then returns the task of answer(). The capture is
    // used before the coroutine starts, so the task never reaches back into the lambda.
    p.cardService = [&asked](const QString &path) {
        asked << path;
        return answer(404);
    };
    // Taken before the parts are moved. The move passes on ownership but does not move the engine
    // itself, so the pointer stays valid until the page is destroyed.
    auto *engine = dynamic_cast<LocalScanEngine *>(p.engine.get());
    auto page = std::make_unique<ScannerPage>(false, scanRequest, nullptr, std::move(p));
    ASSERT_NE(engine, nullptr);
    // A reference to the engine's own slot, not a copy, so the check after setEngineCardService()
    // sees the slot being emptied.
    CardServiceGet &service = engine->core().lookup().cardService;
    ASSERT_TRUE(service);
    const std::optional<CardServiceResponse> got = QCoro::waitFor(service(u"/cards/lea/1"_s));
    ASSERT_TRUE(got);
    // The 404 arrives as an answer with a status, distinct from the empty optional.
    EXPECT_EQ(got->status, 404);
    EXPECT_EQ(asked, QStringList {u"/cards/lea/1"_s});

    EXPECT_TRUE(setEngineCardService(*engine, {}));
    EXPECT_FALSE(service) << "an engine without a service answers its lookups none";
    test::NullScanEngine other;
    // The function reports false for an engine that is not the in-process one, so a caller can
    // tell that its service was not installed.
    EXPECT_FALSE(setEngineCardService(other, [](const QString &) { return answer(200); }));
    page.reset();
}

TEST_F(ScannerPageUiTest, TheSettingsDoorShowsThePagesValuesAndLeavingRebuildsThePage)
{
    auto page = std::make_unique<ScannerPage>(false, scanRequest, nullptr, parts(false));
    page->resize(520, 760);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    ScannerPageState &state = *page->state();
    int rebuilds = 0;
    const std::function<void()> redraw = state.onRebuild;
    state.onRebuild = [&] {
        ++rebuilds;
        if (redraw)
            redraw();
    };
    ASSERT_TRUE(state._openSettings());
    // Found by name: the screen has no meta-object of its own for findChild to match.
    const auto screen
        = [&] { return dynamic_cast<SettingsScreen *>(page->findChild<QWidget *>(u"settings-screen"_s)); };
    ASSERT_TRUE(screen());
    // No camera chosen and none open: Automatic; no language pack; the marketplace in use.
    EXPECT_EQ(screen()->valueOf(u"Camera"_s), u"Automatic"_s);
    // Compared with the state's own label rather than fixed text, so the check does not depend on
    // which games are in use.
    EXPECT_EQ(screen()->valueOf(u"Games"_s), state.gameSwitch.pillLabel());
    EXPECT_EQ(screen()->valueOf(u"Card language packs"_s), u"English"_s);
    EXPECT_EQ(screen()->valueOf(u"Where do you sell?"_s), settings_app::marketplaceLabel(MarketplacePref::current()));
    EXPECT_TRUE(screen()
                    ->findChild<QLabel *>(u"settings-credit"_s)
                    ->text()
                    .startsWith(u"Card pictures and card data come from "_s));
    screenshot(*page, u"scanner-settings"_s);

    // Opening the settings may have caused rebuilds of its own; only those from here on count for
    // leaving.
    const int before = rebuilds;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Delivered directly to the screen, so the test does not depend on the window having keyboard
    // focus.
    QCoreApplication::sendEvent(screen(), &esc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen() == nullptr; }, 2000));
    EXPECT_GT(rebuilds, before);
}

// A camera that delivers a small grey frame every 10 ms once started.
class QuickSource final : public FrameSource {
public:
    QCoro::Task<SourceOutcome> start() override
    {
        _timer.setInterval(10);
        // One byte per pixel: 64 times 48 makes 3072 bytes, each 90. With `this` as the context
        // object, the connection ends when the source is destroyed.
        QObject::connect(
            &_timer, &QTimer::timeout, this, [this] { _frames.add(Frame(64, 48, QByteArray(64 * 48, char(90)))); });
        _timer.start();
        co_return SourceOutcome {};
    }
    QCoro::Task<void> stop() override
    {
        _timer.stop();
        co_return;
    }
    Broadcast<Frame> &frames() override { return _frames; }
    QString deviceName() const override { return u"Quick camera"_s; }
    // Lowest and highest zoom are both 1.0, so there is no range to zoom in.
    std::pair<double, double> zoomRange() const override { return {1.0, 1.0}; }
    std::optional<ArgumentError> setZoom(double) override { return std::nullopt; }

private:
    QTimer _timer;
    Broadcast<Frame> _frames;
};

// The stream switches come from stream_pricing.json when the page starts: without the stage's camera
// the tab lets the camera go when it is left, and light scanning hands the engine a frame at most
// every 75 ms less a tenth; without the file the camera stays for the stage and every frame goes in.
TEST_F(ScannerPageUiTest, TheStreamSwitchesComeFromTheSavedStreamSettingsAtLaunch)
{
    // `file` holds the saved settings, and an empty one means that no file is written. `kept` and
    // `light` are what the page should then do when its tab is left and while it scans.
    struct Case {
        const char *name;
        QByteArray file;
        bool kept;
        bool light;
    };
    const Case cases[] = {
        {"light scanning without the stage's camera", R"({"keepCamera":false,"scanEveryMs":75,"ripButton":true})",
            false, true},
        {"no stream settings", QByteArray(), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = stage::streamPricingFile(data.path());
        // The data folder is shared by the cases, so the first case's file must go before the
        // second can stand for a program without stream settings.
        QFile::remove(file);
        if (!c.file.isEmpty()) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.file);
        }
        log.clear();
        // The page as the program builds it over the data folder TANDREL_DATA names.
        QProcessEnvironment env;
        env.insert(u"TANDREL_DATA"_s, data.path());
        env.insert(u"TANDREL_FRAMES"_s, data.path() + u"/frames"_s);
        test::PageStores &stores = test::pageStoresOf(data.path());
        ScannerPageParts p = ScannerPageParts::forApp(data.path(), &stores.binders, &stores.undo, env);
        // Replaces what the picture folder would open. At 100 frames a second the source is far
        // faster than the light pace, so a limit shows up clearly in the gaps.
        p.camera.sources.files
            = [](QStringList) -> std::unique_ptr<FrameSource> { return std::make_unique<QuickSource>(); };
        auto *engine = dynamic_cast<LocalScanEngine *>(p.engine.get());
        ASSERT_NE(engine, nullptr);
        auto page = std::make_unique<ScannerPage>(true, scanRequest, nullptr, std::move(p));
        page->resize(520, 360);
        page->show();
        ScannerPageState &state = *page->state();
        EXPECT_EQ(state.keepCamera, c.kept);
        // The file of the light case also turns ripButton on, and without a file it is off, so one
        // flag serves for both expectations.
        EXPECT_EQ(state.ripButton, c.light);
        // Neither case mentions this switch, so it keeps its default of on, with or without a
        // file.
        EXPECT_TRUE(state.breakButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return state.camera.frameSource() != nullptr; }, 5000))
            << log.join(u'\n').toStdString();
        scanRequest.set(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return logged(u"stream started (frame source: Quick camera)"_s); }, 3000))
            << log.join(u'\n').toStdString();

        // The moments frames reached the engine, over a second.
        QList<qint64> reached;
        QTimer watch;
        watch.setInterval(1);
        // Polls the engine's last delivery time every millisecond. Zero means nothing was
        // delivered yet, and an unchanged time is the same frame seen again: readings of 0, 100,
        // 100, 175 leave 100 and 175 in the list.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const qint64 at = engine->core().delivered.at;
            if (at != 0 && (reached.isEmpty() || reached.back() != at))
                reached.append(at);
        });
        watch.start();
        // The pace is measured over a second of real time: no event marks the window's end.
        QTest::qWait(1000);
        watch.stop();
        // Gaps need several arrivals to mean something. At the light pace of 67.5 ms, a second has
        // room for about 14, so 6 leaves margin for a slow machine.
        ASSERT_GE(reached.size(), 6) << reached.size();
        // Starts at the largest value so that the first gap replaces it. Arrivals at 100, 175 and
        // 243 give gaps of 75 and 68, and `closest` ends at 68.
        qint64 closest = std::numeric_limits<qint64>::max();
        for (qsizetype i = 1; i < reached.size(); ++i)
            closest = std::min(closest, reached[i] - reached[i - 1]);
        if (c.light) {
            // 75 ms less a tenth is 67.5, and the times are whole milliseconds, so 67 is the
            // smallest gap allowed. One second then holds 14 full gaps, and the limit of 16
            // arrivals leaves a little room for the window running over.
            EXPECT_GE(closest, 67);
            EXPECT_LE(reached.size(), 16);
        } else {
            // A single gap below the light limit is enough to show that no such limit was applied,
            // even if the machine delivers some frames late.
            EXPECT_LT(closest, 67);
        }
        screenshot(*page, c.light ? u"scanner-page-light-scanning"_s : u"scanner-page-stream-defaults"_s);

        page->setShown(false);
        if (c.kept) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return logged(u"scanning paused (left the scan tab; camera kept)"_s); }, 3000));
            EXPECT_NE(state.camera.frameSource(), nullptr);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return logged(u"camera released (left the scan tab)"_s); }, 3000))
                << log.join(u'\n').toStdString();
            EXPECT_EQ(state.camera.frameSource(), nullptr);
        }
        // The notifier belongs to the fixture and lives on into the next case, whose page must
        // start with scanning off so that setting it to true is a change.
        scanRequest.set(false);
        page.reset();
    }
}

// The narrow page in its window: the floating box holds the misread flag beside the export button
// and sits above the resting drawer (and a camera row, where the camera has one, above both); then a question of the
// page's picker shows its rows with their thumbnails, captions, number lines and pick lines. Both are saved as
// screenshots.
TEST_F(ScannerPageUiTest, TheCompactBoxAndTheVariantPickerShowInThePage)
{
    ScannerPageParts p = parts();
    // Kept so that the question's rows can be handed to the engine after the page has taken
    // ownership of it.
    ScanEngine *engine = p.engine.get();
    auto page = std::make_unique<ScannerPage>(true, scanRequest, nullptr, std::move(p));
    page->resize(520, 760);
    page->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state()->previewSize.has_value(); }, 3000))
        << log.join(u'\n').toStdString();
    page->state()->sessionRows.prepend(ScanEntry(CardResult(u"Olos Forge n6"_s, u"lea"_s, u"Silim Sentinels"_s, u"1"_s,
        u"0000000f4243"_s, {}, u"lea/1"_s, std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s})));
    page->state()->onRebuild();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->compactLayout() && page->compactLayout()->isVisible(); }, 5000));
    EXPECT_TRUE(test::waitUntilLaidOut(*page));
    CompactScannerLayout *compact = page->compactLayout();
    ASSERT_NE(compact, nullptr);
    ASSERT_TRUE(compact->isVisible());
    auto *box = compact->findChild<QWidget *>(u"scan-float-controls"_s);
    auto *flag = compact->findChild<QWidget *>(u"scan-flag"_s);
    auto *drawer = compact->findChild<QWidget *>(u"scan-drawer"_s);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(flag->isVisible());
    EXPECT_TRUE(box->isAncestorOf(flag));
    EXPECT_TRUE(compact->findChild<QWidget *>(u"scan-export"_s)->isVisible());
    // The widgets may have different parents, so their own positions cannot be compared. Mapping
    // each to the compact layout puts them in one coordinate system.
    const auto inLayout = [compact](QWidget *w) { return QRect(w->mapTo(compact, QPoint(0, 0)), w->size()); };
    EXPECT_LE(inLayout(box).bottom(), inLayout(drawer).top()) << "the resting drawer covers the floating box";
    // The camera row comes with a camera of the worker (picture files have none); where it shows, it
    // rides above the box and the drawer.
    if (auto *cameraRow = compact->findChild<QWidget *>(u"camera-panel-row"_s); cameraRow && cameraRow->isVisible()) {
        EXPECT_LE(inLayout(cameraRow).bottom(), inLayout(drawer).top()) << "the resting drawer covers the camera row";
        EXPECT_FALSE(inLayout(cameraRow).intersects(inLayout(box))) << "the floating box covers the camera row";
    }
    screenshot(*page, u"scanner-compact-float-box"_s);

    // A question over three printings: the camera suggests one, the user chose another last time.
    const auto printing = [](const QString &id, const QString &cn, const QString &set) {
        return CardResult(u"Olos Forge n6"_s, set, u"Silim Sentinels"_s, cn, id, u"retro"_s, set.toLower() + u'/' + cn,
            std::nullopt, u"0.40"_s, {u"nonfoil"_s});
    };
    const QString pickId = u"pick:mtg:trunc:olos"_s;
    // The request below carries only the id of the question, so its rows have to be with the
    // engine under that id before the picker opens.
    engine->setPickRows(pickId,
        {printing(u"p12"_s, u"12"_s, u"LEA"_s), printing(u"p121"_s, u"121"_s, u"LEA"_s),
            printing(u"p125"_s, u"125"_s, u"LEB"_s)});
    // Turns true when the picker's task finishes, which shows that the question really ended and
    // the sheet was not merely hidden.
    bool done = false;
    QCoro::connect(
        page->picker()->openVariantPicker({.pickId = pickId, .suggestedId = u"p121"_s, .rememberedId = u"p12"_s}),
        page.get(), [&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChild<QWidget *>(u"picker-sheet"_s) != nullptr; }, 3000));
    // Indexes start at 0, so this is the thumbnail of the third printing. The rows may come after
    // the sheet itself, hence a second wait.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->findChild<QWidget *>(u"picker-sheet"_s)->findChild<QWidget *>(u"picker-thumb-2"_s); },
        5000));
    EXPECT_TRUE(test::waitUntilLaidOut(*page));
    QWidget *sheet = page->findChild<QWidget *>(u"picker-sheet"_s);
    const auto text = [sheet](const QString &name) {
        auto *label = sheet->findChild<QLabel *>(name);
        return label ? label->text() : u"<none>"_s;
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(sheet->findChild<QWidget *>(u"picker-thumb-"_s + QString::number(i)), nullptr);
        EXPECT_TRUE(text(u"picker-caption-"_s + QString::number(i)).startsWith(u"#"_s));
        EXPECT_NE(text(u"picker-number-"_s + QString::number(i)), u"<none>"_s);
    }
    // Collects the pick lines of the three rows first and then looks for the two texts, so the
    // test does not fix the order in which the picker puts the printings.
    QStringList picks;
    for (int i = 0; i < 3; ++i)
        picks.append(text(u"picker-choice-"_s + QString::number(i)));
    // Belongs to the remembered printing p12, while the camera's line belongs to the suggested
    // p121. With different ids, both lines have to appear.
    EXPECT_TRUE(picks.contains(u"your pick last time"_s)) << picks.join(u" | "_s).toStdString();
    EXPECT_TRUE(picks.contains(u"camera thinks it's this one"_s)) << picks.join(u" | "_s).toStdString();
    screenshot(*page, u"scanner-variant-picker"_s);

    auto *skip = sheet->findChild<QWidget *>(u"picker-skip"_s);
    ASSERT_NE(skip, nullptr);
    // Skipping answers the question without choosing a printing. The task must still finish, and
    // the state must no longer count a question as open.
    QTest::mouseClick(skip, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 3000));
    EXPECT_FALSE(page->state()->pickState.open);
    page.reset();
}

}  // namespace
}  // namespace tandrel
