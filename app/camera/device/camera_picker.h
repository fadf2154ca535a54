// What the camera picker shows: numbered labels, the rows with their tags, and the help for cameras
// the system has that the list lacks. The picker itself stores nothing: it only answers.
#pragma once

#include "app/camera/device/desktop_camera_pick.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandrel {

// The picker's answer; no pref is "Automatic". A dismissed picker gives no CameraPick at all.
struct CameraPick {
    std::optional<CameraPref> pref;
    friend bool operator==(const CameraPick &, const CameraPick &) = default;
};

namespace camera_picker {

// One label per camera, in list order: a name met more than once (ignoring case) gets " (k)", k
// counting its occurrences so far from 1; each label keeps its own camera's letter case.
QStringList cameraLabels(const std::vector<CameraDevice> &devices);

enum class RowIcon { automatic, camera, virtualCamera };

struct PickerRow {
    QString label;
    QString tags;  // "In use", "Virtual camera", the OBS hint, joined by " - "; empty for none
    RowIcon icon = RowIcon::camera;
    CameraPick pick;
};

// "Automatic" first, then one row per camera in list order.
std::vector<PickerRow> pickerRows(const std::vector<CameraDevice> &devices, std::optional<int> inUse);

QString heading();
QString doorNote(bool doorSet);
QString lookingLine();
QString noCameraLine();

// The framed help under the rows, from the missing cameras' names.
struct MissingHelp {
    QString heading;
    QString line;  // empty when nothing is missing
    QStringList missing;  // one button each, in order
    QStringList steps;  // always the three steps
    bool generalButton = false;  // only when nothing is missing
};
MissingHelp missingHelp(const QStringList &missing);
QString missingButtonLabel(const QString &name);
QString generalButtonLabel();

}  // namespace camera_picker
}  // namespace tandrel
