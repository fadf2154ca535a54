// Tests of the desktop scan gap, the light-scan gate, the exposure offset and the focus clock.
#include "app/camera/device/cam_fps.h"
#include "app/camera/device/camera_focus.h"
#include "app/camera/device/exposure.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// Checks the pacing functions with tables of values around their limits, and that exposure offset
// and focus clock give neutral answers.
TEST(CamFpsTest, DesktopScanGap)
{
    // The gap is halved, rounded and then clamped: 33.3 gives 16.65 and so 17, 10 gives 5 and is
    // raised to 8, 601 gives 301 and is cut to 300.
    const std::pair<std::optional<double>, int> cases[] = {
        {std::nullopt, 300},
        {33.3, 17},
        {15.0, 8},
        {10.0, 8},
        {700.0, 300},
        {0.0, 300},
        {-5.0, 300},
        {100.0, 50},
        {601.0, 300},
    };
    for (const auto &[gap, expected] : cases) {
        EXPECT_EQ(cam_fps::desktopScanGapMs(gap), expected) << (gap ? *gap : -1);
    }
}

TEST(CamFpsTest, LightScanTakes)
{
    struct Case {
        qint64 interval, last, now;
        bool takes;
    };
    // Pairs lie on either side of the threshold. For 15 the slack of 1.5 rounds to 2, so 13 ms is
    // enough and 12 is not.
    const Case cases[] = {
        {500, 1000, 1449, false},
        {500, 1000, 1450, true},
        {1000, 0, 900, true},
        {1000, 0, 899, false},
        {0, 5000, 0, true},
        {-10, 5000, 0, true},
        {15, 100, 113, true},
        {15, 100, 112, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cam_fps::lightScanTakes(c.interval, c.last, c.now), c.takes)
            << c.interval << " " << c.last << " " << c.now;
    }
}

TEST(CamFpsTest, NeutralExposureAndUnknownFocus)
{
    EXPECT_EQ(exposure::safeExposureOffset(), 0.0);
    EXPECT_EQ(&CameraFocus::instance(), &CameraFocus::instance());
    for (const qint64 since : {qint64(0), qint64(-1), qint64(1'760'000'000'000)}) {
        EXPECT_EQ(CameraFocus::instance().settledSince(since), std::nullopt);
    }
}

}  // namespace
}  // namespace tandrel
