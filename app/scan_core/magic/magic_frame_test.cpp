// The Magic frame through the engine: a scripted reader reads collector lines over the Magic index
// fixture; lost digits, token-sheet totals, weak corners and background lookups.
#include "app/scan_core/magic/magic_frame_test_support.h"

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using test::MagicFrameTest;
using test::settle;

TEST_F(MagicFrameTest, ALostDigitAsksAmongFewLongerSiblingsAndHoldsOverMany)
{
    const struct Case {
        QString name;
        QStringList extra;  // further dmu numbers
        QString text;
        QString winner;  // empty: none
        QStringList rows;  // the question's rows
        QString trace;
        bool hold;
    } cases[] = {
        {u"three siblings ask, read card first"_s, {}, u"12/280 C DMU EN"_s, u"pick:mtg:trunc:dmu/12"_s,
            {u"id-dmu-12"_s, u"id-dmu-120"_s, u"id-dmu-112"_s, u"id-dmu-212"_s},
            u"dmu/12 truncation-ambiguous with 120,112,212 → ask"_s, false},
        {u"five siblings hold"_s, {u"122"_s, u"125"_s}, u"12/280 C DMU EN"_s, {}, {},
            u"dmu/12 — \"12\" is 2 digits and dmu prints 3; 5 longer cards truncate to it"_s, true},
        {u"at most eight siblings are looked up"_s,
            {u"121"_s, u"122"_s, u"123"_s, u"124"_s, u"125"_s, u"126"_s, u"127"_s, u"128"_s, u"129"_s, u"132"_s},
            u"12/280 C DMU EN"_s, {}, {},
            u"dmu/12 — \"12\" is 2 digits and dmu prints 3; 8 longer cards truncate to it"_s, true},
        {u"as many digits as the set prints"_s, {}, u"212/280 R DMU EN"_s, u"id-dmu-212"_s, {}, {}, false},
        {u"the padded number is whole"_s, {}, u"0012 C DMU EN"_s, u"id-dmu-12"_s, {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ordered_json extra = ordered_json::object();
        for (const QString &n : c.extra)
            extra[(u"dmu/"_s + n).toStdString()] = row(u"id-dmu-"_s + n, u"Card "_s + n);
        start(extra);
        const FrameReadAnswer answer = frame(c.text);
        ASSERT_TRUE(answer.outcome);
        const std::optional<CardResult> &winner = answer.outcome->winner;
        EXPECT_EQ(winner ? winner->id() : QString(), c.winner);
        EXPECT_EQ(core().read.magicHold, c.hold);
        if (c.hold) {
            EXPECT_EQ(core().read.magicHoldLine, u"That number is a digit short for this set — hold steady a moment"_s);
        }
        if (!c.trace.isEmpty()) {
            EXPECT_EQ(core().context.trace, c.trace);
        }
        if (!c.rows.isEmpty()) {
            EXPECT_EQ(winner->name(), u"Short Number"_s);
            EXPECT_EQ(winner->matched(), u"trunc"_s);
            EXPECT_EQ(winner->cn(), u"12"_s);
            EXPECT_EQ(test::ids(core().vote.pickRows(c.winner).value_or(std::vector<CardResult> {})), c.rows);
            EXPECT_EQ(core().vote.pickAsReadOf(c.winner), QSet<QString> {u"id-dmu-12"_s});
        }
        test::stopCapturingLog();
    }
}

TEST_F(MagicFrameTest, ATokenSheetTotalAsksForTheTokenOrHolds)
{
    start({{"dmu/13", row(u"id-dmu-13"_s, u"Thirteen"_s)}});
    FrameReadAnswer answer = frame(u"12/14 DMU EN"_s);
    ASSERT_TRUE(answer.outcome && answer.outcome->winner);
    const QString id = u"pick:mtg:tokentotal:dmu/12"_s;
    EXPECT_EQ(answer.outcome->winner->id(), id);
    EXPECT_EQ(answer.outcome->winner->matched(), u"tokentotal"_s);
    EXPECT_EQ(test::ids(*core().vote.pickRows(id)), (QStringList {u"id-dmu-12"_s, u"id-tdmu-12"_s}));
    EXPECT_EQ(core().vote.pickHint(id), u"The printed total /14 matches the token sheet"_s);
    EXPECT_TRUE(core().context.trace.endsWith(u" → ask"_s));
    EXPECT_FALSE(core().read.magicHold);

    // No token printing under that number: held with the token line.
    test::stopCapturingLog();
    start({{"dmu/13", row(u"id-dmu-13"_s, u"Thirteen"_s)}});
    answer = frame(u"13/14 DMU EN"_s);
    ASSERT_TRUE(answer.outcome);
    EXPECT_FALSE(answer.outcome->winner);
    EXPECT_TRUE(core().read.magicHold);
    EXPECT_EQ(core().read.magicHoldLine, u"That total reads like a token sheet — check the card and rescan"_s);
    EXPECT_TRUE(core().context.trace.endsWith(u"no tdmu/13 row to offer"_s)) << qPrintable(core().context.trace);
}

TEST_F(MagicFrameTest, AWeakCornerShapeIsHeldWithItsRawText)
{
    start();
    const FrameReadAnswer answer = frame(u"12 DMU EN"_s);
    ASSERT_TRUE(answer.outcome);
    EXPECT_FALSE(answer.outcome->winner);
    EXPECT_EQ(answer.outcome->lastRaw, u"12 DMU EN"_s);
    EXPECT_TRUE(core().read.magicHold);
    EXPECT_FALSE(core().read.magicHoldLine);
    EXPECT_TRUE(lines.contains(u"weak-shape held: DMU/12 score=1 raw=\"12 DMU EN\""_s))
        << qPrintable(lines.join(u'\n'));
}

// A card service that answers every path after a short wait: 404, or no answer at all when offline.
// While `held`, no answer comes, however slow the frames around it run.
struct SlowService {
    QStringList asked;
    bool offline = false;
    bool held = false;
    CardServiceGet get()
    {
        return [this](const QString &path) -> QCoro::Task<std::optional<CardServiceResponse>> {
            asked << path;
            co_await QCoro::sleepFor(20ms);
            while (held)
                co_await QCoro::sleepFor(5ms);
            if (offline)
                co_return std::nullopt;
            co_return CardServiceResponse {404, {}, {}};
        };
    }
};

TEST_F(MagicFrameTest, AnOfflineMissLooksOnlineOncePerKeyAndRemembersAConfirmedMiss)
{
    const QStringList oneRound {u"/cards/dmu/99"_s, u"/cards/tdmu/99"_s, u"/cards/dnu/99"_s, u"/cards/dmc/99"_s};
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "no answer" : "all 404");
        start();
        SlowService service;
        service.offline = offline;
        service.held = true;
        core().lookup().cardService = service.get();
        // Three frames while the lookup runs start it once.
        for (int i = 0; i < 3; ++i) {
            const FrameReadAnswer answer = frame(u"0099 R DMU EN"_s);
            ASSERT_TRUE(answer.outcome);
            EXPECT_FALSE(answer.outcome->winner);
            clock.advance(1000ms);
        }
        EXPECT_TRUE(core().magicFrame().prefetchInFlight(u"en/dmu/99"_s));
        service.held = false;
        const auto settleLookup = [this] {
            for (int i = 0; i < 200 && core().magicFrame().prefetchInFlight(u"en/dmu/99"_s); ++i)
                settle(10ms);
        };
        settleLookup();
        EXPECT_FALSE(core().magicFrame().prefetchInFlight(u"en/dmu/99"_s));
        // Without any answer the lookup stops at the first path.
        EXPECT_EQ(service.asked, offline ? oneRound.mid(0, 1) : oneRound);
        EXPECT_EQ(lines.filter(u"miss ["_s).size(), 1);
        // A confirmed miss is remembered; a lookup without an answer is tried again.
        EXPECT_EQ(core().magicFrame().lookupMemo().contains(u"en/dmu/99"_s), !offline);
        frame(u"0099 R DMU EN"_s);
        settleLookup();
        EXPECT_EQ(service.asked.size(), offline ? 2 : 4);
        test::stopCapturingLog();
    }
}

TEST_F(MagicFrameTest, ALookupEndingAfterDisposeTouchesNothing)
{
    start();
    SlowService service;
    core().lookup().cardService = service.get();
    frame(u"0099 R DMU EN"_s);
    ASSERT_TRUE(core().magicFrame().prefetchInFlight(u"en/dmu/99"_s));
    engine->dispose();
    settle(100ms);
    EXPECT_EQ(service.asked.size(), 4);
    EXPECT_TRUE(core().magicFrame().lookupMemo().isEmpty());
    EXPECT_TRUE(lines.filter(u"miss ["_s).isEmpty());
}

TEST_F(MagicFrameTest, AFrameWithoutACornerFollowsTheCluesOfItsEra)
{
    const struct Case {
        QString text;
        bool raw;  // the OCR text goes on as the raw text
        bool guide;  // the vintage guide is armed
        QString trace;  // empty: not checked
        QString line;  // a logged line; empty: none checked
    } cases[] = {
        {u"© 1994 Wizards"_s, true, true, {}, {}},
        {u"Soldier Token"_s, true, false,
            u"possible token card — token reads without a set code are not supported yet"_s, {}},
        {u"HP 60 12/100 Basic"_s, false, false, {}, u"retro[SKIPPED]: no era signal — title band never read"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        start();
        const FrameReadAnswer answer = frame(c.text);
        ASSERT_TRUE(answer.outcome);
        EXPECT_FALSE(answer.outcome->winner);
        EXPECT_EQ(answer.outcome->lastRaw, c.raw ? std::optional<QString>(c.text) : std::nullopt);
        EXPECT_EQ(core().aim().guide.armed(), c.guide);
        if (!c.trace.isEmpty()) {
            EXPECT_EQ(core().context.trace, c.trace);
        }
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(lines.contains(c.line)) << qPrintable(lines.join(u'\n'));
        }
        test::stopCapturingLog();
    }
}

// A band that prints only a credit (a card from before collector numbers) counts on a second,
// different look at least 300 ms after the first (the vote's own test covers the looks the door's
// 300 ms gap never lets through); the first confirmed look locks "bare" once.
TEST_F(MagicFrameTest, ACreditOnlyBandConfirmedOnASecondDifferentLookLocksBareOnce)
{
    start();
    eyes->creditLineRight = 0.8;
    const FrameReadAnswer first = frame({});
    ASSERT_TRUE(first.outcome);
    EXPECT_FALSE(first.outcome->winner);
    EXPECT_TRUE(core().magicFrame().censusNote.endsWith(u" · pass"_s)) << qPrintable(core().magicFrame().censusNote);
    EXPECT_EQ(core().context.trace, u"vintage census PASS — look 1 of 2, waiting for a second, different look"_s);
    EXPECT_EQ(core().coachHold.line(), u"No number on this one — fit the whole card in the frame"_s);
    EXPECT_TRUE(core().aim().guide.armed());
    EXPECT_EQ(core().evidence.votes(), 1);
    EXPECT_FALSE(core().magicFrame().lookVote.bareLocked());

    // 400 ms after the first look (the frame helper moves the clock on by 100 ms): a different look
    // confirms, locks "bare" and takes the title pass as a proven bare band.
    clock.advance(300ms);
    eyes->creditLineRight = 0.9;
    ASSERT_TRUE(frame({}).outcome);
    EXPECT_TRUE(core().magicFrame().lookVote.bareLocked());
    EXPECT_EQ(core().evidence.votes(), 2);
    EXPECT_EQ(lines.filter(u"bare-proven"_s).size(), 1) << qPrintable(lines.join(u'\n'));

    // A later confirmed look takes the title pass again; the lock stays the one of the first.
    clock.advance(300ms);
    eyes->creditLineRight = 0.8;
    ASSERT_TRUE(frame({}).outcome);
    EXPECT_TRUE(core().magicFrame().lookVote.bareLocked());
    EXPECT_EQ(lines.filter(u"bare-proven"_s).size(), 2);

    // The commit reset starts the vote over.
    core().landed(std::nullopt, false, true);
    EXPECT_FALSE(core().magicFrame().lookVote.bareLocked());
    EXPECT_FALSE(core().magicFrame().lookVote.confirmed());
}

// The same band again and again never confirms: past one look the title pass is asked without
// the lock, and a look that comes back more than 1.5 s later asks the user to move the card.
TEST_F(MagicFrameTest, TheSameBandTwiceAsksTheTitlePassWithoutTheLock)
{
    start();
    eyes->creditLineRight = 0.8;
    ASSERT_TRUE(frame({}).outcome);
    clock.advance(1900ms);
    ASSERT_TRUE(frame({}).outcome);
    EXPECT_FALSE(core().magicFrame().lookVote.confirmed());
    EXPECT_FALSE(core().magicFrame().lookVote.bareLocked());
    EXPECT_EQ(core().magicFrame().lookVote.lookCount(), 2);
    EXPECT_TRUE(lines.contains(u"census: asked after 2 looks (no second, different look)"_s))
        << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(core().coachHold.line(), u"Move the card a little — I need a second, different look at that line"_s);
    EXPECT_TRUE(lines.filter(u"title pass: "_s).size() == 1 && lines.filter(u"bare-proven"_s).isEmpty());
}

// Old cards through the engine: an old-style bottom line (number, credit, year, no set code) goes to
// the Magic index's retro read, a number pair without a set code to the retro solver; both answer
// with a question here, with the OCR text or the corner's text as the raw text.
TEST_F(MagicFrameTest, OldCardsWithoutASetCodeGoToTheRetroReads)
{
    const struct Case {
        QString what;
        QString text;
        QString winner;
        QString firstRow;
        QString trace;  // the start of the trace
    } cases[] = {
        {u"old-style bottom line"_s, u"23 Illus. Mark Zug © 1999 Wizards of the Coast"_s,
            u"pick:retro:1999:23:markzug"_s, u"id-s99-23"_s, u"retro 1999|#23 → s99/23 (ask)"_s},
        {u"number pair without a set code"_s, u"12/383 Illus. Amy Weber © 1995"_s, u"pick:mtg:trunc:ice/12"_s,
            u"id-ice-12"_s, u"legacy ice/12 truncation-ambiguous with ice/120,ice/112 → ask"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        start();
        const FrameReadAnswer answer = frame(c.text);
        ASSERT_TRUE(answer.outcome);
        ASSERT_TRUE(answer.outcome->winner);
        EXPECT_EQ(answer.outcome->winner->id(), c.winner);
        EXPECT_EQ(answer.outcome->lastRaw, c.text);
        EXPECT_FALSE(core().read.cornerRead);
        const std::vector<CardResult> rows = core().vote.pickRows(c.winner).value_or(std::vector<CardResult> {});
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().id(), c.firstRow);
        EXPECT_TRUE(core().context.trace.startsWith(c.trace)) << qPrintable(core().context.trace);
        test::stopCapturingLog();
    }
}

// A band census that fails starts the look vote over; one that cannot tell tries the title pass
// without a year.
TEST_F(MagicFrameTest, ABandThatPrintsMoreOrCannotBeToldIsNoBareCard)
{
    const struct Case {
        QString what;
        double lineRight;
        QString extra;
        QString trace;  // the start of the trace
        QString coach;  // the coach line after the frame
    } cases[] = {
        {u"a printed digit"_s, 0.8, u"7"_s,
            u"vintage census: printed digit on the band (digits=1) — not the no-number era"_s,
            u"Caught part of a printed number — hold the bottom line steady for a clean read"_s},
        {u"more than a credit"_s, 0.8, u"Wizards"_s,
            u"vintage census FAIL (wotc line) — band prints more than a credit"_s,
            u"No number on this one — fit the whole card in the frame"_s},
        {u"too narrow to tell"_s, 0.45, {}, u"vintage census UNKNOWN (covCard="_s,
            u"No number on this one — fit the whole card in the frame"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        start();
        // A first look that passes, then the band of the case 400 ms later.
        eyes->creditLineRight = 0.8;
        eyes->extraWord.clear();
        ASSERT_TRUE(frame({}).outcome);
        ASSERT_EQ(core().magicFrame().lookVote.lookCount(), 1);
        clock.advance(1300ms);
        eyes->creditLineRight = c.lineRight;
        eyes->extraWord = c.extra;
        const FrameReadAnswer answer = frame({});
        ASSERT_TRUE(answer.outcome);
        EXPECT_FALSE(answer.outcome->winner);
        EXPECT_TRUE(core().context.trace.startsWith(c.trace)) << qPrintable(core().context.trace);
        EXPECT_EQ(core().coachHold.line(), c.coach);
        const bool failed = !c.extra.isEmpty();
        EXPECT_EQ(core().magicFrame().lookVote.lookCount(), failed ? 0 : 1);
        EXPECT_EQ(core().magicFrame().censusNote.endsWith(failed ? u" · fail"_s : u" · unknown"_s), true)
            << qPrintable(core().magicFrame().censusNote);
        test::stopCapturingLog();
    }
}

// Frames without a card feed the card profile; once its fields lock, a frame without a card of its
// own tries the profile's assembly, and the same year, number, total and artist are tried once.
TEST_F(MagicFrameTest, TheProfileOfEarlierFramesIsAssembledOncePerRead)
{
    start();
    const QString text = u"Illus. Mark Zug 23/173 © 1999 Wizards"_s;
    for (int i = 0; i < 4; ++i) {
        const FrameReadAnswer answer = frame(text);
        ASSERT_TRUE(answer.outcome);
        EXPECT_FALSE(answer.outcome->winner);
        // A profile that solves nothing leaves the frame's own trace.
        EXPECT_EQ(core().context.trace, u"legacy 1999|173 → no set"_s);
        clock.advance(500ms);
    }
    EXPECT_EQ(lines.filter(u"profile: "_s),
        QStringList {u"profile: legacy ©1999 23/173 artist=Mark Zug (linked) · year=1999x2* pair=23/173x2* "
                     "artist=Mark Zugx2* → no commit [legacy 1999|173 → no set]"_s})
        << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(core().solver.profile().lastAssembly(), u"1999|23|173|Mark Zug"_s);
}

// A P or S glued after the number reads the way the set prints it: the plain number with that
// rarity when the set has no such suffixed number, the suffix when it has no plain one, and a
// question between the two printings when it has both.
TEST_F(MagicFrameTest, AGluedLetterAfterTheNumberReadsAsTheSetPrintsIt)
{
    const struct Case {
        QString name;
        QStringList extra;  // further dmu numbers
        QString text;
        QString winner;
        QStringList rows;  // the question's rows
        QString line;  // a log line the read writes; empty: none asked for
    } cases[] = {
        {u"the plain number only"_s, {}, u"0012S DMU EN"_s, u"id-dmu-12"_s, {},
            u"corner: DMU 0012S reads as number 12, rarity S (DMU prints no 12s)"_s},
        {u"the spaced twin"_s, {}, u"0012 S DMU EN"_s, u"id-dmu-12"_s, {}, {}},
        {u"the suffixed number only"_s, {u"300s"_s}, u"0300S DMU EN"_s, u"id-dmu-300s"_s, {}, {}},
        {u"both printed"_s, {u"12s"_s}, u"0012S DMU EN"_s, u"pick:mtg:glued:dmu/12"_s,
            {u"id-dmu-12"_s, u"id-dmu-12s"_s}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ordered_json extra = ordered_json::object();
        for (const QString &n : c.extra)
            extra[(u"dmu/"_s + n).toStdString()] = row(u"id-dmu-"_s + n, u"Card "_s + n);
        start(extra);
        const FrameReadAnswer answer = frame(c.text);
        ASSERT_TRUE(answer.outcome);
        const std::optional<CardResult> &winner = answer.outcome->winner;
        EXPECT_EQ(winner ? winner->id() : QString(), c.winner) << qPrintable(lines.join(u'\n'));
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(lines.contains(c.line)) << qPrintable(lines.join(u'\n'));
        }
        if (!c.rows.isEmpty()) {
            EXPECT_EQ(test::ids(core().vote.pickRows(c.winner).value_or(std::vector<CardResult> {})), c.rows);
            EXPECT_EQ(core().context.trace,
                u"dmu/12 — the S after 0012 is the rarity or the number's suffix, and DMU prints both → ask"_s);
        }
        test::stopCapturingLog();
    }
}

}  // namespace
}  // namespace tandrel
