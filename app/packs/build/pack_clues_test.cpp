/*
 * Checks PackClues from three sides: what parse takes from a game-pack object, what the row
 * accessors read through the parsed lanes, and what comes through toJson and fromJson. Packs are
 * inline JSON and rows are short cell lists, so a case can drop a cell or give it the wrong type.
 * A clue name reaches its cell only through the pack's "clues" list, whose first entry stands for
 * cell 7, so fixtures must list names in the order of the row cells. The Gundam index tests pass
 * card maps plain, packed and shared; the shared ones also compare result pointers to tell a kept
 * index from a rebuilt one.
 */
#include "app/packs/build/pack_clues.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Malformed text throws here, so a typing slip in a fixture cannot pass as an empty pack.
Json parse(const char *text)
{
    return Json::parse(text);
}

// A row of `cells` cells: label, name, set, image, price, id, artist, then clue columns.
Json row(std::initializer_list<Json> cells)
{
    // Starting from an array, not a default (null) value, makes a row without cells still an
    // array.
    Json out = Json::array();
    for (const Json &c : cells) {
        out.push_back(c);
    }
    return out;
}

TEST(PackCluesParseTest, FieldsFromThePackObject)
{
    // Each member mixes usable entries with blanks, wrong types or out-of-range numbers, so the
    // sizes below show what is dropped.
    const PackClues clues = PackClues::parse(parse(R"({
        "schema": 2.9,
        "clues": ["a", "", 7, "b", "a"],
        "years": {"Alpha": 2001, "Beta": 2003.7, "Gamma": "2005"},
        "totals": {"Alpha": 120.0, "Beta": 0, "Gamma": -3, "Delta": 55},
        "rarities": ["Rare", "", 4, "Common", "Rare"],
        "aliases": {"A / B, C": ["D", "", 3], "E": [], "F": "G"},
        "cards": {}
    })"));
    EXPECT_EQ(clues.schema(), 2);
    // Skipped names keep their index; a repeated name takes its last position.
    ASSERT_EQ(clues.columns().size(), 2);
    // The last "a" stands at index 4 and 4 + 7 = 11; "b" at index 3 gives 10, counting the blank
    // and the number before it.
    EXPECT_EQ(*clues.columns().find(u"a"_s), 11);
    EXPECT_EQ(*clues.columns().find(u"b"_s), 10);
    // "Gamma" has its year as text and is left out; 2003.7 is cut to 2003, not rounded.
    EXPECT_EQ(clues.years().size(), 2);
    EXPECT_EQ(*clues.years().find(u"Beta"_s), 2003);
    // Totals of 0 and -3 are dropped, so a lookup finds no entry for those sets.
    EXPECT_EQ(clues.totals().size(), 2);
    EXPECT_EQ(*clues.totals().find(u"Alpha"_s), 120);
    EXPECT_EQ(*clues.totals().find(u"Delta"_s), 55);
    EXPECT_EQ(clues.rarities(), (QStringList {u"Rare"_s, u"Common"_s}));
    // "E" lists no names and "F" is not a list, so neither gets an entry; inside the kept list the
    // blank and the number go too.
    ASSERT_EQ(clues.aliases().size(), 1);
    EXPECT_EQ(*clues.aliases().find(u"A / B, C"_s), (QStringList {u"D"_s}));
    EXPECT_TRUE(clues.homeGroups().isEmpty());
    // The bounds come from the kept years only: the text "2005" does not raise the latest year.
    EXPECT_EQ(clues.earliestYear(), 2001);
    EXPECT_EQ(clues.latestYear(), 2003);
}

TEST(PackCluesParseTest, SchemaAndEmptyDefaults)
{
    // Only a number sets the schema, cut to a whole one; a text "3" or a pack that is not an
    // object falls back to 1.
    struct Case {
        const char *pack;
        int schema;
    } cases[] = {
        {R"({})", 1},
        {R"({"schema":"3"})", 1},
        {R"({"schema":2.9})", 2},
        {R"({"schema":4})", 4},
        {R"([1])", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pack);
        const PackClues clues = PackClues::parse(parse(c.pack));
        EXPECT_EQ(clues.schema(), c.schema);
        EXPECT_TRUE(clues.columns().isEmpty());
        // Without years there is no value at all, rather than a year 0.
        EXPECT_FALSE(clues.earliestYear());
    }
    EXPECT_EQ(PackClues::parse(parse("{}")), PackClues());
}

TEST(PackCluesParseTest, HomeGroupsVoteByDistinctKeys)
{
    // Each card key has one vote, however many rows it has. In the first case both sets have three
    // rows, and counting rows would give the tie to the shorter "Boost"; by keys "Awakening" wins
    // 2 to 1. In the tie cases the winner comes second, so taking the first one seen would fail.
    // In the variant case "trt" is cell 7, and the two "alt art" keys give "Promo" no votes.
    struct Case {
        const char *what;
        const char *pack;
        QString prefix;
        std::optional<QString> home;
    } cases[] = {
        {"most keys win", R"({"game":"fusionworld","cards":{
            "FB01-001":[["C","x","Awakening"]],
            "FB01-002":[["C","x","Awakening"],["C","x","Awakening"]],
            "FB01-003":[["C","x","Boost"],["C","x","Boost"],["C","x","Boost"]]}})",
            u"FB01"_s, u"Awakening"_s},
        {"shorter name on a tie", R"({"game":"dbzmasters","cards":{
            "X1-001":[["C","x","Abc"]], "X1-002":[["C","x","Ab"]]}})",
            u"X1"_s, u"Ab"_s},
        {"code-unit order on equal length", R"({"game":"riftbound","cards":{
            "R-1":[["C","x","Bb"]], "R-2":[["C","x","Ba"]]}})",
            u"R"_s, u"Ba"_s},
        {"variant rows are not counted", R"({"game":"fusionworld","clues":["trt"],"cards":{
            "FB02-001":[["C","x","Main",0,0,"id",0,""]],
            "FB02-002":[["C","x","Promo",0,0,"id",0,"alt art"]],
            "FB02-003":[["C","x","Promo",0,0,"id",0,"alt art"]]}})",
            u"FB02"_s, u"Main"_s},
        {"other games have none", R"({"game":"pokemon","cards":{"S1-001":[["C","x","S"]]}})", u"S1"_s, std::nullopt},
        {"a key without a dash is its own prefix", R"({"game":"dbzmasters","cards":{
            "P001":[["C","x","Promos"]], "-001":[["C","x","Odd"]]}})",
            u"-001"_s, u"Odd"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PackClues clues = PackClues::parse(parse(c.pack));
        // The prefix is its own key's prefix, so the key lookup agrees with the map.
        EXPECT_EQ(clues.homeGroupOf(c.prefix), c.home);
        const QString *home = clues.homeGroups().find(c.prefix);
        // A missing entry becomes nullopt, so one expectation covers prefixes with and without a
        // home set.
        EXPECT_EQ(home ? std::optional<QString>(*home) : std::nullopt, c.home);
    }
}

TEST(PackCluesTest, KeyPrefix)
{
    EXPECT_EQ(PackClues::keyPrefixOf(u"BT1-001"_s), u"BT1"_s);
    // Cutting at a leading "-" would leave an empty prefix, so such a key stays whole.
    EXPECT_EQ(PackClues::keyPrefixOf(u"-001"_s), u"-001"_s);
    EXPECT_EQ(PackClues::keyPrefixOf(u"P001"_s), u"P001"_s);
    EXPECT_EQ(PackClues::keyPrefixOf(u"A-B-C"_s), u"A"_s);
}

TEST(PackCluesTest, RowAccessors)
{
    // "rar" is cell 7 and "txt" cell 8. The alias key is the whole artist cell, separators
    // included, not one of the names split from it.
    const PackClues clues = PackClues::parse(parse(R"({
        "clues": ["rar", "txt"],
        "years": {"Alpha": 2001},
        "rarities": ["Rare", "Common"],
        "aliases": {"A / B, C": ["D", "A"]}
    })"));
    const std::string mask = "0123456789abcdef01234567";
    // In the first case the cell splits into A, B and C; the aliases then add D, while their "A"
    // is dropped as a repeat. "A/B" stays one name because the slash needs a space on both sides.
    // Numbers in the label, set or clue cell read as no text, and short rows give the empty answer
    // of each accessor.
    struct Case {
        const char *what;
        Json row;
        QString rarity;
        QStringList artists;
        std::optional<int> year;
        QString rar;
    } cases[] = {
        {"labelled rare", row({"Rare · Alt Art", "n", "Alpha", "", 1, "id", "A / B, C", "R", mask}), u"Rare"_s,
            {u"A"_s, u"B"_s, u"C"_s, u"D"_s}, 2001, u"R"_s},
        {"unlisted rarity", row({"Mythic · Foil", "n", "Beta", "", 1, "id", "A/B"}), u""_s, {u"A/B"_s}, std::nullopt,
            u""_s},
        {"whole label", row({"Common", "n", 3, "", 1, "id", "  ", 5}), u"Common"_s, {}, std::nullopt, u""_s},
        {"number label", row({7, "n", "Alpha", "", 1, "id", " X ,, Y "}), u""_s, {u"X"_s, u"Y"_s}, 2001, u""_s},
        {"six cells", row({"Rare", "n", "Alpha", "", 1, "id"}), u"Rare"_s, {}, 2001, u""_s},
        {"two cells", row({"Rare", "n"}), u"Rare"_s, {}, std::nullopt, u""_s},
        {"empty", Json::array(), u""_s, {}, std::nullopt, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(clues.rarityOf(c.row), c.rarity);
        EXPECT_EQ(clues.artistsOf(c.row), c.artists);
        EXPECT_EQ(clues.yearOf(c.row), c.year);
        EXPECT_EQ(clues.cell(c.row, u"rar"_s), c.rar);
        EXPECT_EQ(clues.cell(c.row, u"nope"_s), u""_s);
    }
    // With no rarity words listed, even a plain "Rare" label is not recognised.
    EXPECT_EQ(PackClues().rarityOf(row({"Rare"})), u""_s);
}

TEST(PackCluesTest, Passcodes)
{
    // Seven digits gain one leading zero, and nine are refused rather than cut. The colon after
    // the digits is required, though nothing need follow it, and "ygo:" must open the id.
    struct Case {
        const char *id;
        QString passcode;
    } cases[] = {
        {"ygo:1234567:en", u"01234567"_s},
        {"ygo:12345678:", u"12345678"_s},
        {"ygo:123456789:en", u""_s},
        {"ygo:1234567", u""_s},
        {"ygo::en", u""_s},
        {"xygo:1234567:", u""_s},
        {"lorcana:12", u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(PackClues::passcodeOf(row({"", "", "", "", 0, c.id})), c.passcode);
    }
    // Five cells leave no id cell, and the numeric id in the next check is not turned into text.
    EXPECT_EQ(PackClues::passcodeOf(row({"", "", "", "", 0})), u""_s);
    EXPECT_EQ(PackClues::passcodeOf(row({"", "", "", "", 0, 12345})), u""_s);
}

TEST(PackCluesTest, Masks)
{
    const PackClues clues = PackClues::parse(parse(R"({"clues":["txt"]})"));
    // "txt" is the only clue, so the tested value must be the eighth cell, index 7.
    const auto maskIn = [&](const Json &cell) {
        return clues.maskOf(row({"", "", "", "", 0, "", "", cell}), u"txt"_s);
    };
    const auto m = maskIn("ffffffff0000000000000001");
    ASSERT_TRUE(m);
    // The first 8 of the 24 digits end up in hi, and the final 1 in lo.
    EXPECT_EQ(m->hi, 0xffffffffu);
    EXPECT_EQ(m->lo, 1u);
    EXPECT_EQ(maskIn("ffffffff0000000000000001"), m);
    EXPECT_NE(maskIn("ffffffff0000000000000002"), m);
    // In turn: an upper-case digit, 23 digits, 25 digits, a letter outside hex, a number, and all
    // zeros, which counts as having no mask.
    for (const Json &bad :
        {Json("Ffffffff0000000000000001"), Json("ffffffff000000000000001"), Json("ffffffff00000000000000011"),
            Json("gfffffff0000000000000001"), Json(5), Json("000000000000000000000000")}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_FALSE(maskIn(bad));
    }
    // Cell 7 holds a valid mask, but a name that is not in "clues" leads to no cell.
    EXPECT_FALSE(clues.maskOf(row({"", "", "", "", 0, "", "", "ffffffff0000000000000001"}), u"other"_s));
}

TEST(PackCluesTest, GundamEffectIndexTakesEachKeysCommonestMask)
{
    const PackClues clues = PackClues::parse(parse(R"({"clues":["type","txt"]})"));
    const std::string m1 = "000000000000000000000001";
    const std::string m2 = "000000000000000000000002";
    // "Unit" fills the "type" column, cell 7, so that the mask lands in cell 8, where "txt"
    // points.
    const auto gd = [](const char *label, const std::string &mask) {
        return row({label, "n", "S", "", 0, "gd:1", "", "Unit", mask});
    };
    // The first key has m2 twice against m1 once, so it gives row "b", the first with m2. The
    // second key ties at one each and keeps m1, seen first, with row "d". The next two have no
    // usable mask or no rows and are left out, so the lists have three entries.
    Json cards = Json::object();
    cards["GD01-001"] = Json::array({gd("a", m1), gd("b", m2), gd("c", m2)});
    cards["GD01-002"] = Json::array({gd("d", m1), gd("e", m2)});
    cards["GD01-003"] = Json::array({gd("f", "not a mask"), row({"g", "n", "S", "", 0, "gd:1", ""})});
    cards["GD01-004"] = "not rows";
    cards["GD01-005"] = Json::array({gd("h", "ffffffffffffffffffffffff")});

    const auto [keys, rows] = clues.gdTextIndex(cards);
    EXPECT_EQ(keys, (QStringList {u"GD01-001"_s, u"GD01-002"_s, u"GD01-005"_s}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "b");
    EXPECT_EQ(rows[1][0], "d");
    EXPECT_EQ(rows[2][0], "h");

    // The packed map must give the same keys, rows and order as the plain JSON.
    const auto [packedKeys, packedRows] = clues.gdTextIndex(PackedCards(PackedJsonMap::fromMap(cards)));
    EXPECT_EQ(packedKeys, keys);
    EXPECT_EQ(packedRows, rows);
    // Default clue lanes have no "txt" column, so no row carries a mask and no key is listed.
    EXPECT_TRUE(PackClues().gdTextIndex(cards).first.isEmpty());
}

TEST(PackCluesTest, GundamEffectIndexIsKeptPerLoadedMap)
{
    const PackClues clues = PackClues::parse(parse(R"({"clues":["type","txt"]})"));
    const PackClues sameBody = clues;  // copies share one body: the same clue lanes
    // Equal in content to clues but parsed separately, so it has its own body; the kept index goes
    // by body, not by equal content.
    const PackClues other = PackClues::parse(parse(R"({"clues":["type","txt"]})"));
    Json cards = Json::object();
    cards["GD01-001"] = Json::array({row({"a", "n", "S", "", 0, "gd:1", "", "Unit", "000000000000000000000001"})});

    auto loaded = std::make_shared<const PackedCards>(PackedJsonMap::fromMap(cards));
    const auto first = clues.gdTextIndex(loaded);
    EXPECT_EQ(first->first, QStringList {u"GD01-001"_s});
    // These are shared pointers, so equality means the same index object was handed back, not an
    // equal one built again.
    EXPECT_EQ(sameBody.gdTextIndex(loaded), first);
    // Other clue lanes rebuild and replace the stored index.
    const auto rebuilt = other.gdTextIndex(loaded);
    // Holding first keeps the old index allocated, so the new one cannot reuse its address and
    // pass for it.
    EXPECT_NE(rebuilt, first);
    EXPECT_EQ(other.gdTextIndex(loaded), rebuilt);

    // A reload is a new map object with a new index, whatever address it lands on, and the cache
    // never kept the old map alive.
    std::weak_ptr<const PackedCards> watch = loaded;
    loaded.reset();
    // The test has just dropped its only owner; a strong reference held by the cache would keep
    // the map from expiring.
    EXPECT_TRUE(watch.expired());
    cards["GD01-002"] = cards["GD01-001"];
    auto reloaded = std::make_shared<const PackedCards>(PackedJsonMap::fromMap(cards));
    EXPECT_EQ(other.gdTextIndex(reloaded)->first, (QStringList {u"GD01-001"_s, u"GD01-002"_s}));

    // Maps of any other kind are walked on every call.
    const std::shared_ptr<const JsonMap> view = std::make_shared<const PackedMapView>(PackedJsonMap::fromMap(cards));
    // Both results live until the end of the statement, so different pointers prove two separate
    // walks.
    EXPECT_NE(clues.gdTextIndex(view), clues.gdTextIndex(view));
    EXPECT_EQ(clues.gdTextIndex(view)->first.size(), 2);
    // A null map gives an empty index, and the result pointer itself can still be dereferenced.
    EXPECT_TRUE(clues.gdTextIndex(std::shared_ptr<const JsonMap>())->first.isEmpty());
}

TEST(PackCluesJsonTest, RoundTripsAndReadsCacheForm)
{
    const PackClues clues = PackClues::parse(parse(R"({
        "schema": 3, "game": "dbzmasters",
        "clues": ["rar", "", "trt"],
        "years": {"S1": 2020, "S0": 2019},
        "totals": {"S1": 99},
        "rarities": ["SR", "R"],
        "aliases": {"X": ["Y", "Z"]},
        "cards": {"BT1-001": [["R", "n", "S1"]]}
    })"));
    const Json json = clues.toJson();
    // Comparing the text also fixes the order: S1 stays before S0 as in the pack. "trt" is at
    // index 2, giving 9, since the blank name before it keeps its place.
    EXPECT_EQ(json.dump(),
        R"({"schema":3,"columns":{"rar":7,"trt":9},"years":{"S1":2020,"S0":2019},"totals":{"S1":99},)"
        R"("rarities":["SR","R"],"aliases":{"X":["Y","Z"]},"homeGroups":{"BT1":"S1"}})");
    const PackClues back = PackClues::fromJson(json);
    EXPECT_EQ(back, clues);
    EXPECT_EQ(back.toJson(), json);
    // Card 042 was not in the pack; the answer comes from its prefix alone, so the cards are not
    // needed after parsing.
    EXPECT_EQ(back.homeGroupOf(u"BT1-042"_s), u"S1"_s);
    EXPECT_FALSE(back.homeGroupOf(u"BT2-001"_s));
    EXPECT_EQ(*back.columns().find(u"trt"_s), 9);

    EXPECT_EQ(PackClues::fromJson(parse("[1,2]")), PackClues());
    EXPECT_EQ(PackClues::fromJson(Json()), PackClues());

    // Here the column numbers are already row cells, so 7.5 becomes 7 with no further 7 added.
    // Mistyped entries are dropped one by one without losing their neighbours.
    const PackClues loose = PackClues::fromJson(parse(R"({
        "schema": "x", "columns": {"a": 7.5, "b": "8"}, "rarities": ["R", 3],
        "aliases": {"X": ["Y", 4], "W": 5}, "homeGroups": {"P": "S", "Q": 1}
    })"));
    EXPECT_EQ(loose.schema(), 1);
    EXPECT_EQ(loose.columns().size(), 1);
    EXPECT_EQ(*loose.columns().find(u"a"_s), 7);
    EXPECT_EQ(loose.rarities(), QStringList {u"R"_s});
    EXPECT_EQ(*loose.aliases().find(u"X"_s), QStringList {u"Y"_s});
    EXPECT_FALSE(loose.aliases().contains(u"W"_s));
    EXPECT_EQ(loose.homeGroups().size(), 1);
}

}  // namespace
}  // namespace tandrel
