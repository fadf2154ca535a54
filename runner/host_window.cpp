// The main window: the engine's view as its only content, the four channels to the application
// (window, drop, cameras, hot keys), the saved placement, full screen and the close handshake.
#include "runner/host_window.h"

#include "app/platform/desktop/v4l2_camera.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace tandrel {

namespace {

// Ids count up from 1, so 0 never names a timer and HostWindow can keep 0 for "none running".
class SystemRunnerTimers final : public RunnerTimers {
public:
    int start(int ms, std::function<void()> fire) override
    {
        auto *timer = new QTimer(&_owner);
        timer->setSingleShot(true);
        const int id = ++_next;
        _timers[id] = timer;
        // The entry leaves the map before the callback runs, so a callback that cancels its own
        // id, as FinishClose does, finds nothing to do.
        QObject::connect(timer, &QTimer::timeout, &_owner, [this, id, fire = std::move(fire)] {
            cancel(id);
            fire();
        });
        timer->start(ms);
        return id;
    }
    void cancel(int id) override
    {
        auto it = _timers.find(id);
        if (it == _timers.end()) {
            return;
        }
        // Deletion is deferred because cancel() is also called from this timer's own timeout
        // signal, where deleting it at once would destroy the sender in mid-emission.
        it->second->deleteLater();
        it->second->stop();
        _timers.erase(it);
    }

private:
    QObject _owner;
    int _next = 0;
    std::map<int, QTimer *> _timers;
};

QList<QRect> screenRects()
{
    QList<QRect> rects;
    for (const QScreen *screen : QGuiApplication::screens()) {
        rects << screen->geometry();
    }
    return rects;
}

}  // namespace

RunnerTimers &RunnerTimers::system()
{
    static SystemRunnerTimers timers;
    return timers;
}

// A device without a path of its own gets its node name from the index, so index 2 gives
// "/dev/video2".
QVariantList ListVideoInputDevices()
{
    QVariantList list;
    for (const auto &device : v4l2_camera::listVideoDevices()) {
        list << QVariantMap {{QStringLiteral("index"), device.index}, {QStringLiteral("name"), device.name},
            {QStringLiteral("path"),
                device.path.isEmpty() ? QStringLiteral("/dev/video") + QString::number(device.index) : device.path}};
    }
    return list;
}

// An argument that cannot be read keeps its slot as an empty string, so the ones after it do not
// shift.
QStringList CommandLineArguments(int argc, char **argv)
{
    QStringList out;
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        const QString text = QString::fromUtf8(raw);
        // Invalid sequences become U+FFFD, so only valid UTF-8 survives the way back unchanged.
        out << (text.toUtf8() == raw ? text : QString());
    }
    return out;
}

// The timers are held by reference and must outlive the window.
HostWindow::HostWindow(EngineProject p, RunnerTimers &timers)
    : project(std::move(p))
    , _timers(timers)
{
    setMinimumSize(kMinimumSize);
    setAcceptDrops(true);
}

// The content is released here, while the members still exist; a base destructor could no longer
// reach this override. If it was released before, the pointers are null and nothing happens.
HostWindow::~HostWindow()
{
    DestroyContent();
}

// The order matters: channels, handlers and the first-frame callback are in place before the entry
// runs, so the application may call the runner straight away. A library that fails to load leaves
// its reason in _contentError and no engine behind.
bool HostWindow::CreateContent()
{
    if (!Win32Window::CreateContent()) {
        return false;
    }
    _engine = std::make_unique<AppEngine>(project);
    if (!_engine->ok()) {
        _contentError = _engine->error();
        _engine.reset();
        return false;
    }
    BinaryMessenger &messenger = _engine->runnerMessenger();
    windowChannel = std::make_unique<MethodChannel>(messenger, QStringLiteral("tandrel/window"));
    windowChannel->setMethodCallHandler([this](const method_codec::MethodCall &call, MethodResult result) {
        HandleWindowCall(call, std::move(result));
    });
    _restorePlacement();
    dropChannel = std::make_unique<MethodChannel>(messenger, QStringLiteral("tandrel/drop"));
    camerasChannel = std::make_unique<MethodChannel>(messenger, QStringLiteral("tandrel/cameras"));
    camerasChannel->setMethodCallHandler([this](const method_codec::MethodCall &call, MethodResult result) {
        HandleCamerasCall(call, std::move(result));
    });
    hotkeysChannel = std::make_unique<MethodChannel>(messenger, QStringLiteral("tandrel/hotkeys"));
    hotkeysChannel->setMethodCallHandler([this](const method_codec::MethodCall &call, MethodResult result) {
        HandleHotkeysCall(call, std::move(result));
    });
    _hotkeys = std::make_unique<GlobalHotkeys>();
    _hotkeys->onHotkey = [this](int id) {
        if (hotkeysChannel) {
            hotkeysChannel->invokeMethod(QStringLiteral("hotkey"), id);
        }
    };
    SetContent(_engine->view());
    // The window stays hidden until something is drawn. Maximising comes after the saved normal
    // rectangle has been applied, so that rectangle is the one to return to.
    _engine->onNextFrame([this] {
        Show();
        if (restoreMaximized) {
            showMaximized();
        }
    });
    _engine->run();
    return true;
}

// The engine goes last, since the channels are built on its messenger and the window shows its
// view.
void HostWindow::DestroyContent()
{
    // Each field is cleared before its channel goes, so nothing sends on a channel being released.
    auto window = std::move(windowChannel);
    window.reset();
    auto cameras = std::move(camerasChannel);
    cameras.reset();
    UnregisterHotkeys();
    auto hotkeys = std::move(hotkeysChannel);
    hotkeys.reset();
    _hotkeys.reset();
    auto drop = std::move(dropChannel);
    drop.reset();
    _engine.reset();
}

// When no usable record comes back, the geometry the window was opened with stays. A record saved
// while minimised opens as a normal window, because only the maximised state is carried over.
void HostWindow::_restorePlacement()
{
    const auto placement = window_placement::load(screenRects());
    if (!placement) {
        return;
    }
    restoreMaximized = placement->showCmd == WindowPlacement::kShowMaximized;
    // Applied while hidden: the window appears at its saved place at the first frame.
    setGeometry(placement->normal);
}

// A maximised or full-screen window reports the rectangle it would return to, with the current one
// as fallback if that is empty. Minimised is tested first, so a window that is both minimised and
// maximised is recorded as minimised.
WindowPlacement HostWindow::_currentPlacement() const
{
    WindowPlacement p;
    p.normal = (isMaximized() || isFullScreen()) ? normalGeometry() : geometry();
    if (p.normal.isEmpty()) {
        p.normal = geometry();
    }
    p.showCmd = isMinimized() ? WindowPlacement::kShowMinimized
        : isMaximized()       ? WindowPlacement::kShowMaximized
                              : WindowPlacement::kShowNormal;
    return p;
}

void HostWindow::HandleWindowCall(const method_codec::MethodCall &call, MethodResult result)
{
    // A toggle that answers with the new state: true on entering, false on leaving. The flag
    // decides, not the widget's state, and the placement is taken before the switch because
    // FinishClose saves it if the window closes in full screen.
    if (call.method == u"fullscreen") {
        if (!fullScreen) {
            savedPlacement = _currentPlacement();
            showFullScreen();
            fullScreen = true;
            result.success(true);
        } else {
            showNormal();
            // The normal rectangle is put back before maximising, so a later restore lands on it.
            setGeometry(savedPlacement.normal);
            if (savedPlacement.showCmd == WindowPlacement::kShowMaximized) {
                showMaximized();
            }
            fullScreen = false;
            result.success(false);
        }
        return;
    }
    if (call.method == u"close") {
        result.success(QVariant());
        // Queued, so the handshake starts after this handler has answered and returned.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    result.notImplemented();
}

void HostWindow::HandleCamerasCall(const method_codec::MethodCall &call, MethodResult result)
{
    if (call.method == u"list") {
        result.success(ListVideoInputDevices());
        return;
    }
    result.notImplemented();
}

void HostWindow::HandleHotkeysCall(const method_codec::MethodCall &call, MethodResult result)
{
    if (call.method != u"register") {
        result.notImplemented();
        return;
    }
    // Old grabs go first, so registering twice does not list an id twice. Anything but a true bool
    // just switches the keys off and answers an empty list.
    UnregisterHotkeys();
    const bool on = call.argument.typeId() == QMetaType::Bool && call.argument.toBool();
    QVariantList refused;
    if (on && _hotkeys) {
        for (int id : _hotkeys->registerAll()) {
            refused << id;
        }
    }
    result.success(refused);
}

void HostWindow::UnregisterHotkeys()
{
    if (_hotkeys) {
        _hotkeys->unregisterAll();
    }
}

// The content of the reply is ignored: an error or "not implemented" lets the window close just as
// success does.
void HostWindow::OnCloseReply(const method_codec::Reply &)
{
    FinishClose();
}

// Reached from the reply or from the timer, whichever comes first; the later one stops at the
// guard. The placement is saved while the window still has its geometry, and the second close is
// queued because this runs inside a callback.
void HostWindow::FinishClose()
{
    if (closeAllowed) {
        return;
    }
    _timers.cancel(_closeTimer);
    _closeTimer = 0;
    closeAllowed = true;
    window_placement::save(fullScreen ? savedPlacement : _currentPlacement());
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// A close takes two passes. The first is ignored and sends "closing"; FinishClose then sets
// closeAllowed and closes again, and that pass is accepted. Without a window channel there is
// nobody to ask, so the first pass is accepted.
void HostWindow::closeEvent(QCloseEvent *event)
{
    if (closeAllowed || !windowChannel) {
        event->accept();
        Close();
        if (quitOnClose) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return;
    }
    event->ignore();
    if (closePending) {
        return;
    }
    closePending = true;
    // Started before the message goes out, so even an immediate reply finds a timer to cancel.
    _closeTimer = _timers.start(kCloseTimerMs, [this] { FinishClose(); });
    windowChannel->invokeMethod(
        QStringLiteral("closing"), QVariant(), [this](const method_codec::Reply &reply) { OnCloseReply(reply); });
}

void HostWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && windowChannel) {
        const bool nowMinimized = isMinimized();
        // Going from normal to maximised also raises this event; only a change of the minimised
        // state is sent.
        if (nowMinimized != minimized) {
            minimized = nowMinimized;
            windowChannel->invokeMethod(QStringLiteral("minimized"), minimized);
        }
    }
    Win32Window::changeEvent(event);
}

void HostWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void HostWindow::dropEvent(QDropEvent *event)
{
    // Dropping /tmp/a.csv together with a web link sends just "/tmp/a.csv"; the order of the drop
    // is kept.
    QVariantList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths << url.toLocalFile();
        }
    }
    event->acceptProposedAction();
    if (dropChannel && !paths.isEmpty()) {
        dropChannel->invokeMethod(QStringLiteral("dropped"), paths);
    }
}

bool HostWindow::OnWindowMessage(QEvent *event)
{
    return Win32Window::OnWindowMessage(event);
}

}  // namespace tandrel
