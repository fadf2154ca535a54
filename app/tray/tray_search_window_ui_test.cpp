// The Tray's flows and the Search tab in the real shell window, mounted and built as the program's
// entry does: the export sheets of a Magic and a Pokémon Tray, the sale to Star City Games with its
// notices and the store page on 127.0.0.1 whose file chooser gets the written file only, the move's
// picker and question, then the Search tab loading, its results and no match, the Add a game sheet and
// the Game downloads screen. Each is photographed. The games on this PC are the program's own: Pokémon
// installed into the window's data folder from the stand-in data service, down the install road.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/stack_pref.h"
#include "app/binders/store/binder_store.h"
#include "app/diag/service_settings.h"
#include "app/market/cart/cart_service.h"
#include "app/market/cart/tray_test_rows.h"
#include "app/market/sale/storefront_matrix.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/install/price_status.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/recognition/core/timer_source.h"
#include "app/search_tab/add_game_flow.h"
#include "app/search_tab/search_screen.h"
#include "app/session/binder_undo.h"
#include "app/shell/coach/one_time_screens.h"
#include "app/shell/desktop/desktop_files.h"
#include "app/shell/desktop/import_screen.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/scanner_app.h"
#include "app/shell/window/tandrel_shell.h"
#include "app/tray/cart_float.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"
#include "tools/dataservice/dataservice_client.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The parameter is taken by value, so the coroutine frame owns its copy of the path. The hooks
// that call this are plain lambdas and need not outlive the task they return.
QCoro::Task<std::optional<QString>> traySearchFolder(QString path)
{
    co_return path;
}
// Stands in for the fetching of missing games: the empty list says none were installed.
QCoro::Task<QStringList> traySearchNoGames()
{
    co_return QStringList();
}
QCoro::Task<void> traySearchNothing()
{
    co_return;
}
// Stands in for the QR scan of a share: no value means the scan ended without a code.
QCoro::Task<std::optional<QString>> traySearchNoCode()
{
    co_return std::nullopt;
}

// A store's upload page on 127.0.0.1: one page with a file input, the paths asked for kept.
class UploadSite {
public:
    UploadSite()
    {
        // No port is given, so the system picks a free one. site() therefore gives a usable
        // address only once this constructor has run.
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost));
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is drained until
            // it gives null.
            while (QTcpSocket *s = _server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request can arrive in pieces. What has been read so far is kept in the
                    // socket's own "head" property, so parallel connections do not mix their
                    // bytes.
                    const QByteArray request = s->property("head").toByteArray() + s->readAll();
                    s->setProperty("head", request);
                    // The blank line ends the request head. Until it is there, nothing is answered
                    // and the next readyRead goes on from the stored bytes.
                    if (!request.contains("\r\n\r\n"))
                        return;
                    // The second word of the request line is the path: "GET /mtg/upload HTTP/1.1"
                    // gives "/mtg/upload".
                    paths << QString::fromLatin1(request).section(u' ', 1, 1);
                    const QByteArray html = "<html><body style='background:#fff'><h3>Upload your list</h3>"
                                            "<input id=f type=file></body></html>";
                    // The length is counted from the same bytes that are sent, so a change to the
                    // page needs no change here.
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                        + QByteArray::number(html.size()) + "\r\n\r\n" + html);
                    // Closes only after the written bytes have gone out, which matches the
                    // "Connection: close" header.
                    s->disconnectFromHost();
                });
                // The socket is in the middle of its own signal here, so it is deleted later from
                // the event loop and not at once.
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString site() const { return u"http://127.0.0.1:"_s + QString::number(_server.serverPort()); }
    // In order of arrival. The browser may ask for more than the page, so the test looks at the
    // first path only.
    QStringList paths;

private:
    QTcpServer _server;
};

// Builds one Pokémon entry without a binder. The name also makes the lower-case parts: "Pikachu"
// gives the key "pokemon:pikachu".
std::shared_ptr<BinderEntry> pokemonEntry(const QString &name)
{
    BinderEntryInit init;
    return std::make_shared<BinderEntry>(CardResult(name, u"sv1"_s, u"Scarlet & Violet"_s, u"7"_s, name.toLower(),
                                             QString(), u"pokemon:"_s + name.toLower(), std::nullopt, std::nullopt),
        u"pokemon"_s, 1.0, init);
}

// Sets up the program's singletons, hooks and services around one temporary data folder. SetUp
// prepares everything but the window, start() opens it, and the small helpers find visible widgets
// by object name and wait for them. Much of the state is global to the process, so what SetUp
// installs with a pointer into the fixture has to be taken out again in TearDown.
class TraySearchWindowTest : public ::testing::Test {
protected:
    // The order matters: folder and service address first, then the files the window reads at
    // start, the hooks and services, and last the Pokémon pack, whose download needs the address.
    // An ASSERT that fails here skips the test body, while TearDown still runs.
    void SetUp() override
    {
        qputenv("TANDREL_DATA", data.path().toUtf8());
        service = std::make_unique<test::DataService>(
            test::DataService::Options {.root = QStringLiteral(TANDREL_PACK_FIXTURES)});
        ASSERT_TRUE(service->isRunning()) << service->error().toStdString();
        qputenv("TANDREL_DATA_SERVICE", service->baseAddress().toUtf8());
        // The address is only known once the service runs, so the settings are read again after
        // the variable is set. TearDown does the same after unsetting it.
        service_settings::reloadForTest();
        QDir().mkpath(data.path() + u"/carddata"_s);
        // These files mark the disclaimer, the changelog and the tutorials as already seen, so
        // that none of them lies over the window in the pictures. The first two take the program's
        // own constants and stay right when those change.
        ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/disclaimer_seen.txt"_s, pc_disclaimer::kVersion));
        ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/pc_changelog_seen.txt"_s, changelog::kBuildStamp));
        ASSERT_TRUE(
            test::writeAll(data.path() + u"/carddata/tutorials_seen.txt"_s, "binders\nscan.save\nscan.start\ntrade\n"));
        QDir().mkpath(data.path() + u"/frames"_s);
        // A plain picture in the folder that start() passes as TANDREL_FRAMES.
        QImage picture(300, 420, QImage::Format_RGB32);
        picture.fill(QColor(40, 70, 120));
        ASSERT_TRUE(picture.save(data.path() + u"/frames/card0.png"_s));
        if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*application);
        // Toasts run on their own fake clock, which no step of the test advances. The "Moved 2 to
        // Trade" toast can therefore be polled for without a race against its timeout.
        theme::setToastTimersForTest(&toastTimers);
        theme::setAssistiveNavigationForTest(false);
        // Drops what an earlier test in the same process may have left in the overlay. TearDown
        // does it again for the next one.
        CartOverlay::_resetForTest();
        // The save dialog the start-up installs: the user picks Downloads.
        desktop_files::installSaveDialog(
            [this](desktop_files::SaveDialogAsk ask) -> QCoro::Task<std::optional<QString>> {
                // Keeps each offered name, so the test can compare it with the file written to the
                // exports folder. The closure points at the fixture, so TearDown empties the hook.
                offered << ask.suggestedName;
                co_return data.path() + u"/Downloads/"_s + ask.suggestedName;
            });
        QDir().mkpath(data.path() + u"/Downloads"_s);
        // Sends the Star City Games upload to the local page, so the test does not depend on the
        // real store's site.
        storefront_matrix::setStoreSite(StoreFile::scg, site.site());
        ASSERT_TRUE(test::run(BinderStore::instance().load()));
        CartOverlay::installFloat(CartFloat::mountOn);
        // Exports go to a folder of their own, apart from Downloads. The test can then tell the
        // file given to the store page from the path the save dialog returned.
        CartFloat::defaultHooks().exportsDir = [path = data.path() + u"/exports"_s] { return traySearchFolder(path); };
        // The services' clock is fake as well: the search debounce runs out only when the test
        // advances it.
        services.timers = &timers;
        services.binderStore = &BinderStore::instance();
        services.undoLog = &UndoLog::instance();
        const QString folder = data.path();
        const auto dataDir = [folder] { return traySearchFolder(folder); };
        // The start-up jobs get a store and a switch of their own over the same folder, not the
        // BinderStore singleton the window uses. Both objects have to outlive binderJobs.
        jobsStore = std::make_unique<BinderStore>(dataDir);
        oldSwitch = std::make_unique<StackPref>(dataDir);
        services.binderJobs = std::make_shared<StoreStartJobs>(*jobsStore, *oldSwitch, &timers);
        // Tabs and controls this test does not look at are empty widgets, enough for the shell to
        // build its frame.
        services.collectionTab = [] { return new QWidget; };
        // Mounting the overlay creates the float that installFloat registered above, which is the
        // widget start() looks for.
        services.mountTray = [](QWidget *root) { CartOverlay::mount(root); };
        services.moversBell = [] { return new QWidget; };
        // The Search tab as the program's entry hands it over, over made-up card data.
        services.searchTab = search_tab::tabBuilder({.scanShareQr = [](QWidget *) { return traySearchNoCode(); }});
        services.rippingTab = [] { return new QWidget; };
        // The Stats tab lives above this area; its own window test builds the real one.
        services.statsTab = [] { return new QWidget; };
        // The closures read packs when they are called, not now: at this point it is still null
        // and is created further down. Nothing may ask for search data before that.
        services.searchData = [this] {
            SearchCardData d;
            // A constant number says that the card names do not change while the window is open.
            d.printingsGeneration = [] { return qint64(1); };
            d.magicRevision = [] { return qint64(1); };
            d.loadedPacks = [this] {
                // Taken from the packs loaded at the moment of the call, so the installed Pokémon
                // pack is searched next to the Magic names below.
                std::vector<SearchCardData::Pack> loaded;
                for (const QString &game : packs->packs.keys())
                    loaded.emplace_back(game, packs->cardMapOf(game));
                return loaded;
            };
            d.ensurePrintings = []() -> QCoro::Task<void> { co_return; };
            // Two of the three names contain "bolt" and none contains "xyz", which gives the two
            // results and the no-match screen of the test.
            d.magicNames = [] { return QStringList {u"Lightning Bolt"_s, u"Bolt Bend"_s, u"Goblin Guide"_s}; };
            d.namesOfSetCn = [](const QString &, const QString &) { return QStringList(); };
            // Without a gate this ends at once. With one, the catalogue waits here until the test
            // resolves it, which holds the loading screen long enough to be photographed.
            d.ensureInstalled = [this]() -> QCoro::Task<void> {
                if (catalogueGate)
                    co_await *catalogueGate;
            };
            return d;
        };
        PriceStatus::Options prices;
        // An empty list of lanes: the price status gets no price data from the service.
        prices.lanes = []() -> QCoro::Task<PriceLanesRead> { co_return PriceLanesRead {QList<PriceLane> {}, {}}; };
        prices.cardDataDir = data.path() + u"/carddata"_s;
        priceStatus = std::make_unique<PriceStatus>(std::move(prices));
        // A plain pointer: the fixture keeps the object, and it has to live as long as the window.
        services.priceStatus = priceStatus.get();
        services.installMissing = [](std::function<QStringList(const QStringList &)>,
                                      std::function<void(const QStringList &)>) { return traySearchNoGames(); };
        // Answers yes for every game, whatever GamePacks holds. The Game downloads screen is
        // checked against the pack's real footprint instead.
        services.isLoaded = [](const QString &) { return true; };
        services.ensureInstalled = [] { return traySearchNothing(); };
        // The game packs of this window's data folder, Pokémon fetched from the stand-in and loaded.
        packs = std::make_unique<GamePacks>(GamePacks::Options {.gamesDir = data.path() + u"/carddata/games"_s});
        // Set before the install, so code that asks for this thread's packs finds the ones the
        // test fills.
        GamePacks::setThreadInstance(packs.get());
        // Runs the install to its end before the test goes on, so the window opens with Pokémon
        // already loaded.
        ASSERT_TRUE(test::run(pack_install_flow::installPack(*packs, u"pokemon"_s)));
        ASSERT_TRUE(packs->isLoaded(u"pokemon"_s));
    }
    // Takes things down from the top: the toast and the window go first, since they use the
    // services, then the hooks and jobs, then the packs, and last the data service and the
    // environment.
    void TearDown() override
    {
        theme::tdToastDismiss();
        app.reset();
        CartOverlay::_resetForTest();
        CartOverlay::installFloat({});
        CartFloat::defaultHooks() = {};
        // The jobs were built on jobsStore, so they go before it.
        services.binderJobs.reset();
        jobsStore.reset();
        BinderPrices::resetForTest();
        desktop_files::saveDialog = {};
        theme::setToastTimersForTest(nullptr);
        theme::setAssistiveNavigationForTest(std::nullopt);
        // The thread's pointer is cleared first, so that it does not point at a deleted GamePacks.
        GamePacks::setThreadInstance(nullptr);
        packs.reset();
        service.reset();
        qunsetenv("TANDREL_DATA_SERVICE");
        service_settings::reloadForTest();
        qunsetenv("TANDREL_DATA");
    }
    // Opens the window and gives back the Tray's float once it can be used, or null when it has
    // not appeared after ten seconds, which the caller has to check.
    CartFloat *start()
    {
        // The window gets its environment as a map. The data folder in it has to be the one set in
        // TANDREL_DATA, or window and services would work on different files.
        QMap<QString, QString> env {{u"HOME"_s, u"/tmp"_s}, {u"TANDREL_DATA"_s, data.path()},
            {u"TANDREL_FRAMES"_s, data.path() + u"/frames"_s}};
        app = std::make_unique<ScannerApp>(services, env);
        app->resize(1280, 760);
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        CartFloat *view = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                // Both are needed: the float shows that the overlay is mounted, and loaded() that
                // the stored Tray has been read, so the test does not add rows while the load is
                // still going on.
                view = dynamic_cast<CartFloat *>(app->findChild<QWidget *>(u"tray-float"_s));
                return view && CartService::instance().loaded();
            },
            10000));
        return view;
    }
    void shot(const QString &name)
    {
        // Waits until the window has settled, so a picture does not catch a half-drawn state.
        EXPECT_TRUE(test::settled(*app)) << name.toStdString();
        test::saveScreenshot(*app, name);
    }
    // The layer on top of the window, waited for up to ten seconds. Null when none opens.
    KitModal *top()
    {
        KitModal *t = nullptr;
        test::waitUntilQt([&] { return (t = KitModal::topOn(app.get())) != nullptr; }, 10000);
        return t;
    }
    // Taps the widget number n, counted from 0, with this name in the top layer, for taps that
    // close the layer or open another. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void tapInTop(const QString &name, int n = 0)
    {
        KitModal *t = top();
        ASSERT_TRUE(t) << name.toStdString();
        QList<QWidget *> found;
        ASSERT_TRUE(test::waitUntilQt([&] { return (found = t->findChildren<QWidget *>(name)).size() > n; }, 5000))
            << name.toStdString();
        QWidget *w = found.at(n);
        // A button is clicked directly. Other widgets need a real mouse event, placed near their
        // top left corner.
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            b->click();
        else
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(12, 12));
        // Waits until another layer, or none, is on top, so that the next top() does not return
        // the one just answered. The old pointer is only compared, since its layer may be gone by
        // then.
        test::waitUntilQt([&] { return KitModal::topOn(app.get()) != t; }, 5000);
    }
    // Takes the first label in child order as the title, so a label put before it in a sheet would
    // be read instead. Empty when there is no layer or no label.
    QString topTitle()
    {
        KitModal *t = top();
        const QList<QLabel *> labels = t ? t->findChildren<QLabel *>() : QList<QLabel *>();
        return labels.isEmpty() ? QString() : labels.first()->text();
    }
    // Can be called in either state: an open panel is left alone, otherwise the chip is clicked
    // and the panel awaited.
    void openPanel()
    {
        const auto shown = [this](const QString &name) -> QWidget * {
            // Hidden widgets can carry the same name, so the search goes on to one that is
            // visible.
            for (QWidget *w : app->findChildren<QWidget *>(name))
                if (w->isVisible())
                    return w;
            return nullptr;
        };
        QWidget *chip = nullptr;
        // The chip is looked up only when no panel is visible, so past the return below it is the
        // widget to click.
        ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"tray-panel"_s) || (chip = shown(u"tray-chip"_s)); }, 5000));
        if (shown(u"tray-panel"_s))
            return;
        QTest::mouseClick(chip, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntilQt([&] { return shown(u"tray-panel"_s) != nullptr; }, 5000));
    }
    void press(const QString &name)
    {
        QPushButton *b = nullptr;
        ASSERT_TRUE(test::waitUntilQt(
            [&] {
                // The loop does not stop at the first match: with several visible buttons of this
                // name, the last one is clicked.
                for (QPushButton *c : app->findChildren<QPushButton *>(name))
                    if (c->isVisible())
                        b = c;
                return b != nullptr;
            },
            5000))
            << name.toStdString();
        b->click();
    }

    // Declared first and so destroyed last: the folder is still there while the other members go.
    test::TempDir data;
    UploadSite site;
    QStringList offered;
    std::optional<Completion<bool>> catalogueGate;
    std::unique_ptr<test::DataService> service;
    std::unique_ptr<GamePacks> packs;
    // Kept apart from toastTimers, so that advancing the debounce does not end a toast.
    FakeTimerSource timers;
    FakeTimerSource toastTimers;
    ShellServices services;
    std::unique_ptr<PriceStatus> priceStatus;
    std::unique_ptr<BinderStore> jobsStore;
    std::unique_ptr<StackPref> oldSwitch;
    std::unique_ptr<ScannerApp> app;
};

// One long run, where each part starts from the Tray the part before left behind. Before new cards
// go in, the single row is set to 0, so rows()[0] is the whole Tray.
TEST_F(TraySearchWindowTest, TrayFlowsThenTheSearchTab)
{
    CartFloat *view = start();
    ASSERT_NE(view, nullptr);
    CartService &tray = CartService::instance();
    BinderStore &store = BinderStore::instance();
    auto bulk = store.create(u"Bulk"_s, u"mtg"_s);
    const auto trade = store.create(u"Trade"_s, u"mtg"_s);
    bulk->add(test::trayRow(u"Lightning Bolt"_s, 3, u"nonfoil"_s, 1.5));
    ASSERT_TRUE(test::run(store.save()));
    // All three copies of the one row go into the Tray, hence "Export 3 cards" in the sheet's
    // title.
    tray.addFromBinder(*bulk, {{bulk->entries()[0], 3}});
    openPanel();
    shot(u"tray_search_window_panel"_s);

    // Export: the Magic sheet, then the sale to Star City Games.
    press(u"tray-export"_s);
    EXPECT_EQ(topTitle(), u"Export 3 cards"_s);
    shot(u"tray_search_window_export_magic"_s);
    tapInTop(u"tray-export-scg"_s);
    ImportScreen *page = nullptr;
    // One tap starts the whole chain of file, save dialog and store page, so the wait is long. The
    // pointer is set back to null after each search without a hit, so a hidden page is not kept.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            for (QWidget *w : app->findChildren<QWidget *>())
                if ((page = dynamic_cast<ImportScreen *>(w)) && page->isVisible())
                    return true;
            page = nullptr;
            return false;
        },
        20000));
    // The middle of the name varies, so the file is found by pattern. Exactly one match shows that
    // the sale wrote a single file.
    const QStringList files = QDir(data.path() + u"/exports"_s).entryList({u"tandrel-tray-scg-*.csv"_s}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(offered, files) << "the save dialog offers the exports file's name";
    // Loading alone is not enough, since a page that has not begun also reports false. The request
    // seen by the server shows that the load did start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !site.paths.isEmpty() && !page->page()->isLoading(); }, 45000));
    EXPECT_EQ(site.paths.first(), u"/mtg/upload"_s);
    EXPECT_EQ(page->page()->filesToOffer(), QStringList {data.path() + u"/exports/"_s + files.first()})
        << "the page's file chooser gets that file and no other";
    shot(u"tray_search_window_store_page"_s);
    page->screen()->backButton()->click();
    // Closing the page lets the export finish. The next flow starts only when the float is no
    // longer busy.
    ASSERT_TRUE(test::waitUntilQt([&] { return !view->state().busy; }, 10000));

    // A Pokémon-only Tray's sheet.
    tray.setQty(tray.rows()[0], 0);
    // The Tray now holds Pokémon only, so the same button opens the sheet for that game.
    tray.addEntry(*pokemonEntry(u"Pikachu"_s));
    openPanel();
    press(u"tray-export"_s);
    shot(u"tray_search_window_export_pokemon"_s);
    // Closes the sheet without a choice, and the export ends without one.
    top()->finish(std::nullopt);
    ASSERT_TRUE(test::waitUntilQt([&] { return !view->state().busy; }, 10000));

    // Move: the Pokémon picker (only "New Pokémon binder"), dismissed; then Magic into Trade.
    tray.setQty(tray.rows()[0], 0);
    // Two of the three copies this time, which gives the 2 in the question and in the toast.
    tray.addFromBinder(*bulk, {{bulk->entries()[0], 2}});
    openPanel();
    press(u"tray-move"_s);
    EXPECT_EQ(topTitle(), u"Where do the Magic cards go?"_s);
    shot(u"tray_search_window_picker"_s);
    // The picker names each binder's row after its id, so the tap does not depend on the order of
    // the list.
    tapInTop(u"move-to-"_s + trade->id());
    EXPECT_EQ(topTitle(), u"Move 2 cards?"_s);
    shot(u"tray_search_window_move_question"_s);
    tapInTop(u"tray-confirm-ok"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            TdToastView *t = theme::currentToast();
            return t && t->spec().text == u"Moved 2 to Trade"_s;
        },
        10000));
    // Cards that have moved leave the Tray, so nothing of the two copies remains.
    EXPECT_EQ(tray.count(), 0);

    // The Search tab, built on first use while its catalogue waits for the installed packs.
    catalogueGate.emplace();
    // The rail's Search.
    app->shell()->state().openTrade();
    SearchScreen *search = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The tab widget is asked for again on each poll, because the screen is built only
            // when the tab is first opened.
            search = dynamic_cast<SearchScreen *>(app->shell()->tabWidget(4));
            return search && search->isVisible();
        },
        10000));
    EXPECT_EQ(search->body(), u"loading"_s);
    shot(u"tray_search_window_search_loading"_s);
    // The text is typed and its debounce runs out while the catalogue is still held back. Results
    // can show only after the gate opens, so this also covers a query entered during loading.
    search->field()->setText(u"bolt"_s);
    timers.advance(SearchScreenState::kDebounce);
    catalogueGate->resolve(true);
    ASSERT_TRUE(test::waitUntilQt([&] { return search->body() == u"results"_s; }, 10000))
        << search->body().toStdString();
    EXPECT_EQ(search->header(), u"RESULTS · 2"_s);
    shot(u"tray_search_window_search_results"_s);
    // The catalogue is ready now, so advancing the debounce is enough to start this search.
    search->field()->setText(u"xyz"_s);
    timers.advance(SearchScreenState::kDebounce);
    ASSERT_TRUE(test::waitUntilQt([&] { return search->body() == u"empty"_s; }, 10000));
    // value(0) gives an empty string when there are no lines, so a missing message fails the
    // comparison and does not crash.
    EXPECT_EQ(search->noMatchLines().value(0), u"No card matches \"xyz\" in Magic · Pokémon."_s);
    shot(u"tray_search_window_search_no_match"_s);

    // Add a game, then Manage game downloads.
    QAbstractButton *add = nullptr;
    ASSERT_TRUE(
        test::waitUntilQt([&] { return (add = search->findChild<QAbstractButton *>(u"trade-add-game"_s)); }, 5000));
    add->click();
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // Waits for the Lorcana row as well as for the sheet, so the photo shows the list of
            // games and not an empty sheet.
            return top() && top()->objectName() == u"add-game-sheet"_s
                && top()->findChild<QWidget *>(u"add-game-lorcana"_s);
        },
        10000));
    shot(u"tray_search_window_add_game"_s);
    {
        auto *manage = top()->findChild<TdRow *>(u"add-game-manage"_s);
        ASSERT_TRUE(manage);
        QTest::mouseClick(manage, Qt::LeftButton, {}, QPoint(20, 10));
    }
    GameManagerScreen *downloads = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // Searched afresh on each poll, so a screen closed in between is not used. Both rows
            // must be there before their subtitles are read.
            downloads = nullptr;
            for (QWidget *w : app->findChildren<QWidget *>(u"game-downloads"_s))
                if (auto *d = dynamic_cast<GameManagerScreen *>(w))
                    downloads = d;
            return downloads && downloads->findChild<TdRow *>(u"game-downloads-mtg"_s)
                && downloads->findChild<TdRow *>(u"game-downloads-pokemon"_s);
        },
        10000))
        << (KitModal::topOn(app.get()) ? KitModal::topOn(app.get())->objectName().toStdString() : "no layer")
        << (downloads ? " screen without rows, sizes " + std::to_string(downloads->footprints().size()) + " kids "
                       + std::to_string(downloads->findChildren<TdRow *>().size())
                      : std::string(" no screen"));
    // No Magic data in this folder; Pokémon as it lies on disk.
    EXPECT_EQ(downloads->findChild<TdRow *>(u"game-downloads-mtg"_s)->subtitleLabel()->text(),
        u"About 31 MB — one-time download"_s);
    // The subtitle is polled, since the size on disk may be filled in after the row appears. The
    // expected text comes from the pack's own footprint, so it follows the fixture's size.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return downloads->findChild<TdRow *>(u"game-downloads-pokemon"_s)->subtitleLabel()->text()
                == GamePacks::fmtMb(packs->footprintOf(u"pokemon"_s)) + u" on this PC"_s;
        },
        10000))
        << downloads->findChild<TdRow *>(u"game-downloads-pokemon"_s)->subtitleLabel()->text().toStdString();
    shot(u"tray_search_window_game_downloads"_s);
}

}  // namespace
}  // namespace tandrel
