// The scanner's stream overlay over a host of its own: the port fallback and its log and coach lines,
// one server for two start-ups, a tear-down while binding, damaged stream files, the commit broadcast
// with its listing spread (a question's commit, a late answer, a failed lookup), a price-alert push,
// the camera picture pipe that follows the viewers and the open source, and the break catalogue over the
// page's card data with Magic's downloaded tables, whatever the order their parse and a download land in.
#include "app/scan_screen/overlay/scanner_overlay.h"

#include "app/alerts/movers_fixture.h"
#include "app/market/prices/comps.h"
#include "app/model/json/packed_map_view.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/updates/updates.h"
#include "app/platform/core/completion.h"
#include "app/scan_screen/overlay/overlay_catalog.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/stream/breaks/break_catalog.h"
#include "app/stream/breaks/published_hit_tables.h"
#include "app/stream/server/stream_pricing.h"
#include "app/stream/server/widget_server.h"
#include "app/stream/stage/stage_layout.h"
#include "app/stream/stage/stage_movers.h"
#include "tests/support/test_support.h"
#include "tests/support/turn_wait.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

CardResult magicCard(const QString &id, const QString &name = u"Lightning Bolt"_s)
{
    return CardResult(
        name, u"m10"_s, u"Magic 2010"_s, u"146"_s, id, {}, {}, u"https://img.example/bolt.jpg"_s, u"2.34"_s);
}

class ScannerOverlayTest : public ::testing::Test {
protected:
    ScannerOverlayTest()
    {
        QDir().mkpath(dir.path() + u"/carddata"_s);
        overlay = std::make_unique<ScannerOverlay>(host());
    }
    ~ScannerOverlayTest() override
    {
        overlay.reset();
        comps::clearHooks(this);
    }

    ScannerOverlay::Host host()
    {
        return {.dataDir = [this] { return dir.path(); },
            .mounted = [this] { return mounted; },
            .rebuild = [this] { ++rebuilds; },
            .log = [this](const QString &line) { lines << line; },
            .coach = [this](const QString &text) { coach = text; },
            .cameraJpegs = [this] { return jpegs; },
            .tips = [this]() -> TutorialPrefs & { return tips; },
            .assetsDir = [this] { return assetsDir; },
            .movers = [this]() -> const StageMovers * { return movers ? &*movers : nullptr; },
            .activeGame = [this] { return game; },
            .magicRows = [this] { return magicRows; },
            .gamePacks = [this] { return packs.get(); },
            .cardUpdates = [this]() -> const CardDataUpdates * { return updates.get(); }};
    }

    // A downloaded Magic break table (with the hit tables' version kept) that gives Goblin Guide `kind`.
    bool magicBreaks(int version, const char *kind)
    {
        const QString carddata = dir.path() + u"/carddata"_s;
        return test::writeAll(carddata + u"/versions.json"_s,
                   R"({"breaks_mtg": )" + QByteArray::number(version) + R"(, "hit_tables": 7})")
            && test::writeAll(carddata + u"/breaks_mtg.json"_s,
                QByteArray(R"({"version": )") + QByteArray::number(version)
                    + R"(, "breaks": [{"by": "name", "kinds": [")" + kind
                    + R"(", "Other"], "names": [["Goblin Guide"], []]}]})");
    }

    // Starts the server and waits until it runs.
    WidgetServer &up()
    {
        QCoro::connect(overlay->start(), &context, [] {});
        EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->serverUp() && !coach.isEmpty(); }, 5000));
        return *overlay->server();
    }

    test::TempDir dir;
    TutorialPrefs tips {[this]() -> QCoro::Task<std::optional<QString>> { co_return dir.path(); }};
    bool mounted = true;
    int rebuilds = 0;
    QStringList lines;
    QString coach;
    Broadcast<QByteArray> *jpegs = nullptr;
    // The price alerts the stage reads; none: the overlay's start-up finds none installed.
    std::optional<StageMovers> movers;
    // The card data behind the break catalogue; none by default.
    QString game = u"mtg"_s;
    std::shared_ptr<const JsonMap> magicRows;
    std::unique_ptr<GamePacks> packs;
    std::unique_ptr<CardDataUpdates> updates;
    QString assetsDir;
    QObject context;
    std::unique_ptr<ScannerOverlay> overlay;
};

TEST_F(ScannerOverlayTest, AHostWithoutAHookIsRefusedByName)
{
    const std::vector<std::pair<const char *, std::function<void(ScannerOverlay::Host &)>>> cases {
        {"cameraJpegs", [](ScannerOverlay::Host &h) { h.cameraJpegs = nullptr; }},
        {"movers", [](ScannerOverlay::Host &h) { h.movers = nullptr; }},
        {"activeGame", [](ScannerOverlay::Host &h) { h.activeGame = nullptr; }},
        {"magicRows", [](ScannerOverlay::Host &h) { h.magicRows = nullptr; }},
        {"gamePacks", [](ScannerOverlay::Host &h) { h.gamePacks = nullptr; }},
        {"cardUpdates", [](ScannerOverlay::Host &h) { h.cardUpdates = nullptr; }},
    };
    for (const auto &[name, drop] : cases) {
        ScannerOverlay::Host missing = host();
        drop(missing);
        try {
            ScannerOverlay refused {missing};
            ADD_FAILURE() << "an overlay without " << name << " was made";
        } catch (const std::invalid_argument &refused) {
            EXPECT_NE(std::string(refused.what()).find(name), std::string::npos) << refused.what();
        }
    }
}

TEST(StageMoversInstall, AnEmptyHookIsRefusedByNameAndNothingIsInstalledBeforeTheStart)
{
    stage_movers::_uninstall();
    EXPECT_EQ(stage_movers::installed(), nullptr);
    const StageMovers whole {.movesAtLeast = [](qint64, double) { return QList<StageMoveRow>(); },
        .addListener = [](std::function<void()>) { return 1; },
        .removeListener = [](int) {}};
    const std::vector<std::pair<const char *, StageMovers>> cases {
        {"movesAtLeast",
            {.movesAtLeast = {}, .addListener = whole.addListener, .removeListener = whole.removeListener}},
        {"addListener",
            {.movesAtLeast = whole.movesAtLeast, .addListener = {}, .removeListener = whole.removeListener}},
        {"removeListener",
            {.movesAtLeast = whole.movesAtLeast, .addListener = whole.addListener, .removeListener = {}}},
    };
    for (const auto &[name, movers] : cases) {
        try {
            stage_movers::install(movers);
            ADD_FAILURE() << "installed without " << name;
        } catch (const std::invalid_argument &refused) {
            EXPECT_NE(std::string(refused.what()).find(name), std::string::npos) << refused.what();
        }
        EXPECT_EQ(stage_movers::installed(), nullptr) << name;
    }
    stage_movers::install(whole);
    EXPECT_NE(stage_movers::installed(), nullptr);
    stage_movers::_uninstall();
}

// The real price alerts over a binder, a week-old price and today's: a refresh alone (no commit) puts
// the move on the stage, with the layout's own minimums applied at each push.
TEST_F(ScannerOverlayTest, APriceMoveOfAnOwnedCardReachesTheStagesMoversTicker)
{
    BinderPrices::resetForTest();
    movers_test::MoversWorld world {dir.path()};
    const auto folder = [d = dir.path()] { return movers_test::folderOf(d); };
    BinderStore store {folder};
    ASSERT_TRUE(test::run(store.load()));
    PriceMemory memory {folder};
    MoverKnobs knobs {folder};
    MoversService service {&memory, &knobs, nullptr, folder};
    const std::shared_ptr<Binder> binder = store.create(u"Main"_s, u"mtg"_s);
    const auto bolt = world.own(binder, u"Lightning Bolt"_s, u"mtg"_s);
    const auto swamp = world.own(binder, u"Swamp"_s, u"mtg"_s);
    world.then(memory, 7, {{bolt, 1000}, {swamp, 1000}});
    world.dollars.insert(bolt->card().id(), 12.50);
    world.dollars.insert(swamp->card().id(), 10.50);
    movers = stage_movers::over(service);

    WidgetServer &server = up();
    const auto shownMovers = [&server] {
        return nlohmann::ordered_json::parse(server.lastSent().value(u"state"_s).toStdString())
            .value("movers", nlohmann::ordered_json());
    };
    server.pushStageState();
    EXPECT_EQ(shownMovers().dump(), R"({"on":true,"sections":[]})");

    service.start(world.links(store));
    test::run(service.refresh());
    const nlohmann::ordered_json shown = shownMovers();
    // The layout's defaults (20 % and $1) keep the 25 % move and leave the 5 % one out.
    EXPECT_EQ(shown.dump(),
        R"({"on":true,"sections":[{"game":"Magic","cards":[{"name":"Lightning Bolt","price":"$12.50","change":"+25%","up":true}]}]})");
    EXPECT_FALSE(server.lastEvent.has_value());

    // A layout asking for any move shows the small one at the next push.
    server.layout.moversPct = 0;
    server.layout.moversCents = 0;
    server.pushStageState();
    ASSERT_EQ(shownMovers()["sections"][0]["cards"].size(), 2u) << shownMovers().dump();

    // Gone, the overlay no longer listens: the service's next change reaches nothing.
    overlay.reset();
    test::run(service.refresh());
    service.stop();
    BinderPrices::resetForTest();
}

TEST_F(ScannerOverlayTest, AStageWithoutInstalledPriceAlertsSaysSoAndShowsNoTicker)
{
    WidgetServer &server = up();
    EXPECT_EQ(lines.filter(u"stage: no price alerts are installed (stage_movers::install)"_s).size(), 1)
        << lines.join(u'\n').toStdString();
    server.pushStageState();
    EXPECT_EQ(nlohmann::ordered_json::parse(server.lastSent().value(u"state"_s).toStdString())["movers"].dump(),
        R"({"on":false})");
}

ScanEvent scanOf(const QString &game, const QString &key, const QString &name, const QString &set)
{
    ScanEvent event;
    event.game = game;
    event.key = key;
    event.name = name;
    event.set = set;
    return event;
}

// The server's start-up gives it the catalogue over the card data the page holds: the installed pack
// with its break table, the page's Magic rows with the shipped set years, the updater's Magic break
// table (a newer download counts at once) and its published hit tables.
TEST_F(ScannerOverlayTest, TheServerWorksFromThePagesCardDataAndTheUpdatesTables)
{
    const QString games = dir.path() + u"/games"_s;
    QDir().mkpath(games);
    ASSERT_TRUE(test::writeAll(games + u"/onepiece.json"_s, R"({"cards": {
      "OP01-001": [["L", "Monkey.D.Luffy", "Romance Dawn", "https://img.example/luffy.png", 300, "OP01-001"]],
      "OP01-120": [["SEC", "Shanks", "Romance Dawn", "https://img.example/shanks.png", 9000, "OP01-120"]]},
      "breaks": [{"by": "key", "label": "Color", "kinds": ["Red", "Green"], "keys": [["OP01-001"], ["OP01-120"]]}]})"));
    packs = std::make_unique<GamePacks>(GamePacks::Options {.gamesDir = games});
    QFuture<void> loading = packs->ensureInstalled();
    ASSERT_TRUE(test::waitUntil([&] { return loading.isFinished(); }));
    ASSERT_TRUE(packs->isLoaded(u"onepiece"_s));

    const QString carddata = dir.path() + u"/carddata"_s;
    ASSERT_TRUE(magicBreaks(2, "Goblin"));
    ASSERT_TRUE(test::writeAll(carddata + u"/hit_tables.json"_s, R"({"schema": 1, "version": 7, "exclude": "Promo",
      "tiers": {"op": [{"name": "SEC", "groups": ["SEC"], "perCase": 6}]},
      "games": {"onepiece": [{"sets": ["Romance Dawn"], "tiers": "op", "source": "Published.", "perCase": {}}]}})"));
    updates = std::make_unique<CardDataUpdates>(carddata);
    test::run(updates->loadPersisted());
    ASSERT_FALSE(updates->breaks().isEmpty());
    ASSERT_TRUE(updates->hitTables());

    assetsDir = dir.path() + u"/assets"_s;
    QDir().mkpath(assetsDir);
    ASSERT_TRUE(
        test::writeAll(assetsDir + u"/sets.json"_s, R"({"meta": {"a": ["Alpha", 1993], "m": ["Magic 2010", 2009]}})"));
    magicRows = std::make_shared<PackedMapView>(PackedJsonMap::fromMap(nlohmann::ordered_json::parse(
        R"({"lea-1": ["", "Goblin Guide", "Alpha", "", "https://img.example/gg.png"],
            "m10-146": ["", "Lightning Bolt", "Magic 2010", "", "https://img.example/bolt.png"]})")));
    game = u"onepiece"_s;

    WidgetServer &server = up();
    ASSERT_TRUE(server.catalog);
    PackBreakCatalog &catalog = *server.catalog;
    ASSERT_TRUE(test::waitUntil([&] { return !catalog.building(); }));
    EXPECT_EQ(catalog.games(),
        (QList<std::pair<QString, QString>> {{u"mtg"_s, u"Magic"_s}, {u"onepiece"_s, u"One Piece"_s}}));
    // Newest first: the years come from the shipped set list, not the names.
    EXPECT_EQ(catalog.sets(u"mtg"_s), (QStringList {u"Magic 2010"_s, u"Alpha"_s}));
    const QList<BreakTable> packTables = catalog.breakTables().of(u"onepiece"_s);
    ASSERT_EQ(packTables.size(), 1);
    EXPECT_EQ(packTables.at(0).label(), u"Color"_s);

    // A pack card scanned while the pack's game is the page's: its kind from the pack's table, its
    // hit card from the pack's row.
    ASSERT_TRUE(server.stage.breakCardFor && server.stage.hitCardFor);
    const ScanEvent shanks = scanOf(u"onepiece"_s, u"OP01-120"_s, u"Shanks"_s, u"Romance Dawn"_s);
    EXPECT_EQ(server.stage.breakCardFor(shanks)->kinds, QStringList {u"Green"_s});
    const std::optional<HitSourceCard> hit = server.stage.hitCardFor(shanks);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->label, u"SEC"_s);
    ASSERT_TRUE(server.hitCards);
    EXPECT_EQ(server.hitCards(u"onepiece"_s, u"Romance Dawn"_s).size(), 2);

    // Magic: the updater's table, and the next download's table as soon as it is held.
    game = u"mtg"_s;
    const ScanEvent goblin = scanOf(u"mtg"_s, u"lea-1"_s, u"Goblin Guide"_s, u"Alpha"_s);
    EXPECT_EQ(server.stage.breakCardFor(goblin)->kinds, QStringList {u"Goblin"_s});
    EXPECT_FALSE(server.stage.hitCardFor(goblin));
    ASSERT_TRUE(magicBreaks(3, "Red Aggro"));
    test::run(updates->loadPersisted());
    EXPECT_EQ(server.stage.breakCardFor(goblin)->kinds, QStringList {u"Red Aggro"_s});

    ASSERT_TRUE(server.publishedHitTables);
    const std::shared_ptr<const PublishedHitTables> published = server.publishedHitTables();
    ASSERT_TRUE(published);
    EXPECT_TRUE(published->coversGame(u"onepiece"_s));
}

// Magic's tables are parsed on a worker when the catalogue is made; whichever comes first, that parse,
// a scan's own parse or a newer download, the tables answered are those the updates hold now.
TEST_F(ScannerOverlayTest, MagicBreakTablesFollowTheUpdatesWhateverTheWorkersTiming)
{
    ASSERT_TRUE(magicBreaks(2, "Goblin"));
    updates = std::make_unique<CardDataUpdates>(dir.path() + u"/carddata"_s);
    test::run(updates->loadPersisted());
    const overlay_catalog::Sources sources {.activeGame = [] { return u"mtg"_s; },
        .magicRows = [] { return std::shared_ptr<const JsonMap>(); },
        .gamePacks = [] { return static_cast<GamePacks *>(nullptr); },
        .cardUpdates = [this]() -> const CardDataUpdates * { return updates.get(); }};
    const auto kindOf = [](const BreakTables &tables) {
        const QList<BreakTable> magic = tables.of(u"mtg"_s);
        return magic.size() == 1 ? magic.at(0).kinds().value(0) : QString();
    };
    const auto settle = [] {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };

    // A scan before the worker's answer parses by itself; the later answer changes nothing.
    const BreakTables first = overlay_catalog::breakTables(sources);
    EXPECT_EQ(kindOf(first), u"Goblin"_s);
    ASSERT_TRUE(magicBreaks(3, "Red Aggro"));
    test::run(updates->loadPersisted());
    settle();
    EXPECT_EQ(kindOf(first), u"Red Aggro"_s);

    // A download landing before or after the worker's answer for the older list: the newer list wins.
    const BreakTables second = overlay_catalog::breakTables(sources);
    ASSERT_TRUE(magicBreaks(4, "Mono Blue"));
    test::run(updates->loadPersisted());
    settle();
    EXPECT_EQ(kindOf(second), u"Mono Blue"_s);

    // The worker's answer serves when nothing else came.
    const BreakTables third = overlay_catalog::breakTables(sources);
    settle();
    EXPECT_EQ(kindOf(third), u"Mono Blue"_s);
}

// Without a pack store, an updater or the Magic index the catalogue is there and empty.
TEST_F(ScannerOverlayTest, WithoutCardDataTheCatalogueListsNothingAndNoTablesArePublished)
{
    WidgetServer &server = up();
    ASSERT_TRUE(server.catalog);
    EXPECT_TRUE(server.catalog->games().isEmpty());
    EXPECT_TRUE(server.catalog->sets(u"mtg"_s).isEmpty());
    EXPECT_TRUE(server.catalog->breakTables().of(u"mtg"_s).isEmpty());
    ASSERT_TRUE(server.publishedHitTables);
    EXPECT_FALSE(server.publishedHitTables());
    // A scan during a break is the plain card of the scan.
    const BreakCard plain = *server.stage.breakCardFor(scanOf(u"mtg"_s, u"m10-146"_s, u"Lightning Bolt"_s, u"M10"_s));
    EXPECT_EQ(plain.name, u"Lightning Bolt"_s);
    EXPECT_TRUE(plain.kinds.isEmpty());
}

TEST_F(ScannerOverlayTest, ATakenPortFallsBackToAPortTheSystemPicksAndTwoStartUpsMakeOneServer)
{
    QTcpServer holder;
    // Another test's server may hold the port for a moment and let it go before the overlay binds, so this
    // test waits until it holds the port itself; one held by another program all that time is taken too.
    (void)QTest::qWaitFor(
        [&] { return holder.isListening() || holder.listen(QHostAddress::LocalHost, ScannerOverlay::kPort); }, 30000);
    QCoro::connect(overlay->start(), &context, [] {});
    QCoro::connect(overlay->start(), &context, [] {});
    EXPECT_TRUE(ScannerOverlay::serverStarting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->serverUp() && !coach.isEmpty(); }, 5000));
    const quint16 port = overlay->server()->port();
    EXPECT_NE(port, ScannerOverlay::kPort);
    EXPECT_FALSE(ScannerOverlay::serverStarting);
    const QString base = u"http://127.0.0.1:"_s + QString::number(port);
    const QStringList busy = lines.filter(u"widget server: port 8765 busy ("_s);
    ASSERT_EQ(busy.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(busy.first().endsWith(u"), falling back to an ephemeral port"_s)) << busy.first().toStdString();
    EXPECT_EQ(lines.filter(u"widget server listening on "_s + base).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(coach, u"Widgets: "_s + base);

    // A later camera set-up leaves the running server alone.
    WidgetServer *first = overlay->server();
    bool again = false;
    QCoro::connect(overlay->start(), &context, [&again] { again = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return again; }, 5000));
    EXPECT_EQ(overlay->server(), first);
    EXPECT_EQ(lines.filter(u"widget server listening on "_s).size(), 1);
}

TEST_F(ScannerOverlayTest, ATearDownWhileTheServerBindsLeavesNoneRunning)
{
    bool started = false;
    QCoro::connect(overlay->start(), &context, [&started] { started = true; });
    mounted = false;
    overlay->dispose();
    EXPECT_TRUE(QTest::qWaitFor([&] { return started && !ScannerOverlay::serverStarting; }, 5000));
    EXPECT_FALSE(overlay->serverUp());
    EXPECT_FALSE(ScannerOverlay::serverStarting);
    EXPECT_TRUE(lines.filter(u"widget server listening"_s).isEmpty());
}

TEST_F(ScannerOverlayTest, DamagedStreamFilesGiveTheirDefaultsAndTheServerRuns)
{
    for (const char *name : {"stream_pricing.json", "stage_layout.json", "stage_presets.json", "stream_break.json",
             "hit_tracker.json", "hit_presets.json", "whatnot_watch.json"}) {
        ASSERT_TRUE(test::writeAll(dir.path() + u"/carddata/"_s + QString::fromLatin1(name), "{not json"));
    }
    WidgetServer &server = up();
    EXPECT_EQ(server.layout.toJson().dump(), StageLayout {}.toJson().dump());
    EXPECT_FALSE(server.stage.streamBreak.has_value());
    EXPECT_FALSE(server.stage.hitTracker.has_value());
    EXPECT_TRUE(server.presets.toJson().dump() == StagePresets {}.toJson().dump());
    EXPECT_NE(overlay->watch(), nullptr);
    EXPECT_EQ(server.watch(), overlay->watch());
}

TEST_F(ScannerOverlayTest, TheStreamSettingsInForceSurviveTheServersStartOverAnOlderFile)
{
    // The file still holds the launch's markup: the change the page made since waits in the writer.
    StreamPricing saved;
    saved.mode = MarkupMode::flat;
    saved.value = 1.0;
    ASSERT_TRUE(test::writeAll(stage::streamPricingFile(dir.path()), QByteArray::fromStdString(saved.toJson().dump())));
    StreamPricing changed = saved;
    changed.value = 2.5;
    changed.ripButton = true;
    overlay->streamPricing = changed;
    WidgetServer &server = up();
    EXPECT_EQ(overlay->streamPricing, changed);
    ASSERT_TRUE(server.pricing);
    EXPECT_EQ(server.pricing(), changed) << "the stage prices with the change, not the file's older markup";
}

TEST_F(ScannerOverlayTest, ALayoutChangeIsSavedAndReadByTheNextStartUp)
{
    WidgetServer &server = up();
    StageLayout moved;
    moved.background = u"green"_s;
    test::run(server.applyStageLayout(moved));
    EXPECT_EQ(stage::readStageLayout(dir.path()).background, u"green"_s);
    overlay->dispose();
    overlay = std::make_unique<ScannerOverlay>(host());
    coach.clear();
    EXPECT_EQ(up().layout.background, u"green"_s);
}

TEST_F(ScannerOverlayTest, CommitsReachTheServerAndTheSpreadOfTheCardStillOnScreenIsSet)
{
    WidgetServer &server = up();
    QHash<QString, Completion<std::optional<CardComps>>> asked;
    comps::installHooks(
        this,
        [&](QString key, QString, QString) -> QCoro::Task<std::optional<CardComps>> {
            if (key == u"broken"_s)
                throw std::runtime_error("sheet unreadable");
            asked.insert(key, Completion<std::optional<CardComps>>());
            co_return co_await asked[key];
        },
        [](const QString &, const QString &, const QString &) { return std::optional<CardComps>(); });
    const auto spread = [](qint64 low, qint64 mid, qint64 high) {
        SourceComps source;
        source.marketCents = mid;
        source.lowCents = low;
        source.midCents = mid;
        source.highCents = high;
        return std::optional<CardComps>(CardComps {{source}, std::nullopt});
    };

    // A question's commit goes out without a key and asks for no spread.
    overlay->broadcastScan(magicCard(u"pick:bolt"_s), std::nullopt);
    ASSERT_TRUE(server.lastEvent);
    EXPECT_FALSE(server.lastEvent->key);
    EXPECT_EQ(server.stage.count, 1);
    EXPECT_TRUE(asked.isEmpty());

    overlay->broadcastScan(magicCard(u"m10-146"_s), u"nonfoil"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.contains(u"m10-146"_s); }, 2000));
    overlay->broadcastScan(magicCard(u"m10-147"_s, u"Shock"_s), u"nonfoil"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.contains(u"m10-147"_s); }, 2000));
    EXPECT_EQ(server.stage.card->key, u"m10-147"_s);
    // The first card's answer comes after the second card: it changes nothing.
    asked[u"m10-146"_s].resolve(spread(100, 200, 300));
    EXPECT_TRUE(test::waitForNextTurn());
    EXPECT_FALSE(server.stage.spread.has_value());
    asked[u"m10-147"_s].resolve(spread(10, 20, 40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.stage.spread.has_value(); }, 2000));
    EXPECT_EQ(server.stage.spread->key, u"m10-147"_s);
    EXPECT_DOUBLE_EQ(server.stage.spread->high, 0.40);
    EXPECT_DOUBLE_EQ(server.stage.spread->low, 0.10);
    EXPECT_DOUBLE_EQ(server.stage.spread->mid, 0.20);

    overlay->broadcastScan(magicCard(u"broken"_s), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lines.filter(u"stage: no listings for broken: "_s).isEmpty(); }, 2000))
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(u"stage: no listings for broken: sheet unreadable"_s).size(), 1);
    EXPECT_EQ(server.stage.card->key, u"broken"_s);
}

TEST_F(ScannerOverlayTest, APriceAlertChangePushesTheStageWithoutACommit)
{
    WidgetServer &server = up();
    int moves = 0;
    server.stage.moversFor = [&moves]() -> std::optional<nlohmann::ordered_json> {
        return nlohmann::ordered_json {{"on", true}, {"moves", moves}};
    };
    server.pushStageState();
    const QString before = server.lastSent().value(u"state"_s);
    moves = 3;
    overlay->moversChanged();
    EXPECT_NE(server.lastSent().value(u"state"_s), before);
    EXPECT_FALSE(server.lastEvent.has_value());
}

TEST_F(ScannerOverlayTest, TheCameraPicturesFlowOnlyWhileTheStageWatchesAndFollowTheOpenSource)
{
    Broadcast<QByteArray> camera;
    WidgetServer &server = up();
    const std::shared_ptr<CameraPictures> stream = server.cameraFrames();
    ASSERT_TRUE(stream);

    // A file player gives no pictures.
    QList<QByteArray> seen;
    int viewer = stream->subscribe([&](const QByteArray &jpeg) { seen << jpeg; }, [] {});
    EXPECT_FALSE(camera.hasListener());
    stream->cancel(viewer);

    // With the camera worker open, the first viewer subscribes and the last one cancels.
    jpegs = &camera;
    viewer = stream->subscribe([&](const QByteArray &jpeg) { seen << jpeg; }, [] {});
    EXPECT_TRUE(camera.hasListener());
    camera.add("one");
    EXPECT_EQ(seen, QList<QByteArray> {"one"});
    stream->cancel(viewer);
    EXPECT_FALSE(camera.hasListener());
    camera.add("unseen");
    EXPECT_EQ(seen.size(), 1);

    // The camera reopened while a stream is open: the stream goes on with the new camera.
    viewer = stream->subscribe([&](const QByteArray &jpeg) { seen << jpeg; }, [] {});
    Broadcast<QByteArray> reopened;
    jpegs = &reopened;
    overlay->pipeJpegs();
    EXPECT_FALSE(camera.hasListener());
    EXPECT_TRUE(reopened.hasListener());
    reopened.add("two");
    EXPECT_EQ(seen.last(), QByteArray("two"));
    stream->cancel(viewer);
    EXPECT_FALSE(reopened.hasListener());
}

}  // namespace
}  // namespace tandrel
