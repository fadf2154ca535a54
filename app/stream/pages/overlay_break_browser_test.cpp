// The break board and its hit tracker panel in a real headless Chromium against the overlay server:
// spots pasted, loaded, generated and arranged; buyers typed; drafts and routed breaks; the tracker's
// tier editor and its running rows; files chosen and downloaded; outside text shown as text. Every
// action is checked where it lands: the route the page called and its answer, the server's model and
// the saved stream_break.json or hit_tracker.json. Screenshots go to the screenshots folder.
#include "app/stream/breaks/break_catalog.h"
#include "app/stream/server/widget_server.h"
#include "tests/browser/chromium_tab.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;
using Tab = test::ChromiumTab;

// If the page ever parsed this as markup, the image would fail to load and its error handler would
// set window.tdRan. The injection test looks for that variable and for stray images.
constexpr char kHostile[] = "<img src=x onerror=\"window.tdRan=1\">";

// Notes every request the page makes and what the server answered: [path, body, status, text].
const QString kCalls = uR"JS(
window.tdCalls = [];
(function () {
  var real = window.fetch;
  window.fetch = function (path, init) {
    var entry = [String(path), init && init.body ? JSON.parse(init.body) : null, 0, ''];
    window.tdCalls.push(entry);
    // The status is set only once the body is read, so a call with a status has its answer too.
    return real.apply(this, arguments).then(function (r) {
      return r.clone().text().then(function (t) { entry[3] = t; entry[2] = r.status; return r; });
    });
  };
  var Real = window.WebSocket;
  window.WebSocket = function (url) { var s = new Real(url); window.tdLastSocket = s; return s; };
  window.WebSocket.prototype = Real.prototype;
})();
)JS"_s;

// The key is built from the name, so scans with different names count as different cards. The
// shown price and the numeric value both come from `usd` and cannot disagree.
ScanEvent scan(const QString &name, double usd, const QString &set = u"Romance Dawn"_s)
{
    ScanEvent e;
    e.key = u"op-"_s + name;
    e.name = name;
    e.set = set;
    e.number = u"001"_s;
    e.price = WidgetServer::_usd(usd);
    e.priceValue = usd;
    e.game = u"onepiece"_s;
    return e;
}

// Parses a literal written in the test; malformed JSON throws and fails that test at once.
std::shared_ptr<const PackedCards> packOf(const char *json)
{
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(Json::parse(json)));
}

// Each test gets its own temporary folder and a server on a port the system picks, so neither
// saved files nor open pages leak from one test to the next.
class BreakBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test's body, so a machine without the browser reports a
        // skip and not a failure.
        if (QStandardPaths::findExecutable(u"chromium"_s).isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
        ASSERT_TRUE(data.isValid());
        const QString dir = data.path();
        // The saving hooks are set before the server starts, so no change can come before them.
        // They receive null when the break or the tracker ends, which is what makes the saved file
        // go away. The folder's path is captured by value.
        server.onBreak = [dir](const StreamBreak *b) { stream_break::writeStreamBreak(dir, b); };
        server.onHits = [dir](const HitTracker *t) { hit_tracker::writeHitTracker(dir, t); };
        ASSERT_TRUE(server.start(0));
        base = server.origin();
    }
    // Five characters of one set, dearest first: Zoro, Nami, Luffy, Usopp, Sanji; Gundam and Riftbound
    // cards for the hit tracker.
    void withCatalog()
    {
        maps.insert(u"onepiece"_s, packOf(R"({
            "OP01-001": [["L", "Zoro", "Romance Dawn", "", 5000, "OP01-001"]],
            "OP01-002": [["SR", "Nami", "Romance Dawn", "", 4000, "OP01-002"]],
            "OP01-003": [["SR", "Luffy", "Romance Dawn", "", 3000, "OP01-003"]],
            "OP01-004": [["R", "Usopp", "Romance Dawn", "", 2000, "OP01-004"]],
            "OP01-005": [["C", "Sanji", "Romance Dawn", "", 1000, "OP01-005"]]})"));
        maps.insert(u"gundam"_s, packOf(R"({"GD01-001": [["LR", "Zaku", "Newtype Rising", "", 100, "GD01-001"]]})"));
        maps.insert(u"riftbound"_s, packOf(R"({"OGN-001": [["Rare", "Jinx", "Origins", "", 100, "OGN-001"]]})"));
        // The catalogue reaches its data through these callbacks. `cards` looks the game up in the
        // fixture's `maps` and returns a null pointer for a game that is not there.
        BreakCardSource source;
        source.cards = [this](const QString &g) { return maps.value(g); };
        source.games = [this] {
            QList<std::pair<QString, QString>> out;
            for (const QString &g : maps.keys())
                out.append({g, g});
            // The hash gives its keys in no fixed order; sorting makes the list of games the same
            // on every run.
            std::sort(out.begin(), out.end());
            return out;
        };
        source.setYears = [](const QString &) { return QHash<QString, int> {}; };
        source.magicRows = [] { return std::shared_ptr<const JsonMap> {}; };
        source.activeGame = [] { return u"onepiece"_s; };
        server.catalog = std::make_shared<PackBreakCatalog>(source, QHash<QString, int> {}, BreakTables {});
        // The catalogue is built in the background. A page opened before it is ready could be
        // given an incomplete answer.
        ASSERT_TRUE(test::waitUntil([this] { return !server.catalog->building(); }));
        // The set's name is ignored. Gundam has two LR cards and one C, which the tracker test
        // relies on for its chip "LR (2)"; any other game gets a single Epic card.
        server.hitCards = [](const QString &game, const QString &) {
            if (game == u"gundam"_s)
                return QList<HitSourceCard> {{u"LR"_s, u"Zaku"_s, {}, u"Newtype Rising"_s, {}},
                    {u"LR"_s, u"Gouf"_s, {}, u"Newtype Rising"_s, {}},
                    {u"C"_s, u"Ball"_s, {}, u"Newtype Rising"_s, {}}};
            return QList<HitSourceCard> {{u"Epic"_s, u"Jinx"_s, {}, u"Origins"_s, {}}};
        };
    }
    // Reads the file afresh on each call. It returns null when the file cannot be opened, and a
    // discarded value, not an exception, when the text is not complete JSON.
    Json savedFile(const QString &name)
    {
        QFile f(data.path() + u"/carddata/"_s + name);
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        return Json::parse(f.readAll().toStdString(), nullptr, false);
    }
    // Waits until the saved file satisfies `check`.
    bool savedAs(const QString &name, const std::function<bool(const Json &)> &check)
    {
        // Saving happens apart from the page's action, so the file is polled for up to ten
        // seconds. A discarded value counts as "not yet", which covers a read that lands in the
        // middle of a write.
        return QTest::qWaitFor(
            [&] {
                const Json j = savedFile(name);
                return !j.is_discarded() && check(j);
            },
            10000);
    }
    // The last call the page made to `path`, once the server has answered it.
    Json lastCall(Tab &tab, const QString &path)
    {
        // Takes the newest call first and then asks whether it has a status. While that one is
        // pending the result is null and the wait goes on, so an older answer to the same path is
        // not returned in its place. The entry's order is path, body, status, text.
        const QString expr = u"(function () { var c = window.tdCalls.filter(function (c) { return c[0] === '%1'; }); "
                             u"var l = c[c.length - 1]; return l && l[2] ? l : null; })()"_s.arg(path);
        (void)tab.wait(expr);
        return tab.eval(expr);
    }
    // Counts calls as soon as they are made, answered or not, so it can prove that an action sent
    // nothing.
    int calls(Tab &tab, const QString &path)
    {
        return tab.eval(u"window.tdCalls.filter(function (c) { return c[0] === '%1'; }).length"_s.arg(path)).get<int>();
    }
    // Setting a value from script fires no event, so the one the page listens for is dispatched by
    // hand: "input" for text, "change" for a select. The value goes in as a JSON string, which
    // escapes quotes and line breaks. Passing all three arguments to one arg() call keeps a "%1"
    // inside the value from being replaced again.
    void setValue(Tab &tab, const QString &id, const QString &value, const char *event = "input")
    {
        tab.eval(
            u"(function () { var e = document.getElementById('%1'); e.value = %2; e.dispatchEvent(new Event('%3', {bubbles: true})); })()"_s
                .arg(id, QString::fromStdString(Json(value.toStdString()).dump()), QString::fromLatin1(event)));
    }
    // offsetParent is null when the element or one of its ancestors is not displayed. A missing
    // element also counts as hidden, so a false result does not prove that the id exists.
    bool visible(Tab &tab, const QString &id)
    {
        return tab
            .eval(u"(function () { var e = document.getElementById('%1'); return !!e && e.offsetParent !== null; })()"_s
                      .arg(id))
            .get<bool>();
    }
    // textContent includes text that is not displayed, so use visible() where showing matters.
    QString text(Tab &tab, const QString &id)
    {
        return tab.text(u"document.getElementById('%1').textContent"_s.arg(id));
    }

    // Declared before the server and so destroyed after it: the folder the saving hooks write to
    // is still there while the server goes down.
    QTemporaryDir data;
    WidgetServer server;
    QString base;
    QHash<QString, std::shared_ptr<const PackedCards>> maps;
};

TEST_F(BreakBoard, PastedSpotsNameTheStartAndTheRunningBoardDrivesTheSavedBreak)
{
    Tab tab;
    // The recorder goes in with the page, because lastCall() and calls() read window.tdCalls, and
    // fails without it.
    ASSERT_TRUE(tab.open(base + u"/break"_s, 880, 1000, kCalls));
    EXPECT_EQ(tab.text(u"document.title"_s), u"Tandrel Break"_s);
    ASSERT_TRUE(tab.wait(u"document.getElementById('setup').offsetParent !== null"_s));
    EXPECT_EQ(text(tab, u"start"_s), u"Start break (12 spots)"_s);
    EXPECT_EQ(tab.text(u"document.getElementById('spots').placeholder"_s), u"Empty: Spot 1, Spot 2..."_s);

    // Pasted names count instead of the number field; a header alone falls back to it.
    struct Paste {
        // The third case mixes a quoted header, an empty line and a line of blanks with three
        // names, and only the names count: 3 spots. A header with nothing under it counts none, so
        // the number field stays enabled and its 12 applies.
        QString text;
        QString start;
        bool countDisabled;
    };
    for (const Paste &p : {Paste {u"Alice\nBob"_s, u"Start break (2 spots)"_s, true},
             Paste {u"Spot"_s, u"Start break (12 spots)"_s, false},
             Paste {u"\"Spot Name\",Buyer\nAlice\n\n  \nBob\nCara"_s, u"Start break (3 spots)"_s, true}}) {
        // A paste inserts at the cursor, so the previous case's text has to go first.
        setValue(tab, u"spots"_s, QString());
        tab.eval(u"document.getElementById('spots').focus()"_s);
        ASSERT_TRUE(tab.paste(p.text));
        EXPECT_EQ(tab.text(u"document.getElementById('spots').value"_s), p.text);
        EXPECT_EQ(text(tab, u"start"_s), p.start) << p.text.toStdString();
        EXPECT_EQ(tab.eval(u"document.getElementById('count').disabled"_s), p.countDisabled) << p.text.toStdString();
    }
    setValue(tab, u"spots"_s, u"Alice\nBob\nCara"_s);
    setValue(tab, u"title"_s, u"Friday break"_s);
    tab.shot(u"break-board-setup"_s);

    tab.eval(u"document.getElementById('start').click()"_s);
    const Json start = lastCall(tab, u"/break/start"_s);
    // The page sends both the pasted names and the number field, which still says 12. The names
    // win on the server: the saved break has three spots.
    EXPECT_EQ(start[1]["names"], "Alice\nBob\nCara");
    EXPECT_EQ(start[1]["count"], 12);
    EXPECT_EQ(start[1]["format"], "random");
    EXPECT_EQ(start[2], 200);
    EXPECT_EQ(start[3], "started");
    ASSERT_TRUE(tab.wait(u"document.getElementById('board').offsetParent !== null"_s));
    ASSERT_TRUE(
        savedAs(u"stream_break.json"_s, [](const Json &j) { return j.value("spots", Json::array()).size() == 3; }));
    EXPECT_EQ(text(tab, u"headTitle"_s), u"Friday break · Random spots"_s);
    EXPECT_EQ(text(tab, u"nowLine"_s), u"Opening: Alice"_s);
    EXPECT_EQ(text(tab, u"sold"_s), u"0/3 sold"_s);
    // The first spot is open, so there is nothing to go back to.
    EXPECT_EQ(tab.eval(u"document.getElementById('prev').disabled"_s), true);

    // "@@jo" and Enter: the buyer without its at signs, and the keyboard on the next spot's field.
    tab.eval(u"document.querySelectorAll('#rows input.buyer')[0].focus()"_s);
    // Typed through the keyboard and not set by script, so the page's own key handling runs,
    // including the move to the next field on Enter.
    ASSERT_TRUE(tab.type(u"@@jo"_s));
    ASSERT_TRUE(tab.key(u"Enter"_s));
    const Json buyer = lastCall(tab, u"/break/do"_s);
    // Spots are numbered from 0 in the calls, so this is Alice's.
    EXPECT_EQ(buyer[1], Json::parse(R"({"op":"buyer","spot":0,"buyer":"jo"})"));
    EXPECT_EQ(buyer[3], "done");
    ASSERT_TRUE(
        savedAs(u"stream_break.json"_s, [](const Json &j) { return j["spots"][0].value("buyer", "") == "jo"; }));
    EXPECT_EQ(tab.eval(u"document.activeElement === document.querySelectorAll('#rows input.buyer')[1]"_s), true);
    ASSERT_TRUE(tab.wait(u"document.getElementById('sold').textContent === '1/3 sold'"_s));

    // The buyer the spot already has sends nothing.
    const int sent = calls(tab, u"/break/do"_s);
    // Trimmed and without its at sign "@jo " is again "jo", the buyer already stored, so the
    // change event must not lead to a call.
    tab.eval(u"(function () { var b = document.querySelectorAll('#rows input.buyer')[0]; b.focus(); b.value = '@jo '; "
             u"b.dispatchEvent(new Event('change')); })()"_s);
    // The field's change handler sends at once, and the noted fetch counts a call before it returns: the
    // count is final when the eval that fired the change is back.
    EXPECT_EQ(calls(tab, u"/break/do"_s), sent);

    // A field being typed in keeps its text when a message arrives meanwhile.
    tab.eval(u"document.querySelectorAll('#rows input.buyer')[1].focus()"_s);
    // No Enter follows, so "ki" exists only in the field, and a redraw that replaced the field
    // would lose it.
    ASSERT_TRUE(tab.type(u"ki"_s));
    // Changed on the server and not by a click, so the message reaches the page while the field
    // has the focus.
    server.changeBreak([](StreamBreak &b) { b.next(); });
    // This wait has to come before the field is read: it shows that the page has already handled
    // the message.
    ASSERT_TRUE(tab.wait(u"document.getElementById('nowLine').textContent === 'Opening: Bob'"_s));
    EXPECT_EQ(tab.text(u"document.querySelectorAll('#rows input.buyer')[1].value"_s), u"ki"_s);
    EXPECT_EQ(tab.text(u"document.querySelectorAll('#rows .dot')[1].textContent"_s), u"◉"_s);

    // A card landed in Bob's spot leaves the break by "Remove from the break".
    server.broadcast(scan(u"Zoro"_s, 12.5));
    ASSERT_TRUE(tab.wait(u"document.querySelectorAll('#rows .sum')[1].textContent === '1 card · $12.50'"_s));
    // The last button of a spot opens its list of cards, where the move menu is.
    tab.eval(u"document.querySelectorAll('#rows .spot')[1].querySelector('button:last-child').click()"_s);
    ASSERT_TRUE(tab.wait(u"!!document.querySelector('#rows select.move')"_s));
    // The spot the card is already in, Bob's, is not offered.
    EXPECT_EQ(
        tab.text(
            u"Array.from(document.querySelector('#rows select.move').options).map(function (o) { return o.textContent; }).join('|')"_s),
        u"Move…|to Alice|to Cara|Remove from the break"_s);
    tab.shot(u"break-board-random"_s);
    // The value -1 stands for leaving the break, and the call passes it on as "to": -1; the other
    // entries name a spot.
    tab.eval(
        u"(function () { var s = document.querySelector('#rows select.move'); s.value = '-1'; s.dispatchEvent(new Event('change')); })()"_s);
    const Json move = lastCall(tab, u"/break/do"_s);
    EXPECT_EQ(move[1], Json::parse(R"({"op":"move","spot":1,"i":0,"to":-1})"));
    EXPECT_EQ(move[3], "done");
    // An absent "cards" key reads as an empty list here, so the check holds whether or not the
    // file writes empty lists.
    ASSERT_TRUE(savedAs(
        u"stream_break.json"_s, [](const Json &j) { return j["spots"][1].value("cards", Json::array()).empty(); }));
    ASSERT_TRUE(tab.wait(u"document.querySelectorAll('#rows .sum')[1].textContent === ''"_s));

    // The results on the clipboard, as the server writes them.
    tab.eval(u"document.getElementById('copy').click()"_s);
    ASSERT_TRUE(
        tab.wait(u"document.getElementById('msg').textContent === 'Results copied — paste them into a spreadsheet'"_s));
    // Compared with the server's own CSV, so the page cannot pass by building a slightly different
    // text itself.
    EXPECT_EQ(tab.text(u"navigator.clipboard.readText()"_s), server.stage.streamBreak->toCsv());

    // The spots CSV of the running break, under the break's title.
    QTemporaryDir downloads;
    // The folder has to be set before the click, because the download starts with it.
    tab.downloadTo(downloads.path());
    tab.eval(u"document.getElementById('saveSpots').click()"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(downloads.path() + u"/Friday-break-spots.csv"_s); }, 10000));
    ASSERT_TRUE(tab.wait(u"document.getElementById('msg').textContent === 'Spots saved to Downloads'"_s));

    // End break asks first; declining keeps it, accepting ends it and deletes the file.
    tab.answerDialogs(Json::parse(R"([{"accept": false}, {"accept": true}])"));
    tab.eval(u"document.getElementById('end').click()"_s);
    // Still there after the declined question. Without this check, a break that ended on the first
    // click could go unnoticed.
    EXPECT_TRUE(server.stage.streamBreak.has_value());
    tab.eval(u"document.getElementById('end').click()"_s);
    EXPECT_EQ(lastCall(tab, u"/break/end"_s)[3], "ended");
    ASSERT_TRUE(tab.wait(u"document.getElementById('setup').offsetParent !== null"_s));
    // Ending the break calls the saving hook with null, and the file is then removed a little
    // later, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(data.path() + u"/carddata/stream_break.json"_s); }, 10000));
    const Json shown = tab.events()["dialogs"];
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]["message"],
        "End the break? The board leaves the stream. Copy the results first if you need them for packing.");
}

// The files are compared byte for byte, so the mark at the start, the line ends and the header are
// all fixed by this test.
TEST_F(BreakBoard, SpotFilesAreNamedByTheTitleAndBeginWithAByteOrderMark)
{
    Tab tab;
    ASSERT_TRUE(tab.open(base + u"/break"_s, 880, 1000, kCalls));
    ASSERT_TRUE(tab.wait(u"document.getElementById('setup').offsetParent !== null"_s));
    QTemporaryDir downloads;
    tab.downloadTo(downloads.path());
    struct Case {
        QString title;
        QString spots;
        QString file;
        QByteArray text;
    };
    // A title with nothing usable in it falls back to "break", as an empty one does. In the second
    // title the outer blanks go, runs of blanks become one hyphen and the colon is dropped. A
    // plain list gains the header "Spot", while a pasted header is kept, and line feeds become CR
    // LF.
    const Case cases[] = {
        {u"?!* ..."_s, u"Alice\nBob"_s, u"break-spots.csv"_s, "\xEF\xBB\xBFSpot\r\nAlice\r\nBob\r\n"},
        {u"  Sunday   night: big  break "_s, u"Spot,Buyer\nAlice,jo"_s, u"Sunday-night-big-break-spots.csv"_s,
            "\xEF\xBB\xBFSpot,Buyer\r\nAlice,jo\r\n"},
        {QString(), u"A"_s, u"break-spots.csv"_s, "\xEF\xBB\xBFSpot\r\nA\r\n"},
    };
    for (const Case &c : cases) {
        // The first and the last case use the same file name, so the earlier download must not be
        // left to stand in for the later one.
        QFile::remove(downloads.path() + u"/"_s + c.file);
        setValue(tab, u"title"_s, c.title);
        setValue(tab, u"spots"_s, c.spots);
        tab.eval(u"document.getElementById('saveCsv').click()"_s);
        const QString path = downloads.path() + u"/"_s + c.file;
        // Waits for the content and not for the file to exist, since a file may be visible before
        // all of it is written.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QFile f(path);
                return f.open(QIODevice::ReadOnly) && f.readAll() == c.text;
            },
            10000))
            << c.title.toStdString();
    }
    // An empty box says so and downloads nothing.
    setValue(tab, u"spots"_s, u"  \n "_s);
    tab.eval(u"document.getElementById('saveCsv').click()"_s);
    const Json shown = tab.events();
    // The three downloads are those of the loop above, so the click on the empty box added a
    // question and no file.
    ASSERT_EQ(shown["dialogs"].size(), 1u);
    EXPECT_EQ(shown["dialogs"][0]["message"], "Nothing to save yet — make or type some spots first.");
    EXPECT_EQ(shown["downloads"].size(), 3u);

    // Load CSV… puts the chosen file in the box, its byte-order mark taken off.
    QTemporaryDir files;
    QFile csv(files.path() + u"/spots.csv"_s);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("\xEF\xBB\xBFSpot\r\nRed\r\nBlue\r\n");
    csv.close();
    // The choice is prepared first, because the click opens the file chooser that uses it.
    tab.chooseFiles({csv.fileName()});
    tab.eval(u"document.getElementById('loadCsv').click()"_s);
    ASSERT_TRUE(tab.wait(u"document.getElementById('start').textContent === 'Start break (2 spots)'"_s));
    // A mark left in place would make the first character 65279 and not the "S" of the header, and
    // the header would then no longer read as "Spot".
    EXPECT_EQ(tab.eval(u"document.getElementById('spots').value.charCodeAt(0)"_s), int('S'));
}

TEST_F(BreakBoard, AWriteTheServerRefusesIsSaidAndChangesNothing)
{
    // The same server by its other name: its write guard refuses a page of that origin.
    const QString other = u"http://localhost:"_s + QString::number(server.port());
    Tab tab;
    ASSERT_TRUE(tab.open(other + u"/break"_s, 880, 1000, kCalls));
    // That page gets no socket either, so it shows the set-up form only once told; hand it the greeting.
    tab.eval(u"window.tdLastSocket.onmessage({data: %1})"_s.arg(
        QString::fromStdString(Json(server._breakControl().dump()).dump())));
    ASSERT_TRUE(tab.wait(u"document.getElementById('setup').offsetParent !== null"_s));
    tab.eval(u"document.getElementById('start').click()"_s);
    ASSERT_TRUE(tab.wait(u"document.getElementById('setupMsg').textContent !== ''"_s));
    // The server's own reason and the status are shown together, so the user can see why nothing
    // started.
    EXPECT_EQ(text(tab, u"setupMsg"_s), u"origin "_s + other + u" is not this server (403)"_s);
    // Checked in the server's model and on disk, as a refusal that came after the change would
    // still show the message.
    EXPECT_FALSE(server.stage.streamBreak.has_value());
    EXPECT_FALSE(QFile::exists(data.path() + u"/carddata/stream_break.json"_s));
}

TEST_F(BreakBoard, DraftsNameTheSpotOnTheClockAndRoutedBreaksTheOwners)
{
    Tab tab;
    ASSERT_TRUE(tab.open(base + u"/break"_s, 880, 1000, kCalls));
    ASSERT_TRUE(tab.wait(u"document.getElementById('setup').offsetParent !== null"_s));
    setValue(tab, u"format"_s, u"snake"_s, "change");
    // The names offered for an empty box follow the format: picks in a draft, spots otherwise.
    EXPECT_EQ(tab.text(u"document.getElementById('spots').placeholder"_s), u"Empty: Pick 1, Pick 2..."_s);
    setValue(tab, u"spots"_s, u"Alice\nBob"_s);
    tab.eval(u"document.getElementById('start').click()"_s);
    ASSERT_TRUE(tab.wait(u"document.getElementById('board').offsetParent !== null"_s));
    // Gives the second spot, index 1, a buyer, so that the two turns below differ: Alice has none
    // and is shown by her label, while the second turn shows "@kim".
    server.changeBreak([](StreamBreak &b) { b.setBuyer(1, u"kim"_s); });
    EXPECT_EQ(text(tab, u"nowLine"_s), u"On the clock: pick 1 (round 1) — Alice"_s);
    // The draft decides whose turn it is, so the buttons that step through the spots are hidden.
    EXPECT_FALSE(visible(tab, u"prev"_s));
    EXPECT_FALSE(visible(tab, u"next"_s));

    // A scanned hit waits in the pool; giving it away puts it in the spot, with no Move… list there.
    server.broadcast(scan(u"Nami"_s, 40));
    ASSERT_TRUE(tab.wait(u"document.getElementById('draftHead').textContent === 'Hits to pick (1)'"_s));
    // No pick has been made yet, so there is nothing to undo.
    EXPECT_EQ(tab.eval(u"document.getElementById('undo').disabled"_s), true);
    tab.eval(u"document.querySelector('#poolList button').click()"_s);
    // The call names only the card's place in the pool. The server knows which spot is on the
    // clock.
    EXPECT_EQ(lastCall(tab, u"/break/do"_s)[1], Json::parse(R"({"op":"pick","i":0})"));
    // One pick moves the clock on, so the same click both fills Alice's spot and makes it the
    // second turn.
    ASSERT_TRUE(
        tab.wait(u"document.getElementById('nowLine').textContent === 'On the clock: pick 2 (round 1) — @kim'"_s));
    EXPECT_EQ(text(tab, u"draftHead"_s), u"Hits to pick: none yet — scanned cards land here"_s);
    EXPECT_EQ(tab.text(u"document.querySelectorAll('#rows .dot')[1].textContent"_s), u"◉"_s);
    // Opens the first spot, because its cards and any move menu can be counted only once the list
    // is drawn.
    tab.eval(u"document.querySelectorAll('#rows .spot')[0].querySelector('button:last-child').click()"_s);
    ASSERT_TRUE(tab.wait(u"document.querySelectorAll('#rows .card').length === 1"_s));
    EXPECT_EQ(tab.eval(u"document.querySelectorAll('#rows select.move').length"_s), 0);
    ASSERT_TRUE(
        savedAs(u"stream_break.json"_s, [](const Json &j) { return j.value("picks", Json::array()).size() == 1; }));
    tab.shot(u"break-board-snake"_s);

    // A character break: cards go to their owners, no spot is the one being opened.
    server.endBreak();
    // The form has to be back before it is filled in again.
    ASSERT_TRUE(tab.wait(u"document.getElementById('setup').offsetParent !== null"_s));
    // Chosen again explicitly, because the form was last used for a snake draft.
    setValue(tab, u"format"_s, u"random"_s, "change");
    // The Characters column is what turns this into a break with owners; a vertical bar separates
    // the names within one spot.
    setValue(tab, u"spots"_s, u"Spot,Buyer,Characters\nStraw hats,,Luffy | Zoro\nNavy,,Koby"_s);
    tab.eval(u"document.getElementById('start').click()"_s);
    ASSERT_TRUE(
        tab.wait(u"document.getElementById('nowLine').textContent === 'Cards go to the spot that owns them'"_s));
    // Both dots stay hollow, where the earlier breaks marked the current spot.
    EXPECT_EQ(
        tab.text(
            u"Array.from(document.querySelectorAll('#rows .dot')).map(function (d) { return d.textContent; }).join('')"_s),
        u"○○"_s);
    EXPECT_FALSE(visible(tab, u"prev"_s));
    EXPECT_FALSE(visible(tab, u"next"_s));
    EXPECT_EQ(tab.text(u"document.querySelectorAll('#rows .owns')[0].textContent"_s), u"Luffy, Zoro"_s);
    ASSERT_TRUE(savedAs(
        u"stream_break.json"_s, [](const Json &j) { return j["spots"][0].value("chars", Json::array()).size() == 2; }));
    EXPECT_FALSE(visible(tab, u"picturesWrap"_s)) << "no spot has pictures";

    // Pictures on stream shows once a spot has pictures, Cycle once one has two, and only while pictures are on.
    server.endBreak();
    // Started on the server because the pasted lists above carry no pictures. Two addresses on the
    // first spot are enough to bring up Cycle, although the second spot has one.
    server.startBreak(StreamBreak::create(0,
        {SpotDef {u"Straw hats"_s, {}, {u"Luffy"_s, u"Zoro"_s}, {},
             {u"https://img.example/l.png"_s, u"https://img.example/z.png"_s}},
            SpotDef {u"Navy"_s, {}, {u"Koby"_s}, {}, {u"https://img.example/k.png"_s}}},
        BreakFormat::randomSpots, QString()));
    ASSERT_TRUE(tab.wait(u"document.getElementById('picturesWrap').offsetParent !== null"_s));
    EXPECT_TRUE(visible(tab, u"cycleWrap"_s));
    // Pictures start switched on, and so Cycle can be used.
    EXPECT_EQ(tab.eval(u"[document.getElementById('pictures').checked, document.getElementById('cycle').disabled]"_s),
        Json::parse("[true,false]"));
    tab.eval(u"document.getElementById('pictures').click()"_s);
    EXPECT_EQ(lastCall(tab, u"/break/do"_s)[1], Json::parse(R"({"op":"pictures","on":false})"));
    // Cycle stays visible but is disabled, as there is nothing to cycle while pictures are off.
    ASSERT_TRUE(tab.wait(u"document.getElementById('cycle').disabled"_s));
    // The default of true makes a missing key fail the check: "off" has to be written out in the
    // file.
    ASSERT_TRUE(savedAs(u"stream_break.json"_s, [](const Json &j) { return j.value("pictures", true) == false; }));
}

TEST_F(BreakBoard, TheArrangerSeedsFromTheSpotsFillsInASnakeAndStartsTheArrangedBreak)
{
    // Must come before the page is opened, because the page asks for the catalogue as it loads.
    withCatalog();
    Tab tab;
    ASSERT_TRUE(tab.open(base + u"/break"_s, 880, 1100, kCalls));
    // The sets arrive with an answer from the server, so the list has to be filled before its
    // value means anything.
    ASSERT_TRUE(tab.wait(
        u"document.getElementById('gen').offsetParent !== null && document.getElementById('genSet').options.length > 0"_s));
    // The game preselected is the one the catalogue source names as active.
    EXPECT_EQ(tab.text(u"document.getElementById('genGame').value"_s), u"onepiece"_s);
    EXPECT_EQ(tab.text(u"document.getElementById('genSet').value"_s), u"Romance Dawn"_s);

    // Zoro named in two slots stays only in the first.
    setValue(tab, u"spots"_s, u"\uFEFFSpot,Buyer,Characters\nA,,Zoro | Nami\n\"B, b\",,Zoro | Luffy | Nobody\n"_s);
    tab.eval(u"document.getElementById('arrange').click()"_s);
    // The box was seeded with a byte-order mark, a quoted name containing a comma and the unknown
    // character "Nobody"; none of them may stop the arranger from opening.
    ASSERT_TRUE(tab.wait(u"document.getElementById('arranger').offsetParent !== null"_s));
    EXPECT_EQ(lastCall(tab, u"/break/characters"_s)[1], Json::parse(R"({"game":"onepiece","set":"Romance Dawn"})"));
    EXPECT_EQ(text(tab, u"genNote"_s), u"5 characters in Romance Dawn, dearest first."_s);
    // Kept as an expression and evaluated again at each use, so it reads the slots as they are
    // then. Names in a slot are joined by "+" and slots by "|"; an empty slot leaves nothing
    // between its bars.
    const QString slotsNow
        = u"Array.from(document.querySelectorAll('#slots .slot')).map(function (s) { return Array.from(s.querySelectorAll('.sc > span')).map(function (c) { return c.textContent; }).join('+'); }).join('|')"_s;
    // The second row loses Zoro, who is already placed, and Nobody, who is not in the set, which
    // leaves Luffy.
    EXPECT_EQ(tab.text(slotsNow), u"Zoro+Nami|Luffy"_s);
    EXPECT_EQ(tab.text(u"document.getElementById('genSpots').value"_s), u"2"_s);
    // Five characters less the three placed leaves Usopp and Sanji.
    EXPECT_EQ(text(tab, u"poolNote"_s), u"2 characters not in a slot"_s);
    EXPECT_EQ(tab.text(u"document.getElementById('title').value"_s), u"Romance Dawn character break"_s);

    // Fill evenly: 1st, 4th and 5th dearest in slot 1, 2nd and 3rd in slot 2.
    tab.eval(u"document.getElementById('fill').click()"_s);
    // The order turns round at each end, so with two slots it runs 1, 2, 2, 1, 1. Filling starts
    // over from all five characters and does not just add the two left in the pool.
    EXPECT_EQ(tab.text(slotsNow), u"Zoro+Usopp+Sanji|Nami+Luffy"_s);
    // (A text area gives its lines back with line feeds alone.)
    EXPECT_EQ(tab.text(u"document.getElementById('spots').value"_s).toStdString(),
        "Spot,Buyer,Characters,Type or color,Pictures\nZoro / Usopp / Sanji,,Zoro | Usopp | Sanji,,\nNami / "
        "Luffy,,Nami | Luffy,,\n");
    EXPECT_EQ(text(tab, u"poolNote"_s), u"0 characters not in a slot"_s);
    EXPECT_EQ(text(tab, u"pool"_s), u"Every character is in a slot."_s);

    // A third slot; a character clicked out of a slot, selected and clicked into the new one; a typed name.
    setValue(tab, u"genSpots"_s, u"3"_s);
    // A higher number adds an empty slot at the end and leaves the filled ones as they are.
    EXPECT_EQ(text(tab, u"poolNote"_s), u"0 characters not in a slot · 1 empty slot"_s);
    tab.eval(u"document.querySelector('#slots .slot .sc button').click()"_s);  // Zoro back to the pool
    // With Zoro gone, the first button in that slot belongs to Usopp. The label counts slots from
    // 1, unlike the calls to the server.
    EXPECT_EQ(tab.text(u"document.querySelector('#slots .slot .sc button').getAttribute('aria-label')"_s),
        u"Take Usopp out of slot 1"_s);
    // Zoro is the only character outside a slot, so the first tile must be his.
    tab.eval(u"document.querySelector('#pool .tile').click()"_s);
    EXPECT_EQ(
        tab.text(u"document.querySelectorAll('#slots .slot')[2].textContent"_s).contains(u"Click to put Zoro here"_s),
        true);
    // The tile selected before decides what this click puts into the slot.
    tab.eval(u"document.querySelectorAll('#slots .slot')[2].click()"_s);
    EXPECT_EQ(tab.text(slotsNow), u"Usopp+Sanji|Nami+Luffy|Zoro"_s);
    // Dragged with the pointer: a slot's character back onto the pool, and a pool tile onto a slot.
    ASSERT_TRUE(tab.dragAndDrop(tab.centre(u"#slots .slot:nth-child(3) .sc"_s), tab.centre(u"#pool"_s)));
    // The bar at the end is the third slot, now empty.
    EXPECT_EQ(tab.text(slotsNow), u"Usopp+Sanji|Nami+Luffy|"_s);
    // nth-child counts from 1, so this is the same slot that index 2 names elsewhere.
    ASSERT_TRUE(tab.dragAndDrop(tab.centre(u"#pool .tile"_s), tab.centre(u"#slots .slot:nth-child(3)"_s)));
    EXPECT_EQ(tab.text(slotsNow), u"Usopp+Sanji|Nami+Luffy|Zoro"_s);
    tab.eval(u"document.querySelectorAll('#slots .slot input')[1].focus()"_s);
    ASSERT_TRUE(tab.type(u"Navigators, \"the\" best"_s));
    EXPECT_EQ(tab.text(u"document.getElementById('spots').value"_s).split(u'\n').value(2).toStdString(),
        "\"Navigators, \"\"the\"\" best\",,Nami | Luffy,,");
    setValue(tab, u"find"_s, u"zz"_s);
    // The pool is empty here too, but with a search typed the page says that the search found
    // nothing, not that every character is placed.
    EXPECT_EQ(text(tab, u"pool"_s), u"No character by that name left."_s);
    tab.shot(u"break-board-arranger"_s);

    tab.eval(u"document.getElementById('done').click()"_s);
    EXPECT_FALSE(visible(tab, u"arranger"_s));
    // Closing the arranger keeps its three rows in the text box, and the button counts them from
    // there.
    EXPECT_EQ(text(tab, u"start"_s), u"Start break (3 spots)"_s);
    tab.eval(u"document.getElementById('start').click()"_s);
    const Json start = lastCall(tab, u"/break/start"_s);
    // The game and the set go along with the names, as the text box says nothing about either.
    EXPECT_EQ(start[1]["game"], "onepiece");
    EXPECT_EQ(start[1]["set"], "Romance Dawn");
    // The label is saved as it was typed, so the CSV quoting added by the page has been undone by
    // the server.
    ASSERT_TRUE(savedAs(u"stream_break.json"_s, [](const Json &j) {
        return j.value("spots", Json::array()).size() == 3 && j["spots"][1]["label"] == "Navigators, \"the\" best"
            && j["spots"][2]["chars"] == Json::array({"Zoro"});
    }));
    ASSERT_TRUE(
        tab.wait(u"document.getElementById('nowLine').textContent === 'Cards go to the spot that owns them'"_s));
    // A card no spot owns waits to be given to one.
    server.broadcast(scan(u"Zoro"_s, 50));
    ASSERT_TRUE(tab.wait(u"document.getElementById('unclaimedHead').textContent === 'Cards no spot owns (1)'"_s));
    tab.eval(
        u"(function () { var s = document.querySelector('#unclaimedList select'); s.value = '2'; s.dispatchEvent(new Event('change')); })()"_s);
    // "i" is the card's place among the unclaimed ones and "spot" the index of the spot chosen,
    // here the third.
    EXPECT_EQ(lastCall(tab, u"/break/do"_s)[1], Json::parse(R"({"op":"claim","i":0,"spot":2})"));
    ASSERT_TRUE(savedAs(
        u"stream_break.json"_s, [](const Json &j) { return j["spots"][2].value("cards", Json::array()).size() == 1; }));
    // The whole block is hidden once its last card has been given away.
    ASSERT_TRUE(tab.wait(u"document.getElementById('unclaimed').offsetParent === null"_s));
}

TEST_F(BreakBoard, TheGeneratorMakesSpotsFromTheSetAndAFailedCatalogueHidesIt)
{
    Tab plain;
    ASSERT_TRUE(plain.open(base + u"/break"_s, 880, 1000, kCalls));
    ASSERT_TRUE(plain.wait(u"document.getElementById('setup').offsetParent !== null"_s));
    // No catalogue has been set on the server yet, so the request is answered with 404, and the
    // page hides both panels that depend on it.
    EXPECT_EQ(lastCall(plain, u"/break/catalog"_s)[2], 404);
    EXPECT_FALSE(visible(plain, u"gen"_s));
    EXPECT_FALSE(visible(plain, u"hits"_s)) << "no card data: no hit tracker panel either";

    withCatalog();
    Tab tab;
    // A second page, because the first one asked for the catalogue before it existed.
    ASSERT_TRUE(tab.open(base + u"/break"_s, 880, 1000, kCalls));
    ASSERT_TRUE(tab.wait(u"document.getElementById('genSet').options.length > 0"_s));
    setValue(tab, u"genSpots"_s, u"2"_s);
    // Text already in the box is what makes the page ask before it replaces the spots.
    setValue(tab, u"spots"_s, u"Old one"_s);
    tab.answerDialogs(Json::parse(R"([{"accept": false}, {"accept": true}])"));
    tab.eval(u"document.getElementById('make').click()"_s);
    // The first question was declined, so the old text has to be intact.
    EXPECT_EQ(tab.text(u"document.getElementById('spots').value"_s), u"Old one"_s);
    tab.eval(u"document.getElementById('make').click()"_s);
    const Json made = lastCall(tab, u"/break/generate"_s);
    // The number of spots is sent as a number, although it was typed into a field as text.
    EXPECT_EQ(made[1], Json::parse(R"({"game":"onepiece","set":"Romance Dawn","by":"character","table":0,"spots":2})"));
    ASSERT_TRUE(tab.wait(
        u"document.getElementById('genNote').textContent === '2 spots made — edit them below if you like.'"_s));
    EXPECT_TRUE(tab.text(u"document.getElementById('spots').value"_s).startsWith(u"Spot,"_s));
    EXPECT_EQ(tab.text(u"document.getElementById('title').value"_s), u"Romance Dawn character break"_s);
    EXPECT_EQ(text(tab, u"start"_s), u"Start break (2 spots)"_s);
    // The button can be used again once the answer is in, so a second set of spots can be made
    // without reloading.
    EXPECT_EQ(tab.eval(u"document.getElementById('make').disabled"_s), false);
}

TEST_F(BreakBoard, OutsideTextShowsAsTextAndRunsNothing)
{
    Tab tab;
    ASSERT_TRUE(tab.open(base + u"/break"_s, 880, 1000, kCalls));
    ASSERT_TRUE(tab.wait(u"document.getElementById('setup').offsetParent !== null"_s));
    const QString hostile = QString::fromLatin1(kHostile);
    // The same markup is used as label, buyer and title, and below as card name and chat line, so
    // each place that shows outside text is tried.
    QList<SpotDef> spots {SpotDef {hostile, hostile, {}, {}, {}}, SpotDef {u"Two"_s, {}, {}, {}, {}}};
    server.startBreak(StreamBreak::create(0, spots, BreakFormat::randomSpots, hostile));
    ASSERT_TRUE(tab.wait(u"document.getElementById('board').offsetParent !== null"_s));
    server.broadcast(scan(hostile, 3));
    ASSERT_TRUE(tab.wait(u"document.querySelectorAll('#rows .sum')[0].textContent === '1 card · $3.00'"_s));
    // The card names are drawn only in an opened spot, so without this click the card's text would
    // not be tested.
    tab.eval(u"document.querySelectorAll('#rows .spot')[0].querySelector('button:last-child').click()"_s);
    // A sale suggestion as the watcher sends it, its line read off a live chat.
    tab.eval(u"window.tdLastSocket.onmessage({data: JSON.stringify({type: 'watch', running: true, status: %1, hwnd: 7, "
             u"window: %1, "
             u"region: [0, 0, 1, 1], queue: [{buyer: %1, spot: 1, line: %1}]})})"_s.arg(
                 QString::fromStdString(Json(hostile.toStdString()).dump())));
    // No watcher runs in this test; its message is handed straight to the page's own socket
    // handler.
    ASSERT_TRUE(tab.wait(u"document.getElementById('sales').offsetParent !== null"_s));
    // Markup that ran would do so on the page's own time, with no event the test sees: a time it would
    // have run in.
    QTest::qWait(500);
    // Two separate signs: the variable shows that the handler ran, and a stray image shows that
    // markup was parsed even if its handler did not. The picker's own image is left out because it
    // belongs to the page.
    EXPECT_EQ(
        tab.eval(
            u"window.tdRan === undefined && document.querySelectorAll('main img, #picker img:not(#pickImg)').length === 0"_s),
        true);
    EXPECT_EQ(text(tab, u"headTitle"_s), hostile + u" · Random spots"_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#rows .lbl div').textContent"_s), hostile);
    // Compared with the server's copy and not with the original text, because a buyer's name may
    // be changed on its way in. The check after it makes sure that the two are not equal merely by
    // being empty.
    EXPECT_EQ(tab.text(u"document.querySelector('#rows input.buyer').value"_s),
        server.stage.streamBreak->spots().at(0).buyer);
    EXPECT_FALSE(server.stage.streamBreak->spots().at(0).buyer.isEmpty());
    EXPECT_EQ(
        tab.text(u"document.querySelector('#rows .card .cn').textContent"_s), hostile + u" · Romance Dawn #001"_s);
    EXPECT_EQ(tab.text(u"document.querySelector('#saleList .said').textContent"_s), u"“"_s + hostile + u"”"_s);
    // The suggestion said spot 1, counted from 0, so the second spot is preselected.
    EXPECT_EQ(tab.text(u"document.querySelector('#saleList select').selectedOptions[0].textContent"_s), u"Two"_s);
    EXPECT_EQ(tab.eval(u"document.querySelector('#saleList button').disabled"_s), false);
    // A malformed message leaves the board as it was.
    tab.eval(
        u"['{', '[1]', 'null', JSON.stringify({type: 'break', on: true, spots: 5})].forEach(function (d) { window.tdLastSocket.onmessage({data: d}); })"_s);
    EXPECT_EQ(tab.eval(u"window.tdRan === undefined"_s), true);
    tab.shot(u"break-board-injection"_s);
}

TEST_F(BreakBoard, TheHitPanelEditsTiersAndFollowsTheRunningTracker)
{
    withCatalog();
    Tab tab;
    ASSERT_TRUE(tab.open(base + u"/break"_s, 880, 1300, kCalls));
    // The tier rows come with a separate answer after the panel is shown, so both are waited for.
    ASSERT_TRUE(tab.wait(
        u"document.getElementById('hitSetup').offsetParent !== null && document.querySelectorAll('#tierBody tr').length > 0"_s));
    // Only the games the catalogue has, in the page's order with its labels; the catalogue's game first chosen.
    EXPECT_EQ(
        tab.text(
            u"Array.from(document.getElementById('hitGame').options).map(function (o) { return o.textContent; }).join('|')"_s),
        u"Gundam|One Piece|Riftbound"_s);
    // One Piece is second in the list, so this is the catalogue's active game and not just the
    // first entry.
    EXPECT_EQ(tab.text(u"document.getElementById('hitGame').value"_s), u"onepiece"_s);
    // The first table has one tier because the fixture gives this game a single Epic card.
    EXPECT_EQ(tab.text(u"document.querySelector('#tierBody input').value"_s), u"Epic"_s);
    EXPECT_EQ(text(tab, u"hitStatus"_s), u"A first table from the set's rarer cards: fill in how many a case holds."_s);
    // The same path serves every game, so this looks for a call with the given game that was
    // answered with 200. Waiting for just the path could be satisfied by the table of the game
    // shown before.
    const QString tableFor
        = u"window.tdCalls.some(function (c) { return c[0] === '/break/hits/table' && c[1].game === '%1' && c[2] === 200; })"_s;
    // A piece of script that the expressions below build on. It finds the row that is last at the
    // time it runs, so it follows each tier added.
    const QString lastRow = u"document.querySelector('#tierBody tr:last-child')"_s;
    // Types 24 into the first number field, the one per case. The second number field is the one
    // per box, whose placeholder shows the estimate.
    const QString typePerCase
        = u"(function () { var e = %1.querySelectorAll('input.num')[0]; e.value = '24'; e.dispatchEvent(new Event('input')); })()"_s
              .arg(lastRow);
    const QString perBox = lastRow + u".querySelectorAll('input.num')[1].placeholder"_s;

    // A new tier in Gundam's set: its chips are the groups that are not base ones; per case 24 is about 2 a box.
    setValue(tab, u"hitGame"_s, u"gundam"_s, "change");
    // The new table replaces the rows when it arrives, so a tier added before that would be lost.
    ASSERT_TRUE(tab.wait(tableFor.arg(u"gundam"_s)));
    EXPECT_EQ(tab.text(u"document.getElementById('hitSet').value"_s), u"Newtype Rising"_s);
    tab.eval(u"document.getElementById('addTier').click()"_s);
    EXPECT_EQ(tab.text(lastRow + u".querySelector('input').value"_s), u"New tier"_s);
    // The common card Ball gives no chip, and the two LR cards share one that shows their number.
    EXPECT_EQ(
        tab.text(
            u"Array.from(%1.querySelectorAll('.chip')).map(function (c) { return c.textContent + '=' + c.title; }).join('|')"_s
                .arg(lastRow)),
        u"LR (2)=2 different cards in this set"_s);
    // With neither number filled in, the tier has no expected count.
    EXPECT_EQ(tab.text(perBox), u"chance"_s);
    tab.eval(typePerCase);
    // 24 a case comes to 2 a box at 12 boxes to the case.
    EXPECT_EQ(tab.text(perBox), u"≈2"_s);
    // Riftbound has 6 boxes to a case.
    setValue(tab, u"hitGame"_s, u"riftbound"_s, "change");
    ASSERT_TRUE(tab.wait(tableFor.arg(u"riftbound"_s)));
    tab.eval(u"document.getElementById('addTier').click()"_s);
    tab.eval(typePerCase);
    // The same 24 spread over 6 boxes gives 4.
    EXPECT_EQ(tab.text(perBox), u"≈4"_s);

    // Twenty tiers at most.
    for (int i = 0; i < 25; ++i)
        tab.eval(u"document.getElementById('addTier').click()"_s);
    // 25 clicks would pass the limit whatever number of rows the table began with.
    EXPECT_EQ(tab.eval(u"document.querySelectorAll('#tierBody tr').length"_s), 20);

    // Files: one without a name column, one whose group this set lacks, both chosen through Load CSV….
    QTemporaryDir files;
    // The file is closed as the function returns, so its whole content is on disk before the page
    // is given the name.
    auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(files.path() + u"/"_s + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    tab.chooseFiles({write(u"bad.csv"_s, "Rarity,Per case\nSEC,2\n")});
    tab.eval(u"document.getElementById('hitLoad').click()"_s);
    ASSERT_TRUE(tab.wait(u"document.getElementById('hitStatus').textContent === 'That file has no Tier column.'"_s));
    // A file that is refused leaves the table as it was, with all twenty rows.
    EXPECT_EQ(tab.eval(u"document.querySelectorAll('#tierBody tr').length"_s), 20);
    // A file as a spreadsheet might save it: a byte-order mark, other column titles, an empty
    // line, a quoted name with a comma, a value that is no number and a 0.
    tab.chooseFiles({write(u"good.csv"_s,
        "\xEF\xBB\xBFHit,Per case,Per box,Counts these\r\n\r\n\"Secret, rare\",2,,Epic | Showcase Alt "
        "Art\r\nChase,,x,\r\nFoil,0,1.5,Epic\r\n")});
    tab.eval(u"document.getElementById('hitLoad').click()"_s);
    ASSERT_TRUE(tab.wait(u"document.getElementById('hitStatus').textContent === '3 tiers loaded.'"_s));
    const QString missing
        = u"Array.from(document.querySelectorAll('#tierBody tr')[0].querySelectorAll('.chip')).filter(function (c) { return c.textContent === 'Showcase Alt Art'; })[0]"_s;
    // A group the set lacks is kept and marked, not dropped, so loading a file for another set
    // loses none of its choices.
    EXPECT_EQ(tab.text(missing + u".title"_s), u"Not in this set"_s);
    // The 0 is shown as an empty field, the same as no number given.
    EXPECT_EQ(
        tab.text(u"document.querySelectorAll('#tierBody tr')[2].querySelectorAll('input.num')[0].value"_s), QString());

    // Start: the tier CSV as the table shows it; the panel then runs from the "hits" message.
    tab.eval(u"document.getElementById('hitStart').click()"_s);
    const Json start = lastCall(tab, u"/break/hits/start"_s);
    // The page sends the table and not the loaded file: the titles are its own, the "x" and the 0
    // have become empty, and the quoted name and the 1.5 come through unchanged.
    EXPECT_EQ(start[1]["csv"],
        "Tier,Per case,Per box,Counts\r\n\"Secret, rare\",2,,Epic | Showcase Alt "
        "Art\r\nChase,,,\r\nFoil,,1.5,Epic\r\n");
    EXPECT_EQ(start[1]["case"], true);
    EXPECT_EQ(start[1]["count"], 1);
    EXPECT_EQ(start[3], "started");
    ASSERT_TRUE(tab.wait(u"document.getElementById('hitRun').offsetParent !== null"_s));
    // Saved on the server as well as shown, so the running tracker is more than the page's own
    // state.
    ASSERT_TRUE(
        savedAs(u"hit_tracker.json"_s, [](const Json &j) { return j.value("tiers", Json::array()).size() == 3; }));
    EXPECT_EQ(text(tab, u"hitHead"_s), u"Origins · 1 case"_s);
    const QString rows
        = u"Array.from(document.querySelectorAll('#hitRows .tcount')).map(function (r) { return r.textContent; }).join('|')"_s;
    // The first tier takes its 2 from the per-case column. The last has 1.5 a box, and 6 boxes
    // make 9 for the case. Chase has neither number, so it counts what was pulled without a total.
    EXPECT_EQ(tab.text(rows), u"0 of 2 · 2 left|0 pulled · chance|0 of 9 · 9 left"_s);
    // A bar needs a total to fill towards, and Chase has none.
    EXPECT_EQ(tab.eval(u"document.querySelectorAll('#hitRows .tierRow')[1].querySelectorAll('.bar').length"_s), 0);
    EXPECT_EQ(text(tab, u"hitLast"_s), u"No hits yet — lock in cards on the scanner."_s);

    // Three up on a tier of two: the count says 3, the bar stops full.
    for (int i = 0; i < 3; ++i)
        tab.eval(
            u"document.querySelectorAll('#hitRows .tierRow')[0].querySelector('[aria-label=\"Add one to Secret, rare\"]').click()"_s);
    // The saved count goes past the expected 2, since the number is an average and not a limit.
    ASSERT_TRUE(savedAs(u"hit_tracker.json"_s, [](const Json &j) { return j["tiers"][0]["found"] == 3; }));
    // What is left stops at 0 and does not become -1.
    ASSERT_TRUE(tab.wait(u"document.querySelector('#hitRows .tcount').textContent === '3 of 2 · 0 left'"_s));
    // 3 of 2 would be 150 percent, and a bar that wide would run out of its frame.
    EXPECT_EQ(tab.text(u"document.querySelector('#hitRows .bar > div').style.width"_s), u"100%"_s);
    // Each click sends a step of 1 and not the new total, so clicks in quick succession add up on
    // the server.
    EXPECT_EQ(lastCall(tab, u"/break/hits/do"_s)[1], Json::parse(R"({"op":"bump","i":0,"by":1})"));
    tab.shot(u"break-board-hits"_s);

    // Reset asks first; its answer yes zeroes the counts in the saved file.
    tab.answerDialogs(Json::parse(R"([{"accept": true}])"));
    // The answer was prepared above, because the question appears during this click.
    tab.eval(u"document.getElementById('hitReset').click()"_s);
    ASSERT_TRUE(savedAs(u"hit_tracker.json"_s, [](const Json &j) { return j["tiers"][0]["found"] == 0; }));
    EXPECT_EQ(tab.events()["dialogs"][0]["message"], "Set every count back to zero?");
    QTemporaryDir downloads;
    tab.downloadTo(downloads.path());
    tab.eval(u"document.getElementById('hitCsv').click()"_s);
    // The file is named after the set, as the tracker has no title.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(downloads.path() + u"/Origins-hits.csv"_s); }, 10000));
    // Ending the tracker asks as well, so an answer has to be ready again.
    tab.answerDialogs(Json::parse(R"([{"accept": true}])"));
    tab.eval(u"document.getElementById('hitEnd').click()"_s);
    ASSERT_TRUE(tab.wait(u"document.getElementById('hitSetup').offsetParent !== null"_s));
    // The tracker's hook is called with null at the end, and the saved file goes with it, so a
    // later start would find no old tracker.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(data.path() + u"/carddata/hit_tracker.json"_s); }, 10000));
}

}  // namespace
}  // namespace tandrel
