// The capture worker's thread, event loop and hold on the camera.
#include "app/camera/capture/camera_worker.h"

#include "app/camera/capture/capture_loop.h"
#include "app/diag/diag.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using std::chrono::microseconds;

namespace tandrel {

// Runs a capture on the calling thread as a chain of single-shot timers, and lets other threads
// start, stop and wait for such workers. The launcher takes a latch token, starts a thread on the
// worker body and returns a handle that shares one atomic flag with it. The body reads that flag
// before start, before a pass and before a command. Once the capture has finished, the token is
// dropped, and the latch reports when no holder is left.
void cameraWorkerMain(SendPort toSource, const nlohmann::ordered_json &configMap, const CameraWorkerEnv &env,
    std::shared_ptr<std::atomic<bool>> abandoned, std::function<void()> released)
{
    QString error;
    const std::optional<CameraWorkerConfig> config = CameraWorkerConfig::fromMap(configMap, &error);
    if (!config) {
        toSource.send(QVariantList {error, currentStackTrace().join(u"\n"_s)});
        if (released) {
            released();
        }
        return;
    }
    // Held until the function returns, because the capture loop is given a clock that belongs to
    // it.
    const std::shared_ptr<WorkerTiming> timing = env.timing ? env.timing : std::make_shared<RealWorkerTiming>();
    const auto gaveUp = [&abandoned] { return abandoned && abandoned->load(); };

    QEventLoop events;
    QObject context;
    ReceivePort commands;
    CaptureLoop capture(
        *config, env.opener, timing->clock(), [toSource](QVariantList message) { toSource.send(std::move(message)); });
    commands.listen(&context, [&](const QVariant &message) {
        if (!gaveUp()) {
            capture.handleCommand(message);
        }
    });
    toSource.send(QVariantList {u"port"_s, QVariant::fromValue(commands.sendPort())});

    // Declared before it is filled because schedule and step refer to each other.
    std::function<void()> step;
    // The command port closes first: once "stopped" is out, every later command is refused.
    const auto finishUp = [&] {
        commands.close();
        capture.finish();
        if (released) {
            released();
        }
        events.quit();
    };
    // Commands queued before the timer fires are handled first: they run only between passes.
    const auto schedule = [&](microseconds wait) {
        QTimer::singleShot(timing->timerDelay(wait), Qt::PreciseTimer, &context, [&step] { step(); });
    };
    step = [&] {
        if (gaveUp()) {
            capture.abandon();
        }
        if (!capture.running()) {
            finishUp();
            return;
        }
        // The pass returns the wait until the next one. Going through a timer instead of a loop
        // returns control to the event loop, where commands are delivered.
        schedule(capture.pass());
    };
    // Starting from inside the event loop matters: a quit() issued before exec() has no effect, so
    // a failed start would otherwise leave the loop running forever.
    QTimer::singleShot(0, &context, [&] {
        if (gaveUp() || !capture.start()) {
            finishUp();
            return;
        }
        schedule(microseconds(0));
    });
    events.exec();
}

CameraReleaseLatch::CameraReleaseLatch()
{
    // The first call may come from another thread. An object can be moved only by the thread it
    // lives in, which here is still the one constructing it.
    if (QCoreApplication *app = QCoreApplication::instance(); app && thread() != app->thread()) {
        moveToThread(app->thread());
    }
}

CameraReleaseLatch &CameraReleaseLatch::instance()
{
    static CameraReleaseLatch *latch = new CameraReleaseLatch();  // lives as long as the process
    return *latch;
}

std::shared_ptr<void> CameraReleaseLatch::hold()
{
    _holders.fetch_add(1);
    // A shared_ptr built with a deleter runs it even for a null pointer, so the token needs no
    // object. Test it by its copies, not as a bool: it converts to false.
    return std::shared_ptr<void>(nullptr, [this](void *) {
        // fetch_sub returns the count before the drop, so 1 means this was the last holder.
        if (_holders.fetch_sub(1) == 1) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Checked again because a new worker may have taken a hold while the call was
                    // queued: 1 to 0, then back to 1, emits nothing for now.
                    if (!held()) {
                        emit released();
                    }
                },
                Qt::QueuedConnection);
        }
    });
}

namespace {

class ThreadWorkerHandle final : public WorkerHandle {
public:
    explicit ThreadWorkerHandle(std::shared_ptr<std::atomic<bool>> abandoned)
        : _abandoned(std::move(abandoned))
    {
    }
    // Sets the flag and returns without waiting for the thread. Dropping the handle does not stop
    // the worker.
    void kill() override { _abandoned->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> _abandoned;
};

}  // namespace

WorkerLauncher threadWorkerLauncher(CameraWorkerEnv env)
{
    return [env](SendPort toSource, nlohmann::ordered_json configMap, QString *error) -> std::unique_ptr<WorkerHandle> {
        auto abandoned = std::make_shared<std::atomic<bool>>(false);
        // Taken on the caller's thread before the new one runs, so held() is already true when the
        // launcher returns.
        std::shared_ptr<void> token = CameraReleaseLatch::instance().hold();
        QThread *thread
            = QThread::create([env, toSource, configMap = std::move(configMap), abandoned, token]() mutable {
                  cameraWorkerMain(toSource, configMap, env, abandoned, [&token] { token.reset(); });
                  token.reset();
              });
        if (!thread) {
            if (error) {
                *error = u"the camera worker thread could not be made"_s;
            }
            return nullptr;
        }
        token.reset();  // the thread's copy holds the latch from here on
        // Named before start(), since Qt passes the object name to the native thread as it starts.
        thread->setObjectName(u"tandrel-camera"_s);
        // Connected before start(), so that a worker which ends at once is still deleted.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
        return std::make_unique<ThreadWorkerHandle>(abandoned);
    };
}

}  // namespace tandrel
