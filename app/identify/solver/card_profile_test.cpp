/*
 * Checks the card profile by feeding it hand-timed readings and asking for counts, locks and
 * descriptions. Times are spelled out because the results hinge on exact limits: 300 ms between
 * counted sightings, 6 s of idleness and 40 kept observations. The first tests start from an empty
 * profile, while those on CarriedTitle start just after a card change and continue on the same
 * timeline.
 */
#include "app/identify/solver/card_profile.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

using Time = CardProfile::Time;

// A frame that read a single kind.
FrameClues clue(const QString &kind, const QString &value)
{
    return {{kind, value}};
}

// Each value sighted at its own time in milliseconds.
void seeAt(CardProfile &profile, const QString &kind, const QString &value, std::initializer_list<int> ms)
{
    for (int t : ms)
        profile.observe(clue(kind, value), Time {t * 1000LL});
}

// Readings every 100 ms up to 2000 ms never leave a 300 ms gap, so they count once. The one at
// 2,299,999 µs is a microsecond short but still moves the last sighting, so the next count falls
// exactly 300,000 µs later, at 2,599,999.
TEST(CardProfile, SightingsCloserThanTheRecountWindowCountOnce)
{
    CardProfile profile;
    for (int t = 0; t <= 2000; t += 100)
        profile.observe(clue(u"year"_s, u"1999"_s), Time {t * 1000LL});
    EXPECT_EQ(profile.countOf(u"year"_s, u"1999"_s), 1);
    EXPECT_FALSE(profile.locked(u"year"_s));
    profile.observe(clue(u"year"_s, u"1999"_s), Time {2'299'999});
    EXPECT_EQ(profile.countOf(u"year"_s, u"1999"_s), 1);
    profile.observe(clue(u"year"_s, u"1999"_s), Time {2'599'999});
    EXPECT_EQ(profile.countOf(u"year"_s, u"1999"_s), 2);
    EXPECT_EQ(profile.locked(u"year"_s), u"1999"_s);
}

TEST(CardProfile, LocksConflictsAndContradictions)
{
    CardProfile profile;
    seeAt(profile, u"cn"_s, u"12"_s, {0, 300});
    seeAt(profile, u"cn"_s, u"13"_s, {600});
    EXPECT_EQ(profile.locked(u"cn"_s), u"12"_s);
    EXPECT_FALSE(profile.conflicted(u"cn"_s));
    // 13 has been seen once, so 12 is still the lock that it contradicts.
    EXPECT_TRUE(profile.contradicts({{u"cn"_s, u"13"_s}}));
    EXPECT_FALSE(profile.contradicts({{u"cn"_s, u"12"_s}, {u"year"_s, u"2001"_s}}));

    // Brings 13 to three counts against two for 12. The lock is gone, and with it anything that 99
    // could contradict.
    seeAt(profile, u"cn"_s, u"13"_s, {900, 1200});
    EXPECT_FALSE(profile.locked(u"cn"_s));
    EXPECT_TRUE(profile.conflicted(u"cn"_s));
    EXPECT_FALSE(profile.contradicts({{u"cn"_s, u"99"_s}}));
    EXPECT_FALSE(profile.locked(u"nothing"_s));
    EXPECT_FALSE(profile.conflicted(u"nothing"_s));
}

TEST(CardProfile, EmptyMapChangesNothingAndDoesNotPostponeTheIdleReset)
{
    CardProfile profile;
    profile.observe(clue(u"cn"_s, u"1"_s), Time {0});
    profile.observe({}, Time {5'000'000});
    // Idleness is measured from the reading at 0, not from the empty map at 5 s, and exactly 6 s
    // is still within the limit.
    profile.tick(Time {6'000'000});
    EXPECT_FALSE(profile.isEmpty());
    profile.tick(Time {6'000'001});
    EXPECT_TRUE(profile.isEmpty());
    EXPECT_EQ(profile.describe(), u"empty"_s);
}

TEST(CardProfile, OnlyTheLastFortyObservationsCoOccur)
{
    CardProfile profile;
    profile.observe({{u"cn"_s, u"7"_s}, {u"year"_s, u"1998"_s}}, Time {0});
    EXPECT_TRUE(profile.coOccurred(u"cn"_s, u"7"_s, u"year"_s, u"1998"_s));
    EXPECT_FALSE(profile.coOccurred(u"cn"_s, u"7"_s, u"year"_s, u"1999"_s));
    // Adds 39 maps to the first one, filling the 40 places; the observation after the loop pushes
    // the first out.
    for (int i = 1; i < 40; ++i)
        profile.observe(clue(u"cn"_s, u"7"_s), Time {i * 10'000LL});
    EXPECT_TRUE(profile.coOccurred(u"cn"_s, u"7"_s, u"year"_s, u"1998"_s));
    profile.observe(clue(u"cn"_s, u"7"_s), Time {400'000});
    EXPECT_FALSE(profile.coOccurred(u"cn"_s, u"7"_s, u"year"_s, u"1998"_s));
}

TEST(CardProfile, DescribeListsTheLeadingKindsFirstWithTheirTwoBestValues)
{
    CardProfile profile;
    seeAt(profile, u"title"_s, u"Pikachu"_s, {0});
    seeAt(profile, u"cn"_s, u"123"_s, {0});
    seeAt(profile, u"year"_s, u"2000"_s, {0});
    // Gaps of 300 ms give 1999 three counts, which puts it ahead of 2000 although it was seen
    // later. 2001 ties with 2000 at one count and is left out as the later of the two.
    seeAt(profile, u"year"_s, u"1999"_s, {100, 400, 700});
    seeAt(profile, u"year"_s, u"2001"_s, {800});
    EXPECT_EQ(profile.describe(), u"year=1999x3|2000x1* cn=123x1? title=Pikachux1?"_s);
}

TEST(CardProfile, DropKindsForgetsSightingsCarriesAndObservations)
{
    CardProfile profile;
    seeAt(profile, u"title"_s, u"A"_s, {0, 300});
    profile.observe({{u"title"_s, u"A"_s}, {u"cn"_s, u"5"_s}}, Time {600'000});
    profile.resetKeeping({u"title"_s});
    EXPECT_EQ(profile.carriedKinds(), QStringList {u"title"_s});
    profile.dropKinds({u"title"_s});
    EXPECT_TRUE(profile.isEmpty());
    EXPECT_TRUE(profile.carriedKinds().isEmpty());
    // Nothing observed any more: no idle reset is pending.
    profile.observe(clue(u"cn"_s, u"5"_s), Time {10'000'000});
    // Only 5 s after the new reading, so the profile must survive.
    profile.tick(Time {15'000'000});
    EXPECT_FALSE(profile.isEmpty());
}

// Tests that add readings start after 600 ms, the last sighting made here. The cn is locked too
// but not kept, and the second look is settled so that a test can see the card change clear it.
class CarriedTitle : public ::testing::Test {
protected:
    // Title T counted three times (0, 300, 600 ms) and a year locked, then a new card keeping both.
    void SetUp() override
    {
        seeAt(profile, u"title"_s, u"T"_s, {0, 300, 600});
        seeAt(profile, u"year"_s, u"2001"_s, {0, 300});
        seeAt(profile, u"cn"_s, u"9"_s, {0, 300});
        profile.settleSecondLook();
        profile.resetKeeping({u"title"_s, u"year"_s});
    }
    CardProfile profile;
};

TEST_F(CarriedTitle, KeepsTheChosenKindsOnly)
{
    EXPECT_EQ(profile.carriedKinds(), (QStringList {u"title"_s, u"year"_s}));
    EXPECT_EQ(profile.locked(u"title"_s), u"T"_s);
    EXPECT_FALSE(profile.locked(u"cn"_s));
    EXPECT_FALSE(profile.secondLookSettled());
    // The idle window runs from the last kept sighting.
    profile.tick(Time {6'600'000});
    EXPECT_FALSE(profile.isEmpty());
    profile.tick(Time {6'600'001});
    EXPECT_TRUE(profile.isEmpty());
}

TEST_F(CarriedTitle, IsNotFreshUntilSeenTwiceMore)
{
    EXPECT_FALSE(profile.lockedFresh());
    // Raises the count to 4, one above the carried 3; the reading at 1200 ms makes the two that
    // are needed.
    seeAt(profile, u"title"_s, u"T"_s, {900});
    EXPECT_FALSE(profile.lockedFresh());
    seeAt(profile, u"title"_s, u"T"_s, {1200});
    EXPECT_EQ(profile.lockedFresh(), u"T"_s);
    // Carried again: the count it was carried with stays.
    profile.resetKeeping({u"title"_s});
    // The carried count is still 3 against 5 sightings, so the title stays fresh.
    EXPECT_EQ(profile.lockedFresh(), u"T"_s);
}

TEST_F(CarriedTitle, IsDisplacedByALaterTitleCountedTwice)
{
    seeAt(profile, u"title"_s, u"U"_s, {1000});
    // Counted once, the new title leaves the carried one in place.
    EXPECT_EQ(profile.locked(u"title"_s), u"T"_s);
    EXPECT_EQ(profile.countOf(u"title"_s, u"T"_s), 3);
    // U now counts twice and was first seen at 1000 ms, after T's last sighting at 600 ms, so T's
    // sightings are removed.
    seeAt(profile, u"title"_s, u"U"_s, {1300});
    EXPECT_EQ(profile.countOf(u"title"_s, u"T"_s), 0);
    EXPECT_EQ(profile.locked(u"title"_s), u"U"_s);
    // The new carried title has no carried count: it is fresh at once.
    EXPECT_EQ(profile.lockedFresh(), u"U"_s);
}

TEST_F(CarriedTitle, ExpiresInTickWhenUnseenForSixSeconds)
{
    // Keeps the profile from going idle as a whole: at the tick the year was seen 3.6 s ago, while
    // the title has been unseen for one microsecond over 6 s.
    seeAt(profile, u"year"_s, u"2001"_s, {3000});
    profile.tick(Time {6'600'001});
    EXPECT_FALSE(profile.isEmpty());
    EXPECT_EQ(profile.carriedKinds(), QStringList {u"year"_s});
    EXPECT_EQ(profile.countOf(u"title"_s, u"T"_s), 0);
    EXPECT_EQ(profile.locked(u"year"_s), u"2001"_s);
}

}  // namespace
}  // namespace tandrel
