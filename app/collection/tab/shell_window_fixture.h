// The real shell window over a binder store in a temporary data folder, for the UI tests that
// drive the Collection tab and a binder's page through it: the seen-files that keep the one-time
// screens and tours away, a frames picture, the theme, fake timers, the games present, and the
// services the window needs; helpers to start the window, open a binder in the tab's pane, click,
// find the top sheet and save a screenshot.
#pragma once

#include "app/collection/page/binder_add_fixture.h"
#include "app/collection/page/binder_screen.h"
#include "app/collection/tab/collection_screen.h"

#include "app/alerts/movers_screen.h"
#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/stack_pref.h"
#include "app/binders/store/binder_backfill.h"
#include "app/binders/store/binder_store.h"
#include "app/diag/service_settings.h"
#include "app/packs/install/price_status.h"
#include "app/recognition/core/timer_source.h"
#include "app/scan_screen/sheets/filing_create_binder.h"
#include "app/session/binder_undo.h"
#include "app/shell/coach/one_time_screens.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/scanner_app.h"
#include "app/shell/window/shell_window_data.h"
#include "app/tray/request_overlay.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel::shell_window_test {

using namespace Qt::Literals::StringLiterals;

template <typename T> QCoro::Task<T> shellWindowReady(T value)
{
    co_return value;
}
inline QCoro::Task<void> shellWindowDone()
{
    co_return;
}
inline QCoro::Task<std::optional<QString>> shellWindowFolder(QString folder)
{
    co_return folder;
}
inline QCoro::Task<QSet<QString>> shellWindowGames(QSet<QString> games)
{
    co_return games;
}

// One left-button mouse step at a global point, sent to the pressed widget `held`; when it has been
// rebuilt meanwhile (or nothing was pressed yet), the window's widget under the pointer gets it, as the
// system would hand it on.
inline void sendMouseStep(QWidget &window, QPointer<QWidget> &held, QEvent::Type type, QPointF global)
{
    if (!held)
        held = window.childAt(window.mapFromGlobal(global.toPoint()));
    if (!held)
        held = &window;
    const QPointF local = held->mapFromGlobal(global);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons down = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, global, button, down, Qt::NoModifier);
    QApplication::sendEvent(held, &event);
}

class ShellWindowFixture : public ::testing::Test {
protected:
    struct Options {
        // The games the Collection tab finds installed.
        QSet<QString> gamesPresent {u"mtg"_s};
        // Whether the log is captured into `lines` while the test runs.
        bool captureLog = true;
    };
    ShellWindowFixture() = default;
    explicit ShellWindowFixture(Options options)
        : options_(std::move(options))
    {
    }

    void SetUp() override
    {
        qputenv("TANDREL_DATA", data.path().toUtf8());
        qunsetenv("TANDREL_IMPORT");
        qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
        service_settings::reloadForTest();
        // The tips seen: no tour covers the screenshots.
        ASSERT_TRUE(test::prepareShellDataFolder(data.path()));
        if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*application);
        theme::setToastTimersForTest(&toastTimers);
        theme::setAssistiveNavigationForTest(false);
        // Not coroutine lambdas: GCC 12 destroys such a lambda's captures when its coroutine ends.
        collection_screen::setGamesPresentCheck([games = options_.gamesPresent] { return shellWindowGames(games); });
        const QString folder = data.path();
        dataDir = [folder] { return shellWindowFolder(folder); };
        store = std::make_unique<BinderStore>(dataDir);
        ASSERT_TRUE(test::run(store->load()));
        oldSwitch = std::make_unique<StackPref>(dataDir);
        services.timers = &timers;
        services.binderStore = store.get();
        services.undoLog = &UndoLog::instance();
        services.binderJobs = std::make_shared<StoreStartJobs>(*store, *oldSwitch, &timers);
        // No price lanes, every game loaded, nothing to install.
        test::quietCardDataServices(services, data.path(), priceStatus);
        // The add page over the test's own card data (empty unless a test fills it).
        binder_add_page::install(binder_add_test::services(cards, timers, opened));
        // The tab the program's start-up hands the shell.
        services.collectionTab = collection_screen::tabBuilder(*store);
        // A followed share's page mounts its request cart, as in the program.
        binder_request::install(RequestOverlay::panel());
        // The Search tab lives above this area; its own tests build the real one.
        services.searchTab = [](BinderStore &, SearchCardData, TimerSource &) { return new QWidget; };
        services.rippingTab = [] { return new QWidget; };
        // The Stats tab lives above this area; its own window test builds the real one.
        services.statsTab = [] { return new QWidget; };
        services.mountTray = [](QWidget *) {};
        services.moversBell = [] { return new MoversBell(MoversService::instance()); };
        // The rail's price icon reads no lanes and keeps its landed time in the test's folder.
        if (options_.captureLog)
            test::captureLog(lines);
    }
    void TearDown() override
    {
        app.reset();
        RequestOverlay::_resetForTest();
        binder_request::install({});
        // A test may end on what a save wrote first (a binder's file) while the rest of that save is
        // still to run; the store must see it end, or it resumes into freed memory in the next test.
        if (store)
            test::run(store->save());
        binder_add_page::uninstall();
        binder_add::indexSlot() = {};
        services.binderJobs.reset();
        store.reset();
        DesktopBackKeys::paneBackHook() = {};
        collection_screen::setGamesPresentCheck({});
        BinderPrices::resetForTest();
        if (options_.captureLog)
            test::stopCapturingLog();
        theme::setToastTimersForTest(nullptr);
        theme::setAssistiveNavigationForTest(std::nullopt);
        qunsetenv("TANDREL_DATA");
    }
    // A layer places its panel when it paints: until then a click on a widget's middle can land on the
    // barrier around it, which closes the layer with no answer. Waits (at most 3 s) until the middle of
    // `w` is `w` or one of its children; false when `w` went meanwhile (its page rebuilt it).
    static bool untilUnderItsMiddle(QWidget *w)
    {
        const QPointer<QWidget> alive(w);
        test::waitUntilQt(
            [alive] {
                if (!alive)
                    return true;
                QWidget *top = alive->window();
                QWidget *under = top->childAt(alive->mapTo(top, alive->rect().center()));
                return under && (under == alive || alive->isAncestorOf(under));
            },
            3000);
        return !alive.isNull();
    }
    // The widget keyed `key` in `root` once its middle is its own; one that goes while the layer settles
    // (a page rebuilding it under the same key) is looked up again. Null when there is none.
    template <typename W> static W *settled(QWidget *root, const QString &key)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            W *w = root ? root->findChild<W *>(key) : nullptr;
            if (!w || untilUnderItsMiddle(w))
                return w;
        }
        return nullptr;
    }

    // The real window over the services, shown at the given size.
    ScannerApp &startWindow(int width, int height)
    {
        QMap<QString, QString> env {{u"HOME"_s, u"/tmp"_s}, {u"TANDREL_DATA"_s, data.path()},
            {u"TANDREL_FRAMES"_s, data.path() + u"/frames"_s}};
        app = std::make_unique<ScannerApp>(services, env);
        app->resize(width, height);
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        return *app;
    }
    // Clicks the rail's "Binders" button of the started window; false when the rail has none.
    bool clickBindersRail()
    {
        QWidget *rail = app->shell()->rail()->item(u"Binders"_s);
        EXPECT_NE(rail, nullptr);
        if (!rail)
            return false;
        QTest::mouseClick(rail, Qt::LeftButton, {}, rail->rect().center());
        return true;
    }
    // Starts the window and goes to the Collection tab from the rail; null when either step fails.
    CollectionScreen *showCollectionTab(int width, int height)
    {
        startWindow(width, height);
        if (!clickBindersRail())
            return nullptr;
        TandrelShell &shell = *app->shell();
        CollectionScreen *tab = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                tab = dynamic_cast<CollectionScreen *>(shell.tabWidget(0));
                return shell.state().tab() == 0 && tab && tab->isVisible();
            },
            3000));
        return tab;
    }
    // Starts the window, goes to the Collection tab from the rail and opens the binder there into
    // its pane; null when any step fails.
    BinderScreen *openBinderInWindow(const std::shared_ptr<Binder> &binder, int width, int height)
    {
        CollectionScreen *tab = showCollectionTab(width, height);
        QWidget *card = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] { return tab && (card = tab->findChild<QWidget *>(u"binder-card-"_s + binder->id())) != nullptr; },
            3000));
        if (!card)
            return nullptr;
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 20));
        EXPECT_TRUE(test::waitUntilQt([&] { return tab->panePage() && tab->panePage()->isVisible(); }, 3000));
        return tab->panePage();
    }
    void shot(const QString &name)
    {
        EXPECT_TRUE(test::settled(*app)) << name.toStdString();
        EXPECT_TRUE(test::saveScreenshot(*app, name)) << name.toStdString();
    }
    void click(QWidget *root, const QString &key)
    {
        test::landPosted();
        auto *button = settled<QAbstractButton>(root, key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        test::landPosted();
    }
    // Waits until the window holds this many open layers; the top one (null for none).
    KitModal *topLayer(qsizetype depth)
    {
        EXPECT_TRUE(test::waitUntilQt([&] { return qsizetype(KitModal::openOn(app.get()).size()) == depth; }, 3000))
            << "layers open: " << KitModal::openOn(app.get()).size() << ", wanted " << depth;
        return depth == 0 ? nullptr : KitModal::topOn(app.get());
    }
    // Clicks the middle of the widget keyed `key` inside `in`.
    void press(QWidget *in, const QString &key)
    {
        test::landPosted();
        auto *w = settled<QWidget>(in, key);
        ASSERT_NE(w, nullptr) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        test::landPosted();
    }
    // The binder as its file holds it now; null when it is not on disk.
    std::shared_ptr<Binder> reread(const QString &id)
    {
        BinderStore fresh(dataDir);
        EXPECT_TRUE(test::run(fresh.load()));
        for (const auto &b : fresh.binders()) {
            if (b->id() == id)
                return b;
        }
        return nullptr;
    }
    KitModal *sheetOpen()
    {
        KitModal *top = nullptr;
        EXPECT_TRUE(test::waitUntilQt([&] { return (top = KitModal::topOn(app.get())) != nullptr; }, 3000));
        return top;
    }

    test::TempDir data;
    std::function<QCoro::Task<std::optional<QString>>()> dataDir;
    FakeTimerSource timers;
    // The add page's card data and what its card taps opened.
    binder_add_test::FakeCardData cards;
    std::shared_ptr<binder_add_test::OpenedCards> opened = std::make_shared<binder_add_test::OpenedCards>();
    FakeTimerSource toastTimers;
    ShellServices services;
    std::unique_ptr<PriceStatus> priceStatus;
    QStringList lines;
    std::unique_ptr<BinderStore> store;
    std::unique_ptr<StackPref> oldSwitch;
    std::unique_ptr<ScannerApp> app;

private:
    Options options_;
};

}  // namespace tandrel::shell_window_test
