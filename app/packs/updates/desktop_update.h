// The program's own update from the release record the data service publishes: the record, the
// offer, the installer download with its digest check, and the texts of the Windows install step.
#pragma once

#include <QNetworkAccessManager>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

struct WinRelease {
    qint64 build = 0;
    QString path;  // of the installer below "<base>/pc/"
    QString sha256;  // 64 lower-case hexadecimal digits
    qint64 bytes = 0;  // installer size, for display only
    QString label;
    QString notes;

    // bytes in MiB with one decimal and " MB".
    QString sizeLabel() const;
    bool operator==(const WinRelease &) const = default;
};

// What the update flow shows; the shell implements it over its dialogs and toasts.
class UpdatePrompts {
public:
    virtual ~UpdatePrompts() = default;
    // Whether the screen that started the flow is still shown.
    virtual bool mounted() const = 0;
    virtual void toast(const QString &text) = 0;
    // A modal dialog with a title, a scrollable body and two actions; true when "Update now" was chosen.
    virtual QCoro::Task<bool> askUpdate(QString title, QString body) = 0;
    // A dialog that cannot be dismissed, with a spinner and the text, until closeProgress.
    virtual void showProgress(const QString &text) = 0;
    virtual void closeProgress() = 0;
};

namespace desktop_update {

inline constexpr auto kRecordLimit = std::chrono::milliseconds(15'000);
inline constexpr auto kInstallerLimit = std::chrono::milliseconds(600'000);

inline const char16_t kOfferTitle[] = u"A new Tandrel for Windows is ready";
inline const char16_t kLaterKey[] = u"win-update-later";
inline const char16_t kUpdateNowKey[] = u"win-update-now";

// The release record of a text; none when it is not a JSON object, misses a required member, has a
// member of another type (a build written 5.0 is not an integer) or fails a pattern. Never throws.
std::optional<WinRelease> parseWinRelease(const QString &text);

// GET "<base>/pc/manifest.json" (no extra headers, 15 s); none, with one log line, on any failure.
// `client` null: a private client for this call.
QCoro::Task<std::optional<WinRelease>> fetchWinRelease(QNetworkAccessManager *client = nullptr);

// Whether the release is newer than the running build.
bool isNewer(const WinRelease &release);

// The per-user folder the installer goes to ("<cache folder>/tandrel-update"; never a folder that
// other users can write to).
QString updateFolder();

struct Download {
    QString file;  // the installer on disk; empty on failure
    QString error;  // "installer answered <status>", "installer sha256 does not match the manifest", ...
};
// Downloads the installer (no extra headers, 600 s), checks its SHA-256 against the record and only
// then writes it, named by the last segment of the record's path, into `folder` (created).
QCoro::Task<Download> downloadWinRelease(WinRelease release, QString folder, QNetworkAccessManager *client = nullptr);

// The PowerShell update script: CR LF lines, ending with an empty line; paths single-quoted with
// their single quotes doubled.
QString winUpdateScript(
    const QString &programPath, const QString &installerPath, const QString &logPath, qint64 processId);
// The command-file starter of the script.
QString winUpdateLauncher(const QString &scriptPath);

// The offer dialog's body text.
QString offerBody(const WinRelease &release);

// The install step. Windows installers cannot run here: it logs that and yields false, leaving the
// checked installer in its folder.
bool runWinUpdate(const QString &installerFile);

// The on-demand check of the settings' update entry.
QCoro::Task<void> checkWinUpdateNow(std::shared_ptr<UpdatePrompts> prompts, QNetworkAccessManager *client = nullptr);
// The quiet check at launch: only a newer release shows anything.
QCoro::Task<void> offerWinUpdateAtLaunch(
    std::shared_ptr<UpdatePrompts> prompts, QNetworkAccessManager *client = nullptr);
// The offer and, when accepted, the download, check and install step.
QCoro::Task<void> offerWinUpdate(
    std::shared_ptr<UpdatePrompts> prompts, WinRelease release, QNetworkAccessManager *client = nullptr);

}  // namespace desktop_update

}  // namespace tandrel
