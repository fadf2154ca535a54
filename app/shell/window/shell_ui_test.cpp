// The shell, its start and the kit's toasts and dialogs on a real X server: tabs and rail, requests,
// the timed start chain on fake timers, the game installs' toasts, Escape, and the start tab.
#include "app/packs/install/price_status.h"
#include "app/shell/coach/one_time_screens.h"
#include "app/shell/window/scanner_app.h"

#include "app/binders/store/binder_store.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/session/binder_undo.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_backfill.h"
#include "app/diag/service_settings.h"
#include "app/recognition/core/timer_source.h"
#include "app/share/share_links.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_warm.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

template <typename T> QCoro::Task<T> ready(T value)
{
    co_return value;
}
QCoro::Task<void> readyVoid()
{
    co_return;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TANDREL_DATA", data.path().toUtf8());
        // The scanner's card-data check must not leave the machine: a closed local port answers it.
        qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
        service_settings::reloadForTest();
        // A returning user: the disclaimer accepted and this build's news seen.
        QDir().mkpath(data.path() + u"/carddata"_s);
        ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/disclaimer_seen.txt"_s, pc_disclaimer::kVersion));
        ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/pc_changelog_seen.txt"_s, changelog::kBuildStamp));
        // The Scanner tab plays two plain pictures as its camera.
        QDir().mkpath(frames());
        for (int i = 0; i < 2; ++i) {
            QImage picture(300, 420, QImage::Format_RGB32);
            picture.fill(QColor(40 + 80 * i, 70, 120));
            ASSERT_TRUE(picture.save(frames() + u"/card%1.png"_s.arg(i)));
        }
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
            theme::tdTheme(*app);
        }
        theme::setToastTimersForTest(&toastTimers);
        theme::setAssistiveNavigationForTest(false);
        services.timers = &timers;
        // The program's binder store and undo log, as the defaults hand them to the scanner page.
        services.binderStore = &BinderStore::instance();
        services.undoLog = &UndoLog::instance();
        // The binder store and the old stack switch on the test's data folder, on the test's timers.
        const QString folder = data.path();
        const auto dataDir = [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
        store = std::make_unique<BinderStore>(dataDir);
        oldSwitch = std::make_unique<StackPref>(dataDir);
        services.binderJobs = std::make_shared<StoreStartJobs>(*store, *oldSwitch, &timers);
        // The start-up hands over the real Collection tab; the shell's own tests need only its place.
        services.collectionTab = [] {
            auto *tab = new QWidget;
            tab->setObjectName(u"binders-tab"_s);
            return tab;
        };
        services.mountTray = [this](QWidget *root) { trayMountedOn = root; };
        // The bell lives above this area; its own tests build the real one.
        services.moversBell = [] { return new QWidget; };
        services.rippingTab = [] {
            auto *tab = new QWidget;
            tab->setObjectName(u"ripping-tab"_s);
            return tab;
        };
        services.statsTab = [] {
            auto *tab = new QWidget;
            tab->setObjectName(u"stats-tab"_s);
            return tab;
        };
        services.searchTab = [](BinderStore &, SearchCardData, TimerSource &) {
            auto *tab = new QWidget;
            tab->setObjectName(u"search-tab"_s);
            return tab;
        };
        services.installMissing = [this](std::function<QStringList(const QStringList &)> choose,
                                      std::function<void(const QStringList &)> onStart) {
            const QStringList chosen = choose(offered);
            chosenGames = chosen;
            if (!chosen.isEmpty()) {
                onStart(chosen);
                toastsSeen << currentToastText();
            }
            return ready(chosen);
        };
        services.isLoaded = [](const QString &game) { return game == u"pokemon"; };
        services.ensureInstalled = [this]() {
            ++ensureCalls;
            return readyVoid();
        };
        test::captureLog(lines);
        // The rail's price icon reads no lanes and keeps its landed time in the test's folder.
        PriceStatus::Options prices;
        prices.lanes = []() -> QCoro::Task<PriceLanesRead> { co_return PriceLanesRead {QList<PriceLane> {}, {}}; };
        prices.cardDataDir = data.path() + u"/carddata"_s;
        priceStatus = std::make_unique<PriceStatus>(std::move(prices));
        services.priceStatus = priceStatus.get();
    }
    void TearDown() override
    {
        app.reset();
        services.binderJobs.reset();
        store.reset();
        BinderPrices::resetForTest();
        test::stopCapturingLog();
        theme::setToastTimersForTest(nullptr);
        theme::setAssistiveNavigationForTest(std::nullopt);
        qunsetenv("TANDREL_DATA");
    }

    QString frames() const { return data.path() + u"/frames"_s; }
    // The program's environment: a home, the test's data folder and its pictures as the camera.
    QMap<QString, QString> environment() const
    {
        return {{u"HOME"_s, u"/tmp"_s}, {u"TANDREL_DATA"_s, data.path()}, {u"TANDREL_FRAMES"_s, frames()}};
    }
    ScannerApp &start() { return start(environment()); }
    ScannerApp &start(QMap<QString, QString> env)
    {
        app = std::make_unique<ScannerApp>(services, env);
        app->resize(1280, 720);
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        return *app;
    }
    static QString currentToastText() { return theme::currentToast() ? theme::currentToast()->spec().text : QString(); }

    test::TempDir data;
    FakeTimerSource timers;
    FakeTimerSource toastTimers;
    ShellServices services;
    std::unique_ptr<PriceStatus> priceStatus;
    QWidget *trayMountedOn = nullptr;
    QStringList offered {u"mtg"_s, u"lorcana"_s, u"pokemon"_s};
    QStringList chosenGames;
    QStringList toastsSeen;
    int ensureCalls = 0;
    QStringList lines;
    std::unique_ptr<BinderStore> store;
    std::unique_ptr<StackPref> oldSwitch;
    std::unique_ptr<ScannerApp> app;
};

TEST_F(ShellTest, AShellWithoutTheBinderJobsOrItsCollectionSearchRippingOrStatsTabRefusesToStart)
{
    services.binderJobs.reset();
    EXPECT_THROW(start(), std::invalid_argument);
    services.binderJobs = std::make_shared<StoreStartJobs>(*store, *oldSwitch, &timers);
    services.collectionTab = nullptr;
    EXPECT_THROW(start(), std::invalid_argument);
    services.collectionTab = [] { return new QWidget; };
    auto searchTab = services.searchTab;
    services.searchTab = nullptr;
    EXPECT_THROW(start(), std::invalid_argument);
    services.searchTab = searchTab;
    auto rippingTab = services.rippingTab;
    services.rippingTab = nullptr;
    EXPECT_THROW(start(), std::invalid_argument);
    services.rippingTab = rippingTab;
    auto statsTab = services.statsTab;
    services.statsTab = nullptr;
    try {
        start();
        ADD_FAILURE() << "a shell without its Stats tab started";
    } catch (const std::invalid_argument &refused) {
        EXPECT_NE(std::string(refused.what()).find("ShellServices::statsTab"), std::string::npos) << refused.what();
    }
    services.statsTab = statsTab;
    services.mountTray = nullptr;
    EXPECT_THROW(start(), std::invalid_argument);
    services.mountTray = [](QWidget *) {};
    services.moversBell = nullptr;
    EXPECT_THROW(start(), std::invalid_argument);
}

TEST_F(ShellTest, StartUpFillsTheOldBindersValuesAndTakesOverTheOldStackSwitch)
{
    // Binders an older version left: no Your Value, stacked by name, and the old switch on print.
    {
        const QString folder = data.path();
        BinderStore older([folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; });
        ASSERT_TRUE(test::run(older.load()));
        BinderList list;
        for (const QString &id : {u"one"_s, u"two"_s}) {
            BinderInit init;
            // Played copies are valued from their captured price, whatever price hooks the scanner installs.
            BinderEntryInit copies;
            copies.qty = 3;
            copies.cond = u"lp"_s;
            init.entries.push_back(
                std::make_shared<BinderEntry>(CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, u"card-"_s + id, {},
                                                  u"binder"_s, std::nullopt, std::nullopt),
                    u"mtg"_s, 0.40, copies));
            list.push_back(std::make_shared<Binder>(id, id, init));
        }
        older._setBinders(list);
        ASSERT_TRUE(test::run(older.save()));
        ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/binder_stacks.txt"_s, "print"));
    }
    services.loadBinders = [this]() -> QCoro::Task<void> { co_await store->load(); };

    start();
    ASSERT_TRUE(test::waitUntil([&] { return store->valueBackfillOn(); }, 10000)) << "started after the first frame";
    // 3 s after the last price change; the scanner's own price hooks may bring another change.
    QElapsedTimer since;
    since.start();
    timers.advance(3000ms);
    ASSERT_TRUE(test::waitUntil([&] {
        if (since.elapsed() > 300) {
            timers.advance(3000ms);
            since.restart();
        }
        return lines.contains(u"binders: valued or repaired 2 rows (Your Value backfill)"_s);
    }));
    EXPECT_TRUE(lines.contains(u"binders: 2 binders took the old stack switch (by print)"_s));
    // The marker follows the switch's own save, which may finish after the backfill's line.
    EXPECT_TRUE(
        test::waitUntil([&] { return QFileInfo::exists(data.path() + u"/carddata/binder_stacks_moved.txt"_s); }));
    EXPECT_EQ(test::readAll(data.path() + u"/carddata/binder_stacks_moved.txt"_s), "print");

    const QString folder = data.path();
    BinderStore reread([folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; });
    ASSERT_TRUE(test::run(reread.load()));
    ASSERT_EQ(reread.binders().size(), 2U);
    for (const auto &b : reread.binders()) {
        EXPECT_EQ(b->stackMode(), BinderStackMode::print) << b->id().toStdString();
        EXPECT_EQ(b->entries().front()->yourValueCents(), 120) << b->id().toStdString();
    }

    // Closing the shell stops it: later price changes start no run.
    app.reset();
    EXPECT_FALSE(store->valueBackfillOn());
    EXPECT_EQ(timers.pending(), 0);
}

TEST_F(ShellTest, StartsOnTheScannerWithTheRailAndShowsEveryTab)
{
    ScannerApp &a = start();
    TandrelShell &shell = *a.shell();
    EXPECT_EQ(shell.state().tab(), 1);
    EXPECT_EQ(shell.rail()->width(), 88);
    for (const QString &label : {u"Binders"_s, u"Search"_s, u"Stats"_s}) {
        EXPECT_NE(shell.rail()->item(label), nullptr) << label.toStdString();
    }
    EXPECT_EQ(shell.rail()->item(u"Scan"_s), nullptr) << "the scan toggle stands in for Scan on the Scanner tab";
    EXPECT_FALSE(shell.topBar()->isVisible());
    screenshot(a, u"shell-scanner"_s);
    const char *names[] = {"shell-binders", "shell-scanner", "shell-ripping", "shell-stats", "shell-search"};
    for (int tab : {0, 2, 3, 4}) {
        TandrelShellState::tabRequest().set(tab);
        EXPECT_EQ(shell.state().tab(), tab);
        EXPECT_EQ(TandrelShellState::tabRequest().value(), -1);
        EXPECT_TRUE(shell.topBar()->isVisible());
        EXPECT_TRUE(test::settled(a));
        screenshot(a, QString::fromLatin1(names[tab]));
    }
    // Search remembers where it came from; a refused pop goes back there.
    EXPECT_EQ(shell.state().lastTab(), 3);
    EXPECT_FALSE(shell.state().mayPop());
    EXPECT_EQ(shell.state().tab(), 3);
}

// After its first frame the window pays the kit's first-use work ahead, in slices, before any page opens.
TEST_F(ShellTest, TheWindowsFirstFrameStartsTheKitsWarmUp)
{
    start();
    QTRY_VERIFY_WITH_TIMEOUT(kit_warm::done(), 10000);
}

// The floating Tray goes onto the window once the start-up dialogs are done, through the start-up's hook.
TEST_F(ShellTest, TheFloatingTrayIsPutOnTheWindowAfterTheStartUpDialogs)
{
    ScannerApp &a = start();
    ASSERT_TRUE(test::waitUntilQt([this] { return trayMountedOn != nullptr; }, 5000));
    EXPECT_EQ(trayMountedOn->window(), a.window());
}

// The composition root hands the Scanner page the one binder store the shell loads and the one undo log
// the undo screen shows; the page starts on them.
TEST_F(ShellTest, TheScannerPageFilesIntoTheShellsBinderStoreAndUndoLog)
{
    const ShellServices defaults = ShellServices::defaults();
    EXPECT_EQ(defaults.binderStore, &BinderStore::instance());
    EXPECT_EQ(defaults.undoLog, &UndoLog::instance());
    ScannerApp &a = start();
    auto *page = dynamic_cast<ScannerPage *>(a.shell()->tabWidget(1));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->state(), nullptr);
    EXPECT_TRUE(page->state()->mounted()) << lines.join(u'\n').toStdString();
    EXPECT_EQ(page->state()->binderStore, &BinderStore::instance());
    EXPECT_EQ(page->state()->undoLog, &UndoLog::instance());
    EXPECT_TRUE(lines.filter(u"scanner page: not started"_s).isEmpty());
}

TEST_F(ShellTest, TabRequestsOutOfRangeOrForTheCurrentTabOnlyReset)
{
    ScannerApp &a = start();
    TandrelShellState &s = a.shell()->state();
    for (int request : {1, 5, 99}) {
        TandrelShellState::tabRequest().set(request);
        EXPECT_EQ(TandrelShellState::tabRequest().value(), -1) << request;
        EXPECT_EQ(s.tab(), 1) << request;
    }
    // Leaving the Scanner ends trade scanning.
    TradeScan::active().set(true);
    EXPECT_TRUE(s.tradeScanning());
    TandrelShellState::tabRequest().set(2);
    EXPECT_FALSE(TradeScan::active().value());
    EXPECT_EQ(s.tab(), 2);
}

TEST_F(ShellTest, StartChainInstallsTheMissingGameWithItsTwoToasts)
{
    start();
    // The shell arms its start timer as it is mounted.
    EXPECT_TRUE(test::settled(*app));
    timers.advance(7999ms);
    EXPECT_EQ(ensureCalls, 0);
    timers.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return app->shell()->state().startChainStep() == 6; }, 5000));
    EXPECT_EQ(ensureCalls, 1);
    EXPECT_EQ(chosenGames, QStringList {u"lorcana"_s}) << "Magic is shipped and Pokémon is loaded";
    EXPECT_EQ(toastsSeen, QStringList {u"Downloading Lorcana"_s});
    EXPECT_EQ(currentToastText(), u"1 game ready to scan"_s);
    // Past the 180 ms rise.
    EXPECT_TRUE(test::waitUntilQt(
        [] { return theme::currentToast() && theme::currentToast()->phase() == TdToastView::Phase::shown; }, 5000));
    screenshot(*app, u"shell-toast"_s);
}

TEST_F(ShellTest, DisposedBeforeEightSecondsTheChainNeverRuns)
{
    start();
    timers.advance(7000ms);
    app.reset();
    timers.advance(2000ms);
    // The timers are the test's: what their firing left for the loop is all there is.
    test::landPosted();
    EXPECT_EQ(ensureCalls, 0);
    EXPECT_EQ(timers.pending(), 0);
}

TEST_F(ShellTest, EscapeClosesADialogAndPassesOnABareTab)
{
    ScannerApp &a = start();
    bool answered = false, answer = true;
    [](QWidget *ctx, bool &done, bool &result) -> Detached {
        QCoro::Task<bool> asking
            = theme::tdConfirm(ctx, u"The tally starts again from zero."_s, u"Clear"_s, u"Clear the stream screen?"_s);
        result = co_await std::move(asking);
        done = true;
    }(&a, answered, answer);
    EXPECT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(&a) != nullptr; }, 5000));
    ASSERT_NE(KitModal::topOn(&a), nullptr);
    EXPECT_TRUE(test::settled(a));
    screenshot(a, u"shell-dialog"_s);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &a, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return answered; }, 3000));
    EXPECT_FALSE(answer) << "a dismissed confirm answers false";
    EXPECT_EQ(KitModal::topOn(&a), nullptr);

    // No layer: Escape is not taken.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(QApplication::sendEvent(&a, &esc) && esc.isAccepted() && KitModal::topOn(&a));
}

TEST_F(ShellTest, ConfirmAnswersTrueOnlyForItsActionAndFalseOnTheBarrier)
{
    ScannerApp &a = start();
    for (const bool pressAction : {true, false}) {
        std::optional<bool> got;
        [](QWidget *ctx, std::optional<bool> &out) -> Detached {
            QCoro::Task<bool> asking = theme::tdConfirm(ctx, u"Remove it?"_s, u"Remove"_s, u"Remove"_s);
            out = co_await std::move(asking);
        }(&a, got);
        // The sheet opens on a later turn; a busy machine may take longer than one.
        ASSERT_TRUE(test::waitUntil([&] { return KitModal::topOn(&a) != nullptr; }, 3000));
        KitModal *modal = KitModal::topOn(&a);
        // The layer places its panel when it paints; a tap before lands on the barrier.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !modal->panel()->geometry().contains(QPoint(5, 5)); }, 5000));
        if (pressAction) {
            auto *button = modal->findChild<QAbstractButton *>(u"confirm-action"_s);
            ASSERT_NE(button, nullptr);
            button->click();
        } else {
            QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(5, 5));
        }
        ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, 3000));
        EXPECT_EQ(*got, pressAction);
    }
}

TEST_F(ShellTest, ToastsReplaceEachOtherHoldTheirTimeAndActOnce)
{
    ScannerApp &a = start();
    auto screen = a.shell()->screen();
    int actions = 0;
    ToastSpec first {u"Card removed"_s, u"Undo"_s, [&] { ++actions; }, std::nullopt, 2};
    theme::tdToast(*screen, first);
    QPointer<TdToastView> one = theme::currentToast();
    ASSERT_TRUE(one);
    theme::tdToast(*screen, u"Second"_s);
    EXPECT_TRUE(one.isNull()) << "the first goes at once, without its exit";
    EXPECT_EQ(currentToastText(), u"Second"_s);

    theme::tdToast(*screen, first);
    TdToastView *t = theme::currentToast();
    t->pressAction();
    t->pressAction();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(t->phase(), TdToastView::Phase::leaving);

    const struct {
        bool accessible;
        std::optional<int> hold;
        std::chrono::milliseconds expected;
    } cases[]
        = {{false, std::nullopt, 3000ms}, {true, std::nullopt, 8000ms}, {true, 10000, 10000ms}, {false, 1000, 1000ms}};
    for (const auto &c : cases) {
        theme::setAssistiveNavigationForTest(c.accessible);
        ToastSpec spec;
        spec.text = u"Saved"_s;
        spec.holdMs = c.hold;
        theme::tdToast(*screen, spec);
        TdToastView *toast = theme::currentToast();
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->hold(), c.expected);
        toastTimers.advance(c.expected - 1ms);
        EXPECT_NE(toast->phase(), TdToastView::Phase::leaving);
        toastTimers.advance(1ms);
        EXPECT_EQ(toast->phase(), TdToastView::Phase::leaving);
    }
    // Nowhere to show: nothing, and the old toast still goes.
    auto gone = std::make_shared<RootOverlay>(nullptr);
    ToastSpec lost;
    lost.text = u"Lost"_s;
    theme::tdToastOn(*gone, lost);
    EXPECT_EQ(theme::currentToast(), nullptr);
}

TEST_F(ShellTest, LongToastsAreCutAtTheirLineLimit)
{
    ScannerApp &a = start();
    ToastSpec spec;
    spec.text = QString(u"word "_s).repeated(200);
    theme::tdToast(*a.shell()->screen(), spec);
    const QString shown = theme::currentToast()->shownText();
    EXPECT_EQ(shown.count(u'\n'), 1);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    screenshot(a, u"shell-long-toast"_s);
}

TEST_F(ShellTest, TheScannerTabRunsTheScannerOverTheDataFolderAndItsPictures)
{
    QMap<QString, QString> env = environment();
    env.insert(u"TANDREL_START"_s, u"scanning"_s);
    ScannerApp &a = start(env);
    const auto seen
        = [this](const QString &line) { return QTest::qWaitFor([&] { return lines.contains(line); }, 5000); };
    EXPECT_TRUE(seen(u"stream started (frame source: Image files (2))"_s));
    // Opened through the mapped copy the page builds in the data folder.
    EXPECT_TRUE(seen(u"index loaded: 3000 cards (mapped)"_s)) << "the index the build ships";
    EXPECT_TRUE(QDir(data.path() + u"/carddata/index_mapped"_s).exists());
    auto *camera = a.findChild<QLabel *>(u"scanner-camera"_s);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return camera->text().startsWith(u"Image files (2)"_s); }, 2000))
        << camera->text().toStdString();
    EXPECT_TRUE(QDir(data.path() + u"/carddata"_s).exists()) << "the scanner keeps its files in the data folder";
    screenshot(a, u"shell-scanner-running"_s);

    TandrelShellState::tabRequest().set(0);
    EXPECT_TRUE(seen(u"scanning paused (left the scan tab; camera kept)"_s));
}

// A data folder the program cannot write to is said once, above the tabs, for as long as the window is
// open; a usable one shows nothing.
TEST_F(ShellTest, AnUnusableDataFolderIsSaidAboveTheTabs)
{
    ASSERT_TRUE(test::writeAll(data.path() + u"/blocked"_s, "a file where a folder should be"));
    const struct {
        QString folder;
        QString reason;  // empty: usable
    } cases[] = {
        {data.path() + u"/blocked/data"_s, u"the folder cannot be created"_s},
        {u"/proc/self"_s, u"its carddata folder cannot be created"_s},
        {data.path(), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        lines.clear();
        QMap<QString, QString> env = environment();
        env.insert(u"TANDREL_DATA"_s, c.folder);
        ScannerApp &a = start(env);
        QLabel *banner = a.dataFolderBanner();
        EXPECT_EQ(a.findChildren<QLabel *>(u"data-folder-problem"_s).size(), c.reason.isEmpty() ? 0 : 1);
        if (c.reason.isEmpty()) {
            EXPECT_EQ(banner, nullptr);
            EXPECT_FALSE(a.state().dataFolderProblem());
            EXPECT_TRUE(lines.filter(u"data folder unusable"_s).isEmpty());
            app.reset();
            continue;
        }
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(banner->isVisible());
        EXPECT_EQ(banner->text(),
            u"Nothing will be saved: Tandrel cannot keep its files in the data folder "_s + c.folder + u" ("_s
                + c.reason
                + u"). Scanned cards, binders and settings are lost when "
                  u"Tandrel closes. Set TANDREL_DATA to a folder you can write to, or fix this "
                  u"one, then start Tandrel again."_s);
        EXPECT_EQ(lines.filter(u"data folder unusable: "_s + c.folder + u" ("_s + c.reason + u")"_s).size(), 1)
            << lines.join(u'\n').toStdString();
        // Above the tabs, the whole width of the window.
        EXPECT_LT(banner->geometry().bottom(), a.shell()->geometry().top());
        EXPECT_EQ(banner->width(), a.width());
        screenshot(a, u"shell-data-folder-unusable"_s);
        app.reset();
    }
}

TEST(StartTab, OnlyTheExactWordsAsk)
{
    QStringList lines;
    test::captureLog(lines);
    const struct {
        std::optional<QString> value;
        bool logged, scanning;
    } cases[] = {{std::nullopt, false, false}, {u"scan"_s, true, false}, {u"scanning"_s, true, true},
        {u" scan"_s, false, false}, {u"Scan"_s, false, false}, {u"scanning "_s, false, false}};
    for (const auto &c : cases) {
        lines.clear();
        QMap<QString, QString> env {{u"HOME"_s, u"/tmp"_s}};
        if (c.value) {
            env.insert(u"TANDREL_START"_s, *c.value);
        }
        ScannerAppState state(env);
        TandrelShellState::tabRequest().set(-1);
        state.afterFirstFrame(true);
        EXPECT_EQ(lines.contains(u"start tab: 1 (TANDREL_START)"_s), c.logged)
            << c.value.value_or(u"unset"_s).toStdString();
        EXPECT_EQ(state.scanRequest.value(), c.scanning);
        // Unmounted by then: nothing.
        ScannerAppState late(env);
        lines.clear();
        late.afterFirstFrame(false);
        EXPECT_TRUE(lines.isEmpty());
    }
    test::stopCapturingLog();
}

}  // namespace
}  // namespace tandrel
