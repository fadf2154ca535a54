// Tests of the worker frame source against a scripted worker, fake timers and a fake clock.
#include "app/camera/capture/worker_frame_source.h"
#include "app/camera/testing/fake_capture_device.h"
#include "app/camera/testing/fake_timing.h"

#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Stands in for the capture worker: the test sends its messages and reads the commands it got.
class ScriptedWorker {
public:
    // Records the commands the source sends. The port delivers them through queued calls on
    // `context`, so a test has to pump events before it reads `commands`.
    ScriptedWorker()
    {
        port.listen(&context, [this](const QVariant &m) { commands.push_back(m.toList()); });
    }

    // The launcher captures `this` and the handle it returns points at `kills`, so the scripted
    // worker must outlive any source built on it.
    WorkerLauncher launcher()
    {
        return [this](SendPort toSource, nlohmann::ordered_json map, QString *error) -> std::unique_ptr<WorkerHandle> {
            // Counted before the failure branch, so a refused launch counts as a launch too.
            launches += 1;
            // Kept even when the launch then fails: a later send on this port shows whether the
            // source closed its receiving end.
            source = toSource;
            configMap = map;
            if (failLaunch) {
                *error = QStringLiteral("no thread for you");
                return nullptr;
            }
            struct Handle final : WorkerHandle {
                explicit Handle(int *kills)
                    : kills(kills)
                {
                }
                void kill() override { *kills += 1; }
                // Points at the script's counter, so the count can still be read after the source
                // has destroyed the handle.
                int *kills;
            };
            return std::make_unique<Handle>(&kills);
        };
    }

    // Sends and then pumps, so the source has handled the message by the time this returns. The
    // result of the send is ignored; tests that care about a closed port call `source.send`
    // themselves.
    void say(const QVariant &message)
    {
        source.send(message);
        test::pumpEvents();
    }
    // Gives the source the port for its commands. Tests that leave this out show that opening does
    // not depend on it.
    void sendPort() { say(QVariantList {QStringLiteral("port"), QVariant::fromValue(port.sendPort())}); }
    // The items after the verb are device index, width, height, frame rate, pixel format and
    // backend name, as the device description in the first test shows.
    void opened()
    {
        say(QVariantList {QStringLiteral("opened"), 0, 1920, 1080, 30, QStringLiteral("MJPG"), QStringLiteral("B")});
    }

    QObject context;
    ReceivePort port;
    SendPort source;
    nlohmann::ordered_json configMap;
    std::vector<QVariantList> commands;
    int launches = 0;
    int kills = 0;
    bool failLaunch = false;
};

// The source gets plain pointers to the clock and the timers, and its callbacks capture the
// fixture. All of them are fixture members, so they outlive the sources that the tests create as
// locals.
class WorkerFrameSourceTest : public ::testing::Test {
protected:
    // Builds a source that is not started yet, with the launcher, time and log all under the
    // test's control.
    std::unique_ptr<WorkerFrameSource> make(CameraWorkerConfig config = {})
    {
        return std::make_unique<WorkerFrameSource>(config,
            WorkerFrameSourceEnv {
                .launch = worker.launcher(), .clock = &clock, .timers = &timers, .log = [this](const QString &line) {
                    logs << line;
                }});
    }

    // Starts `source` and lets the worker open the device.
    void startOpened(WorkerFrameSource &source)
    {
        auto task = source.start();
        // The launcher has to run before the worker can speak: until then `worker.source` is an
        // empty port and a message sent to it is dropped.
        test::pumpEvents();
        worker.sendPort();
        worker.opened();
        // A fatal assertion in a helper leaves only the helper, so the calling test carries on
        // after a failed start.
        ASSERT_TRUE(test::run(std::move(task)).ok);
    }

    // Copies the commands that begin with `verb`, in the order they arrived. An empty command
    // gives an invalid first value and so does not match a real verb.
    std::vector<QVariantList> commandsOf(const QString &verb) const
    {
        std::vector<QVariantList> out;
        for (const QVariantList &c : worker.commands) {
            if (c.value(0).toString() == verb) {
                out.push_back(c);
            }
        }
        return out;
    }

    // Declared before `timers`, which is built on it. Advancing the timers moves this clock too,
    // which is how the measured stop time can come out as exactly 120 ms.
    FakeClock clock;
    test::FakeTimers timers {clock};
    ScriptedWorker worker;
    QStringList logs;
};

TEST_F(WorkerFrameSourceTest, StartsOnceAndDescribesTheOpenedDevice)
{
    CameraWorkerConfig config;
    config.deviceIndex = 0;
    auto source = make(config);
    // Before the device opens, the name can come only from the configured index; afterwards it
    // also carries what the worker reported.
    EXPECT_EQ(source->deviceName(), QStringLiteral("Camera 0"));
    startOpened(*source);
    // The worker receives its whole configuration as a map at launch, not through later commands.
    EXPECT_EQ(worker.configMap, config.toMap());
    ASSERT_TRUE(source->openedDevice());
    EXPECT_EQ(source->openedDevice()->toString(), QStringLiteral("idx=0 1920x1080 @ 30.0 fps MJPG B"));
    // The portrait picture keeps the full height and a 9:16 strip of the width: 1080 * 9 / 16 =
    // 607.5, which ends up as 608.
    EXPECT_EQ(
        source->deviceName(), QStringLiteral("Camera 0 (B, portrait 608x1080 of 1920x1080 @ 30 fps MJPG, mirrored)"));

    // Starting a source that is already open succeeds at once and must not launch a second worker
    // on the same device.
    EXPECT_TRUE(test::run(source->start()).ok);
    EXPECT_EQ(worker.launches, 1);

    // A later "opened" changes nothing.
    worker.say(QVariantList {QStringLiteral("opened"), 3, 640, 480, 15.0, QString(), QString()});
    // The late message said index 3; the description from the first one stays.
    EXPECT_EQ(source->openedDevice()->idx, 0);
}

// Covers the optional parts of the name. With no configured index it says "auto", and a frame rate
// of 0 and an empty pixel format are left out instead of being printed.
TEST_F(WorkerFrameSourceTest, DeviceNameForms)
{
    CameraWorkerConfig config;
    EXPECT_EQ(make(config)->deviceName(), QStringLiteral("Camera (auto)"));
    config.portrait = false;
    config.rotation = 90;
    auto source = make(config);
    auto task = source->start();
    test::pumpEvents();
    // No command port was sent before this, so "opened" alone is enough to complete the start.
    worker.say(QVariantList {QStringLiteral("opened"), 2, 1280, 720, 0.0, QString(), QStringLiteral("V4L2")});
    ASSERT_TRUE(test::run(std::move(task)).ok);
    // Without the portrait crop there is only one size to show, and a turn of 90 does not swap its
    // width and height.
    EXPECT_EQ(source->deviceName(), QStringLiteral("Camera 2 (V4L2, 1280x720, mirrored, turned 90)"));
}

// Each case drives one way a start can fail before "opened" arrives. All of them must end with an
// error text that says why, one kill and a closed port.
TEST_F(WorkerFrameSourceTest, OpenFailuresTearDownAndNameWhatFailed)
{
    struct Case {
        const char *what;
        // Receives both the worker and the timers, because a failure can come from a message or
        // from time running out.
        std::function<void(ScriptedWorker &, test::FakeTimers &)> script;
        const char *error;
        // Null where the case expects no particular log line.
        const char *log;
    };
    const Case cases[] = {
        {"never opened", [](ScriptedWorker &, test::FakeTimers &t) { t.advance(25s); },
            "WorkerFrameSource: camera did not open: timed out after 25 s", nullptr},
        {"error before opened",
            [](ScriptedWorker &w, test::FakeTimers &) {
                w.say(QVariantList {QStringLiteral("error"), QStringLiteral("camera index 5 did not open")});
            },
            "WorkerFrameSource: camera did not open: camera index 5 did not open",
            "camera worker error: camera index 5 did not open"},
        {"worker died",
            [](ScriptedWorker &w, test::FakeTimers &) {
                // A list of two strings whose first item is no known verb is taken as the death of
                // the worker: an error text followed by its stack. Only the error text reaches the
                // message.
                w.say(QVariantList {QStringLiteral("bad map"), QStringLiteral("stack")});
            },
            "WorkerFrameSource: camera did not open: camera worker died: bad map", "camera worker died: bad map"},
    };
    for (const Case &c : cases) {
        // The fixture is shared by all the cases, so the log and the kill count are cleared to
        // keep one case from satisfying the checks of the next.
        logs.clear();
        worker.kills = 0;
        auto source = make();
        auto task = source->start();
        test::pumpEvents();
        worker.sendPort();
        c.script(worker, timers);
        const SourceOutcome outcome = test::run(std::move(task));
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.error, QString::fromUtf8(c.error)) << c.what;
        // The worker is killed once for each failed start, even when it has already reported its
        // own death.
        EXPECT_EQ(worker.kills, 1) << c.what;
        if (c.log) {
            EXPECT_TRUE(logs.contains(QString::fromUtf8(c.log))) << c.what;
        }
        // The receive port went with the failed start.
        EXPECT_FALSE(worker.source.send(QVariantList {QStringLiteral("log"), QStringLiteral("late")})) << c.what;
        // "opened" after giving up changes nothing.
        EXPECT_FALSE(source->openedDevice());
    }
}

TEST_F(WorkerFrameSourceTest, AFailedLaunchReachesTheCallerUnchangedAndLeaksNoPort)
{
    worker.failLaunch = true;
    auto source = make();
    const SourceOutcome outcome = test::run(source->start());
    EXPECT_FALSE(outcome.ok);
    // The launcher's text arrives without the "camera did not open" prefix that the other start
    // failures carry.
    EXPECT_EQ(outcome.error, QStringLiteral("no thread for you"));
    // The launcher had already handed out a sending end, so this send is refused only if the
    // source closed its port.
    EXPECT_FALSE(worker.source.send(QVariantList {QStringLiteral("port")}));
    // The open time limit must not stay armed after a start that failed at launch.
    EXPECT_EQ(timers.pending(), 0);
}

// The same message that fails a start is only logged once the device is open; the worker keeps
// running.
TEST_F(WorkerFrameSourceTest, ErrorAfterOpenOnlyLogs)
{
    auto source = make();
    startOpened(*source);
    worker.say(QVariantList {QStringLiteral("error"), QStringLiteral("device gone")});
    EXPECT_TRUE(logs.contains(QStringLiteral("camera worker error: device gone")));
    EXPECT_EQ(worker.kills, 0);
}

// Follows an orderly stop: the command goes out, the worker confirms, both streams finish and the
// worker is killed.
TEST_F(WorkerFrameSourceTest, StopWaitsForTheWorkerThenClosesBothStreams)
{
    auto source = make();
    startOpened(*source);
    bool framesDone = false;
    bool jpegsDone = false;
    // The returned subscription has to be kept, since dropping it ends the listening. The second
    // callback runs when the stream closes.
    auto frames = source->frames().listen([](const Frame &) {}, [&] { framesDone = true; });
    auto jpegs = source->jpegs().listen([](const QByteArray &) {}, [&] { jpegsDone = true; });

    auto task = source->stop();
    // The command crosses a queued port, so it reaches the script only after pumping.
    test::pumpEvents();
    ASSERT_EQ(commandsOf(QStringLiteral("stop")).size(), 1u);
    // Fake time that passes before the confirmation; the log line below must report the same 120
    // ms.
    timers.advance(120ms);
    worker.say(QVariantList {QStringLiteral("stopped")});
    test::run(std::move(task));
    EXPECT_TRUE(logs.contains(QStringLiteral("camera stop: worker confirmed in 120 ms")));
    EXPECT_TRUE(framesDone);
    EXPECT_TRUE(jpegsDone);
    // The handle is killed after a confirmed stop as well, not just after a timeout.
    EXPECT_EQ(worker.kills, 1);
}

TEST_F(WorkerFrameSourceTest, AWorkerThatDoesNotConfirmIsKilledAfterThreeSeconds)
{
    auto source = make();
    startOpened(*source);
    auto task = source->stop();
    // Reaches the limit with no "stopped" from the worker, so the stop has to finish by itself.
    timers.advance(3s);
    test::run(std::move(task));
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "camera stop: worker did not confirm in 3 s -- killing it with the device possibly still open")));
    EXPECT_EQ(worker.kills, 1);
}

// With no worker there is nobody to wait for, yet listeners must still learn that the streams have
// ended.
TEST_F(WorkerFrameSourceTest, StopOfANeverStartedSourceClosesTheStreamsAndSendsNothing)
{
    auto source = make();
    bool done = false;
    auto frames = source->frames().listen([](const Frame &) {}, [&] { done = true; });
    test::run(source->stop());
    EXPECT_TRUE(done);
    EXPECT_TRUE(source->jpegs().isClosed());
    EXPECT_EQ(worker.launches, 0);
    EXPECT_TRUE(logs.isEmpty());
}

// Follows "frame" messages into `Frame` objects: when they are accepted, which parts may be
// missing, and that the grey bytes are shared.
TEST_F(WorkerFrameSourceTest, FrameMessagesBecomeFrames)
{
    auto source = make();
    std::vector<Frame> got;
    auto subscription = source->frames().listen([&](const Frame &f) { got.push_back(f); });
    // One byte per pixel for a 4x2 picture, 8 bytes in all.
    const QByteArray grey(4 * 2, char(5));
    // Four bytes per pixel for a 2x1 preview. Its size differs from the grey picture, so the two
    // cannot be mixed up unnoticed.
    const QByteArray rgba(2 * 1 * 4, char(9));
    const qint64 at = 1'700'000'000'123;

    // Before the start completed: dropped.
    auto task = source->start();
    test::pumpEvents();
    worker.sendPort();
    // The port has arrived but "opened" has not, so the start is still pending and this frame must
    // not reach the listener.
    worker.say(QVariantList {QStringLiteral("frame"), grey, 4, 2, at, rgba, QVariant(), 2, 1});
    worker.opened();
    ASSERT_TRUE(test::run(std::move(task)).ok);
    EXPECT_TRUE(got.empty());

    // The full form has nine items: verb, grey bytes, width, height, time in ms, colour bytes,
    // JPEG bytes, preview width and preview height.
    worker.say(QVariantList {QStringLiteral("frame"), grey, 4, 2, at, rgba, QVariant(), 2, 1});
    // The short form ends after the JPEG item. Its 32 colour bytes fit the grey size, 4 * 2 * 4.
    worker.say(QVariantList {QStringLiteral("frame"), grey, 4, 2, at + 33, QByteArray(32, char(1)), QVariant()});
    // A null grey item still makes a frame, one that has a preview but no luma.
    worker.say(QVariantList {QStringLiteral("frame"), QVariant(), 4, 2, at + 66, rgba, QVariant(), 2, 1});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].luma().isSharedWith(grey));  // taken over, not copied
    // Rows are packed without padding, so the stride equals the width.
    EXPECT_EQ(got[0].yBytesPerRow(), 4);
    EXPECT_EQ(got[0].at(), QDateTime::fromMSecsSinceEpoch(at));
    EXPECT_EQ(windows_preview::previewSize(got[0]), QSize(2, 1));
    EXPECT_EQ(windows_preview::previewSize(got[1]), QSize(4, 2));  // seven items: the grey size stands in
    EXPECT_TRUE(got[1].colour());
    EXPECT_FALSE(got[2].hasLuma());
    // The three accepted frames lie at 0, 33 and 66 ms from `at`, so both gaps are 33 and
    // smoothing cannot change the value.
    EXPECT_EQ(source->frameRate().gapMs, 33.0);
}

TEST_F(WorkerFrameSourceTest, ZoomCropsTheFramesAndIsChecked)
{
    auto source = make();
    std::vector<Frame> got;
    auto subscription = source->frames().listen([&](const Frame &f) { got.push_back(f); });
    startOpened(*source);

    // The setters return an error when they refuse a value and nothing when they accept it, so a
    // true result here means refused.
    const std::optional<ArgumentError> refused = source->setZoom(4.5);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->name, QStringLiteral("factor"));
    EXPECT_EQ(refused->message, QStringLiteral("zoom must be within (1.0, 4.0)"));
    EXPECT_TRUE(source->setZoom(0.5));

    EXPECT_FALSE(source->setZoom(2.0));
    // At zoom 2 each side of the 608x1080 picture is halved, which gives the 304x540 checked
    // below.
    worker.say(QVariantList {
        QStringLiteral("frame"), QByteArray(608 * 1080, char(1)), 608, 1080, qint64(1), QVariant(), QVariant(), 0, 0});
    // Zoom acts on a frame as it arrives: the frame already delivered keeps its crop and the next
    // one has full width.
    EXPECT_FALSE(source->setZoom(1.0));
    worker.say(QVariantList {
        QStringLiteral("frame"), QByteArray(608 * 1080, char(1)), 608, 1080, qint64(2), QVariant(), QVariant(), 0, 0});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].width(), 304);
    EXPECT_EQ(got[0].height(), 540);
    EXPECT_EQ(got[1].width(), 608);
}

// Checks that the worker is asked for JPEG data only while there is a listener, and that wishes
// made before the command port exists are kept until it arrives.
TEST_F(WorkerFrameSourceTest, JpegPicturesFlowOnlyWhileSomeoneListens)
{
    auto source = make();
    auto task = source->start();
    test::pumpEvents();
    std::vector<QByteArray> pictures;
    // Held by pointer so that the test can end the listening halfway through.
    auto listening = std::make_unique<Broadcast<QByteArray>::Subscription>(
        source->jpegs().listen([&](const QByteArray &b) { pictures.push_back(b); }));
    source->setScanning(false);
    EXPECT_TRUE(worker.commands.empty());  // no port yet
    // The port's arrival releases the current state: JPEG on, because someone listens, and grey
    // off, because scanning was switched off above.
    worker.sendPort();
    worker.opened();
    ASSERT_TRUE(test::run(std::move(task)).ok);
    ASSERT_EQ(worker.commands.size(), 2u);
    EXPECT_EQ(worker.commands[0], (QVariantList {QStringLiteral("jpeg"), true}));
    EXPECT_EQ(worker.commands[1], (QVariantList {QStringLiteral("gray"), false}));

    // The length is given explicitly. The second hex escape stops at "j", so the literal is 2 + 4
    // = 6 bytes.
    const QByteArray jpeg("\xff\xd8jpeg", 6);
    worker.say(QVariantList {QStringLiteral("frame"), QVariant(), 2, 2, qint64(1), QByteArray(16, 'x'), jpeg, 2, 2});
    ASSERT_EQ(pictures.size(), 1u);
    // The listener gets the very buffer of the message, not a copy.
    EXPECT_TRUE(pictures[0].isSharedWith(jpeg));

    // Dropping the last subscription is what makes the source switch JPEG off in the worker.
    listening.reset();
    test::pumpEvents();
    EXPECT_EQ(worker.commands.back(), (QVariantList {QStringLiteral("jpeg"), false}));
    // This frame still carries a picture, as one already under way could; with no listener it goes
    // nowhere.
    worker.say(QVariantList {QStringLiteral("frame"), QVariant(), 2, 2, qint64(2), QByteArray(16, 'x'), jpeg, 2, 2});
    EXPECT_EQ(pictures.size(), 1u);
}

TEST_F(WorkerFrameSourceTest, SettersCheckTheirArgumentsAndTellTheWorker)
{
    auto source = make();
    startOpened(*source);
    // Forgets what was sent during the start, so the checks below see only the setters' commands.
    worker.commands.clear();

    const struct {
        int given;
        int sent;
    } turns[] = {{92, 90}, {-3, 355}, {-2, 0}};
    for (const auto &t : turns) {
        source->setRotation(t.given);
        test::pumpEvents();
        EXPECT_EQ(worker.commands.back(), (QVariantList {QStringLiteral("rotate"), t.sent})) << t.given;
        // The configuration keeps the rounded angle, the same value the worker was sent.
        EXPECT_EQ(source->config().rotation, t.sent);
    }

    // One past the upper end of 0-255, so it must be refused.
    const std::optional<ArgumentError> focus = source->setFocus(256);
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->name, QStringLiteral("value"));
    EXPECT_EQ(focus->message, QStringLiteral("focus is 0-255 or null"));
    EXPECT_FALSE(source->setFocus(40));
    EXPECT_EQ(source->config().focus, 40);
    EXPECT_FALSE(source->setFocus(std::nullopt));
    test::pumpEvents();
    // No value is sent as an invalid QVariant, so the command keeps its two items.
    EXPECT_EQ(worker.commands.back(), (QVariantList {QStringLiteral("focus"), QVariant()}));
    EXPECT_FALSE(source->config().focus);

    const std::optional<ArgumentError> exposure = source->setExposure(1);
    ASSERT_TRUE(exposure);
    EXPECT_EQ(exposure->message, QStringLiteral("exposure is -13..0 or null"));
    // Together with the 1 above and the -13 below, this pins both ends of the range.
    EXPECT_TRUE(source->setExposure(-14));
    EXPECT_FALSE(source->setExposure(-13));
    EXPECT_EQ(source->config().exposure, -13);

    source->setMirror(false);
    test::pumpEvents();
    EXPECT_FALSE(source->config().mirror);
    EXPECT_EQ(worker.commands.back(), (QVariantList {QStringLiteral("mirror"), false}));

    // The count is compared because a repeated command would look the same as the last one in
    // `back()`.
    const size_t sent = worker.commands.size();
    source->setScanning(true);  // already scanning: nothing sent
    test::pumpEvents();
    EXPECT_EQ(worker.commands.size(), sent);
    source->setScanning(false);
    test::pumpEvents();
    EXPECT_EQ(worker.commands.back(), (QVariantList {QStringLiteral("gray"), false}));
}

TEST_F(WorkerFrameSourceTest, StallReportsAndOddMessages)
{
    auto source = make();
    startOpened(*source);
    std::vector<bool> changes;
    QObject::connect(source.get(), &WorkerFrameSource::cameraStalledChanged, [&](bool s) { changes.push_back(s); });
    worker.say(QVariantList {QStringLiteral("stall"), true});
    // Repeating the current state must not emit the signal again, so three messages give two
    // changes.
    worker.say(QVariantList {QStringLiteral("stall"), true});
    worker.say(QVariantList {QStringLiteral("stall"), false});
    EXPECT_EQ(changes, (std::vector<bool> {true, false}));

    // A message that is no list, and an empty list, are reported with their type name.
    worker.say(QStringLiteral("hello"));
    worker.say(QVariantList {});
    worker.say(QVariantList {QStringLiteral("log"), QStringLiteral("camera focus: auto")});
    // Three items with an unknown verb: ignored without a log line and not mistaken for the
    // two-item death message.
    worker.say(QVariantList {QStringLiteral("mystery"), 1, 2});
    EXPECT_TRUE(logs.contains(QStringLiteral("camera worker: unexpected message QString")));
    EXPECT_TRUE(logs.contains(QStringLiteral("camera worker: unexpected message QVariantList")));
    EXPECT_TRUE(logs.contains(QStringLiteral("camera focus: auto")));
    EXPECT_FALSE(logs.filter(QStringLiteral("mystery")).size());
}

TEST_F(WorkerFrameSourceTest, StartWaitsForAnEarlierWorkerToLetTheCameraGo)
{
    // The latch is shared by the whole process. Holding it here plays the part of an earlier
    // worker that has not released the device.
    std::shared_ptr<void> earlier = CameraReleaseLatch::instance().hold();
    auto source = make();
    auto task = source->start();
    test::pumpEvents();
    EXPECT_EQ(worker.launches, 0);
    earlier.reset();
    // The waiting start resumes through the event loop, so the launch is visible only after
    // pumping.
    test::pumpEvents();
    EXPECT_EQ(worker.launches, 1);
    worker.opened();
    EXPECT_TRUE(test::run(std::move(task)).ok);

    // A hold that never ends fails the start within the open limit.
    std::shared_ptr<void> stuck = CameraReleaseLatch::instance().hold();
    // Uses the same script and timers as the first source, so the launch count must stay at 1.
    auto second = make();
    auto waiting = second->start();
    timers.advance(25s);
    const SourceOutcome outcome = test::run(std::move(waiting));
    EXPECT_EQ(outcome.error,
        QStringLiteral("WorkerFrameSource: camera did not open: the previous camera worker still "
                       "holds the device after 25 s"));
    EXPECT_EQ(worker.launches, 1);
    // Released before the test ends, because a hold left on the shared latch would block starts in
    // later tests.
    stuck.reset();
    test::pumpEvents();
}

// The whole path: the real worker thread on a scripted camera, with virtual time on its side.
TEST(WorkerFrameSourceThreadTest, DeliversFramesFromTheWorkerThreadAndStops)
{
    // Time for the worker's side only; the source is given no clock or timers here and uses its
    // defaults.
    FakeClock workerClock;
    test::FakeCameraRig rig;
    rig[0]->picture = test::colourPicture(1920, 1080);
    rig[0]->readTime = 30ms;
    rig[0]->clock = &workerClock;
    rig[0]->reports = {{5, 30.0}};
    CameraWorkerConfig config;
    config.deviceIndex = 0;
    QStringList logs;
    // Built after the rig, the clock and the log list, so it is destroyed before the things its
    // worker and callbacks refer to.
    WorkerFrameSource source(config,
        {.launch = threadWorkerLauncher(
             {.opener = rig.opener(), .timing = std::make_shared<test::VirtualWorkerTiming>(workerClock)}),
            .log = [&](const QString &l) { logs << l; }});
    std::vector<Frame> frames;
    auto subscription = source.frames().listen([&](const Frame &f) { frames.push_back(f); });
    const SourceOutcome outcome = test::run(source.start());
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(
        source.deviceName(), QStringLiteral("Camera 0 (FAKE, portrait 608x1080 of 1920x1080 @ 30 fps MJPG, mirrored)"));
    QElapsedTimer cap;
    cap.start();
    // Frames cross from another thread through queued calls, so this thread must process events.
    // The 20 s cap is real time and keeps a broken worker from hanging the test.
    while (frames.size() < 3 && cap.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Fatal on purpose, since the lines below index into the list.
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].width(), 608);
    EXPECT_EQ(frames[0].height(), 1080);
    EXPECT_EQ(windows_preview::previewSize(frames[0]), QSize(608, 1080));
    test::run(source.stop());
    EXPECT_EQ(logs.filter(QStringLiteral("camera stop: worker confirmed in ")).size(), 1);
    EXPECT_EQ(logs.filter(QStringLiteral("camera released by the worker in ")).size(), 1);
    // The device may be released after the stop has returned, so this keeps pumping, still under
    // the cap that began before the first frame.
    while (CameraReleaseLatch::instance().held() && cap.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_FALSE(CameraReleaseLatch::instance().held());
    EXPECT_EQ(rig[0]->released, 1);
}

}  // namespace
}  // namespace tandrel
