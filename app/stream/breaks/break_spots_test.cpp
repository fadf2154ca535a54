// Character names per game, pasted and CSV spots, the snake deal of generated spots, spot labels and
// the folding of spot characters.
#include "app/stream/breaks/break_spots.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using namespace break_spots;

// Checks how card names, pasted text and source cards become break spots, with literal input and
// expected results throughout. The tests follow the data: charactersOf and characterNamesOf reduce
// card names to characters, parseSpotsText turns text into SpotDef values, and generateSpots deals
// characters or kinds into labelled spots. The last test folds the characters of existing spots
// and gives them pictures. Sets of known names are written in lower case, while results keep the
// card's own spelling. Each test builds its own data, so they share no state and can run in any
// order.
BreakSourceCard card(const QString &name, std::optional<double> usd = std::nullopt,
    std::optional<QString> image = std::nullopt, const QString &key = {})
{
    // The values are placed by position, in another order than the parameters: key goes second and
    // usd last. The two empty fields between stay unset, and a test that needs a card type assigns
    // it afterwards.
    return BreakSourceCard {name, key, std::nullopt, std::nullopt, std::move(image), usd};
}

TEST(CharacterNames, PerGame)
{
    // The game decides which parts of a name are cut. Pokemon splits at "&" and drops "GX", while
    // the mtg row keeps "&", the dash and the brackets and loses just the outer spaces. "- Dash"
    // has nothing before its dash, so the whole name stays rather than an empty one. The second
    // row repeats the first with a no-break space.
    struct Case {
        QString game;
        QString name;
        QStringList names;
    } cases[] = {
        {u"pokemon"_s, u"Radiant Charizard"_s, {u"Charizard"_s}},
        {u"pokemon"_s, u"Radiant\u00a0Charizard"_s, {u"Charizard"_s}},
        {u"pokemon"_s, u"M Charizard-EX"_s, {u"Charizard"_s}},
        {u"pokemon"_s, u"Brock's Onix"_s, {u"Onix"_s}},
        {u"pokemon"_s, u"Pikachu & Zekrom GX"_s, {u"Pikachu"_s, u"Zekrom"_s}},
        {u"pokemonjp"_s, u"Castform Sunny Form"_s, {u"Castform"_s}},
        {u"fusionworld"_s, u"Super Saiyan 3 Son Goku"_s, {u"Son Goku"_s}},
        {u"dbzmasters"_s, u"Vegeta and Goku"_s, {u"Vegeta"_s, u"Goku"_s}},
        {u"fusionworld"_s, u"Majin Buu Good"_s, {u"Majin Buu"_s}},
        {u"lorcana"_s, u"Mickey Mouse - Brave Little Tailor"_s, {u"Mickey Mouse"_s}},
        {u"fab"_s, u"Bravo, Showstopper"_s, {u"Bravo"_s}},
        {u"onepiece"_s, u"Roronoa Zoro OP01-025"_s, {u"Roronoa Zoro"_s}},
        {u"onepiece"_s, u"Monkey.D.Luffy (Parallel) [SP]"_s, {u"Monkey.D.Luffy"_s}},
        {u"gundam"_s, u"Gundam Aerial Repair II"_s, {u"Gundam Aerial"_s}},
        {u"mtg"_s, u"  Fire & Ice - Repair II (Alt Art) "_s, {u"Fire & Ice - Repair II (Alt Art)"_s}},
        {u"lorcana"_s, u"- Dash"_s, {u"- Dash"_s}},
    };
    // All rows share one expectation, so the message adds the game and name to show which row
    // failed. EXPECT lets the remaining rows run after a failure.
    for (const Case &c : cases)
        EXPECT_EQ(charactersOf(c.game, c.name), c.names) << c.game.toStdString() << " " << c.name.toStdString();
}

TEST(CharacterNames, FoldToKnownCharacters)
{
    // A known name found inside a longer one replaces it: the leading "Pirate Hunter" goes, and
    // the capitals come from the card, not from the lower-case set.
    const QSet<QString> onePiece {u"roronoa zoro"_s};
    EXPECT_EQ(charactersOf(u"onepiece"_s, u"Pirate Hunter Roronoa Zoro"_s, &onePiece), QStringList {u"Roronoa Zoro"_s});
    // Two known names side by side give two characters even with no "&" or "and" between them.
    const QSet<QString> db {u"goku"_s, u"vegeta"_s};
    EXPECT_EQ(charactersOf(u"fusionworld"_s, u"Goku Vegeta"_s, &db), (QStringList {u"Goku"_s, u"Vegeta"_s}));
    const QSet<QString> pkm {u"charizard"_s};
    EXPECT_EQ(charactersOf(u"pokemon"_s, u"Blazing Charizard"_s, &pkm), QStringList {u"Charizard"_s});
    // Made only of other known names: dropped from a Dragon Ball game's known characters.
    const QList<BreakSourceCard> cards {
        card(u"Goku"_s), card(u"Vegeta"_s), card(u"Goku Vegeta"_s), card(u"Son Gohan"_s)};
    // "Goku Vegeta" consists of two other names in the list and drops out, so four cards give
    // three names. "Son Gohan" stays because its words are not names of other cards.
    EXPECT_EQ(characterNamesOf(u"fusionworld"_s, cards, {}), (QSet<QString> {u"goku"_s, u"vegeta"_s, u"son gohan"_s}));
    // The same cards under pokemon keep all four names, the combined one included.
    EXPECT_EQ(characterNamesOf(u"pokemon"_s, cards, {}).size(), 4);

    // Riftbound: only champion units and legends show characters; a table's no-character kind leaves a card out.
    QList<BreakSourceCard> rift {card(u"Jinx, Loose Cannon"_s), card(u"Fireball"_s), card(u"Ahri, Nine-Tailed Fox"_s)};
    // The types are what separates these cards: "Fireball" is a spell and gives no character,
    // although its name alone looks like any other.
    rift[0].type = u"Champion Unit"_s;
    rift[1].type = u"Spell"_s;
    rift[2].type = u"Legend"_s;
    EXPECT_EQ(characterNamesOf(u"riftbound"_s, rift, {}), (QSet<QString> {u"jinx"_s, u"ahri"_s}));
    BreakTables tables;
    // "kinds" and "names" run in parallel, so Jinx belongs to Fury and Calm has no cards. Fury is
    // also listed in "nocharKinds", which removes Jinx and leaves Ahri, who is in no list.
    tables.byGame.insert(u"riftbound"_s,
        pack_breaks::parseBreaks(Json::parse(
            R"([{"by":"name","kinds":["Fury","Calm"],"names":[["Jinx, Loose Cannon"],[]],"nocharKinds":["Fury"]}])")));
    EXPECT_EQ(characterNamesOf(u"riftbound"_s, rift, tables), QSet<QString> {u"ahri"_s});
}

TEST(SpotsText, PastedListsAndCsv)
{
    // Without a recognised header each line is one whole label, so the comma does not split it and
    // the quotes stay part of it. The blank lines add no spots.
    const QList<SpotDef> pasted = parseSpotsText(u"Charizard\r\n\"Pikachu, Raichu\"\n\n"_s);
    ASSERT_EQ(pasted.size(), 2);
    EXPECT_EQ(pasted[1].label, u"\"Pikachu, Raichu\""_s);
    EXPECT_EQ(parseSpotsText(u"Charizard\nPikachu, Raichu\n  \n"_s)[1].label, u"Pikachu, Raichu"_s);

    // Columns are found by their header, here with the characters before the spot name, and the
    // leading byte order mark must not hide the first header. Bars separate characters, whose
    // outer spaces go. A quoted line break stays inside its cell, and the last row, with both
    // cells empty, gives no spot.
    const QList<SpotDef> csv
        = parseSpotsText(u"\ufeffCharacter,Spot\nGoku | Vegeta ,Saiyans\n\"Line\nbreak\",Two\n,\n"_s);
    ASSERT_EQ(csv.size(), 2);
    EXPECT_EQ(csv[0], (SpotDef {u"Saiyans"_s, {}, {u"Goku"_s, u"Vegeta"_s}, {}, {}}));
    EXPECT_EQ(csv[1].chars, QStringList {u"Line\nbreak"_s});

    // "Spot #" does not count as a spot header, so the text is read as a plain list and its first
    // line becomes a label too.
    const QList<SpotDef> noHeader = parseSpotsText(u"Spot #,Buyer\nA,b\n"_s);
    ASSERT_EQ(noHeader.size(), 2);
    EXPECT_EQ(noHeader[0].label, u"Spot #,Buyer"_s);

    // Of the three entries just the https address is kept; the file address and the plain words
    // are dropped without losing the spot.
    const QList<SpotDef> pictures
        = parseSpotsText(u"Spot,Pictures\nX,file:///a.png | plain words | https://img.example/a.png\n"_s);
    EXPECT_EQ(pictures[0].images, QStringList {u"https://img.example/a.png"_s});

    // The round trip covers a comma inside a label, a list of two characters, and a spot with
    // nothing but its label. A new SpotDef field that should survive the CSV needs a value here.
    const QList<SpotDef> defs {
        SpotDef {u"One, two"_s, u"ann"_s, {u"Goku"_s, u"Vegeta"_s}, {u"Red"_s}, {u"https://img.example/g.png"_s}},
        SpotDef {u"Plain"_s, {}, {}, {}, {}}};
    EXPECT_EQ(parseSpotsText(stream_break::spotsToCsv(defs)), defs);
    // A byte order mark on a later line, with nothing else there, counts as blank.
    EXPECT_TRUE(parseSpotsText(u" \n\ufeff\n"_s).isEmpty());
}

TEST(GenerateSpots, SnakeDealLabelsAndKinds)
{
    // Prices fall from 50 for C0 to 46 for C4, which fixes the deal order. C3 alone has no
    // picture.
    QList<BreakSourceCard> five;
    for (int i = 0; i < 5; ++i)
        five.append(card(u"C"_s + QString::number(i), 50 - i,
            i == 3 ? std::nullopt : std::optional(u"https://p/"_s + QString::number(i))));
    // The deal turns round at each end: C0 goes to the first spot, C1 and C2 to the second, C3 and
    // C4 back to the first. The label keeps that order, but in the character list C4 moves ahead
    // of C3, because pictures pair with characters from the front and C3 has none.
    const QList<SpotDef> two = generateSpots(five, u"onepiece"_s, {}, BreakSplit::character, 2, 0, {});
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].label, u"C0 / C3 / C4"_s);
    EXPECT_EQ(two[0].chars, (QStringList {u"C0"_s, u"C4"_s, u"C3"_s}));
    EXPECT_EQ(two[0].images, (QStringList {u"https://p/0"_s, u"https://p/4"_s}));
    EXPECT_EQ(two[1].label, u"C1 / C2"_s);

    // With a count of 0, 250 characters stop at 200 spots. N1000 to N1199 fill them once, then the
    // deal runs backwards: N1200 joins N1199 in spot 199, and N1249 lands in spot 150. Spot 149
    // therefore keeps a single character.
    QList<BreakSourceCard> many;
    for (int i = 0; i < 250; ++i)
        many.append(card(u"N"_s + QString::number(1000 + i), 1000 - i));
    const QList<SpotDef> all = generateSpots(many, u"onepiece"_s, {}, BreakSplit::character, 0, 0, {});
    ASSERT_EQ(all.size(), 200);
    EXPECT_EQ(all[149].chars.size(), 1);
    EXPECT_EQ(all[150].chars.size(), 2);
    EXPECT_EQ(all[199].chars, (QStringList {u"N1199"_s, u"N1200"_s}));

    // Ruby lists just C9, which is not among the five cards, so it gets no spot. The others come
    // in table order, Amber before Steel, although Steel holds the dearest card. A kind spot
    // carries its kind and no characters or pictures.
    BreakTables tables;
    tables.byGame.insert(u"lorcana"_s,
        pack_breaks::parseBreaks(
            Json::parse(R"([{"by":"name","kinds":["Amber","Ruby","Steel"],"names":[["C1"],["C9"],["C0","C2"]]}])")));
    const QList<SpotDef> kinds = generateSpots(five, u"lorcana"_s, {}, BreakSplit::kind, 0, 0, tables);
    ASSERT_EQ(kinds.size(), 2);
    EXPECT_EQ(kinds[0], (SpotDef {u"Amber"_s, {}, {}, {u"Amber"_s}, {}}));
    EXPECT_EQ(kinds[1].label, u"Steel"_s);
    // Lorcana has one table here, at index 0, so 1 and -1 both lie outside and give no spots.
    EXPECT_TRUE(generateSpots(five, u"lorcana"_s, {}, BreakSplit::kind, 0, 1, tables).isEmpty());
    EXPECT_TRUE(generateSpots(five, u"lorcana"_s, {}, BreakSplit::kind, 0, -1, tables).isEmpty());
    // Asking for three spots without any cards gives an empty list, not three empty spots.
    EXPECT_TRUE(generateSpots({}, u"lorcana"_s, {}, BreakSplit::character, 3, 0, tables).isEmpty());
    EXPECT_EQ(kindsOfCard(tables, u"lorcana"_s, std::nullopt, {}, u"C2"_s), QStringList {u"Steel"_s});
}

TEST(GenerateSpots, Labels)
{
    EXPECT_EQ(spotLabelFor({}), u"Spot"_s);
    EXPECT_EQ(spotLabelFor({u"Goku"_s, u"Vegeta"_s}), u"Goku / Vegeta"_s);
    // Two names of 30 letters with " / " between them take 63 characters, over the limit of 40, so
    // the first stands alone and " +2" counts the rest.
    const QString long30 = QString(30, u'a');
    EXPECT_EQ(spotLabelFor({long30, long30, long30}), long30 + u" +2"_s);
    // The suffix " +1" takes three of the 40 characters, which leaves 37 for the name.
    EXPECT_EQ(spotLabelFor({QString(45, u'a'), u"b"_s}), QString(37, u'a') + u" +1"_s);
    // A cut at 40 would end on the space after the 39 letters, so that space is removed as well.
    EXPECT_EQ(spotLabelFor({QString(39, u'b') + u" cc"_s}), QString(39, u'b'));
    // Joined in full this would be 30 + 3 × 4 = 42 characters, just over the limit.
    EXPECT_LE(spotLabelFor({long30, u"b"_s, u"c"_s, u"d"_s}).size(), 40);
}

TEST(SpotCharacters, FoldingKeepsPicturesAndFillsMissingOnes)
{
    const QSet<QString> known {u"pikachu"_s, u"zekrom"_s};
    // Pictures belong to characters by position. The second entry folds into two characters but
    // has one picture, so Pikachu takes it and Zekrom, placed last, goes without. Raichu stays
    // although it is not a known name.
    const QList<SpotDef> folded = normalizeSpotCharacters(u"pokemon"_s,
        {SpotDef {u"S"_s, u"b"_s, {u"Raichu"_s, u"Pikachu & Zekrom GX"_s}, {}, {u"https://p/r"_s, u"https://p/pz"_s}},
            SpotDef {u"Empty"_s, {}, {}, {}, {}}},
        known);
    EXPECT_EQ(folded[0].chars, (QStringList {u"Raichu"_s, u"Pikachu"_s, u"Zekrom"_s}));
    EXPECT_EQ(folded[0].images, (QStringList {u"https://p/r"_s, u"https://p/pz"_s}));
    EXPECT_EQ(folded[1], (SpotDef {u"Empty"_s, {}, {}, {}, {}}));

    // "Pikachu ex" folds to Pikachu, so that character has two cards, and the picture of the
    // dearer one, at 9, is expected. Raichu has neither price nor picture.
    const QList<BreakSourceCard> cards {
        card(u"Pikachu"_s, 2, u"https://p/cheap"_s), card(u"Pikachu ex"_s, 9, u"https://p/dear"_s), card(u"Raichu"_s)};
    const QList<SpotDef> filled
        = fillPictures(u"pokemon"_s, {SpotDef {u"S"_s, {}, {u"Raichu"_s, u"Pikachu"_s}, {}, {}}}, cards, known);
    // Pikachu moves to the front because it now has a picture; left in second place, its picture
    // would pair with Raichu.
    EXPECT_EQ(filled[0].chars, (QStringList {u"Pikachu"_s, u"Raichu"_s}));
    EXPECT_EQ(filled[0].images, QStringList {u"https://p/dear"_s});

    // The two Pikachu cards merge into one entry with the price and picture of the dearer, and
    // Raichu is listed even though both of its values are missing.
    const QList<CharacterInfo> pool = characterPool(cards, u"pokemon"_s, known, {});
    ASSERT_EQ(pool.size(), 2);
    EXPECT_EQ(pool[0], (CharacterInfo {u"Pikachu"_s, u"https://p/dear"_s, 9.0}));
    EXPECT_EQ(pool[1], (CharacterInfo {u"Raichu"_s, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace tandrel
