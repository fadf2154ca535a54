// Price tiers: the bars against the family, the floors, cents of texts and sheets, and the commit's
// choice of representative and family prices.
#include "app/market/prices/price_tier.h"

#include "tests/support/qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

struct TierCase {
    std::optional<qint64> rep;
    QList<qint64> family;
    PriceTier tier;
};

TEST(PriceTierTest, BarsAgainstTheFamilyAndTheFloors)
{
    const std::vector<TierCase> cases = {
        {std::nullopt, {100, 200, 300}, PriceTier::common},
        {std::nullopt, {}, PriceTier::common},
        {10000, {50000, 50000, 50000}, PriceTier::high},  // 100 dollars floor
        {2000, {6000, 6000, 6000}, PriceTier::median},  // 20 dollars floor
        {1999, {6000, 6000, 6000}, PriceTier::common},
        {300, {300, 100, 120}, PriceTier::median},  // median 120: bars 1000 and 200
        {1000, {100, 100, 100, 100}, PriceTier::high},  // even count: mean of the middle two
        {399, {100, 500, 100, 500}, PriceTier::common},  // median 300: median bar 450
        {450, {100, 500, 100, 500}, PriceTier::median},
        {1500, {200, 1500}, PriceTier::high},
        {900, {200, 900}, PriceTier::median},  // not the 1000 high bar; t = 300
        {199, {133, 400}, PriceTier::common},  // t = max(199, 200)
        {1500, {1500}, PriceTier::common},
        {2500, {2500}, PriceTier::median},
        {500, {}, PriceTier::common},
    };
    for (const TierCase &c : cases) {
        EXPECT_EQ(price_tier::priceTier(c.rep, c.family), c.tier)
            << (c.rep ? *c.rep : -1) << " over " << c.family.size() << " prices";
    }
    EXPECT_EQ(toString(PriceTier::median), u"PriceTier.median"_s);
}

TEST(PriceTierTest, CentsOfTextsAndSheets)
{
    EXPECT_EQ(price_tier::repCentsOfPriceString(u"2.5"_s), 250);
    EXPECT_EQ(price_tier::repCentsOfPriceString(u"0.125"_s), 13);
    EXPECT_EQ(price_tier::repCentsOfPriceString(u"abc"_s), std::nullopt);
    EXPECT_EQ(price_tier::repCentsOfPriceString(u""_s), std::nullopt);
    EXPECT_EQ(price_tier::repCentsOfPriceString(std::nullopt), std::nullopt);
    EXPECT_EQ(price_tier::repCentsOfPriceString(u"1e300"_s), std::nullopt);

    EXPECT_EQ(price_tier::repCentsOfSheet(Json {{"usd", nullptr}, {"usd_foil", 1.235}, {"usd_etched", 9}}), 124);
    EXPECT_EQ(price_tier::repCentsOfSheet(Json {{"usd", "x"}, {"usd_foil", nullptr}}), std::nullopt);
    EXPECT_EQ(price_tier::repCentsOfSheet(std::nullopt), std::nullopt);
}

CardResult tierCard(const QString &id, const QString &matched, std::optional<QString> price)
{
    return CardResult(u"Bolt"_s, u"lea"_s, u"Alpha"_s, u"161"_s, id, {}, matched, std::nullopt, std::move(price));
}

TEST(PriceTierTest, TheCommitReadsMagicFamiliesAndPackFinishRows)
{
    // Magic: the card's own sheet price against its name's printings, each named by its index value.
    const Json index = {{"lea/161", Json::array({"a1", 1})}, {"leb/161", Json::array({"b1"})},
        {"2ed/161", Json::array({"c1"})}, {"bad/1", Json::object()}, {"none/1", Json::array({"zz"})}};
    const QHash<QString, Json> sheets
        = {{u"a1"_s, Json {{"usd", 40.0}}}, {u"b1"_s, Json {{"usd", 1.0}}}, {u"c1"_s, Json {{"usd_foil", 2.0}}}};
    const price_tier::FamilyKeys families = [](const QString &name) {
        return name == u"Bolt"_s ? QStringList {u"lea/161"_s, u"leb/161"_s, u"2ed/161"_s, u"bad/1"_s, u"none/1"_s}
                                 : QStringList {};
    };
    const price_tier::IndexValue lookup = [&](const QString &key) {
        const auto it = index.find(key.toStdString());
        return it == index.end() ? Json() : *it;
    };
    const price_tier::SheetPrice prices = [&](const QString &id) -> std::optional<Json> {
        const auto it = sheets.constFind(id);
        return it == sheets.constEnd() ? std::nullopt : std::optional<Json>(*it);
    };
    // 4000 against 100, 200, 4000: median 200, high bar 1000.
    EXPECT_EQ(price_tier::commitPriceTier(tierCard(u"a1"_s, u"mtg"_s, u"1"_s), families, {}, lookup, prices),
        PriceTier::high);
    // No family keys: only the floors lift it (40 dollars is at least median).
    EXPECT_EQ(price_tier::commitPriceTier(tierCard(u"a1"_s, u"mtg"_s, {}), {}, {}, lookup, prices), PriceTier::median);
    // No price lookup: nothing known.
    EXPECT_EQ(
        price_tier::commitPriceTier(tierCard(u"a1"_s, u"mtg"_s, u"99"_s), families, {}, lookup, {}), PriceTier::common);

    // Other games: the price text against the finish rows' texts; rows that do not read are left out.
    const QList<CardResult> rows = {tierCard(u"x"_s, u"ptcg:x"_s, u"1.00"_s), tierCard(u"y"_s, u"ptcg:y"_s, u"n/a"_s),
        tierCard(u"z"_s, u"ptcg:z"_s, u"1.20"_s), tierCard(u"w"_s, u"ptcg:w"_s, u"3.00"_s)};
    EXPECT_EQ(
        price_tier::commitPriceTier(tierCard(u"w"_s, u"ptcg:w"_s, u"3.00"_s), {}, rows, {}, {}), PriceTier::median);
    // No readable finish row: the card's own price alone, so only the floor counts.
    EXPECT_EQ(price_tier::commitPriceTier(tierCard(u"w"_s, u"ptcg:w"_s, u"25"_s), {}, {}, {}, {}), PriceTier::median);
    EXPECT_EQ(price_tier::soundOf(PriceTier::high), u"ping_high"_s);
    EXPECT_EQ(price_tier::soundOf(PriceTier::median), u"ping_mid"_s);
    EXPECT_EQ(price_tier::soundOf(PriceTier::common), u"ping"_s);
}

}  // namespace
}  // namespace tandrel
