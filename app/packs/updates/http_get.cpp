// A GET driven by its reply's signals and one timer per deadline; the body is gathered in memory.
#include "app/packs/updates/http_get.h"

#include <QFuture>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::http_get {

namespace {

QString secondsText(std::chrono::milliseconds d)
{
    return QString::number(static_cast<double>(d.count()) / 1000.0) + u's';
}

class Exchange final : public QObject {
public:
    Exchange(QNetworkReply *reply, QUrl url, Limits limits, bool skipNon200Body)
        : _reply(reply), _url(std::move(url)), _limits(limits), _skip(skipNon200Body)
    {
        _reply->setParent(this);
        _promise.start();
        for (QTimer *t : {&_whole, &_phase}) {
            t->setSingleShot(true);
        }
        connect(&_whole, &QTimer::timeout, this,
                [this] { fail(u"no complete answer from "_s + _url.host() + u" within "_s + secondsText(_limits.whole)); });
        connect(&_phase, &QTimer::timeout, this, [this] {
            if (_answer.status == 0) {
                fail(u"no response from "_s + _url.host() + u" after "_s + secondsText(_limits.headers));
            } else {
                fail(u"stalled — no bytes from "_s + _url.host() + u" for "_s + secondsText(_limits.stall));
            }
        });
        connect(_reply, &QNetworkReply::metaDataChanged, this, [this] { onHeaders(); });
        connect(_reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
        connect(_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
        if (_limits.whole.count() > 0) {
            _whole.start(_limits.whole);
        }
        if (_limits.headers.count() > 0) {
            _phase.start(_limits.headers);
        }
    }

    QFuture<void> done() { return _promise.future(); }
    Answer answer() const { return _answer; }

private:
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
        _phase.stop();
        if (_skip && _answer.status != 200) {
            // Finished first: the abort reports back synchronously, and that is not a failure.
            finish();
            _reply->abort();
            return;
        }
        if (_limits.stall.count() > 0) {
            _phase.start(_limits.stall);
        }
    }

    void onReadyRead()
    {
        onHeaders();
        if (_finished) {
            return;
        }
        const QByteArray chunk = _reply->readAll();
        if (chunk.isEmpty()) {
            return;
        }
        _answer.body += chunk;
        if (_limits.stall.count() > 0) {
            _phase.start(_limits.stall);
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
        // An HTTP error status is an answer, not a failure: the callers decide what it means.
        const auto error = _reply->error();
        const bool transportFailed = error != QNetworkReply::NoError && _answer.status == 0;
        const bool cutOff = error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::OperationCanceledError
                            || error == QNetworkReply::TimeoutError;
        if (transportFailed || (cutOff && _answer.status != 0)) {
            fail(_reply->errorString());
            return;
        }
        const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() != _answer.body.size()) {
            fail(u"body cut off after "_s + QString::number(_answer.body.size()) + u" of "_s
                 + QString::number(length.toLongLong()) + u" bytes"_s);
            return;
        }
        finish();
    }

    void fail(const QString &why)
    {
        if (_finished) {
            return;
        }
        _answer.error = why;
        _answer.body.clear();
        finish();
        if (_reply->isRunning()) {
            _reply->abort();
        }
    }

    void finish()
    {
        _finished = true;
        _whole.stop();
        _phase.stop();
        // The awaiting coroutine resumes from the event loop, never inside one of our handlers.
        _promise.finish();
    }

    QNetworkReply *_reply;
    QUrl _url;
    Limits _limits;
    bool _skip;
    QTimer _whole;
    QTimer _phase;
    QPromise<void> _promise;
    Answer _answer;
    bool _finished = false;
};

}  // namespace

QByteArray Answer::charset() const
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray value = p.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
                value = value.mid(1, value.size() - 2);
            }
            return value.toLower();
        }
    }
    return {};
}

QCoro::Task<Answer> get(QNetworkAccessManager *client, QUrl url, Headers headers, Limits limits, bool skipNon200Body)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    // Our own timers decide; Qt's inactivity timer would race them.
    request.setTransferTimeout(0);
    auto exchange = std::make_unique<Exchange>(client->get(request), url, limits, skipNon200Body);
    QFuture<void> done = exchange->done();
    co_await done;
    co_return exchange->answer();
}

}  // namespace tandrel::http_get
