/*
 * Runs whole polls and reloads of CardDataUpdates against a test data service that serves fixture
 * files, then checks files, log lines, recorded versions and ledger stamps. A test sets the rules
 * for the service's answers, builds an updater on a temporary folder and drives its coroutines to
 * the end with test::run; a second updater on the same folder stands for a restart. The ledger,
 * the hooks, the sealed catalogue, the Magic pack and the Scryfall mode are process-wide, so they
 * are reset around the tests. The last tests call the parsing helpers directly, without the
 * service.
 */
#include "app/packs/updates/updates.h"

#include "app/binders/ops/binder_prices.h"
#include "app/diag/service_settings.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/updates/lang_packs.h"
#include "app/packs/updates/scryfall.h"
#include "app/search/sealed_packs.h"
#include "tests/support/data_service_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

const QString kRoot = QString::fromUtf8(TANDREL_DATASERVICE_FIXTURES) + u"/updates"_s;
const QString kKatana = u"0f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5"_s;

Json fixtureManifest()
{
    return Json::parse(test::readAll(kRoot + u"/manifest.json"_s).toStdString());
}

// A manifest holding only the given members of the fixture one, plus "generated".
Json manifestWith(std::initializer_list<const char *> keys)
{
    const Json full = fixtureManifest();
    Json m = Json::object();
    m["generated"] = full["generated"];
    for (const char *key : keys) {
        // full is const, so operator[] does not insert: asking for a key the fixture manifest
        // lacks is undefined behaviour and does not give a null member.
        m[key] = full[key];
    }
    return m;
}

// Gives each test an empty card-data folder and an empty data folder, so what one poll wrote
// cannot reach the next test. The service is started once for the suite, and its answers are
// changed through serveManifest or setFaults.
class UpdatesPollTest : public test::DataServiceTest {
protected:
    static void SetUpTestSuite() { startService({.root = kRoot}); }

    void SetUp() override
    {
        // The process-wide Magic pack answers the poll: keep it out of the user's folders.
        qputenv("TANDREL_DATA", data.path().toUtf8());
        MagicPack::instance().resetForTest();
        DataServiceTest::SetUp();
        // An ASSERT in the base SetUp returns from that function alone, so the failure has to be
        // looked for here before going on.
        if (HasFatalFailure()) {
            return;
        }
        CheckLedger::resetForTest();
        CardDataUpdates::resetHooksForTest();
        // A fixed build string, so the mark written to app_version.txt and the log line about it
        // can be compared word for word.
        CardDataUpdates::runningBuild = [] { return u"0.1.0+202612041613"_s; };
        SealedPacks::instance().resetForTest();
        Scryfall::resetForTest();
    }
    void TearDown() override
    {
        DataServiceTest::TearDown();
        MagicPack::instance().resetForTest();
        qunsetenv("TANDREL_DATA");
        // Several tests install hooks that capture their locals by reference; dropping them here
        // keeps a later call from reaching variables that are gone.
        CardDataUpdates::resetHooksForTest();
        SealedPacks::instance().resetForTest();
        Scryfall::resetForTest();
    }

    // The manifest rule goes in first and the extra rules follow. An ASSERT ends just this helper,
    // so a test carries on even if the service refused the rules.
    void serveManifest(const Json &manifest, Json extraRules = Json::array())
    {
        Json rules = Json::array();
        rules.push_back({{"path", "/manifest.json"}, {"status", 200}, {"body", manifest}});
        for (auto &r : extraRules) {
            rules.push_back(r);
        }
        ASSERT_TRUE(service->setFaults(rules)) << qPrintable(service->error());
    }

    // A second call gives a fresh updater on the same folder, which knows no more than what the
    // files and the process-wide state hold.
    std::unique_ptr<CardDataUpdates> make() { return std::make_unique<CardDataUpdates>(folder.path()); }

    CardDataUpdates::PollResult poll(CardDataUpdates &u) { return test::run(u.checkForUpdates(nullptr)); }

    QString file(const QString &name) const { return folder.file(name); }
    Json readJson(const QString &name) const { return Json::parse(test::readAll(file(name)).toStdString()); }
    // Every file in the card-data folder, with its bytes.
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> out;
        for (const QString &name : QDir(folder.path()).entryList(QDir::Files)) {
            out.insert(name, test::readAll(file(name)));
        }
        return out;
    }

    test::TempDir folder;
    test::TempDir data;
};

TEST_F(UpdatesPollTest, ALoadedSheetMovesTheBinderPriceStampByDefault)
{
    BinderPrices::resetForTest();
    int told = 0;
    const qint64 handle = BinderPrices::addListener([&told] { ++told; });
    serveManifest(fixtureManifest());
    auto updates = make();
    poll(*updates);
    // Removed before told goes out of scope, since the listener holds a reference to it.
    BinderPrices::removeListener(handle);
    // One bump per sheet loaded: the Magic sheet and its language sheet.
    EXPECT_GE(BinderPrices::stamp(), 1);
    // pricesChanged is left at its default in this test. The equality shows that the listener is
    // told once for each bump.
    EXPECT_EQ(told, BinderPrices::stamp());
    BinderPrices::resetForTest();
}

TEST_F(UpdatesPollTest, AFirstPollInstallsEveryOfferedArtifactAndStampsTheLedger)
{
    int bumps = 0;
    // Replaces the default hook. Two sheets are loaded, prices_en and prices_ja, hence the two
    // calls expected below.
    CardDataUpdates::pricesChanged = [&] { ++bumps; };
    serveManifest(fixtureManifest());
    auto updates = make();
    const auto result = poll(*updates);

    EXPECT_EQ(result.newCards, 3);
    EXPECT_EQ(result.rows.size(), 3u);
    EXPECT_TRUE(result.rows.contains("neo/1"));
    EXPECT_TRUE(logged(u"updates: index_delta served v5, adopted v6 (better than nothing on a first fetch)"_s));
    EXPECT_TRUE(logged(u"updates: delta v6 → 3 cards, 3 new"_s));
    EXPECT_TRUE(logged(u"updates: ids patch v3 (2 cards)"_s));
    EXPECT_TRUE(logged(u"updates: Magic break table v2"_s));
    EXPECT_TRUE(logged(u"updates: hit tables v7"_s));
    EXPECT_TRUE(logged(u"updates: price sheet v11 (3 printings)"_s));
    EXPECT_TRUE(logged(u"updates: sealed pack v4 (2 barcodes over 3 products, 2 games)"_s));
    EXPECT_TRUE(logged(u"updates: prices_ja v12"_s));

    // Files are the bodies exactly as served.
    for (const char *name :
        {"index_delta", "index_ids", "breaks_mtg", "hit_tables", "prices_en", "sealed_en", "prices_ja"}) {
        const QString n = QString::fromLatin1(name) + u".json"_s;
        EXPECT_EQ(test::readAll(file(n)), test::readAll(kRoot + u"/mtg/"_s + n)) << name;
    }
    // The comps sheet waits for a screen to ask for it.
    EXPECT_FALSE(QFileInfo::exists(file(u"comps_en.json"_s)));
    EXPECT_EQ(service->count(u"/mtg/comps_en.json"_s), 0);

    const Json versions = readJson(u"versions.json"_s);
    // The recorded delta version is 6, the one in the body, not the 5 the manifest offered.
    // ordered_json compares members in order, so the expected text also fixes the sorted order of
    // the keys in the file.
    EXPECT_EQ(versions, Json::parse(R"({"breaks_mtg":2,"hit_tables":7,"index_delta":6,"index_ids":3,
        "prices_en":11,"prices_ja":12,"sealed_en":4})"));

    EXPECT_EQ(updates->idsPatch().size(), 2);
    // The entry begins with the third item of the served list and ends with the second, so a body
    // member [id, 262002, 262902] reads this way round.
    EXPECT_EQ(updates->idsPatch().value(u"neo/2"_s),
        (IdsPatchEntry {262902, u"1f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5"_s, 262002}));
    ASSERT_EQ(updates->breaks().size(), 1);
    EXPECT_EQ(updates->breaks()[0]["label"], "Colour");
    ASSERT_TRUE(updates->hitTables());
    EXPECT_EQ((*updates->hitTables())["version"], 7);
    EXPECT_EQ(SealedPacks::instance().keyCount(), 2);
    EXPECT_EQ(updates->sheetNames(), (QStringList {u"prices_en"_s, u"prices_ja"_s}));
    EXPECT_EQ(bumps, 2);
    EXPECT_FALSE(Scryfall::slowMode);

    const auto mtg = updates->checks().recordOf(u"mtg"_s);
    const auto prices = updates->checks().recordOf(u"mtg-prices"_s);
    ASSERT_TRUE(mtg && prices);
    EXPECT_EQ(mtg->gen, 1765800000);
    EXPECT_EQ(prices->gen, 1765800000);

    // Every request introduces itself, and artifact URLs carry their served version.
    const auto requests = service->requests();
    ASSERT_TRUE(requests);
    bool sawDelta = false;
    for (const Json &r : *requests) {
        EXPECT_EQ(QString::fromStdString(r["headers"]["user-agent"].get<std::string>()), service_settings::userAgent());
        if (r["path"] == "/mtg/index_delta.json") {
            sawDelta = true;
            EXPECT_EQ(r["query"], "v=5");
        }
        if (r["path"] == "/manifest.json") {
            EXPECT_EQ(r["query"], "");
        }
    }
    EXPECT_TRUE(sawDelta);
}

// A body whose version differs from the one served is taken only when nothing was recorded.
TEST_F(UpdatesPollTest, ABodyVersionOtherThanServedIsAdoptedOnlyOnAFirstFetch)
{
    // recorded is what versions.json holds before the start, and line is the exact log line
    // expected. The fixture offers version 5 in the manifest and 6 in the body; the cases differ
    // in whether that mismatch is accepted.
    struct Case {
        const char *name;
        std::optional<int> recorded;
        bool adopted;
        QString line;
    } cases[] = {
        {"nothing recorded", std::nullopt, true,
            u"updates: index_delta served v5, adopted v6 (better than nothing on a first fetch)"_s},
        {"v4 recorded", 4, false, u"updates: index_delta served v5 but body is v6 — keeping v4"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case, because the file adopted in the first would otherwise
        // be there for the second.
        test::TempDir dir;
        if (c.recorded) {
            ASSERT_TRUE(test::writeAll(dir.file(u"versions.json"_s), "{\"index_delta\":4}"));
        }
        lines.clear();
        serveManifest(manifestWith({"index_delta"}));
        CardDataUpdates updates(dir.path());
        // Brings the recorded 4 into memory. There is no index_delta.json, but the delta's version
        // is kept when its file is missing, so the poll still sees 4.
        test::run(updates.loadPersisted());
        const auto result = test::run(updates.checkForUpdates(nullptr));
        EXPECT_TRUE(logged(c.line)) << qPrintable(lines.join(u'\n'));
        EXPECT_EQ(QFileInfo::exists(dir.file(u"index_delta.json"_s)), c.adopted)
            << qPrintable(QDir(dir.path()).entryList(QDir::Files).join(u',')) << qPrintable(dir.path())
            << qPrintable(lines.join(u'\n'));
        EXPECT_EQ(updates.versions().value(u"index_delta"_s), c.adopted ? 6 : 4);
        EXPECT_EQ(result.newCards, c.adopted ? 3 : 0);
        // A refused artifact leaves the launch unstamped so that the next one checks again.
        EXPECT_EQ(updates.checks().recordOf(u"mtg"_s).has_value(), c.adopted);
    }
}

TEST_F(UpdatesPollTest, VersionZeroIsNeverFetchedAndTheSameVersionIsNotFetchedTwice)
{
    Json manifest = manifestWith({"index_delta", "prices_en"});
    // With version 0 the delta is passed over, while prices_en, offered in the same manifest, is
    // fetched as usual.
    manifest["index_delta"]["version"] = 0;
    serveManifest(manifest);
    auto updates = make();
    const auto first = poll(*updates);
    EXPECT_EQ(first.newCards, 0);
    EXPECT_EQ(service->count(u"/mtg/index_delta.json"_s), 0);
    EXPECT_EQ(service->count(u"/mtg/prices_en.json"_s), 1);

    // The delta served as 6 = its body: the second poll finds it recorded and leaves it alone.
    manifest["index_delta"]["version"] = 6;
    serveManifest(manifest);
    EXPECT_EQ(poll(*updates).newCards, 3);
    const auto again = poll(*updates);
    EXPECT_EQ(again.newCards, 0);
    EXPECT_TRUE(again.rows.empty());
    // The counts run over the three polls together: one fetch of the delta in the second poll, one
    // of the prices in the first.
    EXPECT_EQ(service->count(u"/mtg/index_delta.json"_s), 1);
    EXPECT_EQ(service->count(u"/mtg/prices_en.json"_s), 1);
}

// A manifest that offers nothing counts as a complete check: both items are stamped with its
// "generated" value, 42. The recorded prices_en version survives although there is no such file,
// because that artifact does not drop its version when absent.
TEST_F(UpdatesPollTest, AManifestWithoutArtifactsStampsBothItemsAndKeepsTheVersions)
{
    ASSERT_TRUE(test::writeAll(file(u"versions.json"_s), "{\"prices_en\":11}"));
    serveManifest(Json::parse(R"({"generated": 42})"));
    auto updates = make();
    test::run(updates->loadPersisted());
    const auto result = poll(*updates);
    EXPECT_EQ(result.newCards, 0);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(readJson(u"versions.json"_s), Json::parse(R"({"prices_en":11})"));
    EXPECT_EQ(updates->checks().recordOf(u"mtg"_s)->gen, 42);
    EXPECT_EQ(updates->checks().recordOf(u"mtg-prices"_s)->gen, 42);
}

// Failed polls: slow mode on, the reason in the ledger, nothing stamped and versions.json untouched.
TEST_F(UpdatesPollTest, AFailedPollTurnsSlowModeOnAndWritesNoVersions)
{
    // rules is the whole set of answers for a case. logPrefix is compared with the start of a
    // line, as the text after it can hold a parser message that the test does not fix.
    struct Case {
        const char *name;
        Json rules;
        CheckTrouble trouble;
        QString logPrefix;
    } cases[] = {
        {"manifest 503", Json::parse(R"([{"path": "/manifest.json", "status": 503, "body": "busy"}])"),
            CheckTrouble::offline, u"updates: manifest answered 503"_s},
        {"manifest not JSON", Json::parse(R"([{"path": "/manifest.json", "status": 200, "body": "<html>"}])"),
            CheckTrouble::offline, u"updates: host unreachable — Scryfall fallback at 2/s ("_s},
        {"prices_en a number",
            Json::array(
                {{{"path", "/manifest.json"}, {"status", 200}, {"body", {{"generated", 1}, {"prices_en", 5}}}}}),
            CheckTrouble::unfinished,
            u"updates: host unreachable — Scryfall fallback at 2/s (prices_en is not an object)"_s},
        // The delta lands before the bad member: its file stays, but versions.json is not rewritten.
        {"delta then a bad sealed member",
            Json::array({{{"path", "/manifest.json"}, {"status", 200},
                {"body", {{"index_delta", fixtureManifest()["index_delta"]}, {"sealed_en", "x"}}}}}),
            CheckTrouble::unfinished,
            u"updates: host unreachable — Scryfall fallback at 2/s (sealed_en is not an object)"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // A known versions.json makes an unwanted rewrite visible: the bytes are compared at the
        // end, not the parsed content.
        ASSERT_TRUE(test::writeAll(dir.file(u"versions.json"_s), "{\"prices_en\":11}"));
        CheckLedger::resetForTest();
        // slowMode is process-wide and an earlier case leaves it on, so without this line the
        // check below would show nothing.
        Scryfall::slowMode = false;
        lines.clear();
        ASSERT_TRUE(service->setFaults(c.rules));
        CardDataUpdates updates(dir.path());
        test::run(updates.loadPersisted());
        const auto result = test::run(updates.checkForUpdates(nullptr));
        // Holds for the delta case as well: the delta's file landed, yet a poll that ends early
        // hands out no rows and no count.
        EXPECT_EQ(result.newCards, 0);
        EXPECT_TRUE(result.rows.empty());
        EXPECT_TRUE(Scryfall::slowMode);
        EXPECT_EQ(CheckLedger::troubleFor(u"cards"_s, u"mtg-prices"_s), c.trouble);
        EXPECT_FALSE(updates.checks().recordOf(u"mtg"_s));
        EXPECT_FALSE(updates.checks().recordOf(u"mtg-prices"_s));
        EXPECT_EQ(test::readAll(dir.file(u"versions.json"_s)), "{\"prices_en\":11}");
        bool found = false;
        for (const QString &l : lines) {
            found = found || l.startsWith(c.logPrefix);
        }
        EXPECT_TRUE(found) << qPrintable(lines.join(u'\n'));
        if (QString::fromLatin1(c.name).startsWith(u"delta"_s)) {
            EXPECT_TRUE(QFileInfo::exists(dir.file(u"index_delta.json"_s)));
        } else {
            // app_version.txt was written by loadPersisted. That no ledger file is listed fits
            // with nothing having been stamped.
            EXPECT_EQ(
                QDir(dir.path()).entryList(QDir::Files), (QStringList {u"app_version.txt"_s, u"versions.json"_s}));
        }
    }
}

// These members belong to artifacts without mustBeObject, to a language sheet or to the Magic
// pack. A number or a string there is skipped and the poll still ends with stamps, whereas
// prices_en or sealed_en of a wrong type ends it early, as the test above shows.
TEST_F(UpdatesPollTest, MembersOfTheWrongTypeThatArePassedOverDoNotEndThePoll)
{
    serveManifest(Json::parse(R"({"generated": 5, "index_ids": 3, "breaks_mtg": [1], "hit_tables": "x",
        "prices_ko": 7, "mtg_index": 40})"));
    auto updates = make();
    poll(*updates);
    EXPECT_FALSE(Scryfall::slowMode);
    EXPECT_EQ(updates->checks().recordOf(u"mtg"_s)->gen, 5);
    EXPECT_EQ(updates->checks().recordOf(u"mtg-prices"_s)->gen, 5);
}

// Only "prices_" and a language code may become a file name.
TEST_F(UpdatesPollTest, LanguageSheetKeysOtherThanALanguageCodeAreSkipped)
{
    Json manifest = manifestWith({"prices_ja"});
    // The same valid entry goes under the odd keys, so the form of the key is the one thing that
    // can get them skipped.
    const Json entry = manifest["prices_ja"];
    for (const char *key : {"prices_../../evil", "prices_JA", "prices_abcd", "prices_"}) {
        manifest[key] = entry;
    }
    serveManifest(manifest);
    auto updates = make();
    poll(*updates);
    EXPECT_TRUE(logged(u"updates: prices_../../evil is not a language sheet name — skipped"_s));
    EXPECT_TRUE(logged(u"updates: prices_JA is not a language sheet name — skipped"_s));
    EXPECT_EQ(service->count(u"/mtg/prices_ja.json"_s), 1);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
        (QStringList {u"checks_cards.txt"_s, u"prices_ja.json"_s, u"versions.json"_s}));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(u"../evil.json"_s)));
    EXPECT_EQ(updates->sheetNames(), QStringList {u"prices_ja"_s});
}

TEST_F(UpdatesPollTest, ADroppedFetchIsTriedOnceMoreAndANon200IsNot)
{
    // The first rule cuts the answer at 10, once, so a repeat gets the full body. The second is a
    // complete answer with status 500. The manifest offers both artifacts, so one that does not
    // land is enough to keep mtg from being stamped.
    serveManifest(manifestWith({"index_ids", "breaks_mtg"}),
        Json::parse(R"([{"path": "/mtg/index_ids.json", "cut_body_at": 10, "times": 1},
                                  {"path": "/mtg/breaks_mtg.json", "status": 500, "body": "no"}])"));
    auto updates = make();
    poll(*updates);
    EXPECT_EQ(service->count(u"/mtg/index_ids.json"_s), 2);
    EXPECT_EQ(service->count(u"/mtg/breaks_mtg.json"_s), 1);
    bool dropped = false;
    for (const QString &l : lines) {
        dropped = dropped || l.startsWith(u"updates: fetch mtg/index_ids.json dropped, trying once more: "_s);
    }
    EXPECT_TRUE(dropped) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(updates->idsPatch().size(), 2);
    EXPECT_TRUE(updates->breaks().isEmpty());
    EXPECT_FALSE(updates->checks().recordOf(u"mtg"_s));
    EXPECT_TRUE(logged(
        u"updates: manifest read but an offered artifact did not land — not stamping, so the next launch checks again"_s));
}

TEST_F(UpdatesPollTest, UnusableBodiesAreNotAdopted)
{
    // A hit-table document that breaks one rule is refused whole; so is a body without a version.
    serveManifest(
        manifestWith({"hit_tables", "index_ids"}), Json::parse(R"([{"path": "/mtg/hit_tables.json", "status": 200,
                                    "body": {"schema": 1, "version": 7, "exclude": "(", "tiers": {}, "games": {}}},
                                  {"path": "/mtg/index_ids.json", "status": 200, "body": {"ids": {}}}])"));
    // The ids body would satisfy parseIndexIds, which does not ask for a version; the missing
    // version alone gets it refused. The 3 in its log line therefore comes from the manifest.
    auto updates = make();
    poll(*updates);
    EXPECT_TRUE(logged(u"updates: hit_tables v7 body unusable — not adopting"_s));
    EXPECT_TRUE(logged(u"updates: index_ids v3 body unusable — not adopting"_s));
    EXPECT_FALSE(updates->hitTables());
    EXPECT_FALSE(QFileInfo::exists(file(u"hit_tables.json"_s)));
    EXPECT_FALSE(updates->versions().contains(u"hit_tables"_s));
}

TEST_F(UpdatesPollTest, FollowedSharesAskForNewsAndHandItOn)
{
    // Empty until the hook runs, which tells a hook that was not called from one that was handed a
    // null.
    std::optional<Json> handed;
    CardDataUpdates::followsShares = []() -> QCoro::Task<bool> { co_return true; };
    CardDataUpdates::shareNewsHook = [&handed](Json news) -> QCoro::Task<void> {
        handed = news;
        co_return;
    };
    serveManifest(Json::parse(R"({"generated": 1, "share_news": {"v": 1, "now": 5, "since": 1, "items": []}})"));
    auto updates = make();
    poll(*updates);
    const auto requests = service->requests();
    ASSERT_TRUE(requests && !requests->empty());
    EXPECT_EQ((*requests)[0]["query"], "news=1");
    ASSERT_TRUE(handed);
    EXPECT_EQ((*handed)["now"], 5);

    // A store that does not answer in time counts as "no": no news asked for.
    service->clearRequests();
    handed.reset();
    auto late = std::make_shared<QPromise<bool>>();
    // Started but not finished, so the future stays open until the test decides to answer.
    late->start();
    CardDataUpdates::followsShares = [late]() -> QCoro::Task<bool> {
        QFuture<bool> answer = late->future();
        co_await answer;
        co_return answer.result();
    };
    // Shortens the wait for the answer, so the poll gives up on it after 100 ms and goes on
    // without the news query.
    updates->setLimitsForTest({.news = 100ms});
    poll(*updates);
    const auto later = service->requests();
    ASSERT_TRUE(later && !later->empty());
    EXPECT_EQ((*later)[0]["query"], "");
    EXPECT_FALSE(handed);
    // The late answer still arrives, and changes nothing.
    late->addResult(true);
    late->finish();
    // The late answer resumes coroutines that are still waiting on it. Awaiting the same future
    // and then pausing for 20 ms lets them finish while the test's objects are alive.
    auto drain = [late]() -> QCoro::Task<void> {
        QFuture<bool> answer = late->future();
        co_await answer;
        auto pausing = QCoro::sleepFor(20ms);
        co_await std::move(pausing);
    };
    test::run(drain());
}

TEST_F(UpdatesPollTest, AnOlderInstalledMagicPackIsHandedTheNewEntry)
{
    std::optional<Json> installed;
    // Reports a pack installed at version 39, while the manifest offers 40. The install hook below
    // records the entry in place of a download.
    CardDataUpdates::magicPackCheck = []() -> QCoro::Task<MagicPackState> { co_return MagicPackState {true, 39}; };
    CardDataUpdates::magicPackInstall = [&installed](Json entry) { installed = entry; };
    serveManifest(manifestWith({"mtg_index"}));
    auto updates = make();
    poll(*updates);
    EXPECT_TRUE(logged(u"updates: Magic pack v39 -> v40"_s));
    ASSERT_TRUE(installed);
    EXPECT_EQ((*installed)["path"], "mtg/mtg_index.json");
}

// Without replaced hooks the poll asks the process-wide Magic pack.
TEST_F(UpdatesPollTest, ThePollChecksTheInstalledMagicPackItself)
{
    // The pack is placed below the folder that TANDREL_DATA names, where the process-wide
    // MagicPack looks. The 404 makes the install fail on purpose, so the test sees the comparison
    // and the attempt without a real download.
    ASSERT_TRUE(QDir().mkpath(data.file(u"carddata/magic"_s)));
    ASSERT_TRUE(test::writeAll(data.file(u"carddata/magic/mtg_index.json"_s), R"({"version":39,"cards":{}})"));
    serveManifest(manifestWith({"mtg_index"}), Json::parse(R"([{"path": "/mtg/mtg_index.json", "status": 404}])"));
    auto updates = make();
    poll(*updates);
    EXPECT_TRUE(logged(u"updates: Magic pack v39 -> v40"_s));
    EXPECT_TRUE(test::waitUntil([] { return MagicPack::instance().lastOutcome.has_value(); }));
    EXPECT_EQ(service->count(u"/mtg/mtg_index.json"_s), 1);
    // The refused download leaves the installed pack as it was.
    EXPECT_EQ(MagicPack::headVersion(data.file(u"carddata/magic/mtg_index.json"_s)), 39);
}

// The language-pack refresh runs behind the poll; when it does not land, "mtg" is checked again next launch.
TEST_F(UpdatesPollTest, AFailedLanguagePackRefreshForgetsTheMagicStamp)
{
    test::TempDir packsDir;
    LangPacks packs(packsDir.path());
    // A pack file of 13 bytes, while the manifest gives 11448, stands for an installed language
    // pack that needs a refresh.
    ASSERT_TRUE(test::writeAll(packs.fileFor(u"ph"_s), R"({"one/1": {}})"));
    serveManifest(Json::parse(R"({"generated": 9, "packs": {"ph": {"bytes": 11448}}})"),
        Json::parse(R"([{"path": "/packs/index_ph.json", "status": 500}])"));
    auto updates = make();
    test::run(updates->checkForUpdates(&packs));
    // The refresh is not part of the awaited poll. This waits for its effect, the disappearing mtg
    // stamp, for at most 200 rounds of 10 ms, about two seconds, and leaves the verdict to the
    // checks below.
    auto settle = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < 200 && updates->checks().recordOf(u"mtg"_s); ++i) {
            auto pausing = QCoro::sleepFor(10ms);
            co_await std::move(pausing);
        }
    };
    test::run(settle());
    EXPECT_EQ(service->count(u"/packs/index_ph.json"_s), 1);
    EXPECT_FALSE(updates->checks().recordOf(u"mtg"_s));
    EXPECT_EQ(updates->checks().recordOf(u"mtg-prices"_s)->gen, 9);
}

// What a poll installed comes back at the next start; what cannot be read is fetched again.
TEST_F(UpdatesPollTest, LoadPersistedReloadsWhatThePollWrote)
{
    serveManifest(fixtureManifest());
    {
        // The first updater is destroyed at the end of this block, so what the second one knows
        // must come from the files. The sealed catalogue would survive in the process, which is
        // why it is reset next.
        auto first = make();
        poll(*first);
    }
    SealedPacks::instance().resetForTest();
    lines.clear();
    auto updates = make();
    const Json rows = test::run(updates->loadPersisted());
    EXPECT_EQ(rows.size(), 3u);
    // The keys are restored with the rows, so a later poll counts as new just the cards that were
    // not there before.
    EXPECT_EQ(updates->deltaKeys()->size(), 3);
    EXPECT_TRUE(logged(u"updates: price sheet loaded (3 printings, v11)"_s));
    EXPECT_TRUE(logged(u"updates: ja price sheet loaded (2)"_s));
    EXPECT_TRUE(logged(u"updates: sealed pack loaded (2 barcodes over 3 products, v4)"_s));
    EXPECT_TRUE(logged(u"updates: ids patch loaded (2 cards)"_s));
    EXPECT_TRUE(logged(u"updates: persisted delta loaded (3 cards)"_s));
    EXPECT_TRUE(logged(
        u"updates: delta kept across an unmarked build -> 0.1.0+202612041613 (the bundle wins any card it ships)"_s));
    EXPECT_EQ(test::readAll(file(u"app_version.txt"_s)), "0.1.0+202612041613");
    EXPECT_EQ(updates->versions().value(u"index_delta"_s), 6);
    EXPECT_EQ(updates->breaks().size(), 1);
    EXPECT_TRUE(updates->hitTables());
    EXPECT_EQ(updates->sheetNames(), (QStringList {u"prices_en"_s, u"prices_ja"_s}));

    // The same build a second time says nothing of the mark.
    lines.clear();
    auto again = make();
    test::run(again->loadPersisted());
    for (const QString &l : lines) {
        EXPECT_FALSE(l.startsWith(u"updates: delta kept across"_s));
    }
}

TEST_F(UpdatesPollTest, AnArtifactThatFailsToLoadAtStartIsFetchedAgain)
{
    // Records versions first; the files written next are broken in different ways: a wrong type,
    // tables that parse to nothing, a document with too few members, JSON cut short and text that
    // is no JSON. prices_ja and sealed_en get no file at all.
    ASSERT_TRUE(test::writeAll(file(u"versions.json"_s), R"({"index_ids":3,"breaks_mtg":2,"hit_tables":7,
        "prices_en":11,"prices_ja":12,"comps_en":9,"index_delta":6,"sealed_en":4})"));
    ASSERT_TRUE(test::writeAll(file(u"index_ids.json"_s), R"({"version":3,"ids":[]})"));
    ASSERT_TRUE(test::writeAll(file(u"breaks_mtg.json"_s), R"({"version":2,"breaks":[{"by":"nobody"}]})"));
    ASSERT_TRUE(test::writeAll(file(u"hit_tables.json"_s), R"({"schema":2})"));
    ASSERT_TRUE(test::writeAll(file(u"prices_en.json"_s), R"({"version":11,"prices":{"a":[1,)"));
    ASSERT_TRUE(test::writeAll(file(u"comps_en.json"_s), "not json"));
    ASSERT_TRUE(test::writeAll(file(u"index_delta.json"_s), R"({"version":6,"rows":)"));
    auto updates = make();
    const Json rows = test::run(updates->loadPersisted());
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(logged(u"updates: ids patch on disk is not usable — ignored"_s));
    EXPECT_TRUE(logged(u"updates: Magic break table on disk is not usable — ignored"_s));
    EXPECT_TRUE(logged(u"updates: hit tables on disk are not usable — ignored"_s));
    // Every failed artifact has lost its recorded version; the untouched ones keep theirs.
    EXPECT_EQ(updates->versions(), (QHash<QString, qint64> {{u"prices_ja"_s, 12}}));

    serveManifest(fixtureManifest());
    poll(*updates);
    for (const char *path : {"/mtg/index_ids.json", "/mtg/breaks_mtg.json", "/mtg/hit_tables.json",
             "/mtg/prices_en.json", "/mtg/index_delta.json", "/mtg/sealed_en.json"}) {
        EXPECT_EQ(service->count(QString::fromLatin1(path)), 1) << path;
    }
    // The recorded 12 equals the offered version, so there is nothing to fetch.
    EXPECT_EQ(service->count(u"/mtg/prices_ja.json"_s), 0);
    EXPECT_EQ(updates->idsPatch().size(), 2);
}

// --- Magic price sheets and comps ---

TEST_F(UpdatesPollTest, PricesComeFromTheFirstSheetThatHoldsThePrinting)
{
    serveManifest(manifestWith({"prices_en", "prices_ja"}));
    auto updates = make();
    poll(*updates);
    // An empty price means that priceFor gives no answer. That covers an id that no sheet holds
    // and one whose value is too short, while a single missing price inside a valid list shows up
    // as null.
    struct Case {
        QString id;
        std::optional<Json> price;
    } cases[] = {
        {kKatana, Json::parse(R"({"usd": 1.25, "usd_foil": null, "usd_etched": 3.0})")},
        {u"1f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5"_s, std::nullopt},  // a list of two
        {u"3f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5"_s,
            Json::parse(R"({"usd": 0.1, "usd_foil": 0.2, "usd_etched": null})")},
        {u"4f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5"_s,
            Json::parse(R"({"usd": 5.0, "usd_foil": null, "usd_etched": null})")},
        {u"missing"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(updates->priceFor(c.id), c.price);
    }
}

TEST_F(UpdatesPollTest, CompsAreFetchedOnceOnDemandAndSharedByConcurrentCallers)
{
    serveManifest(manifestWith({"comps_en"}));
    auto updates = make();
    bool first = false;
    bool second = false;
    auto a = [&]() -> QCoro::Task<void> {
        auto asking = updates->ensureComps();
        first = co_await std::move(asking);
    };
    auto b = [&]() -> QCoro::Task<void> {
        auto asking = updates->ensureComps();
        second = co_await std::move(asking);
    };
    auto both = [&]() -> QCoro::Task<void> {
        // QCoro tasks start running when called, so both requests are under way before the first
        // is awaited. Awaiting a() before calling b() would not test the sharing, as the sheet
        // would already be loaded.
        auto ta = a();
        auto tb = b();
        co_await std::move(ta);
        co_await std::move(tb);
    };
    test::run(both());
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(service->count(u"/manifest.json"_s), 1);
    EXPECT_EQ(service->count(u"/mtg/comps_en.json"_s), 1);
    EXPECT_EQ(updates->compsAsof(), 9);  // no "asof": the version stands in
    EXPECT_TRUE(logged(u"updates: comps sheet v9 (2 printings)"_s));
    EXPECT_EQ(readJson(u"versions.json"_s), Json::parse(R"({"comps_en":9})"));
    ASSERT_TRUE(updates->mtgCompsFor(kKatana));
    EXPECT_EQ((*updates->mtgCompsFor(kKatana))["n"]["m"], 125);
    EXPECT_FALSE(updates->mtgCompsFor(u"1f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5"_s));

    // From now on the poll keeps the sheet current.
    Json manifest = manifestWith({"comps_en"});
    manifest["comps_en"]["version"] = 10;
    serveManifest(manifest, Json::parse(R"([{"path": "/mtg/comps_en.json", "status": 200,
        "body": {"version": 10, "asof": 1765000000, "comps": {"x": {}}}}])"));
    poll(*updates);
    EXPECT_EQ(updates->compsAsof(), 1765000000);
    // One printing in place of two: the new sheet replaces the old one whole and is not merged
    // into it. Its body has an "asof", which is why the stamp above is no longer the version.
    EXPECT_EQ(updates->comps().length(), 1);
}

TEST_F(UpdatesPollTest, EnsureCompsWithoutAnEntryAsksTheManifestAgainNextTime)
{
    serveManifest(Json::parse(R"({"generated": 1})"));
    auto updates = make();
    EXPECT_FALSE(test::run(updates->ensureComps()));
    EXPECT_TRUE(logged(u"updates: ensureComps — manifest has no comps_en yet"_s));
    // The first failure is not remembered, so this call goes to the manifest again and the count
    // reaches 2.
    EXPECT_FALSE(test::run(updates->ensureComps()));
    EXPECT_EQ(service->count(u"/manifest.json"_s), 2);

    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/manifest.json", "status": 502}])")));
    EXPECT_FALSE(test::run(updates->ensureComps()));
    EXPECT_TRUE(logged(u"updates: ensureComps manifest HTTP 502"_s));
}

// --- pure helpers ---

TEST(UpdatesHelpers, NewDeltaCardsCountsKeysNotSeenBefore)
{
    QStringList ten;
    for (int i = 0; i < 10; ++i) {
        ten << u"k"_s + QString::number(i);
    }
    // Eight earlier keys, seven of which reappear.
    QSet<QString> before {u"k0"_s, u"k1"_s, u"k2"_s, u"k3"_s, u"k4"_s, u"k5"_s, u"k6"_s, u"gone"_s};
    EXPECT_EQ(updates::newDeltaCards(ten, before), 3);
    EXPECT_EQ(updates::newDeltaCards(ten, std::nullopt), 10);
    EXPECT_EQ(updates::newDeltaCards(ten, QSet<QString> {}), 10);
}

TEST(UpdatesHelpers, IdsPatchMembersMustBeATextAndTwoWholeNumbers)
{
    const QString sid = u"0f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5"_s;
    // Each member sits alone in an otherwise valid document. The document parses in each case and
    // a bad member is just left out, so one faulty card does not cost the whole patch.
    struct Case {
        const char *member;
        bool kept;
    } cases[] = {
        {R"(["0f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5", 1, 0])", true},
        {R"(["0f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5", 1.0, 0])", false},  // written with a fraction
        {R"(["0f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5", -1, 0])", false},
        {R"(["0f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f", 1, 0])", false},  // 35 characters
        {R"(["0f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5", 1])", false},
        {R"(["0f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5", 1, 0, 4])", false},
        {R"({"sid": 1})", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.member);
        const auto patch = updates::parseIndexIds(Json::parse(std::string(R"({"ids": {"neo/1": )") + c.member + "}}"));
        ASSERT_TRUE(patch);
        EXPECT_EQ(patch->contains(u"neo/1"_s), c.kept);
    }
    // At the level of the document the rule is stricter: "ids" must be an object inside an object.
    EXPECT_FALSE(updates::parseIndexIds(Json::parse(R"({"ids": []})")));
    EXPECT_FALSE(updates::parseIndexIds(Json::parse(R"([1])")));
    const auto empty = updates::parseIndexIds(Json::parse(R"({"ids": {"x": 1}})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(updates::parseIndexIds(Json::parse(R"({"ids": {"neo/1": [")" + sid.toStdString() + R"(", 7, 8]}})"))
                  ->value(u"neo/1"_s),
        (IdsPatchEntry {8, sid, 7}));
}

// The code has two or three lower-case letters and must fill the rest of the key. A suffix such as
// .json, a path part or text before prices_ is refused, since the key becomes a file name.
TEST(UpdatesHelpers, LanguageSheetKeys)
{
    for (const char *key : {"prices_ja", "prices_zhs", "prices_ph"}) {
        EXPECT_TRUE(updates::isLanguageSheetKey(QString::fromLatin1(key))) << key;
    }
    for (const char *key : {"prices_", "prices_j", "prices_abcd", "prices_JA", "prices_../x", "prices_ja.json",
             "prices_ja/x", "xprices_ja"}) {
        EXPECT_FALSE(updates::isLanguageSheetKey(QString::fromLatin1(key))) << key;
    }
}

}  // namespace
}  // namespace tandrel
