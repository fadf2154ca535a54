// Name agreement, never-a-name lines and the name refusal.
#include "app/identify/narrow/narrow_names.h"

#include "app/identify/narrow/narrow_patience.h"
#include "app/identify/solver/single_read.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {
namespace {

// Both scores are optional so that a case can pass a line that has none.
LineConf line(const QString &text, std::optional<double> mean = 0.99, std::optional<double> min = 0.9)
{
    return LineConf {text, mean, min, std::nullopt};
}

TEST(NarrowNames, NeverANamePerGame)
{
    struct Case {
        QString game, text;
        bool never;
    };
    // The rows show that the rules differ by game: a final period rules a line out for dbzmasters
    // but not for onepiece, and a set code does so for fusionworld but not for a game without a
    // row. Straw Hat Crew/Supernovas folds to two listed words joined together.
    const Case cases[] = {
        {u"yugioh"_s, u"SPELL CARD"_s, true},
        {u"yugioh"_s, u"Spell Trap"_s, false},  // no compound words for yugioh
        {u"dbzmasters"_s, u"Blocker Critical"_s, true},
        {u"dbzmasters"_s, u"Draw a card."_s, true},
        {u"dbzmasters"_s, u"Son Goku"_s, false},
        {u"onepiece"_s, u"Straw Hat Crew/Supernovas"_s, true},
        {u"onepiece"_s, u"Straw Hat Luffy"_s, false},
        {u"onepiece"_s, u"Ends with a period."_s, false},
        {u"fusionworld"_s, u"FB01-001"_s, true},
        {u"fusionworld"_s, u"1234 5678"_s, true},
        {u"fusionworld"_s, u"Vegeta 123"_s, false},
        {u"pokemon"_s, u"SPELL CARD"_s, false},
        {u"unknowngame"_s, u"FB01-001"_s, false},
        {u"yugioh"_s, u"..."_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(neverAName(c.game, c.text), c.never) << c.game.toStdString() << " " << c.text.toStdString();
}

TEST(NarrowNames, AgreementGrades)
{
    struct Case {
        QString game, line, name;
        double mean;
        NameAgreement want;
    };
    // Neighbouring rows mostly change one thing, the game, the score or the length. Monkey D Luffy
    // is exact at 0.90 because an exact match asks for no score, and only in onepiece, where the
    // (001) is cut. The Lightnlng line is one edit from the name and drops from fuzzy to none when
    // its mean falls to 0.97. In the last row line and name are equal, yet the line is ruled out
    // before they are compared.
    const Case cases[] = {
        {u"pokemon"_s, u"Pikachu V"_s, u"Pikachu"_s, 0.99, NameAgreement::exact},
        {u"pokemon"_s, u"Pikachu LV.12"_s, u"Pikachu"_s, 0.99, NameAgreement::exact},
        {u"pokemon"_s, u"Pikachu VMAX"_s, u"Pikachu"_s, 0.99, NameAgreement::none},
        {u"onepiece"_s, u"Monkey D Luffy"_s, u"Monkey.D.Luffy (001)"_s, 0.90, NameAgreement::exact},
        {u"mtg"_s, u"Monkey D Luffy"_s, u"Monkey.D.Luffy (001)"_s, 0.90, NameAgreement::none},
        {u"lorcana"_s, u"Mickey Mouse"_s, u"Mickey Mouse - Brave Little Tailor"_s, 0.99, NameAgreement::contained},
        {u"mtg"_s, u"Mickey Mouse"_s, u"Mickey Mouse - Brave Little Tailor"_s, 0.99, NameAgreement::none},
        {u"mtg"_s, u"Lightning Bolt"_s, u"Fire // Ice"_s, 0.99, NameAgreement::none},
        {u"mtg"_s, u"Ice"_s, u"Fire // Ice"_s, 0.99, NameAgreement::exact},
        {u"mtg"_s, u"Lightnlng Bolt"_s, u"Lightning Bolt"_s, 0.99, NameAgreement::fuzzy},
        {u"mtg"_s, u"Lightnlng Bolt"_s, u"Lightning Bolt"_s, 0.97, NameAgreement::none},
        {u"lorcana"_s, u"Mickey Mouze - Brave Little Tailor"_s, u"Mickey Mouse - Brave Little Tailor"_s, 0.97,
            NameAgreement::none},
        {u"lorcana"_s, u"Mick"_s, u"Mickey Mouse"_s, 0.99, NameAgreement::contained},
        {u"lorcana"_s, u"Mic"_s, u"Mickey Mouse"_s, 0.99, NameAgreement::none},
        {u"yugioh"_s, u"SPELL CARD"_s, u"Spell Card"_s, 0.99, NameAgreement::none},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nameAgreement({line(c.line, c.mean)}, c.name, c.game), c.want)
            << c.game.toStdString() << " " << c.line.toStdString() << " / " << c.name.toStdString();
}

TEST(NarrowNames, FuzzyReplacesContainedAndExactEndsTheSearch)
{
    // The first line is contained in the name, the second a clean near-miss of it.
    const QList<LineConf> lines {line(u"Brave Little"_s), line(u"Mickey Mouse - Brave Little Taylor"_s)};
    // Brave Little sets contained first, then Taylor for Tailor, one edit where three are allowed,
    // raises it to fuzzy.
    EXPECT_EQ(nameAgreement(lines, u"Mickey Mouse - Brave Little Tailor"_s, u"lorcana"_s), NameAgreement::fuzzy);
    const QList<LineConf> reversed {line(u"Mickey Mouse - Brave Little Taylor"_s), line(u"Brave Little"_s)};
    // In this order the contained line comes second and must not lower the grade already found.
    EXPECT_EQ(nameAgreement(reversed, u"Mickey Mouse - Brave Little Tailor"_s, u"lorcana"_s), NameAgreement::fuzzy);
    const QList<LineConf> exactLater {line(u"Brave Little"_s), line(u"Mickey Mouse - Brave Little Tailor"_s)};
    // A grade found earlier does not stop the search, so the exact line after it still wins.
    EXPECT_EQ(nameAgreement(exactLater, u"Mickey Mouse - Brave Little Tailor"_s, u"lorcana"_s), NameAgreement::exact);
    EXPECT_EQ(describe(NameAgreement::contained), u"NameAgreement.contained"_s);
    // Two substitutions and one insertion.
    EXPECT_EQ(_lev(u"kitten"_s, u"sitting"_s), 3);
    // With an empty first string the distance is the length of the second.
    EXPECT_EQ(_lev(QString(), u"abc"_s), 3);
}

TEST(NarrowNames, RefusalAndHoldEnd)
{
    NarrowCandidate a;
    a.id = u"a"_s;
    a.name = u"Elsa"_s;
    // Under the single-read bars the line does not speak, so it refuses nothing.
    EXPECT_FALSE(nameRefuses({a}, u"lorcana"_s, {line(u"Stitch"_s, 0.97)}));
    // At the default scores the line speaks, and Stitch agrees with no candidate.
    EXPECT_TRUE(nameRefuses({a}, u"lorcana"_s, {line(u"Stitch"_s)}));
    // gundam has no name check, so its lines can refuse nothing.
    EXPECT_FALSE(nameRefuses({a}, u"gundam"_s, {line(u"Stitch"_s)}));
    EXPECT_FALSE(nameRefuses({}, u"lorcana"_s, {line(u"Stitch"_s)}));
    // Stitch still speaks here, but the Elsa line agrees with the only candidate, which is enough
    // to prevent a refusal.
    EXPECT_FALSE(nameRefuses({a}, u"lorcana"_s, {line(u"Elsa"_s), line(u"Stitch"_s)}));

    NarrowDecision hold;
    hold.verdict = u"wait"_s;
    hold.hold = true;
    hold.remaining = {a};
    NarrowPatience p;
    // Each call to see counts one frame. Frames 1 and 2 keep the hold and frame 3 ends it, as no
    // id has agreed by then.
    for (int frame = 1; frame <= 3; ++frame) {
        p.see(1, 1);
        EXPECT_EQ(nameHoldEnds(hold, u"lorcana"_s, p), frame == 3) << frame;
        // Neither gundam nor mtg is a contained-name game, so their holds do not end here at any
        // frame.
        EXPECT_FALSE(nameHoldEnds(hold, u"gundam"_s, p));
        EXPECT_FALSE(nameHoldEnds(hold, u"mtg"_s, p));
    }
    // A single agreed id keeps the hold alive, although the frame count is already past two.
    p.noteAgreed(u"a"_s);
    EXPECT_FALSE(nameHoldEnds(hold, u"lorcana"_s, p));
}

TEST(NarrowNames, ConfidentNameLinesUseTheSpecBar)
{
    ConfidentSpec spec;
    spec.nameMean = 0.95;
    // Only the first line passes: the second is under the 0.95 bar, Els folds to three characters
    // where four are needed, and Anna has no mean.
    const QList<LineConf> lines {
        line(u"Elsa Queen"_s, 0.96), line(u"Elsa Queen"_s, 0.94), line(u"Els"_s, 0.99), line(u"Anna"_s, std::nullopt)};
    EXPECT_EQ(confidentNameLines(lines, spec).size(), 1);
    // Without a spec there is no bar to compare with, so nothing counts as confident.
    EXPECT_TRUE(confidentNameLines(lines, std::nullopt).isEmpty());
}

}  // namespace
}  // namespace tandrel::narrow
