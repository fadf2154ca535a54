// The scan core's parts, game cycle, views and coaching.
#include "app/scan_core/worker/scan_core.h"

#include "app/diag/diag.h"
#include "app/identify/magic/magic_title_doors.h"
#include "app/identify/magic/retro_solver.h"
#include "app/identify/solver/solver_game_policy.h"
#include "app/index/magic_lookup.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/frame_crops.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/frame/frame_prep.h"
#include "app/scan_core/frame/frame_resolve.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/frame/zone_warm_plan.h"
#include "app/scan_core/magic/art_state.h"
#include "app/scan_core/magic/magic_frame.h"
#include "app/scan_core/magic/stamp_state.h"
#include "app/scan_core/pack/gundam_host.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/read/band_reads.h"
#include "app/scan_core/read/read_text.h"

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

// Makes the parts of one recognition loop at first use, wires them to the core's state, and
// carries out the operations that touch several parts at once. The parts reach shared state such
// as the context, the votes and the kept frame through a reference to the core or through
// callbacks that capture it, so what one part writes another reads at its next call. Coaching and
// evidence locks leave as updates until dispose closes them. Entering a game and resetting for a
// game clear different state, and neither calls the other.
ScanCore::ScanCore()
    : ScanCore(Options {})
{
}

// The hooks go in last, in the body, when the members they capture exist. Installing them builds
// no late part, because crops and bands are asked for only when a hook runs.
ScanCore::ScanCore(Options options)
    : log([](const QString &line) { Diag::log(line); })
    , _eyes(std::move(options.eyes))
    , _loadBytes(std::move(options.loadBytes))
    , _stare(std::move(options.stare))
{
    installHooks();
}

// Defined here and not in the header because the unique pointers need the complete types of the
// parts, which the header only forward-declares.
ScanCore::~ScanCore() = default;

// The hooks capture this without a life check: evidence and frame are members of the core and go
// away with it.
void ScanCore::installHooks()
{
    evidence.onLock = [this] { updates.emitUpdate(EvidenceLocked {}); };
    evidence.log = [this](const QString &line) { log(u"chip "_s + line); };
    frame.hasKeptFrame = [this] { return kept.frame.has_value(); };
    frame.readBorderShade = [this] { return crops().borderShade(); };
    frame.titleBandLines = [this] { return bands().keptTitleBand(); };
    frame.showActionCoach = [this](const QString &line) { setActionCoach(line); };
    frame.recordSighting = [this](const QString &chip) { evidence.see(chip); };
    // A lock from the frame side gives no second argument to the rail, and a missing detail
    // becomes an empty text.
    frame.lockChip = [this](const QString &chip, const std::optional<QString> &detail) {
        evidence.lock(chip, std::nullopt, detail.value_or(QString()));
    };
}

// A reader given in the options is used as it is; otherwise the one made here stays for the life
// of the core. Callers that only want to act on an existing reader must ask hasEyes first, since
// this call makes one.
std::shared_ptr<OcrEyes> ScanCore::eyesShared()
{
    // Made at first use rather than with the core: the lookups build cores that never read.
    if (!_eyes)
        _eyes = ocr_eyes::makeLatinEyes(_loadBytes, zone_warm_plan::forCamera());
    return _eyes;
}

// Fills the slot once and then hands out the same object, so references to a part stay good as
// long as the core. The arguments are evaluated at each call, even when the slot is full. The slot
// is still empty while the constructor of T runs, so that constructor must not ask the core for
// the same part. There is no lock around the test.
template <typename T, typename... Args> static T &lateMade(std::unique_ptr<T> &slot, Args &&...args)
{
    if (!slot)
        slot = std::make_unique<T>(std::forward<Args>(args)...);
    return *slot;
}

// The log callback looks up the core's log member when a line is written, so a log function
// replaced later also serves a door that is already made.
FrameDoor &ScanCore::door()
{
    if (!_door)
        _door = std::make_unique<FrameDoor>(evidence, _stare, [this](const QString &line) { log(line); });
    return *_door;
}

// The reader is passed as a function, not as a reference, so that making the aim state does not
// also make the reader.
AimState &ScanCore::aim()
{
    if (!_aim)
        _aim = std::make_unique<AimState>(
            context, evidence, [this]() -> OcrEyes & { return eyes(); }, kept,
            [this](const QString &line) { log(line); });
    return *_aim;
}
FramePipeline &ScanCore::pipeline()
{
    return lateMade(_pipeline, *this);
}
MagicFrame &ScanCore::magicFrame()
{
    return lateMade(_magicFrame, *this);
}
PackState &ScanCore::pack()
{
    return lateMade(_pack, *this);
}
FrameResolve &ScanCore::resolve()
{
    return lateMade(_resolve, *this);
}
ResolveSteps &ScanCore::steps()
{
    return lateMade(_steps, *this);
}
BandReads &ScanCore::bands()
{
    return lateMade(_bands, *this);
}
StampState &ScanCore::stamp()
{
    return lateMade(_stamp, *this);
}
FrameCrops &ScanCore::crops()
{
    return lateMade(_crops, *this);
}
// The passes get a host object over the core instead of the core itself.
GundamPasses &ScanCore::gundam()
{
    return lateMade(_gundam, std::make_shared<ScanGundamHost>(*this));
}
ArtState &ScanCore::art()
{
    return lateMade(_art, *this);
}

// Made once and kept across games, so the host holds callbacks that look at the core when asked,
// not copies of its state. A value captured here directly would stay at what it was when the
// solver was first used.
RetroSolver &ScanCore::retro()
{
    if (_retro)
        return *_retro;
    RetroHost host;
    host.life = _life;
    host.open = [this] { return active; };
    // The game's epoch and the stare's card count: either moves on with another card.
    host.cardSerial = [this] { return (qint64(context.epoch) << 32) | quint32(door().stare().changes()); };
    host.index = [this]() -> MagicIndex & { return magic(); };
    host.evidence = [this]() -> ReadEvidence & { return evidence; };
    host.sets = [this]() -> const ordered_json & { return context.sets; };
    // Needs a row map in the context: the pointer is followed without a test.
    host.hasRow = [this](const QString &key) { return context.index->containsKey(key); };
    // Points into the context's own tables, so the solver sees their present content and must not
    // keep the pointers beyond the core.
    host.names = [this] {
        return RetroNames {&context.legacyNames, &context.legacyPrintings, &context.legacyVocabulary};
    };
    host.setTrace = [this](const QString &trace) { context.trace = trace; };
    host.ocrText = [this] { return context.ocrText; };
    // A coroutine only because the host expects a task: it awaits nothing and finishes in the same
    // call. A kept frame without a zone read gives image true and zone false, so the two flags
    // must be tested apart.
    host.band = [this]() -> QCoro::Task<RetroBand> {
        RetroBand band;
        band.image = kept.frame.has_value();
        if (read.zoneRead) {
            band.zone = true;
            band.topLines = read.zoneRead->topLines;
            if (read.zoneRead->topText)
                band.titleLines = read_text::titleLinesOf(*read.zoneRead->topText);
        }
        co_return band;
    };
    // The zone read goes first because it also has the separate name lines; without one the answer
    // is the last title name and no lines.
    host.nameRead = [this] {
        RetroNameRead name;
        if (read.zoneRead) {
            name.name = read_text::joinLines(read.zoneRead->textWith()).trimmed();
            name.lines = read.zoneRead->nameLines;
        } else {
            name.name = read.titleName;
        }
        return name;
    };
    // The flag and the line are set apart: an empty hint removes the line even when the hold
    // itself stays on.
    host.hold = [this](bool held, const QString &hint) {
        read.magicHold = held;
        if (hint.isEmpty())
            read.magicHoldLine.reset();
        else
            read.magicHoldLine = hint;
    };
    host.storeAsk = [this](const QString &id, std::vector<CardResult> rows) { vote.setPickRows(id, std::move(rows)); };
    host.markTitleNarrowed = [this](const QString &id) { vote.setPickNameNarrowed(id, true); };
    host.log = [this](const QString &line) { log(line); };
    _retro = std::make_unique<RetroSolver>(std::move(host));
    return *_retro;
}
FoilProofMemory &ScanCore::foil()
{
    return lateMade(_foil);
}

// The cast has to be made here, inside the class: the engine interface is a private base, so
// make_unique could not convert the core by itself.
MagicIndex &ScanCore::magic()
{
    if (!_magic)
        _magic = std::make_unique<MagicIndex>(static_cast<MagicEngine &>(*this));
    return *_magic;
}

// The title doors are bound before the new lookup is handed out, so no caller gets one without
// them.
MagicLookup &ScanCore::lookup()
{
    if (!_lookup) {
        _lookup = std::make_unique<MagicLookup>(static_cast<MagicEngine &>(*this));
        bindTitleDoors(*_lookup);
    }
    return *_lookup;
}

// The doors outlive this call, so they copy the small functions below instead of referring to
// them. Those functions hold the core's address, which is good because the core owns the lookup.
void ScanCore::bindTitleDoors(MagicLookup &lookup)
{
    namespace msp = magic_solver_policy;
    // The doors read the index and the name tables as they stand when a title misses.
    const msp::ArtistOfKey artistOfKey = [this](const QString &key) { return magic().artistKey(key); };
    const msp::ReleaseYearOfSet releaseYearOf = [this](const QString &set) { return magic().releaseYearOf(set); };
    // A name the index does not know gives an empty list, not an error.
    const msp::RowsOfName rowsOfName
        = [this](const QString &name) { return context.titleIndex[name].value_or(QStringList()); };
    const msp::RowsOfName lookAlikesOf
        = [this](const QString &name) { return context.lookAlikeTitles[name].value_or(QStringList()); };
    // Searches the whole list of indexed names for the missed title, while the veto door below
    // judges keys and look-alikes its caller has already found.
    lookup.nearDoor = [=, this](const QString &artist, bool bareProven, const QString &title, std::optional<int> year) {
        return msp::titleNearDoor(artist, artistOfKey, bareProven, rowsOfName, lookAlikesOf, context.titleIndex.names(),
            title, year, releaseYearOf);
    };
    lookup.vetoDoor = [=](const QString &artist, bool bareProven, const QStringList &keys, const QString &name,
                          const QStringList &lookalikes, std::optional<int> year) {
        return msp::titleVetoDoor(artist, artistOfKey, bareProven, keys, name, lookalikes, year, releaseYearOf);
    };
}

// Drops what was gathered under the previous game: votes, streaks, guides and coaching runs. The
// evidence, the solver, a partial pack read and the edges are left alone; resetForGame clears
// those.
void ScanCore::enterGame(const QString &game)
{
    // The old-card solver's card serial has the epoch in its upper 32 bits and the stare's change
    // count in the lower 32. With 5 changes, going from epoch 3 to 4 turns 12884901893 into
    // 17179869189, so entering a game counts as another card even if the stare saw no change.
    ++context.epoch;
    context.game = game;
    vote.clear();
    steps().finishFamily.clear();
    context.borderShade.reset();
    aim().wideBoxDeadline.reset();
    FramePipeline &p = pipeline();
    p.legacyStreak = 0;
    aim().guide.clear();
    magicFrame().lookVote.reset();
    coachHold.resetWantRun();
    lookup().resetTitlePassCount();
    p.stuckRun = 0;
    p.tiltShown = false;
    // Comes last, when the context already names the new game and the old votes are gone.
    art().gameEntered(game);
}

// Puts the game name back without a new epoch and without clearing votes or streaks, so a card in
// progress keeps its serial.
void ScanCore::restoreGame(const QString &game)
{
    context.game = game;
    art().gameEntered(game);
}

// Does not change the context's game: the argument only chooses the rail's chips. The rail is
// emptied before it is configured for the new set of chips.
void ScanCore::resetForGame(const QString &game)
{
    evidence.reset();
    evidence.configure(solver_game_policy::railChipsFor(game, false));
    solver.reset();
    pack().clearPartial();
    pipeline().stuckRun = 0;
    crops().clearEdges(kept);
}

// The landing is committed to the stare in each case, and the weak corner is forgotten with it;
// the flags decide only about the pipeline and the border shade.
void ScanCore::landed(std::optional<int> landing, bool clearBorderShade, bool resetForCommit)
{
    door().stare().commit(landing);
    magicFrame().forgetWeakCorner();
    if (resetForCommit)
        pipeline().resetForCommit();
    if (clearBorderShade)
        context.borderShade.reset();
}

void ScanCore::forgetRecentPackKey()
{
    pack().forgetRecentKey();
}

// The refusal and the glow are asked for the same moment, so one drawing never mixes two times.
ScanView ScanCore::view(qint64 nowMs)
{
    return ScanView {context.game, aim().cardRect(), evidence.refusingSameCard(nowMs), evidence.glowing(nowMs),
        evidence.clues(), coachHold.line()};
}

FrameSnapshot ScanCore::frameSnapshot()
{
    FrameSnapshot s;
    // The screen's side goes in first, because the call returns a new snapshot and the read side
    // is then filled into that one. With the stare off there is no state line at all, instead of
    // an old one.
    s = s.withUiSide(delivered, door().lastFrameMs(), door().stare().commits(),
        door().stareOff() ? std::nullopt : std::optional<QString>(door().stare().stateLine()));
    s.readLuma = kept.readLuma;
    s.readWidth = kept.readWidth;
    s.readHeight = kept.readHeight;
    s.readStride = kept.readStride;
    s.readRotation = kept.readRotation;
    // An empty crop is left unset, so that a reader of the snapshot can tell no crop from a crop.
    if (!kept.crop.isEmpty())
        s.crop = kept.crop;
    s.cropWidth = kept.cropWidth;
    s.cropHeight = kept.cropHeight;
    s.channel = kept.channel;
    s.lumStats = kept.lumStats;
    s.chroma = kept.chroma;
    s.edges = kept.edges;
    s.censusNote = magicFrame().censusNote;
    s.ocrText = context.ocrText;
    s.timing = pipeline().timingLine;
    s.mtgWide = aim().mtgWide();
    s.vintageUp = aim().vintageUp();
    s.specular = pipeline().lastCropSaturation();
    s.wholeCard = read.wholeCard;
    s.cardRect = aim().cardRect();
    if (aim().guide.armed())
        s.guideArmedAt = aim().guide.armedAt();
    return s;
}

// The camera facts come from the last sync and start as not up, so there is no input before the
// first sync. A frame that cannot be prepared also gives none.
std::optional<InputImage> ScanCore::fullFrameInput(const ScanFrame &f)
{
    if (!camera.cameraUp || !camera.lensKnown)
        return std::nullopt;
    const auto prepped = frame_prep::fullFrameNv21(f, camera.rotation);
    if (!prepped)
        return std::nullopt;
    return frame_prep::readerInputOf(*prepped);
}

// Unknown rows become an empty list, but a missing answer stays none, so it differs from an answer
// that is an empty text.
bool ScanCore::refusesAsTop(const QString &pickId)
{
    const std::vector<CardResult> rows = vote.pickRows(pickId).value_or(std::vector<CardResult> {});
    const auto it = answered.constFind(pickId);
    const std::optional<QString> answer = it == answered.constEnd() ? std::nullopt : std::optional<QString>(*it);
    return pickRescanRefusesTop(pickId, top, rows, answer);
}

// Only sends the line. What is really on screen is reported back into coachShown, which rearmCoach
// tests.
void ScanCore::setCoach(const QString &text, CoachKind kind, bool popup)
{
    updates.emitUpdate(CoachLine {text, kind, popup});
}

void ScanCore::rearmCoach(CoachArm arm, const QString &text)
{
    const qint64 now = Clock::current().nowMs();
    const auto it = coachArmTimes.find(arm);
    // Repeats when no coach is shown, when this arm has not fired before, or after more than 30
    // seconds. With a coach on screen and the arm fired at 10000, a call at 40000 is silent and
    // one at 40001 fires. The time is stored only on firing, so silent calls do not push the next
    // one back.
    if (coachShown.isEmpty() || it == coachArmTimes.end() || now - it->second > 30'000) {
        coachArmTimes[arm] = now;
        setCoach(text, CoachKind::warn);
    }
}

void ScanCore::setActionCoach(const QString &text)
{
    if (!active)
        return;
    // Taken before the offer, since an accepted offer replaces the held line and the update needs
    // both the old and the new one.
    const QString previous = coachHold.line();
    if (coachHold.offer(text, Clock::current().nowMs()))
        updates.emitUpdate(ActionCoachShown {previous, coachHold.line()});
}

// The line given here only decides whether to send; the text sent is the one the hold has now.
void ScanCore::showActionCoach(const std::optional<QString> &line, const QString &previous)
{
    if (!active || !line)
        return;
    updates.emitUpdate(ActionCoachShown {previous, coachHold.line()});
}

// The flag falls before the updates close, so that action coaches asked for later return early,
// and the lookups and the old-card solver can see that scanning is over.
void ScanCore::dispose()
{
    active = false;
    updates.close();
}

}  // namespace tandrel
