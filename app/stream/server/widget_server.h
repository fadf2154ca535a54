// The overlay server: one HTTP server on the loopback address with the widget and stage sockets, the
// pages OBS and the seller's browser load, the guarded write routes of the stage, break, hit tracker
// and live-sale watch, the camera stream and the OBS setup files.
#pragma once

#include "app/platform/core/completion.h"
#include "app/stream/breaks/hit_tables.h"
#include "app/stream/breaks/hit_tracker.h"
#include "app/stream/breaks/stream_break.h"
#include "app/stream/live/whatnot_watch.h"
#include "app/stream/server/camera_pictures.h"
#include "app/stream/server/overlay_http.h"
#include "app/stream/server/scan_event.h"
#include "app/stream/server/stream_pricing.h"
#include "app/stream/stage/stage_layout.h"
#include "app/stream/stage/stage_state.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace tandrel {

class PackBreakCatalog;
class PublishedHitTables;

// Runs on the UI thread's event loop; nothing is locked. Hooks are plain callables the scanner side
// sets after a successful start; a hook left empty is skipped.
class WidgetServer final : public QObject {
public:
    static constexpr quint16 kPreferredPort = 8765;

    explicit WidgetServer(QObject *parent = nullptr);
    ~WidgetServer() override;

    // --- lifetime ---
    // Empties both socket lists and forgets the last scan, then listens on 127.0.0.1 at `port` (0: the
    // system picks). False when the port cannot be bound; bindError() says why.
    bool start(quint16 port = 0);
    // Closes every socket and the listening server, dropping open connections (camera viewers too).
    void stop();
    // The bound port; 0 while not listening.
    quint16 port() const;
    // http://127.0.0.1:<port>, the server's own origin.
    QUrl baseUri() const;
    QString origin() const;
    const QString &bindError() const { return _bindError; }

    // --- state and hooks ---
    StageState stage;
    std::function<StreamPricing()> pricing = [] { return StreamPricing {}; };
    StageLayout layout;
    std::function<QCoro::Task<void>(StageLayout)> onLayout;
    StagePresets presets;
    std::function<QCoro::Task<void>(StagePresets)> onPresets;
    // The camera's JPEG pictures; empty or null: no camera.
    std::function<std::shared_ptr<CameraPictures>()> cameraFrames;
    std::function<bool()> tourDue = [] { return false; };
    std::function<QCoro::Task<void>()> tourSeen;
    // The last camera picture size seen; kept across stops and starts.
    std::optional<QSize> cameraSize;
    std::optional<ScanEvent> lastEvent;
    std::function<void(const StreamBreak *)> onBreak;
    std::shared_ptr<PackBreakCatalog> catalog;
    std::function<void(const HitTracker *)> onHits;
    HitPresets hitPresets;
    std::function<void(const HitPresets &)> onHitPresets;
    std::function<std::shared_ptr<const PublishedHitTables>()> publishedHitTables;
    std::function<QList<HitSourceCard>(const QString &game, const QString &set)> hitCards;
    // The text last pushed per change-checked type ("state", "break", "hits").
    const QHash<QString, QString> &lastSent() const { return _lastSent; }
    // What a page's socket may leave unsent in this process before it is closed (the page reconnects
    // and its greeting brings it up to date).
    qint64 pageBacklogLimit = kMaxPendingBytes;
    // Several of the largest stage messages (a full 200-spot break runs to a few hundred KB).
    static constexpr qint64 kMaxPendingBytes = 8 * 1024 * 1024;

    // The attached live-sale watcher (not owned); its every change pushes its "watch" message.
    WhatnotWatch *watch() const { return _watch; }
    void setWatch(WhatnotWatch *watch);

    // --- layout and presets ---
    QCoro::Task<void> applyStageLayout(StageLayout next);
    QCoro::Task<void> setStagePresets(StagePresets next);
    QCoro::Task<bool> applyStagePreset(QString name);
    QCoro::Task<void> saveStagePreset(QString name, StageLayout next);

    // --- pushes and the models behind the stage ---
    // One committed scan: to the widget sockets, then into the stage, break and tracker, then pushed.
    void broadcast(const ScanEvent &event);
    // "state", "break" and "hits", each only when its text changed since it was last pushed.
    void pushStageState();
    void startBreak(StreamBreak next);
    void endBreak();
    // Without a break nothing runs; otherwise the change, the push and the break's save hook.
    void changeBreak(const std::function<void(StreamBreak &)> &change);
    void clearStage();
    void startRip(std::optional<double> cost, qint64 packIndex);
    void stopRip();
    void ripPackIndex(qint64 packIndex);
    void _hitsChanged();

    qsizetype widgetSocketCount() const { return _widgetSockets.size(); }
    qsizetype stageSocketCount() const { return _stageSockets.size(); }
    qsizetype cameraViewerCount() const { return _cameraViewers; }

    // "$" and two decimals.
    static QString _usd(double amount);
    nlohmann::ordered_json _stateMessage() const;
    nlohmann::ordered_json _breakControl() const;
    nlohmann::ordered_json _hitsControl() const;
    nlohmann::ordered_json _presetsMessage() const;

private:
    struct Connection;

    void _onNewConnection();
    void _onReadable(QTcpSocket *socket);
    void _upgrade(QTcpSocket *socket, const OverlayRequest &request);
    QWebSocketServer *_upgrades(bool stageSocket);
    void _onUpgraded(bool stageSocket);
    void _onWebSocketConnection(QWebSocket *socket);
    void _onStageConnection(QWebSocket *socket);
    void _listen(QWebSocket *socket, bool stageSocket);
    void _forget(QWebSocket *socket, bool stageSocket);
    // Sends one message's text; false, the socket left its list, when the page is gone, refused it,
    // or stopped reading with more than pageBacklogLimit bytes waiting (logged, the socket dropped).
    bool _sendTo(QWebSocket *socket, const QString &text, bool stageSocket);
    // The host a request names must be this server, by its address or as localhost.
    bool _ownHost(const OverlayRequest &request) const;

    // Runs the route and writes its answer; a failure the route does not handle answers 500.
    Detached _serve(QPointer<QTcpSocket> socket, OverlayRequest request);
    QCoro::Task<std::optional<OverlayResponse>> _route(QPointer<QTcpSocket> socket, const OverlayRequest &request);
    std::optional<OverlayResponse> _refuseStageWrite(const OverlayRequest &request) const;
    static std::optional<nlohmann::ordered_json> _jsonBody(const OverlayRequest &request);
    static OverlayResponse _json(const nlohmann::ordered_json &value);
    OverlayResponse _htmlResponse(const QString &page) const;
    static OverlayResponse _download(const QByteArray &text, const QByteArray &type, const QString &fileName);
    static OverlayResponse _csv(const QString &text);
    static OverlayResponse _script(const QString &text);

    QCoro::Task<OverlayResponse> _stageLayoutRoute(const OverlayRequest &request);
    QCoro::Task<OverlayResponse> _presetSaveRoute(const OverlayRequest &request);
    QCoro::Task<OverlayResponse> _presetApplyRoute(const OverlayRequest &request);
    OverlayResponse _breakRoute(const QString &op, const nlohmann::ordered_json &body);
    OverlayResponse _breakDo(const nlohmann::ordered_json &body);
    OverlayResponse _hitsRoute(const QString &op, const nlohmann::ordered_json &body);
    QCoro::Task<OverlayResponse> _watchRoute(QString op, OverlayRequest request);
    std::optional<OverlayResponse> _obsFile(const QString &path) const;
    // Takes the socket over for the camera's picture stream; none when it answered (503) instead.
    std::optional<OverlayResponse> _stageCameraRoute(QTcpSocket *socket);
    void _noteCameraSize(const QByteArray &jpeg);

    void _toStage(const nlohmann::ordered_json &message);
    void _toStageIfChanged(const nlohmann::ordered_json &message);
    void _sendToStage(const QString &text);

    QTcpServer *_boundServer = nullptr;
    QList<QWebSocket *> _widgetSockets;
    QList<QWebSocket *> _stageSockets;
    QWebSocketServer *_widgetUpgrades = nullptr;
    QWebSocketServer *_stageUpgrades = nullptr;
    // Open HTTP connections, camera viewers among them; all dropped by stop().
    QList<QPointer<QTcpSocket>> _connections;
    qsizetype _cameraViewers = 0;
    QHash<QString, QString> _lastSent;
    // The break and the tracker the last pushed "break" and "hits" messages were made from: those
    // messages depend on them alone, so an equal model (a quick compare of shared lists) is not made
    // into a message again.
    struct PushedModels {
        bool known = false;
        std::optional<StreamBreak> streamBreak;
        std::optional<HitTracker> hitTracker;
    };
    PushedModels _pushedBreak;
    PushedModels _pushedHits;
    QPointer<WhatnotWatch> _watch;
    int _watchListener = 0;
    QString _bindError;
};

}  // namespace tandrel
