// The capture worker's thread: its event loop, its ports, and the process-wide hold on the camera.
#pragma once

#include "app/camera/capture/worker_port.h"
#include "app/camera/device/capture_device.h"
#include "app/platform/core/clock.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace tandrel {

// How the worker's event loop turns a wanted wait into a timer. The real timing waits; a test
// timing moves its own clock by the wait and goes on at once.
class WorkerTiming {
public:
    virtual ~WorkerTiming() = default;
    virtual Clock &clock() = 0;
    virtual std::chrono::milliseconds timerDelay(std::chrono::microseconds wanted) = 0;
};

class RealWorkerTiming final : public WorkerTiming {
public:
    Clock &clock() override { return Clock::system(); }
    // Rounded up: a wait never ends early.
    std::chrono::milliseconds timerDelay(std::chrono::microseconds wanted) override
    {
        return std::chrono::ceil<std::chrono::milliseconds>(wanted);
    }
};

struct CameraWorkerEnv {
    DeviceOpener opener = openCameraDevice;
    std::shared_ptr<WorkerTiming> timing;  // the real timing when empty
};

// The worker's body on the calling thread, with an event loop of its own: reads the configuration
// map, sends "port", opens and runs the capture until it is stopped, fails or is abandoned, and
// returns after "stopped". A configuration map that cannot be read goes to `toSource` as the pair
// (failure text, stack text). `released` runs once the device has been let go.
void cameraWorkerMain(SendPort toSource, const nlohmann::ordered_json &configMap, const CameraWorkerEnv &env,
    std::shared_ptr<std::atomic<bool>> abandoned = {}, std::function<void()> released = {});

// The process-wide count of workers that may still hold a camera. A new start waits for it to
// drop to zero, so that a quick restart never meets a device the previous worker still holds.
class CameraReleaseLatch final : public QObject {
    Q_OBJECT
public:
    static CameraReleaseLatch &instance();
    bool held() const { return _holders.load() > 0; }
    // A hold that ends when the last copy of the token is dropped, on any thread.
    std::shared_ptr<void> hold();

signals:
    // On the application's thread, each time the last hold ended.
    void released();

private:
    CameraReleaseLatch();
    std::atomic<int> _holders {0};
};

// A started worker. Killing it makes it stop at its next step without handling further commands;
// a worker blocked in the device ends when the device call returns.
class WorkerHandle {
public:
    virtual ~WorkerHandle() = default;
    virtual void kill() = 0;
};

// Starts a worker with the frame source's port and the configuration map; none, with the reason
// in `error`, when it could not be started.
using WorkerLauncher
    = std::function<std::unique_ptr<WorkerHandle>(SendPort toSource, nlohmann::ordered_json configMap, QString *error)>;

// Workers on threads of their own named "tandrel-camera", each holding the release latch until
// its device is let go.
WorkerLauncher threadWorkerLauncher(CameraWorkerEnv env = {});

}  // namespace tandrel
