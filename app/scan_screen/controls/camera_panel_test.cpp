/*
 * Checks the labels, the slider values and the shortcuts against a WorkerFrameSource built with an
 * empty launch function. The first two tests call the label functions and PanelState directly. The
 * others share a fixture that collects log lines and toasts, presses shortcuts through toggle, and
 * then reads the result from the source's config, the knobs or the files written in a temporary
 * folder.
 */
#include "app/scan_screen/controls/camera_panel_state.h"

#include "tests/support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace camera_knobs;

TEST(CameraPanelLabels, RotationFocusShutterAndCamera)
{
    struct Case {
        int rotation;
        int shown;
        QString label;
    };
    // 180 and 270 lie on either side of the point where the shown angle turns negative.
    const Case cases[] = {
        {0, 0, u"Rotate"_s},
        {90, 90, u"Rotated 90°"_s},
        {180, 180, u"Rotated 180°"_s},
        {270, -90, u"Rotated -90°"_s},
        {300, -60, u"Rotated -60°"_s},
        {355, -5, u"Rotated -5°"_s},
    };
    for (const Case &c : cases) {
        // The rotation is streamed so that a failure names its row.
        EXPECT_EQ(shownRotation(c.rotation), c.shown) << c.rotation;
        EXPECT_EQ(rotationLabel(c.rotation), c.label) << c.rotation;
    }
    EXPECT_EQ(focusLabel(128), u"Focus 128"_s);
    EXPECT_EQ(focusLabel(std::nullopt), u"Auto focus"_s);
    EXPECT_EQ(shutterLabel(-6), u"Shutter -6"_s);
    EXPECT_EQ(shutterLabel(std::nullopt), u"Auto exposure"_s);
    EXPECT_EQ(panelCameraLabel(std::nullopt), u"Camera"_s);
    EXPECT_EQ(panelCameraLabel(u"USB Camera"_s), u"USB Camera"_s);
    // The name has 28 characters, so 21 are kept and the ellipsis makes 22.
    EXPECT_EQ(panelCameraLabel(u"A very long webcam name here"_s), u"A very long webcam na…"_s);
    EXPECT_EQ(panelCameraLabel(u"A very long webcam name here"_s).size(), 22);
}

TEST(CameraPanelLabels, SlidersStartFromTheSourceAndFollowIt)
{
    CameraWorkerConfig config;
    // With no manual focus or exposure in the config, the panel's defaults must show.
    PanelState fresh = PanelState::of(config);
    EXPECT_EQ(fresh.focusValue, 128);
    EXPECT_EQ(fresh.exposureValue, -6);

    config.focus = 40;
    config.exposure = -4;
    config.rotation = 300;
    PanelState state = PanelState::of(config);
    EXPECT_EQ(state.focusValue, 40);
    EXPECT_EQ(state.exposureValue, -4);
    EXPECT_EQ(state.rotateValue, -60);

    // The row form keeps its own focus between builds; the stacked form takes the source's again.
    config.focus = 90;
    config.rotation = 90;
    // The config now says focus 90, yet 40 must stay, while the rotation follows in the row form
    // too.
    state.follow(config, false);
    EXPECT_EQ(state.focusValue, 40);
    EXPECT_EQ(state.rotateValue, 90);
    state.follow(config, true);
    EXPECT_EQ(state.focusValue, 90);
    // A drag in progress keeps its own rotation.
    state.rotateDragging = true;
    // 45 differs from both the source's new 0 and the earlier 90, so an overwritten drag would
    // show.
    state.rotateValue = 45;
    config.rotation = 0;
    state.follow(config, true);
    EXPECT_EQ(state.rotateValue, 45);
}

// The source gets a log function that discards its lines, so the list here holds only what toggle
// reports through Env.
struct KnobFixture : ::testing::Test {
    QTemporaryDir dir;
    QStringList log;
    QStringList toasts;
    Knobs knobs;
    WorkerFrameSource source {
        CameraWorkerConfig {}, WorkerFrameSourceEnv {.launch = {}, .log = [](const QString &) {}}};

    Env env(bool withFolder = false)
    {
        // The callbacks capture the fixture, so an Env must not outlive it. Without a folder the
        // path is empty and toggle writes no file.
        return Env {withFolder ? dir.path() : QString(), [this](const QString &l) { log << l; },
            [this](const QString &t) { toasts << t; }};
    }
    void press(ScanAction action, bool withFolder = false)
    {
        test::run(toggle(source, knobs, action, env(withFolder)));
    }
};

TEST_F(KnobFixture, FocusKeyTwiceGoesManualWithTheToastThenBackToAutoAndTheArrowsPassThrough)
{
    press(ScanAction::focus);
    EXPECT_EQ(source.config().focus, 128);
    EXPECT_EQ(toasts, QStringList {u"Focus 128 -- the arrow keys move it"_s});
    EXPECT_EQ(knobs.arrowKnob, ScanAction::focus);
    // One step is five focus units, so 128 becomes 133.
    EXPECT_TRUE(nudge(&source, knobs, +1));
    EXPECT_EQ(source.config().focus, 133);

    press(ScanAction::focus);
    EXPECT_FALSE(source.config().focus);
    // The nudge and the switch to automatic both store the value, so the moved 133 is remembered
    // and not the 128 it started from.
    EXPECT_EQ(knobs.lastManualFocus, 133);
    EXPECT_FALSE(knobs.arrowKnob);
    EXPECT_FALSE(nudge(&source, knobs, +1));
    // Still one toast, because going back to automatic shows none.
    EXPECT_EQ(toasts.size(), 1);
    // The next press comes back to the last manual focus.
    press(ScanAction::focus);
    EXPECT_EQ(source.config().focus, 133);
}

TEST_F(KnobFixture, ArrowsClampFocusAndExposureToTheirRanges)
{
    source.setFocus(253);
    // Focus was set on the source directly, not by a shortcut, so the knob has to be put under the
    // arrows by hand.
    knobs.arrowKnob = ScanAction::focus;
    EXPECT_TRUE(nudge(&source, knobs, +1));
    EXPECT_EQ(source.config().focus, 255);
    // Already at the limit, the key is still taken although the value stays.
    EXPECT_TRUE(nudge(&source, knobs, +1));
    EXPECT_EQ(source.config().focus, 255);
    source.setFocus(3);
    // 3 less 5 is -2, which is cut to 0.
    EXPECT_TRUE(nudge(&source, knobs, -1));
    EXPECT_EQ(source.config().focus, 0);

    press(ScanAction::exposure);
    EXPECT_EQ(source.config().exposure, -6);
    EXPECT_EQ(knobs.arrowKnob, ScanAction::exposure);
    // Three steps lead from -6 to -9; the other three must change nothing.
    for (int i = 0; i < 6; ++i)
        nudge(&source, knobs, -1);
    EXPECT_EQ(source.config().exposure, -9);
    // Seven steps lead from -9 to -2, and the last three press against the upper limit.
    for (int i = 0; i < 10; ++i)
        nudge(&source, knobs, +1);
    EXPECT_EQ(source.config().exposure, -2);
    EXPECT_EQ(knobs.lastManualExposure, -2);
    // A panel change to automatic leaves the knob set, and the arrows then move nothing.
    source.setExposure(std::nullopt);
    // The knob is still exposure here, so the false comes from the source having no manual value.
    EXPECT_FALSE(nudge(&source, knobs, +1));
    EXPECT_FALSE(nudge(nullptr, knobs, +1));
}

TEST_F(KnobFixture, MirrorAndRotateAreWrittenToTheCameraFiles)
{
    // The starting state is read, not assumed, so the test holds for either default.
    const bool before = source.config().mirror;
    press(ScanAction::mirror, true);
    EXPECT_EQ(source.config().mirror, !before);
    QFile mirror(dir.path() + u"/carddata/cam_mirror.txt"_s);
    // A missing file ends the test here, before anything is read from it.
    ASSERT_TRUE(mirror.open(QIODevice::ReadOnly));
    EXPECT_EQ(mirror.readAll().trimmed(), before ? "0" : "1");

    // A quarter turn from 270 must wrap to 0, both in the config and in the file.
    source.setRotation(270);
    press(ScanAction::rotate, true);
    EXPECT_EQ(source.config().rotation, 0);
    QFile rotation(dir.path() + u"/carddata/cam_rotation.txt"_s);
    ASSERT_TRUE(rotation.open(QIODevice::ReadOnly));
    EXPECT_EQ(rotation.readAll().trimmed(), "0");
}

TEST_F(KnobFixture, ARefusedValueIsLoggedAndChangesNothing)
{
    // toggle passes the remembered value on without clamping, unlike nudge, so 300 reaches the
    // source and is refused.
    knobs.lastManualFocus = 300;
    press(ScanAction::focus);
    EXPECT_FALSE(source.config().focus);
    // After a failure arrowKnobFor is not called, so the arrows stay free.
    EXPECT_FALSE(knobs.arrowKnob);
    // Comparing the whole list also proves that nothing else was logged.
    EXPECT_EQ(log, QStringList {u"camera key focus failed: focus is 0-255 or null"_s});
}

}  // namespace
}  // namespace tandrel
