// HTTP/1.1 request parsing and response framing for the stand-in data service.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace tandrel::dataservice {

// Largest request head (request line and headers) and body the service accepts.
inline constexpr qsizetype kMaxHeadBytes = 64 * 1024;
inline constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;

struct Request {
    QByteArray method;  // as sent, e.g. "GET"
    QByteArray target;  // raw request target, e.g. "/a%20b.json?x=1"
    QString path;  // percent-decoded path of the target, without the query
    QByteArray query;  // raw query after '?', empty when there is none
    QByteArray version;  // "HTTP/1.1" or "HTTP/1.0"
    // Header names lower-cased, in the order sent; repeated names stay separate entries.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of a header (name lower-case); repeated headers joined with ", ".
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// Reads one request from a byte stream that arrives in arbitrary chunks. It never holds more than the head limit
// plus the declared body, so a client sending garbage or an endless head cannot grow it unbounded.
class RequestParser {
public:
    enum class State { NeedMore, Complete, Failed };

    // Appends bytes and advances. After Complete or Failed further input is ignored.
    State feed(const QByteArray &bytes);
    State state() const { return _state; }

    // After Complete: the request. After Failed: the status to answer (400, 413, 431, 501, 505).
    const Request &request() const { return _request; }
    int errorStatus() const { return _errorStatus; }
    QByteArray errorMessage() const { return _errorMessage; }

    // True once a head asking "Expect: 100-continue" was read and its body is still to come.
    bool wantsContinue() const { return _wantsContinue; }

private:
    State fail(int status, QByteArray message);
    State parseHead(const QByteArray &head);

    State _state = State::NeedMore;
    QByteArray _buffer;
    Request _request;
    qint64 _bodyLength = -1;  // -1 while the head is still being read
    bool _wantsContinue = false;
    int _errorStatus = 0;
    QByteArray _errorMessage;
};

// Standard reason phrase of a status, or "Status" for codes without one.
QByteArray reasonPhrase(int status);

// Content type guessed from a file name's extension; application/octet-stream when unknown.
QByteArray contentTypeFor(const QString &fileName);

// Whether a response with this status carries no body by definition (1xx, 204, 304).
bool statusHasNoBody(int status);

// The status line and headers of a response, ending with the empty line. Content-Length is
// written when contentLength >= 0 and left out otherwise; Connection: close is always sent.
QByteArray responseHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers, qint64 contentLength);

}  // namespace tandrel::dataservice
