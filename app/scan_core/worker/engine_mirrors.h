// What crosses between a scan core hosted in a worker and the screen that drives it: a copy of
// everything the screen asks between frames, and the stand-in stare the worker's core works on
// while the real one runs on the screen.
#pragma once

#include "app/identify/pack/pack_read_policy.h"
#include "app/model/card/card_result.h"
#include "app/readers/lines/read_evidence.h"
#include "app/readers/lines/title_wait.h"
#include "app/readers/stamp/foil_proof.h"
#include "app/readers/vision/frame_rect.h"
#include "app/readers/vision/stare.h"
#include "app/scan_core/frame/frame_door.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class ScanCore;
struct ScanView;

// One open question as the vote state holds it.
struct PickMirror {
    std::vector<CardResult> rows;
    std::optional<QString> hint;
    std::optional<QString> borderShade;
    std::optional<int> printedTotal;
    bool nameNarrowed = false;
    bool namePins = false;
    QSet<QString> asRead;
};

// A worker core's state as the screen reads it; built fresh for every state and never changed
// afterwards, except the screen's own copies of the foil memory and the title wait.
struct EngineMirror {
    QString game;
    FrameRect cardRect;
    FrameRect aimBox;
    bool mtgWide = false;
    std::optional<qint64> refusedAt;
    std::optional<qint64> glowAt;
    int votes = 0;
    bool holding = false;
    bool hasClues = false;
    std::vector<EvidenceClue> clues;
    QString actionCoach;
    QString trace;
    QString ocrText;
    QString titleName;
    std::optional<PackReadAttempt> packAttempt;
    QString heldTitle;
    std::optional<qint64> holdUntil;
    FoilProofMemory foilMemory;
    TitleWait titleWait;
    QSet<QString> agreedIds;
    QHash<QString, PickMirror> picks;

    static EngineMirror of(ScanCore &core);

    // The refusal and the glow are measured at `nowMs`, not when the mirror was built.
    ScanView viewAt(qint64 nowMs) const;
    QString evidenceSigAt(qint64 nowMs) const;

    const PickMirror *pick(const QString &id) const;
};

// The worker's stare: its counters and phase come from the last view the screen sent; settles,
// commits and noted passes change that view locally and are recorded for the screen to replay.
class StareMirror final : public Stare {
public:
    explicit StareMirror(StareView view = {});

    const StareView &view() const { return _view; }
    void setView(const StareView &view) { _view = view; }
    const std::vector<StareOp> &ops() const { return _ops; }
    // A noted pass appended when this mirror stands in for the screen's stare.
    void appendOp(StareOp op) { _ops.push_back(std::move(op)); }
    // The recorded operations, oldest first; none are left.
    std::vector<StareOp> drain();

    void notePassText(bool hadText) override;
    bool settle() override;
    void commit(std::optional<int> landing) override;
    // Always throws: landings are decided on the screen's stare.
    std::optional<int> decideLanding(bool answered) override;
    QString stateLine() const override { return {}; }

    StarePhase phase() const override { return _view.phase; }
    bool hasVerdict() const override { return _view.hasVerdict; }
    int motions() const override { return _view.motions; }
    int motionsAtPass() const override { return _view.motionsAtPass; }
    int motionsAtCommit() const override { return _view.motionsAtCommit; }
    int changes() const override { return _view.changes; }
    int changesAtCommit() const override { return _view.changesAtCommit; }
    int commits() const override { return _view.commits; }
    bool armedAtPass() const override { return _view.armedAtPass; }
    bool calmAtPass() const override { return _view.calmAtPass; }
    bool followUpPass() const override { return _view.followUpPass; }
    int smallFlipsSincePass() const override { return _view.smallFlipsSincePass; }

    static constexpr const char16_t *kLandingRefusal = u"a landing is decided on the UI stare, at the call";

private:
    StareView _view;
    std::vector<StareOp> _ops;
};

namespace engine_mirrors {
// Applies the operations to the stare in order; a noted pass on a stare that is itself a mirror is
// appended to its operations. Returns how many were applied.
int replay(Stare &stare, const std::vector<StareOp> &ops);
}  // namespace engine_mirrors

// The door's commit hold in the worker-hosted engine: it holds while the last mirror holds, until
// that mirror is released; a release tells the worker.
class MirrorGate final : public DoorGate {
public:
    // The last mirror (none before the first state) and its number, one more for every new mirror.
    struct Current {
        const EngineMirror *mirror = nullptr;
        quint64 serial = 0;
    };
    MirrorGate(std::function<Current()> current, std::function<void()> sendRelease)
        : _current(std::move(current))
        , _sendRelease(std::move(sendRelease))
    {
    }
    bool holding() const override;
    void release() override;

private:
    std::function<Current()> _current;
    std::function<void()> _sendRelease;
    std::optional<quint64> _released;
};

}  // namespace tandrel
