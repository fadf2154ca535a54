// Large card-data downloads in three steps that keep the installed file intact until the new one is
// whole and readable: stream into a ".tmp" sibling, check it, rename it over the installed file.
#pragma once

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tandrel::pack_download {

enum class FailureKind {
    timeout,  // no headers in time, or the body stalled
    http,  // a status other than 200
    network,  // the connection failed or was cut
    file,  // the temporary file could not be written, read or renamed
    format,  // the content is not what the caller accepts
};

struct Failure {
    FailureKind kind = FailureKind::network;
    QString message;
    QUrl url;  // set for HTTP failures
};

// The temporary file, or the failure that ended the download.
struct TmpResult {
    QString tmpPath;
    std::optional<Failure> failure;
    explicit operator bool() const { return !failure; }
};

struct Limits {
    // The status line and headers must arrive within this time of the request.
    std::chrono::milliseconds headers {20'000};
    // The body fails when no bytes arrive for this long; the whole body has no limit.
    std::chrono::milliseconds stall {30'000};
};

// Receives received / declared length, or -1 for every chunk when the length is not declared.
using Progress = std::function<void(double)>;

// Streams a GET of `url` into target + ".tmp" and yields that path. A non-200 status fails with
// "HTTP <status>" before any file exists; any failure after the file was opened removes it. The
// client belongs to the caller and is left open.
QCoro::Task<TmpResult> downloadToTmp(
    QNetworkAccessManager *client, QUrl url, QString target, Progress progress = {}, Limits limits = {});

struct JsonResult {
    std::optional<nlohmann::ordered_json> value;  // always an object when set
    std::optional<Failure> failure;
};

// Decodes the temporary file (off the UI thread) as a JSON object; on any failure the file is deleted.
QCoro::Task<JsonResult> decodeTmpJson(QString tmpPath);

// Makes the temporary file (which must be the target's ".tmp" sibling) the target through the
// atomic-write helper: flushed to disk, renamed over the target in one step, the folder synced.
// None on success; on failure the sibling is gone and the target untouched.
std::optional<Failure> commitPackTmp(const QString &tmpPath, const QString &target);

}  // namespace tandrel::pack_download
