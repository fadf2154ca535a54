// The cost and return lines: sign, percent, break-even and the cases without a cost.
#include "app/stream/rips/binder_roi.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(BinderRoi, LinesForCostAndSales)
{
    const struct {
        std::optional<double> cost;
        qint64 soldCount;
        double soldTotal;
        std::optional<QString> text;
        bool positive;
    } cases[] = {
        {40.0, 2, 30.0, u"ROI -$10.00  (-25%)"_s, false},
        {0.0, 0, 0.0, u"ROI +$0.00"_s, true},
        {std::nullopt, 2, 7.5, u"Sold $7.50"_s, true},
        {std::nullopt, 0, 0.0, std::nullopt, false},
        {10.0, 1, 25.0, u"ROI +$15.00  (150%)"_s, true},
        // Sold 0.7 + 0.1 against a cost of 0.8 is break-even, not a loss of a fraction of a cent.
        {0.8, 2, 0.7 + 0.1, u"ROI +$0.00  (0%)"_s, true},
        {3.0, 1, 1.0, u"ROI -$2.00  (-67%)"_s, false},
    };
    for (const auto &c : cases) {
        const auto line = binder_roi::binderRoiLine(c.cost, c.soldCount, c.soldTotal);
        ASSERT_EQ(line.has_value(), c.text.has_value()) << c.soldTotal;
        if (line) {
            EXPECT_EQ(line->text, *c.text);
            EXPECT_EQ(line->positive, c.positive) << c.text->toStdString();
        }
    }
    EXPECT_EQ(binder_roi::binderCostLine(40), u"Cost $40.00"_s);
    EXPECT_EQ(binder_roi::binderCostLine(0), u"Cost $0.00"_s);
    EXPECT_EQ(binder_roi::money(-1250), u"-$12.50"_s);
    EXPECT_EQ(binder_roi::money(123456789), u"$1234567.89"_s);
}

}  // namespace
}  // namespace tandrel
