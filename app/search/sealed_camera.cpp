// The desktop's camera behind the barcode scans: the capture worker or TANDREL_FRAMES pictures.
#include "app/search/sealed_camera.h"

#include "app/camera/capture/file_frame_source.h"
#include "app/camera/capture/frame_source.h"
#include "app/camera/capture/worker_frame_source.h"
#include "app/camera/device/camera_claim.h"
#include "app/model/json/app_paths.h"

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Runs one camera through a frame source: initialize builds and starts the source,
// startImageStream subscribes to its frames, and dispose stops it. The controller may be destroyed
// while initialize is suspended, which is why that method checks for it after its waits.
class DesktopController final : public SealedCameraController {
public:
    DesktopController(std::shared_ptr<const DesktopCameraEnv> env, SealedCameraDescription camera)
        : _env(std::move(env))
        , _camera(std::move(camera))
    {
    }
    ~DesktopController() override
    {
        // Expires the weak pointer that a suspended initialize holds, so it learns on resuming
        // that the members are gone.
        _alive.reset();
        _images.cancel();
    }

    QCoro::Task<std::optional<SealedCameraError>> initialize() override
    {
        // Both are copied before the first wait: once the controller has been destroyed, the
        // coroutine may use its own locals but no member.
        const std::weak_ptr<bool> alive = _alive;
        const std::shared_ptr<const DesktopCameraEnv> env = _env;
        std::optional<int> rotation;
        // Played pictures have no index, so they skip the request to let go and the remembered
        // rotation.
        if (_camera.index) {
            // The scanner may hold the camera off its tab; a capture node opens for one user at a time.
            co_await camera_claim::askToLetGo();
            if (alive.expired()) {
                co_return SealedCameraError {u"CameraDisposed"_s, u"closed while opening"_s};
            }
            QString dir = env->dataDir;
            if (dir.isEmpty()) {
                // Without a data folder the path stays empty and the camera opens with no
                // remembered rotation.
                dir = (co_await app_paths::appDataDir()).value_or(QString());
            }
            if (!dir.isEmpty()) {
                rotation = co_await desktop_camera_pick::readRotationPref(dir);
            }
            // Checked again because reading the folder and the rotation can suspend too, and the
            // code below uses members.
            if (alive.expired()) {
                co_return SealedCameraError {u"CameraDisposed"_s, u"closed while opening"_s};
            }
        }
        // A copy, since the environment is const and shared with the plug-in and its other
        // controllers. Its camera maker is wrapped to force the settings below, whichever maker is
        // used.
        scan_platform::SourceFactory factory = env->sources;
        const auto camera = env->sources.camera;
        // A barcode reads only unmirrored, and the band is cut from the whole picture.
        factory.camera = [camera](CameraWorkerConfig config) -> std::unique_ptr<FrameSource> {
            config.mirror = false;
            config.portrait = false;
            config.probeIfMissing = false;
            return camera ? camera(config) : std::make_unique<WorkerFrameSource>(config);
        };
        // Shared ownership lets this coroutine keep the source alive through start and stop even
        // if the controller goes away meanwhile.
        std::shared_ptr<FrameSource> source(
            scan_platform::defaultFrameSource(false, rotation, _camera.index, env->env, factory).release());
        if (!source) {
            co_return SealedCameraError {u"CameraNotReadable"_s, u"no frame source"_s};
        }
        // Stored before the start, so that a dispose during the wait can find the source and stop
        // it.
        _source = source;
        const SourceOutcome started = co_await source->start();
        if (alive.expired()) {
            // The destructor does not stop the source, so a controller destroyed during the start
            // leaves that to this coroutine.
            co_await source->stop();
            co_return SealedCameraError {u"CameraDisposed"_s, u"closed while opening"_s};
        }
        if (!started.ok) {
            const std::optional<int> index = _camera.index;
            // The access check only picks the error code. With index 2 and no probe supplied it
            // looks at /dev/video2; Denied gives CameraAccessDenied, and any other answer,
            // including Missing for played pictures, gives CameraNotReadable.
            const v4l2_camera::NodeAccess access = !index ? v4l2_camera::NodeAccess::Missing
                : env->probe                              ? env->probe(*index)
                             : v4l2_camera::probeNode(u"/dev/video"_s + QString::number(*index));
            const QString code
                = access == v4l2_camera::NodeAccess::Denied ? u"CameraAccessDenied"_s : u"CameraNotReadable"_s;
            co_return SealedCameraError {code, started.error};
        }
        _initialized = true;
        co_return std::nullopt;
    }

    bool initialized() const override { return _initialized; }

    void startImageStream(std::function<void(const CameraImage &)> onImage) override
    {
        // A call before a successful initialize is ignored and streaming() stays false.
        if (!_source || !_initialized) {
            return;
        }
        _images = _source->frames().listen([onImage = std::move(onImage)](const Frame &frame) {
            // Frames without a luma plane are passed over, because the listener is promised one as
            // plane 0.
            if (frame.hasLuma()) {
                onImage(frame_camera_image::cameraImageFromFrame(frame));
            }
        });
        _streaming = true;
    }

    bool streaming() const override { return _streaming; }

    QCoro::Task<void> stopImageStream() override
    {
        // Ends the subscription alone. The source keeps running, so the preview goes on and the
        // stream can be started again.
        _images.cancel();
        _streaming = false;
        co_return;
    }

    QCoro::Task<void> dispose() override
    {
        _images.cancel();
        _streaming = false;
        _initialized = false;
        // The members are cleared before the wait, so preview() is null at once and a second
        // dispose finds nothing to stop.
        const std::shared_ptr<FrameSource> source = std::move(_source);
        _source.reset();
        if (source) {
            co_await source->stop();
        }
    }

    DeviceOrientation deviceOrientation() const override { return DeviceOrientation::portraitUp; }

    // Points into the source, so callers must not keep it past dispose or the controller's end.
    Broadcast<Frame> *preview() override { return _initialized && _source ? &_source->frames() : nullptr; }

private:
    std::shared_ptr<const DesktopCameraEnv> _env;
    SealedCameraDescription _camera;
    std::shared_ptr<FrameSource> _source;
    Broadcast<Frame>::Subscription _images;
    bool _initialized = false;
    bool _streaming = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

QCoro::Task<std::vector<SealedCameraDescription>> listDesktop(std::shared_ptr<const DesktopCameraEnv> env)
{
    // A value of nothing but spaces counts as unset. When it is set, the real cameras are not
    // listed at all.
    if (!env->env.value(u"TANDREL_FRAMES"_s).trimmed().isEmpty()) {
        co_return std::vector<SealedCameraDescription> {
            {u"Pictures (TANDREL_FRAMES)"_s, CameraLens::back, 0, std::nullopt}};
    }
    std::vector<CameraDevice> devices;
    if (env->listCameras) {
        devices = co_await env->listCameras();
    } else {
        devices = co_await desktop_camera_pick::listCameras();
    }
    QString dir = env->dataDir;
    if (dir.isEmpty()) {
        dir = (co_await app_paths::appDataDir()).value_or(QString());
    }
    // Stays empty when there is no data folder, and then every camera is listed as external.
    std::optional<int> chosen;
    if (!dir.isEmpty()) {
        chosen = desktop_camera_pick::resolveCameraIndex(co_await desktop_camera_pick::readCameraPref(dir), devices);
    }
    std::vector<SealedCameraDescription> cameras;
    for (const CameraDevice &device : devices) {
        // Matched by node number, not by list position: with 2 chosen among nodes 0 and 2, node 0
        // is external and node 2 faces back.
        const bool picked = chosen && *chosen == device.index;
        cameras.push_back({device.name, picked ? CameraLens::back : CameraLens::external, 0, device.index});
    }
    co_return cameras;
}

class DesktopPlugin final : public SealedCameraPlugin {
public:
    explicit DesktopPlugin(DesktopCameraEnv env)
        : _env(std::make_shared<const DesktopCameraEnv>(std::move(env)))
    {
    }
    QCoro::Task<std::vector<SealedCameraDescription>> availableCameras() override { return listDesktop(_env); }
    // The preset and audio do not apply: the worker asks every camera for 1920 x 1080 and records no sound.
    std::unique_ptr<SealedCameraController> open(const SealedCameraDescription &camera, ResolutionPreset, bool) override
    {
        return std::make_unique<DesktopController>(_env, camera);
    }

private:
    // Shared with each controller, so a controller can outlive the plug-in that opened it.
    std::shared_ptr<const DesktopCameraEnv> _env;
};

}  // namespace

namespace sealed_camera {

std::shared_ptr<SealedCameraPlugin> desktopCameraPlugin(DesktopCameraEnv env)
{
    return std::make_shared<DesktopPlugin>(std::move(env));
}

}  // namespace sealed_camera
}  // namespace tandrel
