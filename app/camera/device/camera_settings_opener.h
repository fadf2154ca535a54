// Opening a camera's own settings tool, and the cameras the system knows beside the runner's list.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace tandrel::camera_settings_opener {

// Where the opener looks: the video nodes, the processes, the PATH of the tools, and the wait before
// the automatic close. Tests point these at a fixture folder and a stand-in tool.
struct OpenerEnv {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString sysRoot = QStringLiteral("/sys");
    QString devRoot = QStringLiteral("/dev");
    QString procRoot = QStringLiteral("/proc");
    std::chrono::milliseconds closeAfter {5000};
};

// The tools tried in turn; each takes the device node as "-d" and one argument.
inline const QStringList &settingsTools()
{
    static const QStringList tools {QStringLiteral("qv4l2"), QStringLiteral("guvcview")};
    return tools;
}

// Starts the settings tool for the listed camera of that name (compared ignoring case), on its own
// node, or on its default camera when the name is none, empty or not listed. True when the tool
// started; false, with a "camera settings: failed: " line, when none is installed or it cannot start.
// With `autoClose` the tool is closed again after closeAfter unless it was already running; the call
// does not wait for that.
QCoro::Task<bool> openCameraSettingsFor(std::optional<QString> name, bool autoClose = true, OpenerEnv where = {});

// The settings address of a camera by its device instance id: "ms-settings:camera" for an empty id,
// else its video-camera interface path, percent-encoded, after "ms-settings:camera?cameraId=".
QString cameraSettingsUri(const QString &instanceId);

// The names of every video node the system has (capture or not), by node number; repeats stay.
QCoro::Task<QStringList> windowsCameraNames(OpenerEnv where = {});

// The system's names the list lacks: trimmed, compared ignoring case and blanks around them, each
// once, in the system's order; blank names are skipped.
QStringList missingCameras(const QStringList &systemNames, const QStringList &listedNames);

}  // namespace tandrel::camera_settings_opener
