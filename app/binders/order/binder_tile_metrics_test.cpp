/*
 * Checks tile geometry, money text and the split of price-each texts against worked values. Most
 * cases sit where a rule changes: the column floor, rounding up to a new thousand, a sign lost in
 * rounding.
 */
#include "app/binders/order/binder_tile_metrics.h"

#include "tests/support/qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_tiles {
namespace {

TEST(BinderTileGeometry, ColumnsAndSizesFollowTheWindowWidth)
{
    struct Case {
        double width;
        int columns;
        double tileWidth;
        double tileHeight;
    };
    // At 500 the floor of 4 decides: (468 - 30) / 4 = 109.5. At 1920 the 160 px limit does: 1888 /
    // 160 rounds up to 12. Expected sizes are rounded, hence the tolerance of 0.06.
    const Case cases[] = {
        {500, 4, 109.5, 176.6},
        {800, 5, 145.6, 234.8},
        {1024, 7, 133.1, 214.7},
        {1280, 8, 147.25, 237.5},
        {1920, 12, 148.2, 239.0},
        {300, 4, 59.5, 96.0},
    };
    for (const Case &c : cases) {
        const BinderTileMetrics m = binderTileGeometry(c.width);
        EXPECT_EQ(m.columns, c.columns) << c.width;
        EXPECT_NEAR(m.tileWidth, c.tileWidth, 0.06) << c.width;
        EXPECT_NEAR(m.tileHeight, c.tileHeight, 0.06) << c.width;
        EXPECT_EQ(m.gap, 10);
    }
}

TEST(BinderTileGeometry, AWindowNarrowerThanItsMarginsGivesEmptyTilesNotNegativeOnes)
{
    // A width of 20 leaves -12 after the margins, and NaN counts as 0; the gaps would push both
    // below zero without the clamp.
    for (const double width : {0.0, 20.0, -50.0, std::numeric_limits<double>::quiet_NaN()}) {
        const BinderTileMetrics m = binderTileGeometry(width);
        EXPECT_EQ(m.columns, 4) << width;
        EXPECT_GE(m.tileWidth, 0) << width;
        EXPECT_GE(m.tileHeight, 0) << width;
    }
}

TEST(GroupTileMoney, GroupsThousandsAndKeepsTwoDecimals)
{
    // 999.999 rounds to 100000 cents before grouping, so it gains a comma.
    const std::pair<double, QString> cases[] = {
        {0, u"$0.00"_s},
        {3.5, u"$3.50"_s},
        {999.999, u"$1,000.00"_s},
        {1234.5, u"$1,234.50"_s},
        {1234567.891, u"$1,234,567.89"_s},
        {-42.1, u"-$42.10"_s},
        {-0.001, u"$0.00"_s},
    };
    for (const auto &[usd, text] : cases)
        EXPECT_EQ(groupTileMoney(usd), text) << usd;
}

TEST(EachBadgeText, TakesOutTheWordsAndMarksAnAverage)
{
    const EachBadgeText avg = eachBadgeText(u"avg $1.50 EA"_s);
    EXPECT_EQ(avg.price, u"$1.50"_s);
    EXPECT_TRUE(avg.average);
    const EachBadgeText plain = eachBadgeText(u"$12.00 EA"_s);
    EXPECT_EQ(plain.price, u"$12.00"_s);
    EXPECT_FALSE(plain.average);
    // "avg" only counts as the leading word.
    const EachBadgeText inner = eachBadgeText(u"$2 avg EA"_s);
    // The trailing " EA" still goes, so only the inner word stays.
    EXPECT_FALSE(inner.average);
    EXPECT_EQ(inner.price, u"$2 avg"_s);
}

}  // namespace
}  // namespace tandrel::binder_tiles
