// Streaming downloads into temporary siblings, their JSON check and their commit.
#include "app/packs/pack_download.h"

#include "app/model/json_file.h"
#include "app/model/service_settings.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel::pack_download {

namespace {

// Without a bound QNetworkReply would buffer a whole pack in memory if we fell behind.
constexpr qint64 kReadBuffer = 256 * 1024;

// Divides as a double to keep fractions: 1500 ms gives "1.5s" and 30000 ms gives "30s".
QString secondsText(std::chrono::milliseconds d)
{
    return QString::number(static_cast<double>(d.count()) / 1000.0) + u's';
}

// Drives one reply from its signals and the two timers; emits done() exactly once.
class TmpDownload final : public QObject {
public:
    // One timer serves both limits: it starts with the header limit here and is restarted with the
    // stall limit once the file is open.
    TmpDownload(QNetworkReply *reply, QUrl url, QString tmpPath, Progress progress, Limits limits)
        : _reply(reply), _url(std::move(url)), _file(tmpPath), _progress(std::move(progress)), _limits(limits)
    {
        // As a child, the reply is deleted together with this object.
        _reply->setParent(this);
        _reply->setReadBufferSize(kReadBuffer);
        _done.start();
        _timer.setSingleShot(true);
        connect(&_timer, &QTimer::timeout, this, [this] { onTimeout(); });
        connect(_reply, &QNetworkReply::metaDataChanged, this, [this] { onHeaders(); });
        connect(_reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
        connect(_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
        _timer.start(_limits.headers);
    }

    // Set before done() completes. If it is empty at that point, the whole body is in the file at
    // path().
    std::optional<Failure> failure;
    QString path() const { return _file.fileName(); }

    // Completes once, when the download has ended either way.
    QFuture<void> done() { return _done.future(); }

private:
    QString host() const { return _url.host(); }

    void onHeaders()
    {
        // The signal can come more than once, and onReadyRead() and onFinished() also call this
        // directly, so the work is guarded to run a single time.
        if (_finished || _headers) {
            return;
        }
        const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // With no status yet, _headers stays false and a later call can try again.
        if (!status.isValid()) {
            return;
        }
        _headers = true;
        // Checked before the file is opened, so the body of an error page never reaches the
        // temporary file.
        if (status.toInt() != 200) {
            fail(Failure{FailureKind::http, u"HTTP "_s + QString::number(status.toInt()), _url});
            return;
        }
        const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
        // Zero stands for an undeclared length; it turns off both the progress fraction and the
        // final length check.
        _total = length.isValid() ? length.toLongLong() : 0;
        if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(Failure{FailureKind::file, _file.errorString(), {}});
            return;
        }
        _opened = true;
        _timer.start(_limits.stall);
    }

    void onReadyRead()
    {
        if (!_headers) {
            onHeaders();
        }
        if (_finished || !_opened) {
            return;
        }
        const QByteArray chunk = _reply->readAll();
        if (chunk.isEmpty()) {
            return;
        }
        // Only a chunk with bytes in it restarts the timer, so the limit covers the silence
        // between chunks and not the length of the whole download.
        _timer.start(_limits.stall);
        if (_file.write(chunk) != chunk.size()) {
            fail(Failure{FailureKind::file, _file.errorString(), {}});
            return;
        }
        _received += chunk.size();
        if (_progress) {
            // 256 bytes of 1024 report 0.25; an undeclared length reports -1.0.
            _progress(_total < 1 ? -1.0 : static_cast<double>(_received) / static_cast<double>(_total));
        }
    }

    void onFinished()
    {
        if (_finished) {
            return;
        }
        // Headers go first because Qt also sets a network error for statuses such as 404; this way
        // the failure carries the HTTP status instead of a general network message.
        if (!_headers) {
            onHeaders();
            if (_finished) {
                return;
            }
        }
        if (_reply->error() != QNetworkReply::NoError) {
            fail(Failure{FailureKind::network, _reply->errorString(), {}});
            return;
        }
        if (!_opened) {
            fail(Failure{FailureKind::network, u"no response from "_s + host(), {}});
            return;
        }
        // Bytes may still be waiting in the reply, so they are drained before the count is
        // compared. The write can fail here, hence the second look at _finished.
        onReadyRead();
        if (_finished) {
            return;
        }
        // A connection closed before the declared length is not always reported as an error.
        if (_total > 0 && _received != _total) {
            fail(Failure{FailureKind::network,
                         u"body cut off after "_s + QString::number(_received) + u" of "_s + QString::number(_total)
                             + u" bytes"_s,
                         {}});
            return;
        }
        _file.close();
        // QFile buffers its writes, so a full disk may show up only when close() flushes the rest.
        if (_file.error() != QFileDevice::NoError) {
            fail(Failure{FailureKind::file, _file.errorString(), {}});
            return;
        }
        finish();
    }

    void onTimeout()
    {
        if (_finished) {
            return;
        }
        if (!_headers) {
            fail(Failure{FailureKind::timeout,
                         u"no response from "_s + host() + u" after "_s + secondsText(_limits.headers), {}});
        } else {
            fail(Failure{FailureKind::timeout,
                         u"stalled — no bytes from "_s + host() + u" for "_s + secondsText(_limits.stall), {}});
        }
    }

    // The first failure wins; later calls return without changing it.
    void fail(Failure f)
    {
        if (_finished) {
            return;
        }
        failure = std::move(f);
        // Must be set before abort(), which emits finished() at once and would otherwise run
        // onFinished() in the middle of this method.
        _finished = true;
        // If the file was never opened, as after a 404, whatever already lies at that path is left
        // alone.
        if (_opened) {
            _file.close();
            QFile::remove(_file.fileName());
        }
        _reply->abort();
        finish();
    }

    void finish()
    {
        _finished = true;
        _timer.stop();
        // The awaiting coroutine resumes from the event loop, never inside one of our handlers.
        _done.finish();
    }

    QNetworkReply *_reply;
    QUrl _url;
    QFile _file;
    Progress _progress;
    Limits _limits;
    QTimer _timer;
    QPromise<void> _done;
    qint64 _total = 0;
    qint64 _received = 0;
    bool _headers = false;
    bool _opened = false;
    bool _finished = false;
};

}  // namespace

// Exactly one of tmpPath and failure is set in the result. After success the file stays on disk,
// and the caller goes on to check, commit or remove it.
QCoro::Task<TmpResult> downloadToTmp(QNetworkAccessManager *client, QUrl url, QString target, Progress progress,
                                     Limits limits)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", service_settings::userAgent().toUtf8());
    // Our own timers decide; Qt's inactivity timer would race them.
    request.setTransferTimeout(0);
    const QString tmpPath = target + u".tmp"_s;
    // The job lives in the coroutine frame, so the object its signal handlers use stays alive
    // across the await.
    auto job = std::make_unique<TmpDownload>(client->get(request), url, tmpPath, std::move(progress), limits);
    QFuture<void> done = job->done();
    co_await done;
    TmpResult result;
    if (job->failure) {
        result.failure = job->failure;
    } else {
        result.tmpPath = tmpPath;
    }
    co_return result;
}

// A file that cannot be read as a JSON object is deleted here; a good one stays in place so that
// it can still be committed.
QCoro::Task<JsonResult> decodeTmpJson(QString tmpPath)
{
    auto reading = readJsonFile(tmpPath);
    JsonRead read = co_await std::move(reading);
    JsonResult result;
    if (!read.value) {
        result.failure = Failure{FailureKind::format, read.error, {}};
    } else if (!read.value->is_object()) {
        result.failure = Failure{FailureKind::format, u"not a JSON object"_s, {}};
    } else {
        result.value = std::move(read.value);
    }
    if (result.failure) {
        QFile::remove(tmpPath);
    }
    co_return result;
}

// Flushes the data to disk before renaming. In the other order, a power loss could leave the
// target name pointing at incomplete content. The rename replaces an existing target in one step,
// so readers see either the old pack or the new one. On failure the temporary file is not removed.
std::optional<Failure> commitPackTmp(const QString &tmpPath, const QString &target)
{
    const QByteArray tmpName = QFile::encodeName(tmpPath);
    // There is no O_CREAT, so a missing temporary file is an error and no empty pack is created in
    // its place.
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return Failure{FailureKind::file, QString::fromLocal8Bit(std::strerror(errno)), {}};
    }
    const bool synced = ::fsync(fd) == 0;
    // Saved right away because close() may overwrite errno.
    const int syncErr = errno;
    ::close(fd);
    if (!synced) {
        return Failure{FailureKind::file, QString::fromLocal8Bit(std::strerror(syncErr)), {}};
    }
    if (std::rename(tmpName.constData(), QFile::encodeName(target).constData()) != 0) {
        return Failure{FailureKind::file, QString::fromLocal8Bit(std::strerror(errno)), {}};
    }
    return std::nullopt;
}

}  // namespace tandrel::pack_download

