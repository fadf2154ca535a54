// The application's half of the runner's window channel: the minimised state as a lifecycle state.
#pragma once

namespace tandrel::desktop_window {

// Hands "hidden" to the application's lifecycle observers when minimised and "resumed" when
// restored, as if the system had reported it; never fails.
void applyWindowMinimized(bool minimized);

}  // namespace tandrel::desktop_window
