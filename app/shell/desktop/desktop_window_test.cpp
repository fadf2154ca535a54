// The application's end of the window channel, driven from the runner's end of a real link: the
// minimised notice moves the lifecycle and everything that follows it; a close waits for the camera
// release, but never longer than its limit and never for its errors; F11 asks for full screen.
#include "app/shell/desktop/desktop_window.h"
#include "app/shell/window/app_lifecycle.h"

#include "app/diag/lag_meter.h"
#include "app/platform/core/completion.h"
#include "app/platform/net/method_channel.h"
#include "app/recognition/core/idle_cache.h"
#include "app/recognition/core/model.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "app/shell/parts/low_rate_loop.h"
#include "tests/support/test_support.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Runs the event loop for a fixed time. The tests use it where they must show that nothing more
// happens, since an event that should not come cannot be waited for.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Both ends of one link: the application's handlers sit on its application end and the tests speak
// through a second channel on its runner end, so a notice takes the whole way through the channel
// and back. No handler is set here, so each test chooses its own.
class WindowChannel : public ::testing::Test {
protected:
    void SetUp() override { desktop_window::installWindowHandlers(&link.appEnd()); }
    void TearDown() override
    {
        // The lifecycle outlives the fixture. A test that ended minimised would otherwise leave
        // the next one starting hidden.
        desktop_window::applyWindowMinimized(false);
        desktop_window::uninstallWindowHandlers();
    }
    // Sends one notice as the runner and keeps the event loop going until the reply is in. Without
    // a reply within waitMs the test is marked failed and a default Reply comes back, so the
    // caller's own checks still run.
    method_codec::Reply call(const QString &method, const QVariant &argument = {}, int waitMs = 3000)
    {
        std::optional<method_codec::Reply> got;
        runner.invokeMethod(method, argument, [&](const method_codec::Reply &r) { got = r; });
        EXPECT_TRUE(test::waitUntil([&] { return got.has_value(); }, waitMs)) << method.toStdString();
        return got.value_or(method_codec::Reply {});
    }
    MessengerLink link;
    MethodChannel runner {link.runnerEnd(), u"tandrel/window"_s};
};

TEST_F(WindowChannel, MinimisedIsHiddenForEveryFollowerAndRestoredIsResumed)
{
    EXPECT_EQ(lifecycle::current(), AppLifecycleState::resumed) << "the program starts resumed";
    // An empty release is enough here, as this test sends no close.
    desktop_window::setWindowCallHandler(desktop_window::windowCallHandler({}));
    // The model keeper and the lag meter hold process-wide state, so both are reset before they
    // start and again at the end.
    ModelKeeper::resetForTest();
    ModelKeeper::install();
    LagMeter::resetForTest();
    LagMeter::start();
    LowRateLoop ticker(LowRateLoop::step);
    ticker.start();
    ASSERT_TRUE(ticker.running());
    // Each argument other than true, after the first pair, follows a true, so the resumed it
    // expects is a real change and not the state left from before. The text "yes" and the number 1
    // would both convert to true in a QVariant; expecting resumed for them shows that the
    // argument's type counts too.
    const struct {
        QVariant argument;
        AppLifecycleState state;
    } notices[] = {{true, AppLifecycleState::hidden}, {false, AppLifecycleState::resumed},
        {true, AppLifecycleState::hidden}, {u"yes"_s, AppLifecycleState::resumed},  // only true minimises
        {true, AppLifecycleState::hidden}, {1, AppLifecycleState::resumed}, {true, AppLifecycleState::hidden},
        {QVariant(), AppLifecycleState::resumed}};
    for (const auto &n : notices) {
        const std::string what = n.argument.toString().toStdString();
        const auto reply = call(u"minimized"_s, n.argument);
        EXPECT_EQ(reply.kind, method_codec::ReplyKind::success) << what;
        // A null answer arrives as an invalid QVariant.
        EXPECT_FALSE(reply.value.isValid()) << what;
        const bool hidden = n.state == AppLifecycleState::hidden;
        EXPECT_EQ(lifecycle::current(), n.state) << what;
        EXPECT_EQ(app_lifecycle::state().value(), n.state) << what;
        EXPECT_EQ(PaddleEyes::models().hold(), !hidden) << "the model keeper lets go while hidden: " << what;
        EXPECT_EQ(LagMeter::armed(), !hidden) << what;
        EXPECT_EQ(ticker.running(), !hidden) << "the ticker stops while hidden: " << what;
    }
    ticker.dispose();
    ModelKeeper::resetForTest();
    LagMeter::resetForTest();
}

TEST_F(WindowChannel, ACloseRepliesAfterTheReleaseWhateverTheReleaseDoes)
{
    // Without the page's handler nothing of the application answers; the runner's own time-out closes.
    EXPECT_EQ(call(u"closing"_s).kind, method_codec::ReplyKind::notImplemented);

    enum class Release { finishes, throwsAtOnce, failsLater };
    // The close has to be answered with null success in each of the three cases: a release that
    // ends well, one that fails before its first pause and one that fails after it.
    for (const Release how : {Release::finishes, Release::throwsAtOnce, Release::failsLater}) {
        bool released = false;
        bool repliedBeforeRelease = false;
        desktop_window::setWindowCallHandler(desktop_window::windowCallHandler([&, how]() -> QCoro::Task<void> {
            // The lambda is a coroutine, so this exception is kept in its task and comes out where
            // the task is awaited, not from the call that starts it.
            if (how == Release::throwsAtOnce)
                throw std::runtime_error("camera gone");
            auto pausing = QCoro::sleepFor(50ms);
            co_await std::move(pausing);
            // Set before the late failure, so in that case too the reply can be checked to come
            // after the release had run.
            released = true;
            if (how == Release::failsLater)
                throw std::runtime_error("stop failed");
        }));
        std::optional<method_codec::Reply> got;
        // Sent directly and not through call(), because the order has to be judged at the moment
        // the reply arrives.
        runner.invokeMethod(u"closing"_s, {}, [&](const method_codec::Reply &r) {
            // For a release that finishes, a reply at 10 ms would find released still false and
            // give true, which fails the test. The release that throws at once never sets
            // released, so it is left out.
            repliedBeforeRelease = !released && how != Release::throwsAtOnce;
            got = r;
        });
        ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, 3000)) << int(how);
        EXPECT_EQ(got->kind, method_codec::ReplyKind::success) << int(how);
        EXPECT_FALSE(got->value.isValid()) << int(how);
        EXPECT_FALSE(repliedBeforeRelease) << int(how);
    }

    // Other methods are answered null at once; an empty handler removes the page's.
    EXPECT_EQ(call(u"Closing"_s).kind, method_codec::ReplyKind::success);
    desktop_window::setWindowCallHandler({});
    EXPECT_EQ(call(u"closing"_s).kind, method_codec::ReplyKind::notImplemented);
    // With the handler gone the notice has no effect either: had it been handled, true would have
    // made the lifecycle hidden.
    EXPECT_EQ(call(u"minimized"_s, true).kind, method_codec::ReplyKind::notImplemented);
    EXPECT_EQ(lifecycle::current(), AppLifecycleState::resumed);
}

TEST_F(WindowChannel, ACameraThatNeverStopsHoldsTheCloseForTheLimitOnly)
{
    int released = 0;
    bool stopped = false;
    Completion<bool> stuck;  // finished only after the close was answered: the release hangs until then
    desktop_window::setWindowCallHandler(desktop_window::windowCallHandler([&]() -> QCoro::Task<void> {
        ++released;
        co_await stuck;
        stopped = true;
    }));
    QElapsedTimer clock;
    clock.start();
    // The wait has to be longer than kReleaseLimit; the 3000 ms default of call() would run out
    // before the 4000 ms answer.
    const auto reply = call(u"closing"_s, {}, 6000);
    const qint64 took = clock.elapsed();
    EXPECT_EQ(reply.kind, method_codec::ReplyKind::success) << took;
    EXPECT_EQ(released, 1);
    // Together with the upper bound this accepts 3900 to 4999 ms, leaving 100 ms for timers that
    // fire a little early.
    EXPECT_GE(took, desktop_window::kReleaseLimit.count() - 100);
    EXPECT_LT(took, 5000) << "the runner gives up at 5000 ms";
    // Still false, so it was the limit that answered the close and not the end of the release.
    EXPECT_FALSE(stopped);
    // The camera stopping late changes nothing more.
    stuck.resolve(true);
    // The release was left suspended, not ended, and goes on once stuck is resolved. It writes to
    // this test's locals, so the test waits for it before they go out of scope.
    EXPECT_TRUE(test::waitUntil([&] { return stopped; }, 1000));
    // Gives anything the late end sets off time to run while the fixture is still up.
    spin(20);
}

TEST_F(WindowChannel, F11AloneAsksForFullScreenOnce)
{
    int asked = 0;
    runner.setMethodCallHandler([&](const method_codec::MethodCall &c, MethodResult result) {
        // Only the full screen request is counted; another method would be answered but not show
        // in asked.
        if (c.method == u"fullscreen")
            ++asked;
        result.success(true);
    });
    const struct {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        // Serves twice: as the expected return value and, as 1 or 0, as the number of requests the
        // runner must see.
        bool taken;
    } keys[] = {
        {QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, false, true},
        {QEvent::KeyPress, Qt::Key_F11, Qt::KeypadModifier, false, true},
        {QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, true, false},  // held down: repeats
        {QEvent::KeyRelease, Qt::Key_F11, Qt::NoModifier, false, false},
        {QEvent::KeyPress, Qt::Key_F11, Qt::ControlModifier, false, false},
        {QEvent::KeyPress, Qt::Key_F11, Qt::AltModifier, false, false},
        {QEvent::KeyPress, Qt::Key_F11, Qt::ShiftModifier, false, false},
        {QEvent::KeyPress, Qt::Key_F11, Qt::MetaModifier, false, false},
        {QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier, false, false},
    };
    for (const auto &k : keys) {
        asked = 0;
        const QKeyEvent event(k.type, k.key, k.modifiers, QString(), k.autoRepeat);
        EXPECT_EQ(desktop_window::desktopWindowKey(event), k.taken) << k.key << " " << int(k.modifiers);
        // A fixed wait, because for most rows the right outcome is that no request arrives.
        spin(20);
        EXPECT_EQ(asked, k.taken ? 1 : 0) << k.key << " " << int(k.modifiers);
    }
    // A runner that does not answer, or answers with an error, leaves F11 taken.
    runner.setMethodCallHandler([&](const method_codec::MethodCall &, MethodResult result) {
        ++asked;
        result.error(u"busy"_s);
    });
    EXPECT_TRUE(desktop_window::desktopWindowKey(QKeyEvent(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier)));
    runner.setMethodCallHandler({});
    EXPECT_TRUE(desktop_window::desktopWindowKey(QKeyEvent(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier)));
    // Now there is no channel at all, and the key is still taken. TearDown uninstalls a second
    // time after this.
    desktop_window::uninstallWindowHandlers();
    EXPECT_TRUE(desktop_window::desktopWindowKey(QKeyEvent(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier)));
}

}  // namespace
}  // namespace tandrel
