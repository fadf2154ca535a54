// Published and shipped hit tables: a table per product, the shipped-first products, and the published
// file's lookups, selectors, overrides and count-only rules.
#include "app/stream/breaks/published_hit_tables.h"

#include "app/stream/breaks/hit_tables.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using hit_tables::shippedHitTable;

// Checks which hit table a product gets, first from the compiled numbers alone and then with a
// small published document beside them. Tables are flattened to one line of text, so a single
// comparison covers tier names, order and rates; a tier without a rate shows as "-" and a missing
// table as "none". The fixture goes through the real parser, so its rules have passed the same
// checks as any other document.
QString tiersText(const std::optional<HitTable> &table)
{
    if (!table)
        return u"none"_s;
    QStringList parts;
    for (const HitTier &t : table->tiers)
        parts.append(t.name + u' ' + (t.perCase ? hitNumberText(*t.perCase) : u"-"_s));
    return parts.join(u", "_s);
}

// One game with one rule per kind of selector, all sharing a single tier table. The first rule
// overrides only SP, and its source has outer spaces to show they survive. The second names a set
// that the exclude pattern also matches, so it can never answer.
PublishedHitTables published()
{
    const auto tables = PublishedHitTables::parse(Json::parse(R"({"schema": 1, "exclude": "Promo",
      "tiers": {"op": [{"name": "SEC", "groups": ["SEC"], "perCase": 6}, {"name": "SP", "groups": ["SP"], "perCase": 2}]},
      "games": {"onepiece": [{"setPrefix": ["Extra Booster"], "tiers": "op", "source": " Published. ", "perCase": {"SP": 3}},
                             {"sets": ["Kingdoms Promo Pack"], "tiers": "op", "source": "Never.", "countOnly": true},
                             {"codePrefix": "EB01", "tiers": "op", "source": "Counted.", "countOnly": true}]}})"));
    EXPECT_TRUE(tables);
    return *tables;
}

TEST(ShippedHitTables, ATablePerProduct)
{
    // An empty source goes with the rows that expect no table, where it is not compared.
    struct Case {
        QString game;
        QString set;
        QString code;
        QString tiers;
        QString source;
    } cases[] = {
        {u"onepiece"_s, u"Extra Booster Memorial Collection"_s, u"EB02"_s,
            u"Leader Alt Art -, SEC -, Alt Art -, SP -, Treasure Rare -, Manga -, SR -"_s,
            u"No published numbers for this product: the tiers only count."_s},
        {u"onepiece"_s, u"Extra Booster Anime 25th"_s, u"EB05"_s,
            u"SR 60, Alt Art 29, SEC 8.5, Leader Alt Art 8.5, SP 3, Manga -"_s,
            u"Quel's estimates for EB05 (12-box case). Adjust to your product."_s},
        {u"onepiece"_s, u"Romance Dawn"_s, u"OP01"_s,
            u"Leader Alt Art 4, SEC 5, Alt Art 10, SP 2, Treasure Rare 1, Manga -, SR -"_s,
            u"Community estimate: Pellbrook case mapping (OP17, 3 cases). Adjust to your set."_s},
        {u"gundam"_s, u"Starter Deck Heroic Beginnings"_s, u"ST01"_s, u"none"_s, {}},
        {u"gundam"_s, u"Something New"_s, u"GD09"_s, u"LR 96, Alt Art -, R+ -, SP -, LR++ -, U+ / C+ -"_s,
            u"LR from every source (~8 a box); the rest have no agreed number, so they only count."_s},
        {u"dbzmasters"_s, u"Galactic Battle"_s, u"BT1"_s,
            u"SCR -, SPR 4, God Rare -, SLR -, Concept Rare -, Set special -, SR -"_s,
            u"Community seeding list (marlowfen): SCR and SPR per case."_s},
        {u"dbzmasters"_s, u"Cross Spirits"_s, u"BT17"_s,
            u"SCR 2, SPR -, God Rare -, SLR -, Concept Rare -, Set special -, SR -"_s,
            u"Community estimate (Fennick Wire): two Secret Rares a 12-box case; God Rare about 1 in 2-4 cases. Adjust to your product."_s},
        {u"dbzmasters"_s, u"Unknown"_s, u"BT30"_s,
            u"SCR -, SPR -, God Rare -, SLR -, Concept Rare -, Set special -, SR -"_s,
            u"No published numbers for this set: the tiers only count."_s},
        {u"riftbound"_s, u"Origins"_s, u"OGN"_s,
            u"Epic 36, Alt Art 12, Overnumbered 2, Signed Overnumbered -, Spirit Forge -, Ultimate -, Alt Art Rune -"_s,
            u"Riot's own Origins rates: Epic ~1 in 4 packs, alt art ~2 a box, Overnumbered ~1 per 3 boxes. Averages: hits land at random."_s},
        {u"riftbound"_s, u"Next"_s, u"RAD"_s,
            u"Epic 42, Alt Art 14, Overnumbered -, Signed Overnumbered -, Spirit Forge -, Ultimate -, Alt Art Rune -"_s,
            u"Community estimate: Pellbrook, Radiance openings (330 packs, one sealed case; some promotional boxes, so it may run warm). Averages: hits land at random."_s},
        {u"fusionworld"_s, u"Awakened Pulse"_s, u"FB01"_s,
            u"SR 66, SR Alt Art 18, SCR 8, SCR Alt Art -, God Rare -, Leader Alt Art -"_s,
            u"Community estimate: Pellbrook, FB10 openings (~120 packs). Adjust to your set."_s},
        {u"fusionworld"_s, u"Awakened Pulse Promo"_s, u"FB01"_s, u"none"_s, {}},
        {u"pokemon"_s, u"Base Set"_s, u"BS"_s, u"none"_s, {}},
    };
    for (const Case &c : cases) {
        // Passing nullptr for the published tables leaves only the compiled ones to answer.
        const std::optional<HitTable> table = shippedHitTable(c.game, c.set, c.code, nullptr);
        EXPECT_EQ(tiersText(table), c.tiers) << c.set.toStdString();
        // The source can be read only when there is a table; a wrongly missing one has already
        // failed the text comparison above.
        if (table) {
            EXPECT_EQ(table->source, c.source) << c.set.toStdString();
        }
    }
}

TEST(PublishedHitTablesLookup, RulesOverridesAndShippedFirst)
{
    const PublishedHitTables tables = published();
    EXPECT_TRUE(tables.coversGame(u"onepiece"_s));
    EXPECT_FALSE(tables.coversGame(u"gundam"_s));

    // The set prefix matches, so SP takes the override of 3 in place of 2, while SEC keeps the
    // table's 6.
    const auto extra = tables.tableFor(u"onepiece"_s, u"Extra Booster X"_s, u"EB02"_s);
    EXPECT_EQ(tiersText(extra), u"SEC 6, SP 3"_s);
    EXPECT_EQ(extra->source, u" Published. "_s);
    // The set is listed by exact name, but "Promo" in it hits the exclude pattern, which is tested
    // before the rules.
    EXPECT_EQ(tiersText(tables.tableFor(u"onepiece"_s, u"Kingdoms Promo Pack"_s, u"PRB"_s)), u"none"_s);
    // The set name fits no rule, so the code prefix decides. That rule is count-only, which drops
    // the 6 and the 2 but keeps both tiers.
    EXPECT_EQ(tiersText(tables.tableFor(u"onepiece"_s, u"Memorial"_s, u"EB01"_s)), u"SEC -, SP -"_s);

    // Covered game: an OP set without a rule gets nothing; EB05 stays shipped; EB01 is named by a rule.
    EXPECT_EQ(tiersText(shippedHitTable(u"onepiece"_s, u"Romance Dawn"_s, u"OP01"_s, &tables)), u"none"_s);
    // No rule names this code, so the compiled table stays. Without its shipped-first status it
    // would get none, like the OP set above.
    EXPECT_EQ(shippedHitTable(u"onepiece"_s, u"Anime 25th"_s, u"EB05"_s, &tables)->source,
        u"Quel's estimates for EB05 (12-box case). Adjust to your product."_s);
    // The code equals the rule's prefix in full, which is what lets the published table replace a
    // shipped-first one. The compiled table would have shown SR 60 first.
    EXPECT_EQ(tiersText(shippedHitTable(u"onepiece"_s, u"Memorial"_s, u"EB01"_s, &tables)), u"SEC -, SP -"_s);
    // A game the file does not cover keeps its shipped tables.
    EXPECT_EQ(shippedHitTable(u"riftbound"_s, u"Spiritforged"_s, {}, &tables)->tiers[2].perCase, std::nullopt);
    // Index 0 is Epic and index 2 is Overnumbered, following the order of the tier list. The empty
    // code does no harm, since this set is found by name.
    EXPECT_EQ(shippedHitTable(u"riftbound"_s, u"Spiritforged"_s, {}, &tables)->tiers[0].perCase, 36.0);

    // A remembered table wins with every tier, even those no card falls into.
    HitPresets presets;
    // The published tables give this set nothing, as checked above, so the expected "Mine 1" can
    // only come from the remembered table.
    presets.remember(u"onepiece"_s, u"Romance Dawn"_s, {HitTier {u"Mine"_s, 1.0, std::nullopt, {u"Q"_s}, 0, {}}});
    EXPECT_EQ(
        tiersText(presets.tableWithSource(u"onepiece"_s, u"Romance Dawn"_s, u"OP01"_s, {}, &tables)), u"Mine 1"_s);
}

}  // namespace
}  // namespace tandrel
