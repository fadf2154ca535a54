// After the resolve step: the stream line of the frame, and a question narrowed by every field the
// frame read before it becomes the frame's winner.
#include "app/diag/diag.h"
#include "app/identify/magic/magic_credits.h"
#include "app/identify/narrow/narrow.h"
#include "app/identify/narrow/narrow_art.h"
#include "app/identify/narrow/narrow_confident.h"
#include "app/identify/narrow/narrow_lean.h"
#include "app/identify/narrow/narrow_lookalike.h"
#include "app/identify/narrow/narrow_names.h"
#include "app/identify/narrow/narrow_patience.h"
#include "app/identify/narrow/narrow_to_one.h"
#include "app/index/magic_solver_policy.h"
#include "app/packs/install/game_packs.h"
#include "app/readers/gundam/gundam_name.h"
#include "app/readers/lines/conf_report.h"
#include "app/readers/lines/read_evidence.h"
#include "app/scan_core/frame/crop_zones.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/magic/art_state.h"
#include "app/scan_core/magic/stamp_state.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/read/band_reads.h"
#include "app/scan_core/read/zone_read.h"
#include "app/scan_core/worker/scan_core.h"

#include <QHash>
#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using RarityTable = QHash<QString, QHash<QString, QString>>;

// Maps a game and its printed rarity to the short rarity code. The match is exact, so each
// accepted spelling needs its own entry: fusionworld takes both "Super Rare" and "SR", while
// dbzmasters takes only the long form. The table is built on the first call and shared from then
// on.
const RarityTable &rarityTable()
{
    static const RarityTable table = {
        {u"gundam"_s,
            {{u"Common"_s, u"C"_s}, {u"Uncommon"_s, u"U"_s}, {u"Rare"_s, u"R"_s}, {u"Legend Rare"_s, u"LR"_s},
                {u"C+"_s, u"C+"_s}, {u"U+"_s, u"U+"_s}, {u"R+"_s, u"R+"_s}, {u"LR+"_s, u"LR+"_s}, {u"C++"_s, u"C++"_s},
                {u"LR++"_s, u"LR++"_s}}},
        {u"onepiece"_s,
            {{u"C"_s, u"C"_s}, {u"UC"_s, u"UC"_s}, {u"R"_s, u"R"_s}, {u"SR"_s, u"SR"_s}, {u"SEC"_s, u"SEC"_s},
                {u"L"_s, u"L"_s}, {u"TR"_s, u"TR"_s}}},
        {u"fusionworld"_s,
            {{u"Common"_s, u"C"_s}, {u"Uncommon"_s, u"UC"_s}, {u"Rare"_s, u"R"_s}, {u"Super Rare"_s, u"SR"_s},
                {u"Secret Rare"_s, u"SCR"_s}, {u"Leader"_s, u"L"_s}, {u"C"_s, u"C"_s}, {u"UC"_s, u"UC"_s},
                {u"R"_s, u"R"_s}, {u"SR"_s, u"SR"_s}, {u"SCR"_s, u"SCR"_s}, {u"L"_s, u"L"_s}}},
        {u"dbzmasters"_s,
            {{u"Common"_s, u"C"_s}, {u"Uncommon"_s, u"UC"_s}, {u"Rare"_s, u"R"_s}, {u"Super Rare"_s, u"SR"_s},
                {u"Special Rare"_s, u"SPR"_s}, {u"Special Leader Rare"_s, u"SLR"_s}, {u"Secret Rare"_s, u"SCR"_s}}},
    };
    return table;
}

// A question stands for several possible printings and carries an id starting with "pick:". Its
// rows are kept in the vote under that id, so the steps below must tell it from a settled card.
bool isAsk(const CardResult &card)
{
    return card.id().startsWith(u"pick:"_s);
}

// The second cell of every row listed under the key that is a list of at least two cells.
QStringList namesUnder(const std::shared_ptr<const JsonMap> &codes, const QString &key)
{
    QStringList out;
    if (!codes)
        return out;
    const ordered_json rows = (*codes)[key];
    if (!rows.is_array())
        return out;
    // A row that is too short or has no text in its second cell is skipped without ending the
    // list.
    for (const ordered_json &row : rows)
        if (row.is_array() && row.size() >= 2 && row[1].is_string())
            out << QString::fromStdString(row[1].get<std::string>());
    return out;
}

QList<NarrowCredit> creditsOf(const std::vector<magic_solver_policy::CreditFinding> &found)
{
    QList<NarrowCredit> out;
    out.reserve(qsizetype(found.size()));
    for (const magic_solver_policy::CreditFinding &f : found)
        out.append({f.field, f.line});
    return out;
}

}  // namespace

// Only the part of the tells before the first " · " is looked up: for gundam, "Legend Rare · x"
// gives "LR". An unknown game or rarity gives none instead of the printed text, so a candidate
// never carries a code the table does not hold.
std::optional<QString> FramePipeline::rarityCodeOf(const QString &game, const QString &tells)
{
    const auto it = rarityTable().constFind(game);
    if (it == rarityTable().constEnd())
        return std::nullopt;
    const QString printed = tells.section(u" · "_s, 0, 0);
    const auto code = it->constFind(printed);
    if (code == it->constEnd())
        return std::nullopt;
    return *code;
}

// Magic finds the year by lower-case set code in its index, the other games by set name in the
// clues of their pack. None means the year is unknown.
std::optional<int> FramePipeline::narrowYearOf(const CardResult &row)
{
    const QString &game = _core.context.game;
    if (game == u"mtg"_s)
        return _core.magic().releaseYearOf(row.set().toLower());
    const PackClues clues = GamePacks::instance().cluesOf(game);
    if (const int *year = clues.years().find(row.setName()))
        return *year;
    return std::nullopt;
}

// Builds one candidate per row and carries the row's id over, which is how the steps below get
// from a surviving candidate back to its full row.
QList<NarrowCandidate> FramePipeline::narrowCandidatesOf(const std::vector<CardResult> &rows)
{
    const QString &game = _core.context.game;
    QList<NarrowCandidate> out;
    out.reserve(qsizetype(rows.size()));
    for (const CardResult &row : rows)
        out.append({row.id(), row.name(), row.set(), row.cn(), narrowYearOf(row),
            narrow::packCodeOfMatched(game, row.matched()), rarityCodeOf(game, row.tells())});
    return out;
}

// Cuts a question down to the rows with the given ids. A single survivor is returned as the answer
// and the vote stays as it was. Otherwise the survivors replace the rows stored under the
// question's id and none is returned, which tells the caller to go on with the question itself.
std::optional<CardResult> FramePipeline::keepPickRows(
    const CardResult &question, const std::vector<CardResult> &pool, const QSet<QString> &ids)
{
    std::vector<CardResult> kept;
    for (const CardResult &row : pool)
        if (ids.contains(row.id()))
            kept.push_back(row);
    if (kept.size() == 1)
        return kept.front();
    _core.vote.setPickRows(question.id(), std::move(kept));
    return std::nullopt;
}

// Gathers what the frame read into one set of inputs, lets narrowToOne decide, and notes the
// outcome for later frames. The result is a single row when the decision settles a question, or
// else the card as it came in, possibly with fewer rows stored behind it. A card that is no
// question is never exchanged here; it only gains notes and log lines.
CardResult FramePipeline::narrowFrame(const CardResult &card)
{
    ScanCore &core = _core;
    FrameRead &read = core.read;
    const QString &game = core.context.game;
    NarrowPatience &patience = core.steps().patience;
    const std::vector<CardResult> pool = poolOf(card);

    NarrowInputs in;
    in.art = core.art().narrowField();
    in.candidates = narrowCandidatesOf(pool);
    in.frame = patience.see(core.door().stare().commits(), core.pack().sceneNumber());
    in.isCard = !isAsk(card);
    in.game = game;
    const std::vector<LineConf> names = core.bands().narrowNameLines();
    in.nameLines = QList<LineConf>(names.begin(), names.end());
    in.numberLine = conf_report::numberLineFor(read.lineConfs, card.cn());
    in.setLine = narrow::setLineFor(QList<LineConf>(read.lineConfs.begin(), read.lineConfs.end()), card.set());
    in.repairs = read.repairedFields;
    // No known finish family, or a family of one, counts as a single row.
    const std::optional<std::vector<CardResult>> family = core.steps().finishFamily[card.id()];
    in.oneRow = !family || family->size() < 2;
    // A vouch for some other card must not support this one, so the ids have to match.
    in.vouched = read.vouch && read.vouch->id == card.id();
    in.readCode = core.pack().planPrintedCode();
    in.stamp = core.stamp().field;
    in.packNames = packNamesFn();
    // Passed as callbacks, so the credit look-ups run only for the candidates the narrowing asks
    // about.
    in.credits = [this](const NarrowCandidate &c) { return narrowCreditsOf(c); };
    in.twinCredits = [this](const NarrowCandidate &c, const QList<NarrowCandidate> &twins) {
        return narrowTwinCreditsOf(c, twins);
    };
    if (game == u"gundam"_s) {
        in.plateCodes = gundam_name::gundamLockCodes(read.gundamName);
        // Read back what the card's sightings kept; nothing new is counted here.
        in.spSeen = patience.keepSp(false);
        in.plusCount = patience.keepPlus(0, 0);
    }

    const NarrowDecision decision = narrow::narrowToOne(in);
    // Kept on the frame read because afterVerdict compares it with the winner once the vote has
    // spoken.
    read.narrowDecision = decision;
    patience.noteAgreed(decision.nameAgreedIds());
    // A clean decision is noted only with exactly one candidate left, as front() would otherwise
    // name one of several or read an empty list.
    if (decision.clean && decision.candidates() == 1)
        patience.noteClean(decision.remaining.front().id);
    noteVouch(read.vouch);
    noteStripSecondField(in.candidates);

    core.log(decision.logLine());
    for (const QString &line : decision.shareLogLines())
        core.log(line);
    // The separator is put before the first note as well as between them, so notes a and b add " ·
    // stamp a · stamp b" to the trace.
    if (!decision.stampNotes.isEmpty())
        core.context.trace += u" · stamp "_s + decision.stampNotes.join(u" · stamp "_s);
    if (decision.artConflictLine)
        core.log(*decision.artConflictLine);

    // The note lists the lanes behind a single result, leaving out the number and calling the name
    // "title": lanes name, number and set become "title+set".
    if (decision.verdict == u"commit"_s && decision.candidates() == 1) {
        read.singleId = decision.remaining.front().id;
        QStringList lanes;
        for (const QString &lane : decision.lanes) {
            if (lane == u"number"_s)
                continue;
            lanes << (lane == u"name"_s ? u"title"_s : lane);
        }
        read.singleNote = lanes.join(u'+');
    }
    // Runs only when the narrowing removed something but not everything. With a pool of five and
    // two left, the two are stored and the question goes on; with one left, that row is the
    // answer; with all five left, the stored rows stay as they are.
    if (isAsk(card) && decision.candidates() > 0 && qsizetype(decision.candidates()) < qsizetype(pool.size())) {
        QSet<QString> ids;
        for (const NarrowCandidate &c : decision.remaining)
            ids.insert(c.id);
        if (auto row = keepPickRows(card, pool, ids))
            return *row;
    }
    // A pool of one can never shrink, so the cut above passes it by. This step settles such a
    // question with its only row, but only when the L2 lean is on, the kind of question allows it
    // and the decision is a commit.
    if (narrow::leanOn(u"L2"_s) && isAsk(card) && narrow::leanOneRowKind(card.id()) && decision.verdict == u"commit"_s
        && decision.candidates() == 1 && pool.size() == 1) {
        core.log(u"lean: L2 one-row "_s + card.id() + u" -> "_s + pool.front().id() + u" ("_s + decision.reason + u')');
        core.context.trace += u" · lean L2"_s;
        return pool.front();
    }
    // Comes after the cut, so a question that stays open has its reduced rows stored before the
    // stamp cues are applied.
    if (isAsk(card))
        core.stamp().orderByCues(card.id(), card.cn(), in.numberLine);
    return card;
}

// Does nothing without lanes or outside the contained-name games. Otherwise the vouch is logged in
// either case, but it is recorded as a second field only when it cleared the card.
void FramePipeline::noteVouch(const std::optional<FrameVouch> &vouch)
{
    if (!vouch || vouch->lanes().isEmpty() || !narrow::containedNameGame(_core.context.game))
        return;
    // The verification lanes clearing the card is a field read beside its code: the second field the
    // vote of a contained-name game asks for. A badge alone is not.
    if (vouch->cleared)
        _core.steps().patience.noteCleared(vouch->id);
    _core.log(u"narrow: "_s + vouch->lanes() + u" vouches for "_s + vouch->id
        + (vouch->cleared ? u" -- a second field"_s : QString()));
}

// Finds the lines of the zone that holds the set index, trying the bottom zone before the top one.
// The result is empty when the frame has no zone read, the game has no zones, or neither zone
// holds that field.
std::vector<LineConf> FramePipeline::codeStripLines() const
{
    const std::optional<ZoneRead> &zone = _core.read.zoneRead;
    if (!zone)
        return {};
    const GameZones *zones = crop_zones::zonesOf(zone->game);
    if (!zones)
        return {};
    if (zones->bottom.holds(ZoneField::setIndex))
        return zone->bottomLines;
    if (zones->top && zones->top->holds(ZoneField::setIndex))
        return zone->topLines;
    return {};
}

// Passes the strip's lines and the id of a badge, if the vouch has one, to the narrowing rule, and
// records the ids it returns as having a second field. Without strip lines nothing is noted, even
// when there is a badge.
void FramePipeline::noteStripSecondField(const QList<NarrowCandidate> &candidates)
{
    const std::vector<LineConf> strip = codeStripLines();
    if (strip.empty())
        return;
    const std::optional<FrameVouch> &vouch = _core.read.vouch;
    QStringList badgeIds;
    if (vouch && vouch->badge)
        badgeIds << vouch->id;
    const QStringList ids = narrow::stripSecondFieldIds(
        badgeIds, candidates, _core.context.game, packNamesFn(), QList<LineConf>(strip.begin(), strip.end()));
    if (ids.isEmpty())
        return;
    _core.steps().patience.noteStripAgreed(ids);
    _core.log(u"narrow: the code strip names "_s + ids.join(u", "_s) + u" -- a second field"_s);
}

// May be null, when no source of maps is set or the game has no entry. namesUnder answers a null
// table with an empty list, so callers need no check of their own.
std::shared_ptr<const JsonMap> FramePipeline::packCodes() const
{
    const PackState &pack = _core.pack();
    if (!pack.sources.maps)
        return nullptr;
    return pack.sources.maps().value(_core.context.game);
}

QStringList FramePipeline::packNamesOf(const QString &key) const
{
    return namesUnder(packCodes(), key);
}

// The returned function shares ownership of the table, so it stays usable for as long as it is
// held.
narrow::PackNamesFn FramePipeline::packNamesFn() const
{
    // One look-up of the table for every key the narrowing asks about.
    return [codes = packCodes()](const QString &key) { return namesUnder(codes, key); };
}

// Collects the artist and release year of every other printing listed under the candidate's title
// or a look-alike title, then compares them with the lines the frame read. Other games, and Magic
// before its title index is filled, get no credits.
QList<NarrowCredit> FramePipeline::narrowCreditsOf(const NarrowCandidate &candidate)
{
    const ScanContext &context = _core.context;
    if (context.game != u"mtg"_s || !context.titleIndex.isNotEmpty())
        return {};
    MagicIndex &index = _core.magic();
    // Built in the "set/number" form of the index keys, with the set in lower case: set "ABC" and
    // number "12" give "abc/12". Without the match below, the candidate would be counted as its
    // own twin.
    const QString ownKey = candidate.set.toLower() + u'/' + candidate.number;
    const QString ownArtist = index.artist(candidate.set, candidate.number);
    const QString title = magic_solver_policy::normTitle(candidate.name);
    QStringList keys = context.titleIndex[title].value_or(QStringList());
    keys += context.lookAlikeTitles[title].value_or(QStringList());
    std::vector<magic_solver_policy::TwinCredit> twins;
    for (const QString &key : keys) {
        if (key == ownKey)
            continue;
        const QString set = key.section(u'/', 0, 0);
        // Takes everything after the first slash, so a number that has a slash of its own stays
        // whole.
        const QString number = key.section(u'/', 1);
        twins.push_back({index.artist(set, number), index.releaseYearOf(set)});
    }
    return creditsOf(magic_solver_policy::numberlessCredits(_core.read.lineConfs, ownArtist, twins, candidate.year));
}

// Unlike narrowCreditsOf, this weighs the candidate only against the twins it is handed and needs
// no title index.
QList<NarrowCredit> FramePipeline::narrowTwinCreditsOf(
    const NarrowCandidate &candidate, const QList<NarrowCandidate> &twins)
{
    if (_core.context.game != u"mtg"_s)
        return {};
    std::vector<magic_solver_policy::CreditCandidate> others;
    others.reserve(std::size_t(twins.size()));
    for (const NarrowCandidate &twin : twins)
        others.push_back({twin.id, twin.set, twin.number});
    return creditsOf(magic_solver_policy::twinCreditsOf(
        _core.read.lineConfs, {candidate.id, candidate.set, candidate.number}, others, _core.magic()));
}

// Runs once the vote has given its verdict. The confident trace line is written only when the
// stored decision came down to one candidate and that candidate is the winner, so it never
// describes a card the vote passed over.
void FramePipeline::afterVerdict(const CardResult &winner, const SingleReadDecision &verdict)
{
    ScanCore &core = _core;
    const FrameRead &read = core.read;
    if (read.heldRead() && read.narrowDecision) {
        const NarrowDecision &decision = *read.narrowDecision;
        if (decision.confident && decision.candidates() == 1 && decision.remaining.front().id == winner.id()) {
            const NarrowCandidate &one = decision.remaining.front();
            core.log(decision.confident->traceLine(
                one.name, one.set, one.number, narrow::confidentOutcome(*decision.confident, verdict)));
        }
    }
    // A question has no single card to tie the printed code to, so only a settled winner is noted
    // as evidence.
    if (!isAsk(winner))
        if (const std::optional<QString> code = core.pack().planPrintedCode())
            core.evidence.noteAnchorCard(*code, winner.id());
}

// Narrows a question by its artwork alone. A settled card, a missing field or an art check without
// a result leaves everything as it was. When one row is left it becomes the answer; when several
// are left they are stored under the same question id, and the question is returned.
CardResult FramePipeline::profileArtCut(const CardResult &card, const std::optional<ArtField> &field)
{
    if (!field || !isAsk(card))
        return card;
    const std::vector<CardResult> pool = poolOf(card);
    const std::optional<QList<NarrowCandidate>> kept = narrow::artNarrow(narrowCandidatesOf(pool), *field);
    if (!kept)
        return card;
    _core.log(narrow::artProfileLine(card.id(), int(kept->size()), int(pool.size()), field->label));
    QSet<QString> ids;
    for (const NarrowCandidate &c : *kept)
        ids.insert(c.id);
    if (auto row = keepPickRows(card, pool, ids))
        return *row;
    return card;
}

// Gives a question a new id when the card on top would refuse it under its present one and the art
// is still open among its rows. The rows are stored again under the new id, since they are looked
// up by id and the new question would otherwise have none.
CardResult FramePipeline::artAsk(
    const CardResult &card, const std::function<std::optional<QString>(const std::vector<CardResult> &)> &askCode)
{
    if (!isAsk(card) || !askCode)
        return card;
    const std::optional<std::vector<CardResult>> rows = _core.vote.pickRows(card.id());
    if (!rows)
        return card;
    const std::optional<QString> code = askCode(*rows);
    if (!code || !_core.refusesAsTop(card.id()))
        return card;
    const QString artId = narrow::artAskId(_core.context.game, *code, _core.door().stare().commits());
    _core.vote.setPickRows(artId, *rows);
    _core.log(u"narrow: art ask "_s + artId + u" -- "_s + card.id()
        + u" holds the card on top, and the art is open among its "_s + QString::number(rows->size())
        + u" printings"_s);
    // Only the id differs; the other fields are carried over unchanged.
    return CardResult(card.name(), card.set(), card.setName(), card.cn(), artId, card.tells(), card.matched(),
        card.img(), card.price(), card.finishes(), card.lang(), card.mark());
}

// Takes one of three ways: a profile win is cut by artwork only, a held read goes through the full
// narrowing, and anything else passes unchanged. The art question comes last in all three, so it
// sees the rows that are left after the cut.
CardResult FramePipeline::narrowAndRetro(const CardResult &card, bool profileWin)
{
    CardResult out = card;
    ArtState &art = _core.art();
    if (profileWin)
        out = profileArtCut(card, art.narrowField());
    else if (_core.read.heldRead())
        out = narrowFrame(card);
    out = artAsk(out, [&art](const std::vector<CardResult> &rows) { return art.askCode(rows); });
    // This only adds a log line and does not change the result.
    if (_core.context.game == u"mtg"_s && !isAsk(out) && narrow::retroDecided(_core.context.trace))
        _core.log(u"retro: decided "_s + out.id());
    return out;
}

}  // namespace tandrel
