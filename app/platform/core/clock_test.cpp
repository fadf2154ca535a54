// Tests of the fake clock's fine steps.
#include "app/platform/core/clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Mixes fine and whole-millisecond steps on one fake clock to show that fractions add up.
TEST(FakeClockTest, FineStepsCarryTheSubMillisecondRemainder)
{
    FakeClock clock(1000);
    clock.advanceFine(62'500us);
    EXPECT_EQ(clock.nowMs(), 1062);
    EXPECT_EQ(clock.monotonic(), 62'500us);
    // The 500 µs left over from 62.5 ms and these 500 µs complete a millisecond: 1062 becomes
    // 1063.
    clock.advanceFine(500us);
    EXPECT_EQ(clock.nowMs(), 1063);
    clock.advance(10ms);
    EXPECT_EQ(clock.nowMs(), 1073);
    EXPECT_EQ(clock.monotonic(), 73ms);
}

}  // namespace
}  // namespace tandrel
