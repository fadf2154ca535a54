// The desktop camera plug-in of the barcode scans over one scripted capture device that does not open
// and whose device permissions keep this user out: the scan screens' denied camera.
#pragma once

#include "app/camera/capture/worker_frame_source.h"
#include "app/camera/testing/fake_capture_device.h"
#include "app/camera/testing/fake_timing.h"
#include "app/platform/core/clock.h"
#include "app/search/sealed_camera.h"

#include <memory>

namespace tandrel::test {

inline QCoro::Task<std::vector<CameraDevice>> oneDeskCamera()
{
    co_return std::vector<CameraDevice> {{0, QStringLiteral("Desk cam"), {}}};
}

// Keep it alive while a screen uses its plug-in.
class DeniedCamera final {
public:
    DeniedCamera() { _rig[0]->opens = false; }
    // The plug-in, remembering its camera in `dataDir`.
    std::shared_ptr<SealedCameraPlugin> plugin(const QString &dataDir)
    {
        DesktopCameraEnv env;
        env.env = QProcessEnvironment();
        env.dataDir = dataDir;
        env.listCameras = [] { return oneDeskCamera(); };
        env.probe = [](int) { return v4l2_camera::NodeAccess::Denied; };
        env.sources.log = [](const QString &) {};
        env.sources.camera = [this](CameraWorkerConfig config) -> std::unique_ptr<FrameSource> {
            return std::make_unique<WorkerFrameSource>(config,
                WorkerFrameSourceEnv {.launch = threadWorkerLauncher({.opener = _rig.opener(),
                                          .timing = std::make_shared<VirtualWorkerTiming>(_workerClock)}),
                    .log = [](const QString &) {}});
        };
        return sealed_camera::desktopCameraPlugin(std::move(env));
    }

private:
    FakeCameraRig _rig;
    std::shared_ptr<FakeClock> _workerClock = std::make_shared<FakeClock>();
};

}  // namespace tandrel::test
