/*
 * Checks the sealed catalogue and the text side of the scan on plain strings and JSON, with no
 * camera or picture involved. Scanned texts are first turned into barcode keys. Documents are then
 * adopted or refused, and the rows, prices and marks that survive are read back through lookup.
 * The last tests cover the wording about covered games and the verdict on one frame's texts, which
 * relies on both the key rules and an adopted catalogue.
 */
#include "app/search/sealed_packs.h"
#include "app/search/sealed_scan_screen.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

TEST(SealedBarcodeKey, ScannedTextsFindTheirCatalogueKey)
{
    // The spaced text holds 12 digits, so it gains a leading 0 and meets the unspaced one at
    // 0012345678905. Of the two 14-digit codes, the one led by 0 is cut to 13 and the one led by 1
    // keeps all 14. Eight digits give no key.
    struct Case {
        QString scanned;
        std::optional<QString> key;
    } cases[] = {
        {u"012345678905"_s, u"0012345678905"_s},
        {u"0 12345 67890 5"_s, u"0012345678905"_s},
        {u"04006381333931"_s, u"4006381333931"_s},
        {u"14006381333938"_s, u"14006381333938"_s},
        {u"12345670"_s, std::nullopt},
        {u"EAN 4006381333931 check"_s, u"4006381333931"_s},
        {u""_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scanned.toStdString());
        EXPECT_EQ(sealed_packs::sealedBarcodeKey(c.scanned), c.key);
    }
}

// GoogleTest builds a new fixture for each test, so a document adopted in one test cannot show up
// in another. The catalogue is the fixture's own object, not the shared one of instance().
class SealedPacksTest : public ::testing::Test {
protected:
    void SetUp() override { packs.resetForTest(); }
    SealedPacks packs;
};

TEST_F(SealedPacksTest, SchemaDecidesWhetherTheDocumentIsRead)
{
    const Json sealed = Json::parse(R"({"4006381333931": [["mtg", "Box", "NEO", 100]]})");
    // A missing or null schema is accepted, as are the numbers 1 and 1.5; the number 2 and the
    // text "1" are refused, so the type counts as well as the value.
    struct Case {
        Json schema;  // discarded: leave the member out
        bool usable;
    } cases[] = {
        {Json(Json::value_t::discarded), true},
        {1, true},
        {1.5, true},
        {nullptr, true},
        {2, false},
        {"1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.schema.dump());
        // nlohmann reads a braced list as an object when each element is a pair led by a string,
        // so this gives {"sealed": {...}} and not an array.
        Json doc = {{"sealed", sealed}};
        if (!c.schema.is_discarded()) {
            doc["schema"] = c.schema;
        }
        EXPECT_EQ(SealedPacks::usable(doc), c.usable);
    }
    // A product document needs an object at its root: an array there is refused, and so is an
    // empty array under "sealed".
    EXPECT_FALSE(SealedPacks::usable(Json::parse(R"({"sealed": []})")));
    EXPECT_FALSE(SealedPacks::usable(Json::parse(R"([1])")));
}

TEST_F(SealedPacksTest, RowsPricesAndPcPricedMarks)
{
    // Three of the seven rows under 4006381333931 are kept. The empty name, the row of three
    // items, the numeric game and the bare string are dropped, while a price of 0 or the text "12"
    // costs a row only its price. The key "1234" is not stored, and the stray 5 in pc_priced does
    // not spoil the document.
    const Json doc
        = Json::parse(R"({"version": 3.9, "asof": 1765700000, "pc_priced": ["4006381333931|mtg|b box|NEO", 5],
        "sealed": {
          "4006381333931": [["mtg", "b box", "NEO", 1299.9], ["mtg", "A box", "NEO", 0], ["mtg", "c box", "", "12"],
                            ["mtg", "", "NEO", 5], ["mtg", "short", "NEO"], [1, "x", "y", 5], "row"],
          "00012345678905": [["pokemon", "Tin", "SV", 0.5]],
          "1234": [["mtg", "bad key", "X", 1]]
        }})");
    ASSERT_TRUE(packs.adopt(doc));
    // "00012345678905" is stored, but a scan of it is shortened to 13 digits and so never finds it.
    EXPECT_EQ(packs.keyCount(), 2);
    EXPECT_TRUE(packs.lookup(u"00012345678905"_s).isEmpty());
    // Fractions are cut, not rounded: version 3.9 becomes 3, and the price 1299.9 becomes 1299
    // below.
    EXPECT_EQ(packs.version(), 3);
    EXPECT_EQ(packs.asOf(), 1765700000);
    const auto products = packs.lookup(u"4006381333931"_s);
    ASSERT_EQ(products.size(), 3);
    // Sorted by name compared in lower case.
    EXPECT_EQ(products[0], (SealedProduct {u"mtg"_s, u"A box"_s, u"NEO"_s, std::nullopt, false}));
    // A pc_priced entry joins barcode, game, name and set with "|", so it marks this one row and
    // not its neighbours under the same barcode.
    EXPECT_EQ(products[1], (SealedProduct {u"mtg"_s, u"b box"_s, u"NEO"_s, 1299, true}));
    EXPECT_EQ(products[2], (SealedProduct {u"mtg"_s, u"c box"_s, u""_s, std::nullopt, false}));
    EXPECT_EQ(products[1].toString(), u"SealedProduct(mtg, b box, NEO, 1299)"_s);
}

TEST_F(SealedPacksTest, ARefusedDocumentKeepsTheCatalogueAndListenersHearOnlyAdopts)
{
    int told = 0;
    packs.addListener([&] { ++told; });
    ASSERT_TRUE(packs.adopt(Json::parse(R"({"sealed": {"4006381333931": [["mtg", "Box", "NEO", 100]]}})")));
    // The only row has an empty name, so nothing would be kept and the document is refused. The
    // count of 1 and the single row below show that neither the listeners nor the catalogue
    // noticed.
    EXPECT_FALSE(packs.adopt(Json::parse(R"({"sealed": {"4006381333931": [["mtg", "", "NEO", 100]]}})")));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(packs.ready());
    EXPECT_EQ(packs.rowCount(), 1);
    EXPECT_EQ(packs.games(), QStringList {u"mtg"_s});
}

TEST(SealedTexts, TheCoveredGamesInTableOrderAndTheHelpLine)
{
    // The ids are given out of table order on purpose: pokemon comes before mtg, yet Magic is
    // named first. Ids outside the table appear as they are, sorted among themselves, so aaa
    // precedes zzz after Lorcana.
    const struct {
        QStringList games;
        QString sentence;
    } cases[] = {
        {{}, u""_s},
        {{u"pokemon"_s}, u"Pokémon"_s},
        {{u"pokemon"_s, u"mtg"_s}, u"Magic and Pokémon"_s},
        {{u"pokemon"_s, u"mtg"_s, u"zzz"_s}, u"Magic, Pokémon and zzz"_s},
        {{u"zzz"_s, u"aaa"_s, u"lorcana"_s}, u"Lorcana, aaa and zzz"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sealed_scan_screen::sealedCoveredGamesSentence(c.games), c.sentence)
            << c.games.join(u',').toStdString();
    }
    EXPECT_EQ(sealed_scan_screen::sealedSupportBlurb({}), u"No sealed boxes on file yet."_s);
    EXPECT_EQ(sealed_scan_screen::sealedSupportBlurb({u"mtg"_s}),
        u"Supports: Magic. Japanese soon. Not all sealed products are supported yet."_s);
}

TEST_F(SealedPacksTest, OneFramesTextsGiveItsVerdict)
{
    // Tin stands first in the document but Elite Trainer Box comes first in the collision case,
    // because the catalogue sorts a key's products by name.
    ASSERT_TRUE(packs.adopt(Json::parse(R"({"sealed": {
        "4006381333931": [["mtg", "Play Booster Box", "DSK", 14999]],
        "0012345678905": [["pokemon", "Tin", "SV", 0], ["pokemon", "Elite Trainer Box", "SV", 4999]]}})")));
    using K = SealedFrameKind;
    // Distinct keys and keyless texts are added up: a known code beside "12345670" makes 1 + 1 = 2
    // and so tooMany. The padded and the plain reading of one code share a key and count once,
    // which leaves a hit.
    const struct {
        const char *name;
        QStringList texts;
        K kind;
        std::optional<QString> key;
        QStringList names;  // the products' names, in catalogue order
    } cases[] = {
        {"no text", {}, K::none, std::nullopt, {}},
        {"only empty texts", {u""_s, u""_s}, K::none, std::nullopt, {}},
        {"two different codes", {u"4006381333931"_s, u"012345678905"_s}, K::tooMany, std::nullopt, {}},
        {"a known code and an unreadable one", {u"4006381333931"_s, u"12345670"_s}, K::tooMany, std::nullopt, {}},
        {"two unkeyable codes", {u"12345670"_s, u"hello"_s}, K::tooMany, std::nullopt, {}},
        {"an 8-digit code", {u"12345670"_s}, K::miss, std::nullopt, {}},
        {"an unknown 13-digit code", {u"5901234123457"_s}, K::miss, u"5901234123457"_s, {}},
        {"one product", {u"4006381333931"_s}, K::hit, u"4006381333931"_s, {u"Play Booster Box"_s}},
        {"one code read twice, once padded", {u"04006381333931"_s, u"4006381333931"_s, u""_s}, K::hit,
            u"4006381333931"_s, {u"Play Booster Box"_s}},
        {"a UPC-A code of two products", {u"012345678905"_s}, K::collision, u"0012345678905"_s,
            {u"Elite Trainer Box"_s, u"Tin"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SealedFrameVerdict verdict = sealed_scan_screen::sealedFrameVerdict(c.texts, packs);
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_EQ(verdict.key, c.key);
        QStringList names;
        for (const SealedProduct &p : verdict.products)
            names << p.name;
        EXPECT_EQ(names, c.names);
    }
}

}  // namespace
}  // namespace tandrel
