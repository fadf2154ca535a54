// The det-prep worker threads and their reader-side handles.
#include "app/recognition/paddle/det_prep.h"

#include "app/diag/diag.h"
#include "app/recognition/paddle/paddle_eyes.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <pthread.h>

namespace tandrel {

// Writes detector inputs on background threads, one per lane, while the reader waits on a
// completion. prepare() files the completion under an id and sends the request through the lane's
// Channel; the worker fills the caller's buffer and posts back an answer that settles it. The
// worker changes handle state only through posts to the thread that started it, while the
// Channel's queue is shared directly and has a mutex.
std::array<std::shared_ptr<DetPrep>, 2> DetPrep::_lanes;
std::vector<std::shared_ptr<DetPrep>> DetPrep::_ended;

namespace {

// What the reader sends a worker: a request, the end message, or the test's crash order.
struct WorkerMessage {
    enum class Kind { request, end, crash } kind = Kind::request;
    int id = 0;
    DetPrep::Request request;
};

}  // namespace

// Takes shared_ptr<void> because WorkerMessage is local to this source file. The cast back is
// unchecked, so push only WorkerMessage objects.
class DetPrep::Channel {
public:
    void push(std::shared_ptr<void> message)
    {
        std::lock_guard lock(_mutex);
        _messages.push_back(std::static_pointer_cast<WorkerMessage>(std::move(message)));
        _wake.notify_one();
    }
    std::shared_ptr<WorkerMessage> pop()
    {
        std::unique_lock lock(_mutex);
        _wake.wait(lock, [this] { return !_messages.empty(); });
        auto m = _messages.front();
        _messages.pop_front();
        return m;
    }

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::shared_ptr<WorkerMessage>> _messages;
};

// Holds the handle weakly, so a running worker doesn't keep it alive, and handles messages one at
// a time in the order they were pushed.
void DetPrep::_detPrepMain(std::shared_ptr<Channel> channel, std::weak_ptr<DetPrep> owner, OwnerThread thread)
{
    pthread_setname_np(pthread_self(), "det-prep");
    // Every message to the reader side runs on its thread and reaches the handle only while it lives.
    const auto post = [owner, thread](std::function<void(DetPrep &)> fn) {
        thread.post([owner, fn = std::move(fn)]() {
            if (auto h = owner.lock(); h && !h->_closed) {
                fn(*h);
            }
        });
    };
    try {
        std::vector<float> scratch;  // lives as long as the worker
        post([](DetPrep &h) { h._onUp(); });
        for (;;) {
            auto m = channel->pop();
            if (m->kind == WorkerMessage::Kind::end) {
                break;
            }
            if (m->kind == WorkerMessage::Kind::crash) {
                throw std::runtime_error("worker crashed");
            }
            const Request &r = m->request;
            std::optional<QString> error;
            // An error in here answers this one request and the worker goes on; one thrown outside
            // this block ends the worker.
            try {
                const GrayImage image = GrayImage::view(r.width, r.height, r.gray);
                const FloatAllocator input = [&r](std::size_t n) -> std::span<float> {
                    // The size must match exactly, as the buffer was sized by the sender: a 608 x
                    // 1088 input needs 3 x 608 x 1088 = 1984512 floats.
                    if (n != r.inputFloats) {
                        throw OcrError(QStringLiteral("detector input %1 floats, buffer %2").arg(n).arg(r.inputFloats));
                    }
                    return {r.input, n};
                };
                const FloatAllocator work = [&scratch](std::size_t n) -> std::span<float> {
                    // Growing drops the old contents, so a span handed out earlier is dead after a
                    // larger request.
                    if (scratch.size() < n) {
                        scratch = std::vector<float>(n);
                    }
                    return {scratch.data(), n};
                };
                paddle_eyes::detPreprocess(image, r.capped, input, work);
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            const int id = m->id;
            post([id, error](DetPrep &h) { h._answer(id, error); });
        }
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        post([reason](DetPrep &h) { h._gone(reason); });
        return;
    }
    post([](DetPrep &h) { h._gone(QStringLiteral("exited")); });
}

std::shared_ptr<DetPrep> DetPrep::of(int lane)
{
    auto &slot = _lanes[static_cast<std::size_t>(lane & 1)];
    if (!slot) {
        // The slot is filled before _start(), which needs an owning shared_ptr for
        // weak_from_this().
        slot = std::shared_ptr<DetPrep>(new DetPrep(lane & 1));
        slot->_start();
    }
    return slot;
}

void DetPrep::_start()
{
    _channel = std::make_shared<Channel>();
    try {
        std::thread(&DetPrep::_detPrepMain, _channel, weak_from_this(), OwnerThread::current()).detach();
    } catch (const std::exception &e) {
        _gone(QStringLiteral("did not start: ") + QString::fromUtf8(e.what()));
    }
}

// Messages sent before the worker reports in wait in _outbox; _onUp() passes them on in order.
void DetPrep::_send(std::shared_ptr<void> message)
{
    if (_up) {
        _channel->push(std::move(message));
    } else {
        _outbox.push_back(std::move(message));
    }
}

void DetPrep::_onUp()
{
    _up = true;
    for (auto &m : _outbox) {
        _channel->push(std::move(m));
    }
    _outbox.clear();
}

void DetPrep::_answer(int id, const std::optional<QString> &error)
{
    const auto it = _pending.find(id);
    if (it == _pending.end()) {
        return;
    }
    // Taken out of the map first, so code run by the completion can call prepare() again without
    // disturbing this entry.
    auto done = it->second;
    _pending.erase(it);
    if (error) {
        done.fail(*error);
    } else {
        done.resolve(Done {});
    }
}

void DetPrep::_gone(const QString &reason)
{
    if (_closed) {
        return;
    }
    _closed = true;
    // The lines below may drop the last stored references, so this one keeps the object alive to
    // the end of the method.
    const auto keep = shared_from_this();
    std::erase(_ended, keep);
    auto &slot = _lanes[static_cast<std::size_t>(_lane)];
    // After endAll() the slot may already hold a successor, which must stay.
    if (slot.get() == this) {
        slot.reset();
    }
    // An ordered end with nothing pending is no loss and is not logged.
    if (_ending && _pending.empty()) {
        return;
    }
    Diag::log(QStringLiteral("reader: det-prep worker gone (%1); restarted").arg(reason));
    const QString text = QStringLiteral("det-prep worker gone (%1)").arg(reason);
    auto pending = std::move(_pending);
    _pending.clear();
    for (auto &[id, done] : pending) {
        done.fail(text);
    }
}

Completion<Done> DetPrep::prepare(const Request &request)
{
    Completion<Done> done;
    if (_closed) {
        done.fail(QStringLiteral("det-prep worker gone (exited)"));
        return done;
    }
    const int id = _nextId++;
    _pending.emplace(id, done);
    auto m = std::make_shared<WorkerMessage>();
    m->kind = WorkerMessage::Kind::request;
    m->id = id;
    m->request = request;
    _send(std::move(m));
    return done;
}

// Frees each slot before sending the end message, so of() can start a new worker while the old one
// works off the requests queued ahead of it.
void DetPrep::endAll()
{
    for (auto &slot : _lanes) {
        if (!slot) {
            continue;
        }
        auto h = slot;
        slot.reset();
        h->_ending = true;
        auto m = std::make_shared<WorkerMessage>();
        m->kind = WorkerMessage::Kind::end;
        h->_send(std::move(m));
        _ended.push_back(h);
    }
}

void DetPrep::crashForTest(int lane)
{
    auto h = of(lane);
    auto m = std::make_shared<WorkerMessage>();
    m->kind = WorkerMessage::Kind::crash;
    h->_send(std::move(m));
}

}  // namespace tandrel
