// Small readers of manifest entries and artifact bodies shared by the card-data updates' files.
#pragma once

#include <QString>
#include <QStringList>

#include "app/model/json/json_number.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace tandrel::updates_json {

inline QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// A number read as a whole number (fractions dropped); 0 for anything else.
inline qint64 wholeNumber(const nlohmann::ordered_json &v)
{
    return json_number::integerOf<qint64>(v, json_number::Fraction::truncate).value_or(0);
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
