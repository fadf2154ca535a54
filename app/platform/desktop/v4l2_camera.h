// The Linux side of camera capture: V4L2 control values and the list of capture devices.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandrel::v4l2_camera {

// V4L2's exposure-auto menu values for the automatic and the manual request (3 is aperture
// priority, the automatic mode UVC cameras offer; 1 is manual).
constexpr int kExposureAuto = 3;
constexpr int kExposureManual = 1;

struct ControlRange {
    int minimum = 0;
    int maximum = 0;
};

// The exposure-auto value for a request of 0.75 (automatic) or 0.25 (manual); other values are
// passed on rounded.
int autoExposureValue(double requested);

// An exposure step e (-13..0, a power of two of seconds) as exposure_absolute in 100 µs units:
// about 2^e x 10000, kept within the device's range when known, else within 1..10000.
int exposureAbsolute(double step, const std::optional<ControlRange> &range);

// The exposure_absolute range of /dev/video<index>; none when the node or the control is missing.
std::optional<ControlRange> exposureRange(int index);

// One video capture node.
struct VideoDevice {
    int index = 0;  // the N of /dev/videoN
    QString name;  // the driver's card name
    QString path;  // the /dev/v4l/by-id link; empty for virtual and platform devices
};

// The capture nodes under `sysRoot`/class/video4linux, by index; metadata nodes are left out.
// `devRoot` is where /dev/videoN and /dev/v4l/by-id are looked for.
std::vector<VideoDevice> listVideoDevices(
    const QString &sysRoot = QStringLiteral("/sys"), const QString &devRoot = QStringLiteral("/dev"));

// The sysfs name of every video node under `sysRoot`/class/video4linux, capture or not, by index:
// the cameras the system itself knows. Unnamed nodes are left out.
QStringList systemCameraNames(const QString &sysRoot = QStringLiteral("/sys"));

// Whether this user may open a video node right now.
enum class NodeAccess {
    Open,  // opened for reading and writing
    Denied,  // EACCES or EPERM: the device permissions keep this user out
    Busy,  // EBUSY: another program holds the camera
    Missing,  // no such node, or another failure
};
NodeAccess probeNode(const QString &node);

}  // namespace tandrel::v4l2_camera
