// Sale lines and their reader: which lines are sales, which spot they name, and what is suggested once.
#include "app/stream/whatnot_watch.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

StreamBreak spotsBreak(int count)
{
    return StreamBreak::create(count, {}, BreakFormat::randomSpots, u"Test"_s);
}

StreamBreak labelled(const QStringList &labels)
{
    QList<SpotDef> defs;
    for (const QString &label : labels)
        defs.append(SpotDef {label, {}, {}, {}, {}});
    return StreamBreak::create(0, defs, BreakFormat::pickYourSpot, u"Test"_s);
}

TEST(SaleLine, ReadsBuyerAndSpot)
{
    const StreamBreak twelve = spotsBreak(12);
    ASSERT_EQ(twelve.spots()[9].label, u"Spot 10"_s);
    const StreamBreak six = spotsBreak(6);
    const StreamBreak teams = labelled({u"Lakers"_s, u"Box 10"_s, u"LA"_s, u"Los Angeles Lakers"_s});
    const struct {
        QString line;
        const StreamBreak &brk;
        std::optional<QString> buyer;
        std::optional<int> spot;
    } cases[] = {
        // The label Spot 1 is not a whole token in "Spot 10", and the longer label wins.
        {u"@fan_42 won Spot 10"_s, twelve, u"fan_42"_s, 9},
        {u"you won!"_s, twelve, std::nullopt, std::nullopt},
        {u"nobody won"_s, twelve, std::nullopt, std::nullopt},
        {u"@fan_42 is here for Spot 3"_s, twelve, std::nullopt, std::nullopt},
        {u"Congrats, kit bought pick #7"_s, twelve, std::nullopt, std::nullopt},
        {u"kit bought pick #7"_s, twelve, u"kit"_s, 6},
        {u"kit bought pick #7"_s, six, u"kit"_s, std::nullopt},
        {u"kit won box 0"_s, six, u"kit"_s, std::nullopt},
        {u"kit won box 010"_s, teams, u"kit"_s, 1},
        {u"rue got the big hit"_s, twelve, u"rue"_s, std::nullopt},
        {u"claimed by @ab.cd"_s, twelve, u"ab.cd"_s, std::nullopt},
        {u"Spot 4 was claimed by jo_x"_s, twelve, u"jo_x"_s, 3},
        // A refused first match does not fall through: "@seller" decides before "by jo".
        {u"@seller: bought by jo"_s, twelve, std::nullopt, std::nullopt},
        {u"  @Big_Tim wins the los angeles lakers!  "_s, teams, u"Big_Tim"_s, 3},
        // "la" is too short to count as a label; "lakers2" is not the token "lakers".
        {u"mo bought la lakers2"_s, teams, u"mo"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto sale = whatnot_watch::parseSaleLine(c.line, c.brk);
        ASSERT_EQ(sale.has_value(), c.buyer.has_value()) << c.line.toStdString();
        if (!sale)
            continue;
        EXPECT_EQ(sale->buyer, *c.buyer) << c.line.toStdString();
        EXPECT_EQ(sale->spot, c.spot) << c.line.toStdString();
        EXPECT_EQ(sale->line, c.line.trimmed());
    }
}

TEST(SaleLine, BoundedDistance)
{
    using whatnot_watch::boundedDistance;
    EXPECT_EQ(boundedDistance(u"kitwonspot4"_s, u"kitwanspot4"_s, 1), 1);
    EXPECT_EQ(boundedDistance(u"kitwonspot4"_s, u"kitwanspat4"_s, 1), 2);
    EXPECT_EQ(boundedDistance(u"abc"_s, u"abcdef"_s, 2), 3);
    EXPECT_EQ(boundedDistance(u""_s, u"ab"_s, 2), 2);
    EXPECT_EQ(boundedDistance(u"kitten"_s, u"sitting"_s, 5), 3);
}

TEST(SaleReader, SuggestsEachSaleOnce)
{
    StreamBreak brk = spotsBreak(12);
    BreakSaleReader reader;
    // What is on screen when watching begins is only remembered.
    EXPECT_TRUE(reader.feed({u"@old won Spot 2"_s, u"chat hello"_s}, brk).isEmpty());
    EXPECT_TRUE(reader.feed({u"@old won Spot 2"_s, u"chat hello"_s}, brk).isEmpty());

    const auto first = reader.feed({u"@old won Spot 2"_s, u"kit won spot 4"_s}, brk);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0], (SaleSuggestion {u"kit"_s, 3, u"kit won spot 4"_s}));
    // One letter misread is the same line; two letters in a short line make a new one, but the pair
    // was proposed already; a changed digit is never alike.
    EXPECT_TRUE(reader.feed({u"kit wan spot 4"_s}, brk).isEmpty());
    EXPECT_EQ(reader.seen().size(), 3);
    EXPECT_TRUE(reader.feed({u"kit wan spat 4"_s}, brk).isEmpty());
    EXPECT_EQ(reader.seen().size(), 4);
    const auto other = reader.feed({u"kit won spot 5"_s}, brk);
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other[0].spot, 4);

    // A buyer already on the spot, in any case, is not suggested.
    brk.setBuyer(6, u"Ann"_s);
    EXPECT_TRUE(reader.feed({u"@ann won Spot 7"_s}, brk).isEmpty());
    // Without a spot, no pair is kept: a new line of the same buyer is suggested again.
    EXPECT_EQ(reader.feed({u"zed got a mystery box"_s}, brk).size(), 1);
    EXPECT_EQ(reader.feed({u"zed got the other hit"_s}, brk).size(), 1);

    reader.reset();
    EXPECT_TRUE(reader.seen().isEmpty());
    EXPECT_TRUE(reader.feed({u"kit won spot 9"_s}, brk).isEmpty());
    EXPECT_EQ(reader.feed({u"kit won spot 4"_s}, brk).size(), 1);
}

TEST(SaleReader, KeepsAtMost300Lines)
{
    const StreamBreak brk = spotsBreak(4);
    BreakSaleReader reader;
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << u"line number %1 abc"_s.arg(i);
    reader.feed(lines, brk);
    ASSERT_EQ(reader.seen().size(), BreakSaleReader::kMaxSeen);
    EXPECT_EQ(reader.seen().front(), u"linenumber100abc"_s);
    // Short lines are passed over.
    reader.feed({u"a b!"_s, u"@x"_s}, brk);
    EXPECT_EQ(reader.seen().back(), u"linenumber399abc"_s);
}

}  // namespace
}  // namespace tandrel
