// F11 end to end on a real X server: keys sent by XTest to the runner's window while a text field of
// the application has the focus reach the application's global key handler, which asks the runner for
// full screen; a second press brings back the exact window, and a modifier leaves it alone.
#include "app/shell/desktop/desktop_window.h"

#include "runner/host_window.h"
#include "runner/runner_timers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tandrel {
namespace {

QLineEdit *gField = nullptr;

// The application's side as the start-up sets it up: its root view, the window channel, the keys.
void appEntry(EngineHost *host)
{
    auto *root = new QWidget();
    gField = new QLineEdit(root);
    (new QVBoxLayout(root))->addWidget(gField);
    host->setRootView(root);
    desktop_window::installWindowHandlers(&host->messenger());
    desktop_window::installGlobalKeys();
    QObject::connect(root, &QObject::destroyed, [] {
        gField = nullptr;
        desktop_window::uninstallWindowHandlers();
    });
}

void send(Display *d, KeySym modifier, KeySym sym)
{
    const KeyCode key = XKeysymToKeycode(d, sym);
    const KeyCode mod = modifier ? XKeysymToKeycode(d, modifier) : 0;
    if (mod)
        XTestFakeKeyEvent(d, mod, True, 0);
    XTestFakeKeyEvent(d, key, True, 0);
    XTestFakeKeyEvent(d, key, False, 0);
    if (mod)
        XTestFakeKeyEvent(d, mod, False, 0);
    XSync(d, False);
}

TEST(WindowKeysOnX11, F11FromATextFieldTogglesFullScreenAndBack)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server";
    test::TempDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    FakeRunnerTimers timers;
    EngineProject project;
    project.entry = &appEntry;
    auto window = std::make_unique<HostWindow>(project, timers);
    ASSERT_TRUE(window->Open(QStringLiteral("tandrel"), QPoint(10, 10), QSize(1280, 720)));
    ASSERT_TRUE(test::waitUntil([&] { return window->isVisible(); }, 5000));
    window->setGeometry(QRect(40, 60, 1100, 700));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(gField);
    gField->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return gField && gField->hasFocus(); }, 3000));
    const QRect before = window->geometry();

    Display *d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    send(d, 0, XK_F11);
    EXPECT_TRUE(test::waitUntil([&] { return window->isFullScreen(); }, 3000));
    for (const KeySym modifier : {XK_Shift_L, XK_Control_L, XK_Alt_L, XK_Super_L}) {
        send(d, modifier, XK_F11);
        // The X server's key events say nothing when they were handled: a time one would have been in.
        QTest::qWait(150);
        EXPECT_TRUE(window->isFullScreen()) << "a modifier with F11 does nothing: " << modifier;
    }
    send(d, 0, XK_a);
    EXPECT_TRUE(test::waitUntil([&] { return gField && gField->text() == QStringLiteral("a"); }, 3000))
        << "other keys still reach the field";
    send(d, 0, XK_F11);
    EXPECT_TRUE(test::waitUntil([&] { return !window->isFullScreen() && window->geometry() == before; }, 3000));
    EXPECT_EQ(window->geometry(), before);
    XCloseDisplay(d);
    window.reset();
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tandrel
