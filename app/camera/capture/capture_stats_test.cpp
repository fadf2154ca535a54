// Tests of the capture statistics, the stall watch, the stage pacers and the frame rate.
#include "app/camera/capture/capture_stats.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tandrel {
namespace {

TEST(ReadStatsTest, DescribesAWindow)
{
    ReadStats stats;
    for (int i = 0; i < 60; ++i) {
        stats.add(10ms);
    }
    EXPECT_EQ(stats.describe(5s), QStringLiteral("60 reads in 5.0 s: avg 10 ms, max 10 ms, 12.0 fps, duty 12%"));

    ReadStats uneven;
    uneven.add(1500us);
    uneven.add(2999us);  // max is cut to whole milliseconds, avg rounds 2.2495 down
    EXPECT_EQ(uneven.describe(1s), QStringLiteral("2 reads in 1.0 s: avg 2 ms, max 2 ms, 2.0 fps, duty 0%"));

    stats.clear();
    EXPECT_EQ(stats.reads, 0);
    EXPECT_EQ(stats.longest, 0us);
    EXPECT_EQ(stats.describe(5004ms), QStringLiteral("no reads in 5.0 s"));
    EXPECT_EQ(uneven.describe(0us), QStringLiteral("no reads in 0.0 s"));
}

TEST(StallWatchTest, ReportsEachStallOnceAtItsBeginningAndEnd)
{
    StallWatch watch;
    struct Step {
        bool picture;
        std::chrono::microseconds at;
        std::optional<bool> expected;
    };
    const Step steps[] = {
        {false, 0ms, std::nullopt},
        {false, 1500ms, std::nullopt},
        {false, 3000ms, true},
        {false, 3010ms, std::nullopt},
        {true, 3020ms, false},
        {true, 3050ms, std::nullopt},
        {false, 3100ms, std::nullopt},
        {true, 3200ms, std::nullopt},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(watch.note(s.picture, s.at), s.expected) << s.at.count();
    }
}

TEST(StagePacerTest, GrantsWithSlackAndKeepsCadence)
{
    StagePacer pacer(12);
    EXPECT_NEAR(pacer.intervalMs(), 83.333333, 1e-5);
    EXPECT_NEAR(pacer.slackMs(), 20.833333, 1e-5);
    EXPECT_EQ(pacer.waitMs(0), 0.0);
    EXPECT_TRUE(pacer.take(0));
    EXPECT_NEAR(pacer.nextDueMs, 83.333333, 1e-5);
    EXPECT_NEAR(pacer.waitMs(60), 2.5, 1e-9);
    EXPECT_FALSE(pacer.take(60));
    EXPECT_NEAR(pacer.nextDueMs, 83.333333, 1e-5);
    // Early by less than the slack: granted, cadence kept from the due time.
    EXPECT_TRUE(pacer.take(70));
    EXPECT_NEAR(pacer.nextDueMs, 166.666667, 1e-5);
    // Late by more than an interval: restarts from now.
    EXPECT_TRUE(pacer.take(400));
    EXPECT_NEAR(pacer.nextDueMs, 483.333333, 1e-5);
    // Late by less than an interval: the cadence holds.
    EXPECT_TRUE(pacer.take(500));
    EXPECT_NEAR(pacer.nextDueMs, 566.666667, 1e-5);

    StagePacer jpeg(60);
    EXPECT_NEAR(jpeg.intervalMs(), 16.666667, 1e-5);
    EXPECT_NEAR(jpeg.slackMs(), 4.166667, 1e-5);
}

TEST(FrameRateTest, SmoothsGapsAndStartsOverAfterAPause)
{
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    FrameRate rate;
    rate.note(t0);
    EXPECT_FALSE(rate.gapMs);
    for (int i = 1; i <= 40; ++i) {
        rate.note(t0.addMSecs(33 * i));
    }
    ASSERT_TRUE(rate.gapMs);
    EXPECT_DOUBLE_EQ(*rate.gapMs, 33.0);

    rate.note(t0.addMSecs(33 * 40));  // the same time stamp again changes nothing
    EXPECT_DOUBLE_EQ(*rate.gapMs, 33.0);

    rate.note(t0.addMSecs(33 * 40 + 43));
    EXPECT_DOUBLE_EQ(*rate.gapMs, 35.0);

    rate.note(t0.addMSecs(33 * 40 + 43 + 1200));
    EXPECT_FALSE(rate.gapMs);
    rate.note(t0.addMSecs(33 * 40 + 43 + 1250));
    EXPECT_DOUBLE_EQ(*rate.gapMs, 50.0);
}

}  // namespace
}  // namespace tandrel
