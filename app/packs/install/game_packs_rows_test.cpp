/*
 * Checks how a pack row is found by its id and how its price and price-guide flag follow from it.
 * Small packs are written as JSON, built by the real pack builder and put straight into a
 * GamePacks object, whose private lookups are reached through GamePacksTestSeam. Most tests run a
 * table of cases in which differing prices show which row or pack gave the answer. The last test
 * needs no pack and checks the foil rule by itself.
 */
#include "app/packs/install/game_packs.h"

#include "app/binders/ops/binder_prices.h"
#include "app/readers/stamp/finish_family.h"
#include "tests/support/game_packs_test_seam.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

class PackRowsTest : public ::testing::Test {
protected:
    // Loads a pack built from `text` as the tables a real load would adopt.
    void put(const QString &pack, const char *text, bool withIds = true)
    {
        const QString path = dir.file(pack + u".src.json"_s);
        // The ASSERT macros return from this helper only, so after a failure here the calling test
        // still runs on.
        ASSERT_TRUE(test::writeAll(path, text));
        const LoneAsks asks;
        const BuildOutcome outcome = pack_build::buildGameSync(pack, path, std::nullopt, asks);
        ASSERT_TRUE(outcome.built) << outcome.error.toStdString();
        // Without ids the table is rebuilt from the cards alone, which sends _idRows to the index
        // it builds itself.
        packs.packs.insert(pack, withIds ? outcome.built->cards : PackedCards(outcome.built->cards.cards()));
    }
    // Turns a missing answer into an empty list, so a test that must tell the two apart calls the
    // seam directly.
    QList<PackHit> hits(const QString &pack, const QString &id)
    {
        const auto found = GamePacksTestSeam::idRows(packs, pack, id);
        return found ? *found : QList<PackHit> {};
    }

    // Must be declared before packs, whose initialiser reads the directory's path.
    test::TempDir dir;
    GamePacks packs {{.gamesDir = dir.path()}};
};

// The id "same" has three rows at 150 under two card keys. The id "diff" has 100 and 900 under
// OP01-001 and 300 under OP02-001, so its key alone settles the second card but not the first.
TEST_F(PackRowsTest, PrintingAmongTheHitsOfOneRowId)
{
    put(u"onepiece"_s, R"({"cards": {
        "OP01-001": [["", "A", "S", "i1", 150, "same", ""], ["", "A", "S", "i2", 150, "same", ""],
                     ["", "B", "S", "i3", 100, "diff", ""], ["Parallel", "B", "S", "i4", 900, "diff", ""]],
        "OP01-002": [["", "A", "S", "i5", 150, "same", ""]],
        "OP02-001": [["", "B", "S", "i6", 300, "diff", ""]]}})");
    const QList<PackHit> same = hits(u"onepiece"_s, u"same"_s);
    ASSERT_EQ(same.size(), 3);
    const QList<PackHit> diff = hits(u"onepiece"_s, u"diff"_s);
    ASSERT_EQ(diff.size(), 3);

    struct Case {
        const char *name;
        // A reference, so the lists above must outlive the table.
        const QList<PackHit> &hits;
        QString set, cn, label;
        std::optional<int> price;  // of the chosen row; none: no row
    } cases[] = {
        {"one price: first, whatever the key", same, u"ZZ"_s, u"9"_s, u"x"_s, 150},
        {"no set and number", diff, u""_s, u""_s, u"Standard"_s, std::nullopt},
        {"key picks, set in lower case", diff, u"op02"_s, u"001"_s, u""_s, 300},
        {"no key matches", diff, u"OP03"_s, u"001"_s, u"Standard"_s, std::nullopt},
        {"label Standard: the empty label", diff, u"OP01"_s, u"001"_s, u"Standard"_s, 100},
        {"label Parallel", diff, u"OP01"_s, u"001"_s, u"Parallel"_s, 900},
        {"empty label with several prices", diff, u"OP01"_s, u"001"_s, u""_s, std::nullopt},
        {"unknown label", diff, u"OP01"_s, u"001"_s, u"Gold"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = GamePacksTestSeam::rowFor(packs, u"onepiece"_s, c.hits, c.set, c.cn, c.label);
        ASSERT_EQ(row.has_value(), c.price.has_value());
        if (row) {
            EXPECT_EQ((*row)[4], *c.price);
        }
    }
}

// Both lookup paths must give the same hits in the same order. The one-cell row under K1 must not
// turn up as a hit or upset the lookup.
TEST_F(PackRowsTest, IdRowsWithAndWithoutTheIdTable)
{
    const char *text
        = R"({"cards": {"K1": [["", "A", "S", "i", 1, "id", ""], ["x"]], "K2": [["", "A", "S", "i", 2, "id", ""]]}})";
    // The round with the id table comes first and returns before any index is stored, so the
    // second round builds its index from the pack it has just put in.
    for (const bool withIds : {true, false}) {
        SCOPED_TRACE(withIds);
        put(u"riftbound"_s, text, withIds);
        const QList<PackHit> found = hits(u"riftbound"_s, u"id"_s);
        ASSERT_EQ(found.size(), 2);
        EXPECT_EQ(found[0].key, u"K1"_s);
        EXPECT_EQ(found[1].key, u"K2"_s);
        EXPECT_FALSE(GamePacksTestSeam::idRows(packs, u"riftbound"_s, u"nope"_s));
    }
    EXPECT_FALSE(GamePacksTestSeam::idRows(packs, u"gundam"_s, u"id"_s));  // not loaded
}

// The same ids appear in an English and a Japanese pack at different prices. For pk:1 in Japanese,
// the zero in pokemon must end the search, although pokemonjp has 70 for it. The id pk:3 is only
// in pokemonjp and has one row, so it needs no set or number.
TEST_F(PackRowsTest, LivePricesFollowTheLanguagesPacks)
{
    put(u"onepiece"_s, R"({"cards": {"OP01-001": [["", "A", "S", "i", 300, "op:1", ""]]}})");
    put(u"onepiecejp"_s, R"({"cards": {"OP01-001": [["", "A", "S", "i", 150, "op:1", ""]]}})");
    put(u"pokemon"_s, R"({"cards": {"SVI/001": [["", "P", "S", "i", 0, "pk:1", ""]],
                                    "SVI/002": [["", "Q", "S", "i", 1, "pk:2", ""]]}})");
    put(u"pokemonjp"_s, R"({"cards": {"SV1/001": [["", "P", "S", "i", 70, "pk:1", ""]],
                                      "SV1/003": [["", "R", "S", "i", 80, "pk:3", ""]]}})");
    struct Case {
        const char *name;
        QString game, id, lang, set, cn;
        std::optional<double> usd;
    } cases[] = {
        {"english one piece", u"onepiece"_s, u"op:1"_s, u"en"_s, u"OP01"_s, u"001"_s, 3.0},
        {"japanese one piece: companion only", u"onepiece"_s, u"op:1"_s, u"ja"_s, u"OP01"_s, u"001"_s, 1.5},
        {"pokemon first, price 0 is none", u"pokemon"_s, u"pk:1"_s, u"ja"_s, u"SVI"_s, u"001"_s, std::nullopt},
        {"one cent", u"pokemon"_s, u"pk:2"_s, u"en"_s, u"SVI"_s, u"002"_s, 0.01},
        {"pokemonjp when pokemon has no row", u"pokemon"_s, u"pk:3"_s, u"ja"_s, u""_s, u""_s, 0.8},
        {"empty row id", u"pokemon"_s, u""_s, u"en"_s, u"SVI"_s, u"002"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto usd = packs.livePriceUsd(c.cn, u"nonfoil"_s, c.game, c.id, c.lang, u""_s, c.set, u""_s);
        ASSERT_EQ(usd.has_value(), c.usd.has_value());
        if (usd) {
            EXPECT_DOUBLE_EQ(*usd, *c.usd);
        }
    }
}

// The plain row costs 200 cents, giving 2.0 as nonfoil and nothing as foil. The row whose label
// names Holo keeps its price for the foil finish.
TEST_F(PackRowsTest, FoilFinishOfAPlainPokemonRowHasNoPrice)
{
    put(u"pokemon"_s, R"({"cards": {"SVI/001": [["", "P", "S", "i", 200, "pk:1", ""]],
                                    "SVI/002": [["Rare · Holo", "Q", "S", "i", 300, "pk:2", ""]]}})");
    EXPECT_EQ(packs.livePriceUsd(u"001"_s, u"nonfoil"_s, u"pokemon"_s, u"pk:1"_s, u"en"_s, {}, u"SVI"_s, {}), 2.0);
    EXPECT_FALSE(packs.livePriceUsd(u"001"_s, u"foil"_s, u"pokemon"_s, u"pk:1"_s, u"en"_s, {}, u"SVI"_s, {}));
    EXPECT_EQ(packs.livePriceUsd(u"002"_s, u"foil"_s, u"pokemon"_s, u"pk:2"_s, u"en"_s, {}, u"SVI"_s, {}), 3.0);
}

// Each stored price differs from those in the pack, so the result shows whether a pack row or the
// stored row was used. The "P" row has another image text and one cell fewer, so only the loosest
// pass finds it, at 900 cents. The "Q" row shares the id but no label and falls back to its own
// 120.
TEST_F(PackRowsTest, StoredRowPrices)
{
    put(u"onepiece"_s,
        R"({"cards": {"OP01-001": [["", "A", "S", "i1", 300, "op:1", "x"], ["P", "A", "S", "i2", 900, "op:1", "x"]]}})");
    struct Case {
        const char *name;
        const char *stored;
        std::optional<double> usd;
    } cases[] = {
        {"id gone: own price", R"(["", "A", "S", "i1", 250, "op:gone", "x"])", 2.5},
        {"equal but the price", R"(["", "A", "S", "i1", 100, "op:1", "x"])", 3.0},
        {"label, name and set", R"(["P", "A", "S", "old image", 100, "op:1"])", 9.0},
        {"no match: own price", R"(["Q", "A", "S", "i9", 120, "op:1"])", 1.2},
        {"no id: own price", R"(["", "A", "S", "i1", 50])", 0.5},
        {"own price 0", R"(["", "A", "S", "i1", 0, "op:gone"])", std::nullopt},
        {"short row", R"(["", "A"])", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The empty key lets rows under every card key take part.
        const auto usd = packs.livePackRowPriceUsd(u"onepiece"_s, Json::parse(c.stored), u""_s);
        ASSERT_EQ(usd.has_value(), c.usd.has_value());
        if (usd) {
            EXPECT_DOUBLE_EQ(*usd, *c.usd);
        }
    }
}

TEST_F(PackRowsTest, PriceGuideFlagComparesRoundedCentsAndIsMemoisedUntilPricesMove)
{
    put(u"pokemon"_s,
        R"({"cards": {"SVI/001": [["", "P", "S", "i", 1235, "pk:1", ""], ["Holo", "P", "S", "i", 5000, "pk:1", ""]]}})");
    // Marks only the row with the empty label, although the questions below call that label
    // Standard.
    GamePacksTestSeam::pcPriced(packs).insert(
        u"pokemon"_s, std::make_shared<const QSet<QString>>(QSet<QString> {u"SVI/001||pk:1"_s}));
    const auto ask = [&](double usd, const QString &label) {
        return packs.priceIsPc(
            u"001"_s, u"nonfoil"_s, u"pokemon"_s, u"pk:1"_s, u""_s, usd, u"en"_s, u""_s, u"SVI"_s, label);
    };
    EXPECT_TRUE(ask(12.345, u"Standard"_s));  // 1234.5 cents round away from zero to 1235
    EXPECT_FALSE(ask(12.34, u"Standard"_s));
    EXPECT_FALSE(ask(50.0, u"Holo"_s));  // the holo row is not marked
    // The price and label would match the marked row, so only the empty row id makes this false.
    EXPECT_FALSE(packs.priceIsPc(
        u"001"_s, u"nonfoil"_s, u"pokemon"_s, u""_s, u""_s, 12.35, u"en"_s, u""_s, u"SVI"_s, u"Standard"_s));

    // A new mark set object is a new memo key; a bump clears the memo.
    GamePacksTestSeam::pcPriced(packs).insert(
        u"pokemon"_s, std::make_shared<const QSet<QString>>(QSet<QString> {u"SVI/001|Holo|pk:1"_s}));
    EXPECT_TRUE(ask(50.0, u"Holo"_s));
    // The same question was answered true above and the stamp has not moved, so false shows that
    // the remembered answer was dropped with the old mark set.
    EXPECT_FALSE(ask(12.345, u"Standard"_s));
    BinderPrices::bump();
    EXPECT_FALSE(ask(12.345, u"Standard"_s));
}

// The same label can be refused in one game and accepted in another: "Normal" is refused for
// gundam but not for riftbound. A foil word is not always enough either, as pokemonjp refuses
// "Unlimited Holofoil" and accepts "1st Edition Holofoil".
TEST(FoilRefusalTest, VocabularyDecides)
{
    struct Case {
        const char *game, *finish;
        // No value stands for a row without a text label, which is not refused for pokemon,
        // whereas an empty label is refused there in the foil test above.
        std::optional<QString> label;
        bool refuses;
    } cases[] = {
        {"pokemon", "nonfoil", u"Rare"_s, false},
        {"pokemon", "foil", u"Rare"_s, true},
        {"pokemon", "foil", u"Rare · Holo"_s, false},
        {"pokemon", "foil", std::nullopt, false},
        {"riftbound", "foil", u"Normal"_s, false},
        {"dbzmasters", "foil", u"Normal"_s, false},
        {"gundam", "foil", u"Normal"_s, true},
        {"gundam", "foil", u"Holofoil"_s, false},
        {"pokemonjp", "foil", u"Unlimited Holofoil"_s, true},
        {"pokemonjp", "foil", u"1st Edition Holofoil"_s, false},
        {"onepiece", "foil", u""_s, false},
        {"fab", "foil", u"Rainbow Foil"_s, false},
        {"fab", "foil", u"Regular"_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.game) + " " + c.finish + " " + (c.label ? c.label->toStdString() : "-"));
        EXPECT_EQ(GamePacksTestSeam::foilRefuses(QString::fromLatin1(c.game), QString::fromLatin1(c.finish), c.label),
            c.refuses);
    }
}

}  // namespace
}  // namespace tandrel
