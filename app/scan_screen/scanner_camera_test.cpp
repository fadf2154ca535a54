// The scanner page's camera and life without its screen: picture files played as the camera, an
// open that a hide overtakes, leaving the tab with and without the camera, the zoom's drag, settle
// and file, engine zoom requests, unusable camera files, the hook slots at tear-down and the index.
#include "app/scan_screen/scanner_page_state.h"
#include "app/scan_screen/scanner_page_test_stores.h"

#include "app/camera/cam_zoom.h"
#include "app/camera/file_frame_source.h"
#include "app/camera/testing/fake_timing.h"
#include "app/diag/device_identity.h"
#include "app/diag/install_identity.h"
#include "app/identify/narrow_lean.h"
#include "app/market/marketplace_pref.h"
#include "app/platform/clock.h"
#include "app/readers/stamp_match.h"
#include "app/readers/stare.h"
#include "app/readers/whole_card.h"
#include "app/recognition/ocr_eyes.h"
#include "app/recognition/reader_arm.h"
#include "app/scan_core/single_read_lines.h"
#include "app/scan_screen/scanner_page_test_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// A source whose start waits until the test lets it finish, and that counts zoom settings and stops.
class GatedSource final : public FrameSource {
public:
    // start() polls this: while false it holds an open half way, which lets a test hide or show
    // the page in between.
    bool released = false;
    // When set, start() ends with this error once it has been let through.
    std::optional<QString> failWith;
        // Points at the fixture's counter, because the source may be destroyed before the test
        // looks at the count.
        int *allStops = nullptr;
    QList<double> zooms;

    // Polls up to 400 times 5 ms, about 2 seconds, and then finishes anyway, so a test that never
    // releases it does not hang.
    QCoro::Task<SourceOutcome> start() override
    {
        for (int i = 0; i < 400 && !released; ++i)
            co_await QCoro::sleepFor(5ms);
        if (failWith)
            co_return SourceOutcome::failed(*failWith);
        co_return SourceOutcome{};
    }
    QCoro::Task<void> stop() override
    {
        if (allStops)
            ++*allStops;
        co_return;
    }
    Broadcast<Frame> &frames() override { return _frames; }
    QString deviceName() const override { return u"Gated camera"_s; }
    // The upper end lies above the 3.0 that a request for 5.0 ends at in the clamping test, so
    // that limit cannot come from this source.
    std::pair<double, double> zoomRange() const override { return {1.0, 4.0}; }
    // Keeps each factor just as it arrives, so tests can check both the value and how often the
    // page set it.
    std::optional<ArgumentError> setZoom(double factor) override
    {
        zooms.append(factor);
        return std::nullopt;
    }
    // Public so that a test can push frames into the page by hand.
    Broadcast<Frame> _frames;
};

QCoro::Task<std::optional<QString>> folder(QString path) { co_return path; }

// Missing folders are made first. A failed ASSERT_TRUE leaves only this helper: the test is marked
// as failed, but its body goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An absent file reads as "<missing>", which keeps it apart from an empty one in a single
// comparison.
QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return u"<missing>"_s;
    return QString::fromUtf8(f.readAll());
}

// Runs a real ScannerPageState on a temporary folder, with a fake clock, a test engine and
// GatedSource cameras. Tests act on the page or its switch, turn the event loop with until(), and
// check the collected log lines and counters.
class ScannerCameraTest : public ::testing::Test {
protected:
    ScannerCameraTest()
    {
        test::captureLog(log);
        QDir().mkpath(dir.path() + u"/carddata"_s);
        const QString data = dir.path();
        calendar = std::make_unique<ScanCalendar>([data] { return folder(data); }, &clock);
        makeState();
    }
    // Tests with several cases call this again for a fresh page. The old page is dropped first,
    // before the stores it was given are replaced.
    void makeState()
    {
        state.reset();
        const QString data = dir.path();
        const auto dataDir = [data] { return folder(data); };
        auto journal = std::make_unique<SessionJournal>(dataDir, [this] { return clock.nowMs(); });
        state = std::make_unique<ScannerPageState>(engine, std::move(journal), *calendar, clock);
        stores = std::make_unique<test::PageStores>(data);
        stores->give(*state);
        // The switch belongs to the fixture and outlives each page, so its value carries over to
        // the next page unless a test sets it back.
        state->scanRequest = &scanRequest;
        state->cameraEnv.dataDir = data;
        // An empty environment keeps variables of the machine, such as TANDREL_FRAMES, from
        // replacing the fake camera.
        state->cameraEnv.env = QProcessEnvironment();
        // An empty device list, so that results do not depend on the cameras plugged into the
        // machine.
        state->cameraEnv.listCameras = []() -> QCoro::Task<std::vector<CameraDevice>> { co_return std::vector<CameraDevice>{}; };
        // gateStarts and failWith are read anew at each open, so a test can change them between
        // two opens. Each config is kept, which makes configs.size() the number of opens that got
        // as far as making a source.
        state->cameraEnv.sources.camera = [this](CameraWorkerConfig config) -> std::unique_ptr<FrameSource> {
            configs.append(config);
            auto source = std::make_unique<GatedSource>();
            source->released = !gateStarts;
            source->failWith = failWith;
            source->allStops = &allStops;
            gated = source.get();
            return source;
        };
        state->cameraEnv.sources.log = [this](const QString &line) { log.append(line); };
    }
    // The page must go first. scanRequest and the counters are declared after state, so they would
    // otherwise be destroyed before the page that still points at them.
    ~ScannerCameraTest() override
    {
        state.reset();
        test::stopCapturingLog();
    }

    bool logged(const QString &line) const { return log.contains(line); }
    int countOf(const QString &line) const { return int(log.count(line)); }
    // Runs the event loop until the condition holds (or a second has passed).
    bool until(const std::function<bool()> &condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            // Gives up once more than 2000 ms have passed and returns false, so a condition that
            // never holds fails the test instead of hanging it.
            if (timer.elapsed() > 2000)
                return false;
            // Coroutine waits and queued calls move on only while events are processed; the short
            // sleep after it keeps the loop from using a whole core.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }

    QTemporaryDir dir;
    QStringList log;
    FakeClock clock;
    test::PageTestEngine engine;
    std::unique_ptr<ScanCalendar> calendar;
    std::unique_ptr<test::PageStores> stores;
    std::unique_ptr<ScannerPageState> state;
    Notifier<bool> scanRequest{false};
    QList<CameraWorkerConfig> configs;
    // The source made last. The page owns it, so this pointer must not be followed once the page
    // has let that source go.
    GatedSource *gated = nullptr;
    bool gateStarts = false;
    std::optional<QString> failWith;
    int allStops = 0;
};

// No _initScreen here: this is the text a page is built with, the same one _setAuto(false) puts
// back.
TEST_F(ScannerCameraTest, FirstStatusAsksForACardAndTheClick)
{
    EXPECT_EQ(state->status, u"Point the camera at a card, then click Scan"_s);
}

// Uses the real picture source instead of GatedSource, from the files on disk to the hook that
// receives the frames.
TEST_F(ScannerCameraTest, PictureFilesPlayAsTheCameraAndLogTheStreamAndItsFirstFrame)
{
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        QImage picture(64, 90, QImage::Format_RGB32);
        picture.fill(QColor(40 * i, 90, 160));
        const QString path = dir.path() + u"/frames/f%1.png"_s.arg(i);
        QDir().mkpath(dir.path() + u"/frames"_s);
        ASSERT_TRUE(picture.save(path));
        files.append(path);
    }
    QProcessEnvironment env;
    env.insert(u"TANDREL_FRAMES"_s, dir.path() + u"/frames"_s);
    state->cameraEnv.env = env;
    // Removes the fixture's camera factory, so the folder in TANDREL_FRAMES supplies the frames.
    state->cameraEnv.sources = {};
    state->visible = true;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->frameSource() != nullptr; })) << log.join(u'\n').toStdString();
    EXPECT_TRUE(logged(u"frame source opening: Image files (3)"_s));

    int frames = 0;
    state->frameHooks.onFrame = [&](const Frame &) { ++frames; };
    // Goes through the switch instead of calling _setAuto, so the page's listening to the switch
    // is tested too.
    scanRequest.set(true);
    ASSERT_TRUE(until([&] { return frames > 0; }));
    EXPECT_TRUE(state->autoScan);
    EXPECT_EQ(engine.rearms, 1);
    EXPECT_TRUE(logged(u"auto ON requested"_s));
    EXPECT_TRUE(logged(u"stream started (frame source: Image files (3))"_s));
    // The frames arrive as 608x1080 although the files are 64x90, so the log and previewSize show
    // the delivered size. The count of 1 holds however many frames have come by then.
    EXPECT_EQ(countOf(u"first frame: planes=1 608x1080 zoom=1.00x rot=0deg preset=veryHigh fps=default"_s), 1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(state->previewSize, QSize(608, 1080));
}

// The hide comes while start() is held back. The release then has no _frameSource to stop, so the
// open must notice the release and close the source itself.
TEST_F(ScannerCameraTest, AnOpenOvertakenByAHideClosesWhatItOpened)
{
    gateStarts = true;
    state->visible = true;
    state->keepCamera = false;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return gated != nullptr; }));
    ASSERT_TRUE(state->camOpen.opening);

    state->visible = false;
    // As in the other tests, visible is changed first and _widgetUpdated is then given the value
    // it had before.
    state->_widgetUpdated(true);
    gated->released = true;
    ASSERT_TRUE(until([&] { return logged(u"frame source opened after a release -- closing it"_s); }));
    // Exactly one stop: the open closes its source, and the release does not stop it a second
    // time.
    EXPECT_EQ(allStops, 1);
    EXPECT_EQ(state->frameSource(), nullptr);
    // Hidden: no second open follows.
    EXPECT_EQ(configs.size(), 1);
}

// Hide and show both happen during one held start. The first source is still closed, and a second
// open follows because the page is visible again by then.
TEST_F(ScannerCameraTest, AnOpenOvertakenByAHideAndAShowOpensAgain)
{
    gateStarts = true;
    state->visible = true;
    state->keepCamera = false;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return gated != nullptr; }));
    GatedSource *first = gated;
    const int stopsBefore = allStops;
    state->visible = false;
    state->_widgetUpdated(true);
    state->visible = true;
    state->_widgetUpdated(false);
    // Only the first open is to be held; the second source is made already released and starts at
    // once.
    gateStarts = false;
    first->released = true;
    first = nullptr;  // closed and gone once its open ends
    ASSERT_TRUE(until([&] { return state->frameSource() != nullptr; })) << log.join(u'\n').toStdString();
    EXPECT_TRUE(logged(u"frame source opened after a release -- closing it"_s));
    EXPECT_EQ(allStops, stopsBefore + 1);
    // Two sources were made, one per open; the page holds the later one, which gated points at.
    EXPECT_EQ(configs.size(), 2);
    EXPECT_NE(state->frameSource(), nullptr);
    EXPECT_EQ(state->frameSource(), gated);
    EXPECT_FALSE(state->camOpen.opening);
}

TEST_F(ScannerCameraTest, ARememberedCameraThatIsGoneFallsBackToAutomatic)
{
    // The remembered name is "Desk Cam" at index 2, while the list below offers only "Laptop Cam"
    // at index 0, so the name matches nothing.
    writeFile(dir.path() + u"/carddata/cam_device.txt"_s, R"({"name":"Desk Cam","path":"","index":2})");
    state->cameraEnv.listCameras = []() -> QCoro::Task<std::vector<CameraDevice>> {
        co_return std::vector<CameraDevice>{CameraDevice{0, u"Laptop Cam"_s, {}}};
    };
    state->visible = true;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->frameSource() != nullptr; }));
    EXPECT_TRUE(logged(u"camera \"Desk Cam\" is not connected -- Automatic for now"_s)) << log.join(u'\n').toStdString();
    ASSERT_EQ(configs.size(), 1);
    // An empty index is how Automatic reaches the camera; the remembered 2 must not be passed on.
    EXPECT_FALSE(configs.first().deviceIndex.has_value());
}

TEST_F(ScannerCameraTest, LeavingTheTabKeepsOrReleasesTheCamera)
{
    struct Case {
        const char *name;
        bool keepCamera;
        bool keeps;
    };
    for (const Case c : {Case{"kept for the stage", true, true}, Case{"released", false, false}}) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh page, an empty log and a zero count, so a wait cannot be met by a
        // line of the case before.
        makeState();
        log.clear();
        allStops = 0;
        state->keepCamera = c.keepCamera;
        state->visible = true;
        state->_initScreen();
        ASSERT_TRUE(until([&] { return state->frameSource() != nullptr; }));
        scanRequest.set(true);
        ASSERT_TRUE(until([&] { return logged(u"stream started (frame source: Gated camera)"_s); }));

        state->visible = false;
        state->_widgetUpdated(true);
        if (c.keeps) {
            ASSERT_TRUE(until([&] { return logged(u"scanning paused (left the scan tab; camera kept)"_s); }));
            EXPECT_NE(state->frameSource(), nullptr);
            // A kept camera must not be stopped at all; only the frame delivery ends.
            EXPECT_EQ(allStops, 0);
            EXPECT_NE(state->status, u"camera released"_s);
        } else {
            ASSERT_TRUE(until([&] { return logged(u"camera released (left the scan tab)"_s); }));
            EXPECT_EQ(state->status, u"camera released"_s);
            EXPECT_EQ(state->frameSource(), nullptr);
            // The stop runs by itself after _camReleased, so it may end later than the log line
            // and is waited for.
            ASSERT_TRUE(until([&] { return allStops == 1; }));
        }
        // Both ways of leaving turn scanning off, in the page as well as in the shared switch.
        EXPECT_FALSE(state->autoScan);
        EXPECT_FALSE(scanRequest.value());
        scanRequest.set(false);
    }
}

// Covers the camera kept or released, each with scanning on and off. Leaving turns autoScan off in
// all four cases, so the page has to remember by other means that it was scanning.
TEST_F(ScannerCameraTest, ScanningOnWhenTheTabWasLeftComesBackWhenItIsShownAgain)
{
    struct Case {
        const char *name;
        bool keepCamera;
        bool scanning;
    };
    for (const Case c : {Case{"kept camera, scanning", true, true}, Case{"released camera, scanning", false, true},
             Case{"kept camera, not scanning", true, false}, Case{"released camera, not scanning", false, false}}) {
        SCOPED_TRACE(c.name);
        makeState();
        log.clear();
        // Keeps the event loop turning for the given time. The result of until() does not matter
        // here, since the passing of time is the whole point.
        const auto settle = [&](int ms) {
            QElapsedTimer waited;
            waited.start();
            until([&] { return waited.elapsed() > ms; });
        };
        state->keepCamera = c.keepCamera;
        state->visible = true;
        state->_initScreen();
        ASSERT_TRUE(until([&] { return state->frameSource() != nullptr; }));
        if (c.scanning) {
            scanRequest.set(true);
            ASSERT_TRUE(until([&] { return logged(u"stream started (frame source: Gated camera)"_s); }));
        }
        // Left and shown again at once: the return waits for the leaving to finish.
        state->visible = false;
        state->_widgetUpdated(true);
        state->visible = true;
        state->_widgetUpdated(false);
        ASSERT_TRUE(until([&] {
            return logged(c.keepCamera ? u"scanning paused (left the scan tab; camera kept)"_s
                                       : u"camera released (left the scan tab)"_s);
        })) << log.join(u'\n').toStdString();
        // autoScan alone would not do: without scanning it is already false, so the camera's
        // return is part of the condition.
        ASSERT_TRUE(until([&] { return state->frameSource() != nullptr && state->autoScan == c.scanning; }))
            << log.join(u'\n').toStdString();
        settle(50);
        EXPECT_EQ(state->autoScan, c.scanning);
        EXPECT_EQ(scanRequest.value(), c.scanning);
        // With scanning there are two starts, one from the switch and one from coming back;
        // without it there is none.
        EXPECT_EQ(countOf(u"stream started (frame source: Gated camera)"_s), c.scanning ? 2 : 0)
            << log.join(u'\n').toStdString();
        if (c.scanning) {
            EXPECT_EQ(state->status, u"Scanning"_s);
        }
        // Hidden and shown once more with scanning off: it stays off.
        if (c.scanning) {
            scanRequest.set(false);
            // The switch-off must have reached the page before the next hide, or the page would
            // still count as scanning when left.
            ASSERT_TRUE(until([&] { return !state->autoScan; }));
        }
        state->visible = false;
        state->_widgetUpdated(true);
        state->visible = true;
        state->_widgetUpdated(false);
        // That nothing starts again cannot be waited for, so 100 ms are given in which a wrong
        // restart would show.
        settle(100);
        EXPECT_FALSE(state->autoScan);
        EXPECT_FALSE(scanRequest.value());
    }
}

// Time moves only through timers.advance, so the moment at which the rate is logged can be checked
// exactly.
TEST_F(ScannerCameraTest, TheDeliveredRateIsLoggedOncePerStreamFromFourSecondsIn)
{
    test::FakeTimers timers(clock);
    state->cameraEnv.timers = &timers;
    state->visible = true;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->frameSource() != nullptr; }));
    // The 148 frames are spread over the 5 seconds since the stream began: 148 / 5 = 29.6.
    const QString rate = u"delivered ~29.6 fps (148 frames, asked=default)"_s;
    for (int stream = 0; stream < 2; ++stream) {
        SCOPED_TRACE(stream);
        scanRequest.set(true);
        ASSERT_TRUE(until([&] { return countOf(u"stream started (frame source: Gated camera)"_s) == stream + 1; }));
        timers.advance(4000ms);
        // Pushes all frames at one moment of the fake clock, after the 4 seconds have passed. Each
        // is 8 by 8 with 64 bytes, one byte per pixel.
        for (int i = 0; i < 148; ++i)
            gated->_frames.add(Frame(8, 8, QByteArray(64, '\x80')));
        EXPECT_EQ(countOf(rate), stream) << "no frame had come by 4 s";
        timers.advance(1000ms);
        // The line comes at 5 s, the first look that has frames to count; stream + 1 because the
        // log runs on over both rounds.
        EXPECT_EQ(countOf(rate), stream + 1) << log.join(u'\n').toStdString();
        timers.advance(5000ms);
        EXPECT_EQ(countOf(rate), stream + 1) << "once per stream";
        scanRequest.set(false);
        ASSERT_TRUE(until([&] { return !state->autoScan; }));
        QCoreApplication::processEvents();
    }
}

// Plays a drag as a row of quick picks and checks that one hint, one file write and one camera
// setting come out of it.
TEST_F(ScannerCameraTest, AZoomDragHintsOnceAndIsSavedAndAppliedOnceAfterItSettles)
{
    test::FakeTimers timers(clock);
    state->cameraEnv.timers = &timers;
    state->visible = true;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->frameSource() != nullptr; }));
    // The open applies the zoom it holds, with its reassertions.
    timers.advance(2s);
    // Forgets what the open itself applied, so that only the drag's settings are counted below.
    gated->zooms.clear();
    const QString file = cam_zoom::zoomPrefFile(dir.path());

    QStringList coaches;
    // Fifteen picks from 1.1 to 2.5, 100 ms apart. Each comes before the 250 ms of quiet are over
    // and so puts off saving and applying.
    for (int step = 11; step <= 25; ++step) {
        state->_pickZoom(step / 10.0);
        if (!state->coachText.isEmpty())
            coaches.append(state->coachText);
        // Emptied after each step, so a hint given a second time would be added to the list again.
        state->coachText.clear();
        timers.advance(100ms);
    }
    EXPECT_EQ(coaches, QStringList{u"Closer zoom — hold the card a little farther back if it won't focus"_s});
    EXPECT_TRUE(engine.userZoomUntil.has_value());
    // The loop has already let 100 ms pass after the last pick; 149 more make 249, one short of
    // the settling time.
    timers.advance(149ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(gated->zooms.isEmpty());
    EXPECT_EQ(readFile(file), u"<missing>"_s);

    // Now 250 ms have passed since the last pick, and the zoom is both filed and sent to the
    // camera.
    timers.advance(1ms);
    ASSERT_TRUE(until([&] { return readFile(file) == u"2.50"_s; })) << readFile(file).toStdString();
    ASSERT_TRUE(until([&] { return !gated->zooms.isEmpty(); }));
    timers.advance(2s);
    QCoreApplication::processEvents();
    // After 2 more seconds the list still holds a single 2.5: no step in between reached the
    // camera, and the final value was not sent twice.
    EXPECT_EQ(gated->zooms, QList<double>{2.5});
    EXPECT_DOUBLE_EQ(state->zoom.zoom, 2.5);
}

// The camera allows up to 4.0 and the request is 5.0, yet 3.0 arrives, so the limit is the page's
// own highest stop.
TEST_F(ScannerCameraTest, AnEngineZoomRequestIsClampedToTheStopsAndNotSaved)
{
    test::FakeTimers timers(clock);
    state->cameraEnv.timers = &timers;
    state->visible = true;
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->frameSource() != nullptr; }));
    timers.advance(2s);
    gated->zooms.clear();

    state->cameraZoom.applyRequest(5.0);
    ASSERT_TRUE(until([&] { return !gated->zooms.isEmpty(); }));
    timers.advance(2s);
    QCoreApplication::processEvents();
    // Only the first setting is compared, which leaves room for the same value being applied
    // again.
    EXPECT_EQ(gated->zooms.first(), 3.0);
    EXPECT_DOUBLE_EQ(state->zoom.zoom, 3.0);
    // A request from the engine leaves no file, unlike a pick by the user, so it does not become
    // the zoom of the next run.
    EXPECT_EQ(readFile(cam_zoom::zoomPrefFile(dir.path())), u"<missing>"_s);
}

// Each file exists but cannot be read as its kind of value; the mirror file is not even valid
// UTF-8. The page must open as if there were no files.
TEST_F(ScannerCameraTest, UnusableCameraAndZoomFilesLeaveTheDefaults)
{
    writeFile(dir.path() + u"/carddata/cam_device.txt"_s, "not a camera");
    writeFile(dir.path() + u"/carddata/cam_rotation.txt"_s, "sideways");
    writeFile(dir.path() + u"/carddata/cam_mirror.txt"_s, "\xff\xfe");
    writeFile(cam_zoom::zoomPrefFile(dir.path()), "abc");
    state->visible = true;
    state->_initScreen();
    // restored turns true even when the zoom file holds nothing usable, so it says the reading has
    // ended and not that a value was found.
    ASSERT_TRUE(until([&] { return state->frameSource() != nullptr && state->zoom.restored; }));
    ASSERT_EQ(configs.size(), 1);
    EXPECT_FALSE(configs.first().deviceIndex.has_value());  // Automatic
    EXPECT_EQ(configs.first().rotation, 0);
    EXPECT_DOUBLE_EQ(state->zoom.zoom, 1.0);
    for (const QString &line : log)
        EXPECT_FALSE(line.startsWith(u"zoom restored"_s)) << line.toStdString();
}

TEST_F(ScannerCameraTest, ASavedZoomIsRestored)
{
    // The same form with two decimals that a settled pick writes.
    writeFile(cam_zoom::zoomPrefFile(dir.path()), "2.00");
    state->_initScreen();
    ASSERT_TRUE(until([&] { return state->zoom.restored; }));
    EXPECT_DOUBLE_EQ(state->zoom.zoom, 2.0);
    EXPECT_TRUE(logged(u"zoom restored: 2.00x"_s));
}

TEST_F(ScannerCameraTest, AFailedOpenShowsItsError)
{
    failWith = u"device busy"_s;
    // The callbacks are only stored, so the test itself decides when access counts as allowed.
    std::vector<std::function<void()>> accessChecks;
    state->cameraAccessCheck = [&](std::function<void()> onAllowed) { accessChecks.push_back(std::move(onAllowed)); };
    state->visible = true;
    state->_initScreen();
    // opening is false before the open begins as well; a source having been made shows that it
    // really ran and ended.
    ASSERT_TRUE(until([&] { return !state->camOpen.opening && gated != nullptr; }));
    EXPECT_EQ(state->camOpen.error, u"Camera failed to open: device busy"_s);
    EXPECT_TRUE(logged(u"frame source FAILED to open: device busy"_s));
    EXPECT_EQ(state->frameSource(), nullptr);

    // The camera-access check follows the failure; the camera allowed there opens again.
    ASSERT_EQ(accessChecks.size(), 1u);
    // The factory looks at failWith at each open, so the open set off by the callback succeeds.
    failWith.reset();
    accessChecks.front()();
    EXPECT_TRUE(until([&] { return state->frameSource() != nullptr; }));
}

TEST_F(ScannerCameraTest, TearDownEmptiesEverySlotAndLetsTheSwitchGo)
{
    state->_initScreen();
    // Slots are filled by hand first, since emptying slots that were never filled would prove
    // nothing.
    state->frameHooks.onFrame = [](const Frame &) {};
    state->hookSlots.cardFromIndex = [](const QString &, const QString &, const QString &) { return std::optional<CardResult>(); };
    // This slot is filled without the test's doing, so the check below covers the page's own slots
    // as well as the one set here.
    ASSERT_TRUE(state->hookSlots.finishFamily);
    state->_disposeScreen();
    EXPECT_FALSE(state->hookSlots.anyFilled());
    EXPECT_FALSE(state->frameHooks.onFrame);
    EXPECT_FALSE(state->mounted());
    // The switch no longer reaches the page.
    scanRequest.set(true);
    // Gives a call left in the queue the chance to run before autoScan is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(state->autoScan);
}

// The misread opt-in is in as soon as the page has started; the install id follows the device token.
TEST_F(ScannerCameraTest, StartLoadsTheMisreadOptInAndTheInstallId)
{
    qputenv("TANDREL_DATA", dir.path().toUtf8());
    // Both identities are shared by the whole process; without the reset they could still hold
    // what an earlier test loaded.
    DeviceIdentity::instance().resetForTest();
    InstallIdentity::instance().resetForTest();
    // Cleans up in a destructor, so the variable and the identities are put back even when an
    // ASSERT leaves the test early.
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
    ASSERT_TRUE(state->flagUpload.enabled);
    state->_initScreen();
    // Checked directly after _initScreen, with no turn of the event loop by the test: the opt-in
    // must not arrive later.
    EXPECT_FALSE(state->flagUpload.enabled);
    // The install id may come later and is therefore waited for. The line break at the end of its
    // file is not part of it.
    EXPECT_TRUE(until([&] { return state->flagUpload.tester == u"5e1f0c2a7b94"_s; })) << qPrintable(state->flagUpload.tester);
    state->_disposeScreen();
}

// The start writes what this run reads by, in its order: the reader's banner, the reading rules, the
// stamp templates (none ship, so refused), the value channel and the reader; then it takes back the
// marketplace an earlier run saved, and after the first frame it runs the first-run check.
TEST_F(ScannerCameraTest, StartLogsItsSettingsInOrderTakesBackTheMarketplaceAndChecksTheFirstRun)
{
    // The marketplace is kept for the whole process, so it is cleared before the test and, through
    // the guard below, after it.
    MarketplacePref::resetForTest();
    struct Reset {
        ~Reset() { MarketplacePref::resetForTest(); }
    } reset;
    writeFile(dir.path() + u"/carddata/marketplace.txt"_s, "ebay\n");
    const QString assets = dir.path() + u"/assets"_s;
    // A single card is enough, because this test waits only for indexLoaded, which turns true even
    // when a load fails.
    writeFile(assets + u"/index.json"_s, R"({"dom/60":{"n":"Opt","s":"dom","cn":"60"}})");
    writeFile(assets + u"/sets.json"_s, R"([])");
    state->assetsDir = assets;
    state->visible = true;
    int firstRuns = 0;
    state->firstRunCheck = [&firstRuns]() -> QCoro::Task<void> {
        ++firstRuns;
        co_return;
    };
    state->_initScreen();
    // The saved marketplace is taken back in the background, hence the wait of up to 5 seconds.
    EXPECT_TRUE(test::waitUntil([] { return MarketplacePref::current() == CompSource::ebay; }, 5000));

    const QString stamps = stamp_match::stampSettingsLine(stamp_match::kStampMode, nullptr) + u" -- templates refused: "_s;
    // One check per expected line. They are functions and not plain texts because the stamp line
    // is compared only by its beginning; the reason for the refusal follows it.
    const QList<std::function<bool(const QString &)>> inOrder{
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
    // at only moves forward. Other lines in between are skipped, but a line logged before its
    // predecessor is already behind at, so the search runs to the end and the step fails.
    qsizetype at = 0;
    for (qsizetype step = 0; step < inOrder.size(); ++step) {
        while (at < log.size() && !inOrder[step](log[at]))
            ++at;
        ASSERT_LT(at, log.size()) << "step " << step << " missing or out of order:\n" << log.join(u'\n').toStdString();
        // Steps past the line just found, so that two checks cannot be met by the same one.
        ++at;
    }
    EXPECT_TRUE(log.filter(u"lean rules: "_s).size() == 1) << "each line once";

    ASSERT_TRUE(until([&] { return firstRuns == 1 && state->cardData.indexLoaded; }));
    EXPECT_TRUE(state->firstRunArmed);
    state->_disposeScreen();
}

// Calls loadIndex directly, without starting the page, and checks what the test engine was handed.
TEST_F(ScannerCameraTest, TheShippedIndexAndSetsLoadIntoTheEngine)
{
    const QString assets = dir.path() + u"/assets"_s;
    writeFile(assets + u"/index.json"_s,
        R"({"version":1,"rows":{"dom/60":{"n":"Opt","s":"dom","cn":"60"},"dom/61":{"n":"Shivan Fire","s":"dom","cn":"61"}}})");
    writeFile(assets + u"/sets.json"_s, R"([{"code":"dom","name":"Dominaria"}])");
    bool ok = false;
    // Takes loadIndex's result through a callback; qApp as the context lets the call outlast this
    // line.
    QCoro::connect(state->cardData.loadIndex(assets), qApp, [&](bool r) { ok = r; });
    ASSERT_TRUE(until([&] { return state->cardData.indexLoaded; }));
    EXPECT_TRUE(ok);
    ASSERT_NE(engine.adopted, nullptr);
    // Two entries under "rows" make 2 cards; "version" is not counted.
    EXPECT_TRUE(logged(u"index loaded: 2 cards"_s));
    EXPECT_TRUE(engine.adoptedSets.is_array());
}

// A failed load returns false but still sets indexLoaded, so whatever waits for the index does not
// wait for ever.
TEST_F(ScannerCameraTest, AMissingOrBrokenIndexIsLoggedAndStillCountsAsLoaded)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> index;
        std::optional<QByteArray> sets;
    };
    // The first case has an empty folder, the second has files whose JSON breaks off in the
    // middle.
    for (const Case &c : {Case{"missing", std::nullopt, std::nullopt}, Case{"broken", QByteArray("{\"rows\":"), QByteArray("[")}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        allStops = 0;
        // Both cases use the same page, so the flag is lowered again; otherwise the second wait
        // would be over at once.
        state->cardData.indexLoaded = false;
        const QString assets = dir.path() + u"/assets-"_s + QString::fromLatin1(c.name);
        QDir().mkpath(assets);
        if (c.index)
            writeFile(assets + u"/index.json"_s, *c.index);
        if (c.sets)
            writeFile(assets + u"/sets.json"_s, *c.sets);
        // Starts as true, so the false expected below can only come from the callback.
        bool ok = true;
        QCoro::connect(state->cardData.loadIndex(assets), qApp, [&](bool r) { ok = r; });
        ASSERT_TRUE(until([&] { return state->cardData.indexLoaded; }));
        EXPECT_FALSE(ok);
        // Compares only the beginning of a line, since the text of the error after it differs
        // between the cases.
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
    ASSERT_TRUE(until([&] { return state->frameSource() != nullptr; }));
    // The number of opens so far; the checks below count from here.
    const qsizetype opens = configs.size();

    // Dismissed: nothing is written, nothing reopens.
    test::run(state->_pickDesktopCamera());
    EXPECT_EQ(configs.size(), opens);
    EXPECT_EQ(readFile(dir.path() + u"/carddata/cam_device.txt"_s), uR"({"name":"Desk Cam","path":"","index":0})"_s);

    // The two layers differ in meaning: an empty outer optional is a dismissed picker, an empty
    // inner one is Automatic, and a filled inner one is the camera picked. This value is
    // Automatic.
    std::optional<std::optional<CameraDevice>> answer = std::optional<CameraDevice>{};
    // Holds answer by reference, so giving it a new value below changes what the next pick
    // returns.
    state->cameraPicker = [&answer](std::optional<int>, bool) -> QCoro::Task<std::optional<std::optional<CameraDevice>>> {
        co_return answer;
    };
    // Automatic forgets the remembered camera and always reopens.
    test::run(state->_pickDesktopCamera());
    EXPECT_TRUE(logged(u"camera picker: Automatic"_s));
    // Automatic is stored as no file at all, which an open reads as no remembered camera.
    EXPECT_EQ(readFile(dir.path() + u"/carddata/cam_device.txt"_s), u"<missing>"_s);
    ASSERT_TRUE(until([&] { return configs.size() == opens + 1 && state->frameSource() != nullptr; }));
    EXPECT_EQ(state->_desktopCameraLabel(), u"Automatic"_s);

    // A named camera is remembered with its index.
    answer = std::optional<CameraDevice>{CameraDevice{1, u"Doc Cam"_s, {}}};
    test::run(state->_pickDesktopCamera());
    EXPECT_TRUE(logged(u"camera picker: Doc Cam"_s));
    EXPECT_TRUE(readFile(dir.path() + u"/carddata/cam_device.txt"_s).contains(u"\"index\":1"_s));
    // One more open for the second pick, so opens + 2 in all.
    ASSERT_TRUE(until([&] { return configs.size() == opens + 2; }));
}

}  // namespace
}  // namespace tandrel
