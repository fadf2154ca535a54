// Small readers of manifest entries and artifact bodies shared by the card-data updates' files.
#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace tandrel::updates_json {

inline QString q(const std::string &s) { return QString::fromStdString(s); }

// A number read as a whole number (fractions dropped); 0 for anything else.
inline qint64 wholeNumber(const nlohmann::ordered_json &v)
{
    if (!v.is_number()) {
        return 0;
    }
    if (v.is_number_unsigned()) {
        return static_cast<qint64>(v.get<quint64>());
    }
    if (v.is_number_integer()) {
        return v.get<qint64>();
    }
    const double d = v.get<double>();
    return std::isfinite(d) && std::fabs(d) < 9.0e18 ? static_cast<qint64>(std::trunc(d)) : 0;
}

inline qint64 wholeMember(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object()) {
        return 0;
    }
    const auto it = object.find(key);
    return it == object.end() ? 0 : wholeNumber(*it);
}

inline bool isNonEmptyObject(const nlohmann::ordered_json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_object() && !it->empty();
}

inline bool isObjectMember(const nlohmann::ordered_json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_object();
}

inline QStringList keysOf(const nlohmann::ordered_json &object)
{
    QStringList keys;
    if (object.is_object()) {
        keys.reserve(qsizetype(object.size()));
        for (const auto &item : object.items()) {
            keys.append(q(item.key()));
        }
    }
    return keys;
}

}  // namespace tandrel::updates_json
