// The application's side of the window channel: F11, the close answer and the minimised notice.
#include "app/shell/desktop_window.h"

#include "app/diag/diag.h"
#include "app/platform/method_channel.h"
#include "app/shell/app_lifecycle.h"

#include <QKeyEvent>

#include <memory>

namespace tandrel::desktop_window {

namespace {
// Null before the install and after the uninstall; toggleFullScreen() then does nothing.
std::unique_ptr<MethodChannel> gWindow;
}

void installWindowHandlers(BinaryMessenger *messenger)
{
    if (!messenger) {
        return;
    }
    gWindow = std::make_unique<MethodChannel>(*messenger, QStringLiteral("tandrel/window"));
    gWindow->setMethodCallHandler([](const method_codec::MethodCall &call, MethodResult result) {
        if (call.method == u"closing") {
            result.success();
            return;
        }
        if (call.method == u"minimized") {
            // A value that is not a bool counts as restored: the text "yes" gives false, as does
            // an absent argument.
            app_lifecycle::setMinimized(call.argument.typeId() == QMetaType::Bool && call.argument.toBool());
            result.success();
            return;
        }
        result.notImplemented();
    });
}

void uninstallWindowHandlers() { gWindow.reset(); }

void toggleFullScreen()
{
    if (gWindow) {
        gWindow->invokeMethod(QStringLiteral("fullscreen"));
    }
}

bool desktopWindowKey(const QKeyEvent &event)
{
    // Auto-repeat is left out so that holding F11 down switches once instead of flickering between
    // the two states.
    if (event.type() != QEvent::KeyPress || event.key() != Qt::Key_F11 || event.isAutoRepeat()) {
        return false;
    }
    // The key counts as taken even when no channel is installed and nothing is sent.
    toggleFullScreen();
    return true;
}

}  // namespace tandrel::desktop_window
