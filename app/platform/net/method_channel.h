// Named message channels between the runner and the application: the standard method codec (null,
// bool, 32-bit integer, UTF-8 text, list, map), its reply envelopes and a messenger that delivers
// every message on a later turn of the event loop, so a sender never waits.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

// Values are QVariant: invalid (null), bool, int, QString, QVariantList, QVariantMap. Anything else
// is refused by the encoder.
namespace method_codec {

struct MethodCall {
    QString method;
    QVariant argument;
};

enum class ReplyKind { success, error, notImplemented };

struct Reply {
    ReplyKind kind = ReplyKind::notImplemented;
    QVariant value;  // success: the result; error: the details
    QString errorCode;
    QString errorMessage;
};

// None when a value holds a kind the codec does not carry (a double, a date, an integer beyond 32 bits).
std::optional<QByteArray> encodeValue(const QVariant &value);
// None for truncated or malformed bytes; text that is not valid UTF-8 is refused too.
std::optional<QVariant> decodeValue(const QByteArray &bytes);

std::optional<QByteArray> encodeCall(const MethodCall &call);
std::optional<MethodCall> decodeCall(const QByteArray &bytes);

QByteArray encodeSuccess(const QVariant &value);
QByteArray encodeError(const QString &code, const QString &message, const QVariant &details = {});
// The empty reply: "not implemented" (also what unreadable reply bytes count as).
inline QByteArray notImplementedBytes()
{
    return {};
}
Reply decodeReply(const QByteArray &bytes);

}  // namespace method_codec

// One end of the runner-application link. Messages sent on one end reach the handler of the same
// channel name on the other end, on a later turn of the event loop; the reply travels back the same
// way. A message to a channel without a handler is answered with the empty reply.
class BinaryMessenger {
public:
    using ReplySink = std::function<void(const QByteArray &reply)>;
    using Handler = std::function<void(const QByteArray &message, ReplySink reply)>;

    virtual ~BinaryMessenger() = default;
    // `reply` may be empty when no answer is awaited.
    virtual void send(const QString &channel, const QByteArray &message, ReplySink reply = {}) = 0;
    // An empty handler removes the channel's handler.
    virtual void setHandler(const QString &channel, Handler handler) = 0;
};

// Two connected ends. Lives on the UI thread; deliveries stop once it is destroyed.
class MessengerLink final : public QObject {
public:
    MessengerLink();
    ~MessengerLink() override;
    Q_DISABLE_COPY_MOVE(MessengerLink)

    BinaryMessenger &runnerEnd();
    BinaryMessenger &appEnd();

private:
    class End;
    std::unique_ptr<End> _runner;
    std::unique_ptr<End> _app;
};

// What a method handler answers with; the first answer wins, later ones are dropped. An answer never
// given is "not implemented" once the result is dropped.
class MethodResult final {
public:
    explicit MethodResult(BinaryMessenger::ReplySink sink);
    ~MethodResult();
    MethodResult(MethodResult &&) = default;
    MethodResult &operator=(MethodResult &&) = default;

    void success(const QVariant &value = {});
    void error(const QString &code, const QString &message = {}, const QVariant &details = {});
    void notImplemented();

private:
    void _answer(const QByteArray &bytes);
    std::shared_ptr<BinaryMessenger::ReplySink> _sink;
};

// A method channel over one end of the link.
class MethodChannel final {
public:
    using CallHandler = std::function<void(const method_codec::MethodCall &call, MethodResult result)>;
    using ReplyHandler = std::function<void(const method_codec::Reply &reply)>;

    MethodChannel(BinaryMessenger &messenger, QString name);
    ~MethodChannel();
    Q_DISABLE_COPY_MOVE(MethodChannel)

    const QString &name() const { return _name; }
    // Calls whose bytes do not decode are answered "not implemented".
    void setMethodCallHandler(CallHandler handler);
    // An argument the codec cannot carry is sent as null.
    void invokeMethod(const QString &method, const QVariant &argument = {}, ReplyHandler onReply = {});

private:
    BinaryMessenger &_messenger;
    QString _name;
    bool _handling = false;
};

}  // namespace tandrel
