// The overlay server's lifetime, its connections, the route table, the write guard, the answer forms
// and the stage's layout, reset, tour and preset routes.
#include "app/stream/server/widget_server.h"

#include "app/diag/diag.h"
#include "app/stream/live/whatnot_watch.h"
#include "app/stream/pages/overlay_pages.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using Json = nlohmann::ordered_json;

// A connection that has not sent a whole request by then is dropped.
constexpr int kOverlayRequestTimeoutMs = 30'000;

// These three lists name the last path part that the break routes accept. _route answers 404 for a
// name that is not in its list, so a new operation has to be added here as well as in its handler.
constexpr std::array<QStringView, 8> kBreakOps
    = {u"start", u"do", u"end", u"csv", u"catalog", u"generate", u"spots", u"characters"};
constexpr std::array<QStringView, 6> kHitOps = {u"groups", u"table", u"start", u"do", u"end", u"csv"};
constexpr std::array<QStringView, 8> kWatchOps
    = {u"windows", u"window", u"preview", u"region", u"test", u"on", u"accept", u"skip"};

template <std::size_t N> bool routeListed(const std::array<QStringView, N> &ops, QStringView op)
{
    for (const QStringView o : ops) {
        if (o == op)
            return true;
    }
    return false;
}

// The text ends with </head> because it takes the place of that tag in a page. Its script tag
// carries no attributes, so inlineScriptHashes finds it like the page's own scripts.
const char *kWorkerRegistration = "<script>if (navigator.serviceWorker) "
                                  "navigator.serviceWorker.register('/sw.js').catch(function () {});</script></head>";

// The hashes of a page's inline scripts (a "<script>" tag without attributes up to its "</script>"),
// for the content security policy that lets exactly those run.
QByteArray inlineScriptHashes(const QByteArray &page)
{
    QByteArray out;
    qsizetype at = 0;
    while ((at = page.indexOf("<script>", at)) >= 0) {
        const qsizetype start = at + 8;
        const qsizetype end = page.indexOf("</script>", start);
        // A script that is not closed ends the search, and the hashes found so far are kept.
        if (end < 0)
            break;
        // The hash covers the exact bytes between the tags, white space included. A page changed
        // after this step would have its scripts blocked by the browser.
        const QByteArray digest = QCryptographicHash::hash(page.mid(start, end - start), QCryptographicHash::Sha256);
        // The leading space lets the result be appended directly behind 'self' in the policy, and
        // an empty result leaves the policy well formed.
        out += " 'sha256-" + digest.toBase64() + '\'';
        at = end + 9;
    }
    return out;
}

}  // namespace

WidgetServer::WidgetServer(QObject *parent)
    : QObject(parent)
{
}

// stop() runs here while the socket lists still exist, before the members and child objects are
// destroyed.
WidgetServer::~WidgetServer()
{
    setWatch(nullptr);
    stop();
}

// The new listener is bound before an older one is given up, so a failed bind returns false and
// leaves _boundServer as it was. A wanted port of 0 lets the system choose one, which port() then
// reports.
bool WidgetServer::start(quint16 wanted)
{
    _widgetSockets.clear();
    _stageSockets.clear();
    lastEvent.reset();
    auto *server = new QTcpServer(this);
    // Binding to the loopback address keeps the server unreachable from other machines.
    if (!server->listen(QHostAddress::LocalHost, wanted)) {
        // The message is copied before the server that holds it is deleted.
        _bindError = server->errorString();
        Diag::log(u"stage: overlay server could not listen on port %1: %2"_s.arg(wanted).arg(_bindError));
        delete server;
        return false;
    }
    if (_boundServer) {
        // A second start while listening: the old listener goes, its connections with it.
        stop();
    }
    _bindError.clear();
    // Set before the log line below, since origin() reads the port from it.
    _boundServer = server;
    connect(server, &QTcpServer::newConnection, this, &WidgetServer::_onNewConnection);
    Diag::log(u"stage: overlay server on %1"_s.arg(origin()));
    return true;
}

// Closes the WebSockets first, then the listener and its plain connections. It may be called when
// nothing is listening.
void WidgetServer::stop()
{
    for (QWebSocket *socket : QList<QWebSocket *>(_widgetSockets)) {
        // Disconnecting first keeps the handlers of this object from running while the socket
        // closes.
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
    _widgetSockets.clear();
    for (QWebSocket *socket : QList<QWebSocket *>(_stageSockets)) {
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
    _stageSockets.clear();
    if (!_boundServer)
        return;
    // The member becomes null before anything is closed, so code that runs from here on sees the
    // server as stopped and port() gives 0.
    QTcpServer *server = std::exchange(_boundServer, nullptr);
    server->close();
    for (const QPointer<QTcpSocket> &socket : QList<QPointer<QTcpSocket>>(_connections)) {
        // The list holds guarded pointers, so an entry is null when its socket has already been
        // deleted.
        if (socket) {
            socket->disconnect(this);
            // abort drops unsent data and closes at once, where a normal disconnect would wait for
            // the data to go out.
            socket->abort();
            socket->deleteLater();
        }
    }
    _connections.clear();
    // The sockets' signals to this object were cut above, so the count is set back here rather
    // than left to their handlers.
    _cameraViewers = 0;
    server->deleteLater();
}

quint16 WidgetServer::port() const
{
    return _boundServer ? _boundServer->serverPort() : 0;
}

QUrl WidgetServer::baseUri() const
{
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(u"127.0.0.1"_s);
    url.setPort(port());
    return url;
}

// Compared literally with the Origin header in _upgrade and _refuseStageWrite, so it must keep the
// form a browser sends: scheme, host and port without a trailing slash.
QString WidgetServer::origin() const
{
    return u"http://127.0.0.1:"_s + QString::number(port());
}

// --- connections ---

void WidgetServer::_onNewConnection()
{
    // The listener is tested in each round because stop() sets it to null.
    while (_boundServer && _boundServer->hasPendingConnections()) {
        QTcpSocket *socket = _boundServer->nextPendingConnection();
        _connections.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _connections.removeAll(QPointer<QTcpSocket>(socket));
            socket->deleteLater();
        });
        // The socket is the timer's context, so the timer goes away with it. The limit covers just
        // the wait for a request: once tdServing is set, a slow answer or an open stream is not
        // cut off.
        QTimer::singleShot(kOverlayRequestTimeoutMs, socket, [socket] {
            if (!socket->property("tdServing").toBool())
                socket->abort();
        });
        // Bytes that came in before readyRead was connected might not raise the signal again, so
        // they are handled right away.
        if (socket->bytesAvailable() > 0)
            _onReadable(socket);
    }
}

// Runs again whenever more bytes arrive, and parses from the start until the request is complete.
// The tdServing property marks the moment a request is taken or refused; later bytes on that
// connection are ignored here.
void WidgetServer::_onReadable(QTcpSocket *socket)
{
    if (socket->property("tdServing").toBool())
        return;
    // Peeked, not read: a socket upgrade hands the untouched bytes to the WebSocket layer.
    const QByteArray seen = socket->peek(overlay_http::kMaxHeaderBytes + 1);
    overlay_http::Parse parse = overlay_http::parseHead(seen);
    if (parse.kind == overlay_http::Parse::Kind::needMore)
        return;
    if (parse.kind == overlay_http::Parse::Kind::refused) {
        socket->setProperty("tdServing", true);
        socket->write(parse.refusal.serialized());
        socket->disconnectFromHost();
        return;
    }
    OverlayRequest &request = parse.head.request;
    // The host is checked before the path, so the rule holds for pages, writes and socket upgrades
    // alike.
    if (!_ownHost(request)) {
        socket->setProperty("tdServing", true);
        const QString host = QString::fromUtf8(request.header("host").value_or(QByteArray()));
        socket->write(OverlayResponse::text(421, u"host "_s + host + u" is not this server"_s).serialized());
        socket->disconnectFromHost();
        return;
    }
    // Upgrades leave before anything is read from the socket, because the handshake needs the
    // request bytes.
    if (request.path == u"ws" || request.path == u"stage/ws") {
        socket->setProperty("tdServing", true);
        _upgrade(socket, request);
        return;
    }
    const qsizetype whole = parse.head.headBytes + parse.head.bodyBytes;
    // Nothing has been consumed yet, so returning simply waits for the rest of the body.
    if (socket->bytesAvailable() < whole)
        return;
    // Set before _serve starts, since that can suspend and let another readyRead in while the
    // answer is still being made.
    socket->setProperty("tdServing", true);
    // The head was parsed from the peeked bytes; reading it here just moves the socket on to the
    // body.
    socket->read(parse.head.headBytes);
    request.body = socket->read(parse.head.bodyBytes);
    _serve(QPointer<QTcpSocket>(socket), std::move(request));
}

// A browser puts the name from its address into Host, so a page that reaches this port under
// another name is answered with 421. A request without the header is refused too, and the port has
// to be the current one.
bool WidgetServer::_ownHost(const OverlayRequest &request) const
{
    const auto host = request.header("host");
    if (!host)
        return false;
    const QByteArray wanted = ':' + QByteArray::number(port());
    return host->compare("127.0.0.1" + wanted, Qt::CaseInsensitive) == 0
        || host->compare("localhost" + wanted, Qt::CaseInsensitive) == 0;
}

void WidgetServer::_upgrade(QTcpSocket *socket, const OverlayRequest &request)
{
    // Browsers apply no same-origin rule to sockets: a page of any other site could read every scan,
    // price and buyer. Only our own pages (or a client that names no origin) may connect.
    if (const auto from = request.header("origin"); from && QString::fromUtf8(*from) != origin()) {
        socket->write(OverlayResponse::text(403, u"origin "_s + QString::fromUtf8(*from) + u" is not this server"_s)
                          .serialized());
        socket->disconnectFromHost();
        return;
    }
    // The plain HTTP handlers must be gone before the handover. Otherwise the disconnected handler
    // would still delete a socket that the WebSocket layer has taken over.
    socket->disconnect(this);
    // Taken off the list so that stop() does not abort it as a plain connection.
    _connections.removeAll(QPointer<QTcpSocket>(socket));
    _upgrades(request.path == u"stage/ws")->handleConnection(socket);
}

QWebSocketServer *WidgetServer::_upgrades(bool stageSocket)
{
    // A reference to the member pointer, so the handler made below on first use is stored in the
    // member for its path.
    QWebSocketServer *&handler = stageSocket ? _stageUpgrades : _widgetUpgrades;
    if (!handler) {
        // This server does not listen itself; it performs the handshake on sockets handed to it
        // from the TCP listener.
        handler = new QWebSocketServer(
            stageSocket ? u"tandrel stage"_s : u"tandrel widgets"_s, QWebSocketServer::NonSecureMode, this);
        connect(handler, &QWebSocketServer::newConnection, this, [this, stageSocket] { _onUpgraded(stageSocket); });
    }
    return handler;
}

void WidgetServer::_onUpgraded(bool stageSocket)
{
    QWebSocketServer *handler = _upgrades(stageSocket);
    while (handler->hasPendingConnections()) {
        QWebSocket *socket = handler->nextPendingConnection();
        if (!socket)
            break;
        // Takes the socket over from the handler, which would otherwise remain its parent.
        socket->setParent(this);
        if (!_boundServer) {
            // Stopped while the handshake ran.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (stageSocket)
            _onStageConnection(socket);
        else
            _onWebSocketConnection(socket);
    }
}

// --- requests ---

Detached WidgetServer::_serve(QPointer<QTcpSocket> socket, OverlayRequest request)
{
    // The coroutine owns its copy of the request, so the reference that _route holds stays valid
    // while it is suspended. An exception becomes a logged 500 answer instead of leaving the
    // client waiting.
    OverlayResponse response;
    try {
        std::optional<OverlayResponse> answer = co_await _route(socket, request);
        // No answer means there is nothing to write here, as when the camera route has taken the
        // socket for its stream.
        if (!answer)
            co_return;
        response = std::move(*answer);
    } catch (const std::exception &error) {
        Diag::log(u"stage: /%1 failed: %2"_s.arg(request.path, QString::fromUtf8(error.what())));
        response = OverlayResponse::text(500, u"Internal Server Error"_s);
    } catch (...) {
        Diag::log(u"stage: /%1 failed"_s.arg(request.path));
        response = OverlayResponse::text(500, u"Internal Server Error"_s);
    }
    // The client may have gone while the route was suspended; the guarded pointer is then null.
    if (!socket)
        co_return;
    socket->write(response.serialized());
    // Closes after the written bytes have been sent. A connection serves one request.
    socket->disconnectFromHost();
}

// Paths come without their leading slash, and an empty one is the index page. Routes that change
// something pass _refuseStageWrite before they touch any state or read the body.
QCoro::Task<std::optional<OverlayResponse>> WidgetServer::_route(
    QPointer<QTcpSocket> socket, const OverlayRequest &request)
{
    const QString &path = request.path;
    const bool get = request.method == "GET";
    if (path.isEmpty())
        co_return _htmlResponse(overlay_pages::indexPage(baseUri(), port()));
    if (path == u"widget/card")
        co_return _htmlResponse(overlay_pages::cardWidgetPage());
    if (path == u"widget/tally")
        co_return _htmlResponse(overlay_pages::tallyWidgetPage());
    if (path == u"widget/status")
        co_return _htmlResponse(overlay_pages::statusWidgetPage());
    if (path == u"sw.js")
        co_return _script(overlay_pages::waitingWorker());
    if (path == u"stage")
        co_return _htmlResponse(overlay_pages::stagePage());
    if (path == u"stage/layout") {
        // Reading the layout needs no guard. Methods other than GET go on to the guard, which lets
        // just POST through.
        if (get)
            co_return _json(layout.toJson());
        if (auto refusal = _refuseStageWrite(request))
            co_return refusal;
        co_return co_await _stageLayoutRoute(request);
    }
    if (path == u"stage/reset") {
        if (auto refusal = _refuseStageWrite(request))
            co_return refusal;
        stage.reset();
        pushStageState();
        co_return OverlayResponse::text(200, u"reset"_s);
    }
    if (path == u"stage/tour") {
        if (get) {
            // The layout counts as fresh when its JSON text equals that of a default one, so a
            // layout changed and then changed back is fresh again.
            const bool fresh = layout.toJson().dump() == StageLayout {}.toJson().dump();
            co_return _json(Json {{"due", tourDue ? tourDue() : false}, {"fresh", fresh}});
        }
        if (auto refusal = _refuseStageWrite(request))
            co_return refusal;
        if (tourSeen)
            co_await tourSeen();
        co_return OverlayResponse::text(200, u"seen"_s);
    }
    if (path == u"stage/tour.js")
        co_return _script(overlay_pages::tourScript());
    if (path == u"stage/presets")
        co_return _json(_presetsMessage());
    if (path == u"stage/presets/save") {
        if (auto refusal = _refuseStageWrite(request))
            co_return refusal;
        co_return co_await _presetSaveRoute(request);
    }
    if (path == u"stage/presets/apply") {
        if (auto refusal = _refuseStageWrite(request))
            co_return refusal;
        co_return co_await _presetApplyRoute(request);
    }
    if (path == u"stage/camera.mjpg")
        co_return socket ? _stageCameraRoute(socket) : std::nullopt;
    if (path == u"break")
        co_return _htmlResponse(overlay_pages::breakBoardPage());
    // 11 is the length of "break/hits/". The name must be listed before the handler sees it; 12
    // and 6 below do the same for their prefixes.
    if (path.startsWith(u"break/hits/") && routeListed(kHitOps, QStringView(path).mid(11))) {
        if (auto refusal = _refuseStageWrite(request))
            co_return refusal;
        // A missing, broken or non-object body reaches the handler as an empty object, so a route
        // without parameters can be called with no body.
        co_return _hitsRoute(path.mid(11), _jsonBody(request).value_or(Json::object()));
    }
    if (path.startsWith(u"break/watch/") && routeListed(kWatchOps, QStringView(path).mid(12))) {
        if (auto refusal = _refuseStageWrite(request))
            co_return refusal;
        co_return co_await _watchRoute(path.mid(12), request);
    }
    if (path.startsWith(u"break/") && routeListed(kBreakOps, QStringView(path).mid(6))) {
        if (auto refusal = _refuseStageWrite(request))
            co_return refusal;
        co_return _breakRoute(path.mid(6), _jsonBody(request).value_or(Json::object()));
    }
    if (path.startsWith(u"obs/")) {
        // When no file answers to the path, control falls through to the 404 below.
        if (auto file = _obsFile(path))
            co_return file;
    }
    co_return OverlayResponse::text(404, u"not found"_s);
}

// Gives the refusal to send, or none when the write may go on.
std::optional<OverlayResponse> WidgetServer::_refuseStageWrite(const OverlayRequest &request) const
{
    if (request.method != "POST")
        return OverlayResponse::text(405, u"POST only"_s).with("allow", "POST");
    // A request without an Origin passes this step, so a local tool can write as long as it sends
    // the header checked next.
    if (const auto from = request.header("origin"); from && QString::fromUtf8(*from) != origin())
        return OverlayResponse::text(403, u"origin "_s + QString::fromUtf8(*from) + u" is not this server"_s);
    // A page of another site cannot add a custom header to a request without the browser asking
    // this server first. A missing header compares unequal as well and is refused.
    if (request.header("x-tandrel-stage") != QByteArray("1"))
        return OverlayResponse::text(403, u"send the header x-tandrel-stage: 1"_s);
    return std::nullopt;
}

std::optional<nlohmann::ordered_json> WidgetServer::_jsonBody(const OverlayRequest &request)
{
    try {
        Json value = Json::parse(request.bodyText().toStdString());
        if (value.is_object())
            return value;
        return std::nullopt;
    } catch (const Json::parse_error &) {
        return std::nullopt;
    }
}

OverlayResponse WidgetServer::_json(const nlohmann::ordered_json &value)
{
    OverlayResponse out;
    // Invalid UTF-8 is replaced in the output; the default handling would throw from dump.
    out.body = QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    out.with("content-type", "application/json").with("cache-control", "no-store");
    return out;
}

// The order matters: the worker registration is put in first and the scripts are hashed
// afterwards, so its hash is part of the policy too. A page without </head> is sent without the
// registration.
OverlayResponse WidgetServer::_htmlResponse(const QString &page) const
{
    QByteArray text = page.toUtf8();
    const qsizetype head = text.indexOf("</head>");
    if (head >= 0)
        text.replace(head, 7, kWorkerRegistration);
    // Both host names that _ownHost accepts are listed, with the current port, so that the page's
    // sockets may connect.
    const QByteArray sockets
        = "ws://127.0.0.1:" + QByteArray::number(port()) + " ws://localhost:" + QByteArray::number(port());
    OverlayResponse out;
    out.body = text;
    out.with("content-type", "text/html; charset=utf-8")
        .with("content-security-policy",
            "default-src 'self'; script-src 'self'" + inlineScriptHashes(text)
                + "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: http: https:; connect-src 'self' "
                + sockets + "; worker-src 'self'; object-src 'none'; base-uri 'none'");
    return out;
}

OverlayResponse WidgetServer::_download(const QByteArray &text, const QByteArray &type, const QString &fileName)
{
    OverlayResponse out;
    out.body = text;
    out.with("content-type", type + "; charset=utf-8")
        .with("content-disposition", "attachment; filename=\"" + fileName.toUtf8() + '"');
    return out;
}

OverlayResponse WidgetServer::_csv(const QString &text)
{
    OverlayResponse out;
    out.body = text.toUtf8();
    out.with("content-type", "text/csv; charset=utf-8").with("cache-control", "no-store");
    return out;
}

OverlayResponse WidgetServer::_script(const QString &text)
{
    OverlayResponse out;
    out.body = text.toUtf8();
    out.with("content-type", "text/javascript; charset=utf-8").with("cache-control", "no-store");
    return out;
}

// --- stage routes ---

QCoro::Task<OverlayResponse> WidgetServer::_stageLayoutRoute(const OverlayRequest &request)
{
    Json value;
    try {
        value = Json::parse(request.bodyText().toStdString());
    } catch (const Json::parse_error &) {
        co_return OverlayResponse::text(400, u"bad JSON"_s);
    }
    // "saved" is answered after onLayout has finished, and an exception from it turns into a 500
    // in _serve.
    co_await applyStageLayout(StageLayout::fromJson(value));
    co_return OverlayResponse::text(200, u"saved"_s);
}

QCoro::Task<OverlayResponse> WidgetServer::_presetSaveRoute(const OverlayRequest &request)
{
    const Json body = _jsonBody(request).value_or(Json::object());
    std::optional<QString> name;
    if (const auto it = body.find("name"); it != body.end() && it->is_string())
        name = StagePreset::cleanName(QString::fromStdString(it->get<std::string>()));
    if (!name)
        co_return OverlayResponse::text(400, u"no name"_s);
    const auto given = body.find("layout");
    // Without a "layout" key a JSON null is passed on, and fromJson decides what that gives.
    const StageLayout next = StageLayout::fromJson(given != body.end() ? *given : Json());
    QPointer<WidgetServer> self(this);
    co_await saveStagePreset(*name, next);
    // The server may have been destroyed during the wait, and presets must not be read then.
    if (!self)
        co_return OverlayResponse::text(500, u"Internal Server Error"_s);
    // Looked up again so that the answer carries the name as it is stored; the requested name is
    // the fallback.
    const std::optional<StagePreset> stored = presets.byName(*name);
    co_return _json(Json {{"saved", (stored ? stored->name : *name).toStdString()}});
}

QCoro::Task<OverlayResponse> WidgetServer::_presetApplyRoute(const OverlayRequest &request)
{
    const Json body = _jsonBody(request).value_or(Json::object());
    if (const auto it = body.find("name"); it != body.end() && it->is_string()) {
        if (co_await applyStagePreset(QString::fromStdString(it->get<std::string>())))
            co_return OverlayResponse::text(200, u"applied"_s);
    }
    // A missing name, one that is not a text and an unknown preset share this answer.
    co_return OverlayResponse::text(404, u"no such preset"_s);
}

QCoro::Task<void> WidgetServer::applyStageLayout(StageLayout next)
{
    QPointer<WidgetServer> self(this);
    // Set before the wait, so a request that arrives while onLayout runs already sees the new
    // layout.
    layout = next;
    if (onLayout) {
        co_await onLayout(next);
        if (!self)
            co_return;
    }
    // Sends the member and not next, so a newer layout set during the wait is not overwritten on
    // the stage by this older one.
    _toStage(Json {{"type", "layout"}, {"layout", layout.toJson()}});
    pushStageState();
}

QCoro::Task<void> WidgetServer::setStagePresets(StagePresets next)
{
    QPointer<WidgetServer> self(this);
    presets = next;
    if (onPresets) {
        co_await onPresets(next);
        if (!self)
            co_return;
    }
    _toStage(_presetsMessage());
}

QCoro::Task<bool> WidgetServer::applyStagePreset(QString name)
{
    QPointer<WidgetServer> self(this);
    // The optional holds its own copy of the preset, so its layout and name stay usable across the
    // waits below.
    const std::optional<StagePreset> preset = presets.byName(name);
    if (!preset)
        co_return false;
    co_await applyStageLayout(preset->layout);
    if (!self)
        co_return true;
    // The preset is marked active after its layout is in place. presets is read again here, which
    // keeps changes made during the wait.
    co_await setStagePresets(presets.withActive(preset->name));
    co_return true;
}

QCoro::Task<void> WidgetServer::saveStagePreset(QString name, StageLayout next)
{
    QPointer<WidgetServer> self(this);
    // Decided before the save, because the new list may name another active preset. Names match
    // without regard to case.
    const bool wasActive = presets.active && presets.active->compare(name, Qt::CaseInsensitive) == 0;
    StagePresets saved = presets.saved(name, next);
    // Saving some other preset must not change which one is active, so the former choice is put
    // back.
    if (!wasActive)
        saved = saved.withActive(presets.active);
    co_await setStagePresets(saved);
    if (!self || !wasActive)
        co_return;
    // Saving over the active preset also brings its new layout onto the stage, so the two do not
    // drift apart.
    co_await applyStageLayout(next);
}

Json WidgetServer::_presetsMessage() const
{
    Json out = Json::object();
    // Added first so that it leads the message, since ordered_json keeps the order of insertion;
    // the presets' own keys follow at the same level.
    out["type"] = "presets";
    const Json body = presets.toJson();
    for (auto it = body.begin(); it != body.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

}  // namespace tandrel
