// The application's lifecycle as the runner's window reports it: "resumed" at start, "hidden" while
// minimised. Focus changes never move it, so loops that stop when hidden keep running in the background.
#include "app/shell/app_lifecycle.h"

namespace tandrel::app_lifecycle {

Notifier<AppLifecycleState> &state()
{
    static Notifier<AppLifecycleState> s(AppLifecycleState::resumed);
    return s;
}

void setMinimized(bool minimized) { state().set(minimized ? AppLifecycleState::hidden : AppLifecycleState::resumed); }

}  // namespace tandrel::app_lifecycle
