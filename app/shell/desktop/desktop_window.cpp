// The application's side of the window channel: F11, the close answer and the minimised notice.
#include "app/shell/desktop/desktop_window.h"

#include "app/platform/net/method_channel.h"
#include "app/shell/window/app_lifecycle.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace tandrel::desktop_window {

namespace {

std::unique_ptr<MethodChannel> gWindow;

// The hardware keyboard's handler list, as far as the program uses it: F11. A key reaches the
// window that has the focus before the control inside it, so it is seen there once, whichever
// control (a text field, a dialog's) has the focus.
class GlobalKeys final : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWindowType()) {
            return false;
        }
        return desktopWindowKey(*static_cast<QKeyEvent *>(event));
    }
};

// Runs the release to its end, whatever it throws; the close never sees its errors.
QCoro::Task<void> releaseQuietly(ReleaseAction release)
{
    try {
        QCoro::Task<void> releasing = release();
        co_await std::move(releasing);
    } catch (...) {
    }
}

// Answers the close once: when the release is over or when the limit passes, whichever comes first.
void answerClose(const ReleaseAction &release, MethodResult result)
{
    auto reply = std::make_shared<MethodResult>(std::move(result));
    auto *context = new QObject(QCoreApplication::instance());
    const QPointer<QObject> alive(context);
    const auto answer = [reply, alive] {
        reply->success();
        if (alive) {
            alive->deleteLater();
        }
    };
    QTimer::singleShot(kReleaseLimit, Qt::PreciseTimer, context, answer);
    if (!release) {
        answer();
        return;
    }
    // Past the limit the release may still run on; its end then finds the answer given.
    QCoro::connect(releaseQuietly(release), context, answer);
}

}  // namespace

void installGlobalKeys()
{
    static GlobalKeys *keys = nullptr;
    if (keys || !QCoreApplication::instance()) {
        return;
    }
    keys = new GlobalKeys();
    QCoreApplication::instance()->installEventFilter(keys);
}

void installWindowHandlers(BinaryMessenger *messenger)
{
    if (!messenger) {
        return;
    }
    gWindow = std::make_unique<MethodChannel>(*messenger, QStringLiteral("tandrel/window"));
}

void uninstallWindowHandlers()
{
    gWindow.reset();
}

CallHandler windowCallHandler(ReleaseAction release)
{
    return [release = std::move(release)](const method_codec::MethodCall &call, MethodResult result) {
        if (call.method == u"minimized") {
            applyWindowMinimized(call.argument.typeId() == QMetaType::Bool && call.argument.toBool());
            result.success();
            return;
        }
        if (call.method == u"closing") {
            answerClose(release, std::move(result));
            return;
        }
        result.success();
    };
}

void setWindowCallHandler(CallHandler handler)
{
    if (gWindow) {
        gWindow->setMethodCallHandler(std::move(handler));
    }
}

void applyWindowMinimized(bool minimized)
{
    app_lifecycle::setMinimized(minimized);
}

void toggleFullScreen()
{
    if (gWindow) {
        gWindow->invokeMethod(QStringLiteral("fullscreen"));
    }
}

bool desktopWindowKey(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress || event.key() != Qt::Key_F11 || event.isAutoRepeat()) {
        return false;
    }
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier)) {
        return false;
    }
    toggleFullScreen();
    return true;
}

}  // namespace tandrel::desktop_window
