// Filing session rows into binders.
#include "app/session/filing.h"

#include "app/binders/store/binder_io.h"
#include "app/binders/store/binder_store.h"
#include "app/diag/diag.h"
#include "app/session/session_games.h"
#include "app/session/session_journal.h"
#include "app/session/session_store.h"

#include <QSet>

#include <algorithm>
#include <set>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Counts copies, not rows: a row of 3 and a row of 1 give 4. The question texts and the filing
// results use this number, so it can be larger than rows.size().
qint64 SessionGameGroup::cards() const
{
    qint64 n = 0;
    for (const ScanEntry &row : rows)
        n += row.qty;
    return n;
}

// Multiplies each row's price by its quantity: 2 copies at 1.50 plus a row without a price give
// 3.00.
double SessionGameGroup::value() const
{
    double total = 0;
    for (const ScanEntry &row : rows)
        total += row.price().value_or(0.0) * row.qty;
    return total;
}

namespace session_store {
namespace {

// Appends a plain "s" for every count but 1, so 0 reads "0 cards"; a word with an irregular plural
// does not fit here.
QString plural(qint64 n, const QString &word)
{
    return QString::number(n) + u' ' + word + (n == 1 ? u""_s : u"s"_s);
}

qint64 nowMs(const FilingContext &context)
{
    return context.clock ? context.clock() : QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

// Expects the rows newest first and walks them backwards, so a game takes its place in the result
// when its oldest row is met. Newest-first rows mtg-3, pokemon-2, mtg-1 give mtg with [3, 1], then
// pokemon with [2].
QList<SessionGameGroup> groupSessionByGame(const QList<ScanEntry> &rows)
{
    QList<SessionGameGroup> groups;
    // Slabs are kept apart until the walk ends, so they come last even when the oldest row of the
    // session is a slab.
    std::optional<SessionGameGroup> slabs;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const QString game = sessionGameOf(*it);
        // Points into `groups` or `slabs` for this one row only. Appending to `groups` can move
        // its elements, so the pointer must not be carried over to the next row.
        SessionGameGroup *into = nullptr;
        if (game == u"slab"_s) {
            if (!slabs)
                slabs = SessionGameGroup {game, {}};
            into = &*slabs;
        } else {
            for (SessionGameGroup &g : groups) {
                if (g.game == game)
                    into = &g;
            }
            if (!into) {
                groups.append(SessionGameGroup {game, {}});
                into = &groups.last();
            }
        }
        // Walking oldest first, so each row goes before the ones already there.
        into->rows.prepend(*it);
    }
    if (slabs)
        groups.append(*slabs);
    return groups;
}

// Picks between two sentences by whether the group is the whole session. With 5 cards in the
// session and 2 in the group it reads "Of the 5 cards in this session, 2 are ..."; with 2 and 2 it
// reads "The last 2 cards are ...". Slabs get fixed wording and ignore `label`.
QString groupHeadline(qint64 sessionCards, const SessionGameGroup &group, const QString &label)
{
    const qint64 cards = group.cards();
    QString part;
    if (group.game == u"slab"_s)
        part = cards == 1 ? u"is a graded slab"_s : u"are graded slabs"_s;
    else
        part = (cards == 1 ? u"is "_s : u"are "_s) + label;
    if (cards < sessionCards)
        return u"Of the "_s + QString::number(sessionCards) + u" cards in this session, "_s + QString::number(cards)
            + u' ' + part + u'.';
    return u"The last "_s + plural(cards, u"card"_s) + u' ' + part + u'.';
}

// Looks the row up by everything that tells two binder rows apart here: the card's id, set,
// number, language and mark, plus finish, grade, grading company and condition. Quantity and price
// play no part, so session rows that differ only in those reach the same binder row.
std::shared_ptr<BinderEntry> binderRowOf(Binder &binder, const ScanEntry &row)
{
    const CardResult &card = row.result;
    return binder.entryOf(card.id(), card.set(), card.cn(), row.finish, card.lang(), row.grade, row.gradeCompany,
        row.condition, card.mark());
}

// Counts a row as already filed only when both sides agree: the journal names this binder for it
// and the binder still has a matching row. A row deleted from the binder since then is therefore
// fresh again.
GroupFileSplit splitGroupForBinder(const SessionGameGroup &group, Binder &binder, const SessionJournal &journal)
{
    GroupFileSplit split;
    const QString key = SessionJournal::binderDest(binder.id());
    // Distinct filing times in ascending order; rows filed together share one entry, which is what
    // makes the size test below work.
    std::set<qint64> times;
    bool missing = false;
    for (const ScanEntry &row : group.rows) {
        qint64 held = 0;
        if (journal.filedTo(row).contains(key)) {
            // Capped at the row's own quantity, so a binder holding 10 of a card counts no more
            // than the 4 of this row. If the binder holds 3 of those 4, held is 3.
            if (const auto entry = binderRowOf(binder, row))
                held = std::min<qint64>(entry->qty(), row.qty);
        }
        if (held > 0) {
            split.already.append(row);
            split.alreadyCards += held;
            split.held.insert(row.seq, held);
            if (const auto at = journal.filedAt(row, key))
                times.insert(*at);
            else
                missing = true;
        }
        // Not an else: a partly held row belongs to both lists. With 4 copies and 3 held it adds 3
        // to alreadyCards and 1 to freshCards, so the two counts still add up to the group's
        // cards.
        if (held < row.qty) {
            split.fresh.append(row);
            split.freshCards += row.qty - held;
        }
    }
    if (!times.empty())
        split.lastFiledAt = *times.rbegin();
    // Times are mixed with two distinct times, or with one time plus a held row that has none. If
    // no held row has a time, lastFiledAt stays unset and this is false.
    split.mixedTimes = times.size() >= 2 || (times.size() == 1 && missing);
    return split;
}

// Expects the split made from this same group, since the held copies are looked up by row seq.
SessionGameGroup groupForFiling(const SessionGameGroup &group, const GroupFileSplit &split, bool onlyNew)
{
    if (!onlyNew)
        return group;
    SessionGameGroup filing {group.game, {}};
    for (const ScanEntry &row : split.fresh) {
        // The same row (same seq, so the journal and the marks know it) with only its new copies.
        ScanEntry standIn = row;
        // A row with no entry in `held` keeps its full quantity. The cast fits because held never
        // exceeds row.qty, and the result is at least 1 because `fresh` takes only rows with held
        // below qty: 4 with 3 held leaves 1.
        standIn.qty = row.qty - static_cast<int>(split.held.value(row.seq, 0));
        filing.rows.append(standIn);
    }
    return filing;
}

// Returns rows taken, not copies. Pass `valuesBefore` when the routing may have to be taken back
// by unrouteGroupFromBinder; null skips the recording.
int routeGroupToBinder(const SessionGameGroup &group, Binder &binder, binder_undo::ValuesBefore *valuesBefore)
{
    int taken = 0;
    for (const ScanEntry &row : group.rows) {
        // Must run before binder.add, while the existing row still has its old value record.
        // try_emplace keeps the first record when two session rows reach the same binder row. A
        // card the binder does not have yet gets no record.
        if (valuesBefore) {
            if (const auto entry = binderRowOf(binder, row))
                valuesBefore->try_emplace(entry, entry->yourValueRecord());
        }
        BinderEntryInit init;
        init.qty = row.qty;
        init.finish = row.finish;
        init.cond = row.condition;
        init.gradeCo = row.gradeCompany;
        init.grade = row.grade;
        // The entry carries the group's game, so a graded card goes in as "slab" and the binder
        // judges it by that.
        const auto entry = std::make_shared<BinderEntry>(row.result, group.game, row.price(), init);
        if (binder.add(entry)) {
            ++taken;
        } else {
            Diag::log(u"session: "_s + binder.name() + u" ("_s + binder.game() + u") refused "_s + row.result.name()
                + u" ["_s + group.game + u']');
        }
    }
    return taken;
}

// Subtracts the group's quantities instead of restoring a copy of the binder, so changes made to
// other rows while a write was awaited survive. Call it once per routing, with the map that
// routing filled.
void unrouteGroupFromBinder(
    const SessionGameGroup &group, Binder &binder, const binder_undo::ValuesBefore &valuesBefore)
{
    // A binder that does not accept this game took none of the rows; subtracting anyway would eat
    // copies that were there before.
    if (!binder.accepts(group.game))
        return;
    for (const ScanEntry &row : group.rows) {
        const auto entry = binderRowOf(binder, row);
        if (!entry)
            continue;
        // A binder row of 5 that received 2 goes back to 3; one that existed only through this
        // routing reaches 0 and is removed.
        const qint64 left = entry->qty() - row.qty;
        if (left <= 0)
            binder.remove(entry);
        else
            entry->setQty(left);
    }
    // Puts the user's own values back on rows that existed before the routing. Rows that have no
    // owner or no copies left are skipped.
    for (const auto &[entry, record] : valuesBefore) {
        if (entry->owner() && entry->qty() > 0)
            entry->restoreYourValue(record);
    }
}

QString duplicateFilingTitle(const GroupFileSplit &split)
{
    return split.anyFresh() ? u"Some are already in there"_s : u"Add them again?"_s;
}

// Counts copies rather than rows: one row with 2 new copies reads "Add only the 2 new".
QString duplicateFilingOnlyNewLabel(const GroupFileSplit &split)
{
    if (split.freshCards == 1)
        return u"Add only the 1 new one"_s;
    return u"Add only the "_s + QString::number(split.freshCards) + u" new"_s;
}

QString duplicateFilingAddAllLabel(const GroupFileSplit &split)
{
    if (!split.anyFresh())
        return u"Add again"_s;
    // The two counts add up to the whole group: 3 already there and 1 new give "Add all 4".
    return u"Add all "_s + QString::number(split.alreadyCards + split.freshCards);
}

// Builds one of two texts: a plain "already in" when nothing is new, or a breakdown of held and
// new copies. `now` is passed in so that the time stamp is worded relative to the caller's clock.
QString duplicateFilingBody(const GroupFileSplit &split, const QString &binderName, const QDateTime &now)
{
    const qint64 already = split.alreadyCards;
    const QString it = already == 1 ? u"it"_s : u"them"_s;
    QString when;
    // Without a known time the text falls back to "this session". With mixed times it says "last
    // filed", because the stamp is the latest of them and not true of every card.
    if (!split.lastFiledAt)
        when = u"you filed "_s + it + u" there this session"_s;
    else
        when = u"you "_s + (split.mixedTimes ? u"last "_s : QString()) + u"filed "_s + it + u" there "_s
            + tdClockStamp(QDateTime::fromMSecsSinceEpoch(*split.lastFiledAt), now);
    if (!split.anyFresh()) {
        if (already == 1)
            return u"This card is already in "_s + binderName + u" — "_s + when
                + u". Adding it again stacks the quantity."_s;
        return u"These "_s + QString::number(already) + u" cards are already in "_s + binderName + u" — "_s + when
            + u". Adding them again stacks the quantities."_s;
    }
    // With 3 held and 1 new this reads "3 of these cards are already in ...", then "stacks those
    // 3" and "The other one isn't in ...".
    const qint64 fresh = split.freshCards;
    return QString::number(already) + u" of these cards "_s + (already == 1 ? u"is"_s : u"are"_s) + u" already in "_s
        + binderName + u" — "_s + when + u". Adding the whole group stacks "_s
        + (already == 1 ? u"that one"_s : u"those "_s + QString::number(already)) + u". The "_s
        + (fresh == 1 ? u"other one isn't"_s : u"other "_s + QString::number(fresh) + u" aren't"_s) + u" in "_s
        + binderName + u" from this session."_s;
}

QString pileTitle(const QString &binderName)
{
    return u"Saved to "_s + binderName + u'.';
}

// Expects filedNow to be at most groupCards, as the difference is shown as the cards already
// there: 1 of 4 reads "1 card went in; the other 3 were already in ...".
QString pileBody(qint64 filedNow, qint64 groupCards, const QString &binderName)
{
    if (filedNow == groupCards) {
        const bool one = filedNow == 1;
        const QString it = one ? u"it"_s : u"them"_s;
        return plural(filedNow, u"card"_s) + u" went in — and "_s + (one ? u"it's"_s : u"they're"_s)
            + u" still in your pile, so you can export "_s + it + u" or bind "_s + it
            + u" somewhere else too. Only Clear deletes."_s;
    }
    const qint64 other = groupCards - filedNow;
    return plural(filedNow, u"card"_s) + u" went in; the other "_s + QString::number(other) + u' '
        + (other == 1 ? u"was"_s : u"were"_s) + u" already in "_s + binderName + u". All "_s
        + QString::number(groupCards)
        + u" are still in your pile, so you can export them or bind them somewhere else too. Only Clear deletes."_s;
}

QString trashTitle(const SessionGameGroup &group, const QString &label)
{
    if (group.game == u"slab"_s)
        return u"Trash the graded slabs?"_s;
    return u"Trash the "_s + label + u" cards?"_s;
}

QString trashBody(const SessionGameGroup &group)
{
    return plural(group.cards(), u"card"_s) + u" ($"_s + QString::number(group.value(), 'f', 2)
        + u") will be removed. Nothing is exported and this can't be undone."_s;
}

// The lists are taken by value so they live as long as the coroutine, across its wait; the journal
// is a reference and must outlive it. False means the marker was not written, even though the
// snapshot has then been asked for.
QCoro::Task<bool> keepPile(
    SessionJournal &journal, QList<ScanEntry> rows, QList<ScanEntry> sessionCopy, std::optional<qint64> startMs)
{
    auto noting = journal.noteKept(rows);
    const bool written = co_await noting;
    if (!written) {
        Diag::log(u"session journal: kept marker did not land — compacting instead, so the filing fingerprint cannot "
                  u"outlive the answer to it"_s);
        journal.snapshot(sessionCopy, startMs);
    }
    co_return written;
}

}  // namespace session_store

// Each step depends on the one before: rows in memory, journal line, undo record, save, marks. A
// failed journal line or save takes the routing back through unrouteGroupFromBinder, while a
// failed undo record is only logged. Both parameters that the steps read, context and group, are
// own copies, so the caller's may change during the waits.
QCoro::Task<FilingResult> fileGroupNow(FilingContext context, SessionGameGroup group, std::shared_ptr<Binder> binder)
{
    using namespace session_store;
    // An unset `alive` counts as a page that is there, so a caller without a page can leave it
    // out.
    const auto alive = [&context] { return !context.alive || context.alive(); };
    binder_undo::ValuesBefore valuesBefore;
    routeGroupToBinder(group, *binder, &valuesBefore);
    const qint64 cards = group.cards();

    auto noting = context.journal->noteFiled(binder, group.rows);
    // The save has not started yet, so taking the rows back in memory is enough here.
    if (!co_await noting) {
        unrouteGroupFromBinder(group, *binder, valuesBefore);
        if (context.single)
            Diag::log(
                u"add to binder: "_s + binder->name() + u" not filed — the journal fingerprint could not be written"_s);
        else
            Diag::log(u"session: "_s + binder->name()
                + u" filing abandoned — the journal fingerprint could not be written"_s);
        co_return FilingResult {FilingState::notJournaled, 0};
    }

    // Read once, so the undo record and its id carry the same time.
    const qint64 now = nowMs(context);
    if (context.undoLog) {
        auto minting = context.undoLog->mintId(now);
        const QString id = co_await minting;
        // True as soon as one row of the group has been exported to CSV; one flag covers the whole
        // record.
        bool exported = false;
        for (const ScanEntry &row : group.rows)
            exported = exported || context.journal->filedTo(row).contains(u"csv"_s);
        if (auto record = binder_undo::undoRecordForFiling(now, exported, group.rows, id, *binder, valuesBefore)) {
            auto adding = context.undoLog->add(std::move(*record));
            // A filing without its undo record still stands, so the code goes on to the save.
            if (!co_await adding)
                Diag::log(u"binder undo: the "_s + binder->name()
                    + (context.single
                            ? u" filing did not reach the log on disk"_s
                            : u" filing did not reach the log on disk — it can still be undone this run, but not after a restart"_s));
        }
    }

    auto saving = context.store->save();
    const bool saved = co_await saving;
    if (!saved) {
        // The binder file never got the copies: restore will not count the "filed" line, so the rows
        // must not count as filed here either.
        unrouteGroupFromBinder(group, *binder, valuesBefore);
        Diag::log(u"session: "_s + binder->name() + u" filing abandoned — the binder could not be saved"_s);
        co_return FilingResult {FilingState::notSaved, 0};
    }
    // Checked only after the save: the copies are in the binder file by now, so this counts as
    // success, but the marks below are left out.
    if (!alive())
        co_return FilingResult {FilingState::filedGone, cards};

    // routeGroupToBinder skips rows the binder refuses; looking each row up again keeps those from
    // being marked as filed.
    QList<ScanEntry> marked;
    for (const ScanEntry &row : group.rows) {
        if (binderRowOf(*binder, row))
            marked.append(row);
    }
    context.journal->markFiled(marked, SessionJournal::binderDest(binder->id()));
    co_return FilingResult {FilingState::filed, cards};
}

// Wraps fileGroupNow, then keepPile, and turns the outcome into the text for the user. An empty
// toast goes with a page that is gone.
QCoro::Task<RowFilingResult> addRowsToBinder(FilingContext context, SessionGameGroup group,
    std::shared_ptr<Binder> binder, bool wasEmpty, QList<ScanEntry> sessionCopy, std::optional<qint64> startMs)
{
    // Set on this coroutine's own copy, which is then handed on; it only changes the wording of
    // fileGroupNow's log lines.
    context.single = true;
    const auto alive = [&context] { return !context.alive || context.alive(); };
    auto filing = fileGroupNow(context, group, binder);
    const FilingResult filed = co_await filing;
    if (!filed.ok()) {
        // Both tests are needed: wasEmpty spares a binder that had rows at the start, and the
        // second look spares one that got other rows during the waits.
        if (wasEmpty && binder->entries().empty())
            context.store->remove(binder);
        co_return RowFilingResult {filed.state, u"Couldn't save to "_s + binder->name() + u" — nothing was filed"_s};
    }
    if (filed.state == FilingState::filedGone)
        co_return RowFilingResult {filed.state, QString()};
    auto keeping = session_store::keepPile(*context.journal, group.rows, sessionCopy, startMs);
    // The result is not needed: keepPile has its own fallback, and the filing is already saved
    // either way.
    co_await keeping;
    if (!alive())
        co_return RowFilingResult {FilingState::filedGone, QString()};
    const QString card = group.rows.isEmpty() ? u"?"_s : group.rows.front().result.name();
    Diag::log(u"add to binder: "_s + card + u" filed to "_s + binder->name());
    co_return RowFilingResult {FilingState::filed, card + u" added to "_s + binder->name()};
}

// Files one binder per pass, each journaled and saved before the next begins. A failure ends the
// loop but leaves the earlier passes in the result: if the second of two games fails, `binders`
// names the first and `ok` stays false.
QCoro::Task<RipFilingResult> fileRipToBinders(FilingContext context, RipFilingArgs args)
{
    using namespace session_store;
    const auto alive = [&context] { return !context.alive || context.alive(); };
    RipFilingResult result;
    // The stored binders are loaded before new ones are created and saved.
    auto loading = context.store->load();
    co_await loading;
    if (!alive())
        co_return result;

    QList<ScanEntry> slabs;
    QList<SessionGameGroup> lists;
    for (const ScanEntry &row : args.rows) {
        const QString game = sessionGameOf(row);
        if (game == u"slab"_s) {
            slabs.append(row);
            continue;
        }
        // Games keep the order in which they first appear in args.rows, and the rows keep theirs.
        // That order matters, because the first list also gets the slabs and the cost.
        auto it
            = std::find_if(lists.begin(), lists.end(), [&game](const SessionGameGroup &g) { return g.game == game; });
        if (it == lists.end())
            lists.append(SessionGameGroup {game, {row}});
        else
            it->rows.append(row);
    }
    // Slabs have no binder of their own, so a rip of slabs only needs an empty list for the
    // current game to carry them.
    if (lists.isEmpty())
        lists.append(SessionGameGroup {args.currentGame, {}});
    const bool several = lists.size() > 1;
    const QString lower = args.what.toLower();

    for (qsizetype i = 0; i < lists.size(); ++i) {
        const SessionGameGroup &list = lists[i];
        const QString name = several ? args.name + u" ("_s + binder_io::gameLabel(list.game) + u')' : args.name;
        const std::shared_ptr<Binder> binder = context.store->create(name, list.game);
        QList<SessionGameGroup> groups {list};
        if (i == 0 && !slabs.isEmpty())
            groups.append(SessionGameGroup {u"slab"_s, slabs});
        QList<ScanEntry> filed;
        for (const SessionGameGroup &g : groups) {
            // No values are recorded, since the binder is new; a failed pass removes the whole
            // binder instead of taking rows back.
            routeGroupToBinder(g, *binder, nullptr);
            filed += g.rows;
        }
        // Tests whether a cost was given, not its size, so a cost of 0 is set too.
        if (args.cost && i == 0)
            binder->setCost(args.cost);
        for (const ScanEntry &row : filed) {
            // Sold prices are matched by row seq and must go on before the save below to be part
            // of it.
            const auto sold = args.sold.constFind(row.seq);
            if (sold == args.sold.cend())
                continue;
            if (const auto entry = binderRowOf(*binder, row)) {
                entry->_appendSold(*sold);
                binder->_touch();
            }
        }

        auto noting = context.journal->noteFiled(binder, filed);
        bool written = co_await noting;
        // Stays false when the journal line fails, so a binder without its "filed" line is never
        // saved.
        bool saved = false;
        if (written) {
            auto saving = context.store->save();
            saved = co_await saving;
        }
        if (!written || !saved) {
            // Nothing of this pass stands: its binder goes; the passes before stay filed and saved.
            context.store->remove(binder);
            Diag::log(lower + u": "_s + name
                + (written ? u" not filed — the binder could not be saved"_s
                           : u" not filed — the journal fingerprint could not be written"_s));
            if (alive())
                result.toast = u"Couldn't save to "_s + name + u" — the cards are still in the session"_s;
            co_return result;
        }
        if (!alive())
            co_return result;
        // As in fileGroupNow, rows the binder refused are not marked as filed.
        QList<ScanEntry> held;
        for (const ScanEntry &row : filed) {
            if (binderRowOf(*binder, row))
                held.append(row);
        }
        context.journal->markFiled(held, SessionJournal::binderDest(binder->id()));
        auto keeping = keepPile(*context.journal, filed, args.sessionCopy, args.startMs);
        co_await keeping;
        result.binders << name;
        for (const ScanEntry &row : filed)
            result.filedRows << row.seq;
        // Reported only once the first binder is saved, so a failure in that pass leaves it false.
        if (args.cost && i == 0)
            result.costFiled = true;
        Diag::log(lower + u": "_s + QString::number(filed.size()) + u" rows filed to "_s + name);
        for (const ScanEntry &row : filed)
            result.cards += row.qty;
    }
    if (!alive())
        co_return result;
    // Reaching this point means every pass succeeded, and there is at least one list, so front()
    // has an element. The text is the binder's name for one and "2 binders" for two.
    const QString where
        = result.binders.size() == 1 ? result.binders.front() : QString::number(result.binders.size()) + u" binders"_s;
    result.ok = true;
    result.toast = args.what + u" saved: "_s + QString::number(result.cards) + u" card"_s
        + (result.cards == 1 ? u""_s : u"s"_s) + u" in "_s + where;
    result.coach = args.what + u" saved to "_s + where;
    co_return result;
}

}  // namespace tandrel
