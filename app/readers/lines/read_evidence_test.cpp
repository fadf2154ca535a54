// The clue rail: sightings to green, the hold and its gate, projections, staleness and the signature.
#include "app/readers/lines/read_evidence.h"

#include "app/platform/core/clock.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Drives a rail on a fake clock and checks its chips, log lines and signatures. The fixture's
// hooks count locks and collect each logged line, at() places the clock at an offset from t0, and
// look() gives a chip's state at that moment, or -1 when the chip does not exist. The clock is
// declared before the ScopedClock that refers to it, so it is built first and destroyed last.
// Tests clear the collected lines before a step whose exact output they compare.
class RailTest : public ::testing::Test {
protected:
    RailTest()
    {
        clock.setNowMs(t0);
        rail.onLock = [this] { ++locks; };
        rail.log = [this](const QString &line) { lines << line; };
    }

    void anchorRail()
    {
        rail.configure({ChipSpec {u"set"_s, u"Set code"_s, false}, ChipSpec {u"cn"_s, u"Collector number"_s, true}});
    }
    int look(const QString &id) const
    {
        for (const EvidenceClue &c : rail.clues()) {
            if (c.name == id)
                return c.looksAt(clock.nowMs());
        }
        return -1;
    }
    void at(qint64 ms) { clock.setNowMs(t0 + ms); }

    const qint64 t0 = 1'760'000'000'000;
    FakeClock clock;
    ScopedClock scoped {clock};
    ReadEvidence rail;
    int locks = 0;
    QStringList lines;
};

TEST_F(RailTest, OneValueReadTwiceThreeHundredMsApartTurnsGreen)
{
    rail.configure({ChipSpec {u"cn"_s, u"Collector number"_s, true}});
    EXPECT_EQ(lines.takeFirst(), u"rail configured: cn anchor=cn"_s);
    std::vector<int> looks;
    // The read at 200 is only 200 ms after the counted one at 0, so it refreshes the chip without
    // counting. The read at 350 counts as the second and locks the chip. The spaces show that the
    // value is trimmed.
    for (qint64 ms : {0, 200, 350}) {
        at(ms);
        rail.sight(u"cn"_s, u" 123 "_s);
        looks.push_back(look(u"cn"_s));
    }
    EXPECT_EQ(looks, (std::vector<int> {1, 1, 2}));
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(lines, (QStringList {u"cn looks=1 value=123 why=seen"_s, u"cn looks=2 value=123 why=checked"_s}));
    at(400);
    // The chip turned green at 350, 50 ms ago, hence the leading true for the glow; then come no
    // votes, no hold and the green chip with its value.
    EXPECT_EQ(rail.sig(clock.nowMs()), u"true|0|2|false|cn:2:123"_s);
    EXPECT_TRUE(rail.anchorGreen());

    // Sightings at frame rate keep counting every 300 ms: the chip's last sighting moves every time,
    // the count only when it counts.
    rail.reset();
    // The steps run 1000, 1033 and so on to 1396. The first one at least 300 ms after 1000 is
    // 1330, and that read turns the chip green.
    for (qint64 ms = 1000; ms <= 1400; ms += 33) {
        at(ms);
        rail.sight(u"cn"_s, u"77"_s);
    }
    EXPECT_EQ(look(u"cn"_s), 2);

    // Another value takes green back to lit; a blank value and an id without a chip are ignored.
    lines.clear();
    rail.sight(u"cn"_s, u"78"_s);
    EXPECT_EQ(look(u"cn"_s), 1);
    EXPECT_EQ(lines, QStringList {u"cn looks=1 value=78 why=value-changed (check dropped)"_s});
    rail.sight(u"cn"_s, u"  "_s);
    rail.sight(u"year"_s, u"1994"_s);
    rail.see(u"year"_s);
    rail.lock(u"year"_s);
    EXPECT_EQ(rail.clues().size(), 1u);
    // Value 78 was sighted with the clock still at 1396, so 3601 is 2205 ms later and past the
    // 2200 ms limit.
    at(1400 + 2201);
    EXPECT_EQ(look(u"cn"_s), 0);
}

// Insertion order is year, artist, total, but the first sightings are at 100, 50 and 300, so
// artist must come first. The second look at year leaves its firstSeen at 100.
TEST_F(RailTest, FreeFormRailAddsAnyIdInOrderOfFirstSighting)
{
    rail.configure({});
    at(100);
    rail.see(u"year"_s);
    at(50);  // the wall clock may step back
    rail.see(u"artist"_s);
    at(200);
    rail.see(u"year"_s);
    rail.lock(u"total"_s, t0 + 300, u" 12/100 "_s);
    const auto clues = rail.clues();
    ASSERT_EQ(clues.size(), 3u);
    EXPECT_EQ(clues[0].name, u"artist"_s);
    EXPECT_EQ(clues[1].name, u"year"_s);
    EXPECT_EQ(clues[2].name, u"total"_s);
    EXPECT_EQ(clues[2].value, u"12/100"_s);
    EXPECT_TRUE(clues[2].committed);
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(rail.hasClues());
    EXPECT_FALSE(rail.isEmpty());
    // A free-form rail never holds.
    rail.commitUsing({u"year"_s}, u"1"_s, u"id"_s);
    EXPECT_FALSE(rail.holding());
    // On a free-form rail a reset removes the chips rather than greying them.
    rail.reset();
    EXPECT_TRUE(rail.clues().empty());
    EXPECT_TRUE(rail.isEmpty());
}

TEST_F(RailTest, ReleasedHoldIgnoresTheCommittedCardUntilANewAnchor)
{
    anchorRail();
    rail.sight(u"set"_s, u"MH3"_s);
    // The used list names only set; the rail adds its anchor cn, which has no value yet and takes
    // 123 from the argument.
    rail.commitUsing({u"set"_s}, u"123"_s, u"card-123"_s);
    EXPECT_TRUE(rail.holding());
    EXPECT_EQ(look(u"cn"_s), 2);
    EXPECT_EQ(look(u"set"_s), 2);
    EXPECT_TRUE(lines.contains(u"hold: committed anchor=123 green=set,cn"_s));
    // A held rail ignores everything and never goes stale.
    rail.sight(u"cn"_s, u"999"_s);
    rail.lock(u"set"_s, std::nullopt, u"XXX"_s);
    // Far beyond the stale limit, yet tick() returns at once while the rail is held.
    at(60'000);
    rail.tick(clock.nowMs());
    EXPECT_TRUE(rail.holding());
    EXPECT_EQ(look(u"set"_s), 2);

    rail.release();
    EXPECT_FALSE(rail.holding());
    EXPECT_EQ(lines.last(), u"released: board grey, waiting for a new anchor (committed 123)"_s);
    EXPECT_EQ(look(u"cn"_s), 0);
    lines.clear();
    rail.sight(u"cn"_s, u"123"_s);
    rail.sight(u"cn"_s, u"123"_s);
    rail.see(u"set"_s);
    // Three ignored calls give two lines: the repeated 123 is logged once, and see() carries no
    // anchor text, so it logs a dash.
    EXPECT_EQ(lines,
        (QStringList {u"ignored: anchor=123 while committed 123 is still the card"_s,
            u"ignored: anchor=- while committed 123 is still the card"_s}));
    EXPECT_TRUE(rail.refusingSameCard(clock.nowMs()));
    EXPECT_EQ(look(u"cn"_s), 0);
    // Another reading of the same card stays ignored.
    rail.noteAnchorCard(u"123a"_s, u"card-123"_s);
    rail.sight(u"cn"_s, u"123a"_s);
    EXPECT_EQ(look(u"cn"_s), 0);

    lines.clear();
    rail.sight(u"cn"_s, u"124"_s);
    // One call gives both lines: the new anchor lifts the gate and the same sighting then lights
    // the chip.
    EXPECT_EQ(
        lines, (QStringList {u"re-armed: new anchor 124 (committed was 123)"_s, u"cn looks=1 value=124 why=seen"_s}));
    EXPECT_EQ(look(u"cn"_s), 1);
    EXPECT_FALSE(rail.anchorValue().has_value());
}

TEST_F(RailTest, SceneChangeReArmsAndDiscardKeepsTheGate)
{
    anchorRail();
    // With no used clues the anchor chip alone turns green, and its value comes from the argument.
    rail.commitUsing({}, u"55"_s, u"c55"_s);
    rail.clearKeepGate();  // held: left alone
    EXPECT_TRUE(rail.holding());
    rail.release();
    rail.release();  // not held: nothing
    EXPECT_EQ(lines.filter(u"released:"_s).size(), 1);
    rail.clearKeepGate();
    EXPECT_EQ(rail.anchorValue(), u"55"_s);
    rail.sceneChanged();
    EXPECT_EQ(lines.last(), u"re-armed: scene changed (committed was 55)"_s);
    // The same number that was committed is accepted again, because the scene change removed the
    // anchor it would be compared with.
    rail.sight(u"cn"_s, u"55"_s);
    EXPECT_EQ(look(u"cn"_s), 1);
    lines.clear();
    rail.clearKeepGate();
    // This time a chip was lit, so the clearing is logged; the dash shows that no gate was left to
    // keep.
    EXPECT_EQ(lines, QStringList {u"cleared: frame discarded (gate kept: -)"_s});
    EXPECT_EQ(look(u"cn"_s), 0);
}

TEST_F(RailTest, IdenticalSpecsKeepChipsHoldAndGate)
{
    anchorRail();
    rail.sight(u"cn"_s, u"9"_s);
    rail.commitUsing({}, std::nullopt, u"c9"_s);
    EXPECT_EQ(rail.anchorValue(), u"9"_s);  // the anchor chip's own value wins
    lines.clear();
    // Same ids and labels, so configure() returns early, without a log line.
    anchorRail();
    EXPECT_TRUE(rail.holding());
    EXPECT_EQ(look(u"cn"_s), 2);
    EXPECT_TRUE(lines.isEmpty());
    // One changed label, Set instead of Set code, is enough to rebuild the rail and drop hold and
    // gate.
    rail.configure({ChipSpec {u"set"_s, u"Set"_s, false}, ChipSpec {u"cn"_s, u"Collector number"_s, true}});
    EXPECT_FALSE(rail.holding());
    EXPECT_FALSE(rail.anchorValue().has_value());
    EXPECT_EQ(look(u"cn"_s), 0);
}

TEST_F(RailTest, AnchorCardsKeepSixtyFourAndSkipQuestions)
{
    anchorRail();
    // None of these three calls stores anything: a pick: id, a blank reading and an empty card id
    // are skipped.
    rail.noteAnchorCard(u"q"_s, u"pick:mtg:x"_s);
    rail.noteAnchorCard(u"  "_s, u"c"_s);
    rail.noteAnchorCard(u"v"_s, QString());
    for (int i = 0; i < 65; ++i)
        rail.noteAnchorCard(QString::number(i), u"card"_s);
    // Held card "card", committed on anchor 64: an anchor the map still ties to it stays ignored,
    // an evicted or never-noted one re-arms.
    const auto gatedOn = [&](const QString &v) {
        rail.commitUsing({}, u"64"_s, u"card"_s);
        rail.release();
        rail.sight(u"cn"_s, v);
        return look(u"cn"_s) == 0;
    };
    // Reading 1 is still in the map and tied to the held card, so the chip stays grey.
    EXPECT_TRUE(gatedOn(u"1"_s));
    EXPECT_FALSE(gatedOn(u"0"_s));  // the first was evicted by the 65th
    // The previous call left 0 on the anchor chip, and the chip's text wins over the argument, so
    // this commit is on 0 rather than 64. The result holds either way, as q differs and was not
    // stored.
    EXPECT_FALSE(gatedOn(u"q"_s));
    EXPECT_FALSE(gatedOn(u"v"_s));
}

TEST_F(RailTest, StalenessAndVotes)
{
    anchorRail();
    rail.sight(u"set"_s, u"MH3"_s);
    // Exactly 2000 ms after the sighting the board is still fresh; the limit is passed at 2001.
    at(2000);
    rail.tick(clock.nowMs());
    EXPECT_EQ(look(u"set"_s), 1);
    at(2001);
    rail.tick(clock.nowMs());
    EXPECT_EQ(look(u"set"_s), 0);
    EXPECT_TRUE(lines.contains(u"stale: nothing sighted for 2s"_s));
    EXPECT_TRUE(rail.isEmpty());

    // With all chips grey, the vote alone makes the rail non-empty and starts the glow, which
    // lasts through 700 ms and ends at 701.
    rail.vote(1);
    EXPECT_FALSE(rail.isEmpty());
    EXPECT_TRUE(rail.glowing(clock.nowMs()));
    EXPECT_EQ(rail.sig(clock.nowMs()), u"true|1|2|false|set:0:null,cn:0:null"_s);
    at(2001 + 700);
    EXPECT_TRUE(rail.glowing(clock.nowMs()));
    at(2001 + 701);
    EXPECT_FALSE(rail.glowing(clock.nowMs()));
    // The vote changed at 2001, so a tick at 4001 is exactly 2000 ms later and keeps it; 4002
    // clears it.
    at(4001);
    rail.tick(clock.nowMs());
    EXPECT_EQ(rail.votes(), 1);
    at(4002);
    rail.tick(clock.nowMs());
    EXPECT_EQ(rail.votes(), 0);
}

TEST_F(RailTest, ProjectedFieldsFollowTheProfile)
{
    const QString name = u"field:gundam:name"_s;
    const QString key = u"field:gundam:key"_s;
    rail.configure(
        {ChipSpec {key, u"Key"_s, true}, ChipSpec {name, u"Name"_s, false}, ChipSpec {u"cn"_s, u"No"_s, false}});
    rail.sight(u"cn"_s, u"5"_s);
    lines.clear();
    // The rail has no chip for badge, so that field is skipped even though it is locked, and only
    // key calls the lock hook.
    rail.projectFields(u"gundam"_s,
        {SolverField {u"key"_s, u"GD01-001"_s, true, 2}, SolverField {u"name"_s, u"Zaku"_s, false, 1},
            SolverField {u"badge"_s, u"R"_s, true, 1}});
    EXPECT_EQ(look(key), 2);
    EXPECT_EQ(look(name), 1);
    EXPECT_EQ(look(u"cn"_s), 0);  // the bare chip greys
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(lines,
        (QStringList {key + u" looks=2 value=GD01-001 why=checked"_s, name + u" looks=1 value=Zaku why=seen"_s}));
    lines.clear();
    rail.projectFields(
        u"gundam"_s, {SolverField {u"key"_s, u"GD01-002"_s, false, 1}, SolverField {u"name"_s, u"Zaku"_s, false, 1}});
    EXPECT_EQ(look(key), 1);
    // The key chip loses its green, but the changed value decides the logged reason; name keeps
    // its value and look and logs nothing.
    EXPECT_EQ(lines, QStringList {key + u" looks=1 value=GD01-002 why=value-changed"_s});

    // A free-form rail makes the chips, says so for each new kind, and drops the unprojected ones.
    ReadEvidence free;
    QStringList kinds;
    free.see(u"year"_s);
    free.projectFields(
        u"pokemon"_s, {SolverField {u"title"_s, u"Pikachu"_s, false, 1}}, [&](const QString &kind) { kinds << kind; });
    // The second projection no longer contains title, so its chip goes; year was already removed
    // by the first one as a bare id. That leaves pair alone.
    free.projectFields(
        u"pokemon"_s, {SolverField {u"pair"_s, u"4/102"_s, true, 3}}, [&](const QString &kind) { kinds << kind; });
    EXPECT_EQ(kinds, (QStringList {u"title"_s, u"pair"_s}));
    const auto clues = free.clues();
    ASSERT_EQ(clues.size(), 1u);
    EXPECT_EQ(clues[0].name, u"field:pokemon:pair"_s);
    EXPECT_TRUE(clues[0].committed);
}

// Only a real card id other than the held one gives a refusal line; the same id, an empty id and a
// pick: id give none.
TEST(ReadEvidenceRefusal, ChipHoldRefusesOnlyAnotherCard)
{
    EXPECT_EQ(read_evidence::chipHoldRefusal(u"OP01-001"_s, u"op:2"_s, u"Zoro [OP01 #2]"_s, u"op:1"_s),
        u"chip hold: refused anchor=OP01-001: frame reads Zoro [OP01 #2]"_s);
    EXPECT_FALSE(read_evidence::chipHoldRefusal(u"k"_s, u"op:1"_s, u"x"_s, u"op:1"_s));
    EXPECT_FALSE(read_evidence::chipHoldRefusal(u"k"_s, u""_s, u"x"_s, u"op:1"_s));
    EXPECT_FALSE(read_evidence::chipHoldRefusal(u"k"_s, u"pick:op:"_s, u"x"_s, u"op:1"_s));
}

}  // namespace
}  // namespace tandrel
