/*
 * Runs the download, decode and commit steps against a local data service that can be told to
 * delay, stall, cut or refuse its answers. The suite serves one large object and one small array,
 * and each test downloads into its own temporary folder. Success is judged by the bytes on disk,
 * the progress values and the request the service saw. Failure is judged by the kind and message,
 * by the missing ".tmp" sibling and by an installed file that has not changed. The last test
 * chains the steps in the order a caller needs: download, decode, then commit.
 */
#include "app/packs/install/pack_download.h"

#include "app/diag/service_settings.h"
#include "tests/support/data_service_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using pack_download::FailureKind;

// A body large enough to arrive in several chunks.
QByteArray bigBody()
{
    QByteArray body = "{\"cards\":{";
    for (int i = 0; i < 20000; ++i) {
        // The comma goes before each entry except the first, and the keys run from K-0 to K-19999
        // without repeats, so the decoded "cards" object must have exactly 20000 members. The
        // output is the same on each call, which lets tests call this again to get the expected
        // bytes.
        body += (i ? "," : "") + QByteArray("\"K-") + QByteArray::number(i) + "\":[[\"\",\"Name\",\"Set\"]]";
    }
    return body + "}}";
}

// The served folder is set up once for the whole suite, while googletest builds a new fixture
// object per test, so the target folder and the network client start out new each time.
class PackDownloadTest : public test::DataServiceSuite {
protected:
    static void SetUpTestSuite()
    {
        serveFolder([](const test::TempDir &root) {
            QDir().mkpath(root.file(u"games"_s));
            test::writeAll(root.file(u"games/big.json"_s), bigBody());
            // Valid JSON but not an object: it downloads normally and is turned down only by the
            // decode step.
            test::writeAll(root.file(u"games/list.json"_s), "[1,2]");
        });
    }
    QString target() const { return dir.file(u"pack.json"_s); }

    test::TempDir dir;
    QNetworkAccessManager client;
};

TEST_F(PackDownloadTest, StreamsIntoTheTmpSiblingWithProgressAndUserAgent)
{
    QList<double> progress;
    const auto result = test::run(pack_download::downloadToTmp(
        &client, service->url(u"/games/big.json?v=3"_s), target(), [&](double p) { progress.append(p); }));
    ASSERT_TRUE(result) << qPrintable(result.failure->message);
    EXPECT_EQ(result.tmpPath, target() + u".tmp"_s);
    EXPECT_EQ(test::readAll(result.tmpPath), bigBody());
    // The download alone must not create the target; that is left to the commit.
    EXPECT_FALSE(QFile::exists(target()));
    ASSERT_FALSE(progress.isEmpty());
    // With a declared length, the last chunk brings the received count up to the total, and the
    // quotient is exactly 1.
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    for (qsizetype i = 1; i < progress.size(); ++i) {
        EXPECT_GE(progress[i], progress[i - 1]);
    }
    const auto requests = service->requests();
    // Exactly one request, so the header checked next belongs to this download and nothing was
    // fetched twice.
    ASSERT_TRUE(requests && requests->size() == 1);
    EXPECT_EQ(QString::fromStdString((*requests)[0]["headers"]["user-agent"].get<std::string>()),
        service_settings::userAgent());
}

TEST_F(PackDownloadTest, WithoutContentLengthEveryChunkReportsMinusOne)
{
    service->setFaults(Json::parse(R"([{"path": "/games/big.json", "no_content_length": true}])"));
    QList<double> progress;
    const auto result = test::run(pack_download::downloadToTmp(
        &client, service->url(u"/games/big.json"_s), target(), [&](double p) { progress.append(p); }));
    ASSERT_TRUE(result) << qPrintable(result.failure->message);
    EXPECT_EQ(test::readAll(result.tmpPath), bigBody());
    ASSERT_FALSE(progress.isEmpty());
    // Checks each value, not just the last, because the sink decides between a share and -1 anew
    // for every chunk.
    for (double p : progress) {
        EXPECT_EQ(p, -1.0);
    }
}

// Every failure leaves no ".tmp" behind and the installed file as it was.
TEST_F(PackDownloadTest, FailuresLeaveNoTmpAndKeepTheInstalledFile)
{
    // Each row sets the service's faults, the path to fetch and the expected kind and start of the
    // message. Only a prefix is compared, so text after it may vary. The two timeout rows shorten
    // one limit to 400 ms, which keeps the test quick and stays well under the 3000 ms delay of
    // the slow-headers row.
    struct Case {
        const char *name;
        const char *faults;
        const char *path;
        FailureKind kind;
        QString message;  // prefix
        pack_download::Limits limits = {};  // short only where the limit itself is under test
    } cases[] = {
        {"404", "[]", "/games/missing.json", FailureKind::http, u"HTTP 404"_s},
        {"503", R"([{"path": "/games/big.json", "status": 503, "body": "busy"}])", "/games/big.json", FailureKind::http,
            u"HTTP 503"_s},
        {"slow headers", R"([{"path": "/games/big.json", "delay_ms": 3000}])", "/games/big.json", FailureKind::timeout,
            u"no response from 127.0.0.1 after 0.4s"_s, {.headers = 400ms}},
        {"stall", R"([{"path": "/games/big.json", "stall_ms": -1}])", "/games/big.json", FailureKind::timeout,
            u"stalled — no bytes from 127.0.0.1 for 0.4s"_s, {.stall = 400ms}},
        {"cut body", R"([{"path": "/games/big.json", "cut_body_at": 5000}])", "/games/big.json", FailureKind::network,
            u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each row because the rows share one folder; each must start with a
        // file already installed.
        ASSERT_TRUE(test::writeAll(target(), "old pack"));
        ASSERT_TRUE(service->setFaults(Json::parse(c.faults)));
        bool tmpSeenOnProgress = false;
        const auto result = test::run(pack_download::downloadToTmp(
            &client, service->url(QString::fromLatin1(c.path)), target(), [&](double) { tmpSeenOnProgress = true; },
            c.limits));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.failure->kind, c.kind) << qPrintable(result.failure->message);
        EXPECT_TRUE(result.failure->message.startsWith(c.message)) << qPrintable(result.failure->message);
        if (c.kind == FailureKind::http) {
            EXPECT_EQ(result.failure->url, service->url(QString::fromLatin1(c.path)));
            // The 503 row sends a body, so this also shows that the body of a refused status never
            // reaches the sink.
            EXPECT_FALSE(tmpSeenOnProgress);
        }
        EXPECT_FALSE(QFile::exists(target() + u".tmp"_s));
        EXPECT_EQ(test::readAll(target()), "old pack");
    }
}

TEST_F(PackDownloadTest, DecodeRefusesWhatIsNotAnObjectAndCommitReplacesTheTarget)
{
    auto list = test::run(pack_download::downloadToTmp(&client, service->url(u"/games/list.json"_s), target()));
    ASSERT_TRUE(list);
    // The download of the array succeeded because downloadToTmp does not look at the content. The
    // refusal has to come from here, and it takes the file with it.
    const auto bad = test::run(pack_download::decodeTmpJson(list.tmpPath));
    EXPECT_FALSE(bad.value);
    ASSERT_TRUE(bad.failure);
    EXPECT_FALSE(QFile::exists(list.tmpPath));

    ASSERT_TRUE(test::writeAll(target(), "old pack"));
    auto big = test::run(pack_download::downloadToTmp(&client, service->url(u"/games/big.json"_s), target()));
    ASSERT_TRUE(big);
    const auto good = test::run(pack_download::decodeTmpJson(big.tmpPath));
    ASSERT_TRUE(good.value);
    EXPECT_EQ((*good.value)["cards"].size(), 20000u);
    // Decoding reads only the sibling, so the old pack must still be in place until the commit.
    EXPECT_EQ(test::readAll(target()), "old pack");
    // The result is an optional failure, so false means the commit worked, the reverse of
    // TmpResult, where true means success.
    EXPECT_FALSE(pack_download::commitPackTmp(big.tmpPath, target()));
    EXPECT_EQ(test::readAll(target()), bigBody());
    EXPECT_FALSE(QFile::exists(big.tmpPath));
    EXPECT_TRUE(pack_download::commitPackTmp(big.tmpPath, target()));  // nothing left to commit
}

}  // namespace
}  // namespace tandrel
