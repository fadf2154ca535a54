// Taking up a GPU model set beside the CPU reader, capping its reads and giving up a failing or hung set.
#include "app/recognition/core/gpu_engage.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/recognition/core/model_session.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "app/recognition/paddle/self_check_run.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <onnxruntime_cxx_api.h>

#include <chrono>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// Takes a mode string to a usable GPU model set while the CPU goes on reading. engage() asks the
// policy and, on a go-ahead, launches makeGpuSet(), which builds, probes and where asked
// self-checks the set. Both share one Start, whose ready flag is empty while it runs, true once
// live and false after a failure; leaseChoice(), swapDue() and readySet() judge by that flag.
// lost() drops the Start and sets _cpuOnly, which holds until the next engage() clears it. The
// policy keeps the marks and counts that decide whether a later start may run.
GpuEngine *sharedOverride = nullptr;

// The time is local, with the milliseconds cut off: an instant at 10:00:03.200 prints as 10:00:03.
QString hms(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(u"HH:mm:ss"_s);
}

// A GPU execution provider of the installed runtime: sessions from the shipped model bytes with that
// provider appended, probed with zero inputs of the largest shapes a read uses.
class OrtGpuProvider final : public GpuProvider {
public:
    explicit OrtGpuProvider(std::string ep)
        : _ep(std::move(ep))
    {
    }

    Completion<std::shared_ptr<PaddleModels>> build(const QString &displayName) override
    {
        // Copies go into the job, so it depends neither on this provider nor on the caller's
        // string while it runs.
        const std::string ep = _ep;
        const QString name = displayName;
        return share<std::shared_ptr<PaddleModels>>([ep, name]() -> QCoro::Task<std::shared_ptr<PaddleModels>> {
            // The coroutine gets its data as parameters because those are copied into its frame,
            // while a lambda's captures live in the lambda object and may be gone after the first
            // suspension.
            return [](std::string ep, QString name) -> QCoro::Task<std::shared_ptr<PaddleModels>> {
                // The build runs on a pool thread and hands its error back as text in the pair. An
                // ordinary exception leaving the job would reach the waiter as Qt's
                // QUnhandledException, without its message.
                QFuture<std::pair<std::shared_ptr<PaddleModels>, QString>> future = QtConcurrent::run([ep, name] {
                    try {
                        return std::pair<std::shared_ptr<PaddleModels>, QString>(buildSet(ep, name), QString());
                    } catch (const std::exception &e) {
                        return std::pair<std::shared_ptr<PaddleModels>, QString>(nullptr, QString::fromUtf8(e.what()));
                    }
                });
                const auto made = co_await future;
                if (!made.first) {
                    throw OcrError(made.second);
                }
                co_return made.first;
            }(ep, name);
        });
    }

    // Runs the detector and then the recogniser, one after the other, so each time is measured
    // alone. The detached coroutine settles done with both times, or with the first error of
    // either run.
    Completion<ProbeTimes> probe(std::shared_ptr<PaddleModels> set) override
    {
        Completion<ProbeTimes> done;
        [](Completion<ProbeTimes> done, std::shared_ptr<PaddleModels> set) -> Detached {
            try {
                // The buffer must hold exactly the elements of the shape passed below: 3 * 1536 *
                // 1120 = 5,160,960 floats here, and 3 * 48 * 960 = 138,240 for the recogniser.
                auto detIn = std::make_shared<std::vector<float>>(std::size_t {3} * 1536 * 1120, 0.0f);
                const Completion<double> det = set->detector->runPlain(detIn, {1, 3, 1536, 1120});
                const double detMs = co_await det;
                auto recIn = std::make_shared<std::vector<float>>(std::size_t {3} * 48 * 960, 0.0f);
                const Completion<double> rec = set->recogniser->runPlain(recIn, {1, 3, 48, 960});
                const double recMs = co_await rec;
                done.resolve(
                    ProbeTimes {static_cast<qint64>(std::llround(detMs)), static_cast<qint64>(std::llround(recMs))});
            } catch (...) {
                done.fail(std::current_exception());
            }
        }(done, std::move(set));
        return done;
    }

private:
    // Runs on the pool thread of build(). Each asset is loaded only if the one ahead of it was, so
    // error still holds the text of the first failure when the keys turn out null.
    static std::shared_ptr<PaddleModels> buildSet(const std::string &ep, const QString &name)
    {
        QString error;
        const QByteArray det = PaddleEyes::fromBundle(u"assets/ocr/det_v6.onnx"_s, &error);
        const QByteArray rec
            = det.isNull() ? QByteArray() : PaddleEyes::fromBundle(u"assets/ocr/rec_v6.onnx"_s, &error);
        const QByteArray keys
            = rec.isNull() ? QByteArray() : PaddleEyes::fromBundle(u"assets/ocr/rec_v6_keys.txt"_s, &error);
        if (keys.isNull()) {
            throw OcrError(error);
        }
        try {
            Ort::SessionOptions options;
            // ONNX Runtime's DirectML provider needs memory patterns off and sequential execution;
            // both are set here whichever provider is appended.
            options.DisableMemPattern();
            options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
            if (ep == "CUDAExecutionProvider") {
                OrtCUDAProviderOptions cuda {};
                options.AppendExecutionProvider_CUDA(cuda);
            } else {
                options.AppendExecutionProvider(ep, {});
            }
            auto set = std::make_shared<PaddleModels>();
            set->detector = std::make_shared<ModelSession>(
                Ort::Session(ModelSession::env(), det.constData(), static_cast<std::size_t>(det.size()), options));
            set->recogniser = std::make_shared<ModelSession>(
                Ort::Session(ModelSession::env(), rec.constData(), static_cast<std::size_t>(rec.size()), options));
            set->keys = std::make_shared<const std::vector<QString>>(paddle_eyes::parseKeys(QString::fromUtf8(keys)));
            // The set carries the lower-case display name, so "DirectML" becomes "directml".
            set->provider = name.toLower();
            return set;
        } catch (const Ort::Exception &e) {
            throw OcrError(QString::fromUtf8(e.what()));
        }
    }

    std::string _ep;
};

}  // namespace

// Walks the runtime's own order, so a list of CUDAExecutionProvider and CPUExecutionProvider gives
// CUDA. The requested mode plays no part in the choice, and providerName is written only when a
// provider is found.
std::shared_ptr<GpuProvider> ortGpuProvider(QString *providerName)
{
    try {
        for (const std::string &ep : Ort::GetAvailableProviders()) {
            if (ep != "CPUExecutionProvider") {
                if (providerName != nullptr) {
                    *providerName = QString::fromStdString(ep);
                }
                return std::make_shared<OrtGpuProvider>(ep);
            }
        }
    } catch (const std::exception &) {
    }
    // A runtime that throws while listing its providers ends here too and counts as one that has
    // only the CPU.
    return nullptr;
}

// Members are initialised in the order they are declared, so _options must stay declared ahead of
// _clock and _timers, which read it. The engine does not own either pointer.
GpuEngine::GpuEngine(Options options)
    : _options(std::move(options))
    , _clock(_options.clock != nullptr ? _options.clock : &Clock::current())
    , _timers(_options.timers != nullptr ? _options.timers : &TimerSource::system())
{
}

// The override is looked at first, so while a test has one set the process's own engine is not
// even built.
GpuEngine &GpuEngine::shared()
{
    if (sharedOverride != nullptr) {
        return *sharedOverride;
    }
    // Built on the first call and not deleted, so no static destruction at exit takes the engine
    // away from a coroutine that still points to it.
    static auto *engine = [] {
        Options options;
        // The engagement logs the lack of a GPU provider when a GPU mode asks for one.
        options.provider = ortGpuProvider();
        // The check of a start that asks for one reads with the shipped assets.
        options.selfCheckCrop = [] {
            auto reader = PaddleEyes::create();
            return SelfCheckRunner::selfCheckCrop(*reader);
        };
        options.selfCheck = [](std::shared_ptr<PaddleModels> set, QByteArray picture) {
            return SelfCheckRunner::runSelfCheck(PaddleEyes::create(), std::move(set), std::move(picture), false);
        };
        options.verdictKey = [] {
            auto reader = PaddleEyes::create();
            return SelfCheckRunner::verdictKeyNow(GpuPolicy::appBuildText(), GpuPolicy::osVersionText(), *reader);
        };
        return new GpuEngine(std::move(options));
    }();
    return *engine;
}

// Ownership stays with the caller, who must pass nullptr before destroying the engine, or shared()
// would hand out a dangling reference.
void GpuEngine::setSharedForTest(GpuEngine *engine)
{
    sharedOverride = engine;
}

// An unknown mode also comes out as WebGPU, so a caller has to ask isGpuMode() first, as engage()
// does.
QString GpuEngine::displayName(const QString &mode)
{
    if (mode == u"coreml") {
        return u"CoreML"_s;
    }
    if (mode == u"directml") {
        return u"DirectML"_s;
    }
    return u"WebGPU"_s;
}

// The match is exact and case-sensitive: "directml" passes, "DirectML" does not.
bool GpuEngine::isGpuMode(const QString &mode)
{
    return mode == u"webgpu" || mode == u"coreml" || mode == u"directml";
}

// The note keeps just the latest line, without the prefix that goes to the log.
void GpuEngine::gpuLog(const QString &text)
{
    _gpuNote = text;
    Diag::log(u"paddle gpu: "_s + text);
}

// Created on first use, so an engine that was given no GPU mode or has no provider keeps a null
// _policy. This is why lost() and onLifecycle() test the pointer.
GpuPolicy &GpuEngine::policyOf()
{
    if (!_policy) {
        _policy = _options.makePolicy ? _options.makePolicy() : GpuPolicy::build(GpuPolicy::supportFolder(), *_clock);
    }
    return *_policy;
}

// The completion is done when engage() returns, which can be long before the set is built. The job
// holds a plain pointer to the engine, so the engine must outlive it.
Completion<Done> GpuEngine::engageInBackground(const QString &mode)
{
    return share<Done>([this, mode]() -> QCoro::Task<Done> {
        return [](GpuEngine *engine, QString mode) -> QCoro::Task<Done> {
            auto task = engine->engage(mode);
            co_await task;
            co_return Done {};
        }(this, mode);
    });
}

QCoro::Task<void> GpuEngine::engage(QString mode)
{
    try {
        // Cleared first, so that a new engagement gets another chance after a loss. An empty mode
        // leaves it cleared and logs nothing.
        _cpuOnly = false;
        if (mode.isEmpty()) {
            co_return;
        }
        if (!isGpuMode(mode)) {
            _cpuOnly = true;
            gpuLog(u"TANDREL_GPU=%1 is not a GPU mode (only webgpu, coreml, directml); the CPU reads"_s.arg(mode));
            co_return;
        }
        const QString name = displayName(mode);
        if (!_options.provider) {
            _cpuOnly = true;
            gpuLog(
                u"%1 not available (no GPU execution provider in this ONNX Runtime build); the CPU reads"_s.arg(name));
            co_return;
        }
        GpuPolicy &policy = policyOf();
        policy.classify();
        // The flag is empty only while the start runs, so a start that ended either way is not
        // pending.
        const bool pending = _start && !_start->ready;
        // A start that proves its set reuses a final verdict of the same key instead of checking again.
        const bool checked = _options.checkNeeded && _options.checkNeeded(mode);
        std::optional<QString> verdict;
        QString verdictReason;
        QString checkText = u"not needed"_s;
        QString key;
        bool runCheck = false;
        if (checked) {
            key = _options.verdictKey ? _options.verdictKey() : QString();
            const std::optional<VerdictStore> store = verdictStore(name);
            // Without a store there is no record, and without a final record the check has to run.
            const std::optional<CoreMlVerdict> record = store ? store->load(key) : std::nullopt;
            if (self_check::verdictIsFinal(record)) {
                verdict = record->verdict;
                verdictReason = record->reason;
                // This text is printed only in the line of a set that went live; a verdict that
                // stands against the start is reported through the policy's reason.
                checkText = u"on since "_s + QDateTime::fromMSecsSinceEpoch(record->at).toString(u"yyyy-MM-dd"_s);
            } else {
                runCheck = true;
            }
        }
        const GpuDecision decision = policy.decide(_gpuUpSince.has_value(), pending, name, verdict, verdictReason);
        switch (decision.action) {
        case GpuAction::start: {
            std::optional<QByteArray> picture;
            // The picture is fetched before a Start exists, so a missing one ends the engagement
            // with no build and no pending start left behind.
            if (runCheck) {
                picture = _options.selfCheckCrop ? _options.selfCheckCrop() : std::nullopt;
                if (!picture) {
                    _cpuOnly = true;
                    gpuLog(u"%1 not started: the self-check picture assets/ocr/selfcheck_card.jpg is missing; the CPU "
                           u"reads"_s.arg(name));
                    co_return;
                }
            }
            auto start = std::make_shared<Start>();
            start->startedAt = _clock->nowMs();
            start->name = name;
            start->checkNeeded = runCheck;
            start->checkText = checkText;
            start->checkPicture = picture.value_or(QByteArray());
            start->verdictKey = key;
            _start = start;
            // The Start is filled in and stored in _start before this call, because makeGpuSet()
            // reads its fields and may run on before share() returns. The job holds its own
            // pointer to it, so lost() can drop _start without destroying it.
            start->set = share<std::shared_ptr<PaddleModels>>([this, start]() { return makeGpuSet(start); });
            co_return;
        }
        // Reading _gpuUpSince relies on decide() answering reuse only when it was told that a set
        // is up; the pending case relies on _start in the same way.
        case GpuAction::reuse:
            gpuLog(u"%1 on (reused; up since %2, start was %3 ms)"_s.arg(name, hms(*_gpuUpSince)).arg(_gpuStartMs));
            co_return;
        case GpuAction::pending:
            gpuLog(u"%1 start running since %2; the CPU reads until it is ready"_s.arg(name, hms(_start->startedAt)));
            co_return;
        default:
            _cpuOnly = true;
            gpuLog(u"%1 %2; the CPU reads"_s.arg(name, decision.reason));
            co_return;
        }
    } catch (...) {
        // Whatever threw, the engagement still ends normally with the CPU reading, so the caller
        // needs no handler.
        _cpuOnly = true;
        gpuLog(u"engage failed (%1); the CPU reads"_s.arg(GpuPolicy::folded(errorText(std::current_exception()))));
    }
}

// Each failure marks the Start as not ready, tells the policy and then throws. The throw makes
// start->set fail, which releases a leaseChoice() that is waiting for it.
QCoro::Task<std::shared_ptr<PaddleModels>> GpuEngine::makeGpuSet(std::shared_ptr<Start> start)
{
    const qint64 began = _clock->nowMs();
    GpuPolicy &policy = policyOf();
    // Marked before the build begins, so the policy's state shows the phase "start" for as long as
    // the build and the probe run.
    policy.markStart();
    const QString name = start->name;
    std::shared_ptr<PaddleModels> set;
    try {
        const Completion<std::shared_ptr<PaddleModels>> built = _options.provider->build(name);
        set = co_await built;
    } catch (...) {
        const QString text = GpuPolicy::folded(errorText(std::current_exception()));
        start->ready = false;
        policy.startFailed(name, text);
        gpuLog(u"%1 refused (%2); the CPU reads"_s.arg(name, text));
        throw;
    }
    const qint64 sessionsMs = _clock->nowMs() - began;
    std::optional<ProbeTimes> probe;
    try {
        // An empty result means the cap ran out, while a probe that failed throws into the handler
        // below. The cap ends only the waiting; the probe itself may still be running on the set.
        auto capped = within<ProbeTimes>(_options.provider->probe(set), gpuProbeCap);
        probe = co_await capped;
    } catch (...) {
        // The sessions were made: the set is never released.
        const QString text = GpuPolicy::folded(errorText(std::current_exception()));
        start->ready = false;
        policy.startFailed(name, text);
        gpuLog(u"%1 refused (%2); the CPU reads"_s.arg(name, text));
        throw;
    }
    if (!probe) {
        start->ready = false;
        policy.startHung();
        // Together with the hung mark this keeps a later engagement in the same run from building
        // another set.
        policy.setFailedThisRun();
        gpuLog(u"%1 probe did not finish in 30 s; set kept, not freed; the CPU reads for this run"_s.arg(name));
        throw OcrError(u"%1 probe did not finish in 30 s"_s.arg(name));
    }
    if (start->checkNeeded) {
        std::exception_ptr dropped;
        try {
            auto check = webGpuCheck(start, set);
            co_await check;
        } catch (...) {
            dropped = std::current_exception();
        }
        if (dropped) {
            start->ready = false;
            // An exception other than CheckDropped counts as an error, with its own text as the
            // detail.
            QString kind = u"error"_s;
            QString detail = GpuPolicy::folded(errorText(dropped));
            try {
                std::rethrow_exception(dropped);
            } catch (const CheckDropped &drop) {
                kind = drop.verdict();
                detail = drop.reason();
            } catch (...) {
            }
            policy.setLost();
            // Only an error bars the rest of the run. A verdict such as "off" or "no-gain" has
            // been stored by webGpuCheck(), and the next engagement with the same key is turned
            // down by that record.
            if (kind == u"error") {
                policy.setFailedThisRun();
            }
            gpuLog(u"%1 skipped: self-check %2 (%3); the CPU reads"_s.arg(name, kind, detail));
            std::rethrow_exception(dropped);
        }
    }
    policy.markLive();
    _gpuUpSince = _clock->nowMs();
    // Counted from the beginning of the build, so it takes in sessions, probe and self-check: 2500
    // ms of waiting and 700 ms more give 3200 ms.
    _gpuStartMs = _clock->nowMs() - began;
    // Set just before the set is returned, so ready can be true a moment before start->set is
    // done; readySet() therefore tests both.
    start->ready = true;
    gpuLog(u"%1 on (start %2 ms: sessions %3 ms, probe det %4 ms rec %5 ms, self-check %6)"_s.arg(name)
               .arg(_gpuStartMs)
               .arg(sessionsMs)
               .arg(probe->detMs)
               .arg(probe->recMs)
               .arg(start->checkText));
    co_return set;
}

// The verdict file goes into the folder of the policy's state file. Without a policy or a path,
// forKind() gets no folder.
std::optional<VerdictStore> GpuEngine::verdictStore(const QString &name)
{
    std::optional<QString> folder;
    if (_policy && _policy->store().path()) {
        folder = QFileInfo(*_policy->store().path()).absolutePath();
    }
    return VerdictStore::forKind(folder, name);
}

QCoro::Task<void> GpuEngine::webGpuCheck(std::shared_ptr<Start> start, std::shared_ptr<PaddleModels> set)
{
    SelfCheckResult result;
    if (_options.selfCheck) {
        auto check = _options.selfCheck(set, start->checkPicture);
        result = co_await check;
    } else {
        result.verdict = u"error"_s;
        result.reason = u"the check could not run: no self-check in this build"_s;
    }
    if (const std::optional<VerdictStore> store = verdictStore(start->name)) {
        // Saved ahead of the throw below, so a verdict that drops the set is on record for the
        // next start as well.
        store->save(CoreMlVerdict {
            start->verdictKey, result.verdict, result.reason, 0, 0, u"WebGPU"_s, QString(), _clock->nowMs()});
    }
    Diag::log(self_check::checkLine(result, u"webgpu"_s, u"WebGPU"_s));
    if (result.verdict != u"on") {
        throw CheckDropped(result.verdict, result.reason);
    }
    start->checkText = u"on since "_s + _clock->localNow().toString(u"yyyy-MM-dd"_s);
}

// An empty pointer tells the caller to take the CPU set; no failure of the start leaves this
// method as an exception.
QCoro::Task<std::shared_ptr<PaddleModels>> GpuEngine::leaseChoice()
{
    // The local copy keeps the Start alive during the wait, in which lost() or another engagement
    // may replace _start.
    auto start = _start;
    if (_cpuOnly || !start || start->ready == false) {
        co_return std::shared_ptr<PaddleModels>();
    }
    // A start that runs the self-check is not waited for.
    if (!start->ready && start->checkNeeded) {
        co_return std::shared_ptr<PaddleModels>();
    }
    if (!start->ready) {
        try {
            // Running out of time does not stop the start. The reader takes the CPU now, and
            // swapDue() offers the set once it is ready.
            auto capped = within<std::shared_ptr<PaddleModels>>(start->set, startWait);
            const std::optional<std::shared_ptr<PaddleModels>> set = co_await capped;
            if (!set) {
                gpuLog(u"waited 2.5 s for the %1 start; the CPU reads until it is ready"_s.arg(start->name));
                co_return std::shared_ptr<PaddleModels>();
            }
        } catch (...) {
            // makeGpuSet() has already logged why the start failed.
            co_return std::shared_ptr<PaddleModels>();
        }
    }
    // Asks the present state again instead of using the awaited set, so a loss during the wait
    // yields the CPU.
    co_return readySet();
}

// Comparing the optional with true rules out both a running start and a failed one.
bool GpuEngine::swapDue(bool holdsCpuLease) const
{
    return holdsCpuLease && !_cpuOnly && _start && _start->ready == true;
}

std::shared_ptr<PaddleModels> GpuEngine::readySet() const
{
    // The completion must be done and successful here, because the coroutine below writes through
    // a pointer to a local variable; resumed any later, it would write to a stack frame that is
    // gone.
    if (_cpuOnly || !_start || _start->ready != true || !_start->set.isDone() || _start->set.failed()) {
        return nullptr;
    }
    // A done, successful completion resumes at once.
    std::shared_ptr<PaddleModels> set;
    [](Completion<std::shared_ptr<PaddleModels>> c, std::shared_ptr<PaddleModels> *out) -> Detached {
        *out = co_await c;
    }(_start->set, &set);
    return set;
}

// The time runs from the engagement to the swap, so it includes the wait for a gap between reads:
// a start of 3200 ms swapped in 300 ms later logs 3500 ms.
void GpuEngine::swapped(bool freed)
{
    if (!_start) {
        return;
    }
    gpuLog(u"%1 ready after %2 ms; swapped in between reads; CPU models freed%3"_s.arg(_start->name)
               .arg(_clock->nowMs() - _start->startedAt)
               .arg(freed ? QString() : u" (none held)"_s));
}

void GpuEngine::lost(const QString &name, const QString &reason, bool timedOut)
{
    _cpuOnly = true;
    _gpuUpSince.reset();
    // With the Start gone, swapDue() is false and readySet() is null, so no reader is offered the
    // lost set again.
    _start.reset();
    if (_policy) {
        _policy->setLost();
    }
    // Read after setLost(), so the set just given up is already in the count.
    const int abandoned = _policy ? _policy->setsAbandoned() : 0;
    const QString suffix = _policy && _policy->setsBuilt() >= 2 ? u"; no rebuild: the CPU for this run"_s : QString();
    if (timedOut) {
        gpuLog(u"a read on %1 did not return in 10 s; set kept, not freed; the CPU reads for the rest of this scan "
               u"(%2 abandoned set(s) this run%3)"_s.arg(name)
                   .arg(abandoned)
                   .arg(suffix));
    } else {
        gpuLog(u"a read failed on %1 (%2); the CPU reads for the rest of this scan (%3 abandoned set(s) this run%4)"_s
                   .arg(name, reason)
                   .arg(abandoned)
                   .arg(suffix));
    }
}

// States that arrive before an engagement has classified the policy are dropped, since there is no
// mark to keep yet.
void GpuEngine::onLifecycle(const QString &state)
{
    if (!_policy || !_policy->classified()) {
        return;
    }
    // Every other state, a minimised window included, is the background.
    if (state == u"resumed") {
        // The policy learns whether a set is up, so that coming back to the foreground restores
        // the live mark for a set still in use.
        _policy->resumed(_gpuUpSince.has_value());
    } else {
        _policy->backgrounded();
    }
}

}  // namespace tandrel
