// The decode width: rounding up, the clamp and nonsense input.
#include "app/search/thumb_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel {
namespace {

TEST(TdDecodePx, RoundsUpAndClamps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double ratio, width;
        int px;
    } cases[] = {
        {1.0, 90, 90}, {1.25, 90, 113}, {1.5, 90, 135}, {2.0, 336, 672}, {2.0, 400, 672}, {1.0, 0.2, 1},
        {1.0, 0, 1}, {1.0, -5, 1}, {nan, 90, 1}, {1.0, inf, 672},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(thumb_cache::tdDecodePx(c.ratio, c.width), c.px) << c.ratio << " x " << c.width;
    }
}

}  // namespace
}  // namespace tandrel
