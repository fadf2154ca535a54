// The scanner page state's session members: construction, the question cooldowns, the rescan rule
// for questions and the small helpers the commit shares.
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/camera/capture/worker_frame_source.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/engine_bridge.h"
#include "app/shell/coach/tutorial_prefs.h"

#include <QTimer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// ---------------------------------------------------------------- question cooldowns

void PickCooldowns::start(const QString &pickId, std::chrono::milliseconds duration, std::optional<QString> reason)
{
    // Starting a cooldown again for the same question replaces its end time and its reason. With
    // the clock at 1000 and a duration of 3000 the entry ends at 4000. Both maps are written under
    // the same key, also when there is no reason, so that they keep matching.
    until.insert(pickId, _clock.nowMs() + duration.count());
    reasons.insert(pickId, std::move(reason));
    _changed();
}

// An end time of 4000 is still active at 3999 and over at exactly 4000. A run-out entry is not
// removed here; it simply stops counting until it is replaced or a landed card clears it.
bool PickCooldowns::active(const QString &pickId) const
{
    const auto it = until.constFind(pickId);
    return it != until.constEnd() && _clock.nowMs() < *it;
}

// A landed card ends the cooldowns of the other questions and keeps those whose reason is that
// same card. With A held for card x, B held for card y and C without a reason, landing x leaves
// only A.
void PickCooldowns::cardLanded(const QString &cardId)
{
    bool any = false;
    for (auto it = until.begin(); it != until.end();) {
        // A key with no entry in `reasons` reads as an empty optional here, the same as a cooldown
        // started without a reason, so it is removed as well.
        const std::optional<QString> reason = reasons.value(it.key());
        if (reason && *reason == cardId) {
            ++it;
            continue;
        }
        // The reason goes first because it needs the key, and erasing the entry makes the iterator
        // invalid. Going on from the iterator that `erase` returns keeps the loop from skipping
        // the next entry.
        reasons.remove(it.key());
        it = until.erase(it);
        any = true;
    }
    // The change is announced once after the loop, when both maps agree again, and not at all if
    // nothing was removed.
    if (any)
        _changed();
}

// Reduces the session rows to their top card and leaves the decision to `pickRescanRefusesTop`, so
// a caller holding the full list and one holding only the top card get the same rule.
bool pickRescanRefuses(const QString &pickId, const QList<ScanEntry> &sessionRows, const std::vector<CardResult> &rows,
    const std::optional<QString> &answer)
{
    return pickRescanRefusesTop(pickId, TopCard::of(sessionRows), rows, answer);
}

// ---------------------------------------------------------------- the state

ScannerPageState::ScannerPageState(
    ScanEngine &engine, std::unique_ptr<SessionJournal> journal, ScanCalendar &calendar, Clock &clock)
    : pickState(clock)
    , camera(engine, clock,
          {.mounted = [this] { return _mounted; },
              .visible = [this] { return visible; },
              .autoScan = [this]() -> bool & { return autoScan; },
              .scanRequest = [this] { return scanRequest; },
              .keepCamera = [this] { return keepCamera; },
              .camOpen = [this]() -> CamOpenState & { return camOpen; },
              .stream = [this]() -> StreamState & { return stream; },
              .env = [this]() -> const CameraEnv & { return cameraEnv; },
              .frameHooks = [this]() -> FrameLoopHooks & { return frameHooks; },
              .previewSize = [this]() -> std::optional<QSize> & { return previewSize; },
              .status = [this]() -> QString & { return status; },
              .accessCheck = [this] { return cameraAccessCheck; },
              .resetBorder = [this] { scanBorder.reset(); },
              .knobs = [this]() -> camera_knobs::Knobs & { return camKnobs; },
              .picker = [this] { return cameraPicker; },
              .toast =
                  [this](const QString &text) {
                      // The hook is looked up at the time of the call, not when the state is
                      // built. A page may therefore set `toast` later; until then the text is
                      // dropped.
                      if (toast)
                          toast(text);
                  },
              .flushZoom =
                  [this] {
                      // The choice number goes up before the flush. `cameraZoom` works on this
                      // same `zoom` through its own `.state` hook, so the flush already runs with
                      // the new number.
                      ++zoom.choiceSeq;
                      cameraZoom.flushChoice();
                  },
              .ensureZoom = [this](QString reason) { return cameraZoom.ensureSource(std::move(reason), true); },
              .zoomNow = [this] { return zoom.zoom; },
              .clearCoach = [this] { coach.clear(); },
              .showCoachPopup = [this] { coach.showPopup(); },
              .rebuild = [this] { _rebuild(); },
              .log = [this](const QString &line) { _log(line); },
              .timers = [this]() -> Timers & { return _timers(); },
              // The stream overlay's server, the first time a camera opens; nothing here waits for it.
              .sourceOpening = [this] { QCoro::connect(overlay.start(), &_timerContext, [] {}); },
              // An open stage camera stream goes on with the adopted camera.
              .sourceAdopted = [this] { overlay.pipeJpegs(); }})
    , cameraZoom({.state = [this]() -> ZoomState & { return zoom; },
          .env = [this]() -> const CameraEnv & { return cameraEnv; },
          .mounted = [this] { return _mounted; },
          .source = [this] { return camera.source(); },
          .rebuild = [this] { _rebuild(); },
          .coach = [this](const QString &text, CoachKind kind) { coach.say(text, kind); },
          .log = [this](const QString &line) { _log(line); },
          .timers = [this]() -> Timers & { return _timers(); },
          .userZoom = [this](qint64 untilMs) { _engine.userZoom(untilMs); },
          .nowMs = [this] { return _clock.nowMs(); }})
    , overlay({.dataDir = [this] { return cameraEnv.dataDir; },
          .mounted = [this] { return _mounted; },
          .rebuild = [this] { _rebuild(); },
          .log = [this](const QString &line) { _log(line); },
          .coach = [this](const QString &text) { coach.set(text, CoachKind::hit, false); },
          .cameraJpegs = [this]() -> Broadcast<QByteArray> * {
              // Only the worker's frame source has a stream of JPEGs to share. The cast gives null
              // both for another kind of source and when no source is open, and the overlay then
              // gets no camera stream. The pointer leads into the current source, so it must not
              // be kept once the camera changes.
              auto *worker = dynamic_cast<WorkerFrameSource *>(camera.frameSource());
              return worker ? &worker->jpegs() : nullptr;
          },
          .tips = []() -> TutorialPrefs & { return TutorialPrefs::instance(); },
          .assetsDir = [this] { return assetsDir; },
          // The program's price alerts, installed at its start.
          .movers = [] { return stage_movers::installed(); },
          .activeGame = [this] { return game; },
          .magicRows = [this] { return _engine.index(); },
          .gamePacks = [this] { return gameData.gamePacks; },
          .cardUpdates = [this]() -> const CardDataUpdates * { return gameData.updates; }})
    , cardData(engine, gameData, clock,
          {.dataDir = [this] { return cameraEnv.dataDir; },
              .mounted = [this] { return _mounted; },
              .rebuild = [this] { _rebuild(); },
              .log = [this](const QString &line) { _log(line); },
              .timers = [this]() -> Timers & { return _timers(); },
              .afterFrame = [this](std::function<void()> step) { _afterFrame(std::move(step)); },
              .frameGate = [this]() -> bool & { return pickState.open; },
              .setStatus = [this](const QString &line) { status = line; },
              .installGamePack = [this](QString key) { return gameSwitch.installPack(std::move(key), {}); }})
    , gameSwitch(engine,
          {.game = [this]() -> QString & { return game; },
              .status = [this]() -> QString & { return status; },
              .gameData = [this]() -> GameDataHooks & { return gameData; },
              .dataDir = [this] { return cameraEnv.dataDir; },
              .mounted = [this] { return _mounted; },
              .frameGate = [this]() -> bool & { return pickState.open; },
              .rebuild = [this] { _rebuild(); },
              .log = [this](const QString &line) { _log(line); },
              .setCoach = [this](const QString &text, CoachKind kind, bool popup) { coach.set(text, kind, popup); },
              .clearCoach = [this] { coach.clear(); },
              .toast =
                  [this](const QString &text) {
                      if (toast)
                          toast(text);
                  },
              .switched =
                  [this] {
                      // The page's own reaction to a new game is optional; the switch itself is
                      // done by `gameSwitch` and does not depend on it.
                      if (gameSwitched)
                          gameSwitched();
                  }})
    , sessionDrawer({.state = [this]() -> DrawerState & { return drawer; },
          .sort = [this]() -> SessionSort & { return sessionSort; },
          .dataDir = [this] { return cameraEnv.dataDir; },
          .mounted = [this] { return _mounted; },
          .rebuild = [this] { _rebuild(); }})
    , rowEdits({.rows = [this]() -> QList<ScanEntry> & { return sessionRows; },
          .freshEntryNumber = [this]() -> std::optional<qint64> & { return freshEntryNumber; },
          .sessionStartedAt = [this]() -> std::optional<qint64> & { return sessionStartedAt; },
          .foilFlow = [this]() -> FoilRescanFlow & { return foilFlow; },
          .activeTime = [this]() -> ActiveTime & { return _activeTime; },
          .journal = [this]() -> SessionJournal & { return *_journal; },
          .mounted = [this] { return _mounted; },
          .nowMs = [this] { return _clock.nowMs(); },
          .foilCountAsk = [this] { return foilCountAsk; },
          .tapTransfers
          = [this](const ScanEntry &row) { return rowHooks.foilTapTransfers && rowHooks.foilTapTransfers(row); },
          .transfer =
              [this](const ScanEntry &row) {
                  // With no hook set, the tap moves nothing. That agrees with `.tapTransfers`,
                  // which answers false as long as its own hook is missing.
                  if (rowHooks.foilTransfer)
                      rowHooks.foilTransfer(row);
              },
          .armFromTap =
              [this](const ScanEntry &row) {
                  if (rowHooks.armFromFoilTap)
                      rowHooks.armFromFoilTap(row);
              },
          .stackAsk =
              [this](const ScanEntry &row) {
                  if (rowHooks.foilStackAsk)
                      rowHooks.foilStackAsk(row);
              },
          .resetProofs =
              [this] {
                  // The engine resets foil proof and stamp proof by separate calls, so both are
                  // made here. The evidence has a reset of its own in the next hook and is left
                  // alone by this one.
                  _engine.resetFoilProof();
                  _engine.resetStampProof();
              },
          .resetEvidence = [this] { _engine.resetEvidence(); },
          .recordScan = [this] { _calendar.record(); },
          .broadcast =
              [this](const CardResult &card, const std::optional<QString> &finish) {
                  if (hooks.broadcast)
                      hooks.broadcast(card, finish);
              },
          .borderLanded =
              [this] {
                  if (hooks.borderCommitLanded)
                      hooks.borderCommitLanded();
              },
          .cardLanded =
              [this](const QString &cardId, bool newRow) {
                  // The commit is part of `sessionList`, which is listed after `rowEdits`. That is
                  // fine because the lambda reaches for it only when called, but it also means
                  // these hooks must not be run while the members are still being built. A row
                  // that already existed takes the call's default flags.
                  if (newRow)
                      sessionList.commit.cardLanded(cardId, false, true);
                  else
                      sessionList.commit.cardLanded(cardId);
              },
          .keepSnapshot = [this] { committedFlagSnapshot = hooks.flagSnapshot ? hooks.flagSnapshot() : std::nullopt; },
          .clearReadSnapshot = [this] { _clearReadSnapshot(); },
          .priceTier = [this](const ScanEntry &row) { return hooks.priceTier ? hooks.priceTier(row) : u"common"_s; },
          .fetchPrice =
              [this](const ScanEntry &row) {
                  if (hooks.fetchPrice)
                      hooks.fetchPrice(row);
              },
          .coach = [this](const QString &text, CoachKind kind) { coach.say(text, kind); },
          .play = [this](const QString &sound) { _play(sound); },
          .toast =
              [this](const QString &text) {
                  if (toast)
                      toast(text);
              },
          .toastWith =
              [this](const ToastSpec &spec) {
                  // The result tells the caller whether the toast with its action was handed on.
                  // False means no such toast can be shown, so the caller can choose another way
                  // to tell the user.
                  if (!rowHooks.toastWith)
                      return false;
                  rowHooks.toastWith(spec);
                  return true;
              },
          .rebuild = [this] { _rebuild(); },
          .log = [this](const QString &line) { _log(line); }})
    , rowSheet({.row = [this](qint64 seq) { return _sessionRow(seq); },
          .journalUpdate = [this](const ScanEntry &row) { _journal->noteUpdate(row); },
          .rebuild = [this] { _rebuild(); },
          .removeRow = [this](qint64 seq) { return _removeEntry(seq); },
          .foilStackAsk =
              [this](const ScanEntry &row) {
                  if (rowHooks.foilStackAsk)
                      rowHooks.foilStackAsk(row);
              }})
    , desk({.dataDir = [this] { return cameraEnv.dataDir; },
          .cameraInWorker = [this] { return dynamic_cast<WorkerFrameSource *>(camera.frameSource()) != nullptr; },
          .rebuild = [this] { _rebuild(); }})
    ,
    // The commit reaches the page's neighbours through `hooks`; each has its least form until its
    // owner fills it, and `_unwiredHooks` names the ones a running page still lacks.
    sessionList(engine, calendar, clock,
        {.rows = [this]() -> QList<ScanEntry> & { return sessionRows; },
            .freshEntryNumber = [this]() -> std::optional<qint64> & { return freshEntryNumber; },
            .sessionStartedAt = [this]() -> std::optional<qint64> & { return sessionStartedAt; },
            .removedAt = [this]() -> QHash<QString, std::chrono::microseconds> & { return removedAt; },
            .goneSinceRemoval = [this]() -> QSet<QString> & { return goneSinceRemoval; },
            .tradeRepeat = [this]() -> bool & { return tradeRepeat; },
            .journal = [this]() -> SessionJournal & { return *_journal; },
            .activeTime = [this]() -> ActiveTime & { return _activeTime; },
            .game = [this] { return game; },
            .answerFor = [this](const QString &pickId) -> std::optional<QString> {
                // A question without an answer and one answered with an empty text are different:
                // the first gives no value, the second gives the empty text. Looking up with
                // `constFind` also leaves the map as it was.
                const auto answered = pickState.answers.constFind(pickId);
                return answered == pickState.answers.constEnd() ? std::nullopt : std::optional(*answered);
            },
            .cooldownsLanded = [this](const QString &cardId) { pickState.cooldowns.cardLanded(cardId); },
            .measureTakes = [this](const CardResult &card) { return hooks.measureTakes && hooks.measureTakes(card); },
            .titleWaitHolds
            = [this](const CardResult &card) { return hooks.titleWaitHolds && hooks.titleWaitHolds(card); },
            .settleQuestion =
                [this](const CardResult &card) {
                    // The order matters: the first hook deals with the question, and the second
                    // then tells whether that led to a commit. Asked the other way round, the
                    // second would speak of an earlier card. With the second hook missing the
                    // result is false.
                    if (hooks.handleAmbiguous)
                        hooks.handleAmbiguous(card);
                    return hooks.takeAmbiguityCommitted && hooks.takeAmbiguityCommitted();
                },
            .findMode = [this](const CardResult &card) { return hooks.findMode && hooks.findMode(card); },
            .wouldAddNonfoil = [this](const QString &id) { return hooks.wouldAddNonfoil && hooks.wouldAddNonfoil(id); },
            .flowNonfoilAdd =
                [this](const CardResult &card) {
                    if (hooks.flowNonfoilAdd)
                        hooks.flowNonfoilAdd(card);
                },
            .onForeignCommit =
                [this](const QString &id) {
                    if (hooks.onForeignCommit)
                        hooks.onForeignCommit(id);
                },
            .artPickAfterLanding =
                [this](const ScanEntry &row) {
                    if (hooks.artPickAfterLanding)
                        hooks.artPickAfterLanding(row);
                },
            .coach = [this](const QString &text, CoachKind kind) { coach.say(text, kind); },
            .play = [this](const QString &sound) { _play(sound); },
            .priceTier = [this](const ScanEntry &row) { return hooks.priceTier ? hooks.priceTier(row) : u"common"_s; },
            .broadcast =
                [this](const CardResult &card, const std::optional<QString> &finish) {
                    if (hooks.broadcast)
                        hooks.broadcast(card, finish);
                },
            .borderRefusesSame
            = [this](const QString &family) { return !hooks.borderRefusesSame || hooks.borderRefusesSame(family); },
            .borderCommitLanded =
                [this] {
                    if (hooks.borderCommitLanded)
                        hooks.borderCommitLanded();
                },
            .keepCommittedSnapshot =
                [this](bool keep) {
                    // The condition reads as `keep` and a snapshot hook together. If either is
                    // missing, the earlier snapshot is cleared, not left in place, so a flag
                    // raised later cannot pick up the picture of a previous commit.
                    committedFlagSnapshot = keep && hooks.flagSnapshot ? hooks.flagSnapshot() : std::nullopt;
                },
            .clearReadSnapshot = [this] { _clearReadSnapshot(); },
            .fetchPrice =
                [this](const ScanEntry &row) {
                    if (hooks.fetchPrice)
                        hooks.fetchPrice(row);
                },
            .rebuild =
                [this] {
                    // The commit rebuilds through the page's hook and does nothing while that is
                    // unset. The list's own edits, in the second group of hooks below, call
                    // `_rebuild` directly.
                    if (hooks.rebuild)
                        hooks.rebuild();
                },
            .nudgeDrawer =
                [this] {
                    if (hooks.nudgeDrawer)
                        hooks.nudgeDrawer();
                },
            .afterCommitTours =
                [this] {
                    if (hooks.afterCommitTours)
                        hooks.afterCommitTours();
                }},
        {.sort = [this] { return sessionSort; },
            .forgetAnswer =
                [this](const QString &pickId) {
                    // An answer lives in two places, so both have to go. If only one were removed,
                    // the question would still count as settled in the other.
                    pickState.sticky.remove(pickId);
                    pickState.answers.remove(pickId);
                },
            .forgetAnswers =
                [this] {
                    pickState.sticky.clear();
                    pickState.answers.clear();
                },
            .rowRemoved =
                [this](const ScanEntry &row) {
                    // The foil flow may be working on this very row, so it is told which one has
                    // gone. The filing's `.rowsDropped` below makes the same call for its rows.
                    if (rowHooks.foilRowRemoved)
                        rowHooks.foilRowRemoved(row);
                },
            .resetBorder =
                [this] {
                    if (rowHooks.resetBorder)
                        rowHooks.resetBorder();
                },
            .resetFoilFlow = [this] { foilFlow.reset(); },
            .toastUndo =
                [this](const QString &text, std::function<void()> undo) {
                    // The toast with an Undo button is preferred. Without that hook the plain
                    // toast shows the text alone and the undo step is dropped, so the removal
                    // can't be taken back from there; with neither hook set nothing is shown.
                    if (rowHooks.toastWith) {
                        ToastSpec spec;
                        spec.text = text;
                        spec.actionLabel = u"Undo"_s;
                        spec.action = std::move(undo);
                        rowHooks.toastWith(spec);
                    } else if (toast) {
                        toast(text);
                    }
                },
            .log = [this](const QString &line) { _log(line); },
            .setStatus = [this](const QString &line) { status = line; },
            .clearCoach = [this] { coach.clear(); },
            .rebuild = [this] { _rebuild(); }})
    , coach({.clock = [this]() -> Clock & { return _clock; },
          .timers = [this]() -> Timers & { return _timers(); },
          .text = [this]() -> QString & { return coachText; },
          .kind = [this]() -> CoachKind & { return coachKind; },
          .engineSet = [this](const QString &text, CoachKind kind, bool popup) { _engine.setCoach(text, kind, popup); },
          .shown = [this](const QString &text) { _engine.coachShown(text); },
          .actionCleared = [this] { _engine.actionCoachCleared(); },
          .actionLine = [this] { return _engine.view(_clock.nowMs()).actionCoach; },
          .drawer = [this]() -> DrawerState & { return drawer; },
          .rebuild = [this] { _rebuild(); }})
    , filing({.mounted = [this] { return _mounted; },
          .store = [this] { return binderStore; },
          .undoLog = [this] { return undoLog; },
          .asks = [this]() -> const FilingAsks & { return filingAsks; },
          .confirm = [this] { return rowHooks.confirm; },
          .rows = [this]() -> QList<ScanEntry> & { return sessionRows; },
          .sessionStartedAt = [this]() -> std::optional<qint64> & { return sessionStartedAt; },
          .journal = [this]() -> SessionJournal & { return *_journal; },
          .game = [this] { return game; },
          .dataDir = [this] { return cameraEnv.dataDir; },
          .count = [this] { return _count(); },
          .rowsDropped =
              [this](const QList<ScanEntry> &removed) {
                  // The foil hook hears of each filed row one by one before the engine's ballots
                  // are cleared. The rows come from the `removed` list because they are expected
                  // to be out of `sessionRows` by now.
                  if (rowHooks.foilRowRemoved) {
                      for (const ScanEntry &r : removed)
                          rowHooks.foilRowRemoved(r);
                  }
                  _engine.clearBallots(true);
                  freshEntryNumber.reset();
                  // Only an emptied list ends the session's memory. If 10 rows are filed and 3
                  // stay, the start time, active time, answers and removal marks are kept for the
                  // remaining 3. The caller must take the rows out before calling this, or the
                  // list would still look filled and the old session would carry on.
                  if (sessionRows.isEmpty()) {
                      sessionStartedAt.reset();
                      _activeTime.reset();
                      pickState.sticky.clear();
                      pickState.answers.clear();
                      removedAt.clear();
                      goneSinceRemoval.clear();
                      // With no rows left, the last read belongs to the finished session, so its
                      // snapshot goes too.
                      _clearReadSnapshot();
                  }
              },
          .toast =
              [this](const QString &text) {
                  if (toast)
                      toast(text);
              },
          .setCoach = [this](const QString &text, CoachKind kind) { coach.set(text, kind); },
          .afterWalk = [this](int binders, int cards, int trashed, const QString &lastBinder,
                           bool pileKept) { coach.afterWalk(binders, cards, trashed, lastBinder, pileKept); },
          .rebuild = [this] { _rebuild(); },
          .log = [this](const QString &line) { _log(line); }})
    , scanBorder([this] { return _clock.nowMs(); })
    , prices({.gameData = [this]() -> GameDataHooks & { return gameData; },
          .rows = [this]() -> QList<ScanEntry> & { return sessionRows; },
          .taking = [this] { return _mounted && !camera.closing(); },
          .mounted = [this] { return _mounted; },
          .journalUpdate = [this](const ScanEntry &row) { _journal->noteUpdate(row); },
          .dataDir = [this] { return cameraEnv.dataDir; },
          .marketplaceSheet = [this] { return askMarketplaceSheet; },
          .rebuild = [this] { _rebuild(); }})
    , tours({.mounted = [this] { return _mounted; },
          .visible = [this] { return visible; },
          .scanning = [this] { return autoScan; },
          .cameraOpen = [this] { return camera.source() != nullptr; },
          .cameraFailed = [this] { return camOpen.error.has_value(); },
          .singlesMode = [this] { return singlesMode; },
          .sessionRows = [this]() -> const QList<ScanEntry> & { return sessionRows; },
          .frameGate = [this]() -> bool & { return pickState.open; },
          .questionHandling = [this] { return pickState.handling; },
          .firstRunCheck = [this]() -> ScannerTours::FirstRunCheck & { return firstRunCheck; },
          .timers = [this]() -> Timers & { return _timers(); },
          .rebuild = [this] { _rebuild(); },
          .afterFrame = [this](std::function<void()> step) { _afterFrame(std::move(step)); },
          .clearBallots = [this] { _engine.clearBallots(); },
          .endSession = [this] { return _endSession(); }})
    , _engine(engine)
    , _journal(journal.release())
    , _calendar(calendar)
    , _clock(clock)
{
    // A caller may pass no journal. The hooks above dereference `_journal` without a check, so an
    // empty one is put in its place before any of them can run.
    if (!_journal)
        _journal.reset(new SessionJournal());
    // As long as this hook is missing, the commit takes the answer as true and refuses the same
    // card. Filling it here, in the constructor, lets the scan border decide from the first commit
    // on.
    hooks.borderRefusesSame = [this](const QString &family) { return scanBorder.sameCardRefused(family); };
    hooks.borderCommitLanded = [this] { scanBorder.commitLanded(); };
    // Row removals and game data each have their own reset hook, and the camera has one in its
    // list above. All of them reset the one `scanBorder`, so a change in any of these areas starts
    // it afresh.
    rowHooks.resetBorder = [this] { scanBorder.reset(); };
    gameData.resetBorder = [this] { scanBorder.reset(); };
    // The save tour after a commit, once the tours listen.
    hooks.afterCommitTours = [this] { tours.afterCommit(); };
    _wireRowEdits();
}

// Gives height divided by width: a preview of 1920 by 1080 yields 0.5625, one of 1080 by 1920
// about 1.78. An unknown size or a side of zero or less gives no value, which also keeps the
// division from a zero width.
std::optional<double> ScannerPageState::_desktopFrameAspect() const
{
    if (!previewSize || previewSize->width() <= 0 || previewSize->height() <= 0)
        return std::nullopt;
    // Both sides are turned into doubles first; as whole numbers, 1080 / 1920 would come out as 0.
    return double(previewSize->height()) / double(previewSize->width());
}

// The screen is taken down in the body, while the members and the hooks that point back into this
// object still exist. `_alive` is dropped next, ahead of the members' own destruction.
ScannerPageState::~ScannerPageState()
{
    _disposeScreen();
    _alive.reset();
}

// A play hook takes the sound over completely, and `sfx` is used only without one, so a sound is
// not played twice. With neither there is silence.
void ScannerPageState::_play(const QString &sound)
{
    if (hooks.play)
        hooks.play(sound);
    else if (sfx)
        sfx->play(sound);
}

// The bridge does the clearing when there is one. Before it exists, only the engine's own keep can
// be dropped, and that is done directly.
void ScannerPageState::_clearReadSnapshot()
{
    if (engineBridge)
        engineBridge->_clearReadSnapshot(false);
    else
        _engine.clearGundamKeep();
}

// Names the hooks that are still empty, so it is only useful after the page has done its wiring.
// The constructor already fills the scan border and after-commit entries. The broadcast and play
// hooks and those in `rowHooks` are not checked, so their absence does not show up here.
QStringList ScannerPageState::_unwiredHooks() const
{
    // Some entries stand for several hooks and count as given only if all of them are set: foil
    // rescan needs three, question settling two. A new commit hook needs a line here to be
    // reported.
    const std::pair<const char *, bool> needed[] = {
        {"frame loop", engineBridge != nullptr && bool(frameHooks.onFrame)},
        {"find mode", bool(hooks.findMode)},
        {"question settling", hooks.handleAmbiguous && hooks.takeAmbiguityCommitted},
        {"measuring mode", bool(hooks.measureTakes)},
        {"title wait", bool(hooks.titleWaitHolds)},
        {"foil rescan flow", hooks.wouldAddNonfoil && hooks.flowNonfoilAdd && hooks.onForeignCommit},
        {"art pick", bool(hooks.artPickAfterLanding)},
        {"scan border", hooks.borderRefusesSame && hooks.borderCommitLanded},
        {"misread snapshot", bool(hooks.flagSnapshot)},
        {"price fetch", bool(hooks.fetchPrice)},
        {"price tier", bool(hooks.priceTier)},
        {"rebuild", bool(hooks.rebuild)},
        {"drawer nudge", bool(hooks.nudgeDrawer)},
        {"after-commit tours", bool(hooks.afterCommitTours)},
        {"stage rail", stage != nullptr},
    };
    QStringList missing;
    // Missing names keep the order of the table: without a price fetch and a stage the result is
    // "price fetch", "stage rail". An empty list means that every entry was given.
    for (const auto &[name, given] : needed) {
        if (!given)
            missing.append(QString::fromLatin1(name));
    }
    return missing;
}

// Puts a step off until later. The game data's hook goes first if set; otherwise a zero timer runs
// the step once control is back in the event loop, so it does not run inside the caller.
void ScannerPageState::_afterFrame(std::function<void()> step)
{
    if (gameData.afterFrame) {
        // The step is moved away here, so the method has to return at once; going on to the timer
        // would hand over an emptied function.
        gameData.afterFrame(std::move(step));
        return;
    }
    // The timer is tied to `_timerContext`: if that object is destroyed before the step's turn
    // comes, the step is dropped and does not touch a dead state.
    QTimer::singleShot(0, &_timerContext, std::move(step));
}

// Searches by the row's `seq`, not its position, because positions shift when rows are added or
// removed. The result points into `sessionRows`: use it right away and look it up again after any
// change to the list or a wait. An unknown number gives null.
ScanEntry *ScannerPageState::_sessionRow(qint64 seq)
{
    const auto at
        = std::find_if(sessionRows.begin(), sessionRows.end(), [seq](const ScanEntry &e) { return e.seq == seq; });
    return at == sessionRows.end() ? nullptr : &*at;
}

// Filing gets its count from here too, so it works with the same number as the session list and
// not with one of its own.
qint64 ScannerPageState::_count() const
{
    return sessionList.count();
}

// The sum is left to the session list like the count, so both figures come from one place.
double ScannerPageState::_total() const
{
    return sessionList.total();
}

}  // namespace tandrel
