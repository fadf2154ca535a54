// A value holder with listeners: the one way a store tells screens that something they show moved.
#pragma once

#include <functional>
#include <map>
#include <utility>

namespace tandrel {

// Listeners told of an event, each with a handle to be removed by.
template <typename... Args> class Listeners final {
public:
    int add(std::function<void(Args...)> listener)
    {
        _listeners.emplace(++_lastId, std::move(listener));
        return _lastId;
    }
    void remove(int id) { _listeners.erase(id); }
    void notify(Args... args) const
    {
        // A copy: a listener may remove itself while being told.
        const auto listeners = _listeners;
        for (const auto &[id, listener] : listeners) {
            listener(args...);
        }
    }

private:
    std::map<int, std::function<void(Args...)>> _listeners;
    int _lastId = 0;
};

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
        _listeners.notify(_value);
    }
    int addListener(std::function<void(const T &)> listener) { return _listeners.add(std::move(listener)); }
    void removeListener(int id) { _listeners.remove(id); }

private:
    T _value;
    Listeners<const T &> _listeners;
};

}  // namespace tandrel
