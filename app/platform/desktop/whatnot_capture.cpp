/*
 * Lists, names, captures and raises X11 windows, each public call going through the one connection
 * that threadDisplay keeps for the calling thread. X reports failures through a process-wide
 * handler instead of return values, so the helpers clear lastError, make their requests, wait for
 * the answer and only then read it. onXError records errors for the connections registered in
 * ourDisplays and hands those of others to the handler found before. A capture also uses a second,
 * shared connection that holds the Composite redirections, while the pixels are read over the
 * thread's own.
 */
#include "app/platform/desktop/whatnot_capture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace tandrel::whatnot_capture {

namespace {

// The error of the last X request made on this thread's connection; Xlib's default handler would end
// the process on a window that vanished between two calls.
thread_local int lastError = 0;
// Set once, together with the creation of ourDisplays, and read by onXError under the same lock.
XErrorHandler previousHandler = nullptr;
// Null until the first connection opens, which also tells openDisplay that the handler is not
// installed yet. The set is never deleted, so connections closed late, as threads end, can still
// be taken out of it.
std::set<Display *> *ourDisplays = nullptr;
// Guards ourDisplays and previousHandler: threads open and close connections at any time, and the
// handler may run on any of them.
std::mutex displaysLock;

// Xlib has one error handler per process, so errors of connections opened elsewhere arrive here
// too; the display tells them apart. Xlib ignores the returned value.
int onXError(Display *display, XErrorEvent *event)
{
    {
        const std::lock_guard guard(displaysLock);
        if (ourDisplays != nullptr && ourDisplays->count(display) == 0 && previousHandler != nullptr)
            return previousHandler(display, event);
    }
    // A code of 0 is stored as 1, since callers take 0 to mean that nothing failed.
    lastError = event->error_code != 0 ? event->error_code : 1;
    return 0;
}

bool waylandSession()
{
    return qgetenv("XDG_SESSION_TYPE") == "wayland";
}

Display *openDisplay()
{
    // An XWayland server may well answer in a Wayland session, but it knows only the windows of X
    // programs, so the session type is tested before any connection is tried.
    if (waylandSession())
        return nullptr;
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    const std::lock_guard guard(displaysLock);
    // The first connection installs the handler; later ones only join the set. The connection must
    // be in the set before requests are made on it, or their errors would go to the previous
    // handler.
    if (ourDisplays == nullptr) {
        ourDisplays = new std::set<Display *>();
        previousHandler = XSetErrorHandler(&onXError);
    }
    ourDisplays->insert(display);
    return display;
}

void closeDisplay(Display *display)
{
    {
        // The lock ends before XCloseDisplay, which syncs with the server and may thereby run
        // onXError; that takes the same mutex and would block on itself.
        const std::lock_guard guard(displaysLock);
        ourDisplays->erase(display);
    }
    XCloseDisplay(display);
}

// This thread's connection, opened at its first use and closed when the thread ends.
struct ThreadDisplay {
    Display *display = nullptr;
    // Keeps a failed attempt from being repeated: a thread that found no display at its first call
    // has none until it ends, even if the session changes.
    bool tried = false;
    ~ThreadDisplay()
    {
        if (display != nullptr)
            closeDisplay(display);
    }
};

Display *threadDisplay()
{
    thread_local ThreadDisplay held;
    if (!held.tried) {
        held.tried = true;
        held.display = openDisplay();
    }
    return held.display;
}

// Runs the requests and waits for their answers: false when any of them failed.
template <typename F> bool checked(Display *display, F &&requests)
{
    // Requests are buffered and their errors arrive later, so lastError means nothing until XSync
    // has waited for the server to process them all. An error still pending from an earlier
    // request on this connection is counted too.
    lastError = 0;
    requests();
    XSync(display, False);
    return lastError == 0;
}

Atom atom(Display *display, const char *name)
{
    // False creates the atom when the server does not know it yet, so an unknown name does not
    // come back as None.
    return XInternAtom(display, name, False);
}

// A window property as raw items (8, 16 or 32 bits; 32-bit items come as longs).
struct Property {
    Atom type = None;
    int format = 0;
    // Holds items times the client-side item size: with 8-byte longs, two 32-bit items fill 16
    // bytes.
    std::vector<unsigned char> bytes;
    unsigned long items = 0;
};

// Empty when the window is gone or lacks the property. A property of another type than asked for
// still comes back, with its real type and format but no items, so callers check format or items
// before use.
std::optional<Property> property(Display *display, Window window, Atom name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    lastError = 0;
    // The length counts 32-bit units, so 1 << 20 reads at most 4 MiB. The call waits for its
    // reply, so an error is already in lastError when it returns.
    const int status = XGetWindowProperty(
        display, window, name, 0, 1 << 20, False, type, &actualType, &format, &items, &after, &data);
    if (status != Success || lastError != 0 || actualType == None) {
        if (data != nullptr)
            XFree(data);
        return std::nullopt;
    }
    Property out;
    out.type = actualType;
    out.format = format;
    out.items = items;
    const std::size_t unit = format == 32 ? sizeof(long) : std::size_t(format / 8);
    if (data != nullptr) {
        out.bytes.assign(data, data + items * unit);
        XFree(data);
    }
    return out;
}

// Items of another format are not copied: three 8-bit items give three zeros, because reading them
// as longs would run past the bytes.
std::vector<unsigned long> longs(const Property &p)
{
    std::vector<unsigned long> out(p.items);
    if (p.format == 32 && !out.empty())
        std::memcpy(out.data(), p.bytes.data(), p.items * sizeof(long));
    return out;
}

// Prefers the UTF-8 name and falls back to WM_NAME, which Xlib converts from its own encoding. An
// empty result can mean no title or a failed read; lastError, left as the last request set it,
// lets the callers tell these apart.
QString title(Display *display, Window window)
{
    QString text;
    if (const auto name = property(display, window, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"));
        name && name->format == 8) {
        text = QString::fromUtf8(reinterpret_cast<const char *>(name->bytes.data()), qsizetype(name->bytes.size()));
    } else {
        XTextProperty prop {};
        lastError = 0;
        if (XGetWMName(display, window, &prop) != 0 && lastError == 0 && prop.value != nullptr) {
            char **list = nullptr;
            int count = 0;
            // Negative results are failures, while a positive one counts characters that could not
            // be converted; such a title is still used.
            if (Xutf8TextPropertyToTextList(display, &prop, &list, &count) >= Success && count > 0 && list != nullptr)
                text = QString::fromUtf8(list[0]);
            if (list != nullptr)
                XFreeStringList(list);
        }
        if (prop.value != nullptr)
            XFree(prop.value);
    }
    return text.left(kTitleUnits);
}

// Either sign is enough: the first value of WM_STATE, or the hidden atom anywhere in the
// _NET_WM_STATE list. A window with neither property counts as not minimised.
bool iconic(Display *display, Window window)
{
    const Atom wmState = atom(display, "WM_STATE");
    if (const auto state = property(display, window, wmState, wmState); state && state->format == 32) {
        const auto values = longs(*state);
        if (!values.empty() && values[0] == IconicState)
            return true;
    }
    if (const auto state = property(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM); state) {
        const Atom hidden = atom(display, "_NET_WM_STATE_HIDDEN");
        for (const unsigned long value : longs(*state)) {
            if (value == hidden)
                return true;
        }
    }
    return false;
}

// Doubles as the test whether a handle still names a window.
std::optional<XWindowAttributes> attributes(Display *display, Window window)
{
    XWindowAttributes attrs {};
    lastError = 0;
    const Status ok = XGetWindowAttributes(display, window, &attrs);
    if (ok == 0 || lastError != 0)
        return std::nullopt;
    return attrs;
}

bool managed(Display *display)
{
    const Window root = DefaultRootWindow(display);
    const auto check = property(display, root, atom(display, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    return check && check->items > 0;
}

// The connection that holds the Composite redirection of every captured window for the rest of the
// run, so the server keeps their content while others cover them (a redirection ends with its
// client's connection, and worker threads come and go).
struct Redirects {
    // Held through the whole of redirect, since captures on several threads share this connection
    // and the set.
    std::mutex lock;
    Display *display = nullptr;
    bool tried = false;
    bool composite = false;
    // Windows already redirected, so that a repeated capture asks the server nothing. A failed
    // request is not entered and is tried again at the next capture.
    std::set<Window> held;
};

bool redirect(Window window)
{
    static Redirects redirects;
    const std::lock_guard guard(redirects.lock);
    if (!redirects.tried) {
        redirects.tried = true;
        redirects.display = openDisplay();
        // Asks for Composite 0.2, the first version with XCompositeNameWindowPixmap; the server
        // writes its own version back. The extension must be found before its version may be
        // queried.
        int event = 0, error = 0, major = 0, minor = 2;
        redirects.composite = redirects.display != nullptr
            && XCompositeQueryExtension(redirects.display, &event, &error)
            && XCompositeQueryVersion(redirects.display, &major, &minor) != 0 && (major > 0 || minor >= 2);
    }
    if (!redirects.composite)
        return false;
    if (redirects.held.count(window) != 0)
        return true;
    // Automatic redirection leaves the server painting the window on screen as usual; with the
    // manual kind it would stay invisible until a compositor drew it.
    if (!checked(redirects.display,
            [&] { XCompositeRedirectWindow(redirects.display, window, CompositeRedirectAutomatic); }))
        return false;
    redirects.held.insert(window);
    return true;
}

}  // namespace

bool available()
{
    return threadDisplay() != nullptr;
}

std::optional<QString> windowTitle(qint64 hwnd)
{
    Display *display = threadDisplay();
    if (display == nullptr || hwnd <= 0 || !attributes(display, Window(hwnd)))
        return std::nullopt;
    const QString text = title(display, Window(hwnd));
    // The window may vanish after the attributes were read, and its title would then look merely
    // empty. The error decides between null and an empty title.
    XSync(display, False);
    if (lastError != 0)
        return std::nullopt;
    return text;
}

QList<WinWindow> listWindows()
{
    QList<WinWindow> out;
    Display *display = threadDisplay();
    if (display == nullptr)
        return out;
    const Window root = DefaultRootWindow(display);
    std::vector<Window> windows;
    // A manager usually wraps client windows in frames, so the root's children would be those
    // frames; only without its list are the children taken as the windows themselves.
    if (const auto clients = property(display, root, atom(display, "_NET_CLIENT_LIST"), XA_WINDOW); clients) {
        for (const unsigned long id : longs(*clients))
            windows.push_back(Window(id));
    } else {
        Window rootReturn = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr) {
            windows.assign(children, children + count);
            XFree(children);
        }
    }
    for (const Window window : windows) {
        const auto attrs = attributes(display, window);
        // InputOnly windows only receive events and have no content to show.
        if (!attrs || attrs->c_class == InputOnly)
            continue;
        // A minimised window is normally unmapped, so map_state alone would drop it.
        if (attrs->map_state != IsViewable && !iconic(display, window))
            continue;
        QString text = title(display, window);
        if (lastError != 0 || text.isEmpty())
            continue;
        out.append(WinWindow {qint64(window), std::move(text)});
    }
    return out;
}

std::optional<WinCapture> captureWindow(qint64 hwnd)
{
    Display *display = threadDisplay();
    if (display == nullptr || hwnd <= 0)
        return std::nullopt;
    const Window window = Window(hwnd);
    const auto attrs = attributes(display, window);
    if (!attrs || attrs->map_state != IsViewable || iconic(display, window))
        return std::nullopt;
    // The bound keeps the buffer at 16384 x 16384 x 4 bytes = 1 GiB or less, and the zero check
    // keeps XGetImage from an empty area.
    if (attrs->width <= 0 || attrs->height <= 0 || attrs->width > kMaxSide || attrs->height > kMaxSide)
        return std::nullopt;
    const int width = attrs->width, height = attrs->height;

    XImage *image = nullptr;
    Pixmap pixmap = None;
    if (redirect(window)) {
        // The pixmap's id is chosen on the client side and returned even when the server refuses
        // the request, so only lastError shows whether it names anything. Without a pixmap the
        // window itself is read, which does not keep covered parts.
        checked(display, [&] { pixmap = XCompositeNameWindowPixmap(display, window); });
        if (lastError != 0)
            pixmap = None;
    }
    checked(display, [&] {
        image = XGetImage(
            display, pixmap != None ? pixmap : window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    });
    // The name is a reference of its own and must be released on success and failure alike, or the
    // server would keep the content alive.
    if (pixmap != None)
        XFreePixmap(display, pixmap);
    if (image == nullptr)
        return std::nullopt;
    std::optional<WinCapture> out;
    // Just one layout is accepted: 32 bits, low byte first, red in the high colour byte. A pixel
    // 0x3366CC then lies in memory as CC 66 33 and a fourth byte, which is the order WinCapture
    // promises, so rows can be copied unconverted.
    if (lastError == 0 && image->bits_per_pixel == 32 && image->width == width && image->height == height
        && image->byte_order == LSBFirst && attrs->visual != nullptr && attrs->visual->red_mask == 0xFF0000
        && attrs->visual->green_mask == 0xFF00 && attrs->visual->blue_mask == 0xFF) {
        // A pixmap's image carries no masks; the window's visual says where the channels lie.
        WinCapture capture;
        capture.width = width;
        capture.height = height;
        // Image rows may be padded to bytes_per_line, while the result has none: a 300 pixel row
        // takes exactly 1200 bytes.
        const qsizetype row = qsizetype(width) * 4;
        capture.pixels.resize(row * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(
                capture.pixels.data() + row * y, image->data + qsizetype(image->bytes_per_line) * y, std::size_t(row));
        out = std::move(capture);
    }
    XDestroyImage(image);
    // Sends the buffered XFreePixmap now; otherwise it would wait until this thread's next X call.
    XFlush(display);
    return out;
}

bool bringToFront(qint64 hwnd)
{
    Display *display = threadDisplay();
    if (display == nullptr || hwnd <= 0)
        return false;
    const Window window = Window(hwnd);
    if (!attributes(display, window))
        return false;
    const bool minimised = iconic(display, window);
    if (managed(display)) {
        // Mapping an iconic window asks the manager to restore it (ICCCM); activation raises it.
        if (minimised)
            XMapWindow(display, window);
        // The message goes to the root window with the masks a manager listens for, and names its
        // target in the window field. Without a manager nobody would act on it, hence the direct
        // map and raise in the other branch.
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // a pager's request: honoured without focus-stealing rules
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(
            display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XMapRaised(display, window);
    }
    // Waits until the server has the requests, not until the manager has acted, so true does not
    // mean the window is in front yet.
    XSync(display, False);
    return true;
}

}  // namespace tandrel::whatnot_capture
