/*
 * Clicks through the camera controls in their row and stacked layouts and reads the outcome from
 * the frame source's config, the panel's texts and sliders, and the counters its callbacks raise.
 * The fixture owns the data folder and the worker source, and make() builds a shown panel over a
 * given source. After a tap that changes the camera, settle() runs before the panel is read, and
 * widgets are looked up again by name because a rebuild may have replaced them.
 */
#include "app/scan_screen/controls/camera_panel.h"

#include "app/camera/capture/file_frame_source.h"
#include "app/shell/desktop/key_bindings_widgets.h"
#include "tests/support/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

void shoot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

void settle()
{
    // Several passes, because a handler may queue more work that only a later pass runs.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

// Null when no such button exists, which the tests also use to prove that a control is left out.
QToolButton *button(QWidget &panel, const QString &key)
{
    return panel.findChild<QToolButton *>(key);
}

struct PanelFixture : ::testing::Test {
    QTemporaryDir dir;
    WorkerFrameSource source {
        CameraWorkerConfig {}, WorkerFrameSourceEnv {.launch = {}, .log = [](const QString &) {}}};
    int changes = 0;
    int picks = 0;

    // The panel keeps using src and this fixture's counters, so both must outlive it; panels are
    // locals of the test body and go first.
    std::unique_ptr<DesktopCameraControls> make(bool stacked, FrameSource *src)
    {
        DesktopCameraControls::Inputs in;
        in.source = src;
        in.onChanged = [this] { ++changes; };
        in.onPickCamera = [this] { ++picks; };
        in.stacked = stacked;
        in.cameraName = u"Desk camera"_s;
        in.dataDir = dir.path();
        auto panel = std::make_unique<DesktopCameraControls>(std::move(in));
        panel->resize(stacked ? QSize(260, 360) : QSize(900, 44));
        panel->show();
        settle();
        return panel;
    }
};

TEST_F(PanelFixture, RowFormTapsChangeTheCameraAndRebuild)
{
    source.setRotation(300);
    auto panel = make(false, &source);
    ASSERT_TRUE(button(*panel, u"camera-rotate"_s));
    EXPECT_TRUE(button(*panel, u"camera-rotate"_s)->text().endsWith(u"Rotated -60°"_s));
    // The slider counts in steps of 5 degrees: a rotation of 300 reads as 300 - 360 = -60, so the
    // slider stands at -12.
    EXPECT_EQ(panel->findChild<QSlider *>(u"camera-rotate-slider"_s)->value() * 5, -60);
    EXPECT_FALSE(panel->findChild<QSlider *>(u"camera-focus-slider"_s));

    button(*panel, u"camera-focus"_s)->click();
    settle();
    EXPECT_EQ(source.config().focus, 128);
    EXPECT_TRUE(button(*panel, u"camera-focus"_s)->text().endsWith(u"Focus 128"_s));
    EXPECT_TRUE(panel->findChild<QSlider *>(u"camera-focus-slider"_s));

    const bool mirrored = source.config().mirror;
    button(*panel, u"camera-mirror"_s)->click();
    settle();
    EXPECT_EQ(source.config().mirror, !mirrored);
    EXPECT_TRUE(QFile::exists(dir.path() + u"/carddata/cam_mirror.txt"_s));
    // Focus and mirror make two; the rotation was set on the source before the panel existed and
    // is not counted.
    EXPECT_EQ(changes, 2);

    button(*panel, u"camera-pick"_s)->click();
    EXPECT_EQ(picks, 1);
    shoot(*panel, u"camera_panel_row"_s);
}

TEST_F(PanelFixture, StackedFormHasKeyCapsAndImageFilesHaveOnlyTheCameraChip)
{
    source.setExposure(-4);
    auto docked = make(true, &source);
    ASSERT_TRUE(button(*docked, u"camera-shutter"_s));
    ASSERT_TRUE(button(*docked, u"camera-pick"_s));
    EXPECT_TRUE(button(*docked, u"camera-shutter"_s)->text().endsWith(u"Shutter -4"_s));
    EXPECT_EQ(docked->panelState().exposureValue, -4);
    EXPECT_EQ(button(*docked, u"camera-pick"_s)->toolTip(), u"Choose the camera"_s);
    QStringList caps;
    for (const KeyCap *cap : docked->findChildren<KeyCap *>())
        caps << cap->text();
    // findChildren follows the widget tree, so sorting keeps the check independent of the layout
    // order.
    caps.sort();
    EXPECT_EQ(caps, (QStringList {u"C"_s, u"I"_s, u"O"_s, u"T"_s, u"X"_s}));
    shoot(*docked, u"camera_panel_docked"_s);

    // Declared before its panel so that the panel is destroyed first.
    FileFrameSource files(QStringList {});
    auto plain = make(false, &files);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(button(*plain, u"camera-pick"_s));
    EXPECT_FALSE(button(*plain, u"camera-mirror"_s));
    EXPECT_FALSE(button(*plain, u"camera-focus"_s));
}

}  // namespace
}  // namespace tandrel
