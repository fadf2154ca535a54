/*
 * Checks the price sheet functions on small in-memory JSON: parsing with defaults, writing prices
 * and clearing refused ones, picking the marks of priced rows, and the age rule. The functions
 * write into the table they are given, so each test takes a fresh one from the helper. The refusal
 * rule matches one id at one price, which lets the tests tell a refused row from a merely priced
 * one.
 */
#include "app/packs/build/price_sheets.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using namespace price_sheets;

// Refuses a price of exactly 500 cents on row "ask".
bool askRefused(const Json &id, const Json &price)
{
    return id.is_string() && id.get<std::string>() == "ask" && price.is_number() && price.get<double>() == 500;
}

Json cards()
{
    // Beside three full rows stand one with five cells, a text in place of a row and a number in
    // place of a row list; the walks must step over them.
    return Json::parse(R"({
        "OP01-001": [["", "A", "S", "i", 100, "a"], ["Parallel", "A", "S", "i", 200, "b"]],
        "OP01-002": [["", "B", "S", "i", 500, "ask"], ["", "B", "S", "i", 7], "not a row"],
        "OP01-003": 5})");
}

TEST(PriceSheetsTest, ParseTakesDefaultsForMissingOrMistypedMembers)
{
    const PriceSheet full = parsePriceSheet(Json::parse(R"({"version": 7.9, "asof": 1700000000,
        "prices": {"a": 150.7, "b": "x"}, "comps": {"a": {"l": 1}}, "estimated": ["K|Standard", 3],
        "pc_priced": ["K||a"]})"));
    EXPECT_EQ(full.version, 7);
    EXPECT_EQ(full.asof, 1700000000);
    EXPECT_EQ(full.prices.size(), 1);
    EXPECT_DOUBLE_EQ(full.prices.value(u"a"_s), 150.7);
    EXPECT_EQ(full.comps.size(), 1u);
    EXPECT_EQ(full.estimated, (QSet<QString> {u"K|Standard"_s, u"3"_s}));
    EXPECT_EQ(full.pcPriced, QSet<QString> {u"K||a"_s});

    const PriceSheet bare = parsePriceSheet(Json::parse(R"({"version": "7", "prices": [], "estimated": {}})"));
    EXPECT_EQ(bare.version, 0);
    EXPECT_TRUE(bare.prices.isEmpty());
    EXPECT_FALSE(bare.estimated);  // the pack's own marks stand
    EXPECT_EQ(parsePriceSheet(Json::parse(R"({"estimated": []})")).estimated, QSet<QString> {});  // clears them
    // A number no 64-bit integer holds is no number.
    EXPECT_EQ(parsePriceSheet(Json::parse(R"({"version": 1e300})")).version, 0);
}

TEST(PriceSheetsTest, ApplyPricesThenRefuseAsks)
{
    Json table = cards();
    const QHash<QString, double> prices {{u"a"_s, 120.9}, {u"ask"_s, 500.0}};
    // a: priced (1); ask: priced and refused (2); b keeps its pack price; short rows are untouched.
    EXPECT_EQ(applyPricesTo(table, prices, askRefused), 3);
    // 120.9 is cut to 120, not rounded to 121.
    EXPECT_EQ(table["OP01-001"][0][4], 120);
    EXPECT_EQ(table["OP01-001"][1][4], 200);
    EXPECT_TRUE(table["OP01-002"][0][4].is_null());
    EXPECT_EQ(table["OP01-002"][1][4], 7);

    Json baked = cards();
    EXPECT_EQ(refuseAsksIn(baked, askRefused), 1);  // the pack's own 500 is a listed ask
    EXPECT_TRUE(baked["OP01-002"][0][4].is_null());
    EXPECT_EQ(baked["OP01-001"][0][4], 100);
}

TEST(PriceSheetsTest, PricedFlagsKeepOnlyMarksOfPricedRows)
{
    Json table = cards();
    // A price of 0 counts as unpriced, so the wanted mark of "b" must drop out.
    table["OP01-001"][1][4] = 0;
    // The row "ask" is priced and then refused, which leaves null and loses its mark. Only "a",
    // still at 100, keeps its mark, as "X||y" matches no row.
    applyPricesTo(table, {{u"ask"_s, 500.0}}, askRefused);
    const QSet<QString> wanted {u"OP01-001||a"_s, u"OP01-001|Parallel|b"_s, u"OP01-002||ask"_s, u"X||y"_s};
    EXPECT_EQ(pricedFlags(&table, wanted), QSet<QString> {u"OP01-001||a"_s});
    EXPECT_TRUE(pricedFlags(nullptr, wanted).isEmpty());
    EXPECT_TRUE(pricedFlags(&table, {}).isEmpty());
}

TEST(PriceSheetsTest, StaleSheetRule)
{
    constexpr qint64 now = 1'760'000'000'000;
    // The cases sit on both sides of the 300 s limits. A pack 299 s ahead is still believed, and
    // the sheet, 2 s behind now, is 301 s older than it, so stale. A pack 400 s ahead is not
    // believed, although its sheet is 401 s older.
    struct Case {
        const char *name;
        std::optional<qint64> pack;
        qint64 sheet;
        bool stale;
    } cases[] = {
        {"301 s older", now, now - 301'000, true},
        {"300 s older", now, now - 300'000, false},
        {"no pack file", std::nullopt, 0, false},
        {"pack far in the future", now + 400'000, now - 1'000, false},
        {"pack 299 s ahead", now + 299'000, now - 2'000, true},
        {"newer sheet", now - 10'000, now, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sheetIsStale(c.pack, c.sheet, now), c.stale) << c.name;
    }
}

}  // namespace
}  // namespace tandrel
