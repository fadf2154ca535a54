// The import hand-over page on a local test site: the list filled into the site's text box, the one
// written file offered to the site's file chooser, other origins kept out of the page.
#include "app/shell/desktop/import_screen.h"

#include "app/shell/kit/kit_controls.h"
#include "tests/support/test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// One HTML page for every request, on 127.0.0.1.
class LocalSite {
public:
    // Listening without a port number lets the system pick a free one, which url() then reads back
    // from the server.
    explicit LocalSite(QByteArray html)
        : _html(std::move(html))
    {
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost));
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket *s = _server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    // The length is counted in bytes of the body, which tells the browser where
                    // the page ends.
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                        + QByteArray::number(_html.size()) + "\r\n\r\n" + _html);
                    // Qt sends what is still in the write buffer before it closes; the
                    // disconnected signal then deletes the socket.
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const QString &path = u"/import"_s) const
    {
        return QUrl(u"http://127.0.0.1:"_s + QString::number(_server.serverPort()) + path);
    }

private:
    QByteArray _html;
    QTcpServer _server;
};

// Turns the asynchronous runJavaScript into a plain call: qWaitFor keeps the event loop turning
// until the callback sets `done`. After ten seconds without an answer the test is marked failed
// and the result is an invalid QVariant.
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant answer;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) {
        answer = v;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    return answer;
}

TEST(ImportScreenUiTest, FillsTheListAndOffersOnlyTheWrittenFile)
{
    test::TempDir dir;
    // The file has to exist, because filesToOffer() checks the disk.
    ASSERT_TRUE(test::writeAll(dir.file(u"session.csv"_s), "\"Count\",\"Name\"\r\n"));
    LocalSite site("<html><body><textarea></textarea><input type=file></body></html>");
    QWidget root;
    root.resize(900, 700);
    root.show();
    ImportScreenArgs args;
    args.url = site.url();
    args.title = u"Archidekt import"_s;
    // The line break and the quotes show that the list survives being written as a script literal.
    args.listText = u"1 Opt (XLN) 65\n\"quoted\" line"_s;
    args.path = dir.file(u"session.csv"_s);
    args.guidance = u"Choose the file the page asks for"_s;
    args.handedOver = u"Handed over"_s;
    args.fill = true;
    auto *screen = new ImportScreen(args, &root);
    screen->resize(root.size());
    screen->show();
    // The constructor has already started the load, but its result comes through the event loop,
    // which first turns in the wait below.
    QSignalSpy loaded(screen->page(), &QWebEnginePage::loadFinished);
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_EQ(screen->screen()->titleLabel()->text(), u"Archidekt import");
    EXPECT_EQ(screen->noteLabel()->text(), u"Choose the file the page asks for");
    // The fill runs after the load; wait for it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Each round asks the page again, since the order of the fill and this query is not
            // taken for granted.
            return evaluate(screen->page(), u"document.querySelector('textarea').value"_s).toString() == args.listText;
        },
        10000));

    EXPECT_EQ(screen->page()->filesToOffer(), QStringList {*args.path});
    QSignalSpy probed(screen, &ImportScreen::probed);
    // Clicking the button found by its object name tests the wiring in the constructor as well as
    // probe().
    screen->findChild<QAbstractButton *>(u"probe-page"_s)->click();
    ASSERT_TRUE(probed.wait(10000));
    EXPECT_EQ(screen->probeText(), u"1 text boxes, 1 file inputs");
    EXPECT_EQ(screen->findChild<QAbstractButton *>(u"page-back"_s)->toolTip(), u"page back");
    EXPECT_EQ(screen->findChild<QAbstractButton *>(u"probe-page"_s)->toolTip(), u"probe page");

    // Another origin leaves the page for the system browser.
    QList<QUrl> outside;
    // Replaces the default, so the test starts no real browser and can look at the refused
    // address.
    screen->page()->openOutside = [&](const QUrl &u) { outside.append(u); };
    evaluate(screen->page(), u"location.href='http://localhost:9/elsewhere'"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outside.isEmpty(); }, 10000));
    EXPECT_EQ(outside.first(), QUrl(u"http://localhost:9/elsewhere"_s));
    // The refused navigation must leave the page where it was.
    EXPECT_EQ(screen->page()->url(), site.url());

    QSignalSpy closed(screen, &ImportScreen::closed);
    screen->screen()->backButton()->click();
    // The click, close() and the signal run in one direct chain, so no waiting is needed.
    EXPECT_EQ(closed.count(), 1);
}

TEST(ImportScreenUiTest, StaysOnItsOrigin)
{
    const QUrl home(u"https://site.example/collection"_s);
    struct Case {
        const char *url;
        bool inPage;
    };
    // Upper case in the host and a written-out port 443 still match; the refused rows differ in
    // scheme, port or host, or are not web addresses at all.
    const std::vector<Case> cases {
        {"https://site.example/other/page", true},
        {"https://SITE.example:443/x", true},
        {"http://site.example/collection", false},
        {"https://site.example:8443/", false},
        {"https://evil.example/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImportWebPage::sameOrigin(home, QUrl(QString::fromUtf8(c.url))), c.inPage) << c.url;
}

}  // namespace
}  // namespace tandrel
