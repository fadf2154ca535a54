// Rows landing in a binder and leaving it again: the landing of another binder's copies and its exact
// reversal, the row helpers (remove, entries of a key, absorbing a staging binder) and making groups.
#include "app/binders/binders.h"

#include "app/binders/binder_files.h"
#include "app/platform/core/clock.h"

#include <QElapsedTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

qint64 nowMs()
{
    return Clock::current().nowMs();
}

// The longest a sliced absorb keeps the event loop waiting between two turns.
constexpr qint64 kAbsorbSliceMs = 4;
// Up to this many new rows go into an existing key index in the last step; more get a new index built
// beside it, swapped in whole.
constexpr size_t kIndexedInLastStep = 4096;

// Zero leaves the slicing to the clock alone. Each LandingTurns copies the value once when it is
// made, so a change does not reach a pass already running.
qsizetype &absorbSliceRows()
{
    static qsizetype rows = 0;
    return rows;
}

// The turns of a sliced landing: due once the slice is spent (or, for tests, after so many rows), the
// event loop getting a turn before the next row; turned after that turn, noting in `changed` whether
// anything the landing prepares against moved meanwhile.
template <typename Moved> class LandingTurns {
public:
    LandingTurns(bool sliced, const Moved &moved, bool &changed)
        : _sliced(sliced)
        , _moved(moved)
        , _changed(changed)
    {
        _slice.start();
    }
    // With _everyRows at 3 and time to spare, the third call returns true: two rows are done
    // before the first turn and three before each later one. An unsliced pass gets false each
    // time, so its loops run through without suspending.
    bool due()
    {
        return _sliced && (_slice.elapsed() >= kAbsorbSliceMs || (_everyRows > 0 && ++_sinceTurn >= _everyRows));
    }
    // Restarting here keeps the event loop's own time out of the next slice. The caller's flag is
    // set as well, because code behind the loop could not otherwise tell a broken-off pass from a
    // finished one.
    bool turned()
    {
        _slice.restart();
        _sinceTurn = 0;
        _changed = _moved();
        return _changed;
    }

private:
    const bool _sliced;
    const Moved &_moved;
    bool &_changed;
    const qsizetype _everyRows = absorbSliceRows();
    qsizetype _sinceTurn = 0;
    QElapsedTimer _slice;
};

QStringList groupNames(const std::vector<BinderGroup> &groups)
{
    QStringList names;
    for (const BinderGroup &g : groups)
        names.append(g.name);
    return names;
}

}  // namespace

// ---------------------------------------------------------------- row helpers

qint64 Binder::removeWhere(const std::function<bool(const BinderEntry &)> &test)
{
    Rows kept;
    Rows gone;
    kept.reserve(_entries.size());
    for (const auto &row : _entries)
        (test(*row) ? gone : kept).push_back(row);
    if (gone.empty())
        return 0;
    _entries = std::move(kept);
    for (const auto &row : gone)
        _release(*row);
    _touch();
    return static_cast<qint64>(gone.size());
}

qint64 Binder::removeEmpty()
{
    return removeWhere([](const BinderEntry &row) { return row.qty() < 1; });
}

Binder::Rows Binder::entriesFor(const QString &key)
{
    const auto &index = _byKey();
    const auto it = index.constFind(key);
    return it == index.constEnd() ? Rows() : *it;
}

// Empties `staging` into this binder, either by taking over its list and index whole or by handing
// the rows to add() one at a time. Absorbing itself is refused up front, since the exchange below
// would empty the very list being filled.
void Binder::absorb(Binder &staging)
{
    if (&staging == this)
        return;
    const bool accepted = std::all_of(
        staging._entries.begin(), staging._entries.end(), [this](const auto &row) { return accepts(row->game()); });
    // The staged index can be taken over only if it has one key per row: 3 rows under 3 keys pass,
    // 3 rows under 2 keys do not, as two of them share a key. This binder must also be empty, or
    // its own rows would be missing from that index.
    const bool inOnePiece = _entries.empty() && staging._index
        && static_cast<size_t>(staging._index->size()) == staging._entries.size() && accepted;
    Rows rows = std::exchange(staging._entries, {});
    std::optional<QHash<QString, Rows>> index = std::exchange(staging._index, std::nullopt);
    staging._groupedRows.clear();
    staging._touch();
    if (inOnePiece) {
        _index.reset();
        _entries = std::move(rows);
        for (const auto &row : _entries) {
            row->_owner = nullptr;
            _adopt(row);
        }
        _index = std::move(index);
        _touch();
        return;
    }
    for (const auto &row : rows) {
        if (row->_owner == &staging)
            row->_owner = nullptr;
        add(row);
    }
}

void Binder::_setAbsorbSliceRows(qsizetype rows)
{
    absorbSliceRows() = std::max<qsizetype>(0, rows);
}

// Does the work of absorb() in slices: each attempt notes edit counts and sizes, prepares against
// them with turns for the event loop, and starts over when something moved. The landing itself has
// no suspension point, so nothing else on this thread sees it half done. `staging` is used after
// each turn, so it and this binder must outlive the task.
QCoro::Task<void> Binder::absorbInSlices(Binder &staging)
{
    if (&staging == this)
        co_return;
    // Staged rows whose owner an earlier try already set to this binder.
    bool ownersSet = false;
    for (int attempt = 0;; ++attempt) {
        // Attempts 0 and 1 give turns; from attempt 2 on the loops run straight through, so
        // constant editing cannot keep interrupting them. The wait for a save further down can
        // still suspend in any attempt.
        const bool sliced = attempt < 2;
        const qint64 edits = _edits;
        const qint64 ops = _storeOps;
        const qint64 stagingEdits = staging._edits;
        const size_t held = _entries.size();
        const size_t staged = staging._entries.size();
        const bool indexed = _index.has_value();
        // Every change of either row list, of a row's key or of this binder's index moves one of these.
        const auto moved = [&] {
            return _edits != edits || _storeOps != ops || staging._edits != stagingEdits || _entries.size() != held
                || staging._entries.size() != staged || _index.has_value() != indexed;
        };
        bool changed = false;
        LandingTurns turns(sliced, moved, changed);

        bool accepted = true;
        for (size_t i = 0; i < staged; ++i) {
            if (turns.due()) {
                co_await binders::yieldToLoop();
                if (turns.turned())
                    break;
            }
            if (!accepts(staging._entries[i]->game())) {
                accepted = false;
                break;
            }
        }
        if (changed)
            continue;
        const bool inOnePiece
            = held == 0 && staging._index && static_cast<size_t>(staging._index->size()) == staged && accepted;
        if (inOnePiece) {
            // The rows learn their new owner before they arrive: nothing but this import holds them.
            Rows grouped;
            for (size_t i = 0; i < staged; ++i) {
                if (turns.due()) {
                    co_await binders::yieldToLoop();
                    if (turns.turned())
                        break;
                }
                const auto &row = staging._entries[i];
                row->_owner = this;
                if (row->_groups)
                    grouped.push_back(row);
            }
            // Set even when the loop broke off, since some rows may have their new owner by then.
            // The next attempt must know that rows owned by this binder but still in staging are
            // its own to clear.
            ownersSet = true;
            if (changed || moved())
                continue;
            // Nothing suspends from here to co_return, so list and index change hands in a single
            // turn. Scrubbing just the rows noted in `grouped` spares a second walk over the whole
            // list.
            Rows rows = std::exchange(staging._entries, {});
            std::optional<QHash<QString, Rows>> index = std::exchange(staging._index, std::nullopt);
            staging._groupedRows.clear();
            staging._touch();
            _index.reset();
            _entries = std::move(rows);
            for (const auto &row : grouped)
                _scrubRowGroups(*row);
            _index = std::move(index);
            _touch();
            co_return;
        }

        // The index the rows are looked up in: this binder's own, or one built here from its rows (also
        // when many rows arrive, so the last step swaps it in rather than inserting each).
        const bool sideIndex = !indexed || staged > kIndexedInLastStep;
        QHash<QString, Rows> side;
        // An indexed binder taking 4096 rows is looked up in its own index; at 4097 rows, or with
        // no index, `side` is filled from the rows held. It stays local until the last step, so an
        // attempt given up leaves the binder's index alone.
        if (sideIndex) {
            side.reserve(static_cast<qsizetype>(held + staged));
            for (size_t i = 0; i < held; ++i) {
                if (turns.due()) {
                    co_await binders::yieldToLoop();
                    if (turns.turned())
                        break;
                }
                const auto &row = _entries[i];
                _indexInto(side, binders::entryKey(*row), row);
            }
            if (changed)
                continue;
        }
        const QHash<QString, Rows> &lookup = sideIndex ? side : *_index;
        struct Fresh {
            std::shared_ptr<BinderEntry> row;
            QString key;
        };
        std::vector<Fresh> fresh;
        QHash<QString, std::shared_ptr<BinderEntry>> freshByKey;
        std::vector<std::pair<std::shared_ptr<BinderEntry>, std::shared_ptr<BinderEntry>>> stacks;
        for (size_t i = 0; i < staged; ++i) {
            if (turns.due()) {
                co_await binders::yieldToLoop();
                if (turns.turned())
                    break;
            }
            const auto &row = staging._entries[i];
            // Clears an owner set by staging or by an earlier attempt, so that a row about to be
            // stacked or refused does not keep pointing at either binder. A row with some other
            // owner is left alone.
            if (row->_owner == &staging || (ownersSet && row->_owner == this))
                row->_owner = nullptr;
            if (!accepts(row->game()))
                continue;
            QString key = binders::entryKey(*row);
            std::shared_ptr<BinderEntry> existing;
            // If two staged rows share a key new to the binder, the first becomes fresh and the
            // second is stacked onto it. freshByKey matters when `lookup` is the binder's own
            // index, which must not list a row before it lands.
            if (const auto it = lookup.constFind(key); it != lookup.constEnd() && !it->empty())
                existing = it->front();
            else if (const auto f = freshByKey.constFind(key); f != freshByKey.constEnd())
                existing = *f;
            if (existing) {
                stacks.emplace_back(existing, row);
                continue;
            }
            row->_ensureYourValue(nowMs());
            row->_owner = this;
            freshByKey.insert(key, row);
            if (sideIndex)
                _indexInto(side, key, row);
            fresh.push_back({row, std::move(key)});
        }
        if (!fresh.empty())
            ownersSet = true;
        // A save under way holds the old row list and may not have read every row's fields yet: the
        // rows it holds change only once it is done, or its file would mix two states of the binder.
        while (!changed && !stacks.empty() && rowWritesUnderWay > 0) {
            // Looks again every 4 ms. Other code runs during the wait, so the snapshot is checked
            // after each one and a move ends the waiting. Without stacks there is no wait, as new
            // rows change none that the save holds.
            auto waiting = QCoro::sleepFor(std::chrono::milliseconds(kAbsorbSliceMs));
            co_await std::move(waiting);
            changed = moved();
        }
        if (changed || moved())
            continue;

        // The last step: everything prepared lands at once.
        Rows rows = std::exchange(staging._entries, {});
        staging._index.reset();
        staging._groupedRows.clear();
        staging._touch();
        _entries.reserve(held + fresh.size());
        for (const Fresh &f : fresh)
            _entries.push_back(f.row);
        if (sideIndex) {
            _index = std::move(side);
        } else {
            for (const Fresh &f : fresh)
                _indexInto(*_index, f.key, f.row);
        }
        for (const Fresh &f : fresh) {
            if (f.row->_groups)
                _scrubRowGroups(*f.row);
        }
        if (!fresh.empty())
            _touch();
        // Stacking comes last because `into` may be a row that arrived in this same landing, and
        // by now it is in the list and the index.
        for (const auto &[into, row] : stacks)
            _stack(*into, *row);
        co_return;
    }
}

BinderBatch Binder::batch()
{
    return BinderBatch(*this);
}

// ---------------------------------------------------------------- landings

void Binder::_land(const std::shared_ptr<BinderEntry> &copy, RowLanding &landing)
{
    const QString key = binders::entryKey(*copy);
    const auto existing = entryFor(key);
    if (existing == nullptr) {
        _entries.push_back(copy);
        landing.appended.push_back(copy);
        _adopt(copy, key);
        return;
    }
    _landOnto(existing, *copy, landing);
}

// Stacks `copy` and notes what is needed to take it off again. A row of 2 that takes a copy of 3
// gets added = 3, and the reversal counts 5 - 3 = 2. If _stack() throws, the row is put back here
// and no note is kept, so _unmergeIn() does not take the same copy off twice.
void Binder::_landOnto(const std::shared_ptr<BinderEntry> &existing, BinderEntry &copy, RowLanding &landing)
{
    StackedRow noted;
    noted.row = existing;
    noted.added = copy.qty();
    // True only if the row had no price and the copy has one, so that the reversal clears a
    // borrowed price and leaves the row's own.
    noted.priceTaken = !existing->priceUsd() && copy.priceUsd();
    noted.valueBefore = existing->yourValueRecord();
    noted.groupsBefore = existing->groups();
    // The length is enough for the reversal to cut the tail off, as long as stacking adds entries
    // at the end and leaves the earlier ones in place.
    noted.soldBefore = existing->sold().size();
    const qint64 qtyBefore = existing->qty();
    const std::optional<double> priceBefore = existing->priceUsd();
    try {
        _stack(*existing, copy);
    } catch (...) {
        existing->_setQtyRaw(qtyBefore);
        existing->setPriceUsd(priceBefore);
        existing->restoreYourValue(noted.valueBefore);
        existing->_restoreGroupMap(noted.groupsBefore);
        existing->_sold = existing->_sold.mid(0, static_cast<qsizetype>(noted.soldBefore));
        throw;
    }
    landing.stacked.push_back(std::move(noted));
}

// Lands copies in one go, leaving `other` as it is. Groups are made first because the copies'
// group maps need the new ids; at the group limit the rest are not made and the copies land
// without those counts. An exception takes back what has landed and goes on to the caller.
RowLanding Binder::_mergeIn(const Binder &other, bool carryGroups)
{
    RowLanding landing;
    try {
        QHash<QString, QString> ids;
        if (carryGroups) {
            for (const BinderGroup &g : other._groups) {
                const auto made = createGroup(g.name);
                if (!made)
                    break;
                landing.newGroups.push_back(*made);
                ids.insert(g.id, made->id);
            }
        }
        const qint64 now = nowMs();
        for (const auto &row : other._entries) {
            if (row->qty() < 1)
                continue;
            BinderEntry::CopyArgs args;
            if (row->groups() && !ids.isEmpty()) {
                GroupMap mapped;
                // Translates the ids: if only `a` was made here, as `b`, a map of a: 2 and x: 1
                // becomes b: 2.
                for (const auto &[id, n] : *row->groups()) {
                    if (const auto to = ids.constFind(id); to != ids.constEnd())
                        mapped[*to] = n;
                }
                args.groups = mapped;
            }
            auto copy = BinderEntry::copyOf(*row, args);
            copy->_ensureYourValue(now);
            _land(copy, landing);
        }
    } catch (...) {
        _unmergeIn(landing);
        throw;
    }
    if (!landing.appended.empty())
        _touch();
    return landing;
}

// Sliced counterpart of _mergeIn(), with the snapshot and restart scheme of absorbInSlices().
// `mayLand` is held by value so it survives the turns, while `other` must outlive the task. An
// empty result means that `mayLand` said no and nothing landed.
QCoro::Task<std::optional<RowLanding>> Binder::_mergeInSlices(
    const Binder &other, bool carryGroups, std::function<bool()> mayLand)
{
    for (int attempt = 0;; ++attempt) {
        const bool sliced = attempt < 2;
        const qint64 edits = _edits;
        const qint64 ops = _storeOps;
        const qint64 otherEdits = other._edits;
        const size_t held = _entries.size();
        const size_t incoming = other._entries.size();
        const bool indexed = _index.has_value();
        // Every change of either row list, of a row's key, of this binder's groups or index moves one.
        const auto moved = [&] {
            return _edits != edits || _storeOps != ops || other._edits != otherEdits || _entries.size() != held
                || other._entries.size() != incoming || _index.has_value() != indexed;
        };
        bool changed = false;
        LandingTurns turns(sliced, moved, changed);

        // This binder's rows by key: its own index, or one built here (also when many rows arrive, so
        // the last step swaps it in rather than inserting each).
        const bool sideIndex = !indexed || incoming > kIndexedInLastStep;
        QHash<QString, Rows> side;
        if (sideIndex) {
            side.reserve(static_cast<qsizetype>(held + incoming));
            for (size_t i = 0; i < held; ++i) {
                if (turns.due()) {
                    co_await binders::yieldToLoop();
                    if (turns.turned())
                        break;
                }
                const auto &row = _entries[i];
                _indexInto(side, binders::entryKey(*row), row);
            }
            if (changed)
                continue;
        }
        const QHash<QString, Rows> &lookup = sideIndex ? side : *_index;
        const bool mapsGroups = carryGroups && !other._groups.empty();
        const qint64 now = nowMs();
        // Copies for new keys, in arrival order; copies stacked onto a row here or onto an earlier
        // copy; copies whose group map is turned into the new groups' ids in the last step.
        std::vector<std::pair<std::shared_ptr<BinderEntry>, QString>> fresh;
        QHash<QString, std::shared_ptr<BinderEntry>> freshByKey;
        std::vector<std::pair<std::shared_ptr<BinderEntry>, std::shared_ptr<BinderEntry>>> stacks;
        std::vector<std::pair<std::shared_ptr<BinderEntry>, GroupMap>> grouped;
        for (size_t i = 0; i < incoming; ++i) {
            if (turns.due()) {
                co_await binders::yieldToLoop();
                if (turns.turned())
                    break;
            }
            const auto &row = other._entries[i];
            if (row->qty() < 1)
                continue;
            auto copy = BinderEntry::copyOf(*row, {});
            // The new groups do not exist yet, so the old map is set aside for the last step.
            // Making the groups now would leave them behind if the attempt is given up.
            if (mapsGroups && row->groups())
                grouped.emplace_back(copy, *row->groups());
            copy->_ensureYourValue(now);
            QString key = binders::entryKey(*copy);
            std::shared_ptr<BinderEntry> existing;
            if (const auto it = lookup.constFind(key); it != lookup.constEnd() && !it->empty())
                existing = it->front();
            else if (const auto f = freshByKey.constFind(key); f != freshByKey.constEnd())
                existing = *f;
            if (existing) {
                stacks.emplace_back(existing, std::move(copy));
                continue;
            }
            freshByKey.insert(key, copy);
            if (sideIndex)
                _indexInto(side, key, copy);
            fresh.emplace_back(std::move(copy), std::move(key));
        }
        if (changed)
            continue;
        // A save under way may still read the fields of the rows it holds: rows here take copies only
        // once it is done, or its file would mix two states of the binder.
        while (!changed && !stacks.empty() && rowWritesUnderWay > 0) {
            auto waiting = QCoro::sleepFor(std::chrono::milliseconds(kAbsorbSliceMs));
            co_await std::move(waiting);
            changed = moved();
        }
        if (changed || moved())
            continue;
        // Asked after the last wait, with no suspension behind it, so the answer still holds when
        // the rows land. Up to here the work sits in local copies, and a refusal needs no undoing.
        if (mayLand && !mayLand())
            co_return std::nullopt;

        // The last step: everything prepared lands at once.
        RowLanding landing;
        // Kept only if the index is about to be replaced whole. The catch block puts it back after
        // _unmergeIn(); an empty optional restores a binder that had no index.
        const std::optional<QHash<QString, Rows>> indexBefore = sideIndex ? _index : std::nullopt;
        try {
            QHash<QString, QString> ids;
            if (carryGroups) {
                for (const BinderGroup &g : other._groups) {
                    const auto made = createGroup(g.name);
                    if (!made)
                        break;
                    landing.newGroups.push_back(*made);
                    ids.insert(g.id, made->id);
                }
            }
            for (const auto &[copy, groups] : grouped) {
                if (ids.isEmpty())
                    break;
                GroupMap kept;
                for (const auto &[id, n] : groups) {
                    if (const auto to = ids.constFind(id); to != ids.constEnd() && n >= 1)
                        kept[*to] = n;
                }
                if (!kept.empty()) {
                    copy->_setGroupMap(kept);
                    copy->_trimGroups();
                }
            }
            _entries.reserve(held + fresh.size());
            for (const auto &[copy, key] : fresh) {
                _entries.push_back(copy);
                landing.appended.push_back(copy);
                copy->_owner = this;
                if (copy->_groups)
                    _scrubRowGroups(*copy);
                if (!sideIndex)
                    _indexInto(*_index, key, copy);
            }
            if (sideIndex)
                _index = std::move(side);
            for (const auto &[onto, copy] : stacks)
                _landOnto(onto, *copy, landing);
        } catch (...) {
            _unmergeIn(landing);
            if (sideIndex)
                _index = indexBefore;
            throw;
        }
        if (!landing.appended.empty())
            _touch();
        co_return landing;
    }
}

// Walks the stacked notes from newest to oldest, because one row may have taken several copies. A
// row of 1 that took 2 and then 3 goes 6 - 3 = 3, then 3 - 2 = 1, and the oldest noted value and
// groups are what remains. A partly filled landing works too, which the catch blocks rely on.
void Binder::_unmergeIn(const RowLanding &landing)
{
    for (auto it = landing.stacked.rbegin(); it != landing.stacked.rend(); ++it) {
        BinderEntry &row = *it->row;
        // The quantity is reduced by what was added instead of being set back, so a change made to
        // it since the landing survives. Value and groups do return to the noted state.
        row._setQtyRaw(row.qty() - it->added);
        if (it->priceTaken && row.priceUsd())
            row.setPriceUsd(std::nullopt);
        row.restoreYourValue(it->valueBefore);
        row._restoreGroupMap(it->groupsBefore);
        if (row._sold.size() > it->soldBefore)
            row._sold = row._sold.mid(0, static_cast<qsizetype>(it->soldBefore));
    }
    // Rows are matched by address, not by key, so another row that shares a key stays. `landing`
    // holds the rows, so no address can have passed to a new one meanwhile.
    if (!landing.appended.empty()) {
        QSet<const BinderEntry *> appended;
        for (const auto &row : landing.appended)
            appended.insert(row.get());
        removeWhere([&appended](const BinderEntry &row) { return appended.contains(&row); });
    }
    // Groups go by id, as createGroup() may have changed the name on the way in. _touch() is
    // called here because there may have been no appended rows to remove.
    if (!landing.newGroups.empty()) {
        QSet<QString> made;
        for (const BinderGroup &g : landing.newGroups)
            made.insert(g.id);
        std::erase_if(_groups, [&made](const BinderGroup &g) { return made.contains(g.id); });
        _touch();
    }
}

// ---------------------------------------------------------------- groups

QString Binder::_freshGroupId(qint64 at) const
{
    QString id = BinderGroup::newId(at);
    while (groupById(id))
        id = BinderGroup::newId(at);
    return id;
}

// At kMaxGroups it returns nullopt and changes nothing. A missing name, or one that cleaning
// rejects, falls back to the next free numbered one. The caller gets a copy, so edits to it do not
// reach the binder.
std::optional<BinderGroup> Binder::createGroup(const std::optional<QString> &name)
{
    if (static_cast<qsizetype>(_groups.size()) >= binders::kMaxGroups)
        return std::nullopt;
    const qint64 at = nowMs();
    const QStringList taken = groupNames(_groups);
    const std::optional<QString> clean = name ? binders::cleanGroupName(*name) : std::nullopt;
    BinderGroup group;
    group.name = clean ? binders::uniqueGroupName(*clean, taken) : binders::nextGroupName(taken);
    group.id = _freshGroupId(at);
    group.at = at;
    _groups.push_back(group);
    _touch();
    return group;
}

namespace binders {

// Finds the lowest free number and so fills gaps: with Group 1 and Group 3 taken it gives Group 2.
QString nextGroupName(const QStringList &taken)
{
    for (qint64 n = 1;; ++n) {
        QString name = u"Group "_s + QString::number(n);
        if (!taken.contains(name))
            return name;
    }
}

// Tries (2), (3) and so on until the result is free. A name that is free already comes back
// unchanged, whatever its length; only suffixed names are held to kLongest.
QString uniqueGroupName(const QString &name, const QStringList &taken)
{
    if (!taken.contains(name))
        return name;
    constexpr qsizetype kLongest = 40;
    for (qint64 n = 2;; ++n) {
        const QString suffix = u" ("_s + QString::number(n) + u')';
        QString candidate;
        if (name.size() + suffix.size() <= kLongest) {
            candidate = name + suffix;
        } else {
            // The suffix for 2 takes 4 UTF-16 units, so a name of 36 fits whole, while one of 40
            // is cut to 36 to make room.
            qsizetype cut = std::max<qsizetype>(0, kLongest - suffix.size());
            // Never leave half of a surrogate pair.
            if (cut > 0 && name.at(cut - 1).isHighSurrogate())
                --cut;
            QString head = name.left(cut);
            // The cut may fall right after a space, which would double up with the one that opens
            // the suffix.
            while (!head.isEmpty() && head.back().isSpace())
                head.chop(1);
            candidate = head + suffix;
        }
        if (!taken.contains(candidate))
            return candidate;
    }
}

}  // namespace binders
}  // namespace tandrel
