/*
 * Connects the scanner screen to an engine that runs on a worker thread. Screen calls become
 * messages posted to the worker's port, and what the worker sends back lands in onEvent, which
 * completes waiting asks, replaces the mirror and moves the stare. Questions that need an instant
 * answer are read from that mirror or from a shadow engine kept here. Calls belonging to the end
 * of a frame are held and go out together, and later traffic flushes them first, so the worker
 * sees calls in the order they were made. After dispose nothing more is sent and open asks
 * complete empty.
 */
#include "app/scan_core/worker/engine_proxy.h"

#include "app/camera/device/camera_focus.h"
#include "app/diag/diag.h"
#include "app/packs/install/game_packs.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "app/scan_core/frame/frame_geometry.h"
#include "app/scan_core/worker/scan_worker_thread.h"

#include <QTimer>

#include <exception>
#include <type_traits>
#include <utility>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// The slot lives in a function static, so it is built on first use. It owns the proxy from a
// successful start until the screen takes it.
std::unique_ptr<WorkerScanEngine> &keptProxy()
{
    static std::unique_ptr<WorkerScanEngine> kept;
    return kept;
}

// A frame without native addresses crosses as a copy of its own, never sharing the camera's buffers.
ScanFrame copiedFrame(const ScanFrame &frame)
{
    ScanFrame copy {frame.width, frame.height, frame.format, {}};
    copy.planes.reserve(frame.planes.size());
    // QByteArray shares its data when copied, so the pointer-and-size constructor is used to force
    // a deep copy. The address is left empty because it would describe the source buffer, not this
    // copy.
    for (const ScanPlane &p : frame.planes)
        copy.planes.push_back(
            ScanPlane {QByteArray(p.bytes.constData(), p.bytes.size()), p.bytesPerRow, p.bytesPerPixel, std::nullopt});
    return copy;
}

// Fails `c` with `why` unless it completes within `ms`.
void failAfter(QObject *context, int ms, Completion<std::any> c, QString why)
{
    QTimer::singleShot(ms, context, [c, why = std::move(why)]() mutable { c.fail(why); });
}

}  // namespace

namespace engine_proxy {

QCoro::Task<void> startScanWorker(bool on, WorkerScanEngine::Options options)
{
    if (!on)
        co_return;
    // Whatever spawn throws ends here, so a failed start leaves the slot as it was and the caller
    // of this task gets no exception. The slot is filled only after the proxy has answered its
    // ping.
    try {
        auto spawning = WorkerScanEngine::spawn(std::move(options));
        std::unique_ptr<WorkerScanEngine> proxy = co_await std::move(spawning);
        keptProxy() = std::move(proxy);
        Diag::log(u"scan engine: the worker started; the scanner reads in the worker"_s);
    } catch (...) {
        Diag::log(u"scan engine: the worker did not start ("_s + errorText(std::current_exception())
            + u"); the scanner reads in-process"_s);
    }
}

std::unique_ptr<WorkerScanEngine> takeScanWorker(bool on)
{
    // Moving out of the slot leaves it null, so a second take returns nothing. The log line
    // appears only with the switch on, since an empty slot is normal otherwise.
    std::unique_ptr<WorkerScanEngine> proxy = std::move(keptProxy());
    if (!proxy && on)
        Diag::log(u"scan engine: no worker to take; in-process"_s);
    return proxy;
}

}  // namespace engine_proxy

QCoro::Task<void> startScanWorker()
{
    return engine_proxy::startScanWorker(kScanWorker, {});
}

std::unique_ptr<WorkerScanEngine> takeScanWorker()
{
    return engine_proxy::takeScanWorker(kScanWorker);
}

QCoro::Task<OcrOutcome<RecognizedText>> NoEyes::processImage(InputImage)
{
    // A failure outcome rather than an exception, so a read that reaches the shadow core by
    // mistake is reported like any other failed read.
    co_return OcrOutcome<RecognizedText>::failure(QString::fromUtf16(kRefusal));
}

QCoro::Task<void> NoEyes::close()
{
    co_return;
}

// --- the front door ---

void WorkerFrontDoor::frameIn(const ScanFrame &frame, qint64 atMs, bool replayed)
{
    // Must run before stareFrame for the same frame: the stare works from what is kept here and
    // not from its own argument. The rotation is the one last given to syncFacts, 0 until then.
    _delivered.keep(frame, atMs, _engine._rotation, replayed);
}

void WorkerFrontDoor::stareFrame(const ScanFrame &)
{
    FrameDoor &door = *_engine._door;
    // Without luma there is nothing to sample, and after dispose or with the stare off the grid
    // would be wasted work.
    if (!_delivered.luma || _engine._disposed || door.stareOff())
        return;
    const DeliveredFrame &d = _delivered;
    // The aim's fixed card rectangle, as the in-process pipeline stares at it.
    door.feedStare(
        [&d](std::span<float> grid) {
            frame_geometry::stareGrid(
                *d.luma, d.width, d.height, d.lumaStride, d.rotation, 3.0 / 55.0, 0.15, 49.0 / 55.0, 0.70, grid);
        },
        [this](const StareVerdict &verdict) { partialStare(verdict); });
    // If the verdict callback already pushed the view, it equals the one last sent and this sends
    // nothing. It covers a stare that moved without a new partial verdict.
    _engine.pushStareIfMoved();
}

void WorkerFrontDoor::partialStare(const StareVerdict &verdict)
{
    // The change count filters repeated verdicts. With the last count at 3, another verdict at 3
    // returns here, while one at 4 is stored and reported.
    const int changes = _engine._door->stare().changes();
    if (changes == _lastChanges)
        return;
    _lastChanges = changes;
    // The view goes first so that the worker handles the verdict with the stare state it was made
    // from.
    _engine.pushStare();
    _engine.call(u"partialStare"_s, {verdict});
}

// The door decides here, without waiting for the worker, using the hold time from the last mirror
// and a minimum gap of 300 ms. Only an admitted frame is reported with its delta, but the stare
// view is checked either way because the door may have moved it.
DoorPass WorkerFrontDoor::admit()
{
    const DoorPass pass = _engine._door->admit(_engine.mirror().holdUntil, WorkerScanEngine::kMinGapMs);
    if (pass.admitted)
        _engine.call(u"sawFrame"_s, {pass.deltaMs});
    _engine.pushStareIfMoved();
    return pass;
}

qint64 WorkerFrontDoor::lastFrameMs() const
{
    return _engine._door->lastFrameMs();
}

// --- the proxy ---

WorkerScanEngine::WorkerScanEngine(Options options)
    : _options(std::move(options))
    , _context(std::make_unique<QObject>())
{
    // Missing callbacks are filled in once here, so later code calls them without testing for
    // null. The entry is defaulted in spawn instead, and an empty eyesFactory is passed on to the
    // worker as it is.
    if (!_options.log)
        _options.log = [](const QString &line) { Diag::log(line); };
    if (!_options.assets)
        _options.assets = [](const QString &path, QString *error) { return PaddleEyes::fromBundle(path, error); };
    if (!_options.installedStamps)
        _options.installedStamps = [] { return GamePacks::instance().installedStamps(); };

    // The shadow core needs a reader to be constructed but is used only for index, set, stamp and
    // finish lookups, so it gets one that refuses.
    ScanCore::Options core;
    core.eyes = std::make_shared<NoEyes>();
    _shadow = std::make_unique<LocalScanEngine>(std::make_shared<ScanCore>(std::move(core)));

    _stare = std::make_shared<Stare>(0, [](qint64 wakeMs) { return CameraFocus::instance().settledSince(wakeMs); });
    auto gate = std::make_unique<MirrorGate>(
        [this] {
            // The gate asks for the mirror on each use, since the mirror may be absent and is
            // replaced by later states. The serial rises only with a mirror sent by the worker,
            // not with one made by ownMirror.
            return MirrorGate::Current {_mirror ? &*_mirror : nullptr, _mirrorSerial};
        },
        [this] { call(u"evidenceRelease"_s); });
    _door = std::make_unique<FrameDoor>(
        _doorEvidence, _stare, [this](const QString &line) { log(line); }, std::move(gate));
    _frontDoor = std::make_unique<WorkerFrontDoor>(*this);

    // The callbacks set up here hold this, which is why the proxy is neither copied nor moved and
    // is passed around in a unique_ptr. The ready message and asset requests are handled on the
    // spot; all other kinds go to onEvent.
    _port = ScreenPort::open(_context.get(), [this](ScreenInbound message) {
        std::visit(
            [this](auto &&m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, EngineReady>) {
                    _workerPort = m.port;
                    _ready.resolve(m.port);
                } else if constexpr (std::is_same_v<M, AssetRequest>) {
                    _serveAsset(m);
                } else {
                    onEvent(EngineEvent(std::forward<decltype(m)>(m)));
                }
            },
            std::move(message));
    });
}

WorkerScanEngine::~WorkerScanEngine()
{
    // The port closes first so that no further message is taken in while the members go away. The
    // worker is then told to end before its thread object is destroyed.
    _port.close();
    _workerPort = {};
    if (_worker)
        _worker->end();
    _worker.reset();
}

// Builds the proxy first, because the worker's boot data needs its port and stare, then waits for
// the ready message and for the answer to a ping. Each wait has the full limit, so with the
// default 10000 ms a start can take up to 20000 ms before it fails. A throw destroys the local
// proxy, whose destructor ends the worker.
QCoro::Task<std::unique_ptr<WorkerScanEngine>> WorkerScanEngine::spawn(Options options)
{
    // The entry and the limit are read before the options are moved into the proxy, after which
    // they could no longer be relied on here.
    std::function<void(WorkerBoot)> entry
        = options.entry ? options.entry : std::function<void(WorkerBoot)>(scanWorkerMain);
    const int limitMs = options.startLimitMs;
    auto proxy = std::make_unique<WorkerScanEngine>(std::move(options));

    WorkerBoot boot;
    boot.screenPort = proxy->_port;
    boot.flag = false;
    boot.eyesFactory = proxy->_options.eyesFactory;
    boot.stareView = StareView::of(proxy->_door->stare());
    proxy->_worker = ScanWorkerThread::spawn(u"scan-core"_s, std::move(entry), std::move(boot));

    // The copy shares its state with the member, so the port callback resolving _ready also wakes
    // this wait.
    Completion<WorkerPort> ready = proxy->_ready;
    // The timer hangs on the proxy's context object, so it is dropped when the proxy is destroyed
    // first.
    QTimer::singleShot(limitMs, proxy->_context.get(), [ready, limitMs]() mutable {
        ready.fail(u"no ready message within "_s + QString::number(limitMs) + u" ms"_s);
    });
    co_await ready.settled();
    if (!ready.ok())
        throw TaskError(ready.errorText());
    proxy->_workerPort = ready.value();

    Completion<std::any> ping = proxy->_ask(u"ping"_s);
    failAfter(
        proxy->_context.get(), limitMs, ping, u"no answer to ping within "_s + QString::number(limitMs) + u" ms"_s);
    co_await ping.settled();
    if (!ping.ok())
        throw TaskError(ping.errorText());
    co_return std::move(proxy);
}

void WorkerScanEngine::log(const QString &line) const
{
    _options.log(line);
}

const EngineMirror &WorkerScanEngine::mirror() const
{
    // Returned by reference, so the empty mirror has to outlive the call. It gives every getter
    // default values until the worker's first state arrives.
    static const EngineMirror none;
    return _mirror ? *_mirror : none;
}

// Creates an empty mirror when none has come yet, so foil memory and title wait can be used from
// the start. A mirror arriving later replaces the whole object, including what was changed in it
// here.
EngineMirror &WorkerScanEngine::ownMirror()
{
    if (!_mirror)
        _mirror.emplace();
    return *_mirror;
}

void WorkerScanEngine::send(WorkerInbound message)
{
    // Without a valid port the message is dropped silently; callers that must know, such as _ask,
    // test the port themselves.
    if (_workerPort.valid())
        _workerPort.post(std::move(message));
}

void WorkerScanEngine::flushHeld()
{
    if (_held.empty())
        return;
    std::vector<EngineCall> batch;
    batch.swap(_held);
    send(EngineCalls {std::move(batch)});
}

// Id 0 means that no reply is expected; asks count from 1. Held calls are flushed first, so a call
// made in the middle of a frame end splits the batch but keeps the order.
void WorkerScanEngine::call(const QString &method, std::vector<std::any> args, QHash<QString, std::any> named)
{
    if (_disposed || !_workerPort.valid())
        return;
    flushHeld();
    send(EngineCall {0, method, std::move(args), std::move(named)});
}

Completion<std::any> WorkerScanEngine::_ask(const QString &method, std::vector<std::any> args)
{
    Completion<std::any> result;
    // After dispose an ask completes with an empty value instead of failing, so callers must treat
    // a missing value as a normal outcome. A missing port is an error.
    if (_disposed) {
        result.resolve(std::any());
        return result;
    }
    if (!_workerPort.valid()) {
        result.fail(u"no port to the worker for \""_s + method + u'"');
        return result;
    }
    const int id = _nextId++;
    // Registered before sending, so the reply always finds its entry.
    _pending.insert(id, result);
    flushHeld();
    send(EngineCall {id, method, std::move(args), {}});
    return result;
}

void WorkerScanEngine::_holdForFrameEnd(
    const QString &method, std::vector<std::any> args, QHash<QString, std::any> named)
{
    if (_disposed)
        return;
    _held.push_back(EngineCall {0, method, std::move(args), std::move(named)});
}

void WorkerScanEngine::_sendFrameEnd()
{
    if (_held.empty())
        return;
    std::vector<EngineCall> batch;
    // The held list is emptied even when disposed, in which case the batch is simply discarded.
    batch.swap(_held);
    if (!_disposed)
        send(EngineCalls {std::move(batch)});
}

void WorkerScanEngine::onEvent(EngineEvent event)
{
    std::visit(
        [this](auto &&e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, EngineLog>) {
                if (e.level == 2)
                    Diag::ring(e.line);
                else if (e.level == 1)
                    Diag::logcat(e.line);
                else
                    Diag::log(e.line);
            } else if constexpr (std::is_same_v<E, EngineReply>) {
                const auto it = _pending.find(e.id);
                // A reply without an entry is ignored, for instance one that arrives after dispose
                // has emptied the table.
                if (it == _pending.end())
                    return;
                // The entry is copied out and erased before completion, because code resumed by
                // the completion may ask again and change the table.
                Completion<std::any> waiting = *it;
                _pending.erase(it);
                if (e.error)
                    waiting.fail(*e.error);
                else
                    waiting.resolve(std::move(e.value));
            } else if constexpr (std::is_same_v<E, EngineState>) {
                // Each part of a state is optional and leaves the older value standing when
                // absent. The mirror is replaced whole, while the delta is applied on top of the
                // shadow's finish cache.
                if (e.mirror) {
                    _mirror = *e.mirror;
                    ++_mirrorSerial;
                }
                if (e.delta)
                    _shadow->finishFamily().applyDelta(*e.delta);
                if (e.lastFrame)
                    _lastFrame = std::move(*e.lastFrame);
                // The worker's stare operations are replayed on the real stare here. When any of
                // them took effect the view is sent back, so that the worker's copy matches the
                // result.
                if (engine_mirrors::replay(_door->stare(), e.ops) > 0)
                    pushStare();
            } else if constexpr (std::is_same_v<E, EngineUpdate>) {
                _updates.emitUpdate(e.update);
            } else if constexpr (std::is_same_v<E, EngineReady>) {
                _workerPort = e.port;
                _ready.resolve(e.port);
            }
        },
        std::move(event));
}

void WorkerScanEngine::_serveAsset(const AssetRequest &request)
{
    if (!_workerPort.valid() || !_workerPort.isOpen())
        return;
    QString error;
    QByteArray bytes = _options.assets(request.key, &error);
    // Null means that loading failed. An asset that exists but has zero bytes is empty without
    // being null and is served as data.
    if (bytes.isNull()) {
        send(AssetReply {request.id, std::nullopt, error.isEmpty() ? u"no data"_s : error});
        return;
    }
    send(AssetReply {request.id, std::move(bytes), std::nullopt});
}

void WorkerScanEngine::pushStare()
{
    const StareView view = StareView::of(_door->stare());
    _sentView = view;
    call(u"stareView"_s, {view});
}

void WorkerScanEngine::pushStareIfMoved()
{
    // Before the first push there is no sent view to compare with, so that call always sends, even
    // though the boot data already carried a view.
    if (_sentView && _sentView->sameAs(_door->stare()))
        return;
    pushStare();
}

QCoro::Task<FrameReadAnswer> WorkerScanEngine::readFrame(ScanFrame frame, qint64 atMs, QString evidenceSig)
{
    if (_disposed)
        co_return FrameReadAnswer {};
    // The door's flags are taken at the moment of asking and travel with the frame, so the worker
    // does not judge it by a later door state.
    const DoorFlags flags {_door->stareOff(), _door->lastFrameMs()};
    std::any framed;
    // A frame that can be referred to by native address crosses as a reference, without copying
    // its pixels; any other is copied in full.
    if (std::optional<ScanFrameRef> ref = ScanFrameRef::of(frame))
        framed = *ref;
    else
        framed = copiedFrame(frame);
    Completion<std::any> reply = _ask(u"readFrame"_s, {std::move(framed), atMs, std::move(evidenceSig), flags});
    co_await reply.settled();
    if (!reply.ok())
        co_return FrameReadAnswer {std::nullopt, reply.errorText()};
    const std::any &value = reply.value();
    // An empty value is what dispose gives to open asks, so it becomes an empty answer without an
    // error.
    if (!value.has_value())
        co_return FrameReadAnswer {};
    if (const auto *answer = std::any_cast<FrameReadAnswer>(&value))
        co_return FrameReadAnswer(*answer);
    co_return FrameReadAnswer {std::nullopt, u"the worker's read answer has the wrong type"_s};
}

void WorkerScanEngine::completeFrame(
    const std::optional<CardResult> &winner, const std::optional<QString> &raw, const CompleteFrameArgs &args)
{
    // Held, not sent: it leaves with frameCoaches and endFrame as one batch once endFrame is
    // called. Skipping endFrame would leave it waiting until the next call or ask flushes it.
    _holdForFrameEnd(u"completeFrame"_s, {winner, raw},
        {{u"committed"_s, args.committed}, {u"dup"_s, args.dup}, {u"repeat"_s, args.repeat},
            {u"profileWin"_s, args.profileWin}, {u"evSig0"_s, args.evSig0}, {u"mounted"_s, args.mounted}});
}

void WorkerScanEngine::frameCoaches(
    const std::optional<CardResult> &winner, const std::optional<QString> &raw, bool readWorks)
{
    _holdForFrameEnd(u"frameCoaches"_s, {winner, raw, readWorks});
}

void WorkerScanEngine::endFrame(bool mounted)
{
    _holdForFrameEnd(u"endFrame"_s, {}, {{u"mounted"_s, mounted}});
    _sendFrameEnd();
}

// Joins two sources: the last frame the worker reported, and the delivered frame, commits and
// stare line known only on this side. With the stare off the line is left out.
FrameSnapshot WorkerScanEngine::frameSnapshot()
{
    const FrameSnapshot base = _lastFrame.value_or(FrameSnapshot {});
    const Stare &stare = _door->stare();
    return base.withUiSide(_frontDoor->delivered(), _door->lastFrameMs(), stare.commits(),
        _door->stareOff() ? std::nullopt : std::optional<QString>(stare.stateLine()));
}

std::optional<ReadSnapshot> WorkerScanEngine::keptRead(const QString &meta)
{
    // Filled only by fetchFlagPixels, so that has to finish first. A snapshot whose meta differs
    // belongs to another read and is not returned.
    if (_keptSnapshot && _keptSnapshot->meta == meta)
        return _keptSnapshot;
    return std::nullopt;
}

QCoro::Task<void> WorkerScanEngine::fetchFlagPixels()
{
    if (_disposed)
        co_return;
    Completion<std::any> reply = _ask(u"flagPixels"_s);
    failAfter(_context.get(), kFlagPixelsMs, reply, u"no answer within 1500 ms"_s);
    co_await reply.settled();
    if (!reply.ok()) {
        log(u"flag: pixels not fetched from the worker ("_s + reply.errorText() + u"); text only"_s);
        co_return;
    }
    const std::any &value = reply.value();
    if (!value.has_value())
        co_return;
    const auto *pixels = std::any_cast<FlagPixels>(&value);
    if (!pixels) {
        log(u"flag: pixels not fetched from the worker (the reply has the wrong type); text only"_s);
        co_return;
    }
    // Both are replaced together, so the frame and the read come from the same reply. On a failure
    // or timeout the earlier ones remain.
    _lastFrame = pixels->frame;
    _keptSnapshot = pixels->read;
}

void WorkerScanEngine::syncFacts(const SyncFactsArgs &facts)
{
    _rotation = facts.rotation;
    const Facts now {facts.rotation, facts.native, facts.aspect, facts.zoom, facts.cameraUp, facts.lensKnown, facts.top,
        facts.sheetBlocked};
    // Unchanged facts are not sent again. The first call always passes, because an empty
    // _lastFacts equals no value.
    if (_lastFacts == now && _answered == facts.answered && _cooldowns == facts.cooldowns)
        return;
    _lastFacts = now;
    _answered = facts.answered;
    _cooldowns = facts.cooldowns;
    call(u"syncFacts"_s, {},
        {{u"rotation"_s, facts.rotation}, {u"native"_s, facts.native}, {u"aspect"_s, facts.aspect},
            {u"zoom"_s, facts.zoom}, {u"cameraUp"_s, facts.cameraUp}, {u"lensKnown"_s, facts.lensKnown},
            {u"top"_s, facts.top}, {u"answered"_s, facts.answered}, {u"sheetBlocked"_s, facts.sheetBlocked},
            {u"cooldowns"_s, facts.cooldowns}, {u"gapMs"_s, facts.gapMs}});
}

void WorkerScanEngine::setPickCanOpen(std::function<bool(const QString &)> pickCanOpen)
{
    // Function hooks stay on the screen side and are given only to the shadow; the worker is not
    // told.
    _shadow->setPickCanOpen(std::move(pickCanOpen));
}

void WorkerScanEngine::setScreenHooks(MagicIndex::LangRowsHook languageRows, MagicIndex::LangCodesHook languageCodes,
    std::function<bool(const QString &)> pickCanOpen, MagicIndex::PriceHook price)
{
    _shadow->setScreenHooks(
        std::move(languageRows), std::move(languageCodes), std::move(pickCanOpen), std::move(price));
}

void WorkerScanEngine::landed(const LandedArgs &args)
{
    // The landing is decided here, on the stare that sees the frames.
    const std::optional<int> landing = _door->stare().decideLanding(args.answered);
    call(u"landed"_s, {},
        {{u"resetForCommit"_s, args.resetForCommit}, {u"clearBorderShade"_s, args.clearBorderShade},
            {u"awakeAt"_s, landing}});
}

void WorkerScanEngine::rearmForScan()
{
    _door->rearmForScan();
    pushStare();
}

void WorkerScanEngine::resetTitleWait()
{
    ownMirror().titleWait.reset();
    call(u"resetTitleWait"_s);
}

bool WorkerScanEngine::titleWaitHolds(bool severalNames, qint64 nowMs, bool titleHeld)
{
    // The answer comes at once from the screen's copy of the title wait, and the worker is told
    // the time of the question separately.
    const bool holds = ownMirror().titleWait.holds(severalNames, nowMs, titleHeld);
    call(u"titleWaitAsk"_s, {nowMs});
    return holds;
}

std::optional<std::vector<CardResult>> WorkerScanEngine::pickRows(const QString &id)
{
    const PickMirror *p = mirror().pick(id);
    return p ? std::optional(p->rows) : std::nullopt;
}

void WorkerScanEngine::setPickRows(const QString &id, std::vector<CardResult> rows)
{
    // Only the worker is told. The mirror is untouched, so pickRows keeps returning the earlier
    // rows until the next mirror arrives.
    call(u"setPickRows"_s, {id, std::move(rows)});
}

std::optional<QString> WorkerScanEngine::pickHint(const QString &id)
{
    const PickMirror *p = mirror().pick(id);
    return p ? p->hint : std::nullopt;
}

void WorkerScanEngine::setPickHint(const QString &id, std::optional<QString> hint)
{
    call(u"setPickHint"_s, {id, std::move(hint)});
}

QSet<QString> WorkerScanEngine::pickAsReadOf(const QString &id)
{
    const PickMirror *p = mirror().pick(id);
    return p ? p->asRead : QSet<QString>();
}

bool WorkerScanEngine::pickNamePinsOf(const QString &id)
{
    const PickMirror *p = mirror().pick(id);
    return p && p->namePins;
}

std::optional<int> WorkerScanEngine::pickPrintedTotalOf(const QString &id)
{
    const PickMirror *p = mirror().pick(id);
    return p ? p->printedTotal : std::nullopt;
}

std::optional<QString> WorkerScanEngine::pickBorderShadeOf(const QString &id)
{
    const PickMirror *p = mirror().pick(id);
    return p ? p->borderShade : std::nullopt;
}

bool WorkerScanEngine::pickNameNarrowedOf(const QString &id)
{
    const PickMirror *p = mirror().pick(id);
    return p && p->nameNarrowed;
}

void WorkerScanEngine::clearBallots(bool pending)
{
    call(u"clearBallots"_s, {}, {{u"pending"_s, pending}});
}

void WorkerScanEngine::setCoach(const QString &text, CoachKind kind, bool popup)
{
    call(u"setCoach"_s, {text, kind, popup});
}

std::function<void()> WorkerScanEngine::actionCoachClearedFn()
{
    // The returned function may outlive the proxy. The weak pointer expires with it, and a late
    // invocation then does nothing.
    std::weak_ptr<const int> life = _life;
    return [this, life] {
        if (!life.expired())
            actionCoachCleared();
    };
}

void WorkerScanEngine::commitUsing(
    const QStringList &clues, const std::optional<QString> &anchorValue, const std::optional<QString> &cardId)
{
    call(u"commitUsing"_s, {clues}, {{u"anchorValue"_s, anchorValue}, {u"cardId"_s, cardId}});
}

qint64 WorkerScanEngine::noteSameCard()
{
    call(u"noteSameCard"_s);
    return 0;
}

void WorkerScanEngine::adoptRows(
    std::shared_ptr<JsonMap> rows, const magic_name_indexes::MagicIndexTables *tables, int version)
{
    _shadow->adoptRows(std::move(rows), tables, version);
    // The worker reads the Magic rows itself.
    call(u"magicLanded"_s);
}

void WorkerScanEngine::adoptSets(ordered_json sets)
{
    // The shadow is served first, because the next line moves the sets away and leaves nothing to
    // copy.
    _shadow->adoptSets(sets);
    call(u"adoptSets"_s, {std::move(sets)});
}

void WorkerScanEngine::buildTitleIndex(const JsonMap &rows)
{
    _shadow->buildTitleIndex(rows);
    call(u"buildTitleIndex"_s);
}

void WorkerScanEngine::adoptDelta(const std::vector<JsonMap::Entry> &rows, const std::optional<QSet<QString>> &baseKeys)
{
    _shadow->adoptDelta(rows, baseKeys);
    call(u"adoptDelta"_s, {rows});
}

void WorkerScanEngine::packsChanged()
{
    if (_disposed)
        return;
    // The lambda captures nothing and takes everything as parameters, since those are kept in the
    // coroutine's frame while captures would die with the temporary lambda. The stamps function is
    // kept alive the same way during the wait.
    [](WorkerScanEngine *self, std::weak_ptr<const int> life, InstalledStamps stamps) -> Detached {
        QMap<QString, QString> installed;
        try {
            auto asking = stamps();
            installed = co_await std::move(asking);
        } catch (...) {
            if (!life.expired())
                self->log(u"scan engine: install stamps not read ("_s + errorText(std::current_exception()) + u')');
            co_return;
        }
        // The proxy may have been destroyed during the wait, so self must not be touched before
        // this test.
        if (life.expired())
            co_return;
        QHash<QString, QString> byGame;
        for (auto it = installed.cbegin(); it != installed.cend(); ++it)
            byGame.insert(it.key(), it.value());
        self->call(u"packsChanged"_s, {byGame});
    }(this, _life, _options.installedStamps);
}

std::function<void()> WorkerScanEngine::langPacksChanged()
{
    std::weak_ptr<const int> life = _life;
    return [this, life] {
        if (!life.expired())
            call(u"langPacksChanged"_s);
    };
}

void WorkerScanEngine::setStampData(std::optional<StampData> data)
{
    _shadow->setStampData(std::move(data));
    // The worker loads the templates itself.
    call(u"loadStamp"_s);
}

void WorkerScanEngine::putFinishFamily(const std::vector<CardResult> &rows)
{
    _shadow->putFinishFamily(rows);
    call(u"putFinishFamily"_s, {rows});
}

std::optional<QString> WorkerScanEngine::finishFor(
    const CardResult &card, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear)
{
    // Answered from the screen's copy of the foil memory, without a message, because the caller
    // needs the result at once.
    return ownMirror().foilMemory.finishFor(card, nowMs, ocrText, releaseYear);
}

std::optional<int> WorkerScanEngine::familyRowFor(
    const QList<CardResult> &rows, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear)
{
    return ownMirror().foilMemory.familyRowFor(rows, nowMs, ocrText, releaseYear);
}

std::optional<bool> WorkerScanEngine::printedFoil(
    const CardResult &card, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear)
{
    return ownMirror().foilMemory.printedFoil(card, nowMs, ocrText, releaseYear);
}

QCoro::Task<void> WorkerScanEngine::closeEyes()
{
    if (_disposed)
        co_return;
    Completion<std::any> reply = _ask(u"closeEyes"_s);
    // The wait is for completion only; a failed reply is ignored and does not throw.
    co_await reply.settled();
}

void WorkerScanEngine::dispose()
{
    if (_disposed)
        return;
    // Sent before the flag is set, since call drops everything once the proxy is disposed.
    call(u"dispose"_s);
    _disposed = true;
    _held.clear();
    QHash<int, Completion<std::any>> waiting;
    // The table is swapped out first, so that code resumed by a completion cannot disturb the
    // loop. Waiting coroutines finish with an empty value instead of hanging.
    waiting.swap(_pending);
    for (Completion<std::any> &c : waiting)
        c.resolve(std::any());
    _updates.close();
    // The worker gets 200 ms to act on the dispose message before it is ended. If the proxy is
    // destroyed sooner, the timer goes with its context and the destructor does the ending.
    QTimer::singleShot(kEndDelayMs, _context.get(), [this] {
        if (_worker)
            _worker->end();
        _port.close();
    });
}

}  // namespace tandrel
