// The scanner's stream overlay: the server's start-up with its port fallback, the stream files read in
// and their save hooks, the commit broadcast with the listing spread, and the camera picture pipe.
#include "app/scan_screen/overlay/scanner_overlay.h"

#include "app/market/lanes/graded_prices.h"
#include "app/market/prices/comps.h"
#include "app/scan_core/worker/scan_event_bridge.h"
#include "app/scan_screen/overlay/overlay_catalog.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/stream/breaks/hit_tables.h"
#include "app/stream/breaks/hit_tracker.h"
#include "app/stream/breaks/stream_break.h"
#include "app/stream/live/whatnot_watch.h"
#include "app/stream/server/stream_files.h"
#include "app/stream/server/widget_server.h"
#include "app/stream/stage/stage_layout.h"

#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

namespace {

// Runs the stream overlay's server for a scanner page. A start-up binds a port, reads the stream
// files, then wires the card catalogue, the tour and the stage's lookups, waiting between these
// steps. After a wait it checks that the overlay, its generation or its server is still the one it
// began with, because a tear-down can come in between. Committed cards are broadcast at once and
// their price spread follows later. Camera pictures flow through one shared hub, subscribed to the
// camera only while it has viewers.
const QString kStageTip = u"pc.stage"_s;

}  // namespace

// Static, so a start-up can still clear it after its own overlay has been destroyed.
bool ScannerOverlay::serverStarting = false;

// The checks read the member because the parameter has been moved from. Only an unset function
// throws; a hook that returns null or an empty string is accepted and handled where it is used.
ScannerOverlay::ScannerOverlay(Host host)
    : _host(std::move(host))
{
    // Every hook is filled by the page that owns the overlay; a missing one is a wiring fault.
    if (!_host.dataDir || !_host.mounted || !_host.rebuild || !_host.log || !_host.coach || !_host.cameraJpegs
        || !_host.tips || !_host.assetsDir || !_host.movers || !_host.activeGame || !_host.magicRows || !_host.gamePacks
        || !_host.cardUpdates)
        throw std::invalid_argument("scanner overlay: a host hook is missing (dataDir, mounted, rebuild, log, coach, "
                                    "cameraJpegs, tips, assetsDir, movers, activeGame, magicRows, gamePacks and "
                                    "cardUpdates are needed)");
}

ScannerOverlay::~ScannerOverlay()
{
    // Expires the weak copies first, so that a viewer or movers callback set off by the tear-down
    // below finds the overlay gone and leaves it alone.
    _alive.reset();
    dispose();
}

// ---------------------------------------------------------------- start-up

QCoro::Task<void> ScannerOverlay::start(quint16 port)
{
    // Two guards for two phases: the flag covers the time until the port is bound, the server
    // pointer the time after that.
    if (overlayServer || serverStarting)
        co_return;
    serverStarting = true;
    const std::weak_ptr<int> alive = _alive;
    // A dispose without destruction leaves the weak copy valid, so the tear-down count is
    // remembered as well. Started at 0 and disposed once, the count reads 1 and the start-up ends.
    const int generation = _generation;
    // The camera set-up goes on first: the bind runs on the loop's next turn.
    co_await QCoro::sleepFor(0ms);
    // The expiry test must come first: reading the member count is only allowed while the overlay
    // exists. The flag is cleared on this way out too, or no page could start a server again.
    if (alive.expired() || generation != _generation) {
        serverStarting = false;
        co_return;
    }
    auto server = std::make_unique<WidgetServer>();
    if (!server->start(port)) {
        _host.log(u"widget server: port "_s + QString::number(port) + u" busy ("_s + server->bindError()
            + u"), falling back to an ephemeral port"_s);
        // Port 0 lets the system pick a free port, so the address must be read back from the
        // server, as the log and coach lines do.
        if (!server->start(0)) {
            _host.log(u"widget server failed to start: "_s + server->bindError());
            serverStarting = false;
            co_return;
        }
    }
    serverStarting = false;
    if (generation != _generation || !_host.mounted()) {
        server->stop();
        co_return;
    }
    // From here the member owns the server, and the reference stays valid only as long as the
    // member holds this same one. That is why later steps compare addresses before using it.
    overlayServer = std::move(server);
    WidgetServer &up = *overlayServer;
    _host.log(u"widget server listening on "_s + up.baseUri().toString());

    // What the stream files hold; each reader gives its defaults for a missing or damaged file.
    try {
        _load(up);
    } catch (...) {
        // The rest keeps its defaults; what was read stays.
    }
    QHash<QString, int> magicYears = co_await overlay_catalog::magicSetYears(_host.assetsDir());
    // Reading the years may have waited, and a dispose meanwhile destroys the server. Comparing
    // the addresses catches that without touching the old server.
    if (alive.expired() || generation != _generation || overlayServer.get() != &up)
        co_return;
    try {
        _wireCatalog(up, std::move(magicYears));
    } catch (...) {
        // Without a catalogue the break uses the scans' plain cards and the hit routes find no cards.
    }
    const QString dataDir = _host.dataDir();
    if (!dataDir.isEmpty()) {
        TutorialPrefs &tips = _host.tips();
        try {
            // Passes on whether a stage layout was already saved. If this throws, the start-up
            // goes on and the tour hooks below are still set.
            co_await adoptStageTour(tips, QFileInfo::exists(stage::stageLayoutFile(dataDir)));
        } catch (...) {
        }
        if (alive.expired() || overlayServer.get() != &up)
            co_return;
        up.tourDue = [&tips] { return tips.due(kStageTip); };
        up.tourSeen = [&tips]() -> QCoro::Task<void> {
            tips.markSeen({kStageTip});
            co_return;
        };
    }
    _wire(up);
    _host.coach(u"Widgets: "_s + up.baseUri().toString());
    // The stage rail shows from now on.
    if (_host.mounted())
        _host.rebuild();

    // The graded-price table loads once; the stage shows its rows from then on.
    if (const QString assets = _host.assetsDir(); !assets.isEmpty()) {
        // Another wait, so the server is looked up afresh afterwards instead of through the
        // earlier reference.
        co_await GradedPrices::ensure(assets);
        if (alive.expired())
            co_return;
        if (overlayServer)
            overlayServer->pushStageState();
    }
}

// With an empty data folder no file is read and no save hook is set. The hooks take their own copy
// of the folder, so writing does not depend on the overlay; those that also rebuild the page check
// that it still exists.
void ScannerOverlay::_load(WidgetServer &server)
{
    const QString dataDir = _host.dataDir();
    if (dataDir.isEmpty())
        return;
    // The markup and switches stay the page's: read at its launch and changed since, perhaps by a
    // change whose write is still queued, which the file would not hold yet.
    server.layout = stage::readStageLayout(dataDir);
    server.presets = stage::readStagePresets(dataDir);
    server.onLayout = [dataDir](StageLayout layout) -> QCoro::Task<void> {
        stage::writeStageLayout(dataDir, layout);
        co_await StreamFileWriter::of(stage::stageLayoutFile(dataDir)).idle();
    };
    const std::weak_ptr<int> alive = _alive;
    server.onPresets = [this, alive, dataDir](StagePresets presets) -> QCoro::Task<void> {
        stage::writeStagePresets(dataDir, presets);
        // Waits for the file's writer to go idle before the rebuild, so the overlay's existence is
        // tested after the wait, not before.
        co_await StreamFileWriter::of(stage::stagePresetsFile(dataDir)).idle();
        if (!alive.expired() && _host.mounted())
            _host.rebuild();
    };
    server.stage.streamBreak = stream_break::readStreamBreak(dataDir);
    // Created once and kept until a dispose releases it; a start-up after that reads the settings
    // again.
    if (!whatnotWatch) {
        whatnotWatch = std::make_unique<WhatnotWatch>(
            whatnot_watch::readWhatnotWatch(dataDir),
            [this]() -> std::optional<StreamBreak> {
                // Asks for the current server at each call, so the watch sees the break as it
                // stands now, or none while no server runs.
                return overlayServer ? overlayServer->stage.streamBreak : std::nullopt;
            },
            [dataDir](WhatnotWatchSettings settings) -> QCoro::Task<void> {
                whatnot_watch::writeWhatnotWatch(dataDir, settings);
                co_await StreamFileWriter::of(whatnot_watch::whatnotWatchFile(dataDir)).idle();
            });
    }
    server.setWatch(whatnotWatch.get());
    server.onBreak = [this, alive, dataDir](const StreamBreak *streamBreak) {
        stream_break::writeStreamBreak(dataDir, streamBreak);
        if (!alive.expired() && _host.mounted())
            _host.rebuild();
    };
    server.stage.hitTracker = hit_tracker::readHitTracker(dataDir);
    server.hitPresets = hit_tables::readHitPresets(dataDir);
    server.onHits = [dataDir](const HitTracker *tracker) { hit_tracker::writeHitTracker(dataDir, tracker); };
    server.onHitPresets = [dataDir](const HitPresets &presets) { hit_tables::writeHitPresets(dataDir, presets); };
}

// The lookups share ownership of one catalogue, so break cards, hit cards and the server's own
// routes all answer from the same data.
void ScannerOverlay::_wireCatalog(WidgetServer &server, QHash<QString, int> magicYears)
{
    const overlay_catalog::Sources sources {.activeGame = _host.activeGame,
        .magicRows = _host.magicRows,
        .gamePacks = _host.gamePacks,
        .cardUpdates = _host.cardUpdates};
    std::shared_ptr<PackBreakCatalog> catalog = overlay_catalog::makeCatalog(sources, std::move(magicYears));
    server.catalog = catalog;
    server.stage.breakCardFor
        = [catalog](const ScanEvent &event) -> std::optional<BreakCard> { return catalog->cardFor(event); };
    server.stage.hitCardFor = [catalog](const ScanEvent &event) { return catalog->hitCardFor(event); };
    server.hitCards = [catalog](const QString &game, const QString &set) { return catalog->hitCards(game, set); };
    server.publishedHitTables = overlay_catalog::publishedHitTables(sources);
}

void ScannerOverlay::_wire(WidgetServer &server)
{
    // Gives nothing until the graded table has loaded, for a card without a key, or when no row
    // matches. A missing finish is looked up as nonfoil.
    server.stage.gradedFor = [](const ScanEvent &event) -> std::optional<nlohmann::ordered_json> {
        const std::shared_ptr<const GradedPrices> table = GradedPrices::loaded();
        if (!table || !event.key)
            return std::nullopt;
        const QList<GradedRow> rows = table->lookup(
            event.game, *event.key, event.finish.value_or(u"nonfoil"_s), event.imageUrl, event.lang, event.set);
        if (rows.isEmpty())
            return std::nullopt;
        return table->stageJson(event.name, rows);
    };
    _wireMovers(server);
    // Read from the member at each call, so a switch the page changes counts without wiring the
    // server again.
    server.pricing = [this] { return streamPricing; };
    const std::shared_ptr<CameraPictureHub> hub = stageJpegs();
    server.cameraFrames = [hub]() -> std::shared_ptr<CameraPictures> { return hub; };
}

void ScannerOverlay::_wireMovers(WidgetServer &server)
{
    const StageMovers *movers = _host.movers();
    if (!movers) {
        _host.log(u"stage: no price alerts are installed (stage_movers::install); the movers ticker stays off"_s);
        return;
    }
    // The layout's minimums are read at every push: a layout saved since counts at once.
    // The stage state lives inside the server, so the server outlives this function.
    server.stage.moversFor = [movers, &server]() -> std::optional<nlohmann::ordered_json> {
        // The percentage becomes a fraction while the cents stay as they are: minimums of 500
        // cents and 15 percent ask for moves of at least 500 and 0.15.
        const StageLayout &layout = server.layout;
        return stage_movers::moversTickerJson(
            movers->movesAtLeast(layout.moversCents, double(layout.moversPct) / 100.0));
    };
    // Drops an earlier registration first, so repeated wiring leaves one listener and not two
    // pushes per change.
    _unlistenMovers();
    _movers = movers;
    const std::weak_ptr<int> alive = _alive;
    _moversListener = movers->addListener([this, alive] {
        if (!alive.expired())
            moversChanged();
    });
}

void ScannerOverlay::_unlistenMovers()
{
    // The null test and the reset below make a second call do nothing, which happens when the
    // destructor follows a dispose.
    if (_movers)
        _movers->removeListener(_moversListener);
    _movers = nullptr;
    _moversListener = 0;
}

// ---------------------------------------------------------------- commits

void ScannerOverlay::broadcastScan(const CardResult &card, const std::optional<QString> &finish)
{
    if (!overlayServer)
        return;
    const ScanEvent event = scan_event_bridge::scanEventFor(card, finish);
    overlayServer->broadcast(event);
    // The card has already gone out, so a slow or failed price lookup cannot hold it back. The
    // guarded pointer turns null if the server is destroyed during the lookup.
    if (event.key)
        QCoro::connect(_stageSpread(QPointer<WidgetServer>(overlayServer.get()), event), overlayServer.get(), [] {});
}

QCoro::Task<void> ScannerOverlay::_stageSpread(QPointer<WidgetServer> server, ScanEvent event)
{
    const comps::CompsLoadHook &load = comps::tdTcgComps();
    if (!load || !event.key)
        co_return;
    const QString key = *event.key;
    const std::weak_ptr<int> alive = _alive;
    try {
        const std::optional<CardComps> found = co_await load(key, event.lang, event.finish.value_or(u"nonfoil"_s));
        if (alive.expired() || !server)
            co_return;
        if (!found || found->sources.isEmpty())
            co_return;
        const SourceComps &first = found->sources.first();
        // Must pass before the three prices are dereferenced below. Only the first source is
        // considered; a later one is not tried in its place.
        if (!comps::spreadRenderable(first))
            co_return;
        // The order is high, low, mid, turned from cents into whole units: 1250 becomes 12.5. The
        // push afterwards is what sends the new spread to the stage.
        server->stage.setSpread(
            key, double(*first.highCents) / 100.0, double(*first.lowCents) / 100.0, double(*first.midCents) / 100.0);
        server->pushStageState();
    } catch (const std::exception &error) {
        if (!alive.expired())
            _host.log(u"stage: no listings for "_s + key + u": "_s + QString::fromUtf8(error.what()));
    } catch (...) {
        if (!alive.expired())
            _host.log(u"stage: no listings for "_s + key + u": unknown error"_s);
    }
}

void ScannerOverlay::moversChanged()
{
    if (overlayServer)
        overlayServer->pushStageState();
}

// ---------------------------------------------------------------- camera pictures

const std::shared_ptr<CameraPictureHub> &ScannerOverlay::stageJpegs()
{
    // Made at the first request and kept for the overlay's life, so a later server gets the same
    // hub.
    if (!_stageJpegs) {
        _stageJpegs = std::make_shared<CameraPictureHub>();
        const std::weak_ptr<int> alive = _alive;
        _stageJpegs->onFirstViewer = [this, alive] {
            if (!alive.expired())
                pipeJpegs();
        };
        _stageJpegs->onLastViewer = [this, alive] {
            if (!alive.expired())
                stageJpegSub.reset();
        };
    }
    return _stageJpegs;
}

void ScannerOverlay::pipeJpegs()
{
    // The old subscription goes before any early return, so a closed or replaced camera source is
    // not listened to any longer, even when nothing takes its place.
    stageJpegSub.reset();
    if (!_stageJpegs || _stageJpegs->viewers() == 0)
        return;
    Broadcast<QByteArray> *jpegs = _host.cameraJpegs();
    if (!jpegs)
        return;
    // Held weakly, so the camera's listener does not keep the hub alive; pictures that arrive
    // after it has gone are dropped.
    const std::weak_ptr<CameraPictureHub> hub = _stageJpegs;
    stageJpegSub = jpegs->listen([hub](const QByteArray &jpeg) {
        if (const std::shared_ptr<CameraPictureHub> to = hub.lock())
            to->push(jpeg);
    });
}

// ---------------------------------------------------------------- tear-down

void ScannerOverlay::dispose()
{
    // Tells a start-up that is waiting that it has been overtaken.
    ++_generation;
    stageJpegSub.reset();
    _unlistenMovers();
    if (overlayServer) {
        // Moved out first, so the member is already null while the server stops and callbacks see
        // no running server. The break hook and the watch are detached before the stop, and the
        // server is destroyed at the end of this block, ahead of the watch's own tear-down.
        std::unique_ptr<WidgetServer> server = std::move(overlayServer);
        server->onBreak = nullptr;
        server->setWatch(nullptr);
        server->stop();
    }
    if (whatnotWatch) {
        // Ownership is given up because the watch's disposal is asynchronous and may outlast the
        // overlay; it is deleted once that has finished.
        WhatnotWatch *watch = whatnotWatch.release();
        watch->stop();
        QCoro::connect(watch->dispose(), watch, [watch] { watch->deleteLater(); });
    }
}

}  // namespace tandrel
