// Swapped set prefixes, from a table of prefixes and depths.
#include "app/model/key_repairs.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

struct SwapCase {
    QString prefix;
    int depth;
    QStringList expected;
};

TEST(SetPrefixRepairs, SwapsEachCharacterInRowOrder)
{
    EXPECT_EQ(setPrefixRepairs(u"OP"), (QStringList{u"DP"_s, u"0P"_s, u"QP"_s}));
    // Characters without a row are never swapped.
    EXPECT_EQ(setPrefixRepairs(u"XY"), QStringList{});
    EXPECT_EQ(setPrefixRepairs(u""), QStringList{});
    // Two positions, left to right.
    EXPECT_EQ(setPrefixRepairs(u"S8"), (QStringList{u"58"_s, u"SB"_s}));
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
    const GlyphSwaps table[] = {{u'A', u"B"}};
    EXPECT_EQ(setPrefixRepairsAt(u"AA", 1, table), (QStringList{u"BA"_s, u"AB"_s}));
    EXPECT_EQ(setPrefixRepairsAt(u"AA", 2, table), (QStringList{u"BB"_s}));
}

}  // namespace
}  // namespace tandrel
