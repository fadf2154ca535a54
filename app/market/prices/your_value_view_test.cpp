// Your Value over binder rows: which rows count, which are unvalued, the own-price flags and times;
// the dollar text without sign, and the date and span texts in local time.
#include "app/market/prices/your_value_view.h"

#include "app/binders/ops/binder_prices.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

struct ValueRow {
    QString id = u"card-1"_s;
    QString game = u"mtg"_s;
    qint64 qty = 1;
    std::optional<double> price = std::nullopt;
    std::optional<qint64> cents = std::nullopt;
    bool own = false;
    std::optional<qint64> at = std::nullopt;
    std::optional<qint64> last = std::nullopt;
};

std::shared_ptr<BinderEntry> valueRow(const ValueRow &r)
{
    BinderEntryInit init;
    init.qty = r.qty;
    init.addedAt = 1000;
    init.yourValueCents = r.cents;
    init.yourValueOwn = r.own;
    init.yourValueAt = r.at;
    init.yourValueLast = r.last;
    CardResult card(u"Bolt"_s, u"M10"_s, u"Magic 2010"_s, u"146"_s, r.id, QString(), u"binder"_s, std::nullopt,
        std::nullopt, CardResult::defaultFinishes(), u"en"_s);
    return std::make_shared<BinderEntry>(card, r.game, r.price, init);
}

class YourValueTest : public ::testing::Test {
protected:
    void SetUp() override { BinderPrices::resetForTest(); }
    void TearDown() override { BinderPrices::resetForTest(); }
};

TEST_F(YourValueTest, TheTallyCountsOnlyRowsWithAStandingValueAndAPriceToday)
{
    const BinderRows rows = {
        valueRow({.qty = 2, .price = 1.25, .cents = 301, .at = 5000, .last = 9000}),
        valueRow({.qty = 0, .price = 9.0, .cents = 900}),  // no copies: neither counted nor unvalued
        valueRow({.qty = 1, .price = std::nullopt, .cents = 400}),  // no price today
        valueRow({.qty = 1, .price = 4.0, .cents = std::nullopt}),  // no Your Value
        valueRow({.qty = 1, .price = 0.0, .cents = 400}),  // a price of 0 is none
        // The shipped table knows 18000 cents as a lone ask of this printing: the value does not stand.
        valueRow(
            {.id = u"dbzmasters:137460:Foil"_s, .game = u"dbzmasters"_s, .qty = 1, .price = 180.0, .cents = 18000}),
        valueRow({.qty = 1, .price = 2.0, .cents = 150, .own = true, .at = 3000, .last = 4000}),
    };
    const YourValueTally tally = your_value_view::yourValueOf(rows);
    EXPECT_EQ(tally.copies, 3);
    EXPECT_EQ(tally.valueCents, 451);
    EXPECT_EQ(tally.currentCents, 450);
    EXPECT_EQ(tally.unvalued, 4);
    EXPECT_TRUE(tally.anyOwn);
    EXPECT_FALSE(tally.allOwn);
    EXPECT_EQ(tally.firstAt, 3000);
    EXPECT_EQ(tally.lastAt, 9000);

    const YourValueTally own = your_value_view::yourValueOf({valueRow({.price = 2.0, .cents = 150, .own = true})});
    EXPECT_TRUE(own.anyOwn && own.allOwn);
    EXPECT_FALSE(own.firstAt);
    const YourValueTally none = your_value_view::yourValueOf({valueRow({.price = std::nullopt, .cents = 150})});
    EXPECT_EQ(none.copies, 0);
    EXPECT_EQ(none.unvalued, 1);
    EXPECT_FALSE(none.anyOwn || none.allOwn);
    EXPECT_EQ(your_value_view::averageCents(301, 2), 151) << "150.5 rounds away from zero";
}

TEST_F(YourValueTest, DollarsDatesAndSpans)
{
    EXPECT_EQ(your_value_view::_usd(1250), u"$12.50"_s);
    EXPECT_EQ(your_value_view::_usd(-1250), u"$12.50"_s);
    EXPECT_EQ(your_value_view::_usd(5), u"$0.05"_s);

    // Dates are local: a time just after midnight in New York is still the day before in UTC terms.
    qputenv("TZ", "America/New_York");
    tzset();
    const auto local
        = [](int y, int m, int d, int h = 12) { return QDateTime(QDate(y, m, d), QTime(h, 0)).toMSecsSinceEpoch(); };
    EXPECT_EQ(your_value_view::yourValueDate(local(2025, 3, 5)), u"Mar 5, 2025"_s);
    EXPECT_EQ(your_value_view::yourValueSpan(local(2025, 3, 5), local(2025, 4, 9)), u"Mar 5 – Apr 9, 2025"_s);
    EXPECT_EQ(your_value_view::yourValueSpan(local(2024, 12, 30), local(2025, 1, 2)), u"Dec 30, 2024 – Jan 2, 2025"_s);
    EXPECT_EQ(your_value_view::yourValueSpan(local(2025, 3, 5, 0), local(2025, 3, 5, 23)), u"since Mar 5, 2025"_s);
    EXPECT_EQ(your_value_view::yourValueSpan(local(2025, 3, 5), std::nullopt), u"since Mar 5, 2025"_s);
    EXPECT_TRUE(your_value_view::_sameDay(local(2025, 3, 5, 0), local(2025, 3, 5, 23)));
    // 23:30 in New York is the next day in UTC: not the same local day as the morning after.
    EXPECT_FALSE(your_value_view::_sameDay(local(2025, 3, 5, 23), local(2025, 3, 6, 1)));
    qunsetenv("TZ");
    tzset();
}

// Sums read from files may sit at the ends of the 64-bit range; the gain shown beside them never wraps.
TEST_F(YourValueTest, TheGainHoldsAtTheRange)
{
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    constexpr qint64 bottom = std::numeric_limits<qint64>::min();
    const struct {
        qint64 current, value, gain;
    } cases[] = {
        {1250, 1000, 250},
        {1000, 1250, -250},
        {top, top, 0},
        {top, -1, top},
        {top, bottom, top},
        {bottom, 1, bottom},
        {0, bottom, top},
        {-2, top, bottom},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(your_value_view::gainCents(c.current, c.value), c.gain) << c.current << " less " << c.value;
    }
}

}  // namespace
}  // namespace tandrel
