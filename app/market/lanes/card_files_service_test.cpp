#include "app/market/lanes/card_files.h"

#include "tests/support/data_service_fixture.h"
#include "tests/support/test_support.h"
#include "tools/dataservice/card_lane_gen.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

const QString kMagicKey = u"0000579f-7b35-4ed3-b44c-db2a538066fe:normal"_s;
const test::CardLaneGen kMagic {.lane = u"mtg"_s, .shards = 64, .cards = 300};
// One file of a few hundred records: larger than what is decoded on the UI thread.
const test::CardLaneGen kLorcana {.lane = u"lorcana"_s, .shards = 1, .cards = 400};

// --- the reader against the stand-in data service ---

class CardFilesService : public test::DataServiceTest {
protected:
    static void SetUpTestSuite()
    {
        serveFolder([](const test::TempDir &dir) {
            ASSERT_TRUE(test::writeCardLanes(dir.path(), {kMagic, kLorcana}, 1760000000));
            // The card the tests ask for, in its own file.
            const Json file = {{"r", {{kMagicKey.toStdString(), {{"pc", {"1", 100, 2, {500}}}}}}}};
            test::writeAll(dir.file(u"data/cards/mtg/64-44.json"_s), QByteArray::fromStdString(file.dump()));
        });
    }
    void SetUp() override
    {
        test::DataServiceTest::SetUp();
        CardFiles::resetForTest();
        // The lambda holds `this`, and CardFiles::now outlives the fixture, so TearDown has to
        // clear it. Reading t at call time lets a test move the clock midway.
        CardFiles::now = [this] { return t; };
    }
    void TearDown() override
    {
        CardFiles::resetForTest();
        CardFiles::now = {};
        test::DataServiceTest::TearDown();
    }
    // Asks, as a screen does on every revision, until the file is at hand or its read ended without it.
    CardFileRef ask(const QString &lane = u"mtg"_s, const QString &key = kMagicKey)
    {
        CardFiles &files = CardFiles::instance();
        CardFileRef file;
        // EXPECT, since an ASSERT macro cannot stand in a function that returns a value. On a
        // timeout the caller gets an empty ref.
        EXPECT_TRUE(test::waitUntil([&] {
            // records() has to come first: it is the call that starts a read, so pending() then
            // speaks of the read just begun.
            file = files.records(lane, key);
            // Asking for an index as well keeps the loop from ending between the index fetch and
            // the card file's own. A test that refuses the index therefore cannot use ask().
            return file || (files.index() && !files.pending(lane, key));
        }));
        return file;
    }

    qint64 t = 1760000000;
};

TEST_F(CardFilesService, FetchesTheCardsFile)
{
    const CardFileRef file = ask();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->find(kMagicKey));
    const std::optional<Json> requests = service->requests();
    ASSERT_TRUE(requests);
    ASSERT_EQ(requests->size(), 2u);
    EXPECT_EQ((*requests)[0]["path"], "/data/cards/index.json");
    // The index's query is the hour of the clock, 1760000000 / 3600 = 488888, so its address
    // changes once an hour. The card file below carries its lane's version, 9, instead.
    EXPECT_EQ((*requests)[0]["query"], "v=" + std::to_string(t / 3600));
    EXPECT_EQ((*requests)[1]["path"], "/data/cards/mtg/64-44.json");
    EXPECT_EQ((*requests)[1]["query"], "v=9");
    for (const Json &r : *requests) {
        EXPECT_EQ(QString::fromStdString(r["headers"]["user-agent"].get<std::string>()), service_settings::userAgent());
    }
    EXPECT_TRUE(lines.filter(u"card files: "_s).isEmpty()) << qPrintable(lines.join(u'\n'));
}

TEST_F(CardFilesService, WithoutContentLengthAndOverAWorker)
{
    // The generated files are larger than what is decoded on the UI thread.
    ASSERT_TRUE(
        service->setFaults(Json::parse(R"([{"path": "/data/cards/", "prefix": true, "no_content_length": true}])")));
    const QString key = test::cardLaneKey(kLorcana, 7);
    const CardFileRef file = ask(u"lorcana"_s, key);
    ASSERT_TRUE(file);
    // The lane has a single shard, so its 400 cards share one file.
    EXPECT_EQ(file->size(), 400);
    const Json *record = file->find(key);
    ASSERT_TRUE(record);
    EXPECT_TRUE((*record)["h"].is_array());
}

TEST_F(CardFilesService, FailuresAreNoneAndWait)
{
    ASSERT_TRUE(
        service->setFaults(Json::parse(R"([{"path": "/data/cards/mtg/64-44.json", "status": 503, "body": "busy"}])")));
    EXPECT_FALSE(ask());
    EXPECT_TRUE(lines.filter(u"card files: "_s).isEmpty()) << "a status is no error line";
    // 60 s after the failure the reader still holds back and the count stays 1. The next 60 s make
    // 120, and the file is requested again.
    t += 60;
    EXPECT_FALSE(ask());
    EXPECT_EQ(service->count(u"/data/cards/mtg/64-44.json"_s), 1);

    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/data/cards/mtg/64-44.json", "cut_body_at": 5}])")));
    t += 60;
    EXPECT_FALSE(ask());
    EXPECT_EQ(service->count(u"/data/cards/mtg/64-44.json"_s), 2);
    const QString prefix = u"card files: "_s + service->baseAddress() + u"/data/cards/mtg/64-44.json?v=9: "_s;
    EXPECT_EQ(lines.filter(prefix).size(), 1) << qPrintable(lines.join(u'\n'));
}

TEST_F(CardFilesService, CorruptBodyIsLoggedAndFetchedAgainLater)
{
    // With "times" 1 the fault is spent on the first answer, so the fetch 120 s later gets the
    // file from the folder.
    ASSERT_TRUE(service->setFaults(Json::parse(
        R"([{"path": "/data/cards/mtg/64-44.json", "status": 200, "body": "{\"r\": {\"x\": [1,", "times": 1}])")));
    EXPECT_FALSE(ask());
    const QStringList unreadable = lines.filter(u"card files: mtg/64-44 unreadable: "_s);
    ASSERT_EQ(unreadable.size(), 1) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(unreadable[0].startsWith(u"card files: mtg/64-44 unreadable: "_s));
    t += 120;
    EXPECT_TRUE(ask());
    EXPECT_EQ(service->count(u"/data/cards/mtg/64-44.json"_s), 2);
}

TEST_F(CardFilesService, BodiesAreDecodedByTheirCharset)
{
    // The first fault serves one answer and the second takes the next fetch of the same path, so
    // the retry meets a charset the reader knows.
    ASSERT_TRUE(service->setFaults(Json::parse(R"([
        {"path": "/data/cards/mtg/64-44.json", "status": 200, "times": 1, "content_type": "application/json; charset=x-klingon",
         "body": {"r": {}}},
        {"path": "/data/cards/mtg/64-44.json", "status": 200, "content_type": "application/json; charset=ISO-8859-1",
         "body": {"r": {"0000579f-7b35-4ed3-b44c-db2a538066fe:normal": {"c": [1]}}}}])")));
    EXPECT_FALSE(ask());
    EXPECT_TRUE(logged(
        u"card files: "_s + service->baseAddress() + u"/data/cards/mtg/64-44.json?v=9: unknown charset x-klingon"_s))
        << qPrintable(lines.join(u'\n'));
    t += 120;
    const CardFileRef file = ask();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->find(kMagicKey));
}

TEST_F(CardFilesService, UnreadableIndexIsLogged)
{
    ASSERT_TRUE(service->setFaults(
        Json::parse(R"([{"path": "/data/cards/index.json", "status": 200, "body": {"version": 1, "lanes": {}}}])")));
    CardFiles &files = CardFiles::instance();
    files.records(u"mtg"_s, kMagicKey);
    // Waits on pending() alone, because index() stays empty after a refusal.
    ASSERT_TRUE(test::waitUntil([&] { return !files.pending(u"mtg"_s, kMagicKey); }));
    EXPECT_FALSE(files.index());
    EXPECT_TRUE(logged(u"card files: index unreadable: it names no lane"_s)) << qPrintable(lines.join(u'\n'));
}

}  // namespace
}  // namespace tandrel
