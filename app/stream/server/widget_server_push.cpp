// The overlay server's two sockets, the stage messages with their change check, and the changes of the
// stage, break, hit tracker and rip panel that push the result.
#include "app/stream/server/widget_server.h"

#include "app/diag/diag.h"
#include "app/model/card/money_headline.h"
#include "app/stream/live/whatnot_watch.h"

#include <QWebSocket>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using Json = nlohmann::ordered_json;

QString wsJsonText(const Json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A socket that is gone, or whose send is refused, leaves its list.
bool wsSendTo(QWebSocket *socket, const QString &text)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (socket->sendTextMessage(text) < 0)
        return false;
    // Handed to the system at once: left to the event loop, a busy loop moves one block per socket a
    // turn, and the pushes would pile up in memory faster than they leave.
    socket->flush();
    return true;
}

}  // namespace

QString WidgetServer::_usd(double amount)
{
    return money_headline::tdMoneyHeadline(true, false, amount);
}

// --- sockets ---

void WidgetServer::_listen(QWebSocket *socket, bool stageSocket)
{
    // Messages from the pages are ignored; a close or the first error ends the socket's listing.
    connect(socket, &QWebSocket::disconnected, this, [this, socket, stageSocket] { _forget(socket, stageSocket); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this, socket, stageSocket] { _forget(socket, stageSocket); });
}

void WidgetServer::_forget(QWebSocket *socket, bool stageSocket)
{
    QList<QWebSocket *> &sockets = stageSocket ? _stageSockets : _widgetSockets;
    if (sockets.removeOne(socket)) {
        socket->disconnect(this);
        socket->deleteLater();
    }
}

bool WidgetServer::_sendTo(QWebSocket *socket, const QString &text, bool stageSocket)
{
    // What is still waiting is checked before the message is added, so one message larger than the
    // cap still reaches a page that keeps up.
    if (socket->bytesToWrite() > pageBacklogLimit) {
        Diag::log(u"stage: a %1 page stopped reading; its socket was closed with more than %2 bytes waiting"_s
                      .arg(stageSocket ? u"stage"_s : u"widget"_s)
                      .arg(pageBacklogLimit));
        _forget(socket, stageSocket);
        // Dropped, not closed with a close message: a page that does not read would never see it. The
        // page reconnects and its greeting brings it up to date.
        socket->abort();
        return false;
    }
    if (!wsSendTo(socket, text)) {
        _forget(socket, stageSocket);
        return false;
    }
    return true;
}

void WidgetServer::_onWebSocketConnection(QWebSocket *socket)
{
    _widgetSockets.append(socket);
    if (lastEvent && !_sendTo(socket, wsJsonText(lastEvent->toJson()), false))
        return;
    _listen(socket, false);
}

void WidgetServer::_onStageConnection(QWebSocket *socket)
{
    _stageSockets.append(socket);
    QList<Json> greeting {_stateMessage(), _breakControl(), _hitsControl()};
    if (_watch)
        greeting.append(_watch->stateJson());
    if (cameraSize)
        greeting.append(Json {{"type", "camera"}, {"w", cameraSize->width()}, {"h", cameraSize->height()}});
    for (const Json &message : greeting) {
        if (!_sendTo(socket, wsJsonText(message), true))
            return;
    }
    _listen(socket, true);
}

void WidgetServer::setWatch(WhatnotWatch *next)
{
    if (_watch)
        _watch->removeListener(_watchListener);
    _watch = next;
    _watchListener = 0;
    if (next) {
        QPointer<WhatnotWatch> watched(next);
        _watchListener = next->addListener([this, watched] {
            if (watched)
                _toStage(watched->stateJson());
        });
    }
}

// --- messages ---

Json WidgetServer::_stateMessage() const
{
    return stage.toJson(pricing ? pricing() : StreamPricing {}, layout.priceKind);
}

Json WidgetServer::_breakControl() const
{
    return stream_break::breakControlJson(stage.streamBreak ? &*stage.streamBreak : nullptr);
}

Json WidgetServer::_hitsControl() const
{
    Json out = Json::object();
    out["type"] = "hits";
    if (stage.hitTracker) {
        const Json control = stage.hitTracker->controlJson();
        for (auto it = control.begin(); it != control.end(); ++it)
            out[it.key()] = it.value();
    } else {
        out["on"] = false;
    }
    out["games"] = Json::array({"gundam", "onepiece", "fusionworld", "dbzmasters", "riftbound"});
    return out;
}

void WidgetServer::_toStage(const Json &message)
{
    _sendToStage(wsJsonText(message));
}

void WidgetServer::_toStageIfChanged(const Json &message)
{
    const QString type = QString::fromStdString(message.value("type", std::string()));
    QString text = wsJsonText(message);
    const auto it = _lastSent.constFind(type);
    if (it != _lastSent.constEnd() && *it == text)
        return;
    _lastSent.insert(type, text);
    _sendToStage(text);
}

void WidgetServer::_sendToStage(const QString &text)
{
    for (QWebSocket *socket : QList<QWebSocket *>(_stageSockets))
        (void)_sendTo(socket, text, true);
}

void WidgetServer::pushStageState()
{
    // Each message goes out as soon as it is made: the state, which the viewers see first, does not
    // wait for the break's board.
    _toStageIfChanged(_stateMessage());
    if (!_pushedBreak.known || _pushedBreak.streamBreak != stage.streamBreak) {
        _toStageIfChanged(_breakControl());
        _pushedBreak = PushedModels {true, stage.streamBreak, {}};
    }
    if (!_pushedHits.known || _pushedHits.hitTracker != stage.hitTracker) {
        _toStageIfChanged(_hitsControl());
        _pushedHits = PushedModels {true, {}, stage.hitTracker};
    }
}

// --- scans and the models ---

void WidgetServer::broadcast(const ScanEvent &event)
{
    lastEvent = event;
    const QString text = wsJsonText(event.toJson());
    for (QWebSocket *socket : QList<QWebSocket *>(_widgetSockets))
        (void)_sendTo(socket, text, false);
    const bool breakCounting = stage.streamBreak && stage.streamBreak->counting;
    const bool hitsCounting = stage.hitTracker && stage.hitTracker->counting;
    stage.onEvent(event);
    pushStageState();
    if (breakCounting && onBreak)
        onBreak(stage.streamBreak ? &*stage.streamBreak : nullptr);
    if (hitsCounting && onHits)
        onHits(stage.hitTracker ? &*stage.hitTracker : nullptr);
}

void WidgetServer::startBreak(StreamBreak next)
{
    stage.streamBreak = std::move(next);
    pushStageState();
    if (onBreak)
        onBreak(&*stage.streamBreak);
}

void WidgetServer::endBreak()
{
    stage.streamBreak.reset();
    pushStageState();
    if (onBreak)
        onBreak(nullptr);
}

void WidgetServer::changeBreak(const std::function<void(StreamBreak &)> &change)
{
    if (!stage.streamBreak)
        return;
    change(*stage.streamBreak);
    pushStageState();
    if (onBreak)
        onBreak(stage.streamBreak ? &*stage.streamBreak : nullptr);
}

void WidgetServer::_hitsChanged()
{
    pushStageState();
    if (onHits)
        onHits(stage.hitTracker ? &*stage.hitTracker : nullptr);
}

void WidgetServer::clearStage()
{
    stage.clearAll();
    pushStageState();
}

void WidgetServer::startRip(std::optional<double> cost, qint64 packIndex)
{
    stage.startRip(cost, packIndex);
    pushStageState();
}

void WidgetServer::stopRip()
{
    stage._zeroRip();
    stage.ripOn = false;
    pushStageState();
}

void WidgetServer::ripPackIndex(qint64 packIndex)
{
    if (!stage.ripOn)
        return;
    stage.ripPackIndex(packIndex);
    pushStageState();
}

}  // namespace tandrel
