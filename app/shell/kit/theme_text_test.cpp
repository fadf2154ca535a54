// The kit's money and no-price texts, the count noun and the large-picture rule.
#include "app/shell/kit/theme_text.h"

#include "app/diag/scan_total.h"
#include "app/shell/kit/plural.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using theme::tdMoneyHeadline;

// Pins the exact wording of the kit's texts, mostly through tables whose rows hold the inputs and
// the expected string. An empty optional in a row means that no text, or no picture URL, may be
// returned. The checks are EXPECT, so one failing row does not hide the ones after it. Any change
// to the wording, the "·" separator or the dashes has to be made here as well.
TEST(KitTexts, MoneyHeadline)
{
    // With nothing priced and nothing unpriced the headline is a plain zero, not the dash.
    EXPECT_EQ(tdMoneyHeadline(false, false, 0), u"$0.00"_s);
    EXPECT_EQ(tdMoneyHeadline(true, true, 12.5), u"$12.50+"_s);
    // The total of 40 is ignored because nothing is priced.
    EXPECT_EQ(tdMoneyHeadline(false, true, 40), u"—"_s);
    // 0.125 is exact in binary, so this is a true half cent and proves that halves round up here.
    EXPECT_EQ(tdMoneyHeadline(true, false, 0.125), u"$0.13"_s);
    EXPECT_EQ(tdMoneyHeadline(true, false, 1234.5), u"$1234.50"_s);
}

// Runs both forms on the same counts, so that they agree on when there is nothing to say. The 5 of
// 5 rows differ only in pending, which is what switches off the "no price on file" wording.
TEST(KitTexts, Tallies)
{
    const std::optional<QString> none;
    const struct {
        qint64 unpriced, total, pending;
        std::optional<QString> shortForm, longForm;
    } cases[] = {
        {0, 4, 0, none, none},
        {0, 4, 2, u"2 pending"_s, u"2 of 4 not counted yet"_s},
        {5, 5, 0, u"no price on file"_s, u"no price on file for any of these 5"_s},
        {5, 5, 2, u"5 unpriced · 2 pending"_s, u"5 of 5 have no price on file · 2 not counted yet"_s},
        {1, 1, 0, u"no price on file"_s, u"no price on file for this card"_s},
        {3, 3, 0, u"no price on file"_s, u"no price on file for any of these 3"_s},
        {2, 7, 0, u"2 unpriced"_s, u"2 of 7 have no price on file"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(theme::unpricedTallyShort(c.unpriced, c.total, c.pending), c.shortForm)
            << c.unpriced << "/" << c.total;
        EXPECT_EQ(theme::unpricedTally(c.unpriced, c.total, c.pending), c.longForm) << c.unpriced << "/" << c.total;
    }
}

// The rows cover each branch of the note, with singular and plural on both the unpriced and the
// pending side. The row 0, 1, 1 checks the separate wording for a single card.
TEST(KitTexts, Notes)
{
    const struct {
        qint64 unpriced, total, pending;
        std::optional<QString> note;
    } cases[] = {
        {0, 4, 0, std::nullopt},
        {1, 1, 0, u"This card has no price on file, so there is no total to show."_s},
        {4, 4, 0, u"None of these 4 cards has a price on file, so there is no total to show."_s},
        {1, 3, 0, u"1 of these 3 cards has no price on file, so the total is a floor — the real number is higher."_s},
        {2, 5, 1,
            u"2 of these 5 cards have no price on file, so the total is a floor — the real number is higher. "
            u"One more is still being priced and not counted yet."_s},
        {2, 5, 3,
            u"2 of these 5 cards have no price on file, so the total is a floor — the real number is higher. "
            u"Another 3 are still being priced and not counted yet."_s},
        {0, 1, 1, u"This card is still being priced, so the total is a floor until it lands."_s},
        {0, 4, 1, u"1 of these 4 cards is still being priced, so the total is a floor until it lands."_s},
        {0, 4, 2, u"2 of these 4 cards are still being priced, so the total is a floor until they land."_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(theme::unpricedNote(c.unpriced, c.total, c.pending), c.note) << c.unpriced << "/" << c.total;
    }
}

// Only exactly 1 takes the singular; 0 and -1 take the plural. Digits are grouped only where a
// formatter is passed, and an irregular plural has to be given in full.
TEST(KitTexts, CountNoun)
{
    EXPECT_EQ(plural::countNoun(12345, u"card"_s, std::nullopt, scan_total::groupThousands), u"12,345 cards"_s);
    EXPECT_EQ(plural::countNoun(1, u"card"_s), u"1 card"_s);
    EXPECT_EQ(plural::countNoun(0, u"card"_s), u"0 cards"_s);
    EXPECT_EQ(plural::countNoun(-1, u"card"_s), u"-1 cards"_s);
    EXPECT_EQ(plural::countNoun(2, u"box"_s, u"boxes"_s), u"2 boxes"_s);
}

// The first row checks that a missing thumbnail stays missing. The "_400w" and "_hires" rows must
// come back unchanged, and the two-"small" row shows that only the first folder is swapped.
TEST(KitTexts, LargePictureRuleAndPriceChip)
{
    const struct {
        std::optional<QString> in, out;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {u"https://cards.example/small/a/small/b.jpg"_s, u"https://cards.example/large/a/small/b.jpg"_s},
        {u"https://tcgplayer-cdn.tcgplayer.com/product/123_200w.jpg"_s,
            u"https://tcgplayer-cdn.tcgplayer.com/product/123_in_1000x1000.jpg"_s},
        {u"https://tcgplayer-cdn.tcgplayer.com/product/123_400w.jpg"_s,
            u"https://tcgplayer-cdn.tcgplayer.com/product/123_400w.jpg"_s},
        {u"https://images.pokemontcg.io/sv1/1.png"_s, u"https://images.pokemontcg.io/sv1/1_hires.png"_s},
        {u"https://images.pokemontcg.io/sv1/1_hires.png"_s, u"https://images.pokemontcg.io/sv1/1_hires.png"_s},
        // only the first rule that applies
        {u"https://images.pokemontcg.io/small/1.png"_s, u"https://images.pokemontcg.io/large/1.png"_s},
    };
    for (const auto &c : cases) {
        // value_or gives the row without a thumbnail something to print in the failure message.
        EXPECT_EQ(theme::tdCardImageAt(c.in), c.out) << c.in.value_or(u"none"_s).toStdString();
    }
    // 99.5 and 100 lie on either side of the limit where the decimals disappear.
    EXPECT_EQ(theme::priceChipText(99.5), u"$99.50"_s);
    EXPECT_EQ(theme::priceChipText(100), u"$100"_s);
    EXPECT_EQ(theme::priceChipText(250.4), u"$250"_s);
}

}  // namespace
}  // namespace tandrel
