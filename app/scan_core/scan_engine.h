// The one interface through which the scanner screen reaches the scan engine, and the in-process
// engine that forwards it to one scan core.
#pragma once

#include "app/scan_core/frame_door.h"
#include "app/scan_core/scan_core.h"
#include "app/scan_core/scan_frames.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tandrel {

// What readFrame answers: the outcome, or none; `error` is set when the read failed (the screen
// logs it as "frame err: <error>") and the frame still ends normally.
struct FrameReadAnswer {
    // When this is none, the caller has nothing to complete or coach and goes straight on to
    // endFrame.
    std::optional<FrameReadOutcome> outcome;
    std::optional<QString> error;
};

// How the frame went, told to completeFrame after the read and any landing. Callers use designated
// initialisers, which C++ accepts only in declaration order, so moving a field can break a call
// such as {.committed, .dup, .evSig0, .profileWin}.
struct CompleteFrameArgs {
    bool committed = false;
    bool dup = false;
    // The evidenceSig taken before readFrame, the same string that the read was given.
    QString evSig0;
    // The one flag here that defaults to true, so a caller that leaves it out says mounted.
    bool mounted = true;
    bool profileWin = false;
    bool repeat = false;
};

// The screen's facts, handed over before the frame goes to the front door. The set is sent whole:
// a caller that fills in only `top` also sends rotation 0, zoom 1.0 and no gap.
struct SyncFactsArgs {
    QHash<QString, QString> answered;
    // 0.5625 is 9 / 16, as in a picture of 360 by 640.
    double aspect = 0.5625;
    bool cameraUp = false;
    QHash<QString, qint64> cooldowns;
    // None is a state of its own, apart from a gap of 0 ms.
    std::optional<qint64> gapMs;
    bool lensKnown = false;
    bool native = true;
    int rotation = 0;
    bool sheetBlocked = false;
    // With a card here, a read of that same card comes back with `dup` set and is not filed again;
    // with none there is nothing to compare against.
    std::optional<TopCard> top;
    double zoom = 1.0;
};

// The plain `{}` passed for an ordinary commit keeps resetForCommit on and the other two off.
struct LandedArgs {
    bool answered = false;
    bool clearBorderShade = false;
    bool resetForCommit = true;
};

// One frame runs through syncFacts, then the front door's frameIn, stareFrame and admit. An
// admitted frame goes on to evidenceSig, readFrame and, if there is an outcome, completeFrame and
// frameCoaches. endFrame closes the frame either way.
class ScanEngine {
public:
    virtual ~ScanEngine() = default;

    // Frame cycle, in the screen's order.
    virtual FrontDoor &frontDoor() = 0;
    // The frame and the signature are taken by value because the task can be suspended after the
    // caller's own arguments are gone.
    virtual QCoro::Task<FrameReadAnswer> readFrame(ScanFrame frame, qint64 atMs, QString evidenceSig) = 0;
    virtual void completeFrame(const std::optional<CardResult> &winner, const std::optional<QString> &raw,
                               const CompleteFrameArgs &args) = 0;
    virtual void frameCoaches(const std::optional<CardResult> &winner, const std::optional<QString> &raw,
                              bool readWorks) = 0;
    // Due for a frame the door turned away as well, so that each frameIn is matched by an
    // endFrame.
    virtual void endFrame(bool mounted) = 0;
    virtual ScanUpdates &events() = 0;
    virtual ScanView view(qint64 nowMs) = 0;
    virtual FrameSnapshot frameSnapshot() = 0;
    virtual std::optional<ReadSnapshot> keptRead(const QString &meta) = 0;
    virtual int doorFrames() = 0;
    virtual bool settledNewCard() = 0;
    virtual QString evidenceSig(qint64 nowMs) = 0;

    // Facts and hooks.
    virtual void syncFacts(const SyncFactsArgs &facts) = 0;
    virtual void setPickCanOpen(std::function<bool(const QString &)> pickCanOpen) = 0;

    // Game and card cycle.
    virtual void enterGame(const QString &game) = 0;
    virtual void restoreGame(const QString &game) = 0;
    virtual void resetForGame(const QString &game) = 0;
    // For a card filed from a read, this comes after readFrame and before completeFrame. A plan
    // whose id starts with "pick:" is a question for the picker and does not land at that point.
    virtual void landed(const LandedArgs &args) = 0;
    virtual void rearmForScan() = 0;
    virtual void forgetRecentPackKey() = 0;
    virtual void clearBorderShade() = 0;
    virtual void profileHygiene(bool keep) = 0;
    virtual void resetSolver() = 0;
    virtual void clearPartial() = 0;
    virtual void resetEvidence() = 0;
    virtual void resetFoilProof() = 0;
    virtual void resetStampProof() = 0;
    virtual void resetTitleWait() = 0;
    virtual void resetPace() = 0;
    virtual void resetMissRun() = 0;
    virtual void resetStuckText() = 0;
    virtual void resetTiltCoach() = 0;
    virtual void clearEdges() = 0;
    virtual void refocusArmed(qint64 atMs) = 0;
    // Takes the moment at which the hold ends, not a length of time.
    virtual void userZoom(qint64 untilMs) = 0;
    virtual void releaseMemory() = 0;

    // Questions.
    virtual std::optional<std::vector<CardResult>> pickRows(const QString &id) = 0;
    virtual void setPickRows(const QString &id, std::vector<CardResult> rows) = 0;
    virtual std::optional<QString> pickHint(const QString &id) = 0;
    // Passing none removes the hint, which is not the same as storing an empty one.
    virtual void setPickHint(const QString &id, std::optional<QString> hint) = 0;
    virtual void resetPending() = 0;
    // Default arguments are chosen by the static type of the call, not by the override that runs.
    // The overrides below repeat the same defaults so that a call means the same through either
    // class; change both together.
    virtual void clearBallots(bool pending = false) = 0;

    // Coaching and the rail.
    virtual void setCoach(const QString &text, CoachKind kind, bool popup = true) = 0;
    virtual void coachShown(const QString &text) = 0;
    virtual void actionCoachCleared() = 0;
    virtual void commitUsing(const QStringList &clues, const std::optional<QString> &anchorValue,
                             const std::optional<QString> &cardId) = 0;
    virtual qint64 noteSameCard() = 0;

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

    // Reader.
    virtual void engageEyes() = 0;
    virtual QCoro::Task<void> closeEyes() = 0;
    virtual void dispose() = 0;
};

// Borrows the core without owning it, so the core has to outlive this door.
class LocalFrontDoor final : public FrontDoor {
public:
    explicit LocalFrontDoor(ScanCore &core) : _core(core) {}
    DoorPass admit() override;
    void stareFrame(const ScanFrame &frame) override;
    void frameIn(const ScanFrame &frame, qint64 atMs, bool replayed) override;
    qint64 lastFrameMs() const override;

private:
    ScanCore &_core;
};

// Answers from one ScanCore in the same process. Calls that need a single step are forwarded here
// in the class; the others are only declared.
class LocalScanEngine final : public ScanEngine {
public:
    // Shares ownership of a core built by the caller, which lets a test hand in one with its own
    // reader and stare.
    explicit LocalScanEngine(std::shared_ptr<ScanCore> core);
    // As the scanner screen builds it: a stare with settle 0 ms on the camera's lens clock and a
    // core with the default reader.
    static std::unique_ptr<LocalScanEngine> forScreen(ocr_eyes::LoadBytes loadBytes = {});

    // The reference is good only while something still owns the core.
    ScanCore &core() { return *_core; }

    FrontDoor &frontDoor() override;
    QCoro::Task<FrameReadAnswer> readFrame(ScanFrame frame, qint64 atMs, QString evidenceSig) override;
    void completeFrame(const std::optional<CardResult> &winner, const std::optional<QString> &raw,
                       const CompleteFrameArgs &args) override;
    void frameCoaches(const std::optional<CardResult> &winner, const std::optional<QString> &raw,
                      bool readWorks) override;
    void endFrame(bool mounted) override;
    ScanUpdates &events() override { return _core->updates; }
    ScanView view(qint64 nowMs) override { return _core->view(nowMs); }
    FrameSnapshot frameSnapshot() override { return _core->frameSnapshot(); }
    // This engine has no kept read to give, whatever `meta` says.
    std::optional<ReadSnapshot> keptRead(const QString &) override { return std::nullopt; }
    int doorFrames() override;
    bool settledNewCard() override;
    QString evidenceSig(qint64 nowMs) override { return _core->evidence.sig(nowMs); }

    void syncFacts(const SyncFactsArgs &facts) override;
    void setPickCanOpen(std::function<bool(const QString &)> pickCanOpen) override;

    void enterGame(const QString &game) override { _core->enterGame(game); }
    void restoreGame(const QString &game) override { _core->restoreGame(game); }
    void resetForGame(const QString &game) override { _core->resetForGame(game); }
    void landed(const LandedArgs &args) override;
    void rearmForScan() override;
    void forgetRecentPackKey() override { _core->forgetRecentPackKey(); }
    // Drops the context's shade only; the shades that VoteState keeps per question id stay.
    void clearBorderShade() override { _core->context.borderShade.reset(); }
    void profileHygiene(bool keep) override;
    void resetSolver() override { _core->solver.reset(); }
    void clearPartial() override;
    void resetEvidence() override { _core->evidence.reset(); }
    void resetFoilProof() override { _core->foil().reset(); }
    void resetStampProof() override;
    void resetTitleWait() override;
    // VoteState::clear() does not touch the pace, so it needs this reset of its own.
    void resetPace() override { _core->vote.pace.reset(); }
    void resetMissRun() override;
    void resetStuckText() override;
    void resetTiltCoach() override;
    void clearEdges() override;
    void refocusArmed(qint64 atMs) override;
    void userZoom(qint64 untilMs) override { _core->gundam().setUserZoomUntil(untilMs); }
    void releaseMemory() override;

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
    void resetPending() override { _core->vote.resetPending(); }
    void clearBallots(bool pending = false) override { _core->vote.clearBallots(pending); }

    void setCoach(const QString &text, CoachKind kind, bool popup = true) override
    {
        _core->setCoach(text, kind, popup);
    }
    // Only records the text as shown; it does not go through setCoach.
    void coachShown(const QString &text) override { _core->coachShown = text; }
    void actionCoachCleared() override { _core->actionCoachCleared(); }
    void commitUsing(const QStringList &clues, const std::optional<QString> &anchorValue,
                     const std::optional<QString> &cardId) override
    {
        _core->evidence.commitUsing(clues, anchorValue, cardId);
    }
    qint64 noteSameCard() override { return _core->evidence.noteSameCard(); }

    // The text answers are returned by value, so a caller's copy stays as it was when the next
    // read changes the core.
    QString ocrText() override { return _core->context.ocrText; }
    QString trace() override { return _core->context.trace; }
    QString titleName() override { return _core->read.titleName; }
    bool mtgWide() override;
    FrameRect aimBox() override;
    qint64 titleWaitedMs(qint64 nowMs) override;
    bool titleWaitHolds(bool severalNames, qint64 nowMs, bool titleHeld) override;
    int foilLastFrames() override { return _core->foil().lastFrames(); }
    bool foilLastAscii() override { return _core->foil().lastAscii(); }

    void engageEyes() override { ocr_eyes::engageEyes(_core->eyesShared()); }
    QCoro::Task<void> closeEyes() override;
    void dispose() override { _core->dispose(); }

private:
    std::shared_ptr<ScanCore> _core;
    // Declared after `_core` because members are destroyed in reverse order: the door goes first
    // and never holds a reference to a dead core.
    std::unique_ptr<LocalFrontDoor> _frontDoor;
};

}  // namespace tandrel
