// The page state's edits of rows already in the session: the next finish of a row, the foil rescan
// flow's nonfoil adds and moves onto the foil pile, and the foil count questions that split a stack.
#include "app/scan_screen/scanner_page_state.h"

#include "app/platform/clock.h"
#include "app/scan_core/scan_engine.h"

#include <QCoro/QCoroTask>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Changes rows the session already holds and keeps the list, the foil flow and the journal in
// step. The hooks filled in _wireRowEdits lead finish taps and nonfoil adds into these edits.
// Between steps a row is named by its seq, because pointers and references into sessionRows don't
// outlast an insert or a wait for an answer. An edit changes sessionRows first, then rebuilds,
// then writes the journal; sounds, toasts and price fetches follow. A stack may first ask how many
// copies are foil, and the coroutine that waits for the answer looks the row up again before it
// changes anything.
ScanEntry *rowBySeq(QList<ScanEntry> &rows, qint64 seq)
{
    for (ScanEntry &row : rows) {
        if (row.seq == seq)
            return &row;
    }
    return nullptr;
}

}  // namespace

void ScannerPageState::_wireRowEdits()
{
    // A hook set before this call stays as it is. Those filled here capture this, so they must not
    // be called once the page state is gone.
    if (!hooks.wouldAddNonfoil)
        hooks.wouldAddNonfoil = [this](const QString &id) { return foilFlow.wouldAddNonfoil(id); };
    if (!hooks.flowNonfoilAdd)
        hooks.flowNonfoilAdd = [this](const CardResult &card) { _flowNonfoilAdd(card.id()); };
    if (!hooks.onForeignCommit)
        hooks.onForeignCommit = [this](const QString &id) { foilFlow.onForeignCommit(id); };
    if (!rowHooks.foilStackAsk) {
        rowHooks.foilStackAsk = [this](const ScanEntry &row) {
            // The coroutine takes its row by value, so the reference given to the hook may end
            // while the question is still open.
            QCoro::connect(_foilStackAskTop(row), &_timerContext, [] {});
        };
    }
    if (!rowHooks.foilTapTransfers)
        rowHooks.foilTapTransfers = [this](const ScanEntry &row) { return foilFlow.tapTransfersToFoilPile(row); };
    if (!rowHooks.foilTransfer)
        rowHooks.foilTransfer = [this](const ScanEntry &) { _flowFoilTransfer(); };
    if (!rowHooks.armFromFoilTap)
        rowHooks.armFromFoilTap = [this](const ScanEntry &row) { foilFlow.armFromFoilTap(row); };
    if (!rowHooks.foilRowRemoved)
        rowHooks.foilRowRemoved = [this](const ScanEntry &row) { foilFlow.onEntryRemoved(row.seq); };
}

// Wraps round the card's finishes: with nonfoil and foil, a foil row is at 1 and (1 + 1) % 2 gives
// 0, nonfoil again. A card without finishes counts as nonfoil, and a finish the card doesn't list
// starts over at the first one.
QString ScannerPageState::_nextFinishOf(const ScanEntry &entry) const
{
    QStringList list = entry.result.finishes();
    if (list.isEmpty())
        list = {u"nonfoil"_s};
    const qsizetype at = list.indexOf(entry.finish);
    return at < 0 ? list.first() : list.at((at + 1) % list.size());
}

// Raises the flow's nonfoil row by one, or puts a new row of one copy on top when the flow has
// none. The new row is built from the top row, not from cardId, so an empty list returns false
// before the flow or the session is touched.
bool ScannerPageState::_flowNonfoilAdd(const QString &cardId)
{
    // -1 means the flow has no nonfoil row. A number whose row has left the list gives null as
    // well, and the add goes on to make a new row.
    if (ScanEntry *existing = foilFlow.nonfoilNumber != -1 ? rowBySeq(sessionRows, foilFlow.nonfoilNumber) : nullptr) {
        foilFlow.takeNonfoilAdd(cardId);
        _activeTime.scanned();
        existing->qty += 1;
        freshEntryNumber = existing->seq;
        // Copied before the rebuild, so the journal and the coach line don't read through a
        // pointer into the list.
        const ScanEntry row = *existing;
        _rebuild();
        _journal->noteUpdate(row);
        _engine.resetFoilProof();
        _engine.resetStampProof();
        _calendar.record();
        _coach(row.result.name() + u" — nonfoil ×"_s + QString::number(row.qty), CoachKind::hit);
        _play(u"ping"_s);
        _engine.resetEvidence();
        if (hooks.borderCommitLanded)
            hooks.borderCommitLanded();
        sessionList.commit.cardLanded(row.result.id());
        committedFlagSnapshot = hooks.flagSnapshot ? hooks.flagSnapshot() : std::nullopt;
        _clearReadSnapshot();
        return true;
    }

    if (sessionRows.isEmpty())
        return false;
    const ScanEntry &top = sessionRows.first();
    // Built while the top reference still holds, since the prepend below may move the rows. A
    // family of two or more finish rows starts the copy at its first one.
    const ScanEntry row = top.finishRows.size() < 2
        ? ScanEntry(top.result, ScanEntry::Named {.finishRows = {}, .game = top.game, .qty = 1})
        : ScanEntry(top.finishRows.first(), ScanEntry::Named {.finishRows = top.finishRows, .game = top.game, .qty = 1});
    // The add is taken before the new row is noted, and the noted row is what later adds raise and
    // what taps move onto the pile.
    foilFlow.takeNonfoilAdd(cardId);
    foilFlow.noteNonfoilRow(row);
    if (!sessionStartedAt)
        sessionStartedAt = _clock.nowMs();
    _activeTime.scanned();
    sessionRows.prepend(row);
    freshEntryNumber = row.seq;
    _rebuild();
    _journal->noteAdd(row);
    if (hooks.broadcast)
        hooks.broadcast(row.result, row.finish);
    _calendar.record();
    _coach(row.result.name() + u" — nonfoil copy added"_s, CoachKind::hit);
    // Without the hook the tier counts as common; that and unknown tiers play the plain ping.
    const QString tier = hooks.priceTier ? hooks.priceTier(row) : u"common"_s;
    _play(tier == u"high"_s ? u"ping_high"_s : tier == u"median"_s ? u"ping_mid"_s : u"ping"_s);
    _engine.resetEvidence();
    if (hooks.borderCommitLanded)
        hooks.borderCommitLanded();
    sessionList.commit.cardLanded(row.result.id(), false, true);
    committedFlagSnapshot = hooks.flagSnapshot ? hooks.flagSnapshot() : std::nullopt;
    _clearReadSnapshot();
    if (hooks.fetchPrice)
        hooks.fetchPrice(row);
    return true;
}

// Moves one copy from the top row to the pile and reports both rows as they stand afterwards. When
// nothing moved and the flow still claims the tap, the tap changes nothing.
void ScannerPageState::_flowFoilTransfer()
{
    // Holds a value just when there is a top row, which is what lets the fallback below read
    // first().
    const std::optional<qint64> topNumber = sessionRows.isEmpty() ? std::nullopt : std::optional(sessionRows.first().seq);
    const std::optional<FoilTransfer> moved = transferTopToFoilPile(sessionRows, foilFlow);
    if (!moved) {
        // The pile is gone (the flow is idle now): the tap cycles the top row's finish instead.
        if (topNumber && !foilFlow.tapTransfersToFoilPile(sessionRows.first()))
            _cycleTopFinish();
        return;
    }
    // The emptied row's number no longer names a row, so the fresh mark passes to the pile that
    // took its last copy.
    if (moved->removedTop && freshEntryNumber == moved->from.seq)
        freshEntryNumber = moved->pile.seq;
    _rebuild();
    // The pile's gain is written before the top row's loss: a stop between the two lines keeps the
    // copy twice rather than losing it.
    _journal->noteUpdate(moved->pile);
    if (moved->removedTop)
        _journal->noteRemove(moved->from);
    else
        _journal->noteUpdate(moved->from);
    _play(u"pip"_s);
    if (toast)
        toast(moved->pile.result.name() + u" — foil ×"_s + QString::number(moved->pile.qty));
}

// No value means no answer, whether the question was closed or there is nobody to ask; the callers
// then leave the row alone.
QCoro::Task<std::optional<int>> ScannerPageState::_askFoilCount(ScanEntry row)
{
    if (!foilCountAsk)
        co_return std::nullopt;
    auto asking = foilCountAsk(row.result.name(), row.qty);
    const std::optional<int> answer = co_await asking;
    co_return answer;
}

// Builds the foil side of a split for a row without a finish family. The quantity of 1 is a start
// value that the split replaces with the answered count. Prices come along from the row, so this
// twin goes to _finishFoilSplit without a refetch.
ScanEntry ScannerPageState::_mtgFlagFoilTwin(const ScanEntry &row, const QString &finish) const
{
    ScanEntry twin(row.result, ScanEntry::Named {.finishRows = {}, .game = row.game, .qty = 1});
    twin.finish = finish;
    twin.prices = row.prices;
    twin.priceFetched = row.priceFetched;
    return twin;
}

void ScannerPageState::_finishFoilSplit(const ScanEntry &row, const ScanEntry &twin, bool refetch)
{
    // The caller's copy dates from before the split and still holds the full quantity. Looked up
    // again, a stack of 4 with 1 foil reads 3 here, and the toast adds 1 + 3 to say "1 of 4".
    const ScanEntry *now = rowBySeq(sessionRows, row.seq);
    const ScanEntry after = now ? *now : row;
    // The twin first: a stop between the two lines keeps its copies twice rather than losing them.
    _journal->noteAdd(twin);
    _journal->noteUpdate(after);
    if (refetch && hooks.fetchPrice)
        hooks.fetchPrice(twin);
    _play(u"pip"_s);
    if (toast) {
        toast(twin.result.name() + u" — "_s + QString::number(twin.qty) + u" of "_s
            + QString::number(twin.qty + after.qty) + u" marked foil"_s);
    }
}

namespace {

// The row's finish row at the index: at most one pass of cycling.
void cycleToIndex(ScanEntry &row, int index)
{
    // The step limit ends the loop even when the index is never reached. Both callers check the
    // index against finishRows first.
    for (qsizetype step = 0; step < row.finishRows.size() && row.finishIndex != index; ++step)
        row.cycleFinish();
}

}  // namespace

// Splits or flips a stack to a finish the user picked. A count given by the caller skips the
// question.
QCoro::Task<void> ScannerPageState::_foilStackAskFlag(ScanEntry row, QString finish, std::optional<int> count)
{
    const std::weak_ptr<int> alive = _alive;
    if (!count) {
        auto asking = _askFoilCount(row);
        count = co_await asking;
    }
    // The order matters: after the wait the page state may be gone, so alive is tested before
    // _mounted and sessionRows are read. The row may also have been removed in the meantime.
    if (!count || alive.expired() || !_mounted || !rowBySeq(sessionRows, row.seq))
        co_return;
    std::optional<ScanEntry> twin;
    // For a stack of 4, a count of 0 or less changes nothing, 1 to 3 split off a twin, and 4 or
    // more flip the whole row, which is left to the lines below.
    const FoilSplitOutcome outcome = applyFoilSplit(sessionRows, *rowBySeq(sessionRows, row.seq), *count,
        [&] { return _mtgFlagFoilTwin(row, finish); }, [&](const ScanEntry &made) { twin = made; });
    if (outcome == FoilSplitOutcome::flipWhole)
        rowBySeq(sessionRows, row.seq)->finish = finish;
    if (outcome == FoilSplitOutcome::none)
        co_return;
    _rebuild();
    if (outcome == FoilSplitOutcome::flipWhole)
        _journal->noteUpdate(*rowBySeq(sessionRows, row.seq));
    else if (twin)
        _finishFoilSplit(row, *twin, false);
}

QCoro::Task<void> ScannerPageState::_foilStackAskFamily(ScanEntry row, int index, std::optional<int> count)
{
    const std::weak_ptr<int> alive = _alive;
    if (!count) {
        auto asking = _askFoilCount(row);
        count = co_await asking;
    }
    if (!count || alive.expired() || !_mounted || !rowBySeq(sessionRows, row.seq))
        co_return;
    // Taken after the wait, so the split works from the row as it is now; the index is checked
    // against these finish rows for the same reason.
    const ScanEntry current = *rowBySeq(sessionRows, row.seq);
    if (index < 0 || index >= current.finishRows.size())
        co_return;
    std::optional<ScanEntry> twin;
    const FoilSplitOutcome outcome = applyFoilSplit(sessionRows, current, *count,
        [&] {
            return ScanEntry(current.finishRows.at(index),
                ScanEntry::Named {.finishRows = current.finishRows, .game = current.game, .qty = 1});
        },
        [&](const ScanEntry &made) { twin = made; });
    if (outcome == FoilSplitOutcome::flipWhole)
        cycleToIndex(*rowBySeq(sessionRows, row.seq), index);
    if (outcome == FoilSplitOutcome::none)
        co_return;
    _rebuild();
    if (outcome == FoilSplitOutcome::flipWhole) {
        const ScanEntry flipped = *rowBySeq(sessionRows, row.seq);
        _journal->noteUpdate(flipped);
        // Another finish row is another card result, so the price held for the old one doesn't
        // serve.
        if (hooks.fetchPrice)
            hooks.fetchPrice(flipped);
    } else if (twin) {
        _finishFoilSplit(current, *twin, true);
    }
}

QCoro::Task<void> ScannerPageState::_foilStackAskTop(ScanEntry row, std::optional<int> count)
{
    const std::weak_ptr<int> alive = _alive;
    if (!count) {
        auto asking = _askFoilCount(row);
        count = co_await asking;
    }
    if (!count || alive.expired() || !_mounted || !rowBySeq(sessionRows, row.seq))
        co_return;
    const ScanEntry current = *rowBySeq(sessionRows, row.seq);
    // With two or more finish rows the twin takes the one at index 1; other rows get the next
    // finish as a flag. It also decides whether a price is fetched.
    const bool family = current.finishRows.size() >= 2;
    std::optional<ScanEntry> twin;
    const FoilSplitOutcome outcome = applyFoilSplit(sessionRows, current, *count,
        [&] {
            if (family) {
                return ScanEntry(current.finishRows.at(1),
                    ScanEntry::Named {.finishRows = current.finishRows, .game = current.game, .qty = 1});
            }
            return _mtgFlagFoilTwin(current, _nextFinishOf(current));
        },
        [&](const ScanEntry &made) { twin = made; });
    if (outcome == FoilSplitOutcome::flipWhole)
        rowBySeq(sessionRows, row.seq)->cycleFinish();
    if (outcome == FoilSplitOutcome::none)
        co_return;
    _rebuild();
    if (outcome == FoilSplitOutcome::flipWhole) {
        const ScanEntry flipped = *rowBySeq(sessionRows, row.seq);
        _journal->noteUpdate(flipped);
        if (family && hooks.fetchPrice)
            hooks.fetchPrice(flipped);
        _play(u"pip"_s);
        if (toast)
            toast(flipped.result.name() + u" — "_s + _entryFinishName(flipped));
    } else if (twin) {
        _finishFoilSplit(current, *twin, family);
    }
}

void ScannerPageState::_pickEntryFinish(const ScanEntry &row, const QString &finish)
{
    ScanEntry *current = rowBySeq(sessionRows, row.seq);
    if (!current)
        return;
    // Just a nonfoil stack turning to another finish asks. A single copy, or a foil stack going
    // back to nonfoil, changes at once.
    if (current->qty > 1 && current->finish == u"nonfoil"_s && finish != u"nonfoil"_s) {
        QCoro::connect(_foilStackAskFlag(*current, finish), &_timerContext, [] {});
        return;
    }
    current->finish = finish;
    const ScanEntry changed = *current;
    _rebuild();
    _journal->noteUpdate(changed);
}

void ScannerPageState::_pickEntryFinishRow(const ScanEntry &row, int index)
{
    ScanEntry *current = rowBySeq(sessionRows, row.seq);
    if (!current || index < 0 || index >= current->finishRows.size())
        return;
    // Index 0 plays the part nonfoil has for flagged rows: a stack leaving it asks for the count,
    // while a move between other rows or back to 0 doesn't.
    if (current->qty > 1 && current->finishIndex == 0 && index != 0) {
        QCoro::connect(_foilStackAskFamily(*current, index), &_timerContext, [] {});
        return;
    }
    cycleToIndex(*current, index);
    // Read after the cycling, so the journal and the price fetch get the new finish row.
    const ScanEntry changed = *current;
    _rebuild();
    _journal->noteUpdate(changed);
    if (hooks.fetchPrice)
        hooks.fetchPrice(changed);
}

void ScannerPageState::_toggleSlab()
{
    _log(u"slab mode: parked in this build"_s);
}

}  // namespace tandrel
