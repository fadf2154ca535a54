// The runner's top-level window base: open at a logical origin and size, embed one content view,
// route the window's events to overridable hooks, and close content and window in order.
#include "runner/win32_window.h"

#include "app/platform/desktop/system_theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tandrel {

namespace {
// Raised in the constructor and lowered in the destructor, so a window counts even when it was
// never opened or is already closed.
int gActiveWindows = 0;
}

void ApplySystemTheme(QWidget *window)
{
    ApplySystemTheme(window, system_theme::appsUseLightTheme());
}

void ApplySystemTheme(QWidget *window, std::optional<quint32> appsUseLightTheme)
{
    // Off xcb, `winId()` is not an X11 window id, so the property call below would have no valid
    // target.
    if (!window || !appsUseLightTheme || QGuiApplication::platformName() != u"xcb") {
        return;
    }
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    if (!display) {
        return;
    }
    const QByteArray variant = *appsUseLightTheme == 0 ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
    const Atom name = XInternAtom(display, "_GTK_THEME_VARIANT", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // Format 8 means the length is counted in bytes, and no terminating zero is sent. `winId()`
    // creates the native window if there is none yet, so the hint can be set while the window is
    // still hidden.
    XChangeProperty(display, static_cast<::Window>(window->winId()), name, utf8, 8, PropModeReplace,
        reinterpret_cast<const unsigned char *>(variant.constData()), static_cast<int>(variant.size()));
    // Xlib buffers requests; this sends them and waits until the server has processed them.
    XSync(display, False);
}

int Win32Window::activeWindows()
{
    return gActiveWindows;
}

Win32Window::Win32Window()
    : QWidget(nullptr)
{
    ++gActiveWindows;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

Win32Window::~Win32Window()
{
    --gActiveWindows;
}

bool Win32Window::Open(const QString &title, QPoint origin, QSize size)
{
    // Makes a second Open start afresh; on the first one `_open` is false and this returns at
    // once.
    Close();
    setWindowTitle(title);
    // Qt works in logical pixels: at a device ratio of 1.5 this lands at (15, 15) and 1920 x 1080.
    move(origin);
    resize(size);
    // Set before the content is made, so that Close still does its work after `CreateContent` has
    // failed.
    _open = true;
    ApplySystemTheme(this);
    _themeWatch = system_theme::watchColorScheme([this] { ApplySystemTheme(this); });
    return CreateContent();
}

// The flag is cleared first, so a nested or repeated call does nothing. The theme watch goes next,
// and `DestroyContent` runs while `content` is still set, so an override can still reach the view.
void Win32Window::Close()
{
    if (!_open) {
        return;
    }
    _open = false;
    _themeWatch.reset();
    DestroyContent();
    if (content) {
        content->hide();
        content = nullptr;
    }
    if (isVisible()) {
        hide();
    }
}

void Win32Window::SetContent(QWidget *view)
{
    content = view;
    view->setParent(this);
    layout()->addWidget(view);
    view->setFocus();
}

bool Win32Window::Show()
{
    // Read before showing, since afterwards the old state is lost.
    const bool was = isVisible();
    showNormal();
    return was;
}

bool Win32Window::OnWindowMessage(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        // Focus is handed on to the content, yet the result stays false so that QWidget also
        // processes the activation.
        if (content) {
            content->setFocus();
        }
        return false;
    default:
        return false;
    }
}

bool Win32Window::event(QEvent *event)
{
    // A true result ends the event here, and QWidget never sees it.
    if (OnWindowMessage(event)) {
        return true;
    }
    return QWidget::event(event);
}

}  // namespace tandrel
