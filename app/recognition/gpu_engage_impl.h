// Template parts of the GPU engagement (included by gpu_engage.h).
#pragma once

#include "app/recognition/timer_source.h"

namespace tandrel {

// Runs a read under a time cap and, when it fails or runs out of time, runs it once more without a
// cap. guarded() starts the body and hands its completion to within(), which races it against a
// timer; whichever settles the race first decides the outcome. A loss fences the first run's
// token, tells the caller through `lose`, calls lost() and only then starts the second run.
template <typename T>
QCoro::Task<std::optional<T>> GpuEngine::within(Completion<T> work, std::chrono::milliseconds cap)
{
    // 0: in time, 1: failed in time, 2: the cap ran out.
    Completion<int> race;
    auto outcome = std::make_shared<std::optional<T>>();
    auto error = std::make_shared<std::exception_ptr>();
    const int timer = _timers->start(cap, [race]() mutable { race.resolve(2); });
    // It captures nothing: its state comes in as parameters, which are kept in the coroutine
    // frame, so it can outlive this call when the cap wins.
    [](Completion<T> w, Completion<int> r, std::shared_ptr<std::optional<T>> out,
       std::shared_ptr<std::exception_ptr> err) -> Detached {
        try {
            T value = co_await w;
            if (!r.isDone()) {
                *out = std::move(value);
                r.resolve(0);
            }
        } catch (...) {
            if (!r.isDone()) {
                *err = std::current_exception();
                r.resolve(1);
            }
        }
    }(work, race, outcome, error);
    const int how = co_await race;
    if (how == 2) {
        co_return std::nullopt;
    }
    _timers->cancel(timer);
    if (how == 1) {
        std::rethrow_exception(*error);
    }
    co_return std::move(*outcome);
}

template <typename T>
QCoro::Task<T> GpuEngine::guarded(QString name, std::function<QCoro::Task<T>(ReadToken)> body,
                                  std::function<void(bool timedOut)> lose,
                                  std::function<bool(const std::exception_ptr &)> passOn)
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
    // co_await is not allowed in a catch block, so the handler only notes the reason and the retry
    // comes after it.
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
    // An error of this second run goes straight to the caller.
    auto retry = body(ReadToken());
    T value = co_await retry;
    co_return value;
}

}  // namespace tandrel
