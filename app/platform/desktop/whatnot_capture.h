// Top-level windows of the X11 desktop: listing them with their titles, reading one's title, taking a
// picture of one's own content even while others cover it (Composite), and raising one. "hwnd" is the
// window's XID. Each thread talks to the X server over a connection of its own; X errors are caught per
// call. Without an X11 session (Wayland) no foreign window can be seen: the list is empty and every
// capture null.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tandrel {

// One listed top-level window.
struct WinWindow {
    qint64 hwnd = 0;
    QString title;
    bool operator==(const WinWindow &other) const = default;
};

// One picture of a window: width x height x 4 bytes, rows top to bottom, each pixel blue, green, red
// and a fourth byte as the server leaves it.
struct WinCapture {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};

namespace whatnot_capture {

inline constexpr int kMaxSide = 16384;
inline constexpr int kTitleUnits = 511;

// False without an X11 display (no DISPLAY, or a Wayland session).
bool available();
// Null once the handle names no window; else its title (at most 511 UTF-16 units), empty without one.
std::optional<QString> windowTitle(qint64 hwnd);
// The client windows in the window manager's order (else the root's children, bottom to top) that are
// viewable or minimised and have a title.
QList<WinWindow> listWindows();
// Null for a window that is gone, minimised, unmapped, or wider or taller than 16384 (or empty).
std::optional<WinCapture> captureWindow(qint64 hwnd);
// False when the handle names no window; else restores a minimised one, raises and activates it.
bool bringToFront(qint64 hwnd);

}  // namespace whatnot_capture

}  // namespace tandrel
