// The application's side of the window channel: F11 for full screen, the close handshake's answer
// and the minimised notice. The full behaviour (camera release before closing) comes with the keys.
#pragma once

#include <QString>

class QKeyEvent;

namespace tandrel {
class BinaryMessenger;
}

namespace tandrel::desktop_window {

// Answers "closing" at once and turns "minimized" into the lifecycle; nothing without a messenger.
void installWindowHandlers(BinaryMessenger *messenger);
void uninstallWindowHandlers();
// F11 key-down asks the runner for full screen; true when the key was taken.
bool desktopWindowKey(const QKeyEvent &event);
// Asks the runner to switch full screen.
void toggleFullScreen();

}  // namespace tandrel::desktop_window
