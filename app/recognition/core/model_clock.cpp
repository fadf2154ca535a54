/*
 * Times each model run from construction to destruction of a Run and, under one lock, adds it to a
 * sum per model and to a busy span that the first run in opens and the last run out closes.
 */
#include "app/recognition/core/model_clock.h"

#include <chrono>
#include <mutex>

namespace tandrel {
namespace {

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct State {
    std::mutex mutex;
    int running = 0;
    std::int64_t busySinceNs = 0;
    ModelClock::Totals totals;
};

State &state()
{
    static auto *s = new State;  // never destroyed: lane workers may end a run during exit
    return *s;
}

}  // namespace

ModelClock::Run::Run(Model model)
    : _model(model)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    _startNs = nowNs();
    if (s.running++ == 0)
        s.busySinceNs = _startNs;
}

ModelClock::Run::~Run()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    const std::int64_t end = nowNs();
    const auto i = static_cast<std::size_t>(_model);
    s.totals.modelNs[i] += end - _startNs;
    ++s.totals.runs[i];
    // Runs at 0-10 ms and 5-15 ms add 20 ms to the model sums but 15 ms here.
    if (--s.running == 0)
        s.totals.busyNs += end - s.busySinceNs;
}

ModelClock::Totals ModelClock::totals()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.totals;
}

}  // namespace tandrel
