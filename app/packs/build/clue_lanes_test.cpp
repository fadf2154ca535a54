#include "app/packs/build/clue_lanes.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using clue_lanes::laneDrift;

// A pack row: label, name, set, image, price, id, artist, then clue cells.
Json row(const char *label, const char *name, const char *set, const char *id, const char *artist,
    std::initializer_list<const char *> clueCells = {})
{
    Json r = Json::array({label, name, set, "", 100, id, artist});
    for (const char *c : clueCells) {
        r.push_back(c);
    }
    return r;
}

// `n` rows under one key each, the first `withArtist` of them credited.
Json lorcanaRows(int n, int withArtist)
{
    Json cards = Json::object();
    for (int i = 0; i < n; ++i) {
        cards[std::to_string(i)] = Json::array({row("C", "n", "S", "l:1", i < withArtist ? "Ann" : "")});
    }
    return cards;
}

TEST(LaneDriftTest, SwitchesOffLanesBelowDeclaredLessSlack)
{
    const PackClues none;
    struct Case {
        const char *what;
        QString game;
        Json cards;
        QStringList disabled;
    } cases[] = {
        {"80% of a 100% lane with 15% slack", u"lorcana"_s, lorcanaRows(10, 8), {u"artist/rowArtist"_s}},
        {"90% of it", u"lorcana"_s, lorcanaRows(10, 9), {}},
        {"no clue table", u"slab"_s, lorcanaRows(10, 0), {}},
        {"empty pack", u"lorcana"_s, Json::object(), {}},
        {"only empty row lists", u"lorcana"_s, Json::parse(R"({"a":[],"b":{}})"), {}},
        {"no live lane", u"riftbound"_s, lorcanaRows(10, 0), {}},
        {"no live lane either", u"pokemonjp"_s, lorcanaRows(10, 0), {}},
        {"cards not an object", u"lorcana"_s, Json::array({1}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto drift = laneDrift(c.game, c.cards, none);
        EXPECT_EQ(drift.disabled, c.disabled);
        EXPECT_EQ(drift.lines.size(), c.disabled.size());
    }
    const auto off = laneDrift(u"lorcana"_s, lorcanaRows(10, 8), none);
    ASSERT_EQ(off.lines.size(), 1);
    EXPECT_EQ(off.lines[0],
        u"clue lane DISABLED lorcana artist/rowArtist: pack coverage 80.0% vs declared 100.0% (slack 15%)"_s);
}

TEST(LaneDriftTest, SamplesAtMostFourThousandRows)
{
    // Rows alternate credited / uncredited under one key.
    const auto alternating = [](int n) {
        Json rows = Json::array();
        for (int i = 0; i < n; ++i) {
            rows.push_back(row("C", "n", "S", "l:1", i % 2 == 0 ? "Ann" : ""));
        }
        return Json {{"k", rows}};
    };
    // 4000 rows are all read: half credited.
    EXPECT_EQ(laneDrift(u"lorcana"_s, alternating(4000), PackClues()).disabled, QStringList {u"artist/rowArtist"_s});
    // 4001 rows are read with step 2 (rows 0, 2, 4, ...), all credited.
    EXPECT_TRUE(laneDrift(u"lorcana"_s, alternating(4001), PackClues()).disabled.isEmpty());

    // Items that are not rows count towards the total and the numbering but are never sampled.
    Json items = Json::array();
    for (int i = 0; i <= 4000; ++i) {
        if (i == 0 || i == 4000) {
            items.push_back(row("C", "n", "S", "l:1", "Ann"));
        } else if (i % 2 == 0) {
            items.push_back("not a row");
        } else {
            items.push_back(row("C", "n", "S", "l:1", ""));
        }
    }
    EXPECT_TRUE(laneDrift(u"lorcana"_s, Json {{"k", items}}, PackClues()).disabled.isEmpty());
    // Sampled whole, the junk is skipped and the uncredited rows count.
    items.erase(items.size() - 1);
    EXPECT_EQ(laneDrift(u"lorcana"_s, Json {{"k", items}}, PackClues()).disabled, QStringList {u"artist/rowArtist"_s});
}

TEST(LaneDriftTest, EachLaneKindReadsItsOwnCells)
{
    const PackClues fabClues = PackClues::parse(Json::parse(R"({"clues":["rar"],"years":{"Welcome":2019}})"));
    // Year and artist answer on every row; the badge column on none.
    Json fab = Json::object();
    for (int i = 0; i < 10; ++i) {
        fab["WTR" + std::to_string(i)] = Json::array({row("R", "n", "Welcome", "f:1", "Ann", {""})});
    }
    EXPECT_EQ(laneDrift(u"fab"_s, fab, fabClues).disabled, QStringList {u"badge/clueColumn:rar"_s});
    // Without set years the year lane falls off too (declared 0.8977, slack 0.15).
    EXPECT_EQ(laneDrift(u"fab"_s, fab, PackClues()).disabled,
        (QStringList {u"year/rowSetName"_s, u"badge/clueColumn:rar"_s}));

    // Passcodes come from the row id.
    Json ygo = Json::object();
    for (int i = 0; i < 10; ++i) {
        ygo[std::to_string(i)] = Json::array({row("R", "n", "S", i < 9 ? "ygo:1234:en" : "ygo:x", "")});
    }
    EXPECT_TRUE(laneDrift(u"yugioh"_s, ygo, PackClues()).disabled.isEmpty());
    ygo["9"] = Json::array({row("R", "n", "S", "ygo:123456789:en", "")});
    ygo["8"] = Json::array({row("R", "n", "S", "ygo:123456789:en", "")});
    EXPECT_EQ(laneDrift(u"yugioh"_s, ygo, PackClues()).disabled, QStringList {u"passcode/rowId"_s});

    // Names must be non-blank; badges need a listed rarity word; the effect mask column must be filled.
    const PackClues gdClues = PackClues::parse(Json::parse(R"({"clues":["type","txt"],"rarities":["R"]})"));
    Json gd = Json::object();
    for (int i = 0; i < 10; ++i) {
        gd[std::to_string(i)]
            = Json::array({row(i < 5 ? "R · Foil" : "U", " ", "S", "g:1", "", {"Unit", i < 9 ? "abc" : ""})});
    }
    EXPECT_EQ(laneDrift(u"gundam"_s, gd, gdClues).disabled, QStringList {u"badge/rowLabel"_s});
    Json op = Json::object();
    for (int i = 0; i < 10; ++i) {
        op[std::to_string(i)] = Json::array({row("R", i < 5 ? "  " : "Luffy", "S", "o:1", "")});
    }
    EXPECT_EQ(laneDrift(u"onepiece"_s, op, PackClues()).disabled, QStringList {u"name/rowName"_s});
}

TEST(LaneDriftTest, ALaneKeyOnTwoSpinesIsMeasuredOnce)
{
    // Half the rows credit an artist: 50% is below 87.8% less 30%, however many spines check it.
    const PackClues clues = PackClues::parse(Json::parse(R"({"years":{"Base":1999}})"));
    Json cards = Json::object();
    for (int i = 0; i < 10; ++i) {
        cards["BS-" + std::to_string(i)] = Json::array({row("C", "Pika", "Base", "p:1", i % 2 ? "Ken" : "")});
    }
    const auto drift = laneDrift(u"pokemon"_s, cards, clues);
    EXPECT_EQ(drift.disabled, QStringList {u"artist/rowArtist"_s});
    ASSERT_EQ(drift.lines.size(), 1);
    EXPECT_EQ(drift.lines[0],
        u"clue lane DISABLED pokemon artist/rowArtist: pack coverage 50.0% vs declared 87.8% (slack 30%)"_s);
}

TEST(LaneDriftTest, PackedCardsGiveTheSameAnswer)
{
    const Json cards = lorcanaRows(7, 5);
    const PackedCards packed(PackedJsonMap::fromMap(cards));
    const auto plain = laneDrift(u"lorcana"_s, cards, PackClues());
    const auto fromPacked = laneDrift(u"lorcana"_s, packed, PackClues());
    EXPECT_EQ(fromPacked.disabled, plain.disabled);
    EXPECT_EQ(fromPacked.lines, plain.lines);
    ASSERT_EQ(plain.lines.size(), 1);
    EXPECT_TRUE(plain.lines[0].contains(u"pack coverage 71.4% vs declared 100.0%"_s)) << plain.lines[0].toStdString();
}

TEST(CluesNoteTest, SummarisesTheClueLanes)
{
    EXPECT_EQ(clue_lanes::cluesNote(PackClues()), u"schema 1 — no clue lane"_s);
    const PackClues clues = PackClues::parse(Json::parse(R"({
        "schema": 2, "clues": ["a", "b"], "years": {"S": 2000, "T": 2001, "U": 2002},
        "rarities": ["R"], "aliases": {}})"));
    EXPECT_EQ(clue_lanes::cluesNote(clues), u"schema 2: 2 cols, 3 set years, 1 rarity words, 0 artist aliases"_s);
}

}  // namespace
}  // namespace tandrel
