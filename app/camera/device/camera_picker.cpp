// What the camera picker shows: numbered labels, the rows with their tags, and the missing-camera help.
#include "app/camera/device/camera_picker.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::camera_picker {

// Builds the picker's rows and texts as plain values and keeps no state between calls. pickerRows
// puts the automatic row first, with a CameraPick that has no pref, then pairs each device with
// the label cameraLabels made at the same position, so the two must stay in the same order. The
// number shows only in the label, while the pick is made from the device itself. Labels take two
// passes, because the first of two equal names can be numbered only once the later one is known.
QStringList cameraLabels(const std::vector<CameraDevice> &devices)
{
    QHash<QString, int> counts;
    for (const CameraDevice &d : devices) {
        ++counts[d.name.toLower()];
    }
    QHash<QString, int> seen;
    QStringList labels;
    for (const CameraDevice &d : devices) {
        const QString key = d.name.toLower();
        if (counts.value(key) == 1) {
            labels << d.name;
        } else {
            // A key not seen yet starts at 0 and is raised before use, so the first of the
            // repeated names gets (1).
            labels << d.name + u" ("_s + QString::number(++seen[key]) + u")"_s;
        }
    }
    return labels;
}

std::vector<PickerRow> pickerRows(const std::vector<CameraDevice> &devices, std::optional<int> inUse)
{
    std::vector<PickerRow> rows;
    rows.push_back(
        {u"Automatic"_s, u"The most colourful camera found at start-up"_s, RowIcon::automatic, CameraPick {}});
    const QStringList labels = cameraLabels(devices);
    for (size_t i = 0; i < devices.size(); ++i) {
        const CameraDevice &d = devices[i];
        QStringList tags;
        // Compares the device's own index, not its position: with indexes 0, 2, 5 and 7, an inUse
        // of 7 tags the fourth camera.
        if (inUse && d.index == *inUse) {
            tags << u"In use"_s;
        }
        if (d.path.isEmpty()) {
            tags << u"Virtual camera"_s;
        }
        // Independent of the path test, so a matching camera that has a path gets this hint
        // without the virtual tag.
        if (d.name.contains(u"obs"_s, Qt::CaseInsensitive)) {
            tags << u"Start the virtual camera in OBS first"_s;
        }
        rows.push_back({labels[qsizetype(i)], tags.join(u" - "_s),
            d.path.isEmpty() ? RowIcon::virtualCamera : RowIcon::camera, CameraPick {CameraPref::of(d)}});
    }
    return rows;
}

QString heading()
{
    return u"Camera"_s;
}

QString doorNote(bool doorSet)
{
    return doorSet ? u"TANDREL_CAMERA is set, so it chooses the camera for now. A pick here is remembered for when it "
                     "is not set."_s
                   : u"Pick the camera the scanner uses. Your choice is remembered by name."_s;
}

QString lookingLine()
{
    return u"Looking for cameras..."_s;
}
QString noCameraLine()
{
    return u"No camera is connected. Plug one in, then open this again."_s;
}

MissingHelp missingHelp(const QStringList &missing)
{
    MissingHelp help;
    help.missing = missing;
    if (missing.isEmpty()) {
        help.heading = u"Don't see your camera?"_s;
        help.generalButton = true;
    } else {
        // Both word pairs below hang on this, so that "this camera" goes with "it" and "these
        // cameras" with "them".
        const bool one = missing.size() == 1;
        help.heading = u"This PC has cameras this list is missing"_s;
        help.line = u"This PC can see "_s + (one ? u"this camera"_s : u"these cameras"_s)
            + u", but Tandrel cannot use "_s + (one ? u"it"_s : u"them"_s) + u" yet:"_s;
    }
    help.steps = {
        u"1. Close any other app using the camera; a camera held by one app is busy for the others."_s,
        u"2. Make sure this user may use the camera: join the \"video\" group of this PC, then sign in again."_s,
        u"3. Open this list again. Still missing? Unplug the camera and plug it back in."_s,
    };
    return help;
}

QString missingButtonLabel(const QString &name)
{
    return u"Open "_s + name + u" in the camera settings tool"_s;
}
QString generalButtonLabel()
{
    return u"Open the camera settings tool"_s;
}

}  // namespace tandrel::camera_picker
