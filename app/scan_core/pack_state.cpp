// The pack read of one frame: the attempt, the latch and the memories it leaves, and the candidate
// resolution of its plan.
#include "app/scan_core/pack_state.h"

#include "app/identify/magic_credits.h"
#include "app/identify/narrow_lean.h"
#include "app/identify/pack_name_index.h"
#include "app/identify/clue_specs.h"
#include "app/identify/clue_verify_harvest.h"
#include "app/identify/solver_game_policy.h"
#include "app/identify/tandrel_solver.h"
#include "app/model/model.h"
#include "app/recognition/ocr_text.h"
#include "app/scan_core/frame_door.h"
#include "app/identify/pack_resolver.h"
#include "app/model/game_profiles.h"
#include "app/packs/card_languages.h"
#include "app/packs/game_packs.h"
#include "app/platform/clock.h"
#include "app/scan_core/ask_copy.h"
#include "app/scan_core/resolve_steps.h"
#include "app/scan_core/scan_core.h"

namespace tandrel {

using namespace Qt::Literals::StringLiterals;
using card_languages::ownKeysPackOf;
using card_languages::sharedRowPackOf;
using clue_verify::HarvestExtras;
using clue_verify::harvestReadClues;
using game_profiles::gameProfile;
using magic_solver_policy::_artistFrom;
using model::packKeyIsPkmLegacy;
using narrow::leanOn;
using ocr_text::hasCjk;

// Offers the waiting code when this frame counts as a different one from the frame it was inferred
// on. Known ids are compared directly; if either is missing, age decides instead. An over-age code
// is forgotten on the spot.
std::optional<QString> InferConfirm::priorFor(const std::optional<quintptr> &frame, qint64 nowMs)
{
    if (!_value || !_at)
        return std::nullopt;
    const qint64 age = nowMs - *_at;
    // A code exactly as old as the window is still offered.
    if (age > kWindowMs) {
        clear();
        return std::nullopt;
    }
    if (frame && _frame)
        return *frame == *_frame ? std::nullopt : _value;
    return age >= kUnknownFrameMs ? _value : std::nullopt;
}

// Updates the waiting code after a read. A new inferred key replaces it, a read whose plan was
// itself inferred uses it up, and a read with neither leaves it waiting.
void InferConfirm::after(const PackReadAttempt &attempt, const std::optional<quintptr> &frame, qint64 nowMs)
{
    if (!attempt.inferredKey) {
        if (attempt.plan && attempt.plan->inferred)
            clear();
        return;
    }
    // Inferring the same code from the same frame again keeps the first time, so reading one frame
    // over and over does not stretch the window.
    if (_value == attempt.inferredKey && _frame == frame)
        return;
    _value = attempt.inferredKey;
    _at = nowMs;
    _frame = frame;
}

void InferConfirm::clear()
{
    _value.reset();
    _at.reset();
    _frame.reset();
}

namespace {

// Gathers the card maps of the installed packs. A pack without a card map is left out, so a later
// lookup of its id gives a null pointer just as for a pack that is not installed.
PackMaps installedMaps()
{
    PackMaps maps;
    GamePacks &packs = GamePacks::instance();
    for (auto it = packs.packs.constBegin(); it != packs.packs.constEnd(); ++it)
        if (std::shared_ptr<const JsonMap> map = packs.cardMapOf(it.key()))
            maps.insert(it.key(), std::move(map));
    return maps;
}

std::shared_ptr<const JsonMap> mapOf(const PackMaps &maps, const QString &id) { return maps.value(id); }

}  // namespace

// Points the three sources at the installed packs. They are called again on each read, so a change
// in the packs is seen without rebuilding this object, and a caller may replace them.
PackState::PackState(ScanCore &core)
    : _core(core)
{
    sources.maps = installedMaps;
    sources.clues = [](const QString &pack) { return GamePacks::instance().cluesOf(pack); };
    sources.disabledLanes = [](const QString &pack) { return GamePacks::instance().disabledLanesOf(pack); };
}

PackState::~PackState() = default;

// Identifies the kept frame by the address of its first plane, or of that plane's bytes when it
// has none. The address is compared and never read through. With nothing to go by the id is empty,
// and inferConfirm falls back on age.
std::optional<quintptr> PackState::keptFrameId() const
{
    const std::optional<ScanFrame> &frame = _core.kept.frame;
    if (!frame || frame->planes.empty())
        return std::nullopt;
    const ScanPlane &plane = frame->planes.front();
    if (plane.address)
        return plane.address;
    if (plane.bytes.isEmpty())
        return std::nullopt;
    return reinterpret_cast<quintptr>(plane.bytes.constData());
}

// Turns the frame's text into an attempt, applies the Chinese latch, updates the memories for the
// next frame, and then either resolves the plan or reports why there is none. The attempt stays in
// place for observePackFrame and planPrintedCode, which run on it later.
PackState::Answer PackState::resolveGame(const QString &ocrText, const QString &title)
{
    ScanCore &core = _core;
    const QString game = core.context.game;
    const GameProfile &profile = gameProfile(game);
    const PackMaps maps = sources.maps ? sources.maps() : PackMaps{};
    const std::optional<QString> recent = recentPackKeyFor(game);
    const std::optional<QString> jaPack = ownKeysPackOf(game, u"ja"_s);
    const PackClues jaClues = sources.clues ? sources.clues(jaPack.value_or(QString())) : PackClues();
    const Clock &clock = Clock::current();
    const qint64 now = clock.nowMs();
    const std::optional<quintptr> frame = keptFrameId();
    // Both the recent key and the waiting code are fetched before this read updates them;
    // otherwise a read could confirm itself.
    const std::optional<QString> prior = inferConfirm.priorFor(frame, now);
    const bool lean = (core.read.zoneRead || core.read.wholeCard) && leanOn(u"G1"_s);

    PackReadAttempt read = pack_read_policy::preparePackRead(profile, ocrText, maps, lean, jaClues, prior, recent);
    // A Chinese read renews the latch before the latch is applied, so the time and total compared
    // below are the newest ones.
    if (read.chinese) {
        _chineseSeenAt = now;
        _chineseTotal = pack_read_policy::printedPairTotal(read.matched.value_or(QString()));
    }
    std::optional<std::chrono::nanoseconds> seenAt;
    if (_chineseSeenAt)
        seenAt = std::chrono::milliseconds(*_chineseSeenAt);
    // The latch may turn the read into a refusal, so the stored attempt and the memories below are
    // taken from its result and not from the read before it.
    read = pack_read_policy::chineseLatch(read, std::chrono::milliseconds(now), seenAt, _chineseTotal);
    attempt = read;
    inferConfirm.after(read, frame, now);
    // A read without a plan leaves the earlier key in place, to run out by age.
    if (read.plan && !read.plan->key.isEmpty()) {
        _recentKey = read.plan->key;
        _recentKeyAt = now;
    }
    if (read.needsJpPack)
        core.nudgeJpPack(game);

    // No plan: the trace and the coach say why. Passcode keys can still give a question; for
    // passcode 89631139 in yugioh its id is pick:passcode:yugioh:89631139. If none of the keys
    // resolves, the matched text alone is returned.
    if (!read.plan) {
        core.context.trace = read.trace;
        if (!read.coachLine.isEmpty())
            core.rearmCoach(CoachArm::packMiss, read.coachLine);
        if (!read.passcodeKeys.isEmpty()) {
            if (const std::shared_ptr<const JsonMap> codes = mapOf(maps, game)) {
                const QString raw = read.matched.value_or(QString());
                if (std::optional<Answer> asked = askOverKeys(codes, read.passcodeKeys,
                                                              u"pick:passcode:%1:%2"_s.arg(game, raw), u"passcode"_s))
                    return *asked;
            }
        }
        return {std::nullopt, read.matched};
    }
    // A Japanese read of a game that keeps no own-keys pack for Japanese is read against the game's own pack.
    if (read.plan->read.jp() && !jaPack && !_ownPackLogged.contains(game)) {
        // Remembered per game, so the note is logged once and not on each frame.
        _ownPackLogged.insert(game);
        core.log(u"%1: no own-keys pack for ja — reading the Japanese print against the %1 pack"_s.arg(game));
    }
    Answer answer = resolvePackPlan(*read.plan, ocrText, title);
    // Set when the prefix rule rewrote the code. The mark is appended after the plan is resolved,
    // so it follows whatever trace the resolution left.
    if (const std::optional<QString> &from = read.plan->read.formatFrom()) {
        core.log(u"gundam code: %1 -> %2 (prefix rule)"_s.arg(*from, read.plan->key));
        core.context.trace += u" · lean G1"_s;
    }
    return answer;
}

// Resolves a plan that came from a read. The resolver gathers its findings while it works, so they
// are handed to the steps after resolve and not before.
PackState::Answer PackState::resolvePackPlan(const PackReadPlan &plan, const QString &ocrText, const QString &title)
{
    PackCandidateResolver resolver = packCandidateResolver(plan, ocrText, title);
    const PackCandidateResolver::Answer answer = resolver.resolve(plan, ocrText);
    _core.steps().applyPackResolution(resolver);
    return {answer.first, answer.second};
}

// Resolves a bare key as though it had been read in full, with the language taken from the current
// frame's text. Unlike resolvePackPlan it applies nothing: the resolver goes back to the caller,
// who needs its asks and decides whether to apply it.
std::pair<std::shared_ptr<PackCandidateResolver>, PackState::Answer> PackState::resolvePackKey(
    const std::shared_ptr<const JsonMap> &codes, const QString &key, const QString &repairNote)
{
    const QString &game = _core.context.game;
    GameRead::Fields fields;
    fields.complete = true;
    fields.printedLang = pack_read_policy::sharedLanguageOf(game, _core.context.ocrText);
    PackReadPlan plan{gameProfile(game), codes, GameRead(key, key, fields), key};
    plan.repairNote = repairNote;
    plan.packId = game;
    auto resolver = std::make_shared<PackCandidateResolver>(
        packCandidateResolver(plan, _core.context.ocrText, _core.read.plateText));
    const PackCandidateResolver::Answer answer = resolver->resolve(plan, _core.context.ocrText);
    return {resolver, Answer{answer.first, answer.second}};
}

// Collects what a resolver needs besides the plan: disabled lanes, the clues of the frame and of
// the pack, and for Pokemon the name index and the locked title.
PackCandidateResolver PackState::packCandidateResolver(const PackReadPlan &plan, const QString &ocrText,
                                                       const QString &title)
{
    const QString packId = plan.packId.isEmpty() ? plan.profile.id.toString() : plan.packId;
    const bool pokemon = packId == u"pokemon"_s;
    const PackMaps maps = sources.maps ? sources.maps() : PackMaps{};
    NameIndexes &names = _core.steps().names;
    // The index has to be built from the current card map before names.pokemon() is fetched
    // further down.
    if (pokemon)
        if (const std::shared_ptr<const JsonMap> cards = mapOf(maps, u"pokemon"_s))
            names.ensurePokemon(cards);
    const PackClues clues = sources.clues ? sources.clues(packId) : PackClues();
    QSet<QString> disabled = sources.disabledLanes ? sources.disabledLanes(packId) : QSet<QString>();
    HarvestExtras extras;
    extras.credit = creditOf(ocrText, &plan.read).value_or(QString());
    extras.badge = plan.read.rarity().value_or(QString());
    extras.title = title;
    if (pokemon && !title.isEmpty())
        extras.titleName = _core.read.titleName;
    ReadClues readClues = harvestReadClues(packId, ocrText, extras);
    std::shared_ptr<const PackNameIndex> nameIndex = pokemon ? names.pokemon() : nullptr;
    const QString held = pokemon ? heldPokemonTitle() : QString();
    // Japanese by the read's own verdict first, then the printed language, and English when
    // nothing was printed. The language picks the pack of shared rows; without one, rows stays
    // null.
    const QString lang = plan.read.jp() ? u"ja"_s : plan.read.printedLang().value_or(u"en"_s);
    std::shared_ptr<const JsonMap> rows;
    if (const std::optional<QString> rowPack = sharedRowPackOf(plan.profile.id.toString(), lang))
        rows = mapOf(maps, *rowPack);
    // The callback keeps a pointer to this object, so the resolver must not outlive it.
    return PackCandidateResolver(std::move(disabled), std::move(readClues), held, std::move(rows), std::move(nameIndex),
                                 clues, [this](int count) { return gameVersionsAsk(count); });
}

// Builds one question from the cards that several keys resolve to. Keys that resolve to nothing
// are passed over, each card id is listed once in the order found, and non-empty roots limit the
// list to those card families. Returns nothing when no candidate is left.
std::optional<PackState::Answer> PackState::askOverKeys(const std::shared_ptr<const JsonMap> &codes,
                                                        const QStringList &keys, const QString &askId,
                                                        const QString &matchedLabel, const QStringList &roots,
                                                        const QString &repairNote)
{
    std::vector<CardResult> candidates;
    QSet<QString> seen;
    for (const QString &key : keys) {
        auto [resolver, answer] = resolvePackKey(codes, key, repairNote);
        if (!answer.first)
            continue;
        _core.steps().applyPackResolution(*resolver);
        std::vector<CardResult> found;
        // A key with several printings answers with a question of its own. Its rows are taken
        // apart here, so the final question lists cards and not other questions.
        if (answer.first->id().startsWith(u"pick:"_s))
            found = resolver->asks.value(answer.first->id());
        else
            found.push_back(*answer.first);
        for (const CardResult &card : found) {
            if (!roots.isEmpty()) {
                // The first two parts of the id: ygo:89631139:lob has the root ygo:89631139.
                const QString root = card.id().section(u':', 0, 1);
                if (!roots.contains(root))
                    continue;
            }
            if (seen.contains(card.id()))
                continue;
            seen.insert(card.id());
            candidates.push_back(card);
        }
    }
    if (candidates.empty())
        return std::nullopt;
    // The question borrows the name, set and number of the first candidate. It is built before the
    // list is moved into the vote, because first refers into that list.
    const CardResult &first = candidates.front();
    CardResult question(first.name(), QString(), first.setName(), first.cn(), askId, QString(), matchedLabel,
                        std::nullopt, std::nullopt, CardResult::defaultFinishes(), u"en"_s, QString());
    _core.vote.setPickRows(askId, std::move(candidates));
    return Answer{question, std::nullopt};
}

// Looks for the artist credit in falling order of precision: the credit found by the read, the
// game's own reader if it has one, then the first text line that yields an artist.
std::optional<QString> PackState::creditOf(const QString &ocrText, const GameRead *read) const
{
    if (read && read->credit() && !read->credit()->isEmpty())
        return read->credit();
    const GameProfile &profile = gameProfile(_core.context.game);
    if (profile.creditReader) {
        const QString credit = profile.creditReader(ocrText);
        if (!credit.isEmpty())
            return credit;
    }
    const QStringList lines = ocrText.split(u'\n');
    for (const QString &line : lines) {
        const QString artist = _artistFrom(line);
        if (!artist.isEmpty())
            return artist;
    }
    return std::nullopt;
}

// Yu-Gi-Oh alone uses a recent key. Its age is checked on each ask, so a key that ran out is still
// stored but no longer offered.
std::optional<QString> PackState::recentPackKeyFor(const QString &game) const
{
    if (game != u"yugioh"_s || !_recentKey || !_recentKeyAt)
        return std::nullopt;
    if (Clock::current().nowMs() - *_recentKeyAt > kRecentKeyMs)
        return std::nullopt;
    return _recentKey;
}

// The title locked over several frames, or an empty string when none is locked or the game is
// another one.
QString PackState::heldPokemonTitle() const
{
    if (_core.context.game != u"pokemon"_s)
        return QString();
    return _core.solver.profile().locked(u"title"_s).value_or(QString());
}

QString PackState::gameVersionsAsk(int count) const { return askTells(AskCopy::gameVersions, count); }

// Drops what was gathered about the card in view. The recent key and the Chinese latch stay, since
// they run out by time.
void PackState::clearPartial()
{
    partial.reset();
    loneRead.reset();
    titleWait.reset();
}

// The inferred code goes too: it and the recent key are both fed into the next read and would
// bring the old card back.
void PackState::forgetRecentKey()
{
    _recentKey.reset();
    _recentKeyAt.reset();
    inferConfirm.clear();
}

// Drops the memories that could lead the next card's read. The last attempt is left in place until
// the next resolveGame replaces it.
void PackState::resetForCommit()
{
    clearPartial();
    forgetRecentKey();
    _chineseSeenAt.reset();
    _chineseTotal.reset();
}

// Feeds one frame into the profile. It first decides whether the frame can be relied on and
// whether the profile must start over, then gathers the clues and observes them together. An early
// return leaves the last clues empty.
void PackSolverAdapter::observe(const PackReadAttempt &attempt, const ReadClues &clues, const QString &packIdentity,
                                const GameProfile &profile, bool blank, const QString &titleName)
{
    const QString game = profile.id.toString();
    const ClueSpec *spec = clue_specs::specOf(game);
    const QStringList kinds = spec ? solver_game_policy::solverFieldKinds(*spec) : QStringList();
    _titleLane = kinds.contains(u"title"_s);
    const std::optional<PackReadPlan> &plan = attempt.plan;
    // With a plan, a fuzzy, ambiguous, Japanese or Portuguese read is unsure. Without one, text
    // that matched but gave no plan is unsure, while no match at all is not.
    const bool unsure = plan ? (plan->fuzzy || plan->codeAsk || plan->read.jp() || plan->read.pt())
                             : attempt.matched.has_value() && !attempt.matched->isEmpty();
    _skip = blank || unsure;
    if (blank || _lastPack != packIdentity || _solver.profile().isEmpty()) {
        _solver.reset();
        _lastPlan.reset();
    } else if (unsure) {
        if (_titleLane) {
            // In a game with a title lane an unsure code does not spoil the title and year already
            // seen, so these outlive the reset.
            _solver.resetKeeping({u"title"_s, u"year"_s});
        } else {
            _solver.resetKeeping({});
            _lastPlan.reset();
        }
    }
    _lastPack = packIdentity;
    _lastClues.clear();
    if (_skip) {
        // An unsure frame may still add its title, since the title does not depend on the doubtful
        // code.
        if (unsure && !blank && _titleLane && !titleName.isEmpty())
            _solver.observe(FrameClues{{u"title"_s, titleName}}, packIdentity);
        return;
    }
    if (!spec)
        return;
    FrameClues map;
    const QString anchor = plan && packKeyIsPkmLegacy(game, plan->key, plan->read.jp()) ? u"pair"_s : u"key"_s;
    if (plan)
        putClue(map, anchor, plan->key);
    if (kinds.contains(u"artist"_s) && !clues.credit.trimmed().isEmpty()) {
        std::optional<QString> head;
        // The part of the key before the first slash, so SVI/45 gives SVI.
        if (plan)
            head = plan->key.section(u'/', 0, 0);
        putClue(map, u"artist"_s, solver_game_policy::cleanCredit(game, clues.credit, head));
    }
    if (kinds.contains(u"year"_s) && !clues.year.isEmpty())
        putClue(map, u"year"_s, clues.year);
    if (kinds.contains(u"title"_s) && !titleName.isEmpty())
        putClue(map, u"title"_s, titleName);
    if (kinds.contains(u"passcode"_s)) {
        // Two passcodes in one frame cannot both be this card's: the profile starts over.
        if (clues.passcodes.size() > 1) {
            _solver.reset();
            _lastPlan.reset();
            _skip = true;
            return;
        }
        if (clues.passcodes.size() == 1)
            putClue(map, u"passcode"_s, *clues.passcodes.constBegin());
    }
    if (kinds.contains(u"badge"_s) && !clues.badge.isEmpty() && clues.badge != u"+?"_s)
        putClue(map, u"badge"_s, clues.badge);
    // A different key or pack than the last plan means another card, so the old clues go before
    // this frame's are added. A frame without a plan skips this check and keeps the last plan for
    // the next comparison.
    if (plan && _lastPlan && (_lastPlan->key != plan->key || _lastPlan->packId != plan->packId)) {
        _solver.reset();
        _lastPlan.reset();
    } else if (plan && !_lastPlan) {
        // The first plan since the last one was dropped: fields carried over a reset are let go
        // before the new key is observed.
        _solver.dropCarried();
    }
    _solver.observe(map, packIdentity, anchor, true);
    if (plan)
        _lastPlan = plan;
    _lastClues = map;
}

// Title and year are dropped on a card change. The key needs no such step, since observe starts
// over when it differs.
void PackSolverAdapter::newCard()
{
    if (_titleLane)
        _solver.dropKinds({u"title"_s, u"year"_s});
}

// Built on first use and then kept, because the adapter remembers the last plan and pack from
// frame to frame.
PackSolverAdapter &PackState::solverAdapter()
{
    if (!_adapter)
        _adapter = std::make_unique<PackSolverAdapter>(_core.solver);
    return *_adapter;
}

// Text with CJK characters counts as blank although something was read. With no text at all the
// edges decide: a picture with a strong share of 0.02 or more is not blank, so the profile
// survives a frame where the text was missed.
bool PackState::blankFrame() const
{
    const QString &text = _core.context.ocrText;
    if (hasCjk(text))
        return true;
    if (!text.trimmed().isEmpty())
        return false;
    const std::optional<EdgeGrid> &edges = _core.kept.edges;
    return !edges || edges->strongShare < 0.02;
}

// Notes the frame just read in the profile and, for Pokemon, on the partial board. It relies on
// the attempt and text that resolveGame used, so it has to run after it.
void PackState::observePackFrame()
{
    ScanCore &core = _core;
    const int changes = core.door().stare().changes();
    // The stare has counted a card change. The old card's title and partial state are dropped
    // before this frame is noted, so that its clues start the new card.
    if (changes != observedChanges) {
        observedChanges = changes;
        solverAdapter().newCard();
        clearPartial();
    }
    const PackReadAttempt last = attempt.value_or(PackReadAttempt{});
    const QString &game = core.context.game;
    const QString &text = core.context.ocrText;
    const GameRead *read = last.plan ? &last.plan->read : nullptr;
    HarvestExtras extras;
    extras.credit = creditOf(text, read).value_or(QString());
    extras.badge = read ? read->rarity().value_or(QString()) : QString();
    const ReadClues clues = harvestReadClues(game, text, extras);
    std::shared_ptr<const JsonMap> codes;
    if (last.plan)
        codes = last.plan->codes;
    else if (sources.maps)
        codes = sources.maps().value(game);
    // The map's address is part of the identity, so a pack loaded anew counts as another pack and
    // starts the profile over.
    const QString identity = game + u':' + QString::number(reinterpret_cast<quintptr>(codes.get()));
    solverAdapter().observe(last, clues, identity, gameProfile(game), blankFrame(), core.read.titleName);
    if (game == u"pokemon"_s && !hasCjk(text)) {
        PartialFrame frame;
        frame.at = std::chrono::duration_cast<std::chrono::microseconds>(Clock::current().monotonic()).count();
        frame.fragments = partial_key::partialFragments(last.matched.value_or(QString()));
        // Pieces of the matched text are all kept, while pieces from the whole text need at least
        // three digits: 045/198 has six and stays, a lone 45 has two and is dropped.
        for (const QString &piece : partial_key::partialFragments(text)) {
            int digits = 0;
            for (const QChar ch : piece)
                digits += ch.isDigit() ? 1 : 0;
            if (digits > 2)
                frame.fragments.append(piece);
        }
        frame.title = core.read.titleName;
        frame.year = clues.year;
        frame.serial = sceneNumber();
        partial.observe(frame);
    }
}

// The key of the last read's plan, or nothing when that read had no plan.
std::optional<QString> PackState::planPrintedCode() const
{
    if (!attempt || !attempt->plan)
        return std::nullopt;
    return attempt->plan->key;
}

}  // namespace tandrel
