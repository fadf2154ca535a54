// The coach controller on a fake clock: how long a line and its popup last, the action coach's
// hold, the drawer nudge, the line after a binder walk and the banner's placement.
#include "app/scan_core/worker/scan_coach.h"

#include "app/camera/testing/fake_timing.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// Drives ScanCoach by moving fake time forward by hand and checking what comes back through its
// callbacks. The fixture's setState runs the change and then counts it, so rebuilds shows how
// often the page would have been rebuilt, while reported keeps the onText calls in order and
// mounted lets a test take the page away. Deadlines are often checked one millisecond early and
// then on the dot. The ScanCoachLines tests do without the fixture, because they call functions
// that depend on their arguments alone.
struct CoachTest : ::testing::Test {
    CoachTest()
    {
        coach.setState = [this](const std::function<void()> &change) {
            change();
            ++rebuilds;
        };
        coach.mounted = [this] { return mounted; };
        coach.onText = [this](const QString &text) { reported.append(text); };
    }

    // Members are built top down and destroyed in reverse: timers is built from clock, and coach
    // keeps references to both, so it must come after them. The callbacks use members destroyed
    // before coach, which works because its destructor calls none of them.
    FakeClock clock;
    test::FakeTimers timers {clock};
    ScanCoach coach {clock, timers};
    bool mounted = true;
    int rebuilds = 0;
    QStringList reported;
};

TEST_F(CoachTest, ALineLastsThreePointSixSecondsFromTheLatestShow)
{
    coach.show(u"Bolt — added"_s, CoachKind::hit, true);
    timers.advance(1000ms);
    coach.show(u"Shock — added"_s, CoachKind::warn, true);
    EXPECT_EQ(coach.text(), u"Shock — added"_s);
    EXPECT_EQ(coach.kind, CoachKind::warn);

    // The second show came at 1000 ms, so its line ends at 4600 ms. This step stops at 4599 ms,
    // well past the first line's end at 3600 ms.
    timers.advance(3599ms);
    EXPECT_EQ(coach.text(), u"Shock — added"_s);  // the first line's timer did not empty the second
    timers.advance(1ms);
    EXPECT_TRUE(coach.text().isEmpty());
    EXPECT_EQ(coach.kind, CoachKind::warn);  // kept; with no text it no longer shows
    // The engine heard every text, the empty one too.
    EXPECT_EQ(reported, (QStringList {u"Bolt — added"_s, u"Shock — added"_s, QString()}));
}

TEST_F(CoachTest, APopupStartsOnlyWhenAskedAndIsRepaintedAway)
{
    coach.show(u"quiet"_s, CoachKind::idle, false);
    EXPECT_FALSE(coach.shownAt.has_value());

    coach.show(u"loud"_s, CoachKind::hit, true);
    ASSERT_TRUE(coach.shownAt.has_value());
    const qint64 started = *coach.shownAt;
    EXPECT_TRUE(scan_coach::coachPopupVisible(clock.nowMs(), coach.shownAt));

    // The new line restarts only the line's counter, so the popup already running keeps its start
    // time and its pending repaint.
    coach.show(u"quiet again"_s, CoachKind::hit, false);
    EXPECT_EQ(*coach.shownAt, started);

    const int before = rebuilds;
    // No time has passed since the shows, so 1550 ms reaches the popup's repaint but not the
    // line's end at 3600 ms; that is why exactly one rebuild is expected.
    timers.advance(1550ms);
    EXPECT_EQ(rebuilds, before + 1);
    EXPECT_FALSE(scan_coach::coachPopupVisible(clock.nowMs(), coach.shownAt));

    struct Case {
        qint64 elapsed;
        bool visible;
    };
    // With the popup started at 1000, the cases ask at 999, 1000, 2500 and 2501: both ends of the
    // visible span count as visible.
    for (const Case c : {Case {-1, false}, Case {0, true}, Case {1500, true}, Case {1501, false}})
        EXPECT_EQ(scan_coach::coachPopupVisible(1000 + c.elapsed, 1000), c.visible) << c.elapsed;
    EXPECT_FALSE(scan_coach::coachPopupVisible(1000, std::nullopt));
}

TEST_F(CoachTest, ClearEmptiesAtOnceWithoutRebuildingAndCancelsTheLine)
{
    coach.show(u"Bolt — added"_s, CoachKind::hit, false);
    const int before = rebuilds;
    coach.clear();
    EXPECT_TRUE(coach.text().isEmpty());
    EXPECT_EQ(coach.kind, CoachKind::idle);
    EXPECT_EQ(rebuilds, before);
    // Goes past 3600 ms, when the line's timer would have emptied the text and rebuilt; the
    // unchanged count shows that clear outdated it.
    timers.advance(4000ms);
    EXPECT_EQ(rebuilds, before);
    EXPECT_EQ(reported.last(), QString());
}

TEST_F(CoachTest, TheActionCoachIsClearedThreeSecondsAfterTheLastOffer)
{
    int cleared = 0;
    const auto offer
        = [&](const QString &previous, const QString &next) { coach.paintAction(previous, next, [&] { ++cleared; }); };
    const QString line = u"Center the whole card in the frame"_s;
    offer(QString(), line);
    const int afterFirst = rebuilds;
    EXPECT_EQ(afterFirst, 1);
    for (int i = 0; i < 5; ++i) {
        timers.advance(1000ms);
        offer(line, line);  // the same line again: no rebuild, the hold starts over
    }
    EXPECT_EQ(rebuilds, afterFirst);
    EXPECT_EQ(cleared, 0);
    // The last offer came at 5000 ms, so the hold ends at 8000 ms and this step stops at 7999 ms.
    // A final count of one also shows that the five earlier timers were outdated.
    timers.advance(2999ms);
    EXPECT_EQ(cleared, 0);
    timers.advance(1ms);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(rebuilds, afterFirst + 1);
}

TEST_F(CoachTest, NothingHappensOnAPageThatIsGone)
{
    coach.show(u"one"_s, CoachKind::hit, true);
    int cleared = 0;
    coach.paintAction(QString(), u"two"_s, [&] { ++cleared; });
    mounted = false;
    const int before = rebuilds;
    // Passes the popup's repaint at 1550 ms, the action hold at 3000 ms and the line's end at 3600
    // ms; each callback finds the page gone, so the text stays.
    timers.advance(5000ms);
    EXPECT_EQ(rebuilds, before);
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(coach.text(), u"one"_s);
    coach.show(u"three"_s, CoachKind::hit, true);
    EXPECT_EQ(coach.text(), u"one"_s);

    // Disposed: pending timers never fire, even on a page that came back.
    mounted = true;
    coach.show(u"four"_s, CoachKind::hit, true);
    // The page is mounted again, so the mounted check would let the callbacks through; only
    // dispose can be what keeps the text from being emptied.
    coach.dispose();
    timers.advance(5000ms);
    EXPECT_EQ(coach.text(), u"four"_s);
}

TEST_F(CoachTest, TheDrawerIsNudgedOnlyAtRestAndDropsBackUnlessMoved)
{
    double position = 0;
    bool dragging = false;
    const DrawerAccess drawer {[&] { return position; }, [&] { return dragging; }, [&](double p) { position = p; }};

    coach.nudgeDrawer(drawer);
    EXPECT_DOUBLE_EQ(position, 0.105);
    timers.advance(100ms);
    coach.nudgeDrawer(drawer);  // a second commit finds the drawer lifted: nothing changes
    EXPECT_DOUBLE_EQ(position, 0.105);
    // Together with the 100 ms before, this makes 260 ms from the first nudge. The refused second
    // call returned before reaching _after, so it neither outdated that timer nor put off the
    // drop.
    timers.advance(160ms);
    EXPECT_EQ(position, 0.0);  // the end of the first nudge

    struct Case {
        const char *what;
        double start;
        bool dragging;
        double duringNudge;  // < -1: untouched
        bool dragAtEnd;
        double end;
    };
    const Case cases[] = {
        {"dragged while resting", 0.0, true, -9, false, 0.0},
        {"open", 1.0, false, -9, false, 1.0},
        {"almost at rest", 0.0001, false, -9, false, 0.0001},
        {"moved during the nudge", 0.0, false, 0.5, false, 0.5},
        {"grabbed during the nudge", 0.0, false, -9, true, 0.105},
    };
    // The cases share one coach, and each runs its full 260 ms, so no nudge timer carries over
    // into the next.
    for (const Case &c : cases) {
        position = c.start;
        dragging = c.dragging;
        coach.nudgeDrawer(drawer);
        if (c.duringNudge >= -1)
            position = c.duringNudge;
        // Set before time advances, because the callback reads dragging only when it fires. In the
        // first case the drag kept the nudge from starting, so letting go here changes nothing.
        dragging = c.dragAtEnd;
        timers.advance(260ms);
        EXPECT_DOUBLE_EQ(position, c.end) << c.what;
        dragging = false;
    }
    // An empty DrawerAccess converts to false, so nudgeDrawer returns before calling position;
    // calling an empty std::function would throw.
    coach.nudgeDrawer(DrawerAccess {});  // no drawer: nothing to do
}

TEST(ScanCoachLines, TheLineAfterABinderWalk)
{
    struct Case {
        int binders, cards, trashed;
        bool kept;
        std::optional<QString> line;
    };
    // The second case also trashes two cards, yet its line names only the binder: a save takes
    // precedence. With nothing saved, kept has no effect on the line.
    const Case cases[] = {
        {1, 4, 0, true, u"Saved to Trades — the pile is still here"_s},
        {1, 4, 2, false, u"Saved to Trades"_s},
        {3, 12, 0, false, u"Saved 12 cards across 3 binders"_s},
        {2, 5, 0, true, u"Saved 5 cards across 2 binders — the pile is still here"_s},
        {0, 0, 1, false, u"Trashed 1 card"_s},
        {0, 0, 2, true, u"Trashed 2 cards"_s},
        {0, 0, 0, true, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScanCoach::afterWalkLine(c.binders, c.cards, c.trashed, u"Trades"_s, c.kept), c.line)
            << c.binders << " " << c.cards << " " << c.trashed;
}

TEST(ScanCoachLines, TheBannerSitsBelowTheGuideBoxWithinTheViewfinder)
{
    struct Case {
        double height, anchor, floor, top;
    };
    // Before clamping, the tops are 16, 316, 616 and 16. The first is raised to 146 and the third
    // lowered to 556; in the last, height − 44 is only 76, so floor + 46 decides.
    const Case cases[] = {
        {600, 100, 100, 146},  // the viewfinder passes the guide box's top twice: 46 px below it
        {600, 400, 100, 316},  // anchor − 84 when that is lower
        {600, 700, 100, 556},  // no lower than height − 44
        {120, 100, 100, 146},  // a short viewfinder still keeps floor + 46
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(scan_coach::actionCoachTop(c.height, c.anchor, c.floor), c.top) << c.height << " " << c.anchor;
}

}  // namespace
}  // namespace tandrel
