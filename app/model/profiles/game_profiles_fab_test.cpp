// The Flesh and Blood parser, its readers around the code and the bent-code read.
#include "app/model/profiles/game_profiles_fab.h"

#include "app/model/profiles/code_pack_fixture_test.h"
#include "tests/support/game_read_cases.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

// Checks the code parser, the readers around a code and the pack-confirmed read. describe flattens
// a read into one line holding the key, the matched text in quotes, rarity, language, credit and
// completeness, with "-" for an absent field and "none" for no read. The table tests compare those
// lines, so a change in any shown field fails the case. The remaining tests call the small readers
// directly and check that the cached index follows the pack object.
std::string describe(const std::optional<GameRead> &r)
{
    using S = test::ReadShows;
    return test::describeRead(r, {S::quoted, S::rarity, S::lang, S::credit, S::complete});
}

TEST(FabParse, Codes)
{
    // The quoted part is the text as matched and the first word the cleaned key, so 1HP0O1 shows
    // the letter O in quotes and a zero in the key. With two codes the last wins, and WTR12 gives
    // none because three number characters are required.
    const test::ReadCase cases[] = {
        {u"W TR128"_s, "WTR128 'W TR128' rarity=- lang=- credit=- complete"},
        {u"1HP0O1"_s, "1HP001 '1HP0O1' rarity=- lang=- credit=- complete"},
        {u"WTR001 then ARC002"_s, "ARC002 'ARC002' rarity=- lang=- credit=- complete"},
        {u"R | EN | WTR128"_s, "WTR128 'WTR128' rarity=R lang=en credit=- complete"},
        {u"| DE | WTR128"_s, "WTR128 'WTR128' rarity=- lang=de credit=- complete"},
        {u"C JP WTR128"_s, "WTR128 'WTR128' rarity=- lang=ja credit=- complete"},
        {u"M I EN I MON001"_s, "MON001 'MON001' rarity=M lang=en credit=- complete"},
        {u"EN | OUT045"_s, "OUT045 'OUT045' rarity=- lang=en credit=- complete"},
        {u"S · ES OUT045"_s, "OUT045 'OUT045' rarity=- lang=es credit=- complete"},
        {u"wtr128 - R Kerem Beyit © 2019 Legend Story Studios"_s,
            "WTR128 'WTR128' rarity=- lang=- credit=Kerem Beyit complete"},
        {u"WTR128 Anna Legend Story"_s, "WTR128 'WTR128' rarity=- lang=- credit=- complete"},
        {u"WTR128 Svetlin Velinov (c) 2020\nnext line"_s,
            "WTR128 'WTR128' rarity=- lang=- credit=Svetlin Velinov complete"},
        // Upper-casing the sharp s moves every later position: no credit is read.
        {u"Straße WTR128 Svetlin Velinov"_s, "WTR128 'WTR128' rarity=- lang=- credit=- complete"},
        {u"WTR12"_s, "none"},
        {u"no code here"_s, "none"},
        {u""_s, "none"},
    };
    test::expectReads(
        cases, [](const QString &text) { return parseFab(text); }, describe);
}

TEST(FabParse, ReadersAroundTheCode)
{
    // Both positions lie outside the one-character text: -1 is before it and 1 equals its size.
    EXPECT_EQ(fabCreditAfter(u"X"_s, -1), std::nullopt);
    EXPECT_EQ(fabCreditAfter(u"X"_s, 1), std::nullopt);
    // The long dash and the single character after it count as a rarity suffix and are dropped
    // before the letters are counted.
    EXPECT_EQ(fabCreditAfter(u" – 1 Carl Frank"_s, 0), u"Carl Frank"_s);
    EXPECT_EQ(fabRarityBefore(u"R EN "_s, 5), u"R"_s);
    EXPECT_EQ(fabRarityBefore(u"XR EN "_s, 6), std::nullopt);
    // The marker opens the text and has a bar after it, which is enough; the bare FR below has
    // neither a bar nor a rarity letter beside it.
    EXPECT_EQ(fabLangBefore(u"EN | "_s, 5), u"en"_s);
    EXPECT_EQ(fabLangBefore(u"FR"_s, 2), std::nullopt);
    EXPECT_EQ(_fabFold(u"0L1I"), u"OIII"_s);
}

TEST(FabBentCodeRead, FoldedPrefixHeldOnce)
{
    // LRC and IRC share the fold IRC and both hold 012, which makes 1RC012 ambiguous. ARC folds to
    // itself, so it never joins them.
    const auto pack = test::codePack(
        {u"OUT045"_s, u"1HP001"_s, u"ARC010"_s, u"ARC011"_s, u"ARC012"_s, u"LRC012"_s, u"IRC012"_s}, {u"0UT046"_s});
    // IHP0O1 bends both halves: the prefix reaches 1HP through the shared fold IHP, and the O in
    // the number turns into a zero. XYZ001 fails because no prefix in the pack has its fold.
    const test::ReadCase cases[] = {
        {u"0UT045"_s, "OUT045 '0UT045' rarity=- lang=- credit=- complete"},
        {u"IHP0O1"_s, "1HP001 'IHP0O1' rarity=- lang=- credit=- complete"},
        // Two prefixes of one fold hold the number: the match to the left is tried.
        {u"ARC010 1RC012"_s, "ARC010 'ARC010' rarity=- lang=- credit=- complete"},
        {u"1RC012"_s, "none"},
        {u"0UT046"_s, "none"},
        {u"XYZ001"_s, "none"},
        {u"R | EN | 0UT045 Someone Long"_s, "OUT045 '0UT045' rarity=R lang=en credit=Someone Long complete"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(describe(fabBentCodeRead(c.text, pack)), c.expected) << c.text.toStdString();
    }
    // The null pack must be refused before the index lookup, which would dereference it.
    EXPECT_EQ(fabBentCodeRead(u"0UT045"_s, nullptr), std::nullopt);
}

// A language marker glued before the code reads as its spaced twin, in the parser and in the bent-code
// read; a code that only begins with a marker's letters is no glued one.
TEST(FabParse, GluedLanguageReadsAsItsSpacedTwin)
{
    // Only the bent row consults this pack; the parser rows would read the same without it.
    const auto pack = test::codePack({u"OUT045"_s, u"WTR128"_s, u"ENF045"_s});
    // Both spellings share one expected line, including the quoted match, because the marker is
    // split off before the code is matched. EN0UT045 needs the bent read: the parser accepts a
    // leading digit and would return 0UT045 as the key.
    const struct {
        QString glued;
        QString spaced;
        std::string expected;
        bool bent = false;  // read by the bent-code read against the pack
    } cases[] = {
        {u"ENOUT045"_s, u"EN | OUT045"_s, "OUT045 'OUT045' rarity=- lang=en credit=- complete"},
        {u"R | ENWTR128"_s, u"R | EN | WTR128"_s, "WTR128 'WTR128' rarity=R lang=en credit=- complete"},
        {u"CENOUT045·IvanTao"_s, u"C | EN | OUT045·IvanTao"_s,
            "OUT045 'OUT045' rarity=C lang=en credit=·IvanTao complete"},
        {u"C ENOUT045 Ivan Tao ©2023"_s, u"C EN OUT045 Ivan Tao ©2023"_s,
            "OUT045 'OUT045' rarity=C lang=en credit=Ivan Tao complete"},
        {u"jpWTR128"_s, u"JP | WTR128"_s, "WTR128 'WTR128' rarity=- lang=ja credit=- complete"},
        {u"ENF045"_s, u"ENF045"_s, "ENF045 'ENF045' rarity=- lang=- credit=- complete"},
        {u"EN0UT045"_s, u"EN | 0UT045"_s, "OUT045 '0UT045' rarity=- lang=en credit=- complete", true},
    };
    for (const auto &c : cases) {
        const auto read = [&](const QString &text) { return c.bent ? fabBentCodeRead(text, pack) : parseFab(text); };
        EXPECT_EQ(describe(read(c.glued)), c.expected) << c.glued.toStdString();
        EXPECT_EQ(describe(read(c.spaced)), c.expected) << c.spaced.toStdString();
    }
}

TEST(FabBentCodeRead, IndexFollowsThePackObject)
{
    // AB is too short to hold a prefix and a number, so it is skipped. The two prefixes that fold
    // to OUT keep the order of the pack's keys.
    const QStringList index = _fabCodeIndex(*test::codePack({u"OUT045"_s, u"0UT001"_s, u"AB"_s})).value(u"OUT"_s);
    EXPECT_EQ(index, (QStringList {u"OUT"_s, u"0UT"_s}));
    // A reloaded pack is a new object and gets its own index.
    EXPECT_TRUE(fabBentCodeRead(u"0UT045"_s, test::codePack({u"OUT045"_s})));
    // Each pack here dies with its statement, so a later one may land at the same address. An
    // index found by address alone could then still offer OUT; this read must find nothing, and
    // the next must succeed again.
    EXPECT_FALSE(fabBentCodeRead(u"0UT045"_s, test::codePack({u"ARC045"_s})));
    EXPECT_TRUE(fabBentCodeRead(u"0UT045"_s, test::codePack({u"OUT045"_s})));
}

}  // namespace
}  // namespace tandrel
