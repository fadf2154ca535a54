// A page's socket on the overlay server once its upgrade is answered: text frames made once and written
// to every page as the same bytes, the page's own frames read and dropped (a ping answered, a close
// returned), and a cap on what may wait unsent for a page that stops reading.
#pragma once

#include "app/stream/overlay_http.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace tandrel {

namespace page_socket {

// Bytes a page may leave unread beyond what the system's socket buffers hold before its socket is
// closed: several of the largest stage messages (a full 200-spot break runs to a few hundred KB).
inline constexpr qint64 kMaxPendingBytes = 8 * 1024 * 1024;

// The answer to a socket upgrade: the 101 switch with its accept key; none when the request is not a
// usable upgrade (not a GET, no "websocket" upgrade, no key, a version other than 13).
std::optional<QByteArray> upgradeAnswer(const OverlayRequest &request);
// Sec-WebSocket-Accept of a key: base64 of the SHA-1 of the key and the protocol's fixed GUID.
QByteArray acceptKey(const QByteArray &key);
// One unmasked, final text frame holding `utf8`.
QByteArray textFrame(const QByteArray &utf8);

}  // namespace page_socket

// Owns its TCP socket. UI thread only.
class PageSocket final : public QObject {
public:
    // Takes `socket` over (the upgrade's head already read from it) and reads the frames that follow.
    PageSocket(QTcpSocket *socket, QObject *parent, qint64 maxPendingBytes = page_socket::kMaxPendingBytes);
    ~PageSocket() override;
    Q_DISABLE_COPY_MOVE(PageSocket)

    // Runs once, when the page closed, the connection failed, or the page fell too far behind.
    std::function<void(PageSocket *)> onGone;

    // Writes one frame of page_socket::textFrame, or several in a row, and hands them to the system.
    // False, and the socket closed, when the page is gone or, with bytes already waiting, the frames
    // would leave more than the cap waiting; the page reconnects and is greeted afresh.
    bool send(const QByteArray &frames);
    // A close frame ("going away"), then the connection ends once it is written.
    void close();
    bool open() const;
    // What waits in this process for the system to take.
    qint64 pendingBytes() const;
    // Set when the page fell too far behind and was closed for it.
    bool overrun() const { return _overrun; }

private:
    void _read();
    void _control(quint8 opcode, const QByteArray &payload);
    void _fail(quint16 code);
    void _gone();

    QPointer<QTcpSocket> _socket;
    qint64 _maxPending;
    QByteArray _in;
    // Payload bytes of a data frame still to drop.
    quint64 _skip = 0;
    bool _closing = false;
    bool _overrun = false;
    bool _told = false;
};

}  // namespace tandrel
