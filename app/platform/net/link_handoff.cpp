// Links handed from a second start of the program to the one already running: a local socket of the
// user's own, one link a line.
#include "app/platform/net/link_handoff.h"

#include "app/platform/files/data_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// A link is a short line; anything longer is not one of ours.
constexpr qsizetype kMaxLine = 4096;

}  // namespace

QString LinkHandOff::serverName()
{
    QString name = u"tandrel-links-"_s + QString::number(::getuid());
    if (const std::optional<QString> folder = data_folder::path()) {
        const QFileInfo info(*folder);
        const QString canonical
            = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
        name += u'-'
            + QString::fromLatin1(
                QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
    }
    return name;
}

bool LinkHandOff::handToRunning(const QStringList &links, const QString &name, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    for (const QString &link : links) {
        QByteArray line = link.toUtf8();
        line.replace('\n', ' ');
        socket.write(line + '\n');
    }
    const bool sent = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(timeoutMs);
    }
    return sent;
}

LinkHandOff::LinkHandOff(QObject *parent)
    : QObject(parent)
{
}
LinkHandOff::~LinkHandOff() = default;

bool LinkHandOff::listen(std::function<void(const QString &)> onLink, const QString &name)
{
    // The lock says whose socket it is: a live holder keeps it; one left by a killed program is stale
    // and taken over, with the socket file it left.
    _lock = std::make_unique<QLockFile>(QDir::tempPath() + u'/' + name + u".lock"_s);
    _lock->setStaleLockTime(0);
    if (!_lock->tryLock(0)) {
        _lock.reset();
        return false;
    }
    _onLink = std::move(onLink);
    _server = new QLocalServer(this);
    // Only this user may connect.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    if (!_server->listen(name)) {
        return false;
    }
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine(kMaxLine).trimmed();
                    if (!line.isEmpty() && _onLink) {
                        _onLink(QString::fromUtf8(line));
                    }
                }
                if (socket->bytesAvailable() > kMaxLine) {
                    socket->abort();
                }
            });
        }
    });
    return true;
}

}  // namespace tandrel
