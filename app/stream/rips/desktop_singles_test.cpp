// The singles' totals, the band's return line and the binder name of a save.
#include "app/stream/rips/binder_roi.h"
#include "app/stream/rips/desktop_singles.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(SinglesTotals, QuantitiesCountInMarketButASoldPriceOnce)
{
    // Three copies sold together at $10: $10 sold, three cards of market value; a row without a price
    // counts no market value but still its cards.
    const SinglesTotals t = SinglesTotals::of({{2.5, 3, 10.0}, {std::nullopt, 2, std::nullopt}, {4.0, 1, 1.5}}, 40.0);
    EXPECT_DOUBLE_EQ(t.market, 11.5);
    EXPECT_EQ(t.cards, 6);
    EXPECT_DOUBLE_EQ(t.sold, 11.5);
    EXPECT_EQ(t.soldCount, 2);
    EXPECT_EQ(t.cost, 40.0);
}

TEST(SinglesTotals, ReturnLinesAndBinderLines)
{
    const struct {
        std::optional<double> cost;
        double sold;
        QString band;
        bool positive;
        std::optional<QString> binder;
    } cases[] = {
        {40.0, 50.0, u"+$10.00  (25%)"_s, true, u"ROI +$10.00  (25%)"_s},
        {40.0, 30.0, u"-$10.00  (-25%)"_s, false, u"ROI -$10.00  (-25%)"_s},
        {std::nullopt, 12.5, u"—"_s, true, u"Sold $12.50"_s},
        // A bulk cost of 0 has a return but no percent.
        {0.0, 7.0, u"+$7.00"_s, true, u"ROI +$7.00"_s},
        {40.0, 40.0, u"+$0.00  (0%)"_s, true, u"ROI +$0.00  (0%)"_s},
    };
    for (const auto &c : cases) {
        const desktop_singles::ReturnLine line
            = desktop_singles::returnLine(SinglesTotals::of({{1.0, 1, c.sold}}, c.cost));
        EXPECT_EQ(line.text, c.band) << c.sold;
        EXPECT_EQ(line.positive, c.positive) << c.band.toStdString();
        const auto binder = binder_roi::binderRoiLine(c.cost, 1, c.sold);
        ASSERT_TRUE(binder.has_value());
        EXPECT_EQ(binder->text, *c.binder);
        EXPECT_EQ(binder->positive, c.positive) << c.binder->toStdString();
    }
    EXPECT_EQ(desktop_singles::money(-3), u"-$3.00"_s);
    EXPECT_EQ(desktop_singles::money(0), u"$0.00"_s);
    EXPECT_EQ(desktop_singles::marketLabel(1), u"Market (1 card)"_s);
    EXPECT_EQ(desktop_singles::marketLabel(3), u"Market (3 cards)"_s);
}

TEST(SinglesTotals, BinderNamesPadAllButTheYear)
{
    const QTimeZone zone(u"Pacific/Auckland"_s.toLatin1());
    EXPECT_EQ(desktop_singles::singlesBinderName(QDateTime(QDate(2026, 12, 14), QTime(9, 5), zone)),
        u"Singles-2026-12-14-0905"_s);
    EXPECT_EQ(desktop_singles::singlesBinderName(QDateTime(QDate(999, 1, 2), QTime(23, 59), zone)),
        u"Singles-999-01-02-2359"_s);
}

}  // namespace
}  // namespace tandrel
