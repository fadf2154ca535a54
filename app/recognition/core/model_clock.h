// The process's account of model runs: how long each model ran, summed over its runs, and how long at
// least one model was running (the union of all runs, so two lanes running at once count once). A read's
// wall time less the union is the reader's and the engine's own work around the models.
#pragma once

#include <cstdint>

namespace tandrel {

class ModelClock {
public:
    enum class Model { detector = 0, recogniser = 1 };

    struct Totals {
        std::int64_t busyNs = 0;  // at least one model running
        std::int64_t modelNs[2] = {0, 0};  // summed per model (runs of two lanes overlap)
        std::int64_t runs[2] = {0, 0};
    };

    // One run of `model` from construction to destruction; cheap (a lock and a clock read at each end).
    class Run {
    public:
        explicit Run(Model model);
        ~Run();
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;

    private:
        Model _model;
        std::int64_t _startNs;
    };

    // The totals since the process started (runs still going are not counted yet).
    static Totals totals();
};

}  // namespace tandrel
