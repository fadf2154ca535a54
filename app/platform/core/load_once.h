// One load shared by every caller that asks while it runs, for stores that load their value once a run.
#pragma once

#include "app/platform/core/completion.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tandrel {

// The load in flight of a value its owner holds once it has it: the first caller starts the load, every
// caller that comes while it runs awaits that same load, and the one after it starts a new one. A failed
// load throws its error to each of its callers. The owner keeps the value; a load reads generation() at
// its start and holds nothing when reset() has moved it on by its end. Used on its owner's thread only;
// it must outlive the loads it starts.
template <typename T> class LoadOnce {
public:
    using Load = std::function<QCoro::Task<T>()>;

    // The outcome of the load running now, or of `load` started here when none runs.
    QCoro::Task<T> join(Load load)
    {
        std::shared_ptr<Completion<T>> pending = _pending;
        if (!pending) {
            pending = std::make_shared<Completion<T>>();
            _pending = pending;
            // Runs on its own and frees itself when done; its outcome reaches every caller through the completion.
            _run(_generation, std::move(load), pending);
        }
        Completion<T> outcome = *pending;
        T value = co_await outcome;
        co_return value;
    }

    // Moved on by every reset.
    quint64 generation() const { return _generation; }

    // A load is in flight.
    bool running() const { return _pending != nullptr; }

    // Forgets the load in flight: it still answers its own callers, the next caller starts a new one.
    void reset()
    {
        _pending.reset();
        ++_generation;
    }

private:
    Detached _run(quint64 generation, Load load, std::shared_ptr<Completion<T>> pending)
    {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            auto task = load();
            value = co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        if (generation == _generation && _pending == pending) {
            _pending.reset();
        }
        if (error) {
            pending->fail(error);
        } else {
            pending->resolve(std::move(*value));
        }
    }

    std::shared_ptr<Completion<T>> _pending;
    quint64 _generation = 0;
};

// A load that runs once a run: the first caller starts it, every caller that comes while it runs awaits
// it, and every caller after it returns at once. A load that throws counts as run; the owner keeps what
// it read before the throw.
class RunOnce {
public:
    QCoro::Task<void> join(std::function<QCoro::Task<void>()> load)
    {
        if (_started && !_loads.running())
            co_return;
        _started = true;
        try {
            auto joining = _loads.join([load = std::move(load)]() -> QCoro::Task<bool> {
                co_await load();
                co_return true;
            });
            co_await joining;
        } catch (...) {
        }
    }

    // Set by the first join, before its load has run.
    bool started() const { return _started; }

private:
    bool _started = false;
    LoadOnce<bool> _loads;
};

}  // namespace tandrel
