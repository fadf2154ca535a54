// The commit: one identified card becomes a question, a find-mode lookup, a refused rescan or a new
// session row, in that order; a new row settles its finish from the printed proof and is journalled.
#include "app/scan_screen/scanner_page_state.h"

#include "app/diag/diag.h"
#include "app/identify/solver_game_policy.h"
#include "app/platform/clock.h"
#include "app/scan_core/scan_engine.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using std::chrono::microseconds;

// A removed card that the camera reads again within three seconds is refused, with a countdown in
// the coach line.
constexpr microseconds kRemovalCooldown{3'000'000};

// The stamps in removedAt are compared with this value, so they must come from the same monotonic
// clock; a change of the wall clock then neither shortens nor stretches the wait.
microseconds monotonicUs(const Clock &clock)
{
    return std::chrono::duration_cast<microseconds>(clock.monotonic());
}

}  // namespace

// Returns true when the card was taken (looked up, handed to the nonfoil flow or added as a row)
// and false when it was refused or still waits. A user's own choice skips the title wait and both
// removal checks. A follow-up repeat gives no same-card feedback and is not counted with the
// engine.
bool ScannerPageState::_addCard(const CardResult &card, bool followUp, bool preserveFrameSnapshot, bool userInitiated)
{
    const QString &id = card.id();

    // A question over candidate rows the engine holds.
    if (id.startsWith(u"pick:"_s)) {
        // When the engine no longer holds the rows, an empty list goes into the rescan check
        // instead of ending the call.
        const std::vector<CardResult> rows = _engine.pickRows(id).value_or(std::vector<CardResult>{});
        const auto answered = pickState.answers.constFind(id);
        const std::optional<QString> answer
            = answered == pickState.answers.constEnd() ? std::nullopt : std::optional<QString>(*answered);
        if (pickRescanRefuses(id, sessionRows, rows, answer)) {
            if (!followUp)
                _saySameCard(card);
            return false;
        }
        // This hook and the title wait can each take the card over before the question is put;
        // nothing has been committed then, so the result is false.
        if (hooks.measureTakes && hooks.measureTakes(card))
            return false;
        if (!userInitiated && hooks.titleWaitHolds && hooks.titleWaitHolds(card))
            return false;
        if (hooks.handleAmbiguous)
            hooks.handleAmbiguous(card);
        // Read only after handleAmbiguous has run, because its answer becomes the result; without
        // the hook the result is false.
        return hooks.takeAmbiguityCommitted && hooks.takeAmbiguityCommitted();
    }

    // Find mode looks the card up instead of adding it.
    if (hooks.findMode && hooks.findMode(card)) {
        // This path never reaches _addNewRow, so it drops the evidence, solver state, partial read
        // and snapshots itself; otherwise they would carry over into the next card.
        _engine.resetEvidence();
        _engine.resetSolver();
        _engine.clearPartial();
        _clearReadSnapshot();
        committedFlagSnapshot.reset();
        if (hooks.borderCommitLanded)
            hooks.borderCommitLanded();
        _cardLanded(id, userInitiated, false, false);
        _play(u"ping"_s);
        _coach(card.name() + u" — looking in your binders"_s, CoachKind::hit);
        if (hooks.broadcast)
            hooks.broadcast(card, std::nullopt);
        tradeRepeat = false;
        return true;
    }

    // A card the user removed a moment ago.
    const auto removed = removedAt.constFind(id);
    // A user's own add passes straight to the removal of both records below; a camera read must
    // clear the cooldown first and the absence check after it.
    if (removed != removedAt.constEnd()) {
        if (!userInitiated) {
            const microseconds elapsed = monotonicUs(_clock) - *removed;
            if (elapsed < kRemovalCooldown) {
                // The seconds are rounded up: with 1,200,000 µs elapsed, 1800 ms are left and
                // (1800 + 999) / 1000 gives 2.
                const qint64 leftMs = (kRemovalCooldown - elapsed).count() / 1000;
                const qint64 seconds = (leftMs + 999) / 1000;
                _coach(u"Removed — scanning again in "_s + QString::number(seconds) + u"…"_s, CoachKind::warn);
                return false;
            }
            // Time alone is not enough: _noteFrameForRemovals must also have seen a frame without
            // the card, or one left lying in view would come back by itself.
            if (!goneSinceRemoval.contains(id)) {
                _coach(u"Removed — move it out of frame to scan it again"_s, CoachKind::warn);
                return false;
            }
        }
        removedAt.remove(id);
        goneSinceRemoval.remove(id);
    }

    // The card already on top of the pile, unless its printed proof makes it another finish.
    if (model::isTopCardRescan(sessionRows, card) && !_proofSplitsTop(card)) {
        if (!followUp)
            _engine.noteSameCard();
        // A repeat can still count as a nonfoil addition; the flow hook then deals with it and no
        // row is added here.
        if (hooks.wouldAddNonfoil && hooks.wouldAddNonfoil(id)) {
            if (hooks.flowNonfoilAdd)
                hooks.flowNonfoilAdd(card);
            return true;
        }
        if (!followUp)
            _saySameCard(card);
        return false;
    }

    _addNewRow(card, preserveFrameSnapshot, userInitiated);
    return true;
}

// The finish is settled on the local row first, because prepend stores a copy and later changes to
// the local row would not reach the session list. The engine's proofs, trace and pack attempt are
// likewise read before the calls that reset or commit them.
void ScannerPageState::_addNewRow(const CardResult &card, bool preserveFrameSnapshot, bool userInitiated)
{
    const QString &id = card.id();
    const QList<CardResult> finishRows = _finishRowsOf(card);
    ScanEntry row(card, ScanEntry::Named{.finishRows = finishRows});

    // The printed proof of the finish; a lone finish row keeps the finish the row chose.
    const qint64 now = _clock.nowMs();
    const QString ocr = _engine.ocrText();
    const ScanEngine::ReleaseYear releaseYear = [this](const QString &set) { return _releaseYear(set); };
    const QString where = card.set() + u'/' + card.cn();
    bool proofGiven = false;
    if (finishRows.size() >= 2) {
        const std::optional<int> index = _engine.familyRowFor(finishRows, now, ocr, releaseYear);
        // Set even when the proof only confirms the finish already chosen, so the star log below
        // does not depend on a change.
        proofGiven = index.has_value();
        // Result, index and finish change together, and only for an index inside the list. Row 0
        // is nonfoil and any later one foil, so index 2 of three rows gives foil.
        if (index && *index != row.finishIndex && *index >= 0 && *index < finishRows.size()) {
            Diag::log(u"foil-proof: "_s + where + u" printed proof -> row "_s + QString::number(*index));
            row.result = finishRows.at(*index);
            row.finishIndex = *index;
            row.finish = *index != 0 ? u"foil"_s : u"nonfoil"_s;
        }
    } else if (finishRows.isEmpty()) {
        const std::optional<QString> finish = _engine.finishFor(card, now, ocr, releaseYear);
        proofGiven = finish.has_value();
        if (finish && *finish != row.finish) {
            Diag::log(u"foil-proof: "_s + where + u" printed proof -> "_s + *finish);
            row.finish = *finish;
        }
    }
    if (proofGiven && _engine.foilLastAscii()) {
        Diag::log(u"foil-proof: "_s + where + u" ascii star decided, "_s + QString::number(_engine.foilLastFrames())
                  + u" frame(s)"_s);
    }

    if (hooks.onForeignCommit)
        hooks.onForeignCommit(id);
    // The first row starts the session; later rows leave the start time alone.
    if (!sessionStartedAt)
        sessionStartedAt = now;
    _activeTime.scanned();
    sessionRows.prepend(row);
    freshEntryNumber = row.seq;
    if (hooks.rebuild)
        hooks.rebuild();
    _journal->noteAdd(row);
    static const QStringList artGames = {u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    if (!userInitiated && hooks.artPickAfterLanding && artGames.contains(game) && row.finishRows.size() >= 2)
        hooks.artPickAfterLanding(row);
    // The proofs have done their work for this row; kept longer, they could settle the finish of
    // the next card.
    _engine.resetFoilProof();
    _engine.resetStampProof();
    if (hooks.broadcast)
        hooks.broadcast(card, row.finish);
    _calendar.record();
    _coach(card.name() + u" — added"_s, CoachKind::hit);
    if (hooks.nudgeDrawer)
        hooks.nudgeDrawer();

    // Without a price hook the tier is common, which plays the plain ping.
    const QString tier = hooks.priceTier ? hooks.priceTier(row) : u"common"_s;
    _play(tier == u"high"_s ? u"ping_high"_s : tier == u"median"_s ? u"ping_mid"_s : u"ping"_s);

    // For mtg the key is the card's cn, otherwise that of the pack attempt's plan; with no attempt
    // or no plan it stays empty.
    std::optional<QString> key;
    if (game == u"mtg"_s) {
        key = card.cn();
    } else if (const auto attempt = _engine.packAttempt(); attempt && attempt->plan) {
        key = attempt->plan->key;
    }
    _engine.commitUsing(solver_game_policy::usedChipIdsFor(game, _engine.trace()), key, id);

    if (hooks.borderCommitLanded)
        hooks.borderCommitLanded();
    _cardLanded(id, userInitiated, true);
    // The flags are kept for a camera commit, or when the caller asks for it; any other user
    // commit drops those of the card before.
    if (!userInitiated || preserveFrameSnapshot)
        committedFlagSnapshot = hooks.flagSnapshot ? hooks.flagSnapshot() : std::nullopt;
    else
        committedFlagSnapshot.reset();
    _clearReadSnapshot();
    if (hooks.fetchPrice)
        hooks.fetchPrice(row);
    if (hooks.afterCommitTours)
        hooks.afterCommitTours();
}

void ScannerPageState::_saySameCard(const CardResult &card)
{
    // The border gives the repeat feedback for Magic, at most once per 900 ms for one family.
    if (game == u"mtg"_s) {
        const QString family = card.name().trimmed().toLower();
        // The hook returns true when the buzz may sound; without it every repeat buzzes. The
        // family is the trimmed lower-case name, so different printings of one name share the
        // limit.
        if (!hooks.borderRefusesSame || hooks.borderRefusesSame(family))
            _play(u"buzz"_s);
        return;
    }
    _coach(u"Same card — tap its row for another copy"_s, CoachKind::warn);
}

void ScannerPageState::_cardLanded(const QString &cardId, bool answered, bool clearBorderShade, bool resetForCommit)
{
    _engine.landed(LandedArgs{.answered = answered, .clearBorderShade = clearBorderShade, .resetForCommit = resetForCommit});
    pickState.cooldowns.cardLanded(cardId);
}

void ScannerPageState::_noteFrameForRemovals(bool blank, const std::optional<QString> &winnerId)
{
    if (removedAt.isEmpty())
        return;
    for (auto it = removedAt.constBegin(); it != removedAt.constEnd(); ++it) {
        // A blank frame proves every removed card gone, and a recognised card proves all the
        // others gone. A frame that is not blank but has no winner proves nothing, since the
        // removed card may still lie there unread.
        if (blank || (winnerId && *winnerId != it.key()))
            goneSinceRemoval.insert(it.key());
    }
}

}  // namespace tandrel
