// The thousands grouping, at the edges of each group and of the integer range.
#include "app/diag/scan_total.h"

#include <gtest/gtest.h>

#include <limits>

namespace tandrel {
namespace {

TEST(GroupThousands, GroupsFromTheRight)
{
    const struct {
        qint64 n;
        const char *text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {12345, "12,345"},
        {123456, "123,456"},
        {1234567, "1,234,567"},
        {-999, "-999"},
        {-1000, "-1,000"},
        {-12345, "-12,345"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"},
        {std::numeric_limits<qint64>::max(), "9,223,372,036,854,775,807"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(scan_total::groupThousands(c.n), QString::fromLatin1(c.text)) << c.n;
    }
}

}  // namespace
}  // namespace tandrel
