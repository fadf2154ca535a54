// Window listing and capture on an X server of the test's own (Xvfb), with windows made over a plain
// X connection: once without a window manager, once under openbox for minimised windows.
#include "app/platform/desktop/whatnot_capture.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Makes windows over a connection of its own, while the code under test uses one per calling
// thread. The server may serve connections in any order, so a change made here must be synced
// before the other side is asked about it.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        _display = XOpenDisplay(nullptr);
        ASSERT_NE(_display, nullptr) << "no X server";
    }
    void TearDown() override
    {
        // A test that destroys its windows must clear this list: a second destroy is a BadWindow
        // error on a connection the capture code does not own, and the default handler would end
        // the process.
        for (const Window window : _windows)
            XDestroyWindow(_display, window);
        XCloseDisplay(_display);
    }

    Window make(const QString &title, int x, int y, int width, int height, unsigned long colour, bool map = true)
    {
        const Window window = XCreateSimpleWindow(
            _display, DefaultRootWindow(_display), x, y, unsigned(width), unsigned(height), 0, 0, colour);
        // An empty title sets no property at all, which makes the window untitled rather than
        // named with an empty string.
        if (!title.isEmpty()) {
            const QByteArray utf8 = title.toUtf8();
            XChangeProperty(_display, window, XInternAtom(_display, "_NET_WM_NAME", False),
                XInternAtom(_display, "UTF8_STRING", False), 8, PropModeReplace,
                reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
        }
        if (map)
            XMapWindow(_display, window);
        XSync(_display, False);
        _windows.push_back(window);
        return window;
    }
    bool viewable(Window window)
    {
        XWindowAttributes attrs {};
        return XGetWindowAttributes(_display, window, &attrs) != 0 && attrs.map_state == IsViewable;
    }
    // The manager has marked the window minimised (ICCCM WM_STATE Iconic).
    bool iconicState(Window window)
    {
        const Atom state = XInternAtom(_display, "WM_STATE", False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        // WM_STATE holds two items, the state and an icon window, and the state comes first.
        // Format 32 arrives as longs, hence the copy into a long.
        XGetWindowProperty(_display, window, state, 0, 2, False, state, &type, &format, &items, &after, &data);
        bool iconic = false;
        if (data != nullptr) {
            long value = 0;
            std::memcpy(&value, data, sizeof value);
            iconic = items > 0 && value == IconicState;
            XFree(data);
        }
        // Also waits for the window to be unmapped, so the tests go on only when both steps of
        // minimising are done.
        return iconic && !viewable(window);
    }
    bool listed(Window window)
    {
        const auto all = whatnot_capture::listWindows();
        return std::any_of(all.begin(), all.end(), [&](const WinWindow &w) { return w.hwnd == qint64(window); });
    }
    // The capture as a worker makes it.
    std::optional<WinCapture> capture(Window window)
    {
        // Runs on a pool thread and so over that thread's connection, not the one used by listed;
        // result() blocks until it is done.
        QFuture<std::optional<WinCapture>> job
            = QtConcurrent::run([window] { return whatnot_capture::captureWindow(qint64(window)); });
        return job.result();
    }
    static quint32 pixel(const WinCapture &capture, int x, int y)
    {
        // Read on a little-endian machine, the bytes CC 66 33 become 0x3366CC once the undefined
        // fourth byte is masked off. In a capture 300 wide, pixel (200, 150) starts at (150 x 300
        // + 200) x 4 = 180800.
        quint32 value = 0;
        std::memcpy(&value, capture.pixels.constData() + (qsizetype(y) * capture.width + x) * 4, 4);
        return value & 0xFFFFFFu;
    }

    Display *_display = nullptr;
    std::vector<Window> _windows;
};

TEST_F(Desktop, ListsViewableTitledWindowsAndReadsTitles)
{
    ASSERT_TRUE(whatnot_capture::available());
    const Window live = make(u"Whatnot - Live"_s, 10, 10, 200, 100, 0x202020);
    const Window hidden = make(u"Hidden one"_s, 10, 10, 200, 100, 0x202020, false);
    const Window untitled = make(QString(), 10, 10, 200, 100, 0x202020);
    // 600 characters of one UTF-16 unit but two UTF-8 bytes each: the cut to 511 must count units,
    // not bytes.
    const Window longTitle = make(QString(600, u'é'), 10, 10, 50, 50, 0x202020);

    const auto all = whatnot_capture::listWindows();
    EXPECT_TRUE(listed(live));
    EXPECT_FALSE(listed(hidden));
    EXPECT_FALSE(listed(untitled));
    for (const WinWindow &w : all) {
        if (w.hwnd == qint64(longTitle)) {
            EXPECT_EQ(w.title, QString(511, u'é'));
        }
        if (w.hwnd == qint64(live)) {
            EXPECT_EQ(w.title, u"Whatnot - Live"_s);
        }
    }
    // The loop checks titles only of windows it finds, so a missing long title would pass there
    // unnoticed.
    EXPECT_TRUE(listed(longTitle));
    // An untitled window gives an empty title, not null, and an unmapped one can still be asked
    // for its title though it is not listed.
    EXPECT_EQ(whatnot_capture::windowTitle(qint64(untitled)), QString());
    EXPECT_EQ(whatnot_capture::windowTitle(qint64(hidden)), u"Hidden one"_s);
}

TEST_F(Desktop, AClosedWindowIsGone)
{
    const Window window = make(u"Gone soon"_s, 0, 0, 40, 40, 0xFF0000);
    // Capturing first means the window may already be redirected, so the later calls also show
    // that a remembered redirection does not bring a dead window back.
    ASSERT_TRUE(capture(window));
    XDestroyWindow(_display, window);
    XSync(_display, False);
    _windows.clear();
    EXPECT_EQ(whatnot_capture::windowTitle(qint64(window)), std::nullopt);
    EXPECT_FALSE(capture(window));
    EXPECT_FALSE(whatnot_capture::bringToFront(qint64(window)));
    EXPECT_FALSE(listed(window));
}

TEST_F(Desktop, CapturesItsOwnContentUnderCover)
{
    const Window below = make(u"Below"_s, 100, 100, 300, 200, 0x3366CC);
    // In the lower window's coordinates the cover starts at (50, 20). So (200, 150) and (299, 199)
    // lie under it, while (0, 0) is in the open.
    make(u"Cover"_s, 150, 120, 300, 200, 0xCC3333);
    // The server keeps the content of a redirected window once it has drawn it again.
    std::optional<WinCapture> got;
    ASSERT_TRUE(test::waitUntil([&] {
        got = capture(below);
        return got && pixel(*got, 200, 150) == 0x3366CC;
    })) << (got ? pixel(*got, 200, 150) : 0);
    EXPECT_EQ(got->width, 300);
    EXPECT_EQ(got->height, 200);
    EXPECT_EQ(got->pixels.size(), 300 * 200 * 4);
    EXPECT_EQ(pixel(*got, 0, 0), 0x3366CCu);
    EXPECT_EQ(pixel(*got, 299, 199), 0x3366CCu);
}

TEST_F(Desktop, RefusesOversizedWindows)
{
    // One pixel over the limit is refused and the limit itself accepted; reading the last column
    // of the last row shows that the widest row is copied whole.
    EXPECT_FALSE(capture(make(u"Too wide"_s, 0, 0, whatnot_capture::kMaxSide + 1, 4, 0x00FF00)));
    const auto edge = capture(make(u"Widest"_s, 0, 0, whatnot_capture::kMaxSide, 2, 0x00FF00));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->width, whatnot_capture::kMaxSide);
    EXPECT_EQ(pixel(*edge, whatnot_capture::kMaxSide - 1, 1), 0x00FF00u);
    EXPECT_FALSE(capture(make(u"Unmapped"_s, 0, 0, 20, 20, 0x00FF00, false)));
}

// Under a window manager: the client list, a minimised window listed yet not captured, and raised.
TEST_F(Desktop, MinimisedWindowsUnderAWindowManager)
{
    // Mapped before the manager starts, which adopts what it finds at start-up.
    const Window window = make(u"Whatnot - Live"_s, 50, 50, 320, 240, 0x404040);
    QProcess openbox;
    openbox.start(u"openbox"_s, {u"--sm-disable"_s});
    ASSERT_TRUE(openbox.waitForStarted());
    const Atom check = XInternAtom(_display, "_NET_SUPPORTING_WM_CHECK", False);
    // Until the manager has announced itself on the root, listing falls back to the root's
    // children and bringToFront would bypass it.
    ASSERT_TRUE(test::waitUntil([&] {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        XGetWindowProperty(_display, DefaultRootWindow(_display), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
            &after, &data);
        if (data != nullptr)
            XFree(data);
        return items > 0;
    }));

    ASSERT_TRUE(test::waitUntil([&] { return listed(window); }));
    ASSERT_TRUE(test::waitUntil([&] { return capture(window).has_value(); }));
    // Only asks the manager to minimise, so the sync is not enough and the state has to be waited
    // for.
    XIconifyWindow(_display, window, DefaultScreen(_display));
    XSync(_display, False);
    ASSERT_TRUE(test::waitUntil([&] { return iconicState(window); }));
    EXPECT_TRUE(test::waitUntil([&] { return listed(window); }));
    // Checked once without waiting, as the minimised state is already established.
    EXPECT_FALSE(capture(window));

    // Returns once the request is sent; the manager maps the window in its own time, hence the
    // waits after it.
    EXPECT_TRUE(whatnot_capture::bringToFront(qint64(window)));
    EXPECT_TRUE(test::waitUntil([&] { return viewable(window); }));
    EXPECT_TRUE(test::waitUntil([&] { return capture(window).has_value(); }));

    for (const Window w : _windows)
        XDestroyWindow(_display, w);
    _windows.clear();
    XSync(_display, False);
    openbox.terminate();
    openbox.waitForFinished();
}

// Under Wayland no other program's window can be seen: nothing listed, nothing captured. Each thread
// opens its own connection, so a fresh thread sees the session as it is now.
TEST_F(Desktop, AWaylandSessionSeesNoWindows)
{
    const Window window = make(u"Whatnot - Live"_s, 0, 0, 40, 40, 0xFF0000);
    qputenv("XDG_SESSION_TYPE", "wayland");
    // Each variable starts at the opposite of what is expected, so a value the thread failed to
    // set would show.
    bool available = true;
    qsizetype listed = -1;
    bool captured = true;
    // The main thread may already hold an open connection, which a changed environment does not
    // close.
    std::thread probe([&] {
        available = whatnot_capture::available();
        listed = whatnot_capture::listWindows().size();
        captured = whatnot_capture::captureWindow(qint64(window)).has_value();
    });
    // The environment belongs to the whole process, so the variable must stay until the thread is
    // done and be removed before later tests run.
    probe.join();
    qunsetenv("XDG_SESSION_TYPE");
    EXPECT_FALSE(available);
    EXPECT_EQ(listed, 0);
    EXPECT_FALSE(captured);
}

}  // namespace
}  // namespace tandrel
