// The camera access dialog in the kit, and the check the shell and the scanner run over a window.
#pragma once

#include "app/camera/device/camera_access.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel::camera_access {

// The modal dialog over the context's window (a tap outside dismisses it): true once a check finds
// the camera allowed, false for "Not now" or "OK", none when dismissed.
QCoro::Task<std::optional<bool>> showCameraAccessDialog(
    QWidget *context, CameraAccess reading, CameraAccessDialogState::Ops ops = {});

// The once-per-run check with this dialog over `context`; onAllowed runs after a true answer.
QCoro::Task<void> maybeShowCameraAccessOver(QWidget *context, std::function<void()> onAllowed = {});

}  // namespace tandrel::camera_access
