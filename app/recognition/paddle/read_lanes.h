// The two read lanes: a first-in first-out scheduler that lets pairing reads run side by side, and each
// lane's reusable buffers (native model input and grey plane, managed work and output arrays).
#pragma once

#include "app/recognition/core/async.h"
#include "app/recognition/paddle/paddle_eyes.h"

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tandrel {

struct LeanRunSlots;

// One lane's buffers. Native memory is zero-filled when allocated, grows by free-and-allocate and never
// shrinks; abandoned memory is forgotten without being freed, so a late writer never hits reused memory.
class LaneBuffers {
public:
    explicit LaneBuffers(int lane);
    ~LaneBuffers();
    LaneBuffers(const LaneBuffers &) = delete;
    LaneBuffers &operator=(const LaneBuffers &) = delete;

    int lane() const { return _lane; }
    bool busy() const { return _busy; }
    // Fails (OcrError) with "read lane <n>: its buffers are held by another read" when already busy.
    void enter();
    void leave() { _busy = false; }

    std::span<float> native(std::size_t n);
    std::span<std::uint8_t> gray(std::size_t n);
    std::span<float> scratch(std::size_t n);
    // Writes up to four dimensions into the lane's shape memory; gives its address.
    const std::int64_t *shapeOf(std::span<const std::int64_t> dims);
    // Copies `view` into output 0 (detector) or 1 (recogniser), growing it when shorter.
    std::span<const float> copyOut(int which, std::span<const float> view);
    LeanRunSlots &runSlots();
    DetBoxWork &boxWork() { return _boxWork; }

    void free();
    void abandon();

    std::size_t inputCapacity() const { return _inputCap; }
    std::size_t grayCapacity() const { return _grayCap; }
    const float *inputData() const { return _input; }
    const std::uint8_t *grayData() const { return _gray; }
    std::size_t outputSize(int which) const { return _out[static_cast<std::size_t>(which)].size(); }
    const float *outputData(int which) const { return _out[static_cast<std::size_t>(which)].data(); }

private:
    int _lane;
    bool _busy = false;
    float *_input = nullptr;
    std::size_t _inputCap = 0;
    std::int64_t *_shape = nullptr;
    std::uint8_t *_gray = nullptr;
    std::size_t _grayCap = 0;
    std::vector<float> _scratch;
    std::array<std::vector<float>, 2> _out;
    LeanRunSlots *_slots = nullptr;
    DetBoxWork _boxWork;
};

// The process-wide lane scheduler. Everything runs on the owner thread's event loop.
class ReadLanes : public std::enable_shared_from_this<ReadLanes> {
public:
    static constexpr int laneCount = 2;

    // Queues a read; `body` runs with the lane index once the read gets a lane. `pairs` says whether the
    // read may run beside another; none, or false, makes it run alone. Gives the body's result or error.
    template <typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>(int lane)> body, std::function<bool()> pairs = {});

    // Completes when every read running or queued at the time of the call has ended.
    Completion<Done> drained();

    // Lets the read running on `lane` hold a second, free lane as well, when no read waits: gives that
    // lane's index, or -1 (none free, a read queued, or `lane` not running). Nothing starts on the
    // borrowed lane until `giveBack` or the read's end frees it.
    int borrowBeside(int lane);
    // Frees a lane taken by `borrowBeside` and starts what the free lane lets start.
    void giveBack(int lane);

    int running() const;
    int queued() const { return static_cast<int>(_queue.size()); }

private:
    struct LaneHold {
        std::function<bool()> pairs;
        Completion<int> started;
        Completion<Done> done;
        int lane = -1;
        bool paired = false;
    };

    std::shared_ptr<LaneHold> _enqueue(std::function<bool()> pairs);
    void _end(const std::shared_ptr<LaneHold> &hold);
    void _pump();

    std::array<std::shared_ptr<LaneHold>, laneCount> _lanes;
    std::deque<std::shared_ptr<LaneHold>> _queue;
};

template <typename T>
QCoro::Task<T> ReadLanes::run(std::function<QCoro::Task<T>(int lane)> body, std::function<bool()> pairs)
{
    auto self = shared_from_this();
    auto hold = _enqueue(std::move(pairs));
    const int lane = co_await hold->started;
    std::optional<T> result;
    std::exception_ptr error;
    try {
        auto task = body(lane);
        result.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    self->_end(hold);
    if (error) {
        std::rethrow_exception(error);
    }
    co_return std::move(*result);
}

}  // namespace tandrel
