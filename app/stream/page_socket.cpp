// The pages' socket protocol on our side: the upgrade's answer, frames written once for every page, and
// the page's frames read without keeping what it sends.
#include "app/stream/page_socket.h"

#include <QCryptographicHash>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace tandrel {

namespace {

constexpr quint8 kText = 0x1;
constexpr quint8 kClose = 0x8;
constexpr quint8 kPing = 0x9;
constexpr quint8 kPong = 0xA;
constexpr quint16 kGoingAway = 1001;
constexpr quint16 kProtocolError = 1002;

QByteArray frameHead(quint8 opcode, quint64 length)
{
    QByteArray head;
    head.append(char(0x80 | opcode));
    if (length < 126) {
        head.append(char(length));
    } else if (length <= 0xFFFF) {
        head.append(char(126));
        head.append(char(length >> 8));
        head.append(char(length & 0xFF));
    } else {
        head.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            head.append(char((length >> shift) & 0xFF));
    }
    return head;
}

QByteArray closeFrame(quint16 code)
{
    QByteArray frame = frameHead(kClose, 2);
    frame.append(char(code >> 8));
    frame.append(char(code & 0xFF));
    return frame;
}

// A header's comma-separated tokens hold `token`, in any case.
bool hasToken(const std::optional<QByteArray> &value, QByteArrayView token)
{
    if (!value)
        return false;
    for (const QByteArray &part : value->split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}  // namespace

namespace page_socket {

QByteArray acceptKey(const QByteArray &key)
{
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

std::optional<QByteArray> upgradeAnswer(const OverlayRequest &request)
{
    if (request.method != "GET" || !hasToken(request.header("upgrade"), "websocket")
        || !hasToken(request.header("connection"), "upgrade"))
        return std::nullopt;
    if (request.header("sec-websocket-version").value_or(QByteArray()).trimmed() != "13")
        return std::nullopt;
    const QByteArray key = request.header("sec-websocket-key").value_or(QByteArray()).trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 16)
        return std::nullopt;
    return QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: ")
           + acceptKey(key) + "\r\n\r\n";
}

QByteArray textFrame(const QByteArray &utf8) { return frameHead(kText, quint64(utf8.size())) + utf8; }

}  // namespace page_socket

PageSocket::PageSocket(QTcpSocket *socket, QObject *parent, qint64 maxPendingBytes)
    : QObject(parent), _socket(socket), _maxPending(maxPendingBytes)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &PageSocket::_read);
    connect(socket, &QTcpSocket::disconnected, this, &PageSocket::_gone);
    connect(socket, &QTcpSocket::errorOccurred, this, &PageSocket::_gone);
    if (socket->bytesAvailable() > 0)
        _read();
}

PageSocket::~PageSocket()
{
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
    }
}

bool PageSocket::open() const { return _socket && _socket->state() == QAbstractSocket::ConnectedState && !_closing; }

qint64 PageSocket::pendingBytes() const { return _socket ? _socket->bytesToWrite() : 0; }

bool PageSocket::send(const QByteArray &frame)
{
    if (!open())
        return false;
    // Only what already waits counts against the page: one message larger than the cap still goes
    // to a page that keeps up.
    const qint64 waiting = _socket->bytesToWrite();
    if (waiting > 0 && waiting + frame.size() > _maxPending) {
        // What waits is dropped with the connection: a page that reads again reconnects and its
        // greeting brings it up to date, where dropped messages would leave it showing old data.
        _overrun = true;
        _closing = true;
        _socket->abort();
        _gone();
        return false;
    }
    // A frame of 4 KB or more that has to wait waits as the same shared bytes in every queue.
    if (_socket->write(frame) != frame.size()) {
        _gone();
        return false;
    }
    // Handed to the system at once: left to the event loop, a busy loop moves one block per socket a
    // turn, and the pushes would pile up in memory faster than they leave.
    _socket->flush();
    return true;
}

void PageSocket::close()
{
    if (!open())
        return;
    _closing = true;
    _socket->write(closeFrame(kGoingAway));
    _socket->flush();
    _socket->disconnectFromHost();
}

void PageSocket::_fail(quint16 code)
{
    if (_closing || !_socket)
        return;
    _closing = true;
    _in.clear();
    _socket->write(closeFrame(code));
    _socket->flush();
    _socket->disconnectFromHost();
}

void PageSocket::_gone()
{
    if (_told)
        return;
    _told = true;
    _closing = true;
    // Taken out first: the one told may clear or replace it while it runs.
    const std::function<void(PageSocket *)> tell = std::exchange(onGone, nullptr);
    if (tell)
        tell(this);
}

void PageSocket::_read()
{
    // A head is at most 14 bytes and a control frame's payload at most 125: this much read ahead holds
    // any whole control frame. Data frames are dropped as they stream in, never kept.
    constexpr qsizetype kReadAhead = 256;
    for (;;) {
        if (!_socket || _closing)
            return;
        if (_skip > 0) {
            const qsizetype buffered = qsizetype(std::min<quint64>(_skip, quint64(_in.size())));
            _in.remove(0, buffered);
            _skip -= quint64(buffered);
            if (_skip > 0) {
                const qint64 dropped = _socket->skip(qint64(std::min<quint64>(_skip, 64 * 1024)));
                if (dropped <= 0)
                    return;
                _skip -= quint64(dropped);
                continue;
            }
        }
        if (_in.size() < kReadAhead && _socket->bytesAvailable() > 0)
            _in += _socket->read(kReadAhead - _in.size());
        const auto more = [this] { return _socket->bytesAvailable() > 0; };
        if (_in.size() < 2) {
            if (!more())
                return;
            continue;
        }
        const auto *b = reinterpret_cast<const unsigned char *>(_in.constData());
        const quint8 opcode = b[0] & 0x0F;
        const bool fin = (b[0] & 0x80) != 0;
        const bool masked = (b[1] & 0x80) != 0;
        quint64 length = b[1] & 0x7F;
        const bool control = opcode >= kClose;
        const bool known = opcode <= 0x2 || opcode == kClose || opcode == kPing || opcode == kPong;
        // A page's frames are masked, carry no extension bits, and a control frame is short and whole.
        if ((b[0] & 0x70) != 0 || !masked || !known || (control && (!fin || length > 125))) {
            _fail(kProtocolError);
            return;
        }
        const qsizetype head = length == 126 ? 4 : length == 127 ? 10 : 2;
        if (_in.size() < head + 4) {
            if (!more())
                return;
            continue;
        }
        if (length == 126) {
            length = (quint64(b[2]) << 8) | b[3];
        } else if (length == 127) {
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | b[2 + i];
            if ((length >> 63) != 0) {
                _fail(kProtocolError);
                return;
            }
        }
        if (!control) {
            _in.remove(0, head + 4);
            _skip = length;
            continue;
        }
        const qsizetype whole = head + 4 + qsizetype(length);
        if (_in.size() < whole) {
            if (!more())
                return;
            continue;
        }
        const QByteArray mask = _in.mid(head, 4);
        QByteArray payload = _in.mid(head + 4, qsizetype(length));
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ mask[i % 4]);
        _in.remove(0, whole);
        _control(opcode, payload);
    }
}

void PageSocket::_control(quint8 opcode, const QByteArray &payload)
{
    if (opcode == kPing) {
        _socket->write(frameHead(kPong, quint64(payload.size())) + payload);
        _socket->flush();
    } else if (opcode == kClose) {
        // The page closes: its code goes back, then the connection ends.
        _closing = true;
        _socket->write(payload.size() >= 2 ? frameHead(kClose, 2) + payload.left(2) : frameHead(kClose, 0));
        _socket->flush();
        _socket->disconnectFromHost();
    }
}

}  // namespace tandrel
