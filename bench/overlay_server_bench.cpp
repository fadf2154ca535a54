// The overlay server under a stream's load: 25 stage and 25 widget sockets (in a client thread of their
// own), 200 scans a second into a 200-spot routed break and a 20-tier hit tracker, for 60 s (or the
// seconds given). Prints the commit-to-socket latency, the messages lost, the longest stall of the
// server's thread, the server's own work per scan, when a stage page that never reads is closed, and the
// resident memory at second 10 and at the end; then a camera viewer that stops reading while 200 KB
// pictures come at 30 a second, with the memory before and after.
#include "app/stream/server/widget_server.h"

#include "bench/resident_memory.h"
#include "tests/support/loop_gaps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

namespace {

using Json = nlohmann::ordered_json;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

StreamBreak benchBreak()
{
    Json spots = Json::array();
    for (int s = 0; s < 200; ++s) {
        Json chars = Json::array();
        for (int c = 0; c < 3; ++c)
            chars.push_back("Hero " + std::to_string(s) + "-" + std::to_string(c));
        spots.push_back(Json {{"label", "Spot " + std::to_string(s + 1)}, {"buyer", "buyer" + std::to_string(s)},
            {"cards", Json::array()}, {"chars", std::move(chars)}});
    }
    return *StreamBreak::fromJson(Json {{"format", "random"}, {"title", "Bench"}, {"spots", std::move(spots)}});
}

HitTracker benchTracker()
{
    HitTracker t;
    t.game = u"pokemon"_s;
    for (int i = 0; i < HitTracker::kMaxTiers; ++i)
        t.tiers.append(HitTier {
            u"Tier "_s + QString::number(i), 1.5 + i, std::nullopt, {u"Group "_s + QString::number(i)}, 0, {}});
    return t;
}

// The send time rides in the card's name ("t" + nanoseconds), so a client needs no shared table.
qint64 sentAt(const QByteArray &message)
{
    const qsizetype at = message.indexOf("\"name\":\"t");
    if (at < 0)
        return 0;
    qsizetype end = at + 9;
    while (end < message.size() && message.at(end) >= '0' && message.at(end) <= '9')
        ++end;
    return message.mid(at + 9, end - at - 9).toLongLong();
}

struct Figures {
    std::mutex lock;
    std::vector<qint64> latencies;
    std::atomic<qint64> widgetMessages {0};
    std::atomic<qint64> stateMessages {0};
    std::atomic<int> open {0};
};

// One page: a plain TCP socket that upgrades and reads the server's frames as bytes, so the pages cost
// little next to the server they measure (a QWebSocket would decode every message to UTF-16).
class RawPage final : public QObject {
public:
    RawPage(quint16 port, bool stage, Figures &figures, QObject *parent)
        : QObject(parent)
        , _stage(stage)
        , _figures(figures)
        , _socket(new QTcpSocket(this))
    {
        connect(_socket, &QTcpSocket::connected, this, [this, port] {
            _socket->write(QByteArray("GET ") + (_stage ? "/stage/ws" : "/ws")
                + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        });
        connect(_socket, &QTcpSocket::readyRead, this, [this] { _read(); });
        _socket->connectToHost(QHostAddress::LocalHost, port);
    }

private:
    void _read()
    {
        _buffer += _socket->readAll();
        if (!_upgraded) {
            const qsizetype end = _buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            _buffer.remove(0, end + 4);
            _upgraded = true;
            ++_figures.open;
        }
        qsizetype at = 0;
        for (;;) {
            if (_buffer.size() - at < 2)
                break;
            const auto *b = reinterpret_cast<const unsigned char *>(_buffer.constData() + at);
            quint64 length = b[1] & 0x7f;
            qsizetype head = 2;
            if (length == 126) {
                if (_buffer.size() - at < 4)
                    break;
                length = (quint64(b[2]) << 8) | b[3];
                head = 4;
            } else if (length == 127) {
                if (_buffer.size() - at < 10)
                    break;
                length = 0;
                for (int i = 0; i < 8; ++i)
                    length = (length << 8) | b[2 + i];
                head = 10;
            }
            if (quint64(_buffer.size() - at - head) < length)
                break;
            _take(_buffer.mid(at + head, qsizetype(length)));
            at += head + qsizetype(length);
        }
        _buffer.remove(0, at);
    }
    void _take(const QByteArray &message)
    {
        if (_stage && !message.startsWith("{\"type\":\"state\""))
            return;
        // A new break pushes the state again with the same card on it: counted once.
        const qint64 sent = sentAt(message);
        if (sent == 0 || sent == _last)
            return;
        _last = sent;
        (_stage ? _figures.stateMessages : _figures.widgetMessages)++;
        const std::lock_guard<std::mutex> hold(_figures.lock);
        _figures.latencies.push_back(nowNs() - sent);
    }

    bool _stage;
    Figures &_figures;
    QTcpSocket *_socket;
    QByteArray _buffer;
    bool _upgraded = false;
    qint64 _last = 0;
};

// The pages, living in the client thread.
class Clients final : public QObject {
public:
    Clients(quint16 port, int each, Figures &figures)
        : _port(port)
        , _each(each)
        , _figures(figures)
    {
    }
    void openAll()
    {
        for (int i = 0; i < 2 * _each; ++i)
            new RawPage(_port, i < _each, _figures, this);
    }

private:
    quint16 _port;
    int _each;
    Figures &_figures;
};

void waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The CPU time of the calling thread: the server's own work, without the time the system gave others.
qint64 threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double mb(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(3, atoi(argv[1])) : 60;
    // A second argument "alone" runs the scans with no socket open: the cost of the messages alone.
    const int kEach = argc > 2 && qstrcmp(argv[2], "alone") == 0 ? 0 : 25;
    constexpr qint64 kBreakCards = 500;

    WidgetServer server;
    if (!server.start(0)) {
        std::fprintf(stderr, "could not listen: %s\n", qPrintable(server.bindError()));
        return 1;
    }
    server.stage.streamBreak = benchBreak();
    server.stage.hitTracker = benchTracker();
    // Each scan is a hero one spot owns, so the break routes it there; the tracker counts it in a tier.
    server.stage.breakCardFor = [](const ScanEvent &event) {
        const int spot = int(event.key->mid(1).toInt() % 200);
        return std::optional(BreakCard::fromEvent(event, {u"hero %1-0"_s.arg(spot)}));
    };
    server.stage.hitCardFor = [](const ScanEvent &event) {
        return std::optional(HitSourceCard {u"Group %1"_s.arg(event.key->mid(1).toInt() % 20), event.name, {}, {}, {}});
    };
    server.onBreak = [](const StreamBreak *) {};
    server.onHits = [](const HitTracker *) {};

    Figures figures;
    QThread clientThread;
    clientThread.start();
    auto *clients = new Clients(server.port(), kEach, figures);
    clients->moveToThread(&clientThread);
    QMetaObject::invokeMethod(clients, [clients] { clients->openAll(); });
    waitUntil(
        [&] {
            return figures.open == 2 * kEach && server.stageSocketCount() == kEach
                && server.widgetSocketCount() == kEach;
        },
        30000);
    std::printf("sockets: %lld stage, %lld widget\n", qlonglong(server.stageSocketCount()),
        qlonglong(server.widgetSocketCount()));

    // A stage page that never reads: the server must close it rather than hold what it leaves.
    QTcpSocket stalledPage;
    stalledPage.setReadBufferSize(1);
    if (kEach > 0) {
        stalledPage.connectToHost(QHostAddress::LocalHost, server.port());
        stalledPage.waitForConnected(5000);
        stalledPage.write("GET /stage/ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
        waitUntil([&] { return server.stageSocketCount() == kEach + 1; }, 10000);
    }
    const bool stalledOpen = kEach > 0 && server.stageSocketCount() == kEach + 1;

    // --- 200 scans a second ---
    qint64 sent = 0;
    // The figures' own lists are taken and touched before the run, so the resident memory is the
    // server's: grown as the run went, they would add several MB between second 10 and the end.
    const size_t expectedScans = size_t(seconds) * 200 + 1000;
    std::vector<qint64> scanNs(expectedScans, 1);
    scanNs.clear();
    std::vector<qint64> scanCpuNs(expectedScans, 1);
    scanCpuNs.clear();
    {
        const std::lock_guard<std::mutex> hold(figures.lock);
        figures.latencies.assign(expectedScans * size_t(2 * kEach), 1);
        figures.latencies.clear();
    }
    QElapsedTimer runClock;
    qint64 stalledClosedMs = -1;
    QTimer scans;
    scans.setTimerType(Qt::PreciseTimer);
    scans.setInterval(5);
    QObject::connect(&scans, &QTimer::timeout, [&] {
        ScanEvent event;
        event.key = u"k"_s + QString::number(sent % 400);
        event.name = u"t"_s + QString::number(nowNs());
        event.set = u"Bench Set"_s;
        event.priceValue = 0.5 + double(sent % 50);
        event.price = u"$"_s + QString::number(*event.priceValue, 'f', 2);
        event.game = u"pokemon"_s;
        event.lang = u"en"_s;
        const qint64 began = nowNs();
        const qint64 cpuBegan = threadCpuNs();
        server.broadcast(event);
        scanNs.push_back(nowNs() - began);
        scanCpuNs.push_back(threadCpuNs() - cpuBegan);
        ++sent;
        if (stalledOpen && stalledClosedMs < 0 && server.stageSocketCount() == kEach)
            stalledClosedMs = runClock.elapsed();
        // Back-to-back breaks of 500 cards: the board lists every card, so one endless break would time
        // only the growth of its message.
        if (sent % kBreakCards == 0)
            server.startBreak(benchBreak());
    });
    test::LoopGapMeter gaps;
    gaps.start();
    runClock.start();
    scans.start();
    qint64 rssAt10 = 0;
    qint64 peak = 0;
    for (int s = 1; s <= seconds; ++s) {
        runFor(1000);
        const qint64 rss = bench::residentBytes();
        peak = std::max(peak, rss);
        if (s == std::min(10, seconds - 1))
            rssAt10 = rss;
    }
    scans.stop();
    gaps.stop();
    const qint64 rssEnd = bench::residentBytes();
    waitUntil([&] { return figures.widgetMessages + figures.stateMessages >= 2 * kEach * sent; }, 20000);

    std::vector<qint64> latencies;
    {
        const std::lock_guard<std::mutex> hold(figures.lock);
        latencies = figures.latencies;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto pct = [&](double p) {
        return latencies.empty()
            ? 0.0
            : double(latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))]) / 1e6;
    };
    const qint64 expected = 2 * kEach * sent;
    const qint64 got = figures.widgetMessages + figures.stateMessages;
    std::printf("break message: %lld bytes at %lld cards\n",
        qlonglong(server.lastSent().value(u"break"_s).toUtf8().size()), qlonglong(sent % kBreakCards));
    std::printf("pushes: %lld scans in %d s (%.0f/s) to %d sockets\n", qlonglong(sent), seconds, double(sent) / seconds,
        2 * kEach);
    std::printf("commit-to-socket latency: median %.2f ms, p99 %.2f ms, max %.2f ms\n", pct(0.5), pct(0.99), pct(1.0));
    std::printf("messages lost: %lld (widget %lld, state %lld of %lld each)\n", qlonglong(expected - got),
        qlonglong(kEach * sent - figures.widgetMessages), qlonglong(kEach * sent - figures.stateMessages),
        qlonglong(kEach * sent));
    std::sort(scanNs.begin(), scanNs.end());
    std::sort(scanCpuNs.begin(), scanCpuNs.end());
    const auto pctOf = [](const std::vector<qint64> &values, double p) {
        return values.empty() ? 0.0
                              : double(values[std::min(values.size() - 1, size_t(p * double(values.size())))]) / 1e6;
    };
    std::printf(
        "server's work per scan (messages made, compared and written): median %.2f ms, p99 %.2f ms, max %.2f ms; "
        "its thread's CPU time: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
        pctOf(scanNs, 0.5), pctOf(scanNs, 0.99), pctOf(scanNs, 1.0), pctOf(scanCpuNs, 0.5), pctOf(scanCpuNs, 0.99),
        pctOf(scanCpuNs, 1.0));
    std::printf("longest stall of the server's thread: %lld ms\n", qlonglong(gaps.longestGapMs()));
    if (stalledOpen) {
        std::printf("stage page that never reads: %s\n",
            stalledClosedMs < 0 ? "still open at the end"
                                : qPrintable(u"closed after %1 s"_s.arg(double(stalledClosedMs) / 1000.0, 0, 'f', 1)));
    }
    std::printf("resident memory: %.1f MB at second %d, %.1f MB at the end, peak %.1f MB\n", mb(rssAt10),
        std::min(10, seconds - 1), mb(rssEnd), mb(peak));

    // --- a camera viewer that stops reading ---
    auto hub = std::make_shared<CameraPictureHub>();
    server.cameraFrames = [hub] { return std::static_pointer_cast<CameraPictures>(hub); };
    QTcpSocket stalled;
    stalled.setReadBufferSize(4096);  // what it has read stays unread: the kernel's buffers fill, then ours
    stalled.connectToHost(QHostAddress::LocalHost, server.port());
    stalled.waitForConnected(5000);
    stalled.write(
        "GET /stage/camera.mjpg HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n\r\n");
    waitUntil([&] { return hub->viewers() == 1; }, 10000);
    QByteArray picture(200 * 1024, 'x');
    QTimer frames;
    int framesSent = 0;
    QObject::connect(&frames, &QTimer::timeout, [&] {
        picture[0] = char(framesSent);
        hub->push(picture);
        ++framesSent;
    });
    frames.start(33);
    const int cameraSeconds = std::max(3, seconds / 4);
    runFor(2000);
    const qint64 cameraStart = bench::residentBytes();
    runFor(cameraSeconds * 1000);
    const qint64 cameraEnd = bench::residentBytes();
    frames.stop();
    std::printf(
        "stalled camera viewer: %d pictures of 200 KB in %d s; resident %.1f MB after 2 s, %.1f MB at the end\n",
        framesSent, cameraSeconds + 2, mb(cameraStart), mb(cameraEnd));

    server.stop();
    QMetaObject::invokeMethod(
        clients, [clients] { delete clients; }, Qt::BlockingQueuedConnection);
    clientThread.quit();
    clientThread.wait();
    return 0;
}
