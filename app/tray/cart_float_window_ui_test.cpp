// The floating Tray in the real shell window, mounted by the shell's start as the program mounts it:
// no chip for an empty Tray, the chip in select mode and for copies, hidden for drags and request
// panels, its place and label; the open panel with a binder row and a two-finish copy, that row after
// its binder is deleted, and Empty with its Undo. A screenshot of the chip, the panel and the emptied
// window.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/stack_pref.h"
#include "app/binders/store/binder_backfill.h"
#include "app/binders/store/binder_store.h"
#include "app/diag/service_settings.h"
#include "app/market/cart/cart_service.h"
#include "app/market/cart/tray_test_rows.h"
#include "app/packs/install/price_status.h"
#include "app/recognition/core/timer_source.h"
#include "app/session/binder_undo.h"
#include "app/shell/coach/one_time_screens.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/scanner_app.h"
#include "app/shell/window/tandrel_shell.h"
#include "app/tray/cart_float.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QCoro::Task<std::optional<QString>> trayWindowFolder(QString path)
{
    co_return path;
}
QCoro::Task<QStringList> trayWindowNoGames()
{
    co_return QStringList();
}
QCoro::Task<void> trayWindowNothing()
{
    co_return;
}

class CartFloatWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TANDREL_DATA", data.path().toUtf8());
        qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
        service_settings::reloadForTest();
        QDir().mkpath(data.path() + u"/carddata"_s);
        ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/disclaimer_seen.txt"_s, pc_disclaimer::kVersion));
        ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/pc_changelog_seen.txt"_s, changelog::kBuildStamp));
        ASSERT_TRUE(
            test::writeAll(data.path() + u"/carddata/tutorials_seen.txt"_s, "binders\nscan.save\nscan.start\ntrade\n"));
        QDir().mkpath(data.path() + u"/frames"_s);
        QImage picture(300, 420, QImage::Format_RGB32);
        picture.fill(QColor(40, 70, 120));
        ASSERT_TRUE(picture.save(data.path() + u"/frames/card0.png"_s));
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
        theme::setToastTimersForTest(&toastTimers);
        theme::setAssistiveNavigationForTest(false);
        CartOverlay::_resetForTest();
        // The program's Tray, binder store and float, on the test's data folder.
        ASSERT_TRUE(test::run(BinderStore::instance().load()));
        CartOverlay::installFloat(CartFloat::mountOn);
        services.timers = &timers;
        services.binderStore = &BinderStore::instance();
        services.undoLog = &UndoLog::instance();
        const QString folder = data.path();
        const auto dataDir = [folder] { return trayWindowFolder(folder); };
        jobsStore = std::make_unique<BinderStore>(dataDir);
        oldSwitch = std::make_unique<StackPref>(dataDir);
        services.binderJobs = std::make_shared<StoreStartJobs>(*jobsStore, *oldSwitch, &timers);
        services.collectionTab = [] { return new QWidget; };
        services.searchTab = [](BinderStore &, SearchCardData, TimerSource &) { return new QWidget; };
        services.rippingTab = [] { return new QWidget; };
        // The Stats tab lives above this area; its own window test builds the real one.
        services.statsTab = [] { return new QWidget; };
        // As the program's start-up hands it over.
        services.mountTray = [](QWidget *root) { CartOverlay::mount(root); };
        services.moversBell = [] { return new QWidget; };
        PriceStatus::Options prices;
        prices.lanes = []() -> QCoro::Task<PriceLanesRead> { co_return PriceLanesRead {QList<PriceLane> {}, {}}; };
        prices.cardDataDir = data.path() + u"/carddata"_s;
        priceStatus = std::make_unique<PriceStatus>(std::move(prices));
        services.priceStatus = priceStatus.get();
        services.installMissing = [](std::function<QStringList(const QStringList &)>,
                                      std::function<void(const QStringList &)>) { return trayWindowNoGames(); };
        services.isLoaded = [](const QString &) { return true; };
        services.ensureInstalled = [] { return trayWindowNothing(); };
    }
    void TearDown() override
    {
        theme::tdToastDismiss();
        app.reset();
        CartOverlay::_resetForTest();
        CartOverlay::installFloat({});
        services.binderJobs.reset();
        jobsStore.reset();
        BinderPrices::resetForTest();
        theme::setToastTimersForTest(nullptr);
        theme::setAssistiveNavigationForTest(std::nullopt);
        qunsetenv("TANDREL_DATA");
    }
    // The window, with the float the shell mounted once its start-up dialogs were done and the Tray
    // file it then loaded.
    CartFloat *start()
    {
        QMap<QString, QString> env {{u"HOME"_s, u"/tmp"_s}, {u"TANDREL_DATA"_s, data.path()},
            {u"TANDREL_FRAMES"_s, data.path() + u"/frames"_s}};
        app = std::make_unique<ScannerApp>(services, env);
        app->resize(1280, 720);
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        CartFloat *view = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                view = dynamic_cast<CartFloat *>(app->findChild<QWidget *>(u"tray-float"_s));
                return view && CartService::instance().loaded();
            },
            10000));
        return view;
    }
    // Where `w` sits in the window.
    QRect inWindow(const QWidget &w) const { return QRect(w.mapTo(app.get(), QPoint(0, 0)), w.size()); }
    QLabel *label(const QString &name) const
    {
        for (QLabel *l : app->findChildren<QLabel *>(name)) {
            if (l->isVisible())
                return l;
        }
        return nullptr;
    }
    QPushButton *button(const QString &name, const QString &accessible = {}) const
    {
        for (QPushButton *b : app->findChildren<QPushButton *>(name)) {
            if (b->isVisible() && (accessible.isEmpty() || b->accessibleName() == accessible))
                return b;
        }
        return nullptr;
    }
    void shot(const QString &name)
    {
        EXPECT_TRUE(test::settled(*app)) << name.toStdString();
        test::saveScreenshot(*app, name);
    }

    test::TempDir data;
    FakeTimerSource timers;
    FakeTimerSource toastTimers;
    ShellServices services;
    std::unique_ptr<PriceStatus> priceStatus;
    std::unique_ptr<BinderStore> jobsStore;
    std::unique_ptr<StackPref> oldSwitch;
    std::unique_ptr<ScannerApp> app;
};

TEST_F(CartFloatWindowTest, TheChipAndPanelOverTheShellWindow)
{
    CartFloat *view = start();
    ASSERT_NE(view, nullptr);
    CartService &tray = CartService::instance();
    // The float's window is the shell's: it covers the whole window.
    ASSERT_EQ(view->window(), app.get());
    ASSERT_EQ(inWindow(*view->parentWidget()), app->rect());

    // An empty Tray shows nothing; select mode shows the chip of 0 copies.
    EXPECT_FALSE(view->isVisible());
    CartOverlay::selectDepth().set(1);
    ASSERT_TRUE(test::waitUntilQt([&] { return view->isVisible(); }, 3000));
    ASSERT_NE(button(u"tray-chip"_s), nullptr);
    EXPECT_EQ(button(u"tray-chip"_s)->accessibleName(), u"Tray: 0 cards, $0.00"_s);
    CartOverlay::selectDepth().set(0);
    EXPECT_FALSE(view->isVisible());

    // One copy: the chip, 58 from the window's top and 10 from its right, with its label.
    tray.addEntry(*test::trayRow(u"Bolt"_s, 1, u"nonfoil"_s, 2.5));
    ASSERT_TRUE(test::waitUntilQt([&] { return view->isVisible() && button(u"tray-chip"_s); }, 3000));
    QPushButton *chip = button(u"tray-chip"_s);
    EXPECT_EQ(chip->accessibleName(), u"Tray: 1 card, $2.50"_s);
    EXPECT_EQ(inWindow(*view).top(), 58);
    EXPECT_EQ(app->width() - inWindow(*view).right() - 1, 10);
    shot(u"tray_window_chip"_s);

    // Hidden while a card is lifted and while the request panel shows.
    for (Notifier<int> *depth : {&CartOverlay::liftDepth(), &CartOverlay::suppressDepth()}) {
        depth->set(1);
        EXPECT_FALSE(view->isVisible());
        depth->set(0);
        EXPECT_TRUE(view->isVisible());
    }

    // A binder row and a two-finish new copy in the open panel.
    BinderStore &store = BinderStore::instance();
    std::shared_ptr<Binder> binder = store.create(u"Deck box"_s, u"mtg"_s);
    binder->add(test::trayRow(u"Counterspell"_s, 2, u"foil"_s, 1.0));
    ASSERT_TRUE(test::run(store.save()));
    tray.addFromBinder(*binder, {{binder->entries()[0], 2}});
    CartOverlay::openPanel();
    ASSERT_TRUE(test::waitUntilQt([&] { return app->findChild<QWidget *>(u"tray-panel"_s) != nullptr; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return button(u"tray-header"_s) && inWindow(*view).width() == std::min(app->width() - 24, 360); },
        10000));
    EXPECT_EQ(inWindow(*view).width(), std::min(app->width() - 24, 360));
    EXPECT_LE(view->height(), int(app->height() * 0.62));
    EXPECT_EQ(inWindow(*view).top(), 58);
    ASSERT_NE(button(u"tray-header"_s), nullptr);
    EXPECT_EQ(button(u"tray-header"_s)->text().section(u"  "_s, 0, 0), u"Tray · 3 cards · $4.50"_s);
    ASSERT_NE(label(u"tray-row-from"_s), nullptr);
    EXPECT_EQ(label(u"tray-row-from"_s)->text(), u"from Deck box"_s);
    EXPECT_EQ(label(u"tray-row-finish"_s)->text(), u"Foil"_s);
    int chips = 0;
    for (QPushButton *b : app->findChildren<QPushButton *>(u"tray-finish-chip"_s))
        chips += b->isVisible() ? 1 : 0;
    EXPECT_EQ(chips, 2) << "the new copy offers both of its finishes";
    shot(u"tray_window_panel"_s);

    // The binder is deleted and the store saved: its row now says so, with nothing else changed.
    store.remove(binder);
    ASSERT_TRUE(test::run(store.save()));
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            QLabel *from = label(u"tray-row-from"_s);
            return from && from->text() == u"from a binder that is gone"_s;
        },
        3000))
        << (label(u"tray-row-from"_s) ? label(u"tray-row-from"_s)->text().toStdString() : std::string("no row"));
    EXPECT_EQ(tray.count(), 3);
    shot(u"tray_window_gone_binder"_s);

    // Empty: the Tray and the float go, the toast's Undo puts every row back in its place.
    std::vector<std::shared_ptr<BinderEntry>> before(tray.rows().begin(), tray.rows().end());
    ASSERT_NE(button(u"tray-empty"_s), nullptr);
    QTest::mouseClick(button(u"tray-empty"_s), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return !view->isVisible(); }, 3000));
    EXPECT_EQ(tray.count(), 0);
    TdToastView *toast = theme::currentToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->spec().text, u"Tray emptied"_s);
    EXPECT_EQ(toast->spec().actionLabel, u"Undo"_s);
    EXPECT_EQ(toast->window(), app.get());
    shot(u"tray_window_emptied"_s);
    toast->pressAction();
    ASSERT_TRUE(test::waitUntilQt([&] { return view->isVisible(); }, 3000));
    ASSERT_EQ(tray.rows().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(tray.rows()[i], before[i]) << i;
    EXPECT_EQ(tray.sourceOf(*tray.rows()[1]), binder->id());
    EXPECT_EQ(tray.count(), 3);
}

}  // namespace
}  // namespace tandrel
