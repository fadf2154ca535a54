/*
 * Checks the companion-language lookups against the real kCardLanguages table and game profiles,
 * with no fixture and no state shared between tests. Most cases sit in small local tables that a
 * loop feeds to the functions. They go from a game and language to lists of packs, from a pack id
 * back to its game, words and label, and then to matching and reading JSON pack rows. A change to
 * the language table therefore shows up here as changed expectations.
 */
#include "app/model/card/card_languages.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using namespace card_languages;

// The pairs cover each shape of row. Pokémon gives the same lists in both languages, while One
// Piece changes just its price packs between "ja" and "en". Dbzmasters has a row without a pack,
// so nothing prices its Japanese cards, and lorcana has no row, so it falls back to its own pack.
TEST(CardLanguagesTest, PackListsPerGameAndLanguage)
{
    struct Case {
        QString game;
        QString language;
        QStringList idPacks;
        QStringList pricePacks;
        QStringList companions;
    } cases[] = {
        {u"pokemon"_s, u"ja"_s, {u"pokemon"_s, u"pokemonjp"_s}, {u"pokemon"_s, u"pokemonjp"_s}, {}},
        {u"pokemon"_s, u"en"_s, {u"pokemon"_s, u"pokemonjp"_s}, {u"pokemon"_s, u"pokemonjp"_s}, {}},
        {u"onepiece"_s, u"ja"_s, {u"onepiece"_s}, {u"onepiecejp"_s}, {u"onepiecejp"_s}},
        {u"onepiece"_s, u"en"_s, {u"onepiece"_s}, {u"onepiece"_s}, {u"onepiecejp"_s}},
        {u"gundam"_s, u"ja"_s, {u"gundam"_s}, {u"gundamjp"_s}, {u"gundamjp"_s}},
        {u"fusionworld"_s, u"ja"_s, {u"fusionworld"_s}, {u"fusionworldjp"_s}, {u"fusionworldjp"_s}},
        {u"dbzmasters"_s, u"ja"_s, {u"dbzmasters"_s}, {}, {}},
        {u"lorcana"_s, u"ja"_s, {u"lorcana"_s}, {u"lorcana"_s}, {}},
    };
    for (const auto &c : cases) {
        // Names the game and language in a failure message, since the EXPECT checks alone don't
        // show which case was running.
        SCOPED_TRACE((c.game + u'/' + c.language).toStdString());
        EXPECT_EQ(idPacksOf(c.game), c.idPacks);
        EXPECT_EQ(pricePacksOf(c.game, c.language), c.pricePacks);
        EXPECT_EQ(companionPacksOf(c.game), c.companions);
    }
}

// sharesEnglishRow is false for Pokémon for two different reasons: "en" finds no row, and "ja"
// finds one that has its own keys.
TEST(CardLanguagesTest, RowsFlagsAndLabels)
{
    EXPECT_FALSE(cardLanguage(u"pokemon"_s, u"en"_s));
    EXPECT_FALSE(sharesEnglishRow(u"pokemon"_s, u"en"_s));
    EXPECT_FALSE(sharesEnglishRow(u"pokemon"_s, u"ja"_s));
    EXPECT_EQ(ownKeysPackOf(u"pokemon"_s, u"ja"_s), u"pokemonjp"_s);
    EXPECT_FALSE(ownKeysPackOf(u"onepiece"_s, u"ja"_s));
    EXPECT_FALSE(languageOfPack(u"pokemon"_s));
    EXPECT_EQ(packGameOf(u"pokemon"_s), u"pokemon"_s);
    EXPECT_EQ(packGameOf(u"gundamjp"_s), u"gundam"_s);
    // The pair shows that sharing the English row and having a pack are separate facts: dbzmasters
    // does the first without the second.
    EXPECT_TRUE(sharesEnglishRow(u"dbzmasters"_s, u"ja"_s));
    EXPECT_FALSE(sharedRowPackOf(u"dbzmasters"_s, u"ja"_s));
    EXPECT_EQ(sharedRowPackOf(u"onepiece"_s, u"ja"_s), u"onepiecejp"_s);

    struct Vocab {
        QString pack;
        QString vocabulary;
        bool pricesOnly;
    } vocab[] = {
        {u"onepiecejp"_s, u"onepiece"_s, true},
        {u"gundamjp"_s, u"gundam"_s, true},
        {u"fusionworldjp"_s, u"fusionworld"_s, true},
        {u"pokemonjp"_s, u"pokemonjp"_s, false},
        {u"pokemon"_s, u"pokemon"_s, false},
    };
    // A pack that just carries prices borrows its game's words, so onepiecejp answers onepiece.
    // The own-key pack pokemonjp and the plain game id pokemon answer themselves.
    for (const auto &v : vocab) {
        EXPECT_EQ(vocabularyPackOf(v.pack), v.vocabulary) << v.pack.toStdString();
        EXPECT_EQ(pricesOnly(v.pack), v.pricesOnly) << v.pack.toStdString();
    }

    EXPECT_EQ(packLabelOf(u"pokemonjp"_s), u"Pokémon · Japanese"_s);
    EXPECT_EQ(packLabelOf(u"onepiece"_s), u"One Piece"_s);
    // An unknown id isn't an error here: the profile lookup answers with Magic's profile.
    EXPECT_EQ(packLabelOf(u"nosuchpack"_s), u"Magic"_s);
    EXPECT_EQ(cardLanguage(u"pokemon"_s, u"ja"_s)->label(), u"Japanese Pokémon"_s);
}

// Both OP01-001 rows have the id "id1", so the label and image must decide between them. Their
// prices, 5 and 9 in cell 4, tell which row came back. The "x", "y" and 0 in the searched rows
// differ from the pack on purpose, as those cells must not affect the match.
TEST(CardLanguagesTest, SameRowInComparesIdLabelAndImage)
{
    const Json pack = Json::parse(R"({
        "OP01-001": [["", "A", "S", "img1", 5, "id1"], ["Parallel", "A", "S", "img2", 9, "id1"]],
        "short": [["", "A", "S"]],
        "notlist": 3})");
    struct Case {
        const char *key;
        const char *row;
        int expectedPrice;  // -1: none
    } cases[] = {
        {"OP01-001", R"(["Parallel", "x", "y", "img2", 0, "id1"])", 9},
        {"OP01-001", R"(["", "x", "y", "img1", 0, "id1"])", 5},
        {"OP01-001", R"(["", "x", "y", "other", 0, "id1"])", -1},  // same id and label, other image
        {"OP01-001", R"(["", "x", "y", "img1", 0, "id2"])", -1},
        {"OP01-001", R"(["", "x", "y"])", -1},  // fewer than six cells
        {"short", R"(["", "A", "S", "img1", 0, "id1"])", -1},
        {"notlist", R"(["", "A", "S", "img1", 0, "id1"])", -1},
        {"missing", R"(["", "A", "S", "img1", 0, "id1"])", -1},
    };
    for (const auto &c : cases) {
        const auto found = sameRowIn(&pack, QString::fromLatin1(c.key), Json::parse(c.row));
        if (c.expectedPrice < 0) {
            EXPECT_FALSE(found) << c.key << " " << c.row;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the result.
            ASSERT_TRUE(found) << c.row;
            EXPECT_EQ((*found)[4].get<int>(), c.expectedPrice);
        }
    }
    // A pack that isn't loaded is passed as null and must give no match.
    EXPECT_FALSE(sameRowIn(nullptr, u"OP01-001"_s, Json::parse(R"(["", "", "", "img1", 0, "id1"])")));
}

TEST(CardLanguagesTest, PackIdsAreTheNineGamesAndTheCompanions)
{
    for (const char *id :
        {"pokemon", "onepiece", "riftbound", "lorcana", "pokemonjp", "onepiecejp", "gundamjp", "fusionworldjp"}) {
        EXPECT_TRUE(isPackId(QString::fromLatin1(id))) << id;
    }
    // Near misses: mtg has a profile but is no pack game, "Pokemon" differs by case, and
    // dbzmastersjp looks like a companion id though its table row names no pack. The empty string
    // must not match that row's empty packId.
    for (const char *id : {"mtg", "", "../x", "Pokemon", "dbzmastersjp"}) {
        EXPECT_FALSE(isPackId(QString::fromLatin1(id))) << id;
    }
}

// The same key and row are read through the companion and the game's own pack, and must give the
// same set and number because onepiecejp uses the English keys.
TEST(CardLanguagesTest, PackRowSetCnReadsTheKeyAsThePacksGame)
{
    const Json row = Json::parse(R"(["", "A", "S", "img", 0, "id"])");
    const model::SetCn companion = packRowSetCn(u"onepiecejp"_s, u"OP01-001"_s, row);
    const model::SetCn english = packRowSetCn(u"onepiece"_s, u"OP01-001"_s, row);
    EXPECT_EQ(companion.set, english.set);
    EXPECT_EQ(companion.cn, english.cn);
    // Without this the two comparisons above would also pass if both reads came back empty.
    EXPECT_FALSE(english.set.isEmpty());
}

}  // namespace
}  // namespace tandrel
