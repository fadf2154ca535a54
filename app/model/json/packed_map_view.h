// Map-shaped wrappers over packed JSON maps: read-only views and card tables, a writable map over a
// packed base, a writable layer over packed cards, and a name index.
#pragma once

#include "app/model/json/lazy_decoded.h"
#include "app/model/json/packed_json_map.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// A text -> JSON value map, the shape every card table is used through. Values are returned as new
// values; an absent key reads as null (containsKey tells a stored null apart). Iteration follows the
// map's entry order. Read-only implementations throw UnsupportedOperation from set and remove.
class JsonMap {
public:
    using Entry = std::pair<QString, ordered_json>;
    using Visitor = std::function<void(const QString &key, const ordered_json &value)>;

    virtual ~JsonMap() = default;

    virtual ordered_json operator[](const QString &key) const = 0;
    virtual void set(const QString &key, ordered_json value) = 0;
    // The value the key had (null when it had none).
    virtual ordered_json remove(const QString &key) = 0;
    virtual bool containsKey(const QString &key) const = 0;
    virtual qsizetype length() const = 0;
    virtual void forEach(const Visitor &action) const = 0;

    bool isEmpty() const { return length() == 0; }
    bool isNotEmpty() const { return length() != 0; }
    virtual QStringList keys() const;
    std::vector<ordered_json> values() const;
    std::vector<Entry> entries() const;

protected:
    JsonMap() = default;
    JsonMap(const JsonMap &) = default;
    JsonMap &operator=(const JsonMap &) = default;
};

// Read-only view over one packed map.
class PackedMapView final : public JsonMap {
public:
    explicit PackedMapView(PackedJsonMap map)
        : _map(std::move(map))
    {
    }

    const PackedJsonMap &map() const { return _map; }

    ordered_json operator[](const QString &key) const override { return _map[key]; }
    void set(const QString &key, ordered_json value) override;
    ordered_json remove(const QString &key) override;
    bool containsKey(const QString &key) const override { return _map.containsKey(key); }
    qsizetype length() const override { return _map.length(); }
    QStringList keys() const override;
    // Walks the keys and looks each one up again.
    void forEach(const Visitor &action) const override;

private:
    PackedJsonMap _map;
};

// A read-only view over the map (extension of the packed map).
PackedMapView asMap(const PackedJsonMap &map);

// Read-only card tables: card key -> list of rows, plus (for a game pack's owner) card id -> keys.
class PackedCards final : public JsonMap {
public:
    explicit PackedCards(PackedJsonMap cards = PackedJsonMap::empty(), std::optional<PackedJsonMap> ids = {})
        : _cards(std::move(cards))
        , _ids(std::move(ids))
    {
    }

    const PackedJsonMap &cards() const { return _cards; }
    // Absent when the cards were packed straight from JSON text.
    const std::optional<PackedJsonMap> &ids() const { return _ids; }

    ordered_json operator[](const QString &key) const override { return _cards[key]; }
    void set(const QString &key, ordered_json value) override;
    ordered_json remove(const QString &key) override;
    bool containsKey(const QString &key) const override { return _cards.containsKey(key); }
    qsizetype length() const override { return _cards.length(); }
    QStringList keys() const override;
    // Decodes entry i's key and value by position.
    void forEach(const Visitor &action) const override;

private:
    PackedJsonMap _cards;
    std::optional<PackedJsonMap> _ids;
};

// A mutable map over a packed base: changes collect in an overlay and a removed set until compact()
// repacks. A key is never both in the overlay and removed.
class PackedWritableMap final : public JsonMap {
public:
    PackedWritableMap() = default;

    const PackedJsonMap &packed() const { return _packed; }

    ordered_json operator[](const QString &key) const override;
    void set(const QString &key, ordered_json value) override;
    ordered_json remove(const QString &key) override;
    bool containsKey(const QString &key) const override;
    // n of the base, less its removed keys, plus the overlay's keys the base does not hold.
    qsizetype length() const override;
    // The surviving base entries in base order (overlay values win), then the overlay's new keys in
    // the order they were first set.
    void forEach(const Visitor &action) const override;

    // Repacks the entries when anything changed; an untouched map keeps its packed object.
    void compact();

    // The base holds the key and it was not removed.
    bool _inPacked(const QString &key) const;

private:
    // Insertion-ordered overlay: a slot per key ever set, emptied on removal.
    ordered_json *overlayFind(const QString &key);
    const ordered_json *overlayFind(const QString &key) const;
    void overlayErase(const QString &key);
    void forEachOverlay(const std::function<void(const QString &, const ordered_json &)> &action) const;

    PackedJsonMap _packed = PackedJsonMap::empty();
    std::vector<std::optional<Entry>> _overlay;
    QHash<QString, size_t> _overlayIndex;
    QSet<QString> _removed;
};

// A mutable layer over read-only packed cards: new keys and new values of base keys go into the
// layer; only keys the layer added may be removed again.
class PackedOverlayMap final : public JsonMap {
    class PackedKeySet;

public:
    explicit PackedOverlayMap(PackedCards base)
        : _base(std::move(base))
    {
    }

    const PackedCards &base() const { return _base; }
    const PackedWritableMap &layer() const { return _layer; }
    qsizetype added() const { return _added; }

    ordered_json operator[](const QString &key) const override;
    void set(const QString &key, ordered_json value) override;
    // Throws UnsupportedOperation "the packed base is read-only" unless the layer added the key.
    ordered_json remove(const QString &key) override;
    bool containsKey(const QString &key) const override;
    qsizetype length() const override { return _base.length() + _added; }
    QStringList keys() const override;
    void forEach(const Visitor &action) const override;

    void compactLayer() { _layer.compact(); }
    // Read-only set view of the base's card keys, made on first use and kept.
    const PackedKeySet &baseKeys() const;

private:
    class PackedKeySet final {
    public:
        explicit PackedKeySet(PackedCards cards)
            : _cards(std::move(cards))
        {
        }
        bool contains(const QString &key) const { return _cards.containsKey(key); }
        qsizetype length() const { return _cards.length(); }
        PackedJsonMap::KeyRange::iterator begin() const { return _cards.cards().keys().begin(); }
        PackedJsonMap::KeyRange::iterator end() const { return _cards.cards().keys().end(); }
        QSet<QString> toSet() const;
        // Both throw UnsupportedOperation "read-only".
        [[noreturn]] void add(const QString &key) const;
        [[noreturn]] void remove(const QString &key) const;

    private:
        // Its own copy (the arrays are shared), so the set stays valid when the map is copied.
        PackedCards _cards;
    };

    PackedCards _base;
    PackedWritableMap _layer;
    qsizetype _added = 0;
    mutable std::optional<PackedKeySet> _baseKeys;
};

// Name -> list of key texts, with the names kept in entry order.
class PackedNameIndex final {
public:
    // `source` maps each name to a list of key texts; std::invalid_argument when it is not an object.
    static PackedNameIndex fromMap(const ordered_json &source);
    // Wraps an already packed map without repacking or decoding: the names of a mapped table are
    // decoded on the first call of names(), so opening a large cache costs the same at any size.
    static PackedNameIndex fromPacked(PackedJsonMap map);
    static const PackedNameIndex &empty();

    // Every name in entry order. Decoded on first use, once for the index and all its copies, from any
    // thread; throws PackedFormatError when a stored name is damaged (and again on every later call).
    const QStringList &names() const;
    const PackedJsonMap &packed() const { return _packed; }

    // A new list of the name's keys; none when the name is absent or its value is not a list.
    // Throws PackedFormatError when a list element is not text.
    std::optional<QStringList> operator[](QStringView name) const;
    bool containsKey(QStringView name) const { return _packed.containsKey(name); }
    bool isNotEmpty() const { return _packed.isNotEmpty(); }

private:
    PackedNameIndex(LazyDecoded<QStringList> names, PackedJsonMap packed)
        : _names(std::move(names))
        , _packed(std::move(packed))
    {
    }

    LazyDecoded<QStringList> _names;
    PackedJsonMap _packed;
};

}  // namespace tandrel
