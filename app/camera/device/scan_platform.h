// Which frame source the desktop scanner uses, with which camera settings, and turning the camera.
#pragma once

#include "app/camera/capture/camera_worker_messages.h"
#include "app/camera/capture/frame_source.h"
#include "app/camera/capture/worker_frame_source.h"

#include <QProcessEnvironment>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel::scan_platform {

// TANDREL_FPS clamped to 1..120; 30 when absent.
int desktopFps(const QProcessEnvironment &env);
// TANDREL_FOCUS clamped to 0..255; none (autofocus) when absent.
std::optional<int> desktopFocus(const QProcessEnvironment &env);
// TANDREL_EXPOSURE clamped to -13..0; none (automatic) when absent.
std::optional<int> desktopExposure(const QProcessEnvironment &env);
// TANDREL_MIRROR "1" or "0", else the remembered switch, else not mirrored.
bool desktopMirror(const QProcessEnvironment &env, std::optional<bool> remembered);
// TANDREL_ROTATE, else the remembered rotation, else 0; snapped.
int desktopRotation(const QProcessEnvironment &env, std::optional<int> remembered);
// TANDREL_MEASURE is exactly "1".
bool measureModeFor(const QProcessEnvironment &env);

CameraWorkerConfig desktopCameraConfig(const QProcessEnvironment &env, std::optional<int> deviceIndex,
    std::optional<bool> rememberedMirror, bool probeIfMissing, std::optional<int> rememberedRotation);

// What defaultFrameSource builds its sources with (tests hand in fakes).
struct SourceFactory {
    std::function<std::unique_ptr<FrameSource>(QStringList files)> files;
    std::function<std::unique_ptr<FrameSource>(CameraWorkerConfig config)> camera;
    std::function<void(const QString &)> log;  // absent: the application log
};

// The image files of TANDREL_FRAMES when it is set, else the camera: TANDREL_CAMERA, else the
// remembered index (probing allowed when it does not open), else Automatic. Not started.
std::unique_ptr<FrameSource> defaultFrameSource(std::optional<bool> rememberedMirror,
    std::optional<int> rememberedRotation, std::optional<int> resolvedIndex,
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), SourceFactory factory = {});

// The desktop zoom table, set once before the first screen.
void configureDesktopZoom();

// Turns the running camera to `degrees` (snapped), logs "camera rotated to N" and stores the rotation
// in the data folder (the application's when none is given).
QCoro::Task<void> setCameraTurn(WorkerFrameSource &source, int degrees, std::optional<QString> dataDir = std::nullopt);
// A quarter turn clockwise from the current rotation.
QCoro::Task<void> turnCamera(WorkerFrameSource &source, std::optional<QString> dataDir = std::nullopt);

}  // namespace tandrel::scan_platform
