// The last-card panel's texts and geometry.
#include "app/scan_screen/controls/last_card.h"

#include "app/model/card/model.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace last_card;

// Builds a card with a fixed name and three finishes, so cycleFinish() can step from nonfoil to
// foil to etched. The part of `matched` before the colon decides the game.
CardResult result(const QString &set, const QString &setName, const QString &cn, const QString &matched = u"mtg:x"_s,
    const QString &tells = {}, const QString &lang = u"en"_s)
{
    return CardResult(u"Black Lotus"_s, set, setName, cn, u"id1"_s, tells, matched, std::nullopt, std::nullopt,
        {u"nonfoil"_s, u"foil"_s, u"etched"_s}, lang);
}

TEST(LastCardTest, SetLine)
{
    struct Case {
        QString set, setName, cn, line;
    };
    // In order: all parts, a code equal to the name, a code alone, a number alone, and nothing at
    // all, which gives an empty line without separators.
    const Case cases[] = {
        {u"lea"_s, u"Alpha"_s, u"232"_s, u"Alpha · LEA · #232"_s},
        {u"m21"_s, u"M21"_s, {}, u"M21"_s},
        {u"lea"_s, {}, {}, u"LEA"_s},
        {{}, {}, u"7"_s, u"#7"_s},
        {{}, {}, {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lastCardSetLine(result(c.set, c.setName, c.cn)), c.line) << c.line.toStdString();
}

TEST(LastCardTest, PriceText)
{
    ScanEntry entry(result(u"lea"_s, u"Alpha"_s, u"232"_s));
    // Not fetched, no price: still waiting.
    EXPECT_EQ(lastCardPrice(entry), u"…"_s);
    // The fetch is over and brought nothing, so the waiting sign gives way.
    entry.priceFetched = true;
    EXPECT_EQ(lastCardPrice(entry), u"No price"_s);
    // Exactly 0 reads as no price, fetched or not.
    entry.prices[u"usd"_s] = 0.0;
    // Back to not fetched, so the zero itself has to be what prevents the waiting sign.
    entry.priceFetched = false;
    EXPECT_EQ(lastCardPrice(entry), u"No price"_s);
    entry.prices[u"usd"_s] = 12.5;
    EXPECT_EQ(lastCardPrice(entry), u"$12.50"_s);
    EXPECT_EQ(lastCardFoldedLine(entry), u"Black Lotus  ·  $12.50"_s);
    // The chosen finish's price.
    entry.cycleFinish();
    EXPECT_EQ(entry.finish, u"foil"_s);
    // Only the nonfoil price was stored, and priceFetched is still false, so the foil entry has no
    // price and counts as waiting again.
    EXPECT_EQ(lastCardPrice(entry), u"…"_s);
}

TEST(LastCardTest, FinishAndChips)
{
    ScanEntry magic(result(u"lea"_s, u"Alpha"_s, u"232"_s, u"mtg:x"_s, {}, u"ja"_s));
    // A quantity of 1 adds no chip.
    EXPECT_EQ(lastCardChips(magic), (QStringList {u"Non-foil"_s, u"JA"_s}));
    magic.cycleFinish();
    magic.qty = 3;
    EXPECT_EQ(lastCardChips(magic), (QStringList {u"Foil"_s, u"JA"_s, u"×3"_s}));
    magic.cycleFinish();
    // The second step from nonfoil, after foil.
    EXPECT_EQ(lastCardFinish(magic), u"Etched"_s);

    ScanEntry empty(result({}, {}, {}, u"mtg:x"_s, {}, {}));
    // An empty language adds no chip, just as English adds none.
    EXPECT_EQ(lastCardChips(empty), QStringList {u"Non-foil"_s});

    // Outside Magic the tells name the finish; a Pokémon card with no finish word still reads Non-foil.
    EXPECT_EQ(lastCardFinish(ScanEntry(result({}, {}, {}, u"pokemon:x"_s, u"Base"_s))), u"Non-foil"_s);
    EXPECT_EQ(
        lastCardFinish(ScanEntry(result({}, {}, {}, u"pokemon:x"_s, u"Base · Reverse Holo"_s))), u"Reverse Holo"_s);
    // Yu-Gi-Oh! with empty tells falls back to the entry's finish.
    ScanEntry ygo(result({}, {}, {}, u"yugioh:x"_s, {}));
    ygo.finish = u"foil"_s;
    // The finish is set directly, so this result can come only from the entry and not from the
    // tells.
    EXPECT_EQ(lastCardFinish(ygo), u"Foil"_s);
    // A colon first is no game prefix: Magic rules.
    ScanEntry odd(result({}, {}, {}, u":pokemon"_s, u"Base · Holo"_s));
    // The tells do contain a finish word, so "Non-foil" shows that they were not consulted.
    EXPECT_EQ(lastCardFinish(odd), u"Non-foil"_s);
}

TEST(LastCardTest, PictureAndBlocks)
{
    struct Case {
        double body, height;
    };
    // 100 and 300 just lose the 16 px margin; 600 would give 584 and stops at 420, while 40 would
    // give 24 and is raised to 60.
    for (const Case c : {Case {100, 84}, Case {600, 420}, Case {40, 60}, Case {300, 284}}) {
        const QSizeF size = pictureSize(c.body);
        EXPECT_DOUBLE_EQ(size.height(), c.height) << c.body;
        EXPECT_DOUBLE_EQ(size.width(), c.height * 0.716) << c.body;
    }
    // The rounded widths, 84 × 0.716 = 60.144 and 420 × 0.716 = 300.72, are checked apart from the
    // factor used above.
    EXPECT_NEAR(pictureSize(100).width(), 60.1, 0.05);
    EXPECT_NEAR(pictureSize(600).width(), 300.7, 0.05);
    // One pixel either side of the limit: 744 leaves 520 for the blocks, 743 leaves 519.
    EXPECT_TRUE(sideBySide(744, 200));
    EXPECT_FALSE(sideBySide(743, 200));
}

}  // namespace
}  // namespace tandrel
