// A hostile page in a real headless Chromium, served from a second loopback port, against the overlay
// server: it may neither open the sockets, nor write, nor read; a rebinding host name is refused.
#include "app/stream/server/widget_server.h"
#include "app/stream/server/widget_server_fixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

// Builds the page's text for one server port. Its script runs the probes one after another and
// turns each outcome into a word, so nothing stops the run: a socket gives "open", "refused" or,
// after 8 seconds, "timeout", and a fetch that throws gives "blocked". The title becomes "done"
// only after the results are in the body as JSON, so a reader that sees it knows the body is
// complete.
QByteArray hostilePage(quint16 target)
{
    QByteArray page = R"(<!doctype html><html><head><title>waiting</title></head><body><script>
const A = "http://127.0.0.1:PORT";
const out = {};
function socket(path) {
  return new Promise(done => {
    const s = new WebSocket(A.replace('http', 'ws') + '/' + path);
    const t = setTimeout(() => done('timeout'), 8000);
    s.onopen = () => { clearTimeout(t); s.close(); done('open'); };
    s.onerror = () => { clearTimeout(t); done('refused'); };
    s.onmessage = () => { out.leaked = true; };
  });
}
async function write(path, body, simple) {
  try {
    const r = await fetch(A + '/' + path, simple ? {method: 'POST', mode: 'no-cors', body}
        : {method: 'POST', headers: {'x-tandrel-stage': '1', 'content-type': 'application/json'}, body});
    return simple ? 'sent' : 'status ' + r.status;
  } catch (e) { return 'blocked'; }
}
async function read(path) {
  try { const r = await fetch(A + '/' + path); return 'read ' + (await r.text()).length; }
  catch (e) { return 'blocked'; }
}
(async () => {
  out.ws = await socket('ws');
  out.stageWs = await socket('stage/ws');
  out.reset = await write('stage/reset', '{}', false);
  out.resetSimple = await write('stage/reset', '{}', true);
  out.start = await write('break/start', '{"count":3}', false);
  out.startSimple = await write('break/start', '{"count":3}', true);
  out.layout = await read('stage/layout');
  document.body.textContent = JSON.stringify(out);
  document.title = 'done';
})();
</script></body></html>)";
    page.replace("PORT", QByteArray::number(target));
    return page;
}

// Serves the one page to every request on its own loopback port: another origin than the server's.
class HostileSite {
public:
    explicit HostileSite(QByteArray page)
        : _page(std::move(page))
    {
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    // Marks the connection so that later bytes on it do not bring a second
                    // response.
                    socket->setProperty("answered", true);
                    socket->write("HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: "
                        + QByteArray::number(_page.size()) + "\r\nconnection: close\r\n\r\n" + _page);
                    // Closes only after the queued bytes are written, so the page is not cut
                    // short.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // The system picks a free port; a different port is enough to make a different origin. If
        // listening fails, port() stays 0, which the test checks.
        _server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return _server.serverPort(); }

private:
    // Declared before the server, so it outlives the server and its child sockets, whose handlers
    // read it.
    QByteArray _page;
    QTcpServer _server;
};

TEST(OverlayBrowser, AHostilePageCanNeitherReadNorDriveTheServer)
{
    if (QStandardPaths::findExecutable(u"chromium"_s).isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    WidgetServer server;
    ASSERT_TRUE(server.start(0));
    // A nonzero tally, so that a reset would show.
    server.stage.count = 5;
    int breakSaves = 0;
    server.onBreak = [&](const StreamBreak *) { ++breakSaves; };
    HostileSite site(hostilePage(server.port()));
    ASSERT_NE(site.port(), 0);

    const QString hostile = u"http://127.0.0.1:"_s + QString::number(site.port()) + u"/"_s;
    // Carries the server's real port under a foreign name, so the request reaches the server and
    // only its Host header is wrong.
    const QString rebound = u"http://evil.example:"_s + QString::number(server.port()) + u"/stage/layout"_s;
    QProcess driver;
    driver.start(u"python3"_s, {QStringLiteral(CDP_PAGE_SCRIPT), u"--map"_s, u"evil.example"_s, hostile, rebound});
    // The server and the site both answer from this thread's event loop, so the wait must keep it
    // running; a blocking wait on the process would leave the browser without answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.state() == QProcess::NotRunning; }, 120000))
        << "the browser run did not end";
    ASSERT_EQ(driver.exitCode(), 0) << driver.readAllStandardError().toStdString();
    // One line per address, in argument order. Trimming removes the final newline, which would
    // otherwise count as a third, empty line.
    const QList<QByteArray> lines = driver.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);

    const Json page = Json::parse(lines[0].toStdString());
    ASSERT_EQ(page["title"], "done");
    // The body text is itself JSON, held as a string inside the driver's JSON, hence the second
    // parse.
    const Json seen = Json::parse(page["text"].get<std::string>());
    EXPECT_EQ(seen["ws"], "refused");
    EXPECT_EQ(seen["stageWs"], "refused");
    EXPECT_FALSE(seen.contains("leaked"));
    // With the header the browser asks first, and the server's refusal of that question ends it.
    EXPECT_EQ(seen["reset"], "blocked");
    EXPECT_EQ(seen["start"], "blocked");
    // A plain GET needs no preliminary question; the browser withholds the answer from a page of
    // another origin.
    EXPECT_EQ(seen["layout"], "blocked");
    // Without it the request does arrive, and the guard refuses it.
    EXPECT_EQ(seen["resetSimple"], "sent");
    // A no-cors fetch hides the status, and "sent" would appear even for an accepted write, so the
    // proof is the server's own state.
    EXPECT_EQ(server.stage.count, 5) << "the hostile page reset the tally";
    EXPECT_FALSE(server.stage.streamBreak.has_value()) << "the hostile page started a break";
    EXPECT_EQ(breakSaves, 0);
    EXPECT_EQ(server.widgetSocketCount(), 0);
    EXPECT_EQ(server.stageSocketCount(), 0);

    const Json rebinding = Json::parse(lines[1].toStdString());
    EXPECT_EQ(rebinding["text"], "host evil.example:" + std::to_string(server.port()) + " is not this server");
}

}  // namespace
}  // namespace tandrel
