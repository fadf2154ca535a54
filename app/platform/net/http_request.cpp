// A GET or POST driven by its reply's signals and one precise timer per deadline, completing a future once.
#include "app/platform/net/http_request.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::http_request {

namespace {

// Without a bound QNetworkReply would buffer a whole pack in memory if we fell behind.
constexpr qint64 kReadBuffer = 256 * 1024;

QString secondsText(std::chrono::milliseconds d)
{
    return QString::number(static_cast<double>(d.count()) / 1000.0) + u's';
}

bool isUtf8(QByteArrayView charset)
{
    const QByteArray name = charset.toByteArray().toLower();
    return name.isEmpty() || name == "utf-8" || name == "utf8";
}

class Exchange final : public QObject {
public:
    Exchange(QNetworkReply *reply, QUrl url, Options options)
        : QObject(reply->manager())
        , _reply(reply)
        , _url(std::move(url))
        , _options(std::move(options))
    {
        // The exchange and its reply belong to the client that sent it: a client that goes (with the
        // page or store that owns it) takes its requests along while it can still end them, and their
        // awaiters hear that the request was abandoned.
        _reply->setParent(this);
        connect(_reply, &QObject::destroyed, this, [this] { abandon(); });
        _reply->setReadBufferSize(kReadBuffer);
        _promise.start();
        for (QTimer *t : {&_whole, &_phase, &_body}) {
            t->setSingleShot(true);
            // A coarse timer may fire up to 5% early, cutting short a wait the caller allowed.
            t->setTimerType(Qt::PreciseTimer);
        }
        const Limits &limits = _options.limits;
        connect(&_whole, &QTimer::timeout, this, [this] {
            fail(Failure::wholeTimeout,
                u"no complete answer from "_s + _url.host() + u" within "_s + secondsText(_options.limits.whole));
        });
        connect(&_phase, &QTimer::timeout, this, [this] {
            if (_sending) {
                fail(Failure::headersTimeout,
                    u"the request to "_s + _url.host() + u" was not sent within "_s
                        + secondsText(_options.limits.sent));
            } else if (_answer.status == 0) {
                fail(Failure::headersTimeout,
                    u"no response from "_s + _url.host() + u" after "_s + secondsText(_options.limits.headers));
            } else {
                fail(Failure::stallTimeout,
                    u"stalled — no bytes from "_s + _url.host() + u" for "_s + secondsText(_options.limits.stall));
            }
        });
        connect(&_body, &QTimer::timeout, this, [this] {
            fail(Failure::wholeTimeout,
                u"no whole body from "_s + _url.host() + u" within "_s + secondsText(_options.limits.body)
                    + u" of its headers"_s);
        });
        connect(_reply, &QNetworkReply::metaDataChanged, this, [this] { onHeaders(); });
        connect(_reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
        connect(_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
        if (limits.whole.count() > 0) {
            _whole.start(limits.whole);
        }
        if (limits.sent.count() > 0) {
            // The headers' deadline waits for the request to be out: sent again (a redirect), it
            // starts again.
            _sending = true;
            connect(_reply, &QNetworkReply::requestSent, this, [this] { onSent(); });
            _phase.start(limits.sent);
        } else if (limits.headers.count() > 0) {
            _phase.start(limits.headers);
        }
    }

    ~Exchange() override
    {
        if (_reply)
            disconnect(_reply, nullptr, this, nullptr);
        abandon();
    }

    QFuture<Reply> future() { return _promise.future(); }

private:
    void onSent()
    {
        if (_finished || _answer.status != 0) {
            return;
        }
        _sending = false;
        if (_options.limits.headers.count() > 0) {
            _phase.start(_options.limits.headers);
        } else {
            _phase.stop();
        }
    }

    void onHeaders()
    {
        if (_finished || _answer.status != 0) {
            return;
        }
        const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            return;
        }
        _answer.status = status.toInt();
        _answer.contentType = _reply->rawHeader("Content-Type");
        for (const auto &[name, value] : _reply->rawHeaderPairs()) {
            _answer.headers.append({name.toLower(), value});
        }
        const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
        _answer.declaredLength = length.isValid() ? length.toLongLong() : -1;
        _phase.stop();
        _sending = false;
        if (_options.skipNon200Body && _answer.status != 200) {
            // Finished first: the abort reports back synchronously, and that is not a failure.
            finish();
            _reply->abort();
            return;
        }
        if (_options.onHeaders) {
            if (const QString refusal = _options.onHeaders(_answer); !refusal.isEmpty()) {
                fail(Failure::refused, refusal);
                return;
            }
        }
        if (_options.limits.body.count() > 0) {
            _body.start(_options.limits.body);
        }
        if (_options.limits.stall.count() > 0) {
            _phase.start(_options.limits.stall);
        }
    }

    void onReadyRead()
    {
        onHeaders();
        if (_finished || _answer.status == 0) {
            return;
        }
        const QByteArray chunk = _reply->readAll();
        if (chunk.isEmpty()) {
            return;
        }
        _answer.received += chunk.size();
        if (_options.sink) {
            if (const QString refusal = _options.sink(chunk, _answer); !refusal.isEmpty()) {
                fail(Failure::refused, refusal);
                return;
            }
        } else {
            _answer.body += chunk;
        }
        if (_options.limits.stall.count() > 0) {
            _phase.start(_options.limits.stall);
        }
    }

    void onFinished()
    {
        if (_finished) {
            return;
        }
        onReadyRead();
        if (_finished) {
            return;
        }
        const auto error = _reply->error();
        const int status = _answer.status;
        if (status == 0) {
            fail(Failure::network,
                error != QNetworkReply::NoError ? _reply->errorString() : u"no response from "_s + _url.host());
            return;
        }
        // An HTTP error status is an answer, not a failure: the callers decide what it means. A
        // dropped connection, or any error under a 200, means the body is not whole.
        const bool dropped = error == QNetworkReply::RemoteHostClosedError
            || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
        if (dropped) {
            fail(Failure::cutOff, _reply->errorString());
            return;
        }
        if (error != QNetworkReply::NoError && status == 200) {
            fail(Failure::network, _reply->errorString());
            return;
        }
        if (_answer.declaredLength >= 0 && _answer.declaredLength != _answer.received) {
            fail(Failure::cutOff,
                u"body cut off after "_s + QString::number(_answer.received) + u" of "_s
                    + QString::number(_answer.declaredLength) + u" bytes"_s);
            return;
        }
        finish();
    }

    void fail(Failure kind, const QString &why)
    {
        if (_finished) {
            return;
        }
        _answer.failure = kind;
        _answer.error = why;
        _answer.body.clear();
        finish();
        if (_reply && _reply->isRunning()) {
            _reply->abort();
        }
    }

    // The client went before the answer came: no reply is left to read or end.
    void abandon()
    {
        if (_finished) {
            return;
        }
        _finished = true;
        _whole.stop();
        _phase.stop();
        _body.stop();
        _answer.failure = Failure::network;
        _answer.error = u"the request to "_s + _url.host() + u" was abandoned"_s;
        _answer.body.clear();
        _promise.addResult(_answer);
        _promise.finish();
    }

    void finish()
    {
        _finished = true;
        _whole.stop();
        _phase.stop();
        _body.stop();
        // Awaiters resume from the event loop, never inside one of our handlers.
        _promise.addResult(_answer);
        _promise.finish();
        deleteLater();
    }

    QPointer<QNetworkReply> _reply;
    QUrl _url;
    Options _options;
    QTimer _whole;
    QTimer _phase;
    QTimer _body;
    QPromise<Reply> _promise;
    Reply _answer;
    bool _finished = false;
    // The request is not all out yet and Limits::sent runs on the phase timer.
    bool _sending = false;
};

}  // namespace

QByteArray Reply::charset() const
{
    for (const QByteArray &part : contentType.split(';')) {
        const qsizetype eq = part.indexOf('=');
        if (eq > 0 && part.left(eq).trimmed().toLower() == "charset") {
            QByteArray value = part.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
                value = value.mid(1, value.size() - 2);
            }
            return value.toLower();
        }
    }
    return {};
}

std::optional<QByteArray> Reply::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

namespace {

QNetworkRequest requestFor(const QUrl &url, const Headers &headers, const Options &options)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    if (options.closeConnection) {
        request.setRawHeader("Connection", "close");
    }
    // Our own timers decide; Qt's inactivity timer would race them.
    request.setTransferTimeout(0);
    return request;
}

}  // namespace

QFuture<Reply> get(QNetworkAccessManager *client, const QUrl &url, const Headers &headers, Options options)
{
    const QNetworkRequest request = requestFor(url, headers, options);
    auto *exchange = new Exchange(client->get(request), url, std::move(options));
    return exchange->future();
}

QFuture<Reply> post(
    QNetworkAccessManager *client, const QUrl &url, const Headers &headers, const QByteArray &body, Options options)
{
    QNetworkRequest request = requestFor(url, headers, options);
    if (!request.hasRawHeader("Content-Type")) {
        // Qt warns and guesses without one; an honest default for raw bytes.
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    }
    auto *exchange = new Exchange(client->post(request, body), url, std::move(options));
    return exchange->future();
}

QFuture<Reply> del(QNetworkAccessManager *client, const QUrl &url, const Headers &headers, Options options)
{
    const QNetworkRequest request = requestFor(url, headers, options);
    auto *exchange = new Exchange(client->deleteResource(request), url, std::move(options));
    return exchange->future();
}

std::optional<QString> jsonText(const QByteArray &body, QByteArrayView charset)
{
    if (isUtf8(charset)) {
        return QString::fromUtf8(body);
    }
    const QByteArray name = charset.toByteArray();
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid()) {
        return std::nullopt;
    }
    return QString(decoder(body));
}

std::optional<QByteArray> jsonUtf8(const QByteArray &body, QByteArrayView charset)
{
    if (isUtf8(charset)) {
        return body;
    }
    const std::optional<QString> text = jsonText(body, charset);
    if (!text) {
        return std::nullopt;
    }
    return text->toUtf8();
}

QString unknownCharset(QByteArrayView charset)
{
    return u"unknown charset "_s + QString::fromLatin1(charset);
}

}  // namespace tandrel::http_request
