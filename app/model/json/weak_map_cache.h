// A small cache of values derived from shared card maps, keyed by the map object itself and holding it
// only weakly: an unloaded map's entry goes with it, and a newly loaded map is never taken for an old
// one (each load hands out a new shared object). Touched from one thread only.
#pragma once

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace tandrel {

template <typename Map, typename V> class WeakMapCache final {
public:
    explicit WeakMapCache(QString label)
        : _label(std::move(label))
    {
    }

    const QString &label() const { return _label; }

    // The value stored for this very map object, or null.
    V *find(const std::shared_ptr<const Map> &map)
    {
        purge();
        for (auto &[held, value] : _entries) {
            if (!held.owner_before(map) && !map.owner_before(held)) {
                return &value;
            }
        }
        return nullptr;
    }

    // Stores (or replaces) the value for the map.
    V &put(const std::shared_ptr<const Map> &map, V value)
    {
        if (V *known = find(map)) {
            *known = std::move(value);
            return *known;
        }
        _entries.emplace_back(map, std::move(value));
        return _entries.back().second;
    }

    // Entries of maps still alive.
    size_t size()
    {
        purge();
        return _entries.size();
    }

private:
    void purge()
    {
        std::erase_if(_entries, [](const auto &entry) { return entry.first.expired(); });
    }

    QString _label;
    std::vector<std::pair<std::weak_ptr<const Map>, V>> _entries;
};

}  // namespace tandrel
