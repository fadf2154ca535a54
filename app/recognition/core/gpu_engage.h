// How the text reader takes up a GPU model set: the policy is asked, the set is built and probed in the
// background while the CPU reads, the set is swapped in between reads, each GPU read is capped, and a set
// that fails or hangs is given up for the CPU.
#pragma once

#include "app/recognition/core/async.h"
#include "app/recognition/core/gpu_policy.h"
#include "app/recognition/paddle/self_check.h"

#include <QByteArray>

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class Clock;
class TimerSource;
struct PaddleModels;

struct ProbeTimes {
    qint64 detMs = 0;
    qint64 recMs = 0;
};

// One GPU execution provider. Building and probing run in the background and may fail (OcrError) or
// never finish; the engagement caps the probe.
class GpuProvider {
public:
    virtual ~GpuProvider() = default;
    virtual Completion<std::shared_ptr<PaddleModels>> build(const QString &displayName) = 0;
    virtual Completion<ProbeTimes> probe(std::shared_ptr<PaddleModels> set) = 0;
};

// Fenced off when its guarded read outlives the cap: a late body checks it after every wait and stops
// before it touches the lane again.
class ReadToken {
public:
    ReadToken()
        : _live(std::make_shared<bool>(true))
    {
    }
    bool live() const { return *_live; }
    void fence() const { *_live = false; }

private:
    std::shared_ptr<bool> _live;
};

class GpuEngine {
public:
    static constexpr std::chrono::milliseconds gpuProbeCap {30'000};
    static constexpr std::chrono::milliseconds gpuReadCap {10'000};
    static constexpr std::chrono::milliseconds startWait {2'500};

    struct Options {
        // None: no GPU execution provider in this runtime build; every engagement ends on the CPU.
        std::shared_ptr<GpuProvider> provider;
        Clock *clock = nullptr;
        TimerSource *timers = nullptr;
        // Builds the policy (classified by the engagement); the state file's folder by default.
        std::function<std::unique_ptr<GpuPolicy>()> makePolicy;
        // Whether a start of this mode proves its set with the self-check first; no start of this build
        // asks (DirectML runs none).
        std::function<bool(const QString &mode)> checkNeeded;
        // The check picture's bytes; none when the asset is missing (the start then does not run).
        std::function<std::optional<QByteArray>()> selfCheckCrop;
        // Reads the check picture on the accelerator set and on the CPU set; never throws.
        std::function<QCoro::Task<SelfCheckResult>(std::shared_ptr<PaddleModels>, QByteArray)> selfCheck;
        // The verdict key now: build, runtime, operating system and model sizes.
        std::function<QString()> verdictKey;
    };

    explicit GpuEngine(Options options);

    // The process's engine over the installed runtime's GPU provider.
    static GpuEngine &shared();
    static void setSharedForTest(GpuEngine *engine);  // nullptr restores the process's own

    static QString displayName(const QString &mode);
    static bool isGpuMode(const QString &mode);

    // One engagement for the (effective) mode; never throws: a failure turns the CPU on and is logged.
    QCoro::Task<void> engage(QString mode);
    // The engagement's future; engage() runs it in the background.
    Completion<Done> engageInBackground(const QString &mode);

    // The set a new lease should take: the GPU set when its start is ready, after a wait of at most
    // 2.5 s for a running start; none means the CPU set.
    QCoro::Task<std::shared_ptr<PaddleModels>> leaseChoice();

    // A swap to the GPU set is due for a reader holding a lease on a CPU set.
    bool swapDue(bool holdsCpuLease) const;
    // The GPU set of the ready start (none when not due).
    std::shared_ptr<PaddleModels> readySet() const;
    // Logs the swap; `freed` tells whether trimming the CPU key freed a set.
    void swapped(bool freed);

    // The guarded read of a body on a GPU set: capped at 10 s; on a time-out or failure the set is lost
    // (`lose` clears the reader's lease and, when timed out, gives it fresh lane buffers) and the body runs
    // once more on a fresh token. `passOn` marks errors that are not the GPU's.
    template <typename T>
    QCoro::Task<T> guarded(QString name, std::function<QCoro::Task<T>(ReadToken)> body,
        std::function<void(bool timedOut)> lose, std::function<bool(const std::exception_ptr &)> passOn = {});

    // Gives the set up: the CPU reads from now on.
    void lost(const QString &name, const QString &reason, bool timedOut);

    void onLifecycle(const QString &state);

    bool cpuOnly() const { return _cpuOnly; }
    bool gpuUp() const { return _gpuUpSince.has_value(); }
    bool startPending() const { return _start && !_start->ready; }
    const QString &gpuNote() const { return _gpuNote; }
    GpuPolicy *policy() const { return _policy.get(); }
    qint64 gpuStartMs() const { return _gpuStartMs; }

    // Awaited before every guarded read on a GPU set with the read's running number; does nothing unless
    // a test sets it.
    std::function<QCoro::Task<void>(int)> accelTestHook;

private:
    struct Start {
        qint64 startedAt = 0;
        QString name;
        Completion<std::shared_ptr<PaddleModels>> set;
        std::optional<bool> ready;
        QString checkText = QStringLiteral("not needed");
        bool checkNeeded = false;
        QByteArray checkPicture;
        QString verdictKey;
    };

    GpuPolicy &policyOf();
    // The verdict file of a display name's kind, beside the policy's state file.
    std::optional<VerdictStore> verdictStore(const QString &name);
    // Runs the self-check of a built set: stores and logs the verdict, throws CheckDropped unless "on".
    QCoro::Task<void> webGpuCheck(std::shared_ptr<Start> start, std::shared_ptr<PaddleModels> set);
    QCoro::Task<std::shared_ptr<PaddleModels>> makeGpuSet(std::shared_ptr<Start> start);
    void gpuLog(const QString &text);
    // The completion's outcome when it comes within `cap`; none when the cap ran out first.
    template <typename T> QCoro::Task<std::optional<T>> within(Completion<T> work, std::chrono::milliseconds cap);

    Options _options;
    Clock *_clock;
    TimerSource *_timers;
    bool _cpuOnly = false;
    std::shared_ptr<Start> _start;
    std::optional<qint64> _gpuUpSince;
    qint64 _gpuStartMs = 0;
    QString _gpuNote;
    std::unique_ptr<GpuPolicy> _policy;
    int _reads = 0;
};

// The installed runtime's first GPU execution provider, or none when it reports only the CPU.
std::shared_ptr<GpuProvider> ortGpuProvider(QString *providerName = nullptr);

}  // namespace tandrel

#include "app/recognition/core/gpu_engage_impl.h"
