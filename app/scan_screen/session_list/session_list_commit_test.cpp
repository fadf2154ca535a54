// The page's session list and its commit, wired by the page: a swipe's removal (journal, log, toast
// and its undo), the filing marks, what a landing forgets, the questions' cooldowns a commit ends,
// and a list host that lacks a hook.
#include "app/scan_screen/session_list/session_list_commit.h"

#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/engine_bridge.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Drives a page state through its own members and reads back the rows, the journal, the toasts and
// the engine's counters. The two engines do nothing but count one clearing call each, and each
// fixture builds its page on its engine in the constructor. In the swipe test order matters: the
// journal is drained before its file is read, and the undo is run through the toast that the
// removal raised. The last test goes around the page and constructs the list commit directly from
// two sets of hooks.
CardResult card(const QString &name, const QString &matched = u"dom/60"_s,
    QStringList finishes = {u"nonfoil"_s, u"foil"_s}, const QString &tells = {}, const QString &lang = u"en"_s)
{
    // The lower-cased name serves as the card's id, so "Opt" is looked up as "opt" in removedAt
    // below. The collector number stays 60 whatever matched says: Shock is matched as dom/61 and
    // still reads #60.
    return CardResult(name, u"DOM"_s, u"Dominaria"_s, u"60"_s, name.toLower(), tells, matched, std::nullopt,
        std::nullopt, std::move(finishes), lang);
}

// Counts the solver resets, so a test can tell a removal that went through from one that was
// refused.
class SolverCountingEngine final : public test::NullScanEngine {
public:
    int solverResets = 0;
    void resetSolver() override { ++solverResets; }
};

class SessionListTest : public test::ScannerPageFixture {
protected:
    SessionListTest()
        : test::ScannerPageFixture({.journalOnClock = false, .cardDataFolder = false, .cameraOff = false})
    {
        // The engine member is constructed before the constructor body runs but after the base
        // fixture, so the page can be built on it here and not in the initializer above.
        buildPage(engine);
    }
    SolverCountingEngine engine;
};

TEST_F(SessionListTest, ASwipeRemovesJournalsAndCanBeUndone)
{
    QList<ToastSpec> toasts;
    // With this hook set the removal hands over the whole toast, action included, and keeping the
    // spec lets the test press Undo later by calling it.
    state->rowHooks.toastWith = [&](const ToastSpec &t) { toasts.append(t); };

    // The rows are put in the list directly, without a commit, so the journal has to be told of
    // them by hand in the loop below.
    state->sessionRows = {ScanEntry(card(u"Shock"_s, u"dom/61"_s)), ScanEntry(card(u"Opt"_s))};
    for (const ScanEntry &row : state->sessionRows)
        state->journal().noteAdd(row);
    test::run(state->journal().drained());
    ASSERT_EQ(state->sessionRows.size(), 2);
    // A copy, since the removal takes the row out of the list while its number is still needed for
    // the second removal and for the undo.
    const ScanEntry gone = state->sessionRows.at(1);

    // Where the journal says a row went: a binder marks it filed, a CSV file exported.
    const ScanEntry &shock = state->sessionRows.at(0);
    EXPECT_FALSE(state->sessionList.rowFiled(shock));
    state->journal().markFiled({shock}, SessionJournal::binderDest(u"b1"_s));
    EXPECT_TRUE(state->sessionList.rowFiled(shock));
    EXPECT_FALSE(state->sessionList.rowExported(shock));
    // The row now carries two marks, the binder's and the csv one. Marks belong to a single row,
    // so the other row stays unfiled.
    state->journal().markFiled({shock}, u"csv"_s);
    EXPECT_TRUE(state->sessionList.rowExported(shock));
    EXPECT_FALSE(state->sessionList.rowFiled(gone));

    // No row has this number, so the removal returns before it changes anything. The repeated
    // removal further down is refused the same way, because the row has already left the list.
    EXPECT_FALSE(state->_removeEntry(-7));
    ASSERT_TRUE(state->_removeEntry(gone.seq));
    EXPECT_FALSE(state->_removeEntry(gone.seq));
    ASSERT_EQ(state->sessionRows.size(), 1);
    EXPECT_TRUE(state->removedAt.contains(u"opt"_s));
    // Three removals were asked for and one found its row, hence one solver reset and, below, one
    // toast.
    EXPECT_EQ(engine.solverResets, 1);
    EXPECT_TRUE(log.contains(u"removed Opt [DOM #60]"_s)) << log.join(u" | "_s).toStdString();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first().text, u"Removed Opt"_s);
    EXPECT_EQ(toasts.first().actionLabel, u"Undo"_s);
    // Journal writes are waited for here; without this the file could be read before the removal's
    // line is in it.
    test::run(state->journal().drained());
    QFile journal(dir.path() + u"/carddata/session_journal.jsonl"_s);
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_TRUE(journal.readAll().contains("\"op\":\"rm\""));

    // Undo puts the row back where it was.
    toasts.first().action();
    // The row stood at index 1 and one row was left, so it goes back in at index 1, behind Shock.
    ASSERT_EQ(state->sessionRows.size(), 2);
    // The same number shows that the old row came back rather than a new entry for the same card.
    EXPECT_EQ(state->sessionRows.at(1).seq, gone.seq);
    EXPECT_FALSE(state->removedAt.contains(u"opt"_s));
    // The undo noted an add in the journal, and that write is finished before the test ends.
    test::run(state->journal().drained());
}

// A page over a temporary data folder, its engine counting what a landing clears.
class LandingEngine final : public test::NullScanEngine {
public:
    int gundamKeepsCleared = 0;
    void clearGundamKeep() override { ++gundamKeepsCleared; }
};

class PageCommitTest : public test::ScannerPageFixture {
protected:
    PageCommitTest()
        : test::ScannerPageFixture({.journalOnClock = false, .captureLog = false, .cameraOff = false})
    {
        buildPage(engine);
    }

    LandingEngine engine;
};

// A card that lands, in the session or in find mode, forgets the frame's read behind it and the
// engine's kept Gundam name plate, so the next card starts clean; only a session commit keeps the
// committed frame for a misread flag.
TEST_F(PageCommitTest, WhatLandsForgetsTheReadSnapshotAndTheKeptGundamPlate)
{
    // The test needs the engine bridge, which holds the read a landing has to forget, so its
    // presence is checked right after the frame loop is installed.
    installFrameLoop(engine, *state, clock);
    ASSERT_NE(state->engineBridge, nullptr);
    EngineBridge &bridge = *state->engineBridge;
    bool findArmed = false;
    // Answers with the armed value and disarms itself in the same step, so one arming covers one
    // lookup.
    state->hooks.findMode = [&findArmed](const CardResult &) { return std::exchange(findArmed, false); };
    struct Case {
        const char *name;
        bool findMode;
        bool keepsCommitted;
    };
    const Case cases[] = {{"a new row", false, true}, {"a find-mode lookup", true, false}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The snapshot, the text and the committed snapshot are filled before each landing,
        // otherwise the checks for emptiness would pass without anything having been cleared.
        bridge.snapshot = ReadSnapshot {};
        bridge.readText = u"OPT 60/269"_s;
        state->committedFlagSnapshot = FlagSnapshot {};
        findArmed = c.findMode;
        // The counter runs on across the cases, so each one compares with its own starting value.
        const int before = engine.gundamKeepsCleared;
        // The running number gives each case its own card, land-0 and then land-1, so the second
        // landing is no repeat of the first.
        ASSERT_TRUE(state->_addCard(card(u"land-"_s + QString::number(n++))));
        EXPECT_FALSE(bridge.snapshot);
        EXPECT_TRUE(bridge.readText.isEmpty());
        EXPECT_EQ(engine.gundamKeepsCleared, before + 1);
        EXPECT_EQ(state->committedFlagSnapshot.has_value(), c.keepsCommitted);
    }
}

// Through the page, a landed card ends every question's cooldown but the one it answered, and the
// commit redraws before it fetches the price.
TEST_F(PageCommitTest, ALandingEndsTheOtherQuestionsCooldowns)
{
    QStringList order;
    state->hooks.rebuild = [&] { order.append(u"rebuild"_s); };
    state->hooks.fetchPrice = [&](const ScanEntry &) { order.append(u"price"_s); };
    // This question's cooldown carries the answer "shock", the id of the card that lands below, so
    // it stays. The next one carries no answer and is ended by the landing.
    state->pickState.cooldowns.start(u"pick:x"_s, 12s, u"shock"_s);
    state->pickState.cooldowns.start(u"pick:y"_s, 5s, std::nullopt);
    ASSERT_TRUE(state->_addCard(card(u"Shock"_s)));
    EXPECT_TRUE(state->pickState.cooldowns.active(u"pick:x"_s));
    // Looks in the map itself: the entry must have been taken out, not merely have run out of its
    // 5 seconds.
    EXPECT_FALSE(state->pickState.cooldowns.until.contains(u"pick:y"_s));
    // Comparing the whole list checks the order and also that each hook ran exactly once.
    EXPECT_EQ(order, (QStringList {u"rebuild"_s, u"price"_s}));
    EXPECT_EQ(state->coachText, u"Shock — added"_s);
}

// A list host that lacks any hook is refused at construction.
TEST_F(PageCommitTest, AListHostWithoutAHookIsRefused)
{
    // Returns a new host on each call, so a hook blanked for one case is present again in the
    // next.
    const auto full = [] {
        return SessionListCommit::Host {.sort = [] { return SessionSort::newest; },
            .forgetAnswer = [](const QString &) {},
            .forgetAnswers = [] {},
            .rowRemoved = [](const ScanEntry &) {},
            .resetBorder = [] {},
            .resetFoilFlow = [] {},
            .toastUndo = [](const QString &, std::function<void()>) {},
            .log = [](const QString &) {},
            .setStatus = [](const QString &) {},
            .clearCoach = [] {},
            .rebuild = [] {}};
    };
    using Blank = void (*)(SessionListCommit::Host &);
    // Blanks the first hook, one from the middle and the last. The lambdas capture nothing, which
    // is what lets them convert to the plain function pointer type.
    const std::pair<const char *, Blank> cases[] = {
        {"sort", [](SessionListCommit::Host &h) { h.sort = nullptr; }},
        {"toastUndo", [](SessionListCommit::Host &h) { h.toastUndo = nullptr; }},
        {"rebuild", [](SessionListCommit::Host &h) { h.rebuild = nullptr; }},
    };
    // The page's own list is built with every hook; a commit host stand-in borrows nothing of it.
    QList<ScanEntry> rows;
    // These locals stand behind the commit host's accessors, which return references to them, so
    // they have to outlive the lists constructed below.
    std::optional<qint64> fresh, started;
    QHash<QString, std::chrono::microseconds> removed;
    QSet<QString> gone;
    bool repeat = false;
    ActiveTime active;
    // The reference return types are spelled out because a lambda left to deduce its type would
    // return a copy, and the caller would not reach the variable itself.
    const SessionCommit::Host commitHost {.rows = [&]() -> QList<ScanEntry> & { return rows; },
        .freshEntryNumber = [&]() -> std::optional<qint64> & { return fresh; },
        .sessionStartedAt = [&]() -> std::optional<qint64> & { return started; },
        .removedAt = [&]() -> QHash<QString, std::chrono::microseconds> & { return removed; },
        .goneSinceRemoval = [&]() -> QSet<QString> & { return gone; },
        .tradeRepeat = [&]() -> bool & { return repeat; },
        .journal = [&]() -> SessionJournal & { return state->journal(); },
        .activeTime = [&]() -> ActiveTime & { return active; },
        .game = [] { return u"mtg"_s; },
        .answerFor = [](const QString &) -> std::optional<QString> { return std::nullopt; },
        .cooldownsLanded = [](const QString &) {},
        .measureTakes = [](const CardResult &) { return false; },
        .titleWaitHolds = [](const CardResult &) { return false; },
        .settleQuestion = [](const CardResult &) { return false; },
        .findMode = [](const CardResult &) { return false; },
        .wouldAddNonfoil = [](const QString &) { return false; },
        .flowNonfoilAdd = [](const CardResult &) {},
        .onForeignCommit = [](const QString &) {},
        .artPickAfterLanding = [](const ScanEntry &) {},
        .coach = [](const QString &, CoachKind) {},
        .play = [](const QString &) {},
        .priceTier = [](const ScanEntry &) { return u"common"_s; },
        .broadcast = [](const CardResult &, const std::optional<QString> &) {},
        .borderRefusesSame = [](const QString &) { return true; },
        .borderCommitLanded = [] {},
        .keepCommittedSnapshot = [](bool) {},
        .clearReadSnapshot = [] {},
        .fetchPrice = [](const ScanEntry &) {},
        .rebuild = [] {},
        .nudgeDrawer = [] {},
        .afterCommitTours = [] {}};
    // The complete host is tried first, so a throw in the loop can be put down to the blanked hook
    // and not to the commit host.
    EXPECT_NO_THROW(SessionListCommit(engine, *calendar, clock, commitHost, full()));
    for (const auto &[name, blank] : cases) {
        SCOPED_TRACE(name);
        SessionListCommit::Host h = full();
        blank(h);
        EXPECT_THROW(SessionListCommit(engine, *calendar, clock, commitHost, std::move(h)), std::invalid_argument);
    }
}

}  // namespace
}  // namespace tandrel
