// The packed JSON map: an immutable text -> JSON map held in four flat arrays, built in memory or
// viewed straight out of a mapped cache file.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tandrel {

using ordered_json = nlohmann::ordered_json;

// A change asked of a read-only map or set. The message is fixed per map kind; callers match on it.
class UnsupportedOperation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A stored key or value whose bytes are not valid UTF-8 or not valid JSON (a damaged cache file).
// Only that one read fails; the map stays usable.
class PackedFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Immutable map from text keys to JSON values. Entry i's key (UTF-8) and compact JSON value lie back
// to back in `data`; an open-addressing table of FNV-1a hashes (S slots, a power of two, at least 8
// and at least 2n; 0 = empty, v = entry v - 1) finds them. Entry order is the source's order.
// Cheap to copy: copies share the arrays, which are never written after construction, so a map may be
// handed from a worker to another thread whole.
class PackedJsonMap final {
public:
    // An empty map (the same arrays as empty()).
    PackedJsonMap();

    // Packs a JSON object in its member order. Throws std::invalid_argument when `source` is not an
    // object and std::length_error when the key and value bytes reach 4 GiB (offsets are 32-bit).
    static PackedJsonMap fromMap(const ordered_json &source);
    // Packs (key, value) pairs in the given order; the keys must be distinct. Same errors as above.
    static PackedJsonMap fromEntries(const std::vector<std::pair<QString, ordered_json>> &entries);

    // Wraps existing arrays without copying. Answers none unless: offsets has keyLengths' count + 1
    // elements; slots has at least 8 elements, a power of two and at least 2n; offsets[n] lies within
    // `data`; offsets never decrease and every key fits its entry. Slot values are not checked here;
    // lookups treat a bad slot value as absent and never probe more than S slots. `keepAlive` owns the
    // arrays when they are not views of a mapping that lives for the whole process.
    static std::optional<PackedJsonMap> fromArrays(QByteArrayView data, std::span<const quint32> offsets,
        std::span<const quint32> keyLengths, std::span<const quint32> hashSlots,
        std::shared_ptr<const void> keepAlive = {});

    // fromArrays without the pass over every entry, for views of a mapped file, so that opening costs
    // the same whatever the size: the count, slot-table and total-length checks are made here, and
    // each entry's offsets and key length when it is read (a damaged entry then reads as absent in a
    // lookup and as PackedFormatError by index).
    static std::optional<PackedJsonMap> fromMappedArrays(QByteArrayView data, std::span<const quint32> offsets,
        std::span<const quint32> keyLengths, std::span<const quint32> slots);

    // The process's one map with no entries: no data, offsets [0], eight empty slots.
    static const PackedJsonMap &empty();

    // 32-bit FNV-1a of `length` bytes from `start`.
    static quint32 _hash(const char *bytes, qsizetype start, qsizetype length);

    qsizetype length() const { return _n; }
    bool isEmpty() const { return _n == 0; }
    bool isNotEmpty() const { return _n > 0; }

    // True when the key is stored, even with the value null.
    bool containsKey(QStringView key) const { return _find(key) >= 0; }
    bool containsKeyUtf8(QByteArrayView key) const { return _findUtf8(key) >= 0; }
    // The decoded value of the key's entry, a new value on every call; null when absent (use
    // containsKey to tell a stored null apart). Throws PackedFormatError for damaged bytes.
    ordered_json operator[](QStringView key) const;
    ordered_json valueUtf8(QByteArrayView key) const;
    // Entry index of the key, or -1.
    qsizetype _find(QStringView key) const;
    qsizetype _findUtf8(QByteArrayView key) const;

    // Entry i (0 <= i < n; std::out_of_range otherwise). Throw PackedFormatError for damaged bytes.
    ordered_json valueAt(qsizetype i) const;
    QString keyAt(qsizetype i) const;
    QByteArrayView keyBytesAt(qsizetype i) const;
    QByteArrayView valueBytesAt(qsizetype i) const;

    // The keys in entry order, each decoded only when the iterator is dereferenced.
    class KeyRange {
    public:
        class iterator {
        public:
            using iterator_category = std::input_iterator_tag;
            using value_type = QString;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            iterator(const PackedJsonMap *map, qsizetype i)
                : _map(map)
                , _i(i)
            {
            }
            QString operator*() const { return _map->keyAt(_i); }
            iterator &operator++()
            {
                ++_i;
                return *this;
            }
            iterator operator++(int)
            {
                iterator old = *this;
                ++_i;
                return old;
            }
            bool operator==(const iterator &other) const { return _i == other._i; }

        private:
            const PackedJsonMap *_map = nullptr;
            qsizetype _i = 0;
        };
        explicit KeyRange(const PackedJsonMap *map)
            : _map(map)
        {
        }
        iterator begin() const { return {_map, 0}; }
        iterator end() const { return {_map, _map->length()}; }

    private:
        const PackedJsonMap *_map;
    };
    KeyRange keys() const { return KeyRange(this); }

    // Total size of the four arrays in bytes: data + 4(n + 1) + 4n + 4S.
    qint64 bytes() const;

    // The four arrays, for writing them to a cache file. On this little-endian program the u32
    // arrays' memory is exactly their file form.
    QByteArrayView data() const { return _data; }
    std::span<const quint32> offsets() const { return _offsets; }
    std::span<const quint32> keyLengths() const { return _keyLengths; }
    std::span<const quint32> hashSlots() const { return _slots; }

    class Builder;

private:
    struct Owned;
    PackedJsonMap(QByteArrayView data, std::span<const quint32> offsets, std::span<const quint32> keyLengths,
        std::span<const quint32> hashSlots, std::shared_ptr<const void> keepAlive);
    qsizetype _findBytes(const char *key, qsizetype length) const;
    // Entry e's offsets fit the data and its key fits the entry.
    bool entryIsSound(quint32 e) const;
    void checkIndex(qsizetype i) const;

    std::shared_ptr<const void> _keepAlive;
    QByteArrayView _data;
    std::span<const quint32> _offsets;
    std::span<const quint32> _keyLengths;
    std::span<const quint32> _slots;
    qsizetype _n = 0;
};

// Appends entries one by one, then builds the map. Used by the packing functions; keys must be
// distinct and UTF-8.
class PackedJsonMap::Builder final {
public:
    Builder();
    ~Builder();
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    void reserve(qsizetype entries);
    // Throws std::length_error when the bytes would reach 4 GiB.
    void add(QByteArrayView keyUtf8, const ordered_json &value);
    void add(QStringView key, const ordered_json &value);
    PackedJsonMap finish();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace tandrel
