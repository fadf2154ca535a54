// The camera the barcode scans read through: its list of cameras, a controller opened on one, and the
// desktop's camera behind it (the capture worker over the chosen camera, or TANDREL_FRAMES pictures).
#pragma once

#include "app/camera/capture/broadcast.h"
#include "app/camera/capture/frame_camera_image.h"
#include "app/camera/device/desktop_camera_pick.h"
#include "app/camera/device/scan_platform.h"
#include "app/camera/device/windows_preview.h"
#include "app/platform/desktop/v4l2_camera.h"

#include <QProcessEnvironment>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

enum class CameraLens { front, back, external };
enum class DeviceOrientation { portraitUp, landscapeLeft, portraitDown, landscapeRight };
enum class ResolutionPreset { low, medium, high, veryHigh, ultraHigh, max };

// One camera the plug-in lists.
struct SealedCameraDescription {
    QString name;
    CameraLens lens = CameraLens::external;
    int sensorOrientation = 0;  // degrees the sensor is turned from upright
    std::optional<int> index;  // the capture node's number; none for played pictures
    friend bool operator==(const SealedCameraDescription &, const SealedCameraDescription &) = default;
};

// Why a camera did not start: a code such as "CameraAccessDenied" and a description.
struct SealedCameraError {
    QString code;
    QString description;
};

// A camera opened through the plug-in. UI thread only.
class SealedCameraController {
public:
    virtual ~SealedCameraController() = default;
    // Completes when the camera delivers pictures (none) or with what kept it from that.
    virtual QCoro::Task<std::optional<SealedCameraError>> initialize() = 0;
    virtual bool initialized() const = 0;
    // Every picture from now on, on the UI thread; plane 0 is the 8-bit luma plane.
    virtual void startImageStream(std::function<void(const CameraImage &)> onImage) = 0;
    virtual bool streaming() const = 0;
    virtual QCoro::Task<void> stopImageStream() = 0;
    // Lets the camera go; the controller is done afterwards.
    virtual QCoro::Task<void> dispose() = 0;
    virtual DeviceOrientation deviceOrientation() const = 0;
    // The pictures a preview view draws; null until initialised.
    virtual Broadcast<Frame> *preview() = 0;
};

class SealedCameraPlugin {
public:
    virtual ~SealedCameraPlugin() = default;
    virtual QCoro::Task<std::vector<SealedCameraDescription>> availableCameras() = 0;
    virtual std::unique_ptr<SealedCameraController> open(
        const SealedCameraDescription &camera, ResolutionPreset preset, bool audio)
        = 0;
};

// What the desktop's plug-in stands on; every empty member takes the real one.
struct DesktopCameraEnv {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The folder of the remembered camera and rotation; empty: the application's data folder.
    QString dataDir;
    std::function<QCoro::Task<std::vector<CameraDevice>>()> listCameras;
    // Whether this user may open /dev/video<index> now.
    std::function<v4l2_camera::NodeAccess(int index)> probe;
    // The frame sources (tests hand in a capture worker over a scripted camera).
    scan_platform::SourceFactory sources;
};

namespace sealed_camera {

// The desktop's cameras: with TANDREL_FRAMES set, one camera that plays its pictures; else the capture
// nodes, the scanner's remembered camera listed as facing back (so it is the one chosen) and the others
// as external. A controller runs the capture worker without mirror or portrait window and with the
// remembered rotation, so its frames are upright (sensor and device orientation 0). Before opening it
// asks the camera's holder off screen to let go. A camera that does not open is "CameraAccessDenied"
// when the device permissions keep this user out, else "CameraNotReadable".
std::shared_ptr<SealedCameraPlugin> desktopCameraPlugin(DesktopCameraEnv env = {});

}  // namespace sealed_camera
}  // namespace tandrel
