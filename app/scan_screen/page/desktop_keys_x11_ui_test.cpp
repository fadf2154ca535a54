// The system-wide hot keys end to end on an X server: the runner's window grabs them for the scanner
// page, a grab another client already holds comes back named in a toast, and a press while another
// window has the focus runs the scanner's action.
#include "app/scan_screen/page/desktop_keys.h"

#include "app/scan_core/worker/engine_proxy.h"
#include "app/scan_screen/page/scan_screen_test_rows.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "runner/host_window.h"
#include "runner/runner_timers.h"
#include "tests/support/log_capture.h"
#include "tests/support/scanner_page_parts.h"
#include "tests/support/test_support.h"
#include "tests/support/turn_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// entry() takes only the host, so it hands the host and the root widget to the test body through
// these two globals. Both stay null until entry() has run, which the test checks after Open.
EngineHost *gHost = nullptr;
QWidget *gRoot = nullptr;

void entry(EngineHost *host)
{
    gHost = host;
    // The layout made on the next line installs itself on its parent widget, so the test can reach
    // it later as gRoot->layout().
    gRoot = new QWidget;
    new QVBoxLayout(gRoot);
    host->setRootView(gRoot);
}

TEST(DesktopHotkeysX11, ARefusedGrabIsNamedAndAPressElsewhereRunsTheScannersAction)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs an X display";
    // This second connection makes the test a separate X client. X refuses a key grab only when
    // another client holds the same combination, so the conflict could not be staged over the
    // app's own connection.
    Display *other = XOpenDisplay(nullptr);
    if (!other)
        GTEST_SKIP() << "no X display";

    QStringList log, toasts;
    test::captureLog(log);
    test::TempDir config;
    // Set before the window and the page exist, so that configuration paths resolved from here on
    // land in the temporary folder.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QTemporaryDir data;
    QDir().mkpath(data.path() + u"/frames"_s);
    QImage picture(300, 420, QImage::Format_RGB32);
    picture.fill(QColor(30, 70, 120));
    ASSERT_TRUE(picture.save(data.path() + u"/frames/card0.png"_s));

    FakeRunnerTimers timers;
    EngineProject project;
    project.entry = &entry;
    auto window = std::make_unique<HostWindow>(project, timers);
    ASSERT_TRUE(window->Open(u"tandrel"_s, QPoint(10, 10), QSize(1280, 720)));
    ASSERT_NE(gHost, nullptr);
    desktop_shortcuts::setHotkeysMessenger(&gHost->messenger());

    Notifier<bool> scanRequest {false};
    ScannerPageParts p = test::scannerPageParts(data.path(), LocalScanEngine::forScreen(), {.frames = true});
    p.configure = [&](ScannerPageState &s) { s.toast = [&](const QString &text) { toasts << text; }; };
    auto *page = new ScannerPage(true, scanRequest, gRoot, std::move(p));
    gRoot->layout()->addWidget(page);
    ScannerPageState &state = *page->state();
    // The card offers both finishes and the row starts as nonfoil, so the press of F has a change
    // to show.
    ScanEntry row(CardResult(u"Card a"_s, u"S"_s, u"Set"_s, u"1"_s, u"a"_s, {}, u"mtg:a"_s, std::nullopt, std::nullopt,
        {u"nonfoil"_s, u"foil"_s}));
    row.finish = u"nonfoil"_s;
    row.seq = 7;
    state.sessionRows.prepend(row);

    // Another program holds Ctrl+Alt+S before the scanner asks.
    XGrabKey(other, XKeysymToKeycode(other, XK_s), ControlMask | Mod1Mask, DefaultRootWindow(other), False,
        GrabModeAsync, GrabModeAsync);
    // Xlib buffers requests. Without this round trip the app could ask for Ctrl+Alt+S first and
    // get it.
    XSync(other, False);
    test::run(state.desktopKeys->_applyGlobalHotkeys(true));
    // The whole lists are compared, so a second refused key or a second toast would fail here too.
    EXPECT_EQ(toasts, QStringList {u"Another program already uses Ctrl+Alt+S"_s});
    EXPECT_EQ(log.filter(u"global hotkeys"_s), QStringList {u"global hotkeys on (refused: Ctrl+Alt+S)"_s});

    // The streaming program in front.
    QWidget obs;
    obs.setWindowTitle(u"stream"_s);
    obs.resize(300, 200);
    obs.show();
    obs.activateWindow();
    // The press counts as one made elsewhere only once this window really has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&obs));
    Display *d = XOpenDisplay(nullptr);
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), alt = XKeysymToKeycode(d, XK_Alt_L);
    const KeyCode f = XKeysymToKeycode(d, XK_f);
    // The modifiers go down before F and come up after it, because the server matches a grab
    // against the modifiers held when the key is pressed.
    XTestFakeKeyEvent(d, ctrl, True, 0);
    XTestFakeKeyEvent(d, alt, True, 0);
    XTestFakeKeyEvent(d, f, True, 0);
    XTestFakeKeyEvent(d, f, False, 0);
    XTestFakeKeyEvent(d, alt, False, 0);
    XTestFakeKeyEvent(d, ctrl, False, 0);
    XSync(d, False);
    EXPECT_TRUE(test::waitUntil([&] { return log.contains(u"shortcut: foil (hotkey)"_s); }, 3000))
        << log.join(u'\n').toStdString();
    EXPECT_EQ(state.sessionRows.first().finish, u"foil"_s);

    // Deleting the page takes it out of gRoot, so tearing down the window does not delete it
    // again.
    delete page;
    EXPECT_TRUE(test::waitForNextTurn());
    // The messenger came from the host, so the pointer to it is dropped before the window goes.
    desktop_shortcuts::setHotkeysMessenger(nullptr);
    window.reset();
    XCloseDisplay(d);
    XCloseDisplay(other);
    test::stopCapturingLog();
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tandrel
