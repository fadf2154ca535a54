// The camera held off its own screen, and how another camera user asks its holder to let it go.
// A capture node opens for one program at a time, so a second camera user asks first.
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

namespace tandrel::camera_claim {

// Lets the camera go and completes once the device is free; installed by the screen that may keep
// the camera open while it is not shown.
using LetGo = std::function<QCoro::Task<void>()>;

// The holder's way to let go; an empty one removes it. UI thread only.
void installHolder(LetGo letGo);
bool hasHolder();
// Asks the holder, when there is one, to let the camera go, and waits for it; at once otherwise.
QCoro::Task<void> askToLetGo();

}  // namespace tandrel::camera_claim
