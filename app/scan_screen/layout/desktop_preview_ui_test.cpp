// The camera picture of the viewfinder over a real page state: image files drawn into the picture's
// rectangle without controls or banner, and a camera (a scripted device behind the capture worker)
// with the floating row of controls and the stall banner; screenshots of both.
#include "app/scan_screen/layout/desktop_preview.h"

#include "app/camera/capture/camera_worker.h"
#include "app/camera/capture/worker_frame_source.h"
#include "app/camera/testing/fake_capture_device.h"
#include "app/camera/testing/fake_timing.h"
#include "app/platform/core/clock.h"
#include "app/platform/net/method_channel.h"
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/layout/desktop_layout_widgets.h"
#include "app/scan_screen/layout/viewfinder_widget.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/desktop/desktop_window.h"
#include "tests/support/layout_wait.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Drives a real viewfinder and page state through a frame source's life, with only the capture
// device, the worker's clock and the camera list scripted. The fixture swaps the camera
// environment first, and `open()` then starts the page and waits for the first picture. From there
// each test changes something (a folder of files, the docked flag, a mirror or rotation, a stall
// signal, the window size, a close request), rebuilds the page where the change needs it, and
// checks widget geometry, visibility or pixels. The layout test also hands the one viewfinder from
// a desktop layout to a compact one.
void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

// Caps each wait at 4000 ms. Callers wrap the result in an assertion, so a condition that stays
// false fails the test instead of hanging it.
bool until(const std::function<bool()> &condition)
{
    return test::waitUntil(condition, 4000);
}

class DesktopPreviewUiTest : public test::ScannerPageFixture {
protected:
    // The whole camera environment is replaced here, before `open()` runs `_initScreen()`: the
    // camera list is empty, the process environment is blank and the logs are silent. A test that
    // needs its own variables or log sets them before calling `open()`.
    DesktopPreviewUiTest()
        : test::ScannerPageFixture({.journalOnClock = false, .captureLog = false, .cameraOff = false})
    {
        buildPage(engine);
        state->cameraEnv.dataDir = dir.path();
        state->cameraEnv.env = QProcessEnvironment();
        state->cameraEnv.listCameras
            = []() -> QCoro::Task<std::vector<CameraDevice>> { co_return std::vector<CameraDevice> {}; };
        state->cameraEnv.sources.log = [](const QString &) {};
        state->cameraEnv.log = [](const QString &) {};
        state->cameraEnv.sources.camera = [this](CameraWorkerConfig config) -> std::unique_ptr<FrameSource> {
            // Whatever index the page asked for, the worker opens device 0, so a test scripts
            // `rig[0]` and needs no device selection.
            config.deviceIndex = 0;
            return std::make_unique<WorkerFrameSource>(config,
                WorkerFrameSourceEnv {.launch = threadWorkerLauncher({.opener = rig.opener(),
                                          .timing = std::make_shared<test::VirtualWorkerTiming>(workerClock)}),
                    .log = [](const QString &) {}});
        };
        view = std::make_unique<ScanViewfinder>(*state);
        // Stands in for the page's own rebuild. Tests that add a layout around the view replace
        // this callback with one that rebuilds both.
        state->onRebuild = [this] { view->rebuild(); };
        view->resize(720, 520);
        view->show();
    }
    // The view goes first because it holds a reference to the page state. The camera release is
    // then run to its end while the rig and the clock, members of this class, still exist for the
    // worker thread.
    void TearDown() override
    {
        view.reset();
        test::run(state->camera.releaseForClose());
        test::ScannerPageFixture::TearDown();
    }

    // The order matters: the source must report a size before `rebuild()` can give the preview a
    // picture rectangle, and only then is the first picture awaited. A failed assertion leaves
    // this helper alone and not the calling test, which is why the camera tests check the source
    // again afterwards.
    void open()
    {
        state->visible = true;
        state->_initScreen();
        ASSERT_TRUE(until([this] { return state->camera.frameSource() && state->previewSize; }));
        view->rebuild();
        ASSERT_TRUE(until([this] { return view->preview()->frames().currentImage().has_value(); }));
        view->repaint();
    }

    // These members are declared before `view`, so they are destroyed after it. The camera factory
    // captures `this` and reaches into the rig and the clock whenever a source is made.
    FakeClock workerClock;
    test::FakeCameraRig rig;
    test::PageTestEngine engine;
    std::unique_ptr<ScanViewfinder> view;
};

// Picks the file source through the environment, then checks real pixels: a mirrored, blank or
// misplaced picture would swap or lose the dark and light sides.
TEST_F(DesktopPreviewUiTest, ImageFilesFillThePictureWithoutControlsOrBanner)
{
    // Left half black, right half white: the drawn picture keeps its sides.
    QImage card(400, 560, QImage::Format_RGB32);
    card.fill(Qt::white);
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width() / 2; ++x)
            card.setPixel(x, y, qRgb(0, 0, 0));
    QDir().mkpath(dir.path() + u"/frames"_s);
    ASSERT_TRUE(card.save(dir.path() + u"/frames/card.png"_s));
    QProcessEnvironment env;
    // Has to be in place before `open()`, since the source is chosen while the page starts.
    env.insert(u"TANDREL_FRAMES"_s, dir.path() + u"/frames"_s);
    state->cameraEnv.env = env;
    open();

    EXPECT_EQ(view->content().kind, ViewportContent::Kind::picture);
    EXPECT_FALSE(view->preview()->controls());
    EXPECT_FALSE(view->preview()->banner()->isVisible());
    // Made once per frame at the picture's size (from the frame after the size was known): painting
    // copies pixels.
    EXPECT_TRUE(
        until([this] { return view->preview()->frames().currentImage()->size() == view->picture().size().toSize(); }));
    view->repaint();

    const QImage shot = view->grab().toImage();
    const QRectF picture = view->picture();
    // Samples lie an eighth of the picture's width to each side of the middle, clear of the black
    // and white seam: a picture 320 px wide is read 40 px left and 40 px right. The limits 40 and
    // 215 on the 0 to 255 scale leave room for smoothing.
    const QPoint middle = picture.center().toPoint();
    const QColor left = shot.pixelColor(middle - QPoint(int(picture.width() / 8), 0));
    const QColor right = shot.pixelColor(middle + QPoint(int(picture.width() / 8), 0));
    EXPECT_LT(left.lightness(), 40);
    EXPECT_GT(right.lightness(), 215);
    screenshot(*view, u"scanner-preview-files"_s);
}

// Follows one floating row through its life with a camera: first placement, a setting changed from
// outside, a stall and its end, then docking and undocking.
TEST_F(DesktopPreviewUiTest, CameraFloatsItsControlsUnlessDockedAndShowsTheStallBanner)
{
    rig[0]->picture = test::colourPicture(1280, 720);
    open();
    auto *worker = qobject_cast<WorkerFrameSource *>(state->camera.frameSource());
    ASSERT_TRUE(worker);
    DesktopCameraControls *controls = view->preview()->controls();
    ASSERT_TRUE(controls);
    EXPECT_TRUE(controls->isVisible());
    EXPECT_EQ(controls->geometry().left(), 12);
    // `QRect::bottom()` is the last row inside the rectangle, hence the + 1: in a view 520 px high
    // the row ends at 507, which leaves a 12 px margin.
    EXPECT_EQ(controls->geometry().bottom() + 1, view->height() - 12);
    EXPECT_FALSE(view->preview()->banner()->isVisible());

    // A shortcut's change reaches the row at the page's rebuild.
    const auto mirrorLit = [&] {
        // The chip is looked up on each call, as a rebuild may make the panel's contents again. A
        // missing or hidden chip gives no value, which equals neither true nor false, so it can't
        // pass as an unlit one.
        QWidget *chip = controls->findChild<QWidget *>(u"camera-mirror"_s);
        return chip && chip->isVisible() ? std::optional<bool>(chip->property("lit").toBool()) : std::nullopt;
    };
    const bool mirrored = worker->config().mirror;
    EXPECT_EQ(mirrorLit(), mirrored);
    worker->setMirror(!mirrored);
    state->onRebuild();
    QCoreApplication::processEvents();
    EXPECT_EQ(mirrorLit(), !mirrored);

    // The signal is emitted by hand, so no real silence has to pass. The banner is checked on the
    // next lines without a wait, so it must react within the emit.
    emit worker->cameraStalledChanged(true);
    CameraStalledBanner *banner = view->preview()->banner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->geometry().top(), 12);
    EXPECT_GE(banner->geometry().left(), 12);
    EXPECT_LE(banner->geometry().right() + 1, view->width() - 12);
    // `center()` works in whole pixels: a banner 520 px wide at left 100 has its centre at 359
    // while half of a 720 px view is 360, so one pixel of difference is allowed.
    EXPECT_NEAR(banner->geometry().center().x(), view->width() / 2.0, 1.0);
    EXPECT_EQ(banner->findChild<QLabel *>(u"camera-stalled-text"_s)->text(),
        u"The camera stopped sending pictures. If it is the OBS Virtual Camera, start it in OBS - or pick another "
        u"camera in Settings > Camera."_s);
    screenshot(*view, u"scanner-preview-camera-stalled"_s);
    emit worker->cameraStalledChanged(false);
    EXPECT_FALSE(banner->isVisible());

    // Docked in the side column: no floating copy.
    state->desk.controlsDocked = true;
    view->rebuild();
    EXPECT_FALSE(controls->isVisible());
    state->desk.controlsDocked = false;
    view->rebuild();
    EXPECT_TRUE(controls->isVisible());
}

// Moves one viewfinder through both layouts to show that a single set of controls is visible at a
// time: the stacked panel on the desktop, the floating row in the compact form.
TEST_F(DesktopPreviewUiTest, DesktopLayoutDocksTheControlsAndTheCompactLayoutFloatsThem)
{
    rig[0]->picture = test::colourPicture(1280, 720);
    open();
    auto *worker = qobject_cast<WorkerFrameSource *>(state->camera.frameSource());
    ASSERT_TRUE(worker);
    state->sessionRows = {};
    {
        // The layout lives in its own scope, so it is gone before the compact one takes the view
        // over.
        DesktopScannerLayout desk(*state, view.get());
        state->onRebuild = [&] {
            view->rebuild();
            desk.rebuild();
        };
        desk.resize(1400, 800);
        desk.show();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return state->desk.controlsDocked
                    && desk.leftColumn()->findChild<DesktopCameraControls *>(u"camera-panel-stacked"_s);
            },
            10000));
        EXPECT_TRUE(state->desk.controlsDocked);
        auto *docked = desk.leftColumn()->findChild<DesktopCameraControls *>(u"camera-panel-stacked"_s);
        ASSERT_TRUE(docked);
        EXPECT_TRUE(docked->isVisible());
        // The coach has to point at the docked panel, not at the hidden floating row.
        EXPECT_EQ(coach_target::find(u"pc.camera"_s), docked);
        view->rebuild();
        EXPECT_FALSE(view->preview()->controls()->isVisible());

        // A shortcut's turn shows in the docked panel at the page's rebuild.
        worker->setRotation(90);
        state->onRebuild();
        QCoreApplication::processEvents();
        auto *rotate = docked->findChild<QToolButton *>(u"camera-rotate"_s);
        ASSERT_TRUE(rotate);
        EXPECT_TRUE(rotate->text().endsWith(u"Rotated 90°"_s));
        worker->setRotation(0);
        state->onRebuild();
        EXPECT_TRUE(test::waitUntilLaidOut(desk));
        screenshot(desk, u"scanner-desktop-wide-camera"_s);

        // The narrow desktop layout keeps the left column, and the dock with it.
        desk.resize(900, 700);
        EXPECT_TRUE(test::waitUntilLaidOut(desk));
        EXPECT_TRUE(state->desk.controlsDocked);
        // The callback refers to `desk`, so it is emptied before that object dies. The view is
        // detached as well: a Qt parent deletes its children, and this one belongs to the
        // fixture's `unique_ptr`.
        state->onRebuild = {};
        view->setParent(nullptr);
    }
    // The compact layout: no side column, the row floats over the picture.
    EXPECT_FALSE(state->desk.layoutFor(700).has_value());
    EXPECT_FALSE(state->desk.controlsDocked);
    CompactScannerLayout compact(*state, view.get());
    state->onRebuild = [&] {
        view->rebuild();
        compact.rebuild();
    };
    compact.resize(700, 900);
    compact.show();
    state->onRebuild();
    EXPECT_TRUE(test::waitUntilLaidOut(compact));
    ASSERT_TRUE(view->preview()->controls());
    EXPECT_TRUE(view->preview()->controls()->isVisible());
    // The camera row rides above the resting drawer and the floating box, which holds the misread flag.
    auto *drawer = compact.findChild<QWidget *>(u"scan-drawer"_s);
    auto *box = compact.findChild<QWidget *>(u"scan-float-controls"_s);
    ASSERT_TRUE(drawer && box);
    EXPECT_EQ(state->drawer.position, 0.0);
    // The row, the drawer and the box have different parents, so their rectangles are compared
    // only after mapping into the compact layout's coordinates.
    const auto inCompact = [&compact](QWidget *w) { return QRect(w->mapTo(&compact, QPoint(0, 0)), w->size()); };
    const QRect row = inCompact(view->preview()->controls());
    EXPECT_LE(row.bottom(), inCompact(drawer).top()) << "the drawer covers the camera row";
    EXPECT_LE(row.bottom(), inCompact(box).top()) << "the floating box covers the camera row";
    auto *flag = box->findChild<QWidget *>(u"scan-flag"_s);
    ASSERT_TRUE(flag);
    EXPECT_TRUE(flag->isVisible());
    EXPECT_TRUE(box->findChild<QWidget *>(u"scan-export"_s));
    EXPECT_TRUE(box->findChild<QWidget *>(u"scan-singles"_s));
    screenshot(compact, u"scanner-compact-camera"_s);
    state->onRebuild = {};
    // Detached for the same reason as from the desktop layout: `compact` is destroyed at the end
    // of this body, before `TearDown()` resets the view.
    view->setParent(nullptr);
}

// Plays the runner's side of a window close over a linked pair of messengers and checks that the
// answer comes after the camera is released, not merely after it was asked to stop.
TEST_F(DesktopPreviewUiTest, AWindowCloseReleasesTheStreamingCameraBeforeItIsAnswered)
{
    QStringList lines;
    state->cameraEnv.log = [&lines](const QString &line) { lines << line; };
    rig[0]->picture = test::colourPicture(1280, 720);
    open();
    MessengerLink link;
    desktop_window::installWindowHandlers(&link.appEnd());
    desktop_window::setWindowCallHandler(
        desktop_window::windowCallHandler([page = state.get()] { return page->camera.releaseForClose(); }));
    MethodChannel runner(link.runnerEnd(), u"tandrel/window"_s);
    std::optional<method_codec::Reply> reply;
    // Both start at the failing value and are filled inside the reply callback. Read after the
    // wait, they could show a release that finished later than the answer.
    bool streamingAtReply = true;
    int releasedAtReply = 0;
    QElapsedTimer took;
    took.start();
    runner.invokeMethod(u"closing"_s, {}, [&](const method_codec::Reply &r) {
        reply = r;
        streamingAtReply = state->camera.frameSource() != nullptr;
        releasedAtReply = rig[0]->released;
    });
    ASSERT_TRUE(until([&] { return reply.has_value(); }));
    EXPECT_LT(took.elapsed(), desktop_window::kReleaseLimit.count());
    EXPECT_EQ(reply->kind, method_codec::ReplyKind::success);
    EXPECT_FALSE(streamingAtReply);
    EXPECT_EQ(releasedAtReply, 1) << "the device is let go before the window may close";
    EXPECT_EQ(lines.count(u"window closing: releasing the camera first"_s), 1) << lines.join(u" | "_s).toStdString();
    // The handler is installed outside the fixture and holds a bare pointer to this page, so it is
    // taken out before the page goes away.
    desktop_window::setWindowCallHandler({});
    desktop_window::uninstallWindowHandlers();
}

}  // namespace
}  // namespace tandrel
