// The scanner page's coach on a started page with its frame loop and engine bridge: page lines take
// the engine's road and the engine hears what shows, the engine's action coach is held and cleared,
// a commit nudges the drawer, the line after a binder walk, tear-down silencing the coach, and a
// coach host that lacks a hook.
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/camera/testing/fake_timing.h"
#include "app/packs/install/game_packs.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Emits coach lines synchronously as the real engine does, and keeps the action coach line.
class CoachEngine final : public test::NullScanEngine {
public:
    // Counts calls even while deliver is false, so a test can tell whether a line reached the
    // engine apart from whether it was shown.
    int setCoachCalls = 0;
    QStringList shown;
    int actionCleared = 0;
    QString actionLine;
    // When false, setCoach emits nothing and the page has to put the line up itself.
    bool deliver = true;

    void setCoach(const QString &text, CoachKind kind, bool popup) override
    {
        ++setCoachCalls;
        if (deliver)
            updates.emitUpdate(CoachLine {text, kind, popup});
    }
    // Empty strings are recorded too, so a last entry of "" means the engine heard that the coach
    // went blank.
    void coachShown(const QString &text) override { shown.append(text); }
    void actionCoachCleared() override
    {
        ++actionCleared;
        actionLine.clear();
    }
    ScanView view(qint64) override
    {
        ScanView v;
        v.actionCoach = actionLine;
        return v;
    }
    // The old line is copied before the field changes, and the field changes before the update
    // goes out, so a page that calls view() while handling the update already reads the new line.
    // Offering the same line twice sends it as both previous and next.
    void offerAction(const QString &line)
    {
        const QString previous = actionLine;
        actionLine = line;
        updates.emitUpdate(ActionCoachShown {previous, line});
    }
};

// Two cards from here differ only in id; name, set and number are the same print.
CardResult card(const QString &id)
{
    return CardResult(
        u"Opt"_s, u"DOM"_s, u"Dominaria"_s, u"60"_s, id, {}, u"dom/60"_s, std::nullopt, std::nullopt, {u"nonfoil"_s});
}

class PageCoachTest : public test::ScannerPageFixture {
protected:
    // The engine member is constructed before this body runs, so it can be handed to the page. The
    // rebuild counter is hooked up before initPage, so start-up may already raise it; tests
    // therefore compare against a value they took earlier.
    PageCoachTest()
    {
        buildPage(engine);
        state->onRebuild = [this] { ++rebuilds; };
        initPage();
    }

    CoachEngine engine;
    int rebuilds = 0;
};

TEST_F(PageCoachTest, APageLineTakesTheEngineRoadAndEmptiesAfterThreePointSixSeconds)
{
    state->coach.set(u"Opt — added"_s);
    EXPECT_EQ(engine.setCoachCalls, 1);
    EXPECT_EQ(state->coach.text(), u"Opt — added"_s);
    EXPECT_EQ(state->coach.dotKind(), CoachKind::hit);
    EXPECT_EQ(state->coach.shownAt(), clock.nowMs());
    EXPECT_EQ(engine.shown, QStringList {u"Opt — added"_s});

    timers.advance(1000ms);
    state->coach.set(u"Downloading Lorcana cards — 10%"_s, CoachKind::idle, false);
    EXPECT_EQ(state->coach.shownAt(), clock.nowMs() - 1000);  // no popup: the first one's time stays
    // The second line restarts the 3.6 seconds. It was set at 1000 ms, so it must still stand at
    // 4599 ms, although the first line's time ran out at 3600 ms, and it goes at 4600 ms.
    timers.advance(3599ms);
    EXPECT_EQ(state->coach.text(), u"Downloading Lorcana cards — 10%"_s);
    timers.advance(1ms);
    EXPECT_TRUE(state->coach.text().isEmpty());
    EXPECT_EQ(state->coach.dotKind(), CoachKind::idle);
    EXPECT_EQ(engine.shown.last(), QString());

    // An engine that does not deliver still leaves the page's line on screen, shown once.
    engine.deliver = false;
    const int before = int(engine.shown.size());
    state->coach.set(u"Same card — tap its row for another copy"_s, CoachKind::warn);
    EXPECT_EQ(state->coach.text(), u"Same card — tap its row for another copy"_s);
    EXPECT_EQ(state->coach.dotKind(), CoachKind::warn);
    // Exactly one more entry: the page's own showing reports to the engine once, not a second time
    // for the failed delivery.
    EXPECT_EQ(engine.shown.size(), before + 1);

    state->coach.clear();
    EXPECT_TRUE(state->coach.text().isEmpty());
    EXPECT_EQ(engine.shown.last(), QString());
}

TEST_F(PageCoachTest, TheEnginesActionCoachStaysWhileOfferedAndIsClearedThreeSecondsAfter)
{
    const QString line = u"Center the whole card in the frame"_s;
    // Offers land at 0, 1000, 2000 and 3000 ms, and each renews the hold. Were the three seconds
    // counted from the first offer, the clear would come at 3000 ms and the zero expected after
    // the loop would fail.
    for (int i = 0; i < 4; ++i) {
        engine.offerAction(line);
        EXPECT_EQ(state->coach.actionCoach(), line);
        timers.advance(1000ms);
    }
    EXPECT_EQ(engine.actionCleared, 0);
    const int before = rebuilds;
    // The loop ended one second after the last offer, so two more seconds complete the three.
    timers.advance(2000ms);
    EXPECT_EQ(engine.actionCleared, 1);
    EXPECT_GT(rebuilds, before);
    EXPECT_TRUE(state->coach.actionCoach().isEmpty());
}

TEST_F(PageCoachTest, ACommitNudgesTheRestingDrawerAndTheWalkSpeaksItsLine)
{
    ASSERT_EQ(state->drawer.position, 0.0);
    ASSERT_TRUE(state->_addCard(card(u"a"_s)));
    // The nudge moves the drawer within the commit itself, before any timer runs; the timer only
    // brings it back.
    EXPECT_DOUBLE_EQ(state->drawer.position, 0.105);
    EXPECT_EQ(state->coach.text(), u"Opt — added"_s);
    timers.advance(260ms);
    EXPECT_EQ(state->drawer.position, 0.0);

    // Dragged while a commit lands: the drawer stays where the finger has it.
    state->drawer.dragging = true;
    ASSERT_TRUE(state->_addCard(card(u"b"_s)));
    EXPECT_EQ(state->drawer.position, 0.0);
    state->drawer.dragging = false;

    state->coach.afterWalk(3, 12, 0, u"Trades"_s, false);
    EXPECT_EQ(state->coach.text(), u"Saved 12 cards across 3 binders"_s);
    // With all three counts at zero the walk has no line to speak, even though the pile was kept,
    // so the previous one stays.
    state->coach.afterWalk(0, 0, 0, u"Trades"_s, true);  // nothing saved or trashed: no new line
    EXPECT_EQ(state->coach.text(), u"Saved 12 cards across 3 binders"_s);
    // Two commits and the first walk make three; the empty walk never reached the engine.
    EXPECT_EQ(engine.setCoachCalls, 3);
}

TEST_F(PageCoachTest, AGameDownloadSpeaksItsProgressAsIdleLinesWithoutThePopup)
{
    GamePacks packs(GamePacks::Options {.gamesDir = dir.path() + u"/games"_s, .clock = &clock});
    state->gameData.gamePacks = &packs;
    state->gameData.confirmDownload = [](QString) -> QCoro::Task<bool> { co_return true; };
    struct Seen {
        QString line;
        CoachKind kind;
        std::optional<qint64> shownAt;
    };
    QList<Seen> seen;
    state->gameData.installPack = [&](QString game, std::function<void(double)> progress) -> QCoro::Task<bool> {
        // The percentage moves in steps of ten: 0.05 reads 0% and 0.12 reads 10%. A negative
        // fraction gives the line without a number. Each line is captured right after its progress
        // call because the finished switch clears the coach.
        for (double f : {0.05, 0.12, -1.0}) {
            progress(f);
            seen.append({state->coach.text(), state->coachKind, state->coach.shownAt()});
        }
        packs.packs.insert(game, PackedCards());
        co_return true;
    };
    state->coach.set(u"Opt — added"_s);
    const std::optional<qint64> popupAt = state->coach.shownAt();
    // Moves the clock on so that a restarted popup would carry a later time than popupAt; at the
    // same instant the two could not be told apart.
    timers.advance(1000ms);

    test::run(state->gameSwitch.switchTo(u"lorcana"_s));
    ASSERT_EQ(seen.size(), 3);
    const QStringList lines {
        u"Downloading Lorcana cards — 0%"_s, u"Downloading Lorcana cards — 10%"_s, u"Downloading Lorcana cards…"_s};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].line, lines[i]);
        EXPECT_EQ(seen[i].kind, CoachKind::idle);
        EXPECT_EQ(seen[i].shownAt, popupAt);  // the popup was not started again
    }
    // The opening line plus three progress lines; the clearing at the end adds no call.
    EXPECT_EQ(engine.setCoachCalls, 4);  // through the engine, as every page line
    // The landed switch clears the line.
    EXPECT_EQ(state->game, u"lorcana"_s);
    EXPECT_TRUE(state->coach.text().isEmpty());
}

TEST_F(PageCoachTest, ATornDownPageIgnoresLateTimersAndNewLines)
{
    state->coach.set(u"Opt — added"_s);
    engine.offerAction(u"Center the whole card in the frame"_s);
    state->_disposeScreen();
    // Taken after tear-down, so only rebuilds caused by late timers would count.
    const int before = rebuilds;
    // Long enough for both pending timers, 3.6 seconds for the line and 3 seconds for the action
    // coach.
    timers.advance(5000ms);
    EXPECT_EQ(rebuilds, before);
    EXPECT_EQ(engine.actionCleared, 0);
    state->coach.set(u"late"_s);
    EXPECT_NE(state->coach.text(), u"late"_s);
}

// Every hook of the coach's host is the page's; a coach built without one refuses at construction
// rather than losing its lines.
TEST(ScannerCoachHost, AMissingHookRefusesTheCoachAtConstruction)
{
    FakeClock clock;
    test::FakeTimers timers {clock};
    QString text;
    CoachKind kind = CoachKind::idle;
    DrawerState drawer;
    // The accessors need their written return types: without them a lambda returns by value, and
    // the coach would not reach the objects declared above.
    const ScannerCoach::Host full {.clock = [&clock]() -> Clock & { return clock; },
        .timers = [&timers]() -> Timers & { return timers; },
        .text = [&text]() -> QString & { return text; },
        .kind = [&kind]() -> CoachKind & { return kind; },
        .engineSet = [](const QString &, CoachKind, bool) {},
        .shown = [](const QString &) {},
        .actionCleared = [] {},
        .actionLine = [] { return QString(); },
        .drawer = [&drawer]() -> DrawerState & { return drawer; },
        .rebuild = [] {}};
    // Shows that the complete host is accepted, so a throw below comes from the one dropped hook.
    EXPECT_NO_THROW(ScannerCoach {full});
    const std::pair<const char *, std::function<void(ScannerCoach::Host &)>> drops[] = {
        {"clock", [](auto &h) { h.clock = {}; }}, {"timers", [](auto &h) { h.timers = {}; }},
        {"text", [](auto &h) { h.text = {}; }}, {"kind", [](auto &h) { h.kind = {}; }},
        {"engineSet", [](auto &h) { h.engineSet = {}; }}, {"shown", [](auto &h) { h.shown = {}; }},
        {"actionCleared", [](auto &h) { h.actionCleared = {}; }}, {"actionLine", [](auto &h) { h.actionLine = {}; }},
        {"drawer", [](auto &h) { h.drawer = {}; }}, {"rebuild", [](auto &h) { h.rebuild = {}; }}};
    for (const auto &[name, drop] : drops) {
        SCOPED_TRACE(name);
        // A fresh copy on each pass keeps the drops from adding up.
        ScannerCoach::Host host = full;
        drop(host);
        try {
            ScannerCoach coach {std::move(host)};
            ADD_FAILURE() << "built without " << name;
        } catch (const std::invalid_argument &e) {
            // The message must name the missing hook, so an exception raised for another reason
            // does not pass.
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tandrel
