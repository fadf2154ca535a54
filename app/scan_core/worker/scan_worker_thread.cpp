// The "scan-core" thread and the worker's entry.
#include "app/scan_core/worker/scan_worker_thread.h"

#include "app/diag/diag.h"
#include "app/packs/magic/magic_pack.h"
#include "app/platform/core/completion.h"
#include "app/scan_core/magic/art_state.h"
#include "app/scan_core/worker/engine_mirrors.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_core/worker/scan_worker.h"

#include <QObject>
#include <QThread>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// What the worker's entry builds; it lives on the worker thread until the thread ends.
struct WorkerHost {
    std::unique_ptr<QObject> context;
    std::unique_ptr<MagicPack> magicPack;
    std::shared_ptr<ScanCore> core;
    std::unique_ptr<ScanWorker> worker;
    WorkerPort port;

    ~WorkerHost()
    {
        port.close();
        worker.reset();
        core.reset();
        MagicPack::setThreadInstance(nullptr);
        Diag::redirectThread({});
        worker_assets::setScreenPort({});
    }
};

std::unique_ptr<WorkerHost> &threadHost()
{
    thread_local std::unique_ptr<WorkerHost> host;
    return host;
}

Detached runHandle(ScanWorker *worker, EngineCall call)
{
    auto handling = worker->handle(std::move(call));
    co_await std::move(handling);
}

Detached runHandleAll(ScanWorker *worker, EngineCalls calls)
{
    auto handling = worker->handleAll(std::move(calls));
    co_await std::move(handling);
}

Detached runLoadData(ScanWorker *worker)
{
    auto loading = worker->loadData();
    co_await std::move(loading);
}

}  // namespace

struct ScanWorkerThread::Impl {
    QThread thread;
    std::unique_ptr<QObject> starter;
    bool ended = false;
};

std::unique_ptr<ScanWorkerThread> ScanWorkerThread::spawn(
    const QString &name, std::function<void(WorkerBoot)> entry, WorkerBoot boot)
{
    std::unique_ptr<ScanWorkerThread> handle(new ScanWorkerThread());
    handle->_impl = std::make_unique<Impl>();
    Impl &impl = *handle->_impl;
    impl.thread.setObjectName(name);
    impl.starter = std::make_unique<QObject>();
    impl.starter->moveToThread(&impl.thread);
    impl.thread.start();
    QMetaObject::invokeMethod(
        impl.starter.get(), [entry = std::move(entry), boot = std::move(boot)]() mutable { entry(std::move(boot)); },
        Qt::QueuedConnection);
    return handle;
}

ScanWorkerThread::~ScanWorkerThread()
{
    end();
}

void ScanWorkerThread::end()
{
    if (!_impl || _impl->ended)
        return;
    _impl->ended = true;
    QThread &thread = _impl->thread;
    if (thread.isRunning()) {
        thread.requestInterruption();
        // Tears the worker down on its own thread, then stops the loop.
        QMetaObject::invokeMethod(
            _impl->starter.get(),
            [] {
                threadHost().reset();
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        // Posting the call wakes the thread's loop; its dispatcher is not touched from here, since the
        // thread deletes it as soon as that call has ended the loop.
        thread.wait();
    }
    // The thread's loop has ended; its last objects go here.
    threadHost().reset();
    _impl->starter.reset();
}

bool ScanWorkerThread::running() const
{
    return _impl && !_impl->ended && _impl->thread.isRunning();
}

void scanWorkerMain(WorkerBoot boot)
{
    // 1. Threads of this process need no platform token to reach each other's ports.
    const ScreenPort screen = boot.screenPort;

    // 2. Every line this thread logs goes to the screen.
    Diag::redirectThread([screen](const QString &line, int level) { screen.post(EngineLog {line, level}); });

    // 3. Asset requests go to the screen's port.
    worker_assets::setScreenPort(screen);

    auto host = std::make_unique<WorkerHost>();

    // 4. The worker reads the Magic pack through an instance of its own.
    host->magicPack = MagicPack::makeDetached();
    MagicPack::setThreadInstance(host->magicPack.get());

    // 5. The art tables come from the screen as well (other threads keep the bundled files).
    static const ArtState::TableText bundled = ArtState::tableText;
    ArtState::tableText = [](const QString &asset, QString *error) -> std::optional<QString> {
        if (QThread::currentThread()->objectName() != u"scan-core"_s)
            return bundled ? bundled(asset, error) : std::nullopt;
        const QByteArray bytes = worker_assets::bytesNow(asset, error);
        if (bytes.isNull())
            return std::nullopt;
        return QString::fromUtf8(bytes);
    };

    // 6. The port, the stand-in stare, the reader, the core and the worker.
    host->context = std::make_unique<QObject>();
    auto stare = std::make_shared<StareMirror>(boot.stareView);
    ScanCore::Options options;
    options.eyes = boot.eyesFactory ? boot.eyesFactory() : makeWorkerEyes();
    options.stare = stare;
    host->core = std::make_shared<ScanCore>(std::move(options));
    ScanWorker::Data data;
    data.magicPack = host->magicPack.get();
    host->worker = std::make_unique<ScanWorker>(
        host->core, stare, [screen](ScreenInbound message) { screen.post(std::move(message)); }, data);

    // 7. Calls go to the worker, asset replies to their requests.
    ScanWorker *worker = host->worker.get();
    host->port = WorkerPort::open(host->context.get(), [worker](WorkerInbound message) {
        if (auto *call = std::get_if<EngineCall>(&message))
            runHandle(worker, std::move(*call));
        else if (auto *calls = std::get_if<EngineCalls>(&message))
            runHandleAll(worker, std::move(*calls));
        else if (auto *reply = std::get_if<AssetReply>(&message))
            worker_assets::arrived(*reply);
    });
    const WorkerPort port = host->port;
    threadHost() = std::move(host);

    // 8. Ready; the card data loads while calls are served.
    screen.post(EngineReady {port});
    runLoadData(worker);
}

}  // namespace tandrel
