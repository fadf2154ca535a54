// A stand-in for an outside site on 127.0.0.1: one HTML page answered for every path, the paths asked
// for kept, for the tests of the pages the program hands files and lists to.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tandrel::test {

class StandInSite {
public:
    explicit StandInSite(QByteArray html)
        : _html(std::move(html))
    {
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost));
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = _server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may come in pieces: it is answered once its head is whole.
                    const QByteArray request = s->property("head").toByteArray() + s->readAll();
                    s->setProperty("head", request);
                    if (!request.contains("\r\n\r\n"))
                        return;
                    paths << QString::fromLatin1(request).section(QLatin1Char(' '), 1, 1);
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                        + QByteArray::number(_html.size()) + "\r\n\r\n" + _html);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // "http://127.0.0.1:<port>", no trailing "/".
    QString site() const { return QStringLiteral("http://127.0.0.1:") + QString::number(_server.serverPort()); }
    QStringList paths;

private:
    QByteArray _html;
    QTcpServer _server;
};

}  // namespace tandrel::test
