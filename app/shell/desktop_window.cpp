// Window notices of the runner turned into lifecycle states.
#include "app/shell/desktop_window.h"

#include "app/recognition/model.h"

namespace tandrel::desktop_window {

void applyWindowMinimized(bool minimized)
{
    // The toolkit offers no public way to post an application state, so the observers that follow
    // the lifecycle are told directly.
    if (ModelKeeper *keeper = ModelKeeper::instance())
        keeper->onLifecycle(minimized ? AppLifecycleState::hidden : AppLifecycleState::resumed);
}

}  // namespace tandrel::desktop_window
