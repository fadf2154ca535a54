// One GET with the deadlines the data-service and card-service callers need, the whole body in memory.
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <utility>

namespace tandrel::http_get {

// Zero means no limit of that kind.
struct Limits {
    // From the request to the last byte of the body.
    std::chrono::milliseconds whole{0};
    // From the request to the status line and headers.
    std::chrono::milliseconds headers{0};
    // The longest gap between two chunks of the body once the headers are in.
    std::chrono::milliseconds stall{0};
};

using Headers = QList<std::pair<QByteArray, QByteArray>>;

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
QCoro::Task<Answer> get(QNetworkAccessManager *client, QUrl url, Headers headers, Limits limits,
                        bool skipNon200Body = false);

}  // namespace tandrel::http_get
