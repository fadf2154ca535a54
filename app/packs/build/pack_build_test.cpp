/*
 * Checks the route from a pack file on disk to a built record, on to its cache file and back. The
 * key tests call the hash, stamp, key and path functions directly and compare the results with
 * literal texts. The run tests share a fixture that writes a small pack into a temporary
 * directory; they build from that pack, or from a text written over it, and compare the record
 * with values worked out by hand. The cache tests write a record or a hand-made header and reopen
 * it under the same key, since a file must not open under another one.
 */
#include "app/packs/build/pack_build.h"

#include "app/model/json/pack_cache.h"

#include "tests/support/test_support.h"

#include <QFile>

#include <array>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using namespace pack_build;

TEST(PackBuildKeyTest, FnvMatchesTheKnownValues)
{
    // With no bytes there is no mixing step, so the empty text gives the hash's starting value
    // itself.
    EXPECT_EQ(fnv(QString()), u"811c9dc5"_s);
    EXPECT_EQ(fnv(u"a"_s), u"e40c292c"_s);
    EXPECT_EQ(fnv(u"foobar"_s), u"bf9cf968"_s);
    EXPECT_EQ(fnv(u"é"_s).size(), 8);  // hashed as UTF-8, always 8 digits
}

TEST(PackBuildKeyTest, FileStampsAndKeyFields)
{
    test::TempDir dir;
    const QString pack = dir.file(u"pokemon.json"_s);
    ASSERT_TRUE(test::writeAll(pack, "{\"cards\":{}}"));
    EXPECT_EQ(fileStamp(std::nullopt), u"-"_s);
    EXPECT_EQ(fileStamp(dir.file(u"missing.json"_s)), u"-"_s);
    const QString stamp = fileStamp(pack);
    // The text written above is 12 bytes long. The part after the "@" is the file's modification
    // time, which differs from run to run, so the prefix alone is compared.
    EXPECT_TRUE(stamp.startsWith(u"12@"_s)) << stamp.toStdString();

    const QString floors = floorsStamp(u"pokemon"_s, Json::object());
    // Splitting on "|" gives back the fields because no field holds that character. With no sheet
    // file the fifth field is "-", and the sixth, the build stamp, is left unchecked.
    const QStringList key = packCacheKey(u"pokemon"_s, pack, std::nullopt, floors).split(u'|');
    ASSERT_EQ(key.size(), 7);
    EXPECT_EQ(key.mid(0, 5), (QStringList {u"f1"_s, u"s2"_s, u"pokemon"_s, stamp, u"-"_s}));
    EXPECT_EQ(key[6], floors);
    EXPECT_EQ(
        cachePathFor(dir.path(), u"pokemon"_s, u"k"_s), dir.path() + u"/mapped/pokemon."_s + fnv(u"k"_s) + u".tdpk"_s);
}

TEST(PackBuildKeyTest, FloorsStampSeesOnlyTheGamesIdPacks)
{
    // Two tables name packs of two games, and "pruned" is no object. For "pokemon" the id packs
    // are "pokemon" and "pokemonjp", so the "onepiece" entry has to vanish from the hashed text
    // while "pruned" stays in it as null.
    const Json base = Json::parse(R"({"bundled": {"pokemon": {"a": 1}, "onepiece": {"b": 2}},
                                      "device": {"pokemonjp": {"c": 3}}, "pruned": null})");
    // The stamp hashes {"bundled": {...}, "device": {...}, "pruned": null} restricted to the id packs.
    EXPECT_EQ(floorsStamp(u"pokemon"_s, base),
        fnv(uR"({"bundled":{"pokemon":{"a":1}},"device":{"pokemonjp":{"c":3}},"pruned":null})"_s));

    struct Case {
        const char *name;
        const char *change;  // merged over base
        bool pokemonChanges;
    } cases[] = {
        {"other game's floor", R"({"bundled": {"onepiece": {"b": 5}}})", false},
        {"own floor", R"({"bundled": {"pokemon": {"a": 2}}})", true},
        {"companion floor", R"({"device": {"pokemonjp": {"c": 4}}})", true},
        {"null entry", R"({"device": {"pokemonjp": null}})", true},
    };
    for (const auto &c : cases) {
        Json changed = base;
        // A merge patch goes down into nested objects, so a case changes the one entry it names
        // and keeps its siblings. A null in a patch deletes the member: the "null entry" case
        // removes "pokemonjp" from "device", and the stamp has to notice that it is gone.
        changed.merge_patch(Json::parse(c.change));
        EXPECT_EQ(floorsStamp(u"pokemon"_s, changed) != floorsStamp(u"pokemon"_s, base), c.pokemonChanges) << c.name;
    }
}

// --- the build and its cache file ---

const char *kPack = R"({"version": 7, "schema": 1, "estimated": ["A/1|Standard"],
  "cards": {
    "A/1": [["", "One", "Alpha", "i1", 100, "id-1", "Ann"], ["Holo", "One", "Alpha", "i1h", 500, "id-1h", "Ann"]],
    "A/2": [["", "Two", "Alpha", "i2", 50, "id-2", "Bo"], ["", "Two", "Alpha", "i2b", 50, "id-2", "Bo"]],
    "B/1": [["", "Three", "Beta", "i3", null, "", "Cy"], ["short"]],
    "B/2": "not rows"
  }})";

// The pack is written anew before each test, so a test may overwrite it freely. The sheet file
// does not exist until a test writes it, and `asks` starts with nothing learned.
class PackBuildRunTest : public ::testing::Test {
protected:
    QString pack() const { return dir.file(u"pokemon.json"_s); }
    QString sheet() const { return dir.file(u"pokemon.prices.json"_s); }
    void SetUp() override { ASSERT_TRUE(test::writeAll(pack(), kPack)); }
    test::TempDir dir;
    LoneAsks asks;
};

TEST_F(PackBuildRunTest, OneWalkGathersRowsSetsIdsAndRest)
{
    const BuildOutcome outcome = buildGameSync(u"pokemon"_s, pack(), std::nullopt, asks);
    ASSERT_TRUE(outcome.built) << outcome.error.toStdString();
    const BuiltGamePack &b = *outcome.built;
    // A/1, A/2 and B/1 bring two rows each, the one-cell row ["short"] included; B/2 holds a text
    // instead of rows and adds none.
    EXPECT_EQ(b.rowCount, 6);
    EXPECT_EQ(b.setNames, (QStringList {u"Alpha"_s, u"Beta"_s}));
    // B/2 still counts as a key although its value is not a list of rows.
    EXPECT_EQ(b.cards.length(), 4);
    ASSERT_TRUE(b.cards.ids());
    EXPECT_EQ((*b.cards.ids())[u"id-2"_s], Json::parse(R"(["A/2"])"));  // two rows, one key: listed once
    EXPECT_FALSE(b.cards.ids()->containsKey(u""_s));  // an empty id is left out
    // The ids left are id-1, id-1h and id-2.
    EXPECT_EQ(b.cards.ids()->length(), 3);
    EXPECT_FALSE(b.rest.contains("cards"));
    EXPECT_EQ(b.rest["version"], 7);
    EXPECT_EQ(b.pokemonCodes, std::optional<QStringList>(QStringList {}));  // "A", "B": no Pokémon set codes
    EXPECT_FALSE(b.sheet);
    EXPECT_EQ(b.refused, 0);
}

TEST_F(PackBuildRunTest, OnlyAWholeCentsPriceCanBeRefusedAsALoneAsk)
{
    // The device floor learns a lone ask of 100 cents for row id-1.
    asks.noteComps(u"pokemon"_s, PackedJsonMap::fromMap(Json::parse(R"({"id-1": {"l": 100, "m": 100, "h": 100}})")),
        std::nullopt, PackedJsonMap::empty());
    // The price is pasted into the row as raw JSON, so the cases cover numbers as the parser
    // delivers them. Values too large for a signed 64-bit integer, such as 2^63, must neither wrap
    // nor fail the build, and a quoted "100" is a text, not a price.
    const struct {
        const char *price;
        qint64 refused;
    } cases[] = {
        {"100", 1},
        {"100.5", 1},  // cut to 100
        {"1e+300", 0},
        {"-1e+300", 0},
        {"\"100\"", 0},
        {"9223372036854775808", 0},  // 2^63
        {"9007199254740993", 0},  // 2^53 + 1
        {"-0.0", 0},
        {"12.5", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.price);
        const std::string text
            = std::string(R"({"cards": {"A/1": [["", "One", "Alpha", "i1", )") + c.price + R"(, "id-1", "Ann"]]}})";
        ASSERT_TRUE(test::writeAll(pack(), QByteArray::fromStdString(text)));
        const BuildOutcome outcome = buildGameSync(u"pokemon"_s, pack(), std::nullopt, asks);
        ASSERT_TRUE(outcome.built) << outcome.error.toStdString();
        EXPECT_EQ(outcome.built->refused, c.refused);
    }
}

TEST_F(PackBuildRunTest, CardsThatAreNotAnObjectBuildAnEmptyPack)
{
    // A list, a null and a missing member all mean that there are no cards, which is an empty pack
    // and not a failed build.
    for (const char *text : {R"({"cards": [1, 2]})", R"({"cards": null, "version": 1})", R"({})"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(test::writeAll(pack(), text));
        const BuildOutcome outcome = buildGameSync(u"onepiece"_s, pack(), std::nullopt, asks);
        ASSERT_TRUE(outcome.built);
        EXPECT_EQ(outcome.built->cards.length(), 0);
        EXPECT_EQ(outcome.built->rowCount, 0);
    }
}

TEST_F(PackBuildRunTest, PackThatIsNotAJsonObjectFailsTheBuild)
{
    // The first and the last text do not parse, the last because it breaks off inside a list. The
    // middle one is valid JSON but a list at the top, and it has to fail as well.
    for (const char *text : {"not json", "[1, 2]", R"({"cards": {"A/1": [)"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(test::writeAll(pack(), text));
        const BuildOutcome outcome = buildGameSync(u"pokemon"_s, pack(), std::nullopt, asks);
        EXPECT_FALSE(outcome.built);
        EXPECT_FALSE(outcome.error.isEmpty());
    }
    EXPECT_FALSE(buildGameSync(u"pokemon"_s, dir.file(u"missing.json"_s), std::nullopt, asks).built);
}

TEST_F(PackBuildRunTest, SheetPricesTheRowsOrReportsWhyNot)
{
    ASSERT_TRUE(test::writeAll(sheet(), R"({"version": 4, "asof": 99, "prices": {"id-1": 120, "id-2": "n/a"},
        "comps": {"id-1": {"mk": 1, "l": 2, "m": 3, "h": 4}}, "estimated": [], "pc_priced": ["A/1||id-1", "A/2||id-2"]})"));
    BuildOutcome outcome = buildGameSync(u"pokemon"_s, pack(), sheet(), asks);
    ASSERT_TRUE(outcome.built);
    ASSERT_TRUE(outcome.built->sheet);
    const BuiltSheet &s = *outcome.built->sheet;
    EXPECT_EQ(s.version, 4);
    EXPECT_EQ(s.asof, 99);
    // One change is counted: id-1 goes from 100 to 120 in cell 4 of its row, while both id-2 rows
    // keep their baked 50.
    EXPECT_EQ(s.hits, 1);  // the text price is not a price
    EXPECT_EQ(outcome.built->cards[u"A/1"_s][0][4], 120);
    EXPECT_EQ(outcome.built->cards[u"A/2"_s][0][4], 50);
    EXPECT_EQ(s.comps.length(), 1);
    // The price table is kept as the sheet gave it, so the unusable text entry for id-2 still
    // counts here.
    EXPECT_EQ(s.prices.length(), 2);
    // An empty list in the sheet gives a set that is present but empty, which differs from the
    // unset optional of a sheet without the member.
    EXPECT_EQ(s.estimated, std::optional<QSet<QString>>(QSet<QString> {}));
    EXPECT_EQ(s.pcPriced, (QSet<QString> {u"A/1||id-1"_s, u"A/2||id-2"_s}));

    // The sheet now breaks off in the middle of its JSON. The build must still succeed and pass
    // the reason on in sheetError.
    ASSERT_TRUE(test::writeAll(sheet(), "{\"prices\": "));
    outcome = buildGameSync(u"pokemon"_s, pack(), sheet(), asks);
    ASSERT_TRUE(outcome.built);
    EXPECT_FALSE(outcome.built->sheet);
    ASSERT_TRUE(outcome.built->sheetError);
    EXPECT_FALSE(outcome.built->sheetError->isEmpty());
    EXPECT_EQ(outcome.built->cards[u"A/1"_s][0][4], 100);  // baked prices stand
}

TEST_F(PackBuildRunTest, CacheFileRoundTripsTheRecord)
{
    ASSERT_TRUE(test::writeAll(sheet(), R"({"version": 4, "prices": {"id-1": 120}, "comps": {"id-1": {"l": 1}},
        "pc_priced": ["A/1||id-1"]})"));
    // Both forms are written, since a record without a sheet must not come back with an empty one.
    for (const bool withSheet : {false, true}) {
        SCOPED_TRACE(withSheet);
        const auto sheetFile = withSheet ? std::optional<QString>(sheet()) : std::nullopt;
        const BuildOutcome outcome = buildGameSync(u"pokemon"_s, pack(), sheetFile, asks);
        ASSERT_TRUE(outcome.built);
        const QString path = dir.file(withSheet ? u"mapped/with.tdpk"_s : u"mapped/without.tdpk"_s);
        QString error;
        ASSERT_TRUE(writeBuiltCache(path, u"key-1"_s, *outcome.built, &error)) << error.toStdString();
        EXPECT_FALSE(openBuiltCache(path, u"key-2"_s));  // another key is a stale file
        const auto back = openBuiltCache(path, u"key-1"_s);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->cards.keys(), outcome.built->cards.keys());
        for (const QString &key : back->cards.keys()) {
            EXPECT_EQ(back->cards[key], outcome.built->cards[key]);
        }
        ASSERT_TRUE(back->cards.ids());
        EXPECT_EQ(back->cards.ids()->length(), 3);
        EXPECT_EQ(back->rest, outcome.built->rest);
        EXPECT_EQ(back->rowCount, 6);
        EXPECT_EQ(back->setNames, outcome.built->setNames);
        EXPECT_EQ(back->sheet.has_value(), withSheet);
        if (withSheet) {
            EXPECT_EQ(back->sheet->version, 4);
            EXPECT_EQ(back->sheet->comps.length(), 1);
            EXPECT_EQ(back->sheet->prices.length(), 1);
            EXPECT_EQ(back->sheet->pcPriced, outcome.built->sheet->pcPriced);
            // This sheet has no "estimated" list, and the cache must keep that apart from an empty
            // one.
            EXPECT_FALSE(back->sheet->estimated);
        }
    }
}

TEST_F(PackBuildRunTest, HeaderOfTheWrongShapeReadsAsDefaults)
{
    const std::array<PackedJsonMap, 4> maps {
        PackedJsonMap::empty(), PackedJsonMap::empty(), PackedJsonMap::empty(), PackedJsonMap::empty()};
    // Apart from the key, each member has a wrong or partly wrong type. The text "3" gives 0 and
    // is not parsed, 2.7 is cut to 2, and the list of set names keeps "S" and drops 4.
    const Json header = Json::parse(R"({"key": "k", "rest": [1], "disabled": "x", "refused": "3", "rowCount": 2.7,
        "setNames": ["S", 4], "pokemonCodes": "SVI", "sheet": 5, "sheetError": 1})");
    const QString path = dir.file(u"odd.tdpk"_s);
    // The header goes through the lower-level writer because writeBuiltCache would produce
    // well-formed members. Its key is "k", so the file opens and the defaults can be seen.
    ASSERT_TRUE(pack_cache::writePackCache(path, maps, header));
    const auto back = openBuiltCache(path, u"k"_s);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->refused, 0);
    EXPECT_EQ(back->rowCount, 2);
    EXPECT_EQ(back->rest, Json::object());
    EXPECT_EQ(back->setNames, QStringList {u"S"_s});
    EXPECT_TRUE(back->disabledLanes.isEmpty());
    EXPECT_FALSE(back->pokemonCodes);
    EXPECT_FALSE(back->sheet);
    EXPECT_FALSE(back->sheetError);
}

TEST_F(PackBuildRunTest, DamagedCacheFilesDoNotOpen)
{
    const BuildOutcome outcome = buildGameSync(u"pokemon"_s, pack(), std::nullopt, asks);
    ASSERT_TRUE(outcome.built);
    const QString path = dir.file(u"c.tdpk"_s);
    ASSERT_TRUE(writeBuiltCache(path, u"k"_s, *outcome.built));
    const QByteArray whole = test::readAll(path);
    // Every case is opened with the right key, so the damage alone can turn it away. "huge
    // section" puts 0x7f into the eight bytes from offset 24; as they are all alike, the number is
    // enormous in either byte order.
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", whole.left(whole.size() / 2)},
        {"empty", QByteArray()},
        {"bad magic", QByteArray("XXXX") + whole.mid(4)},
        {"huge section", whole.left(24) + QByteArray(8, '\x7f') + whole.mid(32)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString damaged = dir.file(QString::fromLatin1(c.name) + u".tdpk"_s);
        ASSERT_TRUE(test::writeAll(damaged, c.bytes));
        EXPECT_FALSE(openBuiltCache(damaged, u"k"_s));
    }
}

}  // namespace
}  // namespace tandrel
