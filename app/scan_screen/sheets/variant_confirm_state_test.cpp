/*
 * Checks the confirm screen's state without widgets. The first test covers the position with its
 * counter, labels and answers, the second the texts of a page. The second also installs a price
 * lookup shared through CardLookup, and resets it at the end.
 */
#include "app/scan_screen/sheets/variant_confirm_state.h"

#include "app/index/card_lookup.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tandrel;

namespace {

// Name, set and caption are fixed; the tests vary the id for the price lookup, the number for the
// caption and the price.
VariantOption option(const QString &id, const QString &cn, std::optional<double> price)
{
    CardResult card(
        u"Serra Angel"_s, u"DMU"_s, u"Dominaria United"_s, cn, id, QString(), QString(), std::nullopt, std::nullopt);
    return VariantOption {card, u"Dominaria United  ·  2022"_s, std::nullopt, price};
}

}  // namespace

TEST(VariantConfirmStateTest, CounterLabelsAndAnswers)
{
    // Starts on index 1, so the counter, which counts from one, reads "2 of 3" while confirm()
    // gives 1.
    VariantConfirmState three(
        {option(u"a"_s, u"1"_s, 1.0), option(u"b"_s, u"2"_s, 2.0), option(u"c"_s, u"3"_s, 3.0)}, 1);
    EXPECT_EQ(three.counterText(), u"2 of 3"_s);
    EXPECT_EQ(three.refuseLabel(), u"None of these"_s);
    EXPECT_EQ(three.confirm(), 1);
    three.turnTo(2);
    EXPECT_EQ(three.counterText(), u"3 of 3"_s);
    three.turnTo(3);  // past the last page: stays
    EXPECT_EQ(three.confirm(), 2);

    // Index 5 is clamped to 0, the sole option.
    VariantConfirmState one({option(u"a"_s, u"1"_s, 1.0)}, 5);
    EXPECT_EQ(one.counterText(), u"1 of 1"_s);
    EXPECT_EQ(one.refuseLabel(), u"Not this"_s);
    EXPECT_EQ(one.confirm(), 0);
    EXPECT_EQ(VariantConfirmState::refuse(), -1);
    EXPECT_THROW(VariantConfirmState({}), std::invalid_argument);
}

TEST(VariantConfirmStateTest, PageTexts)
{
    // The third case sets both flags and expects the name hint, fixing which of the two takes
    // precedence.
    struct Case {
        bool number, name;
        QString hint;
    };
    for (const Case &c : std::vector<Case> {{false, false, u"Pinch to zoom in on the border and the corners"_s},
             {true, false, u"Pinch to zoom in on the number printed on the card"_s},
             {true, true, u"Pinch to zoom in on the name printed on the card"_s}})
        EXPECT_EQ(VariantConfirmState({option(u"a"_s, u"1"_s, 1.0)}, 0, c.number, c.name).zoomHint(), c.hint);

    EXPECT_EQ(VariantConfirmState::captionLine(option(u"a"_s, u"123"_s, 1.0)), u"#123  ·  Dominaria United  ·  2022"_s);
    // An empty number must also drop the "#" and the separator.
    EXPECT_EQ(VariantConfirmState::captionLine(option(u"a"_s, QString(), 1.0)), u"Dominaria United  ·  2022"_s);
    EXPECT_EQ(VariantConfirmState::priceText(option(u"a"_s, u"1"_s, 3.5)), u"$3.50"_s);
    EXPECT_FALSE(VariantConfirmState::unpricedCaption(option(u"a"_s, u"1"_s, 3.5)));

    // No price: a dash and the reason from the day's price row.
    CardLookup::setPriceFor([](const QString &id) -> std::optional<ordered_json> {
        // A row that exists but has a null "usd" and a foil price, as opposed to the missing row
        // returned for other ids.
        if (id == u"foilonly"_s)
            return ordered_json {{"usd", nullptr}, {"usd_foil", 4.0}};
        return std::nullopt;
    });
    EXPECT_EQ(VariantConfirmState::priceText(option(u"x"_s, u"1"_s, std::nullopt)), u"—"_s);
    const auto reason = VariantConfirmState::unpricedCaption(option(u"foilonly"_s, u"1"_s, std::nullopt));
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->endsWith(u" for this printing"_s)) << reason->toStdString();
    // Id "x" has no row, so the caption must equal the one for a missing row and "nonfoil", the
    // default expected for a card built without finishes.
    EXPECT_EQ(*VariantConfirmState::unpricedCaption(option(u"x"_s, u"1"_s, std::nullopt)),
        card_lookup::unpricedPrintingCaption(std::nullopt, u"nonfoil"_s));
    // The lookup outlives this test, so it is removed before another test can see it.
    CardLookup::resetForTest();
}
