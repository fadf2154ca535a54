/*
 * Checks the store's answers about single pack rows: finish refusals, printings that share an id,
 * comps, graded keys, card names behind product numbers, and pictures. The fixture builds small
 * packs from JSON and inserts them straight into a local store. Comps go in, and packs are
 * forgotten, through the test seam. A row's cells are label, name, set name, picture, price in
 * cents, row id and one more text, and the cases differ in just the cells under test.
 */
#include "app/packs/install/game_packs.h"

#include "app/binders/csv/lone_asks.h"
#include "app/market/prices/price_proto.h"
#include "tests/support/game_packs_test_seam.h"
#include "tests/support/test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Gives each test its own temporary folder and store, so that no pack or picture table carries
// over from one test to the next.
class PackPicturesTest : public ::testing::Test {
protected:
    // Builds the pack synchronously and puts its cards into the store, replacing those already
    // held under that name. A failed ASSERT here leaves only this helper, and the calling test
    // runs on.
    void put(const QString &pack, const char *text)
    {
        const QString path = dir.file(pack + u".src.json"_s);
        ASSERT_TRUE(test::writeAll(path, text));
        const LoneAsks asks;
        const BuildOutcome outcome = pack_build::buildGameSync(pack, path, std::nullopt, asks);
        ASSERT_TRUE(outcome.built) << outcome.error.toStdString();
        packs.packs.insert(pack, outcome.built->cards);
    }

    // Must stay declared before packs, whose initialiser reads dir.path(); members are initialised
    // in order of declaration.
    test::TempDir dir;
    GamePacks packs {{.gamesDir = dir.path()}};
};

TEST_F(PackPicturesTest, FinishRefusalOfARow)
{
    // Both rows sit under the same key, so set and number cannot separate them and the row id has
    // to pick the label.
    put(u"pokemon"_s, R"({"cards": {
        "base1-4": [["Base", "Charizard", "Base", "p1", 100, "ptcg:1", ""],
                    ["Base · Holofoil", "Charizard", "Base", "p2", 900, "ptcg:2", ""]]}})");
    struct Case {
        const char *name;
        QString finish, rowId;
        bool refused;
    } cases[] = {
        {"nonfoil is never refused", u"nonfoil"_s, u"ptcg:1"_s, false},
        {"empty row id", u"foil"_s, u""_s, false},
        {"a label of one part refuses foil", u"foil"_s, u"ptcg:1"_s, true},
        {"a Holofoil label keeps foil", u"foil"_s, u"ptcg:2"_s, false},
        {"a row id no pack carries", u"foil"_s, u"ptcg:9"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(packs.finishRefusesRow(u"4"_s, c.finish, u"pokemon"_s, c.rowId, u"base1"_s, u""_s), c.refused);
    }
}

TEST_F(PackPicturesTest, PrintingsUnderOneIdAndTheirComps)
{
    // ygo:two lies under two set codes, while ygo:one has two rows under one key that differ only
    // by label. ygo:mark lies under LOB-EN001 and LOB-001, which read as the same set and number,
    // so only the reprint mark separates its printings.
    put(u"yugioh"_s, R"({"cards": {
        "LOB-EN001": [["", "Dragon", "Legend", "https://x/product/10_a.jpg", 100, "ygo:two", ""],
                      ["", "Mark", "Legend", "https://x/product/30_a.jpg", 100, "ygo:mark", ""]],
        "SDK-EN001": [["", "Dragon", "Kaiba", "https://x/product/11_a.jpg", 200, "ygo:two", ""]],
        "LOB-001": [["", "Mark", "Legend", "https://x/product/31_a.jpg", 100, "ygo:mark", ""]],
        "MRD-EN002": [["", "One", "Metal", "https://x/product/20_a.jpg", 100, "ygo:one", ""],
                      ["Rare", "One", "Metal", "https://x/product/20_a.jpg", 150, "ygo:one", ""]]}})");
    // The id sits under two sets, as ygo:two does, so the false expected for it comes from the
    // game check and not from the data.
    put(u"pokemon"_s, R"({"cards": {
        "base1-4": [["Base", "A", "Base", "p", 1, "ptcg:two", ""]],
        "base2-4": [["Jungle", "A", "Jungle", "p", 1, "ptcg:two", ""]]}})");
    GamePacksTestSeam::comps(packs).insert(u"yugioh"_s, PackedJsonMap::fromMap(Json::parse(R"({
        "ygo:two": {"mk": 100, "l": 90}, "ygo:one": {"mk": 50}, "ygo:odd": 7})")));

    struct Case {
        const char *name;
        QString game, rowId;
        bool several;
    } cases[] = {
        {"two set codes", u"yugioh"_s, u"ygo:two"_s, true},
        {"one printing with two labels", u"yugioh"_s, u"ygo:one"_s, false},
        {"same set and number, one with a reprint mark", u"yugioh"_s, u"ygo:mark"_s, true},
        {"unknown id", u"yugioh"_s, u"ygo:none"_s, false},
        {"other games never", u"pokemon"_s, u"ptcg:two"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(packs.idNamesSeveralPrintings(c.game, c.rowId), c.several);
    }

    EXPECT_FALSE(packs.compsFor(u"yugioh"_s, u"ygo:two"_s)) << "an id of two printings has no comps";
    // Stops the test before the next line reads through an empty optional.
    ASSERT_TRUE(packs.compsFor(u"yugioh"_s, u"ygo:one"_s));
    EXPECT_EQ((*packs.compsFor(u"yugioh"_s, u"ygo:one"_s))["mk"], 50);
    EXPECT_FALSE(packs.compsFor(u"yugioh"_s, u"ygo:odd"_s)) << "an entry that is not an object";
    EXPECT_FALSE(packs.compsFor(u"yugioh"_s, u"ygo:absent"_s));
    EXPECT_FALSE(packs.compsFor(u"pokemon"_s, u"ptcg:two"_s)) << "a pack without comps";

    // Each printing of ygo:two files its graded prices under its own product number; the bare id is shared.
    EXPECT_TRUE(packs.pcKeyShared(u"yugioh"_s, u"ygo:two"_s, u"ygo:two"_s));
    // Only the row with product 10 yields this key, and one row cannot make two printings.
    EXPECT_FALSE(packs.pcKeyShared(u"yugioh"_s, u"ygo:two"_s, u"ygo:two|10"_s));
    // Both rows yield the bare key, but they have the same identity, so the key is not shared.
    EXPECT_FALSE(packs.pcKeyShared(u"yugioh"_s, u"ygo:one"_s, u"ygo:one"_s));
    // Through the graded-key test the shared bare key drops out and the product key stays.
    const auto shared = [this](const QString &key) { return packs.pcKeyShared(u"yugioh"_s, u"ygo:two"_s, key); };
    EXPECT_EQ(price_proto::protoGradedKeys(
                  u"yugioh"_s, u"ygo:two"_s, u"nonfoil"_s, u"https://x/product/10_a.jpg"_s, u"Legend"_s, shared),
        QStringList {u"ygo:two|10"_s});
}

TEST_F(PackPicturesTest, CardNamesOfAProductNumber)
{
    // Three rows carry product 500 under two distinct names once case and spaces are levelled. The
    // fourth has letters where the number belongs, and the fifth has a number where the name
    // belongs.
    put(u"onepiece"_s, R"({"cards": {
        "OP01-001": [["", "Luffy", "S", "https://x/product/500_a.jpg", 1, "op:1", ""],
                     ["", " luffy ", "S", "https://x/product/500_b.jpg", 1, "op:2", ""],
                     ["", "Zoro", "S", "https://x/product/500_c.jpg", 1, "op:3", ""],
                     ["", "Nami", "S", "https://x/product/abc_d.jpg", 1, "op:4", ""],
                     ["", 7, "S", "https://x/product/600_e.jpg", 1, "op:5", ""]]}})");
    // The group accepts letters too, so "abc" matches and is dropped only when it fails to convert
    // to a number.
    static const QRegularExpression pattern(u"/product/(\\w+)_"_s);
    const auto names = packs.pictureProductNames(u"onepiece"_s, 500, pattern);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (QSet<QString> {u"luffy"_s, u"zoro"_s}));
    EXPECT_FALSE(packs.pictureProductNames(u"onepiece"_s, 600, pattern)) << "a name that is not text";
    EXPECT_FALSE(packs.pictureProductNames(u"onepiece"_s, 1, pattern));
    // The same number is known in the onepiece pack, but only the packs of the game asked for are
    // searched.
    EXPECT_FALSE(packs.pictureProductNames(u"gundam"_s, 500, pattern)) << "not loaded";

    // Forgetting the pack drops its table; the next load builds a new one.
    GamePacksTestSeam::forget(packs, u"onepiece"_s);
    // With the pack gone the answer is empty, although the table built above held two names for
    // 500.
    EXPECT_FALSE(packs.pictureProductNames(u"onepiece"_s, 500, pattern));
    put(u"onepiece"_s,
        R"({"cards": {"OP01-001": [["", "Sanji", "S", "https://x/product/500_a.jpg", 1, "op:1", ""]]}})");
    // A table left from the first load would still answer luffy and zoro here.
    EXPECT_EQ(packs.pictureProductNames(u"onepiece"_s, 500, pattern), (QSet<QString> {u"sanji"_s}));
}

TEST_F(PackPicturesTest, LivePictureOfAPrinting)
{
    // op:same needs no key because its rows share one picture. op:diff has three pictures over two
    // keys, so it reaches the key and label steps. op:case and op:nopic each have a second row
    // under another set with a different picture, which keeps the first step from answering for
    // them.
    put(u"onepiece"_s, R"({"cards": {
        "OP01-001": [["", "A", "S", "pic-same", 1, "op:same", ""], ["Parallel", "A", "S", "pic-same", 2, "op:same", ""],
                     ["", "A", "S", "pic-1", 1, "op:diff", ""], ["Parallel", "A", "S", "pic-1p", 2, "op:diff", ""],
                     ["", "A", "S", 5, 1, "op:nopic", ""]],
        "OP02-001": [["", "A", "S", "pic-2", 3, "op:diff", ""]],
        "OP03-001a": [["", "A", "S", "pic-3a", 1, "op:case", ""]],
        "OP04-001": [["", "A", "S", "pic-4", 1, "op:case", ""]],
        "OP05-001": [["", "A", "S", "x", 1, "op:nopic", ""]]}})");
    // The label "Gold" is on no row. It shows where the label is ignored, as with one shared
    // picture or a single keyed row, and where it decides, as with two keyed rows.
    struct Case {
        const char *name;
        QString rowId, set, cn, label;
        std::optional<QString> picture;
    } cases[] = {
        {"empty row id", u""_s, u"OP01"_s, u"001"_s, u""_s, std::nullopt},
        {"one picture for all: no key needed", u"op:same"_s, u""_s, u""_s, u"Gold"_s, u"pic-same"_s},
        {"several pictures, no set and number", u"op:diff"_s, u""_s, u""_s, u""_s, std::nullopt},
        {"one row of the key, set in lower case", u"op:diff"_s, u"op02"_s, u"001"_s, u"Gold"_s, u"pic-2"_s},
        {"two rows of the key, empty label: an empty cell is not Standard", u"op:diff"_s, u"OP01"_s, u"001"_s, u""_s,
            std::nullopt},
        {"two rows of the key: by label", u"op:diff"_s, u"OP01"_s, u"001"_s, u"Parallel"_s, u"pic-1p"_s},
        {"two rows of the key, unknown label", u"op:diff"_s, u"OP01"_s, u"001"_s, u"Gold"_s, std::nullopt},
        {"number compared exactly", u"op:case"_s, u"OP03"_s, u"001A"_s, u""_s, std::nullopt},
        {"number matching exactly", u"op:case"_s, u"OP03"_s, u"001a"_s, u""_s, u"pic-3a"_s},
        {"the keyed row has no picture", u"op:nopic"_s, u"OP01"_s, u"001"_s, u""_s, std::nullopt},
        {"no such id", u"op:none"_s, u"OP01"_s, u"001"_s, u""_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The mark is empty in each case, so rows are matched by set and number alone.
        EXPECT_EQ(packs.livePictureOf(c.cn, u"onepiece"_s, c.rowId, u""_s, c.set, c.label), c.picture);
    }
}

TEST_F(PackPicturesTest, AnEmptyFirstCellIsNotStandard)
{
    // Without a key row the label step looks at all rows of the key; an empty first cell is not "Standard".
    put(u"onepiece"_s, R"({"cards": {
        "OP01-001": [["", "A", "S", "p1", 1, "op:x", ""], ["", "A", "S", "p2", 2, "op:x", ""],
                     ["Standard", "A", "S", "p3", 3, "op:x", ""]]}})");
    // Three rows share the key, so the single-row step cannot answer. The empty label becomes
    // "Standard" and matches only p3. If empty cells counted as "Standard", three rows would match
    // and there would be no picture.
    EXPECT_EQ(packs.livePictureOf(u"001"_s, u"onepiece"_s, u"op:x"_s, u""_s, u"OP01"_s, u""_s), u"p3"_s);
}

}  // namespace
}  // namespace tandrel
