// The fourteen system-wide hot keys (Ctrl+Alt with S, F, N, Z, L and 1 to 9), grabbed on the X11
// root window through a connection of their own, so they fire while another program has the focus.
#include "runner/global_hotkeys.h"

#include <QGuiApplication>
#include <QSet>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tandrel {

namespace {

// Grabs answer BadAccess asynchronously; the handler notes it for the XSync that follows.
bool gRefused = false;
int trapErrors(Display *, XErrorEvent *event)
{
    if (event->error_code == BadAccess) {
        gRefused = true;
    }
    return 0;
}

// A grab matches the modifier state exactly, so Caps Lock and Num Lock variants are grabbed too.
const unsigned kVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kModifiers = ControlMask | Mod1Mask;

}  // namespace

struct GlobalHotkeys::X {
    Display *display = nullptr;
    Window root = 0;
    QList<int> grabbed;  // ids
    QSet<int> held;  // keycodes down, to drop the repeats
};

const QList<GlobalHotkeys::Entry> &GlobalHotkeys::table()
{
    static const QList<Entry> entries = {{1, 'S'}, {2, 'F'}, {3, 'N'}, {4, 'Z'}, {5, 'L'}, {11, '1'}, {12, '2'},
        {13, '3'}, {14, '4'}, {15, '5'}, {16, '6'}, {17, '7'}, {18, '8'}, {19, '9'}};
    return entries;
}

GlobalHotkeys::GlobalHotkeys()
    : _x(std::make_unique<X>())
{
    // Wayland gives no client a global grab: there every id stays refused.
    if (!QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        _x->display = XOpenDisplay(nullptr);
    }
    if (!_x->display) {
        return;
    }
    _x->root = DefaultRootWindow(_x->display);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(_x->display, True, &supported);
    _notifier = new QSocketNotifier(ConnectionNumber(_x->display), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, [this] { _drain(); });
}

GlobalHotkeys::~GlobalHotkeys()
{
    unregisterAll();
    if (_x->display) {
        XCloseDisplay(_x->display);
    }
}

QList<int> GlobalHotkeys::registerAll()
{
    QList<int> refused;
    for (const Entry &e : table()) {
        if (!_x->display) {
            refused << e.id;
            continue;
        }
        const KeySym sym = XStringToKeysym(QByteArray(1, static_cast<char>(QChar::toLower(e.key))).constData());
        const KeyCode code = XKeysymToKeycode(_x->display, sym);
        if (code == 0) {
            refused << e.id;
            continue;
        }
        XSync(_x->display, False);
        gRefused = false;
        auto previous = XSetErrorHandler(trapErrors);
        for (unsigned v : kVariants) {
            XGrabKey(_x->display, code, kModifiers | v, _x->root, False, GrabModeAsync, GrabModeAsync);
        }
        XSync(_x->display, False);
        XSetErrorHandler(previous);
        if (gRefused) {
            // Leave none of its variants behind: the combination belongs to the other program.
            previous = XSetErrorHandler(trapErrors);
            for (unsigned v : kVariants) {
                XUngrabKey(_x->display, code, kModifiers | v, _x->root);
            }
            XSync(_x->display, False);
            XSetErrorHandler(previous);
            refused << e.id;
        } else {
            _x->grabbed << e.id;
        }
    }
    if (_x->display) {
        _drain();
    }
    return refused;
}

void GlobalHotkeys::unregisterAll()
{
    if (!_x->display || _x->grabbed.isEmpty()) {
        _x->grabbed.clear();
        return;
    }
    auto previous = XSetErrorHandler(trapErrors);
    for (const Entry &e : table()) {
        if (!_x->grabbed.contains(e.id)) {
            continue;
        }
        const KeySym sym = XStringToKeysym(QByteArray(1, static_cast<char>(QChar::toLower(e.key))).constData());
        const KeyCode code = XKeysymToKeycode(_x->display, sym);
        for (unsigned v : kVariants) {
            XUngrabKey(_x->display, code, kModifiers | v, _x->root);
        }
    }
    XSync(_x->display, False);
    XSetErrorHandler(previous);
    _x->grabbed.clear();
    _x->held.clear();
}

void GlobalHotkeys::_drain()
{
    while (XPending(_x->display) > 0) {
        XEvent event;
        XNextEvent(_x->display, &event);
        if (event.type != KeyPress && event.type != KeyRelease) {
            continue;
        }
        const int code = static_cast<int>(event.xkey.keycode);
        if (event.type == KeyRelease) {
            _x->held.remove(code);
            continue;
        }
        if (_x->held.contains(code)) {
            continue;
        }
        _x->held.insert(code);
        const KeySym sym = XkbKeycodeToKeysym(_x->display, static_cast<KeyCode>(code), 0, 0);
        for (const Entry &e : table()) {
            const KeySym want = XStringToKeysym(QByteArray(1, static_cast<char>(QChar::toLower(e.key))).constData());
            if (want == sym && _x->grabbed.contains(e.id)) {
                if (onHotkey) {
                    onHotkey(e.id);
                }
                break;
            }
        }
    }
}

}  // namespace tandrel
