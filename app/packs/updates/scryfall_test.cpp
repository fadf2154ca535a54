/*
 * Checks the card-service queue against a local service: sending order, spacing, the hold after a
 * 429, failures, and the online lookup built on top of it. In most tests the queue waits by moving
 * a fake clock, so delays are exact and cost no time; one test goes back to the real clock and
 * timers. getAll() queues a batch of addresses at once, onSend notes when each request leaves, and
 * the caller's side notes when its answer arrives.
 */
#include "app/packs/updates/scryfall.h"

#include "app/diag/service_settings.h"
#include "app/platform/core/clock.h"
#include "tests/support/data_service_fixture.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// The card service stands in on loopback; the queue's waits move a fake clock instead of sleeping,
// so the spacing is read off the clock as each request goes out and as each caller gets its answer.
class ScryfallQueueTest : public test::DataServiceSuite {
protected:
    static void SetUpTestSuite()
    {
        serveFolder();
        // Read once per process, so before the first lookup.
        qputenv("TANDREL_CARD_SERVICE", (service->baseAddress() + u"/"_s).toUtf8());
    }
    void SetUp() override
    {
        DataServiceSuite::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The queue's state is static, and a last send time left from another test would have been
        // measured on a different clock.
        Scryfall::resetForTest();
        Scryfall::setTimingForTest({.clock = &clock,
            .wait = [this](std::chrono::milliseconds d) -> QCoro::Task<void> {
                // Advancing by exactly the requested time leaves waitFor() nothing to wait for on
                // its second look, so each delay shows up as one entry.
                waits.append(d.count());
                clock.advance(d);
                co_return;
            },
            .requestLimit = 300ms,
            .onSend = [this](const QString &) { sent.append(clock.nowMs()); }});
        test::captureLog(lines);
    }
    void TearDown() override
    {
        test::stopCapturingLog();
        // Drops the timing lambdas and the clock pointer, which refer to this fixture and must not
        // outlive it.
        Scryfall::resetForTest();
    }

    struct Done {
        qint64 at = 0;  // fake ms after the start
        std::optional<http_get::Answer> answer;
    };
    // Queues every URL at once and waits for all answers.
    QList<Done> getAll(const QStringList &urls)
    {
        // Sized up front, because the coroutines write to their slots by index as they finish.
        QList<Done> done(urls.size());
        const qint64 start = clock.nowMs();
        // The coroutines use these lambdas and locals by reference. That holds because test::run()
        // returns only after they have all ended.
        auto one = [&](qsizetype i) -> QCoro::Task<void> {
            auto asking = Scryfall::get(urls[i]);
            done[i].answer = co_await std::move(asking);
            done[i].at = clock.nowMs() - start;
        };
        auto all = [&]() -> QCoro::Task<void> {
            // QCoro tasks start running when they are created, so filling this list already puts
            // every address in the queue, in order, before the first one is awaited.
            std::vector<QCoro::Task<void>> tasks;
            for (qsizetype i = 0; i < urls.size(); ++i) {
                tasks.push_back(one(i));
            }
            for (auto &t : tasks) {
                co_await std::move(t);
            }
        };
        test::run(all());
        return done;
    }
    QString card(const QString &path) const { return service->url(u"/cards/"_s + path).toString(); }

    FakeClock clock;
    QList<qint64> waits;
    QList<qint64> sent;  // fake ms of each send
    QStringList lines;
};

TEST_F(ScryfallQueueTest, RequestsGoOneAtATimeAtTheSpacingOfTheMode)
{
    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/cards/", "prefix": true, "status": 200,
        "body": {"object": "card"}}])")));
    struct Case {
        bool slow;
        // Expected send times in ms from the start of the round: the index times the spacing, so
        // 0, 120, 240 in normal mode.
        QList<qint64> at;
    } cases[] = {{false, {0, 120, 240}}, {true, {0, 500, 1000}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slow ? "slow" : "normal");
        Scryfall::slowMode = c.slow;
        // A long pause first, so that the first request of each round goes at once.
        clock.advance(10s);
        sent.clear();
        const qint64 start = clock.nowMs();
        const auto done = getAll({card(u"neo/1"_s), card(u"neo/2"_s), card(u"neo/3"_s)});
        ASSERT_EQ(sent.size(), 3);
        for (qsizetype i = 0; i < done.size(); ++i) {
            ASSERT_TRUE(done[i].answer);
            EXPECT_EQ(done[i].answer->status, 200);
            EXPECT_EQ(sent[i] - start, c.at[i]) << i;
            // Only a lower bound, since the queue may move the clock for the next request before
            // this caller gets to run again.
            EXPECT_GE(done[i].at, c.at[i]) << i;
        }
    }
    // Sent in call order, each with the service's headers.
    const auto requests = service->requests();
    ASSERT_TRUE(requests);
    ASSERT_EQ(requests->size(), 6u);
    // Two rounds of three requests: i % 3 + 1 turns 0 to 5 into 1, 2, 3, 1, 2, 3, so index 4 must
    // be /cards/neo/2.
    for (size_t i = 0; i < requests->size(); ++i) {
        const Json &r = (*requests)[i];
        EXPECT_EQ(r["path"], "/cards/neo/" + std::to_string(i % 3 + 1));
        EXPECT_EQ(QString::fromStdString(r["headers"]["user-agent"].get<std::string>()), service_settings::userAgent());
        EXPECT_TRUE(
            QString::fromStdString(r["headers"]["user-agent"].get<std::string>()).startsWith(u"Tandrel/0.1 ("_s));
        EXPECT_EQ(r["headers"]["accept"], "application/json");
    }
}

TEST_F(ScryfallQueueTest, A429IsHandedBackAfterTheHoldThatAlsoHoldsTheQueue)
{
    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/cards/busy", "status": 429, "body": "slow down"},
        {"path": "/cards/", "prefix": true, "status": 200, "body": {}}])")));
    const qint64 start = clock.nowMs();
    const auto done = getAll({card(u"busy"_s), card(u"next"_s)});
    ASSERT_TRUE(done[0].answer && done[1].answer);
    EXPECT_EQ(done[0].answer->status, 429);
    EXPECT_EQ(done[0].answer->body, "slow down");
    EXPECT_GE(done[0].at, 5000);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0] - start, 0);
    EXPECT_GE(sent[1] - start, 5000);
    // The hold is the sole wait. The first request has no earlier send to keep away from, and by
    // the second 5000 ms have passed, so its remaining spacing is 120 - 5000 = -4880 and waitFor()
    // returns at once.
    EXPECT_EQ(waits, QList<qint64> {5000});
    EXPECT_EQ(done[1].answer->status, 200);
    EXPECT_TRUE(lines.contains(u"scryfall 429 rate limited — backing off"_s));
    EXPECT_EQ(service->count(u"/cards/busy"_s), 1);  // not retried
}

// On the real clock and real timers the hold and the spacing are minimums: a timer that wakes a
// little early must not let the next request out sooner.
TEST_F(ScryfallQueueTest, OnTheRealClockTheHoldAndTheSpacingAreNeverCutShort)
{
    using Steady = std::chrono::steady_clock;
    QList<Steady::time_point> real;
    // A null clock and an empty wait select the real ones. This replaces the whole timing, so the
    // fixture's sent and waits stay empty here.
    Scryfall::setTimingForTest({.clock = nullptr, .wait = {}, .requestLimit = 2s, .onSend = [&real](const QString &) {
                                    real.append(Steady::now());
                                }});
    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/cards/busy", "status": 429, "body": "slow down"},
        {"path": "/cards/", "prefix": true, "status": 200, "body": {}}])")));
    const auto done = getAll({card(u"a"_s), card(u"b"_s), card(u"busy"_s), card(u"after"_s)});
    ASSERT_EQ(real.size(), 4);
    for (const auto &d : done) {
        ASSERT_TRUE(d.answer);
    }
    // Time between send i and the one before it. Rounding down to microseconds can only shrink a
    // gap, so it cannot hide one that is too short.
    const auto gap
        = [&real](qsizetype i) { return std::chrono::duration_cast<std::chrono::microseconds>(real[i] - real[i - 1]); };
    EXPECT_GE(gap(1), Scryfall::kSpacing);
    EXPECT_GE(gap(2), Scryfall::kSpacing);
    // Measured from sending the busy request to sending the next, so this test really takes at
    // least five seconds.
    EXPECT_GE(gap(3), Scryfall::kRateLimitHold);
}

TEST_F(ScryfallQueueTest, AFailedOrStuckRequestYieldsNoneAndTheQueueGoesOn)
{
    // Listening and then closing yields a port where nothing answers, so the connection is
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = u"http://127.0.0.1:"_s + QString::number(closed.serverPort()) + u"/cards/x"_s;
    closed.close();
    ASSERT_TRUE(
        service->setFaults(Json::parse(R"([{"path": "/cards/stuck", "status": 200, "body": "{}", "stall_ms": -1},
        {"path": "/cards/", "prefix": true, "status": 200, "body": {}}])")));
    // The refused request fails on its own, while the stuck one is ended by the fixture's limit of
    // 300 ms, which is real time and not the fake clock.
    const auto done = getAll({refused, card(u"stuck"_s), card(u"fine"_s)});
    EXPECT_FALSE(done[0].answer);
    EXPECT_FALSE(done[1].answer);
    ASSERT_TRUE(done[2].answer);
    EXPECT_EQ(done[2].answer->status, 200);
    int errors = 0;
    for (const QString &l : lines) {
        errors += l.startsWith(u"scryfall error: "_s) ? 1 : 0;
    }
    // One line for each failed request; running out of time is reported the same way as a refused
    // connection.
    EXPECT_EQ(errors, 2);
}

TEST_F(ScryfallQueueTest, TheOnlineLookupReachesTheServiceThroughTheQueue)
{
    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/cards/neo/1/ja", "status": 200,
        "body": {"name": "x"}, "content_type": "application/json; charset=\"UTF-8\""}])")));
    // The variable was set with a slash at the end, so equality here also shows that baseAddress()
    // removes it.
    EXPECT_EQ(Scryfall::baseAddress(), service->baseAddress());
    const CardServiceGet lookup = Scryfall::cardServiceGet();
    const auto response = test::run(lookup(u"/cards/neo/1/ja"_s));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    // The header sent the charset quoted and in capitals; the response must carry it bare and in
    // lower case.
    EXPECT_EQ(response->charset, "utf-8");
    EXPECT_EQ(Json::parse(response->body.toStdString())["name"], "x");
    // Only the queue's pump calls onSend, so one entry proves that the lookup did not go around
    // it.
    EXPECT_EQ(sent.size(), 1);
}

}  // namespace
}  // namespace tandrel
