// One-way message ports between threads.
#include "app/camera/capture/worker_port.h"

#include <QMutex>
#include <QMutexLocker>

#include <deque>

namespace tandrel {
namespace worker_port_detail {

// Carries messages from any thread to one listener through a shared, locked channel. A send before
// there is a listener is stored; afterwards it becomes a queued call on the context object's
// thread. Both ends share the channel, and closing it is final: stored messages are cleared, and
// calls already queued find it closed and do nothing.
struct Channel : std::enable_shared_from_this<Channel> {
    mutable QMutex mutex;
    QObject *context = nullptr;
    std::shared_ptr<std::function<void(const QVariant &)>> listener;
    std::deque<QVariant> early;
    bool closed = false;

    // Must hold the mutex: the context cannot go away while its owner waits for the lock in cancel.
    void post(QVariant message)
    {
        // A weak reference, so a call still waiting in the event queue does not keep the channel
        // alive.
        std::weak_ptr<Channel> weak = weak_from_this();
        QMetaObject::invokeMethod(
            context,
            [weak, message = std::move(message)]() {
                const std::shared_ptr<Channel> self = weak.lock();
                if (!self) {
                    return;
                }
                std::shared_ptr<std::function<void(const QVariant &)>> target;
                {
                    QMutexLocker lock(&self->mutex);
                    if (self->closed || !self->listener) {
                        return;
                    }
                    // Copied under the lock but called after it is released, so the listener may
                    // itself send or close without deadlock.
                    target = self->listener;
                }
                (*target)(message);
            },
            Qt::QueuedConnection);
    }
};

}  // namespace worker_port_detail

using worker_port_detail::Channel;

bool SendPort::send(QVariant message) const
{
    if (!_channel) {
        return false;
    }
    QMutexLocker lock(&_channel->mutex);
    if (_channel->closed) {
        return false;
    }
    if (!_channel->context) {
        _channel->early.push_back(std::move(message));
        return true;
    }
    _channel->post(std::move(message));
    return true;
}

ReceivePort::ReceivePort()
    : _channel(std::make_shared<Channel>())
{
}

ReceivePort::~ReceivePort()
{
    close();
}

SendPort ReceivePort::sendPort() const
{
    return SendPort(_channel);
}

void ReceivePort::listen(QObject *context, std::function<void(const QVariant &)> listener)
{
    QMutexLocker lock(&_channel->mutex);
    if (_channel->closed) {
        return;
    }
    _channel->context = context;
    _channel->listener = std::make_shared<std::function<void(const QVariant &)>>(std::move(listener));
    // Posted under the same lock that `send` takes, so no newer message can overtake the stored
    // ones.
    while (!_channel->early.empty()) {
        _channel->post(std::move(_channel->early.front()));
        _channel->early.pop_front();
    }
}

void ReceivePort::cancel()
{
    QMutexLocker lock(&_channel->mutex);
    _channel->context = nullptr;
    _channel->listener.reset();
    _channel->closed = true;
    _channel->early.clear();
}

void ReceivePort::close()
{
    cancel();
}

bool ReceivePort::isClosed() const
{
    QMutexLocker lock(&_channel->mutex);
    return _channel->closed;
}

}  // namespace tandrel
