/*
 * Drives MagicPack against a local data service and checks what each call leaves in its fields, on
 * disk, in the log and in the service's request list. The suite writes the packs once into a
 * temporary folder that the service serves; before each test the manifest is written anew and the
 * service's address goes into the environment. Tests that need no download write the pack file by
 * hand or call the path, head and in-use rules directly. MagicPack is one shared instance, so
 * tests depend on starting from a reset state, with revision at 0.
 */
#include "app/packs/magic/magic_pack.h"

#include "app/packs/magic/magic_pack_fixture_test.h"
#include "tools/cardgen/magic_pack_gen.h"
#include "tools/dataservice/dataservice_client.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::Json;

// Both installs are started before either is awaited, so the second call comes while the first is
// still under way. The callbacks keep the raw list pointers, so both lists must outlive the task.
QCoro::Task<std::pair<bool, bool>> installTwice(QList<double> *first, QList<double> *second)
{
    MagicPack &pack = MagicPack::instance();
    auto a = pack.install(std::nullopt, [first](double p) { first->append(p); });
    // This entry names a file the suite never writes and another version, so using it would show
    // up as a request for other.json.
    auto b = pack.install(
        Json::parse(R"({"path":"magic/other.json","version":9})"), [second](double p) { second->append(p); });
    const bool ra = co_await a;
    const bool rb = co_await b;
    co_return std::make_pair(ra, rb);
}

class MagicPackTest : public test::MagicPackFixture {
protected:
    // The packs are shared by the whole suite, so a test may change the manifest in this folder
    // but must leave the pack files alone.
    static void SetUpTestSuite()
    {
        root = new test::TempDir;
        QDir().mkpath(root->file(u"magic"_s));
        cardgen::MagicPackSpec spec;
        // The row count is left at its default here; the install test below expects 100000 cards
        // from it.
        spec.version = 7;
        cardgen::writeMagicPack(root->file(u"magic/mtg_index_v7.json"_s), spec, {}, nullptr);
        // One row short of the smallest count these tests see installed. The same spec is reused,
        // so the count goes back to 100000 before the game changes, and the pokemon pack is then
        // wrong in its game alone.
        spec.rows = 99999;
        cardgen::writeMagicPack(root->file(u"magic/short.json"_s), spec, {}, nullptr);
        spec.rows = 100000;
        spec.game = u"pokemon"_s;
        cardgen::writeMagicPack(root->file(u"magic/pokemon.json"_s), spec, {}, nullptr);
        // Valid JSON, but an array at the top, so it passes the parser and has to be refused for
        // its shape.
        test::writeAll(root->file(u"magic/list.json"_s), "[1,2,3]");
        writeManifest(R"({"path":"magic/mtg_index_v7.json","version":7})");
        service = new test::DataService({.root = root->path()});
    }
    static void TearDownTestSuite()
    {
        // The service goes first because it serves files out of the folder that root owns.
        delete service;
        delete root;
    }
    // The entry is pasted in as raw JSON text, not quoted: "null" gives
    // {"games":{},"mtg_index":null}.
    static void writeManifest(const char *entry)
    {
        test::writeAll(
            root->file(u"manifest.json"_s), QByteArray(R"({"games":{},"mtg_index":)") + entry + QByteArray("}"));
    }
    void SetUp() override
    {
        test::MagicPackFixture::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // service that is down.
        ASSERT_TRUE(service->isRunning()) << qPrintable(service->error());
        service->reset();
        // Written again for each test, because ManifestTroubleFailsOrFindsNothing leaves a
        // manifest behind that does not parse.
        writeManifest(R"({"path":"magic/mtg_index_v7.json","version":7})");
        qputenv("TANDREL_DATA_SERVICE", service->baseAddress().toUtf8());
        // The reload has to follow the change of the variable, here and in TearDown, or the
        // settings would keep the former address.
        service_settings::reloadForTest();
    }
    void TearDown() override
    {
        qunsetenv("TANDREL_DATA_SERVICE");
        service_settings::reloadForTest();
        test::MagicPackFixture::TearDown();
    }
    // Without an entry the install fetches the manifest to find one; with an entry it goes
    // straight to that entry and asks for no manifest.
    static bool install(std::optional<Json> entry = std::nullopt)
    {
        return test::run(MagicPack::instance().install(std::move(entry)));
    }

    static inline test::TempDir *root = nullptr;
    static inline test::DataService *service = nullptr;
};

TEST_F(MagicPackTest, InstallsFromTheManifestAndKeepsTheAnswer)
{
    MagicPack &pack = MagicPack::instance();
    QList<double> progress;
    ASSERT_TRUE(test::run(pack.install(std::nullopt, [&](double p) { progress.append(p); }))) << qPrintable(logText());
    EXPECT_EQ(pack.lastOutcome, MagicPackOutcome::installed);
    EXPECT_EQ(pack.packVersion, 7);
    EXPECT_TRUE(pack.onDisk);
    EXPECT_EQ(pack.revision.value(), 1);
    // The progress value exists during a download and is empty again afterwards, which is not the
    // same as standing at 1.0.
    EXPECT_FALSE(pack.downloadProgress.value());
    EXPECT_TRUE(logged(u"magic pack installed: 100000 cards (v7)"_s)) << qPrintable(logText());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_FALSE(QFile::exists(packFile() + u".tmp"_s));
    EXPECT_EQ(test::run(pack.footprint()), QFileInfo(root->file(u"magic/mtg_index_v7.json"_s)).size());

    const auto requests = service->requests();
    // The count is asserted fatally because the checks below index both requests.
    ASSERT_TRUE(requests && requests->size() == 2);
    EXPECT_EQ((*requests)[0]["path"], "/manifest.json");
    EXPECT_TRUE((*requests)[0]["query"].get<std::string>().starts_with("v="));
    EXPECT_EQ((*requests)[0]["headers"]["user-agent"].get<std::string>(), service_settings::userAgent().toStdString());
    EXPECT_EQ((*requests)[1]["path"], "/magic/mtg_index_v7.json");
    // The version from the manifest entry becomes the query of the pack's address, so version 7
    // asks for "v=7".
    EXPECT_EQ((*requests)[1]["query"], "v=7");

    const auto rows = test::run(pack.readRows());
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->length(), 100000);
    // After the install the check answers from memory, even with the file gone.
    QFile::remove(packFile());
    EXPECT_TRUE(test::run(pack.check()));
}

// The second caller joins the running install: its own entry is ignored, and one manifest request,
// one pack request and one step of revision serve both callers.
TEST_F(MagicPackTest, TwoInstallsAtOnceMakeOneDownload)
{
    QList<double> first;
    QList<double> second;
    const auto [a, b] = test::run(installTwice(&first, &second));
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
    EXPECT_EQ(service->count(u"/magic/mtg_index_v7.json"_s), 1);
    EXPECT_EQ(service->count(u"/magic/other.json"_s), 0);
    EXPECT_EQ(service->count(u"/manifest.json"_s), 1);
    EXPECT_EQ(MagicPack::instance().revision.value(), 1);
    EXPECT_FALSE(first.isEmpty());
    // Equal lists mean that the joining caller missed none of the progress values the first one
    // got.
    EXPECT_EQ(first, second);
}

TEST_F(MagicPackTest, RefusedDownloadsLeaveTheOldFileAndNoTmp)
{
    struct Case {
        const char *entry;
        const char *line;
    };
    // The row count in the message is the one found in the file. The pokemon pack has the full
    // 100000 rows and still gets the same message, so there the game is what refuses it.
    const Case cases[] = {
        {R"({"path":"magic/short.json","version":8})", "magic pack install error: not a Magic pack (99999 rows)"},
        {R"({"path":"magic/pokemon.json","version":8})", "magic pack install error: not a Magic pack (100000 rows)"},
        {R"({"path":"magic/list.json","version":8})", "magic pack install error: not a JSON object"},
        {R"({"path":"magic/missing.json","version":8})", "magic pack install error: HTTP 404"},
    };
    // One row is far too few for an install, but this file is placed by hand and afterwards
    // compared byte for byte.
    const QByteArray old = R"({"version":5,"game":"mtg","rows":{"lea/1":["a","A","Alpha","",""]}})";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        writePack(old);
        // Cleared in each round, so that a line logged for an earlier case cannot satisfy this
        // one.
        lines.clear();
        EXPECT_FALSE(install(Json::parse(c.entry)));
        EXPECT_EQ(MagicPack::instance().lastOutcome, MagicPackOutcome::failed);
        EXPECT_TRUE(logged(QString::fromUtf8(c.line))) << qPrintable(logText());
        EXPECT_EQ(test::readAll(packFile()), old);
        EXPECT_FALSE(QFile::exists(packFile() + u".tmp"_s));
        EXPECT_EQ(MagicPack::instance().revision.value(), 0);
        EXPECT_FALSE(MagicPack::instance().downloadProgress.value());
    }
}

// An entry that cannot be used counts as "no pack offered", so the outcome is unavailable and not
// failed. The cases cover bad paths, a version given as a string, a path that is a number or
// absent, and an entry that is no object.
TEST_F(MagicPackTest, UnusableEntriesAreUnavailableAndFetchNothing)
{
    const char *entries[] = {
        R"({"path":"magic/../x.json","version":1})",
        R"({"path":"MTG/index.json","version":1})",
        R"({"path":"mtg_index.json","version":1})",
        R"({"path":"magic/x.json","version":"1"})",
        R"({"path":7,"version":1})",
        R"({"version":1})",
        R"("just text")",
    };
    for (const char *entry : entries) {
        SCOPED_TRACE(entry);
        lines.clear();
        EXPECT_FALSE(install(Json::parse(entry)));
        EXPECT_EQ(MagicPack::instance().lastOutcome, MagicPackOutcome::unavailable);
        EXPECT_TRUE(logged(u"magic pack: the manifest offers none yet"_s)) << qPrintable(logText());
    }
    // Checked once after the loop: the request list is not reset between rounds, so a single fetch
    // by any entry would show here.
    EXPECT_EQ(service->requests()->size(), 0u);

    // A usable path has a folder before its file name, does not start with a slash and holds no
    // "..", upper case or space. A hyphen passes after the first slash, as in "a_1/b-2/c.d", but
    // not in the first folder, as in "ma-gic/x.json".
    const std::pair<const char *, bool> paths[] = {
        {"magic/mtg_index.json", true},
        {"a_1/b-2/c.d", true},
        {"magic/../x.json", false},
        {"magic/..x", false},
        {"MTG/index.json", false},
        {"mtg_index.json", false},
        {"magic/", false},
        {"/magic/x.json", false},
        {"ma-gic/x.json", false},
        {"magic/x y.json", false},
    };
    for (const auto &[path, usable] : paths) {
        EXPECT_EQ(MagicPack::usablePath(QString::fromUtf8(path)), usable) << path;
    }
}

TEST_F(MagicPackTest, ManifestTroubleFailsOrFindsNothing)
{
    // The fault is spent after one request, so the installs below get the manifest as it stands on
    // disk.
    service->setFaults(Json::parse(R"([{"path": "/manifest.json", "status": 503, "times": 1}])"));
    EXPECT_FALSE(install());
    EXPECT_EQ(MagicPack::instance().lastOutcome, MagicPackOutcome::failed);
    EXPECT_TRUE(logged(u"magic pack: no manifest -- offline or the host is down"_s)) << qPrintable(logText());

    // A manifest that reads well but offers null is not an error: the outcome changes from failed
    // to unavailable.
    writeManifest("null");
    lines.clear();
    EXPECT_FALSE(install());
    EXPECT_EQ(MagicPack::instance().lastOutcome, MagicPackOutcome::unavailable);
    EXPECT_TRUE(logged(u"magic pack: the manifest offers none yet"_s)) << qPrintable(logText());

    // Broken JSON logs the read error and then the same closing line as an unreachable host.
    test::writeAll(root->file(u"manifest.json"_s), "{not json");
    lines.clear();
    EXPECT_FALSE(install());
    EXPECT_TRUE(logged(u"magic pack: manifest read failed: "_s)) << qPrintable(logText());
    EXPECT_TRUE(logged(u"magic pack: no manifest -- offline or the host is down"_s));
}

TEST_F(MagicPackTest, WithoutADataFolderNothingIsFetched)
{
    // A plain file stands where a parent folder would be needed, so the data folder "plain/below"
    // cannot be created.
    test::writeAll(data.file(u"plain"_s), "x");
    qputenv("TANDREL_DATA", data.file(u"plain/below"_s).toUtf8());
    EXPECT_FALSE(install());
    EXPECT_EQ(MagicPack::instance().lastOutcome, MagicPackOutcome::failed);
    EXPECT_TRUE(logged(u"magic pack: no data folder ("_s)) << qPrintable(logText());
    EXPECT_TRUE(logged(u") -- nothing fetched"_s));
    // The folder is checked before the network, so not even the manifest is asked for.
    EXPECT_EQ(service->requests()->size(), 0u);
    EXPECT_FALSE(test::run(MagicPack::instance().check()));
    EXPECT_FALSE(test::run(MagicPack::instance().readRows()));
    EXPECT_EQ(test::run(MagicPack::instance().footprint()), 0);
}

TEST_F(MagicPackTest, TheHeadVersionNeedsTheExactHead)
{
    // The head is matched byte for byte. A space after the colon, a byte order mark, another key
    // order or a missing game each give 0, which stands for "no version found", although the JSON
    // itself may be valid.
    const std::pair<QByteArray, qint64> heads[] = {
        {R"({"version":7,"game":"mtg","rows":{}})", 7},
        {R"({"version": 7,"game":"mtg","rows":{}})", 0},
        {"\xEF\xBB\xBF{\"version\":7,\"rows\":{}}", 0},
        {R"({"game":"mtg","version":7})", 0},
        {R"({"version":7})", 0},
    };
    for (const auto &[text, version] : heads) {
        writePack(text);
        EXPECT_EQ(MagicPack::headVersion(packFile()), version) << text.toStdString();
    }
    EXPECT_EQ(MagicPack::headVersion(data.file(u"missing.json"_s)), 0);
}

TEST_F(MagicPackTest, CheckAndReadTakeTheVersion)
{
    MagicPack &pack = MagicPack::instance();
    // No file exists yet, and this negative answer is the one that is kept below.
    EXPECT_FALSE(test::run(pack.check()));
    EXPECT_FALSE(pack.onDisk);
    writePack(R"({"version": 7,"game":"mtg","rows":{"lea/1":["a","A","Alpha","",""]}})");
    EXPECT_FALSE(test::run(pack.check()));  // the kept answer stands until a read or install
    const auto rows = test::run(pack.readRows());
    ASSERT_TRUE(rows);
    EXPECT_EQ(pack.packVersion, 7);  // from the parsed file: the head has a space
    EXPECT_TRUE(pack.onDisk);
    // An unchanged file answers the same rows without reading again.
    const auto again = test::run(pack.readRows());
    ASSERT_TRUE(again);
    // Equal addresses show that both results share one buffer; equal content alone would also fit
    // a second read.
    EXPECT_EQ(again->cards().data().data(), rows->cards().data().data());

    // The reset drops the kept answer, so the next check looks at the new file and takes version 9
    // from its head without a read of the rows.
    pack.resetForTest();
    writePack(R"({"version":9,"game":"mtg","rows":{"lea/1":["a","A","Alpha","",""]}})");
    EXPECT_TRUE(test::run(pack.check()));
    EXPECT_EQ(pack.packVersion, 9);
    QFile::remove(packFile());
    pack.resetForTest();
    // The file is gone by now, so the flag alone makes the check succeed.
    pack.preinstalled = true;
    EXPECT_TRUE(test::run(pack.check()));
}

TEST_F(MagicPackTest, UnreadablePacksAreQuarantined)
{
    // In turn: a rows object with nothing in it, no rows at all, an array at the top, and text cut
    // off in the middle.
    const QByteArray cases[] = {R"({"version":1,"rows":{}})", R"({"version":1})", "[1]", "{\"rows\":{"};
    for (const QByteArray &text : cases) {
        SCOPED_TRACE(text.toStdString());
        // Removed first, so that the copy compared below must come from this round.
        QFile::remove(packFile() + u".corrupt"_s);
        writePack(text);
        lines.clear();
        EXPECT_FALSE(test::run(MagicPack::instance().readRows()));
        EXPECT_TRUE(logged(u"magic pack unreadable ("_s)) << qPrintable(logText());
        EXPECT_TRUE(logged(u") -- quarantined; it downloads again"_s));
        EXPECT_FALSE(QFile::exists(packFile()));
        EXPECT_EQ(test::readAll(packFile() + u".corrupt"_s), text);
        EXPECT_FALSE(MagicPack::instance().onDisk);
        EXPECT_FALSE(test::run(MagicPack::instance().check()));
    }
}

// The rule works on its arguments alone, so this needs neither the fixture nor the service.
TEST(MagicPackInUse, FromPicksAndTheActiveGame)
{
    struct Case {
        std::optional<QString> active;
        bool onboarded;
        QStringList picks;
        bool expected;
    };
    // An active " mtg " counts despite its spaces, and picks that hold mtg count even while
    // another game is active. A missing active game counts as Magic only once onboarded, whereas
    // the text "none" does not.
    const Case cases[] = {
        {u" mtg "_s, false, {}, true},
        {std::nullopt, true, {}, true},
        {std::nullopt, false, {}, false},
        {u"pokemon"_s, true, {u"pokemon"_s}, false},
        {u"none"_s, true, {}, false},
        {u"pokemon"_s, false, {u"mtg"_s}, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MagicPack::magicInUse(c.active, c.onboarded, c.picks), c.expected)
            << c.active.value_or(u"(null)"_s).toStdString() << " " << c.onboarded;
    }
}

TEST_F(MagicPackTest, InUseOnDiskReadsTheFirstRunFiles)
{
    MagicPack &pack = MagicPack::instance();
    // With no first-run files present the argument decides the answer.
    EXPECT_TRUE(test::run(pack.magicInUseOnDisk(true)));
    EXPECT_FALSE(test::run(pack.magicInUseOnDisk(false)));
    QDir().mkpath(data.file(u"carddata"_s));
    test::writeAll(data.file(u"carddata/onboarded.txt"_s), "pokemon");
    EXPECT_TRUE(test::run(pack.magicInUseOnDisk(false)));  // onboarded with no active game
    test::writeAll(data.file(u"carddata/active_game.txt"_s), "pokemon\n");
    EXPECT_FALSE(test::run(pack.magicInUseOnDisk(false)));
    // The picks are separated by commas, and the space before "mtg" does not hide it.
    test::writeAll(data.file(u"carddata/onboarded.txt"_s), "pokemon, mtg");
    EXPECT_TRUE(test::run(pack.magicInUseOnDisk(false)));
}

}  // namespace
}  // namespace tandrel
