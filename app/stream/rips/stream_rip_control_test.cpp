// Reading money typed into the rip dialogs and naming a buyer's binder.
#include "app/stream/rips/stream_rip_control.h"

#include "tests/support/qstring_print.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

// Checks the money reading and the binder naming by running tables of cases through the functions.
// The first test gives each text to both parseRipCost and ripCostRefused, because a missing cost
// can mean either that nothing was entered or that the text was refused, and only the second call
// tells these apart. The second test compares whole names built from fixed dates, so no case
// depends on the clock.
TEST(RipCost, ReadsMoneyTextsWithoutTheirSignsCommasAndBlanks)
{
    // `refused`: the dialogs keep such a text rather than start without a cost.
    struct Case {
        QString text;
        std::optional<double> cost;
        bool refused = false;
    };
    // Four hundred nines are all digits but lie beyond the largest double, so the text is refused
    // like a malformed one.
    const QList<Case> cases {
        {u" $1,234.50 "_s, 1234.5},
        {u"40"_s, 40.0},
        {u"0"_s, 0.0},
        {u"$ 12 . 5"_s, 12.5},
        {u"\t\u00a0$ ,"_s, std::nullopt},
        {QString(), std::nullopt},
        {u"   "_s, std::nullopt},
        {QString(400, u'9'), std::nullopt, true},
        {u"-5"_s, std::nullopt, true},
        {u"1.2.3"_s, std::nullopt, true},
        {u"nan"_s, std::nullopt, true},
        {u"inf"_s, std::nullopt, true},
        {u"12abc"_s, std::nullopt, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stream_rip_control::parseRipCost(c.text), c.cost) << c.text.toStdString();
        EXPECT_EQ(stream_rip_control::ripCostRefused(c.text), c.refused) << c.text.toStdString();
    }
}

TEST(RipCost, BinderNamesPadAllButTheYearInTheTimesOwnZone)
{
    struct Case {
        QString buyer;
        QDateTime at;
        QString name;
    };
    // The year 999 stays three digits long while minute 9 becomes "09"; a label of blanks and a
    // tab falls back to "rip".
    const QList<Case> cases {
        {QString(), QDateTime(QDate(2025, 3, 7), QTime(21, 5)), u"rip-2025-03-07-2105"_s},
        {u"  \t "_s, QDateTime(QDate(2026, 12, 14), QTime(9, 0)), u"rip-2026-12-14-0900"_s},
        {u" Ana "_s, QDateTime(QDate(2026, 3, 4), QTime(7, 5)), u"Ana-2026-03-04-0705"_s},
        {u"bo"_s, QDateTime(QDate(999, 1, 2), QTime(0, 9)), u"bo-999-01-02-0009"_s},
        // A time given in another zone is named as it reads there.
        {u"kai"_s, QDateTime(QDate(2026, 6, 1), QTime(23, 30), QTimeZone::utc()), u"kai-2026-06-01-2330"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stream_rip_control::ripBinderName(c.buyer, c.at), c.name);
}
