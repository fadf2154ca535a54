// The self-update flow: release record, offer, installer download and check, install-step texts.
#include "app/packs/updates/desktop_update.h"

#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/model/json/json_file.h"
#include "app/model/json/json_number.h"
#include "app/packs/updates/build_info.h"
#include "app/packs/updates/http_get.h"
#include "app/platform/files/atomic_write.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

// Counts 1048576 bytes as one MB, so 1572864 bytes read "1.5 MB".
QString WinRelease::sizeLabel() const
{
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + u" MB"_s;
}

namespace desktop_update {

namespace {

constexpr auto kCrLf = u"\r\n";

// A positive integer written without a fraction.
std::optional<qint64> positiveInteger(const Json &v)
{
    // An integer 5 passes, while 5.0, "5", 0 and -3 all give nullopt.
    const auto n = v.is_number_integer() ? json_number::integerOf<qint64>(v) : std::nullopt;
    return n && *n > 0 ? n : std::nullopt;
}

// Builds a single-quoted PowerShell literal, in which $ and backquotes have no special meaning and
// a quote is written twice: C:\O'Neil becomes 'C:\O''Neil'.
QString quoted(const QString &path)
{
    QString doubled = path;
    doubled.replace(u'\'', u"''"_s);
    return u'\'' + doubled + u'\'';
}

// Lets callers pass a null client. One is then created and owned here, so the object must outlive
// the requests made through it; the coroutines below keep it as a local across their awaits.
struct OwnedClient {
    explicit OwnedClient(QNetworkAccessManager *given)
        : client(given)
    {
        if (!client) {
            own = std::make_unique<QNetworkAccessManager>();
            client = own.get();
        }
    }
    QNetworkAccessManager *client;
    std::unique_ptr<QNetworkAccessManager> own;
};

// "app/Setup-1.exe" gives "Setup-1.exe", so the installer lands directly in the chosen folder.
QString lastSegment(const QString &path)
{
    return path.section(u'/', -1);
}

}  // namespace

// All or nothing: one missing or malformed required field rejects the whole record, so callers
// never see a half-filled release.
std::optional<WinRelease> parseWinRelease(const QString &text)
{
    // The path ends up in the download URL and supplies the local file name. No second slash is
    // allowed after "app/", so "app/../x.exe" does not match.
    static const QRegularExpression kPath(u"^app/[A-Za-z0-9._-]+\\.exe$"_s);
    // Lower case only, because the digest is later compared as text with the output of toHex(),
    // which is lower case.
    static const QRegularExpression kSha(u"^[0-9a-f]{64}$"_s);
    JsonRead read = decodeJsonShared(text.toUtf8());
    if (!read || !read.value->is_object()) {
        return std::nullopt;
    }
    const Json &doc = *read.value;
    auto member = [&doc](const char *key) -> const Json * {
        const auto it = doc.find(key);
        return it == doc.end() ? nullptr : &*it;
    };
    auto text_ = [](const Json *v) { return QString::fromStdString(v->get<std::string>()); };
    WinRelease release;
    const Json *build = member("build");
    const Json *path = member("path");
    const Json *sha = member("sha256");
    const Json *bytes = member("bytes");
    // The string checks must come before text_, since get<std::string>() throws on a value of
    // another type.
    if (!build || !path || !sha || !bytes || !path->is_string() || !sha->is_string()) {
        return std::nullopt;
    }
    const auto buildNumber = positiveInteger(*build);
    const auto size = positiveInteger(*bytes);
    if (!buildNumber || !size) {
        return std::nullopt;
    }
    release.build = *buildNumber;
    release.bytes = *size;
    release.path = text_(path);
    release.sha256 = text_(sha);
    if (!kPath.match(release.path).hasMatch() || !kSha.match(release.sha256).hasMatch()) {
        return std::nullopt;
    }
    // Both fields are optional and stay empty when absent, but one that is present with a type
    // other than string rejects the release.
    for (const auto &[key, field] : {std::pair {"label", &release.label}, std::pair {"notes", &release.notes}}) {
        if (const Json *v = member(key)) {
            if (!v->is_string()) {
                return std::nullopt;
            }
            *field = text_(v);
        }
    }
    return release;
}

// A failed request, a status other than 200 and an unusable record all come back as nullopt; the
// reason is found only in the log.
QCoro::Task<std::optional<WinRelease>> fetchWinRelease(QNetworkAccessManager *client)
{
    OwnedClient http(client);
    const QUrl url(service_settings::dataServiceBase() + u"/pc/manifest.json"_s);
    auto asking = http_get::get(http.client, url, {}, {.whole = kRecordLimit});
    const http_get::Answer answer = co_await std::move(asking);
    if (answer.failed()) {
        Diag::log(u"windows update: check failed ("_s + answer.error + u')');
        co_return std::nullopt;
    }
    if (answer.status != 200) {
        Diag::log(u"windows update: manifest answered "_s + QString::number(answer.status));
        co_return std::nullopt;
    }
    std::optional<WinRelease> release = parseWinRelease(QString::fromUtf8(answer.body));
    if (!release) {
        Diag::log(u"windows update: the manifest is not a usable release"_s);
    }
    co_return release;
}

bool isNewer(const WinRelease &release)
{
    // Strictly greater: with the running build at 202612041613, a release with the same number is
    // not offered, while 202612041614 is.
    return release.build > build_info::kBuildNumber;
}

QString updateFolder()
{
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Without a cache location from the system, the folder becomes .cache/tandrel-update under the
    // home directory.
    if (cache.isEmpty()) {
        cache = QDir::home().filePath(u".cache"_s);
    }
    return QDir(cache).filePath(u"tandrel-update"_s);
}

// Success fills file and leaves error empty; failure does the reverse. The parameters are taken by
// value because the coroutine still needs them after it has suspended.
QCoro::Task<Download> downloadWinRelease(WinRelease release, QString folder, QNetworkAccessManager *client)
{
    OwnedClient http(client);
    const QUrl url(service_settings::dataServiceBase() + u"/pc/"_s + release.path);
    auto asking = http_get::get(http.client, url, {}, {.whole = kInstallerLimit});
    const http_get::Answer answer = co_await std::move(asking);
    if (answer.failed()) {
        co_return Download {{}, answer.error};
    }
    if (answer.status != 200) {
        co_return Download {{}, u"installer answered "_s + QString::number(answer.status)};
    }
    const QString digest
        = QString::fromLatin1(QCryptographicHash::hash(answer.body, QCryptographicHash::Sha256).toHex());
    // Compared while the installer is still only in memory, so a mismatch leaves nothing on disk.
    if (digest != release.sha256) {
        co_return Download {{}, u"installer sha256 does not match the manifest"_s};
    }
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        co_return Download {{}, u"cannot create "_s + folder};
    }
    const QString file = QDir(folder).filePath(lastSegment(release.path));
    QString error;
    if (!atomic_write::writeFile(file, answer.body, &error)) {
        co_return Download {{}, error};
    }
    co_return Download {file, {}};
}

// Returns a PowerShell script that waits up to 60 seconds for the given process to end, runs the
// installer silently and waits for it, starts the program again and deletes itself. The
// installer's exit code is only logged, so the program is started after a failed install too.
// Paths go through quoted() because they may contain spaces or apostrophes.
QString winUpdateScript(
    const QString &programPath, const QString &installerPath, const QString &logPath, qint64 processId)
{
    const QString pid = QString::number(processId);
    const QStringList lines {
        u"$ErrorActionPreference = 'Continue'"_s,
        u"function Note($message) { Add-Content -LiteralPath "_s + quoted(logPath)
            + u" -Value ((Get-Date -Format s) + '  ' + $message) }"_s,
        u"Note 'waiting for Tandrel ("_s + pid + u") to close'"_s,
        u"Wait-Process -Id "_s + pid + u" -Timeout 60 -ErrorAction SilentlyContinue"_s,
        u"Note 'installing'"_s,
        u"$installer = Start-Process -FilePath "_s + quoted(installerPath)
            + u" -ArgumentList '/VERYSILENT','/SUPPRESSMSGBOXES','/NORESTART' -Wait -PassThru"_s,
        u"Note ('installer exit ' + $installer.ExitCode)"_s,
        u"Start-Process -FilePath "_s + quoted(programPath),
        u"Note 'Tandrel started'"_s,
        u"Remove-Item -LiteralPath $PSCommandPath -Force -ErrorAction SilentlyContinue"_s,
        QString(),
    };
    // The empty last entry makes join() end the text with a line break.
    return lines.join(QString::fromUtf16(kCrLf));
}

// Returns a batch file that opens the script in a separate minimized window and then deletes
// itself. The empty "" is needed because start takes its first quoted argument as the window
// title. start does not wait, so the batch file ends while the script is still running.
QString winUpdateLauncher(const QString &scriptPath)
{
    const QStringList lines {
        u"@echo off"_s,
        u"start \"\" /min powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -WindowStyle Hidden -File \""_s
            + scriptPath + u'"',
        u"del \"%~f0\""_s,
        QString(),
    };
    return lines.join(QString::fromUtf16(kCrLf));
}

// With label "1.2" and 52428800 bytes the first line reads "1.2 · 50.0 MB"; without a label the
// separator is dropped as well. Empty notes are replaced by a stock sentence.
QString offerBody(const WinRelease &release)
{
    QString body;
    if (!release.label.isEmpty()) {
        body += release.label + u" · "_s;
    }
    body += release.sizeLabel() + u"\n\n"_s;
    body += (release.notes.isEmpty() ? u"Fixes and improvements."_s : release.notes) + u"\n\n"_s;
    body += u"Tandrel closes, installs the update and opens again. Your binders and settings stay as they are."_s;
    return body;
}

bool runWinUpdate(const QString &installerFile)
{
    // The installer, its script and the close-and-restart handshake exist only on Windows.
    Diag::log(u"windows update: "_s + installerFile
        + u" is downloaded and checked; installing needs Windows — stopped here"_s);
    return false;
}

// The check a user asks for: a failed check and an up-to-date program each get a toast, unlike the
// launch check, which only logs.
QCoro::Task<void> checkWinUpdateNow(std::shared_ptr<UpdatePrompts> prompts, QNetworkAccessManager *client)
{
    auto fetching = fetchWinRelease(client);
    const std::optional<WinRelease> release = co_await std::move(fetching);
    // The window may have gone away during the request, so this is asked again after the await and
    // before anything is shown.
    if (!prompts->mounted()) {
        co_return;
    }
    if (!release) {
        prompts->toast(u"Could not reach the update server"_s);
    } else if (isNewer(*release)) {
        auto offering = offerWinUpdate(prompts, *release, client);
        co_await std::move(offering);
    } else {
        prompts->toast(u"Tandrel is up to date"_s);
    }
}

QCoro::Task<void> offerWinUpdateAtLaunch(std::shared_ptr<UpdatePrompts> prompts, QNetworkAccessManager *client)
{
    auto fetching = fetchWinRelease(client);
    const std::optional<WinRelease> release = co_await std::move(fetching);
    if (!release || !isNewer(*release)) {
        Diag::log(u"windows update: up to date (build "_s + QString::number(build_info::kBuildNumber) + u')');
        co_return;
    }
    // The log line above needs no window, but the offer does, so it is dropped if the window has
    // closed meanwhile.
    if (prompts->mounted()) {
        auto offering = offerWinUpdate(prompts, *release, client);
        co_await std::move(offering);
    }
}

// Asks first and downloads only after consent. Once the progress display is up, both ways out must
// close it.
QCoro::Task<void> offerWinUpdate(
    std::shared_ptr<UpdatePrompts> prompts, WinRelease release, QNetworkAccessManager *client)
{
    Diag::log(u"windows update: offering build "_s + QString::number(release.build) + u" ("_s + release.label + u')');
    auto asking = prompts->askUpdate(QString::fromUtf16(kOfferTitle), offerBody(release));
    const bool accepted = co_await std::move(asking);
    if (!accepted || !prompts->mounted()) {
        co_return;
    }
    prompts->showProgress(u"Downloading the update…"_s);
    auto downloading = downloadWinRelease(release, updateFolder(), client);
    const Download download = co_await std::move(downloading);
    // An empty file name is the sign of failure; download.error then holds the reason, which goes
    // to the log while the user sees a general message.
    if (download.file.isEmpty()) {
        Diag::log(u"windows update: failed ("_s + download.error + u')');
        prompts->closeProgress();
        // Progress is closed in any case, but the toast needs a window that is still there after
        // the download.
        if (prompts->mounted()) {
            prompts->toast(u"The update did not download -- try again later"_s);
        }
        co_return;
    }
    runWinUpdate(download.file);
    prompts->closeProgress();
}

}  // namespace desktop_update

}  // namespace tandrel
