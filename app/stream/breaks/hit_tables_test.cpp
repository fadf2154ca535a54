// Hit tables: the CSV the board edits, set codes, starter tiers, the choice of the table to offer and
// the presets file.
#include "app/stream/breaks/hit_tables.h"

#include "app/stream/breaks/published_hit_tables.h"
#include "app/stream/server/stream_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using namespace hit_tables;

// Exercises hit tables from CSV text to the saved file, comparing whole tiers so that a wrong
// rate, group or leftover count shows up. The tier helper builds an uncounted tier, with the
// groups before the rates because most expectations need no rate. The CSV and preset tests go both
// ways, writing and then reading, and add damaged input by hand. The file test works in a
// temporary folder and has to wait for the writer before it reads back.
HitTier tier(const QString &name, QStringList groups, std::optional<double> perCase = std::nullopt,
    std::optional<double> perBox = std::nullopt)
{
    return HitTier {name, perCase, perBox, std::move(groups), 0, {}};
}

QStringList namesOf(const QList<HitTier> &tiers)
{
    QStringList names;
    for (const HitTier &t : tiers)
        names.append(t.name);
    return names;
}

TEST(HitTableCsv, ReadsHeadersRatesAndGroups)
{
    // Four rows give three tiers: the row with a blank name is skipped although it has a rate.
    // "Zero" stays but loses both rates, since 0 and -2 are not above zero, and "many" is no
    // number, which leaves "Word" with its box rate alone.
    const QList<HitTier> read = parseHitTableCsv(
        u"\ufeffTier,Per case,Per box,Counts\r\nSEC,5,,SEC | SEC Alt Art\r\n  ,3,,x\r\nZero,0,-2,Z\r\nWord,many,1.5,\r\n"_s);
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[0], tier(u"SEC"_s, {u"SEC"_s, u"SEC Alt Art"_s}, 5.0));
    EXPECT_EQ(read[1], tier(u"Zero"_s, {u"Z"_s}));
    EXPECT_EQ(read[2], tier(u"Word"_s, {}, std::nullopt, 1.5));

    const QList<HitTier> both = parseHitTableCsv(u"Name,Boxes per case,Groups\nSP,2,SP\n"_s);
    ASSERT_EQ(both.size(), 1);
    EXPECT_EQ(both[0], tier(u"SP"_s, {u"SP"_s}, 2.0, 2.0));

    // 25 rows check the cut at 20, with "Hit" as the name header and no rate columns at all.
    QString many = u"Hit,Counts\n"_s;
    for (int i = 0; i < 25; ++i)
        many += u"T"_s + QString::number(i) + u",G\n"_s;
    EXPECT_EQ(parseHitTableCsv(many).size(), 20);
    // "Spot" is not a header for the name, so the rows are refused even though "Counts" is
    // recognised.
    EXPECT_TRUE(parseHitTableCsv(u"Spot,Counts\nA,B\n"_s).isEmpty());
    EXPECT_TRUE(parseHitTableCsv(u""_s).isEmpty());

    // The name holds a comma and quotes and one group holds a comma, the characters that could
    // break a cell.
    const QList<HitTier> written {
        tier(u"Alt, \"Art\""_s, {u"SR Alt Art"_s, u"R,1"_s}, 8.5, 0.25), tier(u"SP"_s, {u"SP"_s}, 12.0)};
    const QString csv = hitTableCsv(written);
    // Quotes are doubled inside a quoted cell, the whole group list is quoted because of "R,1",
    // and the rate 12.0 is written without decimals.
    EXPECT_EQ(
        csv, u"Tier,Per case,Per box,Counts\r\n\"Alt, \"\"Art\"\"\",8.5,0.25,\"SR Alt Art | R,1\"\r\nSP,12,,SP\r\n"_s);
    EXPECT_EQ(parseHitTableCsv(csv), written);
    HitTracker tracker;
    tracker.tiers = written;
    EXPECT_EQ(tracker.tableCsv(), csv);
}

TEST(HitTableCsv, SetCodesAndStarterTiers)
{
    // Just the last field, the key, is filled, since setCodeOf looks at nothing else.
    const auto cards = [](QStringList keys) {
        QList<HitSourceCard> out;
        for (const QString &k : keys)
            out.append(HitSourceCard {{}, {}, {}, {}, k});
        return out;
    };
    // OP05 occurs twice, P and ST10 once each. In the next line both codes occur once and the
    // first in the list wins.
    EXPECT_EQ(setCodeOf(cards({u"OP05-001"_s, u"OP05-002"_s, u"P-001"_s, u"ST10/3"_s})), u"OP05"_s);
    EXPECT_EQ(setCodeOf(cards({u"ST10/3"_s, u"OP05-1"_s})), u"ST10"_s);
    EXPECT_EQ(setCodeOf(cards({u"-x"_s, u"abc"_s})), QString());

    // Common and PR are base groups and are passed over, so the second tier is G0. The limit of 20
    // leaves SEC and G0 to G18.
    QList<std::pair<QString, int>> groups {{u"SEC"_s, 1}, {u"Common"_s, 40}, {u"PR"_s, 2}};
    for (int i = 0; i < 30; ++i)
        groups.append({u"G"_s + QString::number(i), 3});
    const QList<HitTier> starter = starterTiers(groups);
    ASSERT_EQ(starter.size(), 20);
    EXPECT_EQ(starter[0], tier(u"SEC"_s, {u"SEC"_s}));
    EXPECT_EQ(starter[1].name, u"G0"_s);
}

TEST(HitPresetsChoice, RememberedPublishedShippedAndCut)
{
    HitPresets presets;
    // The tier has a count, a hit and a group that no card has. The first two must vanish when it
    // is remembered, and the unmatched group must not get the tier cut.
    HitTier counted = tier(u"Mine"_s, {u"Nothing here"_s}, 3.0);
    counted.found = 4;
    counted.hits = {u"x"_s};
    presets.remember(u"gundam"_s, u"Phantom Aria"_s, {counted});
    // An empty set name stores nothing, so the size stays at 1.
    presets.remember(u"gundam"_s, QString(), {counted});
    EXPECT_EQ(presets.tables.size(), 1);
    const auto mine = presets.tableWithSource(u"gundam"_s, u"Phantom Aria"_s, u"GD04"_s, {}, nullptr);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->source, u"Your table for this set."_s);
    EXPECT_EQ(mine->tiers, QList<HitTier> {tier(u"Mine"_s, {u"Nothing here"_s}, 3.0)});

    const HitPresets none;
    // These are group names, while the expected list below holds tier names; a tier such as "U+ /
    // C+" stays because "U+" is present.
    const QSet<QString> present {u"Legend Rare"_s, u"LR+"_s, u"R+"_s, u"SP"_s, u"C++"_s, u"U+"_s};
    const auto aria = none.tableWithSource(u"gundam"_s, u"Phantom Aria"_s, u"GD04"_s, present, nullptr);
    ASSERT_TRUE(aria);
    EXPECT_EQ(
        namesOf(aria->tiers), (QStringList {u"LR"_s, u"Alt Art"_s, u"R+"_s, u"SP"_s, u"C++ Resource"_s, u"U+ / C+"_s}));
    // SP is the only group present, yet all five tiers come back, because this product is one that
    // keeps every tier.
    const auto trails = none.tableWithSource(u"gundam"_s, u"Stardust Trails"_s, u"GD05"_s, {u"SP"_s}, nullptr);
    ASSERT_TRUE(trails);
    EXPECT_EQ(trails->tiers.size(), 5);
    // No table exists for this set, which gives no value rather than an empty table.
    EXPECT_FALSE(none.tableWithSource(u"gundam"_s, u"Starter Deck 01"_s, u"ST01"_s, present, nullptr));
}

TEST(HitPresetsFile, ReadsWhatItWroteAndSkipsWhatItCannotRead)
{
    test::TempDir data;
    // No file has been written yet, and that reads as empty presets, not as a failure.
    EXPECT_TRUE(readHitPresets(data.path()).tables.isEmpty());
    HitPresets presets;
    presets.remember(u"onepiece"_s, u"Romance Dawn"_s, {tier(u"SEC"_s, {u"SEC"_s}, 5.0), tier(u"SP"_s, {u"SP"_s})});
    presets.remember(u"riftbound"_s, u"Origins"_s, {tier(u"Epic"_s, {u"Epic"_s}, 36.0)});
    writeHitPresets(data.path(), presets);
    // writeHitPresets just hands the text over, so reading before the writer is idle could miss
    // the file.
    test::run(StreamFileWriter::of(hitPresetsFile(data.path())).idle());
    EXPECT_EQ(readHitPresets(data.path()), presets);

    // Only "a|b" survives: its second tier has no name, "c|d" is empty, "e|f" is no list, and the
    // name in "g|h" is a number. The found count and hits of "T" are cleared on reading.
    const Json doc = Json::parse(
        R"({"a|b":[{"name":"T","groups":["G"],"found":9,"hits":["h"]},{"x":1}],"c|d":[],"e|f":"junk","g|h":[{"name":3}]})");
    const HitPresets read = HitPresets::fromJson(doc);
    ASSERT_EQ(read.tables.size(), 1);
    EXPECT_EQ(read.tables.value(u"a|b"_s), QList<HitTier> {tier(u"T"_s, {u"G"_s})});

    // Text that is not valid JSON replaces the good file, and the presets must come back empty
    // instead of throwing.
    test::writeAll(hitPresetsFile(data.path()), "[1,2");
    EXPECT_TRUE(readHitPresets(data.path()).tables.isEmpty());
}

}  // namespace
}  // namespace tandrel
