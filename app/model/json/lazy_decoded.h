// A value decoded from a packed table on first use and kept: shared by every copy of its owner and
// safe to ask for from several threads at once.
#pragma once

#include "app/model/json/packed_json_map.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tandrel {

template <typename T> class LazyDecoded final {
public:
    LazyDecoded()
        : _state(std::make_shared<State>())
    {
    }
    // Already decoded (a table built in memory).
    explicit LazyDecoded(T value)
        : LazyDecoded()
    {
        _state->set(std::move(value));
    }

    // The value, made by `decode` on the first call. A decode that throws PackedFormatError (a damaged
    // table) is kept as that error: every later call throws it again without decoding anew.
    template <typename Decode> const T &get(Decode &&decode) const
    {
        State &s = *_state;
        if (s.ready.load(std::memory_order_acquire)) {
            return *s.value;
        }
        const std::lock_guard lock(s.mutex);
        if (!s.ready.load(std::memory_order_relaxed)) {
            if (s.error) {
                throw PackedFormatError(*s.error);
            }
            try {
                s.set(decode());
            } catch (const PackedFormatError &e) {
                s.error = e.what();
                throw;
            }
        }
        return *s.value;
    }

private:
    struct State {
        void set(T v)
        {
            value.emplace(std::move(v));
            ready.store(true, std::memory_order_release);
        }
        std::mutex mutex;
        std::atomic<bool> ready {false};
        std::optional<T> value;
        std::optional<std::string> error;
    };
    std::shared_ptr<State> _state;
};

}  // namespace tandrel
