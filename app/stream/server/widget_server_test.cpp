// The overlay server's route table, write guard, answer forms and stage routes, over real loopback
// requests.
#include "app/stream/server/widget_server.h"
#include "app/stream/server/widget_server_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;
using test::overlayFetch;
using test::overlayPost;

// Runs a real WidgetServer and checks both its answers to loopback requests and the state they
// leave behind. SetUp gives each test its own started server, with save hooks that only append to
// savedLayouts and savedPresets, so a test can see what would have been saved. Tests also set and
// read the server's stage, layout, presets and hooks directly between requests. What a refused
// request must leave alone is therefore given a telling value first and compared afterwards.
class OverlayRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, so tests don't collide with each other or a
        // running program. A fatal failure in SetUp also keeps the test body from running.
        ASSERT_TRUE(server.start(0)) << server.bindError().toStdString();
        port = server.port();
        // The layout comes by value, so the coroutine has its own copy. co_return is what makes
        // the lambda a coroutine, and with it able to return a Task.
        server.onLayout = [this](StageLayout l) -> QCoro::Task<void> {
            savedLayouts.append(l);
            co_return;
        };
        server.onPresets = [this](StagePresets p) -> QCoro::Task<void> {
            savedPresets.append(p);
            co_return;
        };
    }

    WidgetServer server;
    quint16 port = 0;
    QList<StageLayout> savedLayouts;
    QList<StagePresets> savedPresets;
};

TEST_F(OverlayRoutes, DispatchIsByExactPathWhateverTheMethodOrQuery)
{
    // `contains` is matched as a part of the body, since the pages are long and only their title
    // or one telling word matters here.
    struct Case {
        QByteArray method;
        QByteArray target;
        int status;
        const char *contains;
    };
    // The query is dropped before the lookup and a POST gets the same page as a GET, while a
    // trailing slash or a capital letter makes another path. The empty target is the root page.
    const Case cases[] = {
        {"GET", "widget/card?demo", 200, "<title>Tandrel — Card</title>"},
        {"POST", "widget/card", 200, "<title>Tandrel — Card</title>"},
        {"GET", "widget/card/", 404, "not found"},
        {"GET", "", 200, "<title>Tandrel Stream Widgets</title>"},
        {"GET", "widget/tally", 200, "<title>Tandrel — Tally</title>"},
        {"GET", "widget/status", 200, "<title>Tandrel — Status</title>"},
        {"GET", "stage", 200, "<title>Tandrel Stage</title>"},
        {"GET", "break", 200, "Tandrel Break"},
        {"GET", "Stage", 404, "not found"},
        {"GET", "obs/tandrel-mars.json", 404, "not found"},
        {"GET", "obs/tandrel-whatnot.txt", 404, "not found"},
        {"GET", "obs/mars/basic.ini", 404, "not found"},
        {"GET", "break/hits/nothing", 404, "not found"},
        {"GET", "sw.js", 200, "skipWaiting"},
    };
    for (const Case &c : cases) {
        const test::OverlayAnswer answer = overlayFetch(port, c.method, c.target);
        EXPECT_EQ(answer.status, c.status) << c.method.constData() << " /" << c.target.constData();
        EXPECT_TRUE(answer.body.contains(c.contains)) << c.target.constData() << ": " << answer.body.constData();
    }
    // The table only asks that the words occur; this pins the whole 404 body.
    EXPECT_EQ(overlayFetch(port, "GET", "widget/card/").text(), u"not found"_s);
}

TEST_F(OverlayRoutes, WriteGuardRefusesInOrderAndChangesNothing)
{
    // Not zero, so that a reset that got past the guard would show.
    server.stage.count = 3;
    const QByteArray own = "http://127.0.0.1:" + QByteArray::number(port);
    const QByteArray otherPort = "http://127.0.0.1:" + QByteArray::number(port + 1);
    // localhost leads to the same server, yet as an Origin it is refused: the guard compares with
    // the numeric address. The Host check, by contrast, accepts that name.
    const QByteArray byName = "http://localhost:" + QByteArray::number(port);
    struct Case {
        QByteArray method;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int status;
        QByteArray body;
    };
    // The first two rows carry a valid stage header and still get 405, so the method is judged
    // before a good header can help. The last two show that the header needs the exact value 1,
    // and that a matching Origin doesn't replace it.
    const QList<Case> refusals {
        {"GET", {{"x-tandrel-stage", "1"}}, 405, "POST only"},
        {"PUT", {{"x-tandrel-stage", "1"}, {"Origin", own}}, 405, "POST only"},
        {"POST", {{"x-tandrel-stage", "1"}, {"Origin", byName}}, 403, "origin " + byName + " is not this server"},
        {"POST", {{"x-tandrel-stage", "1"}, {"Origin", otherPort}}, 403, "origin " + otherPort + " is not this server"},
        {"POST", {{"x-tandrel-stage", "true"}}, 403, "send the header x-tandrel-stage: 1"},
        {"POST", {{"Origin", own}}, 403, "send the header x-tandrel-stage: 1"},
    };
    for (const Case &c : refusals) {
        const test::OverlayAnswer answer = overlayFetch(port, c.method, "stage/reset", c.headers);
        EXPECT_EQ(answer.status, c.status) << c.body.constData();
        EXPECT_EQ(answer.body, c.body);
        // Checked after every refusal, so a write that slipped through is caught at its own row
        // and not at the end.
        EXPECT_EQ(server.stage.count, 3) << "a refused write reset the tally";
    }
    // HTTP asks a 405 answer to name the methods that are allowed.
    EXPECT_EQ(overlayFetch(port, "GET", "stage/reset").header("allow"), QByteArray("POST"));

    // No Origin is sent here, so the guard only judges one that is present. The capitals in the
    // header name make no difference.
    const test::OverlayAnswer ok = overlayFetch(port, "POST", "stage/reset", {{"X-Tandrel-Stage", "1"}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "reset");
    EXPECT_EQ(server.stage.count, 0);
    EXPECT_EQ(overlayFetch(port, "POST", "stage/reset", {{"x-tandrel-stage", "1"}, {"origin", own}}).status, 200);
}

TEST_F(OverlayRoutes, AHostThatIsNotThisServerIsRefusedBeforeAnyRoute)
{
    server.stage.count = 2;
    const QByteArray portText = QByteArray::number(port);
    // A foreign name with the right port, the right address with a wrong port, and the right
    // address with no port at all.
    for (const QByteArray &host :
        {QByteArray("evil.example:" + portText), QByteArray("127.0.0.1:1"), QByteArray("127.0.0.1")}) {
        // A plain route, a guarded one and an unknown one. The last would answer 404 if the route
        // lookup came first.
        for (const QByteArray &target :
            {QByteArray("stage/layout"), QByteArray("stage/reset"), QByteArray("nowhere")}) {
            // The stage header is valid, so the write guard can't be what refuses the request.
            const test::OverlayAnswer answer
                = overlayFetch(port, "POST", target, {{"Host", host}, {"x-tandrel-stage", "1"}});
            EXPECT_EQ(answer.status, 421) << host.constData() << " /" << target.constData();
        }
    }
    EXPECT_EQ(server.stage.count, 2);
    // The host name is compared without regard to case, and localhost counts as this server.
    EXPECT_EQ(overlayFetch(port, "GET", "stage/layout", {{"Host", "LOCALHOST:" + portText}}).status, 200);
}

TEST_F(OverlayRoutes, LayoutRouteStoresSavesAndPushesOrRefusesBadJson)
{
    test::OverlaySocket page(port, u"stage/ws"_s);
    ASSERT_TRUE(page.waitOpen());
    // Three messages arrive on connecting. Waiting for them first makes the next one, index 3, the
    // push caused by the save.
    ASSERT_TRUE(page.waitFor(3));
    // Differs from the default, so a kept layout and a replaced one can be told apart below.
    StageLayout moved;
    moved.priceKind = u"high"_s;
    server.layout = moved;

    const test::OverlayAnswer bad = overlayPost(port, "stage/layout", "{");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "bad JSON");
    EXPECT_EQ(server.layout, moved);
    EXPECT_TRUE(savedLayouts.isEmpty());

    // Valid JSON but no object, which StageLayout::fromJson reads as the default layout. The post
    // replaces the whole layout, so the "high" set above is gone.
    const test::OverlayAnswer saved = overlayPost(port, "stage/layout", "[]");
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, "saved");
    EXPECT_EQ(server.layout, StageLayout {});
    ASSERT_EQ(savedLayouts.size(), 1);
    EXPECT_EQ(savedLayouts.first(), StageLayout {});
    ASSERT_TRUE(page.waitFor(4));
    EXPECT_EQ(page.json(3)["type"], "layout");
    EXPECT_EQ(page.json(3)["layout"], StageLayout {}.toJson());

    // The GET answers the bare layout, while the socket message wraps it beside a type.
    const test::OverlayAnswer got = overlayFetch(port, "GET", "stage/layout");
    EXPECT_EQ(Json::parse(got.body.toStdString()), StageLayout {}.toJson());
    EXPECT_EQ(got.header("cache-control"), QByteArray("no-store"));
    EXPECT_EQ(got.header("content-type"), QByteArray("application/json"));
}

TEST_F(OverlayRoutes, PresetsSaveByNameIgnoringCaseAndApplyOnlyKnownOnes)
{
    StageLayout first;
    first.moversPct = 30;
    // saved() makes its preset active, so withActive clears that again: the test starts with a
    // stored preset and none active.
    server.presets = StagePresets {}.saved(u"main"_s, first).withActive(std::nullopt);

    EXPECT_EQ(overlayPost(port, "stage/presets/save", R"({"name":"   "})").body, "no name");
    EXPECT_EQ(overlayPost(port, "stage/presets/save", R"({"name":7})").status, 400);
    // Unlike the layout route, a body that can't be parsed is answered like a missing name.
    EXPECT_EQ(overlayPost(port, "stage/presets/save", "not json").body, "no name");

    StageLayout second;
    second.moversPct = 40;
    const QByteArray body = R"({"name":"Main","layout":)" + QByteArray::fromStdString(second.toJson().dump()) + "}";
    const test::OverlayAnswer saved = overlayPost(port, "stage/presets/save", body);
    EXPECT_EQ(saved.status, 200);
    // The answer gives the stored spelling, not the posted "Main". The extra parentheses keep the
    // macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(Json::parse(saved.body.toStdString()), (Json {{"saved", "main"}}));
    ASSERT_EQ(server.presets.presets.size(), 1);
    EXPECT_EQ(server.presets.presets.first().layout, second);
    // Not the active preset: the stage keeps its layout and nothing is active.
    EXPECT_EQ(server.layout, StageLayout {});
    // StagePresets::saved by itself would have made "main" active; through the route the earlier
    // choice stands.
    EXPECT_FALSE(server.presets.active.has_value());

    // An empty body, one without a name and one with an unknown name all answer alike: 404, not
    // 400.
    for (const QByteArray &none : {QByteArray(), QByteArray("{}"), QByteArray(R"({"name":"other"})")}) {
        const test::OverlayAnswer answer = overlayPost(port, "stage/presets/apply", none);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body, "no such preset");
    }
    EXPECT_EQ(overlayPost(port, "stage/presets/apply", R"({"name":"MAIN"})").body, "applied");
    EXPECT_EQ(server.layout, second);
    EXPECT_EQ(server.presets.active, u"main"_s);

    // Saving under the active name puts the layout on the stage at once.
    StageLayout third;
    third.moversPct = 50;
    overlayPost(port, "stage/presets/save",
        R"({"name":"main","layout":)" + QByteArray::fromStdString(third.toJson().dump()) + "}");
    EXPECT_EQ(server.layout, third);
    const Json listed = Json::parse(overlayFetch(port, "GET", "stage/presets").body.toStdString());
    // ordered_json keeps the keys in the order sent, so the first one can be checked; a sorting
    // Json type would put "active" first.
    EXPECT_EQ(listed.begin().key(), "type");
    EXPECT_EQ(listed["type"], "presets");
    EXPECT_EQ(listed["active"], "main");
    EXPECT_FALSE(savedPresets.isEmpty());
}

TEST_F(OverlayRoutes, TourAnswersDueAndFreshAndMarksSeenBehindTheGuard)
{
    // With no tour hooks set the tour isn't due, and an untouched layout counts as fresh.
    EXPECT_EQ(Json::parse(overlayFetch(port, "GET", "stage/tour").body.toStdString()),
        (Json {{"due", false}, {"fresh", true}}));
    int seen = 0;
    server.tourDue = [] { return true; };
    server.tourSeen = [&seen]() -> QCoro::Task<void> {
        ++seen;
        co_return;
    };
    // One changed field is enough for the layout to stop being fresh.
    server.layout.moversPct = 25;
    EXPECT_EQ(Json::parse(overlayFetch(port, "GET", "stage/tour").body.toStdString()),
        (Json {{"due", true}, {"fresh", false}}));
    EXPECT_EQ(overlayFetch(port, "PUT", "stage/tour", {{"x-tandrel-stage", "1"}}).status, 405);
    // Neither the two GETs nor the refused PUT may mark the tour as seen.
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(overlayPost(port, "stage/tour").body, "seen");
    EXPECT_EQ(seen, 1);
}

TEST_F(OverlayRoutes, PagesRegisterTheWorkerAndOnlyScriptsAndDataAreNotCached)
{
    for (const QByteArray &page :
        {QByteArray(""), QByteArray("widget/card"), QByteArray("stage"), QByteArray("break")}) {
        const test::OverlayAnswer answer = overlayFetch(port, "GET", page);
        const qsizetype head = answer.body.indexOf("</head>");
        ASSERT_GT(head, 0);
        // Must match the served script byte for byte: it is looked for in exactly the bytes before
        // the closing head tag.
        const QByteArray registration = "<script>if (navigator.serviceWorker) "
                                        "navigator.serviceWorker.register('/sw.js').catch(function () {});</script>";
        EXPECT_EQ(answer.body.mid(head - registration.size(), registration.size()), registration);
        EXPECT_EQ(answer.body.count("</head>"), 1);
        EXPECT_EQ(answer.header("content-type"), QByteArray("text/html; charset=utf-8"));
        EXPECT_FALSE(answer.header("cache-control").has_value());
        const QByteArray policy = answer.header("content-security-policy").value_or(QByteArray());
        // Under a content security policy an inline script runs only if the policy allows it, here
        // by a hash. The check asks for some hash, not for a certain one.
        EXPECT_TRUE(policy.contains("script-src 'self' 'sha256-")) << policy.constData();
    }
    for (const QByteArray &script : {QByteArray("sw.js"), QByteArray("stage/tour.js")}) {
        const test::OverlayAnswer answer = overlayFetch(port, "GET", script);
        EXPECT_EQ(answer.header("content-type"), QByteArray("text/javascript; charset=utf-8"));
        EXPECT_EQ(answer.header("cache-control"), QByteArray("no-store"));
    }
    EXPECT_EQ(overlayFetch(port, "GET", "stage/presets").header("cache-control"), QByteArray("no-store"));
    EXPECT_EQ(overlayFetch(port, "GET", "nowhere").header("content-type"), QByteArray("text/plain"));
}

TEST_F(OverlayRoutes, AThrowingHookAnswers500AndTheServerRunsOn)
{
    server.onLayout = [](StageLayout) -> QCoro::Task<void> {
        // Thrown inside a coroutine, the exception is kept in the Task and comes out where that is
        // awaited. Without the co_return below, the lambda would be a plain function that throws
        // from the call itself.
        throw std::runtime_error("disk full");
        co_return;
    };
    const test::OverlayAnswer failed = overlayPost(port, "stage/layout", "{}");
    EXPECT_EQ(failed.status, 500);
    // The exception's own text stays out of the answer.
    EXPECT_EQ(failed.body, "Internal Server Error");
    EXPECT_EQ(overlayFetch(port, "GET", "stage/layout").status, 200);
}

TEST_F(OverlayRoutes, MalformedAndOversizedRequestsAreRefusedAndTheServerRunsOn)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Written by hand so that the head can announce a length with no body behind it. The number is
    // beyond 32 bits, and the answer must come from the head alone.
    socket.write("POST /stage/layout HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Length: 99999999999\r\n\r\n");
    QByteArray raw;
    (void)QTest::qWaitFor(
        [&] {
            // Read before the state is looked at, so bytes that came in together with the close
            // are in `raw` when the wait ends.
            raw += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    EXPECT_EQ(test::overlayAnswerOf(raw).status, 413);
    EXPECT_EQ(overlayFetch(port, "GET", "stage/layout").status, 200);
}

TEST_F(OverlayRoutes, StopReleasesThePortAndABusyPortFailsTheStart)
{
    WidgetServer second;
    EXPECT_FALSE(second.start(port));
    EXPECT_FALSE(second.bindError().isEmpty());
    // A failed start leaves the port at 0, the same as after stop().
    EXPECT_EQ(second.port(), 0);
    server.stop();
    EXPECT_EQ(server.port(), 0);
    // The server that failed before can be started again, once the port is free.
    EXPECT_TRUE(second.start(port));
    EXPECT_EQ(second.baseUri().toString(), u"http://127.0.0.1:"_s + QString::number(port));
}

}  // namespace
}  // namespace tandrel
