// The road of one frame through the pipeline.
#include "app/scan_core/frame/frame_pipeline.h"

#include "app/diag/diag.h"
#include "app/identify/clue/clue_verify.h"
#include "app/identify/solver/solver_game_policy.h"
#include "app/index/magic_solver_policy.h"
#include "app/model/layouts/clue_specs.h"
#include "app/platform/core/clock.h"
#include "app/readers/stamp/specular.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/crop_zones.h"
#include "app/scan_core/frame/frame_crops.h"
#include "app/scan_core/frame/frame_geometry.h"
#include "app/scan_core/frame/frame_prep.h"
#include "app/scan_core/frame/frame_resolve.h"
#include "app/scan_core/frame/resolve_clock.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/magic/art_state.h"
#include "app/scan_core/magic/magic_frame.h"
#include "app/scan_core/magic/stamp_state.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/worker/scan_core.h"

#include <QRegularExpression>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// Takes a delivered frame through crop, read, resolve and verdict, and runs the follow-up steps
// for misses and commits. Most state lives in the shared ScanCore, where the read leaves its text,
// trace and evidence for the later steps. processFrame is a coroutine that can suspend while zones
// are cut and while the read resolves, so it checks after each wait that the core still lives, and
// after the read that the game epoch still holds. Misses feed back to the door: a refocus sets a
// deadline that admit passes on to hold frames back.
const QRegularExpression &yearPattern()
{
    static const QRegularExpression re(u"\\b(19|20)\\d{2}\\b"_s);
    return re;
}

const QRegularExpression &totalPattern()
{
    // Matches forms such as 12/102 or TG05/TG30. Only capital letters are listed, so callers must
    // upper-case the text first.
    static const QRegularExpression re(u"\\b[A-Z]{0,4}\\d{1,3}\\s*/\\s*[A-Z]{0,4}\\d{1,4}\\b"_s);
    return re;
}

qint64 wholeMs(std::chrono::nanoseconds d)
{
    // The cast cuts towards zero, so 1.9 ms is logged as 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

void FramePipeline::frameIn(const ScanFrame &frame, qint64 atMs, bool replayed)
{
    // The current rotation is handed over with the frame, and stareFrame samples with that stored
    // value rather than asking the camera again.
    _core.delivered.keep(frame, atMs, _core.camera.rotation, replayed);
}

void FramePipeline::stareFrame(const ScanFrame &)
{
    FrameDoor &door = _core.door();
    if (!_core.delivered.luma || !_core.active || door.stareOff())
        return;
    const DeliveredFrame &d = _core.delivered;
    door.feedStare(
        [&d](std::span<float> grid) {
            // The box is centred: 3/55 + 49/55 leaves 3/55 on the right, and 0.15 + 0.70 leaves
            // 0.15 at the bottom.
            frame_geometry::stareGrid(
                *d.luma, d.width, d.height, d.lumaStride, d.rotation, 3.0 / 55.0, 0.15, 49.0 / 55.0, 0.70, grid);
        },
        [this](const StareVerdict &verdict) { partialStare(verdict); });
}

void FramePipeline::partialStare(const StareVerdict &)
{
    const int changes = _core.door().stare().changes();
    PackState &pack = _core.pack();
    // The stare's change count serves as a serial, so the partial state is told of a new card once
    // per change and not on every fed frame.
    if (changes != pack.partialSerial) {
        pack.partialSerial = changes;
        pack.partial.newCard(changes);
    }
}

DoorPass FramePipeline::admit()
{
    const DoorPass pass = _core.door().admit(refocusUntil, admissionGap);
    // Only admitted frames shape the pace; a refused pass carries a delta of 0, which is no real
    // gap.
    if (pass.admitted)
        _core.vote.pace.sawFrame(pass.deltaMs);
    return pass;
}

QCoro::Task<PipelineOutcome> FramePipeline::processFrame(ScanFrame frame, QString evidenceSig)
{
    ScanCore *core = &_core;
    // The token is weak so that this coroutine does not keep the core alive. After each co_await
    // it must be checked before core or any member is touched, because the core may have been
    // destroyed during the wait.
    const std::weak_ptr<const int> life = core->lifeToken();
    Clock &clock = Clock::current();

    // 1. Chroma, the kept frame and its title memo.
    core->kept.chroma = frame_prep::frameChroma(frame);
    const auto started = clock.monotonic();
    core->kept.frame = frame;
    // The title memo belongs to the previous frame and would otherwise be taken for this one's.
    core->kept.titleFrame.reset();
    core->kept.titleBox.reset();
    core->kept.titleLines.reset();

    // 2. The frame read starts.
    const bool wholeCard = core->aim().wholeCardOn();
    core->read.startFrame();

    // 3. The crop.
    std::optional<InputImage> input;
    // The first matching way of cropping wins: zones, whole card, reticle, full frame. When zone
    // reading is on but yields no cuts, the others are not tried and the frame is skipped at step
    // 4.
    if (crop_zones::zoneReadOn(core->context.game)) {
        auto cutting = core->crops().zones(frame, core->camera.rotation, core->camera.native, core->eyesShared());
        std::optional<ZoneCuts> cuts = co_await std::move(cutting);
        if (life.expired())
            co_return PipelineOutcome {};
        if (cuts) {
            // The evidence cut has to be taken before the next line moves the cuts away.
            input = cuts->evidenceCut();
            core->read.zoneCuts = std::make_shared<ZoneCuts>(std::move(*cuts));
        }
    } else if (wholeCard) {
        input = core->crops().wholeCard(frame, core->camera.rotation, core->camera.native);
    } else if (auto reticle = core->crops().reticle(frame, core->camera.rotation)) {
        input = std::move(reticle);
    } else {
        input = core->fullFrameInput(frame);
    }

    // 4. Nothing to read.
    if (!input) {
        core->log(u"stream: null InputImage (skipped)"_s);
        co_return PipelineOutcome {};
    }

    // 5. The read and resolve.
    core->read.input = *input;
    const qint64 cropMs = wholeMs(clock.monotonic() - started);
    const auto readStarted = clock.monotonic();
    // Remembered before the wait, so that a change of epoch during the read shows up in step 6.
    const int epoch = core->context.epoch;
    auto resolving = core->resolve().ocrResolve(std::move(*input));
    ResolveAnswer answer = co_await std::move(resolving);
    if (life.expired())
        co_return PipelineOutcome {};
    core->read.input.reset();
    core->read.zoneCuts.reset();
    const qint64 readMs = wholeMs(clock.monotonic() - readStarted);

    const ResolveClock::Span voting;  // the rest of the frame is resolve and vote work

    // 6. The proofs hear of every frame that got this far.
    const bool current = core->active && core->context.epoch == epoch;
    // The proofs are told of uncounted frames too, with counts false. A frame counts only as a
    // held read of the current epoch that is neither stale nor failed.
    const bool counts = core->read.heldRead() && current && !core->read.stale && !answer.error;
    core->stamp().stampFrame(answer.card, counts);
    core->art().artFrame(answer.card, frame, counts);

    // 7. A read that outlived its game or its engine.
    if (!current)
        co_return PipelineOutcome {};
    // Checked after the epoch, so a reader failure from a game already left is dropped instead of
    // reported.
    if (answer.error)
        co_return PipelineOutcome {std::nullopt, answer.error};

    // 8. A stale frame only tells the screen when the rail moved.
    if (core->read.stale) {
        // evidenceSig was passed in before the read, so a difference means the evidence changed
        // while this frame was being worked on.
        if (core->evidence.sig(clock.nowMs()) != evidenceSig)
            core->updates.emitUpdate(EvidenceChanged {});
        co_return PipelineOutcome {};
    }

    // 9. Narrowing and the stream line.
    auto [winner, meta] = afterResolve(answer.card, answer.raw, cropMs, readMs, core->read.profileWin);
    core->evidence.tick(clock.nowMs());

    // 10. Clues of a read that named no card.
    if (!winner)
        lightClues();

    // 11. The card profile's fields on the rail.
    if (!(core->context.game == u"mtg"_s && core->solver.profile().isEmpty()))
        projectSolverFields();

    // 12. The Magic wide box.
    vintageBox(winner);

    co_return PipelineOutcome {
        PipelineRead {answer.raw, meta, core->read.profileWin, readSnapshot(answer.raw, meta), winner}, std::nullopt};
}

void FramePipeline::lightClues()
{
    const QString upper = _core.context.ocrText.toUpper();
    if (upper.isEmpty())
        return;
    // The year pattern needs a word boundary on both sides, so two years run together into eight
    // digits would not match without the split.
    if (yearPattern().match(clue_verify::splitMergedYearRange(upper)).hasMatch())
        _core.evidence.see(u"year"_s);
    if (totalPattern().match(upper).hasMatch())
        _core.evidence.see(u"total"_s);
    if (upper.contains(u"ILLUS"_s))
        _core.evidence.see(u"artist"_s);
}

std::optional<ReadSnapshot> FramePipeline::readSnapshot(const std::optional<QString> &raw, const QString &meta)
{
    // Either a raw answer or some recognised text is enough for a snapshot; none is made only when
    // both are blank.
    if (raw.value_or(QString()).trimmed().isEmpty() && _core.context.ocrText.trimmed().isEmpty())
        return std::nullopt;
    KeptFrame &kept = _core.kept;
    kept.scratch.retainAimOut();
    ReadSnapshot snapshot;
    if (!kept.crop.isEmpty())
        snapshot.crop = kept.crop;
    snapshot.cropWidth = kept.cropWidth;
    snapshot.cropHeight = kept.cropHeight;
    snapshot.raw = raw.value_or(QString());
    snapshot.trace = _core.context.trace;
    snapshot.ocrText = _core.context.ocrText;
    snapshot.meta = meta;
    return snapshot;
}

std::pair<std::optional<CardResult>, QString> FramePipeline::afterResolve(const std::optional<CardResult> &card,
    const std::optional<QString> &raw, qint64 cropMs, qint64 readMs, bool profileWin)
{
    const QString rawText = raw.value_or(QString());
    const QString &trace = _core.context.trace;
    QString line;
    if (card) {
        // The read's collected lines go to the diagnostic ring only on a hit; a miss leaves just
        // its stream line.
        for (const QString &l : _core.read.readLogs)
            Diag::ring(l);
        line = u"HIT "_s + card->name() + u" ["_s + card->set() + u" #"_s + card->cn() + u"] "_s + card->id()
            + u" raw=\""_s + rawText + u"\" ["_s + trace + u']';
    } else {
        line = u"MISS raw=\""_s + rawText + u"\" ["_s + trace + u']';
    }
    // The timing is kept out of the returned line, so it appears in the log but not in the meta
    // that goes into the snapshot.
    timingLine = u"prep="_s + QString::number(cropMs) + u"ms ocr="_s + QString::number(readMs) + u"ms tot="_s
        + QString::number(cropMs + readMs) + u"ms"_s;
    _core.log(u"stream "_s + line + u"  "_s + timingLine);
    if (!card)
        return {std::nullopt, line};
    // The verdict judges the narrowed winner, which can differ from the card named in the HIT line
    // above.
    const CardResult winner = narrowAndRetro(*card, profileWin);
    // An id that starts with pick: stands for a question over several rows, so it does not count
    // as one card.
    const bool oneCard = !winner.id().startsWith(u"pick:"_s);
    // A profile win draws on several frames, so this text is given to the verdict as its second
    // field; other wins pass none.
    const std::optional<QString> force
        = profileWin ? std::optional<QString>(u"assembled from earlier frames"_s) : std::nullopt;
    const auto [verdict, verdictLine] = singleReadVerdict(winner, oneCard, std::nullopt, std::nullopt, force);
    _core.log(verdictLine);
    afterVerdict(winner, verdict);
    return {winner, line};
}

void FramePipeline::projectSolverFields()
{
    const ClueSpec *spec = clue_specs::specOf(_core.context.game);
    // A game without a clue spec has no field kinds to ask the solver for, so nothing is
    // projected.
    if (!spec)
        return;
    _core.evidence.projectFields(_core.context.game, _core.solver.fields(solver_game_policy::solverFieldKinds(*spec)));
}

void FramePipeline::vintageBox(const std::optional<CardResult> &winner)
{
    ScanCore &core = _core;
    if (core.context.game != u"mtg"_s)
        return;
    AimState &aim = core.aim();
    const qint64 now = Clock::current().nowMs();
    if (!winner) {
        // Only a frame read without zones or a whole card looks for legacy signals.
        if (core.read.heldRead())
            return;
        const QString upper = core.context.ocrText.toUpper();
        // One sign is enough: a year, the ILLUS credit, or a pre-1998 signal in the text as read.
        const bool legacy = yearPattern().match(clue_verify::splitMergedYearRange(upper)).hasMatch()
            || upper.contains(u"ILLUS"_s) || magic_solver_policy::pre1998Signals(core.context.ocrText).has_value();
        // While the box is wide, each legacy miss pushes the deadline 30 s ahead. While it is
        // narrow, two legacy misses in a row are needed to open it. A miss without signals clears
        // the streak but leaves a running deadline alone.
        const bool wide = mtgWideActive(core.context.game, aim.wideBoxDeadline);
        if (!legacy) {
            legacyStreak = 0;
        } else if (wide) {
            legacyStreak = 0;
            aim.wideBoxDeadline = now + 30'000;
        } else if (++legacyStreak >= 2) {
            legacyStreak = 0;
            aim.wideBoxDeadline = now + 30'000;
            core.log(u"aim: legacy signals — widening the box"_s);
            core.updates.emitUpdate(AimRepaint {false});
        }
        return;
    }
    // A winner narrows the box again also after a zone read, so a vintage guide armed for an old
    // card does not outlive it.
    if (vintageTraceHoldsWideBox(core.context.trace)) {
        aim.wideBoxDeadline = now + 30'000;
        if (vintageTraceArmsGuide(core.context.trace))
            aim.guide.arm(now);
    } else if (mtgWideActive(core.context.game, aim.wideBoxDeadline) || aim.guide.armed()) {
        // Both are cleared together because either one alone leads into this branch; one left
        // behind would bring the next winner here again and repaint once more.
        aim.wideBoxDeadline.reset();
        aim.guide.clear();
        core.updates.emitUpdate(AimRepaint {true});
    }
}

void FramePipeline::missRunStep(bool readWorks)
{
    if (readWorks) {
        missRun = 0;
        return;
    }
    // Six misses in a row only count up; the seventh goes on to try a refocus.
    if (++missRun < 7)
        return;
    // The run restarts even when the cooldown blocks the refocus, so the next try comes seven
    // misses later.
    missRun = 0;
    const qint64 now = Clock::current().nowMs();
    // The comparison is strict: after a refocus at 10000 the next one is possible from 18001, and
    // admit refuses frames until 10500.
    if (!lastRefocus || now - *lastRefocus > 8000) {
        lastRefocus = now;
        refocusUntil = now + 500;
        _core.log(u"AF rescue: refocusing (cooldown ok)"_s);
        _core.updates.emitUpdate(RefocusRequest {});
    }
}

void FramePipeline::refocusArmed(qint64 atMs)
{
    // Sets the same cooldown and hold as the rescue in missRunStep, but sends no refocus request
    // and leaves the miss run as it is.
    lastRefocus = atMs;
    refocusUntil = atMs + 500;
}

void FramePipeline::parserProblemRead(const std::optional<CardResult> &plan, bool dup)
{
    if (dup)
        return;
    NarrowPatience &patience = _core.steps().patience;
    // The patience hears of every read that is not a duplicate, with the commit count and scene
    // number, before the plan is checked. A read without a plan therefore still counts, though it
    // can write no problem line.
    patience.read(_core.door().stare().commits(), _core.pack().sceneNumber());
    if (!plan)
        return;
    if (auto line = patience.parserProblemLine(plan->id()))
        _core.log(*line);
}

std::optional<std::pair<double, double>> FramePipeline::lastCropSaturation() const
{
    const KeptFrame &kept = _core.kept;
    if (!kept.colourCrop)
        return std::nullopt;
    // The span points straight into the kept crop without copying, so the crop must stay unchanged
    // during the call.
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(kept.colourCrop->constData());
    return specular::specularPairFromBytes(
        {bytes, std::size_t(kept.colourCrop->size())}, kept.colourWidth, kept.colourHeight);
}

void FramePipeline::endFrame()
{
    _core.stamp().flushLayout();
    // Only the frame itself is let go here; the title memo is cleared when the next processFrame
    // starts.
    _core.kept.frame.reset();
}

void FramePipeline::afterCommit(const std::optional<CardResult> &winner, bool committed, bool dup, bool repeat)
{
    if (!winner)
        return;
    // A card already on the pile (or the same card again) lets the stare rest until it moves.
    if ((dup && !committed) || repeat)
        _core.door().stare().settle();
    // Explains in the log why a green anchor brought no commit. It stays quiet during a commit
    // hold.
    if (!committed && !_core.evidence.holding() && _core.evidence.anchorGreen())
        _core.log(
            dup ? u"chips: anchor green, no commit (dup)"_s : u"chips: anchor green, no commit (refused/asked)"_s);
}

void FramePipeline::resetForCommit()
{
    // Solver fields, pack state, look votes and ballots build up over several frames. All four are
    // reset together so that what the committed card gathered does not count towards the next one.
    // The miss and legacy runs are not touched.
    _core.solver.reset();
    _core.pack().resetForCommit();
    _core.magicFrame().lookVote.reset();
    _core.vote.clearBallots(true);
}

}  // namespace tandrel
