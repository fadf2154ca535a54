// An ONNX Runtime session with one long-lived worker thread per read lane, so model runs never block
// the owner thread and two lanes can run one session at once.
#pragma once

#include "app/recognition/core/async.h"

#include <onnxruntime_cxx_api.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tandrel {

class LaneBuffers;

// Per-lane objects every lean run of the lane reuses.
struct LeanRunSlots {
    Ort::RunOptions runOptions;
};

class ModelSession {
public:
    explicit ModelSession(Ort::Session session);
    ~ModelSession();
    ModelSession(const ModelSession &) = delete;
    ModelSession &operator=(const ModelSession &) = delete;

    // The process's one runtime environment, made at first use.
    static Ort::Env &env();
    static QString runtimeVersion();

    // Runs the model on the lane's worker over the lane's native input (`count` floats of shape `dims`,
    // no copy) and copies the first output into the lane's output `which`. Completes on the owner thread
    // with the number of floats copied, or fails with the runtime's error text. The lane's buffers must
    // stay held until it completes.
    Completion<std::size_t> runLean(std::shared_ptr<LaneBuffers> lane, const Ort::MemoryInfo &memory, std::size_t count,
        std::array<std::int64_t, 4> dims, int which);
    // A run over caller-owned input on lane 0; completes with the run time in milliseconds.
    Completion<double> runPlain(std::shared_ptr<std::vector<float>> input, std::array<std::int64_t, 4> dims);

    // Runs the model once on the calling thread over a constant input of shape `dims`, so the
    // runtime's first-run work (buffers, thread pool start) is done before the first real read.
    // Answers the run time in milliseconds; throws Ort::Exception when the run fails.
    double warm(std::array<std::int64_t, 4> dims);

    // Ends both lane workers: runs still waiting on them fail; a run in flight finishes on its own, and
    // the native session lives until it has.
    void end();

private:
    class LaneWorker;
    LaneWorker &_worker(int lane);

    std::shared_ptr<Ort::Session> _session;
    std::string _inputName;
    std::string _outputName;
    std::array<std::shared_ptr<LaneWorker>, 2> _workers;
};

}  // namespace tandrel
