// A broadcast stream on one thread: every listener sees every value, in order, until it is closed.
#pragma once

#include <functional>
#include <map>
#include <memory>

namespace tandrel {

// Hands values to listeners kept in a shared State, where an id from a rising counter names a
// listener and the map's id order is the order of telling. The stream owns the State and a
// Subscription holds it weakly, so cancelling after the stream is gone does nothing. listen()
// fills the maps, add() walks a copy of them, and cancel() or close() empties them. The hooks
// follow the change between no listener and one, but closing does not run the last-listener hook.
template <typename T> class Broadcast {
    struct State {
        std::map<int, std::function<void(const T &)>> listeners;
        std::map<int, std::function<void()>> onDone;
        int nextId = 0;
        bool closed = false;
        std::function<void()> onFirstListener;
        std::function<void()> onLastListener;
    };

public:
    // Cancels its listening when dropped or cancelled; safe to outlive the stream.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription &&other) noexcept
            : _state(std::move(other._state))
            , _id(other._id)
        {
            other._state.reset();
        }
        Subscription &operator=(Subscription &&other) noexcept
        {
            if (this != &other) {
                // Ends the listening held so far before taking over the other one; without this
                // the old listener would stay registered with nothing left to cancel it.
                cancel();
                _state = std::move(other._state);
                _id = other._id;
                other._state.reset();
            }
            return *this;
        }
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { cancel(); }

        void cancel()
        {
            const std::shared_ptr<State> state = _state.lock();
            // Let go before any callback runs, so a second cancel, even from inside the hook,
            // finds nothing to do.
            _state.reset();
            // After close() the maps are empty, so the erase returns 0 and the last-listener hook
            // stays silent.
            if (!state || !state->listeners.erase(_id)) {
                return;
            }
            state->onDone.erase(_id);
            if (state->listeners.empty() && state->onLastListener) {
                state->onLastListener();
            }
        }

    private:
        friend class Broadcast;
        Subscription(std::weak_ptr<State> state, int id)
            : _state(std::move(state))
            , _id(id)
        {
        }
        std::weak_ptr<State> _state;
        int _id = 0;
    };

    Broadcast() = default;
    Broadcast(const Broadcast &) = delete;
    Broadcast &operator=(const Broadcast &) = delete;

    // Called when the first listener arrives and when the last one leaves.
    void setListenerHooks(std::function<void()> onFirst, std::function<void()> onLast)
    {
        _state->onFirstListener = std::move(onFirst);
        _state->onLastListener = std::move(onLast);
    }

    // A listener of a closed stream only hears that it is done.
    [[nodiscard]] Subscription listen(std::function<void(const T &)> onValue, std::function<void()> onDone = {})
    {
        if (_state->closed) {
            if (onDone) {
                onDone();
            }
            return {};
        }
        const int id = _state->nextId++;
        // Read before the insert, which would make the map non-empty.
        const bool first = _state->listeners.empty();
        _state->listeners.emplace(id, std::move(onValue));
        if (onDone) {
            _state->onDone.emplace(id, std::move(onDone));
        }
        // The listener is already registered here, so a value added from inside the hook reaches
        // it.
        if (first && _state->onFirstListener) {
            _state->onFirstListener();
        }
        return Subscription(_state, id);
    }

    void add(const T &value)
    {
        if (_state->closed) {
            return;
        }
        // A listener may cancel itself or another while it is told; copy the targets first.
        const auto targets = _state->listeners;
        // Keeps the State alive if a listener destroys the stream during the loop.
        const std::shared_ptr<State> keep = _state;
        for (const auto &[id, listener] : targets) {
            // Skips a listener cancelled, or a stream closed, earlier in this round. A listener
            // that joins during the round is not in the copy and first hears the next value.
            if (keep->listeners.count(id)) {
                listener(value);
            }
        }
    }

    void close()
    {
        if (_state->closed) {
            return;
        }
        // Set before the callbacks, so a close() or add() made from one of them returns at once.
        _state->closed = true;
        const auto done = std::move(_state->onDone);
        _state->listeners.clear();
        _state->onDone.clear();
        for (const auto &[id, callback] : done) {
            callback();
        }
    }

    bool isClosed() const { return _state->closed; }
    bool hasListener() const { return !_state->listeners.empty(); }
    int listenerCount() const { return int(_state->listeners.size()); }

private:
    std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace tandrel
