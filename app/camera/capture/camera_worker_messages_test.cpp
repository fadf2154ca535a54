// Tests of the worker configuration's map and text forms and the opened-device record.
#include "app/camera/capture/camera_worker_messages.h"

#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace tandrel {
namespace {

TEST(CameraWorkerConfigTest, MissingKeysTakeTheDefaults)
{
    // One key is given, so the other fields in the text below can come only from the defaults.
    const auto config = CameraWorkerConfig::fromMap(ordered_json {{"deviceIndex", 2}});
    ASSERT_TRUE(config);
    EXPECT_EQ(config->deviceIndex, 2);
    EXPECT_EQ(config->toString(),
        QStringLiteral("CameraWorkerConfig(idx=2 1920x1080@30 MJPG portrait=true mirror=true "
                       "rotation=0 focus=null exposure=null)"));
    // The text form leaves this flag out, so it is checked on its own.
    EXPECT_FALSE(config->probeIfMissing);
}

TEST(CameraWorkerConfigTest, MapKeepsItsKeyOrderAndReadsBack)
{
    CameraWorkerConfig config;
    config.probeIfMissing = true;
    config.focus = 40;
    config.rotation = 90;
    const ordered_json map = config.toMap();
    // Comparing the dumped text checks the key order as well as the values, because an
    // ordered_json writes its keys in the order they were inserted.
    EXPECT_EQ(map.dump(),
        R"({"deviceIndex":null,"width":1920,"height":1080,"fps":30,"fourcc":"MJPG","portrait":true,)"
        R"("mirror":true,"rotation":90,"focus":40,"exposure":null,"probeIfMissing":true})");
    // An optional is compared with a plain value here, so a refused map would fail the check
    // instead of being dereferenced.
    EXPECT_EQ(CameraWorkerConfig::fromMap(map), config);
    EXPECT_EQ(config.toString(),
        QStringLiteral("CameraWorkerConfig(idx=null (remembered) 1920x1080@30 MJPG portrait=true "
                       "mirror=true rotation=90 focus=40 exposure=null)"));
}

TEST(CameraWorkerConfigTest, RotationIsSnappedWhenRead)
{
    // The nearest multiple of five is taken first and then wrapped into 0 to 355: 367 becomes 365
    // and then 5, -92 becomes -90 and then 270.
    const struct {
        int given;
        int read;
    } cases[] = {{367, 5}, {-92, 270}, {2, 0}, {3, 5}, {-3, 355}, {720, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(CameraWorkerConfig::fromMap(ordered_json {{"rotation", c.given}})->rotation, c.read) << c.given;
    }
}

TEST(CameraWorkerConfigTest, MistypedValuesAreRefused)
{
    // Nothing is converted on the way in: the text "1920" is no integer, 1 is no flag and true is
    // no index. The array stands for a map that is not an object.
    const ordered_json bad[] = {
        {{"width", "1920"}},
        {{"portrait", 1}},
        {{"fourcc", 5}},
        {{"focus", 2.5}},
        {{"deviceIndex", true}},
        ordered_json::array({1, 2}),
    };
    for (const ordered_json &map : bad) {
        QString error;
        EXPECT_FALSE(CameraWorkerConfig::fromMap(map, &error)) << map.dump();
        EXPECT_TRUE(error.startsWith(QStringLiteral("CameraWorkerConfig: "))) << error.toStdString();
    }
}

TEST(CameraWorkerConfigTest, CopyWithReplacesOnlyWhatItIsGiven)
{
    CameraWorkerConfig config;
    config.focus = 10;
    config.exposure = -5;
    // Clearing wins when a new value is given in the same change.
    EXPECT_FALSE(config.copyWith({.focus = 40, .clearFocus = true}).focus);
    EXPECT_EQ(config.copyWith({.focus = 40}).focus, 40);
    EXPECT_EQ(config.copyWith({}).focus, 10);
    EXPECT_EQ(config.copyWith({}).exposure, -5);
    EXPECT_FALSE(config.copyWith({.clearExposure = true}).exposure);
    // 367 comes back unchanged, whereas fromMap would make it 5.
    const CameraWorkerConfig turned = config.copyWith({.mirror = false, .rotation = 367});
    EXPECT_FALSE(turned.mirror);
    EXPECT_EQ(turned.rotation, 367);  // the caller snaps
}

TEST(CameraOpenedTest, TextForm)
{
    const CameraOpened opened {0, 1920, 1080, 30, QStringLiteral("MJPG"), QStringLiteral("V4L2")};
    EXPECT_EQ(opened.toString(), QStringLiteral("idx=0 1920x1080 @ 30.0 fps MJPG V4L2"));
}

}  // namespace
}  // namespace tandrel
