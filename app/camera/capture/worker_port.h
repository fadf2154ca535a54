// One-way message ports between the camera worker's thread and the thread that started it.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>

namespace tandrel {

namespace worker_port_detail {
struct Channel;
}

// The sending side of a port; cheap to copy and safe to use from any thread. Messages reach the
// receiver in the order sent; after the receiving side closed they are dropped.
class SendPort {
public:
    SendPort() = default;
    // False when the message was dropped (no port, or the port is closed).
    bool send(QVariant message) const;
    bool isValid() const { return bool(_channel); }

private:
    friend class ReceivePort;
    explicit SendPort(std::shared_ptr<worker_port_detail::Channel> channel)
        : _channel(std::move(channel))
    {
    }
    std::shared_ptr<worker_port_detail::Channel> _channel;
};

// The receiving side: messages are handed to the listener on the context object's thread, one at
// a time. Messages that arrive before a listener are kept for it. Closing (or destroying) the
// port drops everything still queued; the context object must outlive the listening.
class ReceivePort {
public:
    ReceivePort();
    ~ReceivePort();
    ReceivePort(const ReceivePort &) = delete;
    ReceivePort &operator=(const ReceivePort &) = delete;

    SendPort sendPort() const;
    void listen(QObject *context, std::function<void(const QVariant &)> listener);
    // Stops delivering to the listener; queued and later messages are dropped.
    void cancel();
    void close();
    bool isClosed() const;

private:
    std::shared_ptr<worker_port_detail::Channel> _channel;
};

}  // namespace tandrel

Q_DECLARE_METATYPE(tandrel::SendPort)
