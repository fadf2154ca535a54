// Start-up as the user feels it: milliseconds from the application root's creation to its first drawn
// frame, and the longest stall of the UI thread from then until the shell's 8 s chain has ended.
#include "app/alerts/movers_screen.h"
#include "app/binders/binder_store.h"
#include "app/collection/binder_add_page.h"
#include "app/collection/binder_grid.h"
#include "app/collection/card_detail_opener.h"
#include "app/collection/collection_screen.h"
#include "app/market/cart/cart_service.h"
#include "app/master_sets/stats_screen.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/search_tab/add_game_flow.h"
#include "app/search_tab/sealed_scan_screen.h"
#include "app/search_tab/search_screen.h"
#include "app/shell/scanner_app.h"
#include "app/stage/ripping_screen.h"
#include "app/stream/rip.h"

#include "app/shell/theme.h"
#include "app/tray/cart_float.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

QCoro::Task<std::optional<QString>> noQrCode()
{
    co_return std::nullopt;
}

class FirstPaint final : public QObject {
public:
    qint64 atMs = -1;
    QElapsedTimer *clock = nullptr;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && atMs < 0) {
            atMs = clock->elapsed();
        }
        return false;
    }
};

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir data;
    qputenv("TANDREL_DATA", data.path().toUtf8());
    // No data service answers here: the chain's network steps fail fast, as on a computer offline.
    qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
    QApplication app(argc, argv);
    tandrel::theme::tdTheme(app);

    QElapsedTimer clock;
    clock.start();
    FirstPaint paint;
    paint.clock = &clock;
    // The services as the program's entry hands them over, the Collection tab among them.
    tandrel::ShellServices services = tandrel::ShellServices::defaults();
    tandrel::card_detail_opener::install(tandrel::BinderStore::instance());
    tandrel::binder_add_page::install(tandrel::binder_add_page::programServices(tandrel::add_game::addGameFlow));
    services.collectionTab = tandrel::collection_screen::tabBuilder(tandrel::BinderStore::instance());
    tandrel::CartOverlay::installFloat(tandrel::CartFloat::mountOn);
    services.mountTray = [](QWidget *root) { tandrel::CartOverlay::mount(root); };
    services.moversBell = [] { return new tandrel::MoversBell(tandrel::MoversService::instance()); };
    services.searchTab = tandrel::search_tab::tabBuilder({.scanShareQr = [](QWidget *) { return noQrCode(); }});
    tandrel::ripping_screen::Hooks rippingHooks;
    rippingHooks.openSealedScan = tandrel::sealed_scan_screen::entry();
    services.rippingTab = tandrel::ripping_screen::tabBuilder(rippingHooks);
    tandrel::stats_screen::Services stats;
    stats.store = &tandrel::BinderStore::instance();
    stats.rip = &tandrel::RipSession::instance();
    stats.calendar = &tandrel::ScanCalendar::instance();
    stats.pace = &tandrel::PacePref::instance();
    stats.dataDir = data.path();
    stats.openCard = tandrel::binder_grid::cardDetailOpener();
    services.statsTab = tandrel::stats_screen::tabBuilder(stats);
    auto *root = new tandrel::ScannerApp(services);
    root->installEventFilter(&paint);
    root->resize(1280, 720);
    root->show();

    qint64 last = clock.elapsed();
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (paint.atMs >= 0) {
            longest = std::max(longest, now - last);
        }
        last = now;
        const bool chainDone = root->shell()->state().startChainStep() == 6;
        if ((paint.atMs >= 0 && chainDone) || now > 30000) {
            app.quit();
        }
    });
    tick.start(1);
    app.exec();
    std::printf("shell_start: first frame %lld ms\n", static_cast<long long>(paint.atMs));
    std::printf("shell_start: longest UI-thread stall until the 8 s chain ended %lld ms (chain step %d)\n",
        static_cast<long long>(longest), root->shell()->state().startChainStep());
    delete root;
    return 0;
}
