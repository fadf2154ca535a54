/*
 * Checks, with small literal inputs and exact expected outputs, how a price record is read from
 * JSON, assembled, queried and turned into display text. Record tests go through one helper that
 * parses a PriceCharting entry against a fixed tier list and hands the result to ProtoCard::make;
 * the finished card is then asked for its link, a price by condition or grade, or a company's
 * rows. History tests pass their own fixed "now", so results do not depend on the clock. The tests
 * share no mutable state of their own and can run in any order.
 */
#include "app/market/prices/price_proto.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// The expected lists are ordered from the narrow key to the broad one: "id1|4711" comes before the
// bare "id1". The number is taken from the digits after "/product/", so "abc.jpg" gives none and
// the set name steps in. With neither picture nor set, the first key is still present as
// "id1|set:". For "mtg" the picture and set have no effect.
TEST(PriceProto, GradedKeysPerGame)
{
    struct Case {
        const char *name;
        QString game, finish;
        std::optional<QString> image, set;
        QStringList keys;
    } cases[] = {
        {"magic nonfoil reads normal", u"mtg"_s, u"nonfoil"_s, std::nullopt, std::nullopt, {u"id1:normal"_s}},
        {"magic foil", u"mtg"_s, u"foil"_s, u"https://x/product/12_a.jpg"_s, u"S"_s, {u"id1:foil"_s}},
        {"product number of the picture", u"pokemon"_s, u"nonfoil"_s, u"https://x/product/4711_in_1000x1000.jpg"_s,
            u"Base"_s, {u"id1|4711"_s, u"id1"_s}},
        {"no product number: the set name", u"pokemon"_s, u"nonfoil"_s, u"https://x/product/abc.jpg"_s, u"Base"_s,
            {u"id1|set:Base"_s, u"id1"_s}},
        {"no picture, no set", u"yugioh"_s, u"nonfoil"_s, std::nullopt, std::nullopt, {u"id1|set:"_s, u"id1"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(price_proto::protoGradedKeys(c.game, u"id1"_s, c.finish, c.image, c.set), c.keys);
    }
}

TEST(PriceProto, SharedKeysAreLeftOut)
{
    // The picture yields product number 9, so the candidates are "id1|9" and "id1". The callback
    // reports the first as shared, which leaves the bare id.
    const auto keys = price_proto::protoGradedKeys(u"onepiece"_s, u"id1"_s, u"nonfoil"_s,
        u"https://x/product/9_a.jpg"_s, std::nullopt, [](const QString &key) { return key == u"id1|9"_s; });
    EXPECT_EQ(keys, QStringList {u"id1"_s});
}

// Order matters here: readPcEntry gives the price at position i the key at position i. With [5000,
// 90000, 2500], 2500 lands on "g8". Reordering or inserting a tier changes the meaning of every
// graded array in the tests below.
const QStringList kTiers {u"psa10"_s, u"bgs10b"_s, u"g8"_s, u"cgc10"_s, u"cgc10p"_s, u"g9"_s};

// Builds the card most record tests start from. A `pc` that is no valid entry, such as a null
// Json, yields a card without graded prices. Of the played conditions just "lp" and "dmg" are
// priced, so "mp" can stand for a missing price.
ProtoCard cardOf(const Json &pc, std::optional<qint64> nm = 500, std::optional<QString> source = std::nullopt,
    std::optional<QString> link = std::nullopt)
{
    // Designated initializers must follow the declaration order of ProtoCard::Parts, or this does
    // not compile.
    return ProtoCard::make({.game = u"pokemon"_s,
        .id = u"ptcg:base1-4"_s,
        .finish = u"holofoil"_s,
        .lang = u"en"_s,
        .nmCents = nm,
        .priceSource = std::move(source),
        .pc = price_proto::readPcEntry(pc, kTiers),
        .linkTemplate = std::move(link),
        .conditionCents = {{u"lp"_s, 400}, {u"dmg"_s, 90}},
        .history = {}});
}

TEST(PriceProto, PriceChartingEntriesAsRead)
{
    // Truncation comes before the above-zero check: a graded 0.5 becomes 0 and is dropped, while
    // 5000.99 becomes 5000. A dropped price leaves its position in place, so in ["9", 1e30, 700]
    // the 700 still belongs to the third tier, "g8". Sales have no lower bound, which is why the
    // smallest 64-bit integer is kept there although a price of that sign would be absent.
    struct Case {
        const char *name;
        const char *pc;
        std::optional<QString> id;
        std::optional<qint64> cents, sales;
        QMap<QString, qint64> graded;
    } cases[] = {
        {"a full entry", R"(["1234", 1999, 42, [5000, 90000, 2500]])", u"1234"_s, 1999, 42,
            {{u"psa10"_s, 5000}, {u"bgs10b"_s, 90000}, {u"g8"_s, 2500}}},
        {"reals truncate toward zero", R"([77, 1999.9, 41.7, [5000.99, 0.5]])", u"77"_s, 1999, 41,
            {{u"psa10"_s, 5000}}},
        {"0 and negative prices are absent", R"(["x", 0, 3, [0, -5, 2500]])", u"x"_s, std::nullopt, 3,
            {{u"g8"_s, 2500}}},
        {"elements beyond the tiers are ignored", R"(["x", 1, 1, [1, 2, 3, 4, 5, 6, 7, 8]])", u"x"_s, 1, 1,
            {{u"psa10"_s, 1}, {u"bgs10b"_s, 2}, {u"g8"_s, 3}, {u"cgc10"_s, 4}, {u"cgc10p"_s, 5}, {u"g9"_s, 6}}},
        {"wrong kinds are absent", R"([null, "12", "x", {"a": 1}])", u"null"_s, std::nullopt, std::nullopt, {}},
        {"an object id is its compact JSON", R"([{"a": [1, 2]}, 5, 1e300, ["9", 1e30, 700]])", u"{\"a\":[1,2]}"_s, 5,
            std::nullopt, {{u"g8"_s, 700}}},
        {"numbers past 64 bits are absent", R"(["i", 18446744073709551615, -9223372036854775808, [1]])", u"i"_s,
            std::nullopt, std::numeric_limits<qint64>::min(), {{u"psa10"_s, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ProtoPcEntry> entry = price_proto::readPcEntry(Json::parse(c.pc), kTiers);
        // ASSERT leaves the test at once when there is no entry, so the dereferences below cannot
        // touch an empty optional.
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->id, c.id);
        EXPECT_EQ(entry->cents, c.cents);
        EXPECT_EQ(entry->sales, c.sales);
        EXPECT_EQ(entry->graded, c.graded);
    }
    // Three elements, an object, an empty list and null each give no entry at all, unlike a list
    // of four wrong kinds, which gives an entry with absent fields.
    for (const char *none : {R"(["1234", 1999, 42])", R"({"0": 1})", "[]", "null"}) {
        SCOPED_TRACE(none);
        EXPECT_FALSE(price_proto::readPcEntry(Json::parse(none), kTiers));
    }
}

TEST(PriceProto, RecordFields)
{
    // The template names {id} twice to show that each occurrence is filled, and the space in "pc
    // 7" must arrive percent-encoded as "pc%207".
    const ProtoCard card = cardOf(Json::parse(R"(["pc 7", 1999, 42, [5000]])"), 500, std::nullopt,
        u"https://www.pricecharting.com/offers?product={id}&x={id}"_s);
    EXPECT_EQ(card.key, u"cards|pokemon|ptcg:base1-4|holofoil|en"_s);
    // A near-mint price whose caller names no source is attributed to "tcgplayer".
    EXPECT_EQ(card.nmSource, u"tcgplayer"_s);
    EXPECT_EQ(card.pcCents, 1999);
    EXPECT_EQ(card.pcId, u"pc 7"_s);
    EXPECT_EQ(card.link, u"https://www.pricecharting.com/offers?product=pc%207&x=pc%207"_s);
    EXPECT_EQ(card.soldListingsUrl(), card.link);
    EXPECT_TRUE(card.hasGraded());

    // Three elements are no entry: no id, no graded prices, nothing to open.
    const ProtoCard three = cardOf(Json::parse(R"(["pc 7", 1999, 42])"), 500, u"pricecharting"_s);
    EXPECT_FALSE(three.pcId);
    EXPECT_FALSE(three.hasGraded());
    EXPECT_EQ(three.nmSource, u"pricecharting"_s);
    EXPECT_EQ(three.pcCents, 500) << "a PriceCharting near-mint price stands in for the missing entry";
    EXPECT_FALSE(three.soldListingsUrl());

    // Without a near-mint price the named source is dropped too, and there is nothing to stand in
    // for the PriceCharting price.
    const ProtoCard noPrice = cardOf(Json(), std::nullopt, u"pricecharting"_s);
    EXPECT_FALSE(noPrice.nmSource);
    EXPECT_FALSE(noPrice.pcCents);
}

TEST(PriceProto, SoldListingsOpenOnlyPriceChartingPages)
{
    struct Case {
        const char *name;
        std::optional<QString> linkTemplate;
        const char *pc;
        std::optional<QString> link, url;
    } cases[] = {
        {"no template: the product page", std::nullopt, R"(["a/b?c", 1, 1, []])", std::nullopt,
            u"https://www.pricecharting.com/game/a%2Fb%3Fc"_s},
        {"a template without {id}", u"https://www.pricecharting.com/x"_s, R"([12, 1, 1, []])", std::nullopt,
            u"https://www.pricecharting.com/game/12"_s},
        {"another host is never opened", u"https://evil.example/{id}"_s, R"([12, 1, 1, []])", std::nullopt,
            u"https://www.pricecharting.com/game/12"_s},
        {"nor plain http or files", u"file:///etc/{id}"_s, R"([12, 1, 1, []])", std::nullopt,
            u"https://www.pricecharting.com/game/12"_s},
        {"a user part is refused", u"https://www.pricecharting.com@evil.example/{id}"_s, R"([12, 1, 1, []])",
            std::nullopt, u"https://www.pricecharting.com/game/12"_s},
        {"an id cannot leave its path segment", u"https://www.pricecharting.com/game/{id}"_s,
            R"(["../../x#y", 1, 1, []])", u"https://www.pricecharting.com/game/..%2F..%2Fx%23y"_s,
            u"https://www.pricecharting.com/game/..%2F..%2Fx%23y"_s},
        {"an empty id opens nothing", u"https://www.pricecharting.com/{id}"_s, R"(["", 1, 1, []])", std::nullopt,
            std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProtoCard card = cardOf(Json::parse(c.pc), 500, std::nullopt, c.linkTemplate);
        EXPECT_EQ(card.link, c.link);
        EXPECT_EQ(card.soldListingsUrl(), c.url);
    }
}

TEST(PriceProto, KindCents)
{
    // Prices psa10 at 5000, bgs10b at 90000 and g8 at 2500, leaving g9 and the cgc tiers unpriced.
    const ProtoCard card = cardOf(Json::parse(R"(["1", 1999, 42, [5000, 90000, 2500]])"));
    // A valid grade and company win over the condition: "lp" with an 8 from ace reads 2500, not
    // the played 400. A valid but unpriced tier, 9 from psa, gives none rather than the near-mint
    // 500. An invalid pair, "10b" from psa, is ignored, and the condition decides as if no grade
    // were given.
    struct Case {
        const char *name;
        QString cond;
        std::optional<QString> grade, company;
        std::optional<qint64> cents;
    } cases[] = {
        {"near mint", u"nm"_s, std::nullopt, std::nullopt, 500},
        {"bgs black label", u"nm"_s, u"10b"_s, u"bgs"_s, 90000},
        {"a black label is bgs only: near mint", u"nm"_s, u"10b"_s, u"psa"_s, 500},
        {"8.5 reads g8 for any company", u"nm"_s, u"8.5"_s, u"cgc"_s, 2500},
        {"8 reads g8 too", u"lp"_s, u"8"_s, u"ace"_s, 2500},
        {"an absent tier is none beside other prices", u"nm"_s, u"9"_s, u"psa"_s, std::nullopt},
        {"psa 10", u"nm"_s, u"10"_s, u"psa"_s, 5000},
        {"a grade without a company follows the condition", u"lp"_s, u"10"_s, std::nullopt, 400},
        {"played", u"dmg"_s, std::nullopt, std::nullopt, 90},
        {"a played condition without a price", u"mp"_s, std::nullopt, std::nullopt, std::nullopt},
        {"an unknown condition is near mint", u"mint"_s, std::nullopt, std::nullopt, 500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(card.kindCents(c.cond, c.grade, c.company), c.cents);
    }
    EXPECT_EQ(card.kindCents(), 500);
}

TEST(PriceProto, EnumerationsAndLabels)
{
    EXPECT_EQ(GradingCompanyInfo::tenTier(GradingCompany::sgc), u"sgc10"_s);
    EXPECT_EQ(GradingCompanyInfo::word(GradingCompany::tag), u"TAG"_s);
    EXPECT_EQ(debugText(GradingCompany::ace), u"GradingCompany.ace"_s);
    EXPECT_EQ(debugText(ProtoRange::quarter), u"ProtoRange.quarter"_s);
    // The second member is `asof`, which tierLabel does not need; a tier missing from the map
    // reads as its own key.
    const ProtoPrices prices {{{u"g9_5"_s, u"Grade 9.5"_s}}, 0};
    EXPECT_EQ(prices.tierLabel(u"g9_5"_s), u"Grade 9.5"_s);
    EXPECT_EQ(prices.tierLabel(u"g9"_s), u"g9"_s);
}

TEST(PriceProtoTexts, MoneyDatesSales)
{
    using namespace price_proto;
    // The smallest 64-bit value has no positive counterpart, so formatting it by plain negation
    // would overflow. For -5 the sign must survive although the whole-dollar part is 0.
    const std::pair<qint64, QString> money[] = {{105, u"$1.05"_s}, {5, u"$0.05"_s}, {-250, u"-$2.50"_s},
        {-5, u"-$0.05"_s}, {0, u"$0.00"_s}, {999, u"$9.99"_s}, {100000000, u"$1000000.00"_s},
        {std::numeric_limits<qint64>::min(), u"-$92233720368547758.08"_s}};
    for (const auto &[cents, text] : money) {
        EXPECT_EQ(protoMoney(cents), text) << cents;
    }
    EXPECT_EQ(protoMoneyOrDash(0), u"$0.00"_s);
    EXPECT_EQ(protoMoneyOrDash(std::nullopt), u"\u2014"_s);
    EXPECT_EQ(protoDate(0), u"Jan 1, 1970"_s);
    // 86399 is the last second of the first UTC day and 86400 the first of the next, so a shift to
    // local time would show up here.
    EXPECT_EQ(protoDate(86399), u"Jan 1, 1970"_s);
    EXPECT_EQ(protoDate(86400), u"Jan 2, 1970"_s);
    EXPECT_EQ(protoDate(1709164800), u"Feb 29, 2024"_s);
    EXPECT_EQ(protoSalesText(0), u"0 sales in the past year"_s);
    EXPECT_EQ(protoSalesText(1), u"1 sale in the past year"_s);
    EXPECT_EQ(protoSalesText(2), u"2 sales in the past year"_s);
    // Counts are grouped with commas, whereas the money texts above are not.
    EXPECT_EQ(protoSalesText(1000000), u"1,000,000 sales in the past year"_s);
}

TEST(PriceProtoTexts, Percents)
{
    using namespace price_proto;
    // Small changes keep a second decimal: 0.05 reads "+0.05%", while 0.1 reads "+0.1%". At 0.004
    // nothing is left after rounding, so the text loses its sign and the direction is 0; the two
    // must agree for the same value.
    const std::tuple<double, QString, int> cases[] = {
        {12.345, u"+12.3%"_s, 1},
        {-0.05, u"\u22120.05%"_s, -1},
        {0.05, u"+0.05%"_s, 1},
        {0.1, u"+0.1%"_s, 1},
        {-0.004, u"0.0%"_s, 0},
        {0.004, u"0.0%"_s, 0},
        {-250, u"\u2212250.0%"_s, -1},
        {0, u"0.0%"_s, 0},
    };
    for (const auto &[value, text, direction] : cases) {
        EXPECT_EQ(protoPctText(value), text) << value;
        EXPECT_EQ(protoPctDirection(value), direction) << value;
    }
    EXPECT_FALSE(protoPctChange({{0, 100}}));
    // A first price of 0 has no percentage change, since it would be the divisor.
    EXPECT_FALSE(protoPctChange({{0, 0}, {1, 150}}));
    // Just the ends count: (150 - 100) / 100 is 50%, whatever the middle point says.
    EXPECT_EQ(protoPctChange({{0, 100}, {1, 120}, {2, 150}}), 50.0);
}

// Gives one point per day, oldest first, ending exactly at `now`. Prices are 100 plus the age in
// days, so they fall toward the present.
QList<ProtoPoint> dailyPoints(qint64 now, int days)
{
    QList<ProtoPoint> out;
    for (int d = days - 1; d >= 0; --d) {
        out.append({now - d * 86400, 100 + d});
    }
    return out;
}

TEST(PriceProtoTexts, RangesAndLabels)
{
    using namespace price_proto;
    const qint64 now = 20000 * 86400;
    EXPECT_TRUE(protoRangesFor({{now - 86400, 5}}, now).isEmpty()) << "one point in the year offers no range";
    // Week, month and quarter each hold just the point at `now`, so they are left out; the year
    // holds both.
    EXPECT_EQ(protoRangesFor({{now - 360 * 86400, 5}, {now, 6}}, now), QList<ProtoRange> {ProtoRange::year});

    const QList<ProtoPoint> five = dailyPoints(now, 5);
    EXPECT_EQ(protoRangesFor(five, now), QList<ProtoRange> {ProtoRange::week});
    EXPECT_EQ(protoRangeLabel(ProtoRange::week, five, now), u"All"_s);

    const QList<ProtoPoint> three = dailyPoints(now, 21);
    // The year holds 21 points, so 95% is 19.95. The week has 8, which is too few, and the month
    // has all 21, so the list stops there.
    EXPECT_EQ(protoRangesFor(three, now), (QList<ProtoRange> {ProtoRange::week, ProtoRange::month}));
    EXPECT_EQ(protoRangeLabel(ProtoRange::week, three, now), u"7D"_s);
    EXPECT_EQ(protoRangeLabel(ProtoRange::month, three, now), u"All"_s);

    const QList<ProtoPoint> year = dailyPoints(now, 365);
    EXPECT_EQ(protoRangesFor(year, now),
        (QList<ProtoRange> {ProtoRange::week, ProtoRange::month, ProtoRange::quarter, ProtoRange::year}));
    EXPECT_EQ(protoRangeLabel(ProtoRange::year, year, now), u"1Y"_s);
    // At or after now − 7 days: the point 7 days back counts.
    EXPECT_EQ(protoPointsIn(year, ProtoRange::week, now).size(), 8);
    EXPECT_EQ(protoPointsIn(year, ProtoRange::week, now).first().time, now - 7 * 86400);

    EXPECT_FALSE(protoHistoryStoppedAt({}, now));
    EXPECT_FALSE(protoHistoryStoppedAt({{now - 259200, 1}}, now));
    // Three days are 259200 seconds. A last point exactly that old still counts as current; one
    // second older reports the stop.
    EXPECT_EQ(protoHistoryStoppedAt({{now - 259201, 1}}, now), now - 259201);
}

TEST(PriceProtoTexts, GradeRows)
{
    using namespace price_proto;
    // The g tiers get a "Grade " prefix because the rows are expected to show the bare "9" and
    // "8"; other labels, such as "PSA10", come through unchanged.
    const auto label = [](const QString &tier) {
        return tier == u"g9"_s ? u"Grade 9"_s : tier == u"g8"_s ? u"Grade 8"_s : tier.toUpper();
    };
    const ProtoCard bare = cardOf(Json());
    // The company's 10 keeps its row even without a price, with no cents and weight 100.
    EXPECT_EQ(protoGradeRows(bare, GradingCompany::psa, label),
        (QList<ProtoGradeRow> {{u"psa10"_s, u"PSA10"_s, false, std::nullopt, 100}}));

    // The prices 1 to 6 equal each tier's place in kTiers, so an expected value shows which tier
    // was read: cgc10 is 4, cgc10p 5, g9 6 and g8 3. The g8 row weighs 8.5, not 8, since that tier
    // also covers grade 8.5.
    const ProtoCard cgc = cardOf(Json::parse(R"(["1", 1, 1, [1, 2, 3, 4, 5, 6]])"));
    EXPECT_EQ(protoGradeRows(cgc, GradingCompany::cgc, label),
        (QList<ProtoGradeRow> {{u"cgc10"_s, u"CGC10"_s, false, 4, 100}, {u"cgc10p"_s, u"CGC10P"_s, false, 5, 99},
            {u"g9"_s, u"9"_s, true, 6, 9.0}, {u"g8"_s, u"8"_s, true, 3, 8.5}}));
    // Another company's black label is not a cgc row; a tier without a label reads as its key.
    const QList<ProtoGradeRow> psa = protoGradeRows(cgc, GradingCompany::psa, [](const QString &t) { return t; });
    // The three rows are psa10, g9 and g8. ASSERT guards the indexing that follows.
    ASSERT_EQ(psa.size(), 3);
    EXPECT_EQ(psa[0].key, u"psa10"_s);
    EXPECT_EQ(psa[0].cents, 1);
    EXPECT_EQ(psa[1].label, u"g9"_s);
}

}  // namespace
}  // namespace tandrel
