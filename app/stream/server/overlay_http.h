// The loopback server's HTTP/1.1 layer: one request read from a socket's bytes, one answer written back.
// Small on purpose: the overlay pages and OBS send plain requests with a Content-Length body, and every
// answer closes its connection.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tandrel {

struct OverlayRequest {
    QByteArray method;
    // The path without its leading "/" and without the query; percent escapes are left as they came.
    QString path;
    QByteArray query;
    // Names as sent; looked up without regard to case.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (any case); none when absent.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // The body as text: UTF-8 unless the content type names Latin-1.
    QString bodyText() const;
};

struct OverlayResponse {
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The plain-text form every short status word and refusal takes.
    static OverlayResponse text(int status, const QString &body);
    OverlayResponse &with(QByteArray name, QByteArray value);
    std::optional<QByteArray> header(QByteArrayView name) const;
    // Status line, headers, content-length, connection: close, then the body.
    QByteArray serialized() const;
};

namespace overlay_http {

inline constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
inline constexpr qsizetype kMaxBodyBytes = 8 * 1024 * 1024;

// The head of a request once the blank line after its headers has arrived.
struct Head {
    OverlayRequest request;
    // Bytes of the request line and headers, the blank line included.
    qsizetype headBytes = 0;
    // What the Content-Length header announces; 0 without one.
    qsizetype bodyBytes = 0;
};

// The outcome of looking at the bytes received so far.
struct Parse {
    enum class Kind { needMore, ready, refused } kind = Kind::needMore;
    Head head;
    // For a refused request: the answer to send before closing.
    OverlayResponse refusal;
};

// Reads the head from the first bytes of a connection. Refuses a head past 64 KiB (431), a malformed
// request line or header (400), a chunked body (411) and a body past 8 MiB (413).
Parse parseHead(const QByteArray &bytes);

// The reason phrase of a status code.
QByteArray reasonOf(int status);

}  // namespace overlay_http

}  // namespace tandrel
