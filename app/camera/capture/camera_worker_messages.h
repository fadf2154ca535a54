// The capture worker's start configuration, the record of an opened device and the message items.
#pragma once

#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>

namespace tandrel {

// What the worker is asked to open and how it treats pictures. Its map form (nlohmann ordered
// JSON, absent values as null) is what crosses to the worker at start.
struct CameraWorkerConfig {
    std::optional<int> deviceIndex;  // absent: probe indexes 0 to 3 and pick one
    bool probeIfMissing = false;  // a given index that does not open is probed for instead
    int width = 1920;
    int height = 1080;
    int fps = 30;  // carried along; never asked of the device
    QString fourcc = QStringLiteral("MJPG");
    bool portrait = true;
    bool mirror = true;
    int rotation = 0;  // degrees clockwise
    std::optional<int> focus;  // 0..255; absent: autofocus
    std::optional<int> exposure;  // -13..0; absent: automatic exposure

    struct Changes {
        std::optional<bool> mirror = std::nullopt;
        std::optional<int> rotation = std::nullopt;  // taken as given; the caller snaps it
        std::optional<int> focus = std::nullopt;
        std::optional<int> exposure = std::nullopt;
        bool clearFocus = false;
        bool clearExposure = false;
    };

    // All eleven keys in the order deviceIndex, width, height, fps, fourcc, portrait, mirror,
    // rotation, focus, exposure, probeIfMissing.
    nlohmann::ordered_json toMap() const;
    // Missing or null keys take their defaults and the rotation is snapped; a value of another type
    // (or a map that is not an object) answers none with the reason in `error`.
    static std::optional<CameraWorkerConfig> fromMap(const nlohmann::ordered_json &map, QString *error = nullptr);
    CameraWorkerConfig copyWith(const Changes &changes) const;
    // "CameraWorkerConfig(idx=0 1920x1080@30 MJPG portrait=true mirror=true rotation=0 focus=null exposure=null)"
    QString toString() const;

    friend bool operator==(const CameraWorkerConfig &, const CameraWorkerConfig &) = default;
};

// What the worker reported when its device opened.
struct CameraOpened {
    int idx = 0;
    int width = 0;
    int height = 0;
    double fps = 0;  // 0 or less: unknown
    QString fourcc;
    QString backend;

    // "idx=0 1920x1080 @ 30.0 fps MJPG V4L2"
    QString toString() const;
    friend bool operator==(const CameraOpened &, const CameraOpened &) = default;
};

// Typing of message items: a message is a QVariantList whose first item is the verb.
namespace camera_worker_messages {

bool isAbsent(const QVariant &item);
bool isInteger(const QVariant &item);
bool isNumber(const QVariant &item);
bool isText(const QVariant &item);
bool isFlag(const QVariant &item);
bool isBytes(const QVariant &item);
// The type name logged for a message that is not a usable list.
QString typeName(const QVariant &message);

// An integer item, or an absent item as none.
QVariant optionalInt(const std::optional<int> &value);

}  // namespace camera_worker_messages
}  // namespace tandrel
