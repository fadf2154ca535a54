/*
 * Tests the version picker of entry_versions and the credit line of card_sources without real
 * packs or a real game table. kPack stands in for the loaded packs and kNames for the naming
 * functions, while result and row build the cards and pack rows the cases share. The picker tests
 * follow the order of use: rows are found under a key, judged to be a choice or not, labelled, and
 * turned into a card. The credit tests mostly pass the One Piece host explicitly, so that their
 * text does not depend on the environment.
 */
#include "app/model/card/card_sources.h"
#include "app/model/card/entry_versions.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using tandrel::CardResult;
using tandrel::ScanEntry;
using Json = nlohmann::ordered_json;
namespace entry_versions = tandrel::entry_versions;
namespace card_sources = tandrel::card_sources;

namespace {

// Every field that versionCard may keep or replace gets a recognisable value, and the id and
// provenance vary by case.
CardResult result(const QString &id, const QString &matched)
{
    return CardResult(u"Pikachu"_s, u"SV1"_s, u"Scarlet"_s, u"25"_s, id, u""_s, matched, u"http://img/a.png"_s,
        u"1.00"_s, {u"nonfoil"_s, u"foil"_s}, u"ja"_s, u"EN"_s);
}

// Builds a row of seven cells, the fewest keyRowsFor accepts: label, name, set name, picture,
// price in hundredths, id and one more.
Json row(const char *label, const char *id, double cents = 0)
{
    return Json::array({label, "Pikachu", "Scarlet", "", cents, id, "Artist"});
}

// The key "sv1/25" holds three usable rows and a one-cell row that must be skipped; "sv1/26" holds
// two usable rows. The answer for "odd" is an object instead of a list.
const entry_versions::PackValueOf kPack = [](const QString &game, const QString &key) -> std::optional<Json> {
    if (game == u"pokemon"_s && key == u"sv1/25"_s) {
        return Json::array(
            {row("Normal", "ptcg:1"), row("Holofoil", "ptcg:2"), Json::array({"short"}), row("Reverse", "ptcg:3")});
    }
    if (game == u"pokemon"_s && key == u"sv1/26"_s) {
        return Json::array({row("Normal", "ptcg:4"), row("Holofoil", "ptcg:5")});
    }
    if (key == u"odd"_s) {
        return Json::object();
    }
    return std::nullopt;
};

TEST(EntryVersions, KeyRows)
{
    struct Case {
        QString matched;
        qsizetype rows;
    };
    // Three of the four rows under "sv1/25" count. The other cases each end empty for a different
    // reason: no game prefix, a slab, an unknown key, a value that is not a list, and a game
    // without that key.
    const Case cases[] = {
        {u"pokemon:sv1/25"_s, 3},
        {u"lea/161 (local)"_s, 0},
        {u"slab:sv1/25"_s, 0},
        {u"pokemon:none"_s, 0},
        {u"pokemon:odd"_s, 0},
        {u"lorcana:sv1/25"_s, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(entry_versions::keyRowsFor(ScanEntry(result(u"x"_s, c.matched)), kPack).size(), c.rows)
            << c.matched.toStdString();
    }
}

TEST(EntryVersions, ChoiceNeedsMoreRowsThanFinishRows)
{
    // The same two finish rows serve both entries below, so only the number of pack rows differs
    // between them.
    const QList<CardResult> finishRows {
        result(u"ptcg:4"_s, u"pokemon:sv1/26"_s), result(u"ptcg:5"_s, u"pokemon:sv1/26"_s)};
    const ScanEntry twoFinishes(finishRows.at(0), ScanEntry::Named {.finishRows = finishRows, .game = u"pokemon"_s});
    // Two pack rows against two finish rows: cycling through the finishes already reaches them
    // all, so there is nothing more to choose.
    EXPECT_FALSE(entry_versions::versionsAreAChoice(twoFinishes, entry_versions::keyRowsFor(twoFinishes, kPack)));
    const ScanEntry three(
        result(u"ptcg:1"_s, u"pokemon:sv1/25"_s), ScanEntry::Named {.finishRows = finishRows, .game = u"pokemon"_s});
    // Three pack rows against two finish rows leave one printing that the finishes do not cover.
    EXPECT_TRUE(entry_versions::versionsAreAChoice(three, entry_versions::keyRowsFor(three, kPack)));
    const ScanEntry single(result(u"ptcg:1"_s, u"pokemon:sv1/25"_s));
    // A lone row is no choice, however few finish rows the entry has.
    EXPECT_FALSE(entry_versions::versionsAreAChoice(single, {row("Normal", "ptcg:1")}));
}

TEST(EntryVersions, Labels)
{
    // The set name in these rows is "Scarlet", so only a trailing "Scarlet" is cut off; "Promo"
    // stays.
    EXPECT_EQ(entry_versions::versionLabel(row("Holofoil · Scarlet", "a")), u"Holofoil"_s);
    EXPECT_EQ(entry_versions::versionLabel(row("Holofoil · Promo", "a")), u"Holofoil · Promo"_s);
    EXPECT_EQ(entry_versions::versionLabel(row("", "a")), u"Standard"_s);
    // The only part of a label is kept, and a row of one cell must not be read past its end.
    EXPECT_EQ(entry_versions::versionLabel(Json::array({"Scarlet"})), u"Scarlet"_s);
    EXPECT_EQ(entry_versions::versionLabel(Json::array({"A · B"})), u"A · B"_s);  // no set name to compare
}

TEST(EntryVersions, VersionCard)
{
    const CardResult current = result(u"ptcg:1"_s, u"pokemon:sv1/25"_s);
    // Each cell tries a fallback: empty label, a number where the set name belongs, empty picture
    // and zero price.
    const CardResult v = entry_versions::versionCard(current, Json::array({"", "Raichu", 7, "", 0, "ptcg:9", "x"}));
    EXPECT_EQ(v.name(), u"Raichu"_s);
    EXPECT_EQ(v.setName(), u"Scarlet"_s);  // not text: the current set name
    EXPECT_EQ(v.id(), u"ptcg:9"_s);
    EXPECT_EQ(v.tells(), u"Standard"_s);
    EXPECT_FALSE(v.img().has_value());
    EXPECT_FALSE(v.price().has_value());
    // The mark of the current result, "EN", is not carried over to the chosen version.
    EXPECT_EQ(v.mark(), u""_s);
    EXPECT_EQ(v.lang(), u"ja"_s);
    EXPECT_EQ(v.matched(), current.matched());
    EXPECT_EQ(v.finishes(), current.finishes());

    // Six cells are enough here, though keyRowsFor would reject the row: versionCard reads no cell
    // beyond the id.
    const CardResult p
        = entry_versions::versionCard(current, Json::array({"Holo", "Pikachu", "Other", "http://i", 1234, "ptcg:2"}));
    EXPECT_EQ(p.price(), u"12.34"_s);
    EXPECT_EQ(p.setName(), u"Other"_s);
    EXPECT_EQ(p.img(), u"http://i"_s);
    EXPECT_EQ(p.tells(), u"Holo"_s);
}

// The first function is the display name and the second the companion label, in the order of
// GameNames' fields. "pokemonjp" is known only to the second.
const card_sources::GameNames kNames {
    [](const QString &id) -> std::optional<QString> {
        static const QHash<QString, QString> names {{u"mtg"_s, u"Magic"_s}, {u"pokemon"_s, u"Pokémon"_s},
            {u"yugioh"_s, u"Yu-Gi-Oh!"_s}, {u"gundam"_s, u"Gundam"_s}, {u"lorcana"_s, u"Lorcana"_s},
            {u"riftbound"_s, u"Riftbound"_s}, {u"onepiece"_s, u"One Piece"_s}, {u"dbzmasters"_s, u"DB Masters"_s},
            {u"fusionworld"_s, u"Fusion World"_s}, {u"fab"_s, u"Flesh and Blood"_s}};
        const auto it = names.constFind(id);
        return it == names.constEnd() ? std::nullopt : std::optional<QString>(*it);
    },
    [](const QString &id) -> std::optional<QString> {
        return id == u"pokemonjp"_s ? std::optional<QString>(u"Japanese Pokémon"_s) : std::nullopt;
    },
};

TEST(CardSources, GameLabels)
{
    EXPECT_EQ(card_sources::cardSourceGameLabel(u"yugioh"_s, kNames), u"Yu-Gi-Oh!"_s);
    EXPECT_EQ(card_sources::cardSourceGameLabel(u"pokemonjp"_s, kNames), u"Japanese Pokémon"_s);
    EXPECT_EQ(card_sources::cardSourceGameLabel(u"zzz"_s, kNames), u"zzz"_s);
    // With {} both functions are empty, so the id must come back without either being called.
    EXPECT_EQ(card_sources::cardSourceGameLabel(u"zzz"_s, {}), u"zzz"_s);
}

TEST(CardSources, Credit)
{
    // Compared as one whole text, so a change in the order of sources, the order of games, or the
    // joining commas and "and" shows up.
    const QString credit = card_sources::cardDataCredit(kNames, u"cards.example.org"_s);
    EXPECT_TRUE(credit.startsWith(
        u"Card pictures and card data come from Scryfall (Magic), the TCGplayer image CDN (Gundam, Riftbound, "
        "DB Masters, Fusion World, Japanese Pokémon, Pokémon, Yu-Gi-Oh!, Lorcana, Flesh and Blood, One Piece), "
        "YGOPRODeck (Yu-Gi-Oh!), the Pokémon TCG API (Pokémon), Legend Story Studios (Flesh and Blood), "
        "cards.example.org (One Piece), Ravensburger (Lorcana) and Scrydex (Pokémon) — all given away free, and "
        "Tandrel charges for its own work, never for theirs. "_s))
        << credit.toStdString();
    EXPECT_TRUE(credit.endsWith(u'.'));
    // An empty host must give the descriptive wording in place of a blank name.
    EXPECT_TRUE(card_sources::cardDataCredit(kNames, u""_s).contains(u"a One Piece card API (One Piece)"_s));
    // The one call that uses the default host; the count is the same whether or not a host is
    // configured.
    EXPECT_EQ(card_sources::cardSources().size(), 8);
}

}  // namespace
