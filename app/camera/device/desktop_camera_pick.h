// The camera list, camera names, and the remembered camera, rotation and mirror switch.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

// One camera of the runner's list.
struct CameraDevice {
    int index = 0;  // the number the camera worker opens
    QString name;  // trimmed; "Camera <index + 1>" when none was given
    QString path;  // empty for virtual cameras
    friend bool operator==(const CameraDevice &, const CameraDevice &) = default;
};

// The remembered camera.
struct CameraPref {
    std::optional<QString> name;  // none only in the old bare-index form
    QString path;
    std::optional<int> index;  // at least 0

    static CameraPref of(const CameraDevice &device) { return {device.name, device.path, device.index}; }
    // {"name":...,"path":...,"index":...}, compact, absent values as null.
    QString encode() const;
    // A bare index of 0 or more, or the JSON object; none for anything else.
    static std::optional<CameraPref> decode(const QString &text);
    friend bool operator==(const CameraPref &, const CameraPref &) = default;
};

// The answer of one call on a runner channel.
struct ChannelReply {
    bool ok = false;
    QVariant value;  // null counts as an empty list
    QString error;
};

// The runner's "tandrel/cameras" channel.
class CamerasChannel {
public:
    virtual ~CamerasChannel() = default;
    virtual QCoro::Task<ChannelReply> invoke(QString method) = 0;
    // On Linux: answers "list" from the V4L2 capture nodes (index, card name, by-id path).
    static CamerasChannel &system();
};

namespace desktop_camera_pick {

// The cameras the channel lists; any failure gives an empty list and keeps knownCameras.
QCoro::Task<std::vector<CameraDevice>> listCameras(CamerasChannel *channel = nullptr);
// The last successful listing (empty at start).
const std::vector<CameraDevice> &knownCameras();

// The known name of the camera at `index`, else "Camera <index + 1>"; cut to `max` characters
// with a trailing "…".
QString cameraLabelFor(int index, std::optional<int> max = std::nullopt);

// TANDREL_CAMERA holds an integer: the environment, not the user, chooses the camera.
bool cameraDoorSet(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// An integer literal (sign, decimal digits or 0x and hex digits; blanks around ignored), or none.
std::optional<qint64> parseIntegerLiteral(const QString &text);

QString cameraPrefFile(const QString &dataDir);
QCoro::Task<std::optional<CameraPref>> readCameraPref(QString dataDir);
// None deletes the file. Failures are dropped.
QCoro::Task<void> writeCameraPref(QString dataDir, std::optional<CameraPref> pref);
// The index of the remembered camera in a fresh list, or none.
std::optional<int> resolveCameraIndex(const std::optional<CameraPref> &pref, const std::vector<CameraDevice> &devices);

// Degrees snapped to a multiple of 5 in 0..355.
QCoro::Task<std::optional<int>> readRotationPref(QString dataDir);
QCoro::Task<void> writeRotationPref(QString dataDir, int degrees);
QCoro::Task<std::optional<bool>> readMirrorPref(QString dataDir);
QCoro::Task<void> writeMirrorPref(QString dataDir, bool mirror);

}  // namespace desktop_camera_pick
}  // namespace tandrel
