// The session end's sale in the real shell window: Ctrl+E on the Scanner tab ends a Magic and Pokémon
// session, the review offers the stores (screenshot), Card Kingdom is sold to, the sell file lands in
// the exports folder byte for byte with its title and edition from the shipped store catalogue, the
// notices come in order, and the store page opened on a loopback "/static/csvImport" hands its file
// chooser that file and no other.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/stack_pref.h"
#include "app/binders/store/binder_backfill.h"
#include "app/binders/store/binder_store.h"
#include "app/diag/service_settings.h"
#include "app/market/sale/storefront_matrix.h"
#include "app/packs/install/price_status.h"
#include "app/recognition/core/timer_source.h"
#include "app/scan_screen/layout/desktop_layout_widgets.h"
#include "app/scan_screen/page/scan_screen_test_rows.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/session/session_review_screen.h"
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
#include "tests/support/layout_wait.h"
#include "tests/support/stand_in_site.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QCoro::Task<std::optional<QString>> sellWindowFolder(QString path)
{
    co_return path;
}
QCoro::Task<QStringList> sellWindowNoGames()
{
    co_return QStringList();
}
QCoro::Task<void> sellWindowNothing()
{
    co_return;
}

// The store's upload page: a file input over the top left corner.
const QByteArray kUploadPage = "<html><body style='margin:0'><input id=f type=file"
                               " style='position:absolute;left:0;top:0;width:400px;height:120px'></body></html>";

QVariant sellWindowEval(QWebEnginePage *page, const QString &script)
{
    QVariant answer;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) {
        answer = v;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    return answer;
}

template <typename T> T *sellWindowFind(QWidget *root)
{
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (auto *found = dynamic_cast<T *>(w); found && found->isVisible())
            return found;
    }
    return nullptr;
}

class SessionSellWindowTest : public ::testing::Test {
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
        // The save dialog the start-up installs: the user cancels it.
        desktop_files::installSaveDialog(
            [](desktop_files::SaveDialogAsk) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        storefront_matrix::setStoreSite(StoreFile::cardKingdom, site.site());
        services.timers = &timers;
        services.binderStore = &BinderStore::instance();
        services.undoLog = &UndoLog::instance();
        const QString folder = data.path();
        const auto dataDir = [folder] { return sellWindowFolder(folder); };
        store = std::make_unique<BinderStore>(dataDir);
        oldSwitch = std::make_unique<StackPref>(dataDir);
        services.binderJobs = std::make_shared<StoreStartJobs>(*store, *oldSwitch, &timers);
        services.collectionTab = [] { return new QWidget; };
        services.searchTab = [](BinderStore &, SearchCardData, TimerSource &) { return new QWidget; };
        services.rippingTab = [] { return new QWidget; };
        // The Stats tab lives above this area; its own window test builds the real one.
        services.statsTab = [] { return new QWidget; };
        services.mountTray = [](QWidget *) {};
        services.moversBell = [] { return new QWidget; };
        PriceStatus::Options prices;
        prices.lanes = []() -> QCoro::Task<PriceLanesRead> { co_return PriceLanesRead {QList<PriceLane> {}, {}}; };
        prices.cardDataDir = data.path() + u"/carddata"_s;
        priceStatus = std::make_unique<PriceStatus>(std::move(prices));
        services.priceStatus = priceStatus.get();
        services.installMissing = [](std::function<QStringList(const QStringList &)>,
                                      std::function<void(const QStringList &)>) { return sellWindowNoGames(); };
        services.isLoaded = [](const QString &) { return true; };
        services.ensureInstalled = [] { return sellWindowNothing(); };
    }
    void TearDown() override
    {
        app.reset();
        services.binderJobs.reset();
        store.reset();
        BinderPrices::resetForTest();
        desktop_files::saveDialog = {};
        theme::setToastTimersForTest(nullptr);
        theme::setAssistiveNavigationForTest(std::nullopt);
        qunsetenv("TANDREL_DATA");
    }
    ScannerPage *start()
    {
        QMap<QString, QString> env {{u"HOME"_s, u"/tmp"_s}, {u"TANDREL_DATA"_s, data.path()},
            {u"TANDREL_FRAMES"_s, data.path() + u"/frames"_s}};
        app = std::make_unique<ScannerApp>(services, env);
        app->resize(1280, 800);
        app->show();
        app->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        auto *page = dynamic_cast<ScannerPage *>(app->shell()->tabWidget(1));
        if (!page || !page->state())
            return nullptr;
        EXPECT_TRUE(test::waitUntilQt([page] { return page->state()->mounted() && page->isVisible(); }, 5000));
        return page;
    }
    // The title of the kit sheet on top, and its button of that key pressed; empty when none shows.
    QString answerTopSheet(const QString &key)
    {
        QAbstractButton *button = nullptr;
        if (!test::waitUntilQt(
                [&] {
                    KitModal *top = KitModal::topOn(app.get());
                    button = top ? top->findChild<QAbstractButton *>(key) : nullptr;
                    return button && button->isVisible();
                },
                10000))
            return {};
        const QList<QLabel *> labels = KitModal::topOn(app.get())->findChildren<QLabel *>();
        const QString title = labels.isEmpty() ? QString() : labels.first()->text();
        QTest::mouseClick(button, Qt::LeftButton);
        test::waitUntilQt([&] { return !button || !button->isVisible(); }, 5000);
        return title;
    }

    test::TempDir data;
    test::StandInSite site {kUploadPage};
    FakeTimerSource timers;
    FakeTimerSource toastTimers;
    ShellServices services;
    std::unique_ptr<PriceStatus> priceStatus;
    std::unique_ptr<BinderStore> store;
    std::unique_ptr<StackPref> oldSwitch;
    std::unique_ptr<ScannerApp> app;
};

TEST_F(SessionSellWindowTest, CtrlESellsTheMagicCardsToCardKingdom)
{
    ScannerPage *page = start();
    ASSERT_NE(page, nullptr);
    ScannerPageState &state = *page->state();

    // Two 10th Edition Forests #382, whose title the catalogue's suffix rows give, a Magic token and a
    // Pokémon card.
    ScanEntry forest(CardResult(u"Forest"_s, u"10e"_s, u"Tenth Edition"_s, u"382"_s, u"forest-10e-382"_s, {},
        u"mtg:10e-382"_s, std::nullopt, std::nullopt));
    forest.qty = 2;
    ScanEntry token(CardResult(u"Goblin"_s, u"t10e"_s, u"Tenth Edition Tokens"_s, u"T1"_s, u"goblin"_s, {},
        u"mtg:goblin"_s, std::nullopt, std::nullopt));
    test::addJournaledRows(
        state, QDateTime::currentMSecsSinceEpoch(), {forest, test::plainRow(u"pokemon:pika"_s, 1), token});
    ASSERT_NE(page->desktopLayout(), nullptr);
    page->desktopLayout()->rebuild();

    QTest::keyClick(app.get(), Qt::Key_E, Qt::ControlModifier);
    SessionReviewScreen *review = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (review = sellWindowFind<SessionReviewScreen>(app.get())); }, 10000))
        << "Ctrl+E ends the session into its review";
    QList<ExportDest> dests;
    QFrame *cardKingdom = nullptr;
    for (const auto &[dest, card] : review->cards()) {
        dests << dest;
        if (dest == ExportDest::sellCardKingdom)
            cardKingdom = card;
    }
    EXPECT_TRUE(dests.contains(ExportDest::sellScg));
    EXPECT_TRUE(dests.contains(ExportDest::sellTcgplayer));
    ASSERT_NE(cardKingdom, nullptr);
    QTest::mouseClick(cardKingdom, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(test::waitUntilLaidOut(*app));
    test::saveScreenshot(*app, u"session_sell_window_review"_s);
    test::saveScreenshot(*cardKingdom, u"session_sell_window_card_kingdom"_s);
    QTest::mouseClick(review->exportButton(), Qt::LeftButton);

    // The notices, each closed with "Got it", in order.
    EXPECT_EQ(answerTopSheet(u"sell-notice-ok"_s), u"Some cards were left out"_s);
    EXPECT_EQ(answerTopSheet(u"sell-notice-ok"_s), u"Tokens trimmed"_s);

    // The sell file, byte for byte.
    const QStringList files
        = QDir(data.path() + u"/exports"_s).entryList({u"session-cardKingdom-*.csv"_s}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(u", "_s).toStdString();
    const QString file = data.path() + u"/exports/"_s + files.first();
    EXPECT_EQ(test::readAll(file),
        "\"Title\",\"Edition\",\"Foil\",\"Quantity\"\r\n\"Forest (382 C)\",\"10th Edition\",0,2\r\n");

    // The store page on the loopback site: its file chooser is offered that file alone.
    ImportScreen *storePage = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (storePage = sellWindowFind<ImportScreen>(app.get())); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !site.paths.isEmpty() && storePage->page()->url().isValid() && !storePage->page()->isLoading(); },
        45000))
        << "asked for: " << site.paths.join(u", "_s).toStdString() << "; page at "
        << storePage->page()->url().toString().toStdString() << (storePage->page()->isLoading() ? ", loading" : "");
    EXPECT_EQ(site.paths.first(), u"/static/csvImport"_s);
    EXPECT_EQ(storePage->page()->filesToOffer(), QStringList {file});
    // A click on the page's file input opens its chooser, which takes the file.
    QSignalSpy handed(storePage->page(), &ImportWebPage::fileHandedOver);
    QWidget *surface = storePage->view()->focusProxy() ? storePage->view()->focusProxy() : storePage->view();
    // Clicked again only when a click found no page under it yet: a second chooser while one is on its
    // way would be cancelled, and a cancelled chooser empties the input.
    for (int click = 0; click < 4; ++click) {
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(30, 10));
        if (QTest::qWaitFor([&] { return handed.count() > 0; }, 10000))
            break;
    }
    ASSERT_EQ(handed.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return sellWindowEval(storePage->page(),
                       u"document.getElementById('f').files.length ? "
                       "document.getElementById('f').files[0].name : ''"_s)
                       .toString()
                == files.first();
        },
        30000))
        << "the chooser's file reaches the page's input";
    test::saveScreenshot(*app, u"session_sell_window_store_page"_s);
    storePage->screen()->backButton()->click();

    EXPECT_EQ(answerTopSheet(u"pile-keep"_s), u"Sent to Card Kingdom."_s);
    EXPECT_EQ(state.sessionRows.size(), 3) << "a kept pile stays";
}

}  // namespace
}  // namespace tandrel
