// The collection statistics over made-up binders: the empty list, a priced stack, unpriced and
// zero-priced rows, the top lists' order and one place per print, the best card, the orders of the
// tallies and the one-entry cache against edits and price changes.
#include "app/market/prices/collection_stats.h"

#include "app/binders/ops/binder_prices.h"
#include "tests/support/qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

std::shared_ptr<BinderEntry> statsRow(const QString &game, const QString &id, std::optional<double> price,
    qint64 qty = 1, const QString &cn = u"1"_s, const QString &finish = u"nonfoil"_s)
{
    BinderEntryInit init;
    init.qty = qty;
    init.finish = finish;
    return std::make_shared<BinderEntry>(
        CardResult(u"Card "_s + id, u"neo"_s, u"Set"_s, cn, id, {}, u"binder"_s, std::nullopt, std::nullopt), game,
        price, init);
}

std::shared_ptr<const BinderList> statsList(std::vector<std::pair<QString, BinderRows>> binders)
{
    auto list = std::make_shared<BinderList>();
    for (auto &[name, rows] : binders) {
        list->push_back(std::make_shared<Binder>(name, name, std::move(rows)));
    }
    return list;
}

QStringList topIds(const collection_stats::TopList &list)
{
    QStringList ids;
    for (const auto &t : list) {
        ids << t.entry->card().id();
    }
    return ids;
}

class CollectionStatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BinderPrices::resetForTest();
        CollectionStats::resetCacheForTest();
    }
    void TearDown() override { BinderPrices::resetForTest(); }
};

TEST_F(CollectionStatsTest, AnEmptyListGivesZerosAndNoBestCard)
{
    const auto stats = CollectionStats::of(std::make_shared<BinderList>());
    EXPECT_EQ(stats->cards, 0);
    EXPECT_EQ(stats->binders, 0);
    EXPECT_EQ(stats->unpriced, 0);
    EXPECT_EQ(stats->usd, 0.0);
    EXPECT_TRUE(stats->games.empty());
    EXPECT_TRUE(stats->byBinder.empty());
    EXPECT_TRUE(stats->topByGame.isEmpty());
    EXPECT_TRUE(stats->topByBinder.empty());
    EXPECT_FALSE(stats->best.has_value());
}

TEST_F(CollectionStatsTest, FoldsCardsDollarsUnpricedRowsAndTheBestCard)
{
    const auto list = statsList({
        {u"empty"_s, {}},
        {u"a"_s,
            {statsRow(u"mtg"_s, u"x"_s, 2.50, 3), statsRow(u"mtg"_s, u"zero"_s, 0.0, 2),
                statsRow(u"mtg"_s, u"none"_s, std::nullopt, 1), statsRow(u"mtg"_s, u"top"_s, 9.0)}},
        {u"b"_s, {statsRow(u"lorcana"_s, u"tie"_s, 9.0), statsRow(u"lorcana"_s, u"l2"_s, 1.0, 5)}},
    });
    const auto stats = CollectionStats::of(list);
    EXPECT_EQ(stats->cards, 3 + 2 + 1 + 1 + 1 + 5);
    EXPECT_EQ(stats->binders, 3);
    EXPECT_EQ(stats->unpriced, 3);
    EXPECT_DOUBLE_EQ(stats->usd, 7.50 + 9.0 + 9.0 + 5.0);
    // The first of two equal prices stays the best.
    ASSERT_TRUE(stats->best.has_value());
    EXPECT_EQ(stats->best->entry->card().id(), u"top"_s);
    EXPECT_EQ(stats->best->binderName, u"a"_s);
    EXPECT_DOUBLE_EQ(stats->best->unitPrice(), 9.0);
    // A stack of 3 at 2.50 is offered at its unit price; rows of price 0 never.
    const auto &mtgTop = stats->topByGame.value(u"mtg"_s);
    EXPECT_EQ(topIds(mtgTop), (QStringList {u"top"_s, u"x"_s}));
    EXPECT_DOUBLE_EQ(mtgTop[1].price, 2.50);
    EXPECT_EQ(mtgTop[0].key(), u"mtg|top|NEO|1"_s);

    ASSERT_EQ(stats->games.size(), 2u);
    EXPECT_EQ(stats->games[0].game, u"mtg"_s);
    EXPECT_EQ(stats->games[0].cards, 7);
    EXPECT_EQ(stats->games[0].unpriced, 3);
    // By dollars: a (16.50), b (14.00), then the empty binder.
    ASSERT_EQ(stats->byBinder.size(), 3u);
    EXPECT_EQ(stats->byBinder[0].id, u"a"_s);
    EXPECT_EQ(stats->byBinder[1].id, u"b"_s);
    EXPECT_EQ(stats->byBinder[2].id, u"empty"_s);
    EXPECT_EQ(stats->byBinder[2].cards, 0);
    // The empty binder has no top list.
    ASSERT_EQ(stats->topByBinder.size(), 2u);
    EXPECT_EQ(stats->topByBinder[0].first, u"a"_s);
}

TEST_F(CollectionStatsTest, TopListsKeepFourDearestOnePerPrint)
{
    struct Case {
        const char *name;
        std::vector<std::pair<QString, double>> offered;  // card id (its print), price
        QStringList kept;
    };
    const Case cases[] = {
        {"the same print twice keeps the dearer", {{u"p"_s, 5}, {u"p"_s, 7}}, {u"p"_s}},
        {"equal prices: the first of five stays in row order",
            {{u"a"_s, 1}, {u"b"_s, 1}, {u"c"_s, 1}, {u"d"_s, 1}, {u"e"_s, 1}}, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {"a dearer fifth pushes the cheapest out", {{u"a"_s, 1}, {u"b"_s, 2}, {u"c"_s, 3}, {u"d"_s, 4}, {u"e"_s, 5}},
            {u"e"_s, u"d"_s, u"c"_s, u"b"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        collection_stats::TopList list;
        for (const auto &[id, price] : c.offered) {
            collection_stats::offerTop(list, statsRow(u"mtg"_s, id, price), price);
        }
        EXPECT_EQ(topIds(list), c.kept);
    }
    // A foil and a non-foil row of one card share one place: the finish is not part of the key.
    collection_stats::TopList list;
    collection_stats::offerTop(list, statsRow(u"mtg"_s, u"f"_s, 3, 1, u"1"_s, u"foil"_s), 3);
    collection_stats::offerTop(list, statsRow(u"mtg"_s, u"f"_s, 3, 1, u"1"_s, u"nonfoil"_s), 3);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(CollectionStatsTest, TalliesBreakTiesByCardsPositionAndGameKey)
{
    const auto list = statsList({
        {u"first"_s, {statsRow(u"mtg"_s, u"m1"_s, 2.0)}},
        {u"more"_s, {statsRow(u"lorcana"_s, u"l1"_s, 1.0), statsRow(u"lorcana"_s, u"l2"_s, 1.0)}},
        {u"second"_s, {statsRow(u"mtg"_s, u"m2"_s, 2.0)}},
    });
    const auto stats = CollectionStats::of(list);
    // Equal dollars: more cards first, then the earlier binder.
    EXPECT_EQ(stats->byBinder[0].id, u"more"_s);
    EXPECT_EQ(stats->byBinder[1].id, u"first"_s);
    EXPECT_EQ(stats->byBinder[2].id, u"second"_s);
    // Two games of two cards each: by key.
    ASSERT_EQ(stats->games.size(), 2u);
    EXPECT_EQ(stats->games[0].game, u"lorcana"_s);
    EXPECT_EQ(stats->games[1].game, u"mtg"_s);
}

TEST_F(CollectionStatsTest, TheSameListWithoutChangesGivesTheSameObjectAndAnEditOrPriceChangeANewOne)
{
    const auto list = statsList({{u"a"_s, {statsRow(u"mtg"_s, u"x"_s, 2.0)}}});
    const auto first = CollectionStats::of(list);
    EXPECT_EQ(CollectionStats::of(list), first);

    list->front()->entries().front()->setQty(4);
    const auto edited = CollectionStats::of(list);
    EXPECT_NE(edited, first);
    EXPECT_EQ(edited->cards, 4);
    EXPECT_EQ(CollectionStats::of(list), edited);

    BinderPrices::bump();
    EXPECT_NE(CollectionStats::of(list), edited);

    // Another list object of the same content folds again.
    const auto other = statsList({{u"a"_s, {statsRow(u"mtg"_s, u"x"_s, 2.0)}}});
    EXPECT_NE(CollectionStats::of(other), CollectionStats::of(list));
}

}  // namespace
}  // namespace tandrel
