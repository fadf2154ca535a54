/*
 * Checks how stale game packs are found, announced and refreshed, on two levels. The first tests
 * call the decision and wording functions directly with small manifests and version tables, so
 * they need neither network nor files. The later ones run a GamePacks object against a local data
 * service whose answers are set through setFaults, and compare the returned games, the news, the
 * log lines and the check ledger. Those tests depend on their order of steps: install packs at
 * known versions, change the manifest, then refresh. Ledger trouble is read through static calls,
 * so a test that provokes it several times has to reset the ledger in between.
 */
#include "app/packs/install/game_packs.h"

#include "app/packs/install/game_packs_service_fixture.h"
#include "tests/support/game_packs_test_seam.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// --- the decisions, without a service ---

TEST(PackRefreshLanes, StaleLanesComparePackThenSheetVersions)
{
    const Json games = Json::parse(R"({
        "pokemon": {"version": 8, "prices": {"version": 5}},
        "lorcana": {"version": 7, "prices": {"version": 6}},
        "yugioh": {"version": 7, "prices": {"version": 5}},
        "fab": {"version": 3, "prices": {"version": 2}},
        "gundam": {"version": 2},
        "riftbound": {"prices": {"version": 9}},
        "onepiece": "not an object",
        "dbzmasters": {"version": 1, "prices": {"version": 4}}
    })");
    // The lanes come back in this order, which is why fab stands before lorcana and pokemon in the
    // expected list.
    const QStringList loaded = {
        u"dbzmasters"_s, u"fab"_s, u"gundam"_s, u"lorcana"_s, u"onepiece"_s, u"pokemon"_s, u"riftbound"_s, u"yugioh"_s};
    // Pokémon has 7 against 8 and becomes a pack lane. Lorcana matches at 7 but has sheet 5
    // against 6, so it gets prices. Yu-Gi-Oh and dbzmasters match in both, and gundam matches with
    // no sheet to compare. Riftbound has no pack version in the manifest and onepiece no object,
    // so neither gets a lane.
    const QHash<QString, qint64> packVersions = {{u"pokemon"_s, 7}, {u"lorcana"_s, 7}, {u"yugioh"_s, 7},
        {u"gundam"_s, 2}, {u"riftbound"_s, 1}, {u"dbzmasters"_s, 1}};
    // fab carries no pack version: never stale as a pack; its missing sheet makes it stale as prices.
    const QHash<QString, qint64> sheetVersions
        = {{u"pokemon"_s, 5}, {u"lorcana"_s, 5}, {u"yugioh"_s, 5}, {u"dbzmasters"_s, 4}};
    const StaleLanes lanes = game_packs::staleLanes(games, loaded, packVersions, sheetVersions);
    const StaleLanes expected
        = {{u"fab"_s, StaleLane::prices}, {u"lorcana"_s, StaleLane::prices}, {u"pokemon"_s, StaleLane::pack}};
    EXPECT_EQ(lanes, expected);
}

TEST(PackRefreshLanes, MissingCompanionsAndAnnouncedLanes)
{
    const Json games = Json::parse(R"({
        "onepiece": {"version": 2, "count": 10},
        "onepiecejp": {"version": 1},
        "gundamjp": {"count": 3},
        "pokemon": {"version": 4, "count": "many"},
        "lorcana": {"version": 9, "count": 11}
    })");
    // The entry for gundamjp has a count but no version, so it is not proposed, and the manifest
    // lists no companion for pokemon. That leaves onepiecejp.
    EXPECT_EQ(game_packs::missingCompanionLanes(games, {u"gundam"_s, u"onepiece"_s, u"pokemon"_s}),
        QStringList {u"onepiecejp"_s});
    // A companion that is already loaded is not missing, even though the manifest offers it.
    EXPECT_TRUE(game_packs::missingCompanionLanes(games, {u"onepiece"_s, u"onepiecejp"_s}).isEmpty());

    const StaleLanes lanes = {{u"onepiece"_s, StaleLane::pack}, {u"pokemon"_s, StaleLane::pack},
        {u"lorcana"_s, StaleLane::pack}, {u"fab"_s, StaleLane::prices}};
    // One Piece holds 10 of 10 cards, so its new pack is told as prices. Pokémon's count is a word
    // and cannot show a gain. Lorcana goes from 5 to 11 and stays a pack. The fab lane is prices
    // already and needs neither an entry nor a key count.
    const QHash<QString, qint64> keys = {{u"onepiece"_s, 10}, {u"pokemon"_s, 2}, {u"lorcana"_s, 5}};
    const StaleLanes expected = {{u"onepiece"_s, StaleLane::prices}, {u"pokemon"_s, StaleLane::prices},
        {u"lorcana"_s, StaleLane::pack}, {u"fab"_s, StaleLane::prices}};
    EXPECT_EQ(game_packs::announcedLanes(lanes, games, keys), expected);
}

TEST(PackRefreshLanes, ManifestNumbersOutsideAnIntegerAreNoNumber)
{
    // The text in value is pasted into the JSON as it stands, so "NaN" keeps its quotes and is
    // parsed as a string. The value 2^63 is one more than a qint64 can hold, and 2^53 + 1 would
    // lose its last digit if it passed through a double.
    const struct {
        const char *value;
        std::optional<qint64> integer;
    } cases[] = {
        {"1e+300", std::nullopt},
        {"-1e+300", std::nullopt},
        {"8.9e+26", std::nullopt},
        {"\"NaN\"", std::nullopt},
        {"9223372036854775808", std::nullopt},  // 2^63
        {"9007199254740993", 9007199254740993},  // 2^53 + 1, every digit kept
        {"-0.0", 0},
        {"12.5", 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // The same text serves as pack version, count and sheet version, so one case runs through
        // all three functions below.
        const Json games = Json::parse(std::string(R"({"pokemon": {"version": )") + c.value + R"(, "count": )" + c.value
            + R"(, "prices": {"version": )" + c.value + "}}}");
        EXPECT_EQ(game_packs::manifestInteger(games["pokemon"], "version"), c.integer);
        // A count that is no number never announces the pack as a pack.
        const bool more = c.integer && *c.integer > 3;
        const StaleLanes expected = {{u"pokemon"_s, more ? StaleLane::pack : StaleLane::prices}};
        EXPECT_EQ(game_packs::announcedLanes({{u"pokemon"_s, StaleLane::pack}}, games, {{u"pokemon"_s, 3}}), expected);
        // A version that is no number leaves the game out of the stale lanes.
        const StaleLanes stale = game_packs::staleLanes(games, {u"pokemon"_s}, {{u"pokemon"_s, 1}}, {});
        EXPECT_EQ(stale.isEmpty(), !c.integer);
    }
}

TEST(PackRefreshLines, StartLine)
{
    const auto pack = StaleLane::pack;
    const auto prices = StaleLane::prices;
    // The cases cover each branch: no pack lane, one, two, and three or more. The last one can use
    // made-up names because from three games up the line gives a count and looks up no label. A
    // prices lane adds the closing words but is never named.
    const struct {
        StaleLanes lanes;
        std::optional<QString> line;
    } cases[] = {
        {{}, std::nullopt},
        {{{u"lorcana"_s, prices}}, std::nullopt},
        {{{u"lorcana"_s, pack}}, u"New Lorcana cards — downloading now"_s},
        {{{u"lorcana"_s, pack}, {u"fab"_s, prices}}, u"New Lorcana cards — downloading now, with today's prices"_s},
        {{{u"pokemonjp"_s, pack}, {u"fab"_s, pack}},
            u"New cards for Japanese Pokémon and Flesh & Blood — downloading now"_s},
        {{{u"a"_s, pack}, {u"b"_s, pack}, {u"c"_s, pack}, {u"d"_s, prices}},
            u"New cards for 3 games — downloading now, with today's prices"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(game_packs::refreshStartLine(c.lanes), c.line);
    }
}

TEST(PackRefreshLines, DoneLineAndNewPrices)
{
    // Builds the news of one game. With updated set to false it stands for a game whose prices
    // alone were refreshed, whose counts must then be ignored.
    const auto news = [](qint64 keys, qint64 rows, bool updated = true) {
        PackNews n;
        n.addedKeys = keys;
        n.addedRows = rows;
        n.packUpdated = updated;
        return n;
    };
    // The number in a line is that of the first game that gained. With 2, 3 and 4 new cards the
    // line says 2 and mentions 2 more games, not a sum of 9.
    const struct {
        PackNewsList news;
        std::optional<QString> line;
    } cases[] = {
        {{}, std::nullopt},
        {{{u"lorcana"_s, news(12, 0)}, {u"fab"_s, news(3, 0)}}, u"Added 12 new Lorcana cards (and 1 more game)"_s},
        {{{u"lorcana"_s, news(1, 0)}}, u"Added 1 new Lorcana card"_s},
        {{{u"lorcana"_s, news(2, 0)}, {u"fab"_s, news(3, 0)}, {u"yugioh"_s, news(4, 0)}},
            u"Added 2 new Lorcana cards (and 2 more games)"_s},
        // A sheet-only refresh counts no cards; a pack that only added printings says so.
        {{{u"lorcana"_s, news(5, 5, false)}, {u"fab"_s, news(0, 1)}}, u"Added 1 new Flesh & Blood printing"_s},
        {{{u"fab"_s, news(0, 3)}, {u"yugioh"_s, news(0, 2)}},
            u"Added 3 new Flesh & Blood printings (and 1 more game)"_s},
        {{{u"fab"_s, news(0, 0)}}, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(game_packs::refreshDoneLine(c.news), c.line);
    }

    PackNews withSets = news(4, 4);
    withSets.newSets = {u"Azurite Sea"_s, u"Shimmering Skies"_s};
    // The game with 9 new cards comes first, yet the line has to be about Lorcana, because a new
    // set outranks added cards.
    const auto line = game_packs::refreshDoneLine({{u"fab"_s, news(9, 9)}, {u"lorcana"_s, withSets}});
    ASSERT_TRUE(line);
    // Checks the parts that depend on the data: one set by name, the other as "+1 more", and the
    // game's label.
    EXPECT_TRUE(line->contains(u"Azurite Sea +1 more"_s) && line->contains(u"Lorcana"_s)) << line->toStdString();

    PackNews sheet;
    sheet.newSheet = true;
    // An updated pack with new cards is not new prices; just the newSheet flag counts.
    EXPECT_FALSE(game_packs::newPricesLanded({{u"fab"_s, news(1, 1)}}));
    EXPECT_TRUE(game_packs::newPricesLanded({{u"fab"_s, news(1, 1)}, {u"lorcana"_s, sheet}}));
}

// --- against the stand-in data service ---

using PackRefreshTest = test::GamePacksServiceTest;

// The fixed "generated" value is what the service tests expect to find as gen in the ledger
// records.
Json manifestWith(const char *games)
{
    return Json::parse(R"({"generated": 1700000500, "games": )" + std::string(games) + "}");
}

// Adds the manifest to the answers a test has prepared and sends them in one call. more is taken
// by value, so the caller's array is not changed. Callers assert the result, since a refresh
// against the wrong answers would prove nothing.
bool serveManifest(test::DataService &service, const Json &manifest, Json more = Json::array())
{
    more.push_back({{"path", "/manifest.json"}, {"status", 200}, {"body", manifest}});
    return service.setFaults(more);
}

TEST_F(PackRefreshTest, StalePackRefreshesWithNewsAndTheLedgerRecordsEveryGame)
{
    // These versions are the starting point: the manifest below differs from them in Pokémon's
    // pack alone, 4 instead of 3.
    ASSERT_TRUE(test::run(packs.install(u"pokemon"_s, 3, 5)));
    ASSERT_TRUE(test::run(packs.install(u"onepiece"_s, 2, 4)));
    ASSERT_EQ(GamePacksTestSeam::packVersions(packs).value(u"pokemon"_s), 3);

    // Version 4 of the Pokémon pack brings a key and a set; One Piece is current.
    const Json newPack = Json::parse(R"({"version": 4, "cards": {
        "SVI/001": [["", "Sproutling", "Scarlet & Violet", "https://img.example/svi1.png", 120, "pkm:svi-1", "A"]],
        "SVI/002": [["", "Emberpup", "Scarlet & Violet", "https://img.example/svi2.png", 90, "pkm:svi-2", "B"]],
        "PAL/010": [["Holo", "Tidefin", "Paldea Evolved", "https://img.example/pal10.png", null, "pkm:pal-10", "C"]],
        "OBF/020": [["", "Cindercub", "Obsidian Flames", "https://img.example/obf20.png", 75, "pkm:obf-20", "D"]]}})");
    ASSERT_TRUE(
        serveManifest(*service, manifestWith(R"({"pokemon": {"version": 4, "count": 4, "prices": {"version": 5}},
                                               "onepiece": {"version": 2, "count": 2, "prices": {"version": 4}},
                                               "onepiecejp": {"version": 1, "count": 2, "prices": {"version": 2}}})"),
            Json::array({{{"path", "/games/pokemon/index_en.json"}, {"status", 200}, {"body", newPack}}})));
    QList<StaleLanes> announced;
    // Collects each call instead of keeping the last one, so that the size check below also shows
    // that the callback ran just once.
    packs.onRefreshStart = [&](const StaleLanes &lanes) { announced.append(lanes); };
    const QStringList refreshed = test::run(packs.refreshStale());

    // The missing companion lands as a pack lane, quietly.
    EXPECT_EQ(refreshed, (QStringList {u"pokemon"_s, u"onepiecejp"_s})) << log();
    ASSERT_EQ(announced.size(), 1);
    // The manifest counts 4 cards and 3 are held, so the lane stays a pack. onepiecejp is
    // refreshed too but is absent here, because quiet companions are dropped before the
    // announcement.
    const StaleLanes expectedAnnounced = {{u"pokemon"_s, StaleLane::pack}};
    EXPECT_EQ(announced[0], expectedAnnounced);
    EXPECT_EQ(game_packs::refreshStartLine(announced[0]), u"New Pokémon cards — downloading now"_s);
    EXPECT_EQ(count(u"^game pack pokemon stale \\(v3 -> v4\\)$"_s), 1) << log();
    // Obsidian Flames is the one set the earlier pack lacked. The rows do not grow although a key
    // is added, which shows that keys and rows are counted apart. The sheet stays at version 5,
    // hence no new sheet.
    EXPECT_EQ(
        count(u"^game pack pokemon news: \\+1 keys, \\+0 rows, new sets \\[Obsidian Flames\\], new sheet false$"_s), 1)
        << log();
    // Two games were refreshed but one has news: the companion lands without an entry.
    ASSERT_EQ(packs.news.size(), 1);
    EXPECT_EQ(packs.news[0].first, u"pokemon"_s);
    EXPECT_EQ(packs.news[0].second.newSets, QStringList {u"Obsidian Flames"_s});
    EXPECT_EQ(packs.news[0].second.addedKeys, 1);
    EXPECT_EQ(packs.news[0].second.addedRows, 0);
    EXPECT_TRUE(packs.isLoaded(u"onepiecejp"_s));
    EXPECT_EQ(GamePacksTestSeam::packVersions(packs).value(u"pokemon"_s), 4);
    // The three records come about in different ways: onepiece is stamped as current before the
    // downloads, the other two after their packs have landed.
    for (const char *game : {"pokemon", "onepiece", "onepiecejp"}) {
        const auto record = GamePacksTestSeam::checks(packs).recordOf(QString::fromLatin1(game));
        ASSERT_TRUE(record) << game;
        EXPECT_EQ(record->gen, 1700000500) << game;
        EXPECT_FALSE(CheckLedger::troubleFor(u"packs"_s, QString::fromLatin1(game))) << game;
    }

    // Nothing stale now: everything is settled and nothing is downloaded.
    service->clearRequests();
    EXPECT_TRUE(test::run(packs.refreshStale()).isEmpty());
    // The second refresh empties the news of the first before it finds nothing to do.
    EXPECT_TRUE(packs.news.isEmpty());
    EXPECT_EQ(service->count(u"/games/pokemon/index_en.json"_s), 0);
}

TEST_F(PackRefreshTest, StaleSheetRefreshesAsPricesAndAFailedLaneIsUnfinished)
{
    ASSERT_TRUE(test::run(packs.install(u"pokemon"_s, 3, 5)));
    ASSERT_TRUE(test::run(packs.install(u"onepiece"_s, 2, 4)));
    ASSERT_TRUE(test::run(packs.install(u"onepiecejp"_s, 1, 2)));
    // Pokémon's sheet is out of date; One Piece's new pack fails to download.
    const Json sheetV6 = Json::parse(R"({"version": 6, "asof": 1700086400, "prices": {"pkm:svi-1": 140}})");
    // Pokémon differs just in its sheet, 6 against 5, and gets a prices lane. One Piece differs in
    // its pack, 3 against 2, and its index answers 503. onepiecejp matches in both and is stamped
    // without a download.
    ASSERT_TRUE(
        serveManifest(*service, manifestWith(R"({"pokemon": {"version": 3, "count": 3, "prices": {"version": 6}},
                                               "onepiece": {"version": 3, "count": 9, "prices": {"version": 4}},
                                               "onepiecejp": {"version": 1, "prices": {"version": 2}}})"),
            Json::array({{{"path", "/games/onepiece/index_en.json"}, {"status", 503}},
                {{"path", "/games/pokemon/prices_en.json"}, {"status", 200}, {"body", sheetV6}}})));
    QList<StaleLanes> announced;
    packs.onRefreshStart = [&](const StaleLanes &lanes) { announced.append(lanes); };
    const QStringList refreshed = test::run(packs.refreshStale());
    // The failed One Piece lane is left out of the result, and the prices lane still gets its
    // turn.
    EXPECT_EQ(refreshed, QStringList {u"pokemon"_s}) << log();
    ASSERT_EQ(announced.size(), 1);
    // The line is made before the downloads, so it names One Piece although that pack then fails.
    // The closing words come from Pokémon's prices lane.
    EXPECT_EQ(
        game_packs::refreshStartLine(announced[0]), u"New One Piece cards — downloading now, with today's prices"_s);
    EXPECT_EQ(count(u"^game prices pokemon stale -> v6$"_s), 1) << log();
    EXPECT_EQ(count(u"^game onepiece not settled — its lane did not land, so the next launch checks again$"_s), 1)
        << log();
    EXPECT_EQ(CheckLedger::troubleFor(u"packs"_s, u"onepiece"_s), CheckTrouble::unfinished);
    // No record exists because a stamp is written for a game that is current or has landed, and
    // One Piece was neither.
    EXPECT_FALSE(GamePacksTestSeam::checks(packs).recordOf(u"onepiece"_s));
    // A failed download leaves the pack already held in use, at its old version 2.
    EXPECT_TRUE(packs.isLoaded(u"onepiece"_s));
    EXPECT_EQ(GamePacksTestSeam::packVersions(packs).value(u"onepiece"_s), 2);
    // The sheet is the same file at another version: applied, so it counts as new prices.
    ASSERT_EQ(packs.news.size(), 1);
    EXPECT_FALSE(packs.news[0].second.packUpdated);
    EXPECT_TRUE(game_packs::newPricesLanded(packs.news));
    EXPECT_EQ(GamePacksTestSeam::checks(packs).recordOf(u"onepiecejp"_s)->gen, 1700000500);
}

TEST_F(PackRefreshTest, ManifestTroubleMarksEveryLoadedGameAndInstallsNothing)
{
    ASSERT_TRUE(test::run(packs.install(u"pokemon"_s, 3, 5)));
    const QByteArray before = test::readAll(file(u"pokemon.json"_s));
    // A second object on the same directory, with a time limit of 300 ms. The delayed answer of
    // 2000 ms then runs into the limit without holding up the test for long.
    GamePacks quick {{.gamesDir = dir.path(), .manifestTimeoutMs = 300}};
    // The pack has to be loaded from disk first, because refreshStale returns at once when no pack
    // is loaded and would never ask for the manifest.
    quick.ensureInstalled();
    ASSERT_TRUE(test::waitUntil([&] { return quick.loaded; }));
    ASSERT_TRUE(quick.isLoaded(u"pokemon"_s));
    const struct {
        const char *name;
        Json faults;
        QString line;
    } cases[] = {
        {"time-out", Json::parse(R"([{"path": "/manifest.json", "delay_ms": 2000}])"),
            u"pack refresh check skipped: no answer from 127.0.0.1 after 300ms"_s},
        {"503", Json::parse(R"([{"path": "/manifest.json", "status": 503}])"),
            u"pack refresh check skipped: the manifest answered 503"_s},
        {"not JSON", Json::parse(R"([{"path": "/manifest.json", "status": 200, "body": "{not json"}])"),
            u"pack refresh check skipped: the manifest is not a JSON object"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Ledger and log are cleared for each case; otherwise the trouble left by one case could
        // satisfy the check of the next.
        CheckLedger::resetForTest();
        lines.clear();
        ASSERT_TRUE(service->setFaults(c.faults));
        EXPECT_TRUE(test::run(quick.refreshStale()).isEmpty());
        // The expected text is escaped since it contains dots, and anchored at both ends so that
        // the whole line has to match.
        EXPECT_EQ(count(u"^"_s + QRegularExpression::escape(c.line) + u"$"_s), 1) << log();
        EXPECT_EQ(CheckLedger::troubleFor(u"packs"_s, u"pokemon"_s), CheckTrouble::offline);
    }
    // None of the failures may touch the installed file, so it is compared byte for byte with the
    // copy read at the start.
    EXPECT_EQ(test::readAll(file(u"pokemon.json"_s)), before);
    EXPECT_TRUE(quick.isLoaded(u"pokemon"_s));

    // Without "games" every loaded game is stamped as checked.
    ASSERT_TRUE(serveManifest(*service, Json::parse(R"({"generated": 77})")));
    EXPECT_TRUE(test::run(quick.refreshStale()).isEmpty());
    EXPECT_EQ(GamePacksTestSeam::checks(quick).recordOf(u"pokemon"_s)->gen, 77);
}

TEST_F(PackRefreshTest, InstallMissingInstallsTheChosenGamesAtTheirVersions)
{
    QStringList offered;
    int starts = 0;
    // The first call looks at the offer and picks nothing, which has to end it before the start
    // notice and before any download.
    EXPECT_TRUE(test::run(
        packs.installMissing(
            [&](const QStringList &games) {
                offered = games;
                return QStringList();
            },
            [&](const QStringList &) {
                ++starts;
            })).isEmpty());
    // The names arrive in the order of the manifest, not sorted.
    EXPECT_EQ(offered, (QStringList {u"pokemon"_s, u"onepiece"_s, u"onepiecejp"_s}));
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(service->count(u"/games/pokemon/index_en.json"_s), 0);

    QStringList told;
    const QStringList got = test::run(packs.installMissing(
        [](const QStringList &) {
            // The second name is not in the manifest. It stands for a choice that install has to
            // turn down without spoiling the valid one beside it.
            return QStringList {u"pokemon"_s, u"../evil"_s};
        },
        [&](const QStringList &chosen) { told = chosen; }));
    EXPECT_EQ(got, QStringList {u"pokemon"_s}) << log();
    // The start notice gets the choice as made, before any install has shown which names will
    // work.
    EXPECT_EQ(told, (QStringList {u"pokemon"_s, u"../evil"_s}));
    EXPECT_EQ(count(u"^pack auto-install: pokemon, \\.\\./evil$"_s), 1) << log();
    EXPECT_EQ(count(u"^game pack \\.\\./evil install error: unknown pack id$"_s), 1) << log();
    // Pack version 3 and sheet version 5 come from the manifest entry, since the caller passes
    // names alone.
    EXPECT_EQ(GamePacksTestSeam::packVersions(packs).value(u"pokemon"_s), 3);
    EXPECT_EQ(GamePacksTestSeam::sheetVersions(packs).value(u"pokemon"_s), 5);

    ASSERT_TRUE(
        service->setFaults(Json::parse(R"([{"path": "/manifest.json", "status": 200, "body": {"games": 5}}])")));
    // Here choose would accept everything, so the empty result comes from the check of "games" and
    // not from the choice.
    EXPECT_TRUE(test::run(packs.installMissing([](const QStringList &g) { return g; })).isEmpty());
    EXPECT_EQ(count(u"^pack auto-install skipped: the manifest's \"games\" is not an object$"_s), 1) << log();
}

}  // namespace
}  // namespace tandrel
