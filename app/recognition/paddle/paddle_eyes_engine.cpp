// What the two-model reader is made of: model sets from bytes, the process-wide cache and lanes, the
// ready future and lease of a reader, the lean run and the close.
#include "app/recognition/paddle/paddle_eyes.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/recognition/core/gpu_engage.h"
#include "app/recognition/core/idle_cache.h"
#include "app/recognition/core/model_session.h"
#include "app/recognition/core/timer_source.h"
#include "app/recognition/paddle/det_prep.h"
#include "app/recognition/paddle/read_lanes.h"
#include "app/recognition/paddle/reader_arm.h"

#include <onnxruntime_session_options_config_keys.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <array>
#include <atomic>
#include <thread>

#include <sched.h>

namespace tandrel {
namespace {

// Zero means no override. Atomic because `sessions` asks for the processor count on a pool thread
// while the setter may run elsewhere.
std::atomic<int> processorOverride {0};
// Set by `engageFor` and read by `_init`, so that a reader starts the default engagement only when
// nobody has started one before. A plain flag, so both have to run on the same thread.
bool engagementStarted = false;

// Returns a reference to the slot, because `close` puts fresh lanes into it when a read is stuck.
// The slot is never deleted, so it remains usable while other statics are destroyed at exit.
std::shared_ptr<ReadLanes> &queueSlot()
{
    static auto *slot = new std::shared_ptr<ReadLanes>(std::make_shared<ReadLanes>());
    return *slot;
}

// Waits for `drained` at most `cap`; true when it completed in time.
QCoro::Task<bool> drainedWithin(Completion<Done> drained, TimerSource &timers, std::chrono::milliseconds cap)
{
    // Two contenders resolve the same completion, the timer with false and the detached waiter
    // with true; whichever comes first decides the answer.
    Completion<bool> race;
    const int timer = timers.start(cap, [race]() mutable { race.resolve(false); });
    // The completions are passed as parameters, which are copied into the coroutine's frame.
    // Captures would die with the temporary lambda at the first suspension.
    [](Completion<Done> d, Completion<bool> r) -> Detached {
        co_await d;
        r.resolve(true);
    }(drained, race);
    const bool inTime = co_await race;
    // After a timeout the timer has already fired and needs no cancelling; the waiter stays
    // suspended until the lanes do drain.
    if (inTime) {
        timers.cancel(timer);
    }
    co_return inTime;
}

// Carries the outcome from the pool thread: `models` is null exactly when the load failed, and
// `error` then says why.
struct Created {
    ModelsPtr models;
    QString error;
};

// Runs off the owner thread: loading and session creation take hundreds of milliseconds.
Created createCpuSet(
    ocr_eyes::LoadBytes load, QString detPath, QString recPath, QString keyPath, ocr_eyes::WarmPlan warm)
{
    try {
        QString error;
        const QByteArray det = load(detPath, &error);
        // Null, not empty, marks a failed load; the bytes of an empty asset pass here and are left
        // to the model parser.
        if (det.isNull()) {
            return {nullptr, error};
        }
        const QByteArray rec = load(recPath, &error);
        if (rec.isNull()) {
            return {nullptr, error};
        }
        const QByteArray keyBytes = load(keyPath, &error);
        if (keyBytes.isNull()) {
            return {nullptr, error};
        }
        // Stateless decoding takes the bytes as the whole text, so a sequence cut off at the end
        // counts as an error instead of waiting for more. The decoding happens on conversion to
        // QString, so `hasError` has to be asked afterwards.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString keyText = utf8(keyBytes);
        if (utf8.hasError()) {
            return {nullptr, QStringLiteral("key list %1 is not valid UTF-8").arg(keyPath)};
        }
        auto keys = std::make_shared<const std::vector<QString>>(paddle_eyes::parseKeys(keyText));
        ModelsPtr set = PaddleEyes::sessions(det, rec, std::move(keys), QString());
        PaddleEyes::warmUp(*set, warm);  // a failed warm-up leaves the set as loaded
        return {std::move(set), {}};
    } catch (const std::exception &e) {
        return {nullptr, QString::fromUtf8(e.what())};
    }
}

}  // namespace

// Resetting drops only this set's references, and a reader that copied the session pointers can
// keep the objects alive; hence `end` comes first. The null checks make a second call harmless.
void PaddleModels::release()
{
    if (detector) {
        detector->end();
    }
    detector.reset();
    if (recogniser) {
        recogniser->end();
    }
    recogniser.reset();
}

IdleCache<ModelsPtr> &PaddleEyes::models()
{
    // The first callback frees a set, the second picks out sets that carry a provider name, which
    // a set from `sessions` does not. The cache is never deleted, so it outlives every static that
    // might still hold a lease.
    static auto *cache = new IdleCache<ModelsPtr>(
        [](const ModelsPtr &set) {
            set->release();
            Diag::log(QStringLiteral("paddle models freed (det + rec)"));
        },
        [](const ModelsPtr &set) { return !set->provider.isEmpty(); });
    return *cache;
}

std::shared_ptr<ReadLanes> PaddleEyes::queue()
{
    return queueSlot();
}

// Half the processors, at least one: 8 give 4, 3 give 1, 1 gives 1. For other sets, 0 leaves the
// choice to ONNX Runtime.
int PaddleEyes::sessionThreads(bool cpuSet, int processors)
{
    return cpuSet ? std::max(1, processors / 2) : 0;
}

// Like the recogniser's share but with a floor of two, capped by what exists: 1 processor gives 1,
// 2 give 2, 4 give 2, 8 give 4.
int PaddleEyes::detectorThreads(bool cpuSet, int processors)
{
    // On two processors the detector takes both: a whole-card read runs it before its lines, which then
    // run on both lanes at one recogniser thread each (`_recogniseCardLines`); two zone reads side by
    // side share the session's one pool thread.
    return cpuSet ? std::min(std::max(1, processors), std::max(2, processors / 2)) : 0;
}

// Asks in order of trust: the override, then the affinity mask, which counts only the processors
// this process may run on, then the machine's count. That last one may be 0 when unknown, hence
// the floor of one. The mask call can fail on machines with more processors than `cpu_set_t`
// holds.
int PaddleEyes::processorCount()
{
    if (const int n = processorOverride.load(); n > 0) {
        return n;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        if (const int n = CPU_COUNT(&set); n > 0) {
            return n;
        }
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void PaddleEyes::setProcessorCountOverride(int processors)
{
    // Zero or a negative number clears the override.
    processorOverride.store(std::max(0, processors));
}

ModelsPtr PaddleEyes::sessions(const QByteArray &detBytes, const QByteArray &recBytes,
    std::shared_ptr<const std::vector<QString>> keys, const QString &displayName)
{
    // Only the two GPU names set a provider, and they are refused right below; every other name,
    // the empty one included, gives a CPU set.
    QString provider;
    if (displayName == u"DirectML") {
        provider = QStringLiteral("directml");
    } else if (displayName == u"WebGPU") {
        provider = QStringLiteral("webgpu");
    }
    if (!provider.isEmpty()) {
        // Only the CPU provider exists in this runtime build.
        throw OcrError(QStringLiteral("%1 is not available in this ONNX Runtime build").arg(displayName));
    }
    try {
        const int processors = processorCount();
        // Both sessions get their own options, because the thread counts differ: with 2 processors
        // the detector gets 2 and the recogniser 1.
        const auto optionsOf = [](int threads) {
            Ort::SessionOptions options;
            options.SetIntraOpNumThreads(threads);
            // The detector and recogniser run back to back on the same cores: a pool thread spinning
            // after one model's run would take a core from the other's.
            options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "0");
            return options;
        };
        auto set = std::make_shared<PaddleModels>();
        set->detector = std::make_shared<ModelSession>(Ort::Session(ModelSession::env(), detBytes.constData(),
            static_cast<std::size_t>(detBytes.size()), optionsOf(detectorThreads(true, processors))));
        set->recogniser = std::make_shared<ModelSession>(Ort::Session(ModelSession::env(), recBytes.constData(),
            static_cast<std::size_t>(recBytes.size()), optionsOf(sessionThreads(true, processors))));
        // Reading two lines at once needs two processors; on one they would only compete for it.
        set->cardLinesSideBySide = processors >= 2;
        set->keys = std::move(keys);
        // Still empty at this point, which is how the cache recognises a CPU set.
        set->provider = provider;
        return set;
    } catch (const Ort::Exception &e) {
        // Callers of this method see runtime failures and a refused provider as the same exception
        // type.
        throw OcrError(QString::fromUtf8(e.what()));
    }
}

bool PaddleEyes::warmUp(const PaddleModels &set, const ocr_eyes::WarmPlan &plan)
{
    try {
        // The first run of a session at a shape plans and touches the buffers of that shape, so these
        // runs pay for it instead of the first card.
        for (const ocr_eyes::WarmPlan::DetectorInput &input : plan.detector) {
            set.detector->warm({1, 3, input.height, input.width});
        }
        for (const int width : plan.lineWidths) {
            // The height matches the 48 rows that the line crops are resampled to; only the width
            // varies between lines.
            set.recogniser->warm({1, 3, 48, width});
        }
        return true;
    } catch (const std::exception &) {
        // Only a head start: a model that cannot run at these sizes fails its reads with the
        // runtime's own error, as it did before.
        return false;
    }
}

QByteArray PaddleEyes::fromBundle(const QString &path, QString *error)
{
    const QString base = QCoreApplication::applicationDirPath();
    // Beside the program first, then one directory up; the first candidate that opens wins.
    // `error` is written only when neither does.
    for (const QString &candidate : {base + u'/' + path, base + QStringLiteral("/../") + path}) {
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            // Reading an empty file can give a null array, which callers take for a failed load,
            // so it is turned into an empty array that is not null.
            if (bytes.isNull()) {
                bytes = QByteArray("");
            }
            return bytes;
        }
    }
    if (error != nullptr) {
        *error = QStringLiteral("asset %1 not found beside the program").arg(path);
    }
    return {};
}

// Each option left unset falls back to its default. The initialisers read `_options`, not the
// parameter, which has been moved from by then; `_options` therefore has to be declared ahead of
// the members that use it.
PaddleEyes::PaddleEyes(Options options)
    : _options(std::move(options))
    , _gpu(_options.gpu)
    , _detPath(QStringLiteral("assets/ocr/det_v6.onnx"))
    , _recPath(QStringLiteral("assets/ocr/rec_v6.onnx"))
    , _keyPath(QStringLiteral("assets/ocr/rec_v6_keys.txt"))
    , _arm(_options.arm ? *_options.arm : paddle_eyes::readerArmOf())
    , _loadBytes(_options.loadBytes ? _options.loadBytes : ocr_eyes::LoadBytes(&PaddleEyes::fromBundle))
    , _warm(_options.warm ? *_options.warm : ocr_eyes::wholeCardWarmPlan())
    , _clock(_options.clock != nullptr ? _options.clock : &Clock::current())
    , _timers(_options.timers != nullptr ? _options.timers : &TimerSource::system())
    , _lanes {std::make_shared<LaneBuffers>(0), std::make_shared<LaneBuffers>(1)}
{
}

// Covers a reader dropped without `close`. `close` and `_gpuLost` move the lease out, so it is not
// given back twice.
PaddleEyes::~PaddleEyes()
{
    if (_lease) {
        _lease->release();
    }
}

std::shared_ptr<PaddleEyes> PaddleEyes::create()
{
    return create(Options {});
}

// The reader has to be owned by a shared pointer from the start, because its coroutines call
// `shared_from_this` to stay alive while suspended.
std::shared_ptr<PaddleEyes> PaddleEyes::create(Options options)
{
    return std::shared_ptr<PaddleEyes>(new PaddleEyes(std::move(options)));
}

// Same fields as `cpuKey` with the effective GPU name at the end, so the two sets are filed apart
// in the cache whenever that name is not empty.
QString PaddleEyes::gpuKey() const
{
    return QStringList {_detPath, _recPath, _keyPath, QStringLiteral("0"), ocr_eyes::effectiveGpuFor(_gpu)}.join(u'|');
}

QString PaddleEyes::cpuKey() const
{
    return QStringList {_detPath, _recPath, _keyPath, QStringLiteral("0"), QString()}.join(u'|');
}

ModelsPtr PaddleEyes::leasedSet() const
{
    return _lease ? _lease->value() : nullptr;
}

QString PaddleEyes::_armLetter() const
{
    return paddle_eyes::armLetter(_arm);
}

// The arm stays unset, rather than set to an empty text, when it has no letter.
CardScan PaddleEyes::_emptyScan() const
{
    CardScan scan;
    if (const QString letter = _armLetter(); !letter.isEmpty()) {
        scan.arm = letter;
    }
    return scan;
}

void PaddleEyes::engage()
{
    engageFor(QStringLiteral("webgpu"));
}

void PaddleEyes::engageFor(const QString &gpu)
{
    // Marked before engaging, so a later `_init` does not start the default engagement on top of
    // this one. To choose another GPU, call this before the first read.
    engagementStarted = true;
    GpuEngine::shared().engageInBackground(ocr_eyes::effectiveGpuFor(gpu));
}

void PaddleEyes::onLifecycle(const QString &state)
{
    GpuEngine::shared().onLifecycle(state);
}

// Needs a lease whose set can run two at once, and no pending swap: while a swap is due, reads are
// not paired.
bool PaddleEyes::_pairs() const
{
    return _lease != nullptr && _lease->value()->twoAtOnce() && !_swapDue();
}

bool PaddleEyes::_swapDue() const
{
    return GpuEngine::shared().swapDue(_lease != nullptr && _lease->value()->twoAtOnce());
}

QCoro::Task<void> PaddleEyes::_maybeSwap()
{
    auto self = shared_from_this();
    if (!_swapDue()) {
        co_return;
    }
    // A swap may be due before its set can be had; the reader then stays on the set it has.
    const ModelsPtr set = GpuEngine::shared().readySet();
    if (!set) {
        co_return;
    }
    // The set is built: acquiring it under its key only files it in the cache.
    IdleCache<ModelsPtr>::Create create = [set]() -> QCoro::Task<ModelsPtr> {
        return [](ModelsPtr set) -> QCoro::Task<ModelsPtr> { co_return set; }(set);
    };
    auto acquire = models().acquire(gpuKey(), std::move(create));
    std::shared_ptr<Lease<ModelsPtr>> lease = co_await acquire;
    // The old lease is given back only once the new one is in hand, so a failed acquire leaves the
    // reader working on its old set.
    if (_lease) {
        _lease->release();
    }
    _lease = lease;
    _detector = lease->value()->detector;
    _recogniser = lease->value()->recogniser;
    _keys = lease->value()->keys;
    // Comes after this reader's old lease is given back, as that lease may be on the very CPU set
    // to be trimmed. The engine is told whether something was freed.
    const bool freed = models().trim(cpuKey()) > 0;
    GpuEngine::shared().swapped(freed);
}

// Drops everything tied to the lost set, the ready future included, so the next `_ready` acquires
// a set again. The lease is abandoned rather than released.
void PaddleEyes::_gpuLost(bool timedOut)
{
    auto lease = std::move(_lease);
    _lease.reset();
    _detector.reset();
    _recogniser.reset();
    _keys.reset();
    _readyFuture.reset();
    // After a timeout the native run may still write into the lane buffers, so they are abandoned
    // and the reader gets new ones instead of reusing them.
    if (timedOut) {
        for (int i = 0; i < 2; ++i) {
            _lanes[static_cast<std::size_t>(i)]->abandon();
            _lanes[static_cast<std::size_t>(i)] = std::make_shared<LaneBuffers>(i);
        }
    }
    if (lease) {
        lease->abandon();
    }
}

std::function<QCoro::Task<ModelsPtr>()> PaddleEyes::_cpuCreate() const
{
    // Copied into locals so that the closure does not capture `this`; the cache can run it without
    // the reader being alive.
    const auto load = _loadBytes;
    const QString det = _detPath;
    const QString rec = _recPath;
    const QString keys = _keyPath;
    const ocr_eyes::WarmPlan warm = _warm;
    return [load, det, rec, keys, warm]() -> QCoro::Task<ModelsPtr> {
        return [](ocr_eyes::LoadBytes load, QString det, QString rec, QString keys,
                   ocr_eyes::WarmPlan warm) -> QCoro::Task<ModelsPtr> {
            // Loading runs on a pool thread, and the failure comes back as text in `Created`; it
            // becomes an exception only here, on the awaiting side.
            QFuture<Created> future = QtConcurrent::run(createCpuSet, load, det, rec, keys, warm);
            const Created made = co_await future;
            if (!made.models) {
                throw OcrError(made.error);
            }
            co_return made.models;
        }(load, det, rec, keys, warm);
    };
}

QCoro::Task<std::shared_ptr<Lease<ModelsPtr>>> PaddleEyes::_acquireLease()
{
    IdleCache<ModelsPtr>::Create create = _cpuCreate();
    QString key = cpuKey();
    auto choice = GpuEngine::shared().leaseChoice();
    const ModelsPtr gpuSet = co_await choice;
    // Without a GPU set the CPU key and loader chosen above stand. Key and loader have to change
    // together, since the cache files whatever the loader returns under that key. The GPU set
    // exists already, so its loader just hands it over.
    if (gpuSet) {
        key = gpuKey();
        create = [gpuSet]() -> QCoro::Task<ModelsPtr> {
            return [](ModelsPtr set) -> QCoro::Task<ModelsPtr> { co_return set; }(gpuSet);
        };
    }
    auto task = models().acquire(key, std::move(create));
    std::shared_ptr<Lease<ModelsPtr>> lease = co_await task;
    co_return lease;
}

QCoro::Task<void> PaddleEyes::_init()
{
    auto self = shared_from_this();
    // Remembered so that a `close` during the load can be noticed after the await.
    const int generation = _generation;
    if (!engagementStarted) {
        engage();
    }
    std::shared_ptr<Lease<ModelsPtr>> lease;
    try {
        auto task = _acquireLease();
        lease = co_await task;
    } catch (...) {
        // Forgets the future so that a later read can try again, and notes the error and its time,
        // from which `_ready` measures the cooldown.
        _readyFuture.reset();
        _initError = errorText(std::current_exception());
        _initErrorAt = _clock->nowMs();
        throw;
    }
    // The reader was closed while the set was loading: the lease goes straight back and the reader
    // stays empty, although the awaited future counts as successful.
    if (generation != _generation) {
        lease->release();
        co_return;
    }
    _lease = lease;
    _detector = lease->value()->detector;
    _recogniser = lease->value()->recogniser;
    _keys = lease->value()->keys;
}

QCoro::Task<void> PaddleEyes::_ready()
{
    auto self = shared_from_this();
    // Within the cooldown the stored error is thrown again without touching the files, so a run of
    // reads does not repeat a failing load.
    if (!_readyFuture && _initError && _clock->nowMs() - _initErrorAt < retryCooldownMs) {
        throw OcrError(*_initError);
    }
    // Callers that arrive during a load share its future, so one load serves them all.
    if (!_readyFuture) {
        _readyFuture = share<Done>([self]() -> QCoro::Task<Done> {
            return [](std::shared_ptr<PaddleEyes> eyes) -> QCoro::Task<Done> {
                auto task = eyes->_init();
                co_await task;
                co_return Done {};
            }(self);
        });
        ++_readyAttempt;
    }
    // A copy, because `_readyFuture` can be reset by `close`, `_gpuLost` or a failed `_init` while
    // this call waits. The attempt number keeps a late waiter from clearing the future of a newer
    // load.
    const Completion<Done> ready = *_readyFuture;
    const quint64 attempt = _readyAttempt;
    try {
        co_await ready;
    } catch (...) {
        // A load that fails before its first suspension has already run its own clean-up by the time
        // its future is stored above; forget the failed future here so the next read after the
        // cooldown loads again instead of awaiting this failure for good.
        if (attempt == _readyAttempt) {
            _readyFuture.reset();
        }
        throw;
    }
    _initError.reset();
}

QCoro::Task<std::span<const float>> PaddleEyes::_runLean(std::shared_ptr<ModelSession> session,
    std::shared_ptr<LaneBuffers> lane, std::size_t count, std::array<std::int64_t, 4> dims, int which)
{
    auto self = shared_from_this();
    // Made on the first run and kept for later ones. The reference below stays valid because
    // `_memoryInfo` owns the object and `self` keeps the reader alive.
    if (!_memoryInfo) {
        _memoryInfo
            = std::make_shared<Ort::MemoryInfo>(Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault));
    }
    const auto &memory = *std::static_pointer_cast<Ort::MemoryInfo>(_memoryInfo);
    const Completion<std::size_t> run = session->runLean(lane, memory, count, dims, which);
    const std::size_t n = co_await run;
    // The span points into the lane's own output buffer and copies nothing, so it has to be used
    // up before the lane runs again or is freed.
    co_return std::span<const float>(lane->outputData(which), n);
}

QCoro::Task<void> PaddleEyes::close()
{
    auto self = shared_from_this();
    // Raised before the first suspension, so an `_init` still in flight sees the change and gives
    // its lease back instead of storing it.
    ++_generation;
    auto lease = std::move(_lease);
    _lease.reset();
    const Completion<Done> drained = queue()->drained();
    auto drainTask = drainedWithin(drained, *_timers, std::chrono::milliseconds(drainCapMs));
    const bool inTime = co_await drainTask;
    DetPrep::endAll();
    // Buffers are freed and the lease released only after the lanes have drained; earlier, a
    // running read could still be using them.
    if (inTime) {
        for (auto &lane : _lanes) {
            lane->free();
        }
        if (lease) {
            lease->release();
        }
    } else {
        // A read is stuck in a native call: its buffers stay allocated for it, the reader starts afresh.
        for (int i = 0; i < 2; ++i) {
            _lanes[static_cast<std::size_t>(i)]->abandon();
            _lanes[static_cast<std::size_t>(i)] = std::make_shared<LaneBuffers>(i);
        }
        // The lanes are shared by the whole process. Replacing them lets new reads start instead
        // of queueing behind the stuck one.
        queueSlot() = std::make_shared<ReadLanes>();
        if (lease) {
            lease->abandon();
        }
    }
    _detector.reset();
    _recogniser.reset();
    _keys.reset();
    _readyFuture.reset();
}

}  // namespace tandrel
