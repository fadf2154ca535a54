// Listing spreads: sheet cells, the shapes that may be drawn, the hot and as-of texts, the money of a
// spread, which rows may show one, and the comps cache shared by its askers and emptied by price changes.
#include "app/market/prices/comps.h"

#include "app/binders/ops/binder_prices.h"
#include "app/recognition/core/timer_source.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Checks the spread rules as plain input and answer tables first, then the shared lookup cache
// under a fixture. spreadOf builds the figures, with the market price last. compsAnswer and
// compsAfter make the tasks a load hook returns: one has its answer ready, the other holds it back
// until a gate is resolved. The cache, the hook slots and the poll timers are program-wide, so the
// fixture puts them back around each test, and time moves only when a test advances the fake
// timers.
SourceComps spreadOf(
    std::optional<qint64> low, std::optional<qint64> mid, std::optional<qint64> high, std::optional<qint64> market)
{
    SourceComps c;
    c.lowCents = low;
    c.midCents = mid;
    c.highCents = high;
    c.marketCents = market;
    return c;
}

TEST(CompsShapeTest, OnlyAFullSpreadIsDrawnAndHotListingsAreWorded)
{
    // Shape and heat are judged apart. A low of 1000 against a market of 100 is exactly ten times
    // and already farAboveMarket, while 999 is still full; both are hot, as the mid of 1200 is
    // twelve times the market. Without a market above 0 there is no ratio, so neither
    // farAboveMarket nor hot can come out. Three equal asks of 2500 without a market are a lone
    // ask, but three zeros are not.
    const struct Case {
        const char *what;
        SourceComps comps;
        SpreadShape shape;
        bool hot;
    } cases[] = {
        {"full, ratio 1.14", spreadOf(500, 800, 1200, 700), SpreadShape::full, false},
        {"full and hot, ratio 1.43", spreadOf(500, 1000, 2000, 700), SpreadShape::full, true},
        {"low ten times market", spreadOf(1000, 1200, 1500, 100), SpreadShape::farAboveMarket, true},
        {"low just under ten times", spreadOf(999, 1200, 1500, 100), SpreadShape::full, true},
        {"lone ask", spreadOf(2500, 2500, 2500, std::nullopt), SpreadShape::loneAsk, false},
        {"no market, low 0", spreadOf(0, 0, 0, std::nullopt), SpreadShape::full, false},
        {"no market, a spread", spreadOf(100, 200, 300, std::nullopt), SpreadShape::full, false},
        {"market 0", spreadOf(5000, 6000, 7000, 0), SpreadShape::full, false},
        {"no high", spreadOf(500, 800, std::nullopt, 700), SpreadShape::none, false},
        {"no low", spreadOf(std::nullopt, 800, 900, 700), SpreadShape::none, false},
        {"exactly 1.3 is not hot", spreadOf(500, 1300, 2000, 1000), SpreadShape::full, false},
        {"just above 1.3", spreadOf(500, 1301, 2000, 1000), SpreadShape::full, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(comps::spreadShape(c.comps), c.shape);
        // The expected answer is derived from the shape column, so the two functions cannot drift
        // apart unnoticed.
        EXPECT_EQ(comps::spreadRenderable(c.comps), c.shape == SpreadShape::full);
        EXPECT_EQ(comps::listingRunsHot(c.comps), c.hot);
    }
    EXPECT_FALSE(comps::spreadRenderable(std::nullopt));
    // 1000 / 700 is 1.428…, which both texts round to one decimal, 1.4.
    const SourceComps hot = spreadOf(500, 1000, 2000, 700);
    EXPECT_EQ(comps::listingHotLine(hot), u"Asks 1.4× Mkt"_s);
    EXPECT_EQ(comps::listingHotSemantics(hot), u"Listings run hot: asking 1.4 times Market"_s);
    EXPECT_EQ(comps::spreadSemantics(spreadOf(500, 1000, 2000, std::nullopt)),
        u"TCGplayer listings: high $20.00, listing $10.00, low $5.00"_s);
}

TEST(CompsShapeTest, SheetCellsDropFractionsAndRefuseWhatIsNotANumber)
{
    // One cell mixes the cases: 12.9 loses its fraction and becomes 12 rather than 13, the market
    // is a text, and the unknown member "x" is ignored.
    const auto cell = comps::sourceCompsFromSheet(Json::parse(R"({"l":12.9,"m":20,"h":30,"mk":"7","x":1})"), 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->source, CompSource::tcg);
    EXPECT_EQ(cell->lowCents, 12);
    EXPECT_EQ(cell->midCents, 20);
    EXPECT_EQ(cell->highCents, 30);
    EXPECT_FALSE(cell->marketCents) << "a text is no figure";
    EXPECT_FALSE(cell->asOf) << "sheet time 0 is no time";
    // The sheet counts in seconds and asOf in milliseconds, hence the factor of 1000.
    EXPECT_EQ(comps::sourceCompsFromSheet(Json::parse(R"({"l":1})"), 1765000000)->asOf, 1765000000000LL);
    EXPECT_FALSE(comps::sourceCompsFromSheet(Json::parse(R"({"l":1})"), std::nullopt)->asOf);
    // Not an object, or figures that are not numbers: no spread, never a crash.
    for (const char *bad : {"[1,2,3]", "12", "null", "\"l\""})
        EXPECT_FALSE(comps::sourceCompsFromSheet(Json::parse(bad), 1)) << bad;
    // An object without a usable figure still gives a SourceComps, only with every figure empty;
    // none is kept for cells that are not objects. 1e300 is a JSON number but far beyond what a
    // qint64 can hold, so it has to be refused before any conversion.
    const auto junk = comps::sourceCompsFromSheet(Json::parse(R"({"l":true,"m":[1],"h":{"a":1},"mk":1e300})"), 1);
    ASSERT_TRUE(junk);
    EXPECT_FALSE(junk->lowCents || junk->midCents || junk->highCents || junk->marketCents);
    EXPECT_FALSE(comps::spreadRenderable(junk));

    // The "e" member exists but holds a number, so finding the key is not enough. "surgefoil" ends
    // in "foil" yet takes the "n" cell: the finish is compared as a whole word.
    const Json magic = Json::parse(R"({"n":{"l":1},"f":{"l":2},"e":7})");
    EXPECT_EQ(comps::mtgFinishCell(magic, u"nonfoil"_s)->at("l"), 1);
    EXPECT_EQ(comps::mtgFinishCell(magic, u"foil"_s)->at("l"), 2);
    EXPECT_FALSE(comps::mtgFinishCell(magic, u"etched"_s)) << "not an object";
    EXPECT_EQ(comps::mtgFinishCell(magic, u"surgefoil"_s)->at("l"), 1) << "every other finish is n";
}

TEST(CompsShapeTest, JapaneseRowsNeedTheirOwnPack)
{
    // The row id matters only for "ja"; the same Magic id is refused there and allowed for "en"
    // and "de". An unknown prefix such as "nope:" is refused too.
    const struct Case {
        QString rowId;
        QString language;
        bool allowed;
    } cases[] = {
        {u"pkmjp:568474:Holofoil"_s, u"ja"_s, true},
        {u"0a1b2c3d-magic"_s, u"ja"_s, false},
        {u"ptcg:bs-58"_s, u"ja"_s, false},
        {u"0a1b2c3d-magic"_s, u"en"_s, true},
        {u"0a1b2c3d-magic"_s, u"de"_s, true},
        {u"nope:1"_s, u"ja"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(comps::compsAllowedFor(c.rowId, c.language), c.allowed) << qPrintable(c.rowId + u' ' + c.language);
}

TEST(CompsTextTest, MoneyAndAsOfLabels)
{
    // 99999 is the last amount shown with cents. 100050 cents is $1000.50, exactly half, and goes
    // up to $1001; 123456 is $1234.56 and goes to $1235.
    EXPECT_EQ(comps::_money(99999), u"$999.99"_s);
    EXPECT_EQ(comps::_money(100050), u"$1001"_s);
    EXPECT_EQ(comps::_money(123456), u"$1235"_s);
    EXPECT_EQ(comps::_money(5), u"$0.05"_s);
    EXPECT_EQ(comps::_money(0), u"$0.00"_s);

    // The label follows calendar dates, not elapsed hours: 00:01 is almost fifteen hours before
    // now and still today. The year appears once it differs from that of now, although Dec 30 is
    // only ten weeks back.
    const QDateTime now(QDate(2026, 3, 10), QTime(15, 0));
    EXPECT_EQ(comps::asOfLabel(QDateTime(QDate(2026, 3, 10), QTime(0, 1)), now), u"as of today"_s);
    EXPECT_EQ(comps::asOfLabel(QDateTime(QDate(2026, 3, 4), QTime(23, 0)), now), u"as of Mar 4"_s);
    EXPECT_EQ(comps::asOfLabel(QDateTime(QDate(2025, 12, 30), QTime(9, 0)), now), u"as of Dec 30 2025"_s);
}

// The value is taken by value so that it lives in the coroutine's frame and not with the caller.
QCoro::Task<std::optional<CardComps>> compsAnswer(std::optional<CardComps> value)
{
    co_return value;
}

// The gate is a copy as well; the test resolves its own copy later, and both stand for the same
// completion.
QCoro::Task<std::optional<CardComps>> compsAfter(Completion<Done> gate, std::optional<CardComps> value)
{
    co_await gate;
    co_return value;
}

class CompsCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The price listeners go first, because resetCacheForTest then forgets the cache's tie to
        // them; the next lookup can tie itself anew. The fake timers come last, when no old lookup
        // is cached.
        BinderPrices::resetForTest();
        comps::resetCacheForTest();
        comps::clearHooks(&owner);
        comps::setPollTimersForTest(&timers);
    }
    void TearDown() override
    {
        // A hook may hold references to locals of the test body, which has already ended, so it
        // must not stay installed. The timers are a member of this fixture and must be let go
        // before it is destroyed.
        comps::clearHooks(&owner);
        comps::setPollTimersForTest(nullptr);
        BinderPrices::resetForTest();
    }
    // A single source, which therefore leads; the mid ask is the figure by which the tests tell
    // answers apart.
    static CardComps one(qint64 mid) { return CardComps {{spreadOf(100, mid, 900, std::nullopt)}, std::nullopt}; }

    // Only its address is used, as the identity of whoever filled the hooks.
    int owner = 0;
    FakeTimerSource timers;
};

TEST_F(CompsCacheTest, AskersOfAKeyShareOneLookupAndAFailedHookIsNone)
{
    int calls = 0;
    Completion<Done> gate;
    comps::installHooks(&owner,
        [&calls, gate](QString id, QString, QString) {
            // Counted before the gate is awaited, so the number is right while the answers are
            // still pending.
            ++calls;
            return compsAfter(gate, id == u"empty"_s ? std::optional<CardComps>(CardComps {}) : one(500));
        },
        {});
    const comps::CompsLookup first = comps::_cachedComps(u"a"_s, u"en"_s, u"nonfoil"_s);
    const comps::CompsLookup second = comps::_cachedComps(u"a"_s, u"en"_s, u"nonfoil"_s);
    EXPECT_TRUE(first.pending());
    EXPECT_EQ(calls, 1) << "the second asker shares the first lookup";
    comps::_cachedComps(u"a"_s, u"en"_s, u"foil"_s);
    EXPECT_EQ(calls, 2) << "another finish is another key";
    // Releases both waiting lookups, "nonfoil" and "foil". The wait below is on the second asker,
    // which never called the hook itself.
    gate.resolve(Done {});
    ASSERT_TRUE(test::waitUntil([&] { return second.isDone(); }, 2000));
    ASSERT_TRUE(second.value());
    EXPECT_EQ(second.value()->midCents, 500);

    // The gate is already open, so this lookup needs no release; its answer is a CardComps with an
    // empty source list.
    auto empty = comps::_cachedComps(u"empty"_s, u"en"_s, u"nonfoil"_s);
    ASSERT_TRUE(test::waitUntil([&] { return empty.isDone(); }, 2000));
    EXPECT_FALSE(empty.value()) << "no sources, no comps";

    // Installing again also empties the cache. Without that, the key asked below would answer the
    // 500 found earlier and the throwing hook would never run.
    comps::installHooks(&owner,
        [](QString, QString, QString) -> QCoro::Task<std::optional<CardComps>> {
            // The lambda has no co_await or co_return, so it is no coroutine: the exception leaves
            // the call itself instead of travelling inside a task.
            throw std::runtime_error("sheet gone");
        },
        {});
    auto failed = comps::_cachedComps(u"a"_s, u"en"_s, u"nonfoil"_s);
    ASSERT_TRUE(test::waitUntil([&] { return failed.isDone(); }, 2000));
    // The lookup finished normally with none, so askers need no error path of their own.
    EXPECT_TRUE(failed.ok());
    EXPECT_FALSE(failed.value());
}

TEST_F(CompsCacheTest, WithoutTheHookItWaitsFiveSecondsThenHoldsNoneUntilPricesChange)
{
    using namespace std::chrono_literals;
    const comps::CompsLookup waiting = comps::_cachedComps(u"a"_s, u"en"_s, u"nonfoil"_s);
    // Each look that finds no hook arms one new timer, so exactly one is pending before every
    // step. After 24 steps 4.8 of the 5 seconds have passed.
    for (int tick = 1; tick < 25; ++tick) {
        ASSERT_EQ(timers.pending(), 1) << tick;
        timers.advance(200ms);
    }
    EXPECT_TRUE(waiting.pending()) << "24 looks, still waiting";
    timers.advance(200ms);
    ASSERT_TRUE(waiting.isDone());
    EXPECT_FALSE(waiting.value());
    EXPECT_EQ(timers.pending(), 0) << "25 looks in all";

    // The none stays: a later asker gets it at once, without a new wait.
    EXPECT_TRUE(comps::_cachedComps(u"a"_s, u"en"_s, u"nonfoil"_s).isDone());
    EXPECT_EQ(timers.pending(), 0);
    // A price change anywhere empties the cache: the next asker starts over.
    BinderPrices::bump();
    // The same key as before: it is pending again only because the stored none was dropped.
    const comps::CompsLookup again = comps::_cachedComps(u"a"_s, u"en"_s, u"nonfoil"_s);
    EXPECT_TRUE(again.pending());
    EXPECT_EQ(timers.pending(), 1);
    // Its wait runs out before the test's timers go, so no lookup is left suspended on them.
    while (again.pending() && timers.pending() > 0)
        timers.advance(200ms);
    EXPECT_TRUE(again.isDone());
}

TEST_F(CompsCacheTest, AHookArrivingDuringTheWaitAnswersAndItsArrivalClearsOldNones)
{
    using namespace std::chrono_literals;
    // A none cached before the slots were filled…
    comps::CompsLookup early = comps::_cachedComps(u"b"_s, u"en"_s, u"nonfoil"_s);
    // Runs the whole wait of 25 looks, so that a finished none is stored for "b".
    for (int tick = 0; tick < 25; ++tick)
        timers.advance(200ms);
    ASSERT_TRUE(early.isDone());
    ASSERT_FALSE(early.value());
    // …and a lookup still waiting when they come.
    const comps::CompsLookup waiting = comps::_cachedComps(u"a"_s, u"en"_s, u"nonfoil"_s);
    timers.advance(200ms);
    // Read just before the install, so the rise can come from nothing else.
    const qint64 generation = comps::cacheGeneration();
    comps::installHooks(&owner, [](QString, QString, QString) { return compsAnswer(one(700)); }, {});
    EXPECT_GT(comps::cacheGeneration(), generation);
    // The install emptied the cache but left this lookup alive for its holder; its next look finds
    // the hook and calls it.
    timers.advance(200ms);
    ASSERT_TRUE(test::waitUntil([&] { return waiting.isDone(); }, 2000));
    ASSERT_TRUE(waiting.value());
    EXPECT_EQ(waiting.value()->midCents, 700);
    // The hook is there now, so no timer has to be advanced for this answer.
    const comps::CompsLookup again = comps::_cachedComps(u"b"_s, u"en"_s, u"nonfoil"_s);
    ASSERT_TRUE(test::waitUntil([&] { return again.isDone(); }, 2000));
    ASSERT_TRUE(again.value()) << "the old none did not outlive the hooks' arrival";
}

}  // namespace
}  // namespace tandrel
