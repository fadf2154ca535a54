// Stamp kinds, the stamp lane and the collector cues.
#include "app/identify/narrow/narrow_stamp.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {
namespace {

NarrowCandidate row(const QString &id, const QString &name, const QString &set, const QString &number)
{
    NarrowCandidate c;
    c.id = id;
    c.name = name;
    c.set = set;
    c.number = number;
    return c;
}

LineConf line(const QString &text, double mean = 0.99, double min = 0.9)
{
    return LineConf {text, mean, min, {}};
}

TEST(NarrowStamp, KindsAndBases)
{
    EXPECT_EQ(stampKindOfRow(u"PLST"_s, u"M20-123"_s), u"list"_s);
    EXPECT_FALSE(stampKindOfRow(u"plst"_s, u"123"_s));
    EXPECT_EQ(stampKindOfRow(u"pm20"_s, u"123p"_s), u"promo"_s);
    EXPECT_EQ(stampKindOfRow(u"pm20"_s, u"123s"_s), u"prerelease"_s);
    EXPECT_EQ(stampKindOfRow(u"pm20"_s, u"123★"_s), u"star"_s);
    EXPECT_FALSE(stampKindOfRow(u"m20"_s, u"123p"_s));
    EXPECT_FALSE(stampKindOfRow(u"m20"_s, u"123"_s));
    EXPECT_EQ(stampBaseOf(u"plst"_s, u"M20-123"_s), (std::pair {u"m20"_s, u"123"_s}));
    EXPECT_EQ(stampBaseOf(u"PM20"_s, u"123s"_s), (std::pair {u"m20"_s, u"123"_s}));
    EXPECT_EQ(stampBaseOf(u"M20"_s, u"123"_s), (std::pair {u"m20"_s, u"123"_s}));
}

TEST(NarrowStamp, LaneCutsTwinGroups)
{
    const NarrowCandidate list = row(u"l"_s, u"Shock"_s, u"plst"_s, u"M20-123"_s);
    const NarrowCandidate plain = row(u"p"_s, u"Shock"_s, u"m20"_s, u"123"_s);
    const NarrowCandidate promo = row(u"pp"_s, u"Shock"_s, u"pm20"_s, u"123p"_s);
    const NarrowCandidate star = row(u"st"_s, u"Shock"_s, u"pm20"_s, u"123★"_s);
    const NarrowCandidate other = row(u"o"_s, u"Opt"_s, u"m20"_s, u"59"_s);
    struct Case {
        const char *what;
        QList<NarrowCandidate> rows;
        QMap<QString, bool> seen;
        std::optional<QStringList> kept;
        QStringList notes;
    };
    const Case cases[] = {
        {"list seen cuts the plain row", {other, list, plain}, {{u"list"_s, true}}, QStringList {u"o"_s, u"l"_s},
            {u"list yes"_s}},
        {"list not seen keeps the plain row", {list, plain}, {{u"list"_s, false}}, QStringList {u"p"_s},
            {u"list no"_s}},
        {"promo not seen", {plain, promo}, {{u"promo"_s, false}}, QStringList {u"p"_s}, {u"promo no"_s}},
        {"promo seen keeps the star twin", {promo, star}, {{u"promo"_s, true}}, std::nullopt, {}},
        {"promo seen cuts plain, star stays", {plain, promo, star}, {{u"promo"_s, true}},
            QStringList {u"pp"_s, u"st"_s}, {u"promo yes"_s}},
        {"two yes kinds", {list, plain, promo}, {{u"list"_s, true}, {u"promo"_s, true}}, std::nullopt, {}},
        {"nothing read", {list, plain}, {}, std::nullopt, {}},
        {"no group", {plain, other}, {{u"list"_s, true}}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        const auto cut = stampNarrow(c.rows, StampField {c.seen});
        ASSERT_EQ(cut.has_value(), c.kept.has_value()) << c.what;
        if (!cut)
            continue;
        QStringList ids;
        for (const NarrowCandidate &k : cut->kept)
            ids << k.id;
        EXPECT_EQ(ids, *c.kept) << c.what;
        EXPECT_EQ(cut->notes, c.notes) << c.what;
    }
}

TEST(NarrowStamp, TwinKindsAndCues)
{
    EXPECT_TRUE(stampTwinKinds({{u"Shock"_s, u"pm20"_s, u"123p"_s}}).isEmpty());
    EXPECT_EQ(stampTwinKinds({{u"Shock"_s, u"pm20"_s, u"123★"_s}, {u"Shock"_s, u"m20"_s, u"123"_s},
                  {u"Shock"_s, u"pm20"_s, u"123s"_s}, {u"Shock"_s, u"plst"_s, u"M20-123"_s}}),
        (QStringList {u"list"_s, u"prerelease"_s}));

    EXPECT_EQ(collectorStampCues({line(u"Prerelease Event"_s)}, line(u"P 007/280"_s), u"7"_s),
        (QStringList {u"rarity P"_s, u"Prerelease"_s}));
    EXPECT_EQ(collectorStampCues({}, line(u"POO7"_s), u"7"_s), QStringList {u"rarity P"_s});
    EXPECT_TRUE(collectorStampCues({}, line(u"P 007/280"_s, 0.9), u"7"_s).isEmpty());
    EXPECT_TRUE(collectorStampCues({}, line(u"UP 007"_s), u"7"_s).isEmpty());
    EXPECT_TRUE(collectorStampCues({}, line(u"p 007"_s), u"7"_s).isEmpty());
    EXPECT_TRUE(collectorStampCues({}, line(u"P 0071"_s), u"7"_s).isEmpty());
    EXPECT_TRUE(collectorStampCues({line(u"Prereleases"_s)}, std::nullopt, u"7"_s).isEmpty());
    EXPECT_TRUE(collectorStampCues({line(u"PRERELEASE"_s, 0.5)}, std::nullopt, QString()).isEmpty());

    EXPECT_EQ(promoKindOf(u"promopack, prerelease"_s), u"prerelease"_s);
    EXPECT_EQ(promoKindOf(u" PromoPack "_s), u"promo"_s);
    EXPECT_FALSE(promoKindOf(u"boosterfun"_s));

    EXPECT_EQ(stampCueLine({u"rarity P"_s, u"Prerelease"_s}, u"pick:mtg:x"_s),
        u"stamp: Prerelease + rarity P read -> prerelease rows first (pick:mtg:x)"_s);
    EXPECT_EQ(stampCueLine({u"rarity P"_s}, u"id"_s), u"stamp: rarity P read -> promo rows first (id)"_s);
}

TEST(NarrowStamp, CueOrder)
{
    const QList<StampCueRow> rows {
        {u"m20"_s, u"123"_s, std::nullopt},
        {u"m20"_s, u"50"_s, std::nullopt},
        {u"pm20"_s, u"123p"_s, u"promo"_s},
        {u"pm20"_s, u"123s"_s, u"prerelease"_s},
    };
    EXPECT_EQ(stampCueOrder(rows, {u"rarity P"_s}), (QList<int> {2, 1, 3, 0}));
    EXPECT_EQ(stampCueOrder(rows, {u"Prerelease"_s}), (QList<int> {3, 1, 0, 2}));
    EXPECT_EQ(stampCueOrder(rows, {u"Prerelease"_s, u"rarity P"_s}), (QList<int> {3, 1, 2, 0}));
    EXPECT_FALSE(stampCueOrder({rows[2], rows[0], rows[1]}, {u"rarity P"_s}));
    EXPECT_FALSE(stampCueOrder(rows, {}));
}

}  // namespace
}  // namespace tandrel::narrow
