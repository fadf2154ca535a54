// The hit tracker: hit groups of card labels, counting by set and tier, hand corrections, the
// expectation arithmetic and its number texts, tolerant reading, and a file that a kill at any write
// step leaves whole.
#include "app/stream/breaks/hit_tracker.h"

#include "app/stream/breaks/hit_tracker_kill_scenario.h"
#include "app/stream/server/stream_files.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Takes the set before the type, since most cases here need a set and few a type. The key stays
// empty, as for a scanned card.
HitSourceCard card(
    const QString &label, const QString &name = u"Card"_s, const QString &set = {}, const QString &type = {})
{
    // HitSourceCard lists type before set, the reverse of this helper's parameters. Both are
    // QStrings, so a mix-up here would compile and put the set where the type belongs.
    return HitSourceCard {label, name, type, set, {}};
}

// Builds a tier with nothing counted. With both rates left out, the tier counts hits but has no
// expectation.
HitTier tier(const QString &name, QStringList groups, std::optional<double> perCase = std::nullopt,
    std::optional<double> perBox = std::nullopt)
{
    return HitTier {name, perCase, perBox, std::move(groups), 0, {}};
}

TEST(HitGroups, OfCardLabels)
{
    // The cases pin which rule wins when several could apply. Signature beats the Showcase
    // alternate art group, "Showcase" becomes a rune group through the word "R05a" or through the
    // name "Fury Rune", and "Luffy SP" gives SP while "Luffy SPR" stays SR, so SP has to stand as
    // a word of its own.
    struct Case {
        HitSourceCard card;
        QString group;
    } cases[] = {
        {card(u""_s), u"Standard"_s},
        {card(u"SR · Alt Art"_s), u"SR Alt Art"_s},
        {card(u"Showcase · Alternate Art · Signature"_s), u"Signature"_s},
        {card(u"Showcase · Alternate Art"_s), u"Showcase Alt Art"_s},
        {card(u"Showcase · R05a"_s), u"Showcase Rune"_s},
        {card(u"Showcase · A"_s, u"Fury Rune"_s), u"Showcase Rune"_s},
        {card(u"Showcase"_s), u"Showcase"_s},
        {card(u"C"_s, u"Resource"_s, {}, u"EX Resource"_s), u"EX Resource"_s},
        {card(u"SR"_s, u"Luffy SP"_s), u"SP"_s},
        {card(u"SR"_s, u"Luffy SPR"_s), u"SR"_s},
        {card(u"R · SP"_s), u"SP"_s},
        {card(u"LR"_s, u"Gundam Link Rare"_s), u"Link Rare"_s},
        {card(u"SEC · Manga"_s), u"Manga"_s},
        {card(u"SCR"_s, u"Goku Super Alternate Art"_s), u"SCR Super Alt Art"_s},
        {card(u"R · Parallel"_s), u"R Alt Art"_s},
    };
    // The name is printed beside the label because several cases share the label "SR" and differ
    // only by name.
    for (const Case &c : cases)
        EXPECT_EQ(hitGroupOf(c.card), c.group) << c.card.label.toStdString() << " / " << c.card.name.toStdString();

    // SEC and SP tie at one card each and come out by name. SR, with three cards, comes last
    // although it was seen first.
    const QList<HitSourceCard> cards {card(u"SR"_s), card(u"SP"_s), card(u"SR"_s), card(u"SEC"_s), card(u"SR"_s)};
    const QList<std::pair<QString, int>> expected {{u"SEC"_s, 1}, {u"SP"_s, 1}, {u"SR"_s, 3}};
    EXPECT_EQ(hitGroupsOf(cards), expected);
}

TEST(HitTrackerCounting, SetTiersHitsAndBumps)
{
    HitTracker t;
    t.set = u"Origins"_s;
    // Both tiers list SP, so an SP card shows that the first match takes it and the second tier is
    // left alone.
    t.tiers = {tier(u"First"_s, {u"SP"_s}), tier(u"Second"_s, {u"SP"_s, u"SEC"_s})};
    EXPECT_FALSE(t.addCard(card(u"SP"_s, u"A"_s, u"Spiritforged"_s)));
    // A card without a set counts even though the tracker is bound to Origins; only a different,
    // named set is refused. The result is the tier's index, so 0 here means the first tier and not
    // a failure.
    EXPECT_EQ(t.addCard(card(u"SP"_s, u"B"_s)), 0);
    EXPECT_EQ(t.addCard(card(u"SEC"_s, u"C"_s, u"Origins"_s)), 1);
    EXPECT_FALSE(t.addCard(card(u"C"_s)));
    // The text joins the card's name and the tier's name, so this "C" is the SEC card's name. The
    // uncounted card with the label "C" just before has not changed it.
    EXPECT_EQ(t.last, u"C · Second"_s);
    t.counting = false;
    EXPECT_FALSE(t.addCard(card(u"SP"_s)));
    t.counting = true;
    // With the set cleared, a card of any set counts.
    t.set.clear();
    EXPECT_EQ(t.addCard(card(u"SP"_s, u"D"_s, u"Anything"_s)), 0);

    // One SEC hit is already counted, so 31 more give 32 found. Only the newest 30 names are kept:
    // "C" and "H0" fall off the front, which leaves "H1" to "H30".
    for (int i = 0; i < 31; ++i)
        t.addCard(card(u"SEC"_s, u"H"_s + QString::number(i)));
    EXPECT_EQ(t.tiers[1].found, 32);
    ASSERT_EQ(t.tiers[1].hits.size(), 30);
    EXPECT_EQ(t.tiers[1].hits.front(), u"H1"_s);
    EXPECT_EQ(t.tiers[1].hits.back(), u"H30"_s);

    HitTracker zero;
    zero.tiers = {tier(u"T"_s, {u"SP"_s})};
    // Names are put in while found is still 0, to show that lowering drops the newest name even
    // when the number can't go below 0.
    zero.tiers[0].hits = {u"old"_s, u"new"_s};
    EXPECT_TRUE(zero.bump(0, -1));
    EXPECT_EQ(zero.tiers[0].found, 0);
    EXPECT_EQ(zero.tiers[0].hits, QStringList {u"old"_s});
    EXPECT_TRUE(zero.bump(0, 1));
    EXPECT_EQ(zero.tiers[0].found, 1);
    // Index 1 is one past the only tier, and -1 lies before it; both are refused.
    EXPECT_FALSE(zero.bump(1, 1));
    EXPECT_FALSE(zero.bump(-1, 1));
    // At the upper limit a bump still returns true, because the result speaks for the index and
    // not for a change in the number.
    zero.tiers[0].found = HitTracker::kMaxFound;
    EXPECT_TRUE(zero.bump(0, 1));
    EXPECT_EQ(zero.tiers[0].found, HitTracker::kMaxFound);

    // A reset clears the numbers, the names and the last hit but keeps the tiers themselves.
    t.reset();
    EXPECT_EQ(t.tiers[1].found, 0);
    EXPECT_TRUE(t.tiers[1].hits.isEmpty());
    EXPECT_FALSE(t.last);
    EXPECT_EQ(t.tiers.size(), 2);
}

TEST(HitTrackerExpected, ScopesRatesAndNumberTexts)
{
    // Rates are converted to the chosen scope: 12 a case over 12 boxes is 1 a box, so 3 boxes
    // expect 3, while riftbound's 6 boxes make it 2 for one box. A box rate of 8.5 gives 102 for a
    // case of 12. What is left stops at 0 when more was found than expected, and a rate of 0 or no
    // rate gives null for both.
    struct Case {
        QString game;
        bool byCase;
        int count;
        std::optional<double> perCase;
        std::optional<double> perBox;
        int found;
        Json expected;
        Json left;
    } cases[] = {
        {u"onepiece"_s, false, 3, 12.0, std::nullopt, 0, "3", "3"},
        {u"riftbound"_s, false, 1, 12.0, std::nullopt, 0, "2", "2"},
        {u"onepiece"_s, true, 1, std::nullopt, 8.5, 0, "102", "102"},
        {u"onepiece"_s, true, 1, 2.5, std::nullopt, 3, "2.5", "0"},
        {u"onepiece"_s, true, 1, 0.25, std::nullopt, 0, "0.25", "0.25"},
        {u"onepiece"_s, true, 1, 12.0 + 1e-10, std::nullopt, 0, "12", "12"},
        {u"onepiece"_s, true, 1, 0.0, std::nullopt, 4, nullptr, nullptr},
        {u"onepiece"_s, true, 1, std::nullopt, std::nullopt, 0, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        HitTracker t;
        t.game = c.game;
        t.byCase = c.byCase;
        t.count = c.count;
        t.tiers = {tier(u"T"_s, {u"SR"_s}, c.perCase, c.perBox)};
        t.tiers[0].found = c.found;
        // Rows run parallel to the tiers, so row 0 belongs to the only tier.
        const Json row = t.controlJson()["rows"][0];
        EXPECT_EQ(row["expected"], c.expected) << row.dump();
        EXPECT_EQ(row["left"], c.left) << row.dump();
    }

    // Two cases at 2.0 a case expect 4. One SEC hit leaves 3 and a share of 1 / 4 = 0.25. The
    // second tier's rate of 0 gives no expectation, yet its hit still counts.
    HitTracker t;
    t.count = 2;
    t.tiers = {tier(u"SEC"_s, {u"SEC"_s}, 2.0), tier(u"Only counts"_s, {u"SP"_s}, 0.0)};
    t.addCard(card(u"SEC"_s, u"Zoro"_s));
    EXPECT_EQ(t.addCard(card(u"SP"_s, u"Nami"_s)), 1);
    // Comparing the dumped text also pins the order of the keys, which ordered_json keeps as
    // inserted. A missing perBox is left out, while a perCase of 0.0 is written.
    EXPECT_EQ(t.controlJson().dump(),
        R"({"on":true,"game":"","set":"","case":true,"count":2,"counting":true,"last":"Nami · Only counts","tiers":[{"name":"SEC","perCase":2.0,"groups":["SEC"],"found":1,"hits":["Zoro"]},{"name":"Only counts","perCase":0.0,"groups":["SP"],"found":1,"hits":["Nami"]}],"unit":"cases","rows":[{"expected":"4","left":"3"},{"expected":null,"left":null}]})");
    EXPECT_EQ(t.stageJson().dump(),
        R"({"on":true,"title":"Hit tracker","unit":"2 cases","last":"Nami · Only counts","tiers":[{"name":"SEC","found":1,"expected":"4","left":"3","share":0.25},{"name":"Only counts","found":1,"expected":null,"left":null,"share":null}]})");
}

TEST(HitTrackerJson, ReadsEachKeyByItself)
{
    Json tiers = Json::array();
    // Each name has two leading spaces and more than 40 characters, so it must be trimmed and then
    // cut to 30. The number among the groups has to be dropped without losing the tier.
    for (int i = 0; i < 25; ++i)
        tiers.push_back({{"name", "  T" + std::to_string(i) + std::string(40, 'x')}, {"groups", {"SR", 3}}});
    tiers.push_back(7);
    // A count of 51 is one above the limit and falls back to 1 rather than to 50. The members of
    // the wrong type keep their defaults.
    const Json doc {{"count", 51}, {"tiers", tiers}, {"last", 5}, {"counting", "no"}};
    const std::optional<HitTracker> t = HitTracker::fromJson(doc);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tiers.size(), 20);
    EXPECT_EQ(t->tiers[0].name.size(), 30);
    EXPECT_TRUE(t->tiers[0].name.startsWith(u"T0x"_s));
    EXPECT_EQ(t->tiers[0].groups, QStringList {u"SR"_s});
    EXPECT_EQ(t->count, 1);
    EXPECT_TRUE(t->byCase);
    EXPECT_TRUE(t->counting);
    EXPECT_FALSE(t->last);
    EXPECT_EQ(HitTracker::fromJson(Json {{"count", 0}, {"case", false}, {"tiers", tiers}})->count, 1);
    EXPECT_FALSE(HitTracker::fromJson(Json {{"count", 0}, {"case", false}, {"tiers", tiers}})->byCase);

    // The negative rate, the fractional number found and the null hit are each dropped alone; the
    // valid box rate beside them survives.
    const Json tierDoc {{"name", "SEC"}, {"perCase", -1}, {"perBox", 1.5}, {"found", 2.5}, {"hits", {"a", nullptr}}};
    const std::optional<HitTier> one = HitTier::fromJson(tierDoc);
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->perCase);
    EXPECT_EQ(one->perBox, 1.5);
    EXPECT_EQ(one->found, 0);
    EXPECT_EQ(one->hits, QStringList {u"a"_s});

    // Without at least one usable tier there is no tracker, even when the document is an object.
    for (const Json &bad :
        {Json::array(), Json {{"tiers", Json::array()}}, Json {{"tiers", {{{"name", 3}}}}}, Json("x")})
        EXPECT_FALSE(HitTracker::fromJson(bad)) << bad.dump();

    // Scope and count are moved off their defaults, so a member lost on the way out or back in
    // would make the two trackers differ.
    HitTracker full = test::hitKillStart();
    full.addCard(card(u"SEC"_s, u"Zoro"_s));
    full.byCase = false;
    full.count = 7;
    EXPECT_EQ(HitTracker::fromJson(full.toJson()), full);
}

TEST(HitTrackerFile, SavesReadsBackAndEnds)
{
    test::TempDir data;
    EXPECT_FALSE(hit_tracker::readHitTracker(data.path()));
    HitTracker t = test::hitKillStart();
    t.addCard(card(u"SP"_s, u"Nami"_s));
    hit_tracker::writeHitTracker(data.path(), &t);
    // Saving only hands the text to this file's writer, so the test waits until the writer is idle
    // before it looks at the disk.
    StreamFileWriter &writer = StreamFileWriter::of(hit_tracker::hitTrackerFile(data.path()));
    test::run(writer.idle());
    EXPECT_EQ(hit_tracker::readHitTracker(data.path()), t);
    hit_tracker::writeHitTracker(data.path(), nullptr);
    test::run(writer.idle());
    EXPECT_FALSE(QFileInfo::exists(hit_tracker::hitTrackerFile(data.path())));

    QStringList log;
    test::captureLog(log);
    // Text cut off in the middle reads as no tracker and must also leave a log line.
    test::writeAll(hit_tracker::hitTrackerFile(data.path()), "{\"tiers\":[");
    EXPECT_FALSE(hit_tracker::readHitTracker(data.path()));
    test::stopCapturingLog();
    EXPECT_FALSE(log.isEmpty());
}

TEST(HitTrackerFile, AKillAtAnyWriteStepLeavesAWholeTracker)
{
    const HitTracker start = test::hitKillStart();
    // states[n] is the tracker after n counted scans. Scans that addCard refuses add no state,
    // just as the child process skips their save, so the index matches the number of saves.
    std::vector<HitTracker> states {start};
    for (const HitSourceCard &scan : test::hitKillScans()) {
        HitTracker next = states.back();
        if (next.addCard(scan))
            states.push_back(std::move(next));
    }
    // Of the 40 scans, 8 have no tier and 4 others belong to another set. That leaves 28 counted
    // scans and 29 states.
    ASSERT_GT(states.size(), 20u);

    test::KillSweep sweep;
    sweep.program = QStringLiteral(HIT_TRACKER_KILL_CHILD);
    // Asks for at least three file steps per counted scan, here 3 * 28 = 84, so a sweep that
    // missed the saves would not pass unnoticed.
    sweep.minSteps = 3 * int(states.size() - 1);
    // The child reads its starting tracker from this folder and gives up without one, so each
    // folder is filled before the run.
    sweep.prepare = [&start](const QString &folder) {
        QDir().mkpath(folder + u"/carddata"_s);
        test::writeAll(hit_tracker::hitTrackerFile(folder), QByteArray::fromStdString(start.toJson().dump()));
    };
    test::sweepKills(sweep, [&states](const test::KillPoint &point) {
        // A log line during the read fails the test, since a damaged file logs one.
        QStringList log;
        test::captureLog(log);
        const std::optional<HitTracker> read = hit_tracker::readHitTracker(point.folder);
        test::stopCapturingLog();
        EXPECT_TRUE(log.isEmpty()) << point.at << log.join(u'\n').toStdString();
        // A save takes effect with its rename. The renames among the steps taken before the kill
        // therefore tell how many saves landed, and with that which state the file must hold:
        // after 3 renames, states[3].
        int renamed = 0;
        for (int i = 0; i < point.taken; ++i)
            renamed += point.run.names[i].startsWith(u"rename"_s) ? 1 : 0;
        ASSERT_TRUE(read) << point.at;
        EXPECT_EQ(*read, states[static_cast<size_t>(renamed)]) << point.at << " after " << renamed << " saves";
    });
}

}  // namespace
}  // namespace tandrel
