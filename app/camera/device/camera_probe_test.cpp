// Tests of camera probing and the choice between probed devices.
#include "app/camera/device/camera_probe.h"
#include "app/camera/testing/fake_capture_device.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// Tests the choice on hand-made entries first, then the probing itself on a rig of fake cameras
// with a fake clock, so timings come out exact. Each fake is set up before probeDevices runs and
// its counters are read afterwards. The probing tests end by passing their results to pickDevice,
// which checks that the two steps fit together.
ProbedDevice delivered(int idx, double sat, double val)
{
    return {idx, true, true, 640, 480, sat, val, 5};
}

TEST(PickDeviceTest, ChoosesTheMostColourfulPictureThatIsNotWashedOut)
{
    const ProbedDevice none {};
    const ProbedDevice noFrame {2, true, false, 0, 0, 0, 0, 3};
    struct Case {
        const char *what;
        std::vector<ProbedDevice> probed;
        std::optional<int> picked;
    };
    // In the first case brightness 250 rules out index 0, so 40 wins at index 1. In the second,
    // 245 is accepted because the other entry has no frame.
    const Case cases[] = {
        {"white virtual camera loses", {delivered(0, 2, 250), delivered(1, 40, 120)}, 1},
        {"washed out alone still wins", {delivered(0, 2, 245), noFrame}, 0},
        {"equal sat: lower index", {noFrame, delivered(1, 40, 120), delivered(3, 40, 100)}, 1},
        {"nothing delivered", {none, noFrame}, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto pick = camera_probe::pickDevice(c.probed);
        EXPECT_EQ(pick ? std::optional<int>(pick->idx) : std::nullopt, c.picked) << c.what;
    }
}

TEST(ProbeDevicesTest, ProbesFourIndexesOneAtATime)
{
    FakeClock clock;
    test::FakeCameraRig rig;
    rig[0]->picture = test::flatPicture(1280, 720, 3, 250);  // a white virtual camera
    rig[1]->picture = test::colourPicture(640, 480);
    rig[1]->readTime = std::chrono::milliseconds(10);
    rig[1]->clock = &clock;
    rig[2]->picture = test::colourPicture(640, 480);
    rig[2]->goodReads = 1;  // the second read fails
    rig[3]->throwOnOpen = true;

    const auto probed = camera_probe::probeDevices(rig.opener(), 1920, 1080, clock);
    ASSERT_EQ(probed.size(), 4u);
    EXPECT_EQ(probed[0].toString(), QStringLiteral("idx=0 opened=true frame=true 1280x720 sat=0.0 val=250.0 open=0ms"));
    EXPECT_TRUE(probed[1].frame);
    EXPECT_GT(probed[1].sat, 100);
    // Only the fake's reads move the clock, so the open itself adds nothing.
    EXPECT_EQ(probed[1].openMs, 40);  // four reads of 10 ms
    EXPECT_EQ(probed[2].toString(), QStringLiteral("idx=2 opened=true frame=false 0x0 sat=0.0 val=0.0 open=0ms"));
    // Probing must stop at the first failed read instead of going on to four.
    EXPECT_EQ(rig[2]->reads, 2);
    EXPECT_FALSE(probed[3].opened);
    // Index 3 is left out because its open throws; the other three must each be released exactly
    // once, even the one whose read failed.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig[i]->released, 1) << i;
    }
    EXPECT_EQ(rig[0]->values.at(3), 1920);  // width asked
    // Index 0 is too bright at 250, and 2 and 3 gave no frame, which leaves 1.
    EXPECT_EQ(camera_probe::pickDevice(probed)->idx, 1);
}

TEST(ProbeDevicesTest, OneChannelPicturesDeliverWithoutColour)
{
    FakeClock clock;
    test::FakeCameraRig rig;
    rig[1]->picture = test::flatPicture(320, 240, 1, 90);
    const auto probed = camera_probe::probeDevices(rig.opener(), 640, 480, clock);
    EXPECT_FALSE(probed[0].opened);
    EXPECT_TRUE(probed[1].frame);
    EXPECT_EQ(probed[1].sat, 0);
    EXPECT_EQ(probed[1].val, 0);
    // A saturation of 0 still wins when no other camera delivers.
    EXPECT_EQ(camera_probe::pickDevice(probed)->idx, 1);
}

}  // namespace
}  // namespace tandrel
