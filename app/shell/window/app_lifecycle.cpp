// The application's lifecycle as the runner's window reports it: "resumed" at start, "hidden" while
// minimised, as the platform's lifecycle channel tells it. Focus changes never move it, so loops that
// stop when hidden keep running in the background.
#include "app/shell/window/app_lifecycle.h"

namespace tandrel::app_lifecycle {

Notifier<AppLifecycleState> &state()
{
    static Notifier<AppLifecycleState> s(lifecycle::current());
    static const int following = lifecycle::follow([](AppLifecycleState now) { s.set(now); });
    Q_UNUSED(following);
    return s;
}

void setMinimized(bool minimized)
{
    state();
    lifecycle::deliver(minimized ? AppLifecycleState::hidden : AppLifecycleState::resumed);
}

}  // namespace tandrel::app_lifecycle
