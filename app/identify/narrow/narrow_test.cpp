// The narrowing's records and shared helpers.
#include "app/identify/narrow/narrow.h"

#include "app/identify/solver/single_read.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Checks the small helpers around the narrowing and the text a decision writes to the log. Helpers
// with many cases run from a table and stream a label, so a failing row names itself. conf and
// cand build records with fixed filler values, and the decision tests fill a NarrowDecision by
// hand, so no narrowing has to run first.
LineConf conf(std::optional<double> mean, std::optional<double> min)
{
    LineConf l;
    l.text = u"GD01-001"_s;
    l.mean = mean;
    l.min = min;
    return l;
}

// Set and number are fixed, which is where "[GD01 #001]" in the share log line comes from; code
// and rarity stay unset.
NarrowCandidate cand(const QString &id, const QString &name)
{
    NarrowCandidate c;
    c.id = id;
    c.name = name;
    c.set = u"GD01"_s;
    c.number = u"001"_s;
    return c;
}

TEST(NarrowHelpers, LineCleanBarsAreInclusiveAndMissingConfidenceIsNeverClean)
{
    struct Case {
        const char *what;
        std::optional<LineConf> line;
        std::optional<double> meanBar, minBar;
        bool clean;
    };
    // The first three rows show the default bars: 0.98 mean with 0.70 minimum passes, 0.979 or
    // 0.699 fails. An own bar replaces just its half, so 0.96 passes a mean bar of 0.95 while 0.80
    // fails a minimum bar of 0.85.
    const auto none = std::nullopt;
    for (const Case &c : std::vector<Case> {
             {"at both bars", conf(0.98, 0.70), none, none, true},
             {"mean just under", conf(0.979, 0.99), none, none, false},
             {"min just under", conf(0.99, 0.699), none, none, false},
             {"no minimum", conf(1.0, none), none, none, false},
             {"no mean", conf(none, 1.0), none, none, false},
             {"no line", none, none, none, false},
             {"own mean bar", conf(0.96, 0.80), 0.95, none, true},
             {"own min bar", conf(0.99, 0.80), none, 0.85, false},
         }) {
        EXPECT_EQ(narrow::lineClean(c.line, c.meanBar, c.minBar), c.clean) << c.what;
        EXPECT_EQ(narrow::lineCleanFn()(c.line, c.meanBar, c.minBar), c.clean) << c.what;
    }
}

TEST(NarrowHelpers, WaitFramesPerGame)
{
    EXPECT_EQ(narrow::narrowWaitFrames(u"gundam"_s), 1);
    EXPECT_EQ(narrow::narrowWaitFrames(u"mtg"_s), 1);
    EXPECT_EQ(narrow::narrowWaitFrames(u"lorcana"_s), 3);
    EXPECT_EQ(narrow::narrowWaitFrames(u"pokemon"_s), 3);
    EXPECT_EQ(narrow::narrowWaitFrames(QString()), 3);
}

TEST(NarrowHelpers, HoldsOnlyForWaitsThatHoldOrStillHaveSeveralCandidates)
{
    struct Case {
        const char *what;
        QString verdict;
        int count;
        bool hold;
        bool holds;
    };
    // A wait with one candidate, or none, holds through its flag alone, and two candidates hold it
    // without the flag. Picker and commit do not hold even with the flag set.
    for (const Case &c : std::vector<Case> {
             {"wait, one, no hold", u"wait"_s, 1, false, false},
             {"wait, one, hold", u"wait"_s, 1, true, true},
             {"wait, none, hold", u"wait"_s, 0, true, true},
             {"wait, two, no hold", u"wait"_s, 2, false, true},
             {"picker, two", u"picker"_s, 2, true, false},
             {"commit, one, hold", u"commit"_s, 1, true, false},
         }) {
        NarrowDecision d;
        d.verdict = c.verdict;
        d.hold = c.hold;
        for (int i = 0; i < c.count; ++i)
            d.remaining << cand(u"id%1"_s.arg(i), u"Card"_s);
        EXPECT_EQ(narrow::narrowHolds(d), c.holds) << c.what;
    }
    EXPECT_FALSE(narrow::narrowHolds(std::nullopt));
}

TEST(NarrowHelpers, ConfidentOutcome)
{
    ConfidentRead agreed;
    agreed.ok = true;
    ConfidentRead refused;
    // The refusal's own reason wins: even paired with a decision to commit now, it ends in a
    // second look.
    refused.reason = u"name mean 0.80 < 0.95"_s;
    const SingleReadDecision now {true, {}};
    const SingleReadDecision later {false, u"no confident second field"_s};
    EXPECT_EQ(narrow::confidentOutcome(agreed, now), u"committed on this frame"_s);
    EXPECT_EQ(narrow::confidentOutcome(agreed, later), u"second look (no confident second field)"_s);
    EXPECT_EQ(narrow::confidentOutcome(refused, now), u"second look (name mean 0.80 < 0.95)"_s);
}

TEST(NarrowHelpers, RetroDecidedByTraceStart)
{
    for (const QString &t : {u"legacy: one printing"_s, u"retro x"_s, u"title lock"_s, u"one-solver 3"_s,
             u"pre-1998 frame"_s, u"vintage"_s})
        EXPECT_TRUE(narrow::retroDecided(t)) << qPrintable(t);
    // The start must match exactly: a leading space or a capital spoils it, and "one-solver" fails
    // where "one-solver 3" passed.
    for (const QString &t : {u"one-solver"_s, u" legacy"_s, u"Legacy"_s, u"mh2 #12"_s, QString()})
        EXPECT_FALSE(narrow::retroDecided(t)) << qPrintable(t);
}

TEST(NarrowHelpers, NarrowFoldKeepsLatinLettersAndDigitsOnly)
{
    // Case, spaces and punctuation go, so "Fire // Ice" becomes "fireice", while accented letters
    // such as é stay.
    EXPECT_EQ(narrow::narrowFold(u"Fire // Ice"_s), u"fireice"_s);
    EXPECT_EQ(narrow::narrowFold(u"Pokémon Trainer's No. 7"_s), u"pokémontrainersno7"_s);
    // Latin Extended-B stays, Greek and CJK go.
    EXPECT_EQ(narrow::narrowFold(u"ǅ Ωmega 火"_s), u"ǆmega"_s);
    EXPECT_EQ(narrow::narrowFold(u" -//.,"_s), QString());
}

TEST(NarrowHelpers, PackCodeOfMatched)
{
    // A prefix with nothing after it gives no code rather than an empty one.
    EXPECT_EQ(narrow::packCodeOfMatched(u"onepiece"_s, u"onepiece:"_s), std::nullopt);
    EXPECT_EQ(narrow::packCodeOfMatched(u"gundam"_s, u"gundam:GD01-001"_s), u"GD01-001"_s);
    EXPECT_EQ(narrow::packCodeOfMatched(u"gundam"_s, u"onepiece:OP01-001"_s), std::nullopt);
    EXPECT_EQ(narrow::packCodeOfMatched(u"gundam"_s, u"gundamGD01-001"_s), std::nullopt);
    // Just the game and its colon are cut, so a later colon stays in the code.
    EXPECT_EQ(narrow::packCodeOfMatched(u"pokemon"_s, u"pokemon:a:b"_s), u"a:b"_s);
}

TEST(NarrowDecision, LogLinesAndAgreedIds)
{
    NarrowDecision d;
    d.remaining = {cand(u"a"_s, u"Zaku II"_s), cand(u"b"_s, u"Zaku II"_s), cand(u"c"_s, u"Gouf"_s)};
    d.verdict = u"wait"_s;
    d.reason = u"3 printings, frame 1 of 3"_s;
    EXPECT_EQ(d.logLine(), u"narrow: 3 candidates after - -> wait (3 printings, frame 1 of 3)"_s);
    // Without the name lane no id counts as agreed, whatever the names are.
    EXPECT_TRUE(d.nameAgreedIds().isEmpty());

    d.lanes = {u"number"_s, u"name"_s};
    d.shared.insert(u"b"_s, {u"GD01-008"_s, u"GD01-009"_s});
    // This id is not among the remaining printings, so its codes must not reach the share log.
    d.shared.insert(u"gone"_s, {u"GD01-010"_s});
    EXPECT_EQ(d.logLine(), u"narrow: 3 candidates after number,name -> wait (3 printings, frame 1 of 3)"_s);
    // The look-alike codes take b out, though its name equals that of a.
    EXPECT_EQ(d.nameAgreedIds(), (QStringList {u"a"_s, u"c"_s}));
    // Only remaining candidates are told, in their order.
    EXPECT_EQ(d.shareLogLines(),
        QStringList {
            u"narrow: name shared with look-alike GD01-008,GD01-009: Zaku II [GD01 #001] -- no second field"_s});
    EXPECT_EQ(d.candidates(), 3);
}

}  // namespace
}  // namespace tandrel
