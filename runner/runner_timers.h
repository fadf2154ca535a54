// The runner's one-shot timers behind a small interface, so the close handshake runs on fake time in tests.
#pragma once

#include <functional>
#include <map>

namespace tandrel {

class RunnerTimers {
public:
    virtual ~RunnerTimers() = default;
    // Calls `fire` once after `ms`; an id for cancel (never 0).
    virtual int start(int ms, std::function<void()> fire) = 0;
    // An unknown or spent id does nothing.
    virtual void cancel(int id) = 0;
    // Real timers on the event loop.
    static RunnerTimers &system();
};

// Fires only when advance() passes a deadline.
class FakeRunnerTimers final : public RunnerTimers {
public:
    int start(int ms, std::function<void()> fire) override
    {
        _timers[++_next] = {_now + ms, std::move(fire)};
        return _next;
    }
    void cancel(int id) override { _timers.erase(id); }
    void advance(int ms)
    {
        const long long until = _now + ms;
        for (;;) {
            auto due = _timers.end();
            for (auto it = _timers.begin(); it != _timers.end(); ++it) {
                if (it->second.due <= until && (due == _timers.end() || it->second.due < due->second.due)) {
                    due = it;
                }
            }
            if (due == _timers.end()) {
                break;
            }
            _now = due->second.due;
            auto fire = std::move(due->second.fire);
            _timers.erase(due);
            fire();
        }
        _now = until;
    }
    int pending() const { return static_cast<int>(_timers.size()); }

private:
    struct Timer {
        long long due;
        std::function<void()> fire;
    };
    long long _now = 0;
    int _next = 0;
    std::map<int, Timer> _timers;
};

}  // namespace tandrel
