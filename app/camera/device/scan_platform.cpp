// The frame source choice and the desktop camera settings from the environment and the preferences.
#include "app/camera/device/scan_platform.h"

#include "app/camera/capture/capture_loop.h"
#include "app/camera/capture/file_frame_source.h"
#include "app/camera/device/cam_zoom.h"
#include "app/camera/device/desktop_camera_pick.h"
#include "app/diag/diag.h"
#include "app/model/json/app_paths.h"

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::scan_platform {
namespace {

// Turns TANDREL_* environment variables and remembered preferences into a frame source and its
// camera settings. Numbers go through envInteger, which gives none both for an absent variable and
// for text that is no integer, so its callers fall back the same way in both cases.
// defaultFrameSource prefers image files and otherwise builds a camera source from
// desktopCameraConfig. Later turns go through setCameraTurn, which changes the running source
// first and then writes the resulting angle to the data folder.
std::optional<qint64> envInteger(const QProcessEnvironment &env, const QString &name)
{
    if (!env.contains(name)) {
        return std::nullopt;
    }
    return desktop_camera_pick::parseIntegerLiteral(env.value(name));
}

}  // namespace

int desktopFps(const QProcessEnvironment &env)
{
    const auto v = envInteger(env, u"TANDREL_FPS"_s);
    // The clamp works on 64 bits before the narrowing to int, so 5000000000 becomes 120 and not a
    // wrapped number.
    return v ? int(std::clamp<qint64>(*v, 1, 120)) : 30;
}

std::optional<int> desktopFocus(const QProcessEnvironment &env)
{
    const auto v = envInteger(env, u"TANDREL_FOCUS"_s);
    return v ? std::optional<int>(int(std::clamp<qint64>(*v, 0, 255))) : std::nullopt;
}

std::optional<int> desktopExposure(const QProcessEnvironment &env)
{
    const auto v = envInteger(env, u"TANDREL_EXPOSURE"_s);
    return v ? std::optional<int>(int(std::clamp<qint64>(*v, -13, 0))) : std::nullopt;
}

bool desktopMirror(const QProcessEnvironment &env, std::optional<bool> remembered)
{
    const QString v = env.value(u"TANDREL_MIRROR"_s).trimmed();
    if (v == u"1"_s) {
        return true;
    }
    if (v == u"0"_s) {
        return false;
    }
    return remembered.value_or(false);
}

int desktopRotation(const QProcessEnvironment &env, std::optional<int> remembered)
{
    const auto v = envInteger(env, u"TANDREL_ROTATE"_s);
    // Whole turns do not change the snapped angle, so a huge value is first brought near zero.
    const qint64 degrees = v ? *v % 360 : remembered.value_or(0);
    // A value from the variable lies within -359..359 by now, so the narrowing keeps it: -450
    // becomes -90, which snaps to 270.
    return capture_loop::snapTurn(int(degrees));
}

bool measureModeFor(const QProcessEnvironment &env)
{
    return env.contains(u"TANDREL_MEASURE"_s) && env.value(u"TANDREL_MEASURE"_s) == u"1"_s;
}

CameraWorkerConfig desktopCameraConfig(const QProcessEnvironment &env, std::optional<int> deviceIndex,
    std::optional<bool> rememberedMirror, bool probeIfMissing, std::optional<int> rememberedRotation)
{
    CameraWorkerConfig c;
    c.deviceIndex = deviceIndex;
    c.probeIfMissing = probeIfMissing;
    c.width = 1920;
    c.height = 1080;
    c.fps = desktopFps(env);
    c.fourcc = u"MJPG"_s;
    // The value is compared untrimmed, unlike the mirror's, so a 0 with a leading blank still
    // leaves portrait on.
    c.portrait = !(env.contains(u"TANDREL_PORTRAIT"_s) && env.value(u"TANDREL_PORTRAIT"_s) == u"0"_s);
    c.mirror = desktopMirror(env, rememberedMirror);
    c.rotation = desktopRotation(env, rememberedRotation);
    c.focus = desktopFocus(env);
    c.exposure = desktopExposure(env);
    return c;
}

std::unique_ptr<FrameSource> defaultFrameSource(std::optional<bool> rememberedMirror,
    std::optional<int> rememberedRotation, std::optional<int> resolvedIndex, const QProcessEnvironment &env,
    SourceFactory factory)
{
    const QString frames = env.value(u"TANDREL_FRAMES"_s).trimmed();
    if (!frames.isEmpty()) {
        const QStringList files = file_frame_source::expandFrameFiles(frames);
        const QString line = u"frame source: TANDREL_FRAMES=%1 -> %2 file(s)"_s.arg(frames).arg(files.size());
        if (factory.log) {
            factory.log(line);
        } else {
            Diag::log(line);
        }
        // An empty list still gives a file source and not the camera, so a mistyped path shows up
        // as an error once the source is started.
        if (factory.files) {
            return factory.files(files);
        }
        return std::make_unique<FileFrameSource>(files);
    }
    std::optional<int> index;
    bool probe = false;
    if (const auto door = envInteger(env, u"TANDREL_CAMERA"_s)) {
        // An explicit index wins over the remembered one and leaves probe false, so no other
        // camera may take its place.
        index = int(std::clamp<qint64>(*door, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    } else if (resolvedIndex) {
        index = resolvedIndex;
        probe = true;
    }
    const CameraWorkerConfig config = desktopCameraConfig(env, index, rememberedMirror, probe, rememberedRotation);
    if (factory.camera) {
        return factory.camera(config);
    }
    return std::make_unique<WorkerFrameSource>(config);
}

void configureDesktopZoom()
{
    // This is a reference to the shared settings, so the writes below change what later callers of
    // settings() read.
    cam_zoom::ZoomSettings &s = cam_zoom::settings();
    s.zoomStops = {1.0, 1.5, 2.0, 2.5, 3.0};
    s.defaultZoom = 1.0;
    s.freeZoom = true;
}

QCoro::Task<void> setCameraTurn(WorkerFrameSource &source, int degrees, std::optional<QString> dataDir)
{
    source.setRotation(degrees);
    // Read back because setRotation snaps the request: -92 is logged and stored as 270.
    const int rotation = source.config().rotation;
    Diag::log(u"camera rotated to %1"_s.arg(rotation));
    if (!dataDir) {
        auto finding = app_paths::appDataDir();
        dataDir = co_await finding;
    }
    // Without a folder nothing is written, and the turn holds only for the running source.
    if (dataDir) {
        auto writing = desktop_camera_pick::writeRotationPref(*dataDir, rotation);
        co_await writing;
    }
}

QCoro::Task<void> turnCamera(WorkerFrameSource &source, std::optional<QString> dataDir)
{
    // Going past a full turn is left to the snapping: 270 + 90 = 360 becomes 0.
    auto turning = setCameraTurn(source, source.config().rotation + 90, std::move(dataDir));
    co_await turning;
}

}  // namespace tandrel::scan_platform
