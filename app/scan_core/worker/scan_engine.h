// The one interface through which the scanner screen reaches the scan engine, and the in-process
// engine that forwards it to one scan core.
#pragma once

#include "app/identify/pack/pack_read_policy.h"
#include "app/index/magic_name_indexes.h"
#include "app/readers/stamp/finish_family.h"
#include "app/readers/stamp/stamp_match.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_core/worker/scan_frames.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

// What readFrame answers: the outcome, or none; `error` is set when the read failed (the screen
// logs it as "frame err: <error>") and the frame still ends normally.
struct FrameReadAnswer {
    // Empty on a failed read, and also on a frame with nothing read; only error tells the two
    // apart.
    std::optional<FrameReadOutcome> outcome;
    // Either the text of an exception or the error the pipeline reported. When it is set there is
    // no outcome.
    std::optional<QString> error;
};

// What the screen did with the outcome of readFrame, told back so that the pipeline can update its
// runs and status.
struct CompleteFrameArgs {
    bool committed = false;
    // Has the same effect on the frame status as committed; the commit step still gets the two
    // separately.
    bool dup = false;
    QString evSig0;
    bool mounted = true;
    bool profileWin = false;
    bool repeat = false;
};

// Facts that only the screen knows. The core keeps its own copy, and the camera defaults here are
// the same as in CameraFacts, so leaving a field alone says the same as never having synced it.
struct SyncFactsArgs {
    // From question id to the answer given. A question without an entry is unanswered, which is
    // not the same as an empty answer.
    QHash<QString, QString> answered;
    double aspect = 0.5625;
    // Full-frame input needs both this and lensKnown; with either one false the reader gets no
    // whole frame.
    bool cameraUp = false;
    QHash<QString, qint64> cooldowns;
    // The least time between admitted frames; when empty, the engine uses 300 ms.
    std::optional<qint64> gapMs;
    bool lensKnown = false;
    bool native = true;
    // Used to turn the whole frame before it goes to the reader, so an old value gives the reader
    // a wrongly turned picture.
    int rotation = 0;
    bool sheetBlocked = false;
    // With no top card, readFrame does not report a duplicate, whatever the winner is.
    std::optional<TopCard> top;
    double zoom = 1.0;
};

// Says how a card landed. The first field helps the stare to decide on the landing; the other two
// choose what else is forgotten.
struct LandedArgs {
    bool answered = false;
    // Off unless asked for, so the border shade read from one card otherwise stays in the context
    // after a landing.
    bool clearBorderShade = false;
    // On unless switched off: a landing normally also resets the pipeline's state for the commit.
    bool resetForCommit = true;
};

// Operations that may wait return a task; the others answer at once. The screen keeps the outcome
// of a read and hands its parts back into the later calls of the same frame. References returned
// here belong to the engine and end with it.
class ScanEngine {
public:
    virtual ~ScanEngine() = default;

    // Frame cycle, in the screen's order.
    virtual FrontDoor &frontDoor() = 0;
    // The frame and the signature are passed by value because the task can still be running after
    // the caller's own copies are gone. The signature has to be taken from evidenceSig beforehand.
    virtual QCoro::Task<FrameReadAnswer> readFrame(ScanFrame frame, qint64 atMs, QString evidenceSig) = 0;
    // Needs the screen's decision on the commit, so it cannot run before the outcome has been
    // dealt with.
    virtual void completeFrame(
        const std::optional<CardResult> &winner, const std::optional<QString> &raw, const CompleteFrameArgs &args)
        = 0;
    // The last argument is the readWorks value from this frame's outcome. It is false for a new
    // title question, even though there is a winner.
    virtual void frameCoaches(
        const std::optional<CardResult> &winner, const std::optional<QString> &raw, bool readWorks)
        = 0;
    // Belongs at the end of a failed frame as well as a good one.
    virtual void endFrame(bool mounted) = 0;
    // The one stream of coaching, locks and nudges. It closes with dispose.
    virtual ScanUpdates &events() = 0;
    virtual ScanView view(qint64 nowMs) = 0;
    virtual FrameSnapshot frameSnapshot() = 0;
    virtual std::optional<ReadSnapshot> keptRead(const QString &meta) = 0;
    virtual int doorFrames() = 0;
    virtual bool settledNewCard() = 0;
    // Depends on the time given as well as on the evidence, so two calls without new evidence need
    // not agree.
    virtual QString evidenceSig(qint64 nowMs) = 0;
    // Pixels of the last misread flag; an in-process engine already holds them.
    virtual QCoro::Task<void> fetchFlagPixels() = 0;

    // Facts and hooks.
    virtual void syncFacts(const SyncFactsArgs &facts) = 0;
    // Changes the picker gate alone; setScreenHooks also sets it, and the later call wins.
    virtual void setPickCanOpen(std::function<bool(const QString &)> pickCanOpen) = 0;
    // The screen's language-pack rows and list, its picker gate and its price lookup.
    virtual void setScreenHooks(MagicIndex::LangRowsHook languageRows, MagicIndex::LangCodesHook languageCodes,
        std::function<bool(const QString &)> pickCanOpen, MagicIndex::PriceHook price)
        = 0;

    // Game and card cycle.
    virtual void enterGame(const QString &game) = 0;
    // For going back to a game without losing the votes and streaks that enterGame would clear.
    virtual void restoreGame(const QString &game) = 0;
    // Clears the evidence, the solver, a partial pack read and the edges, and sets up the rail for
    // the game. It does not make that game the current one.
    virtual void resetForGame(const QString &game) = 0;
    // Meant for a card that has been settled; the stare takes the landing as its new starting
    // point.
    virtual void landed(const LandedArgs &args) = 0;
    virtual void rearmForScan() = 0;
    virtual void forgetRecentPackKey() = 0;
    virtual void clearBorderShade() = 0;
    // With keep true nothing happens; otherwise the solver's profile is cleared and the rest of
    // the solver stays.
    virtual void profileHygiene(bool keep) = 0;
    virtual void resetSolver() = 0;
    virtual void clearPartial() = 0;
    virtual void resetEvidence() = 0;
    virtual void resetFoilProof() = 0;
    virtual void resetStampProof() = 0;
    virtual void clearGundamKeep() = 0;
    virtual void resetTitleWait() = 0;
    virtual void resetPace() = 0;
    virtual void resetMissRun() = 0;
    // Entering a game and resetting for one do this too; this call is for doing it alone.
    virtual void resetStuckText() = 0;
    virtual void resetTiltCoach() = 0;
    virtual void clearEdges() = 0;
    virtual void refocusArmed(qint64 atMs) = 0;
    virtual void userZoom(qint64 untilMs) = 0;
    // Gives up large buffers but not the state of the scan, so scanning can go on afterwards.
    virtual void releaseMemory() = 0;

    // Questions.
    virtual std::optional<std::vector<CardResult>> pickRows(const QString &id) = 0;
    // Rows are stored under the question's id. They are also what a rescan of the same question is
    // later compared with, so they must be in place before that comparison.
    virtual void setPickRows(const QString &id, std::vector<CardResult> rows) = 0;
    virtual std::optional<QString> pickHint(const QString &id) = 0;
    virtual void setPickHint(const QString &id, std::optional<QString> hint) = 0;
    virtual QSet<QString> pickAsReadOf(const QString &id) = 0;
    virtual bool pickNamePinsOf(const QString &id) = 0;
    virtual std::optional<int> pickPrintedTotalOf(const QString &id) = 0;
    virtual std::optional<QString> pickBorderShadeOf(const QString &id) = 0;
    virtual bool pickNameNarrowedOf(const QString &id) = 0;
    virtual void resetPending() = 0;
    // The default value of a virtual method's argument is taken from the type the caller sees. The
    // override therefore has to repeat the same default, or a call through the interface and one
    // on the concrete engine would differ. The same holds for setCoach.
    virtual void clearBallots(bool pending = false) = 0;

    // Coaching and the rail.
    virtual void setCoach(const QString &text, CoachKind kind, bool popup = true) = 0;
    // The screen reports here what is on display. An empty text means no coach is shown and lets a
    // warning repeat before its 30 seconds are over.
    virtual void coachShown(const QString &text) = 0;
    virtual void actionCoachCleared() = 0;
    virtual void commitUsing(
        const QStringList &clues, const std::optional<QString> &anchorValue, const std::optional<QString> &cardId)
        = 0;
    virtual qint64 noteSameCard() = 0;

    // Card data. The row map stays writable so that index-delta rows can be merged into it.
    virtual std::shared_ptr<const JsonMap> index() = 0;
    // Returned by value, so a large set table is copied at each call; keep the result instead of
    // asking again in a loop.
    virtual ordered_json sets() = 0;
    // The engine shares the map with its caller, and later delta rows are written into that same
    // map.
    virtual void adoptRows(
        std::shared_ptr<JsonMap> rows, const magic_name_indexes::MagicIndexTables *tables, int version)
        = 0;
    virtual void adoptSets(ordered_json sets) = 0;
    virtual void buildTitleIndex(const JsonMap &rows) = 0;
    // Adds the delta rows (only keys the base lacks when a base key set is given).
    virtual void adoptDelta(const std::vector<JsonMap::Entry> &rows, const std::optional<QSet<QString>> &baseKeys) = 0;
    virtual std::optional<CardResult> fromIndex(const QString &set, const QString &cn, const QString &lang) = 0;
    virtual int maxPlainCn(const QString &set) = 0;
    virtual std::optional<int> releaseYearOf(const QString &set) = 0;
    virtual void packsChanged() = 0;
    virtual void pricesChanged() = 0;
    // A listener the screen registers on its language packs.
    virtual std::function<void()> langPacksChanged() = 0;
    virtual std::optional<StampData> stampData() = 0;
    virtual void setStampData(std::optional<StampData> data) = 0;
    // Gives the cache itself, so changes through the reference are seen by the scan at once.
    virtual FinishFamilyCache &finishFamily() = 0;
    virtual void putFinishFamily(const std::vector<CardResult> &rows) = 0;

    // Read state.
    virtual QString ocrText() = 0;
    virtual QString trace() = 0;
    virtual QString titleName() = 0;
    virtual bool mtgWide() = 0;
    virtual FrameRect aimBox() = 0;
    virtual qint64 titleWaitedMs(qint64 nowMs) = 0;
    virtual bool titleWaitHolds(bool severalNames, qint64 nowMs, bool titleHeld) = 0;
    virtual int foilLastFrames() = 0;
    virtual bool foilLastAscii() = 0;
    virtual std::optional<PackReadAttempt> packAttempt() = 0;
    // The locked Pokémon title, or an empty text.
    virtual QString heldPokemonTitle() = 0;
    virtual bool nameAgreed(const QString &cardId) = 0;
    using ReleaseYear = std::function<std::optional<int>(const QString &set)>;
    // The release year is given as a function, so it is worked out only if the answer depends on
    // it.
    virtual std::optional<QString> finishFor(
        const CardResult &card, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear)
        = 0;
    virtual std::optional<int> familyRowFor(
        const QList<CardResult> &rows, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear)
        = 0;
    // Has three answers: foil, not foil and unknown. A plain test of the optional is true for not
    // foil as well, so the value must be looked at separately.
    virtual std::optional<bool> printedFoil(
        const CardResult &card, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear)
        = 0;

    // Reader.
    virtual void engageEyes() = 0;
    // The reader may have work to finish, so wait for the task before counting it as closed.
    virtual QCoro::Task<void> closeEyes() = 0;
    // Stops coaching and closes the updates. It does not close the reader; that is what closeEyes
    // is for.
    virtual void dispose() = 0;
};

// The way frames come in. Admission, stillness and arrival all go to the pipeline, while the time
// of the last frame is read from the core's frame door.
class LocalFrontDoor final : public FrontDoor {
public:
    explicit LocalFrontDoor(ScanCore &core)
        : _core(core)
    {
    }
    DoorPass admit() override;
    void stareFrame(const ScanFrame &frame) override;
    void frameIn(const ScanFrame &frame, qint64 atMs, bool replayed) override;
    qint64 lastFrameMs() const override;

private:
    // A plain reference, good only because the engine that owns this door also holds the core.
    ScanCore &_core;
};

// Holds the core by shared pointer, so a running read can keep it past the end of the engine.
// Calls into parts that the core's header only forward-declares have their bodies in the source
// file; the short ones here need complete types alone.
class LocalScanEngine final : public ScanEngine {
public:
    // The core must not be null: the methods follow the pointer without a test.
    explicit LocalScanEngine(std::shared_ptr<ScanCore> core);
    // As the scanner screen builds it: a stare with settle 0 ms on the camera's lens clock and a
    // core with the default reader.
    static std::unique_ptr<LocalScanEngine> forScreen(ocr_eyes::LoadBytes loadBytes = {});

    // Direct access to the core behind the interface; the reference does not keep it alive.
    ScanCore &core() { return *_core; }

    FrontDoor &frontDoor() override;
    QCoro::Task<FrameReadAnswer> readFrame(ScanFrame frame, qint64 atMs, QString evidenceSig) override;
    void completeFrame(const std::optional<CardResult> &winner, const std::optional<QString> &raw,
        const CompleteFrameArgs &args) override;
    void frameCoaches(
        const std::optional<CardResult> &winner, const std::optional<QString> &raw, bool readWorks) override;
    void endFrame(bool mounted) override;
    // The core's own stream, so updates emitted by its parts reach the listener without a step in
    // between.
    ScanUpdates &events() override { return _core->updates; }
    ScanView view(qint64 nowMs) override { return _core->view(nowMs); }
    FrameSnapshot frameSnapshot() override { return _core->frameSnapshot(); }
    // There is no store of reads by their meta text here, so the answer is none for any text.
    std::optional<ReadSnapshot> keptRead(const QString &) override { return std::nullopt; }
    int doorFrames() override;
    bool settledNewCard() override;
    QString evidenceSig(qint64 nowMs) override { return _core->evidence.sig(nowMs); }
    QCoro::Task<void> fetchFlagPixels() override;

    void syncFacts(const SyncFactsArgs &facts) override;
    void setPickCanOpen(std::function<bool(const QString &)> pickCanOpen) override;
    void setScreenHooks(MagicIndex::LangRowsHook languageRows, MagicIndex::LangCodesHook languageCodes,
        std::function<bool(const QString &)> pickCanOpen, MagicIndex::PriceHook price) override;

    void enterGame(const QString &game) override { _core->enterGame(game); }
    void restoreGame(const QString &game) override { _core->restoreGame(game); }
    void resetForGame(const QString &game) override { _core->resetForGame(game); }
    void landed(const LandedArgs &args) override;
    void rearmForScan() override;
    void forgetRecentPackKey() override { _core->forgetRecentPackKey(); }
    // Entering a game clears the shade too, and a landing does so when asked.
    void clearBorderShade() override { _core->context.borderShade.reset(); }
    void profileHygiene(bool keep) override;
    void resetSolver() override { _core->solver.reset(); }
    void clearPartial() override;
    void resetEvidence() override { _core->evidence.reset(); }
    // The foil memory is made by this call if nothing has used it yet.
    void resetFoilProof() override { _core->foil().reset(); }
    void resetStampProof() override;
    void clearGundamKeep() override;
    void resetTitleWait() override;
    // Only the pace is reset; the votes and stored questions stay.
    void resetPace() override { _core->vote.pace.reset(); }
    void resetMissRun() override;
    void resetStuckText() override;
    void resetTiltCoach() override;
    void clearEdges() override;
    void refocusArmed(qint64 atMs) override;
    void userZoom(qint64 untilMs) override { _core->gundam().setLastZoomAt(untilMs); }
    void releaseMemory() override;

    // The same store that the Magic index and lookup write to through the core's engine interface,
    // so a question they raise can be read here by its id.
    std::optional<std::vector<CardResult>> pickRows(const QString &id) override { return _core->vote.pickRows(id); }
    void setPickRows(const QString &id, std::vector<CardResult> rows) override
    {
        _core->vote.setPickRows(id, std::move(rows));
    }
    std::optional<QString> pickHint(const QString &id) override { return _core->vote.pickHint(id); }
    void setPickHint(const QString &id, std::optional<QString> hint) override
    {
        _core->vote.setPickHint(id, std::move(hint));
    }
    QSet<QString> pickAsReadOf(const QString &id) override { return _core->vote.pickAsReadOf(id); }
    bool pickNamePinsOf(const QString &id) override { return _core->vote.pickNamePinsOf(id); }
    std::optional<int> pickPrintedTotalOf(const QString &id) override { return _core->vote.pickPrintedTotalOf(id); }
    std::optional<QString> pickBorderShadeOf(const QString &id) override { return _core->vote.pickBorderShadeOf(id); }
    bool pickNameNarrowedOf(const QString &id) override { return _core->vote.pickNameNarrowedOf(id); }
    void resetPending() override { _core->vote.resetPending(); }
    void clearBallots(bool pending = false) override { _core->vote.clearBallots(pending); }

    // Sends the line to the listener of events; it does not mark it as shown.
    void setCoach(const QString &text, CoachKind kind, bool popup = true) override
    {
        _core->setCoach(text, kind, popup);
    }
    // Only records the text; no update is sent, so the report cannot set off another coach line.
    void coachShown(const QString &text) override { _core->coachShown = text; }
    void actionCoachCleared() override { _core->actionCoachCleared(); }
    void commitUsing(const QStringList &clues, const std::optional<QString> &anchorValue,
        const std::optional<QString> &cardId) override
    {
        _core->evidence.commitUsing(clues, anchorValue, cardId);
    }
    qint64 noteSameCard() override { return _core->evidence.noteSameCard(); }

    // The returned pointer keeps this map alive even if other rows are adopted meanwhile; the
    // caller then holds the older map.
    std::shared_ptr<const JsonMap> index() override { return _core->context.index; }
    ordered_json sets() override { return _core->context.sets; }
    void adoptRows(
        std::shared_ptr<JsonMap> rows, const magic_name_indexes::MagicIndexTables *tables, int version) override;
    void adoptSets(ordered_json sets) override;
    void buildTitleIndex(const JsonMap &rows) override;
    void adoptDelta(const std::vector<JsonMap::Entry> &rows, const std::optional<QSet<QString>> &baseKeys) override;
    std::optional<CardResult> fromIndex(const QString &set, const QString &cn, const QString &lang) override;
    int maxPlainCn(const QString &set) override;
    std::optional<int> releaseYearOf(const QString &set) override;
    // The screen and this engine share the game packs and the price stores: nothing to reload.
    void packsChanged() override { }
    void pricesChanged() override { }
    // A function that does nothing, not an empty one: calling an empty std::function throws, and
    // the screen can register and call this one without a test.
    std::function<void()> langPacksChanged() override
    {
        return [] {};
    }
    std::optional<StampData> stampData() override;
    void setStampData(std::optional<StampData> data) override;
    FinishFamilyCache &finishFamily() override;
    void putFinishFamily(const std::vector<CardResult> &rows) override;

    QString ocrText() override { return _core->context.ocrText; }
    QString trace() override { return _core->context.trace; }
    QString titleName() override { return _core->read.titleName; }
    bool mtgWide() override;
    FrameRect aimBox() override;
    qint64 titleWaitedMs(qint64 nowMs) override;
    bool titleWaitHolds(bool severalNames, qint64 nowMs, bool titleHeld) override;
    int foilLastFrames() override { return _core->foil().lastFrames(); }
    bool foilLastAscii() override { return _core->foil().lastAscii(); }
    std::optional<PackReadAttempt> packAttempt() override;
    QString heldPokemonTitle() override;
    bool nameAgreed(const QString &cardId) override;
    std::optional<QString> finishFor(
        const CardResult &card, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear) override
    {
        return _core->foil().finishFor(card, nowMs, ocrText, releaseYear);
    }
    std::optional<int> familyRowFor(
        const QList<CardResult> &rows, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear) override
    {
        return _core->foil().familyRowFor(rows, nowMs, ocrText, releaseYear);
    }
    std::optional<bool> printedFoil(
        const CardResult &card, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear) override
    {
        return _core->foil().printedFoil(card, nowMs, ocrText, releaseYear);
    }

    // Makes the default reader if the core has none yet, so the cost of creating it can fall here
    // and not on the first frame.
    void engageEyes() override { ocr_eyes::engageEyes(_core->eyesShared()); }
    QCoro::Task<void> closeEyes() override;
    // The core object itself stays until this engine and any running read have let go of it.
    void dispose() override { _core->dispose(); }

private:
    std::shared_ptr<ScanCore> _core;
    // Declared after the core and so destroyed before it, which keeps the door's reference good to
    // the end.
    std::unique_ptr<LocalFrontDoor> _frontDoor;
    // The adopted Magic rows, writable for delta rows.
    std::shared_ptr<JsonMap> _rows;
};

}  // namespace tandrel
