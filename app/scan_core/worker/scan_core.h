// The scan core: owner of every per-scan part of the recognition loop, and the operations that
// belong to no single part (entering and resetting games, landing a card, the screen's view, the
// misread-flag copy of the frame, the full-frame reader input, coaching).
#pragma once

#include "app/identify/solver/tandrel_solver.h"
#include "app/index/magic_engine.h"
#include "app/readers/gundam/gundam_passes.h"
#include "app/readers/lines/read_evidence.h"
#include "app/readers/stamp/foil_proof.h"
#include "app/readers/vision/stare.h"
#include "app/recognition/core/ocr_eyes.h"
#include "app/scan_core/read/vote_state.h"
#include "app/scan_core/worker/scan_coach.h"
#include "app/scan_core/worker/scan_frames.h"
#include "app/scan_core/worker/scan_updates.h"
#include "app/scan_core/worker/top_card.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tandrel {

class ArtState;
class BandReads;
class AimState;
class FrameCrops;
class FrameDoor;
class FramePipeline;
class FrameResolve;
class MagicFrame;
class MagicIndex;
class MagicLookup;
class PackState;
class ResolveSteps;
class RetroSolver;
class StampState;

// The camera as the screen last described it.
struct CameraFacts {
    int rotation = 0;
    bool native = true;
    double aspect = 0.5625;
    double zoom = 1.0;
    bool cameraUp = false;
    bool lensKnown = false;
};

// What the viewfinder draws.
struct ScanView {
    QString game;
    FrameRect cardRect;
    bool refusingSameCard = false;
    bool glowing = false;
    std::vector<EvidenceClue> clues;
    QString actionCoach;
};

// The Magic index and lookup reach the core only through the engine interface it implements.
class ScanCore final : private MagicEngine {
public:
    struct Options {
        // The reader; a new Latin-script reader when none is given.
        std::shared_ptr<OcrEyes> eyes;
        // The stillness gate; the door makes a default one when none is given.
        std::shared_ptr<Stare> stare;
        // The reader factory's asset loader when the core makes its own reader.
        ocr_eyes::LoadBytes loadBytes;
    };

    ScanCore();
    explicit ScanCore(Options options);
    ~ScanCore() override;
    ScanCore(const ScanCore &) = delete;
    ScanCore &operator=(const ScanCore &) = delete;

    ScanContext context;
    FrameRead read;
    VoteState vote;
    KeptFrame kept;
    DeliveredFrame delivered;
    TandrelSolver solver;
    ReadEvidence evidence;
    ScanUpdates updates;
    std::function<bool(const QString &pickId)> pickCanOpen = [](const QString &) { return true; };
    std::map<CoachArm, qint64> coachArmTimes;
    CoachHold coachHold;
    CameraFacts camera;
    std::function<void(const QString &)> log;
    ScanFrameHooks frame;

    bool active = true;
    QString coachShown;
    std::optional<TopCard> top;
    QHash<QString, QString> answered;

    OcrEyes &eyes() { return *eyesShared(); }
    std::shared_ptr<OcrEyes> eyesShared();
    bool hasEyes() const { return _eyes != nullptr; }
    // Expires with the core: a read that outlives it finds it gone.
    std::weak_ptr<const int> lifeToken() const override { return _life; }

    // Late parts, made on first use.
    FrameDoor &door();
    AimState &aim();
    FramePipeline &pipeline();
    MagicFrame &magicFrame();
    PackState &pack();
    FrameResolve &resolve();
    ResolveSteps &steps();
    BandReads &bands();
    StampState &stamp();
    FrameCrops &crops();
    GundamPasses &gundam();
    // The old-card solver, over this core's index, frame read, rail and questions.
    RetroSolver &retro();
    ArtState &art();
    FoilProofMemory &foil();
    MagicIndex &magic();
    MagicLookup &lookup();

    void enterGame(const QString &game);
    void restoreGame(const QString &game);
    void resetForGame(const QString &game);
    void landed(std::optional<int> landing, bool clearBorderShade, bool resetForCommit);
    void forgetRecentPackKey();
    ScanView view(qint64 nowMs);
    FrameSnapshot frameSnapshot();
    // The whole frame turned by the camera rotation, only while the camera looks down with its lens
    // known; else none.
    std::optional<InputImage> fullFrameInput(const ScanFrame &frame);
    bool refusesAsTop(const QString &pickId);

    void setCoach(const QString &text, CoachKind kind, bool popup = true);
    void rearmCoach(CoachArm arm, const QString &text);
    void setActionCoach(const QString &text);
    void showActionCoach(const std::optional<QString> &line, const QString &previous);
    void actionCoachCleared() { coachHold.clear(); }
    void nudgeLangPack(const QString &lang) { updates.emitUpdate(LangPackNudge {lang}); }
    void nudgeJpPack(const QString &game) { updates.emitUpdate(JpPackNudge {game}); }
    void clearReadSnapshot() { updates.emitUpdate(ReadSnapshotCleared {true}); }

    void dispose();

private:
    // The engine interface of the Magic index and lookup.
    ScanContext &scanContext() override { return context; }
    const ScanFrameHooks &frameHooks() const override { return frame; }
    MagicIndex &magicIndex() override { return magic(); }
    bool scanning() const override { return active; }
    std::optional<std::vector<CardResult>> pickRows(const QString &id) const override { return vote.pickRows(id); }
    void setPickRows(const QString &id, std::vector<CardResult> rows) override
    {
        vote.setPickRows(id, std::move(rows));
    }
    void removePickRows(const QString &id) override { vote.removePickRows(id); }
    void setPickHint(const QString &id, std::optional<QString> hint) override { vote.setPickHint(id, std::move(hint)); }
    void setPickAsRead(const QString &id, QSet<QString> ids) override { vote.setPickAsRead(id, std::move(ids)); }
    void setPickNamePins(const QString &id, bool pins) override { vote.setPickNamePins(id, pins); }
    void setPickPrintedTotal(const QString &id, int total) override { vote.setPickPrintedTotal(id, total); }
    void setPickBorderShade(const QString &id, const QString &shade) override { vote.setPickBorderShade(id, shade); }

    // The title doors of the lookup read this core's index and name tables.
    void bindTitleDoors(MagicLookup &lookup);
    void installHooks();

    std::shared_ptr<const int> _life = std::make_shared<const int>(0);
    std::shared_ptr<OcrEyes> _eyes;
    ocr_eyes::LoadBytes _loadBytes;
    std::shared_ptr<Stare> _stare;
    std::unique_ptr<FrameDoor> _door;
    std::unique_ptr<AimState> _aim;
    std::unique_ptr<FramePipeline> _pipeline;
    std::unique_ptr<MagicFrame> _magicFrame;
    std::unique_ptr<PackState> _pack;
    std::unique_ptr<FrameResolve> _resolve;
    std::unique_ptr<ResolveSteps> _steps;
    std::unique_ptr<BandReads> _bands;
    std::unique_ptr<StampState> _stamp;
    std::unique_ptr<FrameCrops> _crops;
    std::unique_ptr<GundamPasses> _gundam;
    std::unique_ptr<RetroSolver> _retro;
    std::unique_ptr<ArtState> _art;
    std::unique_ptr<FoilProofMemory> _foil;
    std::unique_ptr<MagicIndex> _magic;
    std::unique_ptr<MagicLookup> _lookup;
};

}  // namespace tandrel
