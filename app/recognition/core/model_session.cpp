// Session lane workers: a blocking queue per lane served by its own thread.
#include "app/recognition/core/model_session.h"

#include "app/recognition/core/model_clock.h"
#include "app/recognition/paddle/read_lanes.h"

#include <QElapsedTimer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace tandrel {

// Runs the jobs of one lane one at a time, in the order posted. Its thread is detached and owns a
// reference to the worker, so a stuck model run neither blocks end() nor loses the mutex and queue
// it returns to.
class ModelSession::LaneWorker : public std::enable_shared_from_this<LaneWorker> {
public:
    // A job runs on the worker; `cancel` is called on the owner thread when the worker ends first.
    struct Job {
        std::function<void()> run;
        std::function<void()> cancel;
    };

    explicit LaneWorker(int lane)
        : _lane(lane)
    {
    }

    void start()
    {
        auto self = shared_from_this();
        std::thread([self] { self->loop(); }).detach();
    }

    void post(Job job)
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
        _wake.notify_one();
    }

    // Ends the worker without waiting for it. A job already running finishes and reports as usual;
    // those still queued are cancelled instead.
    void stop()
    {
        std::deque<Job> left;
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
            left.swap(_jobs);
            _wake.notify_one();
        }
        // Done after the lock is released, so code set off by a cancel can use this worker's mutex
        // again.
        for (auto &job : left) {
            job.cancel();
        }
    }

private:
    void loop()
    {
        const QByteArray name = "ort-lane" + QByteArray::number(_lane);
        // Linux allows 15 characters for a thread name; "ort-lane0" has 9.
        pthread_setname_np(pthread_self(), name.constData());
        for (;;) {
            Job job;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
                // Checked before the queue, so stopping wins over waiting jobs.
                if (_stopping) {
                    return;
                }
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            // Runs outside the lock; otherwise post() and stop() would block the owner thread for
            // a whole model run.
            job.run();
        }
    }

    int _lane;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    bool _stopping = false;
};

ModelSession::ModelSession(Ort::Session session)
    : _session(std::make_shared<Ort::Session>(std::move(session)))
{
    Ort::AllocatorWithDefaultOptions alloc;
    // The runtime's name buffer is freed at the end of the statement, so the text is copied into a
    // member. Only the first input and first output are used.
    _inputName = _session->GetInputNameAllocated(0, alloc).get();
    _outputName = _session->GetOutputNameAllocated(0, alloc).get();
}

ModelSession::~ModelSession()
{
    end();
}

Ort::Env &ModelSession::env()
{
    // Never destroyed: sessions released late (after a stuck run) still need it.
    static Ort::Env *instance = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "tandrel");
    return *instance;
}

QString ModelSession::runtimeVersion()
{
    return QString::fromStdString(Ort::GetVersionString());
}

// Starts a lane's worker at first use. The mask leaves two slots: lanes 0 and 2 share one, 1 and 3
// the other.
ModelSession::LaneWorker &ModelSession::_worker(int lane)
{
    auto &slot = _workers[static_cast<std::size_t>(lane & 1)];
    if (!slot) {
        slot = std::make_shared<LaneWorker>(lane & 1);
        slot->start();
    }
    return *slot;
}

void ModelSession::end()
{
    for (auto &w : _workers) {
        if (w) {
            // The slot is emptied after the stop, so a later run gets a new worker. Running jobs
            // hold their own reference to the session.
            w->stop();
            w.reset();
        }
    }
}

// Runs the model on the lane's worker and resolves on the calling thread with the number of floats
// copied; the output itself stays in the lane's buffers. The caller must keep `memory` alive until
// then, because the job holds only a pointer to it.
Completion<std::size_t> ModelSession::runLean(std::shared_ptr<LaneBuffers> lane, const Ort::MemoryInfo &memory,
    std::size_t count, std::array<std::int64_t, 4> dims, int which)
{
    Completion<std::size_t> done;
    const OwnerThread owner = OwnerThread::current();
    if (lane->inputCapacity() < count) {
        done.fail(QStringLiteral("model input of %1 floats over a buffer of %2").arg(count).arg(lane->inputCapacity()));
        return done;
    }
    // Owner-thread preparation: the tensor's memory, shape and run options all belong to the held lane.
    float *input = lane->native(count).data();
    const std::int64_t *shape = lane->shapeOf(dims);
    LeanRunSlots *laneSlots = &lane->runSlots();
    const OrtMemoryInfo *mem = memory;
    auto session = _session;
    const std::string inName = _inputName;
    const std::string outName = _outputName;
    LaneWorker::Job job;
    // The raw pointers to input, shape and run slots stay valid because the job also captures the
    // shared `lane` that owns them.
    job.run = [=] {
        std::size_t copied = 0;
        QString error;
        try {
            Ort::Value in = Ort::Value::CreateTensor<float>(mem, input, count, shape, 4);
            const char *inNames[] = {inName.c_str()};
            const char *outNames[] = {outName.c_str()};
            std::vector<Ort::Value> outputs;
            {
                // The inner scope ends the timed run before the output is copied, so the model
                // clock counts inference alone.
                const ModelClock::Run timed(which == 0 ? ModelClock::Model::detector : ModelClock::Model::recogniser);
                outputs = session->Run(laneSlots->runOptions, inNames, &in, 1, outNames, 1);
            }
            auto info = outputs.front().GetTensorTypeAndShapeInfo();
            const std::size_t n = info.GetElementCount();
            const float *data = outputs.front().GetTensorData<float>();
            // The output tensor dies with this job, so its data must be copied into the lane here.
            copied = lane->copyOut(which, std::span<const float>(data, n)).size();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            // An empty text means success further down, so an exception without a message is given
            // one.
            if (error.isEmpty()) {
                error = QStringLiteral("model run failed");
            }
        }
        // The worker never settles the completion itself; waiting code continues on the owner
        // thread.
        owner.post([done, copied, error]() mutable {
            if (error.isEmpty()) {
                done.resolve(copied);
            } else {
                done.fail(error);
            }
        });
    };
    job.cancel = [done]() mutable { done.fail(QStringLiteral("model session released")); };
    _worker(lane->lane()).post(std::move(job));
    return done;
}

// Runs once on the calling thread and blocks it, past the lane queue and the model clock. The
// input is dims' product of floats at 0.5, so {1, 3, 48, 320} gives 46080. Returns milliseconds,
// with setup included.
double ModelSession::warm(std::array<std::int64_t, 4> dims)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<float> input(static_cast<std::size_t>(dims[0] * dims[1] * dims[2] * dims[3]), 0.5f);
    auto mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    Ort::Value in = Ort::Value::CreateTensor<float>(mem, input.data(), input.size(), dims.data(), 4);
    const char *inNames[] = {_inputName.c_str()};
    const char *outNames[] = {_outputName.c_str()};
    Ort::RunOptions options;
    auto outputs = _session->Run(options, inNames, &in, 1, outNames, 1);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Runs on lane 0's worker with its own options and without lane buffers, and resolves with the
// time alone; the output is dropped. The job shares ownership of `input`, whose size must match
// dims.
Completion<double> ModelSession::runPlain(std::shared_ptr<std::vector<float>> input, std::array<std::int64_t, 4> dims)
{
    Completion<double> done;
    const OwnerThread owner = OwnerThread::current();
    auto session = _session;
    const std::string inName = _inputName;
    const std::string outName = _outputName;
    LaneWorker::Job job;
    job.run = [=] {
        double ms = 0;
        QString error;
        try {
            QElapsedTimer timer;
            // Started inside the job, so time spent waiting in the queue is left out.
            timer.start();
            auto mem = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
            Ort::Value in = Ort::Value::CreateTensor<float>(mem, input->data(), input->size(), dims.data(), 4);
            const char *inNames[] = {inName.c_str()};
            const char *outNames[] = {outName.c_str()};
            Ort::RunOptions options;
            auto outputs = session->Run(options, inNames, &in, 1, outNames, 1);
            ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        owner.post([done, ms, error]() mutable {
            if (error.isEmpty()) {
                done.resolve(ms);
            } else {
                done.fail(error);
            }
        });
    };
    job.cancel = [done]() mutable { done.fail(QStringLiteral("model session released")); };
    _worker(0).post(std::move(job));
    return done;
}

}  // namespace tandrel
