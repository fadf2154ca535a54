/*
 * Checks the three votes on their own, with times passed in as plain numbers, so no clock or
 * waiting is involved. The ballot tests cast votes into a `VoteState`, then ask how the last one
 * lands and what remains pending. The two look votes are fed sequences of looks, and the outcome
 * of each step is checked, because every answer depends on the state left by the calls before it.
 * Most cases sit right on a time limit or just past it, which pins down whether the limit itself
 * still counts.
 */
#include "app/scan_core/read/vote_state.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

struct Cast {
    const char *id;
    qint64 atMs;
};

struct LandingCase {
    const char *what;
    std::vector<Cast> casts;
    qint64 frameGapMs;  // 0: no pace seen
    BallotLanding want;
    int pending;
};

// Ballots cast in order; the last one's landing and the pending votes it leaves.
TEST(VoteBallots, LandingOverTheWindows)
{
    // Ages count back from the last cast. In A 0, B 1000, A 2000 the first A is past 1800 ms, so
    // the short window holds one each, and the rival blocks the long one. B, B, A, A gives 2
    // against 2, and a tie does not win. With 2 s gaps the second-look window is 6 s as well, so
    // reads 5900 ms apart land short rather than extended.
    const std::vector<LandingCase> cases = {
        {"one read", {{"A", 0}}, 0, BallotLanding::none, 1},
        {"reads 3 s apart land on the 4 s window", {{"A", 0}, {"A", 3000}}, 0, BallotLanding::extended, 2},
        {"reads 4.001 s apart are a first read again", {{"A", 0}, {"A", 4001}}, 0, BallotLanding::none, 1},
        {"two reads inside 1800 ms land short", {{"A", 0}, {"A", 1800}}, 0, BallotLanding::shortWindow, 2},
        {"A, B, A within 1800 ms commits A", {{"A", 0}, {"B", 600}, {"A", 1200}}, 0, BallotLanding::shortWindow, 2},
        {"the first A older than 1800 ms: the rival blocks", {{"A", 0}, {"B", 1000}, {"A", 2000}}, 0,
            BallotLanding::none, 2},
        {"a rival as strong in the short window blocks", {{"B", 0}, {"B", 100}, {"A", 200}, {"A", 300}}, 0,
            BallotLanding::none, 2},
        {"frames every 2 s stretch the vote window to 6 s", {{"A", 0}, {"A", 5900}}, 2000, BallotLanding::shortWindow,
            2},
        {"frames every 2 s: 6.001 s is out", {{"A", 0}, {"A", 6001}}, 2000, BallotLanding::none, 1},
    };
    for (const LandingCase &c : cases) {
        VoteState vote;
        // The pace must be known before the casts: `castBallot` deletes by the window in force,
        // and with 4 s the ballot at 0 would be gone for good by 5900.
        if (c.frameGapMs)
            for (int i = 0; i < 3; ++i)
                vote.pace.sawFrame(c.frameGapMs);
        BallotTally tally;
        for (const Cast &cast : c.casts)
            tally = vote.castBallot(QString::fromLatin1(cast.id), cast.atMs);
        // The landing is asked at the time of the last cast, so that ballot has age 0. Each case
        // needs at least one cast.
        const Cast &last = c.casts.back();
        EXPECT_EQ(vote.landing(QString::fromLatin1(last.id), last.atMs, false), c.want) << c.what;
        EXPECT_EQ(vote.pendingVotes(), c.pending) << c.what;
        EXPECT_EQ(tally.count, c.pending) << c.what;
    }
}

TEST(VoteBallots, WindowsStretchWithSlowFrames)
{
    VoteState vote;
    EXPECT_EQ(vote.voteWindow(), 4000);
    EXPECT_EQ(vote.secondLookWindow(), 1800);
    vote.pace.sawFrame(2000);
    EXPECT_EQ(vote.voteWindow(), 6000);
    EXPECT_EQ(vote.secondLookWindow(), 6000);
    // The reset makes the 500 ms gap count without the earlier 2000 ms one. Such a short gap
    // leaves both windows at their base and does not shrink them.
    vote.pace.reset();
    vote.pace.sawFrame(500);
    EXPECT_EQ(vote.voteWindow(), 4000);
    EXPECT_EQ(vote.secondLookWindow(), 1800);
}

TEST(VoteBallots, TallyAndOneLookAndClear)
{
    VoteState vote;
    vote.castBallot(u"B"_s, 0);
    vote.castBallot(u"B"_s, 100);
    const BallotTally t = vote.castBallot(u"A"_s, 200);
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.rival, 2);
    // A has one ballot against two for B and would not land by counting; the frame's own question
    // is answered before any ballot is looked at.
    EXPECT_EQ(vote.landing(u"A"_s, 200, true), BallotLanding::oneLook);
    EXPECT_TRUE(vote.recentBallotFor(u"B"_s, 300));
    EXPECT_FALSE(vote.recentBallotFor(u"C"_s, 300));
    // B's newest ballot was cast at 100, so at 4101 it is 4001 ms old, one past the window.
    EXPECT_FALSE(vote.recentBallotFor(u"B"_s, 4101));
    vote.clearBallots();
    EXPECT_TRUE(vote.ballots().empty());
    // The pending count is kept apart from the ballots, so it still shows the 1 from A's cast
    // until it is cleared explicitly.
    EXPECT_EQ(vote.pendingVotes(), 1);
    vote.clearBallots(true);
    EXPECT_EQ(vote.pendingVotes(), 0);
}

// Two looks at the same rows: the group of the second agrees or not within 10 s; later, or at other
// rows, the look starts over.
TEST(SpLookVoteTest, AgreesWithinTenSecondsAndStartsOverAfter)
{
    struct Case {
        const char *what;
        QString rows2;
        QString group2;
        qint64 gapUs;
        SpLookOutcome want;
    };
    for (const Case &c : std::vector<Case> {{"same group at 10 s", u"a|b"_s, u"a"_s, 10'000'000, SpLookOutcome::agree},
             {"other group", u"a|b"_s, u"b"_s, 1'000, SpLookOutcome::disagree},
             {"10.001 s starts over", u"a|b"_s, u"a"_s, 10'001'000, SpLookOutcome::first},
             {"other rows start over", u"a|c"_s, u"a"_s, 1'000, SpLookOutcome::first}}) {
        SpLookVote vote;
        EXPECT_EQ(vote.feed(u"pick:x"_s, u"a|b"_s, u"a"_s, 5'000'000), SpLookOutcome::first) << c.what;
        EXPECT_EQ(vote.feed(u"pick:x"_s, c.rows2, c.group2, 5'000'000 + c.gapUs), c.want) << c.what;
        // An answered vote resets: the next look is a first one.
        if (c.want != SpLookOutcome::first) {
            // Had the answered look been kept, this one would have been compared with it and given
            // an answer instead of `first`.
            EXPECT_EQ(vote.feed(u"pick:x"_s, u"a|b"_s, u"a"_s, 5'000'000 + c.gapUs), SpLookOutcome::first) << c.what;
        }
    }
}

// Looks at an old card's band: offers at the given times (ms), each census with its coverage; the
// outcome of every offer and the look count after the last.
TEST(VintageLookVoteTest, ASecondDifferentLookConfirmsTheCensus)
{
    struct Offer {
        qint64 atMs;
        double cov;
        VintageLook want;
    };
    struct Case {
        const char *what;
        std::vector<Offer> offers;
        int looks;
    };
    // The look count covers the first look and the same looks, so the third case ends at 3 and the
    // confirming look adds nothing. A confirmation renews the time: confirmed at 400, the vote
    // lapses at 6401, when 6001 ms have passed.
    const std::vector<Case> cases = {
        {"a different look 400 ms later confirms",
            {{0, 0.5, VintageLook::first}, {400, 0.6, VintageLook::confirmed}, {450, 0.5, VintageLook::confirmed}}, 1},
        {"250 ms later is too soon and counts nothing",
            {{0, 0.5, VintageLook::first}, {250, 0.6, VintageLook::tooSoon}, {299, 0.6, VintageLook::tooSoon},
                {300, 0.6, VintageLook::confirmed}},
            1},
        {"an identical census is a same look",
            {{0, 0.5, VintageLook::first}, {1000, 0.5, VintageLook::sameLook}, {1200, 0.52, VintageLook::sameLook},
                {1400, 0.56, VintageLook::confirmed}},
            3},
        // Same looks keep the first look's time: the sixth second without a new look starts over.
        {"more than 6 s after the last counted look starts over",
            {{0, 0.5, VintageLook::first}, {3000, 0.5, VintageLook::sameLook}, {6000, 0.5, VintageLook::sameLook},
                {6001, 0.6, VintageLook::first}},
            1},
        {"a confirmed vote lapses too",
            {{0, 0.5, VintageLook::first}, {400, 0.6, VintageLook::confirmed}, {6401, 0.6, VintageLook::first}}, 1},
    };
    for (const Case &c : cases) {
        VintageLookVote vote;
        for (const Offer &o : c.offers) {
            BandCensus census;
            // Only the coverage varies, so it alone decides whether two looks differ: 0.52 is
            // still the same look as 0.5, while 0.56 is another one.
            census.cov = o.cov;
            EXPECT_EQ(vote.offer(census, o.atMs), o.want) << c.what << " at " << o.atMs;
        }
        EXPECT_EQ(vote.lookCount(), c.looks) << c.what;
    }
    VintageLookVote vote;
    vote.offer(BandCensus {}, 0);
    vote.setBareLocked();
    vote.reset();
    EXPECT_FALSE(vote.bareLocked());
    // With the old time kept, an offer 10 ms later would be `tooSoon`; `first` shows that the
    // reset dropped it too.
    EXPECT_EQ(vote.offer(BandCensus {}, 10), VintageLook::first);
}

}  // namespace
}  // namespace tandrel
