// Group copies inside binder rows: the per-row group map, its trimming and parking, the binder's group
// queries, group ids and names, and the JSON forms of groups and group maps.
#include "app/binders/store/binders.h"

#include "app/diag/diag.h"
#include "app/model/json/json_number.h"

#include <QRandomGenerator>

#include <algorithm>
#include <random>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Digits in order of value, so a remainder from 0 to 35 indexes its own character. newId also
// draws its random characters from this string.
const QString kBase36 = u"0123456789abcdefghijklmnopqrstuvwxyz"_s;

// The engine is seeded once, on the first call, and then shared by all later ids, so successive
// calls continue one random sequence instead of restarting it.
std::mt19937 &groupIdSource()
{
    static std::mt19937 source(QRandomGenerator::global()->generate());
    return source;
}

// Takes remainders from the lowest digit up and prepends each one. For 71 the first pass gives 71
// % 36 = 35, 'z', and leaves 1, so the result is "1z".
QString base36(qint64 n)
{
    if (n == 0)
        return u"0"_s;
    const bool negative = n < 0;
    // Negating in unsigned arithmetic keeps the smallest qint64 valid, since its positive
    // counterpart does not fit the signed type.
    quint64 v = negative ? 0 - static_cast<quint64>(n) : static_cast<quint64>(n);
    QString out;
    while (v > 0) {
        out.prepend(kBase36[static_cast<qsizetype>(v % 36)]);
        v /= 36;
    }
    return negative ? u"-"_s + out : out;
}

}  // namespace

// The id is 'g', the number in base 36 and three random characters, so 71 gives "g1z" plus three
// more. The suffix has 36 * 36 * 36 = 46656 forms, which makes ids built from the same number
// unlikely to clash but does not rule it out.
QString BinderGroup::newId(qint64 number)
{
    std::uniform_int_distribution<int> pick(0, 35);
    QString id = u"g"_s + base36(number);
    for (int i = 0; i < 3; ++i)
        id += kBase36[pick(groupIdSource())];
    return id;
}

QString BinderGroup::toString() const
{
    return u"BinderGroup("_s + id + u", "_s + name + u")"_s;
}

QString toString(BinderStackMode mode)
{
    return mode == BinderStackMode::print ? u"BinderStackMode.print"_s : u"BinderStackMode.name"_s;
}

// ---------------------------------------------------------------- a row's map

qint64 BinderEntry::groupedCopies() const
{
    qint64 n = 0;
    if (_groups) {
        for (const auto &[id, count] : *_groups)
            n += count;
    }
    return n;
}

// Copies that belong to no group. The floor at 0 matters while the quantity has already dropped
// and _trimGroups has not yet run, when the map can hold more than _qty.
qint64 BinderEntry::looseCopies() const
{
    return std::max<qint64>(0, _qty - groupedCopies());
}

// An empty map is stored as no map, so an engaged _groups always had at least one entry when set
// here. The owner is told after the change because its set of grouped rows must match the new
// state; changing _groups directly would leave that set stale.
void BinderEntry::_setGroupMap(const std::optional<GroupMap> &map)
{
    if (map && !map->empty())
        _groups = *map;
    else
        _groups.reset();
    if (_owner != nullptr)
        _owner->_groupedChanged(this, _groups.has_value());
}

// Drops the parked map first, so a later rise from zero cannot bring back groups older than the
// ones restored here.
void BinderEntry::_restoreGroupMap(const std::optional<GroupMap> &map)
{
    _parkedGroups.reset();
    _setGroupMap(map);
}

// Brings the map down to the row's quantity by taking copies from the last group in the binder's
// order first. With quantity 5 and groups A 3, B 4 in that order, the excess is 2 and B falls to 2
// while A keeps 3.
void BinderEntry::_trimGroups()
{
    if (!_groups)
        return;
    if (_qty <= 0) {
        // Park before clearing, since _setGroupMap(std::nullopt) resets _groups and the copy would
        // be lost.
        _parkedGroups = _groups;
        _setGroupMap(std::nullopt);
        return;
    }
    qint64 excess = groupedCopies() - _qty;
    if (excess < 1)
        return;
    QStringList ids;
    for (const auto &[id, n] : *_groups)
        ids.append(id);
    if (_owner != nullptr)
        ids = _owner->_groupOrder(ids);
    // Work on a copy and hand it over once, so the owner hears of the finished map through
    // _setGroupMap.
    GroupMap map = *_groups;
    for (qsizetype i = ids.size() - 1; i >= 0 && excess > 0; --i) {
        const auto it = map.find(ids[i]);
        const qint64 take = std::min(it->second, excess);
        it->second -= take;
        excess -= take;
        if (it->second == 0)
            map.erase(it);
    }
    _setGroupMap(map);
}

// Call this after _qty has changed, with the quantity from before. Falling below 1 parks the map;
// rising from below 1 uses up the parked map, putting it back only when restore is set and the row
// has an owner. Either way a rise ends with a trim to the new quantity.
void BinderEntry::_groupsFollowQty(qint64 oldQty, bool restore)
{
    if (!_groups && !_parkedGroups)
        return;
    if (_qty >= 1) {
        if (oldQty < 1 && _parkedGroups) {
            const GroupMap parked = *_parkedGroups;
            _parkedGroups.reset();
            if (restore && _owner != nullptr) {
                GroupMap kept;
                for (const auto &[id, n] : parked) {
                    // Groups may have been deleted while the map was parked, so only ids the
                    // binder still knows return.
                    if (_owner->groupById(id))
                        kept[id] = n;
                }
                _setGroupMap(kept);
            }
        }
        _trimGroups();
    } else if (_groups) {
        _parkedGroups = _groups;
        _setGroupMap(std::nullopt);
    }
}

// ---------------------------------------------------------------- a binder's groups

void Binder::_groupedChanged(const BinderEntry *row, bool grouped)
{
    if (grouped)
        _groupedRows.insert(row);
    else
        _groupedRows.remove(row);
}

std::optional<BinderGroup> Binder::groupById(const QString &id) const
{
    for (const BinderGroup &g : _groups) {
        if (g.id == id)
            return g;
    }
    return std::nullopt;
}

// Walks _entries rather than the set, which yields shared pointers in entry order. The raw
// pointers in _groupedRows serve only for lookup and are not dereferenced here.
BinderRows Binder::_liveGroupedRows() const
{
    BinderRows rows;
    if (_groupedRows.isEmpty())
        return rows;
    for (const auto &row : _entries) {
        if (row->_owner == this && row->_groups && _groupedRows.contains(row.get()))
            rows.push_back(row);
    }
    return rows;
}

BinderRows Binder::groupRows(const BinderGroup &group)
{
    BinderRows rows;
    for (const auto &row : _liveGroupedRows()) {
        const auto it = row->groups()->find(group.id);
        if (it != row->groups()->end() && it->second >= 1)
            rows.push_back(row);
    }
    // Names compare case-sensitively, and rows of equal name fall back to the entry key so the
    // order does not hinge on where they sit in the binder.
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        const int byName = QString::compare(a->card().name(), b->card().name(), Qt::CaseSensitive);
        if (byName != 0)
            return byName < 0;
        return binders::entryKey(*a) < binders::entryKey(*b);
    });
    return rows;
}

qint64 Binder::groupCount(const BinderGroup &group)
{
    qint64 n = 0;
    for (const auto &row : _liveGroupedRows()) {
        const auto it = row->groups()->find(group.id);
        if (it != row->groups()->end())
            n += it->second;
    }
    return n;
}

// Sorts ids by their place in _groups. An id the binder does not know gets -1 and comes first, so
// the loops that take copies from the back reach it last.
QStringList Binder::_groupOrder(const QStringList &ids) const
{
    const auto position = [this](const QString &id) -> qsizetype {
        for (size_t i = 0; i < _groups.size(); ++i) {
            if (_groups[i].id == id)
                return static_cast<qsizetype>(i);
        }
        return -1;
    };
    QStringList out = ids;
    std::stable_sort(
        out.begin(), out.end(), [&](const QString &a, const QString &b) { return position(a) < position(b); });
    return out;
}

// Picks the group with the most copies over the given rows and builds a suffix for what the name
// leaves out. With 6 copies in total, 4 in A and 1 in B, the result is A's name with " x4 +1". If
// all 6 were in A, the suffix would be empty.
std::optional<std::pair<QString, QString>> Binder::groupMarkOf(const BinderRows &rows) const
{
    GroupMap sum;
    qint64 total = 0;
    for (const auto &row : rows) {
        total = binders::clampedSum(total, row->qty());
        if (row->groups()) {
            for (const auto &[id, n] : *row->groups())
                sum[id] = binders::clampedSum(sum[id], n);
        }
    }
    if (sum.empty())
        return std::nullopt;
    QStringList ids;
    for (const auto &[id, n] : sum)
        ids.append(id);
    ids = _groupOrder(ids);
    QString best;
    qint64 most = -1;
    for (const QString &id : ids) {
        // The strict comparison lets the earlier group in binder order win a tie.
        if (sum[id] > most) {
            most = sum[id];
            best = id;
        }
    }
    const auto group = groupById(best);
    if (!group)
        return std::nullopt;
    QString suffix;
    if (most < total)
        suffix += u" x"_s + QString::number(most);
    if (sum.size() >= 2)
        suffix += u" +"_s + QString::number(sum.size() - 1);
    return std::make_pair(group->name, suffix);
}

// Works out which grouped copies go along when copies move between rows, and adds them to the
// target's map. It leaves from's map untouched and returns the moved counts. Call it before from's
// quantity drops, as the loose count depends on it, and after to's quantity has risen, or the
// final trim cuts the arriving copies.
std::optional<GroupMap> Binder::_moveGroupCopies(BinderEntry &from, BinderEntry &to, qint64 copies) const
{
    if (!from.groups() || copies < 1)
        return std::nullopt;
    // Loose copies go first. Moving 4 from a row of 5 with 3 grouped uses the 2 loose ones, so 2
    // must come out of groups.
    qint64 m = copies - from.looseCopies();
    if (m < 1)
        return std::nullopt;
    QStringList ids;
    for (const auto &[id, n] : *from.groups())
        ids.append(id);
    ids = _groupOrder(ids);
    GroupMap moved;
    for (qsizetype i = ids.size() - 1; i >= 0 && m >= 1; --i) {
        const qint64 take = std::min(from.groups()->at(ids[i]), m);
        if (take > 0)
            moved[ids[i]] = take;
        m -= take;
    }
    if (moved.empty())
        return std::nullopt;
    to._setGroupMap(binders::_sumGroupMaps(to.groups(), moved));
    to._trimGroups();
    return moved;
}

// Drops entries with a count below 1 or an unknown group, then trims to the quantity. The log line
// depends on the total, so removing an entry of 0 copies passes silently.
void Binder::_scrubRowGroups(BinderEntry &row)
{
    const qint64 before = row.groupedCopies();
    GroupMap kept;
    if (row.groups()) {
        for (const auto &[id, n] : *row.groups()) {
            if (n >= 1 && groupById(id))
                kept[id] = n;
        }
    }
    row._setGroupMap(kept);
    row._trimGroups();
    if (row.groupedCopies() != before) {
        Diag::log(u"binders: group copies of "_s + row.card().id() + u" in \""_s + _name
            + u"\" did not match its groups or its quantity and were corrected"_s);
    }
}

// ---------------------------------------------------------------- names, maps and JSON

namespace binders {

// Turns raw text into a single-line name of at most 40 UTF-16 units, or nothing if no visible text
// is left.
std::optional<QString> cleanGroupName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    bool inBreakRun = false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n' || u == u'\t') {
            if (!inBreakRun)
                out += u' ';
            inBreakRun = true;
            continue;
        }
        inBreakRun = false;
        if (u < 32 || u == 127)
            continue;
        out += c;
    }
    // A second pass is needed because a break next to an ordinary space, or breaks split by a
    // dropped control character, still leave two spaces in a row.
    QString collapsed;
    collapsed.reserve(out.size());
    for (const QChar c : out) {
        if (c == u' ' && collapsed.endsWith(u' '))
            continue;
        collapsed += c;
    }
    collapsed = collapsed.trimmed();
    if (collapsed.isEmpty())
        return std::nullopt;
    if (collapsed.size() > 40) {
        // Never leave half of a surrogate pair: strict UTF-8 encoders refuse it.
        qsizetype cut = 40;
        if (collapsed.at(cut - 1).isHighSurrogate())
            --cut;
        // The cut can land just after a space, hence the second trim.
        collapsed = collapsed.left(cut).trimmed();
    }
    return collapsed.isEmpty() ? std::nullopt : std::optional<QString>(collapsed);
}

// Adds counts per id, with clampedSum guarding the addition; an id found only in b starts from 0.
// Two empty sides give no map rather than an empty one.
std::optional<GroupMap> _sumGroupMaps(const std::optional<GroupMap> &a, const std::optional<GroupMap> &b)
{
    const bool noA = !a || a->empty();
    const bool noB = !b || b->empty();
    if (noA && noB)
        return std::nullopt;
    if (noA)
        return b;
    if (noB)
        return a;
    GroupMap sum = *a;
    for (const auto &[id, n] : *b)
        sum[id] = binders::clampedSum(sum[id], n);
    return sum;
}

// Skips unusable elements one by one instead of rejecting the whole array. The first of several
// equal ids wins, and a missing or unusable name or time leaves "Group" or 0.
std::vector<BinderGroup> _groupsOf(const nlohmann::ordered_json &value)
{
    std::vector<BinderGroup> groups;
    if (!value.is_array())
        return groups;
    QSet<QString> seen;
    for (const auto &element : value) {
        // Counts accepted groups, so skipped elements do not use up the limit.
        if (static_cast<int>(groups.size()) >= kMaxGroups)
            break;
        if (!element.is_object())
            continue;
        const auto id = element.find("id");
        if (id == element.end() || !id->is_string())
            continue;
        const QString gid = QString::fromStdString(id->get<std::string>());
        if (gid.isEmpty() || seen.contains(gid))
            continue;
        seen.insert(gid);
        BinderGroup group {gid, u"Group"_s, 0};
        const auto name = element.find("name");
        if (name != element.end() && name->is_string()) {
            if (const auto clean = cleanGroupName(QString::fromStdString(name->get<std::string>())))
                group.name = *clean;
        }
        const auto at = element.find("at");
        if (at != element.end()) {
            if (const auto ms = json_number::integerOf<qint64>(*at, json_number::Fraction::truncate))
                group.at = *ms;
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// Only checks the form of the map: empty keys and counts that are not a positive whole number
// after conversion are dropped. Whether the ids exist in a binder is left to _scrubRowGroups.
std::optional<GroupMap> _groupMapOf(const nlohmann::ordered_json &value)
{
    if (!value.is_object())
        return std::nullopt;
    GroupMap map;
    for (const auto &[key, count] : value.items()) {
        if (key.empty())
            continue;
        const qint64 whole = json_number::integerOf<qint64>(count, json_number::Fraction::truncate).value_or(0);
        if (whole > 0)
            map[QString::fromStdString(key)] = whole;
    }
    if (map.empty())
        return std::nullopt;
    return map;
}

nlohmann::ordered_json _groupMapJson(const GroupMap &map)
{
    // Starting from object() makes an empty map come out as {} instead of null.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto &[id, n] : map)
        out[id.toStdString()] = n;
    return out;
}

}  // namespace binders

}  // namespace tandrel
