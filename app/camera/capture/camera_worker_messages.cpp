// The capture worker's configuration, its opened-device record and message item types.
#include "app/camera/capture/camera_worker_messages.h"

#include "app/camera/capture/capture_loop.h"
#include "app/model/json/json_number.h"

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace tandrel {
namespace {

// Carries the worker's settings across the thread boundary as a JSON map and back, prints them for
// people, and classifies the items of port messages. toMap() and fromMap() must keep the same
// keys, and an unset optional travels as null. Reading is strict about types but lenient about
// missing keys, which leave the defaults in place. The message helpers look at the stored type
// alone and convert nothing.
ordered_json optionalJson(const std::optional<int> &value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

QString flag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QString optionalText(const std::optional<int> &value)
{
    return value ? QString::number(*value) : u"null"_s;
}

// Reads one key with its type; a missing or null key leaves `out` at its default.
template <typename T> bool readKey(const ordered_json &map, const char *key, T &out, QString *error)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) {
        return true;
    }
    bool ok = false;
    // No conversion between types: the number 1 is not accepted as a flag, nor the text "30" as a
    // number.
    if constexpr (std::is_same_v<T, bool>) {
        ok = it->is_boolean();
        if (ok) {
            out = it->template get<bool>();
        }
    } else if constexpr (std::is_same_v<T, QString>) {
        ok = it->is_string();
        if (ok) {
            out = QString::fromStdString(it->template get<std::string>());
        }
    } else {
        // nlohmann stores 30.0 as a float, so it is refused where 30 is read.
        const auto n = it->is_number_integer() ? json_number::integerOf<int>(*it) : std::nullopt;
        ok = n.has_value();
        if (ok) {
            out = *n;
        }
    }
    if (!ok && error) {
        *error = u"CameraWorkerConfig: \"%1\" has the wrong type (%2)"_s.arg(
            QString::fromLatin1(key), QString::fromStdString(it->dump()));
    }
    return ok;
}

}  // namespace

// A key added here needs its readKey call in fromMap(), otherwise the value is silently lost on
// the way to the worker.
ordered_json CameraWorkerConfig::toMap() const
{
    ordered_json map = ordered_json::object();
    map["deviceIndex"] = optionalJson(deviceIndex);
    map["width"] = width;
    map["height"] = height;
    map["fps"] = fps;
    map["fourcc"] = fourcc.toStdString();
    map["portrait"] = portrait;
    map["mirror"] = mirror;
    map["rotation"] = rotation;
    map["focus"] = optionalJson(focus);
    map["exposure"] = optionalJson(exposure);
    map["probeIfMissing"] = probeIfMissing;
    return map;
}

std::optional<CameraWorkerConfig> CameraWorkerConfig::fromMap(const ordered_json &map, QString *error)
{
    if (!map.is_object()) {
        if (error) {
            *error = u"CameraWorkerConfig: the configuration is not a map"_s;
        }
        return std::nullopt;
    }
    CameraWorkerConfig config;
    int index = 0;
    int focus = 0;
    int exposure = 0;
    // readKey fills a plain int and cannot tell a missing key from 0, so presence is noted
    // separately. A focus of 0 is thus kept as 0, while a null focus stays unset. The contains()
    // test must come first, because indexing a const map needs an existing key.
    const bool hasIndex = map.contains("deviceIndex") && !map["deviceIndex"].is_null();
    const bool hasFocus = map.contains("focus") && !map["focus"].is_null();
    const bool hasExposure = map.contains("exposure") && !map["exposure"].is_null();
    // The chain stops at the first failure, so the error names the first bad key in this order:
    // with both "fps" and "mirror" wrong, it names "fps".
    const bool ok = readKey(map, "deviceIndex", index, error)
        && readKey(map, "probeIfMissing", config.probeIfMissing, error) && readKey(map, "width", config.width, error)
        && readKey(map, "height", config.height, error) && readKey(map, "fps", config.fps, error)
        && readKey(map, "fourcc", config.fourcc, error) && readKey(map, "portrait", config.portrait, error)
        && readKey(map, "mirror", config.mirror, error) && readKey(map, "rotation", config.rotation, error)
        && readKey(map, "focus", focus, error) && readKey(map, "exposure", exposure, error);
    if (!ok) {
        return std::nullopt;
    }
    if (hasIndex) {
        config.deviceIndex = index;
    }
    if (hasFocus) {
        config.focus = focus;
    }
    if (hasExposure) {
        config.exposure = exposure;
    }
    // Rotation is snapped on reading; copyWith() takes its rotation as given.
    config.rotation = capture_loop::snapTurn(config.rotation);
    return config;
}

CameraWorkerConfig CameraWorkerConfig::copyWith(const Changes &changes) const
{
    CameraWorkerConfig next = *this;
    if (changes.mirror) {
        next.mirror = *changes.mirror;
    }
    if (changes.rotation) {
        next.rotation = *changes.rotation;
    }
    // An empty change means "keep", so going back to unset needs the clear flag, and that flag
    // wins. With focus at 40, an empty change gives 40, a change to 55 gives 55, and clearFocus
    // gives unset even beside 55.
    next.focus = changes.clearFocus ? std::nullopt : (changes.focus ? changes.focus : focus);
    next.exposure = changes.clearExposure ? std::nullopt : (changes.exposure ? changes.exposure : exposure);
    return next;
}

QString CameraWorkerConfig::toString() const
{
    // Gives, for example, "CameraWorkerConfig(idx=0 (remembered) 640x480@30 MJPG portrait=false
    // mirror=true rotation=90 focus=null exposure=null)".
    return u"CameraWorkerConfig(idx="_s + optionalText(deviceIndex) + (probeIfMissing ? u" (remembered)"_s : QString())
        + u" %1x%2@%3 %4"_s.arg(width).arg(height).arg(fps).arg(fourcc) + u" portrait="_s + flag(portrait)
        + u" mirror="_s + flag(mirror) + u" rotation="_s + QString::number(rotation) + u" focus="_s
        + optionalText(focus) + u" exposure="_s + optionalText(exposure) + u")"_s;
}

QString CameraOpened::toString() const
{
    // The last three texts go in through one arg() call, so a percent sign inside one is not taken
    // for a placeholder. The rate is rounded to one decimal: 29.97 shows as 30.0.
    return u"idx=%1 %2x%3 @ %4 fps %5 %6"_s.arg(idx).arg(width).arg(height).arg(
        QString::number(fps, 'f', 1), fourcc, backend);
}

namespace camera_worker_messages {

bool isAbsent(const QVariant &item)
{
    // In Qt 6 an empty QString inside a variant is not null, so empty text counts as present.
    return !item.isValid() || item.isNull();
}

bool isInteger(const QVariant &item)
{
    // Compares the stored type because canConvert() would also accept text such as "5". Narrower
    // types such as short are refused.
    switch (item.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isNumber(const QVariant &item)
{
    return isInteger(item) || item.typeId() == QMetaType::Double;
}

bool isText(const QVariant &item)
{
    return item.typeId() == QMetaType::QString;
}

bool isFlag(const QVariant &item)
{
    return item.typeId() == QMetaType::Bool;
}

bool isBytes(const QVariant &item)
{
    return item.typeId() == QMetaType::QByteArray;
}

QString typeName(const QVariant &message)
{
    // An invalid variant has no type name to give, so it gets a fixed word for use in messages.
    if (!message.isValid()) {
        return u"Null"_s;
    }
    return QString::fromLatin1(message.metaType().name());
}

QVariant optionalInt(const std::optional<int> &value)
{
    // The unset case becomes an invalid variant, which isAbsent() recognises; a set value is
    // stored as Int and passes isInteger().
    return value ? QVariant(*value) : QVariant();
}

}  // namespace camera_worker_messages
}  // namespace tandrel
