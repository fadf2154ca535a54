// The commit into the session, played against a fake engine, a fake clock and a host over plain
// session members: the removal cooldown and its out-of-frame rule, rescans of the top card and the
// printed proof that splits one, everything a new row does (active time, the journal's "add", the
// day count, the coach), Magic star families, questions, and a host that lacks a hook.
#include "app/session/session_commit.h"

#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// An engine that answers what a test scripts and counts what the commit asks of it.
class FakeEngine final : public test::NullScanEngine {
public:
    // The answer `printedFoil` gives for whatever card is asked about. Left unset, as in a fresh
    // fixture, it plays a read that found no proof, which is a different case from a proof of "not
    // foil" (false).
    std::optional<bool> foilProof;
    std::optional<int> rowProof;
    std::optional<QString> finishProof;
    // The counters only ever go up, so a test that runs several cases in one fixture compares the
    // difference across a commit, not the total.
    int sameCards = 0;
    int landings = 0;
    int gundamKeepsCleared = 0;
    int familiesPut = 0;
    // (lower-case set, number, language) -> the printing the card index holds.
    std::map<std::tuple<QString, QString, QString>, CardResult> index;
    // Each lookup is noted as "set/number language" before the search, so misses count as well. An
    // unchanged length after a commit therefore shows that the commit never turned to the index.
    QStringList indexAsked;
    int foilResets = 0;
    QStringList lanes;
    std::optional<QString> laneKey;
    // Pick id to the cards it offers. An id that is not in the map answers none, which is not the
    // same as a question with an empty list.
    std::map<QString, std::vector<CardResult>> questions;

    void landed(const LandedArgs &) override { ++landings; }
    void clearGundamKeep() override { ++gundamKeepsCleared; }
    // The key must match exactly, including the case of the set: a card whose set is "DOM" finds
    // its twin under "dom" only because the commit asks in lower case.
    std::optional<CardResult> fromIndex(const QString &set, const QString &cn, const QString &lang) override
    {
        indexAsked.append(set + u'/' + cn + u' ' + lang);
        const auto it = index.find({set, cn, lang});
        return it == index.end() ? std::nullopt : std::optional(it->second);
    }
    // Stores the rows besides counting them, because the star family test reads the pair back and
    // then expects a second commit to do without the index.
    void putFinishFamily(const std::vector<CardResult> &rows) override
    {
        ++familiesPut;
        family.put(rows);
    }
    void resetFoilProof() override { ++foilResets; }
    void commitUsing(
        const QStringList &clues, const std::optional<QString> &anchor, const std::optional<QString> &) override
    {
        lanes = clues;
        laneKey = anchor;
    }
    // Returns the count after this call, so the first refusal answers 1.
    qint64 noteSameCard() override { return ++sameCards; }
    std::optional<std::vector<CardResult>> pickRows(const QString &id) override
    {
        const auto it = questions.find(id);
        return it == questions.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<QString> finishFor(const CardResult &, qint64, const QString &, const ReleaseYear &) override
    {
        return finishProof;
    }
    // Answers the scripted index without looking at the rows passed in. The rescan case without a
    // family is thus told row 1 as well, and must still be refused.
    std::optional<int> familyRowFor(const QList<CardResult> &, qint64, const QString &, const ReleaseYear &) override
    {
        return rowProof;
    }
    std::optional<bool> printedFoil(const CardResult &, qint64, const QString &, const ReleaseYear &) override
    {
        return foilProof;
    }
};

// Cards made here share set, number and matched text unless a test builds its own, so the id is
// what tells two of them apart. The matched text "dom/60" has the Magic form, without a game
// prefix such as "lorcana:".
CardResult card(const QString &id, QStringList finishes = {u"nonfoil"_s, u"foil"_s}, const QString &name = u"Opt"_s)
{
    return CardResult(
        name, u"DOM"_s, u"Dominaria"_s, u"60"_s, id, {}, u"dom/60"_s, std::nullopt, std::nullopt, std::move(finishes));
}

// Takes the path by value on purpose: a coroutine copies such a parameter into its own frame,
// while a reference could point at a string that is gone by the time the body runs.
QCoro::Task<std::optional<QString>> commitDataFolder(QString path)
{
    co_return path;
}

class SessionCommitTest : public ::testing::Test {
protected:
    // The data folder is made first, since the calendar's and the journal's files are read from it
    // in the tests. The commit comes last, because it is given the calendar by reference and its
    // host reaches the journal.
    SessionCommitTest()
    {
        QDir().mkpath(dir.path() + u"/carddata"_s);
        const QString data = dir.path();
        // The folder is a parameter of the coroutine, not a capture, so it outlives the closure.
        const auto dataDir = [data] { return commitDataFolder(data); };
        calendar = std::make_unique<ScanCalendar>(dataDir, &clock);
        journal = std::make_unique<SessionJournal>(dataDir, [this] { return clock.nowMs(); });
        commit = std::make_unique<SessionCommit>(engine, *calendar, clock, host());
    }
    // Waits for the writes still under way while the temporary folder exists, as members are
    // destroyed only after this body. It also ends the log capture here, so that a test left early
    // by a failed ASSERT does not leave it running.
    ~SessionCommitTest() override
    {
        test::run(journal->drained());
        test::run(calendar->saved());
        test::stopCapturingLog();
    }

    // A complete host over the fixture's members. The reference return types have to be written
    // out: a lambda would otherwise deduce a plain value, and the commit's edits could not reach
    // the members the tests check.
    SessionCommit::Host host()
    {
        // Designated initializers must follow the order in which `Host` declares its members, so a
        // new hook goes in at the same place here. It needs some body even when no test looks at
        // it, since the constructor refuses an empty one.
        return {.rows = [this]() -> QList<ScanEntry> & { return rows; },
            .freshEntryNumber = [this]() -> std::optional<qint64> & { return fresh; },
            .sessionStartedAt = [this]() -> std::optional<qint64> & { return startedAt; },
            .removedAt = [this]() -> QHash<QString, std::chrono::microseconds> & { return removedAt; },
            .goneSinceRemoval = [this]() -> QSet<QString> & { return gone; },
            .tradeRepeat = [this]() -> bool & { return tradeRepeat; },
            .journal = [this]() -> SessionJournal & { return *journal; },
            .activeTime = [this]() -> ActiveTime & { return activeTime; },
            .game = [this] { return game; },
            .answerFor = [](const QString &) -> std::optional<QString> { return std::nullopt; },
            .cooldownsLanded = [this](const QString &id) { landed.append(id); },
            .measureTakes = [](const CardResult &) { return false; },
            .titleWaitHolds = [](const CardResult &) { return false; },
            .settleQuestion =
                [this](const CardResult &card) {
                    // The callbacks a test may set are checked first, because calling an empty
                    // `std::function` throws.
                    if (onQuestion)
                        onQuestion(card);
                    // False means that no commit has settled the question, so `addCard` reports
                    // that nothing landed.
                    return false;
                },
            .findMode = [](const CardResult &) { return false; },
            .wouldAddNonfoil = [](const QString &) { return false; },
            .flowNonfoilAdd = [](const CardResult &) {},
            .onForeignCommit = [](const QString &) {},
            .artPickAfterLanding = [](const ScanEntry &) {},
            .coach =
                [this](const QString &text, CoachKind kind) {
                    // Keeps only the latest line. A test that expects silence has to clear the
                    // text before the commit, or it would read the line of an earlier one.
                    coachText = text;
                    coachKind = kind;
                },
            .play = [this](const QString &s) { sounds.append(s); },
            .priceTier = [](const ScanEntry &) { return u"common"_s; },
            .broadcast = [](const CardResult &, const std::optional<QString> &) {},
            .borderRefusesSame = [](const QString &) { return true; },
            .borderCommitLanded = [] {},
            .keepCommittedSnapshot = [](bool) {},
            .clearReadSnapshot = [] {},
            .fetchPrice =
                [this](const ScanEntry &row) {
                    if (onFetchPrice)
                        onFetchPrice(row);
                },
            .rebuild =
                [this] {
                    if (onRebuild)
                        onRebuild();
                },
            .nudgeDrawer = [] {},
            .afterCommitTours = [] {}};
    }

    // Removes the top row of that card as the row's swipe does.
    void removeAt(const QString &id)
    {
        // Stamps the monotonic time, which the cooldown measures against, in microseconds so that
        // a step half a millisecond short of the limit can be told from the limit. The rows are
        // left alone; the test clears them itself.
        removedAt.insert(id, std::chrono::duration_cast<std::chrono::microseconds>(clock.monotonic()));
    }
    // Counts copies, not rows: a row with a quantity of 3 adds 3.
    qint64 cards() const
    {
        qint64 n = 0;
        for (const ScanEntry &row : rows)
            n += row.qty;
        return n;
    }

    // Declared first so that it is destroyed last: the folder has to outlive the calendar and the
    // journal, which write into it.
    test::TempDir dir;
    FakeClock clock;
    FakeEngine engine;
    std::unique_ptr<ScanCalendar> calendar;
    std::unique_ptr<SessionJournal> journal;
    // The session the host hands the commit.
    QList<ScanEntry> rows;
    std::optional<qint64> fresh;
    std::optional<qint64> startedAt;
    QHash<QString, std::chrono::microseconds> removedAt;
    QSet<QString> gone;
    bool tradeRepeat = false;
    ActiveTime activeTime;
    // Magic by default, so a refused rescan shows up as a buzz in `sounds`; for another game it
    // would be a coach line instead.
    QString game = u"mtg"_s;
    // What the commit told its host.
    QString coachText;
    CoachKind coachKind = CoachKind::idle;
    QStringList sounds;
    QStringList landed;
    std::function<void(const CardResult &)> onQuestion;
    std::function<void(const ScanEntry &)> onFetchPrice;
    std::function<void()> onRebuild;
    // Declared last and so destroyed first, while the engine, the clock and the calendar it refers
    // to are still alive.
    std::unique_ptr<SessionCommit> commit;
};

// Plays each case as a series of tries on one removed card. Two conditions must both hold before
// it lands again: three seconds have passed, and the card was seen out of frame since the removal.
// A pick by the user skips both.
TEST_F(SessionCommitTest, ARemovedCardWaitsThreeSecondsAndUntilItLeftTheFrame)
{
    // One try: the clock moves to `at`, a blank frame may be reported, then the card is committed.
    // `at` counts from the removal, not from the step before.
    struct Step {
        std::chrono::microseconds at;  // since the removal
        bool blankFrameBefore;
        bool userInitiated;
        bool landed;
        QString coach;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // The number shown is the rounded time left: at 1.2 s there are 1.8 s to go, shown as 2; at
    // 2.5 s the remaining 0.5 s shows as 1. Half a millisecond before the end it shows 0, and the
    // card is still refused.
    const QString wait2 = u"Removed — scanning again in 2…"_s;
    const QString wait1 = u"Removed — scanning again in 1…"_s;
    const QString wait0 = u"Removed — scanning again in 0…"_s;
    const QString outOfFrame = u"Removed — move it out of frame to scan it again"_s;
    // The steps pin down the edges. At exactly 3000 ms the countdown is over and the message
    // changes to the frame rule. In the second case the blank frame at 500 ms is remembered, so
    // the try at 3000 ms lands without another one.
    const std::vector<Case> cases = {
        {"countdown, then never out of frame, then out of frame",
            {{1200ms, false, false, false, wait2}, {2500ms, false, false, false, wait1},
                {2999500us, false, false, false, wait0}, {3000ms, false, false, false, outOfFrame},
                {9000ms, false, false, false, outOfFrame}, {9100ms, true, false, true, u"Opt — added"_s}}},
        {"a blank frame during the wait still needs the three seconds",
            {{500ms, true, false, false, u"Removed — scanning again in 3…"_s},
                {3000ms, false, false, true, u"Opt — added"_s}}},
        {"the user's pick lands at once", {{100ms, false, true, true, u"Opt — added"_s}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended with the card on top of the session. Left there, the next try
        // would be a rescan of the top card instead of a removed card coming back.
        rows.clear();
        gone.clear();
        removeAt(u"a"_s);
        const auto removedTime = clock.monotonic();
        for (const Step &s : c.steps) {
            // Advances by the difference, so the clock stands exactly at the removal plus `at`:
            // from 1200 ms to 2500 ms it moves 1300 ms.
            clock.advanceFine(removedTime + s.at - clock.monotonic());
            if (s.blankFrameBefore)
                commit->noteFrameForRemovals(true, std::nullopt);
            coachText.clear();
            EXPECT_EQ(commit->addCard(card(u"a"_s), false, s.userInitiated, s.userInitiated), s.landed) << s.at.count();
            EXPECT_EQ(coachText, s.coach) << s.at.count();
        }
        // A landing forgets the removal; the refused tries left the session untouched.
        EXPECT_FALSE(removedAt.contains(u"a"_s));
        EXPECT_FALSE(gone.contains(u"a"_s));
        EXPECT_EQ(rows.size(), 1);
    }
    // Only a frame won by another card, or a blank one, counts as out of frame.
    removeAt(u"b"_s);
    // Neither frame shows that the card has left: the first was won by the card itself, and the
    // second is not blank but names no winner, so the card could still lie in it unread.
    commit->noteFrameForRemovals(false, u"b"_s);
    commit->noteFrameForRemovals(false, std::nullopt);
    EXPECT_FALSE(gone.contains(u"b"_s));
    commit->noteFrameForRemovals(false, u"c"_s);
    EXPECT_TRUE(gone.contains(u"b"_s));
}

// Each case lays one top row by hand and commits its card again. A second row appears only when
// the proof contradicts the top row's finish and there is a foil version for the new row to
// become.
TEST_F(SessionCommitTest, ARescanOfTheTopCardAddsARowOnlyWhenItsPrintedProofSplitsIt)
{
    // The family's rows in index order: nonfoil is 0 and foil is 1, which is the index the
    // scripted row proof names.
    const CardResult nonfoilRow = card(u"a"_s, {u"nonfoil"_s});
    const CardResult foilRow = card(u"a-f"_s, {u"foil"_s});
    struct Case {
        const char *name;
        QString game;
        QString topFinish;
        std::optional<bool> proof;
        bool family;
        bool followUp;
        bool added;
        QStringList sounds;
        QString coach;
    };
    const std::vector<Case> cases = {
        {"no proof", u"mtg"_s, u"nonfoil"_s, std::nullopt, true, false, false, {u"buzz"_s}, {}},
        {"follow-up rescan is silent", u"mtg"_s, u"nonfoil"_s, std::nullopt, true, true, false, {}, {}},
        {"proof agrees with the top", u"mtg"_s, u"nonfoil"_s, false, true, false, false, {u"buzz"_s}, {}},
        {"proved foil on a nonfoil top, foil family row", u"mtg"_s, u"nonfoil"_s, true, true, false, true, {u"ping"_s},
            u"Opt — added"_s},
        {"proved foil, no family and the card lacks foil", u"mtg"_s, u"nonfoil"_s, true, false, false, false,
            {u"buzz"_s}, {}},
        {"etched top never splits", u"mtg"_s, u"etched"_s, true, true, false, false, {u"buzz"_s}, {}},
        {"another game: the coach line", u"lorcana"_s, u"nonfoil"_s, true, true, false, false, {},
            u"Same card — tap its row for another copy"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A second apart: the border counts one repeat of a card per 900 ms.
        clock.advance(std::chrono::seconds(1));
        // Without this, the family cached by an earlier case would still answer for card "a", and
        // the case without a family would find one.
        engine.family.clear();
        if (c.family)
            engine.family.put({nonfoilRow, foilRow});
        game = c.game;
        rows.clear();
        // The family is given in both places, the engine's cache and the top row itself, or in
        // neither, so the two cannot disagree.
        ScanEntry top(c.family ? nonfoilRow : card(u"a"_s, {u"nonfoil"_s}),
            ScanEntry::Named {.finishRows = c.family ? QList<CardResult> {nonfoilRow, foilRow} : QList<CardResult> {}});
        // Set after construction, so that the row can be etched although the card listed only
        // nonfoil.
        top.finish = c.topFinish;
        rows.append(top);
        engine.foilProof = c.proof;
        // Only a proof of foil names a row. For a false proof or none at all the index stays
        // empty; the first test keeps an empty optional from being read.
        engine.rowProof = c.proof && *c.proof ? std::optional<int>(1) : std::nullopt;
        const int sameBefore = engine.sameCards;
        sounds.clear();
        coachText.clear();
        // The card committed is the nonfoil one even where foil is proved, so a new row with the
        // id "a-f" can only have come from the proof.
        EXPECT_EQ(commit->addCard(c.family ? nonfoilRow : card(u"a"_s, {u"nonfoil"_s}), c.followUp), c.added);
        EXPECT_EQ(rows.size(), c.added ? 2 : 1);
        EXPECT_EQ(sounds, c.sounds);
        EXPECT_EQ(coachText, c.coach);
        // A refusal is noted with the engine once, for Lorcana as well as for Magic; a follow-up
        // is refused without being noted, and an added row is no refusal.
        EXPECT_EQ(engine.sameCards - sameBefore, !c.added && !c.followUp ? 1 : 0);
        if (c.added) {
            // The proof picked the foil row of the family.
            EXPECT_EQ(rows.first().finishIndex, 1);
            EXPECT_EQ(rows.first().finish, u"foil"_s);
            EXPECT_EQ(rows.first().result.id(), u"a-f"_s);
        }
    }
}

// Follows one commit through its effects, then makes a second to see that the journal and the day
// count go on from the first.
TEST_F(SessionCommitTest, ANewRowIsCountedJournalledAndAnnounced)
{
    QStringList lines;
    test::captureLog(lines);
    // The card lists both finishes and has no family, so the row's finish is settled by this
    // answer.
    engine.finishProof = u"foil"_s;
    QStringList order;
    onRebuild = [&] { order.append(u"rebuild"_s); };
    onFetchPrice = [&](const ScanEntry &) { order.append(u"price"_s); };
    // Built in local time and well away from midnight; the calendar is expected to file it under
    // 2024-03-07.
    clock.setNowMs(QDateTime(QDate(2024, 3, 7), QTime(15, 0)).toMSecsSinceEpoch());

    // An ASSERT, because reading the first row of an empty session would be invalid.
    ASSERT_TRUE(commit->addCard(card(u"b"_s, {u"nonfoil"_s, u"foil"_s}, u"Shock"_s)));
    // Refers into `rows`. The second commit below puts another row in front, so this must not be
    // read after it.
    const ScanEntry &row = rows.first();
    EXPECT_EQ(row.finish, u"foil"_s);
    EXPECT_TRUE(lines.contains(u"foil-proof: DOM/60 printed proof -> foil"_s)) << lines.join(u'\n').toStdString();
    EXPECT_EQ(fresh, row.seq);
    EXPECT_EQ(startedAt, clock.nowMs());
    EXPECT_EQ(activeTime.scans, 1);
    EXPECT_EQ(coachText, u"Shock — added"_s);
    EXPECT_EQ(coachKind, CoachKind::hit);
    EXPECT_EQ(sounds, QStringList {u"ping"_s});
    // The order counts here: the page is rebuilt with the new row before its price is fetched.
    EXPECT_EQ(order, (QStringList {u"rebuild"_s, u"price"_s}));
    EXPECT_EQ(engine.lanes, (QStringList {u"set"_s, u"cn"_s}));
    // The anchor is the card's collector number.
    EXPECT_EQ(engine.laneKey, u"60"_s);
    EXPECT_EQ(engine.landings, 1);
    EXPECT_EQ(engine.foilResets, 1);
    // The questions' cooldowns hear of the landed card.
    EXPECT_EQ(landed, QStringList {u"b"_s});

    EXPECT_EQ(calendar->days().at(u"2024-03-07"_s), 1);
    // The count in memory is there at once, but the file is written in the background, so the test
    // waits before reading it.
    test::run(calendar->saved());
    EXPECT_EQ(test::readAll(dir.path() + u"/carddata/scan_calendar.json"_s), QByteArray(R"({"2024-03-07":1})"));
    // A second card: its own "add" line, and the day counts two.
    ASSERT_TRUE(commit->addCard(card(u"c"_s, {u"nonfoil"_s}, u"Bolt"_s)));
    EXPECT_EQ(coachText, u"Bolt — added"_s);
    EXPECT_EQ(cards(), 2);
    EXPECT_EQ(calendar->days().at(u"2024-03-07"_s), 2);
    // Has to come before the next line, where a local of the same name hides the journal member.
    test::run(journal->drained());
    const QByteArray journal = test::readAll(dir.path() + u"/carddata/session_journal.jsonl"_s);
    // Counts the opening of an "add" line, which works only as long as "op" is written as the
    // first key.
    EXPECT_EQ(journal.count(R"({"op":"add")"), 2) << journal.toStdString();
}

// A Magic printing whose star-numbered foil twin the card index holds lands with both as its finish
// rows (in the card's language), and the engine's cache keeps the pair for the next commit.
TEST_F(SessionCommitTest, AMagicStarPrintingLandsWithItsFoilTwinAsItsFinishRows)
{
    // The star in the number decides the finish, so neither printing alone offers both; a row with
    // a choice needs the pair.
    const auto magic = [](const QString &id, const QString &cn, const QString &lang, const QString &matched) {
        // The printing is non-foil only, its twin foil only.
        const QStringList finishes {cn.endsWith(u"★"_s) ? u"foil"_s : u"nonfoil"_s};
        return CardResult(
            u"Opt"_s, u"DOM"_s, u"Dominaria"_s, cn, id, {}, matched, std::nullopt, std::nullopt, finishes, lang);
    };
    // The index holds only the other half of each pair: the star twin of 60 in Japanese and the
    // plain printing of 61 in English. The committed card supplies its own half.
    engine.index.insert({{u"dom"_s, u"60★"_s, u"ja"_s}, magic(u"star-ja"_s, u"60★"_s, u"ja"_s, u"dom/60★"_s)});
    engine.index.insert({{u"dom"_s, u"61"_s, u"en"_s}, magic(u"plain-61"_s, u"61"_s, u"en"_s, u"dom/61"_s)});
    struct Case {
        const char *name;
        CardResult card;
        QStringList rows;  // the new row's finish rows, by id
        int index;  // the row's chosen finish row
    };
    // The last case has the same set, number and language as the first, for which a twin exists.
    // Only its matched text, "lorcana:1/204", keeps it from being given Magic finish rows.
    const Case cases[] = {
        {"the plain printing, its twin found in its language", magic(u"plain-ja"_s, u"60"_s, u"ja"_s, u"dom/60"_s),
            {u"plain-ja"_s, u"star-ja"_s}, 0},
        {"the star printing itself, the plain one first", magic(u"star-61"_s, u"61★"_s, u"en"_s, u"dom/61★"_s),
            {u"plain-61"_s, u"star-61"_s}, 1},
        {"no twin in the index", magic(u"lone"_s, u"62"_s, u"en"_s, u"dom/62"_s), {}, 0},
        {"not a Magic card", magic(u"pack"_s, u"60"_s, u"ja"_s, u"lorcana:1/204"_s), {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rows.clear();
        ASSERT_TRUE(commit->addCard(c.card));
        const ScanEntry &row = rows.first();
        QStringList ids;
        for (const CardResult &r : row.finishRows)
            ids.append(r.id());
        EXPECT_EQ(ids, c.rows);
        // The plain printing comes first whichever half was scanned, so the star card 61★ lands on
        // index 1 and the plain card 60 on index 0.
        EXPECT_EQ(row.finishIndex, c.index);
        if (!c.rows.isEmpty()) {
            EXPECT_TRUE(engine.finishFamily()[c.card.id()]) << "the cache keeps the pair";
        }
    }
    // Two of the four cases found a pair; the other two stored nothing, not even an empty family.
    EXPECT_EQ(engine.familiesPut, 2);
    // The card in the cache needs no second look in the index.
    const qsizetype asked = engine.indexAsked.size();
    // With the card still in the session, a repeat could be refused as a rescan before any row was
    // built.
    rows.clear();
    ASSERT_TRUE(commit->addCard(cases[0].card));
    EXPECT_EQ(rows.first().finishRows.size(), 2);
    EXPECT_EQ(engine.indexAsked.size(), asked);
}

// A question is compared with the top row through the cards it offers, not through its own id: one
// that offers the top card counts as the same card again and never reaches the ambiguity handling.
TEST_F(SessionCommitTest, AQuestionAboutTheTopCardIsRefusedAndOthersGoToTheAmbiguityHandling)
{
    rows.append(ScanEntry(card(u"a"_s)));
    // The first question offers "a", which is on top; the second offers only "y" and "z".
    engine.questions[u"pick:mtg:set:1"_s] = {card(u"a"_s), card(u"z"_s)};
    engine.questions[u"pick:mtg:set:2"_s] = {card(u"y"_s), card(u"z"_s)};
    int handled = 0;
    onQuestion = [&](const CardResult &) { ++handled; };
    EXPECT_FALSE(commit->addCard(card(u"pick:mtg:set:1"_s)));
    EXPECT_EQ(sounds, QStringList {u"buzz"_s});
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(commit->addCard(card(u"pick:mtg:set:2"_s)));
    EXPECT_EQ(handled, 1);
    // Neither question may leave a row behind, since no card has been chosen yet.
    EXPECT_EQ(rows.size(), 1);
}

// A host that lacks any hook is refused at construction, naming what is missing.
TEST_F(SessionCommitTest, AHostWithoutAHookIsRefusedAtConstruction)
{
    using Blank = void (*)(SessionCommit::Host &);
    // A plain function pointer is enough, as the lambdas below capture nothing.
    const std::pair<const char *, Blank> cases[] = {
        {"rows", [](SessionCommit::Host &h) { h.rows = nullptr; }},
        {"findMode", [](SessionCommit::Host &h) { h.findMode = nullptr; }},
        {"priceTier", [](SessionCommit::Host &h) { h.priceTier = nullptr; }},
        {"clearReadSnapshot", [](SessionCommit::Host &h) { h.clearReadSnapshot = nullptr; }},
        {"afterCommitTours", [](SessionCommit::Host &h) { h.afterCommitTours = nullptr; }},
    };
    // The hooks tried include the first and the last that `Host` declares, with others from
    // between them.
    for (const auto &[name, blank] : cases) {
        SCOPED_TRACE(name);
        // A fresh, complete host for each case, so that exactly one hook is missing.
        SessionCommit::Host h = host();
        blank(h);
        try {
            SessionCommit refused(engine, *calendar, clock, std::move(h));
            // Reached only when the constructor did not throw. It records the failure and lets the
            // remaining hooks be tried.
            ADD_FAILURE() << "constructed without " << name;
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tandrel
