// The served pages in a real headless Chromium against the overlay server: the three widgets live and
// in demo, their reconnects and the pause while OBS hides them, the operator page, the waiting worker
// with the server stopped and started again, and the stage page's boxes, layout, reload, break grid
// and movers; outside text shown as text everywhere. Screenshots of each go to the screenshots folder.
#include "app/stream/server/widget_server.h"
#include "app/stream/server/widget_server_fixture.h"
#include "tests/browser/chromium_tab.h"
#include "tests/support/test_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;
using Tab = test::ChromiumTab;

// A markup text that runs a script if it is ever taken as markup.
constexpr char kHostile[] = "<img src=x onerror=\"window.tdRan=1\">";

// A scan as the scanner sends it.
ScanEvent scan(const QString &name, std::optional<QString> price = u"$2.34"_s,
    std::optional<QString> set = u"Magic 2010"_s, std::optional<QString> image = std::nullopt)
{
    ScanEvent e;
    e.key = u"m10-"_s + name;
    e.name = name;
    e.set = std::move(set);
    e.number = u"146"_s;
    e.price = price;
    if (price)
        e.priceValue = price->mid(1).toDouble();
    e.game = u"mtg"_s;
    e.lang = u"en"_s;
    e.imageUrl = std::move(image);
    return e;
}

// A small card picture the pages may load (img-src allows data:).
QString cardPicture()
{
    return u"data:image/svg+xml;base64,"_s
        + QString::fromLatin1(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='63' height='88'><rect "
                                         "width='63' height='88' rx='4' fill='#b23a2a'/>"
                                         "<rect x='5' y='10' width='53' height='38' fill='#f2c14e'/><rect x='5' y='54' "
                                         "width='53' height='26' fill='#efe6d2'/></svg>")
                                  .toBase64());
}

// Counts the sockets a page opens and keeps the last one, so that a test can hand the page a message
// the server would never send.
const QString kSockets = uR"JS(
window.tdSockets = 0;
(function () {
  var Real = window.WebSocket;
  window.WebSocket = function (url, protocols) {
    window.tdSockets++;
    var s = protocols ? new Real(url, protocols) : new Real(url);
    window.tdLastSocket = s;
    return s;
  };
  window.WebSocket.prototype = Real.prototype;
})();
)JS"_s;

// Records the delays a page asks of its timers, which run 50 times faster than asked so that the
// longest reconnect delays pass quickly.
const QString kInstrument = kSockets + uR"JS(
window.tdDelays = [];
window.tdTimers = 0;
(function () {
  var later = window.setTimeout, drop = window.clearTimeout, live = {};
  function done(id) { if (live[id]) { delete live[id]; --window.tdTimers; } }
  window.setTimeout = function (f, d) {
    window.tdDelays.push(d);
    var id = later(function () { done(id); f(); }, (d || 0) / 50);
    live[id] = true;
    ++window.tdTimers;
    return id;
  };
  window.clearTimeout = function (id) { done(id); drop(id); };
})();
)JS"_s;

// Hands the page's socket handler text that is not a message of ours.
const QString kMalformed
    = u"['{not json', '[1, 2]', 'null', '7'].forEach(function (d) { window.tdLastSocket.onmessage({data: d}); }); 0"_s;

class OverlayPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"chromium"_s).isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
        ASSERT_TRUE(server.start(0));
        base = server.origin();
    }
    bool widgetsConnected(qsizetype n = 1)
    {
        return QTest::qWaitFor([&] { return server.widgetSocketCount() >= n; }, 10000);
    }

    WidgetServer server;
    QString base;
};

TEST_F(OverlayPages, TheCardWidgetShowsEachCommitAndLeavesOutWhatItLacks)
{
    Tab tab;
    ASSERT_TRUE(tab.open(base + u"/widget/card"_s, 900, 300, kSockets));
    EXPECT_EQ(tab.text(u"document.title"_s), u"Tandrel — Card"_s);
    EXPECT_EQ(tab.eval(u"document.getElementById('card').className"_s), "hidden");
    ASSERT_TRUE(widgetsConnected());

    server.broadcast(scan(u"Lightning Bolt"_s, u"$2.34"_s, u"Magic 2010"_s, cardPicture()));
    ASSERT_TRUE(tab.wait(u"document.getElementById('name').textContent === 'Lightning Bolt'"_s));
    EXPECT_EQ(tab.text(u"document.getElementById('setline').textContent"_s), u"Magic 2010 #146"_s);
    EXPECT_EQ(tab.text(u"document.getElementById('price').textContent"_s), u"$2.34"_s);
    EXPECT_EQ(tab.eval(u"document.getElementById('pic').className"_s), "");
    // What does not parse as a message of ours leaves the card as it is.
    tab.eval(kMalformed);
    EXPECT_EQ(tab.text(u"document.getElementById('name').textContent"_s), u"Lightning Bolt"_s);
    tab.shot(u"overlay-card-live"_s);

    // No picture, no set or number, no price: the square and the set line go, the price reads a dash
    // and no "est." even for an estimate.
    ScanEvent bare;
    bare.name = u"Sol Ring"_s;
    bare.priceIsEstimate = true;
    server.broadcast(bare);
    ASSERT_TRUE(tab.wait(u"document.getElementById('name').textContent === 'Sol Ring'"_s));
    EXPECT_EQ(tab.eval(u"document.getElementById('pic').className"_s), "hidden");
    EXPECT_EQ(tab.text(u"document.getElementById('setline').textContent"_s), QString());
    EXPECT_EQ(tab.text(u"document.getElementById('price').textContent"_s), u"—"_s);

    ScanEvent estimate = scan(u"Shock"_s, u"$0.25"_s);
    estimate.priceIsEstimate = true;
    server.broadcast(estimate);
    ASSERT_TRUE(tab.wait(u"document.getElementById('name').textContent === 'Shock'"_s));
    EXPECT_EQ(tab.text(u"document.getElementById('price').textContent"_s), u"$0.25est."_s);

    // Markup in a name and a set is shown as that text and runs nothing.
    server.broadcast(scan(QString::fromUtf8(kHostile), u"$1.00"_s, QString::fromUtf8(kHostile)));
    ASSERT_TRUE(tab.wait(u"document.getElementById('name').textContent.indexOf('<img') === 0"_s));
    EXPECT_EQ(tab.text(u"document.getElementById('name').textContent"_s), QString::fromUtf8(kHostile));
    EXPECT_EQ(tab.eval(u"document.querySelectorAll('#text img').length"_s), 0);
    // Markup that ran would do so on the page's own time, with no event the test sees: a time it would
    // have run in.
    QTest::qWait(300);
    EXPECT_EQ(tab.eval(u"window.tdRan === undefined"_s), true);
}

TEST_F(OverlayPages, TheTallyKeepsEightRowsWhileItsCountRises)
{
    Tab tab;
    ASSERT_TRUE(tab.open(base + u"/widget/tally"_s, 800, 700));
    ASSERT_TRUE(widgetsConnected());
    EXPECT_EQ(tab.text(u"document.getElementById('count').textContent"_s), u"0"_s);
    for (int i = 1; i <= 9; ++i)
        server.broadcast(scan(u"Card %1"_s.arg(i), i == 5 ? std::nullopt : std::optional(u"$%1.00"_s.arg(i))));
    server.broadcast(scan(QString::fromUtf8(kHostile)));
    ASSERT_TRUE(tab.wait(u"document.getElementById('count').textContent === '10'"_s));
    EXPECT_EQ(tab.eval(u"document.querySelectorAll('.row').length"_s), 8);
    EXPECT_EQ(tab.text(u"document.querySelector('.row .n').textContent"_s), QString::fromUtf8(kHostile));
    EXPECT_EQ(tab.text(u"document.querySelectorAll('.row .n')[1].textContent"_s), u"Card 9"_s);
    EXPECT_EQ(tab.text(u"document.querySelectorAll('.row .n')[7].textContent"_s), u"Card 3"_s);
    EXPECT_EQ(tab.text(u"document.querySelectorAll('.row .p')[5].textContent"_s), u"—"_s);
    EXPECT_EQ(tab.eval(u"window.tdRan === undefined"_s), true);
    tab.shot(u"overlay-tally-live"_s);
}

TEST_F(OverlayPages, DemoShowsTheSamplesAndOpensNoSocket)
{
    Tab tab;
    struct Case {
        QString path;
        QString expr;
        QString shows;
        bool demo;
        QString shot;
    };
    const Case cases[] = {
        {u"widget/card?demo"_s,
            u"document.getElementById('name').textContent + ' ' + document.getElementById('price').textContent"_s,
            u"Lightning Bolt $2.34"_s, true, u"overlay-card-demo"_s},
        {u"widget/tally?x=1&demo=1"_s,
            u"document.getElementById('count').textContent + ' ' + document.querySelector('.row .n').textContent"_s,
            u"3 Charizard"_s, true, u"overlay-tally-demo"_s},
        {u"widget/status?demo"_s, u"document.getElementById('pill').textContent"_s, u"Locked · look 1 of 2"_s, true,
            u"overlay-status-demo"_s},
        {u"widget/status?demox"_s, u"document.getElementById('pill').textContent"_s, u"Scanning..."_s, false, {}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(tab.open(base + u"/"_s + c.path, 800, c.path.contains(u"tally"_s) ? 600 : 260, kInstrument));
        EXPECT_TRUE(tab.wait(u"("_s + c.expr + u") === '"_s + c.shows + u"'"_s, 5))
            << c.path.toStdString() << ": " << tab.text(c.expr).toStdString();
        if (c.demo) {
            // The script that would open the socket shows the demo and returns in the same run, and leaves
            // no timer that could open one later.
            EXPECT_TRUE(tab.wait(u"window.tdTimers === 0"_s, 5)) << c.path.toStdString();
        } else {
            EXPECT_TRUE(tab.wait(u"window.tdSockets === 1"_s, 5)) << c.path.toStdString();
        }
        EXPECT_EQ(tab.eval(u"window.tdSockets"_s), c.demo ? 0 : 1) << c.path.toStdString();
        if (!c.shot.isEmpty())
            tab.shot(c.shot);
    }
    // The live status after a commit.
    ASSERT_TRUE(widgetsConnected());
    server.broadcast(scan(u"Lightning Bolt"_s));
    EXPECT_TRUE(tab.wait(u"document.getElementById('pill').textContent === 'Committed'"_s));
    tab.shot(u"overlay-status-live"_s);
}

TEST_F(OverlayPages, AWidgetRetriesWithGrowingDelaysAndPausesWhileOBSHidesIt)
{
    Tab tab;
    ASSERT_TRUE(tab.open(base + u"/widget/status"_s, 600, 200, kInstrument));
    ASSERT_TRUE(widgetsConnected());
    const quint16 port = server.port();
    server.stop();
    // 500 ms doubling up to 10 s; the fast timers let the whole row pass.
    ASSERT_TRUE(tab.wait(u"window.tdDelays.filter(function (d) { return d === 10000; }).length >= 2"_s, 20));
    const Json delays = tab.eval(u"window.tdDelays.slice(0, 7)"_s);
    EXPECT_EQ(delays, (Json {500, 1000, 2000, 4000, 8000, 10000, 10000}));

    // Hidden: the retries stop.
    tab.eval(u"document.dispatchEvent(new CustomEvent('obsSourceVisibleChanged', {detail: {visible: false}})); 0"_s);
    const Json sockets = tab.eval(u"window.tdSockets"_s);
    // Nothing is left that could open another: no timer pending and the last socket closed (3).
    EXPECT_TRUE(
        tab.wait(u"window.tdTimers === 0 && (!window.tdLastSocket || window.tdLastSocket.readyState === 3)"_s, 5));
    EXPECT_EQ(tab.eval(u"window.tdSockets"_s), sockets);

    // Shown again with the server back: it connects at once, the delay back at 500 ms.
    ASSERT_TRUE(server.start(port));
    const Json asked = tab.eval(u"window.tdDelays.length"_s);
    tab.eval(u"document.dispatchEvent(new CustomEvent('obsSourceVisibleChanged', {detail: {visible: true}})); 0"_s);
    ASSERT_TRUE(widgetsConnected());
    EXPECT_EQ(tab.eval(u"window.tdDelays.length"_s), asked);
    EXPECT_EQ(tab.eval(u"window.tdSockets"_s), sockets.get<int>() + 1);
    // A page that runs ignores a second "shown".
    tab.eval(u"document.dispatchEvent(new CustomEvent('obsSourceVisibleChanged', {detail: {visible: true}})); 0"_s);
    // The handler runs within the eval that fired it, and leaves no timer that could open a socket later.
    EXPECT_TRUE(tab.wait(u"window.tdTimers === 0"_s, 5));
    EXPECT_EQ(tab.eval(u"window.tdSockets"_s), sockets.get<int>() + 1);
    EXPECT_EQ(server.widgetSocketCount(), 1);
}

TEST_F(OverlayPages, TheOperatorPageListsThisServersAddresses)
{
    Tab tab;
    ASSERT_TRUE(tab.open(base + u"/"_s, 1100, 1000));
    EXPECT_EQ(tab.text(u"document.title"_s), u"Tandrel Stream Widgets"_s);
    const QString body = tab.text(u"document.body.innerText"_s);
    for (const QString &shown : {base + u"/widget/card"_s, base + u"/widget/tally"_s, base + u"/widget/status"_s,
             u"ws://127.0.0.1:"_s + QString::number(server.port()) + u"/ws"_s,
             u"Operator page — this is not shown on stream."_s, u"Paste this into an OBS Browser Source."_s})
        EXPECT_TRUE(body.contains(shown)) << shown.toStdString() << "\n" << body.toStdString();
    EXPECT_EQ(tab.eval(u"Array.prototype.map.call(document.querySelectorAll('a'), function (a) { return a.href; })"_s),
        (Json {(base + u"/obs/whatnot/basic.ini"_s).toStdString(),
            (base + u"/obs/whatnot/service.json"_s).toStdString(),
            (base + u"/obs/tandrel-whatnot.json"_s).toStdString(), (base + u"/obs/landscape/basic.ini"_s).toStdString(),
            (base + u"/obs/landscape/service.json"_s).toStdString(),
            (base + u"/obs/tandrel-landscape.json"_s).toStdString()}));
    // A click on a box selects the whole address.
    EXPECT_EQ(tab.text(u"document.querySelector('code.copy').click(); String(window.getSelection())"_s),
        base + u"/widget/card"_s);
    tab.shot(u"overlay-operator"_s);
}

TEST_F(OverlayPages, AfterAFirstVisitAPageWaitsForTheProgramAndComesBackByItself)
{
    // Counts the fetches of each document that found no server (a reload starts the count again).
    const QString failedFetches = uR"JS(
window.tdFailedFetches = 0;
(function () {
  var real = window.fetch;
  window.fetch = function () {
    return real.apply(this, arguments).catch(function (e) { ++window.tdFailedFetches; throw e; });
  };
})();
)JS"_s;
    Tab tab;
    ASSERT_TRUE(tab.open(base + u"/widget/card"_s, 800, 300, failedFetches));
    ASSERT_TRUE(tab.wait(
        u"navigator.serviceWorker.ready.then(function () { return !!navigator.serviceWorker.controller; })"_s));
    const quint16 port = server.port();
    server.stop();
    tab.eval(u"location.reload(); 0"_s);
    ASSERT_TRUE(tab.wait(
        u"document.title === 'Tandrel' && document.body.innerText.indexOf('Waiting for Tandrel to open...') >= 0"_s))
        << tab.text(u"document.title + ' ' + document.body.innerText"_s).toStdString();
    tab.shot(u"overlay-waiting"_s);
    // The waiting page stays as it is: its retries find no program and it waits on. Two of them in one
    // document: a page that reloaded after a failed one would start each document's count again.
    ASSERT_TRUE(tab.wait(u"window.tdFailedFetches >= 2"_s));
    EXPECT_EQ(tab.text(u"document.title"_s), u"Tandrel"_s);

    ASSERT_TRUE(server.start(port));
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(tab.wait(u"document.title === 'Tandrel — Card'"_s, 5));
    EXPECT_LT(back.elapsed(), 2500);
    EXPECT_TRUE(widgetsConnected());
}

// --- the stage page ---

class StagePage : public OverlayPages {
protected:
    bool stageConnected()
    {
        return QTest::qWaitFor([&] { return server.stageSocketCount() >= 1; }, 10000);
    }
    QString boxText(const QString &id) { return tab.text(u"document.getElementById('b-"_s + id + u"').innerText"_s); }
    Tab tab;
};

TEST_F(StagePage, TheCardPriceAndTallyFollowTheStateAndAClearedStageWaits)
{
    ASSERT_TRUE(tab.open(base + u"/stage"_s, 1280, 720, kSockets));
    EXPECT_EQ(tab.text(u"document.title"_s), u"Tandrel Stage"_s);
    ASSERT_TRUE(stageConnected());
    ASSERT_TRUE(tab.wait(u"document.getElementById('b-card').innerText.indexOf('Waiting for a card') >= 0"_s));
    EXPECT_EQ(boxText(u"price"_s), u"—"_s);
    EXPECT_EQ(tab.text(u"getComputedStyle(document.body).cursor"_s), u"none"_s);

    server.broadcast(scan(u"Lightning Bolt"_s, u"$2.34"_s, u"Magic 2010"_s, cardPicture()));
    ASSERT_TRUE(tab.wait(u"document.querySelector('#b-card .name').textContent === 'Lightning Bolt'"_s));
    EXPECT_EQ(tab.text(u"document.querySelector('#b-card .setl').textContent"_s), u"Magic 2010 · #146"_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#b-card .status').textContent"_s), u"Locked in"_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#b-price .big').textContent"_s), u"$2.34"_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#b-tally .row .v').textContent"_s), u"1"_s);
    tab.eval(kMalformed);
    tab.eval(u"window.tdLastSocket.onmessage({data: JSON.stringify({type: 'camera', w: 0, h: 720})}); 0"_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#b-card .name').textContent"_s), u"Lightning Bolt"_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#b-top .row .l').textContent"_s), u"1.Lightning Bolt"_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#b-top .row .v').textContent"_s), u"$2.34"_s);
    tab.shot(u"stage-card"_s);

    server.clearStage();
    ASSERT_TRUE(tab.wait(u"document.querySelector('#b-card .name').textContent === 'Waiting for a card'"_s));
    EXPECT_EQ(tab.text(u"document.querySelector('#b-price .big').textContent"_s), u"—"_s);
    EXPECT_EQ(tab.eval(u"document.querySelector('#b-card .pic').className"_s), "pic hidden");
    // The same card again is drawn again.
    server.broadcast(scan(u"Lightning Bolt"_s, u"$2.34"_s, u"Magic 2010"_s, cardPicture()));
    EXPECT_TRUE(tab.wait(u"document.querySelector('#b-card .name').textContent === 'Lightning Bolt'"_s));
}

TEST_F(StagePage, ALayoutMessageMovesTheBoxesAtOnceAndTheRipRowsFollowIt)
{
    ASSERT_TRUE(tab.open(base + u"/stage"_s, 1280, 720));
    ASSERT_TRUE(stageConnected());
    ASSERT_TRUE(tab.wait(u"document.getElementById('b-card').style.left !== ''"_s));
    StageLayout next = server.layout;
    StageBox &ripBox = next.boxes[5];
    ripBox.on = true;
    ripBox.x = 0.5;
    ripBox.y = 0.1;
    ripBox.w = 0.3;
    ripBox.h = 0.5;
    next.ripItems = {u"cost"_s, u"pulled"_s, u"pulledMarkup"_s, u"profit"_s, u"profitMarkup"_s, u"pack"_s};
    test::run(server.applyStageLayout(next));
    ASSERT_TRUE(tab.wait(u"document.getElementById('b-rip').style.left === '640px'"_s, 3))
        << tab.text(u"document.getElementById('b-rip').style.left"_s).toStdString();
    EXPECT_EQ(tab.text(u"document.getElementById('b-rip').style.width"_s), u"384px"_s);

    server.startRip(10.0, 1);
    server.broadcast(scan(u"Lightning Bolt"_s));
    ASSERT_TRUE(tab.wait(u"document.querySelector('#b-rip .head').textContent === 'Ripping'"_s));
    const QString rows = boxText(u"rip"_s);
    EXPECT_TRUE(rows.contains(u"Pulled (no markup)"_s)) << rows.toStdString();
    EXPECT_TRUE(rows.contains(u"Profit (no markup)"_s)) << rows.toStdString();
    EXPECT_TRUE(rows.contains(u"1 · 1 card"_s)) << rows.toStdString();
    tab.shot(u"stage-rip"_s);
}

TEST_F(StagePage, TwelveSpotsInABoxTwiceAsWideAsTallMakeThreeColumnsOfFour)
{
    ASSERT_TRUE(tab.open(base + u"/stage"_s, 1280, 720));
    ASSERT_TRUE(stageConnected());
    StageLayout next = server.layout;
    StageBox &board = next.boxes[7];
    board = StageBox {};
    board.x = 0.02;
    board.y = 0.03;
    board.w = 0.5;
    board.h = 0.4444444;
    test::run(server.applyStageLayout(next));
    QList<BreakSpot> spots;
    for (int i = 0; i < 12; ++i) {
        BreakSpot spot;
        spot.label = i == 0 ? QString::fromUtf8(kHostile) : u"Spot %1"_s.arg(i + 1);
        if (i % 3 == 0)
            spot.buyer = i == 3 ? QString::fromUtf8(kHostile) : u"buyer%1"_s.arg(i);
        spots << spot;
    }
    server.startBreak(StreamBreak(BreakFormat::randomSpots, spots, QString::fromUtf8(kHostile)));
    ASSERT_TRUE(tab.wait(u"document.querySelectorAll('#b-break .cell').length === 12"_s));
    ASSERT_TRUE(tab.wait(u"document.querySelector('#b-break .grid').dataset.cols === '3'"_s, 3));
    EXPECT_EQ(tab.text(u"document.querySelector('#b-break .grid').dataset.rows"_s), u"4"_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#b-break .cell .lbl').textContent"_s), QString::fromUtf8(kHostile));
    EXPECT_EQ(tab.text(u"document.querySelectorAll('#b-break .cell')[3].innerText"_s).split(u'\n').value(1),
        u"@"_s + QString::fromUtf8(kHostile));
    EXPECT_EQ(tab.text(u"document.querySelector('#b-break .top .t').textContent"_s), QString::fromUtf8(kHostile));
    EXPECT_EQ(tab.text(u"document.querySelector('#b-break .top .s').textContent"_s), u"4/12 sold"_s);
    server.broadcast(scan(QString::fromUtf8(kHostile), u"$3.00"_s, QString::fromUtf8(kHostile)));
    ASSERT_TRUE(tab.wait(u"document.querySelector('#b-card .name').textContent.indexOf('<img') === 0"_s));
    EXPECT_EQ(tab.eval(u"document.querySelectorAll('#canvas img:not(.pic):not(.hidden)').length"_s), 0);
    // Markup that ran would do so on the page's own time, with no event the test sees: a time it would
    // have run in.
    QTest::qWait(300);
    EXPECT_EQ(tab.eval(u"window.tdRan === undefined"_s), true);
    tab.shot(u"stage-break"_s);
}

TEST_F(StagePage, TheMoversCycleFollowsTheirCountAndAReopenedSocketReloadsTheLiveView)
{
    ASSERT_TRUE(tab.open(base + u"/stage"_s, 1280, 720));
    ASSERT_TRUE(stageConnected());
    int cards = 10;
    server.stage.moversFor = [&cards]() -> std::optional<Json> {
        Json list = Json::array();
        for (int i = 0; i < cards; ++i)
            list.push_back(Json {
                {"name", "Card " + std::to_string(i)}, {"price", "$1.00"}, {"change", "+25%"}, {"up", i % 2 == 0}});
        return Json {{"on", true}, {"sections", Json::array({Json {{"game", "Magic"}, {"cards", list}}})}};
    };
    server.pushStageState();
    ASSERT_TRUE(tab.wait(u"document.querySelector('#b-movers .track').style.animationDuration === '50s'"_s));
    cards = 2;
    server.pushStageState();
    ASSERT_TRUE(tab.wait(u"document.querySelector('#b-movers .track').style.animationDuration === '20s'"_s));

    // The program restarts: the page's socket opens again and the live view loads itself anew.
    tab.eval(u"window.tdMark = 1"_s);
    const quint16 port = server.port();
    server.stop();
    // The program stays down a moment, as a restart does: the time is the test's input, not a wait.
    QTest::qWait(300);
    ASSERT_TRUE(server.start(port));
    ASSERT_TRUE(tab.wait(u"window.tdMark === undefined && document.readyState === 'complete'"_s, 8));
    EXPECT_TRUE(stageConnected());
}

}  // namespace
}  // namespace tandrel
