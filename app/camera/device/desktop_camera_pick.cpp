// The camera list, labels and the camera preference files.
#include "app/camera/device/desktop_camera_pick.h"

#include "app/camera/capture/capture_loop.h"
#include "app/model/json/json_number.h"
#include "app/platform/desktop/v4l2_camera.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantList>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Lists the cameras through a channel, and keeps the chosen camera, rotation and mirror switch in
// small text files under carddata. listCameras turns the channel's loosely typed reply into
// CameraDevice records and stores them in one process-wide list, from which cameraLabelFor takes
// its names; until a listing succeeds, labels are just numbered. Nothing guards that list, so its
// users have to share a thread. A stored choice goes through CameraPref::decode and then
// resolveCameraIndex, which matches it to a fresh list.
std::vector<CameraDevice> &known()
{
    static std::vector<CameraDevice> list;
    return list;
}

class V4l2CamerasChannel final : public CamerasChannel {
public:
    // A coroutine keeps its by-value parameters in its own frame, so the text outlives the
    // suspension below; a reference could dangle.
    QCoro::Task<ChannelReply> invoke(QString method) override
    {
        if (method != u"list"_s) {
            co_return ChannelReply {false, {}, u"no such method: "_s + method};
        }
        // sysfs and the device nodes are read off the user-interface thread.
        auto future = QtConcurrent::run([] {
            QVariantList out;
            for (const v4l2_camera::VideoDevice &d : v4l2_camera::listVideoDevices()) {
                out.append(QVariantMap {{u"index"_s, d.index}, {u"name"_s, d.name}, {u"path"_s, d.path}});
            }
            return out;
        });
        // The coroutine is suspended here, so the calling thread is free while the worker reads
        // the devices.
        const QVariantList list = co_await future;
        co_return ChannelReply {true, list, {}};
    }
};

bool isIntegerVariant(const QVariant &v)
{
    // Goes by the stored type, because QVariant's own conversion would also accept text such as
    // "3" or a fraction.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return true;
    default:
        return false;
    }
}

// Nothing for absent, the text for text, none for any other type.
std::optional<std::optional<QString>> textOrAbsent(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || it->isNull()) {
        // The outer optional is set and the inner one empty, so a caller that tests the outer one
        // sees only a wrong type, not a missing key.
        return std::optional<QString> {};
    }
    if (it->typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return std::optional<QString> {it->toString()};
}

std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    // A missing file and an unreadable one give the same answer, none.
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

void writeText(const QString &dataDir, const QString &name, const QByteArray &bytes)
{
    const QString folder = dataDir + u"/carddata"_s;
    if (QDir().mkpath(folder)) {
        atomic_write::writeFile(folder + u"/"_s + name, bytes);
    }
}

}  // namespace

CamerasChannel &CamerasChannel::system()
{
    // Built on first use and then shared by all callers for the life of the program.
    static V4l2CamerasChannel channel;
    return channel;
}

QString CameraPref::encode() const
{
    // ordered_json writes the keys in the order they are added; the plain json type would sort
    // them.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["name"] = name ? nlohmann::ordered_json(name->toStdString()) : nlohmann::ordered_json(nullptr);
    j["path"] = path.toStdString();
    j["index"] = index ? nlohmann::ordered_json(*index) : nlohmann::ordered_json(nullptr);
    return QString::fromStdString(j.dump());
}

std::optional<CameraPref> CameraPref::decode(const QString &text)
{
    const QString t = text.trimmed();
    // Tried before the JSON because a bare 3 is valid JSON too, but not an object, and would be
    // refused below.
    if (const std::optional<qint64> bare = desktop_camera_pick::parseIntegerLiteral(t)) {
        // Checked before the cast to int, which would turn 4294967296 into 0.
        if (*bare < 0 || *bare > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return CameraPref {std::nullopt, QString(), int(*bare)};
    }
    // The last argument turns exceptions off; text that does not parse comes back as a discarded
    // value.
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(t.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    CameraPref pref;
    // A field of the wrong type is left at its default and does not spoil the rest:
    // {"name":5,"path":null,"index":1.5} still decodes, to a preference with nothing set.
    if (const auto it = j.find("name"); it != j.end() && it->is_string()) {
        pref.name = QString::fromStdString(it->get<std::string>());
    }
    if (const auto it = j.find("path"); it != j.end() && it->is_string()) {
        pref.path = QString::fromStdString(it->get<std::string>());
    }
    if (const auto it = j.find("index"); it != j.end() && it->is_number_integer()) {
        if (const auto value = json_number::integerOf<int>(*it); value && *value >= 0) {
            pref.index = *value;
        }
    }
    return pref;
}

namespace desktop_camera_pick {

QCoro::Task<std::vector<CameraDevice>> listCameras(CamerasChannel *channel)
{
    CamerasChannel &ch = channel ? *channel : CamerasChannel::system();
    auto call = ch.invoke(u"list"_s);
    const ChannelReply reply = co_await call;
    // This and the other early returns leave before known() is assigned, so the last good listing
    // survives a failure.
    if (!reply.ok) {
        co_return {};
    }
    std::vector<CameraDevice> out;
    // A null value passes as a success with no cameras, so it does empty the known list.
    if (!reply.value.isNull()) {
        if (reply.value.typeId() != QMetaType::QVariantList) {
            co_return {};
        }
        const QVariantList entries = reply.value.toList();
        for (const QVariant &entry : entries) {
            // An entry that is no map, or has no integer index, is skipped on its own; a name or
            // path of the wrong type further down rejects the whole reply.
            if (entry.typeId() != QMetaType::QVariantMap) {
                continue;
            }
            const QVariantMap map = entry.toMap();
            const QVariant index = map.value(u"index"_s);
            if (!isIntegerVariant(index)) {
                continue;
            }
            const auto name = textOrAbsent(map, u"name"_s);
            const auto path = textOrAbsent(map, u"path"_s);
            if (!name || !path) {
                co_return {};
            }
            CameraDevice device;
            device.index = index.toInt();
            device.name = name->value_or(QString()).trimmed();
            if (device.name.isEmpty()) {
                device.name = u"Camera %1"_s.arg(device.index + 1);
            }
            device.path = path->value_or(QString());
            out.push_back(device);
        }
    }
    known() = out;
    co_return out;
}

const std::vector<CameraDevice> &knownCameras()
{
    return known();
}

QString cameraLabelFor(int index, std::optional<int> max)
{
    QString text = u"Camera %1"_s.arg(index + 1);
    for (const CameraDevice &d : known()) {
        if (d.index == index) {
            text = d.name;
            break;
        }
    }
    if (max && *max >= 1 && text.size() > *max) {
        // One place is kept for the ellipsis: with a limit of 13, "Camera with a blank here" is
        // first cut to 12 characters, and the loop then takes the trailing blank, leaving "Camera
        // with…".
        QString cut = text.left(*max - 1);
        while (!cut.isEmpty() && cut.back().isSpace()) {
            cut.chop(1);
        }
        return cut + u"…"_s;
    }
    return text;
}

std::optional<qint64> parseIntegerLiteral(const QString &text)
{
    // Group 1 is the sign, group 2 the hex digits, group 3 the decimal ones. The sign stays out of
    // the conversion, so -0x10 reads 10 in base 16 and is negated to -16.
    static const QRegularExpression pattern(u"^([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))$"_s);
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 magnitude
        = m.capturedLength(2) ? m.captured(2).toLongLong(&ok, 16) : m.captured(3).toLongLong(&ok, 10);
    // Too many digits for 64 bits give none. That includes the lowest qint64, whose magnitude
    // alone is already one too large.
    if (!ok) {
        return std::nullopt;
    }
    return m.captured(1) == u"-"_s ? -magnitude : magnitude;
}

bool cameraDoorSet(const QProcessEnvironment &env)
{
    return env.contains(u"TANDREL_CAMERA"_s) && parseIntegerLiteral(env.value(u"TANDREL_CAMERA"_s)).has_value();
}

QString cameraPrefFile(const QString &dataDir)
{
    return dataDir + u"/carddata/cam_device.txt"_s;
}

// No step in here suspends, so the file is read on the calling thread; the same holds for the
// other preference coroutines.
QCoro::Task<std::optional<CameraPref>> readCameraPref(QString dataDir)
{
    const std::optional<QString> text = readText(cameraPrefFile(dataDir));
    co_return text ? CameraPref::decode(*text) : std::nullopt;
}

QCoro::Task<void> writeCameraPref(QString dataDir, std::optional<CameraPref> pref)
{
    if (!pref) {
        QFile::remove(cameraPrefFile(dataDir));
        co_return;
    }
    writeText(dataDir, u"cam_device.txt"_s, pref->encode().toUtf8());
}

std::optional<int> resolveCameraIndex(const std::optional<CameraPref> &pref, const std::vector<CameraDevice> &devices)
{
    if (!pref) {
        return std::nullopt;
    }
    // With no list to compare against, the stored index is taken as it is.
    if (devices.empty()) {
        return pref->index;
    }
    // The path goes first, as it can tell two cameras of one name apart. An empty one must be
    // skipped, or it would match the first device that has no path.
    if (!pref->path.isEmpty()) {
        for (const CameraDevice &d : devices) {
            if (d.path.compare(pref->path, Qt::CaseInsensitive) == 0) {
                return d.index;
            }
        }
    }
    // The old form holds just a number, which counts only if a listed camera has it.
    if (!pref->name) {
        for (const CameraDevice &d : devices) {
            if (pref->index && d.index == *pref->index) {
                return d.index;
            }
        }
        return std::nullopt;
    }
    std::vector<const CameraDevice *> named;
    for (const CameraDevice &d : devices) {
        if (d.name.compare(*pref->name, Qt::CaseInsensitive) == 0) {
            named.push_back(&d);
        }
    }
    // The stored index is not used as a fallback here, since that number may now belong to a
    // different camera.
    if (named.empty()) {
        return std::nullopt;
    }
    // Among cameras of one name the stored index decides, else the first listed wins: with twins
    // at 0 and 2, a stored 2 gives 2 and a stored 9 gives 0.
    for (const CameraDevice *d : named) {
        if (pref->index && d->index == *pref->index) {
            return d->index;
        }
    }
    return named.front()->index;
}

QCoro::Task<std::optional<int>> readRotationPref(QString dataDir)
{
    const std::optional<QString> text = readText(dataDir + u"/carddata/cam_rotation.txt"_s);
    if (!text) {
        co_return std::nullopt;
    }
    const std::optional<qint64> v = parseIntegerLiteral(*text);
    // Checked before the cast, so that a huge number is refused and not wrapped into some other
    // angle.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
        co_return std::nullopt;
    }
    // Snapped on reading as well as on writing, so a file edited by hand also gives a usable
    // angle: -90 becomes 270.
    co_return capture_loop::snapTurn(int(*v));
}

QCoro::Task<void> writeRotationPref(QString dataDir, int degrees)
{
    writeText(dataDir, u"cam_rotation.txt"_s, QByteArray::number(capture_loop::snapTurn(degrees)));
    co_return;
}

QCoro::Task<std::optional<bool>> readMirrorPref(QString dataDir)
{
    const std::optional<QString> text = readText(dataDir + u"/carddata/cam_mirror.txt"_s);
    if (!text) {
        co_return std::nullopt;
    }
    const QString t = text->trimmed();
    if (t == u"1"_s) {
        co_return true;
    }
    if (t == u"0"_s) {
        co_return false;
    }
    // Other text is none and not false, so the caller can tell an unusable file from a switch that
    // is off.
    co_return std::nullopt;
}

QCoro::Task<void> writeMirrorPref(QString dataDir, bool mirror)
{
    writeText(dataDir, u"cam_mirror.txt"_s, mirror ? "1" : "0");
    co_return;
}

}  // namespace desktop_camera_pick
}  // namespace tandrel
