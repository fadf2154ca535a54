// Tests of the V4L2 control values and the capture-device list.
#include "app/platform/desktop/v4l2_camera.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

TEST(V4l2CameraTest, AutoExposureRequestsMapToTheMenuValues)
{
    // 0.75 and 0.25 are the only two requests translated; the 2.0 further down is neither, so it
    // comes through as the plain integer 2.
    EXPECT_EQ(v4l2_camera::autoExposureValue(0.75), 3);
    EXPECT_EQ(v4l2_camera::autoExposureValue(0.25), 1);
    EXPECT_EQ(v4l2_camera::autoExposureValue(2.0), 2);
}

TEST(V4l2CameraTest, ExposureStepsBecomeHundredMicrosecondUnits)
{
    struct Case {
        double step;
        std::optional<v4l2_camera::ControlRange> range;
        int expected;
    };
    // Step -6 is 10000 / 64 = 156.25, so 156; step -13 is 10000 / 8192 = 1.22, so 1. With the
    // range 3..2047, step 0 is cut from 10000 to 2047 and step -13 is lifted from 1 to 3. The last
    // row has a minimum above its maximum, and the minimum is expected to win.
    const Case cases[] = {
        {0, std::nullopt, 10000},
        {-1, std::nullopt, 5000},
        {-6, std::nullopt, 156},
        {-13, std::nullopt, 1},
        {-6, {{3, 2047}}, 156},
        {0, {{3, 2047}}, 2047},
        {-13, {{3, 2047}}, 3},
        {-10, {{50, 40}}, 50},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(v4l2_camera::exposureAbsolute(c.step, c.range), c.expected) << c.step;
    }
}

TEST(V4l2CameraTest, ListsNodesByIndexWithTheirNames)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString sys = root.filePath(QStringLiteral("sys"));
    const QString dev = root.filePath(QStringLiteral("dev"));
    ASSERT_TRUE(QDir().mkpath(dev + QStringLiteral("/v4l/by-id")));
    // video10 stands before video2 because a text sort would keep that order, while the result
    // must go by number. vbi0 shares the class folder but is no video node.
    const struct {
        const char *node;
        const char *name;
    } nodes[] = {{"video10", "Loopback"}, {"video2", "USB Cam"}, {"vbi0", "Other"}};
    for (const auto &n : nodes) {
        const QString folder = sys + QStringLiteral("/class/video4linux/") + QString::fromLatin1(n.node);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile name(folder + QStringLiteral("/name"));
        ASSERT_TRUE(name.open(QIODevice::WriteOnly));
        name.write(QByteArray(n.name) + "\n");
        // Plain files take the place of the device nodes. They answer no V4L2 query, and the two
        // video ones are still expected in the list.
        QFile node(dev + QStringLiteral("/") + QString::fromLatin1(n.node));
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    }
    // Only video2 gets a link, so its path must be the link itself and not the node behind it,
    // while video10 must end up with an empty path.
    ASSERT_TRUE(QFile::link(dev + QStringLiteral("/video2"), dev + QStringLiteral("/v4l/by-id/usb-Cam-video-index0")));

    const auto devices = v4l2_camera::listVideoDevices(sys, dev);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].index, 2);
    EXPECT_EQ(devices[0].name, QStringLiteral("USB Cam"));
    EXPECT_EQ(devices[0].path, dev + QStringLiteral("/v4l/by-id/usb-Cam-video-index0"));
    EXPECT_EQ(devices[1].index, 10);
    EXPECT_EQ(devices[1].name, QStringLiteral("Loopback"));
    EXPECT_TRUE(devices[1].path.isEmpty());
}

TEST(V4l2CameraTest, SystemNamesCoverEveryNamedVideoNodeByIndex)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString sys = root.filePath(QStringLiteral("sys"));
    // Two nodes share a name and both must stay, since names are not merged. A name of blanks
    // counts as unnamed, just like a node without a name file.
    const struct {
        const char *node;
        const char *name;  // null: no name file
    } nodes[] = {{"video10", "Loopback"}, {"video2", "USB Cam"}, {"video3", "USB Cam"}, {"video4", "  "},
        {"video5", nullptr}, {"vbi0", "Other"}};
    for (const auto &n : nodes) {
        const QString folder = sys + QStringLiteral("/class/video4linux/") + QString::fromLatin1(n.node);
        ASSERT_TRUE(QDir().mkpath(folder));
        if (n.name) {
            QFile name(folder + QStringLiteral("/name"));
            ASSERT_TRUE(name.open(QIODevice::WriteOnly));
            name.write(QByteArray(n.name) + "\n");
        }
    }
    EXPECT_EQ(v4l2_camera::systemCameraNames(sys),
        (QStringList {QStringLiteral("USB Cam"), QStringLiteral("USB Cam"), QStringLiteral("Loopback")}));
    EXPECT_TRUE(v4l2_camera::systemCameraNames(root.filePath(QStringLiteral("none"))).isEmpty());
}

TEST(V4l2CameraTest, ProbeTellsAnOpenableNodeFromAMissingOne)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QFile node(root.filePath(QStringLiteral("video0")));
    // Opening for writing creates the file, and a plain file can be opened for reading and
    // writing, which is all that Open reports. video1 is never created.
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    EXPECT_EQ(v4l2_camera::probeNode(node.fileName()), v4l2_camera::NodeAccess::Open);
    EXPECT_EQ(v4l2_camera::probeNode(root.filePath(QStringLiteral("video1"))), v4l2_camera::NodeAccess::Missing);
}

}  // namespace
}  // namespace tandrel
