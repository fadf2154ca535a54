// The thread named "scan-core" that hosts the worker-side scan engine.
#pragma once

#include "app/scan_core/worker/scan_worker_messages.h"

#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace tandrel {

// A running worker: its own thread and event loop. Ending it (or destroying the handle) stops the
// loop, drops whatever was still queued and joins the thread.
class ScanWorkerThread final {
public:
    // Starts a thread named `name` and runs `entry` (with `boot`) on its event loop.
    static std::unique_ptr<ScanWorkerThread> spawn(
        const QString &name, std::function<void(WorkerBoot)> entry, WorkerBoot boot);
    ~ScanWorkerThread();
    ScanWorkerThread(const ScanWorkerThread &) = delete;
    ScanWorkerThread &operator=(const ScanWorkerThread &) = delete;

    void end();
    bool running() const;

private:
    ScanWorkerThread() = default;
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// The worker's entry: sets up its log, asset requests and scan core, then sends EngineReady to the
// boot's screen port and loads its card data in the background.
void scanWorkerMain(WorkerBoot boot);

}  // namespace tandrel
