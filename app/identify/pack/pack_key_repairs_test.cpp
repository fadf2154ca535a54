/*
 * Checks of the key tests and repairs against small in-memory packs built from JSON. Rows are made
 * with just an id that matters, and the tests vary keys, row ids and the text read from the card.
 * The set codes of the loaded Pokemon pack are global state that takes precedence over a map's own
 * keys, so the tests relying on a map's codes clear them first. The last test also pins that the
 * cached codes follow the lifetime of the map object.
 */
#include "app/identify/pack/pack_key_repairs.h"

#include "app/model/json/packed_map_view.h"
#include "app/model/profiles/game_profiles_pokemon.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace pack_key_repairs;

// The id must stand at position 5, where the root is taken from; the other values are fillers that
// keep the row long enough to count.
ordered_json rowWithId(const char *id)
{
    return ordered_json::array({"", "Card", "Set", "", nullptr, id, ""});
}

std::shared_ptr<const JsonMap> packOf(const ordered_json &cards)
{
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(cards));
}

TEST(PackKeyRepairs, JpPackClaims)
{
    const struct {
        QString key;
        bool claims;
    } cases[] = {
        {u"SV4a/123"_s, true},
        {u"123/165"_s, false},
        {u"SV4a/12a"_s, false},
        {u"/123"_s, false},
        {u"SV4a"_s, false},
        {u"a/b/12"_s, true},
        {u"SV4a/"_s, false},
        {u""_s, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(jpPackClaims(c.key), c.claims) << c.key.toStdString();
    }
}

TEST(PackKeyRepairs, BareNumberTwin)
{
    // "OGN/013" is present with an empty list, which shows that a twin needs rows and not merely
    // an entry.
    const auto pack
        = packOf({{"OGN/012", ordered_json::array({rowWithId("rb:ogn:12")})}, {"OGN/013", ordered_json::array()}});
    const struct {
        QString game;
        QString key;
        std::optional<QString> twin;
    } cases[] = {
        {u"riftbound"_s, u"OGN/012a"_s, u"OGN/012"_s},
        {u"riftbound"_s, u"OGN/012ab"_s, std::nullopt},
        {u"riftbound"_s, u"OGN/012A"_s, std::nullopt},
        {u"riftbound"_s, u"OGN/013a"_s, std::nullopt},  // the twin has no rows
        {u"riftbound"_s, u"012a"_s, std::nullopt},
        {u"pokemon"_s, u"OGN/012a"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bareNumberTwin(c.game, c.key, *pack), c.twin) << c.game.toStdString() << " " << c.key.toStdString();
    }
}

TEST(PackKeyRepairs, ExtraCodeLetterNeedsOneCodeAndASharedRoot)
{
    // Codes left over from another test would win over those of the map below, and "SVI" might
    // then be unknown.
    game_profiles::setPokemonPackCodes({});
    // Number 47 exists under both "SVI" and "SVX" to make a code ambiguous, and the text entry
    // beside a row under "45/198" checks that malformed rows are skipped.
    const auto pack = packOf({
        {"SVI/45", ordered_json::array({rowWithId("sv1:45:normal")})},
        {"45/198", ordered_json::array({rowWithId("sv1:45:holo"), "not a row"})},
        {"46/198", ordered_json::array({rowWithId("sv1:46:normal")})},
        {"SVX/47", ordered_json::array({rowWithId("svx:47:normal")})},
        {"SVI/47", ordered_json::array({rowWithId("sv1:47:normal")})},
        {"47/198", ordered_json::array({rowWithId("sv1:47:normal")})},
        {"MEW/50", ordered_json::array({rowWithId("mew:50")})},
        {"50/165", ordered_json::array({rowWithId("mew:50:x")})},
    });
    // In the first case "SVIA" loses its A, "045/198" is looked up as "45/198", and both keys lead
    // to "sv1:45". For "MEWX/50" the ids "mew:50" and "mew:50:x" still share a root, because a
    // third part is not required.
    const struct {
        const char *name;
        QString key;
        QString text;
        std::optional<QString> repaired;
    } cases[] = {
        {"one code, shared root", u"SVIA/45"_s, u"SVIA 045/198"_s, u"SVI/45"_s},
        {"the letter first", u"ASVI/45"_s, u"045/198"_s, u"SVI/45"_s},
        {"two codes reachable", u"SVIX/47"_s, u"047/198"_s, std::nullopt},
        {"pair names another card", u"SVIA/45"_s, u"046/198"_s, std::nullopt},
        {"pair not read", u"SVIA/45"_s, u"SVIA"_s, std::nullopt},
        {"pair not in the pack", u"SVIA/45"_s, u"045/199"_s, std::nullopt},
        {"candidate without rows", u"SVIA/46"_s, u"046/198"_s, std::nullopt},
        {"three letters", u"SVI/45"_s, u"045/198"_s, std::nullopt},
        {"lower case", u"svia/45"_s, u"045/198"_s, std::nullopt},
        {"letters in the number", u"SVIA/45a"_s, u"045/198"_s, std::nullopt},
        {"root of two parts only", u"MEWX/50"_s, u"050/165"_s, u"MEW/50"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repairExtraCodeLetter(c.key, c.text, pack), c.repaired);
    }
    EXPECT_EQ(repairExtraCodeLetter(u"SVIA/45"_s, u"045/198"_s, nullptr), std::nullopt);
}

TEST(PackKeyRepairs, SetCodesOfAMapAreKeptPerMapObject)
{
    game_profiles::setPokemonPackCodes({});
    auto first = packOf({{"SVI/45", ordered_json::array({rowWithId("sv1:45")})}});
    // This call fills the cache; without it the expiry check below would prove nothing about what
    // the cache holds.
    EXPECT_EQ(pokemonSetCodesFor(first), QStringList {u"SVI"_s});
    std::weak_ptr<const JsonMap> watch = first;
    first.reset();
    EXPECT_TRUE(watch.expired());  // the cache does not keep the map alive

    // A new map with other keys is never taken for the old one.
    const auto second = packOf({{"MEW/45", ordered_json::array({rowWithId("mew:45")})}});
    EXPECT_EQ(pokemonSetCodesFor(second), QStringList {u"MEW"_s});

    // The loaded pack's codes win over the map's own.
    game_profiles::setPokemonPackCodes({u"PAL"_s});
    EXPECT_EQ(pokemonSetCodesFor(second), QStringList {u"PAL"_s});
    // Clearing the codes again keeps this test from changing the result of others that run in the
    // same process.
    game_profiles::setPokemonPackCodes({});
}

}  // namespace
}  // namespace tandrel
