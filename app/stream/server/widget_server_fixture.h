// For the overlay server's tests and benchmark: a server on a free loopback port, a raw HTTP client that
// sends exactly the headers a test names, and a socket client that keeps every message it receives.
#pragma once

#include "app/stream/server/widget_server.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace tandrel::test {

struct OverlayAnswer {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::optional<QByteArray> header(QByteArrayView name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return std::nullopt;
    }
    QString text() const { return QString::fromUtf8(body); }
};

// Splits a whole answer (the connection closed after it) into status, headers and body.
inline OverlayAnswer overlayAnswerOf(const QByteArray &raw)
{
    OverlayAnswer out;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return out;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QList<QByteArray> first = lines.first().split(' ');
    out.status = first.size() > 1 ? first[1].toInt() : 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            out.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    out.body = raw.mid(end + 4);
    return out;
}

// One request with exactly these headers (a Host naming the server unless `headers` has one), the
// answer once the server closes the connection.
inline OverlayAnswer overlayFetch(quint16 port, const QByteArray &method, const QByteArray &target,
    QList<std::pair<QByteArray, QByteArray>> headers = {}, const QByteArray &body = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    bool hasHost = false;
    for (const auto &h : headers)
        hasHost = hasHost || h.first.compare("host", Qt::CaseInsensitive) == 0;
    QByteArray request = method + " /" + target + " HTTP/1.1\r\n";
    if (!hasHost)
        request += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    for (const auto &[key, value] : headers)
        request += key + ": " + value + "\r\n";
    if (!body.isEmpty() || method == "POST")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);
    QByteArray raw;
    (void)QTest::qWaitFor(
        [&] {
            raw += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    raw += socket.readAll();
    return overlayAnswerOf(raw);
}

// A guarded write as our own pages send it.
inline OverlayAnswer overlayPost(quint16 port, const QByteArray &target, const QByteArray &body = {})
{
    return overlayFetch(port, "POST", target, {{"x-tandrel-stage", "1"}}, body);
}

// A socket client that keeps what arrives.
class OverlaySocket {
public:
    explicit OverlaySocket(quint16 port, const QString &path, const QString &origin = {})
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &m) { messages << m; });
        QNetworkRequest request(
            QUrl(QStringLiteral("ws://127.0.0.1:") + QString::number(port) + QStringLiteral("/") + path));
        if (!origin.isEmpty())
            request.setRawHeader("Origin", origin.toUtf8());
        socket.open(request);
    }
    bool waitOpen()
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000);
    }
    bool waitFor(qsizetype count)
    {
        return QTest::qWaitFor([&] { return messages.size() >= count; }, 10000);
    }
    nlohmann::ordered_json json(qsizetype i) const
    {
        return nlohmann::ordered_json::parse(messages.at(i).toStdString());
    }
    // Pings the server and waits for its answer. The server answers a ping after what it has sent
    // before, and the socket hands on what arrives in order: every message the server sent until now is
    // in `messages` then (for a check that nothing more came).
    bool drained()
    {
        bool answered = false;
        QObject context;
        QObject::connect(&socket, &QWebSocket::pong, &context, [&answered] { answered = true; });
        socket.ping();
        return QTest::qWaitFor([&answered] { return answered; }, 10000);
    }

    QWebSocket socket;
    QStringList messages;
};

}  // namespace tandrel::test
