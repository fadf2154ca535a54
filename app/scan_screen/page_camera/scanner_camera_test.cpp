// The scanner page's camera and life without its screen: picture files played as the camera, an
// open that a hide overtakes, leaving the tab with and without the camera, unusable camera files,
// the hook slots at tear-down and the index;
// and a camera host that lacks a hook.
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_stores.h"
#include "app/scan_screen/page_camera/page_camera.h"
#include "app/scan_screen/page_camera/scanner_camera_fixture.h"

#include "app/camera/capture/file_frame_source.h"
#include "app/camera/device/cam_zoom.h"
#include "app/camera/device/camera_claim.h"
#include "app/camera/testing/fake_timing.h"
#include "app/diag/device_identity.h"
#include "app/diag/install_identity.h"
#include "app/identify/narrow/narrow_lean.h"
#include "app/market/sale/marketplace_pref.h"
#include "app/platform/core/clock.h"
#include "app/readers/stamp/stamp_match.h"
#include "app/readers/vision/stare.h"
#include "app/readers/vision/whole_card.h"
#include "app/recognition/core/ocr_eyes.h"
#include "app/recognition/paddle/reader_arm.h"
#include "app/scan_core/read/single_read_lines.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <QElapsedTimer>
#include <QThread>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Drives a page state without a screen by calling its start, visibility and tear-down steps
// directly, then checks the log, the status and the counters of the fixture. Most tests use the
// fixture's gated source; one plays real picture files and the last builds the camera host by
// hand. Much of the work happens in coroutines, so until() runs the event loop until a condition
// holds, and log lines mark the points reached. A change of tab is played by setting `visible` and
// then calling `_widgetUpdated` with the value it had before.
TEST_F(ScannerCameraTest, FirstStatusAsksForACardAndTheClick)
{
    EXPECT_EQ(state->status, u"Point the camera at a card, then click Scan"_s);
}

TEST_F(ScannerCameraTest, PictureFilesPlayAsTheCameraAndLogTheStreamAndItsFirstFrame)
{
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        QImage picture(64, 90, QImage::Format_RGB32);
        // Red is 0, 40 and 80 in turn, so the three pictures differ.
        picture.fill(QColor(40 * i, 90, 160));
        const QString path = dir.path() + u"/frames/f%1.png"_s.arg(i);
        QDir().mkpath(dir.path() + u"/frames"_s);
        ASSERT_TRUE(picture.save(path));
        files.append(path);
    }
    QProcessEnvironment env;
    env.insert(u"TANDREL_FRAMES"_s, dir.path() + u"/frames"_s);
    state->cameraEnv.env = env;
    // Drops the fixture's factory, so the source is chosen from the environment above and no gated
    // source is built. It has to happen before the start, which opens the camera.
    state->cameraEnv.sources = {};
    state->visible = true;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr; })) << log.join(u'\n').toStdString();
    EXPECT_TRUE(logged(u"frame source opening: Image files (3)"_s));

    int frames = 0;
    // Set before scanning goes on, so the first frame of the stream is counted too.
    state->frameHooks.onFrame = [&](const Frame &) { ++frames; };
    scanRequest.set(true);
    ASSERT_TRUE(until([&] { return frames > 0; }));
    EXPECT_TRUE(state->autoScan);
    EXPECT_EQ(engine.rearms, 1);
    EXPECT_TRUE(logged(u"auto ON requested"_s));
    EXPECT_TRUE(logged(u"stream started (frame source: Image files (3))"_s));
    // Many frames may have come by now, but `firstFrameLogged` lets one line through for each
    // stream. The pictures are 64x90 while the frames are 608x1080, so the size logged is the one
    // the source delivers, not that of the files.
    EXPECT_EQ(countOf(u"first frame: planes=1 608x1080 zoom=1.00x rot=0deg preset=veryHigh fps=default"_s), 1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(state->previewSize, QSize(608, 1080));
}

TEST_F(ScannerCameraTest, AnOpenOvertakenByAHideClosesWhatItOpened)
{
    // Sources built from now on wait in start(), which looks at `released` every 5 ms for at most
    // 400 rounds. The gate thus holds for about 2 s, and the hide has to come within that time.
    gateStarts = true;
    state->visible = true;
    state->keepCamera = false;
    state->_initScreen();
    // The factory has run, and openDesktop() goes from there into start() without a wait between.
    // The hide below therefore comes after the release count was read and is seen as a release
    // during the start.
    ASSERT_TRUE(until([&] { return gated != nullptr; }));
    ASSERT_TRUE(state->camOpen.opening);

    state->visible = false;
    state->_widgetUpdated(true);
    gated->released = true;
    ASSERT_TRUE(until([&] { return logged(u"frame source opened after a release -- closing it"_s); }));
    // The one stop is the one openDesktop() makes itself: the source was never adopted, so the
    // release had nothing to stop.
    EXPECT_EQ(allStops, 1);
    EXPECT_EQ(state->camera.frameSource(), nullptr);
    // Hidden: no second open follows.
    EXPECT_EQ(configs.size(), 1);
}

TEST_F(ScannerCameraTest, AnOpenOvertakenByAHideAndAShowOpensAgain)
{
    gateStarts = true;
    state->visible = true;
    state->keepCamera = false;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return gated != nullptr; }));
    // Kept apart because `gated` will point to the second source once the factory runs again.
    GatedSource *first = gated;
    const int stopsBefore = allStops;
    state->visible = false;
    state->_widgetUpdated(true);
    state->visible = true;
    state->_widgetUpdated(false);
    // Changed before the first source is let go: the factory copies the gate into each new source,
    // so the second one starts without waiting.
    gateStarts = false;
    first->released = true;
    first = nullptr;  // closed and gone once its open ends
    // The show cannot open at once, as the first open still has `opening` set. That open ends by
    // closing its source, finds the page visible and schedules the second one.
    ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr; })) << log.join(u'\n').toStdString();
    EXPECT_TRUE(logged(u"frame source opened after a release -- closing it"_s));
    // Only the overtaken source is stopped; the second one stays open.
    EXPECT_EQ(allStops, stopsBefore + 1);
    EXPECT_EQ(configs.size(), 2);
    EXPECT_NE(state->camera.frameSource(), nullptr);
    EXPECT_EQ(state->camera.frameSource(), gated);
    EXPECT_FALSE(state->camOpen.opening);
}

TEST_F(ScannerCameraTest, ARememberedCameraThatIsGoneFallsBackToAutomatic)
{
    // The stored index is 2 and the name is Desk Cam, while the list holds only Laptop Cam at
    // index 0. The name finds no match, and the stored index is not used in its place.
    writeFile(dir.path() + u"/carddata/cam_device.txt"_s, R"({"name":"Desk Cam","path":"","index":2})");
    state->cameraEnv.listCameras = []() -> QCoro::Task<std::vector<CameraDevice>> {
        co_return std::vector<CameraDevice> {CameraDevice {0, u"Laptop Cam"_s, {}}};
    };
    state->visible = true;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr; }));
    EXPECT_TRUE(logged(u"camera \"Desk Cam\" is not connected -- Automatic for now"_s))
        << log.join(u'\n').toStdString();
    ASSERT_EQ(configs.size(), 1);
    // An empty index is how Automatic reaches the source.
    EXPECT_FALSE(configs.first().deviceIndex.has_value());
}

TEST_F(ScannerCameraTest, LeavingTheTabKeepsOrReleasesTheCamera)
{
    struct Case {
        const char *name;
        bool keepCamera;
        bool keeps;
    };
    // Each case gets a fresh page state, while the log and the stop counter belong to the fixture
    // and are cleared by hand. Otherwise the second case would find the lines of the first.
    for (const Case c : {Case {"kept for the stage", true, true}, Case {"released", false, false}}) {
        SCOPED_TRACE(c.name);
        makeState();
        log.clear();
        allStops = 0;
        state->keepCamera = c.keepCamera;
        state->visible = true;
        state->_initScreen();
        ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr; }));
        scanRequest.set(true);
        // Scanning really runs before the tab is left, so the checks that it is off afterwards
        // show a change.
        ASSERT_TRUE(until([&] { return logged(u"stream started (frame source: Gated camera)"_s); }));

        state->visible = false;
        state->_widgetUpdated(true);
        if (c.keeps) {
            ASSERT_TRUE(until([&] { return logged(u"scanning paused (left the scan tab; camera kept)"_s); }));
            EXPECT_NE(state->camera.frameSource(), nullptr);
            EXPECT_EQ(allStops, 0);
            // pauseKeep() does not touch the status line; only release() writes this text.
            EXPECT_NE(state->status, u"camera released"_s);
        } else {
            ASSERT_TRUE(until([&] { return logged(u"camera released (left the scan tab)"_s); }));
            EXPECT_EQ(state->status, u"camera released"_s);
            EXPECT_EQ(state->camera.frameSource(), nullptr);
            // Waited for on its own, because released() lets the stop run in the background and
            // does not wait for its end.
            ASSERT_TRUE(until([&] { return allStops == 1; }));
        }
        EXPECT_FALSE(state->autoScan);
        EXPECT_FALSE(scanRequest.value());
        scanRequest.set(false);
    }
}

TEST_F(ScannerCameraTest, ACameraKeptOffTheTabIsLetGoWhenAnotherUserAsksAndOpensAgainWhenShown)
{
    // The claim is asked for without the page at hand, so this shows that no earlier user has left
    // a holder behind.
    EXPECT_FALSE(camera_claim::hasHolder());
    state->keepCamera = true;
    state->visible = true;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr; }));
    EXPECT_TRUE(camera_claim::hasHolder());
    // On screen the camera is the page's own: nothing is given up.
    test::run(camera_claim::askToLetGo());
    EXPECT_NE(state->camera.frameSource(), nullptr);

    state->visible = false;
    state->_widgetUpdated(true);
    // The pause has to finish first: the camera can be given up only once the tab is hidden, and
    // the next line shows that hiding alone did not close it.
    ASSERT_TRUE(until([&] { return logged(u"scanning paused (left the scan tab; camera kept)"_s); }));
    ASSERT_NE(state->camera.frameSource(), nullptr);
    test::run(camera_claim::askToLetGo());
    EXPECT_EQ(state->camera.frameSource(), nullptr);
    // Checked without until(), since the one who asked opens the device as soon as the ask
    // returns. A stop still under way would fail here.
    EXPECT_EQ(allStops, 1) << "the device is free once the ask completes";
    EXPECT_TRUE(logged(u"camera: let go for another camera user (opens again on the scan tab)"_s));

    state->visible = true;
    state->_widgetUpdated(false);
    ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr; })) << log.join(u'\n').toStdString();
    // One open at the start and one when the tab is shown again.
    EXPECT_EQ(configs.size(), 2);
    state->_disposeScreen();
    EXPECT_FALSE(camera_claim::hasHolder());
}

TEST_F(ScannerCameraTest, ScanningOnWhenTheTabWasLeftComesBackWhenItIsShownAgain)
{
    struct Case {
        const char *name;
        bool keepCamera;
        bool scanning;
    };
    // Both ways of leaving are crossed with scanning on and off, as pausing and releasing take
    // different paths and the return has to restore the same state after each.
    for (const Case c : {Case {"kept camera, scanning", true, true}, Case {"released camera, scanning", false, true},
             Case {"kept camera, not scanning", true, false}, Case {"released camera, not scanning", false, false}}) {
        SCOPED_TRACE(c.name);
        makeState();
        log.clear();
        // Runs the event loop for a fixed time, so that an unwanted late start would still show up
        // in the checks after it. The times used, 50 and 100 ms, are well below the 2 s limit of
        // until().
        const auto settle = [&](int ms) {
            QElapsedTimer waited;
            waited.start();
            until([&] { return waited.elapsed() > ms; });
        };
        state->keepCamera = c.keepCamera;
        state->visible = true;
        state->_initScreen();
        ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr; }));
        if (c.scanning) {
            scanRequest.set(true);
            ASSERT_TRUE(until([&] { return logged(u"stream started (frame source: Gated camera)"_s); }));
        }
        // Left and shown again at once: the return waits for the leaving to finish.
        state->visible = false;
        // No events are processed between the hide and the show, so the show arrives while the
        // leaving still has steps to finish.
        state->_widgetUpdated(true);
        state->visible = true;
        state->_widgetUpdated(false);
        ASSERT_TRUE(until([&] {
            return logged(c.keepCamera ? u"scanning paused (left the scan tab; camera kept)"_s
                                       : u"camera released (left the scan tab)"_s);
        })) << log.join(u'\n').toStdString();
        // Both conditions are awaited together: a kept source is there the whole time, and only
        // the scanning state tells that the return is done.
        ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr && state->autoScan == c.scanning; }))
            << log.join(u'\n').toStdString();
        settle(50);
        EXPECT_EQ(state->autoScan, c.scanning);
        EXPECT_EQ(scanRequest.value(), c.scanning);
        // With scanning there is one start before the tab was left and one after the return, so 2;
        // without scanning there is none.
        EXPECT_EQ(countOf(u"stream started (frame source: Gated camera)"_s), c.scanning ? 2 : 0)
            << log.join(u'\n').toStdString();
        if (c.scanning) {
            EXPECT_EQ(state->status, u"Scanning"_s);
        }
        // Hidden and shown once more with scanning off: it stays off.
        if (c.scanning) {
            scanRequest.set(false);
            ASSERT_TRUE(until([&] { return !state->autoScan; }));
        }
        state->visible = false;
        state->_widgetUpdated(true);
        state->visible = true;
        state->_widgetUpdated(false);
        // Nothing is expected to happen, so there is no condition to wait for; the loop simply
        // runs for a while before the state is read.
        settle(100);
        EXPECT_FALSE(state->autoScan);
        EXPECT_FALSE(scanRequest.value());
    }
}

TEST_F(ScannerCameraTest, TheDeliveredRateIsLoggedOncePerStreamFromFourSecondsIn)
{
    // Time moves only through advance(), so the 4 s mark is reached exactly and without waiting.
    // The timers are set before the start, and startFrames() hands them to the frame watch.
    test::FakeTimers timers(clock);
    state->cameraEnv.timers = &timers;
    state->visible = true;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr; }));
    // 148 frames over the 5 s from the start of the stream give 148 / 5 = 29.6. The 4 s before the
    // first frame count as well.
    const QString rate = u"delivered ~29.6 fps (148 frames, asked=default)"_s;
    // `stream` is also the number of rate lines written by earlier rounds: 0 in the first and 1 in
    // the second. Each round must add exactly one.
    for (int stream = 0; stream < 2; ++stream) {
        SCOPED_TRACE(stream);
        scanRequest.set(true);
        ASSERT_TRUE(until([&] { return countOf(u"stream started (frame source: Gated camera)"_s) == stream + 1; }));
        timers.advance(4000ms);
        for (int i = 0; i < 148; ++i)
            gated->_frames.add(Frame(8, 8, QByteArray(64, '\x80')));
        EXPECT_EQ(countOf(rate), stream) << "no frame had come by 4 s";
        timers.advance(1000ms);
        EXPECT_EQ(countOf(rate), stream + 1) << log.join(u'\n').toStdString();
        // No frames are added here; the 5 s would give a repeated line the time to appear.
        timers.advance(5000ms);
        EXPECT_EQ(countOf(rate), stream + 1) << "once per stream";
        scanRequest.set(false);
        ASSERT_TRUE(until([&] { return !state->autoScan; }));
        // Lets what is left of the stop run before the next round starts a stream on the same
        // source.
        QCoreApplication::processEvents();
    }
}

TEST_F(ScannerCameraTest, UnusableCameraAndZoomFilesLeaveTheDefaults)
{
    // Each file is unusable in its own way: text that is no camera pick, a word for the rotation,
    // bytes that are not valid UTF-8 and letters for the zoom.
    writeFile(dir.path() + u"/carddata/cam_device.txt"_s, "not a camera");
    writeFile(dir.path() + u"/carddata/cam_rotation.txt"_s, "sideways");
    writeFile(dir.path() + u"/carddata/cam_mirror.txt"_s, "\xff\xfe");
    writeFile(cam_zoom::zoomPrefFile(dir.path()), "abc");
    state->visible = true;
    state->_initScreen();
    // The zoom is put on only after the source has been adopted, so an open source alone does not
    // show that the zoom file has been read.
    ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr && state->zoom.restored; }));
    ASSERT_EQ(configs.size(), 1);
    EXPECT_FALSE(configs.first().deviceIndex.has_value());  // Automatic
    EXPECT_EQ(configs.first().rotation, 0);
    EXPECT_DOUBLE_EQ(state->zoom.zoom, 1.0);
    // The zoom value alone would not tell a default from a file that holds 1.0; the absence of the
    // line shows that nothing was restored.
    for (const QString &line : log)
        EXPECT_FALSE(line.startsWith(u"zoom restored"_s)) << line.toStdString();
}

TEST_F(ScannerCameraTest, AFailedOpenShowsItsError)
{
    failWith = u"device busy"_s;
    std::vector<std::function<void()>> accessChecks;
    // Keeps the callback instead of calling it, so the test decides when access is granted.
    state->cameraAccessCheck = [&](std::function<void()> onAllowed) { accessChecks.push_back(std::move(onAllowed)); };
    state->visible = true;
    state->_initScreen();
    // `opening` is also false before the open begins, so the source having been built is part of
    // the condition.
    ASSERT_TRUE(until([&] { return !state->camOpen.opening && gated != nullptr; }));
    EXPECT_EQ(state->camOpen.error, u"Camera failed to open: device busy"_s);
    EXPECT_TRUE(logged(u"frame source FAILED to open: device busy"_s));
    EXPECT_EQ(state->camera.frameSource(), nullptr);

    // The camera-access check follows the failure; the camera allowed there opens again.
    ASSERT_EQ(accessChecks.size(), 1u);
    // The factory copies `failWith` into each source it builds, so it is cleared before the
    // callback opens the camera again. By now `opening` is false, and open() does not turn the
    // call away.
    failWith.reset();
    accessChecks.front()();
    EXPECT_TRUE(until([&] { return state->camera.frameSource() != nullptr; }));
}

TEST_F(ScannerCameraTest, TearDownEmptiesEverySlotAndLetsTheSwitchGo)
{
    state->_initScreen();
    state->frameHooks.onFrame = [](const Frame &) {};
    // One slot is filled by the test, and the check below shows that the page has filled another
    // itself. Both kinds have to be empty after the tear-down.
    state->hookSlots.cardFromIndex
        = [](const QString &, const QString &, const QString &) { return std::optional<CardResult>(); };
    ASSERT_TRUE(state->hookSlots.finishFamily);
    state->_disposeScreen();
    EXPECT_FALSE(state->hookSlots.anyFilled());
    EXPECT_FALSE(state->frameHooks.onFrame);
    EXPECT_FALSE(state->mounted());
    // The switch no longer reaches the page.
    scanRequest.set(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(state->autoScan);
}

// The misread opt-in is in as soon as the page has started; the install id follows the device token.
TEST_F(ScannerCameraTest, StartLoadsTheMisreadOptInAndTheInstallId)
{
    // Set before the resets, so that the two identities, which outlive a single test, read from
    // this test's folder when next used.
    qputenv("TANDREL_DATA", dir.path().toUtf8());
    DeviceIdentity::instance().resetForTest();
    InstallIdentity::instance().resetForTest();
    // A destructor puts things back even when an ASSERT leaves the test early, so later tests do
    // not see this folder or its identities.
    struct Restore {
        ~Restore()
        {
            DeviceIdentity::instance().resetForTest();
            InstallIdentity::instance().resetForTest();
            qunsetenv("TANDREL_DATA");
        }
    } restore;
    writeFile(dir.path() + u"/carddata/tester.txt"_s, "0");
    // The install id is its own file, nothing of the device token.
    writeFile(dir.path() + u"/carddata/device_token.txt"_s,
        "0f3a5c7e9b1d2f4a6c8e0b2d4f6a8c0e1f3a5c7e9b1d2f4a6c8e0b2d4f6a8c0e\n");
    writeFile(dir.path() + u"/carddata/install_id.txt"_s, "5e1f0c2a7b94\n");
    // Enabled before the start, so the false checked afterwards must come from the 0 in the file.
    ASSERT_TRUE(state->flagUpload.enabled);
    state->_initScreen();
    // Checked right after the start without running the event loop, while the install id below is
    // waited for.
    EXPECT_FALSE(state->flagUpload.enabled);
    EXPECT_TRUE(until([&] { return state->flagUpload.tester == u"5e1f0c2a7b94"_s; }))
        << qPrintable(state->flagUpload.tester);
    state->_disposeScreen();
}

// The start writes what this run reads by, in its order: the reader's banner, the reading rules, the
// stamp templates (none ship, so refused), the value channel and the reader; then it takes back the
// marketplace an earlier run saved, and after the first frame it runs the first-run check.
TEST_F(ScannerCameraTest, StartLogsItsSettingsInOrderTakesBackTheMarketplaceAndChecksTheFirstRun)
{
    // The marketplace choice is held outside the page state, so it is reset before and after the
    // test; the local struct also covers an early return.
    MarketplacePref::resetForTest();
    struct Reset {
        ~Reset() { MarketplacePref::resetForTest(); }
    } reset;
    writeFile(dir.path() + u"/carddata/marketplace.txt"_s, "ebay\n");
    const QString assets = dir.path() + u"/assets"_s;
    writeFile(assets + u"/index.json"_s, R"({"dom/60":{"n":"Opt","s":"dom","cn":"60"}})");
    writeFile(assets + u"/sets.json"_s, R"([])");
    state->assetsDir = assets;
    state->visible = true;
    int firstRuns = 0;
    state->firstRunCheck = [&firstRuns]() -> QCoro::Task<void> {
        // Counted rather than flagged, so that a second run would be noticed.
        ++firstRuns;
        co_return;
    };
    state->_initScreen();
    EXPECT_TRUE(test::waitUntil([] { return MarketplacePref::current() == CompSource::ebay; }, 5000));

    // Only the beginning of this line is fixed; what follows is the reason of the refusal, so the
    // step compares with startsWith.
    const QString stamps
        = stamp_match::stampSettingsLine(stamp_match::kStampMode, nullptr) + u" -- templates refused: "_s;
    const QList<std::function<bool(const QString &)>> inOrder {
        [](const QString &l) { return l == ocr_eyes::ocrReaderBanner(); },
        [](const QString &l) { return l == u"single read: ON (TANDREL_SINGLE_READ)"_s; },
        [](const QString &l) { return l == single_read::singleReadSettingsLine({}); },
        [](const QString &l) { return l == single_read::confidentReadSettingsLine(); },
        [](const QString &l) { return l == single_read::confidentSpecsLine(); },
        [](const QString &l) { return l == narrow::cleanCodeSettingsLine(); },
        [](const QString &l) { return l == stare::stareCapsLine(); },
        [](const QString &l) { return l == narrow::leanRulesSettingsLine(); },
        [stamps](const QString &l) { return stamp_match::kStampMode == StampMode::off || l.startsWith(stamps); },
        [](const QString &l) { return l == whole_card::valueChannelLine(); },
        [](const QString &l) { return l == paddle_eyes::readerArmLine(); },
    };
    // Walks the log once, and `at` never goes back. Other lines may stand between two steps, but a
    // line written before the previous step's line is not found: `at` runs to the end and the
    // assertion names the step.
    qsizetype at = 0;
    for (qsizetype step = 0; step < inOrder.size(); ++step) {
        while (at < log.size() && !inOrder[step](log[at]))
            ++at;
        ASSERT_LT(at, log.size()) << "step " << step << " missing or out of order:\n" << log.join(u'\n').toStdString();
        // Moves past the matched line, so that one log line cannot serve two steps.
        ++at;
    }
    // The walk above would accept a repeated line, so one of them is counted here.
    EXPECT_TRUE(log.filter(u"lean rules: "_s).size() == 1) << "each line once";

    ASSERT_TRUE(until([&] { return firstRuns == 1 && state->cardData.indexLoaded; }));
    EXPECT_TRUE(state->firstRunArmed);
    state->_disposeScreen();
}

TEST_F(ScannerCameraTest, TheShippedIndexAndSetsLoadIntoTheEngine)
{
    const QString assets = dir.path() + u"/assets"_s;
    // The two entries under `rows` are the 2 cards in the log line checked below; `version` is not
    // counted.
    writeFile(assets + u"/index.json"_s,
        R"({"version":1,"rows":{"dom/60":{"n":"Opt","s":"dom","cn":"60"},"dom/61":{"n":"Shivan Fire","s":"dom","cn":"61"}}})");
    writeFile(assets + u"/sets.json"_s, R"([{"code":"dom","name":"Dominaria"}])");
    bool ok = false;
    QCoro::connect(state->cardData.loadIndex(assets), qApp, [&](bool r) { ok = r; });
    ASSERT_TRUE(until([&] { return state->cardData.indexLoaded; }));
    EXPECT_TRUE(ok);
    // The load must also hand the index to the engine; the flag and the log line alone would not
    // show that.
    ASSERT_NE(engine.adopted, nullptr);
    EXPECT_TRUE(logged(u"index loaded: 2 cards"_s));
    EXPECT_TRUE(engine.adoptedSets.is_array());
}

TEST_F(ScannerCameraTest, AMissingOrBrokenIndexIsLoggedAndStillCountsAsLoaded)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> index;
        std::optional<QByteArray> sets;
    };
    // In the missing case the folder exists but both files do not; in the broken case both files
    // hold JSON that stops too early. Each case has a folder of its own, so no file is carried
    // over.
    for (const Case &c :
        {Case {"missing", std::nullopt, std::nullopt}, Case {"broken", QByteArray("{\"rows\":"), QByteArray("[")}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        allStops = 0;
        // The first case leaves this true, and the wait below would then end at once in the
        // second.
        state->cardData.indexLoaded = false;
        const QString assets = dir.path() + u"/assets-"_s + QString::fromLatin1(c.name);
        QDir().mkpath(assets);
        if (c.index)
            writeFile(assets + u"/index.json"_s, *c.index);
        if (c.sets)
            writeFile(assets + u"/sets.json"_s, *c.sets);
        // Starts as true, so the false expected below has to come from the load's own answer.
        bool ok = true;
        QCoro::connect(state->cardData.loadIndex(assets), qApp, [&](bool r) { ok = r; });
        ASSERT_TRUE(until([&] { return state->cardData.indexLoaded; }));
        // The result and the flag differ on purpose: the load answers false, yet `indexLoaded`
        // becomes true, so whoever waits for it is not held up.
        EXPECT_FALSE(ok);
        const auto starts = [&](const QString &prefix) {
            return std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.startsWith(prefix); });
        };
        EXPECT_TRUE(starts(u"index load fail: "_s)) << log.join(u'\n').toStdString();
        EXPECT_TRUE(starts(u"sets load fail: "_s));
    }
}

TEST_F(ScannerCameraTest, TheCameraPickerRemembersThePickAndReopens)
{
    writeFile(dir.path() + u"/carddata/cam_device.txt"_s, R"({"name":"Desk Cam","path":"","index":0})");
    state->visible = true;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->camera.frameSource() != nullptr; }));
    // The opens so far are the base for the counts below, which then speak only of reopening.
    const qsizetype opens = configs.size();

    // Dismissed: nothing is written, nothing reopens.
    test::run(state->camera.pickCamera());
    EXPECT_EQ(configs.size(), opens);
    EXPECT_EQ(readFile(dir.path() + u"/carddata/cam_device.txt"_s), uR"({"name":"Desk Cam","path":"","index":0})"_s);

    // The outer optional holds a value and the inner one is empty, which stands for Automatic. A
    // dismissed sheet would leave the outer one empty.
    std::optional<std::optional<CameraDevice>> answer = std::optional<CameraDevice> {};
    // The picker captures `answer` by reference, so changing the variable later changes the next
    // pick without a new picker.
    state->cameraPicker = [&answer](std::optional<int>,
                              bool) -> QCoro::Task<std::optional<std::optional<CameraDevice>>> { co_return answer; };
    // Automatic forgets the remembered camera and always reopens.
    test::run(state->camera.pickCamera());
    EXPECT_TRUE(logged(u"camera picker: Automatic"_s));
    // `<missing>` is what readFile() returns for a file it cannot open, so the pick has removed
    // the file and not just emptied it.
    EXPECT_EQ(readFile(dir.path() + u"/carddata/cam_device.txt"_s), u"<missing>"_s);
    ASSERT_TRUE(until([&] { return configs.size() == opens + 1 && state->camera.frameSource() != nullptr; }));
    EXPECT_EQ(state->camera.cameraLabel(), u"Automatic"_s);

    // A named camera is remembered with its index.
    answer = std::optional<CameraDevice> {CameraDevice {1, u"Doc Cam"_s, {}}};
    test::run(state->camera.pickCamera());
    EXPECT_TRUE(logged(u"camera picker: Doc Cam"_s));
    EXPECT_TRUE(readFile(dir.path() + u"/carddata/cam_device.txt"_s).contains(u"\"index\":1"_s));
    // Counted from the same base as before: one reopening for Automatic and one for Doc Cam.
    ASSERT_TRUE(until([&] { return configs.size() == opens + 2; }));
}

// Every hook of the camera's host is the page's; a camera built without one refuses at construction
// rather than never opening.
TEST(PageCameraHost, AMissingHookRefusesTheCameraAtConstruction)
{
    test::PageTestEngine engine;
    FakeClock clock;
    test::FakeTimers timers {clock};
    // The records the hooks refer to are locals declared before the host, so they outlive each
    // camera built here.
    bool autoScan = false;
    CamOpenState camOpen;
    StreamState stream;
    const CameraEnv env;
    FrameLoopHooks frameHooks;
    std::optional<QSize> previewSize;
    QString status;
    camera_knobs::Knobs knobs;
    // The hooks that give access to a record spell out their reference return type; a lambda would
    // otherwise return a copy. An empty access check or picker is allowed, as only the hook has to
    // be set.
    const PageCamera::Host full {.mounted = [] { return true; },
        .visible = [] { return true; },
        .autoScan = [&autoScan]() -> bool & { return autoScan; },
        .scanRequest = []() -> Notifier<bool> * { return nullptr; },
        .keepCamera = [] { return true; },
        .camOpen = [&camOpen]() -> CamOpenState & { return camOpen; },
        .stream = [&stream]() -> StreamState & { return stream; },
        .env = [&env]() -> const CameraEnv & { return env; },
        .frameHooks = [&frameHooks]() -> FrameLoopHooks & { return frameHooks; },
        .previewSize = [&previewSize]() -> std::optional<QSize> & { return previewSize; },
        .status = [&status]() -> QString & { return status; },
        .accessCheck = [] { return PageCamera::AccessCheck(); },
        .resetBorder = [] {},
        .knobs = [&knobs]() -> camera_knobs::Knobs & { return knobs; },
        .picker = [] { return PageCamera::Picker(); },
        .toast = [](const QString &) {},
        .flushZoom = [] {},
        .ensureZoom = [](QString) -> QCoro::Task<void> { co_return; },
        .zoomNow = [] { return 1.0; },
        .clearCoach = [] {},
        .showCoachPopup = [] {},
        .rebuild = [] {},
        .log = [](const QString &) {},
        .timers = [&timers]() -> Timers & { return timers; },
        .sourceOpening = [] {},
        .sourceAdopted = [] {}};
    // The complete host must pass first; otherwise the refusals below could have a cause other
    // than the dropped hook. The extra parentheses keep the commas in the braces from splitting
    // the macro's argument.
    EXPECT_NO_THROW((PageCamera {engine, clock, full}));
    using Drop = std::function<void(PageCamera::Host &)>;
    // Pairs each hook's name with a step that empties just that hook. A hook added to the host
    // needs an entry here and in the constructor's table.
    const std::pair<const char *, Drop> drops[] = {{"mounted", [](auto &h) { h.mounted = {}; }},
        {"visible", [](auto &h) { h.visible = {}; }}, {"autoScan", [](auto &h) { h.autoScan = {}; }},
        {"scanRequest", [](auto &h) { h.scanRequest = {}; }}, {"keepCamera", [](auto &h) { h.keepCamera = {}; }},
        {"camOpen", [](auto &h) { h.camOpen = {}; }}, {"stream", [](auto &h) { h.stream = {}; }},
        {"env", [](auto &h) { h.env = {}; }}, {"frameHooks", [](auto &h) { h.frameHooks = {}; }},
        {"previewSize", [](auto &h) { h.previewSize = {}; }}, {"status", [](auto &h) { h.status = {}; }},
        {"accessCheck", [](auto &h) { h.accessCheck = {}; }}, {"resetBorder", [](auto &h) { h.resetBorder = {}; }},
        {"knobs", [](auto &h) { h.knobs = {}; }}, {"picker", [](auto &h) { h.picker = {}; }},
        {"toast", [](auto &h) { h.toast = {}; }}, {"flushZoom", [](auto &h) { h.flushZoom = {}; }},
        {"ensureZoom", [](auto &h) { h.ensureZoom = {}; }}, {"zoomNow", [](auto &h) { h.zoomNow = {}; }},
        {"clearCoach", [](auto &h) { h.clearCoach = {}; }}, {"showCoachPopup", [](auto &h) { h.showCoachPopup = {}; }},
        {"rebuild", [](auto &h) { h.rebuild = {}; }}, {"log", [](auto &h) { h.log = {}; }},
        {"timers", [](auto &h) { h.timers = {}; }}, {"sourceOpening", [](auto &h) { h.sourceOpening = {}; }},
        {"sourceAdopted", [](auto &h) { h.sourceAdopted = {}; }}};
    for (const auto &[name, drop] : drops) {
        SCOPED_TRACE(name);
        // A fresh copy for each round, so exactly one hook is missing at a time.
        PageCamera::Host host = full;
        drop(host);
        try {
            PageCamera camera {engine, clock, std::move(host)};
            // Reached only when the constructor did not throw; the exception expected here skips
            // this line.
            ADD_FAILURE() << "built without " << name;
        } catch (const std::invalid_argument &e) {
            // The message has to name the dropped hook, which also shows that the constructor's
            // table pairs that name with the right hook.
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tandrel
