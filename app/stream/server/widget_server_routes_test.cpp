// The overlay server's break, hit tracker and live-sale watch routes, over real loopback requests.
#include "app/stream/breaks/break_catalog.h"
#include "app/stream/server/widget_server.h"
#include "app/stream/server/widget_server_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;
using test::overlayFetch;
using test::overlayPost;

// Tests post to a real server over loopback and check both the answer and what reached the save
// callbacks. The callbacks record what they are given in order, so a test can count saves and see
// whether the last one stored a model or cleared it.
class OverlayBreakRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, so the real number is read back before a
        // request is made. A failed start here is fatal and the test body does not run.
        ASSERT_TRUE(server.start(0));
        port = server.port();
        // The break is copied, since the pointer leads into the server's own state. A null
        // pointer, which an ended break gives, is kept as an empty optional and still counts as a
        // save.
        server.onBreak = [this](const StreamBreak *b) { savedBreaks.append(b ? std::optional(*b) : std::nullopt); };
        server.onHits = [this](const HitTracker *t) { savedTrackers.append(t ? std::optional(*t) : std::nullopt); };
        server.onHitPresets = [this](const HitPresets &) { ++presetSaves; };
    }
    test::OverlayAnswer post(const char *path, const QByteArray &body) { return overlayPost(port, path, body); }

    WidgetServer server;
    quint16 port = 0;
    QList<std::optional<StreamBreak>> savedBreaks;
    QList<std::optional<HitTracker>> savedTrackers;
    int presetSaves = 0;
};

TEST_F(OverlayBreakRoutes, EveryBreakHitAndWatchRouteIsGuarded)
{
    // The list is kept by hand: a new break route is covered only once its path is added here.
    const char *paths[] = {"break/start", "break/do", "break/end", "break/csv", "break/catalog", "break/generate",
        "break/spots", "break/characters", "break/hits/groups", "break/hits/table", "break/hits/start", "break/hits/do",
        "break/hits/end", "break/hits/csv", "break/watch/windows", "break/watch/window", "break/watch/preview",
        "break/watch/region", "break/watch/test", "break/watch/on", "break/watch/accept", "break/watch/skip"};
    for (const char *path : paths) {
        const test::OverlayAnswer get = overlayFetch(port, "GET", path);
        EXPECT_EQ(get.status, 405) << path;
        EXPECT_EQ(get.body, "POST only") << path;
        // The request has the stage header and a body that would start a three-spot break, so the
        // foreign Origin is what has to earn the 403. The checks after the loop show that the
        // refusal came before the start took effect.
        const test::OverlayAnswer foreign = overlayFetch(
            port, "POST", path, {{"x-tandrel-stage", "1"}, {"Origin", "http://evil.example"}}, R"({"count":3})");
        EXPECT_EQ(foreign.status, 403) << path;
    }
    EXPECT_FALSE(server.stage.streamBreak.has_value());
    EXPECT_TRUE(savedBreaks.isEmpty());
}

TEST_F(OverlayBreakRoutes, StartNeedsSpotsAndTakesNumbersCutTowardZero)
{
    // Three ways to end up with no spots: an empty body, 0.9 cut down to 0, and a count given as
    // text, which is not read as a number.
    EXPECT_EQ(post("break/start", "").body, "no spots");
    EXPECT_EQ(post("break/start", R"({"count":0.9})").body, "no spots");
    EXPECT_EQ(post("break/start", R"({"count":"12"})").body, "no spots");
    EXPECT_TRUE(savedBreaks.isEmpty());

    const test::OverlayAnswer started = post("break/start", R"({"count":12,"format":"snake","title":"  Friday  "})");
    EXPECT_EQ(started.status, 200);
    EXPECT_EQ(started.body, "started");
    ASSERT_TRUE(server.stage.streamBreak.has_value());
    EXPECT_EQ(server.stage.streamBreak->spots().size(), 12);
    EXPECT_EQ(server.stage.streamBreak->format(), BreakFormat::snakeDraft);
    // The spaces around the title are trimmed before it is stored.
    EXPECT_EQ(server.stage.streamBreak->title(), u"Friday"_s);
    ASSERT_EQ(savedBreaks.size(), 1);

    // Names win over the count, so this gives 2 spots and not 40. A format that is not text falls
    // back to random spots, and the start replaces the running break without an end in between.
    post("break/start", R"({"names":"Alice\nBob","count":40,"format":42})");
    EXPECT_EQ(server.stage.streamBreak->spots().size(), 2);
    EXPECT_EQ(server.stage.streamBreak->format(), BreakFormat::randomSpots);
}

TEST_F(OverlayBreakRoutes, DoRunsTheNamedOperationAndSavesEvenWhenNotDone)
{
    // A missing break is a 404, which keeps it apart from the 400 of an operation that was refused
    // on a running break.
    EXPECT_EQ(post("break/do", R"({"op":"next"})").status, 404);
    EXPECT_EQ(post("break/do", R"({"op":"next"})").body, "no break");
    post("break/start", R"({"count":4})");
    struct Case {
        QByteArray body;
        int status;
    };
    // The cases run in order on one break of four spots, so each starts from what the earlier ones
    // left. The final checks depend on that order: next and prev come before the case that sets
    // the current spot to 3.
    const Case cases[] = {
        {R"({"op":"buyer","buyer":"@kim"})", 400},
        {R"({"op":"buyer","spot":2.9,"buyer":"@kim"})", 200},
        {R"({"op":"buyer","spot":"1","buyer":"x"})", 400},
        {R"({"op":"next"})", 200},
        {R"({"op":"prev"})", 200},
        {R"({"op":"current","spot":3})", 200},
        {R"({"op":"counting","on":1})", 200},
        {R"({"op":"pick"})", 400},
        {R"({"op":"claim","i":0})", 400},
        {R"({"op":"move","spot":0})", 400},
        {R"({"op":"jump"})", 400},
        {R"([1,2])", 400},
    };
    for (const Case &c : cases) {
        // The count is taken before the request, so the check asks for exactly one more save per
        // operation, a refused one included.
        const qsizetype saves = savedBreaks.size();
        const test::OverlayAnswer answer = post("break/do", c.body);
        EXPECT_EQ(answer.status, c.status) << c.body.constData();
        EXPECT_EQ(answer.body, c.status == 200 ? "done" : "not done") << c.body.constData();
        EXPECT_EQ(savedBreaks.size(), saves + 1) << "the break was not saved after " << c.body.constData();
    }
    const StreamBreak &b = *server.stage.streamBreak;
    // The spot 2.9 was cut to 2, and the leading @ was dropped from the buyer's name. Spot 1 has
    // no buyer because its number came as text.
    EXPECT_EQ(b.spots().at(2).buyer, u"kim"_s);
    EXPECT_EQ(b.spots().at(1).buyer, QString());
    EXPECT_EQ(b.current(), 3);
    EXPECT_FALSE(b.counting) << "\"on\" counts only when exactly true";
}

TEST_F(OverlayBreakRoutes, CsvEndAndCatalogAnswers)
{
    EXPECT_EQ(post("break/spots", "").body, "no break");
    EXPECT_EQ(post("break/csv", "").status, 404);
    // With no catalog set, the catalog route says there is no card data, while generate gives its
    // usual refusal although the body names both a game and a set.
    EXPECT_EQ(post("break/catalog", "").body, "no card data here");
    EXPECT_EQ(post("break/generate", R"({"game":"gundam","set":"GD01"})").body, "game and set");
    post("break/start", R"({"names":"Alice\nBob"})");
    const test::OverlayAnswer csv = post("break/csv", "");
    EXPECT_EQ(csv.header("content-type"), QByteArray("text/csv; charset=utf-8"));
    EXPECT_EQ(csv.header("cache-control"), QByteArray("no-store"));
    EXPECT_TRUE(csv.body.startsWith("Spot,Buyer,Card,Set,Number,Finish,Market USD")) << csv.body.constData();
    EXPECT_TRUE(post("break/spots", "").body.startsWith("Spot,Buyer,Characters"));

    EXPECT_EQ(post("break/end", "").body, "ended");
    EXPECT_FALSE(server.stage.streamBreak.has_value());
    ASSERT_FALSE(savedBreaks.isEmpty());
    // Ending hands the callback a null break, which shows up as an empty last entry.
    EXPECT_FALSE(savedBreaks.last().has_value());
    // Ending twice is allowed: the second request finds no break and gets the same answer.
    EXPECT_EQ(post("break/end", "").body, "ended");

    // The source knows two games but returns null for their cards, which is enough to test how a
    // game is chosen and how the list is written.
    BreakCardSource source;
    source.cards = [](const QString &) { return std::shared_ptr<const PackedCards> {}; };
    source.games = [] {
        return QList<std::pair<QString, QString>> {{u"gundam"_s, u"Gundam"_s}, {u"riftbound"_s, u"Riftbound"_s}};
    };
    source.setYears = [](const QString &) { return QHash<QString, int> {}; };
    source.magicRows = [] { return std::shared_ptr<const JsonMap> {}; };
    source.activeGame = [] { return u"riftbound"_s; };
    server.catalog = std::make_shared<PackBreakCatalog>(source, QHash<QString, int> {}, BreakTables {});
    // An unknown game falls back to gundam, the first in the list, and not to the active game.
    // Only a request that names no game gets the active one, riftbound.
    const Json unknown = Json::parse(post("break/catalog", R"({"game":"nope"})").body.toStdString());
    EXPECT_EQ(unknown["game"], "gundam");
    EXPECT_EQ(unknown["games"],
        Json::parse(
            R"([{"id":"gundam","label":"Gundam","splits":[]},{"id":"riftbound","label":"Riftbound","splits":[]}])"));
    EXPECT_EQ(Json::parse(post("break/catalog", "").body.toStdString())["game"], "riftbound");
    // The game alone is not enough here; the set is missing.
    EXPECT_EQ(post("break/characters", R"({"game":"gundam"})").body, "game and set");
}

TEST_F(OverlayBreakRoutes, HitTrackerStartClampsItsCountAndDoRefusesWithoutSaving)
{
    // This is a piece of a JSON object, without braces, so that other fields can be joined to it.
    // In the raw string the \n stays as two characters, which the JSON parser then turns into the
    // line break between the header and the one tier.
    const QByteArray table = R"("csv":"Tier,Per case,Per box,Counts\nSecret,2,,SR")";
    EXPECT_EQ(post("break/hits/start", R"({"csv":"nothing here"})").body, "no tiers");
    struct Count {
        QByteArray given;
        int count;
    };
    // The count is cut to a whole number and held to 1 through 50: 0 becomes 1, 99 becomes 50 and
    // 7.8 becomes 7. Text is not read as a number, so "5" gives 1.
    for (const Count &c : {Count {"0", 1}, Count {"99", 50}, Count {"7.8", 7}, Count {"\"5\"", 1}}) {
        const test::OverlayAnswer answer
            = post("break/hits/start", "{" + table + R"(,"game":"gundam","set":"GD01","count":)" + c.given + "}");
        EXPECT_EQ(answer.body, "started");
        ASSERT_TRUE(server.stage.hitTracker.has_value());
        EXPECT_EQ(server.stage.hitTracker->count, c.count) << c.given.constData();
    }
    // The start body did not name a scope, and the tracker counts by case. The scope operation
    // below has to turn that off.
    EXPECT_TRUE(server.stage.hitTracker->byCase);
    // One preset save for each of the four accepted starts; the refused one with no tiers added
    // none.
    EXPECT_EQ(presetSaves, 4);
    EXPECT_TRUE(server.hitPresets.tables.contains(HitPresets::key(u"gundam"_s, u"GD01"_s)));

    struct Case {
        QByteArray body;
        int status;
    };
    // These run in order on the tracker of the last start, which has one tier. A count of 51 is
    // refused here, where a start would have clamped it to 50. A bump by 2 and a bump of tier 5
    // are refused as well.
    const Case cases[] = {
        {R"({"op":"count","count":51})", 400},
        {R"({"op":"count"})", 400},
        {R"({"op":"bump","i":0,"by":2})", 400},
        {R"({"op":"bump","i":5,"by":1})", 400},
        {R"({"op":"sideways"})", 400},
        {R"({"op":"bump","i":0,"by":1})", 200},
        {R"({"op":"count","count":50})", 200},
        {R"({"op":"scope","case":false})", 200},
        {R"({"op":"counting","on":false})", 200},
    };
    for (const Case &c : cases) {
        const qsizetype saves = savedTrackers.size();
        const test::OverlayAnswer answer = post("break/hits/do", c.body);
        EXPECT_EQ(answer.status, c.status) << c.body.constData();
        EXPECT_EQ(answer.body, c.status == 200 ? "done" : "not done");
        // Unlike break/do, a refused operation saves nothing here.
        EXPECT_EQ(savedTrackers.size(), saves + (c.status == 200 ? 1 : 0)) << c.body.constData();
    }
    const HitTracker &tracker = *server.stage.hitTracker;
    // Only the one accepted bump was counted.
    EXPECT_EQ(tracker.tiers.first().found, 1);
    EXPECT_EQ(tracker.count, 50);
    EXPECT_FALSE(tracker.byCase);
    EXPECT_FALSE(tracker.counting);
    EXPECT_TRUE(post("break/hits/csv", "").body.startsWith("Tier,Per case,Per box,Counts"));

    EXPECT_EQ(post("break/hits/end", "").body, "ended");
    EXPECT_FALSE(savedTrackers.last().has_value());
    // Once the tracker has ended, an operation that needs no other field is still refused for want
    // of a tracker.
    EXPECT_EQ(post("break/hits/do", R"({"op":"reset"})").body, "no tracker");
    EXPECT_EQ(post("break/hits/csv", "").body, "no tracker");
}

TEST_F(OverlayBreakRoutes, HitGroupsAndTheStarterTableComeFromTheSetsCards)
{
    // The stub has cards for one game and set only, so another pair, or a missing set, yields an
    // empty list.
    server.hitCards = [](const QString &game, const QString &set) {
        if (game != u"gundam" || set != u"Test Run")
            return QList<HitSourceCard> {};
        return QList<HitSourceCard> {{u"R"_s, u"Zaku"_s, {}, u"Test Run"_s, u"ZZ99-001"_s},
            {u"SR"_s, u"Gundam"_s, {}, u"Test Run"_s, u"ZZ99-002"_s}};
    };
    const Json groups
        = Json::parse(post("break/hits/groups", R"({"game":"gundam","set":"Test Run"})").body.toStdString());
    ASSERT_EQ(groups.size(), 2u);
    for (const Json &g : groups) {
        // The ordered JSON type keeps keys as they were written, so this pins "group" as the first
        // key. A sorted type would put "base" ahead of it.
        EXPECT_EQ(g.begin().key(), "group");
        // Of the two groups, R is marked as base and SR is not.
        EXPECT_EQ(g["base"], g["group"] == "R");
    }
    // Without a set there are no cards, and the answer is an empty list, not an error.
    EXPECT_EQ(post("break/hits/groups", R"({"game":"gundam"})").body, "[]");
    // No table was saved for this set, so one is made from its cards, with the SR group in it, and
    // marked as not saved.
    const Json table
        = Json::parse(post("break/hits/table", R"({"game":"gundam","set":"Test Run"})").body.toStdString());
    EXPECT_EQ(table["saved"], false);
    EXPECT_EQ(table["source"], "A first table from the set's rarer cards: fill in how many a case holds.");
    EXPECT_TRUE(QString::fromStdString(table["csv"].get<std::string>()).contains(u"SR"_s));
}

// Adds a watcher that sees no break and whose save does nothing. The server is not given it here,
// so a test can also run without one.
class OverlayWatchRoutes : public OverlayBreakRoutes {
protected:
    WhatnotWatch watcher {WhatnotWatchSettings {}, [] { return std::optional<StreamBreak> {}; },
        [](WhatnotWatchSettings) -> QCoro::Task<void> { co_return; }};
};

TEST_F(OverlayWatchRoutes, WithoutAWatcherEveryWatchRouteSaysSo)
{
    for (const char *path : {"break/watch/windows", "break/watch/on", "break/watch/accept", "break/watch/skip"}) {
        const test::OverlayAnswer answer = post(path, R"({"on":true})");
        EXPECT_EQ(answer.status, 404) << path;
        EXPECT_EQ(answer.body, "no screen read here") << path;
    }
}

TEST_F(OverlayWatchRoutes, RefusalsLeaveTheWatcherAndItsQueueAsTheyWere)
{
    server.setWatch(&watcher);
    // The watch needs a running break to turn on, but turning it off is answered even when it was
    // not running.
    EXPECT_EQ(post("break/watch/on", R"({"on":true})").body, "start a break first");
    EXPECT_FALSE(watcher.running());
    EXPECT_EQ(post("break/watch/on", R"({"on":false})").body, "off");

    post("break/start", R"({"count":3})");
    const qsizetype queued = watcher.queue().size();
    // With three spots the valid numbers are 0 to 2. The bodies try one past the end, one below
    // zero, a missing suggestion and a missing spot.
    for (const QByteArray &body : {QByteArray(R"({"i":0,"spot":3})"), QByteArray(R"({"i":0,"spot":-1})"),
             QByteArray(R"({"spot":1})"), QByteArray(R"({"i":0})")}) {
        const test::OverlayAnswer answer = post("break/watch/accept", body);
        EXPECT_EQ(answer.status, 400) << body.constData();
        EXPECT_EQ(answer.body, "which suggestion, and which spot");
    }
    EXPECT_EQ(watcher.queue().size(), queued);
    // Spot 2 is valid, so this request gets as far as the queue, which has no suggestion 0.
    EXPECT_EQ(post("break/watch/accept", R"({"i":0,"spot":2})").body, "no such suggestion");
    EXPECT_EQ(post("break/watch/skip", "").body, "no such suggestion");
    // A region must be an array of four numbers; these are one short, one with text in it, and one
    // that is no array.
    for (const QByteArray &body : {QByteArray(R"({"region":[0.1,0.2,0.3]})"),
             QByteArray(R"({"region":[0.1,0.2,"a",0.4]})"), QByteArray(R"({"region":"all"})")}) {
        EXPECT_EQ(post("break/watch/region", body).body, "region: [x, y, w, h]") << body.constData();
    }
    EXPECT_EQ(post("break/watch/window", R"({"hwnd":123456789})").body, "no such window");
    // Which windows are open depends on the machine, so only the shape of the answer is checked.
    EXPECT_TRUE(Json::parse(post("break/watch/windows", "").body.toStdString()).is_array());
    // The watcher belongs to the derived fixture and is destroyed before the server in the base,
    // so the server must let go of it first.
    server.setWatch(nullptr);
}

}  // namespace
}  // namespace tandrel
