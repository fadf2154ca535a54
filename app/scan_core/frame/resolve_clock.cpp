#include "app/scan_core/frame/resolve_clock.h"

#include "app/recognition/core/model_clock.h"

#include <atomic>
#include <chrono>

namespace tandrel {
namespace {

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<std::int64_t> resolveNs {0};
// Spans open on this thread; a coroutine that suspends inside a span resumes on the same thread.
thread_local int openSpans = 0;

}  // namespace

ResolveClock::Span::Span()
    : _outer(openSpans++ == 0)
{
    if (_outer) {
        _modelBusyNs = ModelClock::totals().busyNs;
        _startNs = nowNs();
    }
}

ResolveClock::Span::~Span()
{
    --openSpans;
    if (!_outer)
        return;
    const std::int64_t wall = nowNs() - _startNs;
    const std::int64_t models = ModelClock::totals().busyNs - _modelBusyNs;
    resolveNs.fetch_add(wall > models ? wall - models : 0, std::memory_order_relaxed);
}

std::int64_t ResolveClock::totalNs()
{
    return resolveNs.load(std::memory_order_relaxed);
}

}  // namespace tandrel
