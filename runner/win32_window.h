// The runner's top-level window base: open at a logical origin and size, embed one content view,
// route the window's events to overridable hooks, and close content and window in order.
#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

namespace tandrel {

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
    virtual void DestroyContent() {}

    bool event(QEvent *event) override;

    bool quitOnClose = false;
    QWidget *content = nullptr;

private:
    bool _open = false;
};

}  // namespace tandrel
