// The scanner page's edits of rows already in the session: the next finish of a row, the top row's
// finish button, the foil rescan flow's nonfoil adds and moves onto the foil pile, and the foil count
// questions that split a stack.
#include "app/scan_screen/row_edits/scanner_row_edits.h"

#include "app/identify/pack/locked_vouch.h"
#include "app/readers/stamp/finish_family.h"
#include "app/scan_screen/layout/compact_layout.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Rows are found by seq, not by a kept position or pointer, because a row can move or disappear
// while a question waits. The result points into the list itself, so writes through it change the
// session. It must not be kept across a prepend or any other change to the list. Null means no row
// has that number.
ScanEntry *rowBySeq(QList<ScanEntry> &rows, qint64 seq)
{
    for (ScanEntry &row : rows) {
        if (row.seq == seq)
            return &row;
    }
    return nullptr;
}

// The games whose finish rows differ by more than foil: a stack there is never asked about.
bool familyFinishGame(const QString &game)
{
    // For these games cycleTopFinish skips the foil count question even for a nonfoil stack above
    // one copy, and the whole row changes finish.
    static const QStringList games = {u"yugioh"_s, u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    return games.contains(game);
}

}  // namespace

ScannerRowEdits::ScannerRowEdits(Host host)
    : _host(std::move(host))
{
    // Every hook is filled by the page that owns the edits; a missing one is a wiring fault.
    const std::pair<const char *, bool> needed[] = {{"rows", bool(_host.rows)},
        {"freshEntryNumber", bool(_host.freshEntryNumber)}, {"sessionStartedAt", bool(_host.sessionStartedAt)},
        {"foilFlow", bool(_host.foilFlow)}, {"activeTime", bool(_host.activeTime)}, {"journal", bool(_host.journal)},
        {"mounted", bool(_host.mounted)}, {"nowMs", bool(_host.nowMs)}, {"foilCountAsk", bool(_host.foilCountAsk)},
        {"tapTransfers", bool(_host.tapTransfers)}, {"transfer", bool(_host.transfer)},
        {"armFromTap", bool(_host.armFromTap)}, {"stackAsk", bool(_host.stackAsk)},
        {"resetProofs", bool(_host.resetProofs)}, {"resetEvidence", bool(_host.resetEvidence)},
        {"recordScan", bool(_host.recordScan)}, {"broadcast", bool(_host.broadcast)},
        {"borderLanded", bool(_host.borderLanded)}, {"cardLanded", bool(_host.cardLanded)},
        {"keepSnapshot", bool(_host.keepSnapshot)}, {"clearReadSnapshot", bool(_host.clearReadSnapshot)},
        {"priceTier", bool(_host.priceTier)}, {"fetchPrice", bool(_host.fetchPrice)}, {"coach", bool(_host.coach)},
        {"play", bool(_host.play)}, {"toast", bool(_host.toast)}, {"toastWith", bool(_host.toastWith)},
        {"rebuild", bool(_host.rebuild)}, {"log", bool(_host.log)}};
    // The first missing hook in table order is the one named. Only the hooks themselves are
    // tested: foilCountAsk may still return an empty function, which askFoilCount handles. A hook
    // added to Host needs its own entry in the table, or its absence shows up only when it is
    // first called.
    for (const auto &[name, given] : needed) {
        if (!given)
            throw std::invalid_argument(std::string("scanner row edits: the host hook ") + name + " is missing");
    }
}

ScannerRowEdits::~ScannerRowEdits()
{
    // Waiting questions hold weak copies of this pointer. Dropping it here makes them see the
    // object as gone when they resume, before they touch any member.
    _alive.reset();
}

void ScannerRowEdits::foilStackAskTopLater(const ScanEntry &row)
{
    // The task runs on without being awaited. The empty continuation has nothing to do because
    // foilStackAskTop applies the answer itself.
    QCoro::connect(foilStackAskTop(row), &_context, [] {});
}

// Works on the finish list of the card, not on finishRows, and leaves the entry unchanged. With
// finishes nonfoil and foil, a foil entry is at 1, and (1 + 1) % 2 gives 0, so nonfoil comes next.
QString ScannerRowEdits::nextFinishOf(const ScanEntry &entry) const
{
    QStringList list = entry.result.finishes();
    if (list.isEmpty())
        list = {u"nonfoil"_s};
    const qsizetype at = list.indexOf(entry.finish);
    // A finish the card doesn't list starts the cycle at the first one. The list can't be empty
    // here, so neither first() nor the modulo can fail.
    return at < 0 ? list.first() : list.at((at + 1) % list.size());
}

bool ScannerRowEdits::flowNonfoilAdd(const QString &cardId)
{
    QList<ScanEntry> &sessionRows = _host.rows();
    FoilRescanFlow &foilFlow = _host.foilFlow();
    std::optional<qint64> &freshEntryNumber = _host.freshEntryNumber();
    // The value -1 means the flow has no nonfoil row yet. A number whose row has left the session
    // gives null as well, and both cases fall through to making a new row.
    if (ScanEntry *existing = foilFlow.nonfoilNumber != -1 ? rowBySeq(sessionRows, foilFlow.nonfoilNumber) : nullptr) {
        foilFlow.takeNonfoilAdd(cardId);
        _host.activeTime().scanned();
        existing->qty += 1;
        freshEntryNumber = existing->seq;
        // Copied before the rebuild, so the journal, coach and landing calls below use the values
        // of this add and don't depend on a pointer into the list.
        const ScanEntry row = *existing;
        _host.rebuild();
        _host.journal().noteUpdate(row);
        _host.resetProofs();
        _host.recordScan();
        _host.coach(row.result.name() + u" — nonfoil ×"_s + QString::number(row.qty), CoachKind::hit);
        _host.play(u"ping"_s);
        _host.resetEvidence();
        _host.borderLanded();
        _host.cardLanded(row.result.id(), false);
        _host.keepSnapshot();
        _host.clearReadSnapshot();
        return true;
    }

    // A new row takes its card and game from the top row, so an empty session can't supply one.
    // Returning here leaves the flow and the session untouched.
    if (sessionRows.isEmpty())
        return false;
    const ScanEntry &top = sessionRows.first();
    // Built in full before the prepend, since top refers into the list. A row with fewer than two
    // finish rows reuses the card result. Otherwise the first finish row is taken, because index 0
    // is the nonfoil one in entryIsNonfoil.
    const ScanEntry row = top.finishRows.size() < 2
        ? ScanEntry(top.result, ScanEntry::Named {.finishRows = {}, .game = top.game, .qty = 1})
        : ScanEntry(
            top.finishRows.first(), ScanEntry::Named {.finishRows = top.finishRows, .game = top.game, .qty = 1});
    foilFlow.takeNonfoilAdd(cardId);
    foilFlow.noteNonfoilRow(row);
    // Set only when empty, so a later add doesn't restart the session time.
    if (!_host.sessionStartedAt())
        _host.sessionStartedAt() = _host.nowMs();
    _host.activeTime().scanned();
    sessionRows.prepend(row);
    freshEntryNumber = row.seq;
    _host.rebuild();
    _host.journal().noteAdd(row);
    _host.broadcast(row.result, row.finish);
    _host.recordScan();
    _host.coach(row.result.name() + u" — nonfoil copy added"_s, CoachKind::hit);
    const QString tier = _host.priceTier(row);
    _host.play(tier == u"high"_s ? u"ping_high"_s : tier == u"median"_s ? u"ping_mid"_s : u"ping"_s);
    _host.resetEvidence();
    _host.borderLanded();
    _host.cardLanded(row.result.id(), true);
    _host.keepSnapshot();
    _host.clearReadSnapshot();
    _host.fetchPrice(row);
    return true;
}

void ScannerRowEdits::flowFoilTransfer()
{
    QList<ScanEntry> &sessionRows = _host.rows();
    FoilRescanFlow &foilFlow = _host.foilFlow();
    std::optional<qint64> &freshEntryNumber = _host.freshEntryNumber();
    // Read before the transfer, which may remove the top row. It is empty for an empty session and
    // then keeps the fallback below from calling first().
    const std::optional<qint64> topNumber
        = sessionRows.isEmpty() ? std::nullopt : std::optional(sessionRows.first().seq);
    const std::optional<FoilTransfer> moved = transferTopToFoilPile(sessionRows, foilFlow);
    if (!moved) {
        // The pile is gone (the flow is idle now): the tap cycles the top row's finish instead.
        if (topNumber && !foilFlow.tapTransfersToFoilPile(sessionRows.first()))
            cycleTopFinish();
        return;
    }
    // If the freshest entry was the row that just vanished, the mark follows the copy to the pile.
    // Otherwise it would name a row that no longer exists.
    if (moved->removedTop && freshEntryNumber == moved->from.seq)
        freshEntryNumber = moved->pile.seq;
    _host.rebuild();
    // The pile's gain is written before the top row's loss: a stop between the two lines keeps the
    // copy twice rather than losing it.
    _host.journal().noteUpdate(moved->pile);
    if (moved->removedTop)
        _host.journal().noteRemove(moved->from);
    else
        _host.journal().noteUpdate(moved->from);
    _host.play(u"pip"_s);
    _host.toast(moved->pile.result.name() + u" — foil ×"_s + QString::number(moved->pile.qty));
}

// The row is taken by value because the coroutine outlives the call that started it. No count
// comes back when the screen offers no question or the question is closed unanswered.
QCoro::Task<std::optional<int>> ScannerRowEdits::askFoilCount(ScanEntry row)
{
    // A local copy keeps the function object, and whatever it captured, alive while the answer is
    // awaited.
    const FoilCountAsk foilCountAsk = _host.foilCountAsk();
    if (!foilCountAsk)
        co_return std::nullopt;
    auto asking = foilCountAsk(row.result.name(), row.qty);
    const std::optional<int> answer = co_await asking;
    co_return answer;
}

// For finishes that are a flag on one card result: the twin shares the result and carries over the
// prices already fetched, so foilStackAskFlag needs no new fetch. It starts at one copy and isn't
// added to the session here.
ScanEntry ScannerRowEdits::mtgFlagFoilTwin(const ScanEntry &row, const QString &finish) const
{
    ScanEntry twin(row.result, ScanEntry::Named {.finishRows = {}, .game = row.game, .qty = 1});
    twin.finish = finish;
    twin.prices = row.prices;
    twin.priceFetched = row.priceFetched;
    return twin;
}

// Call this after applyFoilSplit has changed the rows, since it only records and announces the
// split. The row passed in may be older than the split, so its current state is looked up for the
// journal and the toast.
void ScannerRowEdits::finishFoilSplit(const ScanEntry &row, const ScanEntry &twin, bool refetch)
{
    QList<ScanEntry> &sessionRows = _host.rows();
    const ScanEntry *now = rowBySeq(sessionRows, row.seq);
    const ScanEntry after = now ? *now : row;
    // The twin first: a stop between the two lines keeps its copies twice rather than losing them.
    _host.journal().noteAdd(twin);
    _host.journal().noteUpdate(after);
    if (refetch)
        _host.fetchPrice(twin);
    _host.play(u"pip"_s);
    // The total is rebuilt from both halves: a twin of 1 and 3 copies left reads "1 of 4 marked
    // foil".
    _host.toast(twin.result.name() + u" — "_s + QString::number(twin.qty) + u" of "_s
        + QString::number(twin.qty + after.qty) + u" marked foil"_s);
}

namespace {

// The row's finish row at the index: at most one pass of cycling.
void cycleToIndex(ScanEntry &row, int index)
{
    // Steps through cycleFinish instead of writing finishIndex directly. The step limit ends the
    // loop even when the index is never reached.
    for (qsizetype step = 0; step < row.finishRows.size() && row.finishIndex != index; ++step)
        row.cycleFinish();
}

}  // namespace

QCoro::Task<std::optional<int>> ScannerRowEdits::_foilCountFor(ScanEntry row, std::optional<int> count)
{
    // Taken before the wait, because after it this object may already be gone.
    const std::weak_ptr<int> alive = _alive;
    if (!count) {
        auto asking = askFoilCount(row);
        count = co_await asking;
    }
    // The order matters: expired() comes before any use of _host, which belongs to this object. A
    // count given by the caller skips the question but still passes these checks. Callers may
    // therefore dereference rowBySeq directly afterwards, as long as they don't wait again first.
    if (!count || alive.expired() || !_host.mounted() || !rowBySeq(_host.rows(), row.seq))
        co_return std::nullopt;
    co_return count;
}

QCoro::Task<void> ScannerRowEdits::foilStackAskFlag(ScanEntry row, QString finish, std::optional<int> count)
{
    QList<ScanEntry> &sessionRows = _host.rows();
    auto counting = _foilCountFor(row, count);
    count = co_await counting;
    if (!count)
        co_return;
    // Filled only when the split makes a separate twin. It stays empty when the whole stack flips
    // or nothing changes.
    std::optional<ScanEntry> twin;
    const FoilSplitOutcome outcome = applyFoilSplit(
        sessionRows, *rowBySeq(sessionRows, row.seq), *count, [&] { return mtgFlagFoilTwin(row, finish); },
        [&](const ScanEntry &made) { twin = made; });
    // The row is looked up again because the split works on the list, and an earlier pointer might
    // not survive that. All copies are foil here, so the row itself takes the finish.
    if (outcome == FoilSplitOutcome::flipWhole)
        rowBySeq(sessionRows, row.seq)->finish = finish;
    if (outcome == FoilSplitOutcome::none)
        co_return;
    _host.rebuild();
    if (outcome == FoilSplitOutcome::flipWhole)
        _host.journal().noteUpdate(*rowBySeq(sessionRows, row.seq));
    else if (twin)
        finishFoilSplit(row, *twin, false);
}

QCoro::Task<void> ScannerRowEdits::foilStackAskFamily(ScanEntry row, int index, std::optional<int> count)
{
    QList<ScanEntry> &sessionRows = _host.rows();
    auto counting = _foilCountFor(row, count);
    count = co_await counting;
    if (!count)
        co_return;
    // A copy of the row as it stands after the wait but before the split. The twin is built from
    // it, and it holds the finish rows that the index is checked against.
    const ScanEntry current = *rowBySeq(sessionRows, row.seq);
    if (index < 0 || index >= current.finishRows.size())
        co_return;
    std::optional<ScanEntry> twin;
    const FoilSplitOutcome outcome = applyFoilSplit(
        sessionRows, current, *count,
        [&] {
            return ScanEntry(current.finishRows.at(index),
                ScanEntry::Named {.finishRows = current.finishRows, .game = current.game, .qty = 1});
        },
        [&](const ScanEntry &made) { twin = made; });
    if (outcome == FoilSplitOutcome::flipWhole)
        cycleToIndex(*rowBySeq(sessionRows, row.seq), index);
    if (outcome == FoilSplitOutcome::none)
        co_return;
    _host.rebuild();
    if (outcome == FoilSplitOutcome::flipWhole) {
        const ScanEntry flipped = *rowBySeq(sessionRows, row.seq);
        _host.journal().noteUpdate(flipped);
        _host.fetchPrice(flipped);
    } else if (twin) {
        // The twin stands on a different finish row, with a card result of its own, so its price
        // is fetched.
        finishFoilSplit(current, *twin, true);
    }
}

QCoro::Task<void> ScannerRowEdits::foilStackAskTop(ScanEntry row, std::optional<int> count)
{
    QList<ScanEntry> &sessionRows = _host.rows();
    auto counting = _foilCountFor(row, count);
    count = co_await counting;
    if (!count)
        co_return;
    const ScanEntry current = *rowBySeq(sessionRows, row.seq);
    // Two or more finish rows mean the finish is a choice between card results. Fewer mean it is a
    // flag on one result. This decides how the twin is made and whether a price is fetched.
    const bool family = current.finishRows.size() >= 2;
    std::optional<ScanEntry> twin;
    const FoilSplitOutcome outcome = applyFoilSplit(
        sessionRows, current, *count,
        [&] {
            // The button names no finish, so the foil copies go to the row after the nonfoil one,
            // index 1, or to the next finish of the card.
            if (family) {
                return ScanEntry(current.finishRows.at(1),
                    ScanEntry::Named {.finishRows = current.finishRows, .game = current.game, .qty = 1});
            }
            return mtgFlagFoilTwin(current, nextFinishOf(current));
        },
        [&](const ScanEntry &made) { twin = made; });
    if (outcome == FoilSplitOutcome::flipWhole)
        rowBySeq(sessionRows, row.seq)->cycleFinish();
    if (outcome == FoilSplitOutcome::none)
        co_return;
    _host.rebuild();
    if (outcome == FoilSplitOutcome::flipWhole) {
        const ScanEntry flipped = *rowBySeq(sessionRows, row.seq);
        _host.journal().noteUpdate(flipped);
        if (family)
            _host.fetchPrice(flipped);
        _host.play(u"pip"_s);
        _host.toast(flipped.result.name() + u" — "_s + entryFinishName(flipped));
    } else if (twin) {
        finishFoilSplit(current, *twin, family);
    }
}

void ScannerRowEdits::pickEntryFinish(const ScanEntry &row, const QString &finish)
{
    QList<ScanEntry> &sessionRows = _host.rows();
    ScanEntry *current = rowBySeq(sessionRows, row.seq);
    if (!current)
        return;
    // Only a stack leaving nonfoil is ambiguous, as some copies may stay nonfoil. The row keeps
    // its finish until the answer arrives, and a closed question changes nothing. A single copy,
    // or a change from one foil finish to another, applies at once.
    if (current->qty > 1 && current->finish == u"nonfoil"_s && finish != u"nonfoil"_s) {
        QCoro::connect(foilStackAskFlag(*current, finish), &_context, [] {});
        return;
    }
    current->finish = finish;
    const ScanEntry changed = *current;
    _host.rebuild();
    _host.journal().noteUpdate(changed);
}

void ScannerRowEdits::pickEntryFinishRow(const ScanEntry &row, int index)
{
    QList<ScanEntry> &sessionRows = _host.rows();
    ScanEntry *current = rowBySeq(sessionRows, row.seq);
    if (!current || index < 0 || index >= current->finishRows.size())
        return;
    // The same rule as in pickEntryFinish, with finish row 0 standing for nonfoil.
    if (current->qty > 1 && current->finishIndex == 0 && index != 0) {
        QCoro::connect(foilStackAskFamily(*current, index), &_context, [] {});
        return;
    }
    cycleToIndex(*current, index);
    const ScanEntry changed = *current;
    _host.rebuild();
    _host.journal().noteUpdate(changed);
    _host.fetchPrice(changed);
}

void ScannerRowEdits::toggleSlab()
{
    _host.log(u"slab mode: parked in this build"_s);
}

bool ScannerRowEdits::topCanFoil() const
{
    const QList<ScanEntry> &sessionRows = _host.rows();
    if (sessionRows.isEmpty())
        return false;
    const ScanEntry &top = sessionRows.first();
    // Either source of a second finish is enough: separate finish rows, or several finishes on the
    // one card result.
    return top.finishRows.size() >= 2 || top.result.finishes().size() >= 2;
}

QString ScannerRowEdits::entryFinishName(const ScanEntry &entry) const
{
    if (entry.finishRows.size() < 2)
        return finishLabelOf(entry.finish);
    // The clamp keeps an index outside the list from reading past it: with three rows, 5 becomes
    // 2.
    const qsizetype chosen = std::clamp<qsizetype>(entry.finishIndex, 0, entry.finishRows.size() - 1);
    const QString game = finish_family::rowGameOf(entry.result.matched());
    if (game == u"yugioh"_s)
        return entry.finishRows.at(chosen).tells();
    const std::vector<CardResult> rows(entry.finishRows.begin(), entry.finishRows.end());
    const QStringList labels = finish_family::familyFinishLabels(game, rows);
    // There may be fewer labels than finish rows, and the plain finish label then fills in.
    return chosen < labels.size() ? labels.at(chosen) : finishLabelOf(entry.finish);
}

bool ScannerRowEdits::entryIsNonfoil(const ScanEntry &entry) const
{
    if (entry.finishRows.size() < 2)
        return entry.finish == u"nonfoil"_s;
    return entry.finishIndex == 0;
}

QString ScannerRowEdits::topFinishName() const
{
    return _host.rows().isEmpty() ? QString() : entryFinishName(_host.rows().first());
}

// Three outcomes are tried in order: a move onto the foil pile, a foil count question for a
// nonfoil stack, and a plain cycle of the whole row. The first two hand the tap to the host and
// return, so the row isn't also cycled here.
void ScannerRowEdits::cycleTopFinish()
{
    // Also covers the empty session, which makes the first() below valid.
    if (!topCanFoil())
        return;
    ScanEntry &top = _host.rows().first();
    if (_host.tapTransfers(top)) {
        _host.transfer(top);
        return;
    }
    const QString game = finish_family::rowGameOf(top.result.matched());
    if (top.qty > 1 && entryIsNonfoil(top) && !familyFinishGame(game)) {
        _host.stackAsk(top);
        return;
    }
    const qsizetype rowsBefore = top.finishRows.size();
    top.cycleFinish();
    _host.journal().noteUpdate(top);
    _host.armFromTap(top);
    // With several finish rows, cycling selects another card result, whose price has to be
    // fetched. A flag change stays on the same result.
    if (rowsBefore > 1)
        _host.fetchPrice(top);
    _host.play(u"pip"_s);
    _host.rebuild();

    if (game == u"yugioh"_s) {
        // Read after the cycle, so the toast names and explains the new finish. The help text adds
        // lines, hence the request for a limit of four, with the plain toast as fallback.
        const QString name = topFinishName();
        const QString text = name + u"\n"_s + locked_vouch::ygoRarityHelp(name);
        ToastSpec spec;
        spec.text = text;
        spec.maxLines = 4;
        if (!_host.toastWith(spec))
            _host.toast(text);
    } else {
        _host.toast(_host.rows().first().result.name() + u" — "_s + topFinishName());
    }
}

}  // namespace tandrel
