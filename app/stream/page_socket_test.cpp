// The pages' sockets on the server side: the upgrade's answer, the frames written, what a page sends
// (pings, closes, frames the protocol forbids), and the cap on what a page that stops reading leaves
// waiting, alone and behind the overlay server.
#include "app/stream/page_socket.h"

#include "app/diag/diag.h"
#include "app/stream/widget_server.h"
#include "app/stream/widget_server_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The path stays fixed because the upgrade cases vary only the method and the headers.
OverlayRequest upgradeRequest(QList<std::pair<QByteArray, QByteArray>> headers, QByteArray method = "GET")
{
    OverlayRequest r;
    r.method = std::move(method);
    r.path = u"stage/ws"_s;
    r.headers = std::move(headers);
    return r;
}

// Every refused request differs from the accepted one in a single header or in the method, so a
// refusal can only come from that one change. Keep `good` acceptable when editing it, or the
// refusals below prove nothing.
TEST(PageSocketUpgrade, TheAnswerCarriesTheAcceptKeyAndABadUpgradeHasNone)
{
    // The protocol's own worked example.
    EXPECT_EQ(page_socket::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // The mixed-case "WebSocket" and the two-token Connection value are deliberate: accepting them
    // needs a comparison without case and a search of the token list.
    const QList<std::pair<QByteArray, QByteArray>> good {{"Upgrade", "WebSocket"}, {"Connection", "keep-alive, Upgrade"},
        {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}, {"Sec-WebSocket-Version", "13"}};
    const std::optional<QByteArray> answer = page_socket::upgradeAnswer(upgradeRequest(good));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->startsWith("HTTP/1.1 101 Switching Protocols\r\n"));
    // The search includes the line break on both sides, so the accept key has to be a complete
    // header line of its own.
    EXPECT_TRUE(answer->contains("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    EXPECT_TRUE(answer->endsWith("\r\n\r\n"));

    // Works on a copy of `good`. The name is compared byte for byte, so it must be spelled as in
    // that list; another spelling would remove nothing and leave a request that is accepted.
    const auto without = [&](QByteArrayView name) {
        QList<std::pair<QByteArray, QByteArray>> h = good;
        h.removeIf([&](const auto &kv) { return kv.first == name; });
        return h;
    };
    // Removes the old header before adding the new one, so the request never carries both the good
    // and the bad value under one name.
    const auto with = [&](QByteArrayView name, QByteArray value) {
        QList<std::pair<QByteArray, QByteArray>> h = without(name);
        h.append({name.toByteArray(), std::move(value)});
        return h;
    };
    // The 15-byte key is valid base64 of 20 characters, so it is refused for its decoded length;
    // the protocol wants 16 bytes. The row of exclamation marks has the usual 24 characters and
    // fails on its alphabet instead.
    const struct {
        const char *what;
        OverlayRequest request;
    } refused[] = {
        {"a POST", upgradeRequest(good, "POST")},
        {"no upgrade", upgradeRequest(without("Upgrade"))},
        {"no connection upgrade", upgradeRequest(with("Connection", "keep-alive"))},
        {"no key", upgradeRequest(without("Sec-WebSocket-Key"))},
        {"a key of 15 bytes", upgradeRequest(with("Sec-WebSocket-Key", QByteArray(15, 'k').toBase64()))},
        {"a key that is not base64", upgradeRequest(with("Sec-WebSocket-Key", "!!!!!!!!!!!!!!!!!!!!!!!!"))},
        {"version 8", upgradeRequest(with("Sec-WebSocket-Version", "8"))},
    };
    for (const auto &c : refused)
        EXPECT_FALSE(page_socket::upgradeAnswer(c.request)) << c.what;
}

// The sizes sit on both sides of each limit. Up to 125 the second byte is the length itself; 7e
// there means two length bytes follow, and 7f means eight. So 65535 gives 7e ffff, while 65536
// needs 7f and 0000000000010000. The leading 81 is the final-frame bit with the text opcode.
TEST(PageSocketUpgrade, FramesTakeTheShortestLengthForm)
{
    const struct {
        qsizetype size;
        QByteArray head;
    } cases[] = {
        {0, QByteArray::fromHex("8100")},
        {125, QByteArray::fromHex("817d")},
        {126, QByteArray::fromHex("817e007e")},
        {65535, QByteArray::fromHex("817effff")},
        {65536, QByteArray::fromHex("817f0000000000010000")},
    };
    for (const auto &c : cases) {
        const QByteArray payload(c.size, 'x');
        const QByteArray frame = page_socket::textFrame(payload);
        EXPECT_EQ(frame.left(c.head.size()), c.head) << c.size;
        EXPECT_EQ(frame.mid(c.head.size()), payload) << c.size;
    }
}

// One connection: the server's end under a PageSocket, the client's end raw.
struct PagePair {
    // A constructor cannot report a failed setup to the test, so it returns early and leaves
    // `page` null. Each test therefore asserts `p.page` before it uses the pair.
    explicit PagePair(qint64 cap = page_socket::kMaxPendingBytes, bool clientReads = true)
    {
        if (!listener.listen(QHostAddress::LocalHost))
            return;
        if (!clientReads) {
            // The client's kernel takes little, and its socket nothing beyond that.
            client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            // Qt reads 0 as "no limit", so 1 is the tightest setting; what the test does not read
            // then stays in the system's buffers and holds the sender up.
            client.setReadBufferSize(1);
        }
        client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        // The first wait runs the event loop, which the listener needs to accept the connection;
        // the client's own wait follows only if that worked.
        if (!QTest::qWaitFor([&] { return listener.hasPendingConnections(); }, 10000) || !client.waitForConnected(5000))
            return;
        page = std::make_unique<PageSocket>(listener.nextPendingConnection(), nullptr, cap);
        // Counts the calls rather than setting a flag, so a second call would show up as 2.
        page->onGone = [this](PageSocket *) { ++gone; };
    }
    // A frame as a page sends it: masked.
    static QByteArray pageFrame(quint8 opcode, const QByteArray &payload, bool masked = true)
    {
        // Borrows the server's framing for the length form, then replaces the first byte, so any
        // opcode can be sent, including ones the protocol does not define.
        QByteArray frame = page_socket::textFrame(payload);
        frame[0] = char(0x80 | opcode);
        if (!masked)
            return frame;
        // What precedes the payload is 2, 4 or 10 bytes long, depending on the payload's size.
        const qsizetype head = frame.size() - payload.size();
        const QByteArray mask = QByteArray::fromHex("a1b2c3d4");
        QByteArray out = frame.left(head);
        // The top bit of the length byte announces a mask, whose four bytes go between the length
        // and the payload.
        out[1] = char(out[1] | 0x80);
        out += mask;
        // Each byte is combined with the mask byte at its index modulo 4: the "h" of "hello", 68,
        // becomes 68 xor a1 = c9.
        for (qsizetype i = 0; i < payload.size(); ++i)
            out += char(payload[i] ^ mask[i % 4]);
        return out;
    }
    // `bytes` is the total wanted in `received`, which keeps growing across calls until a test
    // clears it. The result may be longer than asked, or shorter after a disconnect or the
    // timeout, so callers compare the content.
    QByteArray readUntil(qsizetype bytes)
    {
        (void)QTest::qWaitFor([&] {
            received += client.readAll();
            return received.size() >= bytes || client.state() == QAbstractSocket::UnconnectedState;
        }, 10000);
        received += client.readAll();
        return received;
    }

    // Members are destroyed in reverse order, so `page` goes before the listener that accepted its
    // connection.
    QTcpServer listener;
    QTcpSocket client;
    std::unique_ptr<PageSocket> page;
    QByteArray received;
    int gone = 0;
};

TEST(PageSocketPair, APingIsAnsweredWhatThePageSaysIsDroppedAndItsCloseReturned)
{
    PagePair p;
    ASSERT_TRUE(p.page);
    PageSocket *page = p.page.get();
    QTcpSocket &client = p.client;
    // A large message arrives in two parts and is dropped; the ping after it comes back as a pong
    // with the same bytes.
    const QByteArray big = PagePair::pageFrame(0x1, QByteArray(200 * 1024, 'm'));
    // The frame is 204800 payload bytes and 14 bytes of head and mask. Cutting at 70000 ends the
    // first part inside the payload, so the count of bytes still to drop has to survive from one
    // read to the next.
    client.write(big.left(70000));
    client.flush();
    // Gives the server's end time to read the first part by itself; otherwise both parts could
    // arrive in one read.
    QTest::qWait(50);
    client.write(big.mid(70000) + PagePair::pageFrame(0x9, "hello"));
    // 8a is a final pong and 05 its unmasked length. The exact match also shows that the dropped
    // message produced no bytes of its own.
    EXPECT_EQ(p.readUntil(7), QByteArray::fromHex("8a05") + "hello");
    EXPECT_TRUE(page->open());

    // Without this the pong's bytes would already satisfy the wait for four bytes.
    p.received.clear();
    client.write(PagePair::pageFrame(0x8, QByteArray::fromHex("03e8") + "bye"));
    // 03e8 is code 1000, a normal closure. The length of 02 shows that the code is returned
    // without the "bye" that came with it.
    EXPECT_EQ(p.readUntil(4).left(4), QByteArray::fromHex("880203e8"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.gone == 1; }, 10000));
    // Sending to a page that has gone reports failure and must not announce the loss a second
    // time.
    EXPECT_FALSE(page->send(page_socket::textFrame("late")));
    EXPECT_EQ(p.gone, 1);
}

TEST(PageSocketPair, AFrameThePageMayNotSendClosesWithAProtocolError)
{
    const auto frame = [](quint8 opcode, const QByteArray &payload, bool masked = true) {
        return PagePair::pageFrame(opcode, payload, masked);
    };
    QByteArray extension = frame(0x1, "hi");
    // Sets the first reserved bit, turning 81 into c1; it has a meaning only when an extension was
    // agreed.
    extension[0] = char(extension[0] | 0x40);
    const struct {
        const char *what;
        QByteArray frame;
    } cases[] = {
        {"unmasked", frame(0x1, "hi", false)},
        {"an extension bit", extension},
        {"an unknown opcode", frame(0x3, "hi")},
        {"a long ping", frame(0x9, QByteArray(126, 'p'))},
    };
    // A new connection for each case, since every one of these frames ends the connection it is
    // sent on.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PagePair p;
        ASSERT_TRUE(p.page);
        p.client.write(c.frame);
        // 03ea is code 1002, protocol error. The ping of 126 bytes earns it because a control
        // frame may carry at most 125.
        EXPECT_EQ(p.readUntil(4).left(4), QByteArray::fromHex("880203ea"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.gone == 1; }, 10000));
    }
}

TEST(PageSocketPair, AMessageLargerThanTheCapStillReachesAPageThatReads)
{
    PagePair p(16 * 1024);
    ASSERT_TRUE(p.page);
    const QByteArray payload(100 * 1024, 'b');
    // Nothing is waiting yet, so the cap of 16384 does not apply to this frame of over 100000
    // bytes. It counts only once bytes are already queued.
    EXPECT_TRUE(p.page->send(page_socket::textFrame(payload)));
    // The 10 extra bytes are the frame's head, which takes the eight-byte length form above 65535.
    const QByteArray got = p.readUntil(100 * 1024 + 10);
    EXPECT_EQ(got.size(), 100 * 1024 + 10);
    EXPECT_TRUE(got.endsWith(payload.right(16)));
    EXPECT_FALSE(p.page->overrun());
}

TEST(PageSocketPair, APageThatStopsReadingIsClosedBeforeItsQueuePassesTheCap)
{
    constexpr qint64 cap = 256 * 1024;
    PagePair p(cap, false);
    ASSERT_TRUE(p.page);
    PageSocket *page = p.page.get();
    // Each frame is 40964 bytes with its head. Six waiting make 245784, under the cap of 262144; a
    // seventh would make 286748, so that send must close the page.
    const QByteArray frame = page_socket::textFrame(QByteArray(40 * 1024, 's'));
    qint64 most = 0;
    // Counts only the sends that succeeded. The bound of 5000 ends the loop, after about 205 MB,
    // if the page were never closed.
    int sent = 0;
    // The system's buffers take their share first; then ours may hold no more than the cap.
    while (page->send(frame) && sent < 5000) {
        ++sent;
        // Read straight after a successful send, before the event loop can pass more to the
        // system, so the queue is seen at its fullest.
        most = std::max(most, page->pendingBytes());
        QCoreApplication::processEvents();
    }
    EXPECT_LT(sent, 5000) << "a page that reads nothing was never closed";
    EXPECT_GT(most, 0) << "nothing ever waited: the page was not stalled";
    EXPECT_LE(most, cap);
    EXPECT_TRUE(page->overrun());
    EXPECT_EQ(p.gone, 1);
    EXPECT_EQ(page->pendingBytes(), 0) << "what waited for the page was kept";
    EXPECT_FALSE(page->send(frame));
    EXPECT_EQ(p.gone, 1);
}

// Behind the server: the stalled stage page leaves the list with a log line, the page that reads keeps
// getting every push, and a page that reconnects is greeted with the state as it is now.
TEST(PageSocketServer, AStalledStagePageIsClosedAndTheOthersKeepTheirPushes)
{
    // Comes first because the log is searched for the closing line further down.
    Diag::resetForTest();
    WidgetServer server;
    // The limit appears in the log line checked below as 262144, so the two have to change
    // together.
    server.pageBacklogLimit = 256 * 1024;
    ASSERT_TRUE(server.start(0));
    QList<SpotDef> defs;
    for (int i = 0; i < 200; ++i)
        defs.append(SpotDef {u"Spot %1 "_s.arg(i) + QString(30, u's'), u"buyer%1"_s.arg(i), {}, {}, {}});
    server.startBreak(StreamBreak::create(0, defs, BreakFormat::pickYourSpot, u"Stall"_s));

    test::OverlaySocket reading(server.port(), u"stage/ws"_s);
    ASSERT_TRUE(reading.waitFor(3));
    // A bare socket with a handwritten upgrade request, because this client must never read what
    // it is sent.
    QTcpSocket stalled;
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.setReadBufferSize(1);
    stalled.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(stalled.waitForConnected(5000));
    stalled.write("GET /stage/ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
                  + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n");
    // Two counted sockets show that the bare client's upgrade was accepted, so the scans below are
    // pushed to it as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.stageSocketCount() == 2; }, 10000));

    int scans = 0;
    while (server.stageSocketCount() == 2 && scans < 3000) {
        ScanEvent event;
        event.name = u"Card %1"_s.arg(scans);
        event.priceValue = 1.0;
        event.key = u"c%1"_s.arg(scans);
        server.broadcast(event);
        ++scans;
        // Lets the sockets write and the reading page take its messages between scans; without it
        // that page would fall behind too.
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(server.stageSocketCount(), 1) << "the stalled page was never closed";
    EXPECT_TRUE(Diag::ringText().contains(u"stage: a stage page stopped reading; its socket was closed with more than 262144 bytes waiting"_s));
    const std::string last = u"Card %1"_s.arg(scans - 1).toStdString();
    // Searches backwards for the newest state, as other kinds of message arrive in between.
    const auto lastState = [&reading]() -> nlohmann::ordered_json {
        for (qsizetype i = reading.messages.size() - 1; i >= 0; --i) {
            if (reading.json(i)["type"] == "state")
                return reading.json(i);
        }
        // A null JSON value can still be indexed by key and gives null again, so the wait below
        // simply carries on until a state arrives.
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastState()["card"]["name"] == last; }, 20000)) << "the reading page missed pushes";
    qsizetype states = 0;
    for (qsizetype i = 0; i < reading.messages.size(); ++i)
        states += reading.json(i)["type"] == "state" ? 1 : 0;
    // An exact count, so a push that was lost and one that was sent twice both fail.
    EXPECT_EQ(states, 1 + scans) << "the greeting and one state a scan";

    test::OverlaySocket again(server.port(), u"stage/ws"_s);
    ASSERT_TRUE(again.waitFor(3));
    // The greeting starts with the current state and not the one from before the scans; the
    // message after it holds every scanned card in the first spot.
    EXPECT_EQ(again.json(0)["card"]["name"], last);
    EXPECT_EQ(again.json(1)["spots"][0]["cards"].size(), size_t(scans));
}

}  // namespace
}  // namespace tandrel
