/*
 * Pins the table of clue specs to literal expectations, so a change to a game's spines, live lanes
 * or limits has to be repeated here. One test walks the table in order and compares each game with
 * its lookup by name; the other checks single slack and spread values and the texts of some enum
 * values. Both address specs, spines or lanes by position, so reordering them fails the tests even
 * when their content is unchanged.
 */
#include "app/identify/clue_specs.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Joins the spine's field and the lane's key, in table order. Lanes that are not live are left
// out, so the comparison does not notice them.
QStringList liveKeysOf(const ClueSpec &spec)
{
    QStringList keys;
    for (const SpineSpec &s : spec.spines) {
        for (const VerifierSpec &lane : s.lanes) {
            if (lane.live) {
                keys << s.field + u' ' + ClueVerification::keyOf(lane);
            }
        }
    }
    return keys;
}

TEST(ClueSpecsTest, GamesSpinesAndLiveLanes)
{
    struct Case {
        QString game;
        QString frameSpine;
        QString pairSpine;
        double yearSlack;
        QStringList liveLanes;
    } cases[] = {
        {u"mtg"_s, u"pair"_s, u"pair"_s, 1, {u"pair artist/rowArtist"_s}},
        {u"lorcana"_s, u"key"_s, u"key"_s, 1, {u"key artist/rowArtist"_s}},
        {u"yugioh"_s, u"key"_s, u"key"_s, 1, {u"key passcode/rowId"_s}},
        {u"onepiece"_s, u"key"_s, u"key"_s, 1, {u"key name/rowName"_s}},
        {u"pokemon"_s, u"key"_s, u"pair"_s, 1,
         {u"key title/rowName"_s, u"key artist/rowArtist"_s, u"key year/rowSetName"_s, u"pair artist/rowArtist"_s,
          u"pair year/rowSetName"_s, u"pair title/rowName"_s}},
        {u"fab"_s, u"key"_s, u"key"_s, 2,
         {u"key year/rowSetName"_s, u"key badge/clueColumn:rar"_s, u"key artist/rowArtist"_s}},
        {u"gundam"_s, u"key"_s, u"key"_s, 1, {u"key badge/rowLabel"_s, u"effect effect/clueColumn:txt"_s}},
        {u"riftbound"_s, u"key"_s, u"key"_s, 1, {}},
        {u"fusionworld"_s, u"key"_s, u"key"_s, 1, {u"key badge/rowLabel"_s}},
        {u"dbzmasters"_s, u"key"_s, u"key"_s, 1, {u"key badge/rowLabel"_s}},
        {u"pokemonjp"_s, u"key"_s, u"key"_s, 1, {}},
    };
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(clue_specs::all().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.game.toStdString());
        EXPECT_EQ(clue_specs::all()[i].game, c.game);
        const ClueSpec *spec = clue_specs::specOf(c.game);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->frameSpine().field, c.frameSpine);
        // The flag matters only for pokemon here, which moves from "key" to "pair"; the other
        // games expect the same spine either way.
        EXPECT_EQ(spec->frameSpineFor(true).field, c.pairSpine);
        EXPECT_EQ(spec->frameSpineFor(false).field, c.frameSpine);
        EXPECT_EQ(spec->yearSlack(), c.yearSlack);
        EXPECT_EQ(liveKeysOf(*spec), c.liveLanes);
        EXPECT_EQ(spec->spineFor() != nullptr, c.game == u"gundam"_s);
    }
    // An unknown game must give null, not a default spec.
    EXPECT_FALSE(clue_specs::specOf(u"slab"_s));
}

TEST(ClueSpecsTest, SlackAndNames)
{
    const ClueSpec &pokemon = *clue_specs::specOf(u"pokemon"_s);
    EXPECT_EQ(pokemon.spines[0].lanes[1].coverageSlack, 0.30);
    EXPECT_EQ(pokemon.spines[1].lanes[0].coverageSlack, 0.30);
    EXPECT_EQ(pokemon.spines[0].lanes[0].coverageSlack, 0.15);
    EXPECT_EQ(clue_specs::specOf(u"mtg"_s)->spines[1].partnerMinimum, 1998);
    // Durations compare across units, so the expected value may be written in hours here and in
    // milliseconds below.
    EXPECT_EQ(clue_specs::specOf(u"mtg"_s)->spines[1].maxSpread, std::chrono::hours(365 * 24));
    EXPECT_EQ(clue_specs::specOf(u"fab"_s)->spines[0].maxSpread, std::chrono::milliseconds(1800));
    EXPECT_EQ(describe(Verdict::pass), u"Verdict.pass"_s);
    EXPECT_EQ(describe(ClueLane::clueColumn), u"ClueLane.clueColumn"_s);
    EXPECT_EQ(describe(MatchRule::eraWindow), u"MatchRule.eraWindow"_s);
    EXPECT_EQ(describe(Presence::anyPass), u"Presence.anyPass"_s);
}

}  // namespace
}  // namespace tandrel
