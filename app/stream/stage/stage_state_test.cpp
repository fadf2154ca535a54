// The stage state: scans taken into the card, recent, Top 5 and tally, the stream rip's counts and
// money, the shown price by kind, and the break, tracker, graded and movers records of the message.
#include "app/stream/stage/stage_state.h"

#include <gtest/gtest.h>

#include "tests/support/qstring_print.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

// Drives a StageState through its calls and checks mainly the message toJson gives, in places as a
// whole dump. stageScan makes the scans, with the lower-cased name as the key unless one is given,
// and rowTexts flattens a list of rows to "name price" lines. A StreamPricing with its defaults
// leaves prices as they are, so marked-up figures are expected only where a test sets a mode. Each
// test starts from a new StageState, but its steps build on one another, so the order within a
// test matters.
ScanEvent stageScan(const QString &name, std::optional<double> usd, const QString &key = {})
{
    ScanEvent e;
    e.key = key.isEmpty() ? name.toLower() : key;
    e.name = name;
    e.set = u"Set"_s;
    e.number = u"7"_s;
    e.priceValue = usd;
    e.game = u"pokemon"_s;
    e.lang = u"en"_s;
    return e;
}

// Under this curve the tests expect 0.50 to become $0.75, 5.00 to become $6.80 and 10.00 to become
// $13.00.
StreamPricing defaultCurve()
{
    return StreamPricing {}.copyWith({.mode = MarkupMode::curve});
}

QStringList rowTexts(const Json &rows)
{
    QStringList out;
    for (const Json &r : rows)
        out.append(QString::fromStdString(r["name"].get<std::string>() + " " + r["price"].get<std::string>()));
    return out;
}

TEST(StageState, BeforeAnyScan)
{
    const StageState stage;
    const Json json = stage.toJson(StreamPricing {});
    // ordered_json keeps the order of insertion, so comparing the dump checks the order of the
    // members as well as their values.
    EXPECT_EQ(json.dump(),
        R"({"type":"state","card":null,)"
        R"("rip":{"on":false,"cost":"$0.00","pulled":"$0.00","pulledMarkup":"$0.00","profit":"$0.00",)"
        R"("profitMarkup":"$0.00","pack":0,"cards":0,"markupLabel":null},)"
        R"("hits":{"on":false},"graded":{"on":false},"movers":{"on":false},"break":{"on":false},)"
        R"("top":[],"recent":[],"tally":{"count":0,"total":"$0.00"}})");
}

TEST(StageState, RecentTopAndTally)
{
    StageState stage;
    const StreamPricing plain;
    stage.onEvent(stageScan(u"Blank"_s, std::nullopt));
    Json json = stage.toJson(plain);
    // Nothing priced yet: no total to show.
    EXPECT_EQ(json["tally"].dump(), R"({"count":1,"total":"—"})");
    // An unpriced scan enters the recent list with a dash but stays out of the top list.
    EXPECT_EQ(rowTexts(json["recent"]), QStringList {u"Blank —"_s});
    EXPECT_TRUE(json["top"].empty());

    stage.onEvent(stageScan(u"Five"_s, 5.0));
    stage.onEvent(stageScan(u"Equal"_s, 5.0));
    stage.onEvent(stageScan(u"Ten"_s, 10.0));
    // QString::number writes 1.0 as "1", so the names become C1, C2, C3 and C0.5.
    for (const double usd : {1.0, 2.0, 3.0, 0.5})
        stage.onEvent(stageScan(u"C"_s + QString::number(usd), usd));
    json = stage.toJson(plain);
    // 5 + 5 + 10 + 1 + 2 + 3 + 0.5 = 26.50; the "+" comes from the unpriced Blank, which still
    // counts among the 8.
    EXPECT_EQ(json["tally"]["total"], "$26.50+");
    EXPECT_EQ(json["tally"]["count"], 8);
    // Five stands before Equal because it came first at the same price; C1 and C0.5 do not make
    // the five places.
    EXPECT_EQ(rowTexts(json["top"]),
        (QStringList {u"Ten $10.00"_s, u"Five $5.00"_s, u"Equal $5.00"_s, u"C3 $3.00"_s, u"C2 $2.00"_s}));
    EXPECT_EQ(json["recent"].size(), 8u);
    EXPECT_EQ(json["recent"].back()["name"], "Blank");

    // The ninth scan pushes the oldest recent row out.
    stage.onEvent(stageScan(u"Nine"_s, 0.25));
    json = stage.toJson(plain);
    EXPECT_EQ(json["recent"].size(), 8u);
    EXPECT_EQ(json["recent"].front()["name"], "Nine");
    EXPECT_EQ(json["recent"].back()["name"], "Five");
    EXPECT_EQ(json["top"].size(), 5u);

    stage.reset();
    json = stage.toJson(plain);
    // The unpriced mark is cleared too, so the empty tally shows "$0.00" and not "—".
    EXPECT_EQ(json["tally"].dump(), R"({"count":0,"total":"$0.00"})");
    EXPECT_EQ(json["card"]["name"], "Nine");
}

TEST(StageState, TheTallySumsEachMarkedUpPriceAndShowsTheMarketOnlyWhenAsked)
{
    StageState stage;
    stage.onEvent(stageScan(u"Half"_s, 0.5));
    stage.onEvent(stageScan(u"Five"_s, 5.0));
    StreamPricing pricing = defaultCurve();
    Json json = stage.toJson(pricing);
    // 0.75 + 6.80 = 7.55: each price goes through the curve by itself before the sum is taken.
    EXPECT_EQ(json["tally"].dump(), R"({"count":2,"total":"$7.55"})");
    EXPECT_FALSE(json["card"].contains("market"));
    EXPECT_EQ(json["card"]["price"], "$6.80");

    pricing = pricing.copyWith({.showMarket = true});
    json = stage.toJson(pricing);
    // The market is the raw sum, 0.50 + 5.00, although the curve still applies to the card's
    // price.
    EXPECT_EQ(json["tally"]["market"], "$5.50");
    EXPECT_EQ(json["card"]["market"], "$5.00");
    EXPECT_EQ(json["card"].dump(),
        R"({"name":"Five","set":"Set","number":"7","label":null,"imageUrl":null,"price":"$6.80","market":"$5.00","committed":true})");

    // A card without a price carries no market.
    stage.onEvent(stageScan(u"Blank"_s, std::nullopt));
    json = stage.toJson(pricing);
    EXPECT_EQ(json["card"]["price"], "—");
    EXPECT_FALSE(json["card"].contains("market"));
    EXPECT_EQ(json["tally"]["total"], "$7.55+");
}

TEST(StageState, TheShownPriceFollowsTheKindOnlyWithTheCardsOwnSpread)
{
    StageState stage;
    const StreamPricing plain;
    stage.onEvent(stageScan(u"Old"_s, 2.0, u"old"_s));
    stage.setSpread(u"old"_s, 9.0, 1.0, 4.0);
    EXPECT_EQ(stage.toJson(plain, u"high"_s)["card"]["price"], "$9.00");
    EXPECT_EQ(stage.toJson(plain, u"mid"_s)["card"]["price"], "$4.00");
    EXPECT_EQ(stage.toJson(plain, u"low"_s)["card"]["price"], "$1.00");
    EXPECT_EQ(stage.toJson(plain, u"market"_s)["card"]["price"], "$2.00");
    // A kind that is not known falls back to the card's own price.
    EXPECT_EQ(stage.toJson(plain, u"other"_s)["card"]["price"], "$2.00");

    // A new card drops the spread; the late spread of the previous card is not taken.
    stage.onEvent(stageScan(u"New"_s, 3.0, u"new"_s));
    EXPECT_EQ(stage.toJson(plain, u"high"_s)["card"]["price"], "$3.00");
    stage.setSpread(u"old"_s, 9.0, 1.0, 4.0);
    EXPECT_EQ(stage.toJson(plain, u"high"_s)["card"]["price"], "$3.00");

    // The spread's prices take the markup too.
    stage.setSpread(u"new"_s, 10.0, 1.0, 4.0);
    // The high of 10.00 is picked first and then goes through the curve.
    EXPECT_EQ(stage.toJson(defaultCurve(), u"high"_s)["card"]["price"], "$13.00");
}

TEST(StageState, AStreamRipCountsItsOwnScans)
{
    StageState stage;
    const StreamPricing pricing = StreamPricing {}.copyWith({.mode = MarkupMode::percent, .value = 10.0});
    // Scanned before startRip, so its 50.00 must not appear in the rip's pulled sum.
    stage.onEvent(stageScan(u"Before"_s, 50.0));
    stage.startRip(20.0, 3);
    stage.onEvent(stageScan(u"A"_s, 10.0));
    stage.onEvent(stageScan(u"B"_s, 15.0));
    Json rip = stage.toJson(pricing)["rip"];
    // Pulled is 10 + 15 = 25, and with 10 percent on each card 11 + 16.50 = 27.50. Less the
    // unmarked cost of 20, that leaves 5.00 and 7.50.
    EXPECT_EQ(rip.dump(),
        R"({"on":true,"cost":"$20.00","pulled":"$25.00","pulledMarkup":"$27.50","profit":"up $5.00",)"
        R"("profitMarkup":"up $7.50","pack":1,"cards":2,"markupLabel":"+10%"})");

    // The rip began at index 3, so index 5 is its pack 5 - 3 + 1 = 3.
    stage.ripPackIndex(5);
    EXPECT_EQ(stage.ripPack, 3);
    // Below the first pack: still pack 1.
    stage.ripPackIndex(1);
    EXPECT_EQ(stage.ripPack, 1);
    // Moves to pack 2, which is not the starting value of 1, so that the check after clearAll can
    // tell a kept pack from a restarted one.
    stage.ripPackIndex(4);

    stage.onEvent(stageScan(u"Blank"_s, std::nullopt));
    rip = stage.toJson(pricing)["rip"];
    EXPECT_EQ(rip["pulled"], "$25.00+");
    EXPECT_EQ(rip["profit"], "up $5.00+");

    // Clearing the screen zeroes the counts; the rip runs on with its cost and pack.
    stage.clearAll();
    rip = stage.toJson(pricing)["rip"];
    EXPECT_EQ(rip["on"], true);
    EXPECT_EQ(rip["cost"], "$20.00");
    EXPECT_EQ(rip["pack"], 2);
    EXPECT_EQ(rip["cards"], 0);
    EXPECT_EQ(rip["pulled"], "$0.00");
    // Nothing pulled against a cost of 20 is a loss of the whole cost; clearAll also dropped the
    // unpriced mark, so no "+" follows.
    EXPECT_EQ(rip["profit"], "down $20.00");
    EXPECT_TRUE(stage.toJson(pricing)["card"].is_null());

    // Without a cost there is nothing to compare.
    stage.startRip(std::nullopt, 0);
    stage.onEvent(stageScan(u"C"_s, 1.0));
    rip = stage.toJson(pricing)["rip"];
    EXPECT_EQ(rip["cost"], "—");
    EXPECT_EQ(rip["profit"], "—");
    EXPECT_EQ(rip["profitMarkup"], "—");

    stage._zeroRip();
    // With no rip running the index is ignored and the pack stays 0.
    stage.ripPackIndex(9);
    rip = stage.toJson(pricing)["rip"];
    EXPECT_EQ(rip["on"], false);
    EXPECT_EQ(rip["pack"], 0);
    // The label comes from the pricing and not from the rip, so it is there with the rip off too.
    EXPECT_EQ(rip["markupLabel"], "+10%");
}

TEST(StageState, AScanRoutesIntoACountingBreakAndCountsInACountingTracker)
{
    StageState stage;
    // Spot 0 takes Pikachu and spot 1 takes Charizard; the checks by index below rely on this
    // order.
    stage.streamBreak = StreamBreak::create(0,
        {SpotDef {u"Pika"_s, u"ash"_s, {u"Pikachu"_s}, {}, {}},
            SpotDef {u"Zard"_s, u"misty"_s, {u"Charizard"_s}, {}, {}}},
        BreakFormat::randomSpots, u"Break"_s);
    HitTracker tracker;
    // The one tier takes "SR", which hitCardFor gives to Charizard alone, so the first three scans
    // make one hit.
    tracker.tiers = {HitTier {u"Secret"_s, 1.0, std::nullopt, {u"SR"_s}, 0, {}}};
    stage.hitTracker = tracker;
    stage.breakCardFor = [](const ScanEvent &e) -> std::optional<BreakCard> {
        if (e.name == u"Mystery"_s)
            return std::nullopt;
        return BreakCard::fromEvent(e, {e.name});
    };
    stage.hitCardFor = [](const ScanEvent &e) -> std::optional<HitSourceCard> {
        return HitSourceCard {e.name == u"Charizard"_s ? u"SR"_s : u"C"_s, e.name, {}, {}, {}};
    };

    stage.onEvent(stageScan(u"Charizard"_s, 80.0));
    stage.onEvent(stageScan(u"Pikachu"_s, 1.0));
    // No card from the catalogue: the plain card, which no spot owns.
    stage.onEvent(stageScan(u"Mystery"_s, 2.0));
    // An ASSERT ends the test if a spot is missing, before at(1) would index past the end.
    ASSERT_EQ(stage.streamBreak->spots().size(), 2);
    EXPECT_EQ(stage.streamBreak->spots().at(1).cards.size(), 1);
    EXPECT_EQ(stage.streamBreak->spots().at(1).cards.first().name, u"Charizard"_s);
    EXPECT_EQ(stage.streamBreak->spots().at(0).cards.first().name, u"Pikachu"_s);
    EXPECT_EQ(stage.streamBreak->unclaimed().size(), 1);
    EXPECT_EQ(stage.hitTracker->tiers.first().found, 1);

    // Neither counts while counting is off.
    stage.streamBreak->counting = false;
    stage.hitTracker->counting = false;
    // onEvent still hands the scan over; the break and the tracker leave it out by their own
    // counting flags.
    stage.onEvent(stageScan(u"Charizard"_s, 80.0));
    EXPECT_EQ(stage.streamBreak->spots().at(1).cards.size(), 1);
    EXPECT_EQ(stage.hitTracker->tiers.first().found, 1);

    const Json json = stage.toJson(StreamPricing {});
    EXPECT_EQ(json["hits"], stage.hitTracker->stageJson());
    EXPECT_EQ(json["break"]["on"], true);
}

TEST(StageState, GradedAndMoversComeFromTheirFunctions)
{
    StageState stage;
    int asked = 0;
    stage.gradedFor = [&asked](const ScanEvent &e) -> std::optional<Json> {
        ++asked;
        if (e.name == u"Plain"_s)
            return std::nullopt;
        return Json {{"on", true}, {"name", e.name.toStdString()}};
    };
    stage.moversFor = []() -> std::optional<Json> { return Json {{"on", true}, {"sections", Json::array()}}; };
    // No card: the graded lookup is not asked.
    EXPECT_EQ(stage.toJson(StreamPricing {})["graded"], (Json {{"on", false}}));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(stage.toJson(StreamPricing {})["movers"].dump(), R"({"on":true,"sections":[]})");

    stage.onEvent(stageScan(u"Slab"_s, 100.0));
    EXPECT_EQ(stage.toJson(StreamPricing {})["graded"].dump(), R"({"on":true,"name":"Slab"})");
    stage.onEvent(stageScan(u"Plain"_s, 1.0));
    // A lookup that answers none gives the same record as having no lookup at all.
    EXPECT_EQ(stage.toJson(StreamPricing {})["graded"], (Json {{"on", false}}));
}

}  // namespace
}  // namespace tandrel
