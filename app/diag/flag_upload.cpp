// The misread flag upload: the opt-in file, the install id and its slug rule, and the bundle posts.
#include "app/diag/flag_upload.h"

#include "app/diag/diag.h"
#include "app/diag/install_identity.h"
#include "app/diag/service_settings.h"
#include "app/platform/files/atomic_write.h"
#include "app/platform/files/data_folder.h"
#include "app/platform/net/http_request.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QUrl>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <filesystem>
#include <system_error>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;
namespace {

// The longest id slug() gives. testerRe() allows the same length, one character and up to 23 more,
// so the two must change together; a 12-digit install id is never cut.
constexpr qsizetype kSlugLength = 24;

// Shared by _prefsFile(), which save() writes through, and loadOptIn(), so the choice is read back
// from where it was written.
const QString kPrefsName = u"tester.txt"_s;

// Anchored whole: a plain "$" would also match before a final line end, which would then go into the
// request path.
const QRegularExpression &stampRe()
{
    // Compiled on the first call and kept. Digit counts and separators are checked, not calendar
    // ranges; the last group takes one to nine digits, so "-000" fits and ten digits do not.
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(u"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{1,9}"_s));
    return re;
}

const QRegularExpression &testerRe()
{
    // One character at least, so a tester not yet loaded (empty) does not match and send() falls
    // back to "anon". A "-" may stand anywhere but first.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(u"[a-z0-9][a-z0-9-]{0,23}"_s));
    return re;
}

// Made by the first post, so the application object must exist by then; later posts share it.
QNetworkAccessManager *network()
{
    // Owned by the application, so it goes before the event loop does.
    static QNetworkAccessManager *client = new QNetworkAccessManager(QCoreApplication::instance());
    return client;
}

// The file's bytes, or none with `error` filled.
std::optional<QByteArray> readBytes(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll() hands back what it got even when reading broke off, and an empty file also gives
    // no bytes, so only the file's error tells a failure from a short or empty file.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

// Whether the file is there; an error of the test itself fills `error`.
bool fileExists(const QString &path, QString *error)
{
    std::error_code ec;
    // With an error code passed in, a failing test does not throw. A file that is simply missing
    // gives false with `ec` clear; a name too long for the file system, for one, sets `ec`.
    const bool exists = std::filesystem::exists(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
    if (ec) {
        *error = QString::fromLocal8Bit(ec.message());
        return false;
    }
    return exists;
}

using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

// One file of a bundle, tried up to `attempts` times: whether it landed. A retry is due after a
// failure or a status of 500 and above; the wait after try n is n retry steps.
QCoro::Task<bool> postFile(
    QString file, QString name, QString address, http_request::Headers headers, int attempts, Wait wait)
{
    for (int n = 1;; ++n) {
        // Stays true for an unreadable file and for a request without an answer, so both are tried
        // again; only an answer from the service can clear it.
        bool retry = true;
        QString error;
        // Read afresh on each try, so a file that could not be opened the first time may still go
        // later. Such a try posts nothing but counts towards `attempts`.
        const std::optional<QByteArray> bytes = readBytes(file, &error);
        if (!bytes) {
            Diag::log(u"flag upload "_s + name + u" failed: "_s + error);
        } else {
            QCoro::Task<FlagPost> posting = FlagUpload::_post(address, headers, *bytes);
            const FlagPost answer = co_await std::move(posting);
            if (answer.failed()) {
                Diag::log(u"flag upload "_s + name + u" failed: "_s + answer.error);
            } else if (answer.status == 200) {
                co_return true;
            } else {
                Diag::log(u"flag upload "_s + name + u" -> HTTP "_s + QString::number(answer.status));
                // 503 leads to another try; 404, and also 201, end the file here as not landed.
                retry = answer.status >= 500;
            }
        }
        // Checked before the wait, so the last try is not followed by a pause: with 3 attempts
        // there are two waits, with 1 attempt none.
        if (!retry || n >= attempts) {
            co_return false;
        }
        // 2000 ms after the first try, 4000 ms after the second.
        const std::chrono::milliseconds pause = FlagUpload::kRetryStep * n;
        QCoro::Task<void> waiting = wait ? wait(pause) : QCoro::sleepFor(pause);
        co_await std::move(waiting);
    }
}

// An error answer's body as the log shows it: the first characters only, on one line. A failing
// server's page can be long and is not ours to keep whole.
QString cappedAnswerBody(const QString &body)
{
    constexpr qsizetype kShown = 300;
    QString shown = body.left(kShown);
    for (QChar &c : shown) {
        // Each control character becomes one space, so "\r\n" shows as two and the length stays
        // the same.
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    // The count is that of the whole body, not of the part shown: a body of 5299 gives 300
    // characters, then "… (5299 characters)".
    if (body.size() > kShown)
        shown += u"… ("_s + QString::number(body.size()) + u" characters)"_s;
    return shown;
}

}  // namespace

std::optional<QString> FlagUpload::_prefsFile(QString *error)
{
    const std::optional<QString> data = data_folder::path();
    if (!data || data->isEmpty()) {
        *error = u"no data folder"_s;
        return std::nullopt;
    }
    const QString folder = *data + u"/carddata"_s;
    // mkpath() also succeeds when the folder is already there, so later saves pass through here
    // unchanged.
    if (!QDir().mkpath(folder)) {
        *error = u"cannot create "_s + folder;
        return std::nullopt;
    }
    return folder + u'/' + kPrefsName;
}

void FlagUpload::loadOptIn()
{
    // Reading makes no folder: with none there is no file, and `enabled` stays.
    const std::optional<QString> data = data_folder::path();
    if (!data || data->isEmpty()) {
        return;
    }
    const QString path = *data + u"/carddata/"_s + kPrefsName;
    QString error;
    if (!QFile::exists(path)) {
        return;
    }
    const std::optional<QByteArray> bytes = readBytes(path, &error);
    if (!bytes) {
        return;
    }
    const QString text = QString::fromUtf8(*bytes);
    // Trimming drops the carriage return of a "1\r\n" line, so that still reads as on. An empty
    // file, "0" or "10" turns sending off.
    enabled = text.section(u'\n', 0, 0).trimmed() == u"1"_s;
}

QCoro::Task<std::optional<QString>> FlagUpload::loadTester()
{
    const InstallId id = co_await _installId();
    if (!id.ok()) {
        Diag::log(u"flag upload: install id unavailable: "_s + id.error);
        co_return std::nullopt;
    }
    co_return id.id;
}

QCoro::Task<void> FlagUpload::load()
{
    // Done before the first wait, so `enabled` is already settled while the install id is still on
    // its way.
    loadOptIn();
    QCoro::Task<std::optional<QString>> loading = loadTester();
    const std::optional<QString> id = co_await std::move(loading);
    if (id) {
        // Written after a wait, so the object must outlive load(). Without an id `tester` keeps
        // its value and uploads go on under it or as "anon".
        tester = *id;
    }
}

QCoro::Task<void> FlagUpload::save()
{
    QString error;
    const std::optional<QString> path = _prefsFile(&error);
    // The path is tried first and the write only with a path, so `error` holds the reason of
    // whichever step failed.
    if (!path || !atomic_write::writeFile(*path, enabled ? "1" : "0", &error)) {
        Diag::log(u"tester prefs save failed: "_s + error);
    }
    co_return;
}

bool FlagUpload::isStamp(const QString &stamp)
{
    return stampRe().match(stamp).hasMatch();
}

bool FlagUpload::isTester(const QString &tester)
{
    return testerRe().match(tester).hasMatch();
}

bool FlagUpload::isTrace(const QString &name)
{
    return name.toLower().endsWith(u".txt"_s);
}

QString FlagUpload::uploadName(const QString &file)
{
    // Both separators count on every platform: "C:\pics\Shot.JPG" and "/pics/Shot.JPG" both give
    // "shot.jpg".
    static const QRegularExpression separators(u"[\\\\/]"_s);
    return file.split(separators).constLast().toLower();
}

QStringList FlagUpload::traceFirst(const QStringList &files)
{
    // The order decides what is posted first: a.jpg, b.txt, c.png become b.txt, a.jpg, c.png, so
    // the report and its retries are over before a picture goes.
    QStringList traces;
    QStringList others;
    for (const QString &file : files) {
        (isTrace(uploadName(file)) ? traces : others).append(file);
    }
    return traces + others;
}

QByteArray FlagUpload::contentTypeOf(const QString &name)
{
    // Compares case as it stands, unlike isTrace(), so it needs a name already lowered by
    // uploadName().
    if (name.endsWith(u".txt"_s)) {
        return "text/plain; charset=utf-8";
    }
    if (name.endsWith(u".png"_s)) {
        return "image/png";
    }
    // Any other ending is sent as a JPEG too.
    return "image/jpeg";
}

QCoro::Task<int> FlagUpload::send(QString stamp, QStringList files, std::function<void()> onTraceLanded)
{
    // The one refusal that logs nothing: being switched off is a normal state.
    if (!enabled) {
        co_return 0;
    }
    if (!isStamp(stamp)) {
        Diag::log(u"flag upload skipped: bad stamp \""_s + stamp + u'"');
        co_return 0;
    }
    // Decided anew for each bundle, so one sent before the install id is loaded goes as "anon" and
    // later ones carry the id.
    const QString as = isTester(tester) ? tester : u"anon"_s;
    QCoro::Task<int> sending = sendBundle(as, stamp, std::move(files), std::move(onTraceLanded));
    co_return co_await std::move(sending);
}

QCoro::Task<int> FlagUpload::sendBundle(
    QString tester, QString stamp, QStringList files, std::function<void()> onTraceLanded)
{
    // Taken now: this object may go while the bundle is on its way.
    const Wait wait = retryWait;
    // Read once, so all files of the bundle go with the same key.
    const std::optional<QByteArray> key = service_settings::dataServiceKey();
    if (!key) {
        Diag::log(u"flag upload "_s + stamp + u" not sent: no data service key"_s);
        co_return 0;
    }
    // The path parts go in encoded: a name is whatever the file was called.
    const QString folder = service_settings::dataServiceBase() + u"/flag/"_s
        + QString::fromLatin1(QUrl::toPercentEncoding(tester)) + u'/'
        + QString::fromLatin1(QUrl::toPercentEncoding(stamp)) + u'/';
    // `attempted` counts files that were there, however many tries each took; `sent` counts those
    // answered with 200.
    int sent = 0;
    int attempted = 0;
    bool traceSeen = false;
    bool traceLanded = false;
    for (const QString &file : traceFirst(files)) {
        const QString name = uploadName(file);
        QString error;
        // A missing file is passed over without a word. It does not set `traceSeen` either, so a
        // bundle whose report is gone is summed up as carrying none.
        if (!fileExists(file, &error)) {
            if (!error.isEmpty()) {
                Diag::log(u"flag upload "_s + name + u" unreadable: "_s + error);
            }
            continue;
        }
        ++attempted;
        const bool trace = isTrace(name);
        traceSeen = traceSeen || trace;
        const http_request::Headers headers {
            {service_settings::kDataServiceKeyHeader, *key}, {"content-type", contentTypeOf(name)}};
        QCoro::Task<bool> posting = postFile(file, name, folder + QString::fromLatin1(QUrl::toPercentEncoding(name)),
            headers, trace ? kTraceAttempts : 1, wait);
        const bool landed = co_await std::move(posting);
        if (!landed) {
            // A lost file, even the report, does not stop the ones after it.
            continue;
        }
        ++sent;
        if (trace) {
            traceLanded = true;
            // Called while the pictures are still to come, and for each .txt file that lands.
            if (onTraceLanded) {
                onTraceLanded();
            }
        }
    }
    const QString head = u"flag upload "_s + stamp + u": "_s;
    Diag::log(head + QString::number(sent) + u'/' + QString::number(attempted) + u" sent as \""_s + tester + u'"');
    // A report that was there but got lost is told apart from one that never was. When no file was
    // there at all, the 0/0 summary stands alone.
    if (traceSeen && !traceLanded) {
        Diag::log(head + u"TRACE DID NOT LAND — the images alone cannot be diagnosed"_s);
    } else if (!traceSeen && attempted > 0) {
        Diag::log(head + u"bundle carried no .txt trace"_s);
    }
    co_return sent;
}

QCoro::Task<FlagPost> FlagUpload::_post(
    QString address, QList<std::pair<QByteArray, QByteArray>> headers, QByteArray body)
{
    const http_request::Options options {.limits = {.whole = kPostDeadline}};
    QFuture<http_request::Reply> sending = http_request::post(network(), QUrl(address), headers, body, options);
    const http_request::Reply reply = co_await sending;
    if (reply.failed()) {
        // FlagPost::failed() goes by the text, so a failure without a message needs one or it
        // would pass for an answer with status 0.
        co_return FlagPost {0, reply.error.isEmpty() ? u"request failed"_s : reply.error};
    }
    if (reply.status != 200) {
        // Falls back to the raw body read as UTF-8 when jsonText() gives nothing.
        const QString text
            = http_request::jsonText(reply.body, reply.charset()).value_or(QString::fromUtf8(reply.body));
        Diag::log(u"flag upload body: "_s + cappedAnswerBody(text.trimmed()));
    }
    // A status such as 404 is still an answer, not a failure; postFile() decides what it means.
    co_return FlagPost {reply.status, {}};
}

QString FlagUpload::slug(const QString &text)
{
    static const QRegularExpression outside(u"[^a-z0-9]+"_s);
    QString out = text.toLower();
    out.replace(outside, u"-"_s);
    // The ends are found first and the cut comes last. " Ab__c! " becomes "-ab-c-", begin stops at
    // 1 and end at 5, giving "ab-c"; text of dashes alone leaves begin equal to end and gives an
    // empty string.
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && out[begin] == u'-') {
        ++begin;
    }
    while (end > begin && out[end - 1] == u'-') {
        --end;
    }
    return out.mid(begin, std::min(end - begin, kSlugLength));
}

InstallId FlagUpload::installIdOf(const QString &id)
{
    if (!InstallIdentity::isInstallId(id)) {
        return {{}, u"install id is not 12 hex"_s};
    }
    // Lower-case hex digits pass slug() unchanged, so the id is returned as it was held.
    return {slug(id), {}};
}

QCoro::Task<InstallId> FlagUpload::_installId()
{
    const QString id = co_await InstallIdentity::instance().installId();
    co_return installIdOf(id);
}

QCoro::Task<QString> FlagUpload::installIdOrAnon()
{
    const InstallId id = co_await _installId();
    co_return id.ok() ? id.id : u"anon"_s;
}

}  // namespace tandrel
