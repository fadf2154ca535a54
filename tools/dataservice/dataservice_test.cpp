// The stand-in data service, driven the way network tests use it: through the harness and real HTTP clients.
#include "tests/support/test_support.h"
#include "tools/dataservice/dataservice_client.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;
using tandrel::test::DataService;

namespace {

const QString kFixtures = QString::fromUtf8(TANDREL_DATASERVICE_FIXTURES);

// The path must start with a slash, as it is appended directly to the folder name.
QByteArray fixture(const QString &path)
{
    return tandrel::test::readAll(kFixtures + path);
}

// Copies of everything the tests look at, so the reply can be deleted before fetch() returns.
struct Fetched {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Optional, to tell a missing header from an empty one.
    std::optional<QByteArray> contentLength;
    QByteArray contentType;
    QList<QNetworkReply::RawHeaderPair> headers;
    // Stays -1 if no head ever arrived, which fails the lower bound of 0 in the timing checks.
    qint64 headersMs = -1;  // when the response head had arrived
    qint64 doneMs = -1;
};

// One request with QNetworkAccessManager, as the application makes them. A guard aborts after 5 s so
// a server that never answers fails the test instead of hanging it.
Fetched fetch(const QUrl &url, const QByteArray &method = "GET", const QByteArray &body = {}, int transferTimeoutMs = 0,
    const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    if (transferTimeoutMs > 0) {
        request.setTransferTimeout(transferTimeoutMs);
    }
    if (!body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    }
    // Applied after the default Content-Type, so a caller's own value for it takes effect.
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = method == "HEAD" ? manager.head(request) : manager.sendCustomRequest(request, method, body);
    Fetched out;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        // The signal can fire more than once; the first time is the one that marks the head.
        if (out.headersMs < 0) {
            out.headersMs = clock.elapsed();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so returning from fetch() cancels the guard before it could
    // touch the deleted reply.
    QTimer::singleShot(5000, &loop, [reply] { reply->abort(); });
    // quit() does nothing before exec() has begun, so a reply that is already finished must not
    // enter the loop.
    if (!reply->isFinished()) {
        loop.exec();
    }
    out.doneMs = clock.elapsed();
    // Without a response head the attribute is invalid and the status reads as 0.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply may already be closed, and its body then counts as empty.
    out.body = reply->isOpen() ? reply->readAll() : QByteArray();
    out.error = reply->error();
    if (reply->hasRawHeader("Content-Length")) {
        out.contentLength = reply->rawHeader("Content-Length");
    }
    out.contentType = reply->rawHeader("Content-Type");
    out.headers = reply->rawHeaderPairs();
    delete reply;
    return out;
}

// The path goes out exactly as given, with no encoding or clean-up, which the traversal and
// malformed-request tests need.
QByteArray get(const QString &path)
{
    return "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// GoogleTest builds a new fixture object per test, so each one gets its own service process and no
// rule, count or recorded request leaks into the next.
class DataServiceTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can take a running
    // service for granted.
    void SetUp() override { ASSERT_TRUE(service.isRunning()) << qPrintable(service.error()); }

    // The outer braces initialise the member, the inner ones its Options.
    DataService service {{.root = kFixtures}};
};

TEST_F(DataServiceTest, ServesFixtureFiles)
{
    struct Case {
        const char *method;
        QString path;
        int status;
        QByteArray contentType;
    };
    // The rows include a query string, a "." segment, a folder and the bare root; the last two get
    // 404 because the service offers no listings.
    const Case cases[] = {
        {"GET", u"/hello.txt"_s, 200, "text/plain; charset=utf-8"},
        {"GET", u"/packs/alpha.json"_s, 200, "application/json"},
        {"GET", u"/packs/alpha.json.gz"_s, 200, "application/gzip"},
        {"GET", u"/sets.csv"_s, 200, "text/csv; charset=utf-8"},
        {"GET", u"/pixel.png"_s, 200, "image/png"},
        {"GET", u"/sub/nested.txt?version=3"_s, 200, "text/plain; charset=utf-8"},
        {"GET", u"/sub/./nested.txt"_s, 200, "text/plain; charset=utf-8"},
        {"HEAD", u"/packs/alpha.json"_s, 200, "application/json"},
        {"GET", u"/missing.json"_s, 404, "application/json"},
        {"GET", u"/sub"_s, 404, "application/json"},
        {"GET", u"/"_s, 404, "application/json"},
        {"HEAD", u"/missing.json"_s, 404, "application/json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method + (u" "_s + c.path).toStdString());
        const Fetched got = fetch(service.url(c.path), c.method);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.contentType, c.contentType);
        // Error answers have no fixture file to compare with, so only their status and type are
        // checked.
        if (c.status != 200) {
            continue;
        }
        EXPECT_EQ(got.error, QNetworkReply::NoError);
        // Drops the query: "/sub/nested.txt?version=3" is compared with the file /sub/nested.txt.
        const QByteArray file = fixture(c.path.section(u'?', 0, 0));
        // Without this, a missing fixture could match an empty answer and the comparisons would
        // prove nothing.
        ASSERT_FALSE(file.isEmpty());
        // Holds for HEAD as well, which has to announce the size of the body it leaves out.
        EXPECT_EQ(got.contentLength, QByteArray::number(file.size()));
        // The view compares characters; comparing the two const char pointers directly would
        // compare addresses.
        EXPECT_EQ(got.body, c.method == QByteArrayView("HEAD") ? QByteArray() : file);
    }
}

TEST_F(DataServiceTest, RefusesPathsLeavingTheRoot)
{
    // Sent as raw bytes: a URL class would resolve the dot segments before they reach the server.
    const char *targets[] = {
        "/../CMakeLists.txt",
        "/sub/../../CMakeLists.txt",
        "/%2e%2e/CMakeLists.txt",
        "/sub/%2E%2E/%2e%2e/CMakeLists.txt",
        "/..%2fCMakeLists.txt",
        "/sub/..%2f..%2fCMakeLists.txt",
        "//../CMakeLists.txt",
    };
    for (const char *target : targets) {
        SCOPED_TRACE(target);
        const auto answer = service.sendRaw(get(QString::fromLatin1(target)));
        ASSERT_TRUE(answer) << qPrintable(service.error());
        // Either refusal will do, as the spellings may fail at different steps; what counts is
        // that no file comes back.
        EXPECT_TRUE(answer->status == 403 || answer->status == 404) << answer->status;
        // add_executable is a CMake command, so finding it would show that a CMakeLists.txt had
        // been served.
        EXPECT_FALSE(answer->body.contains("add_executable"));
    }
}

TEST(DataServiceLinks, FollowsLinksOnlyInsideTheRoot)
{
    tandrel::test::TempDir dir;
    // Only root/ is served. secret.txt lies beside it, so any answer containing "outside" has left
    // the folder.
    ASSERT_TRUE(QDir().mkpath(dir.file(u"root/inner"_s)));
    ASSERT_TRUE(tandrel::test::writeAll(dir.file(u"secret.txt"_s), "outside"));
    ASSERT_TRUE(tandrel::test::writeAll(dir.file(u"root/inner/real.txt"_s), "inside"));
    ASSERT_TRUE(QFile::link(dir.file(u"secret.txt"_s), dir.file(u"root/leak.txt"_s)));
    // Links to a folder above the root, so /up/secret.txt gets out without a ".." segment and only
    // the canonical path check can stop it.
    ASSERT_TRUE(QFile::link(dir.path(), dir.file(u"root/up"_s)));
    ASSERT_TRUE(QFile::link(dir.file(u"root/inner/real.txt"_s), dir.file(u"root/alias.txt"_s)));
    // The target is never created. Such a link counts as not existing and gets 404 where the
    // outward links get 403.
    ASSERT_TRUE(QFile::link(dir.file(u"nowhere.txt"_s), dir.file(u"root/dangling.txt"_s)));

    // Declared after the directory and so destroyed before it: the service is gone by the time its
    // folder is removed.
    DataService service({.root = dir.file(u"root"_s)});
    ASSERT_TRUE(service.isRunning()) << qPrintable(service.error());
    struct Case {
        QString path;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {u"/alias.txt"_s, 200, "inside"},
        {u"/inner/real.txt"_s, 200, "inside"},
        {u"/leak.txt"_s, 403, {}},
        {u"/up/secret.txt"_s, 403, {}},
        {u"/dangling.txt"_s, 404, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Fetched got = fetch(service.url(c.path));
        EXPECT_EQ(got.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(got.body, c.body);
        } else {
            EXPECT_FALSE(got.body.contains("outside"));
        }
    }
}

TEST_F(DataServiceTest, InjectsFaults)
{
    // The defaults describe an untouched GET of a fixture file, so each row names only what its
    // rule changes. Designated initialisers must follow the order of the fields here.
    struct Case {
        const char *name;
        Json rule;
        QString path;
        const char *method = "GET";
        QByteArray requestBody = {};
        int transferTimeoutMs = 0;
        int status = 200;
        std::optional<QByteArray> body = std::nullopt;  // nullopt: the fixture file at `path`
        // For these rows the body only has to be shorter than the fixture, unless `body` says
        // exactly what should arrive.
        bool broken = false;  // the transfer itself must fail
        bool contentLength = true;
        // Lower bounds show that a wait took place; the upper bound on the head shows that it did
        // not happen too early in the exchange.
        qint64 minHeadersMs = 0;
        qint64 maxHeadersMs = 2000;
        qint64 minDoneMs = 0;
        QByteArray contentType = {};
        QPair<QByteArray, QByteArray> header = {};
    };
    // The timings tell delay from stall. With stall_ms 400 the head must arrive within 300 ms and
    // the end no sooner than 400. With delay_ms 300 the head itself must be late. The endless
    // stall ends through the client's own 300 ms timeout, with the head already in.
    const Case cases[] = {
        {.name = "any status with a body",
            .rule = {{"path", "/hello.txt"}, {"status", 500}, {"body", "boom"}},
            .path = u"/hello.txt"_s,
            .status = 500,
            .body = "boom",
            .contentType = "text/plain; charset=utf-8"},
        {.name = "prefix rule with a JSON body and an extra header",
            .rule = {{"path", "/packs/"}, {"prefix", true}, {"status", 429}, {"body", {{"error", "slow down"}}},
                {"headers", {{"Retry-After", "2"}}}},
            .path = u"/packs/alpha.json"_s,
            .status = 429,
            .body = R"({"error":"slow down"})",
            .contentType = "application/json",
            .header = {"Retry-After", "2"}},
        {.name = "no Content-Length: the body ends at the close",
            .rule = {{"path", "/packs/alpha.json"}, {"no_content_length", true}},
            .path = u"/packs/alpha.json"_s,
            .contentLength = false},
        {.name = "stall after the head until the client gives up",
            .rule = {{"path", "/hello.txt"}, {"stall_ms", -1}},
            .path = u"/hello.txt"_s,
            .transferTimeoutMs = 300,
            .body = "",
            .broken = true,
            .maxHeadersMs = 250,
            .minDoneMs = 250},  // the client's coarse timer may fire a little early
        {.name = "stall after the head, then the body",
            .rule = {{"path", "/hello.txt"}, {"stall_ms", 400}},
            .path = u"/hello.txt"_s,
            .maxHeadersMs = 300,
            .minDoneMs = 400},
        {.name = "slow before the head",
            .rule = {{"path", "/sets.csv"}, {"delay_ms", 300}},
            .path = u"/sets.csv"_s,
            .minHeadersMs = 300,
            .minDoneMs = 300},
        {.name = "body cut short of its declared length",
            .rule = {{"path", "/packs/alpha.json"}, {"cut_body_at", 5}},
            .path = u"/packs/alpha.json"_s,
            .body = std::nullopt,
            .broken = true},
        {.name = "rule for another method leaves GET alone",
            .rule = {{"path", "/hello.txt"}, {"method", "POST"}, {"status", 500}},
            .path = u"/hello.txt"_s},
        {.name = "configured answer to a POST",
            .rule = {{"path", "/upload"}, {"method", "POST"}, {"status", 201}, {"body", {{"id", 7}}}},
            .path = u"/upload"_s,
            .method = "POST",
            .requestBody = R"({"a":1})",
            .status = 201,
            .body = R"({"id":7})",
            .contentType = "application/json"},
        {.name = "rule without a status breaks the 404 too",
            .rule = {{"path", "/missing.txt"}, {"delay_ms", 150}},
            .path = u"/missing.txt"_s,
            .status = 404,
            .body = R"({"error":"not found"})",
            .minHeadersMs = 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each call replaces the whole rule list, so a row is not affected by the ones before it.
        // Json::array makes a list with one rule, where plain braces could be read as something
        // else.
        ASSERT_TRUE(service.setFaults(Json::array({c.rule}))) << qPrintable(service.error());
        const Fetched got = fetch(service.url(c.path), c.method, c.requestBody, c.transferTimeoutMs);
        EXPECT_EQ(got.status, c.status);
        const QByteArray file = fixture(c.path);
        // A cut or endless body must surface as a network error; a client that took the short body
        // for a complete one would fail here.
        if (c.broken) {
            EXPECT_NE(got.error, QNetworkReply::NoError);
            EXPECT_LT(got.body.size(), file.size());
            if (c.body) {
                EXPECT_EQ(got.body, *c.body);
            }
        } else {
            // QNetworkAccessManager reports statuses of 400 and above as errors too, so NoError is
            // expected only below that.
            if (c.status < 400) {
                EXPECT_EQ(got.error, QNetworkReply::NoError) << got.error;
            }
            // Rows without a body of their own must return the fixture unchanged, which shows that
            // a delay, a stall or a missing length does not alter the content.
            EXPECT_EQ(got.body, c.body ? *c.body : file);
        }
        // Compared only for transfers that are meant to complete.
        if (!c.broken) {
            EXPECT_EQ(got.contentLength.has_value(), c.contentLength);
        }
        if (!c.contentType.isEmpty()) {
            EXPECT_EQ(got.contentType, c.contentType);
        }
        if (!c.header.first.isEmpty()) {
            EXPECT_TRUE(got.headers.contains(c.header));
        }
        // Times run from just before the request is issued, so connecting is included in them.
        EXPECT_GE(got.headersMs, c.minHeadersMs);
        EXPECT_LE(got.headersMs, c.maxHeadersMs);
        EXPECT_GE(got.doneMs, c.minDoneMs);
    }
}

TEST_F(DataServiceTest, FailsTheFirstRequestsThenServes)
{
    // The object form with a "faults" key; the other tests pass a bare array. Both are accepted.
    ASSERT_TRUE(service.setFaults(
        Json {{"faults", {{{"path", "/packs/alpha.json"}, {"status", 503}, {"body", "later"}, {"times", 2}}}}}))
        << qPrintable(service.error());
    // "times": 2 covers the first two requests. After that the spent rule no longer matches and
    // the file itself is served.
    const int expected[] = {503, 503, 200, 200};
    for (const int status : expected) {
        EXPECT_EQ(fetch(service.url(u"/packs/alpha.json"_s)).status, status);
    }
    // All four count, because a request is recorded before a fault is applied to it.
    EXPECT_EQ(service.count(u"/packs/alpha.json"_s), 4);
    const std::optional<Json> rules = service.faults();
    ASSERT_TRUE(rules);
    // A used-up rule stays in the list with its counters, so a test can check afterwards that it
    // really took effect.
    ASSERT_EQ(rules->size(), 1u);
    EXPECT_EQ((*rules)[0]["remaining"], 0);
    EXPECT_EQ((*rules)[0]["applied"], 2);
}

TEST_F(DataServiceTest, CountsRequestsPerPath)
{
    for (int i = 0; i < 3; ++i) {
        fetch(service.url(u"/hello.txt"_s));
    }
    // Counts are kept per path whatever the method: three GETs and this HEAD make 4.
    fetch(service.url(u"/hello.txt"_s), "HEAD");
    // A 404 is counted like any other data request.
    fetch(service.url(u"/missing.json"_s));
    ASSERT_TRUE(service.faults());  // control calls are not counted
    EXPECT_EQ(service.counts(), (QMap<QString, int> {{u"/hello.txt"_s, 4}, {u"/missing.json"_s, 1}}));
    EXPECT_EQ(service.count(u"/never.json"_s), 0);

    ASSERT_TRUE(service.clearRequests());
    EXPECT_EQ(service.count(u"/hello.txt"_s), 0);
    // Reading the list is itself a control call, so it does not put an entry into the list it
    // returns.
    ASSERT_TRUE(service.requests());
    EXPECT_TRUE(service.requests()->empty());

    // Sent raw because the harness has no helper for an unknown route, and the exact status is
    // wanted.
    const auto unknown = service.sendRaw(get(u"/__control/nothing"_s));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

TEST(DataServiceRecording, RecordsWhatClientsSend)
{
    tandrel::test::TempDir dir;
    const QString log = dir.file(u"requests.jsonl"_s);
    // With the log switched on, the same entries can be compared in memory and on disk.
    DataService service({.root = kFixtures, .requestsLog = log});
    ASSERT_TRUE(service.isRunning()) << qPrintable(service.error());

    const Fetched posted
        = fetch(service.url(u"/sync/binder?v=1"_s), "POST", R"({"cards":[1,2]})", 0, {{"X-Trace", "abc"}});
    EXPECT_EQ(posted.status, 200);
    // No share or file is involved: a POST that nothing else takes is acknowledged with an empty
    // object.
    EXPECT_EQ(posted.body, "{}");
    EXPECT_EQ(posted.contentType, "application/json");
    // The length is given because the literal contains a NUL, which would otherwise end it after
    // one byte. 0xFF never occurs in valid UTF-8, so this body has to be recorded as base64.
    const QByteArray binary("\xff\x00\x01", 3);
    EXPECT_EQ(fetch(service.url(u"/upload/blob"_s), "PUT", binary).status, 200);

    const std::optional<Json> recorded = service.requests();
    ASSERT_TRUE(recorded) << qPrintable(service.error());
    ASSERT_EQ(recorded->size(), 2u);
    const Json &post = (*recorded)[0];
    // Numbering begins at 1 for a newly started service.
    EXPECT_EQ(post["seq"], 1);
    EXPECT_EQ(post["method"], "POST");
    EXPECT_EQ(post["path"], "/sync/binder");
    EXPECT_EQ(post["query"], "v=1");
    // Sent as X-Trace and looked up in lower case, the form in which names are recorded.
    EXPECT_EQ(post["headers"]["x-trace"], "abc");
    EXPECT_EQ(post["headers"]["content-type"], "application/json");
    EXPECT_EQ(post["body"], R"({"cards":[1,2]})");
    const Json &put = (*recorded)[1];
    EXPECT_EQ(put["method"], "PUT");
    // An entry has one body key or the other, not both.
    EXPECT_FALSE(put.contains("body"));
    EXPECT_EQ(put["body_base64"], binary.toBase64().toStdString());

    // Read while the service is still running, which works because it flushes after each entry.
    // Trimming removes the last line break; otherwise split would give a third, empty line.
    const QList<QByteArray> lines = tandrel::test::readAll(log).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A damaged line parses to a discarded value without throwing, and so shows up as a
        // mismatch.
        EXPECT_EQ(Json::parse(lines[i].toStdString(), nullptr, false), (*recorded)[static_cast<std::size_t>(i)]);
    }
}

TEST(DataServiceStart, TakesFaultsFromAFile)
{
    tandrel::test::TempDir dir;
    const QString faults = dir.file(u"faults.json"_s);
    ASSERT_TRUE(tandrel::test::writeAll(faults, R"({"faults": [{"path": "/hello.txt", "status": 502}]})"));
    DataService service({.root = kFixtures, .faultsFile = faults});
    ASSERT_TRUE(service.isRunning()) << qPrintable(service.error());
    EXPECT_EQ(fetch(service.url(u"/hello.txt"_s)).status, 502);
    // Rules from the file are in the same list as rules sent over HTTP, so the control route
    // removes them too.
    ASSERT_TRUE(service.clearFaults());
    EXPECT_EQ(fetch(service.url(u"/hello.txt"_s)).status, 200);
}

TEST(DataServiceStart, ReportsWhyItDidNotStart)
{
    tandrel::test::TempDir dir;
    // Well-formed JSON whose status is out of range, so the refusal has to come from the rule
    // check and not from the parser.
    ASSERT_TRUE(tandrel::test::writeAll(dir.file(u"bad.json"_s), R"({"faults": [{"path": "/x", "status": 42}]})"));
    struct Case {
        DataService::Options options;
        const char *reason;
    };
    // In the last row the service starts normally and the refusal reaches the constructor over
    // HTTP. In the others it fails before it reports a port, and the reason is taken from its
    // stderr.
    const Case cases[] = {
        {{.root = dir.file(u"absent"_s)}, "root folder"},
        {{.root = kFixtures, .faultsFile = dir.file(u"bad.json"_s)}, "status"},
        {{.root = kFixtures, .faultsFile = dir.file(u"absent.json"_s)}, "cannot read"},
        {{.root = kFixtures, .requestsLog = dir.file(u"no/such/folder/log.jsonl"_s)}, "request log"},
        {{.root = kFixtures, .faults = Json::array({{{"path", "nope"}}})}, "path"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        DataService service(c.options);
        // Also covers the last row, where the constructor kills a service that had been running.
        EXPECT_FALSE(service.isRunning());
        EXPECT_TRUE(service.error().contains(QString::fromLatin1(c.reason))) << qPrintable(service.error());
    }
}

TEST_F(DataServiceTest, RejectsBadFaultDocumentsAndKeepsTheOldRules)
{
    // A marker rule: the 418 at the end of the test shows that it outlived every rejected
    // document.
    ASSERT_TRUE(service.setFaults(Json::array({{{"path", "/hello.txt"}, {"status", 418}}})));
    // Besides wrong types and ranges, the list has a misspelt key, which must be refused and not
    // ignored, a number too large for any signed 64-bit field, and a header value whose JSON
    // escapes decode to a line break that would start a second header.
    const QByteArray documents[] = {
        "not json",
        R"({"faults": {"path": "/x"}})",
        R"({"rules": []})",
        R"([{"path": "/x", "stauts": 500}])",
        R"([{"path": "x"}])",
        R"([{"path": "/x", "status": 99}])",
        R"([{"path": "/x", "status": "500"}])",
        R"([{"path": "/x", "times": 0}])",
        R"([{"path": "/x", "stall_ms": -2}])",
        R"([{"path": "/x", "delay_ms": 18446744073709551615}])",
        R"([{"path": "/x", "body": "no status"}])",
        R"([{"path": "/x", "status": 200, "headers": {"Content-Length": "3"}}])",
        R"([{"path": "/x", "status": 200, "headers": {"X-A": "one\r\nX-B: two"}}])",
        R"([{"path": "/x", "cut_body_at": -1}])",
        R"([{"path": "/x"}, 5])",
    };
    for (const QByteArray &document : documents) {
        SCOPED_TRACE(document.toStdString());
        // Sent raw because setFaults takes parsed JSON and could not carry the first document,
        // which is not JSON.
        const auto answer = service.sendRaw("POST /__control/faults HTTP/1.1\r\nContent-Length: "
            + QByteArray::number(document.size()) + "\r\n\r\n" + document);
        ASSERT_TRUE(answer) << qPrintable(service.error());
        EXPECT_EQ(answer->status, 400);
        EXPECT_TRUE(answer->body.contains("\"error\"")) << answer->body.toStdString();
    }
    EXPECT_EQ(fetch(service.url(u"/hello.txt"_s)).status, 418);
}

TEST_F(DataServiceTest, SurvivesMalformedRequests)
{
    struct Case {
        const char *name;
        QByteArray raw;
        int status;
    };
    // Not every row is an error: bare LF line ends, blank lines ahead of the request and a
    // pipelined second request are tolerated and get 200. The 999999999-byte upload is refused on
    // its header alone, as no body is sent.
    const Case cases[] = {
        {"garbage line", "garbage\r\n\r\n", 400},
        {"relative target", "GET hello.txt HTTP/1.1\r\n\r\n", 400},
        {"absolute-form target", "GET http://127.0.0.1/hello.txt HTTP/1.1\r\n\r\n", 400},
        {"unknown version", "GET /hello.txt HTTP/2.0\r\n\r\n", 505},
        {"not HTTP", "GET /hello.txt FTP/1.0\r\n\r\n", 400},
        {"header without colon", "GET /hello.txt HTTP/1.1\r\nBad Header\r\n\r\n", 400},
        {"folded header", "GET /hello.txt HTTP/1.1\r\nX-A: 1\r\n  continued\r\n\r\n", 400},
        {"NUL in the path", "GET /hello%00.txt HTTP/1.1\r\n\r\n", 400},
        {"bad Content-Length", "POST /x HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", 400},
        {"negative Content-Length", "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"conflicting Content-Length", "POST /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", 400},
        {"chunked body", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"body too large", "POST /x HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n", 413},
        {"head too large", "GET /hello.txt HTTP/1.1\r\nX-Big: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n", 431},
        {"endless binary", QByteArray(70 * 1024, '\x01'), 431},
        {"unknown method", "BREW /hello.txt HTTP/1.1\r\n\r\n", 405},
        {"bare LF line ends", "GET /hello.txt HTTP/1.1\nHost: x\n\n", 200},
        {"empty lines before the request", "\r\n\r\nGET /hello.txt HTTP/1.0\r\n\r\n", 200},
        {"pipelined second request is dropped", get(u"/hello.txt"_s) + get(u"/sets.csv"_s), 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = service.sendRaw(c.raw);
        // An answer is required even for garbage; a connection dropped in silence would fail here.
        ASSERT_TRUE(answer) << qPrintable(service.error());
        EXPECT_EQ(answer->status, c.status);
        // Checked after every row, so a crash is pinned on the input that caused it.
        ASSERT_TRUE(service.isRunning());
    }

    // Clients that vanish halfway through their request.
    for (const QByteArray &partial :
        {QByteArray("GET /hel"), QByteArray("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc")}) {
        // The first client stops inside the request line, the second after 3 of its 10 announced
        // body bytes.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, service.port());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(partial);
        // abort() throws away unsent data, so wait until the fragment has left before cutting the
        // connection.
        socket.waitForBytesWritten(2000);
        socket.abort();
    }
    // An ordinary request afterwards shows that the abandoned connections did no harm.
    EXPECT_EQ(fetch(service.url(u"/hello.txt"_s)).body, fixture(u"/hello.txt"_s));
}

TEST_F(DataServiceTest, StalledConnectionsDoNotHoldUpOthers)
{
    // /hold gets its head and then no body; /slow gets nothing at all for 60 s. Together they
    // cover both places where an answer can wait.
    ASSERT_TRUE(
        service.setFaults(Json::array({{{"path", "/hold"}, {"status", 200}, {"body", "never"}, {"stall_ms", -1}},
            {{"path", "/slow"}, {"delay_ms", 60000}}})));
    // Owning the sockets here keeps every connection open until the test ends.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 40; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, service.port());
        ASSERT_TRUE(socket->waitForConnected(2000));
        // Even numbers take /slow and odd ones /hold, so the 40 connections split into 20 and 20.
        socket->write(get(i % 2 ? u"/hold"_s : u"/slow"_s));
        ASSERT_TRUE(socket->waitForBytesWritten(2000));
        held.push_back(std::move(socket));
    }
    const Fetched got = fetch(service.url(u"/packs/alpha.json"_s));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, fixture(u"/packs/alpha.json"_s));
    // Far below the 60 s delay, so queueing behind even one of the slow answers would show.
    EXPECT_LT(got.doneMs, 1000);
    const std::optional<QMap<QString, int>> counts = service.counts();
    ASSERT_TRUE(counts);
    // Confirms that the held requests had reached the service, and were not merely connected, when
    // the fetch was measured.
    EXPECT_EQ(counts->value(u"/hold"_s), 20);
    EXPECT_EQ(counts->value(u"/slow"_s), 20);
}

TEST_F(DataServiceTest, AnswersAnOversizedUploadBeforeClosing)
{
    // The refusal comes while the client is still sending; it must reach the client all the same.
    const Fetched got = fetch(service.url(u"/upload"_s), "POST", QByteArray(17 * 1024 * 1024, 'x'));
    EXPECT_EQ(got.status, 413);
    // The message has to arrive along with the status, so the connection must not be reset while
    // the upload is still coming in.
    EXPECT_TRUE(got.body.contains("16 MiB")) << got.body.toStdString();
    // A request refused by the parser is never passed to DataServer::handle, so it is neither
    // recorded nor counted.
    EXPECT_EQ(service.count(u"/upload"_s), 0);
}

}  // namespace
