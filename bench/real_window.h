// The program's window as a user has it before opening any page: the root with the services the
// program's entry hands over, shown, its first frame drawn, the kit's warm-up run and the shell's start
// chain ended. The page benches open their page over it, so that they start no colder than the program.
#pragma once

#include "app/alerts/movers_screen.h"
#include "app/binders/store/binder_store.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/page/binder_add_page.h"
#include "app/collection/tab/card_detail_opener.h"
#include "app/collection/tab/collection_screen.h"
#include "app/master_sets/stats_screen.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/search_tab/add_game_flow.h"
#include "app/search_tab/sealed_scan_screen.h"
#include "app/search_tab/search_screen.h"
#include "app/session/scan_calendar.h"
#include "app/shell/kit/kit_warm.h"
#include "app/shell/window/scanner_app.h"
#include "app/shell/window/shell_window_data.h"
#include "app/stage/ripping_screen.h"
#include "app/stream/rips/rip.h"
#include "app/tray/cart_float.h"
#include "app/tray/cart_overlay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tandrel::bench {

inline QCoro::Task<std::optional<QString>> noShareCode()
{
    co_return std::nullopt;
}

// The shell's services as the program's entry hands them over (the tabs' builders, the Tray, the bell),
// the data folder being `dataDir` (TANDREL_DATA).
inline ShellServices programServices(const QString &dataDir)
{
    ShellServices services = ShellServices::defaults();
    card_detail_opener::install(BinderStore::instance());
    binder_add_page::install(binder_add_page::programServices(add_game::addGameFlow));
    services.collectionTab = collection_screen::tabBuilder(BinderStore::instance());
    CartOverlay::installFloat(CartFloat::mountOn);
    services.mountTray = [](QWidget *root) { CartOverlay::mount(root); };
    services.moversBell = [] { return new MoversBell(MoversService::instance()); };
    services.searchTab = search_tab::tabBuilder({.scanShareQr = [](QWidget *) { return noShareCode(); }});
    ripping_screen::Hooks rippingHooks;
    rippingHooks.openSealedScan = sealed_scan_screen::entry();
    services.rippingTab = ripping_screen::tabBuilder(rippingHooks);
    stats_screen::Services stats;
    stats.store = &BinderStore::instance();
    stats.rip = &RipSession::instance();
    stats.calendar = &ScanCalendar::instance();
    stats.pace = &PacePref::instance();
    stats.dataDir = dataDir;
    stats.openCard = binder_grid::cardDetailOpener();
    services.statsTab = stats_screen::tabBuilder(stats);
    return services;
}

class RealWindow {
public:
    // TANDREL_DATA must name `dataDir` already (the program reads it once). The one-time screens and tours
    // are marked seen there, as for a user who has started the program before.
    explicit RealWindow(const QString &dataDir, QSize size = {1280, 800})
    {
        test::prepareShellDataFolder(dataDir);
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            stall = std::max(stall, now - last);
            last = now;
        });
        tick.start(1);
        _root = std::make_unique<ScannerApp>(programServices(dataDir));
        _root->resize(size);
        _root->show();
        const auto chainEnded = [this] { return _root->shell()->state().startChainStep() == 6; };
        while ((!kit_warm::done() || !chainEnded()) && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        readyMs = clock.elapsed();
        ready = kit_warm::done() && chainEnded();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ~RealWindow() = default;
    RealWindow(const RealWindow &) = delete;
    RealWindow &operator=(const RealWindow &) = delete;

    QWidget *root() const { return _root.get(); }
    // One line on the window's start: when it was ready and the longest stall until then.
    void print(const char *bench) const
    {
        std::printf("%s: over the program's window (first frame drawn, the kit's warm-up run, the start chain "
                    "ended%s) ready after %lld ms, longest UI stall until then %lld ms\n",
            bench, ready ? "" : " — NOT in 30 s", static_cast<long long>(readyMs), static_cast<long long>(stall));
    }

    bool ready = false;
    qint64 readyMs = 0;
    qint64 stall = 0;

private:
    std::unique_ptr<ScannerApp> _root;
};

}  // namespace tandrel::bench
