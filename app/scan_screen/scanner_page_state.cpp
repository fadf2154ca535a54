// The scanner page state's session members: construction, the question cooldowns, the rescan rule
// for questions and the small helpers the commit shares.
#include "app/scan_screen/scanner_page_state.h"

#include "app/camera/worker_frame_source.h"
#include "app/platform/clock.h"
#include "app/readers/finish_family.h"
#include "app/scan_core/scan_engine.h"
#include "app/scan_screen/engine_bridge.h"

#include <QTimer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// ---------------------------------------------------------------- question cooldowns

void PickCooldowns::start(const QString &pickId, std::chrono::milliseconds duration, std::optional<QString> reason)
{
    // The deadline is an absolute clock time: 3000 ms started at 10000 ends at 13000. Starting the
    // same question again replaces both its deadline and its reason.
    until.insert(pickId, _clock.nowMs() + duration.count());
    reasons.insert(pickId, std::move(reason));
    _changed();
}

// The comparison is strict, so a deadline of 13000 still holds at 12999 and is over at 13000. An
// expired entry stays in the map here and simply reads as inactive, as does an unknown question.
bool PickCooldowns::active(const QString &pickId) const
{
    const auto it = until.constFind(pickId);
    return it != until.constEnd() && _clock.nowMs() < *it;
}

// A landed card ends the cooldowns of other questions, expired or not, and keeps those whose
// reason is this same card. With reasons A, B and none, landing A leaves only the first.
void PickCooldowns::cardLanded(const QString &cardId)
{
    bool any = false;
    for (auto it = until.begin(); it != until.end();) {
        const std::optional<QString> reason = reasons.value(it.key());
        if (reason && *reason == cardId) {
            ++it;
            continue;
        }
        // The reason goes first because its key is read through the iterator, which the erase on
        // the next line invalidates. Both maps must lose the entry together.
        reasons.remove(it.key());
        it = until.erase(it);
        any = true;
    }
    // Listeners hear of a landing only when it dropped something.
    if (any)
        _changed();
}

// The session counts here only through its top card; the rule itself is in pickRescanRefusesTop.
bool pickRescanRefuses(const QString &pickId, const QList<ScanEntry> &sessionRows, const std::vector<CardResult> &rows,
    const std::optional<QString> &answer)
{
    return pickRescanRefusesTop(pickId, TopCard::of(sessionRows), rows, answer);
}

// ---------------------------------------------------------------- the state

ScannerPageState::ScannerPageState(ScanEngine &engine, std::unique_ptr<SessionJournal> journal,
    ScanCalendar &calendar, Clock &clock)
    : pickState(clock),
      cardData(engine, gameData, clock,
          {.dataDir = [this] { return cameraEnv.dataDir; },
              .mounted = [this] { return _mounted; },
              .rebuild = [this] { _rebuild(); },
              .log = [this](const QString &line) { _log(line); },
              .timers = [this]() -> Timers & { return _timers(); },
              .afterFrame = [this](std::function<void()> step) { _afterFrame(std::move(step)); },
              .frameGate = [this]() -> bool & { return pickState.open; },
              .setStatus = [this](const QString &line) { status = line; },
              .installGamePack = [this](QString key) { return _installGamePack(std::move(key), {}); }}),
      rowSheet({.row = [this](qint64 seq) { return _sessionRow(seq); },
          .journalUpdate = [this](const ScanEntry &row) { _journal->noteUpdate(row); },
          .rebuild = [this] { _rebuild(); },
          .removeRow = [this](qint64 seq) { return _removeEntry(seq); },
          .foilStackAsk =
              [this](const ScanEntry &row) {
                  // The hook is looked up at the moment of asking, so one set after construction
                  // still counts, and with none set the ask does nothing.
                  if (rowHooks.foilStackAsk)
                      rowHooks.foilStackAsk(row);
              }}),
      desk({.dataDir = [this] { return cameraEnv.dataDir; },
          .cameraInWorker = [this] { return dynamic_cast<WorkerFrameSource *>(_frameSource.get()) != nullptr; },
          .rebuild = [this] { _rebuild(); }}),
      scanBorder([this] { return _clock.nowMs(); }),
      tours({.mounted = [this] { return _mounted; },
          .visible = [this] { return visible; },
          .scanning = [this] { return autoScan; },
          .cameraOpen = [this] { return _frameSource != nullptr; },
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
          .endSession = [this] { return _endSession(); }}),
      _engine(engine), _journal(std::move(journal)),
      _calendar(calendar), _clock(clock)
{
    // A null journal is swapped for a default one, since callbacks such as journalUpdate above use
    // the pointer without checking it.
    if (!_journal)
        _journal = std::make_unique<SessionJournal>();
    hooks.borderRefusesSame = [this](const QString &family) { return scanBorder.sameCardRefused(family); };
    hooks.borderCommitLanded = [this] { scanBorder.commitLanded(); };
    // Row edits and the game data both reset the one scanBorder that the two commit hooks above
    // consult, so a reset from either side changes what the next same-card check sees.
    rowHooks.resetBorder = [this] { scanBorder.reset(); };
    gameData.resetBorder = [this] { scanBorder.reset(); };
    // The save tour after a commit, once the tours listen.
    hooks.afterCommitTours = [this] { tours.afterCommit(); };
    _wireRowEdits();
}

// Height over width, so a 1280 by 720 preview gives 0.5625. A missing or empty size gives no
// value, which also keeps the division away from zero.
std::optional<double> ScannerPageState::_desktopFrameAspect() const
{
    if (!previewSize || previewSize->width() <= 0 || previewSize->height() <= 0)
        return std::nullopt;
    return double(previewSize->height()) / double(previewSize->width());
}

ScannerPageState::~ScannerPageState()
{
    // The screen is disposed while the members are still whole, and _alive is let go only after
    // that. Members are destroyed once this body ends.
    _disposeScreen();
    _alive.reset();
}

void ScannerPageState::_coach(const QString &text, CoachKind kind)
{
    // An empty line is no line: it clears rather than showing nothing for 3.6 s.
    if (text.isEmpty())
        _clearCoach();
    else
        _setCoach(text, kind);
}

// A play hook takes the sound over entirely; sfx is used only without one, and with neither the
// call is silent.
void ScannerPageState::_play(const QString &sound)
{
    if (hooks.play)
        hooks.play(sound);
    else if (sfx)
        sfx->play(sound);
}

// The engine's stored family answers first, and only a miss runs the star lookup. An empty list
// means that neither knew a family for the card.
QList<CardResult> ScannerPageState::_finishRowsOf(const CardResult &card)
{
    if (const auto cached = _engine.finishFamily()[card.id()])
        return QList<CardResult>(cached->begin(), cached->end());
    return _mtgStarFamily(card).value_or(QList<CardResult>{});
}

std::optional<QList<CardResult>> ScannerPageState::_mtgStarFamily(const CardResult &card)
{
    const QString lang = card.lang();
    // Siblings are looked up in the card's own language, which the lambda holds as its own copy.
    const finish_family::StarSiblingLookup lookup = [this, lang](const QString &set, const QString &cn) {
        return _engine.fromIndex(set, cn, lang);
    };
    const std::optional<std::vector<CardResult>> family = finish_family::mtgStarFamilyOf(card, lookup);
    if (!family)
        return std::nullopt;
    // A found family is handed to the engine, whose families _finishRowsOf asks first. A failed
    // lookup stores nothing here, so the next call tries again.
    _engine.putFinishFamily(*family);
    return QList<CardResult>(family->begin(), family->end());
}

// With a bridge the clearing is left to it; without one only the engine's own keep is cleared.
void ScannerPageState::_clearReadSnapshot()
{
    if (engineBridge)
        engineBridge->_clearReadSnapshot(false);
    else
        _engine.clearGundamKeep();
}

// Names the features whose hooks are still empty, in table order; an empty list means that the
// whole table is wired. A feature with several hooks needs them all: with wouldAddNonfoil and
// flowNonfoilAdd set but onForeignCommit empty, "foil rescan flow" is listed. The constructor
// already fills the border and after-commit tour hooks.
QStringList ScannerPageState::_unwiredHooks() const
{
    // The overlay broadcast and the price tier are left out: no overlay server and no price tiers
    // are built, and their least forms (no broadcast, the common tier's sound) are what runs.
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
        {"rebuild", bool(hooks.rebuild)},
        {"drawer nudge", bool(hooks.nudgeDrawer)},
        {"after-commit tours", bool(hooks.afterCommitTours)},
    };
    QStringList missing;
    for (const auto &[name, given] : needed) {
        if (!given)
            missing.append(QString::fromLatin1(name));
    }
    return missing;
}

void ScannerPageState::_afterFrame(std::function<void()> step)
{
    if (gameData.afterFrame) {
        // The step is moved away here, so the return matters: falling through would queue an
        // emptied function on the timer.
        gameData.afterFrame(std::move(step));
        return;
    }
    // A zero timer runs the step from the event loop, not inside this call. With _timerContext as
    // its context, Qt drops the step if that object is destroyed first.
    QTimer::singleShot(0, &_timerContext, std::move(step));
}

// The pointer leads into sessionRows itself, so edits through it change the session. Use it before
// rows are added or removed, as that can leave it dangling, and check for null when no row has
// this seq.
ScanEntry *ScannerPageState::_sessionRow(qint64 seq)
{
    const auto at = std::find_if(sessionRows.begin(), sessionRows.end(), [seq](const ScanEntry &e) { return e.seq == seq; });
    return at == sessionRows.end() ? nullptr : &*at;
}

std::optional<int> ScannerPageState::_releaseYear(const QString &set) { return _engine.releaseYearOf(set); }

// Counts copies, not rows: two rows with quantities 2 and 3 give 5.
qint64 ScannerPageState::_count() const
{
    qint64 n = 0;
    for (const ScanEntry &row : sessionRows)
        n += row.qty;
    return n;
}

double ScannerPageState::_total() const
{
    double sum = 0;
    // A row without a price adds nothing: two copies at 1.50 and four unpriced ones total 3.00,
    // while _count still gives 6.
    for (const ScanEntry &row : sessionRows)
        sum += row.price().value_or(0.0) * row.qty;
    return sum;
}

}  // namespace tandrel
