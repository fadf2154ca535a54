// Sale lines and their reader: which lines are sales, which spot they name, and what is suggested once.
#include "app/stream/live/whatnot_watch.h"

#include "app/stream/server/stream_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <limits>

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

namespace tandrel {
namespace {

TEST(WhatnotWatchSettings, EachMemberJudgedOnItsOwn)
{
    using R = WhatnotWatchSettings::Region;
    const auto parse
        = [](const char *text) { return WhatnotWatchSettings::fromJson(nlohmann::ordered_json::parse(text)); };
    const WhatnotWatchSettings clamped = parse(R"({"titleMatch":"   ","region":[0.99,-1,0.5,2]})");
    EXPECT_EQ(clamped.titleMatch, u"Whatnot"_s);
    EXPECT_EQ(clamped.region[0], 0.98);
    EXPECT_EQ(clamped.region[1], 0.0);
    EXPECT_NEAR(clamped.region[2], 0.02, 1e-12);  // 1 − 0.98 in binary
    EXPECT_EQ(clamped.region[3], 1.0);
    EXPECT_EQ(parse(R"({"titleMatch":" Sales board 2 ","region":[0.1,0.2,0.3]})"),
        (WhatnotWatchSettings {u"Sales board 2"_s, WhatnotWatchSettings::kDefaultRegion}));
    EXPECT_EQ(parse(R"({"titleMatch":7,"region":[0.1,0.2,0.3,"0.4"]})"), WhatnotWatchSettings {});
    EXPECT_EQ(parse(R"([1,2])"), WhatnotWatchSettings {});
    nlohmann::ordered_json infinite = nlohmann::ordered_json::parse(R"({"region":[0.1,0.2,0.3,0.4]})");
    infinite["region"][2] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(WhatnotWatchSettings::fromJson(infinite).region, WhatnotWatchSettings::kDefaultRegion);
    EXPECT_EQ(parse(R"({"region":[0.1,0.2,0.3,0.4]})").region, (R {0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(WhatnotWatchSettings {}.toJson().dump(), R"({"titleMatch":"Whatnot","region":[0.66,0.3,0.33,0.66]})");
}

TEST(WhatnotWatchSettings, FileRoundTripAndBadFiles)
{
    test::TempDir dir;
    EXPECT_EQ(whatnot_watch::readWhatnotWatch(dir.path()), WhatnotWatchSettings {});
    const WhatnotWatchSettings mine {u"Sales board 2"_s, {0.5, 0.25, 0.5, 0.75}};
    whatnot_watch::writeWhatnotWatch(dir.path(), mine);
    test::run(StreamFileWriter::of(whatnot_watch::whatnotWatchFile(dir.path())).idle());
    EXPECT_EQ(test::readAll(dir.file(u"carddata/whatnot_watch.json"_s)),
        QByteArrayLiteral(R"({"titleMatch":"Sales board 2","region":[0.5,0.25,0.5,0.75]})"));
    EXPECT_EQ(whatnot_watch::readWhatnotWatch(dir.path()), mine);
    ASSERT_TRUE(test::writeAll(whatnot_watch::whatnotWatchFile(dir.path()), "{not json"));
    EXPECT_EQ(whatnot_watch::readWhatnotWatch(dir.path()), WhatnotWatchSettings {});
}

TEST(WhatnotWatchPicture, RegionAndImageSteps)
{
    EXPECT_EQ(whatnot_watch::areaForOcr(1000, 800, WhatnotWatchSettings::kDefaultRegion), QRect(660, 240, 330, 528));
    // Less than half a pixel wide still reads one column; a region past the edge is cut at it.
    EXPECT_EQ(whatnot_watch::areaForOcr(10, 10, {0.5, 0.5, 0.04, 0.9}), QRect(5, 5, 1, 5));

    const auto filled = [](int w, int h, uchar b, uchar g, uchar r) {
        WinCapture capture {w, h, QByteArray(qsizetype(w) * h * 4, '\0')};
        for (qsizetype i = 0; i < capture.pixels.size(); i += 4) {
            capture.pixels[i] = char(b);
            capture.pixels[i + 1] = char(g);
            capture.pixels[i + 2] = char(r);
        }
        return capture;
    };
    const QImage dark = whatnot_watch::ocrPicture(filled(1000, 800, 40, 40, 40), WhatnotWatchSettings::kDefaultRegion);
    EXPECT_EQ(dark.size(), QSize(660, 1056));
    EXPECT_EQ(dark.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(qGray(dark.pixel(10, 10)), 255 - 40);  // (29 + 150 + 77) · 40 / 256 = 40, inverted
    const QImage light = whatnot_watch::ocrPicture(filled(20, 20, 220, 200, 180), {0, 0, 1, 1});
    EXPECT_EQ(qGray(light.pixel(3, 3)), (29 * 220 + 150 * 200 + 77 * 180) >> 8);
    // No enlarging past 8192 a side.
    EXPECT_EQ(whatnot_watch::ocrPicture(filled(8193, 2, 0, 0, 0), {0, 0, 1, 1}).size(), QSize(8193, 2));
}

}  // namespace
}  // namespace tandrel
