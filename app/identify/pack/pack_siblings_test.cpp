/*
 * Checks the sibling-key helpers and the two per-pack tables against small packs built in memory.
 * Rows come from row(), packOf() turns them into a pack map, and clues() supplies the release
 * years that decide whether a set counts as padded or code-printing. List comparisons are
 * order-sensitive, so the expected lists also fix the order of the results. The last test compares
 * shared pointers and cache sizes too, which makes the lifetime of its pack objects part of what
 * it checks.
 */
#include "app/identify/pack/pack_siblings.h"

#include "app/identify/clue/pack_name_index.h"
#include "app/model/json/packed_map_view.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace tandrel {
namespace {

using namespace pack_siblings;

// Positions matter: name is cell 1, set 2, id 5 and artist 6, so a cell inserted in the middle
// would shift the ones the helpers read.
ordered_json row(const char *name, const char *set, const char *id, const char *artist = "")
{
    return ordered_json::array({"", name, set, "", 0, id, artist});
}

// Each call makes a new map object, even for equal cards, and the table caches go by the object.
std::shared_ptr<const JsonMap> packOf(const ordered_json &cards)
{
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(cards));
}

// Years both sides of 2019; a coded key family and the legacy pairs it shares its sets with.
const ordered_json kYears
    = {{"Base Set", 1999}, {"Sword & Shield", 2020}, {"Scarlet & Violet", 2023}, {"Obsidian", 2023}};

PackClues clues()
{
    return PackClues::parse({{"years", kYears}});
}

TEST(PackSiblings, TruncationPositions)
{
    // The dash of OP01-012 is at index 4. A 1 inserted at 2 gives OP101-012; inserted at 3 or at 4
    // it gives OP011-012, which must be listed once. O1P01-012 would need position 1, between two
    // letters, so neither result has it.
    const auto pack = packOf({{"OP01-0012", ordered_json::array()},  // a digit after the dash: past maxPos
        {"OP011-012", ordered_json::array({row("A", "S", "op:1")})},
        {"OP101-012", ordered_json::array({row("B", "S", "op:2")})},
        {"O1P01-012", ordered_json::array({row("C", "S", "op:3")})},
        {"OP01-0120", ordered_json::array({row("D", "S", "op:4")})}, {"OP01-512", "not a list"}});
    // Up to the dash: positions 2, 3 and 4 only (the digits of 01 and the place before the dash).
    EXPECT_EQ(packTruncationSiblings(*pack, u"OP01-012"_s, 4), (QStringList {u"OP101-012"_s, u"OP011-012"_s}));
    // Anywhere: every position next to a digit, the end included; an empty list counts, a non-list not.
    EXPECT_EQ(packTruncationSiblings(*pack, u"OP01-012"_s),
        (QStringList {u"OP101-012"_s, u"OP011-012"_s, u"OP01-0012"_s, u"OP01-0120"_s}));
}

TEST(PackSiblings, PairFacts)
{
    // Only the pair's own line counts: the x two lines above does not make the fourth case true,
    // while SVI on the same line does in the third. That fourth pair also carries outer spaces,
    // which must not stop it from being found.
    const struct {
        const char *ocr;
        const char *matched;
        bool edgeSafe;
    } edges[] = {
        {"045/198", "045/198", false},
        {"   045/198 ©2023", "045/198", false},
        {"Illus. X\nSVI 045/198", "045/198", true},
        {"x\r\n\r\n  045/198", " 045/198 ", false},
        {"anything", "", false},
    };
    for (const auto &c : edges)
        EXPECT_EQ(pairEdgeSafe(QString::fromUtf8(c.ocr), QString::fromUtf8(c.matched)), c.edgeSafe) << c.ocr;

    // The letter o in o7 takes a digit's place and counts, giving 2, but the A in 12A does not.
    const struct {
        const char *matched;
        int width;
    } widths[] = {{"007/198", 3}, {"7/198", 1}, {"SV045", 3}, {"/198", 0}, {"o7/198", 2}, {"12A/100", 2}};
    for (const auto &c : widths)
        EXPECT_EQ(rawNumeratorWidth(QString::fromUtf8(c.matched)), c.width) << c.matched;
}

TEST(PackSiblings, PaddedSiblings)
{
    ordered_json cards = ordered_json::object();
    // Modern rows under numbers holding a 7, an old row under 17, and one without a year under 27.
    for (const char *k : {"7/198", "70/198", "107/198", "197/198"})
        cards[k] = ordered_json::array({row("Mon", "Scarlet & Violet", "sv1:x")});
    cards["17/198"] = ordered_json::array({row("Old", "Base Set", "base:17")});
    cards["27/198"] = ordered_json::array({row("Nowhere", "Unknown Set", "u:27")});
    cards["77/111"] = ordered_json::array({row("Other total", "Scarlet & Violet", "sv1:77")});
    const auto pack = packOf(cards);
    const PackClues c = clues();

    // One modern row is enough for true; an old set, a set without a known year and a key the pack
    // lacks all give false.
    EXPECT_TRUE(holdsPaddedRow(*pack, u"70/198"_s, c));
    EXPECT_FALSE(holdsPaddedRow(*pack, u"17/198"_s, c));
    EXPECT_FALSE(holdsPaddedRow(*pack, u"27/198"_s, c));
    EXPECT_FALSE(holdsPaddedRow(*pack, u"99/198"_s, c));

    // Padded to three digits, 070, 107 and 197 each hold a 7. The order is by number, since text
    // order would put 107 before 70, and the key itself is left out.
    EXPECT_EQ(paddedInOrderSiblings(*pack, u"7/198"_s, u"7/198"_s, c),
        (QStringList {u"70/198"_s, u"107/198"_s, u"197/198"_s}));
    // O7 is read as the digits 0 and 7 in that order: 070 and 107 hold them, 197 has no 0 and
    // drops out.
    EXPECT_EQ(paddedInOrderSiblings(*pack, u"7/198"_s, u"O7/198"_s, c), (QStringList {u"70/198"_s, u"107/198"_s}));
    // Three digits leave no room for a lost one; the next text has no slash, which counts as width
    // 3 and ends the same way.
    EXPECT_TRUE(paddedInOrderSiblings(*pack, u"7/198"_s, u"007/198"_s, c).isEmpty());
    EXPECT_TRUE(paddedInOrderSiblings(*pack, u"7/198"_s, u"7 198"_s, c).isEmpty());
    EXPECT_TRUE(paddedInOrderSiblings(*pack, u"SVI"_s, u"7/198"_s, c).isEmpty());
}

TEST(PackSiblings, CodedSetsAndArtists)
{
    const auto pack = packOf({
        {"SVI/45",
            ordered_json::array({row("Pikachu", "Scarlet & Violet", "sv1-en:45:a", "Mitsuhiro Arita"),
                ordered_json::array({"short"})})},
        {"OBF/12", ordered_json::array({row("Charmander", "Obsidian", "sv3:12:a", "Atsuko Nishida, Kagemaru Himeno")})},
        {"45/198", ordered_json::array({row("Pikachu", "Scarlet & Violet", "sv1-en:45:a", " Mitsuhiro Arita ")})},
        {"12/197", ordered_json::array({row("Charmander", "Obsidian", "sv9:12:a")})},
        {"XY/1", ordered_json::array({row("Nobody", "Base Set", "", "")})},
        {"4/102", ordered_json::array({row("Charizard", "Base Set", "base1:4:a", "Mitsuhiro Arita")})},
    });
    const PackClues c = clues();

    const auto sets = pokemonCodedSets(pack);
    // sv1-en:45:a is cut at its dash to sv1, while sv3:12:a has no dash and keeps both parts. The
    // short row and the empty id under XY/1 add nothing.
    EXPECT_EQ(*sets, (QSet<QString> {u"sv1"_s, u"sv3:12"_s}));
    EXPECT_EQ(pokemonCodedSets(pack), sets);  // built once for the pack object
    EXPECT_EQ(setRootOf(ordered_json("sv1-en:45:a")), u"sv1"_s);
    EXPECT_EQ(setRootOf(ordered_json("-en:45:a")), u"-en:45"_s);
    EXPECT_EQ(setRootOf(ordered_json(5)), QString());

    EXPECT_TRUE(pokemonRowPrintsCode(pack, c, row("Pikachu", "Scarlet & Violet", "sv1-en:45:a")));
    // The year alone is not enough: root sv9:12 is filed only under a number pair. The next line
    // is the reverse, a coded root with a 2020 set.
    EXPECT_FALSE(pokemonRowPrintsCode(pack, c, row("Charmander", "Obsidian", "sv9:12:a")));
    EXPECT_FALSE(pokemonRowPrintsCode(pack, c, row("Pikachu", "Sword & Shield", "sv1-en:45:a")));
    EXPECT_FALSE(pokemonRowPrintsCode(pack, c, ordered_json::array({"", "Pikachu", "Scarlet & Violet"})));

    const auto artists = pokemonArtistIndex(pack, c);
    QStringList names;
    for (const PackNameEntry &e : artists->entries())
        names.append(e.name);
    // Names stand in order of first appearance. A cell with two names is split at the comma, and
    // the copy with outer spaces merges into the first entry.
    EXPECT_EQ(names, (QStringList {u"Mitsuhiro Arita"_s, u"Atsuko Nishida"_s, u"Kagemaru Himeno"_s}));
    EXPECT_EQ(pokemonArtistIndex(pack, c), artists);

    // A reloaded pack is a new object with new entries; a dropped pack's entries go with it.
    const size_t before = codedSetsCacheSize();
    {
        // The inner block must end before the last size check, because this pointer keeps the
        // pack, and with it the cache entry, alive.
        const auto reloaded = packOf({{"SVI/45", ordered_json::array({row("Pikachu", "Scarlet & Violet", "sv2:45")})}});
        EXPECT_EQ(*pokemonCodedSets(reloaded), (QSet<QString> {u"sv2:45"_s}));
        EXPECT_EQ(codedSetsCacheSize(), before + 1);
    }
    EXPECT_EQ(codedSetsCacheSize(), before);
    EXPECT_TRUE(pokemonCodedSets(nullptr)->isEmpty());
    EXPECT_EQ(pokemonArtistIndex(nullptr, c)->length(), 0);
}

}  // namespace
}  // namespace tandrel
