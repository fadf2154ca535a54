// Streaming downloads into temporary siblings, their JSON check and their commit, on the one request helper.
#include "app/packs/install/pack_download.h"

#include "app/diag/service_settings.h"
#include "app/model/json/json_file.h"
#include "app/platform/files/atomic_write.h"
#include "app/platform/net/http_request.h"

#include <QFile>
#include <QFuture>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel::pack_download {

namespace {

// Sorts transport failures into the kinds callers see. It runs only once reply.failed() holds, so
// none is listed merely to keep the switch complete. A refused request counts as a file failure
// because the two callbacks given to the request below return errors only from opening or writing
// the temporary file.
FailureKind kindOf(http_request::Failure failure)
{
    switch (failure) {
    case http_request::Failure::headersTimeout:
    case http_request::Failure::stallTimeout:
    case http_request::Failure::wholeTimeout:
        return FailureKind::timeout;
    case http_request::Failure::refused:
        return FailureKind::file;
    case http_request::Failure::none:
    case http_request::Failure::network:
    case http_request::Failure::cutOff:
        break;
    }
    return FailureKind::network;
}

// The ".tmp" sibling being streamed into; opened only once a 200 is in, so no other answer leaves a file.
struct TmpFile {
    QFile file;
    bool opened = false;

    // Does nothing unless this download opened the file, so a request that fails before its
    // headers does not delete a sibling it never wrote. Clearing the flag makes a second call
    // harmless.
    void discard(const QString &target)
    {
        if (opened) {
            file.close();
            QFile::remove(atomic_write::tmpSibling(target));
            opened = false;
        }
    }
};

}  // namespace

QCoro::Task<TmpResult> downloadToTmp(
    QNetworkAccessManager *client, QUrl url, QString target, Progress progress, Limits limits)
{
    const QString tmpPath = atomic_write::tmpSibling(target);
    // Shared because both callbacks and this coroutine use the same QFile, which cannot be copied,
    // while std::function needs captures that can.
    auto tmp = std::make_shared<TmpFile>();
    http_request::Options options;
    options.limits = {.headers = limits.headers, .stall = limits.stall};
    options.skipNon200Body = true;
    options.onHeaders = [tmp, target](const http_request::Reply &) -> QString {
        QString error;
        const int fd = atomic_write::openTmp(target, 0644, &error);
        if (fd < 0) {
            return error;
        }
        // With AutoCloseHandle a successful open hands the descriptor to the QFile, whose close()
        // then closes it too. After a failed open the descriptor still belongs to this lambda.
        if (!tmp->file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return tmp->file.errorString();
        }
        tmp->opened = true;
        return {};
    };
    options.sink
        = [tmp, progress = std::move(progress)](QByteArrayView chunk, const http_request::Reply &reply) -> QString {
        // A short write counts as a failure, so a file with a gap in it is never reported as
        // downloaded.
        if (tmp->file.write(chunk.data(), chunk.size()) != chunk.size()) {
            return tmp->file.errorString();
        }
        if (progress) {
            // A declared length of 0 takes the -1 path as well, which avoids a division by zero.
            // With 5000 of 20000 bytes received the callback gets 0.25.
            const qint64 total = reply.declaredLength;
            progress(total < 1 ? -1.0 : static_cast<double>(reply.received) / static_cast<double>(total));
        }
        return {};
    };
    const QList<std::pair<QByteArray, QByteArray>> headers {{"User-Agent", service_settings::userAgent().toUtf8()}};
    QFuture<http_request::Reply> sending = http_request::get(client, url, headers, std::move(options));
    const http_request::Reply reply = co_await sending;

    TmpResult result;
    if (reply.failed()) {
        tmp->discard(target);
        result.failure = Failure {kindOf(reply.failure), reply.error, {}};
        co_return result;
    }
    if (reply.status != 200) {
        result.failure = Failure {FailureKind::http, u"HTTP "_s + QString::number(reply.status), url};
        co_return result;
    }
    // QFile buffers its writes, so the last bytes may reach the disk only in close(). A full disk
    // can therefore show up here for the first time, which is why the error is read after closing
    // and before the path is handed out.
    tmp->file.close();
    if (tmp->file.error() != QFileDevice::NoError) {
        const QString error = tmp->file.errorString();
        QFile::remove(tmpPath);
        result.failure = Failure {FailureKind::file, error, {}};
        co_return result;
    }
    result.tmpPath = tmpPath;
    co_return result;
}

QCoro::Task<JsonResult> decodeTmpJson(QString tmpPath)
{
    auto reading = readJsonFile(tmpPath);
    JsonRead read = co_await std::move(reading);
    JsonResult result;
    // Whatever leaves readJsonFile without a value is reported as format, not as file.
    if (!read.value) {
        result.failure = Failure {FailureKind::format, read.error, {}};
    } else if (!read.value->is_object()) {
        result.failure = Failure {FailureKind::format, u"not a JSON object"_s, {}};
    } else {
        result.value = std::move(read.value);
    }
    // On success the file stays, since commitPackTmp still has to rename it.
    if (result.failure) {
        QFile::remove(tmpPath);
    }
    co_return result;
}

std::optional<Failure> commitPackTmp(const QString &tmpPath, const QString &target)
{
    // commitTmp is given the target alone, so another path passed in here would go unused while
    // the target's own sibling was installed. The comparison is textual: for "a/pack.json" only
    // "a/pack.json.tmp" passes.
    if (tmpPath != atomic_write::tmpSibling(target)) {
        return Failure {FailureKind::file, u"not the sibling of "_s + target + u": "_s + tmpPath, {}};
    }
    QString error;
    if (!atomic_write::commitTmp(target, &error)) {
        return Failure {FailureKind::file, error, {}};
    }
    return std::nullopt;
}

}  // namespace tandrel::pack_download
