/*
 * Runs the lane download against a real local HTTP service that hands out a generated folder of
 * bundles, deltas and an index. The suite writes that folder once; each test then gets its own
 * data folder, freshly reset lanes and the application's own wiring. Most tests call the download
 * step directly and look at its result, its log line or the exception it raises. The last one goes
 * in through the install hook, so the index reader, the lane queue, the download and the check
 * ledger all take part. What the tests set on static members has to be undone at their end,
 * because those outlive the fixture.
 */
#include "app/market/lanes/card_lanes.h"

#include "app/packs/install/check_ledger.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/platform/files/gzip.h"
#include "app/shell/window/app_services.h"
#include "tests/support/data_service_fixture.h"
#include "tests/support/test_support.h"
#include "tools/dataservice/card_lane_gen.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Version 6 is one delta past bundle 5. The suite serves a second delta as well and therefore
// raises the index's version to 7 by hand.
const test::CardLaneGen kPokemon {.lane = u"pokemon"_s, .shards = 8, .cards = 200, .version = 6, .bundle = 5};
const QString kBundle = u"data/cards/pokemon/bundle-5.ndjson.gz"_s;
// The same bundle uncompressed, for the length check that applies to gzip files only.
const QString kPlain = u"data/cards/pokemon/bundle-5.ndjson"_s;
const QString kDelta = u"data/cards/pokemon/delta-6.ndjson.gz"_s;
const QString kDelta7 = u"data/cards/pokemon/delta-7.ndjson.gz"_s;

class CardLanesDownload : public test::DataServiceTest {
protected:
    static void SetUpTestSuite()
    {
        // The last number given to the generators is the day the data stands at: 20000 for the
        // bundle, 20001 and 20002 for the deltas. The tests read it back from the lane's state.
        serveFolder([](const test::TempDir &dir) {
            ASSERT_TRUE(QDir().mkpath(dir.file(u"data/cards/pokemon"_s)));
            test::writeAll(dir.file(kBundle), test::cardLaneBundle(kPokemon, 20000));
            test::writeAll(dir.file(kPlain), test::cardLaneBundle(kPokemon, 20000, false));
            test::writeAll(dir.file(kDelta), test::cardLaneDelta(kPokemon, 5, 6, 20001));
            test::writeAll(dir.file(kDelta7), test::cardLaneDelta(kPokemon, 6, 7, 20002));
            // The index time is in seconds: day 20002 × 86400 = 1728172800.
            Json index = test::cardLaneIndex({kPokemon}, 20002 * 86400);
            // A reference, so the changes below land in the index that is dumped at the end.
            Json &lane = index["lanes"]["pokemon"];
            lane["version"] = 7;
            // The bundle names its true gzip length, which the download compares. The deltas name
            // 0 bytes, which turns that comparison off.
            lane["bundle"] = {{"version", 5}, {"path", kBundle.toStdString()},
                {"bytes", test::cardLaneBundle(kPokemon, 20000).size()}};
            lane["deltas"] = {{{"version", 6}, {"prev", 5}, {"path", kDelta.toStdString()}, {"bytes", 0}},
                {{"version", 7}, {"prev", 6}, {"path", kDelta7.toStdString()}, {"bytes", 0}}};
            test::writeAll(dir.file(u"data/cards/index.json"_s), QByteArray::fromStdString(index.dump()));
        });
    }
    void SetUp() override
    {
        test::DataServiceTest::SetUp();
        qputenv("TANDREL_DATA", data.path().toUtf8());
        CardLanes::resetForTest();
        // The wiring supplies the transfer step. With CardLanes::fetch empty, _download would only
        // log that there is no download step and return nothing.
        app_services::wireCardLanes();
        folder = *CardLanes::_dir(true);
    }
    void TearDown() override
    {
        CardLanes::fetch = {};
        CardLanes::resetForTest();
        qunsetenv("TANDREL_DATA");
        test::DataServiceTest::TearDown();
    }
    // The kind becomes part of the file name: "delta" ends up in pokemon.delta.tmp. The default of
    // 0 bytes skips the length check.
    std::optional<QString> download(const QString &path, qint64 bytes = 0, const QString &kind = u"bundle"_s)
    {
        return test::run(CardLanes::_download(folder, u"pokemon"_s, kind, path, bytes));
    }
    // The message of the NotTaken the download raised, or empty.
    static QCoro::Task<QString> notTakenTask(QString into, QString path, qint64 bytes)
    {
        // Only NotTaken is turned into text; another exception passes through and fails the test.
        // The parameters are taken by value because a coroutine's reference parameters may dangle
        // once it is suspended.
        try {
            co_await CardLanes::_download(into, u"pokemon"_s, u"bundle"_s, path, bytes);
        } catch (const CardLanes::NotTaken &e) {
            co_return e.message();
        }
        // Empty means that nothing was thrown, which also covers a download that failed and was
        // only logged.
        co_return QString();
    }
    QString notTaken(const QString &path, qint64 bytes, const QString &into)
    {
        return test::run(notTakenTask(into, path, bytes));
    }
    size_t requestCount() { return service->requests().value_or(Json::array()).size(); }

    test::TempDir data;
    QString folder;
};

TEST_F(CardLanesDownload, RefusesPathsOutsideTheCardFilesWithoutAsking)
{
    // Each path breaks one rule. "a/..b" has no parent step but still contains two dots, the
    // leading slash misses the start anchor, and the trailing newline is caught because \z, unlike
    // $, does not match before a final newline.
    for (const QString &path :
        {u"data/cards/../secrets"_s, u"data/cards/a/..b"_s, u"other/pokemon.gz"_s, u"/data/cards/x"_s,
            u"data/cards/x?v=1"_s, u"data/cards/a b"_s, u"data/cards/x\n"_s, u"https://elsewhere/data/cards/x"_s}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(download(path));
        EXPECT_TRUE(logged(u"card lanes: pokemon bundle: refused the path "_s + path)) << qPrintable(lines.join(u'\n'));
    }
    // The refusal comes before the transfer is started, so the service saw nothing.
    EXPECT_EQ(requestCount(), 0u);
}

TEST_F(CardLanesDownload, FetchesThePathIntoTheLaneFileAndIngestsIt)
{
    const qint64 size = test::cardLaneBundle(kPokemon, 20000).size();
    const std::optional<QString> file = download(kBundle, size);
    ASSERT_TRUE(file) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(*file, folder + u"/pokemon.bundle.tmp"_s);
    EXPECT_EQ(test::readAll(*file), test::cardLaneBundle(kPokemon, 20000));
    const std::optional<Json> requests = service->requests();
    ASSERT_TRUE(requests && requests->size() == 1u);
    EXPECT_EQ((*requests)[0]["path"], "/" + kBundle.toStdString());
    EXPECT_EQ((*requests)[0]["query"], "");

    const QString lane = folder + u"/pokemon"_s;
    // The ingest and the delta are called directly here, with the versions a sync would pass:
    // bundle 5 first, then 5 to 6 on top of it.
    const Json in = test::run(card_lanes::_ingestOff(*file, lane, u"pokemon"_s, 5));
    ASSERT_EQ(in["ok"], true) << in.dump();
    EXPECT_EQ(in["keys"], 200);
    const std::optional<QString> delta = download(kDelta, 0, u"delta"_s);
    ASSERT_TRUE(delta);
    EXPECT_EQ(*delta, folder + u"/pokemon.delta.tmp"_s);
    const Json applied = test::run(card_lanes::_deltaOff(*delta, lane, u"pokemon"_s, 5, 6));
    ASSERT_EQ(applied["ok"], true) << applied.dump();
    EXPECT_EQ(applied["keys"], 21);

    // The reader's shard of a card holds its record as the delta left it.
    EXPECT_TRUE(test::run(CardLanes::load()) == std::nullopt);
    // The steps above wrote the lane folder without a sync, so load() has to run before the state
    // is asked for.
    const std::optional<CardLaneState> state = CardLanes::local(u"pokemon"_s);
    ASSERT_TRUE(state);
    // In order: lane, 8 shards, built from bundle 5, now at version 6, data of day 20001.
    EXPECT_EQ(*state, (CardLaneState {u"pokemon"_s, 8, 5, 6, 20001}));
    const QString key = test::cardLaneKey(kPokemon, 10);
    // The shard is worked out from the key and the lane's shard count, so the 8 must match the
    // state's.
    const CardFileRef shard = test::run(CardLanes::readShard(*state, card_files::cardFileShard(u"pokemon"_s, 8, key)));
    ASSERT_TRUE(shard);
    const Json *record = shard->find(key);
    ASSERT_TRUE(record);
    const Json &h = (*record)["h"];
    ASSERT_GE(h.size(), 2u);
    EXPECT_EQ(h[h.size() - 2], 20001);
    EXPECT_EQ(h[h.size() - 1], 100 + 10 + 6);
    // Card 1 is gone after the delta. Its shard must still load, otherwise a missing file would
    // pass for a removed record.
    const QString gone = test::cardLaneKey(kPokemon, 1);
    const CardFileRef other = test::run(CardLanes::readShard(*state, card_files::cardFileShard(u"pokemon"_s, 8, gone)));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->find(gone));
}

TEST_F(CardLanesDownload, JudgesWhatArrived)
{
    const qint64 gzSize = test::cardLaneBundle(kPokemon, 20000).size();
    const qint64 plainSize = test::cardLaneBundle(kPokemon, 20000, false).size();
    // A gzip file of another length than the index names is deleted and not taken.
    EXPECT_EQ(notTaken(kBundle, gzSize + 1, folder), u"%1 bytes, the index names %2"_s.arg(gzSize).arg(gzSize + 1));
    // The rejected file must not stay behind under the name the next download uses.
    EXPECT_FALSE(QFileInfo::exists(folder + u"/pokemon.bundle.tmp"_s));
    // A plain one is taken whatever its length.
    EXPECT_EQ(download(kPlain, plainSize + 7), folder + u"/pokemon.bundle.tmp"_s);
    // A download this computer cannot write.
    EXPECT_TRUE(notTaken(kBundle, 0, folder + u"/gone"_s).startsWith(u"this computer could not write it: "_s));
    // A failure of the service is only logged.
    EXPECT_FALSE(download(u"data/cards/pokemon/none.gz"_s));
    EXPECT_TRUE(logged(u"card lanes: pokemon bundle download failed: HTTP 404"_s)) << qPrintable(lines.join(u'\n'));
}

// An install told to the lanes syncs its lane from the service: a bundle that fails to download is
// tried again at the next sync, and the lane then walks both deltas to the index's version.
TEST_F(CardLanesDownload, AnInstallSyncsItsLaneAndAFailedBundleIsTriedAgain)
{
    qint64 t = 1760000000;
    CardFiles::resetForTest();
    // The clock reads the local t by reference, so it has to be cleared before this test returns.
    CardFiles::now = [&t] { return t; };
    CheckLedger::resetForTest();
    // The fault is used up by one request: the first bundle download gets 503, the second gets the
    // file.
    ASSERT_TRUE(service->setFaults(
        Json::parse(u"[{\"path\": \"/%1\", \"status\": 503, \"times\": 1}]"_s.arg(kBundle).toStdString())));
    // The hook gives nothing to wait on. A sync of no lanes queues behind the one it started, so
    // once this settles the install's sync is over.
    const auto barrier
        = [] { test::run([](Completion<Done> c) -> QCoro::Task<void> { co_await c.settled(); }(CardLanes::sync({}))); };
    ASSERT_TRUE(pack_install_flow::cardLanesInstalled) << "the lanes are told of installs";
    pack_install_flow::cardLanesInstalled(u"pokemon"_s);
    barrier();
    EXPECT_TRUE(logged(u"card lanes: pokemon bundle download failed: HTTP 503"_s)) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(CheckLedger::troubleFor(u"cardfiles"_s, u"pokemon"_s), CheckTrouble::unfinished);
    // A failed transfer leaves no refusal note, so the bundle may be asked for again on the same
    // day.
    EXPECT_FALSE(CardLanes::_noteOf(CardLanes::_readNotes(folder), u"pokemon"_s, u"refused"_s));

    // Just over an hour, so the reader no longer uses the index it holds and fetches a fresh one.
    t += 3601;
    pack_install_flow::cardLanesInstalled(u"pokemon"_s);
    barrier();
    const std::optional<CardLaneState> state = CardLanes::local(u"pokemon"_s);
    ASSERT_TRUE(state) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(*state, (CardLaneState {u"pokemon"_s, 8, 5, 7, 20002}));
    EXPECT_FALSE(CheckLedger::troubleFor(u"cardfiles"_s, u"pokemon"_s));
    // The 503 and the successful retry make two.
    EXPECT_EQ(service->count(u"/"_s + kBundle), 2);
    EXPECT_EQ(service->count(u"/"_s + kDelta7), 1);
    EXPECT_TRUE(QFileInfo::exists(folder + u"/checks_cardfiles.txt"_s));
    // The fixture's own clean-up covers neither CardFiles nor the install hook, so both are reset
    // here.
    CardFiles::resetForTest();
    CardFiles::now = {};
    pack_install_flow::cardLanesInstalled = {};
}

}  // namespace
}  // namespace tandrel
