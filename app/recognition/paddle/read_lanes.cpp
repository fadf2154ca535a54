// Lane buffers and the lane scheduler.
#include "app/recognition/paddle/read_lanes.h"

#include "app/recognition/core/model_session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tandrel {
namespace {

// Zero-filled, 64-byte aligned native memory of `bytes` bytes (rounded up to the alignment).
void *allocateZeroed(std::size_t bytes)
{
    // Zero bytes still give one 64-byte block, and 100 bytes become (100 + 63) / 64 * 64 = 128,
    // because `aligned_alloc` expects a multiple of the alignment.
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + 63) / 64 * 64;
    void *p = std::aligned_alloc(64, rounded);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    std::memset(p, 0, rounded);
    return p;
}

}  // namespace

LaneBuffers::LaneBuffers(int lane)
    : _lane(lane)
{
}

LaneBuffers::~LaneBuffers()
{
    free();
}

void LaneBuffers::enter()
{
    if (_busy) {
        throw OcrError(QStringLiteral("read lane %1: its buffers are held by another read").arg(_lane));
    }
    _busy = true;
}

std::span<float> LaneBuffers::native(std::size_t n)
{
    // Growing frees the old block without copying it, so earlier spans become invalid. A smaller
    // request reuses the block with its last contents, not zeros.
    if (_inputCap < n) {
        std::free(_input);
        _input = static_cast<float *>(allocateZeroed(n * sizeof(float)));
        _inputCap = n;
    }
    return {_input, n};
}

std::span<std::uint8_t> LaneBuffers::gray(std::size_t n)
{
    if (_grayCap < n) {
        std::free(_gray);
        _gray = static_cast<std::uint8_t *>(allocateZeroed(n));
        _grayCap = n;
    }
    return {_gray, n};
}

std::span<float> LaneBuffers::scratch(std::size_t n)
{
    if (_scratch.size() < n) {
        _scratch = std::vector<float>(n);
    }
    return {_scratch.data(), n};
}

const std::int64_t *LaneBuffers::shapeOf(std::span<const std::int64_t> dims)
{
    if (_shape == nullptr) {
        _shape = static_cast<std::int64_t *>(allocateZeroed(4 * sizeof(std::int64_t)));
    }
    // Dimensions past the fourth are dropped; with fewer than four, the remaining slots keep their
    // earlier values.
    const std::size_t n = std::min<std::size_t>(dims.size(), 4);
    std::copy_n(dims.begin(), n, _shape);
    return _shape;
}

std::span<const float> LaneBuffers::copyOut(int which, std::span<const float> view)
{
    auto &out = _out[static_cast<std::size_t>(which)];
    // The array keeps its longest size, so after 20 values and then 10 only the returned span
    // tells how many are current.
    if (out.size() < view.size()) {
        out = std::vector<float>(view.size());
    }
    std::copy(view.begin(), view.end(), out.begin());
    return {out.data(), view.size()};
}

LeanRunSlots &LaneBuffers::runSlots()
{
    if (_slots == nullptr) {
        _slots = new LeanRunSlots();
    }
    return *_slots;
}

void LaneBuffers::free()
{
    if (_inputCap > 0) {
        std::free(_input);
    }
    std::free(_shape);
    if (_grayCap > 0) {
        std::free(_gray);
    }
    delete _slots;
    // Clearing the pointers and capacities lets the destructor run after an explicit `free`
    // without freeing twice.
    abandon();
}

void LaneBuffers::abandon()
{
    // Forgotten, not freed: a model run or preparation that outlived its read may still write here.
    _input = nullptr;
    _inputCap = 0;
    _shape = nullptr;
    _gray = nullptr;
    _grayCap = 0;
    _slots = nullptr;
}

int ReadLanes::running() const
{
    // Slots are counted, not reads: a read that has borrowed the other lane counts as two.
    return static_cast<int>(std::count_if(_lanes.begin(), _lanes.end(), [](const auto &h) { return h != nullptr; }));
}

std::shared_ptr<ReadLanes::LaneHold> ReadLanes::_enqueue(std::function<bool()> pairs)
{
    auto hold = std::make_shared<LaneHold>();
    hold->pairs = std::move(pairs);
    // The read joins the queue even when a lane is free, so it cannot overtake one already
    // waiting.
    _queue.push_back(hold);
    _pump();
    return hold;
}

void ReadLanes::_end(const std::shared_ptr<LaneHold> &hold)
{
    // The loop goes on after a match because a borrowed lane points to the same hold as the read's
    // own.
    for (auto &slot : _lanes) {
        if (slot == hold) {
            slot.reset();
        }
    }
    hold->done.resolve(Done {});
    _pump();
}

void ReadLanes::_pump()
{
    while (!_queue.empty()) {
        int busy = 0;
        int freeLane = -1;
        bool loner = false;
        for (int i = 0; i < laneCount; ++i) {
            const auto &slot = _lanes[static_cast<std::size_t>(i)];
            if (slot) {
                ++busy;
                loner = loner || !slot->paired;
            } else if (freeLane < 0) {
                freeLane = i;
            }
        }
        if (freeLane < 0 || loner) {
            return;
        }
        auto head = _queue.front();
        // The head is asked again on each attempt, even with both lanes idle, because the answer
        // also decides whether the next read may join it. No function counts as false.
        const bool answer = head->pairs ? head->pairs() : false;
        // On idle lanes a read that may not pair starts anyway. Beside another it stays at the
        // head, and the reads behind it wait too.
        if (busy > 0 && !answer) {
            return;
        }
        _queue.pop_front();
        head->paired = answer;
        head->lane = freeLane;
        // The slot and the hold are filled in before `started` resolves, so the resumed read finds
        // its lane already taken.
        _lanes[static_cast<std::size_t>(freeLane)] = head;
        head->started.resolve(freeLane);
    }
}

int ReadLanes::borrowBeside(int lane)
{
    if (lane < 0 || lane >= laneCount || !_lanes[static_cast<std::size_t>(lane)] || !_queue.empty()) {
        return -1;
    }
    for (int i = 0; i < laneCount; ++i) {
        if (!_lanes[static_cast<std::size_t>(i)]) {
            // Sharing the hold makes the lane look busy to `_pump`, and `_end` frees it even
            // without a `giveBack`.
            _lanes[static_cast<std::size_t>(i)] = _lanes[static_cast<std::size_t>(lane)];
            return i;
        }
    }
    return -1;
}

void ReadLanes::giveBack(int lane)
{
    if (lane < 0 || lane >= laneCount) {
        return;
    }
    _lanes[static_cast<std::size_t>(lane)].reset();
    _pump();
}

Completion<Done> ReadLanes::drained()
{
    std::vector<Completion<Done>> waits;
    for (const auto &slot : _lanes) {
        if (slot) {
            waits.push_back(slot->done);
        }
    }
    for (const auto &hold : _queue) {
        waits.push_back(hold->done);
    }
    Completion<Done> all;
    if (waits.empty()) {
        all.resolve(Done {});
        return all;
    }
    [](std::vector<Completion<Done>> waits, Completion<Done> all) -> Detached {
        // Waiting in turn takes as long as the slowest read, whatever order they end in. The
        // arguments live in the coroutine's frame, which outlasts the temporary lambda.
        for (auto &w : waits) {
            co_await w;
        }
        all.resolve(Done {});
    }(std::move(waits), all);
    return all;
}

}  // namespace tandrel
