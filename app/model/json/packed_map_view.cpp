// The map-shaped wrappers over packed JSON maps.
#include "app/model/json/packed_map_view.h"

namespace tandrel {
namespace {

// Each wrapper throws its own text, so these strings are part of its behaviour. kBaseReadOnly
// comes only from PackedOverlayMap::remove, because that map's set writes to its layer instead of
// refusing.
const char *const kViewReadOnly = "a packed map is read-only";
const char *const kCardsReadOnly = "a packed pack is read-only";
const char *const kBaseReadOnly = "the packed base is read-only";
const char *const kSetReadOnly = "read-only";

// The packed map's keys, in its own order.
QStringList keyList(const PackedJsonMap &map)
{
    QStringList out;
    out.reserve(map.length());
    // The iterator returns a new QString at each step, so the loop takes it by value and can move
    // it into the list.
    for (QString key : map.keys()) {
        out.append(std::move(key));
    }
    return out;
}

}  // namespace

// --- JsonMap ---

QStringList JsonMap::keys() const
{
    // Goes through forEach, which hands over every value as well. The wrappers that can list keys
    // from a packed map override this; PackedWritableMap uses it as it is.
    QStringList out;
    out.reserve(length());
    forEach([&out](const QString &key, const ordered_json &) { out.append(key); });
    return out;
}

std::vector<ordered_json> JsonMap::values() const
{
    std::vector<ordered_json> out;
    out.reserve(static_cast<size_t>(length()));
    forEach([&out](const QString &, const ordered_json &value) { out.push_back(value); });
    return out;
}

// PackedWritableMap::compact repacks from this list, so the order forEach visits becomes the new
// entry order.
std::vector<JsonMap::Entry> JsonMap::entries() const
{
    std::vector<Entry> out;
    out.reserve(static_cast<size_t>(length()));
    forEach([&out](const QString &key, const ordered_json &value) { out.emplace_back(key, value); });
    return out;
}

// --- PackedMapView ---

void PackedMapView::set(const QString &, ordered_json)
{
    throw UnsupportedOperation(kViewReadOnly);
}
ordered_json PackedMapView::remove(const QString &)
{
    throw UnsupportedOperation(kViewReadOnly);
}

QStringList PackedMapView::keys() const
{
    return keyList(_map);
}

void PackedMapView::forEach(const Visitor &action) const
{
    for (const QString &key : _map.keys()) {
        // Finds the value by hashing the key again, where PackedCards::forEach reads it by
        // position.
        action(key, _map[key]);
    }
}

PackedMapView asMap(const PackedJsonMap &map)
{
    return PackedMapView(map);
}

// --- PackedCards ---

void PackedCards::set(const QString &, ordered_json)
{
    throw UnsupportedOperation(kCardsReadOnly);
}
ordered_json PackedCards::remove(const QString &)
{
    throw UnsupportedOperation(kCardsReadOnly);
}

QStringList PackedCards::keys() const
{
    return keyList(_cards);
}

void PackedCards::forEach(const Visitor &action) const
{
    // Reads by index and needs no hash lookup. A damaged key or value throws PackedFormatError,
    // which ends the walk at that entry.
    for (qsizetype i = 0; i < _cards.length(); ++i) {
        action(_cards.keyAt(i), _cards.valueAt(i));
    }
}

// --- PackedWritableMap ---

ordered_json *PackedWritableMap::overlayFind(const QString &key)
{
    // The index stores positions, not pointers, because the vector moves its slots when it grows.
    // For the same reason the returned pointer must not be kept across a later set or remove.
    const auto it = _overlayIndex.constFind(key);
    return it == _overlayIndex.cend() ? nullptr : &_overlay[*it]->second;
}

const ordered_json *PackedWritableMap::overlayFind(const QString &key) const
{
    const auto it = _overlayIndex.constFind(key);
    return it == _overlayIndex.cend() ? nullptr : &_overlay[*it]->second;
}

void PackedWritableMap::overlayErase(const QString &key)
{
    const auto it = _overlayIndex.find(key);
    if (it == _overlayIndex.end()) {
        return;
    }
    // Empties the slot while the iterator still gives its position; erasing the index entry first
    // would invalidate it. The slot itself stays, so the positions of later slots remain correct.
    _overlay[*it].reset();
    _overlayIndex.erase(it);
    // Drop the emptied slots once they outnumber the live ones, keeping the order of the rest.
    if (_overlay.size() > 16 && _overlay.size() > 2 * static_cast<size_t>(_overlayIndex.size())) {
        // With 17 slots this runs when 8 or fewer are live; with 9 live it does not, as 17 is not
        // more than 18.
        std::vector<std::optional<Entry>> live;
        live.reserve(static_cast<size_t>(_overlayIndex.size()));
        for (auto &slot : _overlay) {
            if (slot) {
                // live.size() is the position the slot is about to take. The key has to be read
                // here, before the move on the next line empties it.
                _overlayIndex[slot->first] = live.size();
                live.push_back(std::move(slot));
            }
        }
        _overlay = std::move(live);
    }
}

void PackedWritableMap::forEachOverlay(const std::function<void(const QString &, const ordered_json &)> &action) const
{
    // Walks the vector and not the hash, since QHash has no stable order and insertion order is
    // promised.
    for (const auto &slot : _overlay) {
        if (slot) {
            action(slot->first, slot->second);
        }
    }
}

ordered_json PackedWritableMap::operator[](const QString &key) const
{
    // The overlay is asked first, then the removed set, and the base last. A stored null in the
    // overlay is returned as it is and hides the base value.
    if (const ordered_json *v = overlayFind(key)) {
        return *v;
    }
    if (_removed.contains(key)) {
        return nullptr;
    }
    return _packed[key];
}

void PackedWritableMap::set(const QString &key, ordered_json value)
{
    // Overwriting in place keeps the key's position, so setting a new key twice does not move it
    // to the end.
    if (ordered_json *v = overlayFind(key)) {
        *v = std::move(value);
    } else {
        // The size before the append is the position of the new slot, so the index entry must be
        // made first.
        _overlayIndex.insert(key, _overlay.size());
        _overlay.emplace_back(Entry(key, std::move(value)));
    }
    // Keeps a key from being both set and removed. A base key that was removed and then set again
    // shows up at its old base position with the new value.
    _removed.remove(key);
}

ordered_json PackedWritableMap::remove(const QString &key)
{
    // Read before anything changes, since the value can no longer be reached afterwards. If
    // decoding it throws, the map is left as it was.
    ordered_json old = (*this)[key];
    overlayErase(key);
    // A base key needs the mark even when the overlay held it, or the old base value would
    // reappear. A key found only in the overlay is gone once its slot is erased.
    if (_packed.containsKey(key)) {
        _removed.insert(key);
    }
    return old;
}

bool PackedWritableMap::_inPacked(const QString &key) const
{
    return !_removed.contains(key) && _packed.containsKey(key);
}

bool PackedWritableMap::containsKey(const QString &key) const
{
    return overlayFind(key) != nullptr || _inPacked(key);
}

qsizetype PackedWritableMap::length() const
{
    // A base of 5 with one key removed, one value replaced and two new keys gives 5 - 1 + 2 = 6;
    // the replaced key is already counted in the base.
    qsizetype n = _packed.length();
    for (const QString &key : _removed) {
        if (_packed.containsKey(key)) {
            --n;
        }
    }
    forEachOverlay([&](const QString &key, const ordered_json &) {
        if (_removed.contains(key) || !_packed.containsKey(key)) {
            ++n;
        }
    });
    return n;
}

void PackedWritableMap::forEach(const Visitor &action) const
{
    // Lets an unchanged map skip two hash lookups per entry. It tests the index and not the
    // overlay vector, which may still hold emptied slots.
    const bool untouched = _overlayIndex.isEmpty() && _removed.isEmpty();
    for (qsizetype i = 0; i < _packed.length(); ++i) {
        const QString key = _packed.keyAt(i);
        if (untouched) {
            action(key, _packed.valueAt(i));
            continue;
        }
        if (_removed.contains(key)) {
            continue;
        }
        if (const ordered_json *v = overlayFind(key)) {
            action(key, *v);
        } else {
            action(key, _packed.valueAt(i));
        }
    }
    // Visits only overlay keys that the first loop did not reach, so each key is passed on once.
    // compact depends on that, because fromEntries requires distinct keys.
    forEachOverlay([&](const QString &key, const ordered_json &value) {
        if (!(_packed.containsKey(key) && !_removed.contains(key))) {
            action(key, value);
        }
    });
}

void PackedWritableMap::compact()
{
    if (_overlayIndex.isEmpty() && _removed.isEmpty()) {
        return;
    }
    // entries() reads the base, overlay and removed set together, so all three must stay intact
    // until the new map exists. If packing throws, the collected changes are still there.
    _packed = PackedJsonMap::fromEntries(entries());
    _overlay.clear();
    _overlayIndex.clear();
    _removed.clear();
}

// --- PackedOverlayMap ---

ordered_json PackedOverlayMap::operator[](const QString &key) const
{
    ordered_json v = _layer[key];
    // A null may be a missing key or a null stored in the layer, and a stored one must hide the
    // base value. The second lookup is made only for nulls.
    if (v.is_null() && !_layer.containsKey(key)) {
        return _base[key];
    }
    return v;
}

void PackedOverlayMap::set(const QString &key, ordered_json value)
{
    // Counted before the write, because afterwards the layer would always hold the key. Replacing
    // a base key or setting an added key again leaves the count alone, so length() stays base plus
    // added.
    if (!_layer.containsKey(key) && !_base.containsKey(key)) {
        ++_added;
    }
    _layer.set(key, std::move(value));
}

ordered_json PackedOverlayMap::remove(const QString &key)
{
    // Also refuses a key found nowhere, and a base key whose value the layer replaced, so a
    // replacement cannot be undone through remove.
    if (!_layer.containsKey(key) || _base.containsKey(key)) {
        throw UnsupportedOperation(kBaseReadOnly);
    }
    --_added;
    return _layer.remove(key);
}

bool PackedOverlayMap::containsKey(const QString &key) const
{
    return _layer.containsKey(key) || _base.containsKey(key);
}

QStringList PackedOverlayMap::keys() const
{
    // Base keys first, then added ones, the same order as forEach.
    QStringList out = _base.keys();
    _layer.forEach([&](const QString &key, const ordered_json &) {
        if (!_base.containsKey(key)) {
            out.append(key);
        }
    });
    return out;
}

void PackedOverlayMap::forEach(const Visitor &action) const
{
    const PackedJsonMap &cards = _base.cards();
    // Taken once before the loop, because isEmpty() goes through length(), which walks the layer's
    // changes.
    const bool layerEmpty = _layer.isEmpty();
    for (qsizetype i = 0; i < cards.length(); ++i) {
        const QString key = cards.keyAt(i);
        if (!layerEmpty && _layer.containsKey(key)) {
            action(key, _layer[key]);
        } else {
            action(key, cards.valueAt(i));
        }
    }
    _layer.forEach([&](const QString &key, const ordered_json &value) {
        if (!_base.containsKey(key)) {
            action(key, value);
        }
    });
}

const PackedOverlayMap::PackedKeySet &PackedOverlayMap::baseKeys() const
{
    if (!_baseKeys) {
        // Neither set nor remove changes _base, so the kept set does not go out of date. The
        // returned reference points into this map and must not outlive it.
        _baseKeys.emplace(_base);
    }
    return *_baseKeys;
}

QSet<QString> PackedOverlayMap::PackedKeySet::toSet() const
{
    QSet<QString> out;
    out.reserve(length());
    for (QString key : _cards.cards().keys()) {
        out.insert(std::move(key));
    }
    return out;
}

void PackedOverlayMap::PackedKeySet::add(const QString &) const
{
    throw UnsupportedOperation(kSetReadOnly);
}
void PackedOverlayMap::PackedKeySet::remove(const QString &) const
{
    throw UnsupportedOperation(kSetReadOnly);
}

// --- PackedNameIndex ---

PackedNameIndex PackedNameIndex::fromMap(const ordered_json &source)
{
    // Packing comes first because it rejects a source that is not an object; items() would accept
    // an array and yield its indexes as names.
    PackedJsonMap packed = PackedJsonMap::fromMap(source);
    QStringList names;
    names.reserve(static_cast<qsizetype>(source.size()));
    for (const auto &[name, value] : source.items()) {
        names.append(QString::fromStdString(name));
    }
    return PackedNameIndex(LazyDecoded<QStringList>(std::move(names)), std::move(packed));
}

PackedNameIndex PackedNameIndex::fromPacked(PackedJsonMap map)
{
    // Starts with no decoded names; names() fills them in from _packed when first asked.
    return PackedNameIndex({}, std::move(map));
}

const QStringList &PackedNameIndex::names() const
{
    return _names.get([this] {
        QStringList names;
        names.reserve(_packed.length());
        for (QString name : _packed.keys()) {
            names.append(std::move(name));
        }
        return names;
    });
}

const PackedNameIndex &PackedNameIndex::empty()
{
    // A function-local static is built once, on the first call, even when several threads arrive
    // together.
    static const PackedNameIndex index = fromMap(ordered_json::object());
    return index;
}

std::optional<QStringList> PackedNameIndex::operator[](QStringView name) const
{
    const ordered_json value = _packed[name];
    // A missing name reads as null, so this one test covers absent names, stored nulls and other
    // non-lists. An empty list is still a list and gives an empty result, not none.
    if (!value.is_array()) {
        return std::nullopt;
    }
    QStringList out;
    out.reserve(static_cast<qsizetype>(value.size()));
    for (const ordered_json &element : value) {
        // Checked first so that a wrong element raises PackedFormatError and not the JSON
        // library's own type error. For ["a", 5] the whole call fails and no partial list is
        // returned.
        if (!element.is_string()) {
            throw PackedFormatError("a name index entry holds a key that is not text");
        }
        out.append(QString::fromStdString(element.get_ref<const std::string &>()));
    }
    return out;
}

}  // namespace tandrel
