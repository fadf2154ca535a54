// Template parts of the GPU engagement (included by gpu_engage.h).
#pragma once

#include "app/recognition/core/timer_source.h"

namespace tandrel {

// Puts a time limit on work that cannot be cancelled. within() waits on the engine's timers and
// gives an empty result when the cap runs out first, while a failure of the work is thrown.
// guarded() uses it for one GPU read and, on either outcome, gives the set up and repeats the
// body.
template <typename T> QCoro::Task<std::optional<T>> GpuEngine::within(Completion<T> work, std::chrono::milliseconds cap)
{
    auto capped = withinCap<T>(std::move(work), *_timers, cap);
    std::optional<T> outcome = co_await capped;
    co_return outcome;
}

template <typename T>
QCoro::Task<T> GpuEngine::guarded(QString name, std::function<QCoro::Task<T>(ReadToken)> body,
    std::function<void(bool timedOut)> lose, std::function<bool(const std::exception_ptr &)> passOn)
{
    const int number = ++_reads;
    if (accelTestHook) {
        auto hook = accelTestHook(number);
        co_await hook;
    }
    ReadToken token;
    const Completion<T> run = share<T>([body, token]() { return body(token); });
    bool timedOut = false;
    QString reason;
    try {
        auto capped = within<T>(run, gpuReadCap);
        std::optional<T> result = co_await capped;
        if (result) {
            co_return std::move(*result);
        }
        timedOut = true;
        reason = QStringLiteral("timeout");
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // An error passed on here leaves the set in use, and the body is not repeated.
        if (passOn && passOn(error)) {
            std::rethrow_exception(error);
        }
        reason = GpuPolicy::folded(errorText(error));
    }
    // The late body, if it ever returns, finds its token fenced and its lane replaced.
    token.fence();
    if (lose) {
        lose(timedOut);
    }
    lost(name, reason, timedOut);
    // The retry has a live token of its own and no cap; if it fails as well, the error goes to the
    // caller.
    auto retry = body(ReadToken());
    T value = co_await retry;
    co_return value;
}

}  // namespace tandrel
