// The in-process engine: each operation forwarded to the scan core and its parts.
#include "app/scan_core/worker/scan_engine.h"

#include "app/camera/device/camera_focus.h"
#include "app/packs/magic/printings_index.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/frame_crops.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/frame/resolve_clock.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/magic/stamp_state.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/read/band_reads.h"

#include <exception>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {
// Passes the screen's calls on to one scan core, and joins several parts where one call needs
// them. A frame goes in through the front door, is read by readFrame, and is then closed by
// completeFrame, frameCoaches and endFrame, with the screen handing the winner and the raw text
// back in. Whether a winner repeats the top card is judged from the top card and the answers that
// syncFacts last stored, so facts must be synced before a read. Questions about a title, known by
// three id prefixes, are judged differently from plain cards.
bool isTitleAsk(const QString &id)
{
    return id.startsWith(u"pick:mtg:titlenear:"_s) || id.startsWith(u"pick:mtg:family:"_s)
        || id.startsWith(u"pick:mtg:titleveto-"_s);
}
}  // namespace

DoorPass LocalFrontDoor::admit()
{
    return _core.pipeline().admit();
}
void LocalFrontDoor::stareFrame(const ScanFrame &frame)
{
    _core.pipeline().stareFrame(frame);
}
void LocalFrontDoor::frameIn(const ScanFrame &frame, qint64 atMs, bool replayed)
{
    _core.pipeline().frameIn(frame, atMs, replayed);
}
qint64 LocalFrontDoor::lastFrameMs() const
{
    return _core.door().lastFrameMs();
}

LocalScanEngine::LocalScanEngine(std::shared_ptr<ScanCore> core)
    : _core(std::move(core))
{
}

// The stare is made here so that its stillness test can ask the camera's focus clock whether the
// lens has settled since the given wake time. The byte loader is only stored; the core uses it
// when it first makes a reader.
std::unique_ptr<LocalScanEngine> LocalScanEngine::forScreen(ocr_eyes::LoadBytes loadBytes)
{
    auto stare = std::make_shared<Stare>(0, [](qint64 wakeMs) { return CameraFocus::instance().settledSince(wakeMs); });
    ScanCore::Options options;
    options.stare = std::move(stare);
    options.loadBytes = std::move(loadBytes);
    return std::make_unique<LocalScanEngine>(std::make_shared<ScanCore>(std::move(options)));
}

// Made once. The door holds a plain reference to the core, so it must not be used after this
// engine is gone.
FrontDoor &LocalScanEngine::frontDoor()
{
    if (!_frontDoor)
        _frontDoor = std::make_unique<LocalFrontDoor>(*_core);
    return *_frontDoor;
}

// Reads one frame and turns the pipeline's result into the answer for the screen. An exception and
// an error reported by the pipeline both come back as error text, and a frame with nothing read
// comes back with neither outcome nor error. Nothing is committed here: the plan only says what
// could be.
QCoro::Task<FrameReadAnswer> LocalScanEngine::readFrame(ScanFrame frame, qint64, QString evidenceSig)
{
    // The core is held for the read, so an engine dropped meanwhile does not take it away.
    const std::shared_ptr<ScanCore> core = _core;
    PipelineOutcome result;
    try {
        auto processing = core->pipeline().processFrame(std::move(frame), std::move(evidenceSig));
        result = co_await std::move(processing);
    } catch (const std::exception &e) {
        co_return FrameReadAnswer {std::nullopt, QString::fromUtf8(e.what())};
    }
    if (result.error)
        co_return FrameReadAnswer {std::nullopt, result.error};
    if (!result.read)
        co_return FrameReadAnswer {};
    const ResolveClock::Span planning;  // the commit plan is vote work
    // Refers into the result, which lives in the coroutine until it returns, so the outcome below
    // takes copies of what the screen needs.
    PipelineRead &read = *result.read;
    FramePipeline &pipeline = core->pipeline();

    const std::optional<CardResult> &winner = read.winner;
    const bool titleAsk = winner && isTitleAsk(winner->id());
    // For a title question, being refused means that the same question would only be asked again
    // over the present top card.
    const bool titleAskRefused = titleAsk && core->refusesAsTop(winner->id());
    // No winner does not count as a working read, and a plain card does. A title question counts
    // only when it is refused: the id pick:mtg:family:x gives false while it is new, and true once
    // a rescan of it is refused.
    const bool readWorks = !winner ? false : (titleAsk ? titleAskRefused : true);
    // A duplicate needs a top card. It is one when the ids are equal, or when the winner is a
    // question whose rescan the top card refuses, even though the ids differ.
    const bool dup = winner && core->top && (core->top->id == winner->id() || core->refusesAsTop(winner->id()));
    // The miss run takes this frame's result first; then the plan is made, and the parser check
    // gets both the plan and the duplicate flag.
    pipeline.missRunStep(readWorks);
    const std::optional<CardResult> plan = winner ? pipeline.commitPlan(winner, read.profileWin) : std::nullopt;
    pipeline.parserProblemRead(plan, dup);

    FrameReadOutcome outcome;
    outcome.dup = dup;
    outcome.followUp = core->door().followUpPass();
    outcome.lastRaw = read.lastRaw;
    outcome.meta = read.meta;
    // Text made only of white space counts as blank.
    outcome.ocrBlank = core->context.ocrText.trimmed().isEmpty();
    outcome.plan = plan;
    outcome.profileWin = read.profileWin;
    outcome.read = read.read;
    outcome.readWorks = readWorks;
    outcome.structured = pipeline.structured();
    outcome.winner = winner;
    co_return FrameReadAnswer {std::move(outcome), std::nullopt};
}

// Runs after the screen has decided on the winner. The commit step comes before the status, which
// reports on the frame as it then stands.
void LocalScanEngine::completeFrame(
    const std::optional<CardResult> &winner, const std::optional<QString> &raw, const CompleteFrameArgs &args)
{
    FramePipeline &pipeline = _core->pipeline();
    pipeline.afterCommit(winner, args.committed, args.dup, args.repeat);
    // A duplicate is passed on like a commit here: in both cases the card on screen is the one
    // that was read.
    pipeline.frameStatus(winner, raw, args.evSig0, args.profileWin, args.committed || args.dup);
}

void LocalScanEngine::frameCoaches(
    const std::optional<CardResult> &winner, const std::optional<QString> &raw, bool readWorks)
{
    _core->pipeline().frameCoaches(winner, raw, readWorks);
}

void LocalScanEngine::endFrame(bool)
{
    _core->pipeline().endFrame();
}

int LocalScanEngine::doorFrames()
{
    return _core->door().doorFrames();
}
bool LocalScanEngine::settledNewCard()
{
    return _core->door().settledNewCard();
}

// Replaces the core's picture of the screen. The values stay until the next call, so a frame read
// between two syncs is judged by the older facts.
void LocalScanEngine::syncFacts(const SyncFactsArgs &facts)
{
    // Without a gap from the screen, frames are admitted with a gap of 300 ms.
    _core->pipeline().admissionGap = facts.gapMs.value_or(300);
    CameraFacts &camera = _core->camera;
    camera.rotation = facts.rotation;
    camera.native = facts.native;
    camera.aspect = facts.aspect;
    camera.zoom = facts.zoom;
    camera.cameraUp = facts.cameraUp;
    camera.lensKnown = facts.lensKnown;
    if (_core->top != facts.top)
        _core->top = facts.top;
    if (_core->answered != facts.answered)
        _core->answered = facts.answered;
}

void LocalScanEngine::setPickCanOpen(std::function<bool(const QString &)> pickCanOpen)
{
    _core->pickCanOpen = std::move(pickCanOpen);
}

// The hooks are needed twice, by the index and by the language-pack view. The view copies them
// first and the index gets the originals by move at the end; moving earlier would leave the view
// with empty functions.
void LocalScanEngine::setScreenHooks(MagicIndex::LangRowsHook languageRows, MagicIndex::LangCodesHook languageCodes,
    std::function<bool(const QString &)> pickCanOpen, MagicIndex::PriceHook price)
{
    _core->pickCanOpen = std::move(pickCanOpen);
    MagicIndex &magic = _core->magic();
    // The lookups' view of the packs follows the same hooks: a language is installed when it is
    // listed, and its sets are read from its rows once per rows map.
    MagicLangPacksView view;
    // Without a hook for the list, no language counts as installed.
    view.installed = [codes = languageCodes](const QString &lang) { return codes && codes().contains(lang); };
    // The sets of one language, with a weak reference to the rows they were taken from, so that
    // the cache does not keep a replaced rows map alive.
    struct SetsOf {
        std::weak_ptr<const JsonMap> rows;
        QSet<QString> sets;
    };
    // The cache sits behind a shared pointer, so copies of this function share one cache instead
    // of each scanning the rows again.
    view.listsSet = [rows = languageRows, seen = std::make_shared<QHash<QString, SetsOf>>()](
                        const QString &lang, const QString &setCode) {
        const std::shared_ptr<const JsonMap> map = rows ? rows(lang) : nullptr;
        if (!map)
            return false;
        SetsOf &known = (*seen)[lang];
        // An expired reference locks to null and so differs from the live map. A new map is
        // therefore scanned again even if it lies at the address of the old one.
        if (known.rows.lock() != map) {
            known.rows = map;
            known.sets.clear();
            // The set is the part of the key before the first slash, in lower case: NEO/12 adds
            // neo. The question is put in lower case too, so the case of the set code does not
            // matter.
            map->forEach([&known](const QString &key, const ordered_json &) {
                known.sets.insert(key.section(u'/', 0, 0).toLower());
            });
        }
        return known.sets.contains(setCode.toLower());
    };
    _core->context.langPacks = std::move(view);
    magic.languageRows = std::move(languageRows);
    magic.languageCodes = std::move(languageCodes);
    magic.price = std::move(price);
}

QCoro::Task<void> LocalScanEngine::fetchFlagPixels()
{
    co_return;
}

// Keeps a writable handle to the same map the index gets. adoptDelta later compares this pointer
// with the context's to see whether the map is still the one in use.
void LocalScanEngine::adoptRows(
    std::shared_ptr<JsonMap> rows, const magic_name_indexes::MagicIndexTables *tables, int version)
{
    _rows = rows;
    _core->magic().adoptRows(std::move(rows), tables, version);
}

void LocalScanEngine::adoptSets(ordered_json sets)
{
    _core->magic().adoptSets(std::move(sets));
}
void LocalScanEngine::buildTitleIndex(const JsonMap &rows)
{
    _core->magic().buildTitleIndex(rows);
}

void LocalScanEngine::adoptDelta(const std::vector<JsonMap::Entry> &rows, const std::optional<QSet<QString>> &baseKeys)
{
    // Without adopted rows of our own there is nothing to add to; the printings index still hears of them.
    if (!_rows || _rows != _core->context.index) {
        PrintingsIndex::mergeDelta(rows);
        return;
    }
    // Stays an empty function when no base keys are given, which means that no row is held back
    // for being in the base.
    std::function<bool(const QString &)> baseHas;
    if (baseKeys)
        baseHas = [keys = *baseKeys](const QString &key) { return keys.contains(key); };
    // The map changed here is the one in the context, so the lookups see the added rows without
    // adopting anything again.
    PrintingsIndex::adoptDeltaRows(rows, *_rows, baseHas);
}

std::optional<CardResult> LocalScanEngine::fromIndex(const QString &set, const QString &cn, const QString &lang)
{
    return _core->magic().fromIndex(set, cn, lang);
}
int LocalScanEngine::maxPlainCn(const QString &set)
{
    return _core->magic().maxPlainCn(set);
}
std::optional<int> LocalScanEngine::releaseYearOf(const QString &set)
{
    return _core->magic().releaseYearOf(set);
}

std::optional<StampData> LocalScanEngine::stampData()
{
    return _core->stamp().stampData;
}
void LocalScanEngine::setStampData(std::optional<StampData> data)
{
    _core->stamp().stampData = std::move(data);
}
// The live cache, not a copy; entering a game empties it.
FinishFamilyCache &LocalScanEngine::finishFamily()
{
    return _core->steps().finishFamily;
}
void LocalScanEngine::putFinishFamily(const std::vector<CardResult> &rows)
{
    _core->steps().finishFamily.put(rows);
}

std::optional<PackReadAttempt> LocalScanEngine::packAttempt()
{
    return _core->pack().attempt;
}

// The solver's profile is the same object for all games, so a title locked under another game must
// not pass for a Pokémon title.
QString LocalScanEngine::heldPokemonTitle()
{
    if (_core->context.game != u"pokemon"_s)
        return {};
    return _core->solver.profile().locked(u"title"_s).value_or(QString());
}

bool LocalScanEngine::nameAgreed(const QString &cardId)
{
    return _core->steps().patience.agreed(cardId);
}

// The stare first decides which landing this is, and the core then commits that value to the same
// stare along with its other resets.
void LocalScanEngine::landed(const LandedArgs &args)
{
    const std::optional<int> landing = _core->door().stare().decideLanding(args.answered);
    _core->landed(landing, args.clearBorderShade, args.resetForCommit);
}

void LocalScanEngine::rearmForScan()
{
    _core->door().rearmForScan();
}

// Resets only the profile; resetSolver is the call for the whole solver.
void LocalScanEngine::profileHygiene(bool keep)
{
    if (!keep)
        _core->solver.profile().reset();
}

void LocalScanEngine::clearPartial()
{
    _core->pack().clearPartial();
}
void LocalScanEngine::resetStampProof()
{
    _core->stamp().reset();
}
// No Gundam name plate is kept across frames yet, so there is nothing to clear.
void LocalScanEngine::clearGundamKeep()
{
    _core->bands().plateKeep.clear();
}
void LocalScanEngine::resetTitleWait()
{
    _core->pack().titleWait.reset();
}
void LocalScanEngine::resetMissRun()
{
    _core->pipeline().missRun = 0;
}
void LocalScanEngine::resetStuckText()
{
    _core->pipeline().stuckRun = 0;
}
void LocalScanEngine::resetTiltCoach()
{
    _core->pipeline().tiltShown = false;
}
// The edges live in the kept frame, which is why it is passed in.
void LocalScanEngine::clearEdges()
{
    _core->crops().clearEdges(_core->kept);
}
void LocalScanEngine::refocusArmed(qint64 atMs)
{
    _core->pipeline().refocusArmed(atMs);
}

// Drops the scratch buffer and the reader's input. The pixels and measures that frameSnapshot
// copies are not touched here.
void LocalScanEngine::releaseMemory()
{
    _core->kept.scratch.reset();
    _core->read.input.reset();
}

bool LocalScanEngine::mtgWide()
{
    return _core->aim().mtgWide();
}
FrameRect LocalScanEngine::aimBox()
{
    return _core->aim().aimBox();
}
qint64 LocalScanEngine::titleWaitedMs(qint64 nowMs)
{
    return _core->pack().titleWait.waitedMs(nowMs);
}
bool LocalScanEngine::titleWaitHolds(bool severalNames, qint64 nowMs, bool titleHeld)
{
    return _core->pack().titleWait.holds(severalNames, nowMs, titleHeld);
}

// Holds the core across the wait, and asks whether a reader exists first, so that closing does not
// make one only to close it. The core keeps its pointer, so a later engageEyes gets the same
// reader object.
QCoro::Task<void> LocalScanEngine::closeEyes()
{
    const std::shared_ptr<ScanCore> core = _core;
    if (core->hasEyes())
        co_await core->eyesShared()->close();
}

}  // namespace tandrel
