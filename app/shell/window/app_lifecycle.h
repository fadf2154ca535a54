// The application's lifecycle as the runner's window reports it: "resumed" at start, "hidden" while
// minimised. Focus changes never move it, so loops that stop when hidden keep running in the background.
#pragma once

#include "app/packs/magic/magic_pack.h"
#include "app/recognition/core/model.h"

namespace tandrel::app_lifecycle {

// Starts resumed.
Notifier<AppLifecycleState> &state();
// From the window's "minimized" notice: true hides, false resumes.
void setMinimized(bool minimized);

}  // namespace tandrel::app_lifecycle
