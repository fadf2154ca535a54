// The scanner's stream overlay: the overlay server started at the first camera set-up and kept until the
// page goes, its stream files read in and saved by its hooks, every commit broadcast to it with the
// card's listing spread fetched afterwards, and the camera's JPEG pictures piped to the stage's camera
// stream while someone watches.
#pragma once

#include "app/camera/capture/broadcast.h"
#include "app/model/card/card_result.h"
#include "app/stream/server/camera_pictures.h"
#include "app/stream/server/scan_event.h"
#include "app/stream/server/stream_pricing.h"
#include "app/stream/stage/stage_movers.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class CardDataUpdates;
class GamePacks;
class JsonMap;
class TutorialPrefs;
class WhatnotWatch;
class WidgetServer;

// UI thread only. Owned by the scanner page. Steps that wait hold a weak copy and stop once the
// controller is gone or disposed.
class ScannerOverlay final {
public:
    // What the overlay stands on, all required (a missing one throws `std::invalid_argument` at
    // construction).
    struct Host {
        // The data folder holding carddata; empty: nothing is read or saved.
        std::function<QString()> dataDir;
        std::function<bool()> mounted;
        std::function<void()> rebuild;
        std::function<void(const QString &line)> log;
        // The page's own coach line.
        std::function<void(const QString &text)> coach;
        // The open frame source's JPEG pictures; null while no camera worker source is open (a file
        // player gives no pictures).
        std::function<Broadcast<QByteArray> *()> cameraJpegs;
        // The seen-tips store behind the stage tour.
        std::function<TutorialPrefs &()> tips;
        // The folder of the shipped assets (the graded-price table); empty: no graded prices.
        std::function<QString()> assetsDir;
        // The price alerts behind the stage's movers ticker, which outlive the overlay; null: none were
        // installed, the ticker stays off and the start-up says so in the log.
        std::function<const StageMovers *()> movers;
        // The page's active game id, read at every use by the break catalogue.
        std::function<QString()> activeGame;
        // The page's Magic card rows (card key -> one row); null or empty before its index has loaded.
        std::function<std::shared_ptr<const JsonMap>()> magicRows;
        // The game-pack store behind the other games' card data and break tables; null: only Magic.
        std::function<GamePacks *()> gamePacks;
        // The card-data updater holding Magic's break tables and the published hit tables; null: none.
        std::function<const CardDataUpdates *()> cardUpdates;
    };
    explicit ScannerOverlay(Host host);
    ~ScannerOverlay();
    Q_DISABLE_COPY_MOVE(ScannerOverlay)

    static constexpr quint16 kPort = 8765;

    // Starts and wires the server; nobody awaits it. Does nothing while a server runs or a start-up
    // (of any page) is under way.
    QCoro::Task<void> start(quint16 port = kPort);
    // One committed card (a session row, a foil flow's nonfoil copy, a find or trade scan) to the server,
    // then its listing spread fetched without waiting.
    void broadcastScan(const CardResult &card, const std::optional<QString> &finish);
    // (Re)connects the stage's picture stream to the open frame source while someone watches.
    void pipeJpegs();
    // The price alerts changed: the stage's movers ticker is pushed again while a server runs.
    void moversChanged();
    // The page goes: the server stops and the watch is disposed; a start-up under way ends without one.
    void dispose();

    WidgetServer *server() const { return overlayServer.get(); }
    bool serverUp() const { return overlayServer != nullptr; }
    WhatnotWatch *watch() const { return whatnotWatch.get(); }
    // The stage's picture stream as the server reads it.
    const std::shared_ptr<CameraPictureHub> &stageJpegs();

    // The markup and stream switches in force: the page reads stream_pricing.json at its launch and
    // sets each change here; the server's start keeps them (it does not read the file again).
    StreamPricing streamPricing;
    // A start-up is under way; the guard against a second one, for every page.
    static bool serverStarting;

private:
    void _load(WidgetServer &server);
    void _wire(WidgetServer &server);
    // The break catalogue and hit lookups over the card data, with the shipped Magic set years.
    void _wireCatalog(WidgetServer &server, QHash<QString, int> magicYears);
    void _wireMovers(WidgetServer &server);
    void _unlistenMovers();
    QCoro::Task<void> _stageSpread(QPointer<WidgetServer> server, ScanEvent event);

    Host _host;
    std::unique_ptr<WidgetServer> overlayServer;
    std::unique_ptr<WhatnotWatch> whatnotWatch;
    std::shared_ptr<CameraPictureHub> _stageJpegs;
    std::optional<Broadcast<QByteArray>::Subscription> stageJpegSub;
    // The price alerts this overlay listens to while its server runs, and the listener's handle.
    const StageMovers *_movers = nullptr;
    int _moversListener = 0;
    // Counts the tear-downs: a start-up that sees another number has been overtaken by one.
    int _generation = 0;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tandrel
