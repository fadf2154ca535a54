// The per-frame narrowing decision: lanes in order, then commit, wait or picker.
#include "app/identify/narrow/narrow_to_one.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {
namespace {

// Feeds narrowToOne hand-made frames and checks verdict, reason, lanes and kept ids. frameOf gives
// a frame with little more than game and candidates, and the tests add the fields under study, so
// a missing input is part of the case. Several tests reuse one NarrowInputs between calls, and a
// later expectation then depends on settings left before it. Reasons are compared as whole strings
// because several branches end in the same verdict. The default confidences, 0.99 and 0.9, clear
// both single-read bars.
LineConf line(const QString &text, std::optional<double> mean = 0.99, std::optional<double> min = 0.9)
{
    return LineConf {text, mean, min, std::nullopt};
}

// Code and rarity default to none, which is not the same as empty text: a missing rarity passes
// the plus count, an empty one fails it.
NarrowCandidate cand(const QString &id, const QString &name, const QString &set, const QString &number,
    std::optional<QString> code = std::nullopt, std::optional<QString> rarity = std::nullopt)
{
    NarrowCandidate c;
    c.id = id;
    c.name = name;
    c.set = set;
    c.number = number;
    c.code = code;
    c.rarity = rarity;
    return c;
}

QStringList ids(const NarrowDecision &d)
{
    QStringList out;
    for (const NarrowCandidate &c : d.remaining)
        out << c.id;
    return out;
}

NarrowInputs frameOf(const QString &game, QList<NarrowCandidate> candidates)
{
    NarrowInputs in;
    in.game = game;
    in.candidates = std::move(candidates);
    // Reads the list in its new place, as the parameter has been moved from. One candidate makes a
    // card, several make a question.
    in.isCard = in.candidates.size() == 1;
    in.oneRow = true;
    return in;
}

TEST(NarrowToOne, QuestionsWaitThenPick)
{
    const QList<NarrowCandidate> gd {cand(u"g1"_s, u"Zaku II"_s, u"gd01"_s, u"1"_s),
        cand(u"g2"_s, u"Zaku II"_s, u"gd01"_s, u"2"_s), cand(u"g3"_s, u"Zaku II"_s, u"gd01"_s, u"3"_s)};
    NarrowInputs in = frameOf(u"gundam"_s, gd);
    // Gundam waits a single frame and frame starts at 1, so the picker comes at once.
    NarrowDecision d = narrowToOne(in);
    EXPECT_EQ(d.verdict, u"picker"_s);
    EXPECT_EQ(d.reason, u"frames ran out with 3 printings"_s);

    const QList<NarrowCandidate> lor {cand(u"l1"_s, u"Elsa - Snow Queen"_s, u"1"_s, u"41"_s),
        cand(u"l2"_s, u"Elsa - Snow Queen"_s, u"1"_s, u"42"_s), cand(u"l3"_s, u"Elsa - Snow Queen"_s, u"1"_s, u"43"_s)};
    for (int frame = 1; frame <= 3; ++frame) {
        in = frameOf(u"lorcana"_s, lor);
        in.frame = frame;
        in.nameLines = {line(u"Elsa"_s)};
        d = narrowToOne(in);
        EXPECT_EQ(d.verdict, frame < 3 ? u"wait"_s : u"picker"_s) << frame;
        EXPECT_EQ(d.lanes, QStringList {u"name"_s}) << "agrees with all, cuts nothing";
        EXPECT_EQ(d.candidates(), 3);
        if (frame == 1) {
            EXPECT_EQ(d.reason, u"3 printings, frame 1 of 3"_s);
        }
    }

    in = frameOf(u"lorcana"_s, lor);
    // Frame 1 would wait anyway; the reason shows that the refusal is tested before the frame
    // count.
    in.nameLines = {line(u"Stitch - Rock Star"_s)};
    d = narrowToOne(in);
    EXPECT_EQ(d.reason, u"name disagrees with all 3 printings"_s);
    EXPECT_TRUE(d.hold);
}

TEST(NarrowToOne, OneCandidateWithACleanNumber)
{
    const NarrowCandidate elsa = cand(u"l1"_s, u"Elsa - Snow Queen"_s, u"1"_s, u"41"_s, u"1/41"_s);
    const NarrowCandidate zaku = cand(u"g1"_s, u"Zaku II"_s, u"gd01"_s, u"1"_s, u"GD01-001"_s);
    struct Case {
        const char *what;
        NarrowCandidate candidate;
        QString game;
        QList<LineConf> names;
        bool vouched;
        QString verdict, reason;
        bool clean;
        QStringList lanes;
    };
    // Verdict and clean vary apart: an agreed name commits with clean false until the frame is
    // vouched, and Gundam's lone code commits with clean false too. With neither name nor vouch,
    // the Lorcana card waits.
    const Case cases[] = {
        {"name agreed", elsa, u"lorcana"_s, {line(u"Elsa"_s)}, false, u"commit"_s, u"number+name agree"_s, false,
            {u"number"_s, u"name"_s}},
        {"name agreed and vouched", elsa, u"lorcana"_s, {line(u"Elsa"_s)}, true, u"commit"_s, u"number+name agree"_s,
            true, {u"number"_s, u"name"_s}},
        {"vouched clean code", elsa, u"lorcana"_s, {}, true, u"commit"_s, u"clean code, one printing"_s, true,
            {u"number"_s, u"code"_s}},
        {"no second field", elsa, u"lorcana"_s, {}, false, u"wait"_s, u"no second clean field"_s, false, {u"number"_s}},
        {"gundam commits unvouched", zaku, u"gundam"_s, {}, false, u"commit"_s, u"clean code, one printing"_s, false,
            {u"number"_s, u"code"_s}},
    };
    for (const Case &c : cases) {
        NarrowInputs in = frameOf(c.game, {c.candidate});
        // The number is clean in every row and no set line is given, so name, vouch and game make
        // the difference.
        in.numberLine = line(u"041/204"_s);
        in.nameLines = c.names;
        in.vouched = c.vouched;
        const NarrowDecision d = narrowToOne(in);
        EXPECT_EQ(d.verdict, c.verdict) << c.what;
        EXPECT_EQ(d.reason, c.reason) << c.what;
        EXPECT_EQ(d.clean, c.clean) << c.what;
        EXPECT_EQ(d.lanes, c.lanes) << c.what;
        EXPECT_FALSE(d.hold) << c.what;
    }
}

TEST(NarrowToOne, NameSharedWithALookAlike)
{
    const NarrowCandidate dm = cand(u"y1"_s, u"Dark Magician"_s, u"lob"_s, u"021"_s, u"LOB-021"_s);
    NarrowInputs in = frameOf(u"yugioh"_s, {dm});
    in.numberLine = line(u"LOB-021"_s);
    in.nameLines = {line(u"Dark Magician"_s)};
    // Another code carries a name that contains the read one, so the line "Dark Magician" fits
    // both LOB-021 and LOB-071.
    in.packNames = [](const QString &code) {
        return code == u"LOB-071"_s ? QStringList {u"Dark Magician Girl"_s} : QStringList();
    };
    NarrowDecision d = narrowToOne(in);
    EXPECT_EQ(d.verdict, u"wait"_s);
    EXPECT_EQ(d.reason, u"name shared with look-alike LOB-071"_s);
    EXPECT_EQ(d.shareLogLines().size(), 1);
    // The name lane acted, yet the shared code takes the card out of the agreed ids.
    EXPECT_TRUE(d.nameAgreedIds().isEmpty());

    // The vouch makes the code count, and that is tested before the shared-name wait.
    in.vouched = true;
    d = narrowToOne(in);
    EXPECT_EQ(d.reason, u"clean code, one printing"_s);
    EXPECT_TRUE(d.clean);
}

TEST(NarrowToOne, OneCandidateWithoutACleanNumber)
{
    // Riftbound has no confident read: the number's confidences against the single-read bars.
    NarrowInputs in = frameOf(u"riftbound"_s, {cand(u"r1"_s, u"Jinx"_s, u"ogn"_s, u"12"_s, u"OGN/12"_s)});
    // The mean misses its bar by 0.01 while the minimum clears 0.70; one miss is enough.
    in.numberLine = line(u"012/298"_s, 0.97, 0.80);
    EXPECT_EQ(narrowToOne(in).reason, u"number 0.97/0.80 under 0.98/0.70"_s);
    // A missing minimum fails its bar and prints as 0.00.
    in.numberLine = line(u"012/298"_s, 0.97, std::nullopt);
    EXPECT_EQ(narrowToOne(in).reason, u"number 0.97/0.00 under 0.98/0.70"_s);
    in.numberLine = line(u"012/298"_s);
    // The number line is clean now, so the repairs alone block it, and title is filtered out of
    // the reason.
    in.repairs = {u"title"_s, u"number"_s, u"set"_s};
    EXPECT_EQ(narrowToOne(in).reason, u"repaired number,set"_s);
    in.numberLine.reset();
    in.repairs = {u"title"_s};
    EXPECT_EQ(narrowToOne(in).reason, u"no number line on this frame"_s);

    // Gundam locks.
    const NarrowCandidate zaku = cand(u"g1"_s, u"Zaku II"_s, u"gd01"_s, u"1"_s, u"GD01-001"_s);
    in = frameOf(u"gundam"_s, {zaku});
    in.plateCodes = {u"GD01-001"_s};
    // Far under both bars on purpose: the title lock asks for a number line, not a clean one.
    in.numberLine = line(u"GD01-001"_s, 0.5, 0.5);
    NarrowDecision d = narrowToOne(in);
    EXPECT_EQ(d.reason, u"title lock: the plate names GD01-001"_s);
    EXPECT_EQ(d.lanes, (QStringList {u"code"_s, u"plate"_s}));

    const NarrowCandidate zakuSp = cand(u"g2"_s, u"Zaku II SP"_s, u"gd01"_s, u"1"_s, u"GD01-001"_s);
    in = frameOf(u"gundam"_s, {zaku, zakuSp});
    in.isCard = false;
    in.plateCodes = {u"GD01-001"_s};
    // No number line is given, so the title lock does not apply, and the SP cut has to leave one
    // printing for the printing lock.
    in.spSeen = true;
    d = narrowToOne(in);
    EXPECT_EQ(ids(d), QStringList {u"g2"_s});
    EXPECT_EQ(d.reason, u"printing lock: the plate names GD01-001, the sp leaves one printing"_s);
    EXPECT_EQ(d.lanes, (QStringList {u"sp"_s, u"plate"_s}));

    // Art lock.
    const QList<NarrowCandidate> two {cand(u"a"_s, u"Luffy"_s, u"op01"_s, u"1"_s, u"OP01-001"_s),
        cand(u"b"_s, u"Luffy"_s, u"op01"_s, u"1"_s, u"OP01-001"_s)};
    in = frameOf(u"onepiece"_s, two);
    in.isCard = true;
    // Both printings have the same code, so it takes the art to tell them apart; it cuts to b, and
    // the lock then notes the lane once.
    in.art = ArtField {{u"b"_s}, u"alt art"_s};
    in.readCode = u"OP01-001"_s;
    d = narrowToOne(in);
    EXPECT_EQ(d.reason, u"art lock: the code reads OP01-001, the art alt art names the printing"_s);
    EXPECT_EQ(d.lanes, (QStringList {u"art"_s, u"code"_s}));
    EXPECT_EQ(ids(d), QStringList {u"b"_s});
}

TEST(NarrowToOne, ConfidentReadCommits)
{
    NarrowInputs in = frameOf(u"lorcana"_s, {cand(u"l1"_s, u"Elsa - Snow Queen"_s, u"1"_s, u"41"_s, u"1/41"_s)});
    in.numberLine = line(u"41/204"_s, 0.96, 0.6);
    // Number and name are both under the single-read bars of 0.98/0.70, so the commit has to come
    // from the confident read.
    in.nameLines = {line(u"Elsa - Snow Queen"_s, 0.97, 0.6)};
    NarrowDecision d = narrowToOne(in);
    EXPECT_EQ(d.verdict, u"commit"_s);
    EXPECT_EQ(d.reason, u"confident read: number 0.96/0.60 + name 0.97 agree"_s);
    // The number lane is absent, because a confident read does not make the number clean.
    EXPECT_EQ(d.lanes, QStringList {u"name"_s});
    ASSERT_TRUE(d.confident);
    EXPECT_TRUE(d.confident->ok);

    // A question tries no confident read.
    in.isCard = false;
    d = narrowToOne(in);
    EXPECT_FALSE(d.confident);
    EXPECT_EQ(d.reason, u"number 0.96/0.60 under 0.98/0.70"_s);
}

TEST(NarrowToOne, NumberlessMagic)
{
    const NarrowCandidate bolt = cand(u"m1"_s, u"Lightning Bolt"_s, u"lea"_s, QString());
    NarrowInputs in = frameOf(u"mtg"_s, {bolt});
    in.nameLines = {line(u"Lightning Bolt"_s, 0.90, 0.5)};
    // Keeps the confident read out, so the test reaches the branch for cards that print no number.
    in.specLookup.off = true;
    // Copies in at each call, so the changes to nameLines and isCard further down reach the later
    // calls.
    const auto withCredits = [&](QList<NarrowCredit> credits) {
        NarrowInputs f = in;
        f.credits = [credits](const NarrowCandidate &) { return credits; };
        return narrowToOne(f);
    };
    const NarrowCredit murky {u"year"_s, line(u"1993"_s, 0.5)};
    const NarrowCredit clean {u"artist"_s, line(u"Christopher Rush"_s)};
    // The murky year comes first to show that the search goes past it.
    NarrowDecision d = withCredits({murky, clean});
    EXPECT_EQ(d.reason, u"name+artist agree, no number printed"_s);
    EXPECT_EQ(d.lanes, (QStringList {u"name"_s, u"artist"_s}));
    EXPECT_EQ(withCredits({murky}).reason, u"no number printed, no clean credit line"_s);
    // The credit is clean, but the name has to agree before credits are looked at.
    in.nameLines = {};
    EXPECT_EQ(withCredits({clean}).reason, u"no number printed, the name did not agree"_s);
    // The name is still missing here, so the reason shows that the sheet test runs first.
    in.isCard = false;
    EXPECT_EQ(withCredits({clean}).reason, u"no number printed, a sheet"_s);
}

TEST(NarrowToOne, MarkLanes)
{
    // Plus count 1 keeps the Championship copy although its rarity has no "+"; alone, it does not cut.
    const NarrowCandidate plain = cand(u"a"_s, u"Zaku II"_s, u"gd01"_s, u"1"_s, u"GD01-001"_s, u"LR"_s);
    const NarrowCandidate plus = cand(u"b"_s, u"Zaku II"_s, u"gd01"_s, u"1"_s, u"GD01-001"_s, u"LR+"_s);
    const NarrowCandidate champ = cand(u"c"_s, u"Zaku II Championship"_s, u"gd01"_s, u"1"_s, u"GD01-001"_s, u"LR"_s);
    struct Case {
        const char *what;
        QList<NarrowCandidate> rows;
        int plus;
        QStringList kept;
    };
    // A count of 2 passes neither "LR" nor "LR+", and a cut that would empty the list is dropped,
    // so both stay. In the last row the unknown rarity passes and "LR" does not.
    const Case cases[] = {
        {"plus keeps the marked and the tournament copy", {plain, plus, champ}, 1, {u"b"_s, u"c"_s}},
        {"a lone tournament copy cuts nothing", {plain, champ}, 1, {u"a"_s, u"c"_s}},
        {"two plus marks", {plain, plus}, 2, {u"a"_s, u"b"_s}},
        {"one plus mark", {plain, plus}, 1, {u"b"_s}},
        {"no rarity passes", {plain, cand(u"d"_s, u"Zaku II"_s, u"gd01"_s, u"1"_s)}, 1, {u"d"_s}},
    };
    for (const Case &c : cases) {
        NarrowInputs in = frameOf(u"gundam"_s, c.rows);
        in.plusCount = c.plus;
        in.frame = 1;
        EXPECT_EQ(ids(narrowToOne(in)), c.kept) << c.what;
    }

    // SP: an SP printing out of two is enough; all SP cuts nothing.
    const NarrowCandidate sp = cand(u"s"_s, u"Zaku II SP"_s, u"gd01"_s, u"1"_s);
    const NarrowCandidate spToo = cand(u"t"_s, u"SP Zaku II"_s, u"gd01"_s, u"1"_s);
    NarrowInputs in = frameOf(u"gundam"_s, {plain, sp});
    in.spSeen = true;
    EXPECT_EQ(ids(narrowToOne(in)), QStringList {u"s"_s});
    in.candidates = {sp, spToo};
    EXPECT_EQ(narrowToOne(in).candidates(), 2);
    // SP glued to another word is no mark, so there is no SP printing to cut to.
    in.candidates = {plain, cand(u"u"_s, u"Zaku IISP"_s, u"gd01"_s, u"1"_s)};
    EXPECT_EQ(narrowToOne(in).candidates(), 2);
}

TEST(NarrowToOne, ArtConflictAndNoCandidate)
{
    const QList<NarrowCandidate> two {
        cand(u"a"_s, u"Luffy"_s, u"op01"_s, u"1"_s), cand(u"b"_s, u"Luffy"_s, u"op01"_s, u"2"_s)};
    NarrowInputs in = frameOf(u"onepiece"_s, two);
    // The number is clean and its lane acts, yet the conflict line lists just name.
    in.numberLine = line(u"OP01-001"_s);
    in.nameLines = {line(u"Luffy"_s)};
    in.art = ArtField {{u"zz"_s}, u"manga art"_s};
    NarrowDecision d = narrowToOne(in);
    EXPECT_EQ(d.artConflictLine, u"narrow: art conflicts with name: kept a,b -- art said manga art"_s);
    EXPECT_EQ(d.candidates(), 2);
    // Art that names both printings neither cuts nor conflicts.
    in.art = ArtField {{u"a"_s, u"b"_s}, u"manga art"_s};
    d = narrowToOne(in);
    EXPECT_FALSE(d.artConflictLine);
    EXPECT_EQ(d.candidates(), 2);

    in = frameOf(u"lorcana"_s, {});
    // An empty list has to end in a wait before the one-printing steps take its first element.
    d = narrowToOne(in);
    EXPECT_EQ(d.verdict, u"wait"_s);
    EXPECT_EQ(d.reason, u"no candidate"_s);
    EXPECT_EQ(d.logLine(), u"narrow: 0 candidates after - -> wait (no candidate)"_s);
}

TEST(NarrowToOne, SetLaneAndNameRefusal)
{
    const NarrowCandidate shock = cand(u"m1"_s, u"Shock"_s, u"m20"_s, u"7"_s);
    NarrowInputs in = frameOf(u"mtg"_s, {shock});
    in.numberLine = line(u"007/280 M20 EN"_s);
    // The set lane matches m20 and number 7 although the line prints M20 and a padded 007.
    in.setLine = line(u"007/280 M20 EN"_s);
    in.specLookup.off = true;
    NarrowDecision d = narrowToOne(in);
    EXPECT_EQ(d.reason, u"number+set agree"_s);
    EXPECT_EQ(d.lanes, (QStringList {u"number"_s, u"set"_s}));

    in.nameLines = {line(u"Lightning Bolt"_s)};
    // Number and set still agree, but the refusing name outranks them and holds the card.
    d = narrowToOne(in);
    EXPECT_EQ(d.reason, u"name disagrees with Shock"_s);
    EXPECT_TRUE(d.hold);
    // One candidate alone would not hold a wait; the hold flag does.
    EXPECT_TRUE(narrowHolds(d));
}

TEST(NarrowToOne, VoteMustAsk)
{
    EXPECT_TRUE(voteMustAsk(u"lorcana"_s, false, u"lorcana:1/41"_s));
    EXPECT_FALSE(voteMustAsk(u"lorcana"_s, true, u"lorcana:1/41"_s));
    // A pick id is exempt, and so are games outside the contained-name group, an unknown one
    // included.
    EXPECT_FALSE(voteMustAsk(u"lorcana"_s, false, u"pick:lorcana:x"_s));
    EXPECT_FALSE(voteMustAsk(u"mtg"_s, false, u"mtg:x"_s));
    EXPECT_FALSE(voteMustAsk(u"nosuchgame"_s, false, u"x"_s));
}

}  // namespace
}  // namespace tandrel::narrow
