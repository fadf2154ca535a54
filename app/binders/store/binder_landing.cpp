// Rows landing in a binder and leaving it again: the landing of another binder's copies and its exact
// reversal, the row helpers (remove, entries of a key, absorbing a staging binder) and making groups.
#include "app/binders/store/binders.h"

#include "app/binders/store/binder_files.h"
#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/work_pool.h"

#include <QElapsedTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <functional>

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

qsizetype &absorbSliceRows()
{
    static qsizetype rows = 0;
    return rows;
}

// The turns of a sliced landing: due once the slice is spent (or, for tests, after so many rows), the
// event loop getting a turn before the next row; after that turn it notes whether anything the landing
// prepares against moved meanwhile.
class LandingTurns {
public:
    LandingTurns(bool sliced, std::function<bool()> moved)
        : _sliced(sliced)
        , _moved(std::move(moved))
    {
        _slice.start();
    }
    bool due()
    {
        return _sliced && (_slice.elapsed() >= kAbsorbSliceMs || (_everyRows > 0 && ++_sinceTurn >= _everyRows));
    }
    // The loop's turn; true when something moved meanwhile (the landing starts over).
    QCoro::Task<bool> yielded()
    {
        co_await binders::yieldToLoop();
        _slice.restart();
        _sinceTurn = 0;
        _changed = _moved();
        co_return _changed;
    }
    // Whether a turn saw a change.
    bool changed() const { return _changed; }
    // Whether anything moved since the try began, asked now.
    bool movedNow() { return _changed = _changed || _moved(); }

private:
    const bool _sliced;
    const std::function<bool()> _moved;
    bool _changed = false;
    const qsizetype _everyRows = absorbSliceRows();
    qsizetype _sinceTurn = 0;
    QElapsedTimer _slice;
};

// Every change of either row list, of a row's key or of the target's index since now moves one of
// these (a row's key changes only through the store's operations or an edit).
std::function<bool()> movedSince(const Binder &to, const Binder &from)
{
    const qint64 edits = to.edits();
    const qint64 ops = to.storeOps();
    const qint64 fromEdits = from.edits();
    const size_t held = to.entries().size();
    const size_t incoming = from.entries().size();
    const bool indexed = to._indexBuilt();
    return [&to, &from, edits, ops, fromEdits, held, incoming, indexed] {
        return to.edits() != edits || to.storeOps() != ops || from.edits() != fromEdits || to.entries().size() != held
            || from.entries().size() != incoming || to._indexBuilt() != indexed;
    };
}

// What a landing's last step takes out of the binders: freed on a worker, so a long binder's list and
// index are not released in one turn of the window. Rows still held elsewhere only lose a reference;
// the staged rows that were stacked onto others end there, held by nothing else.
struct Leftovers {
    BinderRows rows;
    BinderRows staged;
    std::optional<QHash<QString, BinderRows>> index;
    std::optional<QHash<QString, BinderRows>> stagedIndex;
    QSet<const BinderEntry *> grouped;
};

void freeOnWorker(Leftovers old)
{
    if (old.rows.empty() && old.staged.empty() && !old.index && !old.stagedIndex && old.grouped.isEmpty())
        return;
    work_pool::release(std::move(old));
}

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

void Binder::absorb(Binder &staging)
{
    if (&staging == this)
        return;
    const bool accepted = std::all_of(
        staging._entries.begin(), staging._entries.end(), [this](const auto &row) { return accepts(row->game()); });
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

// ---------------------------------------------------------------- sliced landings

struct Binder::Landing {
    using Index = QHash<QString, Rows>;
    using Stacks = std::vector<std::pair<std::shared_ptr<BinderEntry>, std::shared_ptr<BinderEntry>>>;

    // A row new to the target and its key, for a last step that puts it into the target's own index.
    struct Fresh {
        std::shared_ptr<BinderEntry> row;
        QString key;
    };

    // The target's next row list and index, made beside it when many rows arrive or it has no index
    // (`built`); otherwise the new rows (`fresh`) join its own list and index in the last step.
    struct Beside {
        Beside() = default;
        Q_DISABLE_COPY_MOVE(Beside)
        // A try given up (the binder changed) leaves as long a list and index as a landed one.
        ~Beside()
        {
            Leftovers old;
            old.rows = std::move(rows);
            if (!index.isEmpty())
                old.index = std::move(index);
            freeOnWorker(std::move(old));
        }
        bool built = false;
        Index index;
        Rows rows;
        std::vector<Fresh> fresh;
        QHash<QString, std::shared_ptr<BinderEntry>> freshByKey;
    };

    // What a merge prepares: the copies new to the target (in arrival order), the copies stacked onto
    // a row there or onto an earlier copy, and the copies whose group map is turned into the new
    // groups' ids in the last step.
    struct Copies {
        Copies() = default;
        Q_DISABLE_COPY_MOVE(Copies)
        ~Copies()
        {
            Leftovers old;
            old.staged = std::move(appended);
            freeOnWorker(std::move(old));
        }
        Beside beside;
        Rows appended;
        Stacks stacks;
        std::vector<std::pair<std::shared_ptr<BinderEntry>, GroupMap>> grouped;
    };

    // The target's rows copied into the next list and (`withIndex`) by key into the next index, with
    // room for `more`; false when a turn saw a change.
    static QCoro::Task<bool> heldBeside(Binder &to, size_t more, bool withIndex, Beside &beside, LandingTurns &turns)
    {
        if (!beside.built)
            co_return true;
        const size_t held = to._entries.size();
        if (withIndex)
            beside.index.reserve(static_cast<qsizetype>(held + more));
        beside.rows.reserve(held + more);
        for (size_t i = 0; i < held; ++i) {
            if (turns.due() && co_await turns.yielded())
                co_return false;
            const auto &row = to._entries[i];
            if (withIndex)
                to._indexInto(beside.index, binders::entryKey(*row), row);
            beside.rows.push_back(row);
        }
        co_return true;
    }

    // A row new to the target, placed beside it or kept for the last step.
    static void keepFresh(Binder &to, Beside &beside, std::shared_ptr<BinderEntry> row, QString key)
    {
        if (beside.built) {
            to._indexInto(beside.index, key, row);
            beside.rows.push_back(std::move(row));
        } else {
            beside.freshByKey.insert(key, row);
            beside.fresh.push_back({std::move(row), std::move(key)});
        }
    }

    // The row already under the key: the index made beside holds the new rows too; the target's own
    // does not, so they are looked up apart.
    static std::shared_ptr<BinderEntry> rowUnder(Binder &to, const Beside &beside, const QString &key)
    {
        const Index &lookup = beside.built ? beside.index : *to._index;
        if (const auto it = lookup.constFind(key); it != lookup.constEnd() && !it->empty())
            return it->front();
        if (const auto f = beside.freshByKey.constFind(key); f != beside.freshByKey.constEnd())
            return *f;
        return nullptr;
    }

    // A save under way holds the old row list and may not have read every row's fields yet: rows it
    // holds change only once it is done, or its file would mix two states of the binder. False when
    // anything moved meanwhile (the landing starts over).
    static QCoro::Task<bool> afterSaves(Binder &to, bool stacking, LandingTurns &turns)
    {
        while (!turns.changed() && stacking && to.rowWritesUnderWay > 0) {
            auto waiting = QCoro::sleepFor(std::chrono::milliseconds(kAbsorbSliceMs));
            co_await std::move(waiting);
            turns.movedNow();
        }
        co_return !turns.movedNow();
    }

    // The list and index made beside take the target's place in one move (or the few new rows join
    // its own); what it held before goes into `old`.
    static void handOver(Binder &to, Beside &beside, Leftovers &old)
    {
        if (beside.built) {
            old.rows = std::exchange(to._entries, std::move(beside.rows));
            old.index = std::exchange(to._index, std::optional<Index>(std::exchange(beside.index, {})));
            return;
        }
        to._entries.reserve(to._entries.size() + beside.fresh.size());
        for (const Fresh &f : beside.fresh) {
            to._entries.push_back(f.row);
            to._indexInto(*to._index, f.key, f.row);
        }
    }

    // The staging binder's rows, index and grouped set taken out into `old`; it is left empty.
    static void emptyStaging(Binder &staging, Leftovers &old)
    {
        old.staged = std::exchange(staging._entries, {});
        old.stagedIndex = std::exchange(staging._index, std::nullopt);
        old.grouped = std::exchange(staging._groupedRows, {});
        staging._touch();
    }

    // --- absorb ---

    // Whether every staged row is of a game the target takes (`accepted`); false when a turn saw a change.
    static QCoro::Task<bool> stagedAccepted(Binder &to, Binder &staging, LandingTurns &turns, bool &accepted)
    {
        for (size_t i = 0; i < staging._entries.size(); ++i) {
            if (turns.due() && co_await turns.yielded())
                co_return false;
            if (!to.accepts(staging._entries[i]->game())) {
                accepted = false;
                break;
            }
        }
        co_return true;
    }

    // Into an empty target with the staged index whole: the rows learn their new owner before they
    // arrive (nothing but the import holds them), and list and index move over in the last step.
    // False when a turn saw a change.
    static QCoro::Task<bool> absorbWhole(Binder &to, Binder &staging, LandingTurns &turns)
    {
        Rows grouped;
        for (size_t i = 0; i < staging._entries.size(); ++i) {
            if (turns.due() && co_await turns.yielded())
                co_return false;
            const auto &row = staging._entries[i];
            row->_owner = &to;
            if (row->_groups)
                grouped.push_back(row);
        }
        if (turns.movedNow())
            co_return false;
        Leftovers old;
        old.index = std::exchange(to._index, std::nullopt);
        old.rows = std::exchange(to._entries, std::exchange(staging._entries, {}));
        to._index = std::exchange(staging._index, std::nullopt);
        old.grouped = std::exchange(staging._groupedRows, {});
        staging._touch();
        for (const auto &row : grouped)
            to._scrubRowGroups(*row);
        to._touch();
        freeOnWorker(std::move(old));
        co_return true;
    }

    // Any other absorb: the staged rows sorted into new rows and rows stacked onto one already there,
    // beside the target; they land in one last step. False when a turn saw a change.
    static QCoro::Task<bool> absorbBeside(Binder &to, Binder &staging, LandingTurns &turns, bool &ownersSet)
    {
        const size_t staged = staging._entries.size();
        Beside beside;
        beside.built = !to._index || staged > kIndexedInLastStep;
        auto holding = heldBeside(to, staged, beside.built, beside, turns);
        if (!co_await std::move(holding))
            co_return false;
        Stacks stacks;
        Rows grouped;
        bool anyFresh = false;
        for (size_t i = 0; i < staged; ++i) {
            if (turns.due() && co_await turns.yielded())
                co_return false;
            const auto &row = staging._entries[i];
            if (row->_owner == &staging || (ownersSet && row->_owner == &to))
                row->_owner = nullptr;
            if (!to.accepts(row->game()))
                continue;
            QString key = binders::entryKey(*row);
            if (auto existing = rowUnder(to, beside, key)) {
                stacks.emplace_back(std::move(existing), row);
                continue;
            }
            row->_ensureYourValue(nowMs());
            row->_owner = &to;
            ownersSet = true;
            anyFresh = true;
            if (row->_groups)
                grouped.push_back(row);
            keepFresh(to, beside, row, std::move(key));
        }
        auto waiting = afterSaves(to, !stacks.empty(), turns);
        if (!co_await std::move(waiting))
            co_return false;

        // The last step: everything prepared lands at once.
        Leftovers old;
        emptyStaging(staging, old);
        handOver(to, beside, old);
        for (const auto &row : grouped)
            to._scrubRowGroups(*row);
        if (anyFresh)
            to._touch();
        for (const auto &[into, row] : stacks)
            _stack(*into, *row);
        freeOnWorker(std::move(old));
        co_return true;
    }

    // --- merge ---

    // Copies of `other`'s rows with copies, sorted into new rows and rows stacked onto one already
    // there, beside the target. False when a turn saw a change.
    static QCoro::Task<bool> copiesBeside(
        Binder &to, const Binder &other, bool carryGroups, LandingTurns &turns, Copies &c)
    {
        const size_t incoming = other._entries.size();
        c.beside.built = !to._index || incoming > kIndexedInLastStep;
        auto holding = heldBeside(to, incoming, c.beside.built, c.beside, turns);
        if (!co_await std::move(holding))
            co_return false;
        const bool mapsGroups = carryGroups && !other._groups.empty();
        const qint64 now = nowMs();
        for (size_t i = 0; i < incoming; ++i) {
            if (turns.due() && co_await turns.yielded())
                co_return false;
            const auto &row = other._entries[i];
            if (row->qty() < 1)
                continue;
            auto copy = BinderEntry::copyOf(*row, {});
            if (mapsGroups && row->groups())
                c.grouped.emplace_back(copy, *row->groups());
            copy->_ensureYourValue(now);
            QString key = binders::entryKey(*copy);
            if (auto existing = rowUnder(to, c.beside, key)) {
                c.stacks.emplace_back(std::move(existing), std::move(copy));
                continue;
            }
            // A copy nobody else sees yet: it may know its binder before it lands.
            copy->_owner = &to;
            c.appended.push_back(copy);
            keepFresh(to, c.beside, std::move(copy), std::move(key));
        }
        co_return !turns.changed();
    }

    // The groups of `other` made in the target while there is room, and the map of their ids.
    static QHash<QString, QString> madeGroups(Binder &to, const Binder &other, RowLanding &landing)
    {
        QHash<QString, QString> ids;
        for (const BinderGroup &g : other._groups) {
            const auto made = to.createGroup(g.name);
            if (!made)
                break;
            landing.newGroups.push_back(*made);
            ids.insert(g.id, made->id);
        }
        return ids;
    }

    // The last step of a merge: groups made, group maps turned into their ids, the copies handed over
    // and the stacked ones stacked. A failure is reversed and passed on.
    static RowLanding landCopies(Binder &to, const Binder &other, bool carryGroups, Copies &c)
    {
        RowLanding landing;
        Leftovers old;
        bool handedOver = false;
        try {
            const QHash<QString, QString> ids
                = carryGroups ? madeGroups(to, other, landing) : QHash<QString, QString>();
            for (const auto &[copy, groups] : c.grouped) {
                if (ids.isEmpty())
                    break;
                GroupMap kept;
                for (const auto &[id, n] : groups) {
                    if (const auto at = ids.constFind(id); at != ids.constEnd() && n >= 1)
                        kept[*at] = n;
                }
                if (!kept.empty()) {
                    copy->_setGroupMap(kept);
                    copy->_trimGroups();
                }
            }
            landing.appended = std::move(c.appended);
            handOver(to, c.beside, old);
            handedOver = true;
            for (const auto &[copy, groups] : c.grouped) {
                if (copy->_owner == &to && copy->_groups)
                    to._scrubRowGroups(*copy);
            }
            for (const auto &[onto, copy] : c.stacks)
                to._landOnto(onto, *copy, landing);
        } catch (...) {
            to._unmergeIn(landing);
            if (handedOver && c.beside.built)
                to._index = std::move(old.index);
            freeOnWorker(std::move(old));
            throw;
        }
        if (!landing.appended.empty())
            to._touch();
        freeOnWorker(std::move(old));
        return landing;
    }
};

QCoro::Task<void> Binder::absorbInSlices(Binder &staging)
{
    if (&staging == this)
        co_return;
    // Staged rows whose owner an earlier try already set to this binder.
    bool ownersSet = false;
    for (int attempt = 0;; ++attempt) {
        LandingTurns turns(attempt < 2, movedSince(*this, staging));
        bool accepted = true;
        auto checking = Landing::stagedAccepted(*this, staging, turns, accepted);
        if (!co_await std::move(checking))
            continue;
        const bool whole = _entries.empty() && staging._index
            && static_cast<size_t>(staging._index->size()) == staging._entries.size() && accepted;
        if (whole) {
            ownersSet = true;
            auto landing = Landing::absorbWhole(*this, staging, turns);
            if (co_await std::move(landing))
                co_return;
            continue;
        }
        auto landing = Landing::absorbBeside(*this, staging, turns, ownersSet);
        if (co_await std::move(landing))
            co_return;
    }
}

QCoro::Task<void> Binder::_adoptInSlices(Rows rows)
{
    LandingTurns turns(true, [] { return false; });
    Landing::Beside beside;
    beside.built = true;
    const bool indexed = _index.has_value();
    // Into an empty binder the rows stay in their own list: a long one is neither copied nor regrown.
    const bool inPlace = _entries.empty();
    if (inPlace) {
        beside.rows = std::move(rows);
        if (indexed)
            beside.index.reserve(static_cast<qsizetype>(beside.rows.size()));
    } else {
        auto holding = Landing::heldBeside(*this, rows.size(), indexed, beside, turns);
        co_await std::move(holding);
    }
    const Rows &incoming = inPlace ? beside.rows : rows;
    // The copies counted as the rows come in, so the first count after a long load walks no rows.
    const bool counted = _count.edits == _edits || inPlace;
    qint64 cards = inPlace ? 0 : _count.count;
    size_t nulls = 0;
    for (size_t i = 0; i < incoming.size(); ++i) {
        if (turns.due())
            co_await turns.yielded();
        const auto &row = incoming[i];
        if (row == nullptr) {
            ++nulls;
            continue;
        }
        // As a row made part of the binder when it is built.
        if (row->_owner != nullptr && row->_owner != this) {
            Diag::log(u"binders: a row is in two binders (\""_s + _name + u"\", \""_s + row->_owner->name()
                + u"\"); the newer one hears its edits"_s);
        }
        row->_owner = this;
        if (row->_groups)
            _scrubRowGroups(*row);
        if (indexed)
            _indexInto(beside.index, binders::entryKey(*row), row);
        if (!inPlace)
            beside.rows.push_back(row);
        cards = binders::clampedSum(cards, row->qty());
    }
    if (inPlace && nulls > 0)
        std::erase(beside.rows, nullptr);
    Leftovers old;
    // Taken in place, the rows were moved into the binder above and this moves an empty list.
    old.staged = std::move(rows);  // NOLINT(bugprone-use-after-move)
    const bool grew = beside.rows.size() > _entries.size();
    old.rows = std::exchange(_entries, std::exchange(beside.rows, {}));
    if (indexed)
        old.index = std::exchange(_index, std::optional<Landing::Index>(std::exchange(beside.index, {})));
    if (grew)
        _touch();
    if (counted)
        _count = {_edits, cards};
    freeOnWorker(std::move(old));
}

BinderBatch Binder::batch()
{
    return BinderBatch(*this);
}

// ---------------------------------------------------------------- landings

void Binder::_land(const std::shared_ptr<BinderEntry> &copy, RowLanding &landing, const std::optional<QString> &known)
{
    const QString key = known ? *known : binders::entryKey(*copy);
    const auto existing = entryFor(key);
    if (existing == nullptr) {
        _entries.push_back(copy);
        landing.appended.push_back(copy);
        _adopt(copy, key);
        return;
    }
    _landOnto(existing, *copy, landing);
}

void Binder::_landOnto(const std::shared_ptr<BinderEntry> &existing, BinderEntry &copy, RowLanding &landing)
{
    StackedRow noted;
    noted.row = existing;
    noted.added = copy.qty();
    noted.priceTaken = !existing->priceUsd() && copy.priceUsd();
    noted.valueBefore = existing->yourValueRecord();
    noted.groupsBefore = existing->groups();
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

QCoro::Task<std::optional<RowLanding>> Binder::_mergeInSlices(
    const Binder &other, bool carryGroups, std::function<bool()> mayLand)
{
    for (int attempt = 0;; ++attempt) {
        LandingTurns turns(attempt < 2, movedSince(*this, other));
        Landing::Copies copies;
        auto preparing = Landing::copiesBeside(*this, other, carryGroups, turns, copies);
        if (!co_await std::move(preparing))
            continue;
        auto waiting = Landing::afterSaves(*this, !copies.stacks.empty(), turns);
        if (!co_await std::move(waiting))
            continue;
        if (mayLand && !mayLand())
            co_return std::nullopt;
        co_return Landing::landCopies(*this, other, carryGroups, copies);
    }
}

void Binder::_unmergeIn(const RowLanding &landing)
{
    for (auto it = landing.stacked.rbegin(); it != landing.stacked.rend(); ++it) {
        BinderEntry &row = *it->row;
        row._setQtyRaw(row.qty() - it->added);
        if (it->priceTaken && row.priceUsd())
            row.setPriceUsd(std::nullopt);
        row.restoreYourValue(it->valueBefore);
        row._restoreGroupMap(it->groupsBefore);
        if (row._sold.size() > it->soldBefore)
            row._sold = row._sold.mid(0, static_cast<qsizetype>(it->soldBefore));
    }
    if (!landing.appended.empty()) {
        QSet<const BinderEntry *> appended;
        for (const auto &row : landing.appended)
            appended.insert(row.get());
        removeWhere([&appended](const BinderEntry &row) { return appended.contains(&row); });
    }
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

QString nextGroupName(const QStringList &taken)
{
    for (qint64 n = 1;; ++n) {
        QString name = u"Group "_s + QString::number(n);
        if (!taken.contains(name))
            return name;
    }
}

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
            qsizetype cut = std::max<qsizetype>(0, kLongest - suffix.size());
            // Never leave half of a surrogate pair.
            if (cut > 0 && name.at(cut - 1).isHighSurrogate())
                --cut;
            QString head = name.left(cut);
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
