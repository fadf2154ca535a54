/*
 * Runs real installs against a local data service and checks what they leave behind: loaded packs,
 * files, log lines and the requests the service saw. `setFaults` makes the service answer a path
 * differently, and `clearRequests` and `lines.clear()` mark the start of the stretch being
 * counted. Installs without versions leave finish and price fetches running, so those tests wait
 * with `waitUntil` before looking at lanes or sheets. Installs with both versions given have their
 * sheet by the time they return, which the tests of failures and reinstalls build on.
 */
#include "app/packs/install/game_packs.h"

#include "app/binders/csv/lone_asks.h"
#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/model/card/finish_truth.h"
#include "app/packs/install/game_packs_service_fixture.h"
#include "app/platform/core/clock.h"
#include "tests/support/game_packs_test_seam.h"
#include "tests/support/test_support.h"
#include "tools/dataservice/dataservice_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using GamePacksInstallTest = test::GamePacksServiceTest;

// No versions are passed, so the numbers expected here come from the served manifest and files:
// pack 2 with sheet 4 for the game, pack 1 with sheet 2 for the companion, and finish lane 1.
TEST_F(GamePacksInstallTest, InstallFollowsTheManifestWithCompanionFinishAndSheet)
{
    ASSERT_TRUE(test::run(packs.install(u"onepiece"_s)));
    EXPECT_EQ(count(u"^game pack onepiece installed: 2 keys \\(v2, "_s), 1) << log();
    // Needs no wait: `install` returns after the pack and its companion are loaded, and only the
    // lane and sheets may still be on their way.
    EXPECT_TRUE(packs.isLoaded(u"onepiece"_s));
    EXPECT_TRUE(packs.installed.contains(u"onepiece"_s));
    // The companion comes with the game.
    EXPECT_TRUE(packs.isLoaded(u"onepiecejp"_s));
    EXPECT_EQ(count(u"^game pack onepiecejp installed: 2 keys \\(v1, "_s), 1);
    // Finish lane and sheets land in the background.
    ASSERT_TRUE(test::waitUntil([&] {
        return FinishTruth::versionOf(u"onepiece"_s) == 1
            && GamePacksTestSeam::sheetVersions(packs).value(u"onepiece"_s) == 4
            && GamePacksTestSeam::sheetVersions(packs).value(u"onepiecejp"_s) == 2;
    })) << log();
    EXPECT_EQ(count(u"^game finish onepiece updated: v1$"_s), 1);
    EXPECT_EQ(count(u"^game prices onepiece updated: 3 rows, 1 comps$"_s), 1) << log();
    // One change for the game's sheet and one for the companion's.
    EXPECT_EQ(packs.sheetChanges, 2);
    // Index 4 of a row holds the price that the sheet fills in, here for the second row under this
    // key.
    EXPECT_EQ(packs.packs[u"onepiece"_s][u"OP01-001"_s][1][4], 2600);
    EXPECT_TRUE(QFile::exists(file(u"onepiece.json"_s)));
    EXPECT_TRUE(QFile::exists(file(u"onepiece.prices.json"_s)));
    EXPECT_TRUE(QFile::exists(file(u"onepiece.finish"_s)));
    EXPECT_TRUE(tmpFiles().isEmpty());

    // The manifest fetch busts caches with ?v=; the pack carries its version.
    const auto requests = service->requests();
    ASSERT_TRUE(requests);
    // Without this flag the test would pass if the pack had never been requested, since the loop
    // would then compare nothing.
    bool sawPack = false;
    for (const Json &r : *requests) {
        if (r["path"] == "/games/onepiece/index_en.json") {
            EXPECT_EQ(r["query"], "v=2");
            sawPack = true;
        }
        if (r["path"] == "/manifest.json") {
            // Only the start is compared, because the rest is the current time in seconds.
            EXPECT_TRUE(QString::fromStdString(r["query"].get<std::string>()).startsWith(u"v="_s));
        }
    }
    EXPECT_TRUE(sawPack);

    // Installing again with the companion loaded fetches no companion.
    service->clearRequests();
    // The companion is in `packs` from the first install, so the walk over companions skips it and
    // the count stays at zero.
    ASSERT_TRUE(test::run(packs.install(u"onepiece"_s)));
    EXPECT_EQ(service->count(u"/games/onepiecejp/index_en.json"_s), 0);
}

// What an install leaves running is counted until it has landed: at the count's end (and its signal)
// the lane and both sheets are in place, with no further turn of the loop.
TEST_F(GamePacksInstallTest, BackgroundFetchesEndOnlyOnceTheLaneAndSheetsHaveLanded)
{
    int done = 0;
    QObject::connect(&packs, &GamePacks::backgroundFetchesDone, &packs, [&done] { ++done; });
    ASSERT_TRUE(test::run(packs.install(u"onepiece"_s)));
    // By the return of `install` the companion's fetches are counted too, since its install is
    // awaited inside. Zero therefore covers the lane and both sheets. `done > 0` adds that the
    // signal was really sent, and is not tied to a number because the count may touch zero more
    // than once.
    ASSERT_TRUE(test::waitUntil([&] { return packs.backgroundFetches() == 0 && done > 0; })) << log();
    EXPECT_EQ(FinishTruth::versionOf(u"onepiece"_s), 1) << log();
    EXPECT_EQ(GamePacksTestSeam::sheetVersions(packs).value(u"onepiece"_s), 4) << log();
    EXPECT_EQ(GamePacksTestSeam::sheetVersions(packs).value(u"onepiecejp"_s), 2) << log();
}

// The pokemonjp pack is not a companion of pokemon, so it has to stay unloaded although the names
// are related.
TEST_F(GamePacksInstallTest, PokemonInstallsNoCompanion)
{
    ASSERT_TRUE(test::run(packs.install(u"pokemon"_s)));
    EXPECT_FALSE(packs.isLoaded(u"pokemonjp"_s));
    // The sheet is fetched in the background here, so the price checks below would be too early
    // without this wait.
    ASSERT_TRUE(test::waitUntil([&] { return packs.sheetChanges == 1; })) << log();
    // Three rows priced, and PAL/010's price cleared again: its comps show one listing at that price.
    EXPECT_EQ(count(u"^game prices pokemon updated: 4 rows, 2 comps$"_s), 1) << log();
    EXPECT_EQ(GamePacksTestSeam::sheetVersions(packs).value(u"pokemon"_s), 5);
    // Row index 4 again: 135 comes from the sheet, and the null further down is a price taken away
    // after it was filled in.
    EXPECT_EQ(packs.packs[u"pokemon"_s][u"SVI/001"_s][0][4], 135);
    EXPECT_TRUE(packs.packs[u"pokemon"_s][u"PAL/010"_s][0][4].is_null());
    // The lone ask is learned into the device floor, and the floor is written for the next run.
    EXPECT_TRUE(LoneAsks::instance().known(u"pokemon"_s, u"pkm:pal-10"_s, 410));
    ASSERT_TRUE(test::waitUntil([&] { return test::readAll(file(u"lone_asks.txt"_s)).contains("pkm:pal-10"); }))
        << log();
}

// Each case breaks the download at another point, from the HTTP status to the content of "cards".
// All of them must fail before the commit, which is why the file and the loaded pack can be
// compared with the state before the loop.
TEST_F(GamePacksInstallTest, FailedInstallsLeaveNoTmpAndKeepTheLoadedPack)
{
    // Giving both versions keeps the manifest out of it and waits for the sheet, so no background
    // fetch is left to disturb the tmp file and log checks below.
    ASSERT_TRUE(test::run(packs.install(u"pokemon"_s, 3, 5)));
    const QByteArray installed = test::readAll(file(u"pokemon.json"_s));
    struct Case {
        const char *name;
        Json faults;
        // An empty text accepts whatever message follows, because it adds nothing to the pattern
        // before its closing "$". It is used where the wording comes from the download or the JSON
        // decoder.
        QString error;  // the end of the install error line
    } cases[] = {
        {"404", Json::parse(R"([{"path": "/games/pokemon/index_en.json", "status": 404}])"), u"HTTP 404"_s},
        {"truncated download", Json::parse(R"([{"path": "/games/pokemon/index_en.json", "cut_body_at": 40}])"), u""_s},
        {"empty cards", Json::parse(R"([{"path": "/games/pokemon/index_en.json", "status": 200,
                                          "body": {"version": 4, "cards": {}}}])"),
            u"empty pack"_s},
        {"no cards",
            Json::parse(R"([{"path": "/games/pokemon/index_en.json", "status": 200, "body": {"cards": null}}])"),
            u"empty pack"_s},
        {"cards an array", Json::parse(R"([{"path": "/games/pokemon/index_en.json", "status": 200,
                                             "body": {"cards": [["a"]]}}])"),
            u"the pack's \"cards\" is not an object"_s},
        {"not json",
            Json::parse(R"([{"path": "/games/pokemon/index_en.json", "status": 200, "body": "{\"cards\": "}])"), u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->setFaults(c.faults));
        // Cleared for each case so that the count of one error line belongs to this case alone.
        lines.clear();
        // Asks for pack version 4 while 3 is installed; the faults match on the path, so the
        // version in the query makes no difference to them.
        EXPECT_FALSE(test::run(packs.install(u"pokemon"_s, 4, 5)));
        EXPECT_EQ(count(u"^game pack pokemon install error: .*"_s + QRegularExpression::escape(c.error) + u"$"_s), 1)
            << log();
        EXPECT_TRUE(tmpFiles().isEmpty()) << tmpFiles().join(u' ').toStdString();
        // Compares bytes, not mere presence: a bad download that had been committed and then
        // reported would show up here.
        EXPECT_EQ(test::readAll(file(u"pokemon.json"_s)), installed);
        // The pack in memory still has its three keys, so a failed install does not unload what
        // was there.
        EXPECT_EQ(packs.packs[u"pokemon"_s].length(), 3);
    }
}

// Covers a sheet for a pack that is not loaded, then sheets that must be refused while a good one
// is held.
TEST_F(GamePacksInstallTest, SheetInstallRulesAndBadSheets)
{
    // Not loaded: the sheet state is taken as is.
    ASSERT_TRUE(test::run(packs.installPrices(u"onepiecejp"_s, 2)));
    // With no pack loaded there are no rows to price, hence the zeros, yet the version is recorded
    // and the change is counted.
    EXPECT_EQ(count(u"^game prices onepiecejp updated: 0 rows, 0 comps$"_s), 1) << log();
    EXPECT_EQ(GamePacksTestSeam::sheetVersions(packs).value(u"onepiecejp"_s), 2);
    EXPECT_EQ(packs.sheetChanges, 1);

    ASSERT_TRUE(test::run(packs.install(u"pokemon"_s, 3, 5)));
    // The onepiecejp sheet was the first change, so the pokemon sheet brings the count to 2. The
    // loop below expects it to stay there.
    ASSERT_TRUE(test::waitUntil([&] { return packs.sheetChanges == 2; })) << log();
    const QByteArray sheet = test::readAll(file(u"pokemon.prices.json"_s));
    ASSERT_FALSE(sheet.isEmpty());

    struct Case {
        const char *name;
        Json faults;
        bool logged;  // an "update failed" line; an empty sheet is refused silently
    } cases[] = {
        {"empty prices", Json::parse(R"([{"path": "/games/pokemon/prices_en.json", "status": 200,
                                          "body": {"version": 9, "prices": {}}}])"),
            false},
        {"non-numeric prices", Json::parse(R"([{"path": "/games/pokemon/prices_en.json", "status": 200,
                                                "body": {"version": 9, "prices": {"pkm:svi-1": "cheap"}}}])"),
            false},
        {"not an object", Json::parse(R"([{"path": "/games/pokemon/prices_en.json", "status": 200, "body": [1]}])"),
            true},
        {"cut off", Json::parse(R"([{"path": "/games/pokemon/prices_en.json", "cut_body_at": 10}])"), true},
        {"503", Json::parse(R"([{"path": "/games/pokemon/prices_en.json", "status": 503}])"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->setFaults(c.faults));
        lines.clear();
        // Version 9 is asked for, and two of the bodies claim it as well. The held version must
        // still be 5 afterwards, so neither the request nor a refused body may set it.
        EXPECT_FALSE(test::run(packs.installPrices(u"pokemon"_s, 9)));
        EXPECT_EQ(count(u"^game prices pokemon update failed: "_s), c.logged ? 1 : 0) << log();
        EXPECT_TRUE(tmpFiles().isEmpty());
        EXPECT_EQ(test::readAll(file(u"pokemon.prices.json"_s)), sheet);
        EXPECT_EQ(GamePacksTestSeam::sheetVersions(packs).value(u"pokemon"_s), 5);
        EXPECT_EQ(packs.sheetChanges, 2);
    }
}

// Goes through both outcomes of the version comparison in `install`: 5 against 5 keeps the sheet,
// 5 against 6 drops it.
TEST_F(GamePacksInstallTest, ReinstallKeepsOrDropsTheSheetByVersion)
{
    ASSERT_TRUE(test::run(packs.install(u"pokemon"_s, 3, 5)));
    ASSERT_EQ(GamePacksTestSeam::sheetVersions(packs).value(u"pokemon"_s), 5);
    service->clearRequests();
    // Same price version: the sheet is kept and applied again, nothing fetched; only its time is set
    // anew, its bytes stay as they are.
    const QString sheetFile = file(u"pokemon.prices.json"_s);
    const QByteArray sheetBytes = test::readAll(sheetFile);
    // The first entry leaves the access time alone, the second sets the modification time back by
    // 3600 seconds. Without this the file would be fresh from the first install, and the time
    // check below would pass even if nothing had touched it.
    const struct timespec hourAgo[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(std::time(nullptr) - 3600), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(sheetFile).constData(), hourAgo, 0), 0);
    const qint64 before = Clock::current().nowMs();
    ASSERT_TRUE(test::run(packs.install(u"pokemon"_s, 3, 5)));
    // The requests were cleared after the first install, so zero means the second one did not
    // fetch the sheet.
    EXPECT_EQ(service->count(u"/games/pokemon/prices_en.json"_s), 0);
    EXPECT_EQ(packs.packs[u"pokemon"_s][u"SVI/001"_s][0][4], 135);
    // The second of slack allows for file times that are coarser than the clock's milliseconds; it
    // is far smaller than the hour set above.
    EXPECT_GE(QFileInfo(sheetFile).lastModified().toMSecsSinceEpoch(), before - 1000);
    EXPECT_EQ(test::readAll(sheetFile), sheetBytes);
    // Another version: dropped and fetched again (waited for when the versions are given).
    ASSERT_TRUE(test::run(packs.install(u"pokemon"_s, 3, 6)));
    // Can be checked at once, since an install with given versions waits for its sheet.
    EXPECT_EQ(service->count(u"/games/pokemon/prices_en.json"_s), 1);
    EXPECT_EQ(GamePacksTestSeam::sheetVersions(packs).value(u"pokemon"_s), 5);  // the served sheet says 5
}

// A 500 for the manifest gives no entry, so `install` goes on without a pack or price version.
TEST_F(GamePacksInstallTest, UnreachableManifestStillInstallsWithoutVersions)
{
    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/manifest.json", "status": 500}])")));
    ASSERT_TRUE(test::run(packs.install(u"pokemon"_s)));
    const auto requests = service->requests();
    ASSERT_TRUE(requests);
    for (const Json &r : *requests) {
        if (r["path"] == "/games/pokemon/index_en.json") {
            // An empty query shows that no version was made up for the address.
            EXPECT_EQ(r["query"], "");
        }
    }
    // The missing price version does not stop the sheet: none is held yet, so it is fetched in the
    // background.
    ASSERT_TRUE(test::waitUntil([&] { return packs.sheetChanges == 1; })) << log();
}

// A finish path that could leave the game's folder or name another file falls back to the game's
// default lane file; the offered path is never asked for.
TEST_F(GamePacksInstallTest, UnsafeFinishPathsFallBackToTheDefaultLane)
{
    // The first two have ".." parts. The others differ from an allowed path by capitals alone, in
    // the file name, the game's folder and the leading folder, since the pattern accepts lower
    // case only.
    const char *paths[] = {"games/../secrets/finish_en.json", "games/onepiece/../../finish_en.json",
        "games/onepiece/Finish_en.json", "games/OnePiece/finish_en.json", "Games/onepiece/finish_en.json"};
    // Starts from the fixture's own manifest, so the offered path is the one thing that changes
    // between rounds.
    Json manifest
        = Json::parse(test::readAll(QString::fromUtf8(TANDREL_PACK_FIXTURES) + u"/manifest.json"_s).toStdString());
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        // From the second round on, lane version 1 would already be held and the fetch skipped.
        // Forgetting it makes each path go through the choice again.
        FinishTruth::forget(u"onepiece"_s);
        manifest["games"]["onepiece"]["finish"]["path"] = path;
        ASSERT_TRUE(
            service->setFaults(Json::array({{{"path", "/manifest.json"}, {"status", 200}, {"body", manifest}}})));
        service->clearRequests();
        ASSERT_TRUE(test::run(packs.install(u"onepiece"_s)));
        ASSERT_TRUE(test::waitUntil([] { return FinishTruth::versionOf(u"onepiece"_s) == 1; })) << log();
        EXPECT_EQ(service->count(u"/games/onepiece/finish_en.json"_s), 1);
        const auto requests = service->requests();
        ASSERT_TRUE(requests);
        for (const Json &r : *requests) {
            const QString asked = QString::fromStdString(r["path"].get<std::string>());
            // Looks for the paths in resolved form as well: "games/onepiece/../../finish_en.json"
            // would reach the service as "/finish_en.json".
            EXPECT_FALSE(asked.contains(u"secrets"_s) || asked.contains(u"Finish"_s) || asked.contains(u"OnePiece"_s)
                || asked.startsWith(u"/Games"_s) || asked == u"/finish_en.json"_s)
                << asked.toStdString();
        }
    }
}

// The manifest offers the finish lane already held: nothing is fetched for it and nothing changes.
TEST_F(GamePacksInstallTest, FinishLaneOfTheHeldVersionIsNotFetched)
{
    ASSERT_TRUE(test::run(packs.install(u"onepiece"_s)));
    ASSERT_TRUE(test::waitUntil([] { return FinishTruth::versionOf(u"onepiece"_s) == 1; })) << log();
    // Kept to show that the lane file is the same after the second install, byte for byte.
    const QByteArray lane = test::readAll(file(u"onepiece.finish"_s));
    service->clearRequests();
    lines.clear();
    ASSERT_TRUE(test::run(packs.install(u"onepiece"_s)));
    // The install does not wait for its lane and sheet fetches: once they have ended, any lane fetch
    // would have reached the service.
    ASSERT_TRUE(test::waitUntil([this] { return packs.backgroundFetches() == 0; })) << log();
    EXPECT_EQ(service->count(u"/games/onepiece/finish_en.json"_s), 0);
    // The pattern covers both "updated" and "update failed", so the lane must have been skipped
    // without an attempt.
    EXPECT_EQ(count(u"^game finish onepiece "_s), 0) << log();
    EXPECT_EQ(FinishTruth::versionOf(u"onepiece"_s), 1);
    EXPECT_EQ(test::readAll(file(u"onepiece.finish"_s)), lane);
}

// The note has characters outside ASCII, which would come out garbled if a missing charset were
// read as Latin-1.
TEST_F(GamePacksInstallTest, ManifestWithoutACharsetIsReadAsUtf8)
{
    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/manifest.json", "status": 200,
        "content_type": "application/json", "body": {"note": "Pokémon · ★", "games": {}}}])")));
    QNetworkAccessManager client;
    const ManifestFetch fetched = test::run(GamePacksTestSeam::fetchManifest(packs, &client, false));
    ASSERT_TRUE(fetched.manifest) << fetched.error.toStdString();
    EXPECT_EQ((*fetched.manifest)["note"], "Pokémon · ★");

    // Anything but a JSON object is no manifest; a status other than 200 neither.
    for (const char *faults : {R"([{"path": "/manifest.json", "status": 200, "body": [1]}])",
             R"([{"path": "/manifest.json", "status": 404}])"}) {
        ASSERT_TRUE(service->setFaults(Json::parse(faults)));
        const ManifestFetch none = test::run(GamePacksTestSeam::fetchManifest(packs, &client, true));
        EXPECT_FALSE(none.manifest);
        // An empty error next to an empty manifest is the case `_manifestEntry` passes over
        // without logging.
        EXPECT_TRUE(none.error.isEmpty());
    }
}

// The body is valid JSON in plain ASCII, so the charset name alone causes the refusal. Unlike a
// bad status, this one sets `error`, and `_manifestEntry` logs it.
TEST_F(GamePacksInstallTest, ManifestInACharsetNobodyKnowsIsRefusedByName)
{
    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/manifest.json", "status": 200,
        "content_type": "application/json; charset=x-nonesuch", "body": {"games": {}}}])")));
    QNetworkAccessManager client;
    const ManifestFetch fetched = test::run(GamePacksTestSeam::fetchManifest(packs, &client, false));
    EXPECT_FALSE(fetched.manifest);
    EXPECT_EQ(fetched.error, u"unknown charset x-nonesuch"_s);
}

}  // namespace
}  // namespace tandrel
