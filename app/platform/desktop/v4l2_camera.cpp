// V4L2 control values and the capture-device list.
#include "app/platform/desktop/v4l2_camera.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::v4l2_camera {
namespace {

// Repeats the call while a signal interrupts it; any other failure comes back as -1 with errno
// left as the call set it.
int xioctl(int fd, unsigned long request, void *arg)
{
    int r = 0;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

struct Caps {
    bool capture = false;
    QString card;
};

// None when the node cannot be asked (missing, no permission): the caller cannot tell then.
std::optional<Caps> queryCaps(const QString &node)
{
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    v4l2_capability cap {};
    const int r = xioctl(fd, VIDIOC_QUERYCAP, &cap);
    ::close(fd);
    // A node that opens but does not answer the query counts as unknown too, not as a node without
    // capture.
    if (r != 0) {
        return std::nullopt;
    }
    // The capabilities field covers the whole physical device, device_caps just the node opened. A
    // camera's metadata node would pass for a capture node if the first were used where the second
    // is given.
    const quint32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    Caps out;
    out.capture = (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
    // The name sits in a fixed-size array, so the length search is bounded by the array's size.
    out.card = QString::fromUtf8(reinterpret_cast<const char *>(cap.card),
        qsizetype(strnlen(reinterpret_cast<const char *>(cap.card), sizeof cap.card)));
    return out;
}

}  // namespace

int autoExposureValue(double requested)
{
    // Both 0.75 and 0.25 are exact in binary, so comparing with == is sound here. Any other number
    // is rounded and passed on as the control's own value: 2.6 gives 3.
    if (requested == 0.75) {
        return kExposureAuto;
    }
    if (requested == 0.25) {
        return kExposureManual;
    }
    return int(std::lround(requested));
}

int exposureAbsolute(double step, const std::optional<ControlRange> &range)
{
    // The step is a power of two in seconds and the control counts units of 100 µs, so 10000 is
    // one second: step -6 gives 156.25, rounded to 156.
    const double units = std::pow(2.0, step) * 10000.0;
    const ControlRange r = range.value_or(ControlRange {1, 10000});
    // Clamping is done on doubles, before the conversion, so a large step cannot overflow the int.
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    const double kept = std::clamp(std::round(units), double(r.minimum), double(std::max(r.minimum, r.maximum)));
    return int(kept);
}

std::optional<ControlRange> exposureRange(int index)
{
    const QByteArray node = QFile::encodeName(u"/dev/video%1"_s.arg(index));
    const int fd = ::open(node.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    v4l2_queryctrl query {};
    query.id = V4L2_CID_EXPOSURE_ABSOLUTE;
    const int r = xioctl(fd, VIDIOC_QUERYCTRL, &query);
    ::close(fd);
    // A control the driver lists but marks as disabled is reported as having no range.
    if (r != 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED)) {
        return std::nullopt;
    }
    return ControlRange {query.minimum, query.maximum};
}

std::vector<VideoDevice> listVideoDevices(const QString &sysRoot, const QString &devRoot)
{
    static const QRegularExpression videoNode(u"^video(\\d+)$"_s);
    QDir dir(sysRoot + u"/class/video4linux"_s);
    std::vector<VideoDevice> out;

    // The stable by-id links, keyed by the node they point at.
    QHash<QString, QString> byId;
    QDir idDir(devRoot + u"/v4l/by-id"_s);
    const QFileInfoList links = idDir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        const QString target = link.canonicalFilePath();
        // Links come sorted by name, so when several point at one node the first name is kept. A
        // dangling link has an empty canonical path and is passed over.
        if (!target.isEmpty() && !byId.contains(target)) {
            byId.insert(target, link.absoluteFilePath());
        }
    }

    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        const QRegularExpressionMatch m = videoNode.match(entry);
        if (!m.hasMatch()) {
            continue;
        }
        const int index = m.captured(1).toInt();
        const QString node = devRoot + u"/"_s + entry;
        const std::optional<Caps> caps = queryCaps(node);
        // Only a node known not to capture is dropped. One that could not be asked stays in the
        // list, with its name from sysfs.
        if (caps && !caps->capture) {
            continue;
        }
        QFile nameFile(dir.filePath(entry) + u"/name"_s);
        QString name;
        if (nameFile.open(QIODevice::ReadOnly)) {
            name = QString::fromUtf8(nameFile.readAll()).trimmed();
        }
        // The name the driver gives replaces the sysfs one when there is one.
        if (caps && !caps->card.isEmpty()) {
            name = caps->card;
        }
        // The by-id keys are resolved paths, so the node is resolved the same way before the
        // lookup; without a link the id is empty.
        const QString canonical = QFileInfo(node).canonicalFilePath();
        out.push_back({index, name, byId.value(canonical.isEmpty() ? node : canonical)});
    }
    // The directory listing is in text order, which puts video10 before video2; this puts the
    // indexes in number order.
    std::sort(out.begin(), out.end(), [](const VideoDevice &a, const VideoDevice &b) { return a.index < b.index; });
    return out;
}

// Works from sysfs alone and opens no device node, so nodes without capture are named as well, and
// a name shared by two nodes appears twice.
QStringList systemCameraNames(const QString &sysRoot)
{
    static const QRegularExpression videoNode(u"^video(\\d+)$"_s);
    QDir dir(sysRoot + u"/class/video4linux"_s);
    std::vector<std::pair<int, QString>> named;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        const QRegularExpressionMatch m = videoNode.match(entry);
        if (!m.hasMatch()) {
            continue;
        }
        QFile nameFile(dir.filePath(entry) + u"/name"_s);
        if (!nameFile.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString name = QString::fromUtf8(nameFile.readAll()).trimmed();
        if (!name.isEmpty()) {
            named.emplace_back(m.captured(1).toInt(), name);
        }
    }
    std::stable_sort(named.begin(), named.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList out;
    for (const auto &n : named) {
        out << n.second;
    }
    return out;
}

NodeAccess probeNode(const QString &node)
{
    // The open itself is the test: the descriptor is closed at once and nothing is asked of the
    // device.
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return NodeAccess::Open;
    }
    switch (errno) {
    case EACCES:
    case EPERM:
        return NodeAccess::Denied;
    case EBUSY:
        return NodeAccess::Busy;
    // Takes in every other errno, not just ENOENT for a path that does not exist.
    default:
        return NodeAccess::Missing;
    }
}

}  // namespace tandrel::v4l2_camera
