// The commit plan of a frame's winner: the cross-frame ballot, the single-read verdict, and the
// confirm questions the plan may put instead of the card.
#include "app/diag/diag.h"
#include "app/identify/narrow/narrow.h"
#include "app/identify/narrow/narrow_lookalike.h"
#include "app/identify/narrow/narrow_names.h"
#include "app/identify/narrow/narrow_patience.h"
#include "app/identify/narrow/narrow_to_one.h"
#include "app/identify/pack/pack_resolver.h"
#include "app/identify/pack/title_lock_policy.h"
#include "app/identify/solver/single_read.h"
#include "app/model/layouts/clue_specs.h"
#include "app/packs/install/game_packs.h"
#include "app/platform/core/clock.h"
#include "app/readers/gundam/gundam_name.h"
#include "app/readers/lines/conf_report.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/magic/stamp_state.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/read/band_reads.h"
#include "app/scan_core/worker/scan_core.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// A question travels as a CardResult too, and the "pick:" prefix of its id is all that tells it
// from a card. confirmDoor builds its ids to match this test.
bool isAsk(const CardResult &card)
{
    return card.id().startsWith(u"pick:"_s);
}

QString label(const CardResult &card)
{
    return card.name() + u" ["_s + card.set() + u" #"_s + card.cn() + u']';
}

QList<LineConf> asList(const std::vector<LineConf> &lines)
{
    return QList<LineConf>(lines.begin(), lines.end());
}

}  // namespace

std::vector<CardResult> FramePipeline::poolOf(const CardResult &card) const
{
    return _core.stamp().narrowPoolOf(card);
}

// Gives what the frame may land: the winner, a question in its place, or nothing while the read is
// held or the vote has not landed. The branches run in a fixed order. A profile win skips the vote
// altogether, and every later way to a result goes through voteCommits.
std::optional<CardResult> FramePipeline::commitPlan(const std::optional<CardResult> &winner, bool profileWin)
{
    if (!winner)
        return std::nullopt;
    ScanCore &core = _core;
    const bool frameRead = core.read.heldRead();
    const QString &game = core.context.game;
    if (profileWin) {
        // A profile win is checked against the name only on a held read. If the clean name fits
        // none of the candidates in the winner's pool, nothing lands and the ballots cast so far
        // stay as they are.
        if (frameRead) {
            const std::vector<CardResult> pool = poolOf(*winner);
            const QList<NarrowCandidate> candidates = narrowCandidatesOf(pool);
            if (narrow::nameRefuses(candidates, game, asList(core.bands().narrowNameLines()))) {
                core.log(u"narrow: profile read held -- the clean name names none of "_s + label(*winner));
                return std::nullopt;
            }
        }
        // This win does not pass through voteCommits, which otherwise clears the ballots on
        // landing, so they are cleared here.
        core.vote.clearBallots(true);
        return winner;
    }
    const std::optional<NarrowDecision> &decision = core.read.narrowDecision;
    // Tested before the plain hold below, which would return nothing for a decision that both
    // tests accept, and the question would not be put.
    if (frameRead && narrow::nameHoldEnds(decision, game, core.steps().patience))
        return askOnThisRead(nameHoldAsk(*winner));
    if (frameRead && narrow::narrowHolds(decision))
        return std::nullopt;
    // Reached once the hold tests have passed. The patience state knows whether a second field has
    // agreed on this very id, and a game that insists on one gets a confirm question instead of
    // the card.
    if (frameRead && decision
        && narrow::voteMustAsk(game, core.steps().patience.secondFieldAgreed(winner->id()), winner->id()))
        return askOnThisRead(nameAgreeAsk(*winner));
    // This test does not ask for a held read, unlike those above. The winner goes on as it stands,
    // without a confirm id around it.
    if (decision && decision->verdict == u"picker"_s)
        return askOnThisRead(*winner);
    return voteCommits(*winner) ? winner : std::nullopt;
}

// The id is stored before voteCommits runs, because voteCommits compares it with its winner to
// tell landing() that one look may do. The vote can still say no, for example when locked fields
// disagree, and then nothing is asked.
std::optional<CardResult> FramePipeline::askOnThisRead(const CardResult &ask)
{
    _core.read.oneLookPick = ask.id();
    return voteCommits(ask) ? std::optional<CardResult>(ask) : std::nullopt;
}

// Turns one card into a question about that card. A card with the id "x1" gives the ask
// "pick:confirm:x1", and the card is stored as the only row under that id, which is where
// voteCommits looks up the card behind a question. Name, set and number stay the card's own, so
// label() reads the same for both.
CardResult FramePipeline::confirmDoor(const CardResult &card)
{
    const QString id = u"pick:confirm:"_s + card.id();
    _core.vote.setPickRows(id, {card});
    return CardResult(card.name(), card.set(), card.setName(), card.cn(), id, QString(), card.matched(), std::nullopt,
        std::nullopt, {u"nonfoil"_s}, u"en"_s, QString());
}

CardResult FramePipeline::nameAgreeAsk(const CardResult &card)
{
    _core.log(u"vote: "_s + label(card)
        + u" -- no second field (name, licence, code strip, clean code) agreed on this card: ask ("_s
        + _core.context.game + u')');
    _core.context.trace += u" · no second field (name, licence, code strip, clean code) agreed -> ask"_s;
    return confirmDoor(card);
}

// Chooses the question for a name hold that has run out, from the narrowest evidence to the
// widest: the one card the name pool gives, then the only printing in the winner's pool, then the
// winner unchanged. The log and the trace carry the choice in words.
CardResult FramePipeline::nameHoldAsk(const CardResult &winner)
{
    ScanCore &core = _core;
    const QString code = core.pack().planPrintedCode().value_or(QString());
    const QString &game = core.context.game;
    const QList<LineConf> names = asList(core.bands().narrowNameLines());
    // The look-alike codes of the printed code whose pack names the read name names.
    QStringList codes;
    if (!code.isEmpty())
        codes = narrow::namePoolCodes(code, game, names, packNamesFn());
    std::optional<CardResult> poolCard;
    // Two or more look-alike codes would leave the name undecided, so a card is looked up only
    // when exactly one code remains.
    if (codes.size() == 1)
        poolCard = namePoolCard(codes.front(), names);
    core.log(u"narrow: name pool for "_s + (code.isEmpty() ? u"-"_s : code) + u": "_s
        + (codes.isEmpty() ? u"none"_s : codes.join(u',')) + (poolCard ? u" -> "_s + label(*poolCard) : QString()));
    QString description;
    std::optional<CardResult> ask;
    const std::vector<CardResult> pool = poolOf(winner);
    if (poolCard) {
        ask = confirmDoor(*poolCard);
        description = u"name pool "_s + code;
    } else if (pool.size() == 1 && !isAsk(pool.front())) {
        // A pool of one that is itself an ask is kept out of this branch, since confirmDoor would
        // then build a question about a question.
        ask = confirmDoor(pool.front());
        description = u"the code's card"_s;
    } else {
        // Left for this branch are an empty pool, several printings, and a single ask. The winner
        // is passed on unwrapped, and the count goes into the description, as "3 printings" or "1
        // printing".
        ask = winner;
        description
            = u"the code's "_s + QString::number(pool.size()) + u" printing"_s + (pool.size() == 1 ? u""_s : u"s"_s);
    }
    core.log(u"narrow: hold ends after "_s + QString::number(core.steps().patience.frames()) + u" frames -- ask "_s
        + label(*ask) + u" ("_s + description + u')');
    core.context.trace += u" · hold ends -> ask ("_s + description + u')';
    return *ask;
}

// Resolves the code to its rows in the pack and keeps the one row whose name the read lines name.
// There is no result without pack codes, without an answer for the code, or when the name fits no
// row or more than one.
std::optional<CardResult> FramePipeline::namePoolCard(const QString &code, const QList<LineConf> &nameLines)
{
    ScanCore &core = _core;
    const std::shared_ptr<const JsonMap> codes = packCodes();
    if (!codes)
        return std::nullopt;
    auto [resolver, answer] = core.pack().resolvePackKey(codes, code);
    if (!answer.first)
        return std::nullopt;
    std::vector<CardResult> rows;
    // An ask stands for several printings, and the resolver keeps their rows under the ask's id. A
    // plain card is its own only row.
    if (isAsk(*answer.first))
        rows = resolver->asks.value(answer.first->id());
    else
        rows.push_back(*answer.first);
    std::optional<CardResult> kept;
    for (const CardResult &row : rows) {
        if (!narrow::namePoolNames(core.context.game, nameLines, row.name()))
            continue;
        // A second fitting row means the name cannot tell the two apart, so neither is kept.
        if (kept)
            return std::nullopt;
        kept = row;
    }
    // The finish families are adopted only after one card is settled, so a lookup that ends
    // undecided adds none to the shared step state.
    if (kept)
        for (const std::vector<CardResult> &family : resolver->finishFamilies)
            core.steps().finishFamily.adopt(family);
    return kept;
}

// Judges this frame's read and says whether it lands now. The order matters: a licence may first
// swap a question for its card, locked fields may then refuse the read, a single read may commit
// alone, and only what is left casts a ballot. Swapping later would judge and count the question's
// id instead of the card's.
bool FramePipeline::voteCommits(const CardResult &given)
{
    ScanCore &core = _core;
    VoteState &vote = core.vote;
    const qint64 t = Clock::current().nowMs();
    const QString &game = core.context.game;
    CardResult winner = given;

    // 1-2. A one-card question licensed by a read that still holds a ballot counts for that read.
    std::optional<VoteState::SecondFrame> licence = vote.pendingSecondFrame();
    if (!licence && game == u"gundam"_s) {
        // A Gundam question with one row left is licensed by that row's own read.
        QStringList rowIds;
        if (isAsk(winner))
            if (const auto rows = vote.pickRows(winner.id()))
                for (const CardResult &row : *rows)
                    rowIds << row.id();
        if (const auto pair = gundam_name::gundamOneRowAsk(winner.id(), rowIds))
            licence = VoteState::SecondFrame {pair->second, pair->first};
    }
    // A licence serves one call. The stored one is dropped whether or not it is used below, and
    // the local copy carries on.
    vote.setPendingSecondFrame(std::nullopt);
    bool replaced = false;
    // The licence must belong to this very ask, and its card must still hold a recent ballot at
    // time t. The card then takes the question's place, so the ballot further down is cast under
    // the card's id and joins the one already there.
    if (licence && isAsk(winner) && licence->askId == winner.id() && vote.recentBallotFor(licence->cardId, t)) {
        const std::optional<std::vector<CardResult>> rows = vote.pickRows(winner.id());
        if (rows) {
            for (const CardResult &row : *rows) {
                if (row.id() != licence->cardId)
                    continue;
                winner = row;
                replaced = true;
                core.context.trace
                    += u" · second frame: a read of "_s + label(row) + u" holds a vote -- counted for it"_s;
                core.log(u"vote: second frame -- the one-card ask of "_s + label(row)
                    + u" counts for the read that licensed it"_s);
                break;
            }
        }
    }
    // Comes after the swap, so a question that was just counted as its card is not noted as an
    // ask.
    if (game == u"pokemon"_s && isAsk(winner))
        core.pack().titleWait.noteAsk(t);

    // 4-5. The fields the card profile locked may refuse the read or stand in for the second look.
    LockedVouch vouch = LockedVouch::silent;
    // For Magic the vouch stays silent, so locked fields neither refuse the read nor stand in for
    // its second look.
    if (game != u"mtg"_s) {
        const PackClues clues = GamePacks::instance().cluesOf(game);
        std::vector<VouchCandidate> candidates;
        for (const CardResult &row : poolOf(winner)) {
            // A set the clues have no year for gives a candidate without a year, not one with the
            // year 0.
            const int *year = clues.years().find(row.setName());
            candidates.push_back({row.name(), year ? std::optional<int>(*year) : std::nullopt, row.setName()});
        }
        const CardProfile &profile = core.solver.profile();
        const ClueSpec *spec = clue_specs::specOf(game);
        // A game without a clue spec allows one year either way, as the late second look does.
        const double slack = spec ? spec->yearSlack() : 1.0;
        const std::optional<QString> lockedTitle = profile.locked(u"title"_s);
        const std::optional<QString> lockedYear = profile.locked(u"year"_s);
        vouch = title_lock_policy::voteVouch(
            candidates, profile.lockedFresh(), lockedTitle, lockedYear, clues.earliestYear(), slack);
        // Returning here keeps the refused read out of the ballots. The single-read log line is
        // written on this path as well, because the one further down is not reached.
        if (vouch == LockedVouch::disagrees) {
            core.log(u"vote: locked fields refuse "_s + label(winner) + u" (title="_s + lockedTitle.value_or(u"-"_s)
                + u", year="_s + lockedYear.value_or(u"-"_s) + u") -- not counted"_s);
            if (core.read.singleId == winner.id()) {
                const QString &note = core.read.singleNote;
                core.log(u"single read: "_s + label(winner) + u' '
                    + (note.isEmpty() ? QString() : note + u" confirms; "_s) + u"second look (locked field refuses)"_s);
            }
            return false;
        }
    }

    // 6-7. One frame may commit on its own.
    const std::optional<QString> confirmedId = core.read.singleId;
    const QString confirmedLanes = core.read.singleNote;
    // The confirmation is spent on this frame. The verdict works from the copies above, and the
    // stored id must not confirm a later read.
    core.read.singleId.reset();
    // A card that replaced its ask is not passed on as a one-card read, since this frame's own
    // answer was the question.
    const bool oneCard = !isAsk(winner) && !replaced;
    const auto [verdict, verdictLine] = singleReadVerdict(winner, oneCard, confirmedId, confirmedLanes, std::nullopt);
    Q_UNUSED(verdictLine);
    if (confirmedId == winner.id())
        core.log(u"single read: "_s + label(winner) + u' '
            + (confirmedLanes.isEmpty() ? QString() : confirmedLanes + u" confirms; "_s)
            + (verdict.single ? u"committed on the first frame"_s : u"second look ("_s + verdict.reason + u')'));
    if (verdict.single) {
        vote.clearBallots(true);
        core.pack().loneRead.reset();
        return true;
    }

    // 8-11. The ballot.
    const BallotTally tally = vote.castBallot(winner.id(), t);
    core.evidence.vote(tally.count);
    // askOnThisRead stored the question's id. After a swap the winner carries the card's id, so
    // the one-look pass does not carry over to it.
    const bool oneLook = core.read.oneLookPick == winner.id();
    switch (vote.landing(winner.id(), t, oneLook)) {
    case BallotLanding::none:
        // Agreeing locked fields stand in for the second look only on the first ballot and against
        // a weak rival: a count of 1 with a rival of 1 lands here, a count of 1 with a rival of 2
        // does not.
        if (tally.count == 1 && tally.rival <= 1 && vouch == LockedVouch::agrees) {
            core.log(u"vote: locked title vouches for "_s + label(winner) + u" -- the second look"_s);
            vote.clearBallots();
            return true;
        }
        // A card one ballot alone names waits for the late second look.
        if (tally.count == 1 && tally.rival == 0 && vouch == LockedVouch::silent && !isAsk(winner))
            core.pack().loneRead = std::make_pair(t, winner);
        return false;
    case BallotLanding::extended:
        core.log(u"vote: "_s + label(winner) + u" landed on the 4 s window -- no rival read in it"_s);
        break;
    case BallotLanding::oneLook:
        core.log(u"vote: "_s + label(winner) + u' ' + winner.id() + u" -- asked on this read, one ballot"_s);
        // The ask landed on a single ballot, so both the pending votes and the evidence are set to
        // 2, over the tally reported above.
        vote.setPendingVotes(2);
        core.evidence.vote(2);
        break;
    case BallotLanding::shortWindow:
        break;
    }
    // Every landing that leaves the switch comes through here, so the next vote starts without
    // these ballots.
    vote.clearBallots();
    return true;
}

// Decides whether one frame is enough and pairs the decision with its log line. voteCommits has
// already reset the stored id when it calls, so it hands in its copies; an argument left empty
// falls back to the value in the frame's read.
std::pair<SingleReadDecision, QString> FramePipeline::singleReadVerdict(const CardResult &winner, bool oneCard,
    std::optional<QString> confirmedId, std::optional<QString> confirmedLanes,
    const std::optional<QString> &forceSecond)
{
    ScanCore &core = _core;
    const FrameRead &read = core.read;
    const QString id = confirmedId ? *confirmedId : read.singleId.value_or(QString());
    const bool hasConfirmed = confirmedId.has_value() || read.singleId.has_value();
    const QString lanes = confirmedLanes ? *confirmedLanes : read.singleNote;

    // The number line; a printed code's digits stand in when the read plan parsed that code.
    std::optional<LineConf> numberLine = conf_report::numberLineFor(read.lineConfs, winner.cn());
    const std::optional<PackReadAttempt> &attempt = core.pack().attempt;
    // The winner's matched text must give the same key as the plan, or the digits could belong to
    // another card's code. When no digits are found, the number line stays as it was.
    if (numberLine && attempt && attempt->plan
        && narrow::packCodeOfMatched(core.context.game, winner.matched()) == attempt->plan->key)
        if (auto digits = conf_report::codeDigitsConf(*numberLine, attempt->plan->read.matched(), attempt->plan->key))
            numberLine = std::move(digits);
    // The title line.
    std::optional<LineConf> titleLine;
    if (!read.pokemonTitleText.isEmpty() && read.pokemonTitleLine)
        titleLine = *read.pokemonTitleLine;
    // The title names the winner exactly: the title pass matched the winner's name exactly, or the
    // Gundam name plate, matched exactly, names the winner's code.
    bool titleExact
        = titleLine && read.pokemonTitleHeld && narrow::narrowFold(read.titleName) == narrow::narrowFold(winner.name());
    if (!titleExact && read.gundamName && read.gundamName->exact && read.gundamName->name)
        if (const std::optional<QString> code = narrow::packCodeOfMatched(core.context.game, winner.matched()))
            titleExact = gundam_name::gundamNameAgainstCode(*read.gundamName, *code) == GundamNameCheck::agrees;
    // A missing line is passed as an empty value, which keeps "not read" apart from "read with
    // confidence 0".
    const ConfGate gate = single_read::confidenceGate(lanes, titleExact,
        titleLine ? std::optional<double>(titleLine->mean) : std::nullopt,
        numberLine ? std::optional<double>(numberLine->mean) : std::nullopt,
        numberLine ? std::optional<double>(numberLine->min) : std::nullopt, read.repairedFields);

    // On a held read a narrow decision takes the place of both the confidence gate and the
    // single-read id. A commit decision that leaves only the winner counts as confirmed even when
    // no single id was stored.
    const std::optional<NarrowDecision> decision = read.heldRead() ? read.narrowDecision : std::nullopt;
    const bool names = decision && decision->verdict == u"commit"_s && decision->candidates() == 1
        && decision->remaining.front().id == winner.id();
    // Both flags hang on names, so a confident or clean decision about another card lends this
    // winner nothing.
    const bool confident = names && decision->confident && decision->confident->ok;
    const bool clean = names && decision->clean;

    SingleReadDecision verdict;
    if (forceSecond) {
        verdict = {false, *forceSecond};
    } else {
        const ConfGate used = decision ? ConfGate {names, decision->reason} : gate;
        const bool confirmed = decision ? names : (hasConfirmed && id == winner.id());
        // A clean or confident decision opens the single read to a game for which singleReadGameOn
        // says no.
        const bool listed = clean || single_read::singleReadGameOn(core.context.game) || confident;
        verdict = single_read::singleReadDecision(oneCard, used, confirmed, core.door().settledNewCard(), listed);
    }
    // A copy, because an inexact title is added for the log line only and must not enter the
    // read's own repaired fields.
    QStringList repaired = read.repairedFields;
    if (titleLine && !titleExact)
        repaired << u"title"_s;
    const QString line = conf_report::confLogLine(
        winner.cn(), verdict.single, titleLine, numberLine, repaired, winner.set(), verdict.reason);
    return {verdict, line};
}

}  // namespace tandrel
