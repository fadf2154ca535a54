// The scanner page's filings into binders: the walk over the session's games at the session end,
// the row sheet's single-row add, the rip filing and the filed line.
#include "app/binders/binder_io.h"
#include "app/binders/binder_store.h"
#include "app/diag/diag.h"
#include "app/scan_core/scan_engine.h"
#include "app/scan_screen/scanner_page_state.h"
#include "app/session/scan_filing.h"
#include "app/session/session_games.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Files scanned rows into binders in three ways: a walk over the session's games, a single row and
// a whole rip. The walk and the single row ask through filingAsks, split off what the binder
// already has, and file through the journal, the store and the undo log. Rows are matched by seq
// and not by position, since the session can change during a wait. After a wait the code checks
// that the page is still alive and mounted before it goes on working with it.
QSet<qint64> seqsOf(const QList<ScanEntry> &rows)
{
    QSet<qint64> seqs;
    for (const ScanEntry &r : rows)
        seqs.insert(r.seq);
    return seqs;
}

}  // namespace

// Only binders that accept the group's game are listed, and the list may be empty, which changes
// the subtitle but not the title. For one game labelled Lorcana the title is "Which Lorcana
// binder?"; with several games the headline sets the group against the session's card count.
ScannerPageState::GroupOffer ScannerPageState::_groupOffer(
    BinderStore &store, const SessionGameGroup &group, bool multiGame, bool soldTo) const
{
    GroupOffer offer;
    offer.group = group;
    offer.label = binder_io::gameLabel(group.game);
    offer.trashTile = multiGame;
    offer.soldTo = soldTo;
    for (const auto &b : store.binders()) {
        if (b->accepts(group.game))
            offer.binders.push_back(b);
    }
    if (multiGame) {
        offer.title = session_store::groupHeadline(_count(), group, offer.label);
        offer.subtitle = u"Trash them, or add them to a binder? A binder holds one game."_s;
    } else {
        offer.title = u"Which "_s + offer.label + u" binder?"_s;
        offer.subtitle = offer.binders.empty()
                             ? u"You have no "_s + offer.label + u" binder yet — make one."_s
                             : u"A binder holds one game, so only your "_s + offer.label + u" binders are listed."_s;
    }
    return offer;
}

// Checks only what a filing needs from its start. The duplicate question and the trash
// confirmation are tested where they come up, as many filings never reach them.
bool ScannerPageState::_filingReady(const QString &what, bool needsPile) const
{
    // A page that did not start said why at its start; here only the refusal of this one filing.
    if (!_mounted || !binderStore || !undoLog) {
        Diag::log(what + u": not filed — the scanner page did not start"_s);
        return false;
    }
    if (!filingAsks.offerGroup || (needsPile && !filingAsks.askPile)) {
        Diag::log(what + u": not filed — the page's binder questions are not wired"_s);
        return false;
    }
    return true;
}

// Each pass offers one game's group and acts on the answer, until nothing is left to offer or an
// answer ends the walk. Trashing and clearing take rows out of the session, while a pile kept with
// "next" stays in it and is only skipped.
QCoro::Task<void> ScannerPageState::_saveSessionToBinder()
{
    using namespace session_store;
    if (!_filingReady(u"save to a binder"_s, true))
        co_return;
    BinderStore &store = *binderStore;
    const std::weak_ptr<int> alive = _alive;
    // The order matters: once alive has expired the page object is gone, and reading _mounted
    // would touch freed memory.
    const auto gone = [&alive, this] { return alive.expired() || !_mounted; };
    auto loading = store.load();
    co_await loading;
    if (gone())
        co_return;

    // Settled once for the whole walk, so the last game left of a mixed session still gets the
    // trash tile.
    const bool multiGame = groupSessionByGame(sessionRows).size() >= 2;
    QSet<qint64> keptRows;
    int filings = 0;
    qint64 filedCards = 0;
    qint64 trashedCards = 0;
    QString lastBinderName;
    bool pileKept = false;
    const auto closing = [&] {
        _coachAfterWalk(filings, int(filedCards), int(trashedCards), lastBinderName, pileKept);
    };
    // True when the group has a row that is neither kept nor in the extra set. With rows 1 to 3
    // kept, a group of just those gives false and is passed over, while a group that also holds
    // row 4 gives true and is offered whole.
    const auto outside = [&keptRows](const SessionGameGroup &g, const QSet<qint64> &also) {
        for (const ScanEntry &r : g.rows) {
            if (!keptRows.contains(r.seq) && !also.contains(r.seq))
                return true;
        }
        return false;
    };

    // The groups are worked out afresh on each pass, because the previous one may have removed
    // rows and new ones may have come in during a question.
    while (!gone() && !sessionRows.isEmpty()) {
        std::optional<SessionGameGroup> group;
        for (const SessionGameGroup &g : groupSessionByGame(sessionRows)) {
            if (outside(g, {})) {
                group = g;
                break;
            }
        }
        if (!group)
            break;
        auto offering = filingAsks.offerGroup(_groupOffer(store, *group, multiGame, false));
        const std::optional<GroupRoute> route = co_await offering;
        if (gone())
            co_return;
        if (!route)
            break;
        if (!route->binder) {
            const qint64 cards = group->cards();
            // Without a way to ask, nothing is trashed and the walk ends (offering again could loop).
            if (!rowHooks.confirm)
                break;
            auto confirming = rowHooks.confirm(trashTitle(*group, binder_io::gameLabel(group->game)), trashBody(*group),
                u"Trash"_s);
            const bool confirmed = co_await confirming;
            if (gone())
                co_return;
            // Declining the confirmation offers the same group again, as its rows are untouched.
            if (!confirmed)
                continue;
            _dropGroupFromSession(*group);
            _log(u"session: trashed "_s + QString::number(cards) + u' ' + group->game + u" card"_s
                 + (cards == 1 ? u""_s : u"s"_s));
            trashedCards += cards;
            continue;
        }
        const std::shared_ptr<Binder> binder = route->binder;
        auto filing = _fileGroupInto(store, *group, binder);
        const FilingOutcome outcome = co_await filing;
        // Returns without the closing coach line, which would otherwise replace the storage
        // message set by _fileGroupInto.
        if (outcome.stop)
            co_return;
        // The duplicate question was cancelled, so the same group is offered again.
        if (!outcome.filing)
            continue;

        // The filed count can be lower than the group's when only the new cards were taken; the
        // pile question is given both.
        const qint64 filedNow = outcome.filing->cards();
        const qint64 groupCards = group->cards();
        lastBinderName = binder->name();
        // Decides whether the pile question offers "next": some row must be neither kept earlier
        // nor part of the group just offered.
        bool moreAfter = false;
        if (multiGame) {
            const QSet<qint64> offered = seqsOf(group->rows);
            for (const SessionGameGroup &g : groupSessionByGame(sessionRows))
                moreAfter = moreAfter || outside(g, offered);
        }
        auto asking = filingAsks.askPile(pileBody(filedNow, groupCards, lastBinderName), moreAfter, pileTitle(lastBinderName));
        const std::optional<PileChoice> answer = co_await asking;
        if (gone())
            co_return;
        // Counted before the answer is looked at, since the cards are already in the binder even
        // if the pile question is dismissed.
        ++filings;
        filedCards += filedNow;
        if (!answer) {
            closing();
            co_return;
        }
        switch (*answer) {
        case PileChoice::clear:
            _dropGroupFromSession(*group);
            break;
        case PileChoice::next: {
            auto keeping = keepPile(*_journal, group->rows, sessionRows, sessionStartedAt);
            co_await keeping;
            if (gone())
                co_return;
            // These rows stay in the session, so without this the next pass would pick the same
            // group again.
            keptRows += seqsOf(group->rows);
            pileKept = true;
            break;
        }
        case PileChoice::keep: {
            auto keeping = _keepPile(group->rows);
            co_await keeping;
            if (gone())
                co_return;
            pileKept = true;
            closing();
            co_return;
        }
        }
    }
    if (!gone())
        closing();
}

// The outcome has three shapes: stop set ends the walk, no filing without stop means the user
// cancelled, and a filing carries the rows that went in with their card count.
QCoro::Task<ScannerPageState::FilingOutcome> ScannerPageState::_fileGroupInto(
    BinderStore &store, SessionGameGroup group, std::shared_ptr<Binder> binder)
{
    using namespace session_store;
    const std::weak_ptr<int> alive = _alive;
    const auto gone = [&alive, this] { return alive.expired() || !_mounted; };
    const GroupFileSplit split = splitGroupForBinder(group, *binder, *_journal);
    SessionGameGroup filing = group;
    if (!split.already.isEmpty()) {
        if (!filingAsks.askDuplicate)
            co_return FilingOutcome {0, std::nullopt, true};
        auto asking = filingAsks.askDuplicate(split, binder->name());
        const std::optional<DupChoice> answer = co_await asking;
        if (gone())
            co_return FilingOutcome {0, std::nullopt, true};
        if (!answer || *answer == DupChoice::cancel)
            co_return FilingOutcome {0, std::nullopt, false};
        filing = groupForFiling(group, split, *answer == DupChoice::onlyNew);
    }
    SessionJournal *journal = _journal.get();
    // The mounted check holds its own weak copy by value, so it doesn't depend on this coroutine's
    // locals.
    auto filingNow = fileGroupNow(FilingContext {journal, &store, undoLog, [alive, this] { return !alive.expired() && _mounted; }, {}},
        filing, binder);
    const FilingResult result = co_await filingNow;
    if (!result.ok()) {
        if (!gone()) {
            if (toast)
                toast(u"Couldn't save to "_s + binder->name() + u" — nothing was filed"_s);
            _setCoach(u"Storage wouldn't take it — nothing was filed and your cards are all still here"_s, CoachKind::idle);
        }
        co_return FilingOutcome {0, std::nullopt, true};
    }
    if (result.state == FilingState::filedGone || gone())
        co_return FilingOutcome {0, std::nullopt, true};
    _rebuild();
    co_return FilingOutcome {result.cards, filing, false};
}

QCoro::Task<bool> ScannerPageState::_keepPile(QList<ScanEntry> rows)
{
    auto keeping = session_store::keepPile(*_journal, rows, sessionRows, sessionStartedAt);
    co_return co_await keeping;
}

// Takes the group's rows out of the session, then brings the state kept beside them and the
// journal into line.
void ScannerPageState::_dropGroupFromSession(const SessionGameGroup &group)
{
    const QSet<qint64> drop = seqsOf(group.rows);
    QList<ScanEntry> removed;
    // Runs from the end so that takeAt doesn't shift rows still to be visited. Dropping indexes 1
    // and 3 removes 3 first, so the removed list is in reverse session order.
    for (qsizetype i = sessionRows.size() - 1; i >= 0; --i) {
        if (drop.contains(sessionRows[i].seq))
            removed.append(sessionRows.takeAt(i));
    }
    if (rowHooks.foilRowRemoved) {
        for (const ScanEntry &r : removed)
            rowHooks.foilRowRemoved(r);
    }
    _engine.clearBallots(true);
    freshEntryNumber.reset();
    if (sessionRows.isEmpty()) {
        sessionStartedAt.reset();
        _activeTime.reset();
        pickState.sticky.clear();
        pickState.answers.clear();
        removedAt.clear();
        goneSinceRemoval.clear();
        _clearReadSnapshot();
    }
    _rebuild();
    // Written last, when the rows and the start time have their final values; an emptied session
    // is noted as cleared instead of saved as a snapshot.
    if (sessionRows.isEmpty())
        _journal->noteClear();
    else
        _journal->snapshot(sessionRows, sessionStartedAt);
}

QCoro::Task<void> ScannerPageState::_addEntryToBinder(ScanEntry row)
{
    if (!_filingReady(u"add to a binder"_s, false))
        co_return;
    BinderStore &store = *binderStore;
    const std::weak_ptr<int> alive = _alive;
    const auto gone = [&alive, this] { return alive.expired() || !_mounted; };
    // The row is a copy, and its original may leave the session while the store loads; in that
    // case nothing is offered.
    const auto inSession = [this, &row] {
        for (const ScanEntry &r : sessionRows) {
            if (r.seq == row.seq)
                return true;
        }
        return false;
    };
    auto loading = store.load();
    co_await loading;
    if (gone() || !inSession())
        co_return;
    const SessionGameGroup group {session_store::sessionGameOf(row), {row}};
    auto offering = filingAsks.offerGroup(_groupOffer(store, group, false, true));
    const std::optional<GroupRoute> route = co_await offering;
    // A single row has no trash tile, so a null binder ends the add just like a dismissed offer.
    if (gone() || !route || !route->binder)
        co_return;
    const std::shared_ptr<Binder> binder = route->binder;
    // Read before the filing, which would itself make the binder non-empty.
    const bool wasEmpty = binder->entries().empty();
    const GroupFileSplit split = session_store::splitGroupForBinder(group, *binder, *_journal);
    SessionGameGroup filing = group;
    if (!split.already.isEmpty()) {
        if (!filingAsks.askDuplicate)
            co_return;
        auto asking = filingAsks.askDuplicate(split, binder->name());
        const std::optional<DupChoice> answer = co_await asking;
        if (gone() || !answer || *answer == DupChoice::cancel)
            co_return;
        filing = session_store::groupForFiling(group, split, *answer == DupChoice::onlyNew);
        if (filing.rows.isEmpty())
            co_return;
    }
    auto adding = addRowsToBinder(FilingContext {_journal.get(), &store, undoLog, [alive, this] { return !alive.expired() && _mounted; }, {}},
        filing, binder, wasEmpty, sessionRows, sessionStartedAt);
    const RowFilingResult result = co_await adding;
    if (gone())
        co_return;
    _rebuild();
    if (!result.toast.isEmpty() && toast)
        toast(result.toast);
}

// Asks no questions, so it checks only the page, the store and the undo log instead of calling
// _filingReady. The toast is shown on failure too if there is one, but the coach line only when
// the filing went through.
QCoro::Task<bool> ScannerPageState::_fileRipToBinder(QList<ScanEntry> rows, QString name, std::optional<double> cost,
    QHash<qint64, QList<double>> sold, QString what)
{
    if (!_mounted || !binderStore || !undoLog) {
        Diag::log(u"rip filing: not filed — the scanner page did not start"_s);
        co_return false;
    }
    const std::weak_ptr<int> alive = _alive;
    RipFilingArgs args;
    args.rows = std::move(rows);
    args.name = std::move(name);
    args.cost = cost;
    args.sold = std::move(sold);
    args.what = std::move(what);
    args.currentGame = game;
    args.sessionCopy = sessionRows;
    args.startMs = sessionStartedAt;
    auto filing = fileRipToBinders(
        FilingContext {_journal.get(), binderStore, undoLog, [alive, this] { return !alive.expired() && _mounted; }, {}},
        std::move(args));
    const RipFilingResult result = co_await filing;
    if (alive.expired() || !_mounted)
        co_return false;
    _rebuild();
    if (!result.toast.isEmpty() && toast)
        toast(result.toast);
    if (result.ok)
        _setCoach(result.coach);
    co_return result.ok;
}

std::optional<QString> ScannerPageState::_filedLine(const ScanEntry &row) const
{
    BinderStore *store = binderStore;
    // The callback captures the store pointer and yields an empty list when there is none, so a
    // row can be looked up before the page has its store.
    const ScanFiling filing(cameraEnv.dataDir, _journal.get(), [store] {
        return store ? std::vector<std::shared_ptr<Binder>>(store->binders().begin(), store->binders().end())
                     : std::vector<std::shared_ptr<Binder>> {};
    });
    return filing.filedLine(row);
}

}  // namespace tandrel
