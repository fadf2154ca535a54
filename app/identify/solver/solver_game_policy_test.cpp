/*
 * Checks the chips, captions, used lanes and credit trimming game by game, mostly as tables of
 * input and expected output. The chip and field tests read the real clue specs, so a changed spec
 * shows up here as a changed list. Order counts in each list comparison, because the rail shows
 * chips in the order they are returned.
 */
#include "app/identify/solver/solver_game_policy.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

namespace policy = solver_game_policy;

// Chips as "id=label" with "!" after the anchor's label.
QStringList chipsOf(const QString &game, bool vintage = false)
{
    QStringList out;
    // The anchor mark lets one string comparison cover id, caption and anchor at once.
    for (const ChipSpec &chip : policy::railChipsFor(game, vintage))
        out.append(chip.id + u'=' + chip.label + (chip.anchor ? u"!"_s : QString()));
    return out;
}

TEST(SolverGamePolicy, RailChipsOfEveryGame)
{
    struct Case {
        QString game;
        QStringList chips;
    };
    const std::vector<Case> cases = {
        {u"mtg"_s, {u"set=Set code"_s, u"cn=Collector number!"_s}},
        {u"lorcana"_s, {u"field:lorcana:key=Card number!"_s, u"field:lorcana:artist=Illustrator"_s}},
        {u"yugioh"_s, {u"field:yugioh:key=Set code!"_s, u"field:yugioh:passcode=Passcode"_s}},
        {u"onepiece"_s, {u"field:onepiece:key=Card code!"_s}},
        {u"pokemon"_s,
            {u"field:pokemon:key=Set / number!"_s, u"field:pokemon:pair=Number / total"_s,
                u"field:pokemon:title=Title"_s, u"field:pokemon:artist=Illustrator"_s, u"field:pokemon:year=© year"_s}},
        {u"fab"_s, {u"field:fab:key=Card code!"_s, u"field:fab:artist=Illustrator"_s, u"field:fab:year=© year"_s}},
        {u"gundam"_s, {u"field:gundam:key=Card code!"_s, u"field:gundam:name=Name"_s}},
        {u"riftbound"_s, {u"field:riftbound:key=Card code!"_s}},
        {u"fusionworld"_s, {u"field:fusionworld:key=Card code!"_s}},
        {u"dbzmasters"_s, {u"field:dbzmasters:key=Card code!"_s}},
        {u"pokemonjp"_s, {u"field:pokemonjp:key=JP set / number!"_s, u"field:pokemonjp:pair=Number / total"_s}},
        {u"nosuchgame"_s, {}},
        {QString(), {}},
    };
    // Ties the table to the specs: one row for each, plus the unknown and the empty game name. A
    // newly added spec stops the test here until it gets its row.
    ASSERT_EQ(clue_specs::all().size() + 2, cases.size());
    for (const Case &c : cases)
        EXPECT_EQ(chipsOf(c.game), c.chips) << c.game.toStdString();
    // No label carries "!", since the vintage rail has no anchor. The parentheses keep the macro
    // from splitting the list at its commas.
    EXPECT_EQ(chipsOf(u"mtg"_s, true),
        (QStringList {u"year=© year"_s, u"total=number/total"_s, u"artist=artist"_s, u"title=title"_s}));
    // The vintage flag changes nothing outside Magic.
    EXPECT_TRUE(chipsOf(u"pokemon"_s, true) == chipsOf(u"pokemon"_s));
}

TEST(SolverGamePolicy, FieldKindsComeFromThePrintedSpinesAndTheirLiveLanes)
{
    // Dereferences the spec without a check, so it may be called just for games that have one.
    const auto kinds = [](const QString &game) { return policy::solverFieldKinds(*clue_specs::specOf(game)); };
    // The pair spine comes first and brings year and artist with it; the cn spine then adds only
    // its own field.
    EXPECT_EQ(kinds(u"mtg"_s), (QStringList {u"pair"_s, u"year"_s, u"artist"_s, u"cn"_s}));
    EXPECT_EQ(kinds(u"pokemon"_s), (QStringList {u"key"_s, u"title"_s, u"artist"_s, u"year"_s, u"pair"_s}));
    // The badge is still a field here; it is railChipsFor that leaves it off the rail.
    EXPECT_EQ(kinds(u"gundam"_s), (QStringList {u"key"_s, u"badge"_s}));

    // A spec reduced to the one spine led by "effect" must give no kinds at all.
    ClueSpec effectOnly {u"gundam"_s, {clue_specs::specOf(u"gundam"_s)->spines[1]}};
    // Stops the test if the spec's spines are ever reordered, since the next check would then be
    // about a different spine.
    ASSERT_EQ(effectOnly.spines[0].field, u"effect"_s);
    EXPECT_TRUE(policy::solverFieldKinds(effectOnly).isEmpty());
}

TEST(SolverGamePolicy, LabelsByKindAndGame)
{
    // The last two rows cover the fallback: a kind without a caption comes back unchanged, and so
    // does an empty one.
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {u"yugioh"_s, u"key"_s, u"Set code"_s},
        {u"pokemon"_s, u"key"_s, u"Set / number"_s},
        {u"pokemonjp"_s, u"key"_s, u"JP set / number"_s},
        {u"lorcana"_s, u"key"_s, u"Card number"_s},
        {u"onepiece"_s, u"key"_s, u"Card code"_s},
        {u"fab"_s, u"pair"_s, u"Number / total"_s},
        {u"mtg"_s, u"cn"_s, u"Collector number"_s},
        {u"yugioh"_s, u"passcode"_s, u"Passcode"_s},
        {u"fab"_s, u"badge"_s, u"Rarity"_s},
        {u"pokemon"_s, u"name"_s, u"Name"_s},
        {u"gundam"_s, u"effect"_s, u"effect"_s},
        {u"gundam"_s, QString(), QString()},
    };
    for (const auto &[game, kind, label] : cases)
        EXPECT_EQ(policy::solverFieldLabel(game, kind), label) << game.toStdString() << " " << kind.toStdString();
}

TEST(SolverGamePolicy, UsedLanesAndChipsFromTheTrace)
{
    // Mixes a segment that confirms nothing ("row 3"), a lane that has no chip (title), spaced and
    // unspaced plus signs, and rarity beside badge, which must count once.
    const QString trace
        = u"key 12/90 · row 3 ·title + artist confirms ok ·pair confirms · rarity+year+badge confirms"_s;
    // The order is that of first appearance, so badge precedes year because "rarity" stands before
    // it.
    EXPECT_EQ(policy::usedLanesFromTrace(trace), (QStringList {u"artist"_s, u"pair"_s, u"badge"_s, u"year"_s}));
    EXPECT_EQ(policy::usedLanesFromTrace(u"·title + artist confirms … ·pair confirms"_s),
        (QStringList {u"artist"_s, u"pair"_s}));
    // Three near misses: no dot in front, a capital letter, and "confirmed" in place of
    // "confirms".
    EXPECT_TRUE(policy::usedLanesFromTrace(u"artist confirms ·Artist confirms ·artist confirmed"_s).isEmpty());
    EXPECT_EQ(policy::usedChipIdsFor(u"pokemon"_s, trace),
        (QStringList {
            u"field:pokemon:artist"_s, u"field:pokemon:pair"_s, u"field:pokemon:badge"_s, u"field:pokemon:year"_s}));
    // Magic's two ids come back even for an empty trace.
    EXPECT_EQ(policy::usedChipIdsFor(u"mtg"_s, QString()), (QStringList {u"set"_s, u"cn"_s}));
    EXPECT_TRUE(policy::usedChipIdsFor(u"yugioh"_s, u"no lanes"_s).isEmpty());
}

TEST(SolverGamePolicy, CleanCredit)
{
    struct Case {
        QString game;
        QString credit;
        std::optional<QString> keyHead;
        QString expected;
    };
    // The Pokémon rows take one cut at a time: credit mark, key head, stray capital, language
    // tail. With an empty head the tail alone does the cutting. The yugioh row shows that other
    // games keep the mark and the number.
    const std::vector<Case> cases = {
        {u"pokemon"_s, u"Illus. Xy Zw 123/198"_s, u"123"_s, u"Xy Zw"_s},
        {u"pokemon"_s, u"Illus. Xy Zw H 123/198"_s, u"123"_s, u"Xy Zw"_s},
        {u"pokemon"_s, u"Xy Zw EN"_s, std::nullopt, u"Xy Zw"_s},
        {u"pokemon"_s, u"  illus Xy Zw EN 5/90 "_s, u""_s, u"Xy Zw"_s},
        {u"pokemon"_s, u"lllus.Ab Cd swsh123"_s, u"SWSH123"_s, u"Ab Cd"_s},
        {u"pokemon"_s, u"123 Ab"_s, u"123"_s, u"123 Ab"_s},
        {u"pokemon"_s, u"Mus. Ab ENDO"_s, std::nullopt, u"Ab ENDO"_s},
        {u"pokemonjp"_s, u"Illus. Xy Zw H 12/98"_s, u"12"_s, u"Xy Zw"_s},
        {u"yugioh"_s, u"  Illus. Xy Zw 123 "_s, u"123"_s, u"Illus. Xy Zw 123"_s},
        {u"lorcana"_s, u"Illus. › Ann Bee 12/204 EN 1"_s, u"12"_s, u"Ann Bee"_s},
        {u"lorcana"_s, u"Ann Bee"_s, u"12"_s, u"Ann Bee"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(policy::cleanCredit(c.game, c.credit, c.keyHead), c.expected)
            << c.game.toStdString() << " " << c.credit.toStdString();
    // A blank credit must come back empty for each game in the table, before any game's own rule
    // is applied.
    for (const Case &c : cases)
        EXPECT_EQ(policy::cleanCredit(c.game, u"   "_s, c.keyHead), QString()) << c.game.toStdString();
}

}  // namespace
}  // namespace tandrel
