/*
 * Checks the lane parser, the finish registry with its foil rules, and the separate finish_family
 * helpers against fixed inputs. Most registry tests load a small lane from inline JSON, ask a
 * question and compare the answer, with tables of cases where the rules differ by pack. The
 * registry is shared by the whole process, so these tests use a fixture that forgets the lanes
 * they loaded, while the parser and finish_family tests keep no state and need none. LoadFile also
 * writes real files into a temporary directory and runs the coroutine to its end.
 */
#include "app/model/card/finish_truth.h"
#include "app/readers/stamp/finish_family.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using tandrel::FinishLane;
using tandrel::FinishTruth;
using Json = nlohmann::ordered_json;

namespace {

class FinishTruthTest : public ::testing::Test {
protected:
    // Without this a lane would leak into later tests of the same process and change their
    // answers. A test that loads a lane for a further pack must add that pack here; forgetting a
    // pack without a lane does no harm.
    void TearDown() override
    {
        for (const QString &pack :
            {u"pokemon"_s, u"lorcana"_s, u"onepiece"_s, u"gundam"_s, u"yugioh"_s, u"fusionworld"_s}) {
            FinishTruth::forget(pack);
        }
    }
};

TEST(FinishLaneParse, ShapesAndSkippedEntries)
{
    // Valid JSON of the wrong kind gives no lane, while the empty object below gives a lane with
    // version 0 and no rows.
    for (const char *notObject : {"[]", "\"text\"", "3", "null"}) {
        EXPECT_FALSE(FinishLane::parse(Json::parse(notObject)).has_value()) << notObject;
    }
    const auto empty = FinishLane::parse(Json::object());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->version(), 0);
    EXPECT_TRUE(empty->foilIds().isEmpty());

    // Entries of the wrong type are skipped without failing the lane: "b" has a number for its
    // word and 4 is no id. "c" stays although its word is empty, the repeated "x" is kept once,
    // and version 7.9 is cut to 7, not rounded to 8.
    const auto lane = FinishLane::parse(
        Json::parse(R"({"version": 7.9, "foil": {"a": "Holofoil", "b": 3, "c": ""}, "nonfoil": ["x", 4, "x", "y"]})"));
    ASSERT_TRUE(lane.has_value());
    EXPECT_EQ(lane->version(), 7);
    EXPECT_EQ(lane->foilIds(), (QStringList {u"a"_s, u"c"_s}));
    EXPECT_EQ(lane->nonfoilIds(), (QStringList {u"x"_s, u"y"_s}));
    EXPECT_EQ(lane->foilWordOf(u"a"_s), u"Holofoil"_s);
    // A version no 64-bit integer holds is no number: the lane keeps its default.
    EXPECT_EQ(FinishLane::parse(Json::parse(R"({"version": 1e300})"))->version(), 0);
    EXPECT_EQ(FinishLane::parse(Json::parse(R"({"version": 12.5})"))->version(), 12);
}

TEST_F(FinishTruthTest, LoadKeepsTheOldLaneWhenTheNewOneDoesNotParse)
{
    EXPECT_EQ(FinishTruth::versionOf(u"pokemon"_s), 0);
    ASSERT_TRUE(FinishTruth::load(u"pokemon"_s, Json::parse(R"({"version": 3})")));
    // An array is not a lane, so version 3 must still be registered afterwards.
    EXPECT_FALSE(FinishTruth::load(u"pokemon"_s, Json::array()));
    EXPECT_EQ(FinishTruth::versionOf(u"pokemon"_s), 3);
    EXPECT_TRUE(FinishTruth::forget(u"pokemon"_s).has_value());
    // The first forget hands the lane back; the second finds nothing and says so.
    EXPECT_FALSE(FinishTruth::forget(u"pokemon"_s).has_value());
    EXPECT_FALSE(FinishTruth::laneOf(u"pokemon"_s).has_value());
}

TEST_F(FinishTruthTest, FoilRules)
{
    // The empty word matters: "lorcana:2" must count as foil because it is listed, whatever its
    // word is.
    ASSERT_TRUE(FinishTruth::load(u"lorcana"_s, Json::parse(R"({"foil": {"lorcana:2": ""}, "nonfoil": []})")));
    // "ptcg:both" stands in both lists to pin the order of the two lookups.
    ASSERT_TRUE(FinishTruth::load(
        u"pokemon"_s, Json::parse(R"({"foil": {"ptcg:both": "Cosmos"}, "nonfoil": ["ptcg:both", "ptcg:n"]})")));
    struct Case {
        QString pack, id, tells;
        bool foil;
    };
    // Rows with a lane entry come first, where the lane beats the label: "ptcg:n" is non-foil
    // despite "Rare · Holofoil". The others reach the label rules, with near misses such as
    // "Holofoil Rare" for fusionworld and "Majestic · Foil" for fab, which must stay non-foil.
    const Case cases[] = {
        {u"pokemon"_s, u"ptcg:both"_s, u"Rare"_s, true},  // listed both ways: foil
        {u"pokemon"_s, u"ptcg:n"_s, u"Rare · Holofoil"_s, false},
        {u"pokemon"_s, u"ptcg:1"_s, u"Rare"_s, false},
        {u"pokemon"_s, u"ptcg:1"_s, u"Rare · Reverse Holofoil"_s, true},
        {u"lorcana"_s, u"lorcana:1"_s, u"Enchanted · Foil"_s, false},
        {u"lorcana"_s, u"lorcana:2"_s, u""_s, true},
        {u"onepiece"_s, u"op:1"_s, u"Foil"_s, false},
        {u"yugioh"_s, u"ygo:LOB-001 (SR)"_s, u""_s, true},
        {u"yugioh"_s, u"ygo:LOB-001 ( C ) "_s, u"Ultra Rare"_s, false},
        {u"yugioh"_s, u"ygo:LOB-001"_s, u"Rare"_s, false},
        {u"yugioh"_s, u"ygo:LOB-001"_s, u""_s, false},
        {u"yugioh"_s, u"ygo:LOB-001"_s, u"Ultra Rare"_s, true},
        {u"pokemonjp"_s, u"pkmjp:1"_s, u"Rare · 1st Edition Holofoil"_s, true},
        {u"gundam"_s, u"gd:1"_s, u"Rare · Holofoil"_s, true},
        {u"fusionworld"_s, u"fusionworld:1"_s, u"Holofoil Rare"_s, false},
        {u"riftbound"_s, u"rb:1:Foil"_s, u"Common · Foil"_s, true},
        {u"fab"_s, u"fab:1"_s, u"Majestic · Cold Foil"_s, true},
        {u"fab"_s, u"fab:1"_s, u"Majestic · Foil"_s, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FinishTruth::isFoil(c.pack, c.id, c.tells), c.foil) << c.id.toStdString();
    }
}

TEST_F(FinishTruthTest, FoilWords)
{
    // One row with a word and one without: "ptcg:l" answers from the lane, while "ptcg:e" falls
    // through to its label.
    ASSERT_TRUE(FinishTruth::load(u"pokemon"_s, Json::parse(R"({"foil": {"ptcg:l": "Cosmos Holo", "ptcg:e": ""}})")));
    EXPECT_EQ(FinishTruth::foilWord(u"pokemon"_s, u"ptcg:l"_s, u"Rare"_s), u"Cosmos Holo"_s);
    EXPECT_EQ(FinishTruth::foilWord(u"pokemon"_s, u"ptcg:e"_s, u"Rare · Reverse · Holo"_s), u"Reverse · Holo"_s);
    // One token leaves nothing after the first, so the general "Foil" is the answer.
    EXPECT_EQ(FinishTruth::foilWord(u"pokemon"_s, u"ptcg:x"_s, u"Rare"_s), u"Foil"_s);
    EXPECT_EQ(FinishTruth::foilWord(u"pokemonjp"_s, u"x"_s, u"R · Unlimited Holofoil"_s), u"Unlimited Holofoil"_s);
    EXPECT_EQ(FinishTruth::foilWord(u"fab"_s, u"x"_s, u"M · Gold Foil"_s), u"Gold Foil"_s);
    EXPECT_EQ(FinishTruth::foilWord(u"gundam"_s, u"x"_s, u"Holofoil"_s), u"Holofoil"_s);
    // Yugioh has no word rule of its own and gets the general word too.
    EXPECT_EQ(FinishTruth::foilWord(u"yugioh"_s, u"x"_s, u"Secret Rare"_s), u"Foil"_s);
}

TEST_F(FinishTruthTest, ShownFinish)
{
    // Only "gd:f" is listed, so "gd:x" with an empty label shows the case where neither source
    // knows the row.
    ASSERT_TRUE(FinishTruth::load(u"gundam"_s, Json::parse(R"({"foil": {"gd:f": "Holofoil"}})")));
    struct Case {
        QString stored, game;
        bool graded;
        QString id, tells, shown;
    };
    // The slab and graded cases use the listed row "gd:f" on purpose: the lane would say foil, yet
    // the stored finish must come back. "ygo:1" has neither code nor label and still turns "foil"
    // into "nonfoil", as yugioh does not need a label.
    const Case cases[] = {
        {u"foil"_s, u"gundam"_s, false, u"gd:x"_s, u""_s, u"foil"_s},  // empty tells, lane silent
        {u"nonfoil"_s, u"gundam"_s, false, u"gd:f"_s, u""_s, u"foil"_s},
        {u"nonfoil"_s, u"slab"_s, false, u"gd:f"_s, u""_s, u"nonfoil"_s},
        {u"nonfoil"_s, u"gundam"_s, true, u"gd:f"_s, u""_s, u"nonfoil"_s},
        {u"etched"_s, u"mtg"_s, false, u"abc"_s, u"normal"_s, u"etched"_s},
        // The row id's prefix names the pack, over the given game.
        {u"nonfoil"_s, u"mtg"_s, false, u"ptcg:1"_s, u"Rare · Holo"_s, u"foil"_s},
        {u"foil"_s, u"yugioh"_s, false, u"ygo:1"_s, u""_s, u"nonfoil"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FinishTruth::shownFinish(c.stored, c.game, c.graded, c.id, c.tells), c.shown) << c.id.toStdString();
    }
}

TEST_F(FinishTruthTest, LoadFile)
{
    // Holds the files for this test; the names need no special ending, since loadFile is given the
    // pack separately.
    tandrel::test::TempDir dir;
    const QString good = dir.file(u"pokemon.finish"_s);
    const QString bad = dir.file(u"bad.finish"_s);
    ASSERT_TRUE(tandrel::test::writeAll(good, R"({"version": 4, "foil": {"ptcg:1": "Holo"}})"));
    ASSERT_TRUE(tandrel::test::writeAll(bad, "{not json"));

    EXPECT_TRUE(tandrel::test::run(FinishTruth::loadFile(u"pokemon"_s, good)));
    EXPECT_EQ(FinishTruth::versionOf(u"pokemon"_s), 4);
    // An undecodable or missing file forgets the lane registered before.
    EXPECT_FALSE(tandrel::test::run(FinishTruth::loadFile(u"pokemon"_s, bad)));
    EXPECT_FALSE(FinishTruth::laneOf(u"pokemon"_s).has_value());
    // An empty object is a full lane for the registry, which gives the missing file below
    // something to forget.
    ASSERT_TRUE(FinishTruth::load(u"pokemon"_s, Json::object()));
    EXPECT_FALSE(tandrel::test::run(FinishTruth::loadFile(u"pokemon"_s, dir.file(u"missing"_s))));
    EXPECT_FALSE(FinishTruth::laneOf(u"pokemon"_s).has_value());
    // Decodable but no lane: false, and the lane stays.
    ASSERT_TRUE(tandrel::test::writeAll(bad, "[1]"));
    // Registered again so that the check after the failed load can tell a kept lane from none.
    ASSERT_TRUE(FinishTruth::load(u"pokemon"_s, Json::object()));
    EXPECT_FALSE(tandrel::test::run(FinishTruth::loadFile(u"pokemon"_s, bad)));
    EXPECT_TRUE(FinishTruth::laneOf(u"pokemon"_s).has_value());
}

TEST_F(FinishTruthTest, NameFamily)
{
    // Pokémon lead row is foil (two tokens); a later plain row the lane lists as non-foil gets marked.
    ASSERT_TRUE(FinishTruth::load(u"pokemon"_s, Json::parse(R"({"nonfoil": ["ptcg:n"]})")));
    // The lead row has two tokens and is foil, so the list is worked on. "ptcg:n" is listed
    // non-foil and its label "Normal" names no finish, so it gains " · Non-holo"; "ptcg:r" is foil
    // by its own label and is left as it is.
    EXPECT_EQ(FinishTruth::nameFamily(u"pokemon"_s, {u"ptcg:h"_s, u"ptcg:n"_s, u"ptcg:r"_s},
                  {u"Rare · Holofoil"_s, u"Rare"_s, u"Rare · Reverse Holofoil"_s},
                  {u"Holofoil"_s, u"Normal"_s, u"Reverse Holofoil"_s}),
        (QStringList {u"Holofoil"_s, u"Normal · Non-holo"_s, u"Reverse Holofoil"_s}));
    // Lead row not foil: unchanged.
    const QStringList plainFirst {u"Normal"_s, u"Holofoil"_s};
    // "Rare" is a single token and "ptcg:n" is non-foil in the lane, so the lead row ends the work
    // before any label changes.
    EXPECT_EQ(FinishTruth::nameFamily(
                  u"pokemon"_s, {u"ptcg:n"_s, u"ptcg:h"_s}, {u"Rare"_s, u"Rare · Holofoil"_s}, plainFirst),
        plainFirst);
    // "Non-foil" on the lead row takes the foil word.
    EXPECT_EQ(FinishTruth::nameFamily(
                  u"gundam"_s, {u"gd:1"_s, u"gd:2"_s}, {u"R · Holofoil"_s, u"R"_s}, {u"Non-foil"_s, u"Base"_s}),
        (QStringList {u"Holofoil"_s, u"Base · Non-foil"_s}));
    // A fusionworld row labelled Normal is never extended; a row that says nothing of its finish keeps its label.
    EXPECT_EQ(FinishTruth::nameFamily(u"fusionworld"_s, {u"fw:1"_s, u"fw:2"_s, u"fw:3"_s, u"fw:4"_s},
                  {u"SR · Holofoil"_s, u"Normal"_s, u"SR"_s, u"SR · Normal"_s},
                  {u"Holo"_s, u"Normal"_s, u"Alt"_s, u"Alt2"_s}),
        (QStringList {u"Holo"_s, u"Normal"_s, u"Alt"_s, u"Alt2 · Non-foil"_s}));
    // Yu-Gi-Oh, uncovered packs and ragged lists are left alone.
    const QStringList two {u"a"_s, u"b"_s};
    // The lead code SR is foil, so only the exclusion of yugioh keeps these labels unchanged.
    EXPECT_EQ(FinishTruth::nameFamily(u"yugioh"_s, {u"ygo:1 (SR)"_s, u"ygo:2 (C)"_s}, {u""_s, u""_s}, two), two);
    EXPECT_EQ(FinishTruth::nameFamily(u"mtg"_s, {u"a"_s, u"b"_s}, {u"x · y"_s, u""_s}, two), two);
    // One row id stands against two labels and two tells, which the length check must catch before
    // anything is indexed.
    EXPECT_EQ(FinishTruth::nameFamily(u"gundam"_s, {u"gd:1"_s}, {u"Holofoil"_s, u""_s}, two), two);
}

// Text before a colon names the game. Without a colon, or with nothing before it, the answer is
// "mtg".
TEST(FinishFamily, RowGameOf)
{
    EXPECT_EQ(tandrel::finish_family::rowGameOf(u"pokemon:sv1/123"_s), u"pokemon"_s);
    EXPECT_EQ(tandrel::finish_family::rowGameOf(u"lea/161 (local)"_s), u"mtg"_s);
    EXPECT_EQ(tandrel::finish_family::rowGameOf(u":odd"_s), u"mtg"_s);
}

// These helpers have rules of their own: "Rare · Unlimited Holofoil" is no foil label here, while
// FinishTruth's label rule accepts any pokemonjp token containing "Holofoil". Keep the two
// expectations apart.
TEST(FinishFamily, IsFoilLabel)
{
    struct Case {
        const char *pack;
        QString label;
        bool foil;
    } cases[] = {
        {"pokemon", u"Rare · Holo"_s, true},  // every part after the first is a finish word
        {"pokemon", u"Holo"_s, false}, {"pokemon", u""_s, false},
        {"pokemonjp", u"Rare · Unlimited Holofoil"_s, false},  // a base word
        {"pokemonjp", u"Rare · 1st Edition Holofoil"_s, true}, {"gundam", u"Normal"_s, false},
        {"gundam", u"R · Holofoil"_s, true}, {"fab", u"Cold Foil"_s, true}, {"fab", u"Regular"_s, false},
        {"riftbound", u"Foil"_s, true}, {"onepiece", u"Foil"_s, false},  // no finish vocabulary
    };
    for (const auto &c : cases) {
        // Puts pack and label into a failure message, since many cases share one loop.
        SCOPED_TRACE(std::string(c.pack) + " " + c.label.toStdString());
        EXPECT_EQ(tandrel::finish_family::isFoilLabel(QString::fromLatin1(c.pack), c.label), c.foil);
    }
}

}  // namespace
