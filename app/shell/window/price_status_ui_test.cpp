// The price status in the real shell window on an X server, on a fake clock: the rail's icon grey and
// then green with its "Price details" menu, a stale lane named, the icon's flip and the fly-in of new
// prices onto the icon, at its hold, halfway, covered and under reduced motion; with screenshots.
#include "app/shell/window/price_arrival.h"
#include "app/shell/window/price_status_icon.h"
#include "app/shell/window/scanner_app.h"
#include "app/shell/window/tandrel_shell.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_backfill.h"
#include "app/binders/store/binder_store.h"
#include "app/diag/service_settings.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/recognition/core/timer_source.h"
#include "app/session/binder_undo.h"
#include "app/shell/coach/one_time_screens.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/theme.h"
#include "app/shell/parts/sprite_loop.h"
#include "tests/support/log_capture.h"
#include "tests/support/loop_gaps.h"
#include "tests/support/qstring_print.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"
#include "tools/dataservice/dataservice_client.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

QCoro::Task<void> priceShellReady()
{
    co_return;
}

void priceShellCopyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir dir(from);
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile::copy(dir.filePath(name), to + u'/' + name);
    }
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        priceShellCopyTree(dir.filePath(name), to + u'/' + name);
    }
}

// Runs the event loop until `condition` holds or `ms` pass. Unlike a wait that sleeps between its
// looks, the loop never stops turning, so the frames and turns measured meanwhile are the window's own.
bool priceShellRunUntil(const std::function<bool()> &condition, int ms)
{
    QEventLoop loop;
    QTimer look;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition() || waited.elapsed() > ms) {
            loop.quit();
        }
    });
    look.start(2);
    if (!condition()) {
        loop.exec();
    }
    return condition();
}

// The shell's stale-pack refresh over the given packs, counted.
QCoro::Task<void> priceShellRefresh(GamePacks *packs, std::shared_ptr<ScreenContext> screen, int *runs)
{
    ++*runs;
    QCoro::Task<QStringList> refreshing = pack_install_flow::refreshPacksAnnounced(*packs, std::move(screen));
    co_await std::move(refreshing);
}

// 2026-06-01 00:00 UTC.
qint64 priceShellDay()
{
    return QDateTime(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

class PriceStatusShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TZ", "UTC");
        tzset();
        qputenv("TANDREL_DATA", data.path().toUtf8());
        qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
        service_settings::reloadForTest();
        QDir().mkpath(data.path() + u"/carddata"_s);
        ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/disclaimer_seen.txt"_s, pc_disclaimer::kVersion));
        ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/pc_changelog_seen.txt"_s, changelog::kBuildStamp));
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
            theme::tdTheme(*app);
        }
        theme::setAssistiveNavigationForTest(false);
        sprite_loop::setMotionSignals({});
        clock.setNowMs((priceShellDay() + 16 * 3600 + 6 * 60) * 1000);  // 16:06:00 UTC

        PriceStatus::Options prices;
        prices.lanes = [this]() -> QCoro::Task<PriceLanesRead> {
            if (!lanes) {
                co_return PriceLanesRead {std::nullopt, u"not read yet"_s};
            }
            co_return PriceLanesRead {*lanes, {}};
        };
        prices.clock = &clock;
        prices.cardDataDir = data.path() + u"/carddata"_s;
        status = std::make_unique<PriceStatus>(std::move(prices));

        services.timers = &timers;
        services.binderStore = &BinderStore::instance();
        services.undoLog = &UndoLog::instance();
        const QString folder = data.path();
        const auto dataDir = [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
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
        services.ensureInstalled = [] { return priceShellReady(); };
        services.priceStatus = status.get();
        services.priceGlow = QStringLiteral(TANDREL_PRICE_GLOW);
        test::captureLog(log);
    }
    void TearDown() override
    {
        app.reset();
        services.binderJobs.reset();
        store.reset();
        BinderPrices::resetForTest();
        test::stopCapturingLog();
        theme::setAssistiveNavigationForTest(std::nullopt);
        sprite_loop::setMotionSignals({});
        qunsetenv("TANDREL_DATA");
        qunsetenv("TZ");
        tzset();
    }
    TandrelShell &start()
    {
        // The shell starts on the Scanner tab, which plays two plain pictures as its camera.
        const QString frames = data.path() + u"/frames"_s;
        QDir().mkpath(frames);
        for (int i = 0; i < 2; ++i) {
            QImage picture(300, 420, QImage::Format_RGB32);
            picture.fill(QColor(40 + 80 * i, 70, 120));
            EXPECT_TRUE(picture.save(frames + u"/card%1.png"_s.arg(i)));
        }
        QMap<QString, QString> env {
            {u"HOME"_s, u"/tmp"_s}, {u"TANDREL_DATA"_s, data.path()}, {u"TANDREL_FRAMES"_s, frames}};
        app = std::make_unique<ScannerApp>(services, env);
        app->resize(1280, 720);
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        return *app->shell();
    }
    PriceStatusIcon *icon() const { return app->shell()->rail()->priceIcon(); }
    void shot(const QString &name)
    {
        EXPECT_TRUE(test::settled(*app)) << name.toStdString();
        test::saveScreenshot(*app, name);
    }
    QStringList menuLines() const
    {
        PriceMenuLayer *layer = PriceMenuLayer::openOn(app.get());
        return layer ? layer->menu()->lines() : QStringList();
    }
    void closeMenu()
    {
        PriceMenuLayer *layer = PriceMenuLayer::openOn(app.get());
        ASSERT_NE(layer, nullptr);
        // A tap outside the card closes it.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(app->width() - 40, app->height() - 40));
        ASSERT_TRUE(test::waitUntilQt([&] { return PriceMenuLayer::openOn(app.get()) == nullptr; }, 2000));
    }
    qint64 today() const { return priceShellDay() + 43'620; }
    static PriceLane lane(const QString &label, qint64 sheet)
    {
        PriceLane l;
        l.label = label;
        l.sheetAsOf = sheet;
        return l;
    }
    void republish()
    {
        const int before = status->refreshCount;
        status->refresh();
        ASSERT_TRUE(test::waitUntilQt([&] { return status->refreshCount > before && status->verdict; }, 3000));
        EXPECT_TRUE(test::settled(*app));
    }

    test::TempDir data;
    FakeClock clock;
    FakeTimerSource timers {&clock};
    ShellServices services;
    std::optional<QList<PriceLane>> lanes;
    std::unique_ptr<PriceStatus> status;
    std::unique_ptr<BinderStore> store;
    std::unique_ptr<StackPref> oldSwitch;
    std::unique_ptr<ScannerApp> app;
    QStringList log;
};

TEST_F(PriceStatusShellTest, TheRailsIconAndItsMenuTellWhetherTodaysPricesAreHere)
{
    TandrelShell &shell = start();
    PriceStatusIcon *badge = icon();
    ASSERT_NE(badge, nullptr);
    ASSERT_TRUE(test::waitUntilQt([&] { return badge->isVisible(); }, 3000));
    // In the rail, under the tab items, on every tab.
    EXPECT_EQ(badge->window(), app.get());
    EXPECT_EQ(badge->parentWidget(), shell.rail());
    EXPECT_GT(badge->y(), shell.rail()->item(u"Stats"_s)->geometry().bottom());
    EXPECT_EQ(shell.state().tab(), 1) << "shown on the Scanner tab too";
    EXPECT_EQ(shell.topBar()->findChild<QWidget *>(u"price-status"_s), nullptr) << "the top bar keeps no placeholder";

    // Before a verdict: grey, "Prices out of date", the menu still reading.
    ASSERT_TRUE(
        test::waitUntilQt([&] { return log.contains(u"price status: lanes unreadable (not read yet)"_s); }, 3000));
    EXPECT_EQ(badge->colour().rgba(), 0xFF9397ABu);
    EXPECT_EQ(badge->accessibleName(), u"Prices out of date"_s);
    QTest::mouseClick(badge, Qt::LeftButton, {}, badge->rect().center());
    PriceMenuLayer *layer = PriceMenuLayer::openOn(app.get());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->card()->accessibleName(), u"Price details"_s);
    EXPECT_EQ(layer->accessibleName(), u"Close price details"_s);
    EXPECT_EQ(menuLines(),
        (QStringList {u"Out of date"_s, u"Reading the prices on this PC…"_s,
            u"New prices come out once a day, usually by 4:15 PM."_s}));
    // Under the icon: top = icon bottom + 8, left within [16, W − 16 − width], width min(320, W − 32).
    const QRect iconInWindow(badge->mapTo(app.get(), QPoint(0, 0)), badge->size());
    const QRect card = layer->card()->geometry();
    EXPECT_EQ(card.top(), iconInWindow.bottom() + 1 + 8);
    EXPECT_EQ(card.width(), 320);
    EXPECT_GE(card.left(), 16);
    EXPECT_LE(card.left(), app->width() - 16 - 320);
    shot(u"price_status_grey_menu"_s);
    closeMenu();

    // Every lane current: green, "Up to date", no reason line.
    lanes = QList<PriceLane> {
        lane(u"Magic"_s, today() - 86'400), lane(u"Pokémon"_s, today() - 86'400), lane(u"Lorcana"_s, today() - 86'400)};
    republish();
    EXPECT_EQ(badge->colour().rgba(), 0xFF5BD39Au);
    EXPECT_EQ(badge->accessibleName(), u"Prices up to date"_s);
    QTest::mouseClick(badge, Qt::LeftButton, {}, badge->rect().center());
    ASSERT_TRUE(test::waitUntilQt([&] { return !menuLines().isEmpty(); }, 2000));
    EXPECT_EQ(menuLines(),
        (QStringList {u"Up to date"_s, u"Prices from Yesterday 12:07 PM"_s,
            u"New prices come out once a day, usually by 4:15 PM."_s}));
    shot(u"price_status_green_menu"_s);
    closeMenu();

    // Mounted at 16:06:00 UTC: the flip at 16:07:01 refreshes, and yesterday's sheets are now stale.
    EXPECT_EQ(badge->flipDelay(), 61s);
    lanes = QList<PriceLane> {
        lane(u"Magic"_s, today()), lane(u"Pokémon"_s, today() - 86'400), lane(u"Lorcana"_s, today())};
    const int before = status->refreshCount;
    timers.advance(60s);
    const int atSixteenSevenNought = status->refreshCount;
    timers.advance(1s);
    EXPECT_GT(status->refreshCount, atSixteenSevenNought);
    EXPECT_GT(status->refreshCount, before);
    ASSERT_TRUE(test::waitUntilQt([&] { return status->verdict && !status->verdict->allFresh; }, 3000));
    EXPECT_EQ(badge->colour().rgba(), 0xFF9397ABu);
    QTest::mouseClick(badge, Qt::LeftButton, {}, badge->rect().center());
    ASSERT_TRUE(test::waitUntilQt([&] { return menuLines().contains(u"Still on older prices: Pokémon"_s); }, 2000));
    shot(u"price_status_stale_lane"_s);
    closeMenu();
}

TEST_F(PriceStatusShellTest, NewPricesFlyIntoTheRailsIcon)
{
    // The stand-in data service serves the game packs; Pokémon is installed at pack 3, prices 5.
    test::TempDir served;
    test::TempDir games;
    priceShellCopyTree(QStringLiteral(TANDREL_PACK_FIXTURES), served.path());
    test::DataService service({.root = served.path()});
    ASSERT_TRUE(service.isRunning()) << qPrintable(service.error());
    qputenv("TANDREL_DATA_SERVICE", service.baseAddress().toUtf8());
    service_settings::reloadForTest();
    GamePacks packs {{.gamesDir = games.path()}};
    ASSERT_TRUE(test::run(packs.install(u"pokemon"_s, 3, 5))) << qPrintable(log.join(u'\n'));
    int refreshes = 0;
    services.refreshPacksAnnounced = [&packs, &refreshes](std::shared_ptr<ScreenContext> screen) {
        return priceShellRefresh(&packs, std::move(screen), &refreshes);
    };

    lanes = QList<PriceLane> {lane(u"Magic"_s, priceShellDay() - 86'400 + 43'620)};
    TandrelShell &shell = start();
    PriceStatusIcon *badge = icon();
    ASSERT_TRUE(test::waitUntilQt([&] { return badge->isVisible() && status->verdict; }, 3000));
    // On the Stats tab, whose page does no work of its own meanwhile: the frames measured are the fly-in's.
    shell.state().go(3);
    EXPECT_TRUE(test::settled(*app));

    // The service now offers a new Pokémon price sheet. The shell's start chain, 8 s after the window
    // shows, refreshes the stale packs; the new prices landing stage a fly-in on the shell's overlay,
    // which starts 1.5 s after the lanes settle.
    Json manifest = Json::parse(test::readAll(QStringLiteral(TANDREL_PACK_FIXTURES) + u"/manifest.json"_s));
    manifest["games"]["pokemon"]["prices"] = {{"version", 6}};
    const Json sheet = Json::parse(R"({"version": 6, "asof": 1780000000, "prices": {"pkm:svi-1": 140}})");
    ASSERT_TRUE(service.setFaults(Json::array({
        {{"path", "/manifest.json"}, {"status", 200}, {"body", manifest}},
        {{"path", "/games/pokemon/prices_en.json"}, {"status", 200}, {"body", sheet}},
    })));
    EXPECT_FALSE(status->staged());
    timers.advance(std::chrono::milliseconds(TandrelShellState::kStartTimerMs));
    ASSERT_TRUE(test::waitUntilQt([&] { return status->staged(); }, 10000)) << qPrintable(log.join(u'\n'));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(status->landedAt, clock.nowMs() / 1000);
    auto entry = std::dynamic_pointer_cast<PriceArrivalEntry>(status->stagedEntry());
    ASSERT_NE(entry, nullptr);
    PriceArrival *arrival = entry->arrival();
    ASSERT_NE(arrival, nullptr);
    // A layer over the whole shell, which fills the window.
    EXPECT_EQ(arrival->parentWidget(), &shell);
    EXPECT_EQ(arrival->geometry(), shell.rect());
    EXPECT_EQ(shell.size(), app->size());
    EXPECT_TRUE(arrival->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(arrival->accessibleName(), u"Prices updated"_s);
    EXPECT_TRUE(arrival->hasGlow());
    EXPECT_EQ(arrival->glowSize().width(), int(std::ceil(228 * arrival->devicePixelRatioF())));
    // A second landing 9 minutes later stages nothing; the fly-in already staged is kept.
    clock.advance(9min);
    EXPECT_FALSE(status->pricesLanded(*shell.screen()));
    ASSERT_TRUE(test::waitUntilQt([&] { return arrival->played(); }, 4000));
    // The window's thread while it flies: its longest busy turn, the fly-in's frames and the paint of
    // what lies under them.
    test::LoopGapMeter turns;
    turns.start();
    EXPECT_TRUE(status->arriving.value());
    EXPECT_TRUE(badge->hiddenForArrival());
    EXPECT_TRUE(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
    // It lands on the icon's badge, in the window's coordinates.
    ASSERT_TRUE(priceShellRunUntil([&] { return arrival->progress() >= 0.6; }, 3000));
    ASSERT_TRUE(arrival->landing().has_value());
    EXPECT_EQ(*arrival->landing(), *badge->rectIn(arrival));
    const QPointer<PriceArrival> watched(arrival);
    qint64 longest = 0;  // the widest space between two of its frames, up to its last
    ASSERT_TRUE(priceShellRunUntil(
        [&] {
            if (watched) {
                longest = watched->longestFrameMs();
            }
            return !status->staged();
        },
        4000));
    turns.stop();
    EXPECT_FALSE(status->arriving.value());
    EXPECT_FALSE(badge->hiddenForArrival());
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 5000));
    EXPECT_TRUE(watched.isNull()) << "the layer goes with its entry";
    std::printf("price fly-in: longest frame %lld ms apart, longest UI-thread turn %lld ms\n",
        static_cast<long long>(longest), static_cast<long long>(turns.longestGapMs()));
    // Ten minutes after the last staging a landing stages again.
    clock.advance(1min);
    EXPECT_TRUE(status->pricesLanded(*shell.screen()));
    status->_removeEntry();

    // Photographs of set moments of one run: the hold, halfway through the flight.
    auto go = std::make_shared<Notifier<bool>>(false);
    PriceArrival shown(*status, go, false, {}, QStringLiteral(TANDREL_PRICE_GLOW), app.get());
    shown.setGeometry(app->rect());
    shown.show();
    shown.raise();
    go->set(true);
    ASSERT_TRUE(shown.played());
    shown.seek(0.4);
    shot(u"price_arrival_hold"_s);
    shown.seek(price_status_view::kHoldPart + (1 - price_status_view::kHoldPart) / 2);
    ASSERT_TRUE(shown.landing().has_value());
    shot(u"price_arrival_halfway"_s);
    shown.hide();

    // With the icon's screen covered it flies to the top centre instead.
    auto *cover = new KitModal(app.get(), {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return KitModal::topOn(app.get()) == cover && cover->isVisible(); }, 5000));
    EXPECT_TRUE(test::settled(*app));
    auto coveredGo = std::make_shared<Notifier<bool>>(true);
    PriceArrival covered(*status, coveredGo, false, {}, QString(), app.get());
    covered.setGeometry(app->rect());
    covered.show();
    covered.seek(0.9);
    EXPECT_FALSE(covered.landing().has_value());
    EXPECT_FALSE(covered.hasGlow()) << "no glow picture, no glow";
    cover->finish(std::nullopt);
    covered.hide();

    // Under reduced motion it stands in the middle.
    auto stillGo = std::make_shared<Notifier<bool>>(false);
    PriceArrival still(*status, stillGo, true, {}, QStringLiteral(TANDREL_PRICE_GLOW), app.get());
    still.setGeometry(app->rect());
    still.show();
    still.raise();
    stillGo->set(true);
    still.seek(0.8);
    EXPECT_TRUE(still.reducedMotion());
    shot(u"price_arrival_reduced_motion"_s);
}

TEST_F(PriceStatusShellTest, UnderReducedMotionTheLandingsFlyInStandsStill)
{
    sprite_loop::setMotionSignals({.animationsDisabled = false, .reduceMotion = true});
    lanes = QList<PriceLane> {lane(u"Magic"_s, priceShellDay() - 86'400 + 43'620)};
    TandrelShell &shell = start();
    ASSERT_TRUE(test::waitUntilQt([&] { return status->verdict.has_value(); }, 3000));
    ASSERT_TRUE(status->pricesLanded(*shell.screen()));
    auto entry = std::dynamic_pointer_cast<PriceArrivalEntry>(status->stagedEntry());
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->arrival(), nullptr);
    EXPECT_TRUE(entry->arrival()->reducedMotion());
    ASSERT_TRUE(test::waitUntilQt([&] { return !status->staged(); }, 5000)) << "it vanishes after its run";
}

}  // namespace
}  // namespace tandrel
