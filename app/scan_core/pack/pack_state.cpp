// The pack read of one frame: the attempt, the latch and the memories it leaves, and the candidate
// resolution of its plan.
#include "app/scan_core/pack/pack_state.h"

#include "app/identify/clue/clue_verify_harvest.h"
#include "app/identify/clue/pack_name_index.h"
#include "app/identify/magic/magic_credits.h"
#include "app/identify/narrow/narrow_lean.h"
#include "app/identify/pack/locked_vouch.h"
#include "app/identify/pack/pack_resolver.h"
#include "app/identify/pack/title_lock_policy.h"
#include "app/identify/solver/partial_decide.h"
#include "app/identify/solver/solver_game_policy.h"
#include "app/identify/solver/tandrel_solver.h"
#include "app/model/card/card_languages.h"
#include "app/model/card/model.h"
#include "app/model/layouts/clue_specs.h"
#include "app/model/profiles/game_profiles.h"
#include "app/packs/install/game_packs.h"
#include "app/platform/core/clock.h"
#include "app/readers/gundam/gundam_name.h"
#include "app/readers/lines/read_evidence.h"
#include "app/recognition/core/ocr_text.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/magic/magic_frame.h"
#include "app/scan_core/read/band_reads.h"
#include "app/scan_core/worker/ask_copy.h"
#include "app/scan_core/worker/scan_core.h"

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

// Turns a frame's text into a pack answer and gathers evidence across frames for when one frame is
// not enough. resolveGame prepares the read, applies what earlier frames left behind, stores the
// result as `attempt` and resolves its plan. observePackFrame then feeds that stored attempt to
// the solver profile and the partial-key frames, and resolveAccumulatedPack weighs what has
// gathered against the frame's own answer, so the attempt has to be stored first. Answers that are
// questions carry a "pick:" id, and their rows must be registered with the vote under that id.
// InferConfirm, which comes first, lets a guessed key count once a second frame supports it.
std::optional<QString> InferConfirm::priorFor(const std::optional<quintptr> &frame, qint64 nowMs)
{
    if (!_value || !_at)
        return std::nullopt;
    const qint64 age = nowMs - *_at;
    // A guess past its window is forgotten here, so it cannot come back on a later call.
    if (age > kWindowMs) {
        clear();
        return std::nullopt;
    }
    // With both frames known, a frame may not confirm its own guess: the same id gives nothing, a
    // different id gives the earlier key.
    if (frame && _frame)
        return *frame == *_frame ? std::nullopt : _value;
    // If either frame is unknown, elapsed time takes the place of a second frame. A guess younger
    // than kUnknownFrameMs might come from the same picture.
    return age >= kUnknownFrameMs ? _value : std::nullopt;
}

// Stores this frame's guess for priorFor to offer to a later one. Call it after priorFor, since a
// new frame id overwrites the earlier guess and its time.
void InferConfirm::after(const PackReadAttempt &attempt, const std::optional<quintptr> &frame, qint64 nowMs)
{
    // Without a new guess there are two cases: a plan built on the inference has used it up, so it
    // is cleared, while a frame that simply read nothing leaves it standing.
    if (!attempt.inferredKey) {
        if (attempt.plan && attempt.plan->inferred)
            clear();
        return;
    }
    // The same guess on the same frame keeps its first time. This matters most when both ids are
    // unknown: restarting the time on each read would keep the age from reaching kUnknownFrameMs.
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

// Packs without a loaded map are left out, so a pack that is in the result has a usable map.
PackMaps installedMaps()
{
    PackMaps maps;
    GamePacks &packs = GamePacks::instance();
    for (auto it = packs.packs.constBegin(); it != packs.packs.constEnd(); ++it)
        if (std::shared_ptr<const JsonMap> map = packs.cardMapOf(it.key()))
            maps.insert(it.key(), std::move(map));
    return maps;
}

// Gives a null pointer for an id that is not in the maps; callers test for that before they use
// the map.
std::shared_ptr<const JsonMap> mapOf(const PackMaps &maps, const QString &id)
{
    return maps.value(id);
}

// The "pick:" prefix is the sole mark of a question. An id built for a question must start with
// it, or the question would pass for a card.
bool isAsk(const CardResult &card)
{
    return card.id().startsWith(u"pick:"_s);
}

QString label(const CardResult &card)
{
    return card.name() + u" ["_s + card.set() + u" #"_s + card.cn() + u']';
}

double yearSlackOf(const QString &game)
{
    const ClueSpec *spec = clue_specs::specOf(game);
    return spec ? spec->yearSlack() : 1.0;
}

// Keeps "year unknown" apart from a number, so the vouch below can treat a set without a year on
// its own terms.
std::optional<int> setYearOf(const PackClues &clues, const QString &setName)
{
    const int *year = clues.years().find(setName);
    return year ? std::optional<int>(*year) : std::nullopt;
}

// The read with another key, read short of its full width and with the given rarity.
GameRead assembledRead(const GameRead &read, const QString &key, const std::optional<QString> &rarity)
{
    GameRead::Fields fields;
    fields.complete = false;
    fields.rarity = rarity;
    fields.jp = read.jp();
    fields.pt = read.pt();
    fields.ptMaybe = read.ptMaybe();
    fields.printedLang = read.printedLang();
    fields.healed = read.healed();
    fields.askOnly = read.askOnly();
    fields.printMark = read.printMark();
    fields.credit = read.credit();
    fields.starred = read.starred();
    fields.formatFrom = read.formatFrom();
    return GameRead(key, read.matched(), fields);
}

// Time for the partial-key frames, in microseconds from the monotonic clock, so changes of the
// wall clock do not shift their ages. It must not be mixed with the millisecond nowMs used
// elsewhere here.
qint64 monotonicMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::current().monotonic()).count();
}

}  // namespace

// The sources are hooks that can be replaced or left empty, which is why the methods below test
// them before a call. The defaults ask the installed packs at each call, so a pack installed later
// is picked up.
PackState::PackState(ScanCore &core)
    : _core(core)
{
    sources.maps = installedMaps;
    sources.clues = [](const QString &pack) { return GamePacks::instance().cluesOf(pack); };
    sources.disabledLanes = [](const QString &pack) { return GamePacks::instance().disabledLanesOf(pack); };
}

PackState::~PackState() = default;

// Identifies the kept picture by the address of its first plane, or of that plane's bytes when no
// address was given. The number is compared and not followed. No frame, no planes or empty bytes
// give none, and InferConfirm then goes by time.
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

// Order matters here: the raw read goes through the Chinese latch and then the Japanese hold
// before it is stored, because the solver and the partial-key steps work from the stored attempt.
// `title` is passed on to the candidate resolver.
PackState::Answer PackState::resolveGame(const QString &ocrText, const QString &title)
{
    ScanCore &core = _core;
    const QString game = core.context.game;
    const GameProfile &profile = gameProfile(game);
    const PackMaps maps = sources.maps ? sources.maps() : PackMaps {};
    const std::optional<QString> recent = recentPackKeyFor(game);
    const std::optional<QString> jaPack = ownKeysPackOf(game, u"ja"_s);
    const PackClues jaClues = sources.clues ? sources.clues(jaPack.value_or(QString())) : PackClues();
    const Clock &clock = Clock::current();
    const qint64 now = clock.nowMs();
    const std::optional<quintptr> frame = keptFrameId();
    // Taken before this frame's own guess is stored further down, so that it can only be an
    // earlier one.
    const std::optional<QString> prior = inferConfirm.priorFor(frame, now);
    // The lean applies to text from a zone or whole-card read, and only while G1 is switched on.
    const bool lean = (core.read.zoneRead || core.read.wholeCard) && leanOn(u"G1"_s);

    PackReadAttempt read = pack_read_policy::preparePackRead(profile, ocrText, maps, lean, jaClues, prior, recent);
    // A Chinese sighting is remembered with its time and the printed total, so the latch below can
    // still apply to later frames that miss the Chinese text.
    if (read.chinese) {
        _chineseSeenAt = now;
        _chineseTotal = pack_read_policy::printedPairTotal(read.matched.value_or(QString()));
    }
    std::optional<std::chrono::nanoseconds> seenAt;
    if (_chineseSeenAt)
        seenAt = std::chrono::milliseconds(*_chineseSeenAt);
    // Works from the remembered sighting, which may be this frame's own. Without one `seenAt` is
    // empty.
    read = pack_read_policy::chineseLatch(read, std::chrono::milliseconds(now), seenAt, _chineseTotal);
    // Kana beside the code keep the key held while the same card stays in view, so a later frame that
    // misses the Japanese text does not file it as English; a stray Han glyph holds its own frame only.
    const int changes = core.door().stare().changes();
    // Another card moved in, or another code read: the hold is over.
    if (_japaneseHold && (_japaneseHoldChanges != changes || (read.plan && read.plan->key != _japaneseHold->key)))
        _japaneseHold.reset();
    const QString &stray = core.read.strayCjk;
    // Judged against the hold left by earlier frames, so it must run before the branch below
    // stores a new one.
    const PackReadAttempt held = pack_read_policy::sharedRowJapaneseHold(read, game, stray, _japaneseHold);
    // A plan that went in and did not come out was held back. It becomes a lasting hold only if
    // the stray text has kana, since a lone Han glyph speaks for its own frame only.
    if (read.plan && !held.plan && ocr_text::kanaCount(stray) > 0) {
        _japaneseHold = pack_read_policy::JapaneseSighting {
            read.plan->key, pack_read_policy::japaneseRunOf(stray).value_or(QString())};
        // The view's change count is stored with the hold; once the count differs, the hold
        // belongs to a card that has gone.
        _japaneseHoldChanges = changes;
    } else if (read.plan && held.plan && held.plan->read.printedLang() != read.plan->read.printedLang()) {
        core.log(u"Japanese text beside "_s + read.plan->key + u" again ["_s + _japaneseHold->run
            + u"]: the Japanese print"_s);
    }
    read = held;
    // From here on `attempt` is the read after both corrections, which is what observePackFrame
    // and resolveAccumulatedPack use.
    attempt = read;
    inferConfirm.after(read, frame, now);
    // Remembers the last key for recentPackKeyFor. A plan with an empty key does not overwrite it.
    if (read.plan && !read.plan->key.isEmpty()) {
        _recentKey = read.plan->key;
        _recentKeyAt = now;
    }
    if (read.needsJpPack)
        core.nudgeJpPack(game);

    // Nothing to resolve: leave the trace and the coach line. One printed passcode may still
    // belong to several keys, and then the cards behind those keys become a question.
    if (!read.plan) {
        core.context.trace = read.trace;
        if (!read.coachLine.isEmpty())
            core.rearmCoach(CoachArm::packMiss, read.coachLine);
        if (!read.passcodeKeys.isEmpty()) {
            if (const std::shared_ptr<const JsonMap> codes = mapOf(maps, game)) {
                const QString raw = read.matched.value_or(QString());
                if (std::optional<Answer> asked
                    = askOverKeys(codes, read.passcodeKeys, u"pick:passcode:%1:%2"_s.arg(game, raw), u"passcode"_s))
                    return *asked;
            }
        }
        // No card, but the matched text is still handed back to the caller.
        return {std::nullopt, read.matched};
    }
    // A Japanese read of a game that keeps no own-keys pack for Japanese is read against the game's own pack.
    if (read.plan->read.jp() && !jaPack && !_ownPackLogged.contains(game)) {
        // Marked before logging, so the line appears once per game and not on every frame.
        _ownPackLogged.insert(game);
        core.log(u"%1: no own-keys pack for ja — reading the Japanese print against the %1 pack"_s.arg(game));
    }
    Answer answer = resolvePackPlan(*read.plan, ocrText, title);
    // Handled after the plan is resolved, so that the mark is added behind the trace the
    // resolution left.
    if (const std::optional<QString> &from = read.plan->read.formatFrom()) {
        core.log(u"gundam code: %1 -> %2 (prefix rule)"_s.arg(*from, read.plan->key));
        core.context.trace += u" · lean G1"_s;
    }
    return answer;
}

// Resolves a plan and passes the resolver's results on to the engine. This second step is what
// makes the rows of a question known outside the resolver.
PackState::Answer PackState::resolvePackPlan(const PackReadPlan &plan, const QString &ocrText, const QString &title)
{
    PackCandidateResolver resolver = packCandidateResolver(plan, ocrText, title);
    const PackCandidateResolver::Answer answer = resolver.resolve(plan, ocrText);
    _core.steps().applyPackResolution(resolver);
    return {answer.first, answer.second};
}

// Resolves a bare key against `codes` as a complete read, but applies nothing. The resolver comes
// back with the answer, so callers can still filter its rows or refuse it before they call
// applyPackResolution.
std::pair<std::shared_ptr<PackCandidateResolver>, PackState::Answer> PackState::resolvePackKey(
    const std::shared_ptr<const JsonMap> &codes, const QString &key, const QString &repairNote)
{
    const QString &game = _core.context.game;
    GameRead::Fields fields;
    fields.complete = true;
    // The language comes from the frame's text, as a bare key says nothing about it.
    fields.printedLang = pack_read_policy::sharedLanguageOf(game, _core.context.ocrText);
    PackReadPlan plan {gameProfile(game), codes, GameRead(key, key, fields), key};
    plan.repairNote = repairNote;
    plan.packId = game;
    auto resolver = std::make_shared<PackCandidateResolver>(
        packCandidateResolver(plan, _core.context.ocrText, _core.read.plateText));
    const PackCandidateResolver::Answer answer = resolver->resolve(plan, _core.context.ocrText);
    return {resolver, Answer {answer.first, answer.second}};
}

// Gathers everything the resolver needs besides the key: clues from the text, switched-off lanes,
// rows of a shared language pack and, for Pokemon, the name index with the held title. The
// resolver keeps a callback to this object, so it must not outlive it.
PackCandidateResolver PackState::packCandidateResolver(
    const PackReadPlan &plan, const QString &ocrText, const QString &title)
{
    // A plan without a pack id is read against the pack of its own game.
    const QString packId = plan.packId.isEmpty() ? plan.profile.id.toString() : plan.packId;
    const bool pokemon = packId == u"pokemon"_s;
    const PackMaps maps = sources.maps ? sources.maps() : PackMaps {};
    // The index has to be brought up to date from the current map before names.pokemon() is
    // fetched below.
    NameIndexes &names = _core.steps().names;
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
    // Japanese wins over the printed language, and a read that names neither counts as English.
    const QString lang = plan.read.jp() ? u"ja"_s : plan.read.printedLang().value_or(u"en"_s);
    std::shared_ptr<const JsonMap> rows;
    // Where the language has a shared row pack its rows are passed along; otherwise, or if that
    // pack is not installed, `rows` stays null.
    if (const std::optional<QString> rowPack = sharedRowPackOf(plan.profile.id.toString(), lang))
        rows = mapOf(maps, *rowPack);
    return PackCandidateResolver(std::move(disabled), std::move(readClues), held, std::move(rows), std::move(nameIndex),
        clues, [this](int count) { return gameVersionsAsk(count); });
}

// Builds one question from several keys: resolve each, spread out the ones that are questions
// themselves, filter by root, drop repeats, and register the rows under `askId`. Gives none if no
// row is left, so the caller can go on to its next step.
std::optional<PackState::Answer> PackState::askOverKeys(const std::shared_ptr<const JsonMap> &codes,
    const QStringList &keys, const QString &askId, const QString &matchedLabel, const QStringList &roots,
    const QString &repairNote)
{
    std::vector<CardResult> candidates;
    QSet<QString> seen;
    for (const QString &key : keys) {
        auto [resolver, answer] = resolvePackKey(codes, key, repairNote);
        if (!answer.first)
            continue;
        // Applied for each key that resolves, before the joint question is built; the rows of the
        // joint question are set separately at the end.
        _core.steps().applyPackResolution(*resolver);
        std::vector<CardResult> found;
        // A key that ends in its own question adds the rows of that question, so the user picks
        // among cards and does not land on a second question.
        if (answer.first->id().startsWith(u"pick:"_s))
            found = resolver->asks.value(answer.first->id());
        else
            found.push_back(*answer.first);
        for (const CardResult &card : found) {
            if (!roots.isEmpty()) {
                // The root is the first two parts of the id: "gd:gd01-001:a" gives "gd:gd01-001".
                // An empty `roots` lets every card through.
                const QString root = card.id().section(u':', 0, 1);
                if (!roots.contains(root))
                    continue;
            }
            // Two keys may lead to the same card; the first one keeps its place in the order.
            if (seen.contains(card.id()))
                continue;
            seen.insert(card.id());
            candidates.push_back(card);
        }
    }
    if (candidates.empty())
        return std::nullopt;
    const CardResult &first = candidates.front();
    // Must be built before `candidates` is moved away below, since `first` refers into it. The
    // question borrows the first card's name, set name and number, but has its own id and no
    // price.
    CardResult question(first.name(), QString(), first.setName(), first.cn(), askId, QString(), matchedLabel,
        std::nullopt, std::nullopt, CardResult::defaultFinishes(), u"en"_s, QString());
    _core.vote.setPickRows(askId, std::move(candidates));
    return Answer {question, std::nullopt};
}

// Looks for the artist in three places and stops at the first that is not empty: the credit
// already on the read, the game's own credit reader, and then the text line by line.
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
        // The first line that yields a name wins, so the order of the lines decides when several
        // would do.
        if (!artist.isEmpty())
            return artist;
    }
    return std::nullopt;
}

// Gives the last key for Yu-Gi-Oh alone, and for no longer than kRecentKeyMs after it was read. An
// expired key is skipped and not erased.
std::optional<QString> PackState::recentPackKeyFor(const QString &game) const
{
    if (game != u"yugioh"_s || !_recentKey || !_recentKeyAt)
        return std::nullopt;
    if (Clock::current().nowMs() - *_recentKeyAt > kRecentKeyMs)
        return std::nullopt;
    return _recentKey;
}

// The title the solver profile has locked, or an empty string. The game check keeps a title locked
// for another game out of the Pokemon resolver.
QString PackState::heldPokemonTitle() const
{
    if (_core.context.game != u"pokemon"_s)
        return QString();
    return _core.solver.profile().locked(u"title"_s).value_or(QString());
}

QString PackState::gameVersionsAsk(int count) const
{
    return askTells(AskCopy::gameVersions, count);
}

// Drops what belongs to the card in view: the Japanese hold, the partial frames, the single read
// waiting for a second look and the title wait. Runs on a change of card and on a commit.
void PackState::clearPartial()
{
    _japaneseHold.reset();
    partial.reset();
    loneRead.reset();
    titleWait.reset();
}

// The pending guess goes together with the recent key, because both could lend a key to a frame
// that did not read one.
void PackState::forgetRecentKey()
{
    _recentKey.reset();
    _recentKeyAt.reset();
    inferConfirm.clear();
}

// Clears the memories that reach across frames, including the Chinese sighting, which clearPartial
// leaves alone. The stored `attempt` and the solver profile are not touched here.
void PackState::resetForCommit()
{
    clearPartial();
    forgetRecentKey();
    _chineseSeenAt.reset();
    _chineseTotal.reset();
}

// Feeds one frame to the solver profile after deciding how much of the old profile may stay. Blank
// frames, another pack and an empty profile start over; an unsure read keeps at most title and
// year; a sure read under another key starts over too. What it leaves in _skip, _lastPlan and
// _lastClues decides whether assemble may answer.
void PackSolverAdapter::observe(const PackReadAttempt &attempt, const ReadClues &clues, const QString &packIdentity,
    const GameProfile &profile, bool blank, const QString &titleName)
{
    const QString game = profile.id.toString();
    const ClueSpec *spec = clue_specs::specOf(game);
    const QStringList kinds = spec ? solver_game_policy::solverFieldKinds(*spec) : QStringList();
    _titleLane = kinds.contains(u"title"_s);
    const std::optional<PackReadPlan> &plan = attempt.plan;
    // With a plan, unsure means a fuzzy key, a code question, or a Japanese or Portuguese print.
    // Without one, it means that some text matched but led to no plan; a frame with no match at
    // all is not unsure.
    const bool unsure = plan ? (plan->fuzzy || plan->codeAsk || plan->read.jp() || plan->read.pt())
                             : attempt.matched.has_value() && !attempt.matched->isEmpty();
    _skip = blank || unsure;
    // An empty profile is reset as well, so that no last plan survives without fields to go with
    // it.
    if (blank || _lastPack != packIdentity || _solver.profile().isEmpty()) {
        _solver.reset();
        _lastPlan.reset();
    } else if (unsure) {
        // In games with a title field, title and year outlive an unsure read, and so does the last
        // plan. The next sure read is then compared with that plan and resets the profile if the
        // key differs.
        if (_titleLane) {
            _solver.resetKeeping({u"title"_s, u"year"_s});
        } else {
            _solver.resetKeeping({});
            _lastPlan.reset();
        }
    }
    _lastPack = packIdentity;
    // Emptied even for a skipped frame, so assemble cannot weigh clues from an older frame.
    _lastClues.clear();
    if (_skip) {
        // The name can be good where the code was not, so an unsure frame may still add its title.
        if (unsure && !blank && _titleLane && !titleName.isEmpty())
            _solver.observe(FrameClues {{u"title"_s, titleName}}, packIdentity);
        return;
    }
    if (!spec)
        return;
    FrameClues map;
    // The key is filed under "pair" for older Pokemon keys and under "key" otherwise. The same
    // name is passed to the solver below as the anchor of the frame.
    const QString anchor = plan && packKeyIsPkmLegacy(game, plan->key, plan->read.jp()) ? u"pair"_s : u"key"_s;
    if (plan)
        putClue(map, anchor, plan->key);
    if (kinds.contains(u"artist"_s) && !clues.credit.trimmed().isEmpty()) {
        // The part of the key before the slash: "025/165" gives "025". It goes to cleanCredit
        // along with the credit; a frame without a plan has none to give.
        std::optional<QString> head;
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
        // Exactly one passcode is left possible here; with none the field is simply not filled.
        if (clues.passcodes.size() == 1)
            putClue(map, u"passcode"_s, *clues.passcodes.constBegin());
    }
    // A badge read as "+?" is left out, so an unclear mark cannot vote against a clear one.
    if (kinds.contains(u"badge"_s) && !clues.badge.isEmpty() && clues.badge != u"+?"_s)
        putClue(map, u"badge"_s, clues.badge);
    // Another key or pack means another card, so the profile is emptied before this frame goes in;
    // otherwise fields of two cards would mix.
    if (plan && _lastPlan && (_lastPlan->key != plan->key || _lastPlan->packId != plan->packId)) {
        _solver.reset();
        _lastPlan.reset();
    } else if (plan && !_lastPlan) {
        // The first sure plan after a reset: fields carried over are dropped before it is
        // observed.
        _solver.dropCarried();
    }
    _solver.observe(map, packIdentity, anchor, true);
    // A frame without a plan keeps the last one, so a passcode or a credit read later can still
    // add to the same card.
    if (plan)
        _lastPlan = plan;
    // The clues of this frame alone, which assemble checks against the whole profile.
    _lastClues = map;
}

// The view changed to another card. Title and year go at once because they can survive an unsure
// read; a changed key is dealt with by the next observe. Where the game has no title field nothing
// is dropped here.
void PackSolverAdapter::newCard()
{
    if (_titleLane)
        _solver.dropKinds({u"title"_s, u"year"_s});
}

// Builds a plan from the profile if the frames agree on the key of the last plan and the latest
// frame backs it. Gives none after a skipped frame, without a last plan, or when a clue disagrees.
std::optional<PackAssembly> PackSolverAdapter::assemble(const ClueSpec &spec) const
{
    if (_skip || !_lastPlan)
        return std::nullopt;
    const PackReadPlan &last = *_lastPlan;
    if (last.fuzzy || last.codeAsk || last.read.jp() || last.read.pt())
        return std::nullopt;
    std::optional<AssembledRead> assembled = _solver.assemble(spec);
    // The solver's key must be the one last read, as the plan below takes its codes and its read
    // from that plan.
    if (!assembled || assembled->value != last.key)
        return std::nullopt;
    FrameClues fields {{assembled->kind, assembled->value}};
    for (const auto &[kind, value] : assembled->linked)
        putClue(fields, kind, value);
    // Fields the solver set aside are put back in for the comparison below and for the clues
    // handed to the resolver.
    for (const auto &[kind, value] : assembled->dropped)
        putClue(fields, kind, value);

    // The last frame must have read this card, and nothing it read may say otherwise.
    const std::optional<QString> passcode = clueValue(fields, u"passcode"_s);
    const bool keyRead = clueValue(_lastClues, assembled->kind) == last.key;
    // For Yu-Gi-Oh the passcode can stand in for the key, so a frame that read only the passcode
    // may still support the card.
    const bool passcodeRead = spec.game == u"yugioh"_s && passcode && clueValue(_lastClues, u"passcode"_s) == passcode;
    if (!keyRead && !passcodeRead)
        return std::nullopt;
    // Any difference refuses, and so does a clue of a kind the profile does not hold, since a
    // missing value is not equal to the one read.
    for (const auto &[kind, value] : _lastClues)
        if (clueValue(fields, kind) != value)
            return std::nullopt;

    const std::optional<QString> badge = clueValue(fields, u"badge"_s);
    PackReadPlan plan {last.profile, last.codes, assembledRead(last.read, last.key, badge), last.key};
    plan.repairNote = last.repairNote;
    plan.packId = last.packId;
    // The clues are filled from the profile and not from the last frame, so a credit or year read
    // earlier still counts.
    ReadClues clues;
    clues.credit = clueValue(fields, u"artist"_s).value_or(QString());
    clues.year = clueValue(fields, u"year"_s).value_or(QString());
    if (passcode)
        clues.passcodes = {*passcode};
    clues.badge = badge.value_or(QString());
    clues.title = clueValue(fields, u"title"_s).value_or(QString());
    return PackAssembly {std::move(plan), std::move(*assembled), std::move(clues)};
}

// Made on first use and kept afterwards. It works on the engine's own solver, so lockedTitle and
// lockedYear see what it observed.
PackSolverAdapter &PackState::solverAdapter()
{
    if (!_adapter)
        _adapter = std::make_unique<PackSolverAdapter>(_core.solver);
    return *_adapter;
}

// Tells whether the frame should clear the profile. CJK text counts as blank although something
// was read, and other text does not. With no text the edges decide: a share of 0.019 or no edge
// grid is blank, 0.05 is a card that was not read, and the profile stays.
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

// Takes the frame's stored attempt into the evidence kept across frames. The change of card is
// handled first, so that this frame's title and fragments go into memories already cleared of the
// card before.
void PackState::observePackFrame()
{
    ScanCore &core = _core;
    const int changes = core.door().stare().changes();
    if (changes != observedChanges) {
        observedChanges = changes;
        solverAdapter().newCard();
        clearPartial();
    }
    // An engine that has not resolved anything yet counts as an empty attempt.
    const PackReadAttempt last = attempt.value_or(PackReadAttempt {});
    const QString &game = core.context.game;
    const QString &text = core.context.ocrText;
    const GameRead *read = last.plan ? &last.plan->read : nullptr;
    HarvestExtras extras;
    extras.credit = creditOf(text, read).value_or(QString());
    // The badge comes from the read's rarity, so a frame without a plan has none.
    extras.badge = read ? read->rarity().value_or(QString()) : QString();
    const ReadClues clues = harvestReadClues(game, text, extras);
    std::shared_ptr<const JsonMap> codes;
    if (last.plan)
        codes = last.plan->codes;
    else if (sources.maps)
        codes = sources.maps().value(game);
    // The address of the card map is part of the identity. A reloaded pack has a new map, so the
    // profile built on the old one is reset in observe.
    const QString identity = game + u':' + QString::number(reinterpret_cast<quintptr>(codes.get()));
    solverAdapter().observe(last, clues, identity, gameProfile(game), blankFrame(), core.read.titleName);
    // Partial keys are gathered for Pokemon alone, and frames with CJK text are kept out.
    if (game == u"pokemon"_s && !hasCjk(text)) {
        PartialFrame frame;
        frame.at = monotonicMicros();
        frame.fragments = partial_key::partialFragments(last.matched.value_or(QString()));
        // Pieces of the whole text are less certain than those of the matched key, so they need
        // more than two digits: one with 2 digits is dropped, one with 3 is kept.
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
    core.magicFrame().lookVote.reset();
}

// The solver's title comes first; the one from the partial frames fills in when the solver has
// none. lockedYear follows the same order.
std::optional<QString> PackState::lockedTitle() const
{
    if (std::optional<QString> title = _core.solver.profile().locked(u"title"_s))
        return title;
    return partial.lockedTitle();
}

std::optional<QString> PackState::lockedYear() const
{
    if (std::optional<QString> year = _core.solver.profile().locked(u"year"_s))
        return year;
    return partial.lockedYear();
}

// Looks for a better answer than `first` in what the frames have gathered. It tries the late
// second look, then the solver profile, and the partial key when there is no profile answer to
// try. An empty result means that the frame's own answer stands.
std::optional<PackState::Answer> PackState::resolveAccumulatedPack(const Answer &first)
{
    ScanCore &core = _core;
    const QString &game = core.context.game;
    const bool askOnly = attempt && attempt->plan && attempt->plan->codeAsk;
    const std::optional<QString> firstId = first.first ? std::optional<QString>(first.first->id()) : std::nullopt;
    // True when the frame's own answer is a question that should give way to a locked title. Both
    // fallbacks otherwise stay out once the frame has an answer.
    const bool yields = title_lock_policy::askYieldsToLockedTitle(firstId, lockedTitle(), askOnly);

    if (std::optional<Answer> late = lateSecondLook(first, yields))
        return late;
    const ClueSpec *spec = clue_specs::specOf(game);
    const std::optional<PackAssembly> assembly = spec ? solverAdapter().assemble(*spec) : std::nullopt;
    if (!assembly)
        return partialKeyRead(first, yields);

    // Resolved with the clues and the commit permission of the assembly, so a profile that may not
    // commit can still lead to a question.
    PackCandidateResolver resolver = packCandidateResolver(assembly->plan, core.context.ocrText, core.read.plateText);
    const PackCandidateResolver::Answer resolved
        = resolver.resolve(assembly->plan, core.context.ocrText, assembly->clues, assembly->assembled.mayCommit);
    if (!resolved.first)
        return std::nullopt;
    CardResult answer = *resolved.first;
    // The frame's own card stands against a question of the profile, and against another card.
    if (isAsk(answer) && first.first && !isAsk(*first.first))
        return std::nullopt;
    // Compares the profile's card with the one the frame read; a refusal is logged and leaves the
    // frame's answer in place.
    if (first.first) {
        if (const std::optional<QString> refusal
            = read_evidence::chipHoldRefusal(assembly->plan.key, first.first->id(), label(*first.first), answer.id())) {
            core.log(*refusal);
            return std::nullopt;
        }
    }

    // A Gundam name plate may cut the profile's question down to the codes it names.
    std::optional<GundamNameRead> plate;
    // This frame's plate comes first, and a plate kept from an earlier frame is used when it has
    // none.
    if (game == u"gundam"_s) {
        plate = core.read.gundamName;
        if (!plate)
            plate = core.bands().keptGundamPlate();
    }
    if (plate) {
        // A plain card is treated as a list of one, so the same plate check covers cards and
        // questions.
        const std::vector<CardResult> candidates
            = isAsk(answer) ? resolver.asks.value(answer.id()) : std::vector<CardResult> {answer};
        // Kept in the order of `candidates`, because the plan answers with positions in this list.
        QStringList matched;
        for (const CardResult &candidate : candidates)
            matched.append(candidate.matched());
        const GundamAskPlan cut = gundam_name::planGundamAsk(matched, *plate);
        const QString name = plate->name.value_or(QString());
        // The plate names none of the codes, so the profile is probably about another card. Unlike
        // filterGundamAsk, no name pass is started here.
        if (cut.action == GundamAskAction::nameLane) {
            core.log(
                u"gundam name plate \"%1\" names none of the codes the profile's answer %2 offers (%3) — the frame's own answer stands"_s
                    .arg(name, answer.id(), cut.askCodes.join(u", "_s)));
            return std::nullopt;
        }
        if (cut.action == GundamAskAction::cut) {
            std::vector<CardResult> kept;
            QSet<QString> keptIds;
            for (const qsizetype index : cut.choiceIndices) {
                // Positions outside the list are skipped before they are used as an index.
                if (index < 0 || size_t(index) >= candidates.size())
                    continue;
                kept.push_back(candidates[size_t(index)]);
                keptIds.insert(kept.back().id());
            }
            // If no row is left, the answer and its rows stay as they were.
            if (!kept.empty()) {
                const CardResult &head = kept.front();
                const QString id = answer.id();
                // The question is written anew around the first row kept, but under its old id, so
                // that the rows and the as-read marks stored by that id still belong to it.
                answer = CardResult(head.name(), head.set(), head.setName(), head.cn(), id,
                    gameVersionsAsk(int(kept.size())), head.matched(), head.img(), std::nullopt, {u"nonfoil"_s},
                    u"en"_s, QString());
                resolver.asks.insert(id, std::move(kept));
                // The marks are cut to the rows that are left, or they would point to choices no
                // longer on offer.
                if (auto asRead = resolver.asReadIds.find(id); asRead != resolver.asReadIds.end())
                    asRead->intersect(keptIds);
                core.log(u"gundam name plate \"%1\" cuts the profile's ask %2 from %3 to %4 code(s)"_s.arg(
                    name, id, QString::number(cut.askCodes.size()), QString::number(cut.keptCodes.size())));
            }
        }
    }

    // Reached after the refusals above, so an answer that was turned down has not been applied to
    // the engine. The trace is extended afterwards for the same reason as in resolveGame.
    core.steps().applyPackResolution(resolver);
    core.context.trace += u" · profile "_s + assembly->assembled.text();
    core.log(u"profile: %1 %2 → %3"_s.arg(game, core.solver.profile().describe(), answer.matched()));
    // Hands back the matched text, or the whole text of the frame if nothing matched.
    const QString raw = attempt && attempt->matched ? *attempt->matched : core.context.ocrText;
    return Answer {answer, raw};
}

// Settles a card that was read once and then waited for support. If the locked title and year
// agree with it, it is added as a vote or offered for one tap. It stays out while the frame has an
// answer of its own that does not yield.
std::optional<PackState::Answer> PackState::lateSecondLook(const Answer &first, bool yields)
{
    if (!loneRead || (first.first && !yields))
        return std::nullopt;
    ScanCore &core = _core;
    const qint64 now = Clock::current().nowMs();
    const qint64 window = core.vote.voteWindow();
    const CardResult lone = loneRead->second;
    // A rival read since, or the window gone by: the one read is no second look's any more.
    bool rival = false;
    // A vote for another card counts as a rival only while it is inside the vote window.
    for (const BallotVote &ballot : core.vote.ballots())
        rival = rival || (ballot.cardId != lone.id() && now - ballot.atMs <= window);
    // A read exactly as old as the window is still good; one millisecond more, or a rival, and it
    // is dropped for good.
    if (now - loneRead->first > window || rival) {
        loneRead.reset();
        return std::nullopt;
    }
    const QString &game = core.context.game;
    const PackClues clues = sources.clues ? sources.clues(game) : PackClues();
    const std::optional<int> setYear = setYearOf(clues, lone.setName());
    const double slack = yearSlackOf(game);
    // Without agreement the single read is left waiting, since a title may still lock before the
    // window ends.
    if (locked_vouch::lockedFieldsVouch(
            lone.name(), lone.setName(), setYear, lockedTitle(), lockedYear(), clues.earliestYear(), slack)
        != LockedVouch::agrees)
        return std::nullopt;
    // Spent from here on, whichever way the decision below goes, so one read cannot be answered
    // twice.
    loneRead.reset();

    const CardProfile &profile = core.solver.profile();
    // Agreement alone is not enough to add the card: the frame's own answer and how fresh the
    // locks are also count. If this says no, the card becomes a question with a single row.
    const bool commits = title_lock_policy::lateSecondLookCommits(VouchCandidate {lone.name(), setYear, lone.setName()},
        first.first.has_value(), profile.lockedFresh(), profile.locked(u"title"_s), profile.locked(u"year"_s),
        clues.earliestYear(), slack);
    const QString head = u"late second look: the name locked after the one read of "_s + label(lone);
    if (commits) {
        core.context.trace = head + u" -- the name is the second look, added"_s;
        core.log(core.context.trace);
        return Answer {lone, std::nullopt};
    }
    const QString id = u"pick:confirm:"_s + lone.id();
    core.vote.setPickRows(id, {lone});
    core.context.trace = head + u" -- one tap to confirm"_s;
    core.log(core.context.trace);
    CardResult question(lone.name(), lone.set(), lone.setName(), lone.cn(), id, QString(), lone.matched(), std::nullopt,
        std::nullopt, {u"nonfoil"_s}, u"en"_s, QString());
    return Answer {question, std::nullopt};
}

// Finds a Pokemon card from pieces of its number gathered over several frames, within the cards
// that carry the locked title. The verdict pins one card, asks to confirm one, offers several or
// gives nothing. The gathered frames are cleared once an answer goes out and otherwise go on
// growing.
std::optional<PackState::Answer> PackState::partialKeyRead(const Answer &first, bool yields)
{
    ScanCore &core = _core;
    if (core.context.game != u"pokemon"_s || (first.first && !yields))
        return std::nullopt;
    // Takes the title of the partial frames themselves, not the solver's, since their pieces are
    // what is being weighed.
    const std::optional<QString> title = partial.lockedTitle();
    if (!title)
        return std::nullopt;
    const PackMaps maps = sources.maps ? sources.maps() : PackMaps {};
    const std::shared_ptr<const JsonMap> cards = mapOf(maps, u"pokemon"_s);
    if (!cards)
        return std::nullopt;
    NameIndexes &names = core.steps().names;
    names.ensurePokemon(cards);
    const std::shared_ptr<const PackNameIndex> index = names.pokemon();
    if (!index)
        return std::nullopt;
    const PackClues clues = sources.clues ? sources.clues(u"pokemon"_s) : PackClues();
    const partial_key::YearOfRow yearOf = [&clues](const nlohmann::ordered_json &row) { return clues.yearOf(row); };
    // Lists the cards under one exact name; a name the index does not know gives an empty list.
    const auto familyOf = [&](const QString &name) {
        const QStringList *keys = index->byName().find(name);
        return keys ? partial_key::buildPartialFamily(*cards, *keys, name, yearOf) : QList<PartialCandidate>();
    };

    const QList<PartialCandidate> family = familyOf(*title);
    // Starts as the exact family and grows by cards whose name contains the title. `roots` keeps a
    // card found under both names from being listed twice.
    QList<PartialCandidate> wide = family;
    QSet<QString> roots;
    for (const PartialCandidate &candidate : family)
        roots.insert(candidate.root);
    // The search runs over every name in the index, so its result is noted per title and used
    // again on later frames.
    if (!names.containing(*title)) {
        QStringList all;
        for (const PackNameEntry &entry : index->entries())
            all.append(entry.name);
        names.noteContaining(*title, partial_key::namesContaining(*title, all));
    }
    if (const QStringList *containing = names.containing(*title)) {
        for (const QString &name : *containing) {
            for (const PartialCandidate &candidate : familyOf(name)) {
                if (roots.contains(candidate.root))
                    continue;
                roots.insert(candidate.root);
                wide.append(candidate);
            }
        }
    }

    // Gets both lists, so it can tell whether a match inside the family is also the only one among
    // the longer names.
    const PartialVerdict verdict
        = partial_key::partialDecideWide(partial.frames(), family, wide, partial_key::dexNumbersOfTitle(*title),
            partial.lockedFor(monotonicMicros()), lockedYear(), clues.earliestYear(), yearSlackOf(u"pokemon"_s));
    if (verdict.outcome == PartialOutcome::none)
        return std::nullopt;
    core.log(verdict.log);

    if (verdict.outcome == PartialOutcome::pinned) {
        if (!verdict.candidate)
            return std::nullopt;
        const PartialCandidate &pinned = *verdict.candidate;
        auto [resolver, answer] = resolvePackKey(cards, pinned.key, u" (partial key)"_s);
        if (!answer.first)
            return std::nullopt;
        const QString id = answer.first->id();
        // One key can cover several cards, so only the rows of the pinned root stay. If none of
        // them belongs to it, there is no answer.
        if (isAsk(*answer.first)) {
            std::vector<CardResult> kept;
            for (const CardResult &row : resolver->asks.value(id))
                if (partial_key::rowRoot(row.id()) == pinned.root)
                    kept.push_back(row);
            if (kept.empty())
                return std::nullopt;
            resolver->asks.insert(id, std::move(kept));
        } else if (partial_key::rowRoot(id) != pinned.root) {
            // The key led straight to a card other than the pinned one. The two contradict each
            // other, so neither is shown.
            core.log(u"partial: pinned %1 but the key resolved %2 -- refused"_s.arg(pinned.root, id));
            return std::nullopt;
        }
        core.steps().applyPackResolution(*resolver);
        core.context.trace = u"partial key pinned "_s + pinned.key + u" · "_s + verdict.log;
        // The pieces have done their work; left in place they would pin the same card again on the
        // next frame.
        partial.reset();
        return answer;
    }

    const bool confirm = verdict.outcome == PartialOutcome::confirm;
    // A confirmation offers the first candidate alone, a question at most six; a shorter list is
    // taken as it is.
    const QList<PartialCandidate> offered = verdict.candidates.mid(0, confirm ? 1 : 6);
    if (offered.isEmpty())
        return std::nullopt;
    QStringList keys;
    QStringList offeredRoots;
    for (const PartialCandidate &candidate : offered) {
        keys.append(candidate.key);
        offeredRoots.append(candidate.root);
    }
    // The roots go along because a key may also resolve to cards that were not offered, and those
    // are filtered out.
    const std::optional<Answer> asked = askOverKeys(
        cards, keys, u"pick:partial:pokemon:"_s + keys.front(), u"partial"_s, offeredRoots, u" (partial key)"_s);
    if (!asked)
        return std::nullopt;
    // Set after askOverKeys, which applies a resolution per key, so that this trace is the one
    // that remains.
    core.context.trace = (confirm ? u"partial key confirm · "_s : u"partial key ask · "_s) + verdict.log;
    partial.reset();
    return asked;
}

// The key of the last stored attempt, after the latch and the hold; a read that was held back has
// no plan and gives none.
std::optional<QString> PackState::planPrintedCode() const
{
    if (!attempt || !attempt->plan)
        return std::nullopt;
    return attempt->plan->key;
}

}  // namespace tandrel
