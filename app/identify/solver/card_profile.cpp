/*
 * Gathers what successive frames read on one card into counts per value, and derives from those
 * counts which values are settled. A non-empty frame goes through observe, which updates the
 * sightings, replaces an outdated carried value and stores the frame's map for coOccurred. Locks
 * are not stored: locked works them out from the counts on every call. When the card changes,
 * resetKeeping moves chosen kinds over along with the counts they were carried at. tick ages
 * values out by comparing times, so the times passed in must not run backwards.
 */
#include "app/identify/solver/card_profile.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The pause a value needs before a further sighting counts, measured from its last sighting.
constexpr CardProfile::Time kRecount {300'000};
// Compared strictly in tick: a gap of exactly 6 s still keeps the values, one microsecond more
// drops them.
constexpr CardProfile::Time kIdle {6'000'000};
constexpr std::size_t kObservationCap = 40;

// Linear search over a vector of pairs, which keeps entries in the order they were first added;
// describe relies on that order.
template <class Pairs> auto findKey(Pairs &pairs, const QString &key)
{
    return std::find_if(pairs.begin(), pairs.end(), [&](const auto &p) { return p.first == key; });
}

}  // namespace

std::optional<QString> clueValue(const FrameClues &map, const QString &kind)
{
    const auto it = findKey(map, kind);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

void putClue(FrameClues &map, const QString &kind, const QString &value)
{
    const auto it = findKey(map, kind);
    if (it == map.end())
        map.emplace_back(kind, value);
    else
        it->second = value;
}

// The pointer holds only until a kind is added to or erased from _sightings.
CardProfile::Values *CardProfile::valuesOf(const QString &kind)
{
    const auto it = findKey(_sightings, kind);
    return it == _sightings.end() ? nullptr : &it->second;
}

const CardProfile::Values *CardProfile::valuesOf(const QString &kind) const
{
    const auto it = findKey(_sightings, kind);
    return it == _sightings.end() ? nullptr : &it->second;
}

void CardProfile::observe(const FrameClues &clues, Time now)
{
    // Leaving before _lastObserved is set lets the idle time run on through frames that read
    // nothing.
    if (clues.empty())
        return;
    _lastObserved = now;
    for (const auto &[kind, value] : clues) {
        Values *values = valuesOf(kind);
        if (!values) {
            _sightings.emplace_back(kind, Values {});
            values = &_sightings.back().second;
        }
        const auto it = findKey(*values, value);
        if (it == values->end()) {
            values->emplace_back(value, Sight {1, now, now});
        } else {
            // Sightings at 0, 100 and 200 ms count once; the next at 500 ms comes 300 ms after the
            // last and makes it two.
            if (now - it->second.lastSeen >= kRecount)
                ++it->second.count;
            // Moved even when nothing was counted, so a value read without a pause stays at its
            // count.
            it->second.lastSeen = now;
        }
        // Needs the sighting recorded just above. It may erase sightings, so the iterator and
        // pointer above must not be used after it.
        supersedeCarried(kind, value);
    }
    _observations.push_back(clues);
    if (_observations.size() > kObservationCap)
        _observations.erase(_observations.begin());
}

// Lets a newly read value push out the one carried from the previous card. The new value must be
// counted twice and first seen after the carried one was last seen: T last seen at 600 ms gives
// way to U seen at 1000 and 1300 ms. Had T been read again at 1100 ms, both would stay.
void CardProfile::supersedeCarried(const QString &kind, const QString &value)
{
    const auto carried = clueValue(_carried, kind);
    if (!carried || *carried == value)
        return;
    const Values *values = valuesOf(kind);
    if (!values)
        return;
    const auto old = findKey(*values, *carried);
    const auto fresh = findKey(*values, value);
    if (old == values->end() || fresh == values->end() || fresh->second.count == 1)
        return;
    if (old->second.lastSeen < fresh->second.firstSeen) {
        removeSight(kind, *carried);
        putClue(_carried, kind, value);
        // Without a carried count, carriedCount falls back to 0 in lockedFresh, so the new value's
        // own two sightings make it fresh.
        const auto count = findKey(_carriedCounts, kind);
        if (count != _carriedCounts.end())
            _carriedCounts.erase(count);
    }
}

void CardProfile::removeSight(const QString &kind, const QString &value)
{
    const auto k = findKey(_sightings, kind);
    if (k == _sightings.end())
        return;
    const auto v = findKey(k->second, value);
    if (v != k->second.end())
        k->second.erase(v);
    // A kind never stays behind without values, because isEmpty looks only at whether kinds exist.
    if (k->second.empty())
        _sightings.erase(k);
}

void CardProfile::removeCarried(const QString &kind)
{
    const auto c = findKey(_carried, kind);
    if (c != _carried.end())
        _carried.erase(c);
    // Looked up separately, since a value that superseded a carried one has no count here.
    const auto n = findKey(_carriedCounts, kind);
    if (n != _carriedCounts.end())
        _carriedCounts.erase(n);
}

std::optional<qint64> CardProfile::carriedCount(const QString &kind) const
{
    const auto n = findKey(_carriedCounts, kind);
    if (n == _carriedCounts.end())
        return std::nullopt;
    return n->second;
}

std::optional<QString> CardProfile::locked(const QString &kind) const
{
    const Values *values = valuesOf(kind);
    if (!values)
        return std::nullopt;
    std::optional<QString> found;
    for (const auto &[value, sight] : *values) {
        if (sight.count < 2)
            continue;
        // A second value counted twice makes the kind ambiguous: 12x2 with 13x1 locks 12, 12x2
        // with 13x2 locks nothing.
        if (found)
            return std::nullopt;
        found = value;
    }
    return found;
}

std::optional<QString> CardProfile::lockedFresh() const
{
    const auto title = locked(u"title"_s);
    if (!title)
        return std::nullopt;
    const auto carried = clueValue(_carried, u"title"_s);
    if (!carried || *carried != *title)
        return title;
    // A title carried at count 3 is held back at 4 and passes at 5.
    if (countOf(u"title"_s, *title) - carriedCount(u"title"_s).value_or(0) >= 2)
        return title;
    return std::nullopt;
}

bool CardProfile::contradicts(const FrameClues &clues) const
{
    // Kinds without a lock, conflicted ones included, cannot contradict anything.
    return std::any_of(clues.begin(), clues.end(), [&](const auto &clue) {
        const auto lockedValue = locked(clue.first);
        return lockedValue && *lockedValue != clue.second;
    });
}

bool CardProfile::conflicted(const QString &kind) const
{
    const Values *values = valuesOf(kind);
    if (!values)
        return false;
    return std::count_if(values->begin(), values->end(), [](const auto &v) { return v.second.count >= 2; }) > 1;
}

bool CardProfile::coOccurred(
    const QString &kindA, const QString &valueA, const QString &kindB, const QString &valueB) const
{
    // A map lacking the kind yields no value, which never equals the one asked for.
    return std::any_of(_observations.begin(), _observations.end(),
        [&](const FrameClues &map) { return clueValue(map, kindA) == valueA && clueValue(map, kindB) == valueB; });
}

void CardProfile::tick(Time now)
{
    if (_lastObserved && now - *_lastObserved > kIdle) {
        reset();
        return;
    }
    // A copy, because removeCarried erases from _carried inside the loop.
    const FrameClues carried = _carried;
    for (const auto &[kind, value] : carried) {
        const Values *values = valuesOf(kind);
        if (values) {
            const auto it = findKey(*values, value);
            // Checked per value, since readings of other kinds keep postponing the full reset
            // above while this one goes unseen.
            if (it != values->end() && now - it->second.lastSeen <= kIdle)
                continue;
        }
        removeSight(kind, value);
        removeCarried(kind);
    }
}

QStringList CardProfile::carriedKinds() const
{
    QStringList kinds;
    for (const auto &entry : _carried)
        kinds.append(entry.first);
    return kinds;
}

void CardProfile::dropKinds(const QStringList &kinds)
{
    for (const QString &kind : kinds) {
        const auto k = findKey(_sightings, kind);
        if (k != _sightings.end())
            _sightings.erase(k);
        removeCarried(kind);
        // A map left empty here still takes up one of the 40 places.
        for (FrameClues &map : _observations) {
            const auto c = findKey(map, kind);
            if (c != map.end())
                map.erase(c);
        }
    }
    // With no sightings left there is nothing to age, so a later tick must not measure from the
    // old time.
    if (_sightings.empty())
        _lastObserved.reset();
}

void CardProfile::reset()
{
    _sightings.clear();
    _observations.clear();
    _carried.clear();
    _carriedCounts.clear();
    _lastObserved.reset();
    _secondLookSettled = false;
    _lastAssembly.reset();
}

void CardProfile::resetKeeping(const QStringList &kinds)
{
    // Everything kept is copied out first, because reset clears the members it is read from.
    Kinds kept;
    FrameClues carried;
    std::vector<std::pair<QString, qint64>> carriedCounts;
    for (const QString &kind : kinds) {
        const Values *values = valuesOf(kind);
        if (!values || values->empty() || findKey(kept, kind) != kept.end())
            continue;
        kept.emplace_back(kind, *values);
        const auto lockedValue = locked(kind);
        // A kind without a lock keeps its sightings but is not carried, so it does not expire on
        // its own in tick.
        if (!lockedValue)
            continue;
        carried.emplace_back(kind, *lockedValue);
        // A value carried a second time keeps its first carried count. T carried at 3 and now at 5
        // stays fresh, as 5 - 3 = 2; storing 5 would make it stale again.
        const bool sameCarried = clueValue(_carried, kind) == lockedValue;
        carriedCounts.emplace_back(kind, sameCarried ? carriedCount(kind).value_or(0) : countOf(kind, *lockedValue));
    }
    reset();
    _sightings = std::move(kept);
    // reset cleared the time, so the idle period is made to run from the latest kept sighting.
    for (const auto &entry : _sightings)
        for (const auto &value : entry.second)
            if (!_lastObserved || value.second.lastSeen > *_lastObserved)
                _lastObserved = value.second.lastSeen;
    _carried = std::move(carried);
    _carriedCounts = std::move(carriedCounts);
}

QString CardProfile::describe() const
{
    if (_sightings.empty())
        return u"empty"_s;
    static const QStringList leading = {u"year"_s, u"pair"_s, u"cn"_s, u"artist"_s};
    QStringList order;
    for (const QString &kind : leading)
        if (valuesOf(kind))
            order.append(kind);
    for (const auto &entry : _sightings)
        if (!leading.contains(entry.first))
            order.append(entry.first);
    QStringList items;
    for (const QString &kind : order) {
        Values values = *valuesOf(kind);
        // Stable, so values with equal counts stay in the order first seen.
        std::stable_sort(
            values.begin(), values.end(), [](const auto &a, const auto &b) { return a.second.count > b.second.count; });
        QStringList top;
        for (std::size_t i = 0; i < values.size() && i < 2; ++i)
            top.append(values[i].first + u'x' + QString::number(values[i].second.count));
        // The mark comes from all values of the kind, not just the two shown.
        items.append(kind + u'=' + top.join(u'|') + (locked(kind) ? u"*"_s : u"?"_s));
    }
    return items.join(u' ');
}

qint64 CardProfile::countOf(const QString &kind, const QString &value) const
{
    const Values *values = valuesOf(kind);
    if (!values)
        return 0;
    const auto it = findKey(*values, value);
    return it == values->end() ? 0 : it->second.count;
}

CardProfile::Time CardProfile::spreadOf(const QString &kind, const QString &value) const
{
    const Values *values = valuesOf(kind);
    if (!values)
        return Time {0};
    const auto it = findKey(*values, value);
    // Also zero for a value sighted a single time.
    return it == values->end() ? Time {0} : it->second.lastSeen - it->second.firstSeen;
}

}  // namespace tandrel
