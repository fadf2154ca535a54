// The detector-preparation workers: one "det-prep" thread per read lane that writes the detector input
// in place from the lane's grey plane, both handed over by address.
#pragma once

#include "app/recognition/core/async.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tandrel {

// The reader-side handle of one lane's worker.
class DetPrep : public std::enable_shared_from_this<DetPrep> {
public:
    struct Request {
        const std::uint8_t *gray = nullptr;  // width x height bytes, rows without padding
        int width = 0;
        int height = 0;
        float *input = nullptr;  // at least `inputFloats` floats
        std::size_t inputFloats = 0;
        bool capped = true;
    };

    // The lane's handle; a new one is made and started when the lane has none.
    static std::shared_ptr<DetPrep> of(int lane);
    // Ends both workers; they start again at the next request.
    static void endAll();

    // Completes when the worker has written the input; fails with the worker's error text or with
    // "det-prep worker gone (<reason>)". The memory must stay untouched until then.
    Completion<Done> prepare(const Request &request);

    int lane() const { return _lane; }
    bool isUp() const { return _up; }

    // Makes the lane's worker die of an uncaught error, as a crash would (tests).
    static void crashForTest(int lane);

    class Channel;

private:
    static void _detPrepMain(std::shared_ptr<Channel> channel, std::weak_ptr<DetPrep> owner, OwnerThread thread);

    explicit DetPrep(int lane)
        : _lane(lane)
    {
    }
    void _start();
    void _send(std::shared_ptr<void> message);
    void _onUp();
    void _answer(int id, const std::optional<QString> &error);
    void _gone(const QString &reason);

    int _lane;
    bool _closed = false;
    bool _up = false;
    bool _ending = false;
    int _nextId = 0;
    std::shared_ptr<Channel> _channel;
    std::vector<std::shared_ptr<void>> _outbox;
    std::map<int, Completion<Done>> _pending;

    static std::array<std::shared_ptr<DetPrep>, 2> _lanes;
    // Ended handles, kept until their worker's exit notice so that pending answers still arrive.
    static std::vector<std::shared_ptr<DetPrep>> _ended;
};

}  // namespace tandrel
