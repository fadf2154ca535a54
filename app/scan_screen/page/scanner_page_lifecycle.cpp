// The scanner page's life: start-up, the tab shown or hidden, the scanning switch and tear-down.
#include "app/binders/order/binder_rarity.h"
#include "app/market/lanes/graded_prices.h"
#include "app/market/prices/comps.h"
#include "app/market/prices/price_tier.h"
#include "app/packs/updates/updates.h"
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/camera/device/camera_claim.h"
#include "app/diag/diag.h"
#include "app/diag/pick_telemetry.h"
#include "app/diag/telemetry_upload.h"
#include "app/identify/narrow/narrow_lean.h"
#include "app/index/card_lookup.h"
#include "app/market/sale/marketplace_pref.h"
#include "app/model/json/packed_map_view.h"
#include "app/packs/updates/build_info.h"
#include "app/readers/stamp/stamp_match.h"
#include "app/readers/vision/stare.h"
#include "app/readers/vision/whole_card.h"
#include "app/recognition/core/model.h"
#include "app/recognition/core/ocr_eyes.h"
#include "app/recognition/paddle/reader_arm.h"
#include "app/scan_core/read/single_read_lines.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/engine_bridge.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/session/session_restore.h"
#include "app/share/trade_scan.h"
#include "app/stream/rips/rip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {
// Another camera user asks for the camera: a page that kept it open off its tab lets it go (it
// opens again when the tab is shown); a page on screen, or without a camera, has nothing to give.
QCoro::Task<void> letCameraGo(ScannerPageState *self, std::weak_ptr<int> alive, std::function<void(QString)> log)
{
    if (alive.expired() || self->visible || !self->camera.source()) {
        co_return;
    }
    log(u"camera: let go for another camera user (opens again on the scan tab)"_s);
    co_await self->camera.release();
    if (alive.expired()) {
        co_return;
    }
    co_await self->camera.awaitStopped();
}

// What the picker-count upload names the program by: version "+" build number, empty without a version.
QString telemetryAppText()
{
    return build_info::version().isEmpty() ? QString() : build_info::runningBuildText();
}
}  // namespace

void ScannerPageState::_initScreen()
{
    if (_mounted) {
        return;
    }
    // The session comes back from the journal into the binders' truth and every filing lands in the
    // store and the undo log: a page without them would scan cards it can neither restore nor file.
    if (!binderStore || !undoLog) {
        const QString missing = !binderStore && !undoLog ? u"the binder store and the undo log"_s
            : !binderStore                               ? u"the binder store"_s
                                                         : u"the undo log"_s;
        Diag::log(u"scanner page: not started — missing "_s + missing);
        return;
    }
    _mounted = true;
    coach.begin();
    const std::weak_ptr<int> alive = _alive;

    _startLoads(alive);
    _installCommitHooks(alive);

    if (visible) {
        QCoro::connect(camera.open(), &_timerContext, [] {});
    } else {
        QCoro::connect(camera.openAtLaunch(), &_timerContext, [] {});
    }

    if (sfx) {
        sfx->init(assetsDir);
    }
    // The misread opt-in at once; the install id once the device token is in, while the page lives.
    if (!cameraEnv.dataDir.isEmpty()) {
        flagUpload.loadOptIn();
        QCoro::connect(FlagUpload::loadTester(), &_timerContext, [this](std::optional<QString> id) {
            if (id) {
                flagUpload.tester = *id;
            }
        });
    }
    QCoro::connect(_calendar.load(), &_timerContext, [] {});

    _startSessionRestore(alive);

    if (scanRequest) {
        _scanRequestListener = scanRequest->addListener([this](const bool &) { _scanRequested(); });
        if (scanRequest->value()) {
            QTimer::singleShot(0, &_timerContext, [this, alive] {
                if (!alive.expired()) {
                    _scanRequested();
                }
            });
        }
    }

    _installTradeScanning(alive);

    _logReadingSettings();
    _startPickTelemetry(alive);
    _startCardData(alive);

    if (visible && firstRunCheck) {
        firstRunArmed = true;
        QTimer::singleShot(0, &_timerContext, [this, alive] {
            if (!alive.expired() && _mounted && firstRunCheck) {
                QCoro::connect(firstRunCheck(), &_timerContext, [] {});
            }
        });
    }
}

// The reader's banner and keeper, the user's keys, the saved zoom and drawer, pace and desk, and the
// shipped graded prices.
void ScannerPageState::_startLoads(const std::weak_ptr<int> &alive)
{
    // The text reader's banner, and its keeper that lets idle models go.
    _log(ocr_eyes::ocrReaderBanner());
    ModelKeeper::install();
    // The user's keys from the data folder, published as soon as they are read (the shipped ones work
    // until then); nothing on screen waits for them.
    QCoro::connect(desktop_shortcuts::readKeyBindings(cameraEnv.dataDir), &_timerContext,
        [](KeyBindings bindings) { desktop_shortcuts::keyBindings().set(std::move(bindings)); });

    // The zoom saved by the last run; an open applies whatever the zoom holds once its source started.
    QCoro::connect(cameraZoom.restorePref(), &_timerContext, [] {});
    sessionDrawer.load();
    PacePref::instance().load(cameraEnv.dataDir);
    desk.load();
    // The shipped graded prices, once per run on a worker; rows drawn after it is in show them.
    if (!assetsDir.isEmpty()) {
        QCoro::connect(
            GradedPrices::ensure(assetsDir), &_timerContext, [this, alive](std::shared_ptr<const GradedPrices> table) {
                if (table && !alive.expired() && _mounted) {
                    _rebuild();
                }
            });
    }
}

// What each commit reaches unless the page was handed its own: the stream overlay and the commit's
// price tier.
void ScannerPageState::_installCommitHooks(const std::weak_ptr<int> &alive)
{
    // Every commit reaches the stream overlay once its server runs.
    if (!hooks.broadcast) {
        hooks.broadcast = [this, alive](const CardResult &card, const std::optional<QString> &finish) {
            overlay.broadcastScan(card, finish);
            // The new row is in the list once the frame that shows it has run.
            if (singles && singles->singlesOn()) {
                QTimer::singleShot(0, &_timerContext, [this, alive] {
                    if (!alive.expired() && singles)
                        singles->_singlesEnqueue();
                });
            }
        };
    }
    if (!tours.hooks.overlayServerUp) {
        tours.hooks.overlayServerUp = [this] { return overlay.serverUp(); };
    }
    // The commit's sound by how valuable the card is among its versions.
    if (!hooks.priceTier) {
        hooks.priceTier = [this](const ScanEntry &row) {
            const std::shared_ptr<const JsonMap> index = _engine.index();
            const price_tier::IndexValue atKey
                = [index](const QString &key) { return index ? (*index)[key] : nlohmann::ordered_json(); };
            const price_tier::SheetPrice sheet = [this](const QString &id) -> std::optional<nlohmann::ordered_json> {
                return gameData.updates ? gameData.updates->priceFor(id) : std::nullopt;
            };
            const price_tier::FamilyKeys families = [this](const QString &name) { return cardData.familyKeys(name); };
            return price_tier::wordOf(price_tier::commitPriceTier(row.result, families, row.finishRows, atKey, sheet));
        };
    }
}

// The session comes back from the journal, and the rip reads it from then on.
void ScannerPageState::_startSessionRestore(const std::weak_ptr<int> &alive)
{
    SessionRestoreHooks restore;
    restore.alive = [this, alive] { return !alive.expired() && _mounted; };
    restore.rows = [this] { return sessionRows; };
    restore.setRows = [this](QList<ScanEntry> rows) {
        sessionRows = std::move(rows);
        _rebuild();
    };
    restore.sessionStart = [this]() -> std::optional<QDateTime> {
        if (!sessionStartedAt) {
            return std::nullopt;
        }
        return QDateTime::fromMSecsSinceEpoch(*sessionStartedAt);
    };
    restore.setSessionStart = [this](QDateTime at) { sessionStartedAt = at.toMSecsSinceEpoch(); };
    restore.coach = [this](QString text) { coach.say(text, CoachKind::hit); };
    restore.toast = [this](QString text) {
        if (toast) {
            toast(text);
        }
    };
    restore.shown = [this] { return visible; };
    restore.fetchPrice = [this](const ScanEntry &entry) {
        if (hooks.fetchPrice) {
            hooks.fetchPrice(entry);
        }
    };
    QCoro::connect(session_restore::restoreSession(*_journal, *binderStore, std::move(restore)), &_timerContext, [] {});
    // The rip reads this session from now on; the restore's end tells its listeners.
    RipSession::instance().bind(&sessionRows, _journal.get());
}

// The finish rows trade scanning asks for, its find mode, and the camera's holder.
void ScannerPageState::_installTradeScanning(const std::weak_ptr<int> &alive)
{
    // A card's finish rows for trade scanning: the engine's family cache, else its Magic star family.
    hookSlots.finishFamily = [this, alive](const CardResult &card) -> std::optional<QList<CardResult>> {
        if (alive.expired()) {
            return std::nullopt;
        }
        QList<CardResult> rows = sessionList.commit.finishRowsOf(card);
        if (rows.isEmpty()) {
            return std::nullopt;
        }
        return rows;
    };

    // Trade scanning arms this page's find mode and asks it for a card's finish rows while it exists.
    TradeScan::instance().installScanner({
        .arm = [](TradeScan::Handler handler) { FindMode::instance().arm(std::move(handler)); },
        .disarm = [] { FindMode::instance().disarm(); },
        .finishFamily =
            [this, alive](const CardResult &card) {
                return alive.expired() ? QList<CardResult> {} : sessionList.commit.finishRowsOf(card);
            },
    });

    camera_claim::installHolder(
        [this, alive] { return letCameraGo(this, alive, [this](const QString &line) { _log(line); }); });
}

// What this run reads by: the reading rules, the stamp templates, the value channel and the reader.
void ScannerPageState::_logReadingSettings()
{
    _log(u"single read: ON (TANDREL_SINGLE_READ)"_s);
    _log(single_read::singleReadSettingsLine({}));
    _log(single_read::confidentReadSettingsLine());
    _log(single_read::confidentSpecsLine());
    _log(narrow::cleanCodeSettingsLine());
    _log(stare::stareCapsLine());
    _log(narrow::leanRulesSettingsLine());
    if (stamp_match::kStampMode != StampMode::off) {
        loadStampData(_engine, stamp_match::kStampMode, assetsDir);
    }
    _log(whole_card::valueChannelLine());
    _log(paddle_eyes::readerArmLine());
}

// The picker counts of the data folder, then this run's one upload of them when opted in.
void ScannerPageState::_startPickTelemetry(const std::weak_ptr<int> &alive)
{
    if (!pickTelemetry && !cameraEnv.dataDir.isEmpty()) {
        const QString carddata = cameraEnv.dataDir + u"/carddata"_s;
        QDir().mkpath(carddata);
        pickTelemetry = std::make_unique<PickTelemetry>(carddata + u"/pick_telemetry.json"_s);
        telemetryUpload.carddata = carddata;
        QCoro::connect(
            [](ScannerPageState *page, std::weak_ptr<int> alive) -> QCoro::Task<void> {
                auto loading = page->pickTelemetry->load();
                co_await std::move(loading);
                if (alive.expired() || !page->_mounted) {
                    co_return;
                }
                auto opting = page->telemetryUpload.load();
                co_await std::move(opting);
                if (alive.expired() || !page->_mounted || !page->pickTelemetry) {
                    co_return;
                }
                auto sending = page->telemetryUpload.maybeSend(*page->pickTelemetry, telemetryAppText());
                co_await std::move(sending);
            }(this, alive),
            &_timerContext, [] {});
    }
}

// The card-data gate, the remembered game once the packs have loaded, the card index with the lookups it
// feeds, and the saved marketplace.
void ScannerPageState::_startCardData(const std::weak_ptr<int> &alive)
{
    cardData.armGate();
    // The remembered game comes back once the game-pack store has loaded what is installed.
    QCoro::connect(
        [](ScannerPageState *page, std::weak_ptr<int> alive) -> QCoro::Task<void> {
            if (page->gameData.packsLoaded) {
                auto loading = page->gameData.packsLoaded();
                co_await std::move(loading);
            }
            if (!alive.expired() && page->_mounted) {
                auto restoring = page->gameSwitch.restoreActive();
                co_await std::move(restoring);
            }
        }(this, alive),
        &_timerContext, [] {});

    // The card index; whatever its outcome the page counts it as loaded and starts the card-data updates.
    if (!assetsDir.isEmpty()) {
        QCoro::connect(cardData.loadIndex(assetsDir), &_timerContext, [this, alive](bool) {
            if (alive.expired() || !_mounted) {
                return;
            }
            hookSlots.rarityFromIndex
                = [this, alive](const QString &set, const QString &number) -> std::optional<QString> {
                return alive.expired() ? std::nullopt : cardData.rarityFromIndex(set, number);
            };
            // The binder pages' rarity shelves read Magic rarities through the same lookup.
            binder_rarity::setMagicRarityLookup(hookSlots.rarityFromIndex);
            // The card page's buy plate finds a Magic printing's product through the same index.
            hookSlots.tcgplayerId = [this, alive](const QString &set, const QString &number,
                                        const QString &finish) -> std::optional<qint64> {
                return alive.expired() ? std::nullopt : cardData.tcgplayerIdFromIndex(set, number, finish);
            };
            CardLookup::setTcgplayerIdHook(hookSlots.tcgplayerId);
            QCoro::connect(cardData.init(), &_timerContext, [] {});
        });
    }

    // Where the user sells, saved by an earlier run.
    if (!cameraEnv.dataDir.isEmpty()) {
        // The page shows the choice among its settings: built again only when the file changed it.
        QCoro::connect(
            MarketplacePref::load(cameraEnv.dataDir + u"/carddata"_s), &_timerContext, [this, alive](bool changed) {
                if (changed && !alive.expired() && _mounted)
                    _rebuild();
            });
    }
}

QString shippedAssetsDir()
{
    const QString base = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {base + u"/assets"_s, base + u"/../assets"_s}) {
        if (QFileInfo::exists(candidate + u"/index.json"_s)) {
            return QDir(candidate).absolutePath();
        }
    }
    return base + u"/assets"_s;
}

void ScannerPageState::_scanRequested()
{
    if (!_mounted || !scanRequest) {
        return;
    }
    QCoro::connect(camera.setAuto(scanRequest->value()), &_timerContext, [] {});
}

void ScannerPageState::_widgetUpdated(bool wasVisible)
{
    if (!_mounted || wasVisible == visible) {
        return;
    }
    if (visible) {
        QCoro::connect(camera.open(), &_timerContext, [] {});
        _resumeScanIfLeftOn();
        if (!firstRunArmed && firstRunCheck) {
            firstRunArmed = true;
            const std::weak_ptr<int> alive = _alive;
            QTimer::singleShot(0, &_timerContext, [this, alive] {
                if (!alive.expired() && _mounted && firstRunCheck) {
                    QCoro::connect(firstRunCheck(), &_timerContext, [] {});
                }
            });
        }
        return;
    }
    // Leaving turns scanning off; whether it was on is kept for the return to the tab.
    resumeScanOnShow = resumeScanOnShow || autoScan;
    ++_leavingTab;
    const auto leave = [](ScannerPageState *self, std::weak_ptr<int> alive, bool keep) -> QCoro::Task<void> {
        if (keep) {
            co_await self->camera.pauseKeep();
        } else {
            co_await self->camera.release();
        }
        if (alive.expired()) {
            co_return;
        }
        --self->_leavingTab;
        self->_resumeScanIfLeftOn();
    };
    QCoro::connect(leave(this, _alive, keepCamera && camera.source() != nullptr), &_timerContext, [] {});
}

void ScannerPageState::_resumeScanIfLeftOn()
{
    // Not before the leaving is done: its stream stop would end the stream started here.
    if (!resumeScanOnShow || !_mounted || !visible || _leavingTab > 0) {
        return;
    }
    resumeScanOnShow = false;
    if (!autoScan) {
        QCoro::connect(camera.setAuto(true), &_timerContext, [] {});
    }
}

void ScannerPageState::_disposeScreen()
{
    if (!_mounted) {
        return;
    }
    _mounted = false;
    if (scanRequest) {
        scanRequest->removeListener(_scanRequestListener);
        _scanRequestListener = 0;
    }
    // Every slot the page filled goes empty: nothing may call into a page that is gone.
    hookSlots.clear();
    binder_rarity::setMagicRarityLookup({});
    CardLookup::setTcgplayerIdHook({});
    RipSession::instance().unbind(_journal.get());
    TradeScan::instance().stop();
    TradeScan::instance().installScanner({});
    camera_claim::installHolder({});
    prices.uninstallSpreads();
    frameHooks = FrameLoopHooks {};
    overlay.dispose();
    if (sfx) {
        sfx->dispose();
    }
    // The coach's timers go with the page; a page started again makes a new one.
    coach.end();
    ++zoom.choiceSeq;
    cameraZoom.flushChoice();
    camera.disposed();
}

}  // namespace tandrel
