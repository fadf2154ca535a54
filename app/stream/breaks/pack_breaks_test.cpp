/*
 * Checks break tables from JSON text through to the answers they give about single cards. The
 * first test decides which tables parse at all and how a list with bad elements is read. The other
 * two build small tables with tableOf and run rows of cards through indexOf and isCharacter, where
 * the order of the rules matters: overrides before lists, and kinds before single values. Each row
 * carries its JSON or a short description as a trace, so a failure names the case.
 */
#include "app/stream/breaks/pack_breaks.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using pack_breaks::parseBreaks;

BreakTable tableOf(const char *text)
{
    const auto table = BreakTable::fromJson(Json::parse(text));
    EXPECT_TRUE(table) << text;
    // EXPECT_TRUE records a failure but does not stop the test, so a table must still be returned.
    // BreakTable has no public default constructor, which is why a minimal one is parsed instead.
    return table ? *table : *BreakTable::fromJson(Json::parse(R"({"by":"key","kinds":["x"],"keys":[[]]})"));
}

TEST(BreakTableTest, UsableAndUnusableTables)
{
    // The usable rows show what is tolerated: a number among the names, an empty list for a kind,
    // and optional members of the wrong type. In the others a required member is missing, has the
    // wrong type or does not fit: three lists for two kinds, or "ids" in a table by key.
    struct Case {
        const char *json;
        bool usable;
    } cases[] = {
        {R"({"by":"key","kinds":["A","B"],"keys":[["k1"],["k2"]]})", true},
        {R"({"by":"name","kinds":["A"],"names":[["Goku", 5]]})", true},
        {R"({"by":"id","kinds":["A"],"ids":[[]],"overrides":"junk","nochar":7})", true},
        {R"({"by":"set","kinds":["A"],"keys":[[]]})", false},
        {R"({"kinds":["A"],"keys":[[]]})", false},
        {R"({"by":"key","kinds":[],"keys":[]})", false},
        {R"({"by":"key","kinds":["A",3],"keys":[[],[]]})", false},
        {R"({"by":"key","kinds":["A","B"],"keys":[[],[],[]]})", false},
        {R"({"by":"key","kinds":["A"],"ids":[[]]})", false},
        {R"({"by":"key","kinds":["A","B"],"keys":[[],"x"]})", false},
        {R"({"by":"key","kinds":"A","keys":[[]]})", false},
        {R"(["by","key"])", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(BreakTable::fromJson(Json::parse(c.json)).has_value(), c.usable);
    }
    // An unusable table is skipped; the others of the same list still load.
    const auto tables = parseBreaks(Json::parse(R"([
        {"by":"key","kinds":["A","B"],"keys":[[],[],[]]},
        {"by":"name","kinds":["Hero"],"names":[["Goku"]],"label":"Class"},
        5,
        {"by":"key","kinds":["A"],"keys":[["k"]]}])"));
    // ASSERT stops the test here, as the next lines index into the list. Two of the four elements
    // are usable, so the "Class" table moves from second place to index 0.
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(tables[0].label(), u"Class"_s);
    EXPECT_EQ(tables[0].byName(), u"name"_s);
    EXPECT_EQ(tables[1].label(), u"Type"_s);
    EXPECT_TRUE(parseBreaks(Json::parse(R"({"by":"key"})")).isEmpty());
    EXPECT_TRUE(parseBreaks(Json::parse(R"([])")).isEmpty());
}

TEST(BreakTableTest, KindsOfCards)
{
    // "12345" is listed under kinds 0 and 2 and overridden to 2. Of the other overrides, 3 is one
    // past the last of the three kinds, -1 is negative, 1.5 is not whole and "1" is text, so these
    // are skipped, while 1.0 counts as 1.
    const BreakTable byId = tableOf(R"({"by":"id","prefix":"ygo:","kinds":["Monster","Spell","Trap"],
        "ids":[["111","12345"],["222"],["12345","333"]],
        "overrides":{"12345":2,"444":1,"555":3,"666":-1,"777":1.5,"888":"1","999":1.0}})");
    // This table has no prefix, so its override is keyed by both id parts, "op:9". The value "k1"
    // stands under kinds 0 and 2 to show that the first one keeps it.
    const BreakTable byKey = tableOf(R"({"by":"key","kinds":["A","B","C"],"keys":[["k1"],["k2"],["k1","k3"]],
        "overrides":{"op:9":1}})");
    const BreakTable byName = tableOf(R"({"by":"name","kinds":["Saiyan","Other"],"names":[["Goku"],["Piccolo"]]})");
    struct Case {
        const char *what;
        const BreakTable *table;
        // The order follows indexOf's parameters: key, id, name. Values placed in a field the
        // table does not use, such as "Goku" as a key in the table by name, must find nothing.
        QString key, id, name;
        std::optional<int> kind;
    } cases[] = {
        {"bare id with the prefix removed, override wins", &byId, u""_s, u"ygo:12345:ja"_s, u""_s, 2},
        {"bare id from the list", &byId, u""_s, u"ygo:222:en:x"_s, u""_s, 1},
        {"override of an unlisted id", &byId, u""_s, u"ygo:444"_s, u""_s, 1},
        {"integral fraction accepted", &byId, u""_s, u"ygo:999"_s, u""_s, 1},
        {"out-of-range override skipped", &byId, u""_s, u"ygo:555"_s, u""_s, std::nullopt},
        {"negative override skipped", &byId, u""_s, u"ygo:666"_s, u""_s, std::nullopt},
        {"fractional override skipped", &byId, u""_s, u"ygo:777"_s, u""_s, std::nullopt},
        {"text override skipped", &byId, u""_s, u"ygo:888"_s, u""_s, std::nullopt},
        {"no id", &byId, u"111"_s, u""_s, u""_s, std::nullopt},
        {"first kind wins", &byKey, u"k1"_s, u""_s, u""_s, 0},
        {"by key", &byKey, u"k3"_s, u""_s, u""_s, 2},
        {"override by the bare id of a key table", &byKey, u"k1"_s, u"op:9:foil"_s, u""_s, 1},
        {"unknown key", &byKey, u"zz"_s, u"op:1"_s, u""_s, std::nullopt},
        {"by name", &byName, u"k1"_s, u"x"_s, u"Piccolo"_s, 1},
        {"no name", &byName, u"Goku"_s, u""_s, u""_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.table->indexOf(c.key, c.id, c.name), c.kind);
    }
    // The language part goes first, then the prefix. An id with neither comes back unchanged, and
    // an empty one gives none.
    EXPECT_EQ(byId.bare(u"ygo:12345:ja"_s), u"12345"_s);
    EXPECT_EQ(byId.bare(u"plain"_s), u"plain"_s);
    EXPECT_FALSE(byId.bare(u""_s));
}

TEST(BreakTableTest, CharacterCards)
{
    // "L1" is listed in nochar, but its kind, Leader, is not a no-character kind, so it still
    // counts as a character. "Nope" matches no kind and must be ignored.
    const BreakTable kinds = tableOf(R"({"by":"key","kinds":["Leader","Event"],"keys":[["L1"],["E1","E2"]],
        "nocharKinds":["Event","Nope"],"nochar":["L1"]})");
    // Without no-character kinds the single values decide. This table goes by id, so "fw:2" given
    // as a key does not match.
    const BreakTable values = tableOf(R"({"by":"id","kinds":["A"],"ids":[["x"]],"nochar":["fw:2"]})");
    const BreakTable silent = tableOf(R"({"by":"key","kinds":["A"],"keys":[["x"]]})");
    struct Case {
        const char *what;
        const BreakTable *table;
        // Here the id comes before the key, as in isCharacter and unlike the fields of the kind
        // test above.
        QString id, key;
        bool character;
    } cases[] = {
        {"kind named no-character", &kinds, u""_s, u"E2"_s, false},
        {"nochar ignored when kinds decide", &kinds, u""_s, u"L1"_s, true},
        {"a card without a kind", &kinds, u""_s, u"Z9"_s, true},
        {"listed bare id", &values, u"fw:2:foil"_s, u""_s, false},
        {"other id", &values, u"fw:3"_s, u""_s, true},
        {"no id", &values, u""_s, u"fw:2"_s, true},
        {"a table that says nothing", &silent, u""_s, u"x"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // None of the three tables goes by name, so an empty name is enough.
        EXPECT_EQ(c.table->isCharacter(c.id, c.key, u""_s), c.character);
    }
    // Only "Event" is resolved, to its index 1; the unknown "Nope" leaves no entry behind.
    EXPECT_EQ(kinds.nocharKinds(), QSet<int> {1});
}

}  // namespace
}  // namespace tandrel
