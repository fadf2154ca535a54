// Tests of the frame source choice, the desktop camera settings and turning the camera.
#include "app/camera/capture/file_frame_source.h"
#include "app/camera/device/cam_zoom.h"
#include "app/camera/device/desktop_camera_pick.h"
#include "app/camera/device/scan_platform.h"
#include "app/diag/diag.h"

#include "tests/support/test_support.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace scan_platform;

// Checks the desktop settings as plain functions of an environment built by envOf, so the
// variables of the real process play no part. The source choice is tested through a fixture whose
// factory records the camera configuration and the log lines instead of opening a camera. The last
// two tests touch state that outlives a call: the shared zoom settings, and the log sink together
// with a rotation file in a temporary folder.
QProcessEnvironment envOf(std::initializer_list<std::pair<QString, QString>> values)
{
    QProcessEnvironment env;
    for (const auto &[k, v] : values) {
        env.insert(k, v);
    }
    return env;
}

TEST(DesktopSettingsTest, NumbersAreClampedAndWordsIgnored)
{
    struct Case {
        QString value;
        int fps;
        std::optional<int> focus;
        std::optional<int> exposure;
    };
    // Each value is fed to all three variables at once, so a row shows three ranges side by side:
    // -20 is raised to 1 for the frame rate, to 0 for the focus and to -13 for the exposure. The
    // twenty nines do not fit 64 bits, so they count as no number and give the defaults, while 500
    // is a number and is clamped.
    const Case cases[] = {
        {u"0"_s, 1, 0, 0},
        {u"500"_s, 120, 255, 0},
        {u"word"_s, 30, std::nullopt, std::nullopt},
        {u" 60 "_s, 60, 60, 0},
        {u"-20"_s, 1, 0, -13},
        {u"3"_s, 3, 3, 0},
        {u"300"_s, 120, 255, 0},
        {u"-5"_s, 1, 0, -5},
        {u"99999999999999999999"_s, 30, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const auto env
            = envOf({{u"TANDREL_FPS"_s, c.value}, {u"TANDREL_FOCUS"_s, c.value}, {u"TANDREL_EXPOSURE"_s, c.value}});
        EXPECT_EQ(desktopFps(env), c.fps);
        EXPECT_EQ(desktopFocus(env), c.focus);
        EXPECT_EQ(desktopExposure(env), c.exposure);
    }
    EXPECT_EQ(desktopFps({}), 30);
    EXPECT_EQ(desktopFocus({}), std::nullopt);
    EXPECT_EQ(desktopExposure({}), std::nullopt);
}

TEST(DesktopSettingsTest, MirrorRotationPortraitMeasure)
{
    // Each row is the variable, the remembered switch and the expected result. The first two rows
    // set the variable against the remembered value to show that it wins; the word on is not
    // understood, so there the remembered value decides, or false without one.
    const std::tuple<std::optional<QString>, std::optional<bool>, bool> mirrors[]
        = {{u" 1 "_s, false, true}, {u"0"_s, true, false}, {u"on"_s, true, true}, {u"on"_s, std::nullopt, false},
            {std::nullopt, std::nullopt, false}, {std::nullopt, true, true}};
    for (const auto &[value, remembered, mirrored] : mirrors) {
        const auto env = value ? envOf({{u"TANDREL_MIRROR"_s, *value}}) : QProcessEnvironment();
        EXPECT_EQ(desktopMirror(env, remembered), mirrored);
    }
    // The rows cover both sources of the angle: -90 wins over the remembered 180 and wraps to 270,
    // while left is no number and lets 180 through. The remembered 93 snaps up to 95 and the
    // variable's 92 down to 90. A variable of 360 reduces to 0 and still counts as set, so the
    // remembered 45 is not used.
    const std::tuple<std::optional<QString>, std::optional<int>, int> rotations[]
        = {{u"-90"_s, 180, 270}, {std::nullopt, 93, 95}, {std::nullopt, std::nullopt, 0}, {u"92"_s, std::nullopt, 90},
            {u"360"_s, 45, 0}, {u"left"_s, 180, 180}};
    for (const auto &[value, remembered, degrees] : rotations) {
        const auto env = value ? envOf({{u"TANDREL_ROTATE"_s, *value}}) : QProcessEnvironment();
        EXPECT_EQ(desktopRotation(env, remembered), degrees);
    }
    // Only the exact text 0 turns portrait off; a leading blank is enough to keep it on.
    EXPECT_FALSE(desktopCameraConfig(envOf({{u"TANDREL_PORTRAIT"_s, u"0"_s}}), 0, {}, false, {}).portrait);
    EXPECT_TRUE(desktopCameraConfig(envOf({{u"TANDREL_PORTRAIT"_s, u" 0"_s}}), 0, {}, false, {}).portrait);
    EXPECT_TRUE(desktopCameraConfig({}, 0, {}, false, {}).portrait);
    EXPECT_TRUE(measureModeFor(envOf({{u"TANDREL_MEASURE"_s, u"1"_s}})));
    EXPECT_FALSE(measureModeFor(envOf({{u"TANDREL_MEASURE"_s, u"1 "_s}})));
    EXPECT_FALSE(measureModeFor({}));
}

class SourceChoiceTest : public ::testing::Test {
protected:
    // Leaving the files function empty makes defaultFrameSource build its real FileFrameSource, so
    // the file tests exercise the real class. The camera function keeps the configuration and
    // hands back an empty file source, because a source must be returned but no camera should be
    // opened.
    std::unique_ptr<FrameSource> choose(const QProcessEnvironment &env, std::optional<bool> mirror,
        std::optional<int> rotation, std::optional<int> index)
    {
        return defaultFrameSource(mirror, rotation, index, env,
            {.files = {},
                .camera =
                    [this](CameraWorkerConfig c) {
                        config = c;
                        return std::make_unique<FileFrameSource>(QStringList {});
                    },
                .log = [this](const QString &t) { lines.append(t); }});
    }
    // Stays empty until a choice reaches the camera function, and then holds the latest
    // configuration for the rest of that test.
    std::optional<CameraWorkerConfig> config;
    QStringList lines;
};

TEST_F(SourceChoiceTest, FramesVariableChoosesImageFiles)
{
    test::TempDir dir;
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ASSERT_TRUE(image.save(dir.file(u"a.png"_s)));

    const QString value = dir.file(u"a.png"_s);
    // The camera variable, the remembered index, the mirror and the rotation are all given as
    // well, to show that image files take precedence over them. The blanks around the path must be
    // gone from the logged line.
    auto source
        = choose(envOf({{u"TANDREL_FRAMES"_s, u" "_s + value + u" "_s}, {u"TANDREL_CAMERA"_s, u"1"_s}}), true, 90, 2);
    EXPECT_FALSE(config.has_value());
    EXPECT_EQ(lines, QStringList {u"frame source: TANDREL_FRAMES="_s + value + u" -> 1 file(s)"_s});
    EXPECT_EQ(source->deviceName(), u"Image files (1)"_s);

    lines.clear();
    // A path that matches nothing still chooses the file source; the failure appears only when it
    // is started.
    auto nothing = choose(envOf({{u"TANDREL_FRAMES"_s, dir.file(u"missing"_s)}}), {}, {}, {});
    EXPECT_EQ(lines, QStringList {u"frame source: TANDREL_FRAMES="_s + dir.file(u"missing"_s) + u" -> 0 file(s)"_s});
    EXPECT_EQ(test::run(nothing->start()).error, u"FileFrameSource: no image files to play"_s);

    lines.clear();
    // A value of blanks counts as not set: no line is logged and the camera is chosen.
    choose(envOf({{u"TANDREL_FRAMES"_s, u"   "_s}}), {}, {}, {});
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(config.has_value());
}

TEST_F(SourceChoiceTest, CameraIndexFromTheEnvironmentOrTheRememberedCamera)
{
    struct Case {
        std::optional<QString> camera;
        std::optional<int> remembered;
        std::optional<int> index;
        bool probe;
    };
    // Probing is expected only where the remembered index is used. A readable variable switches it
    // off, even for -4, which is passed on unchanged; the word front is unreadable, so the
    // remembered 5 is used with probing.
    const Case cases[] = {
        {u" 2 "_s, 5, 2, false},
        {u"0x1"_s, std::nullopt, 1, false},
        {u"front"_s, 5, 5, true},
        {std::nullopt, 3, 3, true},
        {std::nullopt, std::nullopt, std::nullopt, false},
        {u"-4"_s, 0, -4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.camera.value_or(u"(unset)"_s).toStdString());
        const auto env = c.camera ? envOf({{u"TANDREL_CAMERA"_s, *c.camera}}) : QProcessEnvironment();
        choose(env, std::nullopt, std::nullopt, c.remembered);
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->deviceIndex, c.index);
        EXPECT_EQ(config->probeIfMissing, c.probe);
    }
}

TEST_F(SourceChoiceTest, ConfigurationCarriesTheDesktopSettings)
{
    const auto env
        = envOf({{u"TANDREL_FPS"_s, u"500"_s}, {u"TANDREL_FOCUS"_s, u"300"_s}, {u"TANDREL_EXPOSURE"_s, u"-20"_s}});
    choose(env, true, 93, 1);
    ASSERT_TRUE(config.has_value());
    // Fields not set here keep the record's own defaults, so the comparison also relies on those
    // agreeing with what desktopCameraConfig fills in.
    CameraWorkerConfig expected;
    expected.deviceIndex = 1;
    expected.probeIfMissing = true;
    expected.fps = 120;
    expected.mirror = true;
    expected.rotation = 95;
    expected.focus = 255;
    expected.exposure = -13;
    EXPECT_EQ(*config, expected);

    choose({}, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(config->mirror);  // nothing remembered: not mirrored, unlike the record's default
    EXPECT_EQ(config->fourcc, u"MJPG"_s);
    EXPECT_EQ(config->width, 1920);
    EXPECT_EQ(config->height, 1080);
}

TEST(DesktopZoomTest, ConfigureSetsTheTable)
{
    // All three fields start out different from the desktop values, so each check below proves
    // that its field was written.
    cam_zoom::settings() = {.zoomStops = {1.0}, .defaultZoom = 2.0, .freeZoom = false};
    configureDesktopZoom();
    EXPECT_EQ(cam_zoom::settings().zoomStops, (std::vector<double> {1.0, 1.5, 2.0, 2.5, 3.0}));
    EXPECT_EQ(cam_zoom::settings().defaultZoom, 1.0);
    EXPECT_TRUE(cam_zoom::settings().freeZoom);
}

TEST(CameraTurnTest, TurnsStoresAndLogs)
{
    QStringList printed;
    Diag::resetForTest();
    // The sink writes into a local list by reference, so it has to be removed before this test
    // returns.
    Diag::setDebugSink([&printed](const QString &t) { printed.append(t); });
    test::TempDir dir;
    CameraWorkerConfig config;
    config.rotation = 270;
    WorkerFrameSource source(config);
    // Starting from 270, a quarter turn asks for 360, which must come out, be stored and be logged
    // as 0.
    test::run(turnCamera(source, dir.path()));
    EXPECT_EQ(source.config().rotation, 0);
    EXPECT_EQ(test::readAll(dir.path() + u"/carddata/cam_rotation.txt"_s), "0");
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_TRUE(printed.back().endsWith(u"camera rotated to 0"_s)) << printed.back().toStdString();

    // -92 snaps to -90, which is 270 as a positive angle; reading the preference back shows that
    // the snapped angle was stored and not the request.
    test::run(setCameraTurn(source, -92, dir.path()));
    EXPECT_EQ(source.config().rotation, 270);
    EXPECT_EQ(test::run(desktop_camera_pick::readRotationPref(dir.path())), 270);
    Diag::setDebugSink({});
    Diag::resetForTest();
}

}  // namespace
}  // namespace tandrel
