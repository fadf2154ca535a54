// The POST against the stand-in data service: what goes out, and the answers and failures that come back.
#include "app/platform/net/http_request.h"

#include "tests/support/test_support.h"
#include "tools/dataservice/dataservice_client.h"

#include <QEventLoop>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Sends requests to one service shared by the suite and checks the Reply that comes back, and in
// two tests also the service's log of what it received. A test may first set a fault rule for the
// path it posts to, which decides how the answer is delayed, stalled or changed. Replies complete
// through the event loop, so test::run drives a small coroutine that awaits the future, while spin
// keeps a loop going for a fixed time when there is no answer to wait for.
void spin(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// The service is static and starts once for the suite, but gtest builds a new fixture for each
// test, so the client is new each time and no connection kept by one test's client reaches the
// next.
class HttpPost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = new test::TempDir;
        service = new test::DataService({.root = root->path()});
    }
    static void TearDownTestSuite()
    {
        // The service goes before the folder it was given as its root.
        delete service;
        delete root;
        service = nullptr;
        root = nullptr;
    }
    void SetUp() override
    {
        // A failed ASSERT here keeps the test body from running. The reset matters because the
        // service is shared: two tests expect a log of exactly one request.
        ASSERT_TRUE(service->isRunning()) << qPrintable(service->error());
        ASSERT_TRUE(service->reset()) << qPrintable(service->error());
    }

    http_request::Reply post(
        const QByteArray &body, const http_request::Headers &headers, http_request::Options options)
    {
        QFuture<http_request::Reply> sending
            = http_request::post(&client, service->url(u"/v1/things"_s), headers, body, std::move(options));
        // The future goes in as a parameter, which the coroutine keeps in its own frame; a capture
        // would belong to the lambda object, which lasts only to the end of this statement.
        return test::run(
            [](QFuture<http_request::Reply> f) -> QCoro::Task<http_request::Reply> { co_return co_await f; }(sending));
    }

    static inline test::TempDir *root = nullptr;
    static inline test::DataService *service = nullptr;
    QNetworkAccessManager client;
};

TEST_F(HttpPost, SendsTheBodyAndExactlyTheHeadersGiven)
{
    const QByteArray body = R"({"id":"ab","total":250})";
    // Header names are matched without regard to case, so the lower-case content-type satisfies
    // the check in http_request::post and its octet-stream default stays out.
    const http_request::Reply reply
        = post(body, {{"User-Agent", "Tandrel/0.1 (test)"}, {"content-type", "application/json"}},
            {.limits = {.whole = 5s}, .closeConnection = true});
    ASSERT_FALSE(reply.failed()) << qPrintable(reply.error);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{}");

    const std::optional<Json> requests = service->requests();
    ASSERT_TRUE(requests && requests->size() == 1) << (requests ? requests->dump() : "no log");
    const Json &seen = requests->at(0);
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(seen["path"], "/v1/things");
    EXPECT_EQ(seen["body"], body.toStdString());
    EXPECT_EQ(seen["headers"]["user-agent"], "Tandrel/0.1 (test)");
    EXPECT_EQ(seen["headers"]["content-type"], "application/json");
    // The caller gives no length; Qt derives it from the body, here 23 bytes, and the log holds it
    // as text.
    EXPECT_EQ(seen["headers"]["content-length"], std::to_string(body.size()));
    EXPECT_EQ(seen["headers"]["connection"], "close");
}

TEST_F(HttpPost, AContentTypeIsAlwaysSentAndKeepAliveIsTheDefault)
{
    const http_request::Reply reply = post("raw", {}, {.limits = {.whole = 5s}});
    ASSERT_FALSE(reply.failed()) << qPrintable(reply.error);
    const std::optional<Json> requests = service->requests();
    ASSERT_TRUE(requests && requests->size() == 1);
    EXPECT_EQ(requests->at(0)["headers"]["content-type"], "application/octet-stream");
    // An absent connection header falls back to empty text, so both no header and keep-alive pass;
    // only "close" fails.
    EXPECT_NE(requests->at(0)["headers"].value("connection", ""), "close");
}

// Answers that are not the service's ordinary reply, and deadlines that run out before it.
TEST_F(HttpPost, StatusesAndDeadlines)
{
    // Each failing row is decided by the timer that runs out first. With headers at 200ms and
    // whole at 2s, a 3s delay ends in headersTimeout; with whole alone at 300ms it ends in
    // wholeTimeout.
    const struct {
        const char *name;
        Json rule;
        // Where sent is 2s, the phase timer starts with that and is restarted at 200ms once the
        // request is out, so the error reads "no response" and not "was not sent".
        http_request::Limits limits;
        // It stays 0 when the deadline passes before the headers, and is 200 when only the body
        // was held back.
        int status;
        // Empty in the failing rows, since a failure clears whatever had arrived.
        QByteArray body;
        http_request::Failure failure;
        // The limit is printed in seconds, milliseconds divided by 1000, so 300ms reads 0.3s.
        QString error;
    } cases[] = {
        {"a 500 is an answer", {{"status", 500}, {"body", "busy"}}, {.whole = 5s}, 500, "busy",
            http_request::Failure::none, {}},
        {"a 404 with JSON", {{"status", 404}, {"body", {{"error", "no"}}}}, {.whole = 5s}, 404, R"({"error":"no"})",
            http_request::Failure::none, {}},
        {"silent past the whole deadline", {{"delay_ms", 3000}}, {.whole = 300ms}, 0, {},
            http_request::Failure::wholeTimeout, u"no complete answer from 127.0.0.1 within 0.3s"_s},
        {"headers, then a stalled body past the whole deadline", {{"stall_ms", 3000}}, {.whole = 300ms}, 200, {},
            http_request::Failure::wholeTimeout, u"no complete answer from 127.0.0.1 within 0.3s"_s},
        {"headers deadline before the whole one", {{"delay_ms", 3000}}, {.whole = 2s, .headers = 200ms}, 0, {},
            http_request::Failure::headersTimeout, u"no response from 127.0.0.1 after 0.2s"_s},
        {"the headers deadline counted once the request is out", {{"delay_ms", 3000}},
            {.whole = 5s, .headers = 200ms, .sent = 2s}, 0, {}, http_request::Failure::headersTimeout,
            u"no response from 127.0.0.1 after 0.2s"_s},
        {"headers, then a body not whole within its own deadline", {{"stall_ms", 3000}}, {.whole = 5s, .body = 300ms},
            200, {}, http_request::Failure::wholeTimeout, u"no whole body from 127.0.0.1 within 0.3s of its headers"_s},
    };
    for (const auto &c : cases) {
        Json rule = c.rule;
        rule["path"] = "/v1/things";
        ASSERT_TRUE(service->setFaults(Json::array({rule}))) << qPrintable(service->error());
        // Closing the connection keeps a row from starting on one left over from the row before.
        const http_request::Reply reply
            = post("{}", {{"content-type", "application/json"}}, {.limits = c.limits, .closeConnection = true});
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body, c.body) << c.name;
        EXPECT_EQ(reply.failure, c.failure) << c.name;
        EXPECT_EQ(reply.error, c.error) << c.name;
    }
}

TEST_F(HttpPost, NoServiceIsANetworkFailure)
{
    QNetworkAccessManager client;
    // With nothing listening on port 1, the reply finishes without a status, which becomes a
    // network failure. The text is Qt's own, so the test asks only that there is one.
    QFuture<http_request::Reply> sending
        = http_request::post(&client, QUrl(u"http://127.0.0.1:1/v1/things"_s), {}, "{}", {.limits = {.whole = 5s}});
    const http_request::Reply reply = test::run(
        [](QFuture<http_request::Reply> f) -> QCoro::Task<http_request::Reply> { co_return co_await f; }(sending));
    EXPECT_EQ(reply.failure, http_request::Failure::network);
    EXPECT_FALSE(reply.error.isEmpty());
}

// A client that goes while its request waits (the page that owned it was closed) takes the request
// along: the awaiter hears it was abandoned, and nothing of it fires later, not even its deadline.
TEST_F(HttpPost, AClientThatGoesAbandonsItsRequestsAndNothingOfThemFiresLater)
{
    ASSERT_TRUE(service->setFaults(Json::array({{{"path", "/v1/things"}, {"delay_ms", 2000}}})))
        << qPrintable(service->error());
    auto gone = std::make_unique<QNetworkAccessManager>();
    QFuture<http_request::Reply> sending = http_request::post(
        gone.get(), service->url(u"/v1/things"_s), {}, "{}", {.limits = {.whole = 300ms}, .closeConnection = true});
    // 50ms gives the request time to start and stays well short of its 300ms deadline, so the
    // abandonment comes first.
    spin(50ms);
    // The exchange is a child of the client, so its destructor runs here and completes the future
    // with the abandoned answer; the future's shared state outlives both, and the await below
    // finds the result ready.
    gone.reset();
    const http_request::Reply reply = test::run(
        [](QFuture<http_request::Reply> f) -> QCoro::Task<http_request::Reply> { co_return co_await f; }(sending));
    EXPECT_EQ(reply.failure, http_request::Failure::network);
    EXPECT_EQ(reply.error, u"the request to 127.0.0.1 was abandoned"_s);
    EXPECT_TRUE(reply.body.isEmpty());
    // Past the deadline and the delay: the timers went with the request.
    spin(500ms);
}

}  // namespace
}  // namespace tandrel
