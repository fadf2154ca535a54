// The game table, the parsed code read and the cross-game helpers.
#include "app/model/profiles/game_profiles.h"

#include "app/model/json/packed_map_view.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using game_profiles::gameProfile;

// The order is part of what is tested: row i here must be entry i of the table. A game that is
// added, removed or moved needs the same change in these rows.
TEST(GameTable, HoldsTheTenGamesInOrder)
{
    const struct {
        const char16_t *id;
        const char16_t *name;
        const char16_t *aimHint;
    } rows[] = {
        {u"mtg", u"Magic", u"Put the corner number in the box"},
        {u"lorcana", u"Lorcana", u"Put the bottom-left footer in the box"},
        {u"yugioh", u"Yu-Gi-Oh!", u"Put the bottom half of the card in the box"},
        {u"pokemon", u"Pokémon", u"Put the bottom line of the card in the box"},
        {u"onepiece", u"One Piece", u"Put the bottom-right code in the box"},
        {u"gundam", u"Gundam", u"Put the top-right code in the box"},
        {u"fab", u"Flesh & Blood", u"Put the whole bottom strip in the box"},
        {u"dbzmasters", u"DB Masters", u"Put the bottom-right code in the box"},
        {u"fusionworld", u"Fusion World", u"Put the bottom-right code in the box"},
        {u"riftbound", u"Riftbound", u"Put the bottom-left code in the box"},
    };
    // An assertion that stops the test, because the loop below indexes both tables with the same
    // i.
    ASSERT_EQ(kGameProfiles.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kGameProfiles[i].id, QStringView(rows[i].id));
        EXPECT_EQ(kGameProfiles[i].name, QStringView(rows[i].name));
        EXPECT_EQ(kGameProfiles[i].aimHint, QStringView(rows[i].aimHint));
        // Compares addresses, so the lookup must return a reference to the table's own entry. An
        // equal copy would fail.
        EXPECT_EQ(&gameProfile(rows[i].id), &kGameProfiles[i]);
    }
}

// The lookup has no failure result: an empty or unknown id gives the Magic row. Ids are matched
// with their case, which is why "Pokemon" ends up at Magic and not at the pokemon row.
TEST(GameTable, UnknownIdsFallBackToMagic)
{
    for (const QString &id : {u""_s, u"MTG"_s, u"Pokemon"_s, u"slab"_s}) {
        EXPECT_EQ(gameProfile(id).id, u"mtg") << id.toStdString();
    }
}

// The Magic row still carries a parser that can be called, but it answers none even for text that
// another game would read, such as OP01-001.
TEST(GameTable, MagicRowNeverReads)
{
    const GameProfile &magic = gameProfile(u"mtg");
    ASSERT_NE(magic.parser, nullptr);
    for (const QString &text : {u""_s, u"OP01-001"_s, u"123/274 M C 2023"_s}) {
        EXPECT_FALSE(magic.parser(text).has_value());
    }
    for (const QStringView game : {u"lorcana", u"yugioh", u"pokemon", u"onepiece", u"gundam", u"fab", u"dbzmasters",
             u"fusionworld", u"riftbound"}) {
        ASSERT_NE(gameProfile(game).parser, nullptr);
    }
    // Three samples show that a row leads to its own game's parser. Small letters come back as
    // capitals in the key, and the Riftbound number loses its zero.
    EXPECT_EQ(gameProfile(u"gundam").parser(u"gd01-001"_s)->key(), u"GD01-001"_s);
    EXPECT_EQ(gameProfile(u"fab").parser(u"wtr128"_s)->key(), u"WTR128"_s);
    EXPECT_EQ(gameProfile(u"riftbound").parser(u"OGN 012/298"_s)->key(), u"OGN/12"_s);
}

// A field left out of the changes keeps its old value, which differs from a field given as false.
TEST(GameReadValue, CopiesKeepWhatIsNotGiven)
{
    // Sets nearly every option to something other than its default, so that a copy that drops one
    // is noticed. Designated initialisers must follow the order in which the fields are declared,
    // so a new option has to be placed accordingly.
    const GameRead read(u"OP01-001"_s, u"op01-001"_s,
        {.complete = true,
            .rarity = u"SR"_s,
            .pt = true,
            .ptMaybe = true,
            .printedLang = u"fr"_s,
            .healed = true,
            .askOnly = true,
            .printMark = u"SP"_s,
            .credit = u"Artist"_s,
            .starred = true,
            .formatFrom = u"GD"_s});
    const GameRead same = read.copyWith({});
    EXPECT_EQ(same, read);
    // complete is given as false and does change, so false isn't taken for "not given". An empty
    // rarity is taken that way, which means that copyWith can't clear a rarity through this field.
    const GameRead changed = read.copyWith({.key = u"OP01-002"_s, .complete = false, .rarity = std::nullopt});
    EXPECT_EQ(changed.key(), u"OP01-002"_s);
    EXPECT_FALSE(changed.complete());
    EXPECT_EQ(changed.rarity(), u"SR"_s);  // none given keeps the old rarity
    EXPECT_EQ(changed.matched(), u"op01-001"_s);
    EXPECT_EQ(changed.printMark(), u"SP"_s);
    EXPECT_EQ(changed.credit(), u"Artist"_s);
    EXPECT_EQ(changed.formatFrom(), u"GD"_s);
    EXPECT_TRUE(changed.healed() && changed.askOnly() && changed.starred());

    // Turning a read Japanese also clears both Portuguese marks, and the language becomes ja
    // although the read was printed as fr.
    const GameRead jp = read.asJapanese();
    EXPECT_EQ(jp.key(), read.key());
    EXPECT_TRUE(jp.complete());
    EXPECT_TRUE(jp.jp());
    EXPECT_FALSE(jp.pt());
    EXPECT_FALSE(jp.ptMaybe());
    EXPECT_EQ(jp.lang(), u"ja"_s);
    // Takes the same kind of changes as copyWith, so key and language can be changed in one step.
    EXPECT_EQ(read.asJapanese({.key = u"OP01-009"_s, .complete = false}).key(), u"OP01-009"_s);
}

// Three steps of precedence: the Japanese mark wins over a printed language, a printed language
// wins over the default, and the default is en. The last line gives both jp and "en" and expects
// ja.
TEST(GameReadValue, LanguageOfTheRead)
{
    EXPECT_EQ(GameRead(u"k"_s, u"k"_s).lang(), u"en"_s);
    EXPECT_EQ(GameRead(u"k"_s, u"k"_s, {.printedLang = u"de"_s}).lang(), u"de"_s);
    EXPECT_EQ(GameRead(u"k"_s, u"k"_s, {.jp = true, .printedLang = u"en"_s}).lang(), u"ja"_s);
}

// Text after the "·" is ignored, so "Secret Rare · Alt Art" gives SCR. The letters depend on the
// game: Uncommon is U for gundam and UC for fusionworld. One Piece takes the printed capitals SEC
// but neither the words nor small letters, and Pokémon gives none for Rare.
TEST(PrintedRarity, LettersOfTheFirstPart)
{
    const struct {
        const char16_t *game;
        const char16_t *text;
        std::optional<QString> letters;
    } cases[] = {
        {u"gundam", u"Legend Rare", u"LR"_s},
        {u"gundam", u"LR++ · Parallel", u"LR++"_s},
        {u"gundam", u"Uncommon", u"U"_s},
        {u"fusionworld", u"Uncommon", u"UC"_s},
        {u"fusionworld", u"Secret Rare · Alt Art", u"SCR"_s},
        {u"dbzmasters", u"Special Leader Rare", u"SLR"_s},
        {u"dbzmasters", u"PR", std::nullopt},
        {u"onepiece", u"SEC", u"SEC"_s},
        {u"onepiece", u"Secret Rare", std::nullopt},
        {u"onepiece", u"sec", std::nullopt},
        {u"pokemon", u"Rare", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(game_profiles::printedRarityOf(c.game, c.text), c.letters)
            << QStringView(c.game).toString().toStdString() << " " << QStringView(c.text).toString().toStdString();
    }
}

// An index is given when exactly one candidate equals the read and nothing else could compete. A
// candidate without a rarity competes, and so does a longer one that contains the read letters in
// order: SR lies within SCR as S, then R. The reverse does no harm, so SR beside R still gives
// index 0.
TEST(RarityPick, PicksOnlyAnUnambiguousMatch)
{
    using List = QList<std::optional<QString>>;
    const struct {
        const char *name;
        List candidates;
        std::optional<QString> read;
        std::optional<qsizetype> index;
    } cases[] = {
        {"R is a subsequence of SR", {u"C"_s, u"R"_s, u"SR"_s}, u"R"_s, std::nullopt},
        {"R among C, R, UC", {u"C"_s, u"R"_s, u"UC"_s}, u"R"_s, 1},
        {"a missing rarity", {u"R"_s, std::nullopt}, u"R"_s, std::nullopt},
        {"two equal items", {u"R"_s, u"R"_s}, u"R"_s, std::nullopt},
        {"no equal item", {u"C"_s, u"UC"_s}, u"SR"_s, std::nullopt},
        {"no read rarity", {u"C"_s}, std::nullopt, std::nullopt},
        {"scattered subsequence", {u"SR"_s, u"SCR"_s}, u"SR"_s, std::nullopt},
        {"longer item is not a subsequence", {u"SR"_s, u"R"_s}, u"SR"_s, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(game_profiles::rarityPick(c.candidates, c.read), c.index) << c.name;
    }
}

TEST(TwinKeys, OnlyFleshAndBloodTwinsThePackHolds)
{
    // AUA012 holds an empty list and still counts as held, while the null under AUA099 doesn't.
    // ARA012 is in the pack so that the empty answer for AUA012 shows that twins are looked up in
    // one direction.
    const PackedCards pack(PackedJsonMap::fromMap(
        ordered_json::parse(R"({"AUA012": [], "RHI003": [["x"]], "AUA099": null, "ARA012": [[1]]})")));
    const struct {
        const char16_t *game;
        const char16_t *key;
        QStringList twins;
    } cases[] = {
        {u"fab", u"ARA012", {u"AUA012"_s}},
        {u"fab", u"RNR003", {u"RHI003"_s}},
        {u"fab", u"ARA099", {}},  // the pack holds null there, not a list
        {u"fab", u"ARA013", {}},
        {u"fab", u"012", {}},
        {u"fab", u"AUA012", {}},
        {u"onepiece", u"ARA012", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(game_profiles::twinPrintedKeys(c.game, QString::fromUtf16(c.key), pack), c.twins)
            << QStringView(c.key).toString().toStdString();
    }
}

// Marks are found whatever their case. The chosen game's own marks give no hint, as with Nintendo
// under pokemon, and a card code such as OP01-001 isn't a mark. Text that names several companies
// still gives a single hint.
TEST(OtherGameHint, NamesTheFirstOtherGameMarked)
{
    const struct {
        const char16_t *game;
        const char16_t *text;
        std::optional<QString> hint;
    } cases[] = {
        {u"pokemon", u"©2023 Nintendo", std::nullopt},
        {u"lorcana", u"©2023 Nintendo", u"this reads like a Pokémon card — switch the game to Pokémon"_s},
        {u"mtg", u"pokémon card", u"this reads like a Pokémon card — switch the game to Pokémon"_s},
        {u"onepiece", u"© Konami", u"this reads like a Yu-Gi-Oh card — switch the game to Yu-Gi-Oh"_s},
        {u"gundam", u"legend story studios",
            u"this reads like a Flesh and Blood card — switch the game to Flesh and Blood"_s},
        {u"lorcana", u"©Disney ©Ravensburger", std::nullopt},
        {u"dbzmasters", u"wizards of the coast and sotsu",
            u"this reads like a Magic card — switch the game to Magic"_s},
        {u"fab", u"OP01-001", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(game_profiles::otherGameHint(c.game, QString::fromUtf16(c.text)), c.hint)
            << QStringView(c.text).toString().toStdString();
    }
}

// With ptMaybe set the message leaves out both the key and the pack's name and points to the
// print's language instead.
TEST(PackMissTrace, DependsOnThePaddedPairMark)
{
    EXPECT_EQ(game_profiles::packMissTrace(GameRead(u"OP01-001"_s, u"x"_s), u"OP01-001"_s, u"One Piece"_s),
        u"OP01-001 not in One Piece pack"_s);
    EXPECT_EQ(game_profiles::packMissTrace(GameRead(u"45/198"_s, u"x"_s, {.ptMaybe = true}), u"45/198"_s, u"Pokémon"_s),
        u"non-English print? padded pair, no set code"_s);
}

// The text keeps its length, so positions found in the result also fit the original. The tab stays
// as it is, while U+FEFF is replaced too.
TEST(AsciiSpaces, ReplacesUnicodeSpacesOneForOne)
{
    const QString text = u"A\u00A0B\u2003C\u3000D\uFEFFE\u202FF\tG"_s;
    EXPECT_EQ(game_profiles::asciiSpaces(text), u"A B C D E F\tG"_s);
}

}  // namespace
}  // namespace tandrel
