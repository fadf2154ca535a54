// The grouped count of the device identity texts.
#include "app/diag/device_identity.h"

#include <gtest/gtest.h>

#include <limits>

namespace tandrel {
namespace {

TEST(DeviceIdentity, GroupedIntPutsCommasBetweenThousands)
{
    const struct {
        qint64 n;
        const char *text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {100000, "100,000"},
        {-12, "-12"},
        {-1000, "-1,000"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(device_identity::groupedInt(c.n), QString::fromLatin1(c.text)) << c.n;
}

}  // namespace
}  // namespace tandrel
