// The application's start: the process-wide services in their order, then the root view.
#include "app/shell/window/app_main.h"
#include "app/shell/coach/one_time_screens.h"

#include "app/camera/device/scan_platform.h"
#include "app/diag/device_identity.h"
#include "app/diag/diag.h"
#include "app/diag/lag_meter.h"
#include "app/model/json/app_paths.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/platform/core/completion.h"
#include "app/platform/desktop/app_embedding.h"
#include "app/platform/net/link_handoff.h"
#include "app/scan_core/worker/engine_proxy.h"
#include "app/share/share_links.h"
#include "app/shell/coach/coach_marks_model.h"
#include "app/shell/desktop/desktop_files.h"
#include "app/shell/desktop/desktop_shortcuts.h"
#include "app/shell/desktop/desktop_window.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/theme.h"
#include "app/shell/parts/save_dialog.h"
#include "app/shell/window/account_sheet.h"
#include "app/shell/window/app_services.h"
#include "app/shell/window/licenses_screen.h"
#include "app/shell/window/scanner_app.h"
#include "app/shell/window/settings_page.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace tandrel {

namespace {

// This library's ends of the host's channels (window, drop, hot keys) sit in statics that would
// otherwise be destroyed by the exit handlers, long after the host's link and the application object
// are gone, and unhook themselves from a link that no longer exists. They are closed while the link is
// still there: when the root view the host keeps goes, or at quit, whichever comes first.
void closeHostChannels()
{
    desktop_window::uninstallWindowHandlers();
    desktop_files::uninstallFileDrop();
    setCurrentEngineHost(nullptr);
    // With no host left the hot-key channel has no messenger, so it is dropped too.
    desktop_shortcuts::setHotkeysMessenger(nullptr);
}

}  // namespace

void app_main::runStart(std::function<QCoro::Task<void>()> start)
{
    [](std::function<QCoro::Task<void>()> make) -> Detached {
        QString failure;
        try {
            auto starting = make();
            co_await std::move(starting);
            co_return;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("an unknown error");
        }
        const QString line = QStringLiteral("start failed: ") + failure;
        Diag::log(line);
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        // Queued: the loop may not be running yet, and an exit asked before it runs is lost.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
    }(std::move(start));
}

QCoro::Task<ScannerApp *> app_main::main(EngineHost *host, std::function<QWidget *()> collectionTab,
    std::function<void(QWidget *)> mountTray,
    std::function<QWidget *(BinderStore &store, SearchCardData data, TimerSource &timers)> searchTab,
    std::function<QWidget *()> moversBell, std::function<QWidget *()> rippingTab, std::function<QWidget *()> statsTab,
    StageMovers stageMovers)
{
    // Checked first: a program without them would run its stage with the movers ticker dark.
    stage_movers::install(std::move(stageMovers));
    setCurrentEngineHost(host);
    // A share link given to a second start goes to the program already running, and this start ends.
    if (host) {
        QStringList links;
        for (const QString &argument : host->arguments()) {
            if (share_link::shareCodeFromUri(QUrl(argument))) {
                links << argument;
            }
        }
        if (!links.isEmpty() && LinkHandOff::handToRunning(links)) {
            Diag::log(QStringLiteral("share-link: handed to the running program"));
            // Queued: this runs before the runner's event loop, and a quit asked before it runs is lost
            // (the start would stay up beside the program it handed its link to).
            QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
            co_return nullptr;
        }
    }
    if (host) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
            closeHostChannels);
    }
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        theme::tdTheme(*app);
    }
    installErrorHooks([](AsyncErrorHandler handler) {
        setFrameworkErrorHandler([handler](const FrameworkErrorDetails &d) { handler(d.description, d.stack); });
    });
    co_await app_paths::enableDesktopDiagFile();
    // The token is a credential: a file an older build or a copy left readable to others is closed.
    co_await DeviceIdentity::tightenTokenFile();
    co_await app_paths::migrateDesktopBinders();
    scan_platform::configureDesktopZoom();
    LagMeter::start();
    desktop_window::installGlobalKeys();
    theme::sheetsAsDialogs = true;
    scan_app_shell::installedFirstRun() = [](QPointer<QWidget> page) { return scan_app_shell::maybeFirstRun(page); };
    desktopCoachCaptions = true;
    desktop_window::installWindowHandlers(host ? &host->messenger() : nullptr);
    desktop_files::installFileDrop(host ? &host->messenger() : nullptr);
    desktop_files::installSaveDialog(save_dialog::systemSaveDialog);
    // The settings screen's licence row and the account sheet's changelog row.
    settings_app::licensesDoor() = [](QWidget *context) { openLicensesScreen(context); };
    account_sheet::changelogDoor() = [](QWidget *context) {
        QCoro::connect(changelog::showChangelogNow(QPointer<QWidget>(context)), context, [] {});
    };
    app_services::wirePackHooks(GamePacks::instance());
    app_services::wireCollectorSources(GamePacks::instance());
    app_services::wireCardLanes();
    app_services::wireShareNews();
    MagicPack::instance().preinstalled = true;
    // The scan worker, when the program is built with it, before the scanner screen asks for it.
    auto starting = startScanWorker();
    co_await std::move(starting);
    ShellServices services = ShellServices::defaults();
    services.collectionTab = std::move(collectionTab);
    services.mountTray = std::move(mountTray);
    services.searchTab = std::move(searchTab);
    services.moversBell = std::move(moversBell);
    services.rippingTab = std::move(rippingTab);
    services.statsTab = std::move(statsTab);
    auto *root = new ScannerApp(std::move(services));
    if (host) {
        QObject::connect(root, &QObject::destroyed, closeHostChannels);
        host->setRootView(root);
    } else {
        root->resize(1280, 720);
        root->show();
    }
    co_return root;
}

}  // namespace tandrel
