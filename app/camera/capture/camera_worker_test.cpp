// Tests of the capture worker on its own thread, with a scripted camera and virtual time.
#include "app/camera/capture/camera_worker.h"
#include "app/camera/capture/camera_worker_messages.h"
#include "app/camera/testing/fake_capture_device.h"
#include "app/camera/testing/fake_timing.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QStringList>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tandrel {
namespace {

// The frame source's side of the worker, reduced to a message log.
class WorkerSide {
public:
    // Messages are logged in order of arrival. The one with the verb "port" also carries the
    // SendPort for commands, so a test must see it arrive before it can send anything.
    WorkerSide()
    {
        port.listen(&context, [this](const QVariant &m) {
            messages.push_back(m.toList());
            if (m.toList().value(0).toString() == QStringLiteral("port")) {
                commands = m.toList()[1].value<SendPort>();
            }
        });
    }
    int count(const QString &verb) const
    {
        int n = 0;
        for (const QVariantList &m : messages) {
            n += m.value(0).toString() == verb ? 1 : 0;
        }
        return n;
    }
    // Keeps the order of arrival, so a test can compare the positions of two verbs.
    QStringList verbs() const
    {
        QStringList out;
        for (const QVariantList &m : messages) {
            out << m.value(0).toString();
        }
        return out;
    }
    QStringList logs() const
    {
        QStringList out;
        for (const QVariantList &m : messages) {
            if (m.value(0).toString() == QStringLiteral("log")) {
                out << m[1].toString();
            }
        }
        return out;
    }

    // Declared before the port, so it is built first and destroyed after it.
    QObject context;
    ReceivePort port;
    SendPort commands;
    std::vector<QVariantList> messages;
};

CameraWorkerConfig indexZero()
{
    CameraWorkerConfig config;
    config.deviceIndex = 0;
    return config;
}

class CameraWorkerTest : public ::testing::Test {
protected:
    // The latch is one object for the whole process, so a camera still held from an earlier test
    // has to be let go before this one starts. The scripted camera shares its clock with the
    // worker's timing.
    void SetUp() override
    {
        ASSERT_TRUE(test::waitUntil([] { return !CameraReleaseLatch::instance().held(); }));
        rig[0]->picture = test::colourPicture(1920, 1080);
        rig[0]->readTime = 10ms;
        rig[0]->clock = &workerClock;
    }
    // The worker's thread uses the clock and the rig, which are destroyed right after this, so the
    // wait keeps them alive until the camera is released.
    void TearDown() override
    {
        EXPECT_TRUE(test::waitUntil([] { return !CameraReleaseLatch::instance().held(); }));
    }

    // Without a timing of its own, a test gets virtual time on workerClock.
    WorkerLauncher launcher(std::shared_ptr<WorkerTiming> timing = {})
    {
        return threadWorkerLauncher({.opener = rig.opener(),
            .timing = timing ? timing : std::make_shared<test::VirtualWorkerTiming>(workerClock)});
    }

    FakeClock workerClock;
    test::FakeCameraRig rig;
    WorkerSide side;
};

TEST_F(CameraWorkerTest, RunsOnItsThreadUntilStoppedAndReleasesTheCamera)
{
    bool released = false;
    // The lambda writes to a local variable, which is why the connection is cut at the end of the
    // test.
    const QMetaObject::Connection c
        = QObject::connect(&CameraReleaseLatch::instance(), &CameraReleaseLatch::released, [&] { released = true; });
    QString error;
    std::unique_ptr<WorkerHandle> worker = launcher()(side.port.sendPort(), indexZero().toMap(), &error);
    ASSERT_TRUE(worker);
    // The latch is already held when the launcher returns, before any message has been looked at.
    EXPECT_TRUE(CameraReleaseLatch::instance().held());
    ASSERT_TRUE(test::waitUntil([&] { return side.count(QStringLiteral("frame")) >= 3; }));
    EXPECT_EQ(side.verbs().first(), QStringLiteral("port"));
    EXPECT_LT(side.verbs().indexOf(QStringLiteral("opened")), side.verbs().indexOf(QStringLiteral("frame")));

    side.commands.send(QVariantList {QStringLiteral("stop")});
    ASSERT_TRUE(test::waitUntil([&] { return side.count(QStringLiteral("stopped")) == 1; }));
    // Nothing may follow "stopped", not even the log line about the release.
    EXPECT_EQ(side.verbs().last(), QStringLiteral("stopped"));
    EXPECT_EQ(side.count(QStringLiteral("error")), 0);
    EXPECT_TRUE(side.logs().filter(QStringLiteral("camera released by the worker in ")).size() == 1);
    ASSERT_TRUE(test::waitUntil([&] { return released; }));
    EXPECT_EQ(rig[0]->released, 1);
    // Commands after the end are lost.
    EXPECT_FALSE(side.commands.send(QVariantList {QStringLiteral("stop")}));
    QObject::disconnect(c);
}

TEST_F(CameraWorkerTest, AConfigurationThatCannotBeReadArrivesAsAFailurePair)
{
    nlohmann::ordered_json map = indexZero().toMap();
    // One mistyped value is enough to have the whole map refused.
    map["width"] = "wide";
    QString error;
    // The launch itself succeeds, since the fault shows up only as a message. The returned handle
    // is a temporary and is gone after this line, yet the message still has to arrive.
    ASSERT_TRUE(launcher()(side.port.sendPort(), map, &error));
    ASSERT_TRUE(test::waitUntil([&] { return !side.messages.empty(); }));
    ASSERT_TRUE(test::waitUntil([] { return !CameraReleaseLatch::instance().held(); }));
    // The pair is the sole message: no "port" came before it and no "stopped" follows. Its first
    // item is the reason where other messages have their verb.
    ASSERT_EQ(side.messages.size(), 1u);
    const QVariantList &pair = side.messages[0];
    ASSERT_EQ(pair.size(), 2);
    EXPECT_TRUE(pair[0].toString().startsWith(QStringLiteral("CameraWorkerConfig: \"width\"")));
    EXPECT_EQ(pair[1].typeId(), QMetaType::QString);
    EXPECT_EQ(rig[0]->opened, 0);
}

TEST_F(CameraWorkerTest, AKilledWorkerHandlesNoFurtherCommandsAndLetsTheCameraGo)
{
    QString error;
    std::unique_ptr<WorkerHandle> worker = launcher()(side.port.sendPort(), indexZero().toMap(), &error);
    ASSERT_TRUE(test::waitUntil([&] { return side.count(QStringLiteral("frame")) >= 1; }));
    // The focus command is sent after the kill. Had the worker still handled it, applyFocus would
    // have logged the value 99, which the last check looks for.
    worker->kill();
    side.commands.send(QVariantList {QStringLiteral("focus"), 99});
    ASSERT_TRUE(test::waitUntil([] { return !CameraReleaseLatch::instance().held(); }));
    EXPECT_EQ(rig[0]->released, 1);
    EXPECT_TRUE(side.logs().filter(QStringLiteral("camera focus: 99")).isEmpty());
}

// Holds the worker inside its first idle wait until the test lets it go.
class GatedTiming final : public WorkerTiming {
public:
    explicit GatedTiming(FakeClock &clock)
        : _clock(clock)
    {
    }
    Clock &clock() override { return _clock; }
    // Moves the virtual clock on by the wanted delay and answers zero, so the worker does not wait
    // in real time.
    std::chrono::milliseconds timerDelay(std::chrono::microseconds wanted) override
    {
        _clock.advanceFine(wanted);
        // passBody asks for 0 after a picture and for 20 ms after an empty read, so any other
        // positive delay is taken for an idle wait. The flag lets the gate close once; later waits
        // pass straight through.
        if (wanted > 0us && wanted != 20ms && !_gated) {
            _gated = true;
            // Tells the test that the worker is here before blocking, so the test can act while
            // the worker stands still.
            entered.release();
            gate.acquire();
        }
        return 0ms;
    }
    QSemaphore entered;
    QSemaphore gate;

private:
    FakeClock &_clock;
    bool _gated = false;
};

TEST_F(CameraWorkerTest, StopDuringAnIdleWaitEndsWithoutAnotherRead)
{
    auto timing = std::make_shared<GatedTiming>(workerClock);
    CameraWorkerConfig config = indexZero();
    QString error;
    std::unique_ptr<WorkerHandle> worker = launcher(timing)(side.port.sendPort(), config.toMap(), &error);
    ASSERT_TRUE(test::waitUntil([&] { return side.commands.isValid(); }));
    // With grey switched off and no JPEG asked for, the loop goes over to its paced idle passes.
    side.commands.send(QVariantList {QStringLiteral("gray"), false});
    // The limit of 20 seconds turns a worker that never goes idle into a failed test instead of a
    // hang.
    ASSERT_TRUE(timing->entered.tryAcquire(1, 20000));
    // The worker is blocked at the gate, so this count cannot change while it is read.
    const int readsAtWait = rig[0]->reads;
    // The stop is sent before the gate opens, so it is waiting when the worker goes on and has to
    // be handled ahead of the next read.
    side.commands.send(QVariantList {QStringLiteral("stop")});
    timing->gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return side.count(QStringLiteral("stopped")) == 1; }));
    EXPECT_EQ(rig[0]->reads, readsAtWait);
}

}  // namespace
}  // namespace tandrel
