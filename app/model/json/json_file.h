// Reading and writing JSON files: decoded off the UI thread, member order kept, integers kept apart
// from fractions (nlohmann::ordered_json).
#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tandrel {

// A decoded document, or the reason there is none.
struct JsonRead {
    std::optional<nlohmann::ordered_json> value;
    QString error;

    explicit operator bool() const { return value.has_value(); }
};

// Decodes UTF-8 JSON text. Invalid UTF-8, bad or truncated JSON give no value and the parser's reason.
JsonRead decodeJsonShared(const QByteArray &text);

// Reads and decodes a whole file on a background worker ("json-read"); only the path crosses to it.
// A missing or unreadable file, bad UTF-8 or bad JSON give no value and a reason.
QCoro::Task<JsonRead> readJsonFile(QString path);

// Encodes `value` (compact when indent < 0) and writes it through the atomic write.
bool writeJsonFile(const QString &path, const nlohmann::ordered_json &value, int indent = -1, QString *error = nullptr);

}  // namespace tandrel
