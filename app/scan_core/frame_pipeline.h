// The per-frame stage of the engine: the door hooks, the read of an admitted frame through crop
// choice, resolve and proofs, the read snapshot, the autofocus rescue, and the steps after the read.
#pragma once

#include "app/index/magic_index.h"
#include "app/scan_core/frame_door.h"
#include "app/scan_core/scan_frames.h"

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace tandrel {

class ScanCore;

// What processFrame yields for a read frame.
struct PipelineRead {
    std::optional<QString> lastRaw;
    QString meta;
    bool profileWin = false;
    std::optional<ReadSnapshot> read;
    std::optional<CardResult> winner;
};

// None for a skipped, stale or dropped frame; `error` carries a reader failure.
struct PipelineOutcome {
    std::optional<PipelineRead> read;
    std::optional<QString> error;
};

class FramePipeline final {
public:
    explicit FramePipeline(ScanCore &core) : _core(core) {}

    void frameIn(const ScanFrame &frame, qint64 atMs, bool replayed);
    void stareFrame(const ScanFrame &frame);
    void partialStare(const StareVerdict &verdict);
    DoorPass admit();
    QCoro::Task<PipelineOutcome> processFrame(ScanFrame frame, QString evidenceSig);
    std::optional<ReadSnapshot> readSnapshot(const std::optional<QString> &raw, const QString &meta);
    void missRunStep(bool readWorks);
    void parserProblemRead(const std::optional<CardResult> &plan, bool dup);
    void projectSolverFields();
    void vintageBox(const std::optional<CardResult> &winner);
    std::optional<std::pair<double, double>> lastCropSaturation() const;
    void endFrame();
    void refocusArmed(qint64 atMs);

    // (winner, stream line); writes the stream and timing lines.
    std::pair<std::optional<CardResult>, QString> afterResolve(const std::optional<CardResult> &card,
                                                               const std::optional<QString> &raw, qint64 cropMs,
                                                               qint64 readMs, bool profileWin);
    // The commit plan of the frame's winner; no frame commits yet.
    std::optional<CardResult> commitPlan(const std::optional<CardResult> &winner, bool profileWin);
    void afterCommit(const std::optional<CardResult> &winner, bool committed, bool dup, bool repeat);
    void resetForCommit();
    void frameStatus(const std::optional<CardResult> &winner, const std::optional<QString> &raw,
                     const QString &evidenceSig, bool profileWin, bool landed);
    void frameCoaches(const std::optional<CardResult> &winner, const std::optional<QString> &raw, bool readWorks);
    // The last crop's edge grid holds structure.
    bool structured() const;

    int missRun = 0;
    std::optional<qint64> coachClock;
    int legacyStreak = 0;
    QString timingLine;
    qint64 admissionGap = 300;
    std::optional<qint64> refocusUntil;
    std::optional<qint64> lastRefocus;
    int stuckRun = 0;
    bool tiltShown = false;

private:
    void lightClues();

    ScanCore &_core;
};

}  // namespace tandrel
