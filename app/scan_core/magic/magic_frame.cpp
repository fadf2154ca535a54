/*
 * Turns the recognized text of one Magic card frame into a card, a question between printings, or
 * no answer with a trace of the reason. resolveMagicFrame takes the strongest evidence first: a
 * corner with set and number, then a number alone, then an old-style bottom line, and last the era
 * clues and the band census. Clues from frames without a full corner gather in the shared solver
 * through observeMagicFrame, and assembleFromProfile builds an answer from them. The steps talk to
 * each other through the core's read, context, evidence and vote state, so the corner flags must
 * be set before observeMagicFrame looks at them. Lookups are coroutines, and each one checks after
 * a wait that the core still lives.
 */
#include "app/scan_core/magic/magic_frame.h"

#include "app/identify/magic/magic_corner_line.h"
#include "app/identify/magic/magic_retro_line.h"
#include "app/identify/magic/magic_token_total.h"
#include "app/identify/magic/retro_solver.h"
#include "app/identify/narrow/narrow_names.h"
#include "app/identify/solver/single_read.h"
#include "app/index/magic_index.h"
#include "app/index/magic_lookup.h"
#include "app/index/magic_solver_policy.h"
#include "app/model/layouts/clue_specs.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/frame_crops.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/worker/scan_core.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace tandrel {

namespace {

constexpr int kMemoCap = 500;
// Enough for the caller, which asks with up to three siblings and holds at four or more; the
// search need not find them all.
constexpr int kSiblingCap = 8;
constexpr int kMaxSiblingsToAsk = 3;
// Milliseconds between the earlier look and an unchanged one before the user is told to move the
// card: a gap of 1400 stays silent, 1600 speaks.
constexpr qint64 kSecondLookCoachMs = 1500;

}  // namespace

// Feeds the clues of one text into the solver under the single label mtg:legacy. The
// set-and-number corner does not come this way, since observeMagicFrame resets the solver for such
// frames instead.
void MagicSolverAdapter::observe(const QString &ocrText)
{
    FrameClues clues;
    for (const auto &[kind, value] : magic_solver_policy::harvestMtgClues(ocrText))
        putClue(clues, kind, value);
    _solver.observe(clues, u"mtg:legacy"_s);
}

// Empty when there is no mtg clue spec or when the solver cannot yet put a reading together from
// the clues seen so far.
std::optional<ProfileRead> MagicSolverAdapter::assemble() const
{
    const ClueSpec *spec = clue_specs::specOf(u"mtg"_s);
    if (!spec)
        return std::nullopt;
    const std::optional<AssembledRead> assembled = _solver.assemble(*spec);
    if (!assembled)
        return std::nullopt;
    return card_profile::profileReadFromAssembly(*assembled);
}

MagicFrame::MagicFrame(ScanCore &core)
    : _core(core)
    , _adapter(core.solver)
{
}

void MagicFrame::log(const QString &line) const
{
    if (_core.log)
        _core.log(line);
}

// The lower-case part of the matched key before its slash: "ABC/12" gives "abc". The search starts
// at index 1, so a key without a slash, or with its one slash in front, gives an empty string,
// which callers take as "no set known".
QString MagicFrame::setOfMatched(const CardResult &card)
{
    const qsizetype slash = card.matched().indexOf(u'/', 1);
    if (slash < 1)
        return {};
    return card.matched().left(slash).toLower();
}

// A card-shaped question: the name comes from the card, set fields stay empty because the printing
// is still open, and the id is the key under which the caller has stored the rows in the vote.
CardResult MagicFrame::questionOf(
    const CardResult &card, const QString &number, const QString &id, const QString &matched)
{
    return CardResult(card.name(), QString(), QString(), number, id, QString(), matched, std::nullopt, std::nullopt,
        CardResult::defaultFinishes(), u"en"_s, QString());
}

// Gives the answer and the raw text it was read from. An empty first part means this frame decides
// nothing; context.trace or a hold flag then often tells why.
QCoro::Task<std::pair<std::optional<CardResult>, std::optional<QString>>> MagicFrame::resolveMagicFrame(
    RecognizedText text)
{
    using Answer = std::pair<std::optional<CardResult>, std::optional<QString>>;
    ScanCore &core = _core;
    // Held weakly so the coroutine does not keep the core alive. After each co_await the token is
    // tested before core is used again, because the engine may be gone by then.
    const std::weak_ptr<const int> life = core.lifeToken();

    // The border shade of the kept frame.
    if (std::optional<QString> shade = core.crops().borderShade()) {
        core.context.borderShade = shade;
        core.evidence.see(u"border"_s);
    }

    QString note;
    QString refusal;
    std::optional<Corner> corner = parseCorner(text, &note, &refusal);
    // A P or S glued after the number: the reading the set prints; both printed, asked below.
    std::optional<Corner> gluedOther;
    if (corner) {
        GluedLetter glued = gluedLetterCorner(*corner);
        corner = std::move(glued.corner);
        gluedOther = std::move(glued.other);
    }
    // Set before any of the exits below, because observeMagicFrame uses it to tell a frame with a
    // full corner from one whose text should feed the profile. A number without a set leaves it
    // false, so that frame still feeds the profile.
    core.read.cornerRead = corner && !corner->set.isEmpty();
    if (core.read.cornerRead) {
        core.evidence.sight(u"set"_s, corner->set.toUpper());
        core.evidence.sight(u"cn"_s, corner->cn);
    }

    // A refused corner ends the frame here, with no retro or era attempt, and the flag makes
    // observeMagicFrame drop the gathered card context.
    if (!corner && !refusal.isEmpty()) {
        core.read.cornerRefused = true;
        core.context.trace = refusal;
        co_return Answer {std::nullopt, core.context.ocrText};
    }

    if (!corner) {
        // An old-style bottom line: number, credit and year.
        if (std::optional<RetroRead> retro = magic_solver_policy::parseRetroCorner(core.context.ocrText)) {
            // A retro question gets a second chance through the title. If the title confirms
            // nothing, the question itself stays the answer.
            std::optional<CardResult> result = core.magic().resolveRetro(*retro);
            if (result && result->id().startsWith(u"pick:retro:"_s)) {
                auto confirming = core.lookup().confirmRetroByTitle(*result);
                std::optional<CardResult> confirmed = co_await std::move(confirming);
                if (life.expired())
                    co_return Answer {};
                if (confirmed)
                    result = std::move(confirmed);
            }
            if (result)
                co_return Answer {std::move(result), core.context.ocrText};
        }
        auto era = eraClues(std::move(text), note);
        co_return co_await std::move(era);
    }

    // A number without a set cannot be looked up directly, so the retro solver has to find the
    // printing. Its result is final for this frame, even when empty.
    if (corner->set.isEmpty()) {
        auto solving = core.retro().retroSolve(corner, u"legacy tier"_s);
        std::optional<CardResult> solved = co_await std::move(solving);
        if (life.expired())
            co_return Answer {};
        co_return Answer {std::move(solved), corner->raw};
    }

    // A corner that scores below 5 is not trusted for a lookup. It may still be an old-style line
    // misread as a corner, so that reading is tried first; otherwise the frame is held and nothing
    // is committed.
    if (corner->shapeScore < 5) {
        const std::optional<RetroRead> retro = magic_solver_policy::parseRetroCorner(core.context.ocrText);
        if (magic_solver_policy::weakCornerRetroRetryAdmits(retro)) {
            const QString key = magic_solver_policy::weakCornerRetroMemoKey(*retro);
            std::optional<CardResult> result;
            // Remembers the last weak reading together with its result, an empty one included, so
            // the same line over many frames is resolved once. A different key replaces it.
            if (_weakMemo && _weakMemo->key == key) {
                result = _weakMemo->result;
            } else {
                result = core.magic().resolveRetro(*retro);
                _weakMemo = WeakMemo {key, result};
            }
            if (result)
                co_return Answer {std::move(result), core.context.ocrText};
        }
        log(u"weak-shape held: "_s + corner->set + u'/' + corner->cn + u" score="_s
            + QString::number(corner->shapeScore) + u" raw=\""_s + corner->raw + u'"');
        core.read.magicHold = true;
        co_return Answer {std::nullopt, corner->raw};
    }

    // This call passes false where runPrefetch passes true as the fourth argument. When it finds
    // nothing, the memo of finished prefetches is asked, and failing that a prefetch is started
    // for a later frame.
    auto resolving = core.lookup().resolve(corner->set, corner->cn, corner->token, false, corner->helper, corner->lang);
    std::optional<CardResult> result = co_await std::move(resolving);
    if (life.expired())
        co_return Answer {};
    if (!result) {
        const QString key = prefetchKey(corner->set, corner->cn, corner->token, corner->lang, corner->helper);
        // A stored empty result counts as a hit too: the answer stays empty, and no new prefetch
        // is started for a number already known to be missing.
        if (auto hit = _memo.constFind(key); hit != _memo.constEnd())
            result = *hit;
        else
            prefetch(corner->set, corner->cn, corner->token, corner->lang, corner->helper);
    } else {
        // The token check goes first. The truncation check runs when the same card came back with
        // the same matched key; a question or a refusal from the token check must not be replaced
        // by a second one.
        std::optional<CardResult> checked = mtgTokenTotalCheck(*corner, *result);
        if (checked && checked->id() == result->id() && checked->matched() == result->matched())
            checked = mtgTruncationCheck(*corner, *result);
        result = std::move(checked);
        // Asks about the glued letter when the checks left a plain card. A pick id means a
        // question is already open, and it takes precedence.
        if (gluedOther && result && !result->id().startsWith(u"pick:"_s))
            result = gluedLetterAsk(*corner, *gluedOther, *result);
    }
    co_return Answer {std::move(result), corner->raw};
}

// Handles text without a usable corner, in three ways: a pre-1998 signal with a year goes to the
// title pass, a signal without a year goes to the band census, and no signal leads to the token,
// legacy-year and name attempts.
QCoro::Task<std::pair<std::optional<CardResult>, std::optional<QString>>> MagicFrame::eraClues(
    RecognizedText text, QString note)
{
    using Answer = std::pair<std::optional<CardResult>, std::optional<QString>>;
    ScanCore &core = _core;
    const std::weak_ptr<const int> life = core.lifeToken();
    const std::optional<magic_solver_policy::Pre1998Signals> signal
        = magic_solver_policy::pre1998Signals(core.context.ocrText);
    if (signal && signal->year) {
        // The aim guide is armed before the wait, so it is already active while the title pass
        // runs.
        core.aim().guide.arm(Clock::current().nowMs());
        auto titling = core.lookup().titlePass(signal->artist, signal->year);
        std::optional<CardResult> titled = co_await std::move(titling);
        if (life.expired())
            co_return Answer {};
        co_return Answer {std::move(titled), core.context.ocrText};
    }
    if (!signal) {
        if (core.context.ocrText.toUpper().contains(u"TOKEN"_s)) {
            core.context.trace = u"possible token card — token reads without a set code are not supported yet"_s;
            co_return Answer {std::nullopt, core.context.ocrText};
        }
        // The legacy year stands in for the missing corner. Without one the retro solver is not
        // started, and the log says so.
        if (const auto legacy = magic_solver_policy::legacyEraSignals(core.context.ocrText); legacy && legacy->year) {
            auto solving = core.retro().retroSolve(
                std::nullopt, u"no corner, ©"_s + QString::number(*legacy->year), legacy->artist, legacy->year);
            std::optional<CardResult> solved = co_await std::move(solving);
            if (life.expired())
                co_return Answer {};
            if (solved)
                co_return Answer {std::move(solved), core.context.ocrText};
        } else {
            log(u"retro[SKIPPED]: no era signal — title band never read"_s);
        }
        if (note.contains(u"no © year"_s)) {
            if (std::optional<CardResult> named = core.retro().resolveNoYearByName())
                co_return Answer {std::move(named), core.context.ocrText};
        }
        core.context.trace = note;
        // No raw text goes back here, unlike the exits above that return the recognized text along
        // with an empty answer.
        co_return Answer {std::nullopt, std::nullopt};
    }
    auto census = bandCensus(std::move(text), signal->artist);
    co_return co_await std::move(census);
}

// Judges whether the bottom band holds nothing but an artist credit. A pass goes on to the
// two-look vote, a fail ends the frame, and an undecided band coaches the user and still tries the
// title.
QCoro::Task<std::pair<std::optional<CardResult>, std::optional<QString>>> MagicFrame::bandCensus(
    RecognizedText text, QString artist)
{
    using Answer = std::pair<std::optional<CardResult>, std::optional<QString>>;
    ScanCore &core = _core;
    const std::weak_ptr<const int> life = core.lifeToken();
    const KeptFrame &kept = core.kept;
    const BandCensus census = vintage_census::censusOf(text, kept.cropWidth, kept.cropHeight, QSet<QString>(), artist,
        kept.edges ? &*kept.edges : nullptr, kept.bandWidthInCard);
    const Verdict verdict = vintage_census::bandIsCreditOnly(census);
    censusNote = census.note(verdict);
    const qint64 now = Clock::current().nowMs();
    switch (verdict) {
    case Verdict::pass: {
        auto passing = censusPass(census, artist);
        std::optional<CardResult> passed = co_await std::move(passing);
        if (life.expired())
            co_return Answer {};
        co_return Answer {std::move(passed), core.context.ocrText};
    }
    case Verdict::fail: {
        // A failed band breaks the run of looks, so earlier passes cannot combine with a later one
        // across this frame.
        lookVote.reset();
        // With no digits, or with a year on the band, the user gets no new hint. Any other printed
        // digit puts a coach line up at once, without the debounce used for undecided bands.
        if (census.digits == 0 || census.year) {
            core.coachHold.resetWantRun();
            core.context.trace
                = u"vintage census FAIL ("_s + census.failReason() + u") — band prints more than a credit"_s;
        } else {
            core.context.trace = u"vintage census: printed digit on the band ("_s + census.failReason()
                + u") — not the no-number era"_s;
            const QString previous = core.coachHold.line();
            core.showActionCoach(core.coachHold.immediateFrame(verdict, census, now), previous);
        }
        co_return Answer {std::nullopt, core.context.ocrText};
    }
    case Verdict::unknown:
    case Verdict::na:
        break;
    }
    // Read before the hold takes this frame, so showActionCoach receives the line that stood until
    // now beside the new outcome.
    const QString previous = core.coachHold.line();
    core.showActionCoach(core.coachHold.debouncedFrame(verdict, census, now), previous);
    const QString unknown = u"vintage census UNKNOWN ("_s + census.unknownReason() + u')';
    core.context.trace = unknown;
    auto titling = core.lookup().titlePass(artist, std::nullopt);
    std::optional<CardResult> titled = co_await std::move(titling);
    if (life.expired())
        co_return Answer {};
    if (titled)
        co_return Answer {std::move(titled), core.context.ocrText};
    // If the title pass wrote its own trace, both are kept: the census reason first, then the
    // title's in brackets.
    if (core.context.trace != unknown)
        core.context.trace = unknown + u"  ["_s + core.context.trace + u']';
    co_return Answer {std::nullopt, core.context.ocrText};
}

// A credit-only band needs two different looks, or one look plus a confidently read name, before
// the title pass runs as settled. Without either it coaches for another look, and from the second
// counted look on it asks the title pass anyway.
QCoro::Task<std::optional<CardResult>> MagicFrame::censusPass(BandCensus census, QString artist)
{
    ScanCore &core = _core;
    const std::weak_ptr<const int> life = core.lifeToken();
    const qint64 now = Clock::current().nowMs();
    core.coachHold.resetWantRun();
    core.aim().guide.arm(now);
    core.evidence.see(u"bare"_s);
    // Taken before the vote receives this look, so the wait below is measured from an earlier look
    // and not from the present one.
    const std::optional<qint64> lastLook = lookVote.lastLookAt();
    const VintageLook look = lookVote.offer(census, now);

    QList<LineConf> names;
    if (core.read.zoneRead) {
        const std::vector<LineConf> &lines = core.read.zoneRead->nameLines;
        names = narrow::confidentNameLines(
            QList<LineConf>(lines.begin(), lines.end()), single_read::confidentSpecFor(core.context.game));
    }
    const bool confirmed = look == VintageLook::confirmed;
    // The vote shown to the user: 2 when a name or a second look settles it, 1 for a first look, 0
    // for a repeated look that adds nothing.
    const int shown = (!names.isEmpty() || confirmed) ? 2 : look == VintageLook::first ? 1 : 0;
    core.evidence.vote(shown);

    if (confirmed || !names.isEmpty()) {
        // The lock is reported once; later settled frames find the flag set and skip it.
        if (!lookVote.bareLocked()) {
            lookVote.setBareLocked();
            core.evidence.lock(u"bare"_s);
        }
        auto titling = core.lookup().titlePass(artist, std::nullopt, true);
        std::optional<CardResult> titled = co_await std::move(titling);
        if (life.expired())
            co_return std::nullopt;
        if (!names.isEmpty()) {
            bool marked = false;
            // The pick is marked as good after one look when the title question's name agrees at
            // least partly with the confident name lines. Without that agreement the question is
            // still returned, just unmarked.
            if (titled && titled->id().startsWith(u"pick:mtg:title:"_s)
                && narrow::nameAgreement(names, titled->name(), core.context.game) != NameAgreement::none) {
                core.read.oneLookPick = titled->id();
                marked = true;
            }
            core.context.trace += u" · one look"_s;
            // Used for the log line: the line with the highest mean confidence, a missing mean
            // counting as 0. On a tie the earlier line stays.
            const LineConf *best = &names.front();
            for (const LineConf &line : names)
                if (line.mean.value_or(0) > best->mean.value_or(0))
                    best = &line;
            log(u"vintage: one look -- name \""_s + best->text + u"\" "_s
                + QString::number(best->mean.value_or(0), 'f', 2) + u" -> "_s + (titled ? titled->id() : u"none"_s)
                + (marked ? u" (marked)"_s : QString()));
        }
        co_return titled;
    }

    if (look == VintageLook::first)
        core.setActionCoach(u"No number on this one — fit the whole card in the frame"_s);
    else if (look == VintageLook::sameLook && lastLook && now - *lastLook > kSecondLookCoachMs)
        core.setActionCoach(u"Move the card a little — I need a second, different look at that line"_s);

    // Several looks were counted but none was different enough to confirm. The title pass runs
    // without the settled flag, so the user is not kept waiting for a second look that may not
    // come.
    if (lookVote.lookCount() > 1) {
        log(u"census: asked after "_s + QString::number(lookVote.lookCount())
            + u" looks (no second, different look)"_s);
        auto titling = core.lookup().titlePass(artist, std::nullopt);
        std::optional<CardResult> titled = co_await std::move(titling);
        if (life.expired())
            co_return std::nullopt;
        co_return titled;
    }
    core.context.trace = u"vintage census PASS — look "_s + QString::number(look == VintageLook::first ? 1 : 0)
        + u" of 2, waiting for a second, different look"_s;
    co_return std::nullopt;
}

// Answers from clues gathered over several frames. It needs the mtg game, a non-empty index and
// the "meta" object of the sets, and gives nothing when any of them is missing.
QCoro::Task<std::optional<CardResult>> MagicFrame::assembleFromProfile()
{
    ScanCore &core = _core;
    const std::weak_ptr<const int> life = core.lifeToken();
    if (core.context.game != u"mtg"_s || !core.context.index || core.context.index->isEmpty())
        co_return std::nullopt;
    const auto meta = core.context.sets.find("meta");
    if (meta == core.context.sets.end() || !meta->is_object())
        co_return std::nullopt;
    const std::optional<ProfileRead> read = _adapter.assemble();
    if (!read)
        co_return std::nullopt;
    const QString total = read->total ? QString::number(*read->total) : QString();
    // The reading as one string, such as 1999|12|350| with no artist, or 1997|45|| when the total
    // is missing too.
    const QString key = QString::number(read->year) + u'|' + read->number + u'|' + total + u'|' + read->artist;
    CardProfile &profile = core.solver.profile();
    // The same reading as last time is not tried again, even if it failed then. The key is stored
    // before the wait, so a frame arriving meanwhile does not start the same solve twice.
    if (profile.lastAssembly() == key)
        co_return std::nullopt;
    profile.setLastAssembly(key);

    // Kept because the solvers write their own trace. A failed attempt shows up in the log line
    // below, and afterwards the frame gets its earlier trace back.
    const QString before = core.context.trace;
    std::optional<CardResult> answer;
    // A number without a total goes to the retro reading. With a total, a corner without a set is
    // built and solved in the same way as a printed number whose set was not read.
    if (!read->total) {
        answer = core.magic().resolveRetro(RetroRead {read->number, read->artist, read->year, {}});
    } else {
        Corner corner;
        corner.cn = read->number;
        corner.printedCn = read->number;
        corner.total = read->total;
        corner.year = read->year;
        corner.artist = read->artist;
        corner.lang = u"en"_s;
        corner.shapeScore = 99;
        corner.raw = u"profile: ©"_s + QString::number(read->year) + u' ' + read->number + u'/' + total;
        auto solving = core.retro().retroSolve(corner, u"profile"_s, read->artist, read->year);
        answer = co_await std::move(solving);
        if (life.expired())
            co_return std::nullopt;
    }
    log(u"profile: "_s + (read->total ? u"legacy"_s : u"retro"_s) + u" ©"_s + QString::number(read->year) + u' '
        + read->number + (read->total ? u'/' + total : QString()) + u" artist="_s
        + (read->artist.isEmpty() ? u"—"_s : read->artist) + (read->artistLinked ? u" (linked)"_s : QString())
        + u" · "_s + core.solver.profile().describe() + u" → "_s
        + (answer ? answer->matched() : u"no commit ["_s + core.context.trace + u']'));
    if (!answer)
        core.context.trace = before;
    co_return answer;
}

// Decides whether the gathered card context lives on. A frame with text or strong edges but no
// full corner feeds the solver. A full corner clears the solver, the partial pack state and the
// look vote but keeps the evidence; a blank or refused frame clears the evidence as well.
void MagicFrame::observeMagicFrame(const std::optional<QString> &firstRaw)
{
    ScanCore &core = _core;
    const QString &text = core.context.ocrText;
    // Strong edges mean something is still in view, so a frame whose text failed to read does not
    // count as blank and does not end the card.
    const bool edges = core.kept.edges && core.kept.edges->strongShare >= 0.02;
    const bool blank = text.trimmed().isEmpty() && firstRaw.value_or(QString()).trimmed().isEmpty() && !edges;
    if (!core.read.cornerRefused && !blank && !core.read.cornerRead) {
        _adapter.observe(text);
        return;
    }
    // Must be asked before the resets below, which empty what it tests. It keeps the log quiet
    // when blank frames follow each other.
    const bool hadContext = !core.evidence.isEmpty() || !core.solver.profile().isEmpty();
    core.solver.reset();
    core.pack().clearPartial();
    lookVote.reset();
    if (blank || core.read.cornerRefused) {
        core.evidence.reset();
        if (hadContext)
            log(u"card context ended — profile + chips cleared"_s);
    }
}

// The note tells why no corner was found, the refusal why one was rejected; resolveMagicFrame
// stops at a refusal but goes on with a note. Either pointer may be null.
std::optional<Corner> MagicFrame::parseCorner(const RecognizedText &recognized, QString *note, QString *refusal)
{
    // Lines are joined with spaces in block order. A line tilted more than 40 degrees is left out,
    // while one at exactly 40, or with no finite angle, is kept.
    QString text;
    for (const TextBlock &block : recognized.blocks)
        for (const TextLine &line : block.lines)
            if (!std::isfinite(line.angle) || std::abs(line.angle) <= 40.0)
                text += line.text + u' ';
    const QSet<QString> *codes = knownSetCodes();
    auto onWhy = [note](const QString &line) {
        if (note)
            *note = line;
    };
    auto onRefuse = [refusal](const QString &line) {
        if (refusal)
            *refusal = line;
    };
    auto fits
        = [this](const QString &set, int number, int) { return setFitsPair(set, QString::number(number), number); };
    return magic_solver_policy::parseCornerText(text, codes, onWhy, onRefuse, fits);
}

// The upper-case set codes, or null when the sets are not loaded, which is different from an empty
// list. The pointer leads to a member that a rebuild refills in place, so it should not be kept.
const QSet<QString> *MagicFrame::knownSetCodes()
{
    const auto meta = _core.context.sets.find("meta");
    if (meta == _core.context.sets.end() || !meta->is_object() || meta->empty())
        return nullptr;
    // The number of sets is the sign that the cache still fits; a changed count rebuilds it.
    if (_knownBuilt && _knownCodes.size() == qsizetype(meta->size()))
        return &_knownCodes;
    _knownCodes.clear();
    for (auto it = meta->begin(); it != meta->end(); ++it)
        _knownCodes.insert(QString::fromStdString(it.key()).toUpper());
    _knownBuilt = true;
    return &_knownCodes;
}

// True when the index holds set/number and the number does not exceed the set's highest. With a
// highest of 249, number 250 fails even if the key exists, and a set without a known highest
// counts as 0. The index must be loaded.
bool MagicFrame::setFitsPair(const QString &set, const QString &numberText, int number)
{
    if (!_core.context.index->containsKey(set.toLower() + u'/' + numberText))
        return false;
    // A number below 1 asks for the key test alone. The glued-letter check passes 0 because its
    // number may end in a letter.
    if (number < 1)
        return true;
    return _core.magic().allSetMaxCn().value(set.toLower(), 0) >= number;
}

// Weighs a letter after the number as suffix or as rarity. Say 123p could also be 123 with rarity
// P: if the set prints only 123, that reading wins; if it prints both, the corner stays and the
// other reading goes along to be asked; if 123 is not printed, the corner stays as read.
MagicFrame::GluedLetter MagicFrame::gluedLetterCorner(const Corner &corner)
{
    std::optional<Corner> plain = magic_solver_policy::gluedRarityReading(corner);
    if (!plain || !setFitsPair(plain->set, plain->cn, 0))
        return {corner, std::nullopt};
    if (setFitsPair(corner.set, corner.cn, 0))
        return {corner, std::move(plain)};
    log(u"corner: "_s + corner.set + u' ' + corner.printedCn + plain->rarity + u" reads as number "_s + plain->cn
        + u", rarity "_s + plain->rarity + u" ("_s + corner.set + u" prints no "_s + corner.cn + u')');
    return {std::move(*plain), std::nullopt};
}

// Puts both readings up as a question. If the other reading has no row, or leads to the same card,
// there is nothing to ask and the card goes back unchanged.
CardResult MagicFrame::gluedLetterAsk(const Corner &corner, const Corner &other, const CardResult &card)
{
    const std::optional<CardResult> row = _core.magic().fromIndex(other.set, other.cn, other.lang);
    if (!row || row->id() == card.id())
        return card;
    const QString head = other.set.toLower() + u'/' + other.cn;
    const QString id = u"pick:mtg:glued:"_s + head;
    _core.vote.setPickRows(id, {*row, card});
    // Both rows count as read, since the printed text supports either one equally.
    _core.vote.setPickAsRead(id, QSet<QString> {row->id(), card.id()});
    _core.context.trace = head + u" — the "_s + other.rarity + u" after "_s + corner.printedCn
        + u" is the rarity or the number's suffix, and "_s + other.set + u" prints both → ask"_s;
    return questionOf(*row, other.cn, id, u"glued"_s);
}

// Guards against a lost digit. If 12 is read in a set whose highest number is 249, the real number
// may be 112 or 127, so existing longer numbers are looked up. Up to three become a question with
// the card itself; more than three hold the frame. Tokens, helpers and numbers with letters pass
// unchecked.
std::optional<CardResult> MagicFrame::mtgTruncationCheck(const Corner &corner, const CardResult &card)
{
    bool integer = false;
    corner.cn.toInt(&integer);
    if (corner.printedCn.isEmpty() || corner.token || corner.helper || !integer)
        return card;
    const QString set = setOfMatched(card);
    if (set.isEmpty())
        return card;
    const int top = _core.magic().maxPlainCn(set);
    // The length is compared with the number as printed, zeros included: 012 has all three digits
    // in such a set and passes, while 12 does not.
    const qsizetype topDigits = QString::number(top).size();
    if (top <= 0 || topDigits <= corner.printedCn.size())
        return card;
    std::vector<CardResult> siblings = mtgTruncationSiblings(set, corner.printedCn, corner.lang);
    if (siblings.empty())
        return card;
    const QString head = set + u'/' + corner.cn;
    if (siblings.size() > kMaxSiblingsToAsk) {
        _core.context.trace = head + u" — \""_s + corner.printedCn + u"\" is "_s
            + QString::number(corner.printedCn.size()) + u" digits and "_s + set + u" prints "_s
            + QString::number(topDigits) + u"; "_s + QString::number(siblings.size())
            + u" longer cards truncate to it"_s;
        _core.read.magicHold = true;
        _core.read.magicHoldLine = u"That number is a digit short for this set — hold steady a moment"_s;
        return std::nullopt;
    }
    const QString id = u"pick:mtg:trunc:"_s + head;
    std::vector<CardResult> rows {card};
    QStringList numbers;
    for (const CardResult &sibling : siblings) {
        rows.push_back(sibling);
        numbers << sibling.cn();
    }
    _core.vote.setPickRows(id, std::move(rows));
    // The card alone matches the digits that were read; the siblings are guesses and are not
    // marked.
    _core.vote.setPickAsRead(id, QSet<QString> {card.id()});
    _core.context.trace = head + u" truncation-ambiguous with "_s + numbers.join(u',') + u" → ask"_s;
    return questionOf(card, corner.cn, id, u"trunc"_s);
}

// Finds the cards whose number becomes the given digits when one digit is dropped, by inserting 0
// to 9 at each place. For 12 that tries 120 to 129, then 102 to 192, then 212 to 912. Places are
// tried from the end, so lost last digits are found first if the cap cuts the search short.
std::vector<CardResult> MagicFrame::mtgTruncationSiblings(
    const QString &set, const QString &digits, const QString &lang)
{
    std::vector<CardResult> found;
    bool ok = false;
    const int own = digits.toInt(&ok);
    QSet<int> tried;
    for (qsizetype at = digits.size(); at >= 0; --at) {
        for (int d = 0; d <= 9; ++d) {
            QString candidate = digits;
            candidate.insert(at, QChar(u'0' + d));
            bool isInt = false;
            const int value = candidate.toInt(&isInt);
            // Skips what is no new number: 012 is 12 again, and 112 arises both from the middle
            // and from the front.
            if (!isInt || value <= 0 || (ok && value == own) || tried.contains(value))
                continue;
            tried.insert(value);
            if (std::optional<CardResult> card = _core.magic().fromIndex(set, QString::number(value), lang)) {
                found.push_back(std::move(*card));
                if (found.size() >= kSiblingCap)
                    return found;
            }
        }
    }
    return found;
}

// Compares the printed total with the set and with its token sheet, whose code is the set's with a
// t in front. The card passes, becomes a question against the token of the same number, or is
// refused with a hold.
std::optional<CardResult> MagicFrame::mtgTokenTotalCheck(const Corner &corner, const CardResult &card)
{
    if (corner.token || corner.helper)
        return card;
    const QString set = setOfMatched(card);
    // A card already matched in the token set of the printed code, such as tabc for abc, needs no
    // second check.
    if (set.isEmpty() || set == u't' + corner.set.toLower())
        return card;
    const QString tokenSet = u't' + set;
    std::optional<CardResult> token = _core.magic().fromIndex(tokenSet, corner.cn, corner.lang);
    const magic_solver_policy::TokenTotalVerdict verdict
        = magic_solver_policy::tokenTotalVerdict(corner.cn, _core.magic().maxPlainCn(set), corner.total,
            !corner.rarity.isEmpty(), set, _core.magic().maxPlainCn(tokenSet), token.has_value());
    if (verdict.reroute && token) {
        const QString head = set + u'/' + corner.cn;
        const QString id = u"pick:mtg:tokentotal:"_s + head;
        _core.vote.setPickRows(id, {card, *token});
        _core.vote.setPickHint(id,
            u"The printed total /"_s + (corner.total ? QString::number(*corner.total) : QString())
                + u" matches the token sheet"_s);
        _core.context.trace = verdict.note + u" → ask"_s;
        return questionOf(card, corner.cn, id, u"tokentotal"_s);
    }
    // A reroute lands here when the token sheet has no row for that number: there is nothing to
    // offer beside the card, yet the card itself is doubtful, so the frame is held.
    if (verdict.reroute || verdict.refuse) {
        _core.context.trace = verdict.note;
        _core.read.magicHold = true;
        _core.read.magicHoldLine = u"That total reads like a token sheet — check the card and rescan"_s;
        return std::nullopt;
    }
    return card;
}

// The key under which lookups are remembered, such as en/habc/5 for a helper card; helper wins
// over token when both are set. Language and helper stand in a different order here than in the
// lookup's resolve.
QString MagicFrame::prefetchKey(const QString &set, const QString &number, bool token, const QString &lang, bool helper)
{
    const QString kind = helper ? u"h"_s : token ? u"t"_s : QString();
    return lang + u'/' + kind + set.toLower() + u'/' + number;
}

void MagicFrame::prefetch(const QString &set, const QString &number, bool token, const QString &lang, bool helper)
{
    const QString key = prefetchKey(set, number, token, lang, helper);
    if (_memo.contains(key) || _inFlight.contains(key))
        return;
    // Marked before the task starts, because the task may finish without ever waiting and then
    // removes the key itself. Marking it afterwards would block that key for good.
    _inFlight.insert(key);
    runPrefetch(this, _core.lifeToken(), key, set, number, token, lang, helper);
}

// Runs on after prefetch has returned, so strings and the life token come by value and stay valid
// in the coroutine. The result reaches a later frame through the memo.
QCoro::Task<> MagicFrame::runPrefetch(MagicFrame *self, std::weak_ptr<const int> life, QString key, QString set,
    QString number, bool token, QString lang, bool helper)
{
    std::optional<CardResult> result;
    QString trace;
    bool failed = false;
    try {
        auto looking = self->_core.lookup().resolve(set, number, token, true, helper, lang);
        result = co_await std::move(looking);
        // The trace is shared by all lookups, so it is copied right after the wait, and the core
        // is not read once its life has ended.
        trace = life.expired() ? QString() : self->_core.context.trace;
    } catch (...) {
        failed = true;
    }
    // A prefetch that outlives the engine (or ends after it was disposed) touches nothing.
    if (life.expired() || !self->_core.active)
        co_return;
    // Removed for failures as well, so a later frame can try the key again.
    self->_inFlight.remove(key);
    if (failed)
        co_return;
    // A hit or a miss confirmed everywhere is remembered. Any other miss may be temporary and is
    // left out, so the next frame with that number asks again.
    if (result || trace.endsWith(u"(404-all)"_s)) {
        // A full memo is emptied as a whole; dropped keys are simply fetched again when needed.
        if (self->_memo.size() >= kMemoCap)
            self->_memo.clear();
        self->_memo.insert(key, result);
    }
    self->log(result ? u"prefetch "_s + key + u" -> "_s + result->name() : u"miss ["_s + trace + u']');
}

}  // namespace tandrel
