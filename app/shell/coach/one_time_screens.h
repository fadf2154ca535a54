// What a user meets once: the welcome page, the disclaimer about prices and case breaks, what's new
// once per build, and the price-history question. Each remembers itself in a marker file under the
// data folder's carddata (the question's answer is kept by the card-file lanes).
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {
class ScreenContext;
class TutorialPrefs;
}  // namespace tandrel

namespace tandrel::pc_disclaimer {
inline constexpr const char *kVersion = "2026-10-29";
// carddata/disclaimer_seen.txt of the data folder.
QString _marker(const QString &dataDir);
// The disclaimer unless this version was accepted; accepting writes the marker.
QCoro::Task<void> maybeShowDisclaimer(std::shared_ptr<ScreenContext> context);
QCoro::Task<void> maybeShowDisclaimer(QPointer<QWidget> context, QString dataDir);
}  // namespace tandrel::pc_disclaimer

namespace tandrel::desktop_camera_access {
QCoro::Task<void> maybeShowCameraAccess(std::shared_ptr<ScreenContext> context);
}

namespace tandrel::changelog {

inline constexpr const char *kBuildStamp = "202612041613";

struct ChangelogEntry {
    QString date;
    QString title;
    QStringList lines;
};

// Every release note, newest first.
const std::vector<ChangelogEntry> &entries();
// carddata/pc_changelog_seen.txt of the data folder.
QString marker(const QString &dataDir);

// Whether this start is a new installation (no onboarded.txt), decided once before the first frame:
// the welcome page may write onboarded.txt before what's new asks. The first call for a folder decides.
void decideNewInstallation(const QString &dataDir);
// The decided fact; decided now when nobody did.
bool newInstallation(const QString &dataDir);
// Forgets the decision (tests).
void forgetNewInstallation();

// What's new once per build: the marker is written first; a new installation records it unseen.
QCoro::Task<void> maybeShowChangelog(std::shared_ptr<ScreenContext> context);
QCoro::Task<void> maybeShowChangelog(QPointer<QWidget> context, QString dataDir, bool newInstall);
// The same dialog on demand.
QCoro::Task<void> showChangelogNow(QPointer<QWidget> context);
QCoro::Task<void> showChangelogNow(std::shared_ptr<ScreenContext> context);

}  // namespace tandrel::changelog

namespace tandrel::shell {
// "50 MB", "4.8 MB", "0.1 MB", "2.0 MB": whole megabytes from 10 up, one decimal below, 0.1 at least.
QString historySizeText(qint64 bytes);
// True: wait for Wi-Fi; false: download now; none: dismissed.
QCoro::Task<std::optional<bool>> askHistoryWifiOnly(std::shared_ptr<ScreenContext> context, qint64 bytes);
QCoro::Task<std::optional<bool>> askHistoryWifiOnly(QPointer<QWidget> context, qint64 bytes);
}  // namespace tandrel::shell

namespace tandrel::scan_app_shell {
// The welcome page, without state; "Get started" closes it (`closed`).
QWidget *firstRunScreen(std::function<void()> closed, QWidget *parent = nullptr);
// The welcome flow over the Scanner page: unless onboarded.txt exists, the welcome page, then the tip
// "welcome" seen and onboarded.txt written with "mtg". Completes when the page closed (or at once).
QCoro::Task<void> welcomeOnce(QPointer<QWidget> page, QString dataDir, TutorialPrefs *prefs);
// The same over the program's data folder and seen tips.
QCoro::Task<void> maybeFirstRun(QPointer<QWidget> page);
// The program installs maybeFirstRun here at start; the Scanner page runs what it finds after its
// first shown frame (empty: no first-run screens, as in the screens' tests).
std::function<QCoro::Task<void>(QPointer<QWidget> page)> &installedFirstRun();
}  // namespace tandrel::scan_app_shell
