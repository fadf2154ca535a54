// The page's zoom through its camera (the camera tests' fixture): a drag's hint, settle, save and
// apply, an engine request clamped to the stops and not saved, and a saved zoom taken back at start.
#include "app/scan_screen/page_camera/scanner_camera_fixture.h"

#include "app/camera/device/cam_zoom.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

TEST_F(ScannerCameraTest, AZoomDragHintsOnceAndIsSavedAndAppliedOnceAfterItSettles)
{
    test::FakeTimers timers(clock);
    state->cameraEnv.timers = &timers;
    state->visible = true;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr; }));
    // The open applies the zoom it holds, with its reassertions.
    timers.advance(2s);
    // Clearing drops the zooms sent while the camera opened, so the list holds only what the drag
    // causes.
    gated->zooms.clear();
    const QString file = cam_zoom::zoomPrefFile(dir.path());

    QStringList coaches;
    // Fifteen picks from 1.1x to 2.5x, 100 ms apart. Each lands inside the 250 ms settle of the
    // one before, so only the last can settle.
    for (int step = 11; step <= 25; ++step) {
        state->_pickZoom(step / 10.0);
        if (!state->coachText.isEmpty())
            coaches.append(state->coachText);
        // Emptied after each step, so a hint given again at a later step would add a second entry
        // and fail the check below.
        state->coachText.clear();
        timers.advance(100ms);
    }
    EXPECT_EQ(coaches, QStringList {u"Closer zoom — hold the card a little farther back if it won't focus"_s});
    EXPECT_TRUE(engine.userZoomUntil.has_value());
    // The loop's last advance already spent 100 ms of the final settle; 149 more make 249, one
    // short of the save.
    timers.advance(149ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(gated->zooms.isEmpty());
    EXPECT_EQ(readFile(file), u"<missing>"_s);

    timers.advance(1ms);
    ASSERT_TRUE(until([&] { return readFile(file) == u"2.50"_s; })) << readFile(file).toStdString();
    ASSERT_TRUE(until([&] { return !gated->zooms.isEmpty(); }));
    // Time enough for a repeated apply to show: the list must still hold a single 2.5.
    timers.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(gated->zooms, QList<double> {2.5});
    EXPECT_DOUBLE_EQ(state->zoom.zoom, 2.5);
}

TEST_F(ScannerCameraTest, AnEngineZoomRequestIsClampedToTheStopsAndNotSaved)
{
    test::FakeTimers timers(clock);
    state->cameraEnv.timers = &timers;
    state->visible = true;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr; }));
    timers.advance(2s);
    gated->zooms.clear();

    state->cameraZoom.applyRequest(5.0);
    ASSERT_TRUE(until([&] { return !gated->zooms.isEmpty(); }));
    timers.advance(2s);
    QCoreApplication::processEvents();
    // 5.0 lies above the top stop, so the source gets 3.0 and never the raw factor.
    EXPECT_EQ(gated->zooms.first(), 3.0);
    EXPECT_DOUBLE_EQ(state->zoom.zoom, 3.0);
    EXPECT_EQ(readFile(cam_zoom::zoomPrefFile(dir.path())), u"<missing>"_s);
}

TEST_F(ScannerCameraTest, ASavedZoomIsRestored)
{
    // The file must be there before the screen starts, because the saved zoom is read back at
    // start.
    writeFile(cam_zoom::zoomPrefFile(dir.path()), "2.00");
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->zoom.restored; }));
    EXPECT_DOUBLE_EQ(state->zoom.zoom, 2.0);
    EXPECT_TRUE(logged(u"zoom restored: 2.00x"_s));
}

}  // namespace
}  // namespace tandrel
