// Time for camera tests.
#include "app/camera/testing/fake_timing.h"

#include <algorithm>

namespace tandrel::test {

void FakeTimers::singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback)
{
    // Equal due times are told apart by the order number, so those timers fire in the order they
    // were set.
    _timers.push_back({_clock.monotonic() + delay, _order++, QPointer<QObject>(context), std::move(callback)});
}

void FakeTimers::advance(std::chrono::milliseconds d)
{
    const std::chrono::nanoseconds end = _clock.monotonic() + d;
    for (;;) {
        // Searched afresh each round, since a callback may add a timer that falls due before the
        // end.
        auto next = std::min_element(_timers.begin(), _timers.end(),
            [](const Entry &a, const Entry &b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
        if (next == _timers.end() || next->due > end) {
            break;
        }
        // Copied out and erased before the call, because a callback that adds a timer can move the
        // vector's storage.
        const Entry entry = *next;
        _timers.erase(next);
        if (entry.due > _clock.monotonic()) {
            _clock.advanceFine(entry.due - _clock.monotonic());
        }
        if (entry.context) {
            entry.callback();
        }
    }
    if (end > _clock.monotonic()) {
        _clock.advanceFine(end - _clock.monotonic());
    }
}

}  // namespace tandrel::test
