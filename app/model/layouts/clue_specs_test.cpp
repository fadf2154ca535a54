/*
 * Pins the compiled-in clue table against a second, hand-written copy, so that a changed value,
 * flag or order shows up as a named failure. One test checks the lookups per game together with
 * the live lanes, the next walks all spines and lanes in step with two flat lists, and the last
 * spot-checks slack values and the describe() overloads. A deliberate edit of the table therefore
 * needs the same edit in the expectations here. Order counts throughout, since the entries are
 * matched by position.
 */
#include "app/model/layouts/clue_specs.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Flattens an entry into one list of live lanes, in table order. The spine's field goes in front
// because a lane key alone can repeat within a game: Pokemon has "artist/rowArtist" under both its
// key and its pair spine.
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

// Checks each game's lookups through their results, which also covers the order of spines that
// they depend on. A lane switched on or off, moved or renamed changes the list from liveKeysOf()
// and fails here.
TEST(ClueSpecsTest, GamesSpinesAndLiveLanes)
{
    // The field pairSpine holds the expected answer of frameSpineFor(true), which is not always a
    // pair spine: games without one expect their frame spine again.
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
    // The loop indexes the table by the number of cases, so a shorter table has to stop the test
    // before it reads past the end. A new game also fails here until it gets a case.
    ASSERT_EQ(clue_specs::all().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        // All games run through the same assertions, so the trace is what tells which game a
        // failure belongs to.
        SCOPED_TRACE(c.game.toStdString());
        // Fixes the position of the game in the table; the lookup by name below would succeed in
        // any order.
        EXPECT_EQ(clue_specs::all()[i].game, c.game);
        const ClueSpec *spec = clue_specs::specOf(c.game);
        // A fatal assertion, because the checks after it dereference the pointer.
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->frameSpine().field, c.frameSpine);
        // Pokemon is the case in which the two calls differ: "pair" with a number pair read, "key"
        // without. For mtg both give "pair", since its pair spine is printed first and may clear.
        EXPECT_EQ(spec->frameSpineFor(true).field, c.pairSpine);
        EXPECT_EQ(spec->frameSpineFor(false).field, c.frameSpine);
        // Exact comparison of doubles works here because the thresholds are stored and returned
        // without arithmetic. Only fab expects 2; games without a year lane expect the fallback 1.
        EXPECT_EQ(spec->yearSlack(), c.yearSlack);
        // An empty list is a real expectation for riftbound and pokemonjp, whose lanes are all
        // declared but not live.
        EXPECT_EQ(liveKeysOf(*spec), c.liveLanes);
        // Comparing two booleans checks both directions at once: gundam must have an effect spine
        // and no other game may have one.
        EXPECT_EQ(spec->spineFor() != nullptr, c.game == u"gundam"_s);
    }
    // An unknown name must give a null pointer, not some default entry.
    EXPECT_FALSE(clue_specs::specOf(u"slab"_s));
}

// Every spine and every lane of every entry, field by field, in table order.
TEST(ClueSpecsTest, EveryFieldOfTheTable)
{
    // One row per spine, flat across all games, so two rows in succession can belong to the same
    // game. The last member is the number of lanes, which ties this list to the lane list below.
    struct SpineRow {
        QString game;
        QString field;
        std::optional<QString> partner;
        QStringList required;
        QStringList extras;
        bool stopsLaterSpines;
        bool mayClear;
        bool allLanesMustPass;
        std::optional<int> partnerMinimum;
        std::chrono::milliseconds maxSpread;
        bool assembledNeedsLane;
        size_t lanes;
    } spines[] = {
        {u"mtg"_s, u"pair"_s, u"year"_s, {}, {}, true, true, false, std::nullopt, std::chrono::hours(365 * 24), false,
            1},
        {u"mtg"_s, u"cn"_s, u"year"_s, {u"artist"_s}, {}, false, false, false, 1998, std::chrono::hours(365 * 24),
            false, 0},
        {u"lorcana"_s, u"key"_s, std::nullopt, {}, {}, false, true, false, std::nullopt,
            std::chrono::milliseconds(1800), false, 1},
        {u"yugioh"_s, u"key"_s, std::nullopt, {}, {}, false, true, false, std::nullopt, std::chrono::milliseconds(1800),
            false, 1},
        {u"onepiece"_s, u"key"_s, std::nullopt, {}, {u"badge"_s}, false, false, false, std::nullopt,
            std::chrono::milliseconds(1800), false, 1},
        {u"pokemon"_s, u"key"_s, std::nullopt, {}, {}, false, true, false, std::nullopt,
            std::chrono::milliseconds(1800), false, 3},
        {u"pokemon"_s, u"pair"_s, std::nullopt, {}, {u"year"_s}, false, true, true, std::nullopt,
            std::chrono::milliseconds(1800), false, 3},
        {u"fab"_s, u"key"_s, std::nullopt, {}, {u"badge"_s}, false, true, false, std::nullopt,
            std::chrono::milliseconds(1800), true, 4},
        {u"gundam"_s, u"key"_s, std::nullopt, {}, {u"badge"_s}, false, false, false, std::nullopt,
            std::chrono::milliseconds(1800), false, 3},
        {u"gundam"_s, u"effect"_s, std::nullopt, {}, {}, false, true, false, std::nullopt,
            std::chrono::milliseconds(1800), false, 1},
        {u"riftbound"_s, u"key"_s, std::nullopt, {}, {}, false, false, false, std::nullopt,
            std::chrono::milliseconds(1800), false, 4},
        {u"fusionworld"_s, u"key"_s, std::nullopt, {}, {u"badge"_s}, false, false, false, std::nullopt,
            std::chrono::milliseconds(1800), false, 2},
        {u"dbzmasters"_s, u"key"_s, std::nullopt, {}, {u"badge"_s}, false, false, false, std::nullopt,
            std::chrono::milliseconds(1800), false, 3},
        {u"pokemonjp"_s, u"key"_s, std::nullopt, {}, {u"pair"_s}, false, false, false, std::nullopt,
            std::chrono::milliseconds(1800), false, 1},
    };
    // Unlike the row type the table is built from, this one carries coverageSlack, so the value
    // added by laneOf() and the Pokemon exception are both checked. Lanes that are not live are
    // listed as well, which pins settings that the list of live keys in the first test leaves out.
    struct LaneRow {
        QString game;
        QString spine;
        QString field;
        ClueLane lane;
        std::optional<QString> column;
        MatchRule rule;
        double threshold;
        double floor;
        double coverage;
        double coverageSlack;
        bool clears;
        bool clearsAlone;
        bool live;
        Presence presence;
    } lanes[] = {
        {u"mtg"_s, u"pair"_s, u"artist"_s, ClueLane::rowArtist, std::nullopt, MatchRule::fuzzyAtLeast, 0.70, 0, 1.0,
            0.15, false, false, true, Presence::harvested},
        {u"lorcana"_s, u"key"_s, u"artist"_s, ClueLane::rowArtist, std::nullopt, MatchRule::fuzzyAtLeast, 0.60, 0, 1.0,
            0.15, true, false, true, Presence::harvested},
        {u"yugioh"_s, u"key"_s, u"passcode"_s, ClueLane::rowId, std::nullopt, MatchRule::exact, 0, 0, 0.9969, 0.15,
            true, false, true, Presence::harvested},
        {u"onepiece"_s, u"key"_s, u"name"_s, ClueLane::rowName, std::nullopt, MatchRule::fuzzyAtLeast, 0.75, 0, 1.0,
            0.15, false, false, true, Presence::anyPass},
        {u"pokemon"_s, u"key"_s, u"title"_s, ClueLane::rowName, std::nullopt, MatchRule::argmaxMargin, 0.20, 0, 1.0,
            0.15, true, true, true, Presence::harvested},
        {u"pokemon"_s, u"key"_s, u"artist"_s, ClueLane::rowArtist, std::nullopt, MatchRule::argmaxMargin, 0.08, 0.45,
            0.878, 0.30, true, false, true, Presence::harvested},
        {u"pokemon"_s, u"key"_s, u"year"_s, ClueLane::rowSetName, std::nullopt, MatchRule::eraWindow, 1, 0, 1.0, 0.15,
            false, false, true, Presence::harvested},
        {u"pokemon"_s, u"pair"_s, u"artist"_s, ClueLane::rowArtist, std::nullopt, MatchRule::argmaxMargin, 0.08, 0.45,
            0.878, 0.30, false, false, true, Presence::harvested},
        {u"pokemon"_s, u"pair"_s, u"year"_s, ClueLane::rowSetName, std::nullopt, MatchRule::eraWindow, 1, 0, 1.0, 0.15,
            false, false, true, Presence::harvested},
        {u"pokemon"_s, u"pair"_s, u"title"_s, ClueLane::rowName, std::nullopt, MatchRule::argmaxMargin, 0.20, 0.70, 1.0,
            0.15, true, true, true, Presence::harvested},
        {u"fab"_s, u"key"_s, u"year"_s, ClueLane::rowSetName, std::nullopt, MatchRule::eraWindow, 2, 0, 0.8977, 0.15,
            false, false, true, Presence::harvested},
        {u"fab"_s, u"key"_s, u"badge"_s, ClueLane::clueColumn, u"rar"_s, MatchRule::exact, 0, 0, 1.0, 0.15, false,
            false, true, Presence::harvested},
        {u"fab"_s, u"key"_s, u"artist"_s, ClueLane::rowArtist, std::nullopt, MatchRule::fuzzyAtLeast, 0.70, 0, 0.9114,
            0.15, true, false, true, Presence::harvested},
        {u"fab"_s, u"key"_s, u"name"_s, ClueLane::rowName, std::nullopt, MatchRule::fuzzyAtLeast, 0.75, 0, 1.0, 0.15,
            false, false, false, Presence::anyPass},
        {u"gundam"_s, u"key"_s, u"badge"_s, ClueLane::rowLabel, std::nullopt, MatchRule::exact, 0, 0, 1.0, 0.15, false,
            false, true, Presence::harvested},
        {u"gundam"_s, u"key"_s, u"name"_s, ClueLane::rowName, std::nullopt, MatchRule::fuzzyAtLeast, 0.75, 0, 1.0, 0.15,
            false, false, false, Presence::anyPass},
        {u"gundam"_s, u"key"_s, u"text"_s, ClueLane::clueColumn, u"type"_s, MatchRule::tokenSubset, 0, 0, 1.0, 0.15,
            false, false, false, Presence::harvested},
        {u"gundam"_s, u"effect"_s, u"effect"_s, ClueLane::clueColumn, u"txt"_s, MatchRule::jaccardMargin, 0.15, 0,
            0.882, 0.15, true, false, true, Presence::harvested},
        {u"riftbound"_s, u"key"_s, u"badge"_s, ClueLane::rowLabel, std::nullopt, MatchRule::exact, 0, 0, 0.9899, 0.15,
            false, false, false, Presence::harvested},
        {u"riftbound"_s, u"key"_s, u"text"_s, ClueLane::clueColumn, u"sig"_s, MatchRule::bitmaskMargin, 0.25, 0, 0.0091,
            0.15, true, false, false, Presence::harvested},
        {u"riftbound"_s, u"key"_s, u"name"_s, ClueLane::rowName, std::nullopt, MatchRule::fuzzyAtLeast, 0.75, 0, 1.0,
            0.15, false, false, false, Presence::anyPass},
        {u"riftbound"_s, u"key"_s, u"text"_s, ClueLane::clueColumn, u"type"_s, MatchRule::tokenSubset, 0, 0, 0.996,
            0.15, false, false, false, Presence::harvested},
        {u"fusionworld"_s, u"key"_s, u"badge"_s, ClueLane::rowLabel, std::nullopt, MatchRule::exact, 0, 0, 1.0, 0.15,
            false, false, true, Presence::harvested},
        {u"fusionworld"_s, u"key"_s, u"text"_s, ClueLane::clueColumn, u"cost"_s, MatchRule::tokenSubset, 0, 0, 0.8867,
            0.15, false, false, false, Presence::harvested},
        {u"dbzmasters"_s, u"key"_s, u"badge"_s, ClueLane::rowLabel, std::nullopt, MatchRule::exact, 0, 0, 1.0, 0.15,
            false, false, true, Presence::harvested},
        {u"dbzmasters"_s, u"key"_s, u"year"_s, ClueLane::rowSetName, std::nullopt, MatchRule::eraWindow, 1, 0, 1.0,
            0.15, false, false, false, Presence::harvested},
        {u"dbzmasters"_s, u"key"_s, u"text"_s, ClueLane::clueColumn, u"trt"_s, MatchRule::tokenSubset, 0, 0, 0.0702,
            0.15, false, false, false, Presence::harvested},
        {u"pokemonjp"_s, u"key"_s, u"year"_s, ClueLane::rowSetName, std::nullopt, MatchRule::eraWindow, 1, 0, 1.0, 0.15,
            false, false, false, Presence::harvested},
    };
    // Both positions are declared outside the loops and run on across spines and games. That is
    // how nested table data is compared with flat lists: after the two mtg spines, for example,
    // spineAt is 2 while laneAt is 1, because the second spine has no lanes.
    size_t spineAt = 0;
    size_t laneAt = 0;
    for (const ClueSpec &spec : clue_specs::all()) {
        for (const SpineSpec &spine : spec.spines) {
            // Checked before the index is used, so a surplus spine in the table ends the test
            // instead of reading beyond the array.
            ASSERT_LT(spineAt, std::size(spines));
            const SpineRow &want = spines[spineAt++];
            // Names the expected row rather than the actual spine. When the two lists drift apart,
            // the trace shows the row that was due at this position.
            SCOPED_TRACE((want.game + u' ' + want.field).toStdString());
            EXPECT_EQ(spec.game, want.game);
            EXPECT_EQ(spine.field, want.field);
            // An empty optional equals only another empty one, so a partner set to an empty string
            // would not pass for "no partner".
            EXPECT_EQ(spine.partner, want.partner);
            EXPECT_EQ(spine.requiredFields, want.required);
            EXPECT_EQ(spine.extras, want.extras);
            EXPECT_EQ(spine.stopsLaterSpines, want.stopsLaterSpines);
            EXPECT_EQ(spine.mayClear, want.mayClear);
            EXPECT_EQ(spine.allLanesMustPass, want.allLanesMustPass);
            EXPECT_EQ(spine.partnerMinimum, want.partnerMinimum);
            // Both sides are in milliseconds by now; the expectations written in hours were
            // converted when the array was initialised.
            EXPECT_EQ(spine.maxSpread, want.maxSpread);
            EXPECT_EQ(spine.assembledNeedsLane, want.assembledNeedsLane);
            // Fatal, because a spine with one lane too many or too few would shift laneAt and make
            // the lanes after it fail against the wrong rows.
            ASSERT_EQ(spine.lanes.size(), want.lanes);
            for (const VerifierSpec &lane : spine.lanes) {
                // Guards the lane array in the same way. Matching counts per spine do not protect
                // it if the expected counts add up to more than the rows listed, which are 28.
                ASSERT_LT(laneAt, std::size(lanes));
                const LaneRow &l = lanes[laneAt++];
                // Nests inside the spine's trace, so a failing lane is reported with its game, its
                // spine and its key.
                SCOPED_TRACE(ClueVerification::keyOf(lane).toStdString());
                // The game and spine columns are compared first among the lane checks to show
                // whether the row belongs to this lane at all. If they fail, the value mismatches
                // below them follow from the shift.
                EXPECT_EQ(l.game, spec.game);
                EXPECT_EQ(l.spine, spine.field);
                EXPECT_EQ(lane.field, l.field);
                EXPECT_EQ(lane.lane, l.lane);
                EXPECT_EQ(lane.column, l.column);
                EXPECT_EQ(lane.rule, l.rule);
                // The fractions compare exactly because table and expectation use the same decimal
                // literals, which convert to the same double. A value computed on one side, such
                // as a sum, could differ in its last bit.
                EXPECT_EQ(lane.threshold, l.threshold);
                EXPECT_EQ(lane.floor, l.floor);
                EXPECT_EQ(lane.coverage, l.coverage);
                EXPECT_EQ(lane.coverageSlack, l.coverageSlack);
                EXPECT_EQ(lane.clears, l.clears);
                EXPECT_EQ(lane.clearsAlone, l.clearsAlone);
                EXPECT_EQ(lane.live, l.live);
                EXPECT_EQ(lane.presence, l.presence);
            }
        }
    }
    // The guards inside the loops catch a table that is too long; these two catch one that is too
    // short, where expected rows are left over at the end.
    EXPECT_EQ(spineAt, std::size(spines));
    EXPECT_EQ(laneAt, std::size(lanes));
}

// Addresses single lanes by index, so it relies on the order that the previous test pins.
TEST(ClueSpecsTest, SlackAndNames)
{
    const ClueSpec &pokemon = *clue_specs::specOf(u"pokemon"_s);
    // The artist lane stands second in the key spine and first in the pair spine. Checking both
    // shows that the wider slack is applied by field name in each spine, and the title lane below
    // shows that it stays limited to the artist lanes.
    EXPECT_EQ(pokemon.spines[0].lanes[1].coverageSlack, 0.30);
    EXPECT_EQ(pokemon.spines[1].lanes[0].coverageSlack, 0.30);
    EXPECT_EQ(pokemon.spines[0].lanes[0].coverageSlack, 0.15);
    // An optional compared with a plain number is unequal when empty, so this also fails if the
    // minimum is not set.
    EXPECT_EQ(clue_specs::specOf(u"mtg"_s)->spines[1].partnerMinimum, 1998);
    EXPECT_EQ(clue_specs::specOf(u"mtg"_s)->spines[1].maxSpread, std::chrono::hours(365 * 24));
    // Takes the default spread of a spine that names none, next to the year-long one above.
    EXPECT_EQ(clue_specs::specOf(u"fab"_s)->spines[0].maxSpread, std::chrono::milliseconds(1800));
    // One value for each of the four overloads is enough for the prefix, since each overload adds
    // its own type name to the result of nameOf().
    EXPECT_EQ(describe(Verdict::pass), u"Verdict.pass"_s);
    EXPECT_EQ(describe(ClueLane::clueColumn), u"ClueLane.clueColumn"_s);
    EXPECT_EQ(describe(MatchRule::eraWindow), u"MatchRule.eraWindow"_s);
    EXPECT_EQ(describe(Presence::anyPass), u"Presence.anyPass"_s);
}

}  // namespace
}  // namespace tandrel
