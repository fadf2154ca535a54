#include "app/identify/clue/clue_verify_harvest.h"

#include "app/identify/clue/pack_name_index.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::clue_verify {
namespace {

// The same extras go into each case of the table, so the Lorcana rows show that the given credit
// is ignored there, even when no credit is found in the text. The row with "19992000" shows one
// number serving both as a year and as a passcode.
TEST(ClueHarvestTest, YearsPasscodesAndCredits)
{
    const struct {
        QString game;
        QString text;
        QString year;
        QStringList passcodes;
        QString credit;  // given "given credit" for games other than Lorcana
    } cases[] = {
        {u"pokemon"_s, u"©1995, 96, 98 NINTENDO, CREATURES, GAMEFREAK ©1999 WIZARDS"_s, u"1999"_s, {},
            u"given credit"_s},
        // The damaged publisher year of the early cards: "©1999 WIZARDS" read as "O199 W1Z".
        {u"pokemon"_s, u"Illus. Ken Sugimori O199 W1ZARDS 58/102"_s, u"1999"_s, {}, u"given credit"_s},
        {u"pokemon"_s, u"C1998"_s, u"1998"_s, {}, u"given credit"_s},
        {u"pokemon"_s, u"02016 Pokemon"_s, u"2016"_s, {}, u"given credit"_s},
        {u"pokemon"_s, u"19992000"_s, u"2000"_s, {u"19992000"_s}, u"given credit"_s},
        {u"pokemon"_s, u"no year here 123"_s, u""_s, {}, u"given credit"_s},
        {u"yugioh"_s, u"LOB-EN001 89631139 123456789"_s, u""_s, {u"89631139"_s}, u"given credit"_s},
        {u"yugioh"_s, u"12345678\u00a02016 87654321"_s, u"2016"_s, {u"12345678"_s, u"87654321"_s}, u"given credit"_s},
        {u"lorcana"_s, u"Nicholas Kole 12/204 EN 1"_s, u""_s, {}, u"Nicholas Kole "_s},
        {u"lorcana"_s, u"— 12/204 EN 1"_s, u""_s, {}, u""_s},  // fewer than 5 letters in front
        {u"lorcana"_s, u"Kole 12/204 EN 1 Kole 13/204 EN 1"_s, u""_s, {}, u""_s},  // two footers
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.game + u": "_s + c.text).toStdString());
        const ReadClues read = harvestReadClues(c.game, c.text,
            {.credit = u"given credit"_s, .badge = u"R"_s, .title = u"Pikachu"_s, .titleName = u"Pika"_s});
        EXPECT_EQ(read.year, c.year);
        // Compared as sets, so the order of the codes in the text does not matter.
        EXPECT_EQ(read.passcodes, QSet<QString>(c.passcodes.begin(), c.passcodes.end()));
        EXPECT_EQ(read.credit, c.credit);
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(read.badge, u"R"_s);
        EXPECT_EQ(read.title, u"Pikachu"_s);
        EXPECT_EQ(read.titleName, u"Pika"_s);
        // The harvest sets no mask, so a lane that compares masks has nothing to say about such a
        // read.
        EXPECT_FALSE(read.mask);
    }
    // A blank read drops the given credit and badge but keeps the title.
    const ReadClues blank
        = harvestReadClues(u"pokemon"_s, u"  \n "_s, {.credit = u"c"_s, .badge = u"R"_s, .title = u"T"_s});
    EXPECT_TRUE(blank.credit.isEmpty());
    EXPECT_TRUE(blank.badge.isEmpty());
    EXPECT_TRUE(blank.text.isEmpty());
    EXPECT_EQ(blank.title, u"T"_s);
}

// Covers the end of the list walk as well as its success: an entry too far ahead, a slash behind
// the list, and a year past 2049 each stop it at a different place.
TEST(ClueHarvestTest, YearListsAndGluedYears)
{
    const struct {
        QString in;
        QString collapsed;
    } lists[] = {
        {u"2016, 17, 18"_s, u"2016-2018"_s},
        {u"1998, 99, 00"_s, u"1998-2000"_s},
        {u"2016, 25"_s, u"2016, 25"_s},  // more than 5 years on
        {u"2016, 17/20"_s, u"2016, 17/20"_s},  // a "/" follows
        {u"©2016, 17 25 X"_s, u"©2016-2017 25 X"_s},  // the walk stops, the rest of the tail stays
        {u"2048, 49, 50"_s, u"2048-2049, 50"_s},  // 2050 is no year
        {u"no list"_s, u"no list"_s},
    };
    for (const auto &c : lists) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(collapseYearList(c.in), c.collapsed);
    }
    // Both years lie in the default set, and no digit stands beside the pair.
    EXPECT_EQ(splitMergedYearRange(u"19992000"_s), u"1999-2000"_s);
    // A year standing alone leaves glued years alone.
    EXPECT_EQ(splitMergedYearRange(u"2016 19992000"_s), u"2016 19992000"_s);
    EXPECT_EQ(splitMergedYearRange(u"2016, 17"_s), u"2016-2017"_s);
    // With lists switched off the text already has a standing year, 2016, and comes back
    // unchanged.
    EXPECT_EQ(splitMergedYearRange(u"2016, 17"_s, kYearAlternatives, false), u"2016, 17"_s);
    EXPECT_EQ(splitMergedYearRange(u"20282029"_s, u"19[89][0-9]|20[0-2][0-9]"), u"2028-2029"_s);
    // This narrower set ends at 2029, so 2035 and 2036 are not years and the digits stay together.
    EXPECT_EQ(splitMergedYearRange(u"20352036"_s, u"19[89][0-9]|20[0-2][0-9]"), u"20352036"_s);
    // Three blanks part the first two years: one added behind 1998, the one from the text, and the
    // one that replaces "(". X is not among the signs, so X2001 is left as it was.
    EXPECT_EQ(repairCopyrightYear(u"©I998 (2003 X2001"_s), u" 1998   2003  X2001"_s);
}

// A year without a sign, such as the one in "2021/198", must not count. The lower-case "(c) l999"
// does, because the text is upper-cased first and L is taken for 1.
TEST(ClueHarvestTest, CleanCopyrightYears)
{
    const struct {
        QString text;
        QString year;
        bool clean;
    } cases[] = {
        {u"Illus. A. Painter ©2021"_s, u"2021"_s, true},
        {u"2021/198"_s, u"2021"_s, false},
        {u"(c) l999 wizards"_s, u"1999"_s, true},
        {u"X02021"_s, u"2021"_s, false},  // the sign may not follow a letter
        {u"©20210"_s, u"2021"_s, false},
        {u"©2021"_s, u"20.1"_s, false},
        {u"©2021"_s, u""_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.text + u" / "_s + c.year).toStdString());
        EXPECT_EQ(copyrightYearIsClean(c.text, c.year), c.clean);
    }
}

// Builds an index in which all names share the one key "k"; the tests look at names, not at keys.
PackNameIndex artists(std::initializer_list<QString> names)
{
    ClueMap<QStringList> byName;
    for (const QString &name : names) {
        byName.set(name, {u"k"_s});
    }
    return PackNameIndex(byName);
}

TEST(ClueHarvestTest, TrustedCreditAndYear)
{
    const PackNameIndex index = artists({u"Ken Sugimori"_s, u"Mitsuhiro Arita"_s, u"Kagemaru Himeno"_s});
    // The damaged "1llus." is still recognised, and the blank behind the name is trimmed.
    EXPECT_EQ(pokemonCreditLine(u"Pikachu\n1llus. Ken Sugimori \n©1999"_s), u"Ken Sugimori"_s);
    EXPECT_EQ(pokemonCreditLine(u"Pikachu"_s), u""_s);

    ReadClues read;
    read.text = u"Pikachu\nIllus. Ken Sugim0ri\n©1999 Wizards"_s;
    read.credit = u"Illus. Ken Sugim0ri"_s;
    read.year = u"1999"_s;
    const ReadClues trusted = confidentCodedClues(read, index);
    // The zero in "Sugim0ri" is gone: artist and credit both take the spelling from the index.
    EXPECT_EQ(trusted.artist, u"Ken Sugimori"_s);
    EXPECT_EQ(trusted.credit, u"Ken Sugimori"_s);
    EXPECT_EQ(trusted.year, u"1999"_s);

    // No confident artist: the credit stays when it names one artist; a year without its sign goes.
    read.text = u"Pikachu 58/102 1999"_s;
    // The text has no "Illus." line and the long credit gives no confident artist, so the outcome
    // rests on the one-artist check.
    read.credit = u"Illus. Mitsuhiro Arita / Pokemon Company Creatures Game Freak"_s;
    const ReadClues onlyCredit = confidentCodedClues(read, index);
    EXPECT_EQ(onlyCredit.artist, u""_s);
    // The credit is kept word for word, with the company names still in it.
    EXPECT_EQ(onlyCredit.credit, read.credit);
    EXPECT_EQ(onlyCredit.year, u""_s);

    EXPECT_TRUE(creditNamesOneArtist(u"Illus. Mitsuhiro Arita"_s, index));
    // Two names are close enough here, which makes the credit ambiguous.
    EXPECT_FALSE(creditNamesOneArtist(u"Ken Sugimori & Mitsuhiro Arita"_s, index));
    // Two letters are below the minimum of three.
    EXPECT_FALSE(creditNamesOneArtist(u"Ab"_s, index));
    EXPECT_FALSE(creditNamesOneArtist(u"Ken Sugimori"_s, PackNameIndex()));
    EXPECT_EQ(confidentArtist(u"  "_s, index), std::nullopt);
    EXPECT_EQ(confidentArtist(u"Kagemaru Himeno"_s, index), u"Kagemaru Himeno"_s);
}

}  // namespace
}  // namespace tandrel::clue_verify
