// Swapped set prefixes, from a table of prefixes and depths.
#include "app/model/layouts/key_repairs.h"

#include "app/model/profiles/code_pack_fixture_test.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

// One table row for setPrefixRepairsAt. The depth is signed so that a row can ask for fewer than
// one swap, and the expected list is compared element by element, so its order counts as much as
// its contents.
struct SwapCase {
    QString prefix;
    int depth;
    QStringList expected;
};

TEST(SetPrefixRepairs, SwapsEachCharacterInRowOrder)
{
    // O has the swaps D, 0 and Q in that order, while P has no row and stays as it is, so three
    // strings come out.
    EXPECT_EQ(setPrefixRepairs(u"OP"), (QStringList {u"DP"_s, u"0P"_s, u"QP"_s}));
    // Characters without a row are never swapped.
    EXPECT_EQ(setPrefixRepairs(u"XY"), QStringList {});
    // An empty prefix has no position to swap and gives an empty list, unlike a depth below 1,
    // which gives the prefix back.
    EXPECT_EQ(setPrefixRepairs(u""), QStringList {});
    // Two positions, left to right.
    EXPECT_EQ(setPrefixRepairs(u"S8"), (QStringList {u"58"_s, u"SB"_s}));
}

TEST(SetPrefixRepairs, AtDepth)
{
    const SwapCase cases[] = {
        {u"0P"_s, 1, {u"OP"_s, u"DP"_s, u"QP"_s}},
        {u"S8"_s, 2, {u"5B"_s}},
        {u"OP"_s, 0, {u"OP"_s}},
        {u"S8"_s, -1, {u"S8"_s}},
        {u"S8"_s, 3, {}},
        {u"XY"_s, 1, {}},
        // Depth-first from the left: the first position's swaps lead.
        {u"1S5"_s, 2, {u"I55"_s, u"ISS"_s, u"L55"_s, u"LSS"_s, u"15S"_s}},
    };
    for (const SwapCase &c : cases) {
        // The rows share one expectation, so the trace is what tells which row failed.
        SCOPED_TRACE(c.prefix.toStdString() + " depth " + std::to_string(c.depth));
        EXPECT_EQ(setPrefixRepairsAt(c.prefix, c.depth), c.expected);
    }
    // With the default table depth 1 is the single-swap list.
    for (const QString &p : {u"OP"_s, u"EB01"_s, u"ST1O"_s, u"G6C"_s}) {
        EXPECT_EQ(setPrefixRepairsAt(p, 1), setPrefixRepairs(p)) << p.toStdString();
    }
}

TEST(SetPrefixRepairs, OwnTable)
{
    // B has no row of its own. At depth 2 both positions must therefore be swapped, which leaves
    // BB as the one result, and at depth 1 the same character is swapped once at each place.
    const GlyphSwaps table[] = {{u'A', u"B"}};
    EXPECT_EQ(setPrefixRepairsAt(u"AA", 1, table), (QStringList {u"BA"_s, u"AB"_s}));
    EXPECT_EQ(setPrefixRepairsAt(u"AA", 2, table), (QStringList {u"BB"_s}));
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

using test::holds;

// Finds a row by its character and returns its swaps as text, so that a failed comparison prints
// readable characters. A missing row gives "(none)", which differs from a row that is present but
// empty.
QString rowOf(SwapTable table, char16_t c)
{
    for (const GlyphSwaps &row : table) {
        if (row.read == c) {
            return row.swaps.toString();
        }
    }
    return u"(none)"_s;
}

TEST(BandaiContestTable, SwapRowsFirstThenGlyphLikesTurnedRound)
{
    // The swap table's rows lead, in order, with the turned-round look-alikes appended.
    ASSERT_GE(kBandaiContestTable.size(), kSetPrefixSwaps.size());
    // The size assertion before the loop stops the test early, since a shorter contest table would
    // be indexed past its end here.
    for (size_t i = 0; i < kSetPrefixSwaps.size(); ++i) {
        EXPECT_EQ(kBandaiContestTable[i].read, kSetPrefixSwaps[i].read);
        // A prefix check is used because turned-round characters may follow the original swaps:
        // the row of 0 begins with ODQ and goes on with 1, 6 and 8.
        EXPECT_TRUE(kBandaiContestTable[i].swaps.startsWith(kSetPrefixSwaps[i].swaps)) << i;
    }
    // Whole rows are compared, so the order of the appended characters is fixed too. U and E have
    // a row just because a printed D may be read as either, and X shows the result for a character
    // without one.
    const struct {
        char16_t read;
        QString row;
    } rows[] = {
        {u'0', u"ODQ168"_s},
        {u'D', u"O08EU"_s},
        {u'8', u"B0D"_s},
        {u'1', u"IL0"_s},
        {u'6', u"G0S"_s},
        {u'S', u"56"_s},
        {u'U', u"D"_s},
        {u'E', u"D"_s},
        {u'T', u"I"_s},
        {u'X', u"(none)"_s},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(rowOf(kBandaiContestTable, r.read), r.row) << char(r.read);
    }
    // Rows new to the table come after the swap table's, in the order they were first needed.
    EXPECT_EQ(kBandaiContestTable.size(), kSetPrefixSwaps.size() + 2);
    // The swap table has 17 rows, numbered 0 to 16, so the first added row sits at index 17. A row
    // added to the swap table moves both of these indexes.
    EXPECT_EQ(kBandaiContestTable[17].read, u'U');
    EXPECT_EQ(kBandaiContestTable[18].read, u'E');
}

// One table row for the prefix repair: the held keys stand for the whole pack, and an empty
// expectation means that no repair may be offered.
struct PrefixCase {
    const char *name;
    QString key;
    QStringList held;
    std::optional<BandaiKeyRepair> expected;
};

TEST(RepairKeyPrefixDetail, FewestSwapsOneHeldKey)
{
    const PrefixCase cases[] = {
        {"one swap", u"0P01-001"_s, {u"OP01-001"_s}, BandaiKeyRepair {u"OP01-001"_s, 1, false}},
        {"contest table lets 0 stand for 8", u"0P01-001"_s, {u"OP01-001"_s, u"8P01-001"_s},
            BandaiKeyRepair {u"OP01-001"_s, 1, true}},
        {"two at one depth", u"0P01-001"_s, {u"OP01-001"_s, u"DP01-001"_s}, std::nullopt},
        {"the key itself is never the answer", u"OP01-001"_s, {u"OP01-001"_s}, std::nullopt},
        {"no hyphen", u"OP01001"_s, {u"OP01001"_s}, std::nullopt},
        {"hyphen first", u"-OP01"_s, {u"-OP01"_s}, std::nullopt},
        {"two swaps", u"0PO1-001"_s, {u"OP01-001"_s}, BandaiKeyRepair {u"OP01-001"_s, 2, false}},
        {"fewer swaps win", u"5T1O-004"_s, {u"ST1O-004"_s, u"ST10-004"_s}, BandaiKeyRepair {u"ST1O-004"_s, 1, false}},
        {"the first depth that reaches decides", u"8TI5-001"_s, {u"BT15-001"_s, u"BT1S-001"_s},
            BandaiKeyRepair {u"BT15-001"_s, 2, false}},
        {"two at the deciding depth", u"8TI5-001"_s, {u"BT15-001"_s, u"BTL5-001"_s}, std::nullopt},
        {"three swaps reach", u"0P0I-001"_s, {u"OPO1-001"_s}, BandaiKeyRepair {u"OPO1-001"_s, 3, false}},
        {"nothing held", u"XY01-001"_s, {}, std::nullopt},
    };
    for (const PrefixCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison covers the key, the number of edits and the contested flag together, so a
        // right key with a wrong count still fails.
        EXPECT_EQ(repairKeyPrefixDetail(c.key, holds(c.held)), c.expected);
    }
}

TEST(BandaiPrefixContested, WiderLookAlikesWithinTheEdits)
{
    // With the wider table, 0P01 becomes 8P01 in one swap, which is the rival of the chosen
    // OP01-001 in the checks below.
    const KnownKey has = holds({u"OP01-001"_s, u"8P01-001"_s, u"8P01-002"_s});
    EXPECT_TRUE(bandaiPrefixContested(u"0P01", {u"-001"_s}, u"OP01-001"_s, 1, has));
    // One matching tail is enough: 8P01-009 is not held, but 8P01-002 is.
    EXPECT_TRUE(bandaiPrefixContested(u"0P01", {u"-009"_s, u"-002"_s}, u"OP01-001"_s, 1, has));
    EXPECT_FALSE(bandaiPrefixContested(u"0P01", {u"-001"_s}, u"OP01-001"_s, 0, has));
    // Here the pack holds the chosen key alone, and that key does not count as its own rival.
    EXPECT_FALSE(bandaiPrefixContested(u"OP01", {u"-001"_s}, u"OP01-001"_s, 1, holds({u"OP01-001"_s})));
}

TEST(BandaiTailOptions, DigitsEachGlyphMayStandFor)
{
    // The options are built as combinations with the leftmost character changing slowest: D gives
    // 0 and 8, S gives 5 and 6, so DS becomes 05, 06, 85, 86. A single unreadable character such
    // as X empties the whole list, whereas an empty number has one reading, the empty string.
    const struct {
        QString number;
        QStringList expected;
    } cases[] = {
        {u"0S1"_s, {u"051"_s, u"061"_s}},
        {u"OO1"_s, {u"001"_s}},
        {u"0X1"_s, {}},
        {u"D1"_s, {u"01"_s, u"81"_s}},
        {u"DS"_s, {u"05"_s, u"06"_s, u"85"_s, u"86"_s}},
        {u"123"_s, {u"123"_s}},
        {u""_s, {u""_s}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bandaiTailOptions(c.number), c.expected) << c.number.toStdString();
    }
}

// One table row for the token repair, which takes free text instead of a parsed key and may meet
// several tokens in it.
struct TokenCase {
    const char *name;
    QString text;
    QStringList held;
    std::optional<BandaiTokenRepair> expected;
};

TEST(BandaiTokenRepair, TokensOfTheText)
{
    // Edits count prefix swaps alone: OPO1-OO1 costs one for the O read as 0 in the prefix, and
    // nothing for the two in the number. The recorded token is upper case and has no space after
    // the hyphen. In OP01-0D1 the D stands for 0 or 8, so 001 and 081 tie at zero edits and no
    // repair is given. When a later token agrees on the key, the first record stays even if the
    // later one needed fewer swaps.
    const TokenCase cases[] = {
        {"glyphs in prefix and number", u"OPO1-OO1"_s, {u"OP01-001"_s},
            BandaiTokenRepair {u"OP01-001"_s, u"OPO1-OO1"_s, 1, false}},
        {"glued rarity ignored", u"OP01-001R"_s, {u"OP01-001"_s},
            BandaiTokenRepair {u"OP01-001"_s, u"OP01-001"_s, 0, false}},
        {"space after the hyphen", u"op01- 0O1 sr"_s, {u"OP01-001"_s},
            BandaiTokenRepair {u"OP01-001"_s, u"OP01-0O1"_s, 0, false}},
        {"two tokens disagree", u"OP01-001 OP02-002"_s, {u"OP01-001"_s, u"OP02-002"_s}, std::nullopt},
        {"two readings at one count", u"OP01-0D1"_s, {u"OP01-001"_s, u"OP01-081"_s}, std::nullopt},
        {"two-wide number", u"EX01-O1"_s, {u"EX01-01"_s}, BandaiTokenRepair {u"EX01-01"_s, u"EX01-O1"_s, 0, false}},
        {"glued digit leaves no width", u"OP01-0012"_s, {u"OP01-001"_s}, std::nullopt},
        {"a later token of the same key keeps the first record", u"0P01-001 OP01-001"_s, {u"OP01-001"_s, u"8P01-001"_s},
            BandaiTokenRepair {u"OP01-001"_s, u"0P01-001"_s, 1, true}},
        {"contested by the wider look-alikes", u"0P01-001"_s, {u"OP01-001"_s, u"8P01-001"_s},
            BandaiTokenRepair {u"OP01-001"_s, u"0P01-001"_s, 1, true}},
        {"letter before the token", u"XOP01-001"_s, {u"OP01-001"_s}, std::nullopt},
        {"nothing held", u"OP01-001"_s, {}, std::nullopt},
        {"no token", u""_s, {u"OP01-001"_s}, std::nullopt},
    };
    for (const TokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bandaiTokenRepair(c.text, holds(c.held)), c.expected);
    }
}

TEST(BandaiTokenRepair, ContestedFlagsAndRepeats)
{
    // The first token picks OP01-001 with one swap; the wider look-alikes also reach 8P01-001.
    const KnownKey has = holds({u"OP01-001"_s, u"8P01-001"_s, u"DP01-002"_s});
    // Q becomes O in one swap. DP01-002 is held under another number, so it is no second reading
    // of a token ending in 001.
    const std::optional<BandaiTokenRepair> first = bandaiTokenRepair(u"QP01-001"_s, has);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->key, u"OP01-001"_s);
    EXPECT_EQ(first->edits, 1);
    EXPECT_FALSE(first->contested);
    // A later token of the same key that was contested makes the repair contested; the first token's
    // record stays.
    const std::optional<BandaiTokenRepair> both = bandaiTokenRepair(u"QP01-001 0P01-001"_s, has);
    // The second token can also be read as 8P01-001, and its doubt carries over to the merged
    // result although the token text comes from the first.
    ASSERT_TRUE(both);
    EXPECT_EQ(both->token, u"QP01-001"_s);
    EXPECT_TRUE(both->contested);
    // A token read twice counts once.
    EXPECT_EQ(bandaiTokenRepair(u"QP01-001 QP01-001"_s, has), first);
}

}  // namespace
}  // namespace tandrel
