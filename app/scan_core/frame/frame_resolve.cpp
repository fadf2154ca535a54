// The read of a frame's input and what the resolve step does with its text.
#include "app/scan_core/frame/frame_resolve.h"

#include "app/diag/diag.h"
#include "app/identify/narrow/narrow_patience.h"
#include "app/model/layouts/card_layouts.h"
#include "app/platform/core/clock.h"
#include "app/readers/gundam/gundam_badge.h"
#include "app/readers/gundam/gundam_passes.h"
#include "app/readers/stamp/foil_proof.h"
#include "app/readers/vision/whole_card.h"
#include "app/recognition/core/ocr_eyes.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/crop_zones.h"
#include "app/scan_core/frame/frame_crops.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/frame/resolve_clock.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/magic/magic_frame.h"
#include "app/scan_core/magic/stamp_state.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/read/band_reads.h"
#include "app/scan_core/read/read_text.h"
#include "app/scan_core/read/solver_frame_adapter.h"
#include "app/scan_core/worker/scan_core.h"

#include <QElapsedTimer>

#include <cmath>
#include <exception>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace frame_resolve {

QString joinedLines(const RecognizedText &read)
{
    QStringList lines;
    for (const TextBlock &block : read.blocks) {
        // A block without lines still gives its own text, so words the reader did not split into
        // lines are kept.
        if (block.lines.empty()) {
            if (!block.text.isEmpty())
                lines.append(block.text);
            continue;
        }
        for (const TextLine &line : block.lines)
            lines.append(line.text);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace frame_resolve

namespace {

int rounded(double value)
{
    // Halves go away from zero, so 2.5 becomes 3. The value must be finite and fit the integer
    // types.
    return int(std::lround(value));
}

// The pack state's second look, already taken, as the solver frame awaits it.
QCoro::Task<std::optional<ResolveAnswer>> packSecondLook(std::optional<PackState::Answer> answer)
{
    // The third member of an answer is its error text, so a second look leaves it empty; none here
    // means the first answer stands.
    if (!answer)
        co_return std::nullopt;
    co_return ResolveAnswer {std::move(answer->first), std::move(answer->second), std::nullopt};
}

QString twoDecimals(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'f', 2) : u"-"_s;
}

}  // namespace

// Whether work begun under this token and epoch may still touch the core. The life test comes
// first and stops the rest, because _core must not be read once the token has expired. Called
// again after awaits, since the game can change or the core stop while a coroutine is suspended.
bool FrameResolve::current(const std::weak_ptr<const int> &life, int epoch) const
{
    return !life.expired() && _core.active && _core.context.epoch == epoch;
}

// Reads the frame's text by one of three routes, records what the read showed, then lets the
// solver decide on a card. A blank answer stands for a frame that was dropped, an answer with an
// error for a read that failed.
QCoro::Task<ResolveAnswer> FrameResolve::ocrResolve(InputImage input)
{
    ScanCore *core = &_core;
    // Token, epoch and reset count are taken before the first await, so that each later check
    // compares with the state this frame started in.
    const std::weak_ptr<const int> life = core->lifeToken();
    const int epoch = core->context.epoch;
    // A solver reset while this frame is read means the frame belongs to an earlier card.
    const int resets = core->solver.resetCount();
    FrameDoor &door = core->door();
    core->pack().partialSerial = door.stare().changes();
    core->read.startResolve();
    door.secondCopySceneRule();
    // The reader is held for the read, so a core disposed meanwhile cannot take it away.
    const std::shared_ptr<OcrEyes> eyes = core->eyesShared();
    OcrOutcome<RecognizedText> outcome;
    // Zone cuts win over the whole card, and the whole card needs its geometry, a layout for the
    // game and a reader that is a CardEyes. Anything else is read as one plain image.
    if (std::shared_ptr<ZoneCuts> cuts = core->read.zoneCuts) {
        auto reading = zoneRead(std::move(cuts), eyes);
        outcome = co_await std::move(reading);
    } else if (core->read.wholeCardGeom && card_layouts::layoutFor(core->context.game)
        && std::dynamic_pointer_cast<CardEyes>(eyes)) {
        auto reading = wholeCardRead(std::move(input), std::dynamic_pointer_cast<CardEyes>(eyes));
        outcome = co_await std::move(reading);
    } else {
        auto reading = eyes->processImage(std::move(input));
        outcome = co_await std::move(reading);
    }
    // From here on the frame is resolved: the clock counts it as resolve work, less any model runs.
    const ResolveClock::Span resolving;
    // Tested apart from current(), because setting the stale flag below writes to the core, which
    // must still exist for that.
    if (life.expired())
        co_return ResolveAnswer {};
    if (!current(life, epoch)) {
        core->read.stale = true;
        co_return ResolveAnswer {};
    }
    // A failed read leaves before any text is noted, so it does not count as a pass that saw no
    // text.
    if (!outcome.ok())
        co_return ResolveAnswer {std::nullopt, std::nullopt, outcome.error};
    const RecognizedText &text = *outcome.value;
    // zoneRead has already gathered the stray text of both zones, so the stripped text of the
    // result only fills an empty field.
    if (core->read.strayCjk.isEmpty())
        core->read.strayCjk = text.strippedCjk;
    const std::optional<WholeCardRead> &wholeCard = core->read.wholeCard;
    // Whether the pass had text is judged by the reading itself, since the band text built from a
    // zone or whole-card read may leave lines out.
    if (!door.stareOff()) {
        door.stare().notePassText(wholeCard ? wholeCard->readCount > 0
                : core->read.zoneRead       ? core->read.zoneRead->hasText()
                                            : !text.blocks.empty());
    }
    for (LineConf &line : wholeCard ? whole_card::labelledConfs(text) : read_text::lineConfsOf(text))
        core->read.lineConfs.push_back(std::move(line));
    core->context.ocrText = read_text::joinLines(text);

    if (core->context.game == u"mtg"_s) {
        // Foil and stamp findings belong to one position of the card. When the motion count has
        // changed since the last frame they are cleared, before this frame's text is observed, so
        // the new text counts towards the new position.
        const int motions = door.stare().motions();
        if (motions != _lastMotions) {
            _lastMotions = motions;
            core->foil().reset();
            core->stamp().reset();
        }
        core->foil().observe(core->context.ocrText, Clock::current().nowMs());
    }
    core->magicFrame().censusNote.clear();

    // A solver reset while the text was read leaves this frame to the earlier card: it is dropped
    // unresolved. Resets after this point are the solver's own business (its note of a new card
    // resets it, which must not make that very frame stale).
    if (core->solver.resetCount() != resets) {
        dropStale();
        co_return ResolveAnswer {};
    }

    // One solver frame: the game's read, noted for the card's profile, and at most one second look
    // per card. It goes stale when the game changes, the core stops or the solver is reset while it
    // runs.
    SolverFrameAdapter<ResolveAnswer> adapter;
    if (core->context.game == u"mtg"_s) {
        // The text is captured by copy, so the read does not depend on this function's local
        // variables.
        adapter.read = [core, text] { return magicRead(core->magicFrame(), text); };
        adapter.note = [core](const ResolveAnswer &first) { core->magicFrame().observeMagicFrame(first.raw); };
        adapter.secondLook = [core](const ResolveAnswer &first) { return magicSecondLook(core->magicFrame(), first); };
    } else {
        adapter.read = [this, life, epoch] { return packRead(life, epoch); };
        adapter.note = [core](const ResolveAnswer &) { core->pack().observePackFrame(); };
        // The pack state's second look is computed at once and only wrapped as a task, while the
        // mtg one really awaits its work.
        adapter.secondLook = [core](const ResolveAnswer &first) {
            return packSecondLook(core->pack().resolveAccumulatedPack({first.card, first.raw}));
        };
    }
    // Two answers are not compared here: whatever pair the solver asks about counts as agreeing.
    adapter.agree = [](const ResolveAnswer &, const ResolveAnswer &) { return true; };
    auto solving = core->solver.solve(std::move(adapter), [this, life, epoch] { return current(life, epoch); });
    SolverFrameResult<ResolveAnswer> solved = co_await std::move(solving);
    // The life test precedes the stale branch because dropStale writes to the core.
    if (life.expired())
        co_return ResolveAnswer {};
    if (solved.stale) {
        dropStale();
        co_return ResolveAnswer {};
    }
    core->read.profileWin = solved.fromSecondLook;
    co_return std::move(solved.result);
}

QCoro::Task<ResolveAnswer> FrameResolve::magicRead(MagicFrame &magic, RecognizedText text)
{
    auto resolving = magic.resolveMagicFrame(std::move(text));
    auto [card, raw] = co_await std::move(resolving);
    co_return ResolveAnswer {std::move(card), std::move(raw), std::nullopt};
}

QCoro::Task<std::optional<ResolveAnswer>> FrameResolve::magicSecondLook(MagicFrame &magic, ResolveAnswer first)
{
    // The profile is only tried when the first look found no card. Its card is returned with the
    // raw text of the first look, which stays the record of what was read.
    if (first.card)
        co_return std::nullopt;
    auto assembling = magic.assembleFromProfile();
    std::optional<CardResult> card = co_await std::move(assembling);
    if (!card)
        co_return std::nullopt;
    co_return ResolveAnswer {std::move(card), std::move(first.raw), std::nullopt};
}

// Resolves a frame of a game other than mtg. The plate pass runs first because resolveGame takes
// its plate text; the title, the Gundam name plate and the effect text then each get a chance to
// change the answer. After each await a frame that is no longer current ends in a blank answer,
// before it can write anything more.
QCoro::Task<ResolveAnswer> FrameResolve::packRead(std::weak_ptr<const int> life, int epoch)
{
    ScanCore *core = &_core;
    auto plates = core->steps().platePass([this, life, epoch] { return current(life, epoch); });
    co_await std::move(plates);
    if (!current(life, epoch))
        co_return ResolveAnswer {};
    auto resolved = core->pack().resolveGame(core->context.ocrText, core->read.plateText);
    ResolveAnswer answer {std::move(resolved.first), std::move(resolved.second), std::nullopt};
    auto titling = titleOnQuestion(std::move(answer));
    // titleOnQuestion itself returns a blank answer when the frame went out of date, so the check
    // below is what tells that from a real answer without a card.
    answer = co_await std::move(titling);
    if (!current(life, epoch))
        co_return ResolveAnswer {};
    // A kept Gundam name that the code of this read does not carry is let go.
    std::optional<PackReadPlan> plan;
    // The plan is copied, so the checks further down use the plan of this read even if the pack
    // state's attempt changes during an await.
    if (const std::optional<PackReadAttempt> &attempt = core->pack().attempt; attempt && attempt->plan) {
        plan = attempt->plan;
        if (const std::optional<QString> line = core->steps().patience.dropNameUnless(plan->key))
            core->log(*line);
    }
    // A Gundam code checked against the name plate: a clean code stands whatever the plate says.
    if (core->context.game == u"gundam"_s && answer.card && plan) {
        // Any one of three signs marks a code as repaired: a fuzzy match, a repair note, or a
        // format it was converted from. This decides below whether the plate may overrule the
        // code.
        const bool repaired = plan->fuzzy || !plan->repairNote.isEmpty() || plan->read.formatFrom().has_value();
        // A name this read already holds is used as it is, and only without one is the name band
        // read.
        std::optional<GundamNameRead> name = core->read.gundamName;
        if (!name) {
            // The callback tests the life token before it touches the core. It leaves out the
            // epoch, which is checked as soon as the name is back.
            auto naming = core->bands().gundamName([core, life] { return !life.expired() && core->active; });
            name = co_await std::move(naming);
            if (!current(life, epoch))
                co_return ResolveAnswer {};
        }
        if (name && name->name) {
            const QString &plate = *name->name;
            switch (gundam_name::gundamNameAgainstCode(*name, plan->key)) {
            case GundamNameCheck::agrees:
                core->context.trace += u" · name plate \"%1\" agrees"_s.arg(plate);
                break;
            case GundamNameCheck::refuses:
                if (!repaired) {
                    core->log(
                        u"gundam name plate \"%1\" does not name the printed %2 — committing on the code, name logged only"_s
                            .arg(plate, plan->key));
                    core->context.trace += u" · name plate \"%1\" disagrees"_s.arg(plate);
                } else {
                    // A repaired code the plate refuses is not trusted: the name pass decides.
                    core->log(u"gundam name plate \"%1\" refuses the repaired %2"_s.arg(plate, plan->key));
                    // The trace is saved because it is read again after the name pass: the final
                    // line puts the old trace in brackets and whatever the trace holds by then
                    // after it.
                    const QString before = core->context.trace;
                    auto passing = core->gundam().gundamNamePass(*name);
                    const std::optional<GundamPassResult> passed = co_await std::move(passing);
                    if (!current(life, epoch))
                        co_return ResolveAnswer {};
                    core->context.trace = u"name plate \"%1\" refused the repaired %2 [%3] · %4"_s.arg(
                        plate, plan->key, before, core->context.trace);
                    // The pass either supplies the answer or the refused card is withdrawn. The
                    // raw text is kept without the card, so the steps for a frame without a card
                    // still have it to work on.
                    if (passed)
                        answer = ResolveAnswer {passed->first, passed->second, std::nullopt};
                    else
                        answer = ResolveAnswer {std::nullopt, answer.raw, std::nullopt};
                }
                break;
            case GundamNameCheck::silent:
                break;
            }
        }
    }
    // A question raised from a printed Gundam code is cut to the printings the plate names.
    if (answer.card && gundam_name::isGundamCodeAsk(answer.card->id())) {
        // Looked up afresh, as the name above exists only inside its own block. Without one from
        // this read the kept plate is used, with no new reading; with neither, the question stays
        // uncut.
        std::optional<GundamNameRead> name = core->read.gundamName;
        if (!name)
            name = core->bands().keptGundamPlate();
        if (name) {
            auto filtering = core->gundam().filterGundamAsk(GundamPassResult {answer.card, answer.raw}, *name);
            const GundamPassResult filtered = co_await std::move(filtering);
            if (!current(life, epoch))
                co_return ResolveAnswer {};
            answer = ResolveAnswer {filtered.first, filtered.second, std::nullopt};
        }
    }
    // Any card, a question included, ends the run of frames without a code, and the effect pass is
    // skipped.
    if (answer.card) {
        core->gundam().codelessFrames = 0;
        co_return answer;
    }
    // No card: a Japanese card holds its code in the box; otherwise the effect text may still name it.
    if (core->steps().japaneseNoCode(answer.raw))
        co_return answer;
    auto effecting = core->gundam().maybeGundamEffectPass(answer.raw);
    const std::optional<GundamPassResult> effect = co_await std::move(effecting);
    if (!current(life, epoch))
        co_return ResolveAnswer {};
    if (effect)
        co_return ResolveAnswer {effect->first, effect->second, std::nullopt};
    co_return answer;
}

// Reads the printed title when the answer is a question that could open, then resolves the same
// text once more with it. Zone and whole-card reads are left out, and so is a read that already
// has plate text. In all those cases the answer goes back unchanged.
QCoro::Task<ResolveAnswer> FrameResolve::titleOnQuestion(ResolveAnswer answer)
{
    ScanCore *core = &_core;
    const std::weak_ptr<const int> life = core->lifeToken();
    const int epoch = core->context.epoch;
    const FrameRead &read = core->read;
    if (!core->steps().titleWanted || read.zoneRead || read.wholeCard || !read.plateText.isEmpty() || !answer.card
        || !answer.card->id().startsWith(u"pick:"_s) || !core->pickCanOpen(answer.card->id()))
        co_return answer;
    auto titling = core->bands().pokemonTitle();
    const std::optional<QString> title = co_await std::move(titling);
    if (!current(life, epoch))
        co_return ResolveAnswer {};
    if (!title)
        co_return answer;
    // Stored as well as passed on, so later steps of this read see the title, and a second call
    // for the same read would stop at the plate text test.
    core->read.plateText = *title;
    auto resolved = core->pack().resolveGame(core->context.ocrText, *title);
    co_return ResolveAnswer {std::move(resolved.first), std::move(resolved.second), std::nullopt};
}

std::optional<GundamNameRead> FrameResolve::keptName()
{
    // Commit count and scene number together identify the card the name was kept for. The same
    // pair is handed over when marks and name zones are noted.
    return _core.steps().patience.keptName(_core.door().stare().commits(), _core.pack().sceneNumber());
}

void FrameResolve::clearBadgeMarks()
{
    _core.read.badgePlus = 0;
    _core.read.badgeEvidence = 0;
}

// Looks for the plus of a rarity badge in three ways: in the code line's text, in the shape on the
// picture, and in a reading of the badge cut-out. The result tells whether that reading succeeded,
// not whether a plus was found; the findings go to badgePlus and badgeEvidence.
QCoro::Task<bool> FrameResolve::readGundamBadge(
    InputImage image, GundamCodeLine codeLine, std::shared_ptr<CardEyes> eyes)
{
    ScanCore *core = &_core;
    const std::weak_ptr<const int> life = core->lifeToken();
    const int epoch = core->context.epoch;
    const int codePlus = gundam_badge::badgePlus(codeLine.text);
    QElapsedTimer watch;
    watch.start();

    std::optional<gundam_badge::BadgeLook> look;
    const double w = image.metadata.width;
    const double h = image.metadata.height;
    // Finiteness is tested before rounding, since a NaN has no integer value. Sides from 1 to
    // 32768 pass. An image outside that still has its code line judged, only without a picture.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > 1 << 15 || h > 1 << 15) {
        core->log(u"badge err: the image size %1x%2 is not a picture size"_s.arg(w).arg(h));
    } else {
        const int width = rounded(w);
        const int height = rounded(h);
        // A missing row length means rows without padding.
        const int stride = image.metadata.bytesPerRow > 0 ? image.metadata.bytesPerRow : width;
        // An exception from the grey conversion or the look costs only the picture: it is logged,
        // and the code line text can still give a plus.
        try {
            const GrayImage grey
                = paddle_eyes::grayFromFrame(std::span(reinterpret_cast<const std::uint8_t *>(image.bytes.constData()),
                                                 std::size_t(image.bytes.size())),
                    width, height, stride, image.metadata.format == InputImageFormat::bgra8888);
            look = gundam_badge::badgeLook(grey.bytes(), grey.width, grey.height, codeLine.rect);
        } catch (const std::exception &error) {
            core->log(u"badge err: "_s + QString::fromUtf8(error.what()));
        }
    }
    const bool shapePlus = look && look->cross;

    QString paperText;
    std::optional<double> conf;
    std::optional<double> minConf;
    std::vector<double> charConfs;
    bool readPicture = false;
    if (look) {
        const gundam_badge::BadgeImage &picture = look->image;
        InputImageMetadata meta;
        meta.width = picture.width;
        meta.height = picture.height;
        meta.rotation = InputImageRotation::rotation0deg;
        meta.format = InputImageFormat::nv21;
        meta.bytesPerRow = picture.width;
        InputImage badge = InputImage::fromBytes(
            QByteArray(reinterpret_cast<const char *>(picture.bytes.data()), qsizetype(picture.bytes.size())), meta);
        // The cut-out holds nothing but the badge, so one box over the whole picture is handed in
        // to be read.
        CardBox whole;
        whole.rect = OcrRect {0, 0, double(picture.width), double(picture.height)};
        whole.angle = 0;
        auto reading = eyes->readBoxes(std::move(badge), std::vector<CardBox> {whole}, u"badge"_s);
        OcrOutcome<std::vector<CardBox>> outcome = co_await std::move(reading);
        // A core gone or a game changed meanwhile: this frame's marks belong to nobody now.
        if (!current(life, epoch))
            co_return false;
        if (!outcome.ok()) {
            core->log(u"badge err: "_s + outcome.error);
        } else {
            // A successful read with no box also counts as read; the paper text then stays empty.
            readPicture = true;
            if (!outcome.value->empty()) {
                const CardBox &box = outcome.value->front();
                paperText = box.text;
                conf = box.confidence;
                minConf = box.minConfidence;
                charConfs = box.charConfidences.value_or(std::vector<double> {});
            }
        }
    }

    const int paperPlus = gundam_badge::badgePlus(paperText);
    core->read.badgePlus = std::max({codePlus, paperPlus, shapePlus ? 1 : 0});
    // The confidence of the plus characters is preferred. Where it cannot be had although the text
    // holds a plus, the lowest confidence of the box stands in for it.
    std::optional<double> pairConf = gundam_badge::plusPairConf(paperText, charConfs);
    if (!pairConf && paperText.contains(u'+'))
        pairConf = minConf;
    // Evidence runs from 0 to 3. A plus on paper at 0.8 or better gives 2, any weaker text sign 1,
    // and the shape adds 1: paper at 0.85 with a cross makes 3, paper at 0.6 without one makes 1.
    int paperScore = 0;
    if (paperText.contains(u'+') && pairConf.value_or(0) >= 0.8)
        paperScore = 2;
    else if (codePlus > 0 || paperPlus > 0)
        paperScore = 1;
    core->read.badgeEvidence = paperScore + (shapePlus ? 1 : 0);
    core->log(u"badge: gundam line \"%1\" paper \"%2\" conf=%3/%4 pair=%5 shape=%6 -> plus=%7 evidence=%8 (%9ms)"_s
                  .arg(codeLine.text, paperText, twoDecimals(conf), twoDecimals(minConf), twoDecimals(pairConf),
                      shapePlus ? u"+"_s : u"-"_s)
                  .arg(core->read.badgePlus)
                  .arg(core->read.badgeEvidence)
                  .arg(watch.elapsed()));
    co_return readPicture;
}

QCoro::Task<bool> FrameResolve::readBadge(InputImage image, GundamCodeLine codeLine)
{
    // Reading given boxes needs a CardEyes. With any other reader the badge marks stay as the
    // caller left them, which is why zoneRead clears them beforehand.
    std::shared_ptr<CardEyes> eyes = std::dynamic_pointer_cast<CardEyes>(_core.eyesShared());
    if (!eyes)
        co_return false;
    auto reading = readGundamBadge(std::move(image), std::move(codeLine), std::move(eyes));
    co_return co_await std::move(reading);
}

// Without a code line there is no place to look for the badge, so nothing is read or noted.
QCoro::Task<void> FrameResolve::gundamZoneMarks(InputImage image, RecognizedText text)
{
    ScanCore *core = &_core;
    const std::weak_ptr<const int> life = core->lifeToken();
    const int epoch = core->context.epoch;
    const std::optional<GundamCodeLine> codeLine = read_text::gundamCodeLineOfZone(text);
    if (!codeLine)
        co_return;
    // The image is copied into the call, not moved, because noteGundamMarks needs it afterwards.
    // The marks must be read first: noting takes them from the core's current read.
    auto reading = readBadge(image, *codeLine);
    co_await std::move(reading);
    if (!current(life, epoch))
        co_return;
    QStringList texts;
    for (const TextLine &line : read_text::uprightLines(text))
        texts.append(line.text);
    noteGundamMarks(image, texts);
}

void FrameResolve::noteGundamMarks(const InputImage &image, const QStringList &lineTexts)
{
    // The zone and whole-card passes of one image count its marks once.
    if (!_lastMarkedImage.isNull() && _lastMarkedImage.constData() == image.bytes.constData()
        && _lastMarkedImage.size() == image.bytes.size())
        return;
    _lastMarkedImage = image.bytes;
    _core.steps().patience.note(_core.door().stare().commits(), _core.read.badgePlus, _core.read.badgeEvidence,
        _core.pack().sceneNumber(), narrow::gundamSpMarkRead(lineTexts));
}

// Drops a frame that came out stale, along with votes, ballots and snapshot, so that nothing
// gathered from it counts towards the next card. The caller must have made sure that the core is
// still alive.
void FrameResolve::dropStale()
{
    ScanCore &core = _core;
    core.read.stale = true;
    core.evidence.clearKeepGate();
    core.magicFrame().lookVote.reset();
    core.context.borderShade.reset();
    core.vote.clearBallots();
    core.vote.resetPending();
    core.clearReadSnapshot();
    core.context.trace = u"discarded stale frame"_s;
}

// Reads the top and bottom cuts of a frame and joins them into one band text, leaving the details
// in the core's zoneRead. The authoritative zone is the one the game's layout names, and it is
// started and awaited first. Core state is written only after the check that the read is still
// current.
QCoro::Task<OcrOutcome<RecognizedText>> FrameResolve::zoneRead(
    std::shared_ptr<ZoneCuts> cuts, std::shared_ptr<OcrEyes> eyes)
{
    ScanCore *core = &_core;
    const std::weak_ptr<const int> life = core->lifeToken();
    const int epoch = core->context.epoch;
    const QString game = core->context.game;
    const GameZones *zones = crop_zones::zonesOf(game);
    if (!zones)
        co_return OcrOutcome<RecognizedText>::failure(u"no zones for "_s + game);
    const ZoneSlot auth = zones->authSlot;
    const ZoneSlot other = auth == ZoneSlot::top ? ZoneSlot::bottom : ZoneSlot::top;
    // The bottom cut is always there, the top one is optional and gives null when missing.
    auto cutOf = [&](ZoneSlot slot) -> const InputImage * {
        return slot == ZoneSlot::bottom ? &cuts->bottomCut : (cuts->topCut ? &*cuts->topCut : nullptr);
    };
    // A name kept for the card spares reading its name zone again, unless that zone holds the code.
    const std::optional<ZoneSlot> nameSlot = zones->slotOf();
    const bool skipName = nameSlot && *nameSlot != auth && keptName().has_value();
    // Both readings are in flight before either is awaited.
    for (const ZoneSlot slot : {auth, other}) {
        const InputImage *cut = cutOf(slot);
        if (skipName && slot == *nameSlot)
            continue;
        // A reading that was already started for these cuts is kept and awaited below, so a zone
        // is not read twice.
        if (cut && !cuts->readings.contains(slot))
            cuts->readings.emplace(slot, ZoneReading::start(eyes, *cut, cuts->clock));
    }
    // Every started reading is awaited, also after a failed one, so none outlives the frame's read.
    std::optional<RecognizedText> texts[2];
    qint64 readMs[2] = {0, 0};
    std::optional<QString> error;
    for (const ZoneSlot slot : {auth, other}) {
        auto found = cuts->readings.find(slot);
        if (found == cuts->readings.end() || !found->second.text)
            continue;
        QCoro::Task<OcrOutcome<RecognizedText>> reading = std::move(*found->second.text);
        // Moving the task out leaves the optional still set, so it is emptied by hand; a second
        // pass over the same cuts then skips this reading instead of awaiting a used-up task.
        found->second.text.reset();
        OcrOutcome<RecognizedText> outcome = co_await std::move(reading);
        const int at = slot == ZoneSlot::top ? 0 : 1;
        const ZoneReading::Times &times = *found->second.times;
        // A reading without an end time is reported as 0 ms.
        readMs[at] = times.endedMs ? *times.endedMs - times.startedMs : 0;
        // The first error is the one reported, and a single failed zone fails the whole read, even
        // when the other one gave text.
        if (!outcome.ok())
            error = error.value_or(outcome.error);
        else
            texts[at] = std::move(*outcome.value);
    }
    // A read that outlived its game keeps nothing; the caller drops the frame.
    if (!current(life, epoch))
        co_return OcrOutcome<RecognizedText>::failure(u"read went stale"_s);
    if (error)
        co_return OcrOutcome<RecognizedText>::failure(*error);
    // Only a name zone that was really read is reported; one skipped for a kept name has no text
    // here.
    if (nameSlot && texts[*nameSlot == ZoneSlot::top ? 0 : 1])
        core->steps().patience.nameZoneRead(core->door().stare().commits(), core->pack().sceneNumber());

    // What the gate took out of either zone; the band text built below may not carry it.
    for (const std::optional<RecognizedText> &t : texts) {
        if (!t || t->strippedCjk.isEmpty())
            continue;
        // The finds are joined with a space: "ab" from the top and "cd" from the bottom give "ab
        // cd".
        if (!core->read.strayCjk.isEmpty())
            core->read.strayCjk += u' ';
        core->read.strayCjk += t->strippedCjk;
    }

    ZoneRead zr;
    zr.game = game;
    zr.bottomText = texts[1].value_or(RecognizedText {});
    // Done before the line confidences are taken, so that those match the split text.
    if (zones->bottom.splitMarkers)
        zr.bottomText = read_text::withSplitMarkers(zr.bottomText);
    zr.topText = texts[0];
    if (zr.topText)
        zr.topLines = read_text::lineConfsOf(*zr.topText);
    zr.bottomLines = read_text::lineConfsOf(zr.bottomText);
    zr.bottomWidth = rounded(cuts->bottomCut.metadata.width);
    zr.bottomHeight = rounded(cuts->bottomCut.metadata.height);
    if (cuts->topCut) {
        zr.topWidth = rounded(cuts->topCut->metadata.width);
        zr.topHeight = rounded(cuts->topCut->metadata.height);
    }
    zr.cutMs = cuts->cutMs;
    zr.topReadMs = readMs[0];
    zr.bottomReadMs = readMs[1];
    zr.wallMs = cuts->readWallMs();
    zr.nameLines = zoneNameLines(*zones, *cuts, texts);
    // Cleared even when the badge is not looked for, so that marks from an earlier read cannot
    // pass for this one's.
    clearBadgeMarks();

    // The rarity badge sits in the authoritative zone's crop, beside the code line.
    const CropZone *authZone = zones->zone(auth);
    const InputImage *authCut = cutOf(auth);
    const std::optional<RecognizedText> &authText = texts[auth == ZoneSlot::top ? 0 : 1];
    // The text is first cut down to the card in hand, so a code line of a neighbouring card does
    // not lead the badge search.
    if (authZone && authZone->holds(ZoneField::rarityBadge) && authCut && authText) {
        auto marking = gundamZoneMarks(*authCut, crop_zones::cardInHandText(*authZone, *authText));
        co_await std::move(marking);
        if (!current(life, epoch))
            co_return OcrOutcome<RecognizedText>::failure(u"read went stale"_s);
    }

    if (zones->top && zones->top->holds(ZoneField::name))
        for (const LineConf &line : zr.topLines)
            core->read.lineByText.insert(line.text, line);

    core->read.readLogs = zr.lineLogs();
    // With a stamp source the zones go to the stamp state and are not logged here.
    if (cuts->stampSource) {
        core->stamp().holdZones(zr, cuts->stampSource);
    } else {
        core->log(zr.log());
        for (const QString &line : core->read.readLogs)
            Diag::logcat(line);
    }
    // Built from the zone texts before the read is moved into the core, since nothing is left to
    // take them from afterwards.
    RecognizedText band = crop_zones::zoneBandText(*zones, zr.bottomText, zr.topText);
    core->read.zoneRead = std::move(zr);
    core->read.hasZoneRead = true;
    co_return OcrOutcome<RecognizedText>::success(std::move(band));
}

// Reads the whole card in one go: the reader finds the boxes, the plan picks from them by layout
// and geometry, and the result is reduced to a band text. The full read stays in the core's
// wholeCard, where ocrResolve prefers it for confidences and for the text test.
QCoro::Task<OcrOutcome<RecognizedText>> FrameResolve::wholeCardRead(InputImage input, std::shared_ptr<CardEyes> eyes)
{
    ScanCore *core = &_core;
    const std::weak_ptr<const int> life = core->lifeToken();
    const int epoch = core->context.epoch;
    const QString game = core->context.game;
    const GameLayout *layout = card_layouts::layoutFor(game);
    if (!layout || !core->read.wholeCardGeom)
        co_return OcrOutcome<RecognizedText>::failure(u"no card layout for "_s + game);
    // Copied, because the plan runs while this function is suspended and the core's current read
    // may change meanwhile.
    const WholeCardGeom geom = *core->read.wholeCardGeom;
    // The input is moved into the reader, so a second handle is kept to store with the read.
    const InputImage image = input;
    CardPlan plan = [layout, geom](const std::vector<OcrRect> &boxes, int, int) {
        return whole_card::planCardRead(*layout, geom, boxes);
    };
    auto reading = eyes->readCard(std::move(input), std::move(plan));
    OcrOutcome<CardScan> scan = co_await std::move(reading);
    // A read that outlived its game keeps nothing; the caller drops the frame.
    if (!current(life, epoch))
        co_return OcrOutcome<RecognizedText>::failure(u"read went stale"_s);
    if (!scan.ok())
        co_return OcrOutcome<RecognizedText>::failure(scan.error);

    WholeCardRead read = WholeCardRead::of(game, geom, *scan.value);
    core->read.input = image;
    // The badge is not read on this route, so its marks are set to none.
    core->read.badgePlus = 0;
    core->read.badgeEvidence = 0;
    core->read.readLogs = read.lineLogs();
    core->log(read.layoutLog());
    for (const QString &line : core->read.readLogs)
        Diag::logcat(line);
    for (const QString &line : read.skipLogs())
        Diag::logcat(line);
    for (const WholeCardLine &line : read.nameLines())
        core->read.lineByText.insert(line.text, LineConf {line.text, line.mean, line.min, line.charConfs});
    // Taken before the read is moved away. The aim box and the kept crop's size are those at this
    // moment, after the await.
    RecognizedText band = read.bandText(core->aim().aimBox(), core->kept.cropWidth, core->kept.cropHeight);
    core->read.wholeCard = std::move(read);
    co_return OcrOutcome<RecognizedText>::success(std::move(band));
}

// Gives the confidences of those lines whose centre lies in the zone's name field. Empty when the
// game has no name zone, or when that zone lacks its text, cut, band or definition, as happens
// when a kept name spared its reading.
std::vector<LineConf> FrameResolve::zoneNameLines(
    const GameZones &zones, const ZoneCuts &cuts, const std::optional<RecognizedText> (&texts)[2])
{
    const std::optional<ZoneSlot> slot = zones.slotOf();
    if (!slot)
        return {};
    const int at = *slot == ZoneSlot::top ? 0 : 1;
    const InputImage *cut = *slot == ZoneSlot::bottom ? &cuts.bottomCut : (cuts.topCut ? &*cuts.topCut : nullptr);
    const std::optional<FrameRect> &band = *slot == ZoneSlot::bottom ? cuts.bottomBand : cuts.topBand;
    const CropZone *zone = zones.zone(*slot);
    if (!texts[at] || !cut || !band || !zone)
        return {};
    // Line rectangles are in pixels of the cut, so its size goes along with the band and the card
    // rectangle to place each line on the card.
    const double w = std::lround(cut->metadata.width);
    const double h = std::lround(cut->metadata.height);
    const FrameRect card = _core.aim().cardRect();
    return read_text::lineConfsOf(*texts[at],
        [&](const TextLine &line) { return crop_zones::centredInName(*zone, line.rect, w, h, *band, card); });
}

}  // namespace tandrel
