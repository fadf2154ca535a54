// One GET with the deadlines the data-service and card-service callers need, the whole body in memory.
#pragma once

#include "app/platform/net/http_request.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace tandrel::http_get {

// Zero means no limit of that kind.
using Limits = http_request::Limits;
using Headers = http_request::Headers;

// The answer as it came, whatever its status, or the reason there is none.
struct Answer {
    int status = 0;  // 0 when no answer arrived
    QByteArray body;  // the raw bytes; empty when `skipNon200Body` left a non-200 body unread
    QByteArray contentType;  // the Content-Type header as sent
    QString error;  // set when the request failed (connection, time-out, cut-off body)

    bool failed() const { return !error.isEmpty(); }
    // The charset parameter of the Content-Type, lower-cased; empty when none is declared.
    QByteArray charset() const;
};

// Sends a GET for `url` with exactly `headers` (plus what Qt always adds). A time-out is a failure
// whose text says which limit ran out. With `skipNon200Body`, a status other than 200 answers at
// once without reading the body. Never throws.
QCoro::Task<Answer> get(
    QNetworkAccessManager *client, QUrl url, Headers headers, Limits limits, bool skipNon200Body = false);

// As `get`, for a JSON body: a 200 body comes back as UTF-8 by the charset rule of http_request
// (none declared is UTF-8), and a charset the system does not know fails with "unknown charset <name>".
QCoro::Task<Answer> getJson(
    QNetworkAccessManager *client, QUrl url, Headers headers, Limits limits, bool skipNon200Body = false);

}  // namespace tandrel::http_get
