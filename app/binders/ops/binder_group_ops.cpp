// Group operations: copies into, between and out of groups, deleting and renaming groups, the cached
// group facts, and the store's checked forms of them with undo, including moving a whole group with
// its copies into another binder.
#include "app/binders/store/binder_store.h"

#include "app/binders/ops/binder_prices.h"

#include <QHash>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The picks added up by row, so a row picked twice is checked for its whole count.
QHash<const BinderEntry *, qint64> totalsOf(const PickMap &picks)
{
    QHash<const BinderEntry *, qint64> totals;
    // value() gives 0 for a row not seen yet, so the picks {x, 1}, {x, 1} end as one entry of 2.
    for (const auto &[row, n] : picks)
        totals[row.get()] = binders::clampedSum(totals.value(row.get()), n);
    return totals;
}

// A row without a group map and a row whose map lacks the id both count as 0.
qint64 countIn(const BinderEntry &row, const QString &id)
{
    if (!row.groups())
        return 0;
    const auto it = row.groups()->find(id);
    return it == row.groups()->end() ? 0 : it->second;
}

qint64 sumOf(const PickMap &picks)
{
    qint64 n = 0;
    for (const auto &pick : picks)
        n = binders::clampedSum(n, pick.second);
    return n;
}

// Each pick's count moves in its row's map by `change` (which edits a copy of the map).
GroupMapsBefore changeMaps(const PickMap &picks, const std::function<void(GroupMap &, qint64)> &change)
{
    // The map is saved before each pick, not once for each row: for {x, 1}, {x, 1} the list holds
    // x's original map, then its map after the first pick. Nothing is checked here, so callers
    // compare the totals first.
    GroupMapsBefore before;
    for (const auto &[row, n] : picks) {
        before.emplace_back(row, row->groups());
        GroupMap map = row->groups().value_or(GroupMap {});
        change(map, n);
        row->_setGroupMap(map);
    }
    return before;
}

// An entry that reaches 0 is erased rather than kept: 3 less 2 leaves 1, while 1 less 1 removes
// the group from the map. A missing id is left alone, so no negative count appears.
void lower(GroupMap &map, const QString &id, qint64 n)
{
    const auto it = map.find(id);
    if (it == map.end())
        return;
    it->second -= n;
    if (it->second <= 0)
        map.erase(it);
}

}  // namespace

// ---------------------------------------------------------------- a binder's groups

qint64 Binder::_groupIndex(const QString &id) const
{
    // Groups are matched by id alone, so a caller's copy with an outdated name still finds its
    // group. -1 means the group is gone.
    for (size_t i = 0; i < _groups.size(); ++i) {
        if (_groups[i].id == id)
            return static_cast<qint64>(i);
    }
    return -1;
}

// An undo passes the index the group was deleted from, so a group taken from place 1 of three goes
// back between the other two. The clamp keeps the iterator inside the list. The caller has to call
// _touch.
void Binder::_insertGroup(qint64 at, const BinderGroup &group)
{
    at = std::clamp<qint64>(at, 0, static_cast<qint64>(_groups.size()));
    _groups.insert(_groups.begin() + at, group);
}

// Only the list entry goes: the rows' maps still name the group unless the caller restores them,
// and _touch is left to the caller too.
bool Binder::_dropGroup(const QString &id)
{
    const qint64 at = _groupIndex(id);
    if (at < 0)
        return false;
    _groups.erase(_groups.begin() + at);
    return true;
}

// Sets the name as given, without cleaning it or making it unique, because the undo puts back
// exactly the name the group had before.
bool Binder::_nameGroup(const QString &id, const QString &name)
{
    const qint64 at = _groupIndex(id);
    if (at < 0)
        return false;
    _groups[static_cast<size_t>(at)].name = name;
    return true;
}

// Goes from last to first because a row picked twice is listed twice: its original map comes first
// in the list and so must be written last.
void Binder::_restoreMaps(const GroupMapsBefore &before)
{
    for (auto it = before.rbegin(); it != before.rend(); ++it)
        it->first->_restoreGroupMap(it->second);
}

// The null test has to precede the owner test. Callers run this before they add up totals, whose
// keys they dereference. An empty pick list is false as well.
bool Binder::_picksFiled(const PickMap &picks) const
{
    for (const auto &[row, n] : picks) {
        if (n < 1 || row == nullptr || row->owner() != this)
            return false;
    }
    return !picks.empty();
}

// Everything is checked before the first map changes, so nullopt means the binder is as it was.
// The totals are compared, not the single picks: with 1 loose copy, {x, 1}, {x, 1} adds up to 2
// and is refused.
std::optional<GroupMapsBefore> Binder::addCopies(const BinderGroup &group, const PickMap &picks)
{
    if (_groupIndex(group.id) < 0 || !_picksFiled(picks))
        return std::nullopt;
    const auto totals = totalsOf(picks);
    for (auto it = totals.begin(); it != totals.end(); ++it) {
        if (it.value() > it.key()->looseCopies())
            return std::nullopt;
    }
    auto before = changeMaps(
        picks, [&group](GroupMap &map, qint64 n) { map[group.id] = binders::clampedSum(map[group.id], n); });
    _touch();
    return before;
}

// Each row's loose copies stay the same, since one entry falls by what the other gains: box 3 with
// 2 moved to deck gives box 1, deck 2. Equal ids are refused, as that would count as an edit
// without changing a count.
std::optional<GroupMapsBefore> Binder::moveCopies(const BinderGroup &from, const BinderGroup &to, const PickMap &picks)
{
    if (from.id == to.id || _groupIndex(from.id) < 0 || _groupIndex(to.id) < 0 || !_picksFiled(picks))
        return std::nullopt;
    const auto totals = totalsOf(picks);
    for (auto it = totals.begin(); it != totals.end(); ++it) {
        if (it.value() > countIn(*it.key(), from.id))
            return std::nullopt;
    }
    auto before = changeMaps(picks, [&from, &to](GroupMap &map, qint64 n) {
        lower(map, from.id, n);
        map[to.id] = binders::clampedSum(map[to.id], n);
    });
    _touch();
    return before;
}

// Lowers only the group's entry in each row's map; the row keeps its quantity, so the copies taken
// out become loose.
std::optional<GroupMapsBefore> Binder::takeCopies(const BinderGroup &group, const PickMap &picks)
{
    if (_groupIndex(group.id) < 0 || !_picksFiled(picks))
        return std::nullopt;
    const auto totals = totalsOf(picks);
    for (auto it = totals.begin(); it != totals.end(); ++it) {
        if (it.value() > countIn(*it.key(), group.id))
            return std::nullopt;
    }
    auto before = changeMaps(picks, [&group](GroupMap &map, qint64 n) { lower(map, group.id, n); });
    _touch();
    return before;
}

// Takes the id out of the row maps as well as the list, so no row keeps counts for a group that is
// gone. The returned maps cover just the rows that held it; the caller must remember the index
// itself, as _deleteGroupNow does.
std::optional<GroupMapsBefore> Binder::deleteGroup(const BinderGroup &group)
{
    const qint64 at = _groupIndex(group.id);
    if (at < 0)
        return std::nullopt;
    GroupMapsBefore before;
    for (const auto &row : _liveGroupedRows()) {
        if (!row->groups()->contains(group.id))
            continue;
        before.emplace_back(row, row->groups());
        GroupMap map = *row->groups();
        map.erase(group.id);
        row->_setGroupMap(map);
    }
    _groups.erase(_groups.begin() + at);
    _touch();
    return before;
}

// False means nothing changed: the group is gone, the name cleans to nothing, or the final name is
// the one already held. In the last case no edit is counted, so existing undo records stay usable.
bool Binder::renameGroup(const BinderGroup &group, const QString &name)
{
    const auto clean = binders::cleanGroupName(name);
    const qint64 at = _groupIndex(group.id);
    if (!clean || at < 0)
        return false;
    // The group's own name is left out, or it would clash with itself. With "Deck" beside it,
    // "Deck (2)" renamed to "Deck" becomes "Deck (2)" again and so counts as unchanged.
    QStringList others;
    for (size_t i = 0; i < _groups.size(); ++i) {
        if (static_cast<qint64>(i) != at)
            others.append(_groups[i].name);
    }
    const QString unique = binders::uniqueGroupName(*clean, others);
    BinderGroup &held = _groups[static_cast<size_t>(at)];
    if (unique == held.name)
        return false;
    held.name = unique;
    _touch();
    return true;
}

BinderGroupFact Binder::groupFact(const BinderGroup &group)
{
    // One edit number and one price stamp cover the whole cache, so a change of either drops the
    // facts of all groups at once. Changes to groups must therefore end in _touch, or old facts
    // would be served.
    if (_facts.edits != _edits || _facts.stamp != BinderPrices::stamp()) {
        _facts.facts.clear();
        _facts.edits = _edits;
        _facts.stamp = BinderPrices::stamp();
    }
    if (const auto it = _facts.facts.constFind(group.id); it != _facts.facts.constEnd())
        return *it;
    BinderGroupFact fact;
    std::vector<std::pair<double, std::shared_ptr<BinderEntry>>> listed;
    for (const auto &row : _liveGroupedRows()) {
        const qint64 n = countIn(*row, group.id);
        if (n < 1)
            continue;
        // A price of 0 is treated like no price. Such rows are listed at -1 so that they sort
        // after those with a price above 0, but their copies still count.
        const auto unit = row->unitPriceUsd();
        if (!unit || *unit == 0) {
            fact.anyUnpriced = true;
            listed.emplace_back(-1.0, row);
        } else {
            fact.anyPriced = true;
            fact.value += *unit * static_cast<double>(n);
            listed.emplace_back(*unit, row);
        }
        fact.copies = binders::clampedSum(fact.copies, n);
    }
    // Highest unit price first, whatever the number of copies; equal prices go by name and then by
    // entry key, so the top three do not depend on the order of the rows.
    std::stable_sort(listed.begin(), listed.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        const int byName = QString::compare(a.second->card().name(), b.second->card().name(), Qt::CaseSensitive);
        if (byName != 0)
            return byName < 0;
        return binders::entryKey(*a.second) < binders::entryKey(*b.second);
    });
    for (size_t i = 0; i < listed.size() && i < 3; ++i)
        fact.top.push_back(listed[i].second);
    // The price reads above may not touch the binder; the cache stays keyed on what it was filled under.
    _facts.facts.insert(group.id, fact);
    return fact;
}

// ---------------------------------------------------------------- the store's group operations

QCoro::Task<BinderGroupResult> BinderStore::_groupChanged(BinderGroupResult result)
{
    // A refusal changed nothing, so it neither merges nor saves. The result is taken by value
    // because it must outlive the wait for the save.
    if (result.refusal)
        co_return result;
    _mergeChanged();
    auto saving = save();
    result.saved = co_await saving;
    co_return result;
}

// All refusals are settled before createGroup runs, so too many copies cannot leave an empty new
// group behind. The same tests let the later addCopies count on its picks being accepted.
BinderGroupResult BinderStore::_createGroupNow(const std::shared_ptr<Binder> &binder, const PickMap &picks)
{
    BinderGroupResult result;
    if (!holds(binder)) {
        result.refusal = BinderGroupRefusal::missing;
        return result;
    }
    if (static_cast<qsizetype>(binder->groups().size()) >= binders::kMaxGroups) {
        result.refusal = BinderGroupRefusal::full;
        return result;
    }
    if (!picks.empty()) {
        if (!binder->_picksFiled(picks)) {
            result.refusal = BinderGroupRefusal::stale;
            return result;
        }
        const auto totals = totalsOf(picks);
        for (auto it = totals.begin(); it != totals.end(); ++it) {
            if (it.value() > it.key()->looseCopies()) {
                result.refusal = BinderGroupRefusal::tooMany;
                return result;
            }
        }
    }
    const auto group = binder->createGroup();
    if (!group) {
        result.refusal = BinderGroupRefusal::full;
        return result;
    }
    auto undo = std::make_shared<BinderGroupUndo>();
    undo->binder = binder;
    undo->created = {*group};
    if (!picks.empty()) {
        undo->before = binder->addCopies(*group, picks).value_or(GroupMapsBefore {});
        result.count = sumOf(picks);
    }
    // Read after the last change, since createGroup and addCopies may each move the number; an
    // earlier value would make the undo look outdated at once.
    undo->binderEdits = binder->edits();
    result.undo = undo;
    result.group = group;
    return result;
}

QCoro::Task<BinderGroupResult> BinderStore::createGroup(std::shared_ptr<Binder> binder, PickMap picks)
{
    // This is a plain function and not a coroutine: the change is made during the call, and only
    // the merge and save belong to the returned task.
    return _groupChanged(_createGroupNow(binder, picks));
}

// Shared path of adding, moving and taking out: it checks the binder and picks, runs `action`, and
// builds the undo record from the maps that come back. Empty picks are tested ahead of
// _picksFiled, which would report them as stale.
BinderGroupResult BinderStore::_copiesDoor(const std::shared_ptr<Binder> &binder, const PickMap &picks,
    const std::function<std::optional<GroupMapsBefore>()> &action, const BinderGroup &group)
{
    BinderGroupResult result;
    if (!holds(binder))
        result.refusal = BinderGroupRefusal::missing;
    else if (picks.empty())
        result.refusal = BinderGroupRefusal::empty;
    else if (!binder->_picksFiled(picks))
        result.refusal = BinderGroupRefusal::stale;
    if (result.refusal)
        return result;
    auto before = action();
    // A nullopt is reported as tooMany, which is why the callers look up the group ids beforehand
    // and answer stale themselves.
    if (!before) {
        result.refusal = BinderGroupRefusal::tooMany;
        return result;
    }
    auto undo = std::make_shared<BinderGroupUndo>();
    undo->binder = binder;
    undo->before = std::move(*before);
    undo->binderEdits = binder->edits();
    result.undo = undo;
    // Looked up again so the result carries the name the binder holds now, not the one in the
    // caller's copy.
    result.group = binder->groupById(group.id).value_or(group);
    result.count = sumOf(picks);
    return result;
}

namespace {
BinderGroupResult refused(BinderGroupRefusal refusal)
{
    BinderGroupResult result;
    result.refusal = refusal;
    return result;
}
}  // namespace

// The group is looked up before the store is asked about the binder, so a group of another binder
// is stale. A binder that has the group but left the store gets missing from _copiesDoor. The
// lambda's references hold because it runs before _copiesDoor returns.
QCoro::Task<BinderGroupResult> BinderStore::addToGroup(std::shared_ptr<Binder> binder, BinderGroup group, PickMap picks)
{
    if (binder == nullptr || binder->_groupIndex(group.id) < 0)
        return _groupChanged(refused(BinderGroupRefusal::stale));
    return _groupChanged(_copiesDoor(
        binder, picks, [&] { return binder->addCopies(group, picks); }, group));
}

// Both groups must still be there; the result then names the one the copies went to.
QCoro::Task<BinderGroupResult> BinderStore::moveBetweenGroups(
    std::shared_ptr<Binder> binder, BinderGroup from, BinderGroup to, PickMap picks)
{
    if (binder == nullptr || binder->_groupIndex(from.id) < 0 || binder->_groupIndex(to.id) < 0)
        return _groupChanged(refused(BinderGroupRefusal::stale));
    return _groupChanged(_copiesDoor(
        binder, picks, [&] { return binder->moveCopies(from, to, picks); }, to));
}

QCoro::Task<BinderGroupResult> BinderStore::takeOutOfGroup(
    std::shared_ptr<Binder> binder, BinderGroup group, PickMap picks)
{
    if (binder == nullptr || binder->_groupIndex(group.id) < 0)
        return _groupChanged(refused(BinderGroupRefusal::stale));
    return _groupChanged(_copiesDoor(
        binder, picks, [&] { return binder->takeCopies(group, picks); }, group));
}

// The index and the held group are copied out before the deletion, as the undo needs both to put
// the group back in its old place. The count too is read first, because afterwards no row has the
// id.
BinderGroupResult BinderStore::_deleteGroupNow(const std::shared_ptr<Binder> &binder, const BinderGroup &group)
{
    if (!holds(binder))
        return refused(BinderGroupRefusal::missing);
    const qint64 at = binder->_groupIndex(group.id);
    if (at < 0)
        return refused(BinderGroupRefusal::stale);
    const BinderGroup held = binder->groups()[static_cast<size_t>(at)];
    BinderGroupResult result;
    result.count = binder->groupCount(held);
    auto undo = std::make_shared<BinderGroupUndo>();
    undo->binder = binder;
    undo->before = binder->deleteGroup(held).value_or(GroupMapsBefore {});
    undo->deleted = held;
    undo->deletedAt = at;
    undo->binderEdits = binder->edits();
    result.undo = undo;
    result.group = held;
    return result;
}

QCoro::Task<BinderGroupResult> BinderStore::deleteGroup(std::shared_ptr<Binder> binder, BinderGroup group)
{
    return _groupChanged(_deleteGroupNow(binder, group));
}

BinderGroupResult BinderStore::_renameGroupNow(
    const std::shared_ptr<Binder> &binder, const BinderGroup &group, const QString &name)
{
    if (!holds(binder))
        return refused(BinderGroupRefusal::missing);
    // This is a copy, so held->name is still the old name after the rename below and can go into
    // the undo record.
    const auto held = binder->groupById(group.id);
    if (!held)
        return refused(BinderGroupRefusal::stale);
    if (!binder->renameGroup(*held, name))
        return refused(BinderGroupRefusal::empty);
    BinderGroupResult result;
    auto undo = std::make_shared<BinderGroupUndo>();
    undo->binder = binder;
    undo->renamed = binder->groupById(group.id);
    undo->oldName = held->name;
    undo->binderEdits = binder->edits();
    result.undo = undo;
    result.group = undo->renamed;
    return result;
}

QCoro::Task<BinderGroupResult> BinderStore::renameGroup(std::shared_ptr<Binder> binder, BinderGroup group, QString name)
{
    return _groupChanged(_renameGroupNow(binder, group, name));
}

// ---------------------------------------------------------------- moving a whole group

PickMap BinderStore::_picksOf(Binder &binder, const BinderGroup &group)
{
    // Takes each row's full count in the group, so these picks stand for the whole group. They
    // must be gathered while the group still exists.
    PickMap picks;
    for (const auto &row : binder.groupRows(group))
        picks.emplace_back(row, countIn(*row, group.id));
    return picks;
}

// The tests go from binders to group to picks, so the first thing wrong is the one reported. The
// limit on groups comes last: a destination with 99 groups has no place for the one to be created.
std::optional<BinderGroupRefusal> BinderStore::_groupMoveRefusal(
    const std::shared_ptr<Binder> &source, const BinderGroup &group, const std::shared_ptr<Binder> &dest)
{
    if (!holds(source) || !holds(dest))
        return BinderGroupRefusal::missing;
    if (source == dest || source->id() == dest->id())
        return BinderGroupRefusal::self;
    if (source->_groupIndex(group.id) < 0)
        return BinderGroupRefusal::stale;
    const PickMap picks = _picksOf(*source, group);
    if (picks.empty())
        return BinderGroupRefusal::empty;
    if (const auto refusal = checkMove(source, dest, picks)) {
        switch (*refusal) {
        case BinderMoveRefusal::missing:
            return BinderGroupRefusal::missing;
        case BinderMoveRefusal::self:
            return BinderGroupRefusal::self;
        case BinderMoveRefusal::stale:
            return BinderGroupRefusal::stale;
        case BinderMoveRefusal::foreignRows:
            return BinderGroupRefusal::foreignRows;
        default:
            return BinderGroupRefusal::empty;
        }
    }
    if (static_cast<qsizetype>(dest->groups().size()) >= binders::kMaxGroups)
        return BinderGroupRefusal::full;
    return std::nullopt;
}

// Needs _groupMoveRefusal to have passed with no wait in between: the index is used without a test
// for -1. The steps are delete the group, move its copies, create the group anew in the
// destination and file the copies there; `landed` stays empty if one of the later steps fails.
BinderGroupResult BinderStore::_moveGroupNow(const std::shared_ptr<Binder> &source, const BinderGroup &group,
    const std::shared_ptr<Binder> &dest, bool createdDest)
{
    const qint64 at = source->_groupIndex(group.id);
    const BinderGroup old = source->groups()[static_cast<size_t>(at)];
    // Picks and plan are made before deleteGroup, which erases the counts they are read from.
    const PickMap picks = _picksOf(*source, old);
    const PickPlan plan = _planPicks(source, picks).plan;
    const GroupMapsBefore before = source->deleteGroup(old).value_or(GroupMapsBefore {});

    auto move = _moveNow(source, dest, plan, createdDest);
    std::optional<BinderGroup> made;
    std::optional<GroupMapsBefore> landed;
    PickMap landedPicks;
    if (move) {
        made = dest->createGroup(old.name);
        if (made) {
            // Finds where each moved row ended up by its entry key, since copies may have joined a
            // row the destination already had. If one cannot be found, the list is emptied,
            // addCopies refuses it, and the rollback below runs.
            for (const PickedRow &p : plan) {
                const auto held = dest->entryFor(binders::entryKey(*p.row));
                if (held == nullptr) {
                    landedPicks.clear();
                    break;
                }
                // Two source rows can land on one destination row; their counts are added into a
                // single pick.
                const auto same = std::find_if(
                    landedPicks.begin(), landedPicks.end(), [&held](const auto &pick) { return pick.first == held; });
                if (same != landedPicks.end())
                    same->second += p.count;
                else
                    landedPicks.emplace_back(held, p.count);
            }
            landed = dest->addCopies(*made, landedPicks);
        }
    }
    // Takes the steps back in reverse. The maps in `before` count copies that are in the source
    // again only after the move is undone, so they are restored after it.
    if (!landed) {
        if (made && dest->_dropGroup(made->id))
            dest->_touch();
        if (move)
            _undoNow(*move);
        source->_insertGroup(at, old);
        Binder::_restoreMaps(before);
        source->_touch();
        return refused(BinderGroupRefusal::failed);
    }
    BinderGroupResult result;
    auto undo = std::make_shared<BinderGroupUndo>();
    undo->binder = source;
    undo->dest = dest;
    undo->before = before;
    undo->created = {*made};
    undo->deleted = old;
    undo->deletedAt = at;
    undo->move = move;
    undo->binderEdits = source->edits();
    undo->destEdits = dest->edits();
    result.undo = undo;
    result.group = made;
    result.count = sumOf(landedPicks);
    return result;
}

QCoro::Task<BinderGroupResult> BinderStore::moveGroup(
    std::shared_ptr<Binder> source, BinderGroup group, std::shared_ptr<Binder> dest, bool createdDest)
{
    if (!holds(source) || !holds(dest))
        co_return refused(BinderGroupRefusal::missing);
    if (source == dest || source->id() == dest->id())
        co_return refused(BinderGroupRefusal::self);
    // Settling is started only for a move that would otherwise go through.
    if (source->_groupIndex(group.id) >= 0) {
        const PickMap picks = _picksOf(*source, group);
        const GainLoss pairs {{dest, source}};
        if (!picks.empty() && !checkMove(source, dest, picks) && _wouldLoop(pairs)) {
            auto settling = _settleLoops(pairs);
            co_await settling;
        }
    }
    // Other code may have run during the wait above, so binders, group and picks are all checked
    // afresh. No wait lies between this test and the move.
    if (const auto refusal = _groupMoveRefusal(source, group, dest))
        co_return refused(*refusal);
    auto changed = _groupChanged(_moveGroupNow(source, group, dest, createdDest));
    co_return co_await changed;
}

// ---------------------------------------------------------------- undo

std::optional<BinderMoveUndoOutcome> BinderStore::_groupUndoRefusal(const BinderGroupUndo &undo) const
{
    // A used record is spent whatever has happened to its binders since. The edit numbers must
    // match exactly, because the saved maps and index describe the binder as it stood right after
    // the operation.
    if (undo.done)
        return BinderMoveUndoOutcome::spent;
    if (!holds(undo.binder) || (undo.dest && !holds(undo.dest)))
        return BinderMoveUndoOutcome::gone;
    if (undo.binder->edits() != undo.binderEdits)
        return BinderMoveUndoOutcome::sourceEdited;
    if (undo.dest && undo.dest->edits() != undo.destEdits.value_or(-1))
        return BinderMoveUndoOutcome::destEdited;
    return std::nullopt;
}

// Expects _groupUndoRefusal to have passed. In a group move the created group is in the
// destination, otherwise in the binder itself, hence the two paths.
void BinderStore::_undoGroupNow(BinderGroupUndo &undo)
{
    undo.done = true;
    Binder &binder = *undo.binder;
    if (undo.move && undo.dest) {
        for (const BinderGroup &g : undo.created)
            undo.dest->_dropGroup(g.id);
        if (undo.deleted)
            binder._insertGroup(undo.deletedAt, *undo.deleted);
        _undoNow(*undo.move);
        Binder::_restoreMaps(undo.before);
        binder._touch();
        undo.dest->_touch();
        return;
    }
    // One path serves renaming, deleting, creating and copying: each record fills only its own
    // fields, and the steps for the others do nothing.
    if (undo.renamed && undo.oldName)
        binder._nameGroup(undo.renamed->id, *undo.oldName);
    if (undo.deleted)
        binder._insertGroup(undo.deletedAt, *undo.deleted);
    // The maps go back before the created groups are dropped, so no row is left naming a group
    // that has gone.
    Binder::_restoreMaps(undo.before);
    for (const BinderGroup &g : undo.created)
        binder._dropGroup(g.id);
    binder._touch();
}

QCoro::Task<BinderMoveUndoOutcome> BinderStore::undoGroup(std::shared_ptr<BinderGroupUndo> undo)
{
    if (const auto refusal = _groupUndoRefusal(*undo))
        co_return *refusal;
    _undoGroupNow(*undo);
    // A result without refusal is enough to send the undo through the same merge and save as the
    // operation itself.
    BinderGroupResult done;
    auto changed = _groupChanged(done);
    co_await changed;
    co_return BinderMoveUndoOutcome::restored;
}

}  // namespace tandrel
