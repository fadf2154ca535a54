#include "app/shell/app_lifecycle.h"

namespace tandrel::app_lifecycle {

Notifier<AppLifecycleState> &state()
{
    static Notifier<AppLifecycleState> s(AppLifecycleState::resumed);
    return s;
}

void setMinimized(bool minimized) { state().set(minimized ? AppLifecycleState::hidden : AppLifecycleState::resumed); }

}  // namespace tandrel::app_lifecycle
