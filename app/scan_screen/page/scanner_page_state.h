// The scanner page's session state without its screen: the session rows and their journal, the
// removal cooldowns, the pick state and question cooldowns, the calendar and active time, and the
// commit that turns an identified card into a session row.
#pragma once

#include "app/diag/flag_upload.h"
#include "app/diag/pick_telemetry.h"
#include "app/diag/telemetry_upload.h"
#include "app/model/card/card_result.h"
#include "app/model/card/model.h"
#include "app/model/card/screen_context.h"
#include "app/packs/magic/magic_pack.h"
#include "app/scan_core/worker/scan_coach.h"
#include "app/scan_core/worker/top_card.h"
#include "app/scan_screen/coach/scanner_coach.h"
#include "app/scan_screen/controls/camera_panel_state.h"
#include "app/scan_screen/desk_columns/desk_columns.h"
#include "app/scan_screen/drawer/session_drawer.h"
#include "app/scan_screen/filing/scanner_filing.h"
#include "app/scan_screen/flags/debug_screen_state.h"
#include "app/scan_screen/flags/flag_flow.h"
#include "app/scan_screen/flags/flag_snapshot.h"
#include "app/scan_screen/game/scanner_game.h"
#include "app/scan_screen/layout/compact_layout.h"
#include "app/scan_screen/layout/scan_border.h"
#include "app/scan_screen/overlay/scanner_overlay.h"
#include "app/scan_screen/page/game_switch.h"
#include "app/scan_screen/page/scan_sounds.h"
#include "app/scan_screen/page/scanner_camera.h"
#include "app/scan_screen/page_camera/page_camera.h"
#include "app/scan_screen/page_card_data/page_card_data.h"
#include "app/scan_screen/prices/scanner_prices.h"
#include "app/scan_screen/row_edits/scanner_row_edits.h"
#include "app/scan_screen/row_sheet/row_sheet_edits.h"
#include "app/scan_screen/session/session_review.h"
#include "app/scan_screen/session/session_rows.h"
#include "app/scan_screen/session/session_sell.h"
#include "app/scan_screen/session_list/session_list_commit.h"
#include "app/scan_screen/sheets/foil_piles.h"
#include "app/scan_screen/tours/scanner_tours.h"
#include "app/scan_screen/zoom/scanner_zoom.h"
#include "app/session/filing.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "app/shell/desktop/key_bindings.h"
#include "app/stage/scan_app_break_board.h"
#include "app/stage/scan_app_singles.h"
#include "app/stage/scan_app_stage.h"
#include "app/stage/scan_app_stream_rip.h"
#include "app/stage/scan_app_stream_settings.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace tandrel {

struct VariantOption;

class BinderStore;
class EngineBridge;
class ScanAppDesktopKeys;
class Clock;
class ScanEngine;
class ScanPrices;
enum class CompSource;
struct VariantSig;
struct ScanView;
struct ValueBandText;

// Per question: until when it must not be asked again, and the card chosen when the wait began.
class PickCooldowns final {
public:
    explicit PickCooldowns(Clock &clock)
        : _clock(clock)
    {
    }

    void start(const QString &pickId, std::chrono::milliseconds duration, std::optional<QString> reason);
    bool active(const QString &pickId) const;
    // Every wait whose chosen card is not this one ends (a dismissal's wait, without a card, too).
    void cardLanded(const QString &cardId);

    // Until times in ms since the epoch; expired entries stay until a landing removes them.
    QHash<QString, qint64> until;
    QHash<QString, std::optional<QString>> reasons;
    // A read-only copy of `until`, replaced after every change.
    const QHash<QString, qint64> &view() const { return _view; }

private:
    void _changed() { _view = until; }
    Clock &_clock;
    QHash<QString, qint64> _view;
};

// Whether a question about the card on top of the pile is refused as a mere rescan of it.
bool pickRescanRefuses(const QString &pickId, const QList<ScanEntry> &sessionRows, const std::vector<CardResult> &rows,
    const std::optional<QString> &answer);

// What the page's neighbours do around a commit. Each has a least behaviour (nothing happens, no
// question, no price, the common tier) until the part that owns it fills it in.
struct CommitHooks {
    // Find mode armed with a callback: consumes the card and answers true.
    std::function<bool(const CardResult &)> findMode;
    // A question that is neither a rescan nor held goes here; it runs on by itself.
    std::function<void(const CardResult &)> handleAmbiguous;
    // Answers, then clears, whether that question was settled by a commit before it first waited.
    std::function<bool()> takeAmbiguityCommitted;
    // The measuring mode takes (logs) a question.
    std::function<bool(const CardResult &)> measureTakes;
    // The Pokémon title wait holds a question.
    std::function<bool(const CardResult &)> titleWaitHolds;
    // The foil rescan flow: a rescan of its armed row adds a nonfoil copy.
    std::function<bool(const QString &cardId)> wouldAddNonfoil;
    std::function<void(const CardResult &)> flowNonfoilAdd;
    std::function<void(const QString &cardId)> onForeignCommit;
    // The art pick after a landing, for the games whose finish rows differ by art.
    std::function<void(const ScanEntry &)> artPickAfterLanding;
    // "ping", "ping_mid", "ping_high" or "buzz".
    std::function<void(const QString &sound)> play;
    // The price tier of a new row: "common", "median" or "high".
    std::function<QString(const ScanEntry &)> priceTier;
    // The overlay broadcast, with the row's finish or without one.
    std::function<void(const CardResult &, const std::optional<QString> &finish)> broadcast;
    // The scan border: a refused same card of a border family (true when the border reports it, so
    // the buzz sounds) and a landed commit.
    std::function<bool(const QString &family)> borderRefusesSame;
    std::function<void()> borderCommitLanded;
    // The committed frame's misread-flag snapshot.
    std::function<std::optional<FlagSnapshot>()> flagSnapshot;
    std::function<void(const ScanEntry &)> fetchPrice;
    std::function<void()> rebuild;
    std::function<void()> nudgeDrawer;
    std::function<void()> afterCommitTours;
};

// The slots the page fills at start-up for its neighbours (the card index, trade scanning) and
// empties at tear-down, so that nothing calls into a page that is gone.
struct PageHookSlots {
    std::function<std::optional<QList<CardResult>>(const CardResult &)> finishFamily;
    std::function<std::optional<CardResult>(const QString &set, const QString &number, const QString &lang)>
        cardFromIndex;
    std::function<std::optional<QString>(const QString &set, const QString &number)> rarityFromIndex;
    std::function<std::optional<qint64>(const QString &set, const QString &number, const QString &finish)> tcgplayerId;
    std::function<std::optional<double>(const QString &cardId)> priceFor;
    // True when any slot is filled.
    bool anyFilled() const { return finishFamily || cardFromIndex || rarityFromIndex || tcgplayerId || priceFor; }
    void clear() { *this = PageHookSlots {}; }
};

// The page state's session members and the commit. UI thread only.
class ScannerPageState final {
public:
    // The engine, the calendar and the clock are the page's collaborators and outlive it; the journal
    // is its own.
    ScannerPageState(ScanEngine &engine, std::unique_ptr<SessionJournal> journal, ScanCalendar &calendar, Clock &clock);
    ~ScannerPageState();
    Q_DISABLE_COPY_MOVE(ScannerPageState)

    // --- the pick state ---
    struct PickState {
        explicit PickState(Clock &clock)
            : cooldowns(clock)
        {
        }
        bool open = false;
        bool handling = false;
        QHash<QString, QString> sticky;
        QHash<QString, QString> answers;
        PickCooldowns cooldowns;
    };

    // --- session state ---
    QList<ScanEntry> sessionRows;
    std::optional<qint64> freshEntryNumber;
    std::optional<qint64> sessionStartedAt;
    // Card id -> when its row was removed, on the monotonic clock.
    QHash<QString, std::chrono::microseconds> removedAt;
    QSet<QString> goneSinceRemoval;
    PickState pickState;
    bool tradeRepeat = false;
    // --- misread flags and picker counts ---
    // The frame behind the last commit, kept for a misread flag.
    std::optional<FlagSnapshot> committedFlagSnapshot;
    // The frame loop's read state (its engine bridge) while the loop is installed; null otherwise.
    EngineBridge *engineBridge = nullptr;
    FlagUpload flagUpload;
    TelemetryUpload telemetryUpload;
    // The flag preview is open (the stall watch counts the scanner as paused meanwhile); a still was
    // taken at the last flag's tap.
    bool flagDialogOpen = false;
    bool flagStillTaken = false;
    // The camera was asked for native 4K.
    bool native4kAsked = false;
    // The flag flow's neighbours; what is left empty the page fills from its own state (see _flagDeps).
    FlagFlowDeps flagDeps;
    // Made at start once the data folder is known.
    std::unique_ptr<PickTelemetry> pickTelemetry;
    // The diagnostics screen: what opens it and what it reads of the page.
    DebugHooks debugHooks;
    // The session's pace: cards, the wall, active and idle minutes and the rates.
    QString _throughput() const;
    // What the diagnostics screen shows, read now.
    DebugFacts _debugFacts() const;
    // Shows the diagnostics screen with the facts of now; completes when it is left.
    QCoro::Task<void> _openDebug();
    QString game = QStringLiteral("mtg");
    // The last coach line the page showed.
    QString coachText;
    CoachKind coachKind = CoachKind::idle;
    CommitHooks hooks;

    // --- life and camera ---
    // The shell's scanning switch; the page follows it and writes it. May be absent in tests.
    Notifier<bool> *scanRequest = nullptr;
    bool visible = false;
    QString status = QStringLiteral("Point the camera at a card, then click Scan");
    // Scanning is on.
    bool autoScan = false;
    bool firstRunArmed = false;
    // Scanning was on when the tab was left: it comes back on when the tab is shown again.
    bool resumeScanOnShow = false;
    QString appVersion = QStringLiteral("?");
    // The stage's stream settings: the camera stays open when the tab is left.
    bool keepCamera = true;
    ZoomState zoom;
    CamOpenState camOpen;
    StreamState stream;
    FrameLoopHooks frameHooks;
    PageHookSlots hookSlots;
    CameraEnv cameraEnv;
    // The screen redraws (the view sets it); the first-run check after the first frame.
    std::function<void()> onRebuild;
    // The camera-access check after a failed open, given what to run once the camera is allowed.
    std::function<void(std::function<void()> onAllowed)> cameraAccessCheck;
    // Completes when the first-run screens have closed; the start tour waits for it.
    std::function<QCoro::Task<void>()> firstRunCheck;
    // Run by a switch to another game, after `game` is set.
    std::function<void()> gameSwitched;
    std::function<void(const QString &)> toast;
    // The process-wide binder store: the session restore at start checks filings against it and every
    // filing lands in it. Required: `_initScreen` refuses to start without it.
    BinderStore *binderStore = nullptr;
    // The folder of the shipped index.json and sets.json; empty: the index is not loaded at start.
    QString assetsDir;
    std::optional<QSize> previewSize;
    bool mounted() const { return _mounted; }

    // The commit's neighbours and the frame loop a running page needs and has not been given, by
    // name; empty once the page is wired. The page's view checks it once at start.
    QStringList _unwiredHooks() const;

    // Start-up, the tab shown or hidden, tear-down.
    void _initScreen();
    void _widgetUpdated(bool wasVisible);
    // Turns scanning back on once the tab is shown again and its leaving has finished.
    void _resumeScanIfLeftOn();
    void _disposeScreen();
    void _scanRequested();

    // The camera: the frame source, scanning on and off, frame delivery, the releases.
    PageCamera camera;
    // The zoom: the user's pick, the saved preference, the engine's requests (over `zoom`).
    ScannerZoom cameraZoom;
    void _pickZoom(double z) { cameraZoom.pick(z); }
    // The stream overlay: its server from the first camera set-up to the page's tear-down, the commit
    // broadcast and the camera pictures of the stage.
    ScannerOverlay overlay;
    // The stage rail and the stage keys over that server (the page makes it; a page without it does
    // not start).
    std::unique_ptr<ScanAppDesktopStage> stage;
    // The stream rip over that server: start, stop and file, the rip key (the page makes it).
    std::unique_ptr<ScanAppStreamRip> streamRip;
    // The break button and keys over that server (the page makes it).
    std::unique_ptr<ScanAppBreakBoard> breakBoard;
    // Applies the streaming settings' changes (the page makes it).
    std::unique_ptr<ScanAppStreamSettings> streamSettings;
    // The singles selling mode (the page makes it; without it the singles button only flips its flag).
    std::unique_ptr<ScanAppDesktopSingles> singles;

    // --- games and card data ---
    GameDataHooks gameData;
    // The shipped index, the card-data updates and their banner, the gate and the pack offers.
    PageCardData cardData;
    // The game switch, the remembered game, the game sheet and the pill's label.
    ScannerGame gameSwitch;
    QCoro::Task<void> _openGameSheet() { return gameSwitch.openSheet(); }
    // --- the compact layout: the drawer, the session list and the floating controls ---
    // What the session list and the finish button hand to their owners. Each has a least form when
    // empty: no row sheet, no foil-count question (the finish stays), no foil rescan flow, nothing
    // cleared without a confirmation, no other tab.
    struct RowHooks {
        std::function<void(const ScanEntry &)> openRowSheet;
        // How many copies of a nonfoil stack are foil.
        std::function<void(const ScanEntry &)> foilStackAsk;
        // The foil rescan flow: a finish tap moves a copy to the foil pile; arming after a tap; a
        // row gone from the session.
        std::function<bool(const ScanEntry &)> foilTapTransfers;
        std::function<void(const ScanEntry &)> foilTransfer;
        std::function<void(const ScanEntry &)> armFromFoilTap;
        std::function<void(const ScanEntry &)> foilRowRemoved;
        std::function<void()> resetBorder;
        // The price of the entry is an estimate: the market badge is left off.
        std::function<bool(const ScanEntry &)> priceEstimated;
        // A question with one action (title, message, action label): true when confirmed.
        std::function<QCoro::Task<bool>(QString title, QString message, QString action)> confirm;
        std::function<void(int tab)> tabRequest;
        // A toast with an action or its own line limit; empty: `toast` with the text alone.
        std::function<void(const ToastSpec &)> toastWith;
        // The current game's aim hint (game switching fills it).
        std::function<QString()> aimHint;
    };
    DrawerState drawer;
    SessionSort sessionSort = SessionSort::newest;
    RowHooks rowHooks;

    // The list header's gestures, the kept position, the floating pieces' sizes and the list's sort.
    SessionDrawer sessionDrawer;
    QString _coachText() const;
    // The camera zoom with two decimals and "x" (read by the diagnostics).
    QString _zoomLabel() const;

    // --- row edits: finishes, the foil count and the foil piles ---
    FoilRescanFlow foilFlow;
    // "How many are foil?" (the card's name, the stack): none when closed without an answer.
    // Empty: every question is closed.
    std::function<QCoro::Task<std::optional<int>>(QString name, int total)> foilCountAsk;
    // A row's finish and finish row, the top row's finish button, the foil rescan flow's adds and
    // moves, and the foil count questions.
    ScannerRowEdits rowEdits;
    // Fills the commit's and the list's hooks of the foil rescan flow (unless already filled).
    void _wireRowEdits();

    // A swipe removes the row with this number (false when it is no longer in the list).
    bool _removeEntry(qint64 seq) { return sessionList.removeEntry(seq); }
    // Asks, then clears the whole list.
    QCoro::Task<void> _clearSession();

    // --- the row sheet: the edits of one row from its sheet (the screen fills `rowSheet.hooks`) ---
    RowSheetEdits rowSheet;
    // The live session row with this number, or null.
    ScanEntry *_sessionRow(qint64 seq);

    // --- the session end: the review, then the walk, a sell file or the session CSV ---
    SessionEndHooks endHooks;
    QCoro::Task<void> _endSession();
    QCoro::Task<void> _exportSessionCsv(ExportDest dest);

    SessionJournal &journal() { return *_journal; }
    ScanCalendar &calendar() { return _calendar; }
    ActiveTime &activeTime() { return _activeTime; }

    // --- the desktop layout: the columns, the narrow tabs, the docked camera controls ---
    DeskColumns desk;
    // What the desktop scanner hands to its owners; empty: nothing happens (no settings screen, no
    // session end, no misread report, no row sheet).
    struct DeskHooks {
        std::function<bool()> openSettings;
        std::function<void()> endSession;
        std::function<void()> confirmFlag;
        std::function<void(const ScanEntry &)> openEntry;
        std::function<void()> toggleSingles;
        std::function<void()> accountRequest;
        // The last-card panel's finish and version choices for the top row; empty: no block.
        std::function<QWidget *(const ScanEntry &, QWidget *parent)> lastCardChoices;
    };
    DeskHooks deskHooks;
    bool singlesMode = false;
    // The stream switches of the page's stream settings.
    bool ripButton = false;
    bool breakButton = true;
    // The bar's and floating controls' actions; each does nothing until its owner fills its hook
    // (the settings door answers false).
    bool _openSettings();
    // The export button: the hook when one is set, else the session end with its review.
    void _endSessionFromBar();
    // The misread flag (the desk hook when one is set): the bundle stamp, or none.
    QCoro::Task<std::optional<QString>> _confirmFlag();
    // `flagDeps` with every empty page and engine hook filled from this page.
    FlagFlowDeps _flagDeps();
    // The time from `atMs` to now: "12s", "3m5s" or "2h7m".
    QString _since(qint64 atMs) const;
    void _toggleSingles();
    // The shortcut label of a scanner action; none until key bindings are installed.
    std::function<std::optional<QString>(const QString &action)> keyLabel;

    // --- the session list and the commit of a card into it ---
    SessionListCommit sessionList;
    // The commit (the frame loop, the ambiguity handling and the pickers call it).
    bool _addCard(
        const CardResult &card, bool followUp = false, bool preserveFrameSnapshot = false, bool userInitiated = false)
    {
        return sessionList.commit.addCard(card, followUp, preserveFrameSnapshot, userInitiated);
    }
    // Forgets the frame's read snapshot and text and the engine's kept Gundam name plate; the
    // committed frame's snapshot is the caller's to keep or drop.
    void _clearReadSnapshot();

    // --- the coach: the line shown, its popup, the action coach, the drawer nudge ---
    ScannerCoach coach;

    // --- filing into binders: the walk, a single row, a rip, the pile and the filed line ---
    using GroupOffer = ScannerFiling::GroupOffer;
    using GroupRoute = ScannerFiling::GroupRoute;
    using FilingAsks = ScannerFiling::Asks;
    using FilingOutcome = ScannerFiling::Outcome;
    ScannerFiling filing;
    // The screen's questions of a filing; each answers none when dismissed. An unset question ends the
    // filing.
    FilingAsks filingAsks;
    // The process-wide filing undo log, the one the undo screen shows. Required, as `binderStore` is.
    UndoLog *undoLog = nullptr;

    // --- the viewfinder and its scan border ---
    // Green blips on landings, a red shake on a refused repeat of a Magic card.
    ScanBorderController scanBorder;
    // The desktop frame's height over its width, once the frame source has reported a size.
    std::optional<double> _desktopFrameAspect() const;
    // The engine's picture of now (game, card rectangle, refusal, glow, clues, action coach).
    ScanView _engineView() const;
    qint64 nowMs() const;
    // "Try again": the camera list again (a failure counts as none), then the camera start.
    QCoro::Task<void> _retryCamera();

    // --- the viewfinder's floating pieces: value band, pace chip, coach notice ---
    // The pace chip's rate: none while scanning is off, the pace preference is off or no rate is known.
    std::optional<double> _floatPace() const;
    // The value band's line for the session now.
    ValueBandText _valueBandText() const;
    // The picture's rectangle in a viewport of this size, none before the first frame.
    std::optional<QRectF> _livePreview(QSizeF viewport) const;
    // The engine's aim box in the picture (in the whole viewfinder without one).
    QRectF _noticeCrops(QSizeF viewfinder);
    // Keeps the coach notice's laid-out size; a change rebuilds once.
    void _noticeSized(QSizeF size);

    // --- getters over the session ---
    qint64 _activeMs() const { return _activeTime.activeMs; }
    qint64 _scansThisRun() const { return _activeTime.scans; }
    qint64 _count() const;
    double _total() const;

    // --- the scan sounds and the camera knobs ---
    // The page's sounds (none: silent) and its mute flag; every start begins with sounds on.
    std::unique_ptr<Sfx> sfx;
    bool muted = false;
    void _toggleMute();
    // The manual focus and exposure the shortcuts come back to, and the knob under the arrow keys.
    camera_knobs::Knobs camKnobs;
    // The camera picker sheet: none when dismissed, else the pick (none inner: Automatic). Empty:
    // every pick is dismissed.
    std::function<QCoro::Task<std::optional<std::optional<CameraDevice>>>(std::optional<int> openIndex, bool doorSet)>
        cameraPicker;

    // --- the keys, the system-wide hot keys and the row menu (the page makes them when it starts) ---
    std::shared_ptr<ScanAppDesktopKeys> desktopKeys;
    // A key event the application saw: the scanner's shortcut or arrow nudge ran when true.
    bool _onDesktopKey(QWidget *receiver, const QKeyEvent &event);

    // --- the session's prices and the sale of a session to a store ---
    // The price sources, a row's fetch, the estimate mark, the tallies and the marketplace question.
    ScannerPrices prices;
    // Fills the commit's price fetch, the session end's sale and the rows' estimate mark when empty,
    // and installs the listing spreads.
    void _installPrices();
    QCoro::Task<void> _sellSession(ExportDest dest, QList<ScanEntry> rows);
    // After rows went out (a file or a store): the pile question's answer ("clear", "keep" or none),
    // the rows taken off the session and journalled, or the pile kept.
    QCoro::Task<std::optional<QString>> _askSentPile(QString title, QString body);
    void _clearSent(const QList<ScanEntry> &rows);
    QCoro::Task<void> _keepSent(QList<ScanEntry> rows);
    // The sale road of a session: the sell hooks, or the page's own where one is empty.
    store_sale::SaleRoad _sessionSaleRoad(std::weak_ptr<int> alive, SetNameLookup setName);

    // The card-languages page over the Magic language packs, completing when it closes (the view
    // sets it; empty: nothing opens). `_openLanguages` shows it and then rebuilds a mounted page.
    std::function<QCoro::Task<void>(LangPacks *packs)> showLanguages;
    QCoro::Task<void> _openLanguages();
    // Where the sale writes and what it asks; empty members take the program's own.
    SellHooks sellHooks;
    // --- where the user sells ---
    // Shows the marketplace question (the page fills it): the choice, none when dismissed.
    std::function<QCoro::Task<std::optional<CompSource>>(CompSource current)> askMarketplaceSheet;

    // The confirm screen's options for candidate cards (caption, notes, price), in their order, and
    // the note on the finishes the finish-family cache holds behind a card; none without one.
    QList<VariantOption> _optionsFor(const std::vector<CardResult> &cards, const std::optional<QString> &hint) const;
    std::optional<QString> _hiddenFinishNote(const CardResult &card) const;

    // --- the scanner's tours (the screen fills `tours.hooks` and starts them listening) ---
    ScannerTours tours;

private:
    // The steps of `_initScreen`, in its order.
    void _startLoads(const std::weak_ptr<int> &alive);
    void _installCommitHooks(const std::weak_ptr<int> &alive);
    void _startSessionRestore(const std::weak_ptr<int> &alive);
    void _installTradeScanning(const std::weak_ptr<int> &alive);
    void _logReadingSettings();
    void _startPickTelemetry(const std::weak_ptr<int> &alive);
    void _startCardData(const std::weak_ptr<int> &alive);

    void _log(const QString &line) const;
    void _rebuild();
    Timers &_timers() const;
    void _play(const QString &sound);

    // Games and card data.
    void _afterFrame(std::function<void()> step);

    ScanEngine &_engine;
    // Retired, not deleted, when the page goes: its queued lines still reach the file.
    std::unique_ptr<SessionJournal, SessionJournal::Retire> _journal;
    ScanCalendar &_calendar;
    Clock &_clock;
    ActiveTime _activeTime;

    bool _mounted = false;
    // Pauses or releases of a left tab still running.
    int _leavingTab = 0;
    int _scanRequestListener = 0;
    // Asynchronous steps hold a weak copy and touch the state only while it is alive.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    QObject _timerContext;
};

}  // namespace tandrel
