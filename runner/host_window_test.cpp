// The main window on a real X server: place and size, first frame, the four channels, the close
// handshake, the saved placement and the global hot keys (another client's grab, XTest presses).
#include "runner/host_window.h"

#include "app/platform/desktop/user_registry.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tandrel {
namespace {

using method_codec::Reply;
using method_codec::ReplyKind;

// The application side, as the loaded code would be: a root view and handlers on the channels.
struct FakeApp {
    EngineHost *host = nullptr;
    std::unique_ptr<MethodChannel> window, cameras, hotkeys, drop;
    QStringList windowCalls;  // runner-to-application methods seen
    QVariantList hotkeyIds;
    QList<QVariantList> drops;
    // When false, the reply to "closing" is parked in heldClosing, which leaves the handshake open
    // until the timer ends it.
    bool answerClosing = true;
    std::vector<MethodResult> heldClosing;
};
// The entry is a plain function pointer and cannot capture anything, so it finds its state here.
// It must be set before a window is opened.
FakeApp *gApp = nullptr;

// Runs inside the engine's run(), in place of the entry of a loaded library.
void fakeEntry(EngineHost *host)
{
    gApp->host = host;
    auto *root = new QLabel(QStringLiteral("application"));
    root->setAlignment(Qt::AlignCenter);
    root->setStyleSheet(QStringLiteral("background: #161826; color: #E9E9ED; font-size: 32px;"));
    host->setRootView(root);
    // The channels go with the root view, as the application's do.
    QObject::connect(root, &QObject::destroyed, [mine = gApp] {
        // The root view of an earlier window may be destroyed when gApp is already null or belongs
        // to a newer start; the comparison keeps it from resetting channels that are not its own.
        if (gApp && gApp == mine) {
            gApp->window.reset();
            gApp->cameras.reset();
            gApp->hotkeys.reset();
            gApp->drop.reset();
        }
    });
    gApp->window = std::make_unique<MethodChannel>(host->messenger(), QStringLiteral("tandrel/window"));
    gApp->window->setMethodCallHandler([](const method_codec::MethodCall &call, MethodResult result) {
        gApp->windowCalls << call.method;
        if (call.method == u"closing") {
            if (gApp->answerClosing) {
                result.success();
            } else {
                gApp->heldClosing.push_back(std::move(result));
            }
        }
    });
    // No handler is needed, because the runner only answers on this channel and sends nothing of
    // its own.
    gApp->cameras = std::make_unique<MethodChannel>(host->messenger(), QStringLiteral("tandrel/cameras"));
    gApp->hotkeys = std::make_unique<MethodChannel>(host->messenger(), QStringLiteral("tandrel/hotkeys"));
    gApp->hotkeys->setMethodCallHandler([](const method_codec::MethodCall &call, MethodResult result) {
        if (call.method == u"hotkey") {
            gApp->hotkeyIds << call.argument;
        }
        result.success();
    });
    gApp->drop = std::make_unique<MethodChannel>(host->messenger(), QStringLiteral("tandrel/drop"));
    gApp->drop->setMethodCallHandler(
        [](const method_codec::MethodCall &call, MethodResult) { gApp->drops << call.argument.toList(); });
}

// The widget is rendered directly, so the picture does not depend on what covers it on the screen.
// A failed save does not fail the test.
void screenshot(QWidget &w, const QString &name)
{
    const QString folder = QStringLiteral(TANDREL_SCREENSHOTS_DIR);
    QDir().mkpath(folder);
    w.grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved placements go to a folder that lasts for one test: reopen() finds what the test
        // stored, and the next test starts without it.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        app = std::make_unique<FakeApp>();
        gApp = app.get();
    }
    void TearDown() override
    {
        // The application side goes first, as it goes with the engine's view in the program.
        gApp = nullptr;
        app.reset();
        window.reset();
        gApp = nullptr;
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The place and size given here, (10, 10) and 1280x720, are the defaults the other tests
    // compare with. The returned reference ends with the window, so it must not be used after
    // reopen().
    HostWindow &open()
    {
        EngineProject project;
        project.entry = &fakeEntry;
        window = std::make_unique<HostWindow>(project, timers);
        EXPECT_TRUE(window->Open(QStringLiteral("tandrel"), QPoint(10, 10), QSize(1280, 720)));
        return *window;
    }
    // A fresh start of the program: application side and window gone, then opened again.
    HostWindow &reopen()
    {
        // Cleared first, so the destroyed hook of the old root view leaves everything alone while
        // the old application side and window go. The configuration folder stays, as it would
        // between two starts.
        gApp = nullptr;
        app.reset();
        window.reset();
        app = std::make_unique<FakeApp>();
        gApp = app.get();
        return open();
    }
    bool shown()
    {
        return test::waitUntil([&] { return window->isVisible(); }, 5000);
    }

    // Sends from the application's end, so the call reaches the handlers of HostWindow by the same
    // route as in the program. If no answer comes within five seconds the expectation fails and a
    // default Reply is returned.
    Reply call(const QString &channel, const QString &method, const QVariant &argument = {})
    {
        MethodChannel ch(gApp->host->messenger(), channel);
        std::optional<Reply> got;
        ch.invokeMethod(method, argument, [&](const Reply &r) { got = r; });
        EXPECT_TRUE(test::waitUntil([&] { return got.has_value(); }, 5000)) << qPrintable(method);
        return got.value_or(Reply {});
    }

    test::TempDir config;
    // Declared before the window, which keeps a reference to it.
    FakeRunnerTimers timers;
    std::unique_ptr<FakeApp> app;
    std::unique_ptr<HostWindow> window;
};

TEST_F(HostWindowTest, OpensHiddenAtItsPlaceAndShowsAtTheFirstFrame)
{
    HostWindow &w = open();
    EXPECT_FALSE(w.isVisible()) << "the window must stay hidden until the first frame";
    ASSERT_TRUE(shown());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("tandrel"));
    EXPECT_EQ(w.size(), QSize(1280, 720));
    EXPECT_EQ(w.minimumSize(), QSize(960, 620));
    // 400x300 is below the minimum, so the window stops at 960x620.
    w.resize(400, 300);
    EXPECT_EQ(w.size(), QSize(960, 620));
    w.resize(1280, 720);
    // Without a window manager the frame is the window: the origin is where it was asked for.
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(10, 10));
    screenshot(w, QStringLiteral("runner-window"));
}

TEST_F(HostWindowTest, PhysicalPlaceFollowsTheScaleFactor)
{
    // An unset variable reads as 0, so a normal run skips this test.
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    if (scale != 1.5) {
        GTEST_SKIP() << "run by the scaled test entry";
    }
    HostWindow &w = open();
    ASSERT_TRUE(shown());
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(d, w.winId(), &root, &x, &y, &width, &height, &border, &depth);
    // XGetGeometry gives a position relative to the parent window; this call overwrites x and y
    // with the position on the root window.
    XTranslateCoordinates(d, w.winId(), root, 0, 0, &x, &y, &child);
    XCloseDisplay(d);
    // At a scale of 1.5 the logical place (10, 10) becomes (15, 15), and 1280x720 becomes
    // 1920x1080 physical pixels.
    EXPECT_EQ(QPoint(x, y), QPoint(15, 15));
    EXPECT_EQ(QSize(int(width), int(height)), QSize(1920, 1080));
}

TEST_F(HostWindowTest, FullScreenTwiceRestoresTheExactGeometry)
{
    HostWindow &w = open();
    ASSERT_TRUE(shown());
    // Differs from the opening geometry, so falling back to the defaults cannot pass for a
    // restore.
    w.setGeometry(QRect(40, 60, 1100, 700));
    QTest::qWait(50);
    const QRect before = w.geometry();
    EXPECT_EQ(call(QStringLiteral("tandrel/window"), QStringLiteral("fullscreen")).value, QVariant(true));
    EXPECT_TRUE(test::waitUntil([&] { return w.isFullScreen(); }, 3000));
    screenshot(w, QStringLiteral("runner-fullscreen"));
    EXPECT_EQ(call(QStringLiteral("tandrel/window"), QStringLiteral("fullscreen")).value, QVariant(false));
    // State and geometry are awaited together, since the X server may report them in separate
    // steps.
    EXPECT_TRUE(test::waitUntil([&] { return !w.isFullScreen() && w.geometry() == before; }, 3000));
    EXPECT_EQ(w.geometry(), before);
}

TEST_F(HostWindowTest, UnknownMethodsAreNotImplementedAndListAnswersTheDevices)
{
    open();
    ASSERT_TRUE(shown());
    // Near misses: a wrong capital, a method that does not exist, one letter too many and one too
    // few. Matching by prefix or without regard to case would let some of them through.
    for (const auto &[channel, method] :
        {std::pair {u"tandrel/window", u"Fullscreen"}, std::pair {u"tandrel/window", u"minimize"},
            std::pair {u"tandrel/cameras", u"lists"}, std::pair {u"tandrel/hotkeys", u"registe"}}) {
        EXPECT_EQ(call(QString::fromUtf16(channel), QString::fromUtf16(method)).kind, ReplyKind::notImplemented)
            << QString::fromUtf16(method).toStdString();
    }
    const Reply list = call(QStringLiteral("tandrel/cameras"), QStringLiteral("list"));
    ASSERT_EQ(list.kind, ReplyKind::success);
    // Compared with a fresh listing, because the devices depend on the machine; an empty list is a
    // valid answer.
    EXPECT_EQ(list.value, QVariant(ListVideoInputDevices()));
}

TEST_F(HostWindowTest, AnsweredCloseSendsOneClosingAndClosesAtOnce)
{
    HostWindow &w = open();
    ASSERT_TRUE(shown());
    w.setGeometry(QRect(30, 40, 1000, 700));
    QTest::qWait(50);
    w.close();
    w.close();  // a second request during the handshake does nothing
    // The window does not vanish inside close(): the reply has to arrive first, and FinishClose
    // then queues the second close.
    ASSERT_TRUE(test::waitUntil([&] { return !w.isVisible(); }, 3000));
    EXPECT_EQ(app->windowCalls.count(QStringLiteral("closing")), 1);
    // FinishClose cancels the timer when the reply comes; one left behind would still be counted
    // here.
    EXPECT_EQ(timers.pending(), 0) << "the reply must stop the close timer";
    const auto placement = window_placement::load({QGuiApplication::primaryScreen()->geometry()});
    ASSERT_TRUE(placement.has_value());
    EXPECT_EQ(placement->normal, QRect(30, 40, 1000, 700));

    // The next start takes the saved place.
    HostWindow &again = reopen();
    ASSERT_TRUE(shown());
    // open() asks for (10, 10) and 1280x720 again, so this rectangle can only come from the saved
    // record.
    EXPECT_EQ(again.geometry(), QRect(30, 40, 1000, 700));
}

TEST_F(HostWindowTest, UnansweredCloseEndsAfterFiveSecondsAndALateReplyChangesNothing)
{
    app->answerClosing = false;
    HostWindow &w = open();
    ASSERT_TRUE(shown());
    // The request comes from the application this time. Its answer is sent before the handshake
    // begins, hence the separate wait for "closing".
    ASSERT_EQ(call(QStringLiteral("tandrel/window"), QStringLiteral("close")).kind, ReplyKind::success);
    ASSERT_TRUE(test::waitUntil([&] { return app->windowCalls.contains(QStringLiteral("closing")); }, 3000));
    EXPECT_TRUE(w.closeIsPending());
    // The fake clock stops one millisecond short of kCloseTimerMs: 4999 leaves the window open,
    // and 1 more makes 5000 and closes it. No real five seconds pass.
    timers.advance(4999);
    QTest::qWait(20);
    EXPECT_TRUE(w.isVisible());
    timers.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return !w.isVisible(); }, 3000));
    EXPECT_TRUE(w.closeIsAllowed());
    app->heldClosing.clear();  // the late reply ("not implemented")
    QTest::qWait(20);
    // The late reply must not start a second handshake.
    EXPECT_EQ(app->windowCalls.count(QStringLiteral("closing")), 1);
}

TEST_F(HostWindowTest, BadPlacementsOpenAtTheDefaultPlace)
{
    WindowPlacement good;
    good.normal = QRect(200, 100, 1000, 700);
    WindowPlacement offScreen = good;
    offScreen.normal = QRect(9000, 9000, 1000, 700);
    WindowPlacement wrongLength = good;
    wrongLength.length = 48;
    // The three bad records are one cut to 43 bytes, one placed far outside the screen, and one
    // whose length field says 48.
    for (const QByteArray &bytes : {good.toBytes().left(43), offScreen.toBytes(), wrongLength.toBytes()}) {
        ASSERT_TRUE(
            user_registry::writeBinary(QStringLiteral("Software\\Tandrel"), QStringLiteral("WindowPlacement"), bytes));
        // Destroying the previous window does not overwrite the record just written, because
        // saving happens only in FinishClose.
        HostWindow &w = reopen();
        ASSERT_TRUE(shown());
        EXPECT_EQ(w.geometry().size(), QSize(1280, 720));
        EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(10, 10));
    }
    // A maximised record opens maximised after the first frame.
    good.showCmd = WindowPlacement::kShowMaximized;
    ASSERT_TRUE(user_registry::writeBinary(
        QStringLiteral("Software\\Tandrel"), QStringLiteral("WindowPlacement"), good.toBytes()));
    HostWindow &w = reopen();
    // Maximising follows Show() in the first-frame callback, so being visible is not enough to
    // wait for.
    ASSERT_TRUE(test::waitUntil([&] { return w.isMaximized(); }, 5000));
}

TEST_F(HostWindowTest, HotKeysRefuseWhatAnotherClientHoldsAndSendPresses)
{
    open();
    ASSERT_TRUE(shown());
    Display *other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode s = XKeysymToKeycode(other, XK_s);
    // One modifier variant is enough: registerAll() gives up a key entirely if any of its four
    // grabs is refused.
    XGrabKey(other, s, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    // The server must have this grab before the runner tries its own, or the refusal would depend
    // on timing.
    XSync(other, False);

    const Reply on = call(QStringLiteral("tandrel/hotkeys"), QStringLiteral("register"), true);
    ASSERT_EQ(on.kind, ReplyKind::success);
    // S has id 1 in the table; the other thirteen keys are granted.
    EXPECT_EQ(on.value, QVariant(QVariantList {1}));
    // Registering again is harmless: the same answer.
    EXPECT_EQ(
        call(QStringLiteral("tandrel/hotkeys"), QStringLiteral("register"), true).value, QVariant(QVariantList {1}));

    Display *d = XOpenDisplay(nullptr);
    // The modifiers go down before the key and come up after it, so the server sees Ctrl+Alt held
    // at the press, as the grab requires. XSync makes sure the events have been handled by the
    // server on return.
    auto press = [&](KeySym sym) {
        const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), alt = XKeysymToKeycode(d, XK_Alt_L);
        const KeyCode key = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, ctrl, True, 0);
        XTestFakeKeyEvent(d, alt, True, 0);
        XTestFakeKeyEvent(d, key, True, 0);
        XTestFakeKeyEvent(d, key, False, 0);
        XTestFakeKeyEvent(d, alt, False, 0);
        XTestFakeKeyEvent(d, ctrl, False, 0);
        XSync(d, False);
    };
    press(XK_5);
    ASSERT_TRUE(test::waitUntil([&] { return !app->hotkeyIds.isEmpty(); }, 3000));
    // The key 5 has id 15, and a single press must report it once.
    EXPECT_EQ(app->hotkeyIds, QVariantList {15});

    // Off, or a switch that is not a bool: nothing refused and no key works any more.
    EXPECT_EQ(call(QStringLiteral("tandrel/hotkeys"), QStringLiteral("register"), QStringLiteral("yes")).value,
        QVariant(QVariantList {}));
    press(XK_5);
    // Nothing can be awaited when no message is expected, so a fixed pause gives a wrong one time
    // to arrive.
    QTest::qWait(200);
    EXPECT_EQ(app->hotkeyIds.size(), 1);
    EXPECT_EQ(
        call(QStringLiteral("tandrel/hotkeys"), QStringLiteral("register"), false).value, QVariant(QVariantList {}));
    XCloseDisplay(d);
    XCloseDisplay(other);
}

TEST_F(HostWindowTest, ADropSendsItsLocalPathsInOrderAndOneWithoutPathsSendsNothing)
{
    HostWindow &w = open();
    ASSERT_TRUE(shown());
    // Builds the event by hand; the mime data lives on the stack and only has to last until
    // event() returns. The pause lets the message reach the application side.
    auto drop = [&](const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        QDropEvent event(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Straight to the window, as the window system's drop reaches it; the application object
        // delivers drops only inside a drag it runs itself.
        static_cast<QObject &>(w).event(&event);
        QTest::qWait(50);
    };
    // "b" comes before "a b" to show that paths are not sorted, while the space and the accent
    // show that they arrive decoded, not as URL escapes.
    drop({QUrl::fromLocalFile(QStringLiteral("/tmp/b.csv")), QUrl::fromLocalFile(QStringLiteral("/tmp/a b.csv")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/caf\u00e9"))});
    ASSERT_TRUE(test::waitUntil([&] { return !app->drops.isEmpty(); }, 3000));
    EXPECT_EQ(app->drops,
        (QList<QVariantList> {
            {QStringLiteral("/tmp/b.csv"), QStringLiteral("/tmp/a b.csv"), QStringLiteral("/tmp/caf\u00e9")}}));
    // Nothing local in it, or nothing at all: no message.
    drop({QUrl(QStringLiteral("https://example.org/card.png"))});
    drop({});
    QTest::qWait(100);
    // Still the one message from the first drop.
    EXPECT_EQ(app->drops.size(), 1);
}

TEST_F(HostWindowTest, TitleBarHintFollowsTheAppModeAndStaysWhenItCannotBeRead)
{
    HostWindow &w = open();
    ASSERT_TRUE(shown());
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Reads the property from the server through a separate connection, so it sees what a window
    // manager would see. A missing property gives an empty array.
    auto hint = [&]() -> QByteArray {
        const Atom name = XInternAtom(d, "_GTK_THEME_VARIANT", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        QByteArray out;
        // The limit of 64 counts 32-bit units, so up to 256 bytes are read; the returned buffer
        // belongs to the caller and is released with XFree.
        if (XGetWindowProperty(d, w.winId(), name, 0, 64, False, AnyPropertyType, &type, &format, &count, &after, &data)
                == Success
            && data) {
            out = QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count));
            XFree(data);
        }
        return out;
    };
    // Mode 0 means dark and 1 means light. The unread mode comes last, when "light" is already
    // set, so a reset or a fall back to dark would show.
    ApplySystemTheme(&w, 0u);
    EXPECT_EQ(hint(), QByteArray("dark"));
    ApplySystemTheme(&w, 1u);
    EXPECT_EQ(hint(), QByteArray("light"));
    ApplySystemTheme(&w, std::nullopt);
    EXPECT_EQ(hint(), QByteArray("light")) << "an unread mode changes nothing";
    XCloseDisplay(d);
}

TEST(RunnerArguments, NonUtf8ArgumentsArriveEmpty)
{
    char program[] = "tandrel";
    char good[] = "caf\xc3\xa9";
    // A lone 0xE9 starts a three-byte sequence that never follows. Decoding yields U+FFFD, which
    // encodes back to different bytes, so CommandLineArguments puts an empty string in its place;
    // the two bytes C3 A9 above survive the round trip.
    char bad[] = "caf\xe9";
    char *argv[] = {program, good, bad, nullptr};
    EXPECT_EQ(CommandLineArguments(3, argv), (QStringList {QStringLiteral("café"), QString()}));
}

}  // namespace
}  // namespace tandrel
