// The overlay server's widget and stage sockets: greetings, the last scan, the change check of the
// stage pushes, the origin check of an upgrade, the break and rip changes behind the pushes, and
// the closing of a page that stops reading.
#include "app/diag/diag.h"
#include "app/stream/server/widget_server.h"
#include "app/stream/server/widget_server_fixture.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;
using test::OverlaySocket;

// Builds a scan whose price text and number come from the same value, so they agree up to
// rounding: "Bolt" at 2.5 gets the key "bolt", the text "$2.50" and the number 2.5.
ScanEvent socketsScan(const QString &name, double usd)
{
    ScanEvent event;
    event.key = name.toLower();
    event.name = name;
    event.set = u"Alpha"_s;
    event.price = u"$"_s + QString::number(usd, 'f', 2);
    event.priceValue = usd;
    event.game = u"mtg"_s;
    event.lang = u"en"_s;
    return event;
}

// Tests call the server directly and watch the result through WebSocket clients in the same
// process. Messages arrive only as events are handled, so a test waits for the number it expects
// and then drains the socket before it claims that nothing more came. The callbacks only count
// saves.
class OverlaySockets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start(0));
        server.onBreak = [this](const StreamBreak *) { ++breakSaves; };
        server.onHits = [this](const HitTracker *) { ++hitSaves; };
    }
    quint16 port() const { return server.port(); }

    WidgetServer server;
    int breakSaves = 0;
    int hitSaves = 0;
};

TEST_F(OverlaySockets, AWidgetGetsTheLastScanAtOnceButNothingFromBeforeARestart)
{
    // No widget is connected yet, so the socket below can only get this scan from what the server
    // kept.
    server.broadcast(socketsScan(u"Bolt"_s, 2.5));
    OverlaySocket late(port(), u"ws"_s);
    ASSERT_TRUE(late.waitFor(1));
    EXPECT_EQ(late.json(0)["name"], "Bolt");

    // Clearing the stage keeps the last scan for a widget that connects afterwards.
    server.clearStage();
    OverlaySocket afterClear(port(), u"ws"_s);
    ASSERT_TRUE(afterClear.waitFor(1));
    EXPECT_EQ(afterClear.json(0)["name"], "Bolt");

    server.stop();
    // The new start may get another port, which is why sockets ask for port() each time.
    ASSERT_TRUE(server.start(0));
    OverlaySocket fresh(port(), u"ws"_s);
    ASSERT_TRUE(fresh.waitOpen());
    // Without the drain, an empty list could just mean that a message was still on its way.
    ASSERT_TRUE(fresh.drained());
    EXPECT_TRUE(fresh.messages.isEmpty());
    // A live scan now arrives, which shows that the silence before it was not a dead connection.
    server.broadcast(socketsScan(u"Counterspell"_s, 1.0));
    ASSERT_TRUE(fresh.waitFor(1));
    EXPECT_EQ(fresh.json(0)["name"], "Counterspell");
    // The two sockets from before the restart still exist in this test but are no longer counted.
    EXPECT_EQ(server.widgetSocketCount(), 1);
}

TEST_F(OverlaySockets, AnUpgradeFromAnotherOriginIsRefusedAndOurOwnPagesConnect)
{
    for (const QString &path : {u"ws"_s, u"stage/ws"_s}) {
        // Another host, the right port under the name localhost, and the right address one port
        // too high. Host and port must both match the server's own origin, and localhost does not
        // pass for 127.0.0.1.
        for (const QString &origin : {u"http://evil.example"_s, u"http://localhost:"_s + QString::number(port()),
                 u"http://127.0.0.1:"_s + QString::number(port() + 1)}) {
            OverlaySocket refused(port(), path, origin);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return refused.socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
            EXPECT_TRUE(refused.messages.isEmpty());
        }
    }
    // Neither list took in a refused page, and the accepted one below is the first to count.
    EXPECT_EQ(server.widgetSocketCount(), 0);
    EXPECT_EQ(server.stageSocketCount(), 0);
    OverlaySocket own(port(), u"stage/ws"_s, server.origin());
    ASSERT_TRUE(own.waitFor(3));
    EXPECT_EQ(server.stageSocketCount(), 1);
}

TEST_F(OverlaySockets, TheStageGreetingIsThreeMessagesOrFiveWithAWatcherAndACamera)
{
    // The greeting has to be made with the layout's price kind, so the expected state is built
    // with the same "high".
    server.layout.priceKind = u"high"_s;
    OverlaySocket plain(port(), u"stage/ws"_s);
    ASSERT_TRUE(plain.waitFor(3));
    // Waiting for three would also be satisfied by a fourth message; the drain makes the exact
    // count below mean something.
    ASSERT_TRUE(plain.drained());
    ASSERT_EQ(plain.messages.size(), 3);
    EXPECT_EQ(plain.json(0), server.stage.toJson(StreamPricing {}, u"high"_s));
    EXPECT_EQ(plain.json(1)["type"], "break");
    // Compared as raw text, so the order of the keys and of the games is fixed too.
    EXPECT_EQ(plain.messages.at(2),
        uR"({"type":"hits","on":false,"games":["gundam","onepiece","fusionworld","dbzmasters","riftbound"]})"_s);

    WhatnotWatch watch(
        WhatnotWatchSettings {}, [] { return std::optional<StreamBreak> {}; },
        [](WhatnotWatchSettings) -> QCoro::Task<void> { co_return; });
    server.setWatch(&watch);
    server.cameraSize = QSize(1280, 720);
    // The watcher and the camera size were set before this page connected, and each adds one
    // message after the usual three, in this order.
    OverlaySocket full(port(), u"stage/ws"_s);
    ASSERT_TRUE(full.waitFor(5));
    ASSERT_TRUE(full.drained());
    ASSERT_EQ(full.messages.size(), 5);
    QStringList types;
    for (qsizetype i = 0; i < full.messages.size(); ++i)
        types << QString::fromStdString(full.json(i)["type"].get<std::string>());
    EXPECT_EQ(types, (QStringList {u"state"_s, u"break"_s, u"hits"_s, u"watch"_s, u"camera"_s}));
    EXPECT_EQ(full.json(4), (Json {{"type", "camera"}, {"w", 1280}, {"h", 720}}));
    // The watcher is a local that is destroyed before the fixture's server, so it is taken off
    // first.
    server.setWatch(nullptr);
}

TEST_F(OverlaySockets, APushThatChangesNothingSendsNothing)
{
    OverlaySocket page(port(), u"stage/ws"_s);
    ASSERT_TRUE(page.waitFor(3));
    server.pushStageState();
    server.pushStageState();
    server.ripPackIndex(4);  // no rip on the stage
    ASSERT_TRUE(page.drained());
    // The count is taken after the first pushes have landed, so only the push that follows is
    // judged.
    const qsizetype afterGreeting = page.messages.size();
    server.pushStageState();
    ASSERT_TRUE(page.drained());
    EXPECT_EQ(page.messages.size(), afterGreeting) << "an unchanged push wrote to the socket";

    server.broadcast(socketsScan(u"Bolt"_s, 2.5));
    // The scan changes the stage, and with no break or tracker running its last message is a
    // state.
    ASSERT_TRUE(page.waitFor(afterGreeting + 1));
    ASSERT_TRUE(page.drained());
    const qsizetype afterScan = page.messages.size();
    EXPECT_EQ(page.json(afterScan - 1)["type"], "state");
    server.pushStageState();
    ASSERT_TRUE(page.drained());
    EXPECT_EQ(page.messages.size(), afterScan);

    // A page that connects now still gets the whole greeting.
    OverlaySocket late(port(), u"stage/ws"_s);
    // The change check compares with what was last pushed, but a new page has seen none of it and
    // must get the full greeting. Its tally matches the last state the older page received.
    ASSERT_TRUE(late.waitFor(3));
    EXPECT_EQ(late.json(0)["tally"], page.json(afterScan - 1)["tally"]);
}

TEST_F(OverlaySockets, BreakChangesPushAndSaveOnlyWhenThereIsABreakAndItCounts)
{
    bool ran = false;
    // With no break the change function is not even called, and nothing is saved.
    server.changeBreak([&](StreamBreak &) { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(breakSaves, 0);

    // With no spot definitions given, the count of 3 makes the spots.
    server.startBreak(StreamBreak::create(3, {}, BreakFormat::randomSpots, u"Night"_s));
    EXPECT_EQ(breakSaves, 1);
    OverlaySocket page(port(), u"stage/ws"_s);
    ASSERT_TRUE(page.waitFor(3));
    EXPECT_EQ(page.json(1)["on"], true);

    // A scan that lands in a counting break changes it, so it is saved: from 1 to 2. Pausing is a
    // change as well and makes it 3.
    server.broadcast(socketsScan(u"Bolt"_s, 2.5));
    EXPECT_EQ(breakSaves, 2);
    server.changeBreak([](StreamBreak &b) { b.counting = false; });
    EXPECT_EQ(breakSaves, 3);
    const qsizetype before = page.messages.size();
    server.broadcast(socketsScan(u"Shock"_s, 0.5));
    EXPECT_EQ(breakSaves, 3) << "a paused break's file was written for a scan it ignored";
    ASSERT_TRUE(page.waitFor(before + 1));
    // The paused break ignored the second scan, but the stage counted both.
    EXPECT_EQ(server.stage.count, 2);

    // Ending also calls the save callback, which brings the count to 4.
    server.endBreak();
    EXPECT_EQ(breakSaves, 4);
    EXPECT_FALSE(server.stage.streamBreak.has_value());
}

// The break and hits messages are made again only when their model differs from the one last pushed:
// a model changed straight on the stage, not through the server's own changes, must still go out.
TEST_F(OverlaySockets, ABreakOrTrackerChangedStraightOnTheStageIsStillPushed)
{
    server.startBreak(StreamBreak::create(2, {}, BreakFormat::randomSpots, u"Night"_s));
    OverlaySocket page(port(), u"stage/ws"_s);
    ASSERT_TRUE(page.waitFor(3));
    qsizetype seen = 0;
    // The types of the messages since the last call, once the sends have landed.
    const auto newTypes = [&](qsizetype atLeast) {
        (void)page.waitFor(seen + atLeast);
        // The drain lets in messages beyond the number asked for, so an unexpected extra one shows
        // up in the returned list.
        EXPECT_TRUE(page.drained());
        QStringList types;
        // The position lives outside the lambda, so each call goes on where the last one stopped.
        // Afterwards seen - 1 is the index of the newest message.
        for (; seen < page.messages.size(); ++seen)
            types << QString::fromStdString(page.json(seen)["type"].get<std::string>());
        return types;
    };
    // Takes the greeting out of the way, so later calls return only what the pushes sent.
    EXPECT_EQ(newTypes(3).size(), 3);

    server.stage.streamBreak->setBuyer(1, u"@ann"_s);
    server.pushStageState();
    // The stage's break box shows buyers too.
    EXPECT_EQ(newTypes(2), (QStringList {u"state"_s, u"break"_s}));
    // The break message came last, so seen - 1 points to it. The buyer was set as "@ann" and is
    // sent without the @.
    EXPECT_EQ(page.json(seen - 1)["spots"][1]["buyer"], "ann");

    HitTracker tracker;
    tracker.game = u"pokemon"_s;
    // Only the tracker is new, so no break message is expected with the state and the hits.
    server.stage.hitTracker = tracker;
    server.pushStageState();
    EXPECT_EQ(newTypes(2), (QStringList {u"state"_s, u"hits"_s}));

    server.pushStageState();
    EXPECT_EQ(newTypes(0), QStringList {});
}

TEST_F(OverlaySockets, AClosedPageLeavesTheListAndTheOthersStillGetPushes)
{
    // Held by pointer so that the page can be destroyed in the middle of the test.
    auto gone = std::make_unique<OverlaySocket>(port(), u"stage/ws"_s);
    OverlaySocket stays(port(), u"stage/ws"_s);
    ASSERT_TRUE(gone->waitFor(3));
    ASSERT_TRUE(stays.waitFor(3));
    EXPECT_EQ(server.stageSocketCount(), 2);
    gone.reset();
    // The server learns of the closing through events, so the count drops a little later and has
    // to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.stageSocketCount() == 1; }, 10000));
    // The rip changes the state, which gives the remaining page its fourth message, at index 3
    // after the greeting.
    server.startRip(10.0, 1);
    ASSERT_TRUE(stays.waitFor(4));
    EXPECT_EQ(stays.json(3)["type"], "state");
}

// A page that stops reading: a raw connection that makes the upgrade and never reads again, with the
// smallest buffers, so what the server sends piles up in its own socket.
TEST(OverlayStalledPage, AStalledStagePageIsClosedAndTheOthersKeepTheirPushes)
{
    // Empties the log, so a line found later comes from this test.
    Diag::resetForTest();
    WidgetServer server;
    // 256 * 1024 is 262144, the number the log line below must name.
    server.pageBacklogLimit = 256 * 1024;
    ASSERT_TRUE(server.start(0));
    QList<SpotDef> defs;
    // 200 spots with 30 filler letters each make a break message of over 6000 characters, so the
    // backlog reaches the limit in fewer scans.
    for (int i = 0; i < 200; ++i)
        defs.append(SpotDef {u"Spot %1 "_s.arg(i) + QString(30, u's'), u"buyer%1"_s.arg(i), {}, {}, {}});
    server.startBreak(StreamBreak::create(0, defs, BreakFormat::pickYourSpot, u"Stall"_s));

    test::OverlaySocket reading(server.port(), u"stage/ws"_s);
    ASSERT_TRUE(reading.waitFor(3));
    QTcpSocket stalled;
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    // Otherwise Qt would go on moving data from the system into its own buffer while events run,
    // and the server's side would not fill up.
    stalled.setReadBufferSize(1);
    stalled.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(stalled.waitForConnected(5000));
    // The upgrade is written by hand, because a WebSocket client would read its messages. It has
    // no Origin header and is still accepted.
    stalled.write("GET /stage/ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\n\r\n");
    // The raw socket cannot show that it was greeted, so the server's count tells when it has
    // joined.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.stageSocketCount() == 2; }, 10000));

    int scans = 0;
    // Runs until the server drops the stalled page. The limit of 3000 scans keeps a server that
    // does not from hanging the test.
    while (server.stageSocketCount() == 2 && scans < 3000) {
        ScanEvent event;
        // A different name and key for each scan makes every state differ from the one before, so
        // none is held back as unchanged.
        event.name = u"Card %1"_s.arg(scans);
        event.priceValue = 1.0;
        event.key = u"c%1"_s.arg(scans);
        server.broadcast(event);
        ++scans;
        // Lets the sockets send and receive between scans; the reading page needs it to keep up.
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(server.stageSocketCount(), 1) << "the stalled page was never closed";
    EXPECT_TRUE(Diag::ringText().contains(
        u"stage: a stage page stopped reading; its socket was closed with more than 262144 bytes waiting"_s));
    // The counter was raised after the last broadcast, so the last card is one below it.
    const std::string last = u"Card %1"_s.arg(scans - 1).toStdString();
    const auto lastState = [&reading]() -> nlohmann::ordered_json {
        // Searches from the end, because break messages are mixed in with the states.
        for (qsizetype i = reading.messages.size() - 1; i >= 0; --i) {
            if (reading.json(i)["type"] == "state")
                return reading.json(i);
        }
        return nullptr;
    };
    // Before a state is found the null result simply compares unequal, so the wait goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastState()["card"]["name"] == last; }, 20000))
        << "the reading page missed pushes";
    qsizetype states = 0;
    for (qsizetype i = 0; i < reading.messages.size(); ++i)
        states += reading.json(i)["type"] == "state" ? 1 : 0;
    // An exact count: after 10 scans it would be 11, so a lost or doubled state fails.
    EXPECT_EQ(states, 1 + scans) << "the greeting and one state a scan";

    test::OverlaySocket again(server.port(), u"stage/ws"_s);
    ASSERT_TRUE(again.waitFor(3));
    EXPECT_EQ(again.json(0)["card"]["name"], last);
    // Nothing moved the current spot, so the scans are all in the first one, including those made
    // while the page was stalled.
    EXPECT_EQ(again.json(1)["spots"][0]["cards"].size(), size_t(scans));
}

// The cap is checked before a message is added: one message larger than it still reaches a page that reads.
TEST(OverlayStalledPage, AMessageLargerThanTheCapStillReachesAPageThatReads)
{
    Diag::resetForTest();
    WidgetServer server;
    server.pageBacklogLimit = 4 * 1024;
    ASSERT_TRUE(server.start(0));
    QList<SpotDef> defs;
    for (int i = 0; i < 200; ++i)
        defs.append(SpotDef {u"Spot %1 "_s.arg(i) + QString(30, u's'), u"buyer%1"_s.arg(i), {}, {}, {}});
    server.startBreak(StreamBreak::create(0, defs, BreakFormat::pickYourSpot, u"Large"_s));

    OverlaySocket page(server.port(), u"stage/ws"_s);
    ASSERT_TRUE(page.waitFor(3));
    // Confirms what the test rests on: the break message alone is over the 4096 bytes. It is
    // measured in UTF-8, since the limit is in bytes.
    EXPECT_GT(page.messages.at(1).toUtf8().size(), server.pageBacklogLimit);
    EXPECT_EQ(page.json(1)["spots"].size(), size_t(200));
    server.broadcast(socketsScan(u"After"_s, 2.0));
    // The greeting ends with a hits message, so a break message in last place can only come from
    // the scan.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.json(page.messages.size() - 1)["type"] == "break"; }, 10000));
    // The page is still connected and the log has no line about closing it.
    EXPECT_EQ(server.stageSocketCount(), 1);
    EXPECT_FALSE(Diag::ringText().contains(u"stopped reading"_s));
}

}  // namespace
}  // namespace tandrel
