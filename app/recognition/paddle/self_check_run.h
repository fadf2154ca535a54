// The accelerator self-check run: the check picture read side by side by a reader over the accelerator set
// and one over the CPU set, each step a turn on the read lanes under one cancel token with its caps.
#pragma once

#include "app/recognition/core/timer_source.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "app/recognition/paddle/read_lanes.h"
#include "app/recognition/paddle/self_check.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class SelfCheckRunner {
public:
    // The check picture's bytes through the reader's asset loader; none when it cannot be loaded.
    static std::optional<QByteArray> selfCheckCrop(PaddleEyes &reader);

    // Makes a token with the 60 s budget and runs the check of `accel` against the reader's CPU set.
    // Never throws: every failure is an "error" verdict. `timed` adds five timed detections per side.
    static QCoro::Task<SelfCheckResult> runSelfCheck(
        std::shared_ptr<PaddleEyes> reader, std::shared_ptr<PaddleModels> accel, QByteArray picture, bool timed);
    static QCoro::Task<SelfCheckResult> selfCheckBody(std::shared_ptr<PaddleEyes> reader,
        std::shared_ptr<PaddleModels> accel, QByteArray picture, bool timed, std::shared_ptr<GpuCheckCancel> token);

    // A private reader over `set`, with no GPU mode of its own, already holding the set's sessions.
    static std::shared_ptr<PaddleEyes> checkEyes(const PaddleEyes &owner, std::shared_ptr<PaddleModels> set);

    struct Side {
        CheckRun run;
        std::vector<OcrRect> rects;
    };
    // One side's read of the grey check picture; the recognition-only and bucket readings are taken over
    // `reference` when given, else over the side's own boxes.
    static QCoro::Task<Side> checkSide(std::shared_ptr<PaddleEyes> eyes, GrayImage gray,
        std::optional<std::vector<OcrRect>> reference, std::shared_ptr<GpuCheckCancel> token);

    // One step of the check alone on the lanes: the whole turn capped at 30 s when the token has a budget,
    // the body's run capped at 30 s, the time spent charged to the token's budget.
    template <typename T>
    static QCoro::Task<T> turn(
        std::function<QCoro::Task<T>()> body, std::shared_ptr<GpuCheckCancel> token, TimerSource &timers, Clock &clock);

    // "<detector bytes>-<recogniser bytes>", once per model-set key for the process.
    static QString modelHash(PaddleEyes &reader);
    // The verdict key now, from the policy's build and operating system, the runtime and the models.
    static QString verdictKeyNow(const QString &appBuild, const QString &os, PaddleEyes &reader);

private:
    template <typename T>
    static QCoro::Task<T> onLane(
        std::function<QCoro::Task<T>()> body, std::shared_ptr<GpuCheckCancel> token, TimerSource *timers, Clock *clock);
};

template <typename T>
QCoro::Task<T> SelfCheckRunner::onLane(
    std::function<QCoro::Task<T>()> body, std::shared_ptr<GpuCheckCancel> token, TimerSource *timers, Clock *clock)
{
    if (token->cancelled) {
        throw OcrError(QStringLiteral("the self-check was abandoned"));
    }
    Completion<Done> signal;
    token->running = signal;
    const auto began = clock->monotonic();
    std::optional<T> result;
    std::exception_ptr error;
    try {
        const Completion<T> work = share<T>(std::move(body));
        auto capped = withinCap<T>(work, *timers, self_check::checkTurnCap);
        result = co_await capped;
        if (!result) {
            // The run goes on natively: whatever it writes belongs to buffers nobody reuses.
            token->cancelled = true;
            token->abandoned = true;
            error = std::make_exception_ptr(OcrError(QStringLiteral("a self-check run took more than 30 s")));
        }
    } catch (...) {
        error = std::current_exception();
    }
    token->spent += std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonic() - began);
    if (const auto left = token->left(); left && left->count() <= 0 && !token->cancelled) {
        token->cancelled = true;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*token->budget).count();
        error = std::make_exception_ptr(OcrError(QStringLiteral("the self-check took more than %1 s").arg(seconds)));
    }
    signal.resolve(Done {});
    if (error) {
        std::rethrow_exception(error);
    }
    co_return std::move(*result);
}

template <typename T>
QCoro::Task<T> SelfCheckRunner::turn(
    std::function<QCoro::Task<T>()> body, std::shared_ptr<GpuCheckCancel> token, TimerSource &timers, Clock &clock)
{
    auto lanes = PaddleEyes::queue();
    TimerSource *t = &timers;
    Clock *c = &clock;
    auto started = std::make_shared<bool>(false);
    // Without a pairs callback the turn runs alone on the lanes.
    std::function<QCoro::Task<T>(int)> laneBody = [body, token, t, c, started](int) {
        *started = true;
        return onLane<T>(body, token, t, c);
    };
    const Completion<T> run = share<T>([lanes, laneBody]() { return lanes->run<T>(laneBody); });
    if (!token->budget) {
        T value = co_await run;
        co_return value;
    }
    auto capped = withinCap<T>(run, timers, self_check::checkWallCap);
    std::optional<T> outcome = co_await capped;
    if (!outcome) {
        if (!*started) {
            token->cancelled = true;
            throw OcrError(QStringLiteral("a self-check turn waited more than 30 s"));
        }
        // Already running on its lane: the run's own cap ends it, and says so.
        T value = co_await run;
        co_return value;
    }
    co_return std::move(*outcome);
}

}  // namespace tandrel
