// The application's side of the window channel: F11 for full screen, the runner's notices (the
// minimised state becomes the program's lifecycle; a close first releases the camera, for at most 4 s).
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class QKeyEvent;

namespace tandrel {
class BinaryMessenger;
namespace method_codec {
struct MethodCall;
}
class MethodResult;
}  // namespace tandrel

namespace tandrel::desktop_window {

// What the close waits for: the scanner page's camera release. It may throw or never finish.
using ReleaseAction = std::function<QCoro::Task<void>()>;
using CallHandler = std::function<void(const method_codec::MethodCall &call, MethodResult result)>;

// The longest a close waits for the release before it answers anyway.
inline constexpr std::chrono::milliseconds kReleaseLimit {4000};

// Opens the application's end of "tandrel/window" (F11 calls through it); nothing answers the
// runner's notices until a handler is set. Nothing without a messenger.
void installWindowHandlers(BinaryMessenger *messenger);
void uninstallWindowHandlers();
// The handler of the runner's notices: "minimized" moves the lifecycle, "closing" runs the release
// and answers null when it is done, failed or took kReleaseLimit; anything else is answered null at once.
CallHandler windowCallHandler(ReleaseAction release);
// Sets the handler of "tandrel/window"; an empty one removes it.
void setWindowCallHandler(CallHandler handler);
// Minimised: the program is hidden; restored: resumed. Delivered through the lifecycle channel.
void applyWindowMinimized(bool minimized);
// The application's global key handler: every key press, whichever control has the focus, is seen
// once, before the control. Installed once by the start-up; a second call does nothing.
void installGlobalKeys();
// F11 pressed (not repeated, no Ctrl, Alt, Shift or Meta) asks the runner for full screen and is taken,
// whether or not the runner answers.
bool desktopWindowKey(const QKeyEvent &event);
// Asks the runner to switch full screen; an error or no answer is ignored.
void toggleFullScreen();

}  // namespace tandrel::desktop_window
