// The picker-count upload: the opt-in file, the install id and the one POST of a run.
#include "app/diag/telemetry_upload.h"

#include "app/diag/diag.h"
#include "app/diag/flag_upload.h"
#include "app/diag/pick_telemetry.h"
#include "app/diag/service_settings.h"
#include "app/platform/core/clock.h"
#include "app/platform/files/atomic_write.h"
#include "app/platform/files/data_folder.h"
#include "app/platform/net/http_request.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;

namespace {

// Shared by load() and save(), so both use the same file within _folder().
constexpr char kOptInFile[] = "telemetry.txt";

QNetworkAccessManager *ownNetwork()
{
    // Owned by the application, so it goes before the event loop does.
    static QPointer<QNetworkAccessManager> client;
    // The QPointer turns null when the application deletes the client, so a later call makes a new
    // one instead of returning a dangling pointer.
    if (!client) {
        client = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return client;
}

}  // namespace

// An explicit carddata wins over the data folder. An empty result means there is nowhere to store
// the choice: load() then leaves enabled as it was, and save() logs an error.
QString TelemetryUpload::_folder() const
{
    if (!carddata.isEmpty()) {
        return carddata;
    }
    const std::optional<QString> data = data_folder::path();
    return data ? *data + u"/carddata"_s : QString();
}

QCoro::Task<void> TelemetryUpload::load()
{
    // Taken before the first suspension, because afterwards even reading _life could touch a
    // destroyed object. The weak pointer does not keep the token alive, so it expires with its
    // owner.
    const std::weak_ptr<int> alive = _life.token;
    const QString folder = _folder();
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        QFile file(folder + u'/' + QLatin1String(kOptInFile));
        if (file.exists() && file.open(QIODevice::ReadOnly)) {
            // Only the first character after trimming counts: "1\n" opts in, while "0", "yes" and
            // an empty file opt out. Without a readable file, enabled keeps its value.
            enabled = QString::fromUtf8(file.readAll()).trimmed().startsWith(u'1');
        }
    }
    auto making = FlagUpload::installId();
    const InstallId made = co_await std::move(making);
    // Must come before any use of a member after the await.
    if (alive.expired()) {
        co_return;
    }
    if (made.ok()) {
        id = made.id;
    } else {
        // id is left as it was; when that is empty, maybeSend() uploads under "anon".
        Diag::log(u"telemetry: install id unavailable: "_s + made.error);
    }
}

QCoro::Task<void> TelemetryUpload::save()
{
    const QString folder = _folder();
    QString error;
    if (folder.isEmpty()) {
        error = u"no data folder"_s;
    } else if (!QDir().mkpath(folder)) {
        error = u"cannot create "_s + folder;
    } else {
        atomic_write::writeFile(folder + u'/' + QLatin1String(kOptInFile), enabled ? "1" : "0", &error);
    }
    // All three ways to fail end in the same log line, and enabled keeps the user's choice for
    // this run.
    if (!error.isEmpty()) {
        Diag::log(u"telemetry prefs save failed: "_s + error);
    }
    co_return;
}

QString TelemetryUpload::utcDay(qint64 ms)
{
    // The ISO form starts with the date, so the cut turns "2026-12-16T23:59:59Z" into
    // "2026-12-16".
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate).left(10);
}

// The counts are turned into the body before the only await, so telemetry need not outlive the
// wait for the answer.
QCoro::Task<bool> TelemetryUpload::maybeSend(const PickTelemetry &telemetry, QString app)
{
    // These refusals leave sent false, so a later call can still upload once the user opts in or
    // something is counted. Past this point the run's try is spent, even when the key is missing.
    if (!enabled || sent || telemetry.totalShown() <= 0) {
        co_return false;
    }
    // One try per run, whatever comes of it.
    sent = true;
    const QString slug = FlagUpload::slug(id);
    const QString pathId = slug.isEmpty() ? u"anon"_s : slug;
    const QString day = utcDay((clock ? *clock : Clock::current()).nowMs());
    static const QRegularExpression dayShape(u"^\\d{4}-\\d{2}-\\d{2}$"_s);
    if (!dayShape.match(day).hasMatch()) {
        co_return false;
    }
    const std::optional<QByteArray> key = service_settings::dataServiceKey();
    if (!key) {
        Diag::log(u"telemetry: not sent: no data service key"_s);
        co_return false;
    }
    // With the replace handler, invalid UTF-8 in a string becomes a replacement character; the
    // default handler would throw.
    const QByteArray body = QByteArray::fromStdString(
        telemetry.snapshot(app, day).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    const QUrl url(service_settings::dataServiceBase() + u"/telemetry/"_s + pathId + u'/' + day);
    const http_request::Headers headers {
        {service_settings::kDataServiceKeyHeader, *key}, {"content-type", "application/json; charset=utf-8"}};
    const http_request::Options options {.limits = {.whole = sendDeadline}, .skipNon200Body = true};
    // Nothing of this object is touched once the request is out: its owner may be gone by the answer.
    QFuture<http_request::Reply> sending
        = http_request::post(network ? network : ownNetwork(), url, headers, body, options);
    // body and day live in the coroutine's frame, so the log lines below can read them after the
    // owner is gone.
    const http_request::Reply reply = co_await sending;
    if (reply.failed()) {
        Diag::log(u"telemetry send failed: "_s + reply.error);
        co_return false;
    }
    // Any other status counts as a failure, 201 included.
    if (reply.status != 200) {
        Diag::log(u"telemetry -> HTTP "_s + QString::number(reply.status));
        co_return false;
    }
    Diag::log(u"telemetry: sent "_s + QString::number(body.size()) + u"B for "_s + day);
    co_return true;
}

}  // namespace tandrel
