// The stand-in data service: serves a fixture folder over HTTP/1.1 on 127.0.0.1, records what
// clients send and breaks answers on purpose where a fault rule says so.
#include "tools/dataservice/data_server.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <string>
#include <sys/socket.h>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::dataservice {

using Json = nlohmann::ordered_json;

namespace {

// Outside bytes go into JSON as UTF-8 when they are UTF-8, else read as Latin-1, so dumping never throws.
std::string jsonText(const QByteArray &bytes)
{
    // fromUtf8 puts U+FFFD in place of malformed sequences, so only valid input survives the round
    // trip. A lone byte 0xFF would come back as EF BF BD, which differs, and is therefore read as
    // Latin-1 and returned as the UTF-8 bytes C3 BF.
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes) {
        return bytes.toStdString();
    }
    return QString::fromLatin1(bytes).toStdString();
}

// Indent -1 keeps the whole value on one line, with line breaks inside strings escaped; the
// request log depends on that for its one entry per line. The replace handler substitutes U+FFFD
// for invalid UTF-8 where the default handler would throw.
QByteArray dumpJson(const Json &value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Longest time a refused connection goes on draining input before it is aborted.
constexpr int kLingerMs = 2000;

// Matches the prefix itself or the prefix followed by a slash, so "/__control/faults" is a control
// path while "/__controlled" is still served as data.
bool isControlPath(const QString &path)
{
    const QString prefix = QString::fromUtf16(kControlPrefix);
    return path == prefix || path.startsWith(prefix + u'/');
}

}  // namespace

// Sets no Content-Length; writeHead works that out from the body. Callers may still append headers
// such as Allow, or set headOnly, before sending.
Reply jsonReply(int status, const nlohmann::ordered_json &body)
{
    Reply reply;
    reply.status = status;
    reply.headers.emplaceBack("Content-Type", "application/json");
    reply.body = dumpJson(body);
    return reply;
}

// One client connection: reads a single request, hands it to the server, then delivers the reply
// on timers so a delayed or stalled answer never holds up the others. Connection: close throughout.
class Connection final : public QObject {
public:
    Connection(QTcpSocket *socket, DataServer *server)
        : QObject(server)
        , _socket(socket)
        , _server(server)
    {
        // Takes the socket over from the QTcpServer, so it is destroyed together with this
        // connection.
        _socket->setParent(this);
        connect(_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        // The signal comes from a child of this object, so deletion has to wait for the event
        // loop. Timers that use this object as context are dropped with it, which is how a pending
        // delay or stall ends when the client leaves.
        connect(_socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
        // Bytes may have arrived before the signals were connected.
        if (_socket->bytesAvailable() > 0) {
            QTimer::singleShot(0, this, [this] { onReadyRead(); });
        }
    }

    // Reached once per connection, because _answering blocks a second request. The reply moves
    // into a member since the timers may need it long after the caller has returned.
    void send(Reply reply)
    {
        _reply = std::move(reply);
        if (_reply.delayMs > 0) {
            QTimer::singleShot(_reply.delayMs, this, [this] { writeHead(); });
        } else {
            writeHead();
        }
    }

private:
    void onReadyRead()
    {
        // Read before the _answering check so that late bytes are drained as well; the lingering
        // close in finish() relies on this.
        const QByteArray bytes = _socket->readAll();
        if (_answering) {
            return;  // one request per connection; whatever follows is dropped
        }
        const RequestParser::State state = _parser.feed(bytes);
        if (state == RequestParser::State::NeedMore) {
            // The client is holding its body back until it gets a go-ahead. feed() can report
            // NeedMore for many chunks, so the flag keeps the interim answer to one.
            if (_parser.wantsContinue() && !_continued) {
                _continued = true;
                _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }
        _answering = true;
        if (state == RequestParser::State::Failed) {
            // Must be set before send(): without a delay, send() runs straight through writeHead
            // and writeBody into finish(), which reads the flag.
            _linger = true;
            send(jsonReply(_parser.errorStatus(), Json {{"error", _parser.errorMessage().toStdString()}}));
            return;
        }
        _server->handle(this, _parser.request());
    }

    void writeHead()
    {
        // Two separate questions: whether body bytes follow, and whether a length is announced.
        // HEAD for a 12-byte file announces 12 and sends nothing, while a status that has no body
        // gets -1, meaning no Content-Length.
        const bool noBody = _reply.headOnly || statusHasNoBody(_reply.status);
        qint64 length = _reply.body.size();
        if (_reply.noContentLength || statusHasNoBody(_reply.status)) {
            length = -1;
        }
        _socket->write(responseHead(_reply.status, _reply.headers, length));
        // Tested ahead of the stall, so stallMs has no effect on an answer without a body.
        if (noBody) {
            finish();
        } else if (_reply.stallMs < 0) {
            // Held until the client gives up and closes.
        } else if (_reply.stallMs > 0) {
            // This timer starts after the head is written, so the waits add up: delayMs 300 with
            // stallMs 400 puts the body about 700 ms after send().
            QTimer::singleShot(_reply.stallMs, this, [this] { writeBody(); });
        } else {
            writeBody();
        }
    }

    void writeBody()
    {
        // The head has already announced the full size, so a cut at 5 leaves the client short of
        // what it was promised. A cut at or past the end sends the whole body.
        _socket->write(_reply.cutBodyAt >= 0 ? _reply.body.left(_reply.cutBodyAt) : _reply.body);
        finish();
    }

    // Closes once everything written has left, which is also what ends a close-delimited body.
    void finish()
    {
        if (!_linger) {
            _socket->disconnectFromHost();
            return;
        }
        // A refused request may still be arriving; closing with its bytes unread would reset the
        // connection and the client would never see the refusal. So: send it, stop writing, and keep
        // reading (and dropping) until the client closes, for a bounded time.
        const auto halfClose = [this] {
            // bytesWritten can fire several times. The write side is shut once, and not before
            // Qt's own buffer is empty, or the rest of the answer would be lost.
            if (!_halfClosed && _socket->bytesToWrite() == 0) {
                _halfClosed = true;
                ::shutdown(static_cast<int>(_socket->socketDescriptor()), SHUT_WR);
            }
        };
        // Connected before the flush so that no bytesWritten signal is missed.
        connect(_socket, &QTcpSocket::bytesWritten, this, halfClose);
        // Hand the answer to the kernel now: a client that already closed its side makes Qt drop the
        // socket, and its unsent buffer with it, as soon as that end of input is read.
        _socket->flush();
        // Covers the case where the flush already emptied the buffer; _halfClosed makes a repeated
        // call harmless.
        halfClose();
        // If the client closes first, the disconnected handler deletes this object and the timer
        // goes with it.
        QTimer::singleShot(kLingerMs, this, [this] {
            _socket->abort();
            deleteLater();
        });
    }

    QTcpSocket *_socket;
    DataServer *_server;
    RequestParser _parser;
    Reply _reply;
    bool _answering = false;
    bool _continued = false;
    bool _linger = false;
    bool _halfClosed = false;
};

DataServer::DataServer(Config config, QObject *parent)
    : QObject(parent)
    , _config(std::move(config))
{
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting sockets, so take them until none is left. The
        // new object is not stored: the server is its QObject parent, and it deletes itself once
        // its socket disconnects.
        while (QTcpSocket *socket = _server.nextPendingConnection()) {
            new Connection(socket, this);
        }
    });
}

DataServer::~DataServer() = default;

// Checks the folder, then the log, then takes the port, so a bad folder or log fails before
// anything listens. `error` must not be null; it is written only on failure.
bool DataServer::listen(quint16 port, QString *error)
{
    const QFileInfo root(_config.root);
    if (!root.isDir() || !root.isReadable()) {
        *error = u"root folder is missing or unreadable: %1"_s.arg(_config.root);
        return false;
    }
    // Links in the root's own path are resolved here because fileReply compares canonical file
    // paths against it.
    _rootCanonical = root.canonicalFilePath();
    if (!_config.requestsLog.isEmpty()) {
        _log = std::make_unique<QFile>(_config.requestsLog);
        // Append keeps the lines that earlier runs left in the same file.
        if (!_log->open(QIODevice::WriteOnly | QIODevice::Append)) {
            *error = u"cannot open the request log %1: %2"_s.arg(_config.requestsLog, _log->errorString());
            return false;
        }
    }
    // Many tests open connections at once (some of them stalled on purpose).
    _server.setListenBacklogSize(256);
    // The backlog is the kernel's queue of connections not yet accepted; this limit is for
    // accepted sockets that Qt holds until nextPendingConnection takes them.
    _server.setMaxPendingConnections(256);
    if (!_server.listen(QHostAddress::LocalHost, port)) {
        *error = u"cannot listen on 127.0.0.1:%1: %2"_s.arg(port).arg(_server.errorString());
        return false;
    }
    return true;
}

// The port actually bound, which matters after listen(0); 0 while not listening.
quint16 DataServer::port() const
{
    return _server.serverPort();
}

void DataServer::handle(Connection *connection, const Request &request)
{
    // Handled before recording and fault matching, so control calls never show up in the counts
    // and no rule can lock a test out of them.
    if (isControlPath(request.path)) {
        connection->send(controlReply(request));
        return;
    }
    // Recorded before any fault applies, so a request that gets an error or a stalled body still
    // counts.
    record(request);

    FaultRule *rule = nullptr;
    // The first matching rule wins, so list order matters. Taken by reference because its counters
    // are updated below.
    for (FaultRule &candidate : _config.faults) {
        if (candidate.matches(request.method, request.path)) {
            rule = &candidate;
            break;
        }
    }
    if (!rule) {
        connection->send(dataReply(request));
        return;
    }
    // Only a positive value counts down: a rule limited to two uses goes 2, 1, 0. Zero and below
    // are left as they are.
    if (rule->remaining > 0) {
        --rule->remaining;
    }
    ++rule->applied;

    Reply reply;
    // A rule with a status replaces the answer outright and dataReply is not called. Without one,
    // the real answer is built first, with any change it makes to the shares, and only its
    // delivery is altered.
    if (rule->status) {
        reply.status = *rule->status;
        reply.body = rule->body;
        if (!rule->contentType.isEmpty()) {
            reply.headers.emplaceBack("Content-Type", rule->contentType);
        }
        reply.headOnly = request.method == "HEAD";
    } else {
        reply = dataReply(request);
        // Replaces the type where the reply already has one; it does not add a missing header.
        if (!rule->contentType.isEmpty()) {
            for (auto &[name, value] : reply.headers) {
                if (name == "Content-Type") {
                    value = rule->contentType;
                }
            }
        }
    }
    // Appended, not merged: a name that is already in the reply stays there next to the rule's
    // own.
    reply.headers += rule->headers;
    reply.delayMs = rule->delayMs;
    reply.stallMs = rule->stallMs;
    reply.noContentLength = rule->noContentLength;
    reply.cutBodyAt = rule->cutBodyAt;
    connection->send(std::move(reply));
}

Reply DataServer::dataReply(const Request &request) const
{
    // Shares get the first look, so a path they answer hides a fixture file of the same name.
    if (std::optional<Reply> share = _shares->answer(request)) {
        return *share;
    }
    if (request.method == "GET" || request.method == "HEAD") {
        return fileReply(request);
    }
    // Writes that no share takes are acknowledged with {} and change no file; what was sent can be
    // read back from the recorded requests.
    if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH"
        || request.method == "DELETE") {
        return jsonReply(200, Json::object());
    }
    Reply reply = jsonReply(405, Json {{"error", "method not allowed"}});
    reply.headers.emplaceBack("Allow", "GET, HEAD, POST, PUT, PATCH, DELETE");
    return reply;
}

Reply DataServer::fileReply(const Request &request) const
{
    QStringList parts;
    // Empty segments vanish, so "//../x" splits into ".." and "x" and is refused just below.
    const QStringList segments = request.path.split(u'/', Qt::SkipEmptyParts);
    for (const QString &segment : segments) {
        // Refused even where the result would stay inside: "/sub/../hello.txt" gets 403.
        if (segment == u".."_s) {
            return jsonReply(403, Json {{"error", "path leaves the served folder"}});
        }
        if (segment != u"."_s) {
            parts.append(segment);
        }
    }
    Reply notFound = jsonReply(404, Json {{"error", "not found"}});
    notFound.headOnly = request.method == "HEAD";
    if (parts.isEmpty()) {
        return notFound;
    }
    const QFileInfo info(_rootCanonical + u'/' + parts.join(u'/'));
    // exists() follows links, so a dangling one ends here as 404. canonicalFilePath() is empty for
    // such a path and would turn the answer into 403 further down.
    if (!info.exists() || info.isDir()) {
        return notFound;
    }
    // A symbolic link may point outside the folder; the canonical path tells.
    const QString canonical = info.canonicalFilePath();
    // The slash matters: with a root of /srv/data, a bare prefix test would also accept
    // /srv/database/x.
    if (!canonical.startsWith(_rootCanonical + u'/')) {
        return jsonReply(403, Json {{"error", "path leaves the served folder"}});
    }
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly)) {
        return jsonReply(403, Json {{"error", "file is not readable"}});
    }
    Reply reply;
    // The type comes from the resolved name, so a link is labelled by its target's extension and
    // not by its own.
    reply.headers.emplaceBack("Content-Type", contentTypeFor(canonical));
    reply.body = file.readAll();
    reply.headOnly = request.method == "HEAD";
    return reply;
}

Reply DataServer::controlReply(const Request &request)
{
    // "/__control/faults" leaves "/faults", and the bare prefix leaves an empty route, which
    // matches none of the routes below.
    const QString route = request.path.mid(QString::fromUtf16(kControlPrefix).size());
    const QByteArray &method = request.method;
    const auto wrongMethod = [](const char *allow) {
        Reply reply = jsonReply(405, Json {{"error", "method not allowed"}});
        reply.headers.emplaceBack("Allow", allow);
        return reply;
    };

    if (route == u"/requests"_s) {
        if (method == "GET") {
            Json list = Json::array();
            for (const Json &entry : _requests) {
                list.push_back(entry);
            }
            return jsonReply(200, list);
        }
        if (method == "DELETE") {
            // _sequence is not reset: after two requests and a clear, the next entry has seq 3.
            _requests.clear();
            _counts.clear();
            return jsonReply(200, Json::object());
        }
        return wrongMethod("GET, DELETE");
    }
    if (route == u"/counts"_s) {
        if (method != "GET") {
            return wrongMethod("GET");
        }
        Json counts = Json::object();
        for (auto it = _counts.cbegin(); it != _counts.cend(); ++it) {
            counts[it.key().toStdString()] = it.value();
        }
        return jsonReply(200, counts);
    }
    if (route == u"/faults"_s) {
        if (method == "GET") {
            Json list = Json::array();
            for (const FaultRule &rule : std::as_const(_config.faults)) {
                list.push_back(rule.toJson());
            }
            return jsonReply(200, Json {{"faults", list}});
        }
        if (method == "POST" || method == "PUT") {
            QString error;
            // Parsed into a list of its own first, so a rejected document leaves the installed
            // rules untouched. An accepted one replaces them all.
            std::optional<QList<FaultRule>> rules = parseFaults(request.body, &error);
            if (!rules) {
                return jsonReply(400, Json {{"error", error.toStdString()}});
            }
            _config.faults = std::move(*rules);
            return jsonReply(200, Json {{"faults", _config.faults.size()}});
        }
        if (method == "DELETE") {
            _config.faults.clear();
            return jsonReply(200, Json::object());
        }
        return wrongMethod("GET, POST, PUT, DELETE");
    }
    if (route == u"/reset"_s) {
        if (method != "POST") {
            return wrongMethod("POST");
        }
        // Clears what is held in memory, shares included; the log file and the sequence number
        // carry on.
        _requests.clear();
        _counts.clear();
        _config.faults.clear();
        _shares->reset();
        return jsonReply(200, Json::object());
    }
    // Asked last, so the routes above take precedence over a share route of the same name.
    if (std::optional<Reply> share = _shares->control(route, request)) {
        return *share;
    }
    return jsonReply(404, Json {{"error", "no such control route"}});
}

void DataServer::record(const Request &request)
{
    Json headers = Json::object();
    for (const auto &[name, value] : request.headers) {
        const std::string key = name.toStdString();
        // Repeated headers are joined in order of arrival: X-A sent as 1 and then as 2 is recorded
        // as "1, 2".
        headers[key]
            = headers.contains(key) ? headers[key].get<std::string>() + ", " + jsonText(value) : jsonText(value);
    }
    Json entry {{"seq", ++_sequence}, {"method", jsonText(request.method)}, {"path", request.path.toStdString()},
        {"query", jsonText(request.query)}, {"headers", headers}};
    // Unlike jsonText, this has to keep the exact bytes, so a body that is not UTF-8 goes under
    // another key as base64: FF 00 01 becomes "/wAB".
    if (QString::fromUtf8(request.body).toUtf8() == request.body) {
        entry["body"] = request.body.toStdString();
    } else {
        entry["body_base64"] = request.body.toBase64().toStdString();
    }
    ++_counts[request.path];
    if (_log) {
        _log->write(dumpJson(entry) + '\n');
        // Flushed per entry, so a reader sees the line at once and it survives the process being
        // killed.
        _log->flush();
    }
    _requests.push_back(std::move(entry));
}

}  // namespace tandrel::dataservice
