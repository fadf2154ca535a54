// A value holder with listeners: the one way a store tells screens that something they show moved.
#pragma once

#include <functional>
#include <map>
#include <utility>

namespace tandrel {

// A value with listeners, told of every change of the value.
template <typename T> class Notifier final {
public:
    explicit Notifier(T initial = T())
        : _value(std::move(initial))
    {
    }

    const T &value() const { return _value; }
    void set(T value)
    {
        if (value == _value) {
            return;
        }
        _value = std::move(value);
        // A copy: a listener may remove itself while being told.
        const auto listeners = _listeners;
        for (const auto &[id, listener] : listeners) {
            listener(_value);
        }
    }
    int addListener(std::function<void(const T &)> listener)
    {
        _listeners.emplace(++_lastId, std::move(listener));
        return _lastId;
    }
    void removeListener(int id) { _listeners.erase(id); }

private:
    T _value;
    std::map<int, std::function<void(const T &)>> _listeners;
    int _lastId = 0;
};

}  // namespace tandrel
