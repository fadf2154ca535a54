// The camera frame source that drives the capture worker from the user-interface thread.
#pragma once

#include "app/camera/capture/camera_worker.h"
#include "app/camera/capture/camera_worker_messages.h"
#include "app/camera/capture/capture_stats.h"
#include "app/camera/capture/frame_source.h"
#include "app/camera/capture/source_timers.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

// What the source stands on; every empty member takes the real one.
struct WorkerFrameSourceEnv {
    WorkerLauncher launch;
    Clock *clock = nullptr;
    Timers *timers = nullptr;
    std::function<void(const QString &)> log;  // the application log
};

class WorkerFrameSource final : public FrameSource {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kOpenTimeLimit {25'000};
    static constexpr std::chrono::milliseconds kStopWait {3'000};

    explicit WorkerFrameSource(CameraWorkerConfig config, WorkerFrameSourceEnv env = {});
    ~WorkerFrameSource() override;
    Q_DISABLE_COPY_MOVE(WorkerFrameSource)

    // Waits (within the open limit) for an earlier worker to let the camera go, starts a worker and
    // waits for its device to open. Fails with "WorkerFrameSource: camera did not open: ..." after
    // tearing the worker down.
    QCoro::Task<SourceOutcome> start() override;
    // Asks the worker to stop, waits up to 3 s for it, then tears down and closes both streams.
    QCoro::Task<void> stop() override;
    Broadcast<Frame> &frames() override { return _frames; }
    QString deviceName() const override;
    std::pair<double, double> zoomRange() const override { return {1.0, 4.0}; }
    std::optional<ArgumentError> setZoom(double factor) override;

    // JPEG pictures for the stream overlay; the worker makes them only while someone listens.
    Broadcast<QByteArray> &jpegs();
    bool scanning() const { return _scanning; }
    // Grey planes are made only while scanning.
    void setScanning(bool scanning);
    void setMirror(bool mirror);
    // Snapped to 5 degrees in 0..359 before it is kept and sent.
    void setRotation(int degrees);
    // Fixed focus 0..255, or none for autofocus.
    std::optional<ArgumentError> setFocus(std::optional<int> value);
    // Fixed exposure -13..0, or none for automatic exposure.
    std::optional<ArgumentError> setExposure(std::optional<int> value);

    const CameraWorkerConfig &config() const { return _config; }
    const std::optional<CameraOpened> &openedDevice() const { return _openedDevice; }
    bool cameraStalled() const { return _cameraStalled; }
    const FrameRate &frameRate() const { return _frameRate; }

signals:
    void cameraStalledChanged(bool stalled);

private:
    void onMessage(const QVariant &message);
    void onFrame(const QVariantList &items);
    void failWorker(const QString &line);
    void teardown();
    void send(const QVariantList &message);
    void setJpeg(bool wanted);
    void log(const QString &text) const;

    CameraWorkerConfig _config;
    WorkerFrameSourceEnv _env;
    Broadcast<Frame> _frames;
    std::unique_ptr<Broadcast<QByteArray>> _jpegs;
    std::unique_ptr<WorkerHandle> _worker;
    std::unique_ptr<ReceivePort> _receivePort;
    SendPort _sendPort;
    std::optional<Completion<CameraOpened>> _openWaiter;
    std::optional<Completion<bool>> _stopWaiter;
    std::optional<CameraOpened> _openedDevice;
    bool _cameraStalled = false;
    bool _jpegWanted = false;
    bool _scanning = true;
    double _zoom = 1.0;
    bool _started = false;
    FrameRate _frameRate;
    // Cleared when the source is destroyed, for coroutines and callbacks that resume afterwards.
    std::shared_ptr<bool> _alive;
};

}  // namespace tandrel
