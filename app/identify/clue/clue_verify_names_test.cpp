/*
 * Fixes the expected results of the text measures used to compare card names: folding, bigram
 * similarity, title band cleaning, form words, variant tails, evolution lines and edit distance.
 * Most tests walk a table of inputs and expected values, with a trace naming the failing row. The
 * fold and bigram memos outlive a single call, so the memo test fills them from whatever size they
 * already have.
 */
#include "app/model/layouts/clue_verify_names.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::clue_verify {
namespace {

TEST(NameFoldTest, FoldsLookAlikesAccentsAndDropsTheRest)
{
    // Digits fold to the letters they resemble, so "P1kachu 2" ends in z, and 6 and 9 both become
    // g. Accents are removed, while æ and ø stay as letters. Spaces, punctuation, ß and katakana
    // vanish, so a name written wholly in katakana folds to nothing.
    const struct {
        QString in;
        QString fold;
    } cases[] = {
        {u"P1kachu 2"_s, u"pikachuz"_s},
        {u"Éclair"_s, u"eclair"_s},
        {u"ß"_s, u""_s},
        {u"0123456789"_s, u"oizeasgtbg"_s},
        {u"Mr. Mime-Ñ"_s, u"mrmimen"_s},
        {u"Flabébé Æ ø"_s, u"flabebeæø"_s},
        {u"ピカチュウ"_s, u""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(foldName(c.in), c.fold);
        // Folding an already folded name must change nothing, so callers may pass either form.
        EXPECT_EQ(foldName(foldName(c.in)), c.fold);
    }
}

TEST(NameFoldTest, MemosClearWholeWhenFull)
{
    // The work is in the condition: the comma operator folds a new text first, then compares the
    // size, so the loop stops as soon as the memo holds 50000 entries.
    for (int i = 0; foldName(u"filler "_s + QString::number(i)), _foldMemoSize() < 50000; ++i) { }
    EXPECT_EQ(_foldMemoSize(), 50000);
    EXPECT_EQ(foldName(u"one more"_s), u"onemore"_s);
    // Inserting into the full memo drops all 50000 entries and then stores the new one, which
    // leaves 1.
    EXPECT_EQ(_foldMemoSize(), 1);
    // A known text is answered from the memo without an insertion.
    EXPECT_EQ(foldName(u"one more"_s), u"onemore"_s);
    EXPECT_EQ(_foldMemoSize(), 1);

    for (int i = 0; bigramsOf(u"bigram"_s + QString::number(i)), _bigramMemoSize() < 50000; ++i) { }
    // Called only for its insertion, which overflows the full bigram memo.
    bigramsOf(u"last"_s);
    EXPECT_EQ(_bigramMemoSize(), 1);
}

TEST(NameSimilarityTest, DiceOfBigramSets)
{
    // The measure is twice the shared bigrams over the sum of both set sizes. "night" and "nacht"
    // have 4 each and share only ht, so 2 * 1 / 8 = 0.25. Both sides are folded first, which makes
    // "P1KACHU!" equal to "Pikachu".
    const struct {
        QString a;
        QString b;
        double want;
    } cases[] = {
        {u"a"_s, u"a"_s, 1.0},  // equal folds, though neither has a bigram
        {u"a"_s, u"b"_s, 0.0}, {u"night"_s, u"nacht"_s, 0.25}, {u""_s, u"x"_s, 0.0}, {u"Pikachu"_s, u"P1KACHU!"_s, 1.0},
        {u"abab"_s, u"ab"_s, 2.0 * 1 / (2 + 1)},  // distinct bigrams only: ab, ba against ab
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.a + u" / "_s + c.b).toStdString());
        EXPECT_DOUBLE_EQ(similarity(c.a, c.b), c.want);
    }
}

TEST(NameSimilarityTest, WindowFindsTheNameInsideALongerText)
{
    // The 4-letter name against a 30-letter credit: windows of 4, 5 and 3 letters are tried.
    EXPECT_DOUBLE_EQ(bestWindowSimilarity(u"Kagemaru"_s, u"Illus. Kagemaru Himeno"_s), 1.0);
    EXPECT_DOUBLE_EQ(bestWindowSimilarity(u"Ryan"_s, u"xxxxxxxxxxxxx Ryan xxxxxxxxxxxxx"_s), 1.0);
    // Only a 5-letter window holds all of "ryan"'s bigrams around a glued letter ("ryyan").
    const double glued = bestWindowSimilarity(u"Ryan"_s, u"zzzzzzzzzzzzz ryyan zzzzzzzzzzzz"_s);
    // "ryan" has ry, ya, an, and "ryyan" adds yy, so 6 / 7 is about 0.86. The best 4-letter window
    // shares 2 of 3 bigrams for 0.67, and the 3-letter "yan" reaches 0.8.
    EXPECT_DOUBLE_EQ(glued, 2.0 * 3 / (3 + 4));
    // A name as long as the text or longer takes the plain similarity.
    EXPECT_DOUBLE_EQ(bestWindowSimilarity(u"night"_s, u"nacht"_s), 0.25);
    EXPECT_DOUBLE_EQ(bestWindowSimilarity(u""_s, u"text"_s), 0.0);
}

TEST(TitlePlateTest, CleaningAndNameLines)
{
    // The level and the HP must go before folding, which would otherwise turn their digits into
    // letters: 42 would become "az" and 60 "go".
    EXPECT_EQ(foldName(titlePlate(u"Pikachu LV.42 60 HP"_s)), u"pikachu"_s);
    EXPECT_FALSE(titlePlate(u"Pikachu LV.42 60 HP"_s).contains(u"42"_s));
    EXPECT_EQ(foldName(titlePlate(u"Basic Charmander 70 HP"_s)), u"charmander"_s);

    // One line with a real name is enough, as in "Trainer\nPikachu". Possessives and card-type
    // words do not count as names, with a straight or curly apostrophe or with the apostrophe
    // lost.
    const struct {
        QString band;
        bool hasName;
    } bands[] = {
        {u"Ash's\nBasic 60 HP"_s, false},
        {u"Trainer\nPikachu"_s, true},
        {u"Pokémon Tool\nItem"_s, false},
        {u"Ab 12"_s, false},  // fewer than 3 letters
        {u"Brock’s"_s, false},
        {u"Team Rocket s"_s, false},
        {u""_s, false},
    };
    for (const auto &c : bands) {
        SCOPED_TRACE(c.band.toStdString());
        EXPECT_EQ(titlePlateHasName(c.band), c.hasName);
    }

    EXPECT_DOUBLE_EQ(titlePlateSimilarity(u"Pikachu"_s, u"Ash's\nPikachu 60 HP"_s), 1.0);
    // A possessive names the owner, not the card, so it scores 0 although it contains the whole
    // name.
    EXPECT_DOUBLE_EQ(titlePlateSimilarity(u"Pikachu"_s, u"Pikachu's"_s), 0.0);
}

TEST(PlateNameTest, AgreesUpToFormWords)
{
    // The agreement runs one way: the pack name may carry form words that the locked name lacks,
    // but a form word in the locked name must be in the pack name too. "Dark" is not a form word,
    // so it makes a different card.
    const struct {
        QString locked;
        QString pack;
        bool agrees;
    } cases[] = {
        {u"Charizard"_s, u"Charizard ex"_s, true},
        {u"Charizard"_s, u"Dark Charizard"_s, false},
        {u"Lucario"_s, u"Mega Lucario ex"_s, true},
        {u"Pikachu"_s, u"Pikachu"_s, true},
        {u"Pikachu V"_s, u"Pikachu"_s, false},
        {u"ex"_s, u"Charizard ex"_s, false},  // a locked name of form words only
        {u"Charizard"_s, u"Charizard ex - SV03-125 (Full Art)"_s, true},
        {u""_s, u"Charizard"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.locked + u" / "_s + c.pack).toStdString());
        EXPECT_EQ(plateNameAgrees(c.locked, c.pack), c.agrees);
    }
    // The base drops form words at both ends, while the key below keeps them and only folds the
    // name.
    EXPECT_EQ(plateNameBase(u"Mega Lucario ex"_s), u"lucario"_s);
    EXPECT_EQ(plateNameKey(u"Mega Lucario ex"_s), u"megalucarioex"_s);
}

TEST(PrintedNameTest, BaseNamesAndVariantTails)
{
    // The base loses the number and bracket tail, and the printed name also loses trailing variant
    // words. Neither becomes empty: "(Promo)" and "Foil" stay whole. The longest tail loses
    // Normal, Foil and Full Art but keeps "Alt Art".
    const struct {
        QString in;
        QString base;
        QString printed;
    } cases[] = {
        {u"Monkey.D.Luffy - OP01-060 (Parallel)"_s, u"Monkey.D.Luffy"_s, u"Monkey.D.Luffy"_s},
        {u"(Promo)"_s, u"(Promo)"_s, u"(Promo)"_s},
        {u"Pikachu Alternate Art Reverse Holofoil"_s, u"Pikachu Alternate Art Reverse Holofoil"_s, u"Pikachu"_s},
        {u"Foil"_s, u"Foil"_s, u"Foil"_s},
        {u"Sol Alt Art Full Art Foil Normal"_s, u"Sol Alt Art Full Art Foil Normal"_s, u"Sol Alt Art"_s},
        {u"Zoro  Rplus "_s, u"Zoro  Rplus"_s, u"Zoro"_s},
        {u"Nami\u00a0-\u00a0OP01-016"_s, u"Nami"_s, u"Nami"_s},  // no-break spaces count as spaces
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(baseCardName(c.in), c.base);
        EXPECT_EQ(packPrintedName(c.in), c.printed);
    }
}

TEST(TitleReadTextTest, DropsEvolutionLines)
{
    // Evolution lines are recognised even when misread, as in "Evolvs frorn", and the line that
    // remains is trimmed.
    EXPECT_EQ(titleReadText({u"  Evolves from Charmeleon"_s, u""_s, u"The Mega Evolved form of"_s,
                  u" Mega Charizard X ex "_s, u"Evolvs frorn Charmeleon"_s}),
        u"Mega Charizard X ex"_s);
    EXPECT_EQ(titleReadText({u"   "_s}), u""_s);
}

TEST(EditMeasuresTest, OrderSimilarityAndInside)
{
    // Three edits over the longer length of 7 leave 4 / 7, about 0.57.
    EXPECT_DOUBLE_EQ(orderSimilarity(u"kitten"_s, u"sitting"_s), 1.0 - 3.0 / 7.0);
    EXPECT_DOUBLE_EQ(orderSimilarity(u"abc"_s, u"abc"_s), 1.0);
    EXPECT_DOUBLE_EQ(orderSimilarity(u""_s, u"abc"_s), 0.0);
    EXPECT_DOUBLE_EQ(orderInside(u"evolvesfrom"_s, u"xxevolvesfromyy"_s), 1.0);
    // Letters around the best match cost nothing, so only the x in place of c counts: 1 edit over
    // the 4 letters sought gives 0.75.
    EXPECT_DOUBLE_EQ(orderInside(u"abcd"_s, u"xxabxdyy"_s), 0.75);
    EXPECT_DOUBLE_EQ(orderInside(u"abcdef"_s, u"z"_s), 0.0);  // never below 0
    EXPECT_DOUBLE_EQ(orderInside(u"ab"_s, u""_s), 0.0);
}

}  // namespace
}  // namespace tandrel::clue_verify
