#include "app/scan_core/worker/engine_mirrors.h"

#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/worker/scan_core.h"

#include <stdexcept>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

// Not a pure read: the first call also makes the core's late parts, which set up the evidence
// rail, so changes to the rail belong after it.
EngineMirror EngineMirror::of(ScanCore &core)
{
    EngineMirror m;
    m.game = core.context.game;
    AimState &aim = core.aim();
    m.cardRect = aim.cardRect();
    m.aimBox = aim.aimBox();
    m.mtgWide = aim.mtgWide();
    const ReadEvidence &evidence = core.evidence;
    m.refusedAt = evidence.refusalAt();
    m.glowAt = evidence.changedAt();
    m.votes = evidence.votes();
    m.holding = evidence.holding();
    m.hasClues = evidence.hasClues();
    m.clues = evidence.clues();
    m.actionCoach = core.coachHold.line();
    m.trace = core.context.trace;
    m.ocrText = core.context.ocrText;
    m.titleName = core.read.titleName;
    PackState &pack = core.pack();
    m.packAttempt = pack.attempt;
    // Other games leave `heldTitle` empty, and so does a title that is not locked, so an empty
    // value does not tell the two apart.
    if (core.context.game == u"pokemon"_s)
        m.heldTitle = core.solver.profile().locked(u"title"_s).value_or(QString());
    m.holdUntil = core.pipeline().refocusUntil;
    m.foilMemory = core.foil();
    m.titleWait = pack.titleWait;
    // Kept in a local so that both iterators below come from the same list.
    const QStringList agreed = core.steps().patience.agreedIds();
    m.agreedIds = QSet<QString>(agreed.begin(), agreed.end());
    const VoteState &vote = core.vote;
    for (const QString &id : vote.pickIds()) {
        PickMirror p;
        p.rows = vote.pickRows(id).value_or(std::vector<CardResult> {});
        p.hint = vote.pickHint(id);
        p.borderShade = vote.pickBorderShadeOf(id);
        p.printedTotal = vote.pickPrintedTotalOf(id);
        p.nameNarrowed = vote.pickNameNarrowedOf(id);
        p.namePins = vote.pickNamePinsOf(id);
        p.asRead = vote.pickAsReadOf(id);
        m.picks.insert(id, std::move(p));
    }
    return m;
}

ScanView EngineMirror::viewAt(qint64 nowMs) const
{
    return ScanView {game, cardRect, ReadEvidence::refusingAt(refusedAt, nowMs), ReadEvidence::glowingAt(glowAt, nowMs),
        clues, actionCoach};
}

// Clues, votes and the holding flag stay as captured; only the time-dependent parts follow
// `nowMs`. The result equals the core's own signature for that time as long as its evidence has
// not changed since.
QString EngineMirror::evidenceSigAt(qint64 nowMs) const
{
    return ReadEvidence::sigOf(clues, ReadEvidence::glowingAt(glowAt, nowMs), holding, nowMs, votes);
}

// Null for an unknown id. The pointer leads into `picks`, so it must not outlive this mirror.
const PickMirror *EngineMirror::pick(const QString &id) const
{
    const auto it = picks.constFind(id);
    return it == picks.constEnd() ? nullptr : &*it;
}

StareMirror::StareMirror(StareView view)
    : Stare(0)
    , _view(std::move(view))
{
}

// The swap empties the member, so each operation is handed over once.
std::vector<StareOp> StareMirror::drain()
{
    std::vector<StareOp> ops;
    ops.swap(_ops);
    return ops;
}

void StareMirror::notePassText(bool hadText)
{
    _ops.push_back(StareNotePassText {hadText});
}

bool StareMirror::settle()
{
    // A disturbed picture, or a pass still pending on a newer picture, does not settle.
    if (_view.phase == StarePhase::disturbed || _view.motions != _view.motionsAtPass)
        return false;
    if (_view.phase == StarePhase::armed)
        _view.phase = StarePhase::dormant;
    // A dormant view is recorded too, although its phase does not change; a refused settle
    // returned earlier and leaves no operation.
    _ops.push_back(StareSettle {});
    return true;
}

// With motions 7 and commits 1, a landing of 6 keeps the phase and gives commits 2 and
// motionsAtCommit 6. Without a landing the phase turns dormant and motionsAtCommit becomes 7, the
// current motions.
void StareMirror::commit(std::optional<int> landing)
{
    _ops.push_back(StareCommit {landing});
    _view = _view.copyWith(
        landing ? _view.phase : StarePhase::dormant, _view.commits + 1, _view.changes, landing.value_or(_view.motions));
}

std::optional<int> StareMirror::decideLanding(bool)
{
    throw std::logic_error(QString::fromUtf16(kLandingRefusal).toStdString());
}

namespace engine_mirrors {

int replay(Stare &stare, const std::vector<StareOp> &ops)
{
    // Null when the target is not a mirror; commits and settles go through the virtual methods
    // either way, so a mirror updates its view and records them again.
    auto *mirror = dynamic_cast<StareMirror *>(&stare);
    for (const StareOp &op : ops) {
        if (const auto *c = std::get_if<StareCommit>(&op))
            stare.commit(c->landing);
        else if (std::holds_alternative<StareSettle>(op))
            stare.settle();
        else if (const auto *n = std::get_if<StareNotePassText>(&op)) {
            if (mirror)
                mirror->appendOp(*n);
            else
                stare.notePassText(n->hadText);
        }
    }
    return int(ops.size());
}

}  // namespace engine_mirrors

bool MirrorGate::holding() const
{
    // Asked once, so that the flag and the serial belong to the same mirror.
    const Current now = _current();
    return now.mirror && now.mirror->holding && (!_released || *_released != now.serial);
}

void MirrorGate::release()
{
    // Stored before the callback runs, so the gate is already open for this serial if the callback
    // asks. A release at serial 1 says nothing about serial 2, which holds again if its flag is
    // set.
    _released = _current().serial;
    if (_sendRelease)
        _sendRelease();
}

}  // namespace tandrel
