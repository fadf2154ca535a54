// The camera barcode source: a live camera turned into decoded barcode texts, one decode at a time.
#pragma once

#include "app/camera/capture/broadcast.h"
#include "app/camera/capture/frame_camera_image.h"
#include "app/search/sealed_camera.h"
#include "app/search/sealed_scan_screen.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tandrel {

class Clock;

enum class SealedCameraState { starting, live, denied, failed };
// "SealedCameraState.failed" and so on.
QString toString(SealedCameraState state);

// A camera barcode source and the state its screen shows; a change notifier. UI thread only.
class SealedScanSource {
public:
    using CodesCallback = std::function<void(const QStringList &texts)>;
    virtual ~SealedScanSource() = default;

    SealedCameraState state() const { return _state; }
    int addListener(std::function<void()> listener);
    void removeListener(int id);

    // Completes when the camera streams or has failed (the state says which); may be called again
    // after a failure.
    virtual QCoro::Task<void> start(CodesCallback onCodes) = 0;
    // While paused no frame is decoded and a decode still running reports nothing.
    virtual void setPaused(bool paused) = 0;
    // The pictures of the live preview once the camera is initialised; null before.
    virtual Broadcast<Frame> *preview() const = 0;
    // Stops the stream and lets the camera go (in the background); final, and safe to repeat.
    virtual void shutdown() = 0;

protected:
    void setState(SealedCameraState state);

private:
    SealedCameraState _state = SealedCameraState::starting;
    std::map<int, std::function<void()>> _listeners;
    int _lastId = 0;
};

// What a DeviceSealedScanSource is made with.
struct SealedScanOptions {
    BandPct band;
    // zxing's format bits: EAN-13 (512) and UPC-A (16384) unless named.
    int formats = 0x4200;
    // The desktop's camera when empty.
    std::shared_ptr<SealedCameraPlugin> camera;
    Clock *clock = nullptr;  // the real clock when empty
};

// The source over a camera of the plug-in: the first camera facing back, else the first camera. Each
// frame's band is cut on the UI thread into a buffer kept from frame to frame, and its luma decoded on
// a worker; a decode starts at most every 220 ms and only while none runs, the frames in between are
// dropped. Refusals and failures become states with one log line "sealed camera <state> (<reason>)";
// a decode error logs "sealed decode err: <error>" and the next frame is tried.
class DeviceSealedScanSource final : public SealedScanSource {
public:
    static constexpr std::chrono::milliseconds kDecodeEvery {220};
    // EAN-13 (512) and UPC-A (16384) in zxing's format bits.
    static constexpr int kRetailFormats = 0x4200;
    static constexpr int kQrFormat = 8192;

    using Options = SealedScanOptions;
    explicit DeviceSealedScanSource(Options options = {});
    ~DeviceSealedScanSource() override;
    DeviceSealedScanSource(const DeviceSealedScanSource &) = delete;
    DeviceSealedScanSource &operator=(const DeviceSealedScanSource &) = delete;

    QCoro::Task<void> start(CodesCallback onCodes) override;
    void setPaused(bool paused) override { _paused = paused; }
    Broadcast<Frame> *preview() const override;
    void shutdown() override;

    const BandPct &band() const { return _band; }
    int formats() const { return _formats; }
    bool paused() const { return _paused; }
    bool busy() const { return _busy; }
    bool isShutDown() const { return _shutDown; }
    // The chosen camera's description, none until started.
    const std::optional<SealedCameraDescription> &camera() const { return _camera; }
    // (sensor orientation - device orientation + 360) mod 360; 0 without a camera.
    int rotationDeg() const;

    // The frame handler the stream calls (public for the benchmark and tests of pacing).
    void onFrame(const CameraImage &image);

private:
    void _fail(SealedCameraState state, const QString &reason);
    QCoro::Task<void> _decode(CameraImage image);

    BandPct _band;
    int _formats;
    std::shared_ptr<SealedCameraPlugin> _plugin;
    Clock *_clock;
    std::shared_ptr<SealedCameraController> _controller;
    std::optional<SealedCameraDescription> _camera;
    CodesCallback _onCodes;
    bool _busy = false;
    bool _paused = false;
    bool _shutDown = false;
    // Monotonic start of the last decode; none before the first, so the first frame is decoded.
    std::optional<std::chrono::nanoseconds> _lastDecode;
    QByteArray _buffer;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tandrel
