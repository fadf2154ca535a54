// Anchor of data/app.so: the library's contents are the core and UI archives linked in whole; its one
// entry starts the application inside the runner's host.
#include "app/alerts/movers_screen.h"
#include "app/binders/store/binder_store.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/card_move.h"
#include "app/collection/page/binder_add_page.h"
#include "app/collection/page/binder_screen.h"
#include "app/collection/tab/card_detail_opener.h"
#include "app/collection/tab/collection_screen.h"
#include "app/market/cart/cart_service.h"
#include "app/master_sets/collector_screen.h"
#include "app/master_sets/stats_screen.h"
#include "app/platform/desktop/app_embedding.h"
#include "app/platform/files/data_folder.h"
#include "app/recognition/core/async.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/scan_screen/sheets/filing_create_binder.h"
#include "app/search_tab/add_game_flow.h"
#include "app/search_tab/sealed_scan_screen.h"
#include "app/search_tab/search_screen.h"
#include "app/session/scan_calendar.h"
#include "app/sharing/share_scan_screen.h"
#include "app/shell/window/app_main.h"
#include "app/shell/window/share_open.h"
#include "app/stage/ripping_screen.h"
#include "app/stream/rips/rip.h"
#include "app/stream/stage/stage_movers.h"
#include "app/tray/cart_float.h"
#include "app/tray/cart_overlay.h"
#include "app/tray/request_overlay.h"

namespace tandrel {
// Lets the runner check that it loaded a library of this program before calling into it.
extern "C" __attribute__((visibility("default"))) const char *tandrelAppName()
{
    return "Tandrel";
}

namespace {
// The composition root: the screens above the shell reach it here.
QCoro::Task<void> startApp(EngineHost *host)
{
    CartOverlay::installFloat(CartFloat::mountOn);
    // A followed share's page shows its buy picks in the request chip.
    binder_request::install(RequestOverlay::panel());
    // A binder page's pile batches are said by the Tray's batch toast, with its Undo.
    card_move::installPileSayer([](const std::shared_ptr<ScreenOverlay> &overlay, BinderStore &store, CartService &tray,
                                    const TrayPlan &plan, const BinderManyResult &result, const TrayTake &take,
                                    const card_move::PileWords &words, bool trash, bool accessible) {
        cart_overlay::sayTrayBatch(overlay, store, tray, plan, result, take,
            {words.doneLine, words.failWords, words.nothingLine, words.staleWords}, trash, accessible);
    });
    // The card page from a binder tile and from a session row's picture.
    card_detail_opener::install(BinderStore::instance());
    // A followed share's page, opened from share links and codes.
    shell_share::installBinderPage([](QWidget *root, std::shared_ptr<Binder> binder, std::function<void()> closed) {
        auto *page = new BinderScreen(BinderStore::instance(), std::move(binder), false, {}, {}, root);
        page->onClose = std::move(closed);
        return page;
    });
    // A binder's add page: the card data, the card page and the Search tab's game download.
    binder_add_page::install(binder_add_page::programServices(add_game::addGameFlow));
    // The Collection tab's Master Sets tile.
    collector_screen::installTile();
    // The game sheet's "Add a game" row: the add-game sheet and its download.
    collection_screen::setAddGameFlow([](QWidget *context) { return add_game::addGameThroughSheet(context); });
    // The tabs' builders are made before the await: GCC 12 destroys a co_await's temporaries twice.
    auto collectionTab = collection_screen::tabBuilder(BinderStore::instance());
    auto searchTab = search_tab::tabBuilder({.scanShareQr = share_scan_screen::entry()});
    ripping_screen::Hooks rippingHooks;
    rippingHooks.openSealedScan = sealed_scan_screen::entry();
    auto rippingTab = ripping_screen::tabBuilder(std::move(rippingHooks));
    // The Stats tab's best card opens the card page a binder tile opens (installed above).
    stats_screen::Services stats;
    stats.store = &BinderStore::instance();
    stats.rip = &RipSession::instance();
    stats.calendar = &ScanCalendar::instance();
    stats.pace = &PacePref::instance();
    stats.dataDir = data_folder::path().value_or(QString());
    stats.openCard = binder_grid::cardDetailOpener();
    auto statsTab = stats_screen::tabBuilder(std::move(stats));
    auto running = app_main::main(
        host, std::move(collectionTab), [](QWidget *root) { CartOverlay::mount(root); }, std::move(searchTab),
        [] { return new MoversBell(MoversService::instance()); }, std::move(rippingTab), std::move(statsTab),
        stage_movers::over(MoversService::instance()));
    co_await std::move(running);
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void tandrelAppMain(EngineHost *host)
{
    // A start that throws (a hook left unset is refused so) is said and ends the program.
    app_main::runStart([host] { return startApp(host); });
}
}  // namespace tandrel
