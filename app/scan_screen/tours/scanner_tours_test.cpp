// The scanner's tours from a started page: when the start tour may begin, when the save tour follows a
// committed card (and its 6 s wait for a price), and the frame gate held while a tour is up.
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/camera/testing/fake_timing.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/share/share_links.h"
#include "app/shell/coach/coach_marks_model.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Counts the clearing that `_whileTouring` does after a tour, which leaves no other trace a test
// could read.
class BallotEngine final : public test::NullScanEngine {
public:
    int ballotsCleared = 0;
    void clearBallots(bool) override { ++ballotsCleared; }
};

// Takes the path by value, so that the coroutine owns its copy and does not rely on the lambda
// that called it.
QCoro::Task<std::optional<QString>> folder(QString path)
{
    co_return path;
}

// Only the id differs between calls, so each case can commit a card of its own.
CardResult card(const QString &id)
{
    return CardResult(
        u"Opt"_s, u"DOM"_s, u"Dominaria"_s, u"60"_s, id, {}, u"dom/60"_s, std::nullopt, std::nullopt, {u"nonfoil"_s});
}

// A started page whose two tour runners are replaced by counters, so the tests see when a tour
// would run without any coach marks on screen.
class ScannerToursTest : public test::ScannerPageFixture {
protected:
    ScannerToursTest()
    {
        prefs = std::make_unique<TutorialPrefs>(dataDir());
        buildPage(engine);
        // Set before `listen`, so that the listener sits on this test's store and not on the
        // program's own.
        state->tours.prefs = prefs.get();
        state->tours.hooks.runStart = [this]() -> QCoro::Task<bool> {
            ++starts;
            // Read while the runner is active, because the gate is put back as soon as it returns.
            gateDuringTour = state->pickState.open;
            // As the tour does at its last step.
            state->tours.prefs->markSeen({u"scan.start"_s});
            co_return true;
        };
        // Unlike the start runner, this one marks no tip, so `scan.save` stays due after a save
        // tour.
        state->tours.hooks.runSave = [this]() -> QCoro::Task<void> {
            ++saves;
            gateDuringTour = state->pickState.open;
            co_return;
        };
        initPage();
        state->tours.listen();
        // The flag is shared by the whole process, so each test begins with the start-up screens
        // still to come.
        desktop_tour::pcStartupDone().set(false);
    }
    ~ScannerToursTest() override
    {
        // Cleared here as well, so that a test that stops halfway does not leave them set for the
        // next one.
        TradeScan::active().set(false);
        desktop_tour::pcStartupDone().set(false);
    }
    void settle()
    {
        // Several passes, since handling one event can post another: a redraw, then the step after
        // the frame, then the tour. The fake timers do not move here.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    void loadTips(const QByteArray &text)
    {
        // An ASSERT in a helper leaves only the helper, so a failed write skips the load but the
        // test goes on.
        ASSERT_TRUE(test::writeAll(dir.file(u"carddata/tutorials_seen.txt"_s), text));
        test::run(prefs->load());
    }

    BallotEngine engine;
    std::unique_ptr<TutorialPrefs> prefs;
    int starts = 0;
    int saves = 0;
    bool gateDuringTour = false;
};

TEST_F(ScannerToursTest, StartTourWaitsForEveryCondition)
{
    loadTips("welcome\n");
    state->visible = true;
    struct Step {
        const char *name;
        std::function<void()> change;
        int starts;
    };
    // The steps build on each other, and `starts` is the running total after each one, not the
    // number of tours that step begins.
    const Step steps[] = {
        {"the camera has not answered yet", [] {}, 0},
        {"the camera failed: its attempt has ended", [this] { state->camOpen.error = u"No camera found"_s; }, 0},
        {"a coach step shows", [] { coachShowing().set(true); }, 0},
        {"the start-up screens end while a step shows", [] { desktop_tour::pcStartupDone().set(true); }, 0},
        {"trade scanning is armed",
            [] {
                // The new obstacle is raised before the old one is dropped. Dropping the coach
                // flag first would notify the tours at a moment when everything holds, and the
                // tour would start too early.
                TradeScan::active().set(true);
                coachShowing().set(false);
            },
            0},
        {"scanning is on",
            [this] {
                // Same order as above: scanning goes on before the trade flag falls and calls
                // `onChange`.
                state->autoScan = true;
                TradeScan::active().set(false);
            },
            0},
        {"another tab shows",
            [this] {
                // These are plain fields that notify nobody, so the step calls `onChange` itself.
                // With scanning off again, the hidden tab is the only thing left in the way.
                state->autoScan = false;
                state->visible = false;
                state->tours.onChange();
            },
            0},
        {"everything holds",
            [this] {
                // The camera has failed and is not open, so `_runStart` skips its 2 s wait and the
                // tour runs without advancing the timers.
                state->visible = true;
                state->tours.onChange();
            },
            1},
        {"the tip is now seen: no second tour", [this] { state->tours.onChange(); }, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        settle();
        EXPECT_EQ(starts, step.starts);
    }
    EXPECT_TRUE(gateDuringTour) << "a tour holds the frame gate";
    EXPECT_FALSE(state->pickState.open);
    EXPECT_GE(engine.ballotsCleared, 1) << "frames seen during the tour commit nothing";
    EXPECT_FALSE(state->tours.touring());
}

// The completion is taken by value: the copy lives in the coroutine and settles when the test
// resolves its own.
QCoro::Task<void> untilDone(Completion<bool> done)
{
    co_await done.settled();
}

TEST_F(ScannerToursTest, StartTourWaitsUntilTheFirstRunScreensHaveClosed)
{
    Completion<bool> welcomeClosed(ResumeWaiters::atOnce);
    // The fixture is already listening, and `listen` wraps only the check it finds in the slot.
    // The new check therefore has to be in place before listening begins again.
    state->tours.unlisten();
    state->firstRunCheck = [welcomeClosed] { return untilDone(welcomeClosed); };
    state->tours.listen();
    loadTips("welcome\n");
    state->visible = true;
    state->camOpen.error = u"No camera found"_s;
    desktop_tour::pcStartupDone().set(true);
    QObject context;
    // Calls the wrapper that `listen` put in the slot, not the bare check set above.
    QCoro::connect(state->firstRunCheck(), &context, [] {});
    settle();
    EXPECT_FALSE(state->tours.firstRunChecked());
    // Everything but the first-run check holds by now, so a count of 0 can only come from that
    // check.
    state->tours.onChange();
    settle();
    EXPECT_EQ(starts, 0) << "no tour over the welcome page";
    // Nothing else prompts the tours after this: the end of the check must set the flag and call
    // `onChange` by itself.
    welcomeClosed.resolve(true);
    settle();
    EXPECT_TRUE(state->tours.firstRunChecked());
    EXPECT_EQ(starts, 1);
}

TEST_F(ScannerToursTest, ResetBringsTheStartTourBack)
{
    loadTips("scan.start\nwelcome\n");
    state->visible = true;
    state->camOpen.error = u"No camera found"_s;
    desktop_tour::pcStartupDone().set(true);
    settle();
    EXPECT_EQ(starts, 0);
    // The start tip was the one thing missing, and the tips listener alone has to bring the tour;
    // the test does not call `onChange`.
    prefs->resetAll();
    settle();
    EXPECT_EQ(starts, 1);
}

TEST_F(ScannerToursTest, SaveTourFollowsAPlainCommitWithinSixSeconds)
{
    struct Case {
        const char *name;
        QByteArray tips;
        std::function<void()> arm;
        bool tour;
    };
    const Case cases[] = {
        {"plain scanning after the start tour", "scan.start\n", [] {}, true},
        {"selling singles", "scan.start\n", [this] { state->singlesMode = true; }, false},
        {"trade scanning", "scan.start\n", [] { TradeScan::active().set(true); }, false},
        {"the start tour not seen yet", "", [] {}, false},
        {"already seen", "scan.save\nscan.start\n", [] {}, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder and store, so tips seen in one cannot decide another.
        test::TempDir other;
        QDir().mkpath(other.file(u"carddata"_s));
        ASSERT_TRUE(test::writeAll(other.file(u"carddata/tutorials_seen.txt"_s), c.tips));
        TutorialPrefs tips([path = other.path()] { return folder(path); });
        test::run(tips.load());
        // Works without listening again, because `afterCommit` looks the store up at each call.
        state->tours.prefs = &tips;
        // Undoes what the case before may have armed; `arm` then sets this case's obstacle before
        // the commit, which is when `afterCommit` decides.
        state->singlesMode = false;
        TradeScan::active().set(false);
        state->sessionRows.clear();
        saves = 0;
        state->visible = true;
        c.arm();
        // No price source: the newest row's price never settles.
        ASSERT_TRUE(state->_addCard(card(QString::number(++n))));
        settle();
        // 39 waits of 150 ms make 5850 ms, so one wait is still to run. The 150 ms below complete
        // the 6 s.
        timers.advance(5850ms);
        settle();
        EXPECT_EQ(saves, 0) << "the tour waits for the price";
        timers.advance(150ms);
        settle();
        // Fires the zero-length wait that `_runSave` adds after the price loop, without which the
        // tour would not have begun.
        timers.advance(0ms);
        settle();
        EXPECT_EQ(saves, c.tour ? 1 : 0);
        // Only the case whose file already lists `scan.save` expects the tip not to be due.
        EXPECT_EQ(tips.due(u"scan.save"_s), !c.tips.contains("scan.save")) << "the tip stays due";
        EXPECT_FALSE(state->tours.touring());
        EXPECT_FALSE(state->pickState.open);
        // `tips` is destroyed at the end of this round, so the tours must not go on pointing at
        // it.
        state->tours.prefs = prefs.get();
    }
}

// Every hook of the tours' host is the page's; tours built without one refuse at construction rather
// than never touring.
TEST(ScannerToursHost, AMissingHookRefusesTheToursAtConstruction)
{
    QList<ScanEntry> rows;
    bool gate = false;
    // An empty check is allowed; what must be there is the hook that returns the slot.
    ScannerTours::FirstRunCheck check;
    FakeClock clock;
    test::FakeTimers timers {clock};
    const ScannerTours::Host full {.mounted = [] { return true; },
        .visible = [] { return true; },
        .scanning = [] { return false; },
        .cameraOpen = [] { return false; },
        .cameraFailed = [] { return false; },
        .singlesMode = [] { return false; },
        .sessionRows = [&rows]() -> const QList<ScanEntry> & { return rows; },
        .frameGate = [&gate]() -> bool & { return gate; },
        .questionHandling = [] { return false; },
        .firstRunCheck = [&check]() -> ScannerTours::FirstRunCheck & { return check; },
        .timers = [&timers]() -> Timers & { return timers; },
        .rebuild = [] {},
        .afterFrame = [](std::function<void()>) {},
        .clearBallots = [] {},
        .endSession = []() -> QCoro::Task<void> { co_return; }};
    EXPECT_NO_THROW(ScannerTours {full});
    // One entry for each member of `Host`. A new required member needs an entry here as well as
    // its test in the constructor.
    const std::function<void(ScannerTours::Host &)> drops[] = {
        [](auto &h) { h.mounted = {}; },
        [](auto &h) { h.visible = {}; },
        [](auto &h) { h.scanning = {}; },
        [](auto &h) { h.cameraOpen = {}; },
        [](auto &h) { h.cameraFailed = {}; },
        [](auto &h) { h.singlesMode = {}; },
        [](auto &h) { h.sessionRows = {}; },
        [](auto &h) { h.frameGate = {}; },
        [](auto &h) { h.questionHandling = {}; },
        [](auto &h) { h.firstRunCheck = {}; },
        [](auto &h) { h.timers = {}; },
        [](auto &h) { h.rebuild = {}; },
        [](auto &h) { h.afterFrame = {}; },
        [](auto &h) { h.clearBallots = {}; },
        [](auto &h) { h.endSession = {}; },
    };
    int n = 0;
    for (const auto &drop : drops) {
        SCOPED_TRACE(++n);
        // A fresh copy each time, so exactly one hook is missing. With a shared host, the first
        // one dropped would make all later cases throw.
        ScannerTours::Host host = full;
        drop(host);
        EXPECT_THROW(ScannerTours {std::move(host)}, std::invalid_argument);
    }
}

}  // namespace
}  // namespace tandrel
