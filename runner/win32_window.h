// The runner's top-level window base: open at a logical origin and size, embed one content view,
// route the window's events to overridable hooks, and close content and window in order.
#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>
#include <optional>

namespace tandrel {

// Sets the window's title bar to dark or light by the desktop's app mode, through the X11 hint window
// managers read (_GTK_THEME_VARIANT); changes nothing when the mode cannot be read or off X11.
void ApplySystemTheme(QWidget *window);
// The same with the mode given: 0 dark, anything else light, none unread (nothing changes).
void ApplySystemTheme(QWidget *window, std::optional<quint32> appsUseLightTheme);

class Win32Window : public QWidget {
public:
    Win32Window();
    ~Win32Window() override;
    Q_DISABLE_COPY_MOVE(Win32Window)

    // Closes any earlier content first; the window stays hidden. False when the content cannot be made.
    bool Open(const QString &title, QPoint origin, QSize size);
    // Ends content and window.
    void Close();
    // The content fills the window and takes the keyboard focus.
    void SetContent(QWidget *content);
    QWidget *GetHandle() { return this; }
    QRect GetClientArea() const { return rect(); }
    // Whether closing the window ends the event loop.
    void SetQuitOnClose(bool quit) { quitOnClose = quit; }
    // Shows the window normally; true when it was visible before.
    bool Show();

    // How many window objects exist in the process.
    static int activeWindows();

protected:
    // Every event reaches this first; true when it was handled here.
    virtual bool OnWindowMessage(QEvent *event);
    virtual bool CreateContent() { return true; }
    virtual void DestroyContent() { }

    bool event(QEvent *event) override;

    bool quitOnClose = false;
    QWidget *content = nullptr;

private:
    bool _open = false;
    // Follows the desktop's app mode while the window is open.
    std::unique_ptr<QObject> _themeWatch;
};

}  // namespace tandrel
