// The per-frame stage of the engine: the door hooks, the read of an admitted frame through crop
// choice, resolve and proofs, the read snapshot, the autofocus rescue, and the steps after the read.
#pragma once

#include "app/identify/narrow/narrow.h"
#include "app/identify/narrow/narrow_fields.h"
#include "app/identify/solver/single_read.h"
#include "app/index/magic_index.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/worker/scan_frames.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

class JsonMap;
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
    explicit FramePipeline(ScanCore &core)
        : _core(core)
    {
    }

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
        const std::optional<QString> &raw, qint64 cropMs, qint64 readMs, bool profileWin);
    // The commit plan of the frame's winner: the card, a question to put, or none to wait.
    std::optional<CardResult> commitPlan(const std::optional<CardResult> &winner, bool profileWin);
    // Casts or counts the frame's ballot; true means commit now.
    bool voteCommits(const CardResult &winner);
    // Marks the ask as this read's own question and plans it when its vote commits.
    std::optional<CardResult> askOnThisRead(const CardResult &ask);
    // A one-tap confirm question for the card.
    CardResult confirmDoor(const CardResult &card);
    CardResult nameAgreeAsk(const CardResult &card);
    CardResult nameHoldAsk(const CardResult &winner);
    // The one row of the code's pack resolution that the name lines name; none otherwise.
    std::optional<CardResult> namePoolCard(const QString &code, const QList<LineConf> &nameLines);
    // Whether this one frame may commit the winner, and its log line.
    std::pair<SingleReadDecision, QString> singleReadVerdict(const CardResult &winner, bool oneCard,
        std::optional<QString> confirmedId = std::nullopt, std::optional<QString> confirmedLanes = std::nullopt,
        const std::optional<QString> &forceSecond = std::nullopt);

    // The narrowing of a resolved card over the fields the frame read.
    CardResult narrowAndRetro(const CardResult &card, bool profileWin);
    CardResult narrowFrame(const CardResult &card);
    // A profile win's question cut to the printings of the frame's proven art.
    CardResult profileArtCut(const CardResult &card, const std::optional<ArtField> &field);
    // A question refused as the card on top, turned into an art question while the art is open.
    CardResult artAsk(
        const CardResult &card, const std::function<std::optional<QString>(const std::vector<CardResult> &)> &askCode);
    QList<NarrowCandidate> narrowCandidatesOf(const std::vector<CardResult> &rows);
    std::optional<int> narrowYearOf(const CardResult &row);
    // The rarity code of the printed rarity that opens the tells; none for games without codes.
    static std::optional<QString> rarityCodeOf(const QString &game, const QString &tells);
    // The single kept row, or none after keeping those rows as the question's rows.
    std::optional<CardResult> keepPickRows(
        const CardResult &question, const std::vector<CardResult> &pool, const QSet<QString> &ids);
    // The names the current game's pack lists under a printed key.
    QStringList packNamesOf(const QString &key) const;
    // The credit lines that tell a Magic candidate from the other printings of its title, and from its twins.
    QList<NarrowCredit> narrowCreditsOf(const NarrowCandidate &candidate);
    QList<NarrowCredit> narrowTwinCreditsOf(const NarrowCandidate &candidate, const QList<NarrowCandidate> &twins);
    // A vouch of the verification lanes: logged, and a clearance kept as the card's second field.
    void noteVouch(const std::optional<FrameVouch> &vouch);
    // The candidates whose name the frame's code strip names apart from the code: a second field.
    void noteStripSecondField(const QList<NarrowCandidate> &candidates);
    // The lines of the zone that prints the card's code; empty without such a zone read.
    std::vector<LineConf> codeStripLines() const;
    // After the frame's single-read verdict: the confident read's trace line and the anchor's card.
    void afterVerdict(const CardResult &winner, const SingleReadDecision &verdict);
    // A question's rows, or the card alone.
    std::vector<CardResult> poolOf(const CardResult &card) const;
    void afterCommit(const std::optional<CardResult> &winner, bool committed, bool dup, bool repeat);
    void resetForCommit();
    void frameStatus(const std::optional<CardResult> &winner, const std::optional<QString> &raw,
        const QString &evidenceSig, bool profileWin, bool landed);
    // The coaching line of a frame without a working read; also keeps the stuck run and the tilt flag.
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
    void stuckStep(const std::optional<QString> &raw, bool readWorks);
    // The held number, a language or print we cannot read: true when it ends the frame's coaching.
    bool missCoaches(const std::optional<QString> &raw);
    // The tilt line once per card, then the stuck line at most every 30 s.
    void shineCoaches(const std::optional<QString> &raw);
    std::shared_ptr<const JsonMap> packCodes() const;
    narrow::PackNamesFn packNamesFn() const;

    ScanCore &_core;
};

}  // namespace tandrel
