// Rows landing in a binder and leaving it again: the landing of another binder's copies and its exact
// reversal, the row helpers (remove, entries of a key, absorbing a staging binder) and making groups.
#include "app/binders/binders.h"

#include "app/platform/clock.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

qint64 nowMs() { return Clock::current().nowMs(); }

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
    const bool accepted = std::all_of(staging._entries.begin(), staging._entries.end(),
        [this](const auto &row) { return accepts(row->game()); });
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

BinderBatch Binder::batch() { return BinderBatch(*this); }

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
    StackedRow noted;
    noted.row = existing;
    noted.added = copy->qty();
    noted.priceTaken = !existing->priceUsd() && copy->priceUsd();
    noted.valueBefore = existing->yourValueRecord();
    noted.groupsBefore = existing->groups();
    noted.soldBefore = existing->sold().size();
    const qint64 qtyBefore = existing->qty();
    const std::optional<double> priceBefore = existing->priceUsd();
    try {
        _stack(*existing, *copy);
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
