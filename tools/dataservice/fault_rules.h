// Per-path fault rules of the stand-in data service: which answer to give and how to break its delivery.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tandrel::dataservice {

struct FaultRule {
    QString path;  // decoded request path, e.g. "/packs/a.json"
    bool prefix = false;  // match every path starting with `path`
    QByteArray method;  // only this method; empty for any

    std::optional<int> status;  // answer this status and `body` instead of the file or the default reply
    QByteArray body;
    QByteArray contentType;  // empty: a type fitting `body`
    QList<QPair<QByteArray, QByteArray>> headers;  // extra response headers

    int delayMs = 0;  // wait before sending anything
    int stallMs = 0;  // after the head, wait this long before the body; -1 holds it forever
    bool noContentLength = false;  // leave Content-Length out; the body ends when the connection closes
    qint64 cutBodyAt = -1;  // declare the full length but send only this many body bytes, then close

    int remaining = -1;  // how many more requests this rule applies to; -1 for all of them
    int applied = 0;

    nlohmann::ordered_json source;  // the rule as given, for the control route's listing

    bool matches(const QByteArray &requestMethod, const QString &requestPath) const;
    // The rule as given, with "remaining" and "applied" added.
    nlohmann::ordered_json toJson() const;
};

// Parses a fault document: {"faults": [rule, ...]} or a bare array of rules. Unknown keys, wrong
// types and out-of-range values are errors, so a typo in a test fails loudly instead of being ignored.
std::optional<QList<FaultRule>> parseFaults(const nlohmann::ordered_json &document, QString *error);
std::optional<QList<FaultRule>> parseFaults(const QByteArray &text, QString *error);

}  // namespace tandrel::dataservice
