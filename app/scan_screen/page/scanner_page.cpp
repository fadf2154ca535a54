// The Scanner tab's page as the shell builds it: told whether its tab is shown and bound to the one
// scanning switch; with an engine it runs the page state and shows its status, camera and rows.
#include "app/scan_screen/page/scanner_page.h"
#include "app/share/trade_scan.h"
#include "app/shell/coach/one_time_screens.h"

#include "app/scan_screen/flags/debug_screen.h"
#include "app/scan_screen/page/desktop_keys.h"
#include "app/scan_screen/sheets/row_sheet_widgets.h"
#include "app/shell/desktop/camera_access_dialog.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include <QTimer>

#include "app/binders/csv/binder_csv_export.h"
#include "app/camera/capture/source_timers.h"
#include "app/camera/device/cam_zoom.h"
#include "app/diag/diag.h"
#include "app/market/sale/marketplace_pref.h"
#include "app/model/card/card_sources.h"
#include "app/model/json/app_paths.h"
#include "app/model/profiles/game_profiles.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/updates/lang_packs.h"
#include "app/packs/updates/scryfall.h"
#include "app/packs/updates/updates.h"
#include "app/platform/core/clock.h"
#include "app/platform/desktop/stage_window.h"
#include "app/platform/desktop/whatnot_capture.h"
#include "app/readers/vision/vision_stats.h"
#include "app/scan_core/worker/engine_proxy.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/controls/camera_panel.h"
#include "app/scan_screen/controls/game_pill.h"
#include "app/scan_screen/flags/flag_consent.h"
#include "app/scan_screen/flags/flag_flow.h"
#include "app/scan_screen/flags/flag_labels.h"
#include "app/scan_screen/flags/flag_preview.h"
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/layout/desktop_layout_widgets.h"
#include "app/scan_screen/layout/scan_float_widgets.h"
#include "app/scan_screen/layout/viewfinder_widget.h"
#include "app/scan_screen/page/card_data.h"
#include "app/scan_screen/page/card_data_ui.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/scan_screen/page/scan_sounds_effect.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/settling.h"
#include "app/scan_screen/session/marketplace_sheet.h"
#include "app/scan_screen/session/session_dialogs.h"
#include "app/scan_screen/session/session_review_screen.h"
#include "app/scan_screen/sheets/filing_sheets.h"
#include "app/scan_screen/sheets/foil_piles_widgets.h"
#include "app/scan_screen/sheets/pickers.h"
#include "app/scan_screen/sheets/pickers_widgets.h"
#include "app/scan_screen/tours/tours_screen.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "app/shell/coach/action_coach.h"
#include "app/shell/desktop/desktop_window.h"
#include "app/shell/desktop/import_screen.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/store_page.h"
#include "app/shell/window/settings_page.h"
#include "app/shell/window/tandrel_shell.h"
#include "app/stage/desktop_stage_rail.h"
#include "app/stage/singles_views.h"
#include "app/stage/stream_rip_dialogs.h"
#include "app/stream/rips/rip.h"
#include "app/stream/server/stream_files.h"
#include "app/stream/server/stream_pricing.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QShortcut>

#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Picks the folder the calendar and the journal work in. A given directory comes back unchanged,
// while an empty one waits for the app data folder, so a result with no value can come only from
// that lookup. The directory is taken by value because the coroutine may be suspended after the
// caller's string is gone.
QCoro::Task<std::optional<QString>> folderOf(QString dir)
{
    if (dir.isEmpty()) {
        co_return co_await app_paths::appDataDir();
    }
    co_return dir;
}

// What to do with the pile after an export: "clear", "keep", or none when dismissed or the page is gone.
QCoro::Task<std::optional<QString>> askPileOn(QPointer<QWidget> page, QString title, QString body)
{
    // The QPointer reads null once the widget is destroyed, so this check comes before the label
    // is made and a vanished page costs nothing.
    if (!page)
        co_return std::nullopt;
    auto *text = new QLabel(body);
    text->setWordWrap(true);
    AskPopup<QString> popup {
        title, {text}, {u"Keep the pile"_s, u"keep"_s, u"pile-keep"_s}, {u"Clear it"_s, u"clear"_s, u"pile-clear"_s}};
    // The task is held in a named local, so it lives in this coroutine's frame for as long as the
    // popup is open.
    auto asking = showAskPopup(page.data(), std::move(popup));
    const std::optional<QString> answer = co_await asking;
    co_return answer;
}

// The kit's confirmation over the page; false once the page is gone.
QCoro::Task<bool> confirmOn(QPointer<QWidget> page, QString title, QString message, QString action)
{
    // With no page there is nothing to ask over, and false lets the caller treat that like a
    // declined question.
    if (!page)
        co_return false;
    // tdConfirm takes the message and the action ahead of the title, while the arguments here
    // arrive as title, message, action. All three are QStrings, so a swapped pair would still
    // compile and show the wrong text in the wrong place.
    auto asking = theme::tdConfirm(page.data(), std::move(message), std::move(action), std::move(title));
    const bool confirmed = co_await asking;
    co_return confirmed;
}

// A game's card values as the version choices read them, from the installed packs.
entry_versions::PackValueOf packValuesOf(GamePacks *packs)
{
    // The lookup goes through the packs at each call, so a pack installed later is seen without
    // wiring this again. No packs, no map for the game and a missing key all end as no value, and
    // the key is checked before it is indexed. A found value is returned as a copy that doesn't
    // depend on the map.
    return [packs](const QString &game, const QString &key) -> std::optional<nlohmann::ordered_json> {
        const auto map = packs ? packs->cardMapOf(game) : nullptr;
        if (!map || !map->containsKey(key))
            return std::nullopt;
        return (*map)[key];
    };
}

// The hosts of the page's stream tools: the page state and the page the tools' dialogs open over.
ScanAppDesktopStage::Host stageHostOf(ScannerPageState *state, QPointer<ScannerPage> page)
{
    // The callbacks hold the state as a raw pointer and the page as a QPointer. The raw pointer
    // works because the state owns the tool that keeps these callbacks. The server and the stage
    // controls are read afresh at each call, so a later change to either is picked up.
    ScanAppDesktopStage::Host stageHost;
    stageHost.server = [state] { return state->overlay.server(); };
    stageHost.stageControls = [state] { return state->overlay.streamPricing.stageControls; };
    stageHost.mounted = [state] { return state->mounted(); };
    // The toast hook is tested when the text arrives and not when the host is built, so a state
    // without one drops the message instead of calling an empty function.
    stageHost.toast = [state](const QString &text) {
        if (state->toast)
            state->toast(text);
    };
    stageHost.log = [](const QString &line) { Diag::log(line); };
    stageHost.confirm = [page](QString title, QString message, QString action) -> QCoro::Task<bool> {
        return theme::tdConfirm(page, std::move(message), std::move(action), std::move(title));
    };
    stageHost.askName = [page](QString current) { return desktop_stage_rail::askPresetName(page, std::move(current)); };
    stageHost.openWindow = [](const QUrl &address) { return scan_platform::openStageWindow(address); };
    return stageHost;
}

// Builds the callbacks ScanAppStreamRip works through. Button flags and rows are returned by
// value, so the tool gets the session rows as they stood at the call and can hand them to fileRip
// while the session goes on changing.
ScanAppStreamRip::Host ripHostOf(ScannerPageState *state, QPointer<ScannerPage> page)
{
    ScanAppStreamRip::Host ripHost;
    ripHost.server = [state] { return state->overlay.server(); };
    ripHost.ripButton = [state] { return state->ripButton; };
    ripHost.mounted = [state] { return state->mounted(); };
    ripHost.rows = [state] { return state->sessionRows; };
    ripHost.packIndex = [] { return RipSession::instance().currentPackIndex(); };
    ripHost.toast = [state](const QString &text) {
        if (state->toast)
            state->toast(text);
    };
    ripHost.log = [](const QString &line) { Diag::log(line); };
    ripHost.askRipCost = [page]() { return stream_rip_dialogs::askRipCost(page); };
    ripHost.confirm = [page](QString title, QString message, QString action) -> QCoro::Task<bool> {
        return theme::tdConfirm(page, std::move(message), std::move(action), std::move(title));
    };
    // Reduces the filing's result to its ok flag. The state is used before the wait and not after
    // it, so resuming here needs nothing but the filing task held in the local.
    ripHost.fileRip = [state](QList<ScanEntry> rows, QString name) -> QCoro::Task<bool> {
        auto filing = state->filing.fileRip(std::move(rows), std::move(name));
        co_return (co_await filing).ok;
    };
    ripHost.rebuild = [state] {
        if (state->onRebuild)
            state->onRebuild();
    };
    ripHost.now = [] { return QDateTime::currentDateTime(); };
    return ripHost;
}

// Builds the callbacks ScanAppBreakBoard works through. No page is passed because none of them
// opens a dialog: they read the state, show toasts, or go to the platform's window functions.
ScanAppBreakBoard::Host breakHostOf(ScannerPageState *state)
{
    ScanAppBreakBoard::Host breakHost;
    breakHost.server = [state] { return state->overlay.server(); };
    breakHost.breakButton = [state] { return state->breakButton; };
    breakHost.mounted = [state] { return state->mounted(); };
    breakHost.toast = [state](const QString &text) {
        if (state->toast)
            state->toast(text);
    };
    breakHost.listWindows = [] { return whatnot_capture::listWindows(); };
    breakHost.bringToFront = [](qint64 window) { return whatnot_capture::bringToFront(window); };
    breakHost.openWindow = [](const QUrl &address) { return scan_platform::openStageWindow(address); };
    return breakHost;
}

// Builds the callbacks the stream settings use to read, apply and save their values. Applying and
// saving are separate: setPricing changes the running page, and write puts the values on disk
// under dataDir.
ScanAppStreamSettings::Host settingsHostOf(ScannerPageState *state, QPointer<ScannerPage> page, QString dataDir)
{
    ScanAppStreamSettings::Host settingsHost;
    settingsHost.pricing = [state] { return state->overlay.streamPricing; };
    // The whole record is replaced and its three switches are then copied to the state's own
    // fields, which other code here reads directly. _startState makes the same copies at start, so
    // a switch added to one place must be added to the other. The new scan interval goes to the
    // running frame loop through its hook, if one is set.
    settingsHost.setPricing = [state](const StreamPricing &next) {
        state->overlay.streamPricing = next;
        state->keepCamera = next.keepCamera;
        state->ripButton = next.ripButton;
        state->breakButton = next.breakButton;
        if (state->frameHooks.scanEvery)
            state->frameHooks.scanEvery(next.scanEveryMs);
    };
    settingsHost.log = [](const QString &line) { Diag::log(line); };
    // The task is started and left to run, with the page as the context of its empty continuation.
    // Both the page and the key handler are checked because settings may be applied when either is
    // absent.
    settingsHost.applyGlobalHotkeys = [state, page](bool on) {
        if (page && state->desktopKeys)
            QCoro::connect(state->desktopKeys->_applyGlobalHotkeys(on), page.data(), [] {});
    };
    settingsHost.visible = [state] { return state->visible; };
    settingsHost.releaseCam = [state, page] {
        if (page)
            QCoro::connect(state->camera.release(), page.data(), [] {});
    };
    settingsHost.initCam = [state, page] {
        if (page)
            QCoro::connect(state->camera.open(), page.data(), [] {});
    };
    // The tool is looked up through the state at each call, since this host is built by the same
    // method that creates it. With no tool the answer is simply not ripping.
    settingsHost.ripping = [state] { return state->streamRip && state->streamRip->ripping(); };
    settingsHost.stopStreamRip = [state, page] {
        if (page && state->streamRip)
            QCoro::connect(state->streamRip->_stopStreamRip(), page.data(), [] {});
    };
    settingsHost.server = [state] { return state->overlay.server(); };
    settingsHost.mounted = [state] { return state->mounted(); };
    settingsHost.rebuild = [state] {
        if (state->onRebuild)
            state->onRebuild();
    };
    settingsHost.write = [dataDir](StreamPricing next) -> QCoro::Task<void> {
        // An empty folder means settings last only as long as the page. The caller still needs a
        // task to await, so a small coroutine that finishes at once stands in for the write.
        if (dataDir.isEmpty())
            return []() -> QCoro::Task<void> { co_return; }();
        stage::writeStreamPricing(dataDir, next);
        // The caller awaits the idle task of the writer for this one file, fetched after the write
        // was handed over, so the order of these two statements matters.
        return StreamFileWriter::of(stage::streamPricingFile(dataDir)).idle();
    };
    return settingsHost;
}

// Builds the callbacks ScanAppDesktopSingles works through. Its questions open over the page, and
// its filing goes through the same fileRip call as the stream rips.
ScanAppDesktopSingles::Host singlesHostOf(ScannerPageState *state, QPointer<ScannerPage> page)
{
    ScanAppDesktopSingles::Host singlesHost;
    singlesHost.rows = [state] { return state->sessionRows; };
    singlesHost.mounted = [state] { return state->mounted(); };
    singlesHost.toast = [state](const QString &text) {
        if (state->toast)
            state->toast(text);
    };
    singlesHost.log = [](const QString &line) { Diag::log(line); };
    singlesHost.askSinglesCost = [page] { return desktop_singles::askSinglesCost(page); };
    singlesHost.askSoldPrice = [page](QString name, QString label) {
        return desktop_singles::askSoldPrice(page, std::move(name), std::move(label));
    };
    singlesHost.confirm = [page](QString title, QString message, QString action) -> QCoro::Task<bool> {
        return theme::tdConfirm(page, std::move(message), std::move(action), std::move(title));
    };
    // Shares the rips' filing call but adds the cost, the sold prices by number, and the label
    // Singles. The cost stays optional, so an unknown cost is passed on as no value and not as
    // zero.
    singlesHost.fileSingles
        = [state](QList<ScanEntry> rows, QString name, std::optional<double> cost, QHash<qint64, QList<double>> sold) {
              return state->filing.fileRip(std::move(rows), std::move(name), cost, std::move(sold), u"Singles"_s);
          };
    singlesHost.rebuild = [state] {
        // The mode flag is brought up to date before the rebuild, because the rebuild draws from
        // the state and would otherwise show the mode from before the change.
        state->singlesMode = state->singles && state->singles->singlesOn();
        if (state->onRebuild)
            state->onRebuild();
    };
    singlesHost.now = [] { return QDateTime::currentDateTime(); };
    return singlesHost;
}

}  // namespace

// These four are defined here, where the types held by the unique_ptr members are complete.
// Destroying or moving such members where a type is only declared would not compile.
ScannerPageParts::ScannerPageParts() = default;
ScannerPageParts::ScannerPageParts(ScannerPageParts &&) noexcept = default;
ScannerPageParts &ScannerPageParts::operator=(ScannerPageParts &&) noexcept = default;
ScannerPageParts::~ScannerPageParts() = default;

// Puts a card service into the engine's lookup, or takes it out when given an empty one. Only an
// in-process engine exposes its core, so another kind is left untouched and the result is false.
bool setEngineCardService(ScanEngine &engine, CardServiceGet service)
{
    auto *local = dynamic_cast<LocalScanEngine *>(&engine);
    if (!local) {
        return false;
    }
    local->core().lookup().cardService = std::move(service);
    return true;
}

// Gathers what the running program gives the page. An empty dataDir still yields a usable set: the
// calendar and journal fall back to the app data folder, while vision counts, language packs and
// card updates are left out. Later code therefore checks those three before using them.
ScannerPageParts ScannerPageParts::forApp(
    QString dataDir, BinderStore *binderStore, UndoLog *undoLog, QProcessEnvironment env)
{
    ScannerPageParts parts;
    parts.binderStore = binderStore;
    parts.undoLog = undoLog;
    // The worker's proxy when one was started, else the in-process engine.
    if (std::unique_ptr<WorkerScanEngine> worker = takeScanWorker()) {
        // Taking the worker moves its ownership into the parts, and the page's destructor is what
        // disposes of the engine in the end.
        parts.engine = std::move(worker);
    } else {
        parts.engine = LocalScanEngine::forScreen();
    }
    // The calendar and the journal get a function and not a path, because finding the default
    // folder is asynchronous and this function is not. The string is captured by value, so it
    // outlives this call.
    const auto dir = [dataDir] { return folderOf(dataDir); };
    parts.calendar = std::make_unique<ScanCalendar>(dir);
    parts.journal = std::make_unique<SessionJournal>(dir);
    parts.camera.dataDir = dataDir;
    parts.camera.env = std::move(env);
    parts.assetsDir = shippedAssetsDir();
    if (!dataDir.isEmpty()) {
        // For a dataDir of /d this gives /d/carddata/vision_stats.json. The folder is not created
        // here but in _wireSettler, just before the file is loaded.
        parts.visionStatsFile = dataDir + u"/carddata/vision_stats.json"_s;
    }
    parts.cardService = Scryfall::cardServiceGet();
    parts.gamePacks = &GamePacks::instance();
    if (!dataDir.isEmpty()) {
        parts.langPacks = std::make_unique<LangPacks>(dataDir + u"/packs"_s);
        parts.cardUpdates = std::make_unique<CardDataUpdates>(dataDir + u"/carddata"_s);
    }
    return parts;
}

// Builds the page in a fixed order: state, settler, picker, row sheet, layouts, then the start of
// the screen. Each step takes references to objects made by the ones before it, so they can't be
// freely reordered. The scan switch is held by reference and must outlive the page.
ScannerPage::ScannerPage(bool visible, Notifier<bool> &scanRequest, QWidget *parent, ScannerPageParts parts)
    : QWidget(parent)
    , _visible(visible)
    , _scanRequest(scanRequest)
    , _parts(std::move(parts))
{
    setObjectName(QStringLiteral("scanner-page"));
    QVBoxLayout *column = _buildTextColumn();
    // Without an engine the page is just text that follows the scan switch. No state, settler,
    // picker or layout is made, which is why _refresh and the destructor both branch on _state.
    if (!_parts.engine) {
        _listener = _scanRequest.addListener([this](const bool &) { _refresh(); });
        _refresh();
        return;
    }
    Clock &clock = _parts.clock ? *_parts.clock : Clock::system();
    _startState(clock);
    _wireSettler(clock);
    _wirePicker();
    _wireRowSheet();
    if (_parts.cardService) {
        setEngineCardService(*_parts.engine, _parts.cardService);
    }
    _wireLayout(*column);
    // The pill belongs in the layout's title bar.
    if (_compact && _pill) {
        // _wireGameData put the pill in the page's own column, before the layouts existed. It has
        // to leave that column first, or two layouts would claim the same widget.
        layout()->removeWidget(_pill);
        _compact->setGamePill(_pill);
    }
    // The welcome page over this page, when the program installed it.
    if (auto firstRun = scan_app_shell::installedFirstRun()) {
        // The check is stored before _initScreen runs so that the start can find it. It keeps a
        // QPointer, so a check made after the page is gone passes null and not a dangling pointer.
        _state->firstRunCheck = [firstRun, page = QPointer<QWidget>(this)] { return firstRun(page); };
    }
    // Starting comes after the hooks, the picker and the layouts are in place, since the start may
    // already use them. The key, window and stream wiring waits until it is known whether the
    // start succeeded.
    _state->_initScreen();
    // A page that refused to start (it says why in the log) listens to nothing: no key or window
    // notice may reach a state that never started.
    if (!_state->mounted()) {
        _refresh();
        return;
    }
    _listenWhileMounted();
    _wireStreamTools();
    // The scanner's tours over this page.
    scanner_tours::wirePage(this, *_state);
    // A page missing one of its neighbours would scan and silently skip what that neighbour does:
    // it says which once and does not run.
    if (const QStringList missing = _state->_unwiredHooks(); !missing.isEmpty()) {
        // This check must stay behind all the wiring above, because a hook filled later would be
        // reported as missing. With two missing hooks A and B the line ends in "A, B".
        Diag::log(u"scanner page: not started — not wired: "_s + missing.join(u", "_s));
        _state->_disposeScreen();
    }
    _refresh();
}

// Makes the plain labels both kinds of page use. With an engine, _placeLayouts later moves them
// into the viewfinder. Plain text format keeps Qt from reading a device or card name that contains
// markup as rich text.
QVBoxLayout *ScannerPage::_buildTextColumn()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 28);
    _status = new QLabel(this);
    _status->setObjectName(u"scanner-status"_s);
    _status->setTextFormat(Qt::PlainText);
    column->addWidget(_status);
    _camera = new QLabel(this);
    _camera->setObjectName(u"scanner-camera"_s);
    _camera->setTextFormat(Qt::PlainText);
    column->addWidget(_camera);
    _actionBanner = new ActionCoachBanner(this);
    column->addWidget(_actionBanner);
    _rows = new QLabel(this);
    _rows->setObjectName(u"scanner-rows"_s);
    _rows->setTextFormat(Qt::PlainText);
    _rows->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(_rows, 1);
    return column;
}

// Creates the state and fills in what must be known before anything starts. The journal is moved
// into the state, but the engine and the calendar stay in _parts and are passed by reference, so
// the state has to be destroyed before _parts.
void ScannerPage::_startState(Clock &clock)
{
    if (!_parts.calendar) {
        _parts.calendar = std::make_unique<ScanCalendar>();
    }
    _state = std::make_unique<ScannerPageState>(*_parts.engine, std::move(_parts.journal), *_parts.calendar, clock);
    _state->scanRequest = &_scanRequest;
    _state->binderStore = _parts.binderStore;
    _state->undoLog = _parts.undoLog;
    _state->visible = _visible;
    _state->cameraEnv = _parts.camera;
    // The stream switches the stage settings saved, read before anything can open the camera.
    const StreamPricing pricing
        = _parts.camera.dataDir.isEmpty() ? StreamPricing {} : stage::readStreamPricing(_parts.camera.dataDir);
    // These copies mirror setPricing in settingsHostOf, so the saved switches act from the first
    // frame and not only after the settings are opened.
    _state->overlay.streamPricing = pricing;
    _state->keepCamera = pricing.keepCamera;
    _state->ripButton = pricing.ripButton;
    _state->breakButton = pricing.breakButton;
    _state->assetsDir = _parts.assetsDir;
    // This first version only redraws. _listenWhileMounted replaces it with one that also wires
    // the row menus, once there is a key handler to do that.
    _state->onRebuild = [this] { _refresh(); };
    _state->sfx = std::make_unique<Sfx>(soundEffectPlayers(), &clock, _parts.camera.log);
    // This follows the setting of onRebuild, and it creates the pill and the banner that _refresh
    // uses without checking. A rebuild asked for between the two would find them missing.
    _wireGameData();
    // The page's one road for frames: from its frame source through the loop into the engine.
    installFrameLoop(*_parts.engine, *_state, clock).page.scanEveryMs = pricing.scanEveryMs;
    // The caller's changes come after the defaults above and can override them. They come before
    // _wireLayout, which fills a hook only where it is still empty, so most hooks set here are
    // kept.
    if (_parts.configure) {
        _parts.configure(*_state);
    }
}

// Creates the settler, which works on the state and the engine, and gives it its counts and coach
// hook. Timers come from the parts if given, otherwise from the system.
void ScannerPage::_wireSettler(Clock &clock)
{
    Timers &timers = _parts.camera.timers ? *_parts.camera.timers : Timers::system();
    _settler = std::make_unique<PickSettler>(*_state, *_parts.engine, clock, timers);
    // Measuring needs the value to be exactly 1. An unset variable, an empty one or a word such as
    // true leaves it off.
    _settler->measureMode = _parts.camera.env.value(u"TANDREL_MEASURE"_s) == u"1"_s;
    if (!_parts.visionStatsFile.isEmpty()) {
        // The file's parent folder may not exist on a first run. For /d/carddata/vision_stats.json
        // this creates /d/carddata, and does nothing if it is already there.
        QDir().mkpath(QFileInfo(_parts.visionStatsFile).absolutePath());
        _visionStats = std::make_unique<VisionStats>(_parts.visionStatsFile);
        _visionStats->load();
        // The settler borrows the counts while the page owns them, so the destructor drops the
        // settler before the page's members go.
        _settler->visionStats = _visionStats.get();
    }
    // A settled question's line takes the page's coach road.
    _settler->hooks.coach = [state = _state.get()](const QString &text) { state->coach.set(text); };
    if (_parts.configureSettler) {
        _parts.configureSettler(*_settler);
    }
    // Installing comes last, so the settler goes live with its counts, its coach hook and any
    // caller changes already set.
    _settler->install();
}

// Creates the picker and joins it to the settler, so it must run after _wireSettler. Dialogs open
// over this page, and the sheet gets its option list and finish note from the state, keeping those
// rules in one place.
void ScannerPage::_wirePicker()
{
    // The printing pickers answer the settler's questions and run the art pick after a landing.
    _picker = std::make_unique<VariantPicker>(*_state, *_parts.engine);
    // Every answered or dismissed question counts in the page's picker counts, once they exist.
    _picker->telemetry.record = [state = _state.get()](std::optional<int> position, int offered, PickOutcome outcome,
                                    const QString &pickId, std::optional<int> suggested) {
        if (state->pickTelemetry)
            state->pickTelemetry->record(position, offered, outcome, pickId, suggested);
    };
    _picker->hooks.confirm = [this](VariantConfirmState s) { return showVariantConfirm(this, std::move(s)); };
    _picker->hooks.sheet = [this](std::shared_ptr<PickerSheetModel> sheet) {
        return showPickerSheet(
            this, std::move(sheet), [this](VariantConfirmState s) { return showVariantConfirm(this, std::move(s)); },
            [state = _state.get()](const std::vector<CardResult> &rows, const std::optional<QString> &hint) {
                return state->_optionsFor(rows, hint);
            },
            [state = _state.get()](const CardResult &card) { return state->_hiddenFinishNote(card); },
            _parts.engine->sets());
    };
    // The dialog hooks are set first, so a question arriving right after the install already has
    // something to open. The destructor undoes this with uninstall before the settler goes.
    _picker->install(*_settler);
    _state->deskHooks.lastCardChoices
        = [this](const ScanEntry &entry, QWidget *parent) { return _lastCardChoices(entry, parent); };
}

// Builds the choices shown for the last card: a finish section when the entry has one, then a
// versions section when there are any. Returns null when neither applies, so the caller must be
// ready for no widget. A returned block is a child of parent.
QWidget *ScannerPage::_lastCardChoices(const ScanEntry &entry, QWidget *parent)
{
    const entry_versions::PackValueOf pack = packValuesOf(_parts.gamePacks);
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The finish choice when the entry's finish is one; a tap is handled on the next turn, since
    // it rebuilds the panel that holds the control.
    if (FinishSection::showsFor(entry)) {
        column->addWidget(new TdKicker(u"FINISH"_s, std::nullopt, block));
        auto *hint = new QLabel(FinishSection::helperFor(entry), block);
        hint->setWordWrap(true);
        hint->setFont(kit::caption());
        QPalette palette = hint->palette();
        palette.setColor(QPalette::WindowText, kit::kInk55);
        hint->setPalette(palette);
        column->addWidget(hint);
        // The page is also the context object of the zero-delay timers below. If it is destroyed
        // while such a call is queued, Qt drops the call, so the page pointer is not followed
        // afterwards.
        const QPointer<ScannerPage> page(this);
        // The entry is copied because the reference passed in may be gone by the time the user
        // taps a finish.
        const ScanEntry row = entry;
        column->addWidget(new FinishSection(
            entry,
            [page, row](int index) {
                QTimer::singleShot(
                    0, page, [page, row, index] { page->_state->rowEdits.pickEntryFinishRow(row, index); });
            },
            [page, row](const QString &finish) {
                QTimer::singleShot(
                    0, page, [page, row, finish] { page->_state->rowEdits.pickEntryFinish(row, finish); });
            },
            44, block));
    }
    QWidget *versions = lastCardChoices(
        entry, pack,
        [this](qint64 seq, const nlohmann::ordered_json &version) {
            if (_picker)
                _picker->switchVersion(seq, version);
        },
        block);
    // The versions widget is returned even when there is nothing to choose, so its layout is
    // counted. An empty one is deleted to avoid adding blank space and to let the count below come
    // out as zero.
    if (versions->layout() && versions->layout()->count() > 0)
        column->addWidget(versions);
    else
        delete versions;
    if (column->count() == 0) {
        delete block;
        return nullptr;
    }
    return block;
}

// Connects the row sheet, the camera access question and the game switch. Questions that run as
// coroutines are started and left running, with the page as context, because the hooks themselves
// return nothing.
void ScannerPage::_wireRowSheet()
{
    // The row sheet's finish questions and price fetch are the page's; its versions picker is the
    // picker's, rebuilding the sheet after a switch.
    _state->rowSheet.hooks.askFoilFlag = [this](const ScanEntry &row, const QString &finish) {
        QCoro::connect(_state->rowEdits.foilStackAskFlag(row, finish), this, [] {});
    };
    _state->rowSheet.hooks.askFoilFamily = [this](const ScanEntry &row, int index) {
        QCoro::connect(_state->rowEdits.foilStackAskFamily(row, index), this, [] {});
    };
    _state->rowSheet.hooks.fetchPrice = [state = _state.get()](const ScanEntry &row) {
        if (state->hooks.fetchPrice)
            state->hooks.fetchPrice(row);
    };
    // A failed camera open asks whether the system keeps the camera from this program.
    _state->cameraAccessCheck = [this](std::function<void()> onAllowed) {
        QCoro::connect(camera_access::maybeShowCameraAccessOver(this, std::move(onAllowed)), this, [] {});
    };
    // A game switch raises the settler's epoch and drops its spLook, so neither carries over to
    // the new game. The pointer is raw, so the destructor empties this hook before the settler is
    // destroyed.
    _state->gameSwitched = [settler = _settler.get()] {
        ++settler->epoch;
        settler->spLook.reset();
    };
}

// Turns on everything that can call into the page from outside: window notices, keys and trade
// changes. It runs only for a state that has started, and the destructor takes these connections
// away again.
void ScannerPage::_listenWhileMounted()
{
    // The runner's window notices while the page lives: a close releases the camera first.
    desktop_window::setWindowCallHandler(
        desktop_window::windowCallHandler([state = _state.get()] { return state->camera.releaseForClose(); }));
    // The keys, hot keys and row menu listen from the start to the page's end.
    _state->desktopKeys = std::make_shared<ScanAppDesktopKeys>(*_state, this);
    _state->desktopKeys->startListening();
    if (_pill)
        _state->desktopKeys->_keyTip(_pill);
    _tradeListener = TradeScan::instance().addListener([this] { _refresh(); });
    // Replaces the redraw set in _startState. The rows are redrawn first and their menus wired
    // after, since a rebuild may replace the row widgets that the menus belong to.
    _state->onRebuild = [this] {
        _refresh();
        if (_state->desktopKeys)
            _state->desktopKeys->wireRowMenus();
    };
}

// Creates the five stream tools, each joined to the page only through its host callbacks. They are
// stored in the state, so they end with it, and the raw state pointer in their callbacks lasts as
// long as they do.
void ScannerPage::_wireStreamTools()
{
    ScannerPageState *state = _state.get();
    const QPointer<ScannerPage> page(this);
    _state->stage = std::make_unique<ScanAppDesktopStage>(stageHostOf(state, page));
    _state->streamRip = std::make_unique<ScanAppStreamRip>(ripHostOf(state, page));
    _state->breakBoard = std::make_unique<ScanAppBreakBoard>(breakHostOf(state));
    _state->streamSettings
        = std::make_unique<ScanAppStreamSettings>(settingsHostOf(state, page, _parts.camera.dataDir));
    _state->singles = std::make_unique<ScanAppDesktopSingles>(singlesHostOf(state, page));
    // The rip session is shared by the whole program and outlives this page, so the listener has
    // to be removed in the destructor, or it would call into a deleted state.
    _ripListener = RipSession::instance().addListener([state] {
        if (state->streamRip)
            state->streamRip->_onRipForStage();
    });
}

// Takes the page apart in roughly the reverse order of its building: outside listeners, layouts,
// picker, settler, state, and the engine last. The explicit order is needed because these objects
// hold plain references and pointers to one another.
ScannerPage::~ScannerPage()
{
    // The listener is empty on a page that has no engine or refused to start, as both return
    // before it is added. The same goes for the rip listener below.
    if (_tradeListener)
        TradeScan::instance().removeListener(_tradeListener);
    if (_ripListener)
        RipSession::instance().removeListener(_ripListener);
    if (_state) {
        // The layout's rows and gestures call into the state: they go first.
        delete _compact;
        _compact = nullptr;
        delete _desk;
        _desk = nullptr;
        // This callback captures the page and would redraw widgets that were just deleted, so it
        // is emptied before the teardown below can trigger a rebuild.
        _state->onRebuild = {};
        _state->gameSwitched = {};
        // The picker was installed on the settler, so it is detached and destroyed while the
        // settler still exists.
        _picker->uninstall(*_settler);
        _picker.reset();
        _settler->uninstall();
        // Undoes giveEngineCardData, using the listener it returned. This happens while the engine
        // and the language packs are both still alive.
        card_data::takeEngineCardData(*_parts.engine, _langPacksListener);
        if (_parts.cardService) {
            setEngineCardService(*_parts.engine, {});
        }
        desktop_window::setWindowCallHandler({});
        _state->_disposeScreen();
        _settler.reset();
        _state.reset();
        // The state holds a reference to the engine, so the engine is disposed of only after the
        // state is gone.
        _parts.engine->dispose();
    } else {
        // A page without an engine added just this one listener, and the scan switch outlives the
        // page, so it must be removed here.
        _scanRequest.removeListener(_listener);
    }
}

// Tells the page whether its tab is the one shown. It may be called on a page without an engine,
// where it only stores the value and redraws.
void ScannerPage::setShown(bool visible)
{
    const bool was = _visible;
    _visible = visible;
    if (_state) {
        _state->visible = visible;
        // The new value is already in the state when this runs, and the old one is passed along,
        // so the state can tell a change from a repeated call. Going from shown to hidden arrives
        // as visible false with was true.
        _state->_widgetUpdated(was);
    }
    _refresh();
}

void ScannerPage::_wireGameData()
{
    // The cast relies on _buildTextColumn having installed a QVBoxLayout on this page, so that
    // method must run first.
    auto *column = static_cast<QVBoxLayout *>(layout());
    _pill = new GamePill(this);
    connect(_pill, &QAbstractButton::clicked, this, [this] {
        if (_state) {
            QCoro::connect(_state->_openGameSheet(), this, [] {});
        }
    });
    game_pill::gamePillTarget(_pill);
    // The pill goes in at position 0 and the banner at 1, ahead of the labels already there. The
    // order becomes pill, banner, status, camera, action banner, rows, until _placeLayouts moves
    // most of them.
    column->insertWidget(0, _pill, 0, Qt::AlignLeft);
    _banner = new NewCardsBanner(
        [this] {
            if (_state) {
                _state->cardData.hideBanner();
            }
        },
        this);
    _banner->hide();
    column->insertWidget(1, _banner);
    card_data_ui::wirePage(this, *_state, _parts.gamePacks, _parts.langPacks.get(), _parts.cardUpdates.get());
    session_dialogs::wirePage(this, *_state);
    debug_screen::wirePage(this, *_state,
        [page = QPointer<ScannerPage>(this)]() -> VisionStats * { return page ? page->visionStats() : nullptr; });
    camera_panel::wirePage(this, *_state);
    _wireFlags();
    // The engine is given its card data before the installed packs start loading, so the listener
    // exists by the time they arrive. It is kept because the destructor needs it to undo this
    // step.
    _langPacksListener
        = card_data::giveEngineCardData(*_parts.engine, _parts.langPacks.get(), _parts.cardUpdates.get());
    if (_parts.langPacks) {
        QCoro::connect(_parts.langPacks->loadInstalled(), this, [] {});
    }
}

void ScannerPage::_wireLayout(QVBoxLayout &column)
{
    _placeLayouts(column);
    _wireRowHooks();
    _wireSessionEnd();
}

// Moves the labels from the text column into the viewfinder and adds both layouts to the page. The
// compact layout starts visible and the desktop one hidden, which is the state _pickLayout
// compares against on the first resize.
void ScannerPage::_placeLayouts(QVBoxLayout &column)
{
    // The status lines stand in the viewfinder's place; the rows are the drawer's.
    auto *viewfinder = new ScanViewfinder(*_state);
    _viewfinder = viewfinder;
    auto *lines = new QVBoxLayout(viewfinder);
    lines->setContentsMargins(20, 16, 20, 16);
    for (QWidget *label : std::initializer_list<QWidget *> {_status, _camera, _rows}) {
        // Each label leaves the old layout before it changes parent, so the column keeps no item
        // for a widget that now belongs to the viewfinder.
        column.removeWidget(label);
        label->setParent(viewfinder);
        lines->addWidget(label);
    }
    lines->addStretch(1);
    // The action coach banner floats over the picture, above the guide box.
    column.removeWidget(_actionBanner);
    placeActionCoach(_actionBanner, viewfinder);
    // The label is hidden but _refresh still writes the card names to it, so its text stays
    // current even though the layouts show the rows.
    _rows->hide();
    column.setContentsMargins(0, 0, 0, 0);
    _compact = new CompactScannerLayout(*_state, viewfinder, this);
    column.addWidget(_compact, 1);
    _viewfinder = viewfinder;
    // The parent is read after the compact layout has been built around the viewfinder.
    // _pickLayout uses it to put the viewfinder back when the desktop layout closes.
    _viewfinderHome = viewfinder->parentWidget();
    _desk = new DesktopScannerLayout(*_state, nullptr, this);
    _desk->hide();
    column.addWidget(_desk, 1);
}

// Gives each row hook a default only where it is still empty, so whatever configure supplied is
// kept. Callbacks that open something hold the page as a QPointer, because a row's action can
// finish after the page is gone.
void ScannerPage::_wireRowHooks()
{
    ScannerPageState::RowHooks &hooks = _state->rowHooks;
    if (!hooks.toastWith) {
        hooks.toastWith = [page = QPointer<QWidget>(this)](const ToastSpec &spec) {
            if (!page)
                return;
            RootOverlay overlay(page->window());
            theme::tdToastOn(overlay, spec, theme::assistiveNavigation());
        };
    }
    if (!_state->toast) {
        // This takes a copy of toastWith, so the step above must come first, and a toastWith
        // replaced later does not change where these plain texts go.
        _state->toast = [toastWith = hooks.toastWith](const QString &text) {
            ToastSpec spec;
            spec.text = text;
            toastWith(spec);
        };
    }
    if (!hooks.confirm) {
        hooks.confirm = [page = QPointer<QWidget>(this)](QString title, QString message, QString action) {
            return confirmOn(page, std::move(title), std::move(message), std::move(action));
        };
    }
    // A tapped row opens its sheet.
    if (!hooks.openRowSheet) {
        hooks.openRowSheet = rowSheetOpener(*_state, this, [page = QPointer<ScannerPage>(this)] {
            RowSheetExtras extras;
            extras.versionPicker
                = [page](const ScanEntry &row, std::function<void()> switched, QWidget *parent) -> QWidget * {
                if (!page)
                    return nullptr;
                QWidget *box = lastCardChoices(
                    row, packValuesOf(page->_parts.gamePacks),
                    [page, switched](qint64 seq, const nlohmann::ordered_json &version) {
                        // The version is switched before the callback runs, because the callback
                        // rebuilds the sheet and has to find the new version in place.
                        if (page && page->_picker)
                            page->_picker->switchVersion(seq, version);
                        if (switched)
                            switched();
                    },
                    parent);
                // An empty box is deleted and null returned, so the sheet can tell that this row
                // has no other versions and needs no section for them.
                if (box->layout() && box->layout()->count() > 0)
                    return box;
                delete box;
                return nullptr;
            };
            return extras;
        });
    }
    if (!hooks.tabRequest) {
        hooks.tabRequest = [](int tab) { TandrelShellState::tabRequest().set(tab); };
    }
}

// Fills the hooks for ending a session: prices, marketplace, review, sale and filing. As with the
// row hooks, those guarded by a check keep a value set earlier.
void ScannerPage::_wireSessionEnd()
{
    // The session's prices: the commit's fetch, the session end's sale, the rows' estimate mark.
    _state->_installPrices();
    // Where the user sells: the marketplace sheet over this page.
    if (!_state->askMarketplaceSheet) {
        _state->askMarketplaceSheet = [page = QPointer<ScannerPage>(this)](CompSource current) {
            return marketplace_sheet::askMarketplace(page, current);
        };
    }
    // The scanner's export action: the session end and its review, only while the session has rows.
    auto *exportKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    exportKey->setContext(Qt::WindowShortcut);
    connect(exportKey, &QShortcut::activated, this, [this] {
        // With no rows the key does nothing, so pressing it on a fresh page opens no empty review.
        // The state is tested because the shortcut belongs to the page and not to the state.
        if (_state && !_state->sessionRows.isEmpty())
            QCoro::connect(_state->_endSession(), this, [] {});
    });
    SessionEndHooks &end = _state->endHooks;
    if (!end.openReview) {
        end.openReview
            = [page = QPointer<QWidget>(this)](SessionReviewState *review) { return openSessionReview(page, review); };
    }
    if (!end.importScreen) {
        end.importScreen = [page = QPointer<QWidget>(this)](
                               QString url, QString title, QString listText, std::optional<QString> path, bool fill) {
            ImportScreenArgs args;
            args.url = QUrl(url);
            args.title = std::move(title);
            args.listText = std::move(listText);
            args.path = std::move(path);
            args.fill = fill;
            return openImportScreen(page, std::move(args));
        };
    }
    // A sale's store page, with its guidance and the line once the file is handed over.
    if (!_state->sellHooks.storePage) {
        _state->sellHooks.storePage = [page = QPointer<QWidget>(this)](StorePageArgs store) {
            return store_page::openStorePage(page, std::move(store));
        };
    }
    // A sale's save dialog and its notices ("Got it" closes each).
    if (!_state->sellHooks.saveToDownloads) {
        _state->sellHooks.saveToDownloads = [](QString name, QString text) {
            return binder_io::saveCsvToDownloads(std::move(name), std::move(text));
        };
    }
    if (!_state->sellHooks.notice) {
        _state->sellHooks.notice = [page = QPointer<QWidget>(this)](QString title, QString text) {
            return store_page::showSellNotice(page, std::move(title), std::move(text));
        };
    }
    if (!end.askPile) {
        end.askPile = [page = QPointer<QWidget>(this)](
                          QString title, QString body) { return askPileOn(page, std::move(title), std::move(body)); };
    }
    // "How many are foil?" over the page.
    if (!_state->foilCountAsk) {
        _state->foilCountAsk = [page = QPointer<QWidget>(this)](
                                   QString name, int total) { return askFoilCountOn(page, std::move(name), total); };
    }
    // The settings screen, built from the page's values each time it opens; leaving it rebuilds the page.
    if (!_state->deskHooks.openSettings) {
        _state->deskHooks.openSettings = [page = QPointer<ScannerPage>(this)] {
            // The result tells the caller whether the settings could be opened. False means the
            // page is gone, while true means only that opening has begun, as the screen runs on as
            // a separate task.
            if (!page)
                return false;
            QCoro::connect(page->_openSettingsScreen(), page.data(), [] {});
            return true;
        };
    }
    // The walk's sheets: the binder offer, the duplicate and the pile questions.
    filing_sheets::fillFilingAsks(*_state, this);
}

// Copies the state into the widgets and changes nothing in the state, so it can be called after
// any change. It must run on the page's thread, like all Qt widget work.
void ScannerPage::_refresh()
{
    if (!_state) {
        _status->setText(_scanRequest.value() ? u"Scanning"_s : u"Point the camera at a card, then click Scan"_s);
        _camera->clear();
        _rows->clear();
        return;
    }
    const ScannerPageState &s = *_state;
    _pill->setLabel(s.gameSwitch.pillLabel());
    _banner->setLine(s.cardData.banner.value_or(QString()));
    _banner->setVisible(s.cardData.banner.has_value());
    // Coach text goes on a second line under the status. When there is none, the line break is
    // left out too, so the label doesn't grow by a blank line.
    _status->setText(s.coachText.isEmpty() ? s.status : s.status + u"\n"_s + s.coachText);
    QString camera;
    // The cases are in order of importance: an open error hides everything else, then a running
    // source, then the opening notice. A source called Cam with a 1280 by 720 preview reads "Cam
    // 1280x720  zoom " and then the zoom label. Before the preview size is known, that part is
    // skipped.
    if (s.camOpen.error) {
        camera = *s.camOpen.error;
    } else if (s.camera.frameSource()) {
        camera = s.camera.frameSource()->deviceName();
        if (s.previewSize) {
            camera += u"  "_s + QString::number(s.previewSize->width()) + u"x"_s
                + QString::number(s.previewSize->height());
        }
        camera += u"  zoom "_s + cam_zoom::zoomStopLabel(s.zoom.zoom);
    } else if (s.camOpen.opening) {
        camera = u"Opening the camera…"_s;
    }
    _camera->setText(camera);
    _actionBanner->setText(s.coach.actionCoach());
    QStringList names;
    for (const ScanEntry &row : s.sessionRows) {
        names.append(row.result.name());
    }
    _rows->setText(names.join(u'\n'));
    // A rebuild can be asked for before _placeLayouts has run, so the viewfinder and the layouts
    // are checked here, unlike the pill and the banner, which exist earlier. The coach banner is
    // placed again because its text may have changed size.
    if (_viewfinder) {
        _viewfinder->rebuild();
        placeActionCoach(_actionBanner, _viewfinder);
    }
    // Only the layout on show is rebuilt. The hidden one goes stale, which is fine because
    // _pickLayout rebuilds it as it comes back.
    if (_desk && !_desk->isHidden()) {
        _desk->rebuild();
    } else if (_compact) {
        _compact->rebuild();
    }
}

void ScannerPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _pickLayout();
}

// Swaps between the compact and the desktop layout when the page's width calls for it. There is
// one viewfinder and one pill, so a swap moves them across instead of keeping a second set.
void ScannerPage::_pickLayout()
{
    // Qt may send a resize before the layouts exist, and a page without an engine has none at all,
    // so both cases end here.
    if (!_state || !_desk || !_compact || !_viewfinder)
        return;
    const bool desk = _state->desk.layoutFor(width()).has_value();
    // Stops when the right layout is already up, which covers most steps of a window drag. If desk
    // is true and the desktop layout is hidden, the test is true == false and the swap goes on.
    // isHidden is used because isVisible would also be false while the whole page is not shown.
    if (desk == !_desk->isHidden())
        return;
    // The one game pill rides in the title bar of the layout that shows.
    if (_pill && desk)
        _desk->setGamePill(_pill);
    else if (_pill)
        _compact->setGamePill(_pill);
    if (desk) {
        _compact->hide();
        _desk->show();
        _desk->rebuild();
        // The viewfinder is handed over after the rebuild, so it goes into the panel as it now
        // stands.
        _desk->setViewport(_viewfinder);
    } else {
        // The desktop layout lets go of the viewfinder before it is hidden, so the viewfinder can
        // then be given back to its old parent.
        _desk->setViewport(nullptr);
        _desk->hide();
        if (_viewfinderHome) {
            // Changing a widget's parent hides it in Qt, so it has to be shown again. Lowering it
            // puts it behind its siblings, where the controls over the picture stay visible.
            _viewfinder->setParent(_viewfinderHome);
            _viewfinder->lower();
            _viewfinder->show();
        }
        _compact->show();
        _compact->rebuild();
    }
}

}  // namespace tandrel
