// A keyed cache of values made asynchronously and handed out as leases; a value whose last lease is
// given back is freed after 180 s of idleness unless the cache is held or the value is pinned.
#pragma once

#include "app/recognition/core/async.h"
#include "app/recognition/core/timer_source.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tandrel {

template <typename T> class IdleCache;

// One holder's claim on an entry, with its own copy of the value. No destructor gives it back, so
// the holder must call release() or abandon(); until then the count stays up, and the timer and
// trim() pass the entry over.
template <typename T> class Lease {
public:
    const T &value() const { return _value; }
    bool givenBack() const { return _givenBack; }
    // Gives the lease back; the value goes idle when no other lease holds it. Only the first call counts.
    void release();
    // Gives the lease back and drops the entry without freeing its value.
    void abandon();

private:
    friend class IdleCache<T>;
    using StatePtr = std::shared_ptr<typename IdleCache<T>::State>;
    Lease(StatePtr state, std::shared_ptr<typename IdleCache<T>::Entry> entry, T value)
        : _state(std::move(state))
        , _entry(std::move(entry))
        , _value(std::move(value))
    {
    }

    StatePtr _state;
    std::shared_ptr<typename IdleCache<T>::Entry> _entry;
    T _value;
    bool _givenBack = false;
};

template <typename T> class IdleCache {
public:
    using Create = std::function<QCoro::Task<T>()>;
    static constexpr std::chrono::milliseconds idleTime {180'000};

    IdleCache(std::function<void(const T &)> free, std::function<bool(const T &)> pin, TimerSource *timers = nullptr)
        : _s(std::make_shared<State>())
    {
        _s->free = std::move(free);
        _s->pin = std::move(pin);
        _s->timers = timers;
    }

    // Shares a running creation; a failed one is forgotten, so the next acquire creates again.
    QCoro::Task<std::shared_ptr<Lease<T>>> acquire(QString key, Create create);
    // Frees every unreferenced, living, unpinned entry (of `key` only, when given) at once.
    int trim(const std::optional<QString> &key = std::nullopt);
    bool hold() const { return _s->hold; }
    void setHold(bool hold);
    // Timers of the cache (tests install fake ones); the system timers when none.
    void setTimers(TimerSource *timers) { _s->timers = timers; }
    int size() const { return static_cast<int>(_s->entries.size()); }
    bool contains(const QString &key) const { return _s->find(key) != nullptr; }

    struct Entry {
        QString key;
        Completion<T> value;
        // Counts leases not yet given back and also acquires still waiting for the value.
        int references = 0;
        // Set when the entry leaves the cache by idling, trimming or abandoning; it keeps a late
        // release() from arming a timer for it.
        bool dead = false;
        bool pinned = false;
        // 0 means that no timer is running.
        int timer = 0;
    };

    // Leases and running acquires share this state, so they can finish after the IdleCache object
    // itself is gone.
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;  // insertion order
        std::function<void(const T &)> free;
        std::function<bool(const T &)> pin;
        TimerSource *timers = nullptr;
        bool hold = false;

        TimerSource &clock() { return timers != nullptr ? *timers : TimerSource::system(); }
        std::shared_ptr<Entry> find(const QString &key) const
        {
            for (const auto &e : entries) {
                if (e->key == key) {
                    return e;
                }
            }
            return nullptr;
        }
        // Compares the entry, not its key, so a newer entry under the same key stays.
        void remove(const std::shared_ptr<Entry> &e)
        {
            std::erase_if(entries, [&](const auto &x) { return x == e; });
        }
        void cancelTimer(Entry &e)
        {
            if (e.timer != 0) {
                clock().cancel(e.timer);
                e.timer = 0;
            }
        }
        // Waits for the value and then frees it; a failed creation leaves nothing to free. The
        // value and function are passed as arguments because captures would die with the temporary
        // lambda while the coroutine is still suspended.
        void freeWhenSettled(const std::shared_ptr<Entry> &e)
        {
            [](Completion<T> value, std::function<void(const T &)> free) -> Detached {
                try {
                    const T v = co_await value;
                    if (free) {
                        free(v);
                    }
                } catch (...) {
                }
            }(e->value, free);
        }
        void arm(const std::shared_ptr<Entry> &e, const std::shared_ptr<State> &self)
        {
            cancelTimer(*e);
            if (e->pinned) {
                return;
            }
            // Weak pointers keep a pending timer from holding the cache or the entry alive; if
            // either is gone, the callback does nothing.
            std::weak_ptr<State> weak = self;
            std::weak_ptr<Entry> weakEntry = e;
            e->timer = clock().start(idleTime, [weak, weakEntry] {
                auto s = weak.lock();
                auto entry = weakEntry.lock();
                if (!s || !entry) {
                    return;
                }
                // The timer has fired, so its number is forgotten before anything can try to
                // cancel it.
                entry->timer = 0;
                if (entry->references > 0 || entry->dead || entry->pinned) {
                    return;
                }
                entry->dead = true;
                s->remove(entry);
                s->freeWhenSettled(entry);
            });
        }
        void released(const std::shared_ptr<Entry> &e, const std::shared_ptr<State> &self)
        {
            if (e->references > 0) {
                --e->references;
            }
            // Under hold no timer starts here; setHold(false) arms the entry later.
            if (e->references == 0 && !e->dead && !hold && !e->pinned) {
                arm(e, self);
            }
        }
    };

private:
    friend class Lease<T>;
    std::shared_ptr<State> _s;
};

template <typename T> void Lease<T>::release()
{
    if (_givenBack) {
        return;
    }
    _givenBack = true;
    _state->released(_entry, _state);
}

template <typename T> void Lease<T>::abandon()
{
    if (_givenBack) {
        return;
    }
    _givenBack = true;
    if (_entry->references > 0) {
        --_entry->references;
    }
    // Other leases keep their copies of the value. Their later release() sees the dead flag and
    // starts no timer, and the next acquire of this key creates a new value.
    _entry->dead = true;
    _state->cancelTimer(*_entry);
    _state->remove(_entry);
}

template <typename T> QCoro::Task<std::shared_ptr<Lease<T>>> IdleCache<T>::acquire(QString key, Create create)
{
    // A copy of the pointer keeps the state alive across the co_await, even if the cache is
    // destroyed meanwhile.
    auto s = _s;
    auto entry = s->find(key);
    if (!entry) {
        entry = std::make_shared<Entry>();
        entry->key = key;
        entry->value = share<T>(std::move(create));
        // Stored before the wait, so a second acquire of the key finds this entry and shares its
        // creation.
        s->entries.push_back(entry);
    }
    s->cancelTimer(*entry);
    // Counted before the wait, so neither the timer nor trim() can take the entry while its value
    // is being made.
    ++entry->references;
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await entry->value);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (entry->references > 0) {
            --entry->references;
        }
        // Each waiter of a failed creation comes through here; after the first, the removal finds
        // nothing.
        s->remove(entry);
        std::rethrow_exception(error);
    }
    // The value decides about pinning, so this can be asked only once it exists. A pinned entry
    // stays pinned.
    if (!entry->pinned && s->pin && s->pin(*value)) {
        entry->pinned = true;
    }
    co_return std::shared_ptr<Lease<T>>(new Lease<T>(s, entry, std::move(*value)));
}

template <typename T> int IdleCache<T>::trim(const std::optional<QString> &key)
{
    int count = 0;
    // remove() changes the list, so the loop walks a copy. Hold gives no protection here: idle
    // entries are freed even while it is set.
    const auto copy = _s->entries;
    for (const auto &e : copy) {
        if (e->references > 0 || e->dead || e->pinned || (key && e->key != *key)) {
            continue;
        }
        _s->cancelTimer(*e);
        e->dead = true;
        _s->remove(e);
        _s->freeWhenSettled(e);
        ++count;
    }
    return count;
}

template <typename T> void IdleCache<T>::setHold(bool hold)
{
    if (_s->hold == hold) {
        return;
    }
    _s->hold = hold;
    for (const auto &e : _s->entries) {
        if (hold) {
            _s->cancelTimer(*e);
        } else if (e->references == 0 && !e->dead && !e->pinned) {
            // The full 180 s start now, not at the last release: an entry idle for an hour under
            // hold still gets three more minutes.
            _s->arm(e, _s);
        }
    }
}

}  // namespace tandrel
