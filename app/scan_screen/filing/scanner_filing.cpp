// The scanner page's filings into binders: the walk over the session's games at the session end,
// the row sheet's single-row add, the rip filing and the filed line.
#include "app/scan_screen/filing/scanner_filing.h"

#include "app/binders/store/binder_io.h"
#include "app/binders/store/binder_store.h"
#include "app/diag/diag.h"
#include "app/session/scan_filing.h"

#include <QSet>

#include <stdexcept>
#include <string>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Files scanned rows into binders by asking the page's questions one after another and acting on
// each answer. saveSession offers the session's games in turn; each group is trashed by
// _trashGroup or filed by fileGroupInto, after which _pileStep decides what becomes of its rows,
// and a SaveWalk carries the totals to the closing line. addEntry and fileRip take one row or a
// given set past that loop. The rows, start time and journal belong to the host and are changed in
// place. An await can outlast the page, so the code tests for that before it goes on.
QSet<qint64> seqsOf(const QList<ScanEntry> &rows)
{
    QSet<qint64> seqs;
    for (const ScanEntry &r : rows)
        seqs.insert(r.seq);
    return seqs;
}

}  // namespace

ScannerFiling::ScannerFiling(Host host)
    : _host(std::move(host))
{
    // Every hook is filled by the page that owns the filings; a missing one is a wiring fault.
    const std::pair<const char *, bool> needed[]
        = {{"mounted", bool(_host.mounted)}, {"store", bool(_host.store)}, {"undoLog", bool(_host.undoLog)},
            {"asks", bool(_host.asks)}, {"confirm", bool(_host.confirm)}, {"rows", bool(_host.rows)},
            {"sessionStartedAt", bool(_host.sessionStartedAt)}, {"journal", bool(_host.journal)},
            {"game", bool(_host.game)}, {"dataDir", bool(_host.dataDir)}, {"count", bool(_host.count)},
            {"rowsDropped", bool(_host.rowsDropped)}, {"toast", bool(_host.toast)}, {"setCoach", bool(_host.setCoach)},
            {"afterWalk", bool(_host.afterWalk)}, {"rebuild", bool(_host.rebuild)}, {"log", bool(_host.log)}};
    for (const auto &[name, given] : needed) {
        if (!given)
            throw std::invalid_argument(std::string("scanner filing: the host hook ") + name + " is missing");
    }
}

ScannerFiling::~ScannerFiling()
{
    // Expires the weak pointers that suspended coroutines hold, which is how they learn that
    // `this` is gone.
    _alive.reset();
}

ScannerFiling::GroupOffer ScannerFiling::groupOffer(
    BinderStore &store, const SessionGameGroup &group, bool multiGame, bool soldTo) const
{
    GroupOffer offer;
    offer.group = group;
    offer.label = binder_io::gameLabel(group.game);
    offer.trashTile = multiGame;
    offer.soldTo = soldTo;
    for (const auto &b : store.binders()) {
        // A binder that takes another game is left out, so the list may end up empty; with one
        // game the subtitle then says to make one.
        if (b->accepts(group.game))
            offer.binders.push_back(b);
    }
    if (multiGame) {
        offer.title = session_store::groupHeadline(_host.count(), group, offer.label);
        offer.subtitle = u"Trash them, or add them to a binder? A binder holds one game."_s;
    } else {
        offer.title = u"Which "_s + offer.label + u" binder?"_s;
        offer.subtitle = offer.binders.empty()
            ? u"You have no "_s + offer.label + u" binder yet — make one."_s
            : u"A binder holds one game, so only your "_s + offer.label + u" binders are listed."_s;
    }
    return offer;
}

bool ScannerFiling::ready(const QString &what, bool needsPile) const
{
    // A page that did not start said why at its start; here only the refusal of this one filing.
    if (!_host.mounted() || !_host.store() || !_host.undoLog()) {
        Diag::log(what + u": not filed — the scanner page did not start"_s);
        return false;
    }
    // The pile question is needed by the walk alone; addEntry passes false and can work without
    // it.
    if (!_host.asks().offerGroup || (needsPile && !_host.asks().askPile)) {
        Diag::log(what + u": not filed — the page's binder questions are not wired"_s);
        return false;
    }
    return true;
}

// What the walk at the session end has done so far, for its closing line.
struct ScannerFiling::SaveWalk {
    // Fixed when the walk starts: once the other games are trashed or cleared, the last group
    // still gets the trash tile.
    bool multiGame = false;
    // Rows the user chose to keep for later: they stay in the session, so the walk has to remember
    // not to offer them again.
    QSet<qint64> keptRows;
    int filings = 0;
    qint64 filedCards = 0;
    qint64 trashedCards = 0;
    QString lastBinderName;
    bool pileKept = false;

    // Whether the group has a row neither kept for later nor in `also`.
    bool outside(const SessionGameGroup &g, const QSet<qint64> &also) const
    {
        // One fresh row is enough: with 1 and 2 kept, a group of 1, 2 and 3 is offered again,
        // whole.
        for (const ScanEntry &r : g.rows) {
            if (!keptRows.contains(r.seq) && !also.contains(r.seq))
                return true;
        }
        return false;
    }

    // The first game group with a row still to offer.
    std::optional<SessionGameGroup> nextGroup(const QList<ScanEntry> &rows) const
    {
        // The groups are built anew at each call, so rows dropped or scanned since the last offer
        // are taken into account.
        for (const SessionGameGroup &g : session_store::groupSessionByGame(rows)) {
            if (outside(g, {}))
                return g;
        }
        return std::nullopt;
    }
};

void ScannerFiling::_closeWalk(const SaveWalk &walk)
{
    _host.afterWalk(walk.filings, int(walk.filedCards), int(walk.trashedCards), walk.lastBinderName, walk.pileKept);
}

QCoro::Task<void> ScannerFiling::saveSession()
{
    if (!ready(u"save to a binder"_s, true))
        co_return;
    BinderStore &store = *_host.store();
    const std::weak_ptr<int> alive = _alive;
    // The order of the test matters: once the object is destroyed, `alive` has expired and the
    // short circuit keeps `_host` from being read.
    const auto gone = [&alive, this] { return alive.expired() || !_host.mounted(); };
    auto loading = store.load();
    co_await loading;
    if (gone())
        co_return;

    // A reference to the page's own list, so the loop sees the rows that dropGroup takes out and
    // stops when none are left.
    QList<ScanEntry> &sessionRows = _host.rows();
    SaveWalk walk;
    walk.multiGame = session_store::groupSessionByGame(sessionRows).size() >= 2;
    while (!gone() && !sessionRows.isEmpty()) {
        const std::optional<SessionGameGroup> group = walk.nextGroup(sessionRows);
        if (!group)
            break;
        auto offering = _host.asks().offerGroup(groupOffer(store, *group, walk.multiGame, false));
        const std::optional<GroupRoute> route = co_await offering;
        if (gone())
            co_return;
        // Dismissing the offer ends the walk but still reaches the closing line with what was done
        // before it.
        if (!route)
            break;
        WalkStep step = WalkStep::next;
        if (!route->binder) {
            auto trashing = _trashGroup(alive, walk, *group);
            step = co_await trashing;
        } else {
            auto filing = _fileGroupStep(alive, store, walk, *group, route->binder);
            step = co_await filing;
        }
        // `leave` means the page is gone or the ending has already been told, so the closing line
        // is skipped; `end` still gets it.
        if (step == WalkStep::leave)
            co_return;
        if (step == WalkStep::end)
            break;
    }
    if (!gone())
        _closeWalk(walk);
}

// The group is held by value because dropGroup changes the session's rows while it is in use;
// `walk` lives in saveSession, which waits for this step.
QCoro::Task<ScannerFiling::WalkStep> ScannerFiling::_trashGroup(
    std::weak_ptr<int> alive, SaveWalk &walk, SessionGameGroup group)
{
    const auto gone = [&alive, this] { return alive.expired() || !_host.mounted(); };
    const qint64 cards = group.cards();
    // Without a way to ask, nothing is trashed and the walk ends (offering again could loop).
    const Confirm confirm = _host.confirm();
    if (!confirm)
        co_return WalkStep::end;
    auto confirming = confirm(session_store::trashTitle(group, binder_io::gameLabel(group.game)),
        session_store::trashBody(group), u"Trash"_s);
    const bool confirmed = co_await confirming;
    if (gone())
        co_return WalkStep::leave;
    // A refusal changes nothing, so the same group is offered again on the next round.
    if (!confirmed)
        co_return WalkStep::next;
    dropGroup(group);
    _host.log(u"session: trashed "_s + QString::number(cards) + u' ' + group.game + u" card"_s
        + (cards == 1 ? u""_s : u"s"_s));
    walk.trashedCards += cards;
    co_return WalkStep::next;
}

QCoro::Task<ScannerFiling::WalkStep> ScannerFiling::_fileGroupStep(std::weak_ptr<int> alive, BinderStore &store,
    SaveWalk &walk, SessionGameGroup group, std::shared_ptr<Binder> binder)
{
    const auto gone = [&alive, this] { return alive.expired() || !_host.mounted(); };
    auto filing = fileGroupInto(store, group, binder);
    const Outcome outcome = co_await filing;
    // After a failed filing the storage message is already shown; leaving here keeps the closing
    // line from following it.
    if (outcome.stop)
        co_return WalkStep::leave;
    if (!outcome.filing)
        co_return WalkStep::next;

    // Only the rows that were filed count: a group of 5 cards with 3 in the binder already gives 2
    // under onlyNew.
    const qint64 filedNow = outcome.filing->cards();
    const qint64 groupCards = group.cards();
    walk.lastBinderName = binder->name();
    bool moreAfter = false;
    if (walk.multiGame) {
        const QSet<qint64> offered = seqsOf(group.rows);
        // The group just filed is set aside with the kept rows, so the next choice shows up only
        // if something else is left to offer.
        for (const SessionGameGroup &g : session_store::groupSessionByGame(_host.rows()))
            moreAfter = moreAfter || walk.outside(g, offered);
    }
    auto asking = _host.asks().askPile(session_store::pileBody(filedNow, groupCards, walk.lastBinderName), moreAfter,
        session_store::pileTitle(walk.lastBinderName));
    const std::optional<PileChoice> answer = co_await asking;
    if (gone())
        co_return WalkStep::leave;
    // Counted after the answer but whatever it is, since the cards are in the binder by now.
    ++walk.filings;
    walk.filedCards += filedNow;
    if (!answer) {
        // Dismissing the question ends the walk; the closing line is told here because `leave`
        // skips it in saveSession.
        _closeWalk(walk);
        co_return WalkStep::leave;
    }
    auto settling = _pileStep(alive, walk, group, *answer);
    co_return co_await settling;
}

QCoro::Task<ScannerFiling::WalkStep> ScannerFiling::_pileStep(
    std::weak_ptr<int> alive, SaveWalk &walk, SessionGameGroup group, PileChoice answer)
{
    const auto gone = [&alive, this] { return alive.expired() || !_host.mounted(); };
    switch (answer) {
    case PileChoice::clear:
        // Drops the whole offered group, including rows that were in the binder before and not
        // filed again.
        dropGroup(group);
        break;
    case PileChoice::next: {
        auto keeping = session_store::keepPile(_host.journal(), group.rows, _host.rows(), _host.sessionStartedAt());
        co_await keeping;
        if (gone())
            co_return WalkStep::leave;
        // Without this the group would still count as not offered, and the walk would come
        // straight back to it.
        walk.keptRows += seqsOf(group.rows);
        walk.pileKept = true;
        break;
    }
    case PileChoice::keep: {
        auto keeping = keepPile(group.rows);
        co_await keeping;
        if (gone())
            co_return WalkStep::leave;
        walk.pileKept = true;
        _closeWalk(walk);
        co_return WalkStep::leave;
    }
    }
    co_return WalkStep::next;
}

QCoro::Task<ScannerFiling::Outcome> ScannerFiling::fileGroupInto(
    BinderStore &store, SessionGameGroup group, std::shared_ptr<Binder> binder)
{
    using namespace session_store;
    const std::weak_ptr<int> alive = _alive;
    const auto gone = [&alive, this] { return alive.expired() || !_host.mounted(); };
    const GroupFileSplit split = splitGroupForBinder(group, *binder, _host.journal());
    SessionGameGroup filing = group;
    if (!split.already.isEmpty()) {
        // With no way to ask, a second filing of the same cards is refused rather than guessed at.
        if (!_host.asks().askDuplicate)
            co_return Outcome {0, std::nullopt, true};
        auto asking = _host.asks().askDuplicate(split, binder->name());
        const std::optional<DupChoice> answer = co_await asking;
        if (gone())
            co_return Outcome {0, std::nullopt, true};
        if (!answer || *answer == DupChoice::cancel)
            co_return Outcome {0, std::nullopt, false};
        // With onlyNew the filing shrinks to the rows not there yet, otherwise it is the whole
        // group; the caller's group is unaffected.
        filing = groupForFiling(group, split, *answer == DupChoice::onlyNew);
    }
    SessionJournal *journal = &_host.journal();
    // The check handed over captures its own weak pointer by value, so it can still be called
    // after this object is destroyed.
    auto filingNow = fileGroupNow(FilingContext {journal, &store, _host.undoLog(),
                                      [alive, this] { return !alive.expired() && _host.mounted(); }, {}},
        filing, binder);
    const FilingResult result = co_await filingNow;
    if (!result.ok()) {
        if (!gone()) {
            _host.toast(u"Couldn't save to "_s + binder->name() + u" — nothing was filed"_s);
            _host.setCoach(
                u"Storage wouldn't take it — nothing was filed and your cards are all still here"_s, CoachKind::idle);
        }
        co_return Outcome {0, std::nullopt, true};
    }
    if (result.state == FilingState::filedGone || gone())
        co_return Outcome {0, std::nullopt, true};
    _host.rebuild();
    co_return Outcome {result.cards, filing, false};
}

QCoro::Task<bool> ScannerFiling::keepPile(QList<ScanEntry> rows)
{
    auto keeping = session_store::keepPile(_host.journal(), rows, _host.rows(), _host.sessionStartedAt());
    co_return co_await keeping;
}

void ScannerFiling::dropGroup(const SessionGameGroup &group)
{
    QList<ScanEntry> &sessionRows = _host.rows();
    const QSet<qint64> drop = seqsOf(group.rows);
    QList<ScanEntry> removed;
    // Walks backwards so that takeAt does not shift the rows still to be looked at. `removed`
    // therefore comes out in reverse: from a, b, c with a and c dropped it holds c, a.
    for (qsizetype i = sessionRows.size() - 1; i >= 0; --i) {
        if (drop.contains(sessionRows[i].seq))
            removed.append(sessionRows.takeAt(i));
    }
    _host.rowsDropped(removed);
    _host.rebuild();
    if (sessionRows.isEmpty())
        _host.journal().noteClear();
    else
        _host.journal().snapshot(sessionRows, _host.sessionStartedAt());
}

QCoro::Task<void> ScannerFiling::addEntry(ScanEntry row)
{
    if (!ready(u"add to a binder"_s, false))
        co_return;
    BinderStore &store = *_host.store();
    const std::weak_ptr<int> alive = _alive;
    const auto gone = [&alive, this] { return alive.expired() || !_host.mounted(); };
    const auto inSession = [this, &row] {
        for (const ScanEntry &r : _host.rows()) {
            if (r.seq == row.seq)
                return true;
        }
        return false;
    };
    auto loading = store.load();
    co_await loading;
    // The row may have been removed while the store was loading, so it is looked up again by its
    // seq.
    if (gone() || !inSession())
        co_return;
    const SessionGameGroup group {session_store::sessionGameOf(row), {row}};
    // Passing false for multiGame leaves out the trash tile even in a session of several games.
    auto offering = _host.asks().offerGroup(groupOffer(store, group, false, true));
    const std::optional<GroupRoute> route = co_await offering;
    // A route without a binder does not trash anything here and counts as a dismissal.
    if (gone() || !route || !route->binder)
        co_return;
    const std::shared_ptr<Binder> binder = route->binder;
    // Read before the filing adds entries, since afterwards the binder could no longer tell.
    const bool wasEmpty = binder->entries().empty();
    const GroupFileSplit split = session_store::splitGroupForBinder(group, *binder, _host.journal());
    SessionGameGroup filing = group;
    if (!split.already.isEmpty()) {
        if (!_host.asks().askDuplicate)
            co_return;
        auto asking = _host.asks().askDuplicate(split, binder->name());
        const std::optional<DupChoice> answer = co_await asking;
        if (gone() || !answer || *answer == DupChoice::cancel)
            co_return;
        filing = session_store::groupForFiling(group, split, *answer == DupChoice::onlyNew);
        if (filing.rows.isEmpty())
            co_return;
    }
    auto adding = addRowsToBinder(FilingContext {&_host.journal(), &store, _host.undoLog(),
                                      [alive, this] { return !alive.expired() && _host.mounted(); }, {}},
        filing, binder, wasEmpty, _host.rows(), _host.sessionStartedAt());
    const RowFilingResult result = co_await adding;
    if (gone())
        co_return;
    _host.rebuild();
    if (!result.toast.isEmpty())
        _host.toast(result.toast);
}

QCoro::Task<RipFilingResult> ScannerFiling::fileRip(
    QList<ScanEntry> rows, QString name, std::optional<double> cost, QHash<qint64, QList<double>> sold, QString what)
{
    // The checks of ready() without its question hooks, because a rip is filed without asking.
    if (!_host.mounted() || !_host.store() || !_host.undoLog()) {
        Diag::log(u"rip filing: not filed — the scanner page did not start"_s);
        co_return RipFilingResult {};
    }
    const std::weak_ptr<int> alive = _alive;
    RipFilingArgs args;
    args.rows = std::move(rows);
    args.name = std::move(name);
    args.cost = cost;
    args.sold = std::move(sold);
    args.what = std::move(what);
    args.currentGame = _host.game();
    args.sessionCopy = _host.rows();
    args.startMs = _host.sessionStartedAt();
    auto filing = fileRipToBinders(FilingContext {&_host.journal(), _host.store(), _host.undoLog(),
                                       [alive, this] { return !alive.expired() && _host.mounted(); }, {}},
        std::move(args));
    const RipFilingResult result = co_await filing;
    if (alive.expired() || !_host.mounted()) {
        // What reached a binder stays filed; the page is gone, so nothing more is said.
        RipFilingResult gone = result;
        // `ok` is cleared even if the filing succeeded, while the rest of the result stays for the
        // caller to read.
        gone.ok = false;
        co_return gone;
    }
    _host.rebuild();
    // A toast may come with a failure too, whereas the coach line is set on success alone.
    if (!result.toast.isEmpty())
        _host.toast(result.toast);
    if (result.ok)
        _host.setCoach(result.coach, CoachKind::hit);
    co_return result;
}

std::optional<QString> ScannerFiling::filedLine(const ScanEntry &row) const
{
    BinderStore *store = _host.store();
    const ScanFiling filing(_host.dataDir(), &_host.journal(), [store] {
        return store ? std::vector<std::shared_ptr<Binder>>(store->binders().begin(), store->binders().end())
                     : std::vector<std::shared_ptr<Binder>> {};
    });
    return filing.filedLine(row);
}

}  // namespace tandrel
