// Named message channels between the runner and the application: the standard method codec (null,
// bool, 32-bit integer, UTF-8 text, list, map), its reply envelopes and a messenger that delivers
// every message on a later turn of the event loop, so a sender never waits.
#include "app/platform/net/method_channel.h"

#include <QDataStream>
#include <QMetaObject>
#include <QStringDecoder>

namespace tandrel::method_codec {

namespace {

// Turns values into tagged bytes and carries them between two ends of an in-process link. Each
// value is one tag byte, followed for integers by four bytes and for text, lists and maps by a
// four-byte count and the contents. A call travels from MethodChannel::invokeMethod through
// encodeCall and End::send to the peer's handler, which decodes it and hands the application a
// MethodResult. The answer comes back through the same link as a reply envelope and is opened by
// decodeReply. Both directions are queued on the MessengerLink, so both need a running event loop
// and a living link.
enum Tag : quint8 { tNull = 0, tFalse = 1, tTrue = 2, tInt = 3, tText = 7, tList = 12, tMap = 13 };

// Writes the lowest byte first, so 258 becomes 02 01 00 00. Integers use it as well as counts: -7
// goes out as F9 FF FF FF.
void putSize(QByteArray &out, quint32 n)
{
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
}

// Appends one value and calls itself for nested ones. On false, `out` may already hold the start
// of the value, so encodeValue and encodeCall give up the whole buffer.
bool put(QByteArray &out, const QVariant &v, int depth)
{
    // The outermost value has depth 0, so depth 64 still passes and 65 is refused. Reader::value
    // has the same limit, which also bounds the recursion on hostile or damaged nesting.
    if (depth > 64) {
        return false;
    }
    // Must come before the switch: an invalid variant matches no case there and would be refused
    // instead of written as null.
    if (!v.isValid() || v.isNull()) {
        out.append(static_cast<char>(tNull));
        return true;
    }
    // The stored type decides, not the number's size: a qint64 holding 5 still falls to the
    // default and is refused.
    switch (v.typeId()) {
    case QMetaType::Bool:
        out.append(static_cast<char>(v.toBool() ? tTrue : tFalse));
        return true;
    case QMetaType::Int: {
        out.append(static_cast<char>(tInt));
        putSize(out, static_cast<quint32>(v.toInt()));
        return true;
    }
    case QMetaType::QString: {
        const QByteArray utf8 = v.toString().toUtf8();
        out.append(static_cast<char>(tText));
        // The count is in UTF-8 bytes, not characters: "é" is written with a count of 2.
        putSize(out, static_cast<quint32>(utf8.size()));
        out.append(utf8);
        return true;
    }
    case QMetaType::QVariantList:
    // A string list shares the list tag, so it decodes as a QVariantList of texts.
    case QMetaType::QStringList: {
        const QVariantList list = v.toList();
        out.append(static_cast<char>(tList));
        putSize(out, static_cast<quint32>(list.size()));
        for (const QVariant &item : list) {
            if (!put(out, item, depth + 1)) {
                return false;
            }
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        out.append(static_cast<char>(tMap));
        putSize(out, static_cast<quint32>(map.size()));
        // QVariantMap iterates in key order, so equal maps give equal bytes.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            put(out, it.key(), depth + 1);
            if (!put(out, it.value(), depth + 1)) {
                return false;
            }
        }
        return true;
    }
    default:
        return false;
    }
}

// A cursor over encoded bytes. A failed read may leave `_at` part way through a value, so a result
// counts only if every read before it succeeded.
class Reader {
public:
    explicit Reader(const QByteArray &bytes)
        : _b(bytes)
    {
    }
    bool atEnd() const { return _at == _b.size(); }
    std::optional<quint32> size()
    {
        if (_b.size() - _at < 4) {
            return std::nullopt;
        }
        quint32 n = 0;
        for (int i = 0; i < 4; ++i) {
            // The step through quint8 matters where char is signed: F9 would otherwise widen to
            // FFFFFFF9 and overwrite the higher bytes.
            n |= static_cast<quint32>(static_cast<quint8>(_b[_at + i])) << (8 * i);
        }
        _at += 4;
        return n;
    }
    std::optional<QVariant> value(int depth)
    {
        if (depth > 64 || _at >= _b.size()) {
            return std::nullopt;
        }
        const auto tag = static_cast<quint8>(_b[_at++]);
        switch (tag) {
        case tNull:
            return QVariant();
        case tFalse:
            return QVariant(false);
        case tTrue:
            return QVariant(true);
        case tInt: {
            const auto n = size();
            if (!n) {
                return std::nullopt;
            }
            // The cast restores the sign: F9 FF FF FF is read as 4294967289 and becomes -7.
            return QVariant(static_cast<qint32>(*n));
        }
        case tText: {
            const auto n = size();
            // Checked before mid(), which would quietly return a shorter piece: a count of 5 with
            // 3 bytes left is refused.
            if (!n || *n > static_cast<quint32>(_b.size() - _at)) {
                return std::nullopt;
            }
            const QByteArray raw = _b.mid(_at, static_cast<qsizetype>(*n));
            _at += static_cast<qsizetype>(*n);
            // The decoder is used for its error flag; QString::fromUtf8 would put replacement
            // characters in place of bad bytes and report nothing.
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder.decode(raw);
            if (decoder.hasError()) {
                return std::nullopt;
            }
            return QVariant(text);
        }
        case tList: {
            const auto n = size();
            // Each element takes at least one byte: a count beyond the rest is damage.
            if (!n || *n > static_cast<quint32>(_b.size() - _at)) {
                return std::nullopt;
            }
            QVariantList list;
            for (quint32 i = 0; i < *n; ++i) {
                auto item = value(depth + 1);
                if (!item) {
                    return std::nullopt;
                }
                list.append(*item);
            }
            return QVariant(list);
        }
        case tMap: {
            const auto n = size();
            // An entry needs at least two bytes, so this is only a coarse bound on the loop;
            // value() catches a map that runs out midway.
            if (!n || *n > static_cast<quint32>(_b.size() - _at)) {
                return std::nullopt;
            }
            QVariantMap map;
            for (quint32 i = 0; i < *n; ++i) {
                auto key = value(depth + 1);
                if (!key || key->typeId() != QMetaType::QString) {
                    return std::nullopt;
                }
                auto item = value(depth + 1);
                if (!item) {
                    return std::nullopt;
                }
                // A repeated key replaces the earlier entry.
                map.insert(key->toString(), *item);
            }
            return QVariant(map);
        }
        default:
            return std::nullopt;
        }
    }

private:
    // A reference, not a copy: the array must outlive the reader.
    const QByteArray &_b;
    qsizetype _at = 0;
};

}  // namespace

std::optional<QByteArray> encodeValue(const QVariant &value)
{
    QByteArray out;
    if (!put(out, value, 0)) {
        return std::nullopt;
    }
    return out;
}

std::optional<QVariant> decodeValue(const QByteArray &bytes)
{
    Reader reader(bytes);
    auto v = reader.value(0);
    // Bytes left over after one complete value make the whole input invalid.
    if (!v || !reader.atEnd()) {
        return std::nullopt;
    }
    return v;
}

std::optional<QByteArray> encodeCall(const MethodCall &call)
{
    QByteArray out;
    put(out, call.method, 0);
    if (!put(out, call.argument, 0)) {
        return std::nullopt;
    }
    return out;
}

std::optional<MethodCall> decodeCall(const QByteArray &bytes)
{
    // One reader takes both values in turn, because encodeCall writes them back to back with no
    // count or separator.
    Reader reader(bytes);
    auto method = reader.value(0);
    if (!method || method->typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    auto argument = reader.value(0);
    if (!argument || !reader.atEnd()) {
        return std::nullopt;
    }
    return MethodCall {method->toString(), *argument};
}

QByteArray encodeSuccess(const QVariant &value)
{
    // The leading zero byte keeps a success apart from the empty reply, which means "not
    // implemented".
    QByteArray out(1, '\0');
    // A value the codec refuses is replaced by null, so the caller still sees a success.
    out.append(encodeValue(value).value_or(encodeValue(QVariant()).value()));
    return out;
}

QByteArray encodeError(const QString &code, const QString &message, const QVariant &details)
{
    // Code, message and details follow the marker in the order decodeReply reads them.
    QByteArray out(1, '\1');
    put(out, code, 0);
    put(out, message, 0);
    if (!put(out, details, 0)) {
        put(out, QVariant(), 0);
    }
    return out;
}

Reply decodeReply(const QByteArray &bytes)
{
    // Starts as notImplemented and changes only once everything has decoded, so each early return
    // gives that answer.
    Reply reply;
    if (bytes.isEmpty()) {
        return reply;
    }
    const QByteArray rest = bytes.mid(1);
    if (bytes[0] == '\0') {
        if (auto v = decodeValue(rest)) {
            reply.kind = ReplyKind::success;
            reply.value = *v;
        }
        return reply;
    }
    if (bytes[0] == '\1') {
        Reader reader(rest);
        auto code = reader.value(0);
        auto message = reader.value(0);
        auto details = reader.value(0);
        if (code && message && details && reader.atEnd()) {
            reply.kind = ReplyKind::error;
            reply.errorCode = code->toString();
            reply.errorMessage = message->toString();
            reply.value = *details;
        }
    }
    return reply;
}

}  // namespace tandrel::method_codec

namespace tandrel {

class MessengerLink::End final : public BinaryMessenger {
public:
    End(MessengerLink *link)
        : _link(link)
    {
    }
    // Set by the MessengerLink constructor; the link owns both ends, so neither frees the other.
    End *peer = nullptr;

    void send(const QString &channel, const QByteArray &message, ReplySink reply) override
    {
        // Guards the queued lambdas: the raw end pointers are valid only while the link lives, so
        // `link` is tested before `to` is touched.
        QPointer<MessengerLink> link(_link);
        End *to = peer;
        End *from = this;
        QMetaObject::invokeMethod(
            _link,
            [link, to, from, channel, message, reply = std::move(reply)]() mutable {
                if (!link) {
                    return;
                }
                // The answer goes back on its own later turn, as a reply from the other side would.
                ReplySink back = [link, from, reply](const QByteArray &bytes) {
                    // The sender may have passed no reply sink; its handler can still answer, and
                    // the bytes are dropped.
                    if (!reply) {
                        return;
                    }
                    QMetaObject::invokeMethod(
                        link.data(),
                        [link, reply, bytes]() {
                            if (link) {
                                reply(bytes);
                            }
                        },
                        Qt::QueuedConnection);
                    (void)from;
                };
                // The handler is looked up at delivery, not at sending, so one installed between
                // the two still receives the message.
                auto it = to->_handlers.constFind(channel);
                if (it == to->_handlers.constEnd() || !*it) {
                    back(method_codec::notImplementedBytes());
                    return;
                }
                // Copied first, so a handler that replaces or removes itself while running does
                // not destroy the function being executed.
                const Handler handler = *it;
                handler(message, back);
            },
            Qt::QueuedConnection);
    }

    void setHandler(const QString &channel, Handler handler) override
    {
        if (handler) {
            _handlers.insert(channel, std::move(handler));
        } else {
            _handlers.remove(channel);
        }
    }

private:
    MessengerLink *_link;
    QHash<QString, Handler> _handlers;
};

MessengerLink::MessengerLink()
    : _runner(std::make_unique<End>(this))
    , _app(std::make_unique<End>(this))
{
    // The ends can be joined only here, once both exist.
    _runner->peer = _app.get();
    _app->peer = _runner.get();
}

// Defined here because the header only declares End, and unique_ptr needs the full type to delete
// it.
MessengerLink::~MessengerLink() = default;

BinaryMessenger &MessengerLink::runnerEnd()
{
    return *_runner;
}
BinaryMessenger &MessengerLink::appEnd()
{
    return *_app;
}

MethodResult::MethodResult(BinaryMessenger::ReplySink sink)
    : _sink(std::make_shared<BinaryMessenger::ReplySink>(std::move(sink)))
{
}

// Answers for a handler that gave none. Moving a result empties the source's pointer, so
// moved-from objects stay silent and only the last holder answers.
MethodResult::~MethodResult()
{
    if (_sink && *_sink) {
        _answer(method_codec::notImplementedBytes());
    }
}

void MethodResult::success(const QVariant &value)
{
    _answer(method_codec::encodeSuccess(value));
}

void MethodResult::error(const QString &code, const QString &message, const QVariant &details)
{
    _answer(method_codec::encodeError(code, message, details));
}

void MethodResult::notImplemented()
{
    _answer(method_codec::notImplementedBytes());
}

void MethodResult::_answer(const QByteArray &bytes)
{
    if (!_sink || !*_sink) {
        return;
    }
    // The sink is taken out and cleared before the call, so a second answer, even one given from
    // inside the sink, finds nothing to call.
    const BinaryMessenger::ReplySink sink = std::move(*_sink);
    *_sink = nullptr;
    sink(bytes);
}

MethodChannel::MethodChannel(BinaryMessenger &messenger, QString name)
    : _messenger(messenger)
    , _name(std::move(name))
{
}

MethodChannel::~MethodChannel()
{
    // Only a channel that installed a handler removes it, so a channel used just for sending
    // leaves another's handler on the same name in place.
    if (_handling) {
        _messenger.setHandler(_name, {});
    }
}

void MethodChannel::setMethodCallHandler(CallHandler handler)
{
    if (!handler) {
        _messenger.setHandler(_name, {});
        _handling = false;
        return;
    }
    _handling = true;
    _messenger.setHandler(
        _name, [handler = std::move(handler)](const QByteArray &message, BinaryMessenger::ReplySink reply) {
            auto call = method_codec::decodeCall(message);
            // Built before the call is checked, so the reply sink already has an owner on both
            // paths.
            MethodResult result(std::move(reply));
            if (!call) {
                result.notImplemented();
                return;
            }
            handler(*call, std::move(result));
        });
}

void MethodChannel::invokeMethod(const QString &method, const QVariant &argument, ReplyHandler onReply)
{
    auto bytes = method_codec::encodeCall({method, argument});
    if (!bytes) {
        // The method name and null always encode, so `bytes` holds a value when it is sent.
        bytes = method_codec::encodeCall({method, QVariant()});
    }
    BinaryMessenger::ReplySink sink;
    // Without a reply handler the sink stays empty, and the answer is neither queued nor decoded.
    if (onReply) {
        sink = [onReply = std::move(onReply)](const QByteArray &reply) { onReply(method_codec::decodeReply(reply)); };
    }
    _messenger.send(_name, *bytes, std::move(sink));
}

}  // namespace tandrel
