// The Stats tab's texts: the collection head by binders and prices, the game and binder rows, the best
// card, the scan history with its day keys and bars, and the row heights and decode width.
#include "app/master_sets/stats_screen.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_io.h"
#include "app/master_sets/stats_views.h"
#include "app/search/thumb_cache.h"
#include "tests/support/qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Checks the wording and sizes of the Stats tab without creating a widget. Binders are described
// as specs, turned into a live list and folded into statistics, and the text functions are then
// compared with exact strings. Tests that fold statistics run under a fixture that clears prices
// and kept figures, and those that fold in a loop clear the kept figures again for each case. The
// history, bar and size tests pass plain values straight in, so they need no fixture.
std::shared_ptr<BinderEntry> tallyRow(const QString &game, const QString &id, std::optional<double> price,
    qint64 qty = 1, std::optional<QString> img = std::nullopt, const QString &cn = u"7"_s)
{
    BinderEntryInit init;
    init.qty = qty;
    return std::make_shared<BinderEntry>(
        CardResult(u"Card "_s + id, u"neo"_s, u"Set"_s, cn, id, {}, u"binder"_s, std::move(img), std::nullopt), game,
        price, init);
}

// A binder as a test writes it down. The specs are brace-initialised by position, so the order of
// the fields matters to every table below.
struct BinderSpec {
    QString name;
    QString game;
    BinderRows rows;
};

// Takes the specs by value because the rows are moved out of them: a caller passing a table entry,
// such as c.binders, keeps its own. The copy is shallow, as the entries themselves are shared
// pointers.
std::shared_ptr<const CollectionStats> statsOf(std::vector<BinderSpec> specs)
{
    auto list = std::make_shared<BinderList>();
    for (BinderSpec &spec : specs)
        list->push_back(std::make_shared<Binder>(spec.name, spec.name, std::move(spec.rows), spec.game));
    return CollectionStats::of(list);
}

// 10 cards in 2 binders: 4 unpriced copies, the priced ones worth 12.50 in all.
std::vector<BinderSpec> tenCards()
{
    // The priced copies are 3 × 2.50 + 2 × 1.25 + 1 × 2.50 = 12.50. The four unpriced ones are the
    // two of "b", which have no price, and the two of "d", whose price of 0.0 counts as none.
    return {{u"Trade"_s, u"mtg"_s, {tallyRow(u"mtg"_s, u"a"_s, 2.5, 3), tallyRow(u"mtg"_s, u"b"_s, std::nullopt, 2)}},
        {u"Keep"_s, u"mtg"_s,
            {tallyRow(u"mtg"_s, u"c"_s, 1.25, 2), tallyRow(u"mtg"_s, u"d"_s, 0.0, 2),
                tallyRow(u"mtg"_s, u"e"_s, 2.5, 1)}}};
}

// Statistics and prices are kept in static state that outlives a test, so each test here starts by
// clearing both; otherwise its result could depend on which test ran before.
class StatsTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BinderPrices::resetForTest();
        CollectionStats::resetCacheForTest();
    }
    void TearDown() override { BinderPrices::resetForTest(); }
};

TEST_F(StatsTextsTest, TheHeadReadsByBindersAndPrices)
{
    struct Case {
        const char *what;
        std::vector<BinderSpec> binders;
        bool anyCards;
        QString empty;
        QString money;
        bool badge;
        QString counts;
        std::optional<QString> note;
    };
    // The empty line has a wording for no binder, for one and for several. With cards, the badge
    // follows whether there is a total, while the plus sign and the floor note follow whether some
    // copies are unpriced: one card at 4.00 has the badge but neither of the others, and two
    // unpriced cards have a dash, no badge and a note of their own.
    const std::vector<Case> cases {
        {"no binders", {}, false,
            u"No binders yet. Everything here counts what you've filed, so it fills in as you save cards."_s, {}, false,
            {}, std::nullopt},
        {"one empty binder", {{u"A"_s, u"mtg"_s, {}}}, false,
            u"Your binder is empty. Everything here counts what you've filed."_s, {}, false, {}, std::nullopt},
        {"three empty binders", {{u"A"_s, u"mtg"_s, {}}, {u"B"_s, u"mtg"_s, {}}, {u"C"_s, u"pokemon"_s, {}}}, false,
            u"All 3 of your binders are empty. Everything here counts what you've filed."_s, {}, false, {},
            std::nullopt},
        {"ten cards, four unpriced", tenCards(), true, {}, u"$12.50+"_s, true, u"10 cards  ·  2 binders"_s,
            u"4 of these 10 cards have no price on file, so the total is a floor — the real number is higher."_s},
        {"every card unpriced", {{u"A"_s, u"mtg"_s, {tallyRow(u"mtg"_s, u"a"_s, std::nullopt, 2)}}}, true, {}, u"—"_s,
            false, u"2 cards  ·  1 binder"_s,
            u"None of these 2 cards has a price on file, so there is no total to show."_s},
        {"one priced card", {{u"A"_s, u"mtg"_s, {tallyRow(u"mtg"_s, u"a"_s, 4.0)}}}, true, {}, u"$4.00"_s, true,
            u"1 card  ·  1 binder"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not per case, so the kept statistics must be dropped here
        // before the next list is folded.
        CollectionStats::resetCacheForTest();
        const auto stats = statsOf(c.binders);
        const stats_screen::Head head = stats_screen::head(*stats);
        EXPECT_EQ(head.anyCards, c.anyCards);
        EXPECT_EQ(head.empty, c.empty);
        EXPECT_EQ(head.money, c.money);
        EXPECT_EQ(head.badge, c.badge);
        EXPECT_EQ(head.counts, c.counts);
        // Compared as optionals, so a missing note and an empty one are not taken for the same.
        EXPECT_EQ(head.note, c.note);
        if (!c.anyCards) {
            // No rows without cards: only the head, the history and the rip show.
            EXPECT_TRUE(stats_screen::gameRows(*stats).empty());
            EXPECT_TRUE(stats_screen::binderRows(*stats).empty());
        }
    }
}

TEST_F(StatsTextsTest, GameAndBinderRowsNameTheirGameCountTheUnpricedAndMarkTheEnds)
{
    // The figures are chosen so that the two orders differ. By cards it is lorcana 5, then mtg and
    // slab with 1 each; by dollars it is Slabs 40.00, Lore 3 × 1.00 = 3.00, Main 1.50.
    const auto stats = statsOf({{u"Slabs"_s, u"slab"_s, {tallyRow(u"slab"_s, u"s"_s, 40.0)}},
        {u"Lore"_s, u"lorcana"_s,
            {tallyRow(u"lorcana"_s, u"l1"_s, std::nullopt, 2), tallyRow(u"lorcana"_s, u"l2"_s, 1.0, 3)}},
        {u"Main"_s, u"mtg"_s, {tallyRow(u"mtg"_s, u"m"_s, 1.5, 1)}}});
    const std::vector<StatsRow> games = stats_screen::gameRows(*stats);
    // An assertion rather than an expectation, since the lines below index the rows and must not
    // run on a shorter list.
    ASSERT_EQ(games.size(), 3u);
    // Most cards first.
    EXPECT_EQ(games[0].title, binder_io::gameLabel(u"lorcana"_s));
    EXPECT_EQ(games[0].subtitle, u"5 cards  ·  2 unpriced"_s);
    EXPECT_EQ(games[0].money, u"$3.00+"_s);
    // Equal counts by game key: "mtg" before "slab".
    EXPECT_EQ(games[1].title, binder_io::gameLabel(u"mtg"_s));
    EXPECT_EQ(games[1].subtitle, u"1 card"_s);
    EXPECT_EQ(games[2].title, u"Graded slabs"_s);
    EXPECT_EQ(games[2].money, u"$40.00"_s);
    EXPECT_TRUE(games[0].first);
    EXPECT_FALSE(games[0].last);
    EXPECT_FALSE(games[1].first);
    EXPECT_FALSE(games[1].last);
    EXPECT_TRUE(games[2].last);
    // Of the two lorcana entries only the priced "l2" is among the tops; "l1" has no price to rank
    // by.
    EXPECT_EQ(games[0].tops.size(), 1u);

    const std::vector<StatsRow> binders = stats_screen::binderRows(*stats);
    ASSERT_EQ(binders.size(), 3u);
    // Most dollars first.
    EXPECT_EQ(binders[0].title, u"Slabs"_s);
    EXPECT_TRUE(binders[0].subtitle.startsWith(u"Graded slabs  ·  "_s)) << binders[0].subtitle.toStdString();
    EXPECT_EQ(binders[0].subtitle, u"Graded slabs  ·  1 card"_s);
    EXPECT_EQ(binders[1].title, u"Lore"_s);
    EXPECT_EQ(binders[1].money, u"$3.00+"_s);
    EXPECT_TRUE(binders[0].first && binders[2].last);
}

TEST_F(StatsTextsTest, ARowWhoseTopsHaveNoPicturesGetsNoWatermark)
{
    // All three entries are priced and so all become tops, dearest first: a, b, c. Only the last
    // one's picture address comes back from the filter, and the first two taken alone give an
    // empty list.
    const auto stats = statsOf({{u"A"_s, u"mtg"_s,
        {tallyRow(u"mtg"_s, u"a"_s, 3.0), tallyRow(u"mtg"_s, u"b"_s, 2.0, 1, u""_s),
            tallyRow(u"mtg"_s, u"c"_s, 1.0, 1, u"https://img.example/c.jpg"_s)}}});
    const std::vector<StatsRow> games = stats_screen::gameRows(*stats);
    ASSERT_EQ(games.size(), 1u);
    ASSERT_EQ(games[0].tops.size(), 3u);
    EXPECT_EQ(StatsWatermark::pictures(games[0].tops), std::vector<QString> {u"https://img.example/c.jpg"_s});
    EXPECT_TRUE(StatsWatermark::pictures({games[0].tops[0], games[0].tops[1]}).empty());
    // At most 4 from 320 wide, else 3.
    EXPECT_EQ(StatsWatermark::shownCount(4, 320), 4);
    EXPECT_EQ(StatsWatermark::shownCount(4, 319), 3);
    // The width only sets an upper limit: two pictures stay two, even where three would fit.
    EXPECT_EQ(StatsWatermark::shownCount(2, 319), 2);
}

TEST_F(StatsTextsTest, TheBestCardLineNamesItsBinderPrintAndCopies)
{
    struct Case {
        const char *what;
        qint64 qty;
        QString cn;
        QString subtitle;
    };
    const std::vector<Case> cases {
        {"one copy", 1, u"7"_s, u"Trade  ·  NEO  ·  #7"_s},
        {"three copies", 3, u"7"_s, u"Trade  ·  NEO  ·  #7  ·  3 copies"_s},
        {"no number", 1, u""_s, u"Trade  ·  NEO"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CollectionStats::resetCacheForTest();
        const auto stats = statsOf({{u"Trade"_s, u"mtg"_s, {tallyRow(u"mtg"_s, u"x"_s, 12.5, c.qty, {}, c.cn)}}});
        // Stops this case before the optional is dereferenced for the label.
        ASSERT_TRUE(stats->best.has_value());
        const BestCardCopy copy = stats_screen::bestCardCopy(stats->best);
        EXPECT_EQ(copy.title, u"Card x"_s);
        EXPECT_EQ(copy.subtitle, c.subtitle);
        // The price is that of a single copy: with three copies it still reads $12.50, not $37.50,
        // and the number of copies appears only in the subtitle.
        EXPECT_EQ(copy.price, u"$12.50"_s);
        EXPECT_EQ(stats_screen::bestCardLabel(*stats->best),
            u"Card x, Trade, "_s + c.subtitle + u", $12.50. Opens the card"_s);
    }
    const BestCardCopy none = stats_screen::bestCardCopy(std::nullopt);
    EXPECT_EQ(none.title, u"—"_s);
    EXPECT_EQ(none.subtitle,
        u"Nothing in your binders has a price on file yet, so there is no most valuable card to name."_s);
    EXPECT_TRUE(none.price.isEmpty());
}

TEST(StatsHistoryTexts, DayKeysReadShortOrAsStored)
{
    // A readable key loses its year and the leading zero of its day. The others each break the
    // form in one way: a month above 12 or of zero, too few or too many parts, a month in letters,
    // no parts at all. They must come back unchanged, so that a stored key is still shown.
    const std::vector<std::pair<QString, QString>> cases {
        {u"2026-03-05"_s, u"5 Mar"_s},
        {u"2026-12-31"_s, u"31 Dec"_s},
        {u"2026-01-01"_s, u"1 Jan"_s},
        {u"2026-13-05"_s, u"2026-13-05"_s},
        {u"2026-00-05"_s, u"2026-00-05"_s},
        {u"2026-03"_s, u"2026-03"_s},
        {u"2026-03-05-1"_s, u"2026-03-05-1"_s},
        {u"2026-Mar-05"_s, u"2026-Mar-05"_s},
        {u"someday"_s, u"someday"_s},
    };
    for (const auto &[key, shown] : cases)
        EXPECT_EQ(stats_screen::pretty(key), shown) << key.toStdString();
}

TEST(StatsHistoryTexts, TheHistoryCopyByTotalDaysAndBusiestDay)
{
    const ScanHistoryCopy none = stats_screen::scanHistoryCopy(0, std::nullopt, 0);
    EXPECT_EQ(none.headline, u"0"_s);
    EXPECT_EQ(none.subline, u"Nothing scanned yet"_s);
    EXPECT_EQ(none.note, u"Every card you commit is counted here, on this PC."_s);

    const ScanHistoryCopy one = stats_screen::scanHistoryCopy(1, ScanCalendar::Day {u"2026-03-05"_s, 7}, 7);
    EXPECT_EQ(one.headline, u"7"_s);
    EXPECT_EQ(one.subline, u"across 1 day  ·  best 7 on 5 Mar"_s);
    EXPECT_EQ(one.note,
        u"Counted on this PC, in your own time zone, and never reset. Only the total leaves the PC, once a day, for "
        u"the "
        u"Tandrel total in Account; the days stay here."_s);

    // The busiest day's key goes through the same shortening, so an unreadable one appears in the
    // subline as stored. The total is written without a thousands separator.
    const ScanHistoryCopy odd = stats_screen::scanHistoryCopy(3, ScanCalendar::Day {u"day-one"_s, 12}, 1234);
    EXPECT_EQ(odd.headline, u"1234"_s);
    EXPECT_EQ(odd.subline, u"across 3 days  ·  best 12 on day-one"_s);
}

TEST(StatsHistoryTexts, OneScannedDayIsOneFullBarAmongFaintOnes)
{
    // Thirty days with nothing scanned except 9 cards on day 12. That day is its own maximum, so
    // its bar is 6 + 28 × 9 ÷ 9 = 34 high at full opacity.
    std::vector<ScanCalendar::Day> recent;
    for (int i = 0; i < 30; ++i)
        recent.emplace_back(u"d"_s + QString::number(i), i == 12 ? 9 : 0);
    const std::vector<stats_screen::ScanBar> bars = stats_screen::scanBars(recent);
    ASSERT_EQ(bars.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bars[size_t(i)].scanned, i == 12);
        EXPECT_DOUBLE_EQ(bars[size_t(i)].height, i == 12 ? 34.0 : 2.0);
    }
    EXPECT_DOUBLE_EQ(bars[12].opacity, 1.0);

    // The maximum remains 9, so the new bar is scaled against it: 6 + 28 × 3 ÷ 9 is about 15.33
    // high, and 0.45 + 0.55 × 3 ÷ 9 gives an opacity of about 0.63.
    recent[3].second = 3;
    const std::vector<stats_screen::ScanBar> two = stats_screen::scanBars(recent);
    EXPECT_DOUBLE_EQ(two[3].height, 6 + 28 * 3.0 / 9.0);
    EXPECT_DOUBLE_EQ(two[3].opacity, 0.45 + 0.55 * 3.0 / 9.0);
}

TEST(StatsSizes, RowHeightAndDecodeWidth)
{
    EXPECT_EQ(stats_screen::statsRowExtent(1.0), 55);
    // Only the 36 grows with the text: 36 × 1.5 + 19 = 73. Scaling the whole 55 would give 82.5.
    EXPECT_EQ(stats_screen::statsRowExtent(1.5), 73);
    // A quarter of 1280 is 320, and the expected value comes from the thumbnail cache's own
    // function, so the test holds whatever rounding that applies.
    EXPECT_EQ(stats_screen::statsArtDecodePx(2.0, 1280), thumb_cache::tdDecodePx(2.0, 320));
    EXPECT_EQ(stats_screen::cards(1), u"1 card"_s);
    EXPECT_EQ(stats_screen::cards(0), u"0 cards"_s);
    EXPECT_EQ(stats_screen::packs(1), u"1 pack"_s);
    EXPECT_EQ(stats_screen::packs(12), u"12 packs"_s);
    // The verbs change with the number of mixed packs, "holds" and "is" against "hold" and "are",
    // while "these pack counts" stays plural in both.
    EXPECT_EQ(stats_screen::mixedPacksNote(1, 3),
        u"1 pack here holds more than one game and is counted under each — so these pack counts can add up to more "
        u"than 3."_s);
    EXPECT_EQ(stats_screen::mixedPacksNote(2, 5),
        u"2 packs here hold more than one game and are counted under each — so these pack counts can add up to more "
        u"than 5."_s);
}

}  // namespace
}  // namespace tandrel
