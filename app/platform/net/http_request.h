// The program's HTTP GET and POST: header deadline, stall timer, whole-call deadline, bounded reading,
// and the charset rule for JSON bodies.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace tandrel::http_request {

// Zero means no limit of that kind.
struct Limits {
    // From the request to the last byte of the body.
    std::chrono::milliseconds whole {0};
    // From the request to the status line and headers.
    std::chrono::milliseconds headers {0};
    // The longest gap between two chunks of the body once the headers are in.
    std::chrono::milliseconds stall {0};
    // From the request to its last byte going out; when set, `headers` runs from then instead of
    // from the request.
    std::chrono::milliseconds sent {0};
    // From the status line and headers to the last byte of the body.
    std::chrono::milliseconds body {0};
};

using Headers = QList<std::pair<QByteArray, QByteArray>>;

enum class Failure {
    none,
    headersTimeout,  // not sent within Limits::sent, or no status line within Limits::headers
    stallTimeout,  // no body bytes for Limits::stall
    wholeTimeout,  // not done within Limits::whole, or the body not whole within Limits::body
    network,  // the connection failed, or ended without an answer
    cutOff,  // the body ended short of its declared length, or the connection dropped mid-body
    refused,  // the caller's onHeaders or sink refused the answer (a file it could not write)
};

// The answer as it came, whatever its status, or the reason there is none.
struct Reply {
    int status = 0;  // 0 until the status line arrived
    QByteArray body;  // the raw bytes, when no sink took them; emptied by a failure
    QByteArray contentType;  // the Content-Type header as sent
    Headers headers;  // every reply header, names in lower case, in the order sent
    qint64 declaredLength = -1;  // Content-Length, or -1 when not declared
    qint64 received = 0;  // body bytes read so far
    Failure failure = Failure::none;
    QString error;  // set with `failure`: what ran out or broke, naming the host

    bool failed() const { return failure != Failure::none; }
    // The charset parameter of the Content-Type, lower-cased; empty when none is declared.
    QByteArray charset() const;
    // The value of a reply header (name in lower case); none when the reply did not carry it.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

struct Options {
    Limits limits = {};
    // A status other than 200 answers at once without reading the body.
    bool skipNon200Body = false;
    // Told once when the status line and headers are in and the body is going to be read; a
    // non-empty text refuses the answer with that text.
    std::function<QString(const Reply &)> onHeaders = {};
    // Takes each body chunk instead of `Reply::body`; a non-empty text refuses the answer.
    std::function<QString(QByteArrayView chunk, const Reply &)> sink = {};
    // Sends "Connection: close", so the connection ends with this exchange instead of being kept for
    // the next request to the host.
    bool closeConnection = false;
};

// Sends a GET for `url` with exactly `headers` (plus what Qt always adds) and completes with the
// reply, from the event loop, once it is whole or has failed. A non-200 status is an answer, not a
// failure. The reply object is read with a bounded buffer and Qt's own inactivity timer is off: the
// limits above are ours, on precise timers, so a deadline never fires before its time. Never throws.
QFuture<Reply> get(QNetworkAccessManager *client, const QUrl &url, const Headers &headers, Options options);

// As `get`, a POST of `body` (sent with Content-Length; its Content-Type is whatever `headers` says).
// The limits run from the start of the upload, so a whole-call deadline also bounds a slow upload.
QFuture<Reply> post(
    QNetworkAccessManager *client, const QUrl &url, const Headers &headers, const QByteArray &body, Options options);

// As `get`, a DELETE of `url`.
QFuture<Reply> del(QNetworkAccessManager *client, const QUrl &url, const Headers &headers, Options options);

// The charset rule of JSON bodies: no charset, or UTF-8, leaves the bytes as they are; another
// charset the system knows is decoded and the text given back as UTF-8; a charset it does not know
// answers none (the body is refused, never guessed at).
std::optional<QByteArray> jsonUtf8(const QByteArray &body, QByteArrayView charset);
// The same rule, giving text.
std::optional<QString> jsonText(const QByteArray &body, QByteArrayView charset);
// The refusal text of that rule: "unknown charset <name>".
QString unknownCharset(QByteArrayView charset);

}  // namespace tandrel::http_request
