/*
 * Table-driven checks of how the rarities of one Yu-Gi-Oh card are put in picker order and how
 * candidates are weighed against a locked title and year. The expected orders are indices into the
 * label list, so {2, 1, 0} names input positions, and an absent order means the candidates are not
 * one family. The vouch is first pinned for a single candidate; the last test then shows how
 * single verdicts combine over a list. The functions take plain values, so no pack or shared state
 * has to be set up.
 */
#include "app/identify/pack/locked_vouch.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace locked_vouch;

TEST(RarityFamily, OneCardInSeveralRarities)
{
    // These ids share the passcode 89631139 and differ only in the last part, as one family must;
    // the cases below cut the number of ids they need from this list.
    const QStringList three = {u"ygo:89631139:a"_s, u"ygo:89631139:b"_s, u"ygo:89631139:c"_s};
    // Ranks 16, 9 and 0 give the order {2, 1, 0} in the first case. Labels the table lacks tie on
    // rank: unpriced ones go by text, so "Bar Rare" precedes "Foo Rare", while prices of 300, 0
    // and 200 give {2, 0, 1} because 0 counts as no price and goes last.
    const struct {
        const char *name;
        QString game;
        QStringList labels;
        QStringList ids;
        QList<std::optional<qint64>> cents;
        std::optional<QList<qsizetype>> order;
    } cases[] = {
        {"by rank", u"yugioh"_s, {u"Secret Rare"_s, u"Ultra Rare"_s, u"Common"_s}, three, {std::nullopt, 250, 10},
            QList<qsizetype> {2, 1, 0}},
        {"another game", u"pokemon"_s, {u"Secret Rare"_s, u"Common"_s}, three.mid(0, 2), {}, std::nullopt},
        {"one candidate", u"yugioh"_s, {u"Common"_s}, three.mid(0, 1), {}, std::nullopt},
        {"ids and labels differ in number", u"yugioh"_s, {u"Common"_s, u"Rare"_s}, three, {}, std::nullopt},
        {"a label twice", u"yugioh"_s, {u"Rare"_s, u"Rare"_s}, three.mid(0, 2), {}, std::nullopt},
        {"not a rarity", u"yugioh"_s, {u"Rare"_s, u"Reprint"_s}, three.mid(0, 2), {}, std::nullopt},
        {"an empty label", u"yugioh"_s, {u"Rare"_s, u""_s}, three.mid(0, 2), {}, std::nullopt},
        {"nine digits", u"yugioh"_s, {u"Rare"_s, u"Common"_s}, {u"ygo:89631139:a"_s, u"ygo:123456789:b"_s}, {},
            std::nullopt},
        {"another passcode", u"yugioh"_s, {u"Rare"_s, u"Common"_s}, {u"ygo:89631139:a"_s, u"ygo:46986414:b"_s}, {},
            std::nullopt},
        {"another id shape", u"yugioh"_s, {u"Rare"_s, u"Common"_s}, {u"ygo:89631139:a"_s, u"x:89631139:b"_s}, {},
            std::nullopt},
        {"short passcodes are padded", u"yugioh"_s, {u"Rare"_s, u"Common"_s}, {u"ygo:4064256:a"_s, u"ygo:04064256:b"_s},
            {}, QList<qsizetype> {1, 0}},
        {"unknown labels by text", u"yugioh"_s, {u"Foo Rare"_s, u"Bar Rare"_s}, three.mid(0, 2), {},
            QList<qsizetype> {1, 0}},
        {"a priced one first, then the cheaper", u"yugioh"_s, {u"Foo Rare"_s, u"Bar Rare"_s, u"Baz Rare"_s}, three,
            {300, 0, 200}, QList<qsizetype> {2, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rarityFamily(c.game, c.labels, c.ids, c.cents), c.order);
    }
}

TEST(RarityFamily, RanksAndHelpTexts)
{
    // The ranks are table positions that the picker order depends on, so inserting a rarity in the
    // table shifts the numbers expected here.
    EXPECT_EQ(ygoRarityRank(u"Common"_s), 0);
    EXPECT_EQ(ygoRarityRank(u"Ultra Rare"_s), 9);
    EXPECT_EQ(ygoRarityRank(u"Secret Rare"_s), 16);
    EXPECT_EQ(ygoRarityRank(u"Quarter Century Secret Rare"_s), 25);
    EXPECT_EQ(ygoRarityRank(u"10000 Secret Rare"_s), 32);
    // The lookup is case-sensitive: "common" gets the fallback rank although "Common" has rank 0.
    EXPECT_EQ(ygoRarityRank(u"common"_s), 900);
    EXPECT_EQ(ygoRarityHelp(u"Starlight Rare"_s),
        u"Unmistakable once seen: a coarse, faceted sparkle across the ENTIRE card including the border. "
        u"Nothing else looks like it."_s);
    EXPECT_EQ(ygoRarityHelp(u"Quarter Century Secret Rare"_s),
        u"Look for the \"25th Quarter Century\" logo watermarked in the text box — that mark is the only "
        u"reliable difference from Platinum Secret."_s);
    // A label without its own text gets this general advice, not an empty string.
    EXPECT_EQ(ygoRarityHelp(u"Mystery Rare"_s),
        u"A foil treatment this guide does not describe yet — compare the card against the other options and "
        u"pick what matches."_s);
}

TEST(LockedVouch, TitleAndYear)
{
    // With a slack of 1, a 2023 set accepts the locked year 2024 but not 2020. A locked year
    // before the earliest one (1990 against 1996) is ignored, so the title alone decides. A form
    // word such as "ex" makes a matching title inconclusive rather than wrong, yet a year that
    // does not fit still turns the verdict to disagrees. A fitting year without a title stays
    // silent.
    const struct {
        const char *name;
        QString candidate;
        QString setName;
        std::optional<int> setYear;
        std::optional<QString> title;
        std::optional<QString> year;
        std::optional<int> earliest;
        LockedVouch vouch;
    } cases[] = {
        {"form word around the title, year fits", u"Pikachu ex"_s, u"Set"_s, 2023, u"Pikachu"_s, u"2023"_s, 1996,
            LockedVouch::silent},
        {"form word around the title, year does not fit", u"Pikachu ex"_s, u"Set"_s, 2023, u"Pikachu"_s, u"2019"_s,
            1996, LockedVouch::disagrees},
        {"same title, year before the pack", u"Pikachu"_s, u"Set"_s, 2023, u"Pikachu"_s, u"1990"_s, 1996,
            LockedVouch::agrees},
        {"same title, year fits", u"Pikachu"_s, u"Set"_s, 2023, u" Pikachu "_s, u"2024"_s, 1996, LockedVouch::agrees},
        {"same title, year does not fit", u"Pikachu"_s, u"Set"_s, 2023, u"Pikachu"_s, u"2020"_s, 1996,
            LockedVouch::disagrees},
        {"another name", u"Raichu"_s, u"Set"_s, 2023, u"Pikachu"_s, std::nullopt, std::nullopt, LockedVouch::disagrees},
        {"a word that is not a form word", u"Pikachu Libre"_s, u"Set"_s, 2023, u"Pikachu"_s, std::nullopt, std::nullopt,
            LockedVouch::disagrees},
        {"nothing locked", u"Pikachu"_s, u"Set"_s, 2023, std::nullopt, std::nullopt, std::nullopt, LockedVouch::silent},
        {"year not a number", u"Pikachu"_s, u"Set"_s, 2023, std::nullopt, u"20x3"_s, std::nullopt, LockedVouch::silent},
        {"set year unknown", u"Pikachu"_s, u"Set"_s, std::nullopt, std::nullopt, u"1999"_s, std::nullopt,
            LockedVouch::silent},
        {"a promo series takes later years", u"Pikachu"_s, u"SWSH Black Star Promos"_s, 2019, std::nullopt, u"2022"_s,
            std::nullopt, LockedVouch::silent},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing through toString makes a failure print the verdict's name instead of a bare
        // enum value.
        EXPECT_EQ(toString(lockedFieldsVouch(c.candidate, c.setName, c.setYear, c.title, c.year, c.earliest, 1)),
            toString(c.vouch));
    }
}

TEST(LockedVouch, OverSeveralCandidates)
{
    const VouchCandidate raichu {u"Raichu"_s, 2023, u"Set"_s};
    const VouchCandidate pikachu {u"Pikachu"_s, 2023, u"Set"_s};
    const VouchCandidate pikachuEx {u"Pikachu ex"_s, 2023, u"Set"_s};
    const std::optional<QString> title = u"Pikachu"_s;
    // An empty list has nothing to judge, so it is silent, not a disagreement.
    EXPECT_EQ(lockedFieldsVouchAny({}, title, {}, {}, 1), LockedVouch::silent);
    // Disagreement stands here because both candidates disagree; in the next check one silent
    // candidate is enough to soften it.
    EXPECT_EQ(lockedFieldsVouchAny({raichu, raichu}, title, {}, {}, 1), LockedVouch::disagrees);
    EXPECT_EQ(lockedFieldsVouchAny({raichu, pikachuEx}, title, {}, {}, 1), LockedVouch::silent);
    // One agreeing candidate decides the result even when it comes last, after a silent and a
    // disagreeing one.
    EXPECT_EQ(lockedFieldsVouchAny({pikachuEx, raichu, pikachu}, title, {}, {}, 1), LockedVouch::agrees);
    EXPECT_EQ(toString(LockedVouch::agrees), u"LockedVouch.agrees"_s);
}

}  // namespace
}  // namespace tandrel
