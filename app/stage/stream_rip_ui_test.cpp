// The scanner's stream rip over a real overlay server (start, stop and file, the rip key, the pack the
// stage follows), the rip buttons and the two rip dialogs.
#include "app/shell/kit/kit_controls.h"
#include "app/stage/scan_app_break_board.h"
#include "app/stage/scan_app_stream_rip.h"
#include "app/stage/singles_views.h"
#include "app/stage/stream_rip_dialogs.h"
#include "app/stage/streaming_settings.h"

#include "app/model/card/model.h"
#include "app/shell/kit/dialogs.h"
#include "app/stream/breaks/stream_break.h"
#include "app/stream/server/widget_server.h"
#include "tests/support/event_pump.h"
#include "tests/support/qstring_print.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using stream_rip_control::RipCostAnswer;

// Answers a host hook at once: the value sits in the coroutine's own frame as a by-value
// parameter, and nothing is awaited. The hooks below can therefore stay plain lambdas that pop
// their queue and hand back a task that is already finished.
QCoro::Task<bool> answerBool(bool value)
{
    co_return value;
}
QCoro::Task<std::optional<RipCostAnswer>> answerCost(std::optional<RipCostAnswer> value)
{
    co_return value;
}

// The id also serves as the card's name, so `result.name()` in the filing hook gives back the same
// short string the test scanned, and a filing reads like "b,a".
ScanEntry row(const QString &id)
{
    return ScanEntry(CardResult(id, u"dsk"_s, u"Duskmourn"_s, u"1"_s, id, {}, u"mtg:"_s + id, std::nullopt,
                         std::nullopt, {u"nonfoil"_s}, u"en"_s),
        ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = 1});
}

// Drives the rip logic against a real `WidgetServer` while the other hooks read or write this
// fixture's fields. The lambdas look at the fields when called, so a test changes the world
// between two steps by assigning `serverUp`, `packIndex` or `now`, without building the rip again.
class StreamRipTest : public ::testing::Test {
protected:
    StreamRipTest()
    {
        ScanAppStreamRip::Host host;
        // A null server stands for a stage that isn't running. The server object itself lives on,
        // so its `stage` values survive a test switching `serverUp` off.
        host.server = [this] { return serverUp ? &server : nullptr; };
        host.ripButton = [this] { return ripButtonOn; };
        host.mounted = [] { return true; };
        host.rows = [this] { return rows; };
        host.packIndex = [this] { return packIndex; };
        host.toast = [this](const QString &text) { toasts << text; };
        host.log = [this](const QString &line) { logs << line; };
        // Takes the next queued answer. An empty queue and a queued `std::nullopt` both come out
        // as a dialog that was closed, so a test that forgets to queue a cost gets a cancelled
        // start rather than a crash. The entry in `asked` is made either way.
        host.askRipCost = [this] {
            asked << u"cost"_s;
            std::optional<RipCostAnswer> answer;
            if (!costs.empty()) {
                answer = costs.front();
                costs.pop_front();
            }
            return answerCost(answer);
        };
        // An empty queue declines. The title is recorded before the answer is chosen, so `asked`
        // also counts the questions answered with no.
        host.confirm = [this](QString title, QString, QString) {
            asked << title;
            const bool yes = !confirms.empty() && confirms.front();
            if (!confirms.empty())
                confirms.pop_front();
            return answerBool(yes);
        };
        // Records the filing as "binder: names" before anything else happens, so a second filing
        // made from inside this one would show up as a further entry in `filings`. The hook is
        // itself a coroutine that uses `this` after waiting, which works because the lambda is
        // kept in the host that `rip` holds.
        host.fileRip = [this](QList<ScanEntry> filed, QString name) -> QCoro::Task<bool> {
            QStringList ids;
            for (const ScanEntry &e : filed)
                ids << e.result.name();
            filings << name + u": "_s + ids.join(u',');
            // A second stop while this filing waits must file nothing.
            if (stopDuringFiling) {
                // Cleared before the inner stop. Were that stop to file again, it would enter this
                // hook with the flag still set and nest without end instead of failing the test on
                // its filing count.
                stopDuringFiling = false;
                co_await rip->_stopStreamRip();
            }
            co_return true;
        };
        host.rebuild = [this] { ++rebuilds; };
        host.now = [this] { return now; };
        rip = std::make_unique<ScanAppStreamRip>(std::move(host));
    }
    // Puts the newest row first, the order in which the rip expects the scanner's rows. Appending
    // instead would make the rows scanned during the rip look like old ones.
    void scan(const QString &id) { rows.prepend(row(id)); }

    WidgetServer server;
    bool serverUp = true;
    bool ripButtonOn = true;
    bool stopDuringFiling = false;
    qint64 packIndex = 0;
    QList<ScanEntry> rows;
    QDateTime now {QDate(2025, 3, 7), QTime(21, 5)};
    std::deque<std::optional<RipCostAnswer>> costs;
    std::deque<bool> confirms;
    QStringList toasts, logs, asked, filings;
    int rebuilds = 0;
    // Declared last and so destroyed first, while the server and the fields its hooks point at
    // still exist. Keep it below them.
    std::unique_ptr<ScanAppStreamRip> rip;
};

TEST_F(StreamRipTest, ARipFilesOnlyTheRowsScannedDuringItNewestFirstIntoTheBuyersBinder)
{
    // On the list before the rip begins, so the baseline taken at the start has to keep it out of
    // the binder. The pack index is likewise not zero, which shows that a rip may begin in the
    // middle of a session.
    scan(u"before"_s);
    packIndex = 2;
    costs.push_back(RipCostAnswer {u"ana_b"_s, 40.0});
    test::run(rip->_startStreamRip());
    EXPECT_TRUE(rip->ripping());
    EXPECT_EQ(server.stage.ripCost, 40.0);
    EXPECT_EQ(rip->ripBuyer(), u"ana_b"_s);
    EXPECT_TRUE(logs.contains(u"stream rip started (cost 40)"_s)) << logs.join(u'\n').toStdString();

    now = now.addSecs(3600);  // the binder is named for the start, not the stop
    scan(u"a"_s);
    scan(u"b"_s);
    test::run(rip->_stopStreamRip());
    EXPECT_FALSE(server.stage.ripOn);
    EXPECT_EQ(server.stage.ripCost, std::nullopt);
    // Three rows are on the list at the stop: b, a and before. The two above the baseline are
    // filed, newest first. The name joins the buyer with the start time, 21:05, although the clock
    // stands at 22:05 by now.
    EXPECT_EQ(filings, QStringList {u"ana_b-2025-03-07-2105: b,a"_s});
    EXPECT_EQ(rip->ripBaseline(), std::nullopt);
    EXPECT_TRUE(logs.contains(u"stream rip stopped"_s));

    // The baseline is gone: another stop files nothing.
    test::run(rip->_stopStreamRip());
    EXPECT_EQ(filings.size(), 1);
}

TEST_F(StreamRipTest, EmptyBuyerNoCostNoRowsAndASecondStopDuringTheFiling)
{
    // An empty buyer and no cost are still an answer, unlike a closed dialog, so the rip starts.
    // The log says that no cost was entered rather than printing a zero.
    costs.push_back(RipCostAnswer {QString(), std::nullopt});
    test::run(rip->_startStreamRip());
    EXPECT_TRUE(logs.contains(u"stream rip started (cost not entered)"_s)) << logs.join(u'\n').toStdString();
    EXPECT_EQ(server.stage.ripCost, std::nullopt);
    test::run(rip->_stopStreamRip());
    // A rip that ran but saw no card says so in a toast and makes no binder, yet the stage's rip
    // is switched off all the same.
    EXPECT_EQ(toasts, QStringList {u"No cards were scanned during the rip — no binder made"_s});
    EXPECT_TRUE(filings.isEmpty());
    EXPECT_FALSE(server.stage.ripOn);

    costs.push_back(RipCostAnswer {u"  "_s, 5.0});
    test::run(rip->_startStreamRip());
    scan(u"x"_s);
    // The filing hook now calls stop a second time while the first stop is still waiting for it.
    // One entry in `filings` proves that the baseline was given up before the filing was awaited.
    // Clearing it afterwards would let the inner stop file x again.
    stopDuringFiling = true;
    test::run(rip->_stopStreamRip());
    EXPECT_EQ(filings, QStringList {u"rip-2025-03-07-2105: x"_s}) << "a blank buyer names the binder from \"rip\"";
}

TEST_F(StreamRipTest, CancelledOrServerlessStartsStartNothing)
{
    serverUp = false;
    test::run(rip->_startStreamRip());
    EXPECT_EQ(toasts, QStringList {u"The stage isn't running yet — open the camera first"_s});
    // The server is checked before the cost is asked for, so the user doesn't fill in a dialog
    // whose answer could not be used.
    EXPECT_TRUE(asked.isEmpty());

    serverUp = true;
    costs.push_back(std::nullopt);
    test::run(rip->_startStreamRip());
    EXPECT_FALSE(server.stage.ripOn);
    EXPECT_EQ(rip->ripBaseline(), std::nullopt);
    // The cancelled start left no baseline, and a stop without one is silent. That differs from a
    // rip with a baseline but no new rows, which does show a toast. The single toast counted here
    // is the one from the serverless start above.
    test::run(rip->_stopStreamRip());
    EXPECT_TRUE(filings.isEmpty());
    EXPECT_EQ(toasts.size(), 1) << "no baseline: no binder and no toast";

    // Without a server a stop zeroes nothing but still files a kept baseline.
    costs.push_back(RipCostAnswer {u"kai"_s, std::nullopt});
    test::run(rip->_startStreamRip());
    scan(u"k"_s);
    serverUp = false;
    // `ripping()` follows the server's stage and reads false once the server is gone, whereas the
    // baseline is kept by the rip itself. A stop must therefore decide by the baseline, or the
    // cards scanned before the server went away would never reach a binder.
    EXPECT_FALSE(rip->ripping());
    test::run(rip->_stopStreamRip());
    EXPECT_EQ(filings, QStringList {u"kai-2025-03-07-2105: k"_s});
}

// One key does three things depending on state: with the switch off it names the setting, with no
// rip running it goes through the cost question, and during a rip it asks for confirmation. The
// `asked` list at the end pins the whole sequence: one cost question, then one confirmation for
// each of the two later presses.
TEST_F(StreamRipTest, TheRipKeyNamesTheSwitchStartsOrAsksBeforeStopping)
{
    ripButtonOn = false;
    test::run(rip->_ripByKey());
    EXPECT_EQ(toasts, QStringList {u"Turn on \"Ripping button on the scanner\" in Settings > STREAMING"_s});
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(server.stage.ripOn);

    ripButtonOn = true;
    costs.push_back(RipCostAnswer {u"bo"_s, 12.5});
    test::run(rip->_ripByKey());
    EXPECT_TRUE(rip->ripping());
    scan(u"p"_s);
    // Queued for two presses: the first is declined and must leave the rip and its rows untouched,
    // the second is accepted and files p.
    confirms = {false, true};
    test::run(rip->_ripByKey());
    EXPECT_TRUE(rip->ripping()) << "declined: the rip runs on";
    EXPECT_TRUE(filings.isEmpty());
    test::run(rip->_ripByKey());
    EXPECT_FALSE(rip->ripping());
    EXPECT_EQ(asked, (QStringList {u"cost"_s, u"Stop the rip?"_s, u"Stop the rip?"_s}));
    EXPECT_EQ(filings, QStringList {u"bo-2025-03-07-2105: p"_s});
}

TEST_F(StreamRipTest, TheStageFollowsTheRipSessionsPack)
{
    packIndex = 3;
    costs.push_back(RipCostAnswer {});
    test::run(rip->_startStreamRip());
    // Read after the start, which may have rebuilt the controls itself, so what is measured is the
    // change made by `_onRipForStage()`.
    const int before = rebuilds;
    packIndex = 5;
    rip->_onRipForStage();
    // The pack open at the start counts as the first one: from index 3 to index 5 is 5 - 3 + 1 =
    // 3, not 2.
    EXPECT_EQ(server.stage.ripPack, 3) << "the pack count since the rip began";
    EXPECT_EQ(rebuilds, before + 1);
    ripButtonOn = false;
    rip->_onRipForStage();
    EXPECT_EQ(rebuilds, before + 1) << "no control to rebuild while the switch is off";
}

// An empty `std::function` would otherwise fail at its first call, perhaps in the middle of a rip.
// The constructor reports it straight away with `std::invalid_argument`.
TEST(StreamRipHost, AMissingHookIsRefusedAtConstruction)
{
    EXPECT_THROW(ScanAppStreamRip(ScanAppStreamRip::Host {}), std::invalid_argument);
}

// Gives the first `sold` spots a buyer and leaves the others without one. Labels count from 1 and
// buyers from 0, so `breakOf(format, 20, 7)` has "Spot 1" bought by "buyer0", "Spot 7" by
// "buyer6", and "Spot 8" onwards open.
StreamBreak breakOf(BreakFormat format, int spots, int sold)
{
    QList<BreakSpot> list;
    for (int i = 0; i < spots; ++i) {
        BreakSpot spot;
        spot.label = u"Spot "_s + QString::number(i + 1);
        if (i < sold)
            spot.buyer = u"buyer"_s + QString::number(i);
        list << spot;
    }
    return StreamBreak(format, list, u"Friday"_s);
}

// Same pattern as the rip fixture: the hooks read these fields at call time and log what was asked
// of them. The server is started for real here because the window test takes its expected address
// from `baseUri()`.
class BreakBoardTest : public ::testing::Test {
protected:
    BreakBoardTest()
    {
        ScanAppBreakBoard::Host host;
        host.server = [this] { return serverUp ? &server : nullptr; };
        host.breakButton = [this] { return switchOn; };
        host.mounted = [] { return true; };
        host.toast = [this](const QString &text) { toasts << text; };
        host.listWindows = [this] { return windows; };
        // The attempt is logged before its result is known, so a failed raise can be told apart
        // from one that was never tried. The default `goneWindow` of -1 matches none of the
        // handles used below.
        host.bringToFront = [this](qint64 window) {
            raised << window;
            return window != goneWindow;
        };
        host.openWindow = [this](const QUrl &address) {
            opened << address.toString();
            return opens;
        };
        board = std::make_unique<ScanAppBreakBoard>(std::move(host));
        server.start(0);
    }
    WidgetServer server;
    bool serverUp = true, switchOn = true, opens = true;
    qint64 goneWindow = -1;
    QList<WinWindow> windows;
    QList<qint64> raised;
    QStringList toasts, opened;
    std::unique_ptr<ScanAppBreakBoard> board;
};

TEST_F(BreakBoardTest, TheButtonNamesTheSoldSpots)
{
    const BreakButtonLook none = BreakButtonLook::of(nullptr);
    EXPECT_EQ((QStringList {none.label, none.tip, none.spoken}),
        (QStringList {u"Break"_s, u"Open the break window"_s, u"Start a break board"_s}));
    EXPECT_FALSE(none.hot);
    // Seven of twenty spots have a buyer, so the label reads "7/20" and the spoken text spells the
    // same two numbers out. A null break gives the plain "Break" look instead.
    const StreamBreak running = breakOf(BreakFormat::randomSpots, 20, 7);
    const BreakButtonLook look = BreakButtonLook::of(&running);
    EXPECT_EQ((QStringList {look.label, look.tip, look.spoken}),
        (QStringList {u"7/20"_s, u"Break window: buyers and spots"_s, u"Break board, 7 of 20 spots sold"_s}));
    EXPECT_TRUE(look.hot);
}

TEST_F(BreakBoardTest, TheOpenBoardIsRaisedElseANewWindowOpens)
{
    const QString address = server.baseUri().toString() + u"/break"_s;
    // Window 11 merely starts with the title, as a browser tab showing the board might, and must
    // be passed over. Windows 12 and 13 both match exactly, and the first of them is taken.
    windows = {{11, u"Tandrel Break - Chromium"_s}, {12, u"Tandrel Break"_s}, {13, u"Tandrel Break"_s}};
    board->_openBreak();
    EXPECT_EQ(raised, QList<qint64> {12}) << "the first window titled exactly so";
    EXPECT_TRUE(opened.isEmpty());

    // A window gone between the listing and the raise: a new one opens.
    raised.clear();
    goneWindow = 12;
    board->_openBreak();
    EXPECT_EQ(raised, QList<qint64> {12});
    EXPECT_EQ(opened, QStringList {address});

    windows.clear();
    opens = false;
    board->_openBreak();
    EXPECT_EQ(toasts, QStringList {u"Could not open the break window. Its address is "_s + address});

    toasts.clear();
    serverUp = false;
    board->_openBreak();
    // The server is still down here, yet the toast names the setting: the switch is checked before
    // the server. With the order reversed, both calls would give the same "stage isn't running"
    // text.
    switchOn = false;
    board->_openBreak();
    EXPECT_EQ(toasts,
        (QStringList {u"The stage isn't running yet — open the camera first"_s,
            u"Turn on \"Break button on the scanner\" in Settings > STREAMING"_s}));
    // One window opened after the failed raise, plus the attempt that returned false, which the
    // hook logs too. The two refused calls added nothing.
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(BreakBoardTest, TheNextSpotKeyMovesOnOutsideTheDrafts)
{
    board->_breakNextSpot();  // no break: nothing
    struct Case {
        BreakFormat format;
        int current;
    };
    // The value beside each format is the current spot expected after one press on a fresh
    // three-spot break. It moves from 0 to 1 except in the two drafts, where the key leaves it at
    // 0.
    const QList<Case> cases {
        {BreakFormat::randomSpots, 1},
        {BreakFormat::pickYourSpot, 1},
        {BreakFormat::packBreak, 1},
        {BreakFormat::hitDraft, 0},
        {BreakFormat::snakeDraft, 0},
    };
    for (const Case &c : cases) {
        // Starts a new break for each format, so every case begins at spot 0 again. Carrying one
        // break over would let the second format reach 2.
        server.startBreak(breakOf(c.format, 3, 3));
        board->_breakNextSpot();
        ASSERT_NE(board->running(), nullptr);
        EXPECT_EQ(board->running()->current(), c.current) << break_format::id(c.format).toStdString();
    }
    // With no server there is no break to move. The call has to return quietly, and the test
    // checks no more than that it does.
    serverUp = false;
    board->_breakNextSpot();
}

// Lists the buttons that were built, as "name=text", in the order `findChildren` meets them. The
// control is never put on screen, so a button that was built but hidden would be listed too: an
// unavailable button has to be left out altogether.
QStringList shownButtons(const StreamRipControl &control)
{
    QStringList out;
    for (QAbstractButton *b : control.findChildren<QAbstractButton *>())
        out << b->objectName() + u'=' + b->text();
    return out;
}

TEST(StreamRipButtons, StartAloneThenNextPackWhenClosableAndStop)
{
    int started = 0, packs = 0, stopped = 0;
    const auto make = [&](bool ripping, bool canNext) {
        return std::make_unique<StreamRipControl>(
            ripping, canNext, [&] { ++started; }, [&] { ++packs; }, [&] { ++stopped; });
    };
    struct Case {
        bool ripping, canNext;
        QStringList shown;
    };
    // The second case matters most: `canNextPack` without a running rip must not bring up "Next
    // pack". Since the lists are compared in order, "Next pack" must also be built before "Stop".
    const QList<Case> cases {
        {false, false, {u"rip-start-button=Start rip"_s}},
        {false, true, {u"rip-start-button=Start rip"_s}},
        {true, false, {u"rip-stop=Stop"_s}},
        {true, true, {u"rip-next-pack=Next pack"_s, u"rip-stop=Stop"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shownButtons(*make(c.ripping, c.canNext)), c.shown) << c.ripping << c.canNext;
    auto running = make(true, true);
    running->findChild<QAbstractButton *>(u"rip-next-pack"_s)->click();
    running->findChild<QAbstractButton *>(u"rip-stop"_s)->click();
    make(false, false)->findChild<QAbstractButton *>(u"rip-start-button"_s)->click();
    // Each button was clicked once, so three ones show that no callback is wired to the wrong
    // button or called twice.
    EXPECT_EQ((QList<int> {started, packs, stopped}), (QList<int> {1, 1, 1}));
    EXPECT_EQ(running->findChild<QAbstractButton *>(u"rip-stop"_s)->accessibleName(),
        u"Stop the rip, zero its numbers and file its cards in a binder"_s);
}

class RipDialogTest : public ::testing::Test {
protected:
    // Focus is checked in the tests below, and a widget reports focus only in an active window,
    // hence the wait. The size leaves room around a dialog's panel, so that a click near the
    // corner lands on the barrier.
    void SetUp() override
    {
        window.resize(900, 700);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    template <typename T> T *child(const QString &key) const { return window.findChild<T *>(key); }
    // The closed dialogs go, so a key finds the open one's field.
    void settle()
    {
        test::pumpEvents();
        // Pumping events doesn't necessarily carry out a `deleteLater()`, so the deferred
        // deletions are sent explicitly. Otherwise `child()` could return the field of a dialog
        // that has already closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Clicks the topmost modal close to its corner, outside the panel. The modal is the barrier,
    // so the click goes to it and not to the window underneath.
    void tapBarrier()
    {
        KitModal *modal = KitModal::topOn(&window);
        ASSERT_NE(modal, nullptr);
        QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(4, 4));
    }
    QWidget window;
};

TEST_F(RipDialogTest, TheCostDialogReadsMoneyRefusesWhatIsNotAndGivesNoneWhenClosed)
{
    // The outer optional says whether the dialog has finished, the inner one what it gave.
    // Assigning an empty inner value still fills the outer one, which is how "closed with none" is
    // told apart from "still open".
    std::optional<std::optional<RipCostAnswer>> answer;
    const auto open = [&] {
        answer.reset();
        QCoro::connect(
            stream_rip_dialogs::askRipCost(&window), &window, [&](std::optional<RipCostAnswer> a) { answer = a; });
        test::pumpEvents();
    };
    open();
    QLineEdit *buyer = child<QLineEdit>(u"rip-buyer"_s);
    QLineEdit *cost = child<QLineEdit>(u"rip-cost"_s);
    ASSERT_TRUE(buyer && cost);
    EXPECT_TRUE(buyer->hasFocus());
    QTest::keyClicks(buyer, u"  ana_b "_s);
    QTest::keyClick(buyer, Qt::Key_Return);
    EXPECT_TRUE(cost->hasFocus()) << "Enter moves on to the cost";
    QTest::keyClicks(cost, u"-$1,234.50"_s);
    EXPECT_EQ(cost->text(), u"$1,234.50"_s) << "the minus cannot be typed";
    // Set from code because the point is the text as a whole: each character is allowed in the
    // field, but 1.2.3 is not a number, so the check made on Enter has to catch it.
    cost->setText(u"1.2.3"_s);
    QTest::keyClick(cost, Qt::Key_Return);
    test::pumpEvents();
    EXPECT_FALSE(answer.has_value()) << "a cost that does not read keeps the dialog open";
    EXPECT_FALSE(child<QWidget>(u"rip-cost-refused"_s)->isHidden());
    cost->setText(u" $1,234.50 "_s);
    QTest::mouseClick(child<QAbstractButton>(u"rip-start"_s), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 2000));
    // The blanks around the buyer are gone, and the "$", the comma and the blanks are dropped from
    // the cost before it is read, which leaves 1234.50.
    EXPECT_EQ(*answer, (RipCostAnswer {u"ana_b"_s, 1234.5}));

    // Blanks only: a rip that counts the pulls alone.
    open();
    child<QLineEdit>(u"rip-cost"_s)->setText(u"   "_s);
    QTest::keyClick(child<QLineEdit>(u"rip-cost"_s), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 2000));
    EXPECT_EQ(*answer, (RipCostAnswer {QString(), std::nullopt}));

    for (const bool byBarrier : {false, true}) {
        open();
        // A valid cost is in the field, and closing the dialog must still throw it away. None
        // means that no rip starts, unlike the blank cost above, which is an answer and starts
        // one.
        child<QLineEdit>(u"rip-cost"_s)->setText(u"40"_s);
        if (byBarrier)
            tapBarrier();
        else
            QTest::mouseClick(child<QAbstractButton>(u"rip-cancel"_s), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 2000)) << byBarrier;
        EXPECT_EQ(*answer, std::nullopt) << byBarrier;
    }
}

TEST_F(RipDialogTest, TheSoldToDialogGivesTheTrimmedNameEvenEmptyOrNoneWhenClosed)
{
    std::optional<std::optional<QString>> answer;
    const auto open = [&] {
        answer.reset();
        QCoro::connect(stream_rip_dialogs::askSoldTo(&window), &window, [&](std::optional<QString> a) { answer = a; });
        test::pumpEvents();
    };
    struct Case {
        QString typed;
        QString how;  // "enter", "make", "cancel", "barrier"
        std::optional<QString> answer;
    };
    // The second case separates an empty name from no answer: blanks confirmed with the button
    // give an empty string, while closing gives none even though "kai" was typed.
    const QList<Case> cases {
        {u"  kai  "_s, u"enter"_s, u"kai"_s},
        {u"   "_s, u"make"_s, QString()},
        {u"kai"_s, u"cancel"_s, std::nullopt},
        {u"kai"_s, u"barrier"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        open();
        QLineEdit *field = child<QLineEdit>(u"sold-to-buyer"_s);
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->hasFocus());
        field->setText(c.typed);
        if (c.how == u"enter"_s)
            QTest::keyClick(field, Qt::Key_Return);
        else if (c.how == u"make"_s)
            QTest::mouseClick(child<QAbstractButton>(u"sold-to-make"_s), Qt::LeftButton);
        else if (c.how == u"cancel"_s)
            QTest::mouseClick(child<QAbstractButton>(u"sold-to-cancel"_s), Qt::LeftButton);
        else
            tapBarrier();
        ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 2000)) << c.how.toStdString();
        EXPECT_EQ(*answer, c.answer) << c.how.toStdString();
        // The closed dialog is gone before the next one opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The streaming panel with and without a stage address: the stage rows' hint and inertness, the OBS
// address row with the output size, the copy and its toast, and a stage window that cannot open.
TEST_F(RipDialogTest, TheStreamingPanelsStageRowsFollowTheServer)
{
    QStringList toasts, copied;
    QList<bool> opened;
    const auto panel = [&](std::optional<QUrl> address, std::optional<QSize> size) {
        DesktopStreamingSettings::Args args;
        args.stageAddress = std::move(address);
        args.outputSize = size;
        // Reports failure on purpose, so that the panel goes on to show its toast with the
        // address. The flag records which of the two rows was tapped.
        args.openStage = [&opened](bool edit) {
            opened << edit;
            return false;
        };
        args.toast = [&toasts](const QString &t) { toasts << t; };
        args.copy = [&copied](const QString &t) { copied << t; };
        auto *p = new DesktopStreamingSettings(std::move(args), &window);
        p->resize(700, 1400);
        // The panel has to be visible, since it keeps its toasts to itself while hidden.
        p->show();
        return p;
    };
    DesktopStreamingSettings *none = panel(std::nullopt, std::nullopt);
    // The address row is not built at all without a server, while the two stage rows stay in the
    // list without a tap action.
    EXPECT_EQ(none->row(u"OBS Browser Source address"_s), nullptr);
    EXPECT_EQ(none->row(u"Open stage window"_s)->subtitleLabel()->text(), u"Available once the camera is on"_s);
    EXPECT_FALSE(none->row(u"Open stage window"_s)->tappable());
    EXPECT_FALSE(none->row(u"Edit stage layout"_s)->tappable());
    delete none;

    DesktopStreamingSettings *up = panel(QUrl(u"http://127.0.0.1:8765/stage"_s), QSize(1080, 1920));
    TdRow *obs = up->row(u"OBS Browser Source address"_s);
    ASSERT_NE(obs, nullptr);
    EXPECT_EQ(obs->subtitleLabel()->text(), u"http://127.0.0.1:8765/stage  ·  set the source to 1080 × 1920"_s);
    QTest::mouseClick(obs, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(copied, QStringList({u"http://127.0.0.1:8765/stage"_s}));
    EXPECT_EQ(
        up->row(u"Open stage window"_s)->subtitleLabel()->text(), u"Camera and widgets only — capture it in OBS"_s);
    QTest::mouseClick(up->row(u"Edit stage layout"_s), Qt::LeftButton, {}, QPoint(20, 20));
    test::pumpEvents();
    EXPECT_EQ(opened, QList<bool>({true}));
    EXPECT_EQ(toasts,
        QStringList({u"Copied http://127.0.0.1:8765/stage"_s,
            u"Couldn't open the stage window. Its address is http://127.0.0.1:8765/stage"_s}));
}

// The sold-price question: a tap beside it keeps it, a text that is no price keeps it, Enter saves;
// "Not sold" gives none. The cost question gives a record without a cost for an empty field.
TEST_F(RipDialogTest, TheSinglesQuestionsReadMoneyAndKeepTheSoldQuestionOpenOnATapBeside)
{
    std::optional<std::optional<double>> answer;
    QCoro::connect(desktop_singles::askSoldPrice(&window, u"Bolt"_s, u"$1.00"_s), &window,
        [&](std::optional<double> v) { answer = v; });
    ASSERT_NE(child<QLineEdit>(u"sold-price"_s), nullptr);
    EXPECT_EQ(child<QLabel>(u"sold-price-subtitle"_s)->text(), u"Bolt  ·  TCG $1.00"_s);
    tapBarrier();
    test::pumpEvents();
    EXPECT_FALSE(answer.has_value());
    // The minus and the x are refused as they are typed, which leaves "$1,2.5". A comma is dropped
    // wherever it stands, not just between thousands, so the price reads as 12.5.
    QTest::keyClicks(child<QLineEdit>(u"sold-price"_s), u"-$1,2.5x"_s);
    EXPECT_EQ(child<QLineEdit>(u"sold-price"_s)->text(), u"$1,2.5"_s) << "no minus and no letters";
    QTest::keyClick(child<QLineEdit>(u"sold-price"_s), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 2000));
    EXPECT_EQ(*answer, 12.5);

    answer.reset();
    settle();
    QCoro::connect(desktop_singles::_askMoney(&window, u"x"_s), &window, [&](std::optional<double> v) { answer = v; });
    // Nothing is left once the sign, the blank and the comma are taken away. The sold question
    // needs a number and stays open, whereas the rip's cost accepts blanks as "not entered".
    child<QLineEdit>(u"sold-price"_s)->setText(u"$ ,"_s);
    QTest::mouseClick(child<QAbstractButton>(u"sold-price-save"_s), Qt::LeftButton);
    test::pumpEvents();
    EXPECT_FALSE(answer.has_value()) << "not a price: still open";
    QTest::mouseClick(child<QAbstractButton>(u"sold-price-not-sold"_s), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 2000));
    EXPECT_EQ(*answer, std::nullopt);

    settle();
    std::optional<std::optional<ScanAppDesktopSingles::CostAnswer>> cost;
    QCoro::connect(desktop_singles::askSinglesCost(&window), &window,
        [&](std::optional<ScanAppDesktopSingles::CostAnswer> v) { cost = v; });
    QTest::keyClick(child<QLineEdit>(u"singles-cost"_s), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntilQt([&] { return cost.has_value(); }, 2000));
    // Enter on an empty field gives an answer that lacks a cost. The outer value must be there,
    // since none would mean that the question was dismissed.
    ASSERT_TRUE(cost->has_value());
    EXPECT_EQ((*cost)->cost, std::nullopt);
    cost.reset();
    settle();
    QCoro::connect(desktop_singles::askSinglesCost(&window), &window,
        [&](std::optional<ScanAppDesktopSingles::CostAnswer> v) { cost = v; });
    KitModal *open = nullptr;
    // Closed modals may still be listed until they are deleted, so the visible one is picked.
    for (KitModal *modal : KitModal::openOn(&window))
        if (modal->isVisible())
            open = modal;
    ASSERT_NE(open, nullptr);
    // The layer places its panel when it paints.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open->panel()->geometry().contains(QPoint(4, 4)); }, 10000));
    EXPECT_FALSE(open->panel()->geometry().contains(QPoint(4, 4)))
        << open->panel()->geometry().x() << "," << open->panel()->geometry().y();
    // Unlike the sold-price question, this one closes on a tap beside it and gives none.
    QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(test::waitUntilQt([&] { return cost.has_value(); }, 2000));
    EXPECT_EQ(*cost, std::nullopt);
}

}  // namespace
}  // namespace tandrel
