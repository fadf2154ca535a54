// The compact layout's rules: the drawer's heights, drags, releases and taps, the saved position,
// the overlay geometry of the viewfinder, and the finish button on the top session row.
#include "app/scan_screen/layout/compact_layout.h"

#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/session/scan_filing.h"
#include "tests/support/log_capture.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace scan_overlay;

TEST(CompactLayoutTest, ViewfinderAndDrawerHeights)
{
    EXPECT_DOUBLE_EQ(scanViewfinderHeight(700), 648);
    // 180 - 52 leaves 128, which the floor lifts to 150.
    EXPECT_DOUBLE_EQ(scanViewfinderHeight(180), 150);
    struct Case {
        double position, v, height;
    };
    // At height 300 the open height is 0.62 * 300 = 186, so the upper band spans 60 px and the
    // lower one 126 - 44 = 82 px.
    const Case cases[] = {
        {1, 300, 186},
        {0, 300, 126},
        {-1, 300, 44},
        {-0.5, 300, 85},
        {0.5, 300, 156},
        // The floor of the open height, clamping, and never taller than the viewfinder.
        {1, 150, 126},
        {3, 300, 186},
        {-3, 300, 44},
        {1, 1000, 620},
        {0, 100, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(u"p=%1 V=%2"_s).arg(c.position).arg(c.v).toStdString());
        // The heights come from fractions such as 0.62 that binary doubles cannot hold exactly,
        // hence a tolerance.
        EXPECT_NEAR(scanDrawerHeight(c.position, c.v), c.height, 1e-9);
    }
}

TEST(CompactLayoutTest, DragsReleasesAndBands)
{
    struct Drag {
        double delta, from, v, to;
    };
    // Deltas are pixels with down positive, so a positive delta lowers the position. At height 150
    // the open height falls back to 126, the same as rest, which leaves nothing to drag through
    // above rest.
    const Drag drags[] = {
        {41, 0, 300, -0.5},  // down from rest: the lower band, 82 px a unit
        {-30, 0, 300, 0.5},  // up from rest: the upper band, 186 - 126 px a unit
        {-82, -1, 300, 0},  // up through the lower band
        {-200, 0, 300, 1},  // clamped at open
        {200, -0.5, 300, -1},  // clamped at collapsed
        {-30, 0, 150, 0},  // the upper band has no span: stays at rest
        {-30, 0.4, 150, 0},
        {20, 0.5, 300, 0.5 - 20.0 / 60},
    };
    for (const Drag &d : drags) {
        SCOPED_TRACE(QString(u"d=%1 p=%2 V=%3"_s).arg(d.delta).arg(d.from).arg(d.v).toStdString());
        EXPECT_NEAR(scanDrawerDrag(d.delta, d.from, d.v), d.to, 1e-9);
    }
    struct Release {
        double position, velocity, to;
    };
    // The limit of 300 is inclusive in both directions, so 299 and -299 leave the drawer where it
    // is. A fling ignores the starting position, and without one a position outside the range is
    // clamped.
    const Release releases[] = {
        {0.3, -300, 1},
        {0.3, 299, 0.3},
        {0.3, -299, 0.3},
        {0.3, 300, 0},
        {-1, 300, 0},
        {-1, -300, 1},
        {-1, 0, -1},
        {2, 0, 1},
    };
    for (const Release &r : releases) {
        SCOPED_TRACE(QString(u"p=%1 v=%2"_s).arg(r.position).arg(r.velocity).toStdString());
        EXPECT_DOUBLE_EQ(scanDrawerSnap(r.position, r.velocity), r.to);
    }
}

TEST(CompactLayoutTest, NoticeSlot)
{
    const QSizeF viewport(400, 600);
    // No controls, nothing in the way: 10 above the drawer, 10 from the right, at most 280 wide.
    ScanNoticeSlot slot = scanNoticeSlot({}, {}, {}, std::nullopt, viewport, 126, 40, 0, 0);
    // The lift of 126 plus the 10 px margin.
    EXPECT_DOUBLE_EQ(slot.bottom, 136);
    EXPECT_DOUBLE_EQ(slot.right, 10);
    // 400 - 10 - 56 = 334 would fit, but the cap of 280 wins.
    EXPECT_DOUBLE_EQ(slot.width, 280);
    // A narrow viewport leaves 84, below the least width: not shown.
    EXPECT_DOUBLE_EQ(scanNoticeSlot({}, {}, {}, std::nullopt, {150, 600}, 126, 40, 0, 0).width, 0);
    // Just above the control box.
    slot = scanNoticeSlot({120, 50}, {}, {}, std::nullopt, viewport, 126, 40, 0, 0);
    // The inner sum is the control box's top, 414, so the notice ends 8 px above it at a bottom
    // distance of 194.
    EXPECT_DOUBLE_EQ(slot.bottom, 600 - (600 - 126 - 10 - 50) + 8);
    // Beside the rail the right margin grows.
    slot = scanNoticeSlot({}, {}, {}, 400.0, viewport, 126, 40, 60, 100);
    // The notice spans 424 to 464 and the rail 400 to 500, so they share a height and the 60 px
    // rail is added to the margin of 10.
    EXPECT_DOUBLE_EQ(slot.right, 70);
    // 400 - 70 - 56 = 274, now just under the cap.
    EXPECT_DOUBLE_EQ(slot.width, 274);
    // An obstacle under the slot raises it above the obstacle.
    const QRectF obstacle(QPointF(200, 430), QPointF(390, 470));
    slot = scanNoticeSlot({}, {obstacle}, {}, std::nullopt, viewport, 126, 40, 0, 0);
    // The first slot spans 424 to 464 and meets the obstacle; raised to 178 it spans 382 to 422,
    // clear of the top at 430 even with the 4 px allowance.
    EXPECT_DOUBLE_EQ(slot.bottom, 600 - 430 + 8);
    // An obstacle that fills the whole viewport: after the raises there is no room, so the first slot.
    slot = scanNoticeSlot({}, {QRectF(0, 0, 400, 600)}, {}, std::nullopt, viewport, 126, 40, 0, 0);
    // The obstacle's top is 0, so a raise asks for 608 and puts the upper edge at -48. That slot
    // has no width, and the search falls back to 126 + 10.
    EXPECT_DOUBLE_EQ(slot.bottom, 136);
    // A value band beside the notice leaves only the room to its right.
    slot = scanNoticeSlot({}, {}, {200, 500}, std::nullopt, viewport, 126, 40, 0, 0);
    EXPECT_DOUBLE_EQ(slot.width, 0);  // 390 - (300 + 8) = 82 < 96
    slot = scanNoticeSlot({}, {}, {100, 500}, std::nullopt, viewport, 126, 40, 0, 0);
    // The band spans 150 to 250, so the notice gets what lies right of 250 + 8, which is 132 and
    // above the least width of 96.
    EXPECT_DOUBLE_EQ(slot.width, 390 - 258);
}

TEST(CompactLayoutTest, YieldsAndCoachFade)
{
    const QSizeF viewport(400, 300);
    // Right edge 400 - 10 and bottom edge 300 - 126 - 10; the later checks in this test rest on
    // this box, whose top is 124.
    EXPECT_EQ(scanControlsRect({100, 40}, viewport, 126), QRectF(QPointF(290, 124), QPointF(390, 164)));
    EXPECT_EQ(scanValueRect(viewport, {200, 60}), QRectF(100, 0, 200, 60));
    EXPECT_FALSE(scanPanelYields({}, {200, 60}, viewport, 126));
    // Both overlap sideways, but the panel's bottom plus the gap is 68, well above the box's top
    // at 124.
    EXPECT_FALSE(scanPanelYields({100, 40}, {200, 60}, viewport, 126));
    // A panel of 120 reaches 128 with the gap, past 124.
    EXPECT_TRUE(scanPanelYields({100, 40}, {200, 120}, viewport, 126));
    EXPECT_FALSE(scanRailYields({100, 40}, std::nullopt, viewport, 126, 40, 100));
    // The rail runs from 60 to 160, across the box's top at 124.
    EXPECT_TRUE(scanRailYields({100, 40}, 60.0, viewport, 126, 40, 100));
    // The rail starts at 180, below the box's bottom plus the gap (164 + 8 = 172).
    EXPECT_FALSE(scanRailYields({100, 40}, 180.0, viewport, 126, 40, 100));
    EXPECT_DOUBLE_EQ(scanCoachOpacity(0), 1);
    EXPECT_NEAR(scanCoachOpacity(0.5), 1, 0.01);
    // At 1 the exponential equals the floor subtracted from it, so the result is exactly 0, and
    // later times are clamped to the same point.
    EXPECT_DOUBLE_EQ(scanCoachOpacity(1), 0);
    EXPECT_DOUBLE_EQ(scanCoachOpacity(2), 0);
}

TEST(CompactLayoutTest, TextsOfFinishesAndOldSets)
{
    EXPECT_EQ(finishLabelOf(u"etched"_s), u"Etched foil"_s);
    EXPECT_EQ(finishLabelOf(u"foil"_s), u"Foil"_s);
    // No branch names this code; it gets the label that is left for everything else.
    EXPECT_EQ(finishLabelOf(u"nonfoil"_s), u"Non-foil"_s);
    // The table is keyed in lower case, so this also checks that an upper-case code is found.
    EXPECT_EQ(oldSetNote(u"LEA"_s), u"Black border · corners noticeably rounder than any other Magic card"_s);
    EXPECT_EQ(oldSetNote(u"4ed"_s), u"White border · the bottom line reads \"© 1995\""_s);
    EXPECT_EQ(oldSetNote(u"dom"_s), std::nullopt);
}

TEST(CompactLayoutTest, DrawerFile)
{
    test::TempDir dir;
    QStringList log;
    test::captureLog(log);
    const ScanFiling filing(dir.path());
    // Nothing has been written yet, and a missing file reads as no position instead of as 0.
    EXPECT_EQ(filing.readDrawer(), std::nullopt);
    ASSERT_TRUE(filing.writeDrawer(-0.5));
    QFile file(dir.path() + u"/carddata/scan_drawer.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The text has three decimals, which fixes the file's format as well as the value.
    EXPECT_EQ(file.readAll(), "-0.500");
    file.close();
    EXPECT_EQ(filing.readDrawer(), -0.5);
    struct Case {
        QByteArray text;
        std::optional<double> read;
    };
    // Numbers outside the range are clamped and surrounding whitespace is accepted. Text that is
    // no number gives no position, and so must nan, since the comparisons of a clamp would let it
    // through.
    const Case cases[] = {{"7", 1.0}, {" -2.5\n", -1.0}, {"0.125", 0.125}, {"", std::nullopt}, {"open", std::nullopt},
        {"nan", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Truncating matters because the texts differ in length; otherwise the tail of a longer
        // one would stay behind a shorter one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        // Closing flushes the text to disk before the filing object reads it by path.
        file.close();
        EXPECT_EQ(filing.readDrawer(), c.read);
    }
    // None of the reads so far may log, not even those that met unreadable text.
    EXPECT_TRUE(log.isEmpty());
    // A folder where the file should be: the write fails and says so.
    QFile::remove(file.fileName());
    // Making a folder below the file's own path turns that path into a folder, so it cannot be
    // written as a file.
    QDir().mkpath(file.fileName() + u"/x"_s);
    EXPECT_FALSE(filing.writeDrawer(1));
    // Stops the test here if nothing was logged, since last() needs a list that is not empty.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith(u"drawer position write failed: "_s)) << log.last().toStdString();
    test::stopCapturingLog();
    EXPECT_FALSE(ScanFiling(QString()).writeDrawer(1));
}

// Name and set are fixed, so the tests vary only what they depend on. The helper takes the matched
// number before the tells, while CardResult takes them the other way round.
CardResult card(const QString &id, const QString &matched, QStringList finishes, const QString &tells = {})
{
    return CardResult(u"Opt"_s, u"DOM"_s, u"Dominaria"_s, u"60"_s, id, tells, matched, std::nullopt, std::nullopt,
        std::move(finishes));
}

class PageLayoutTest : public test::ScannerPageFixture {
protected:
    PageLayoutTest()
        : test::ScannerPageFixture(
            {.journalOnClock = false, .captureLog = false, .cardDataFolder = false, .cameraOff = false})
    {
        // The page is built in the body because the engine is a member here and does not exist yet
        // while the base class is constructed. The lines after it need the state that this call
        // sets up.
        buildPage(engine);
        state->cameraEnv.dataDir = dir.path();
        // Sounds and toasts are collected in lists, so a test can also show that none came.
        state->hooks.play = [this](const QString &s) { sounds.append(s); };
        state->toast = [this](const QString &t) { toasts.append(t); };
    }

    test::NullScanEngine engine;
    QStringList sounds;
    QStringList toasts;
};

TEST_F(PageLayoutTest, HeaderGesturesMoveAndKeepThePosition)
{
    state->drawer.viewportSize = {400, 300};
    const ScanFiling filing(dir.path());
    struct Tap {
        double from, to;
    };
    // The switch lies at 0.5: below it a tap opens the drawer, from it upwards a tap brings it to
    // rest.
    for (const Tap t : {Tap {0.49, 1}, Tap {0.5, 0}, Tap {-1, 1}, Tap {1, 0}}) {
        state->drawer.position = t.from;
        state->sessionDrawer.headerTap();
        EXPECT_DOUBLE_EQ(state->drawer.position, t.to) << t.from;
        // The tap has to save the position as well as change it.
        EXPECT_EQ(filing.readDrawer(), t.to);
    }
    state->sessionDrawer.headerDragStart();
    EXPECT_TRUE(state->drawer.dragging);
    // The last tap left the drawer at rest, so 41 px down is half of the 82 px lower band.
    state->sessionDrawer.headerDragUpdate(41);
    EXPECT_DOUBLE_EQ(state->drawer.position, -0.5);
    // A saved position read back while the user drags is not applied.
    state->sessionDrawer.load();
    // The file still holds the 0 of the last tap, so a load that was applied would show here.
    EXPECT_DOUBLE_EQ(state->drawer.position, -0.5);
    // A speed of 120 is below the fling limit of 300, so the drawer stays where the drag left it
    // and that position is saved.
    state->sessionDrawer.headerDragEnd(120);
    EXPECT_FALSE(state->drawer.dragging);
    EXPECT_DOUBLE_EQ(state->drawer.position, -0.5);
    EXPECT_EQ(filing.readDrawer(), -0.5);
    // Moves the drawer away from the saved value, so the load below can only pass by reading the
    // file; no drag holds it back now.
    state->drawer.position = 0;
    state->sessionDrawer.load();
    EXPECT_DOUBLE_EQ(state->drawer.position, -0.5);
}

TEST_F(PageLayoutTest, CoachTextAndZoomLabel)
{
    // The three sources are switched on from weakest to strongest: the hint, then the live text,
    // then a text of the coach's own. Each has to hide the one before it.
    state->rowHooks.aimHint = [] { return u"Aim at the card's name"_s; };
    EXPECT_EQ(state->_coachText(), u"Aim at the card's name"_s);
    state->autoScan = true;
    EXPECT_EQ(state->_coachText(), u"Live — fit the whole card in the outline"_s);
    state->coachText = u"Hold still"_s;
    EXPECT_EQ(state->_coachText(), u"Hold still"_s);
    state->zoom.zoom = 1.5;
    // Two decimals are kept even when the last one is 0.
    EXPECT_EQ(state->_zoomLabel(), u"1.50x"_s);
}

TEST_F(PageLayoutTest, FinishButtonOnTheTopRow)
{
    QList<ScanEntry> asked;
    state->rowHooks.foilStackAsk = [&](const ScanEntry &e) { asked.append(e); };
    QList<ToastSpec> specs;
    state->rowHooks.toastWith = [&](const ToastSpec &spec) { specs.append(spec); };

    // Nothing to change: one finish only.
    state->sessionRows = {ScanEntry(card(u"a"_s, u"dom/60"_s, {u"nonfoil"_s}))};
    state->rowEdits.cycleTopFinish();
    EXPECT_EQ(state->sessionRows.first().finish, u"nonfoil"_s);
    EXPECT_TRUE(sounds.isEmpty());

    // A Magic stack of three nonfoil copies asks how many are foil and changes nothing itself.
    ScanEntry stack(card(u"b"_s, u"dom/60"_s, {u"nonfoil"_s, u"foil"_s}),
        ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = 3});
    state->sessionRows = {stack};
    state->rowEdits.cycleTopFinish();
    // The hook stays in place for the rest of the test, so this count of 1 is the baseline for the
    // check further down.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(state->sessionRows.first().finish, u"nonfoil"_s);
    EXPECT_TRUE(sounds.isEmpty());

    // One Magic copy cycles, pips and names the finish.
    state->sessionRows = {ScanEntry(card(u"c"_s, u"dom/60"_s, {u"nonfoil"_s, u"foil"_s}))};
    state->rowEdits.cycleTopFinish();
    EXPECT_EQ(state->sessionRows.first().finish, u"foil"_s);
    EXPECT_EQ(sounds, QStringList {u"pip"_s});
    // The toast joins the card's name and the label of the new finish, not the finish code.
    EXPECT_EQ(toasts, QStringList {u"Opt — Foil"_s});

    // A nonfoil Yu-Gi-Oh stack of three cycles at once and shows the rarity help.
    const QList<CardResult> rows = {card(u"y1"_s, u"yugioh:LOB-001:0"_s, {u"nonfoil"_s}, u"Common"_s),
        card(u"y2"_s, u"yugioh:LOB-001:1"_s, {u"nonfoil"_s}, u"Ultra Rare"_s)};
    // Here the choices are whole card rows and not finish codes, so a cycle moves finishIndex from
    // 0 to 1.
    ScanEntry ygo(rows.at(0), ScanEntry::Named {.finishRows = rows, .game = u"yugioh"_s, .qty = 3});
    state->sessionRows = {ygo};
    int fetched = 0;
    state->hooks.fetchPrice = [&](const ScanEntry &) { ++fetched; };
    state->rowEdits.cycleTopFinish();
    // Still the one question from the Magic stack, although this stack also holds three copies.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(state->sessionRows.first().finishIndex, 1);
    // The entry now stands for another card row, so its price is fetched once more.
    EXPECT_EQ(fetched, 1);
    ASSERT_EQ(specs.size(), 1);
    EXPECT_EQ(specs.first().maxLines, 4);
    EXPECT_TRUE(specs.first().text.startsWith(u"Ultra Rare\n"_s)) << specs.first().text.toStdString();
    // More text than the heading alone shows that the help follows it.
    EXPECT_GT(specs.first().text.size(), u"Ultra Rare\n"_s.size());

    // The foil rescan flow takes the tap: nothing else happens.
    int transfers = 0;
    state->rowHooks.foilTapTransfers = [](const ScanEntry &) { return true; };
    state->rowHooks.foilTransfer = [&](const ScanEntry &) { ++transfers; };
    state->rowEdits.cycleTopFinish();
    EXPECT_EQ(transfers, 1);
    // With two rows a further cycle would have left index 1.
    EXPECT_EQ(state->sessionRows.first().finishIndex, 1);
}

TEST_F(PageLayoutTest, ClearingTheListAsksFirstAndJournalsTheClear)
{
    QStringList log;
    state->cameraEnv.log = [&log](const QString &line) { log.append(line); };
    // No camera: a pictures folder without pictures.
    QDir().mkpath(dir.path() + u"/frames"_s);
    QProcessEnvironment env;
    env.insert(u"TANDREL_FRAMES"_s, dir.path() + u"/frames"_s);
    state->cameraEnv.env = env;
    // The stub finds no cameras, so the test does not depend on the machine's hardware; like the
    // environment, it is set before the screen starts.
    state->cameraEnv.listCameras
        = []() -> QCoro::Task<std::vector<CameraDevice>> { co_return std::vector<CameraDevice> {}; };
    state->_initScreen();
    int rebuilds = 0;
    state->onRebuild = [&] { ++rebuilds; };

    ScanEntry opt(
        card(u"a"_s, u"dom/60"_s, {u"nonfoil"_s}), ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = 2});
    // Two copies at 1.25 make the $2.50 in the question below; the second row has no price and
    // adds nothing to the sum.
    opt.prices.insert(u"usd"_s, 1.25);
    state->sessionRows = {opt, ScanEntry(card(u"b"_s, u"dom/61"_s, {u"nonfoil"_s}))};
    for (const ScanEntry &row : state->sessionRows)
        state->journal().noteAdd(row);
    // Waits until the journal has written the added rows, so the later clear has something to
    // remove.
    test::run(state->journal().drained());

    QStringList asked;
    bool answer = false;
    // The hook is a coroutine and takes its strings by value, so they live in its own frame. It
    // reads the answer by reference, which lets the second call say yes.
    state->rowHooks.confirm = [&](QString title, QString message, QString action) -> QCoro::Task<bool> {
        asked = {title, message, action};
        const bool yes = answer;
        co_return yes;
    };
    test::run(state->_clearSession());
    // The question counts copies and not rows: 2 + 1 = 3 cards.
    EXPECT_EQ(asked,
        (QStringList {u"Clear the list?"_s,
            u"3 cards ($2.50) will be removed. Nothing is exported and this can't be undone."_s, u"Clear"_s}));
    // Declining leaves both rows in place.
    EXPECT_EQ(state->sessionRows.size(), 2);

    answer = true;
    test::run(state->_clearSession());
    EXPECT_TRUE(state->sessionRows.isEmpty());
    EXPECT_GT(rebuilds, 0);
    EXPECT_TRUE(log.contains(u"session cleared (3 cards)"_s)) << log.join(u" | "_s).toStdString();
    // The journal works asynchronously, so it has to finish before the file's absence means
    // anything.
    test::run(state->journal().drained());
    EXPECT_FALSE(QFile::exists(dir.path() + u"/carddata/session_journal.jsonl"_s));

    // An empty list asks nothing.
    asked.clear();
    test::run(state->_clearSession());
    EXPECT_TRUE(asked.isEmpty());
    // The hook refers to a local counter, so it is removed before the screen is taken down.
    state->onRebuild = {};
    state->_disposeScreen();
}

}  // namespace
}  // namespace tandrel
