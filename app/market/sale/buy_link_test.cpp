/*
 * Checks how a printing is turned into a product number, how an address is handed to the browser,
 * and how a printing panel words its prices. The product cases run through one set of fake
 * lookups, whose answers depend on the card's id or on set, number and finish, so each case
 * reaches a different rule. Addresses are built from the configured hosts, so the tests hold
 * whatever the build or environment names. The opener is given fake launchers, so no browser
 * starts.
 */
#include "app/market/prices/card_detail.h"
#include "app/market/sale/buy_link.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Id and language come first because they decide most cases; set and number matter only to the
// Magic lookup, and without `img` the card has no picture of its own.
CardResult card(const QString &id, const QString &lang, std::optional<QString> img = std::nullopt,
    const QString &set = u"set"_s, const QString &cn = u"7"_s)
{
    return CardResult(u"Name"_s, set, u"Set"_s, cn, id, QString(), u"binder"_s, std::move(img), std::nullopt,
        CardResult::defaultFinishes(), lang);
}

// Uses the live image host and the "/product/<digits>_" form, so picture("55") is an address the
// pattern reads as product 55.
QString picture(const QString &product)
{
    return u"https://"_s + buy_link::imageHost() + u"/product/"_s + product + u"_in_1000x1000.jpg"_s;
}

TEST(BuyLink, ProductNumbersOfPrintings)
{
    buy_link::Lookups lookups;
    // One printing is known, with 9001 for nonfoil and 0 for foil. The 0 stands for an index entry
    // without a usable number, which must come out as none.
    lookups.magicId = [](const QString &set, const QString &number, const QString &finish) -> std::optional<qint64> {
        if (set == u"mh3"_s && number == u"1"_s)
            return finish == u"foil"_s ? 0 : 9001;
        return std::nullopt;
    };
    // The pack's own picture names product 456, which two card names share; 789 has one name.
    lookups.packPicture = [](const QString &, const QString &, const QString &id, const QString &, const QString &,
                              const QString &) -> std::optional<QString> {
        if (id == u"op:shared"_s)
            return picture(u"456"_s);
        if (id == u"op:own"_s)
            return picture(u"789"_s);
        // The path has the right form but the host is not the picture server, so the number 321
        // must not be used.
        if (id == u"op:elsewhere"_s)
            return u"https://pictures.example/product/321_x.jpg"_s;
        return std::nullopt;
    };
    lookups.productNames
        = [](const QString &, qint64 product, const QRegularExpression &pattern) -> std::optional<QSet<QString>> {
        // Runs inside the lookup to prove that the pattern passed along does recognise product
        // pictures, since a real lookup has to search with it.
        EXPECT_TRUE(pattern.match(picture(u"1"_s)).hasMatch());
        if (product == 456)
            return QSet<QString> {u"luffy"_s, u"zoro"_s};
        if (product == 789)
            return QSet<QString> {u"nami"_s};
        // Products such as 2222 get no answer about their names, and the number is then accepted
        // as it is.
        return std::nullopt;
    };
    // Several cards carry a picture that would give a number if the rule under test let the search
    // go on: 5 for the slab and for "pkmjp:0", 1111 for the two pack pictures. A wrong order of
    // checks therefore shows up as that number. The twenty nines lie above the 64-bit limit of
    // 9223372036854775807, so they must give none and not a clipped value.
    const struct {
        const char *name;
        QString game;
        CardResult card;
        QString finish;
        std::optional<qint64> id;
    } cases[] = {
        {"an English Magic print through the index", u"mtg"_s, card(u"m1"_s, u"en"_s, {}, u"mh3"_s, u"1"_s),
            u"nonfoil"_s, 9001},
        {"a Japanese Magic print has none", u"mtg"_s, card(u"m1"_s, u"ja"_s, {}, u"mh3"_s, u"1"_s), u"nonfoil"_s,
            std::nullopt},
        {"an index number of 0 is none", u"mtg"_s, card(u"m1"_s, u"en"_s, {}, u"mh3"_s, u"1"_s), u"foil"_s,
            std::nullopt},
        {"slabs have none", u"slab"_s, card(u"pkmjp:123:x"_s, u"en"_s, picture(u"5"_s)), u"nonfoil"_s, std::nullopt},
        {"pkmjp ids carry their product in any language", u"pokemon"_s, card(u"pkmjp:123:sv1-1"_s, u"ja"_s),
            u"nonfoil"_s, 123},
        {"pkmjp product 0 is none", u"pokemon"_s, card(u"pkmjp:0:sv1-1"_s, u"en"_s, picture(u"5"_s)), u"nonfoil"_s,
            std::nullopt},
        {"pkmjp digits past 64 bits are none", u"pokemon"_s, card(u"pkmjp:99999999999999999999:a"_s, u"en"_s),
            u"nonfoil"_s, std::nullopt},
        {"another language of a pack game has none", u"onepiece"_s, card(u"op:own"_s, u"ja"_s), u"nonfoil"_s,
            std::nullopt},
        {"the pack picture's product", u"onepiece"_s, card(u"op:own"_s, u"en"_s, picture(u"1111"_s)), u"nonfoil"_s,
            789},
        {"a pack picture two names share gives none, whatever the card's own picture", u"onepiece"_s,
            card(u"op:shared"_s, u"en"_s, picture(u"1111"_s)), u"nonfoil"_s, std::nullopt},
        {"a pack picture on another host is skipped for the card's own", u"onepiece"_s,
            card(u"op:elsewhere"_s, u"en"_s, picture(u"2222"_s)), u"nonfoil"_s, 2222},
        {"product 0 in a picture is skipped", u"onepiece"_s, card(u"op:none"_s, u"en"_s, picture(u"0"_s)), u"nonfoil"_s,
            std::nullopt},
        {"a picture without the product path", u"onepiece"_s,
            card(u"op:none"_s, u"en"_s, u"https://"_s + buy_link::imageHost() + u"/other/77_x.jpg"_s), u"nonfoil"_s,
            std::nullopt},
        {"a look-alike host", u"onepiece"_s,
            card(u"op:none"_s, u"en"_s, u"https://"_s + buy_link::imageHost() + u".evil.example/product/77_x.jpg"_s),
            u"nonfoil"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        // Adds the case's name to a failure, which would otherwise show just two numbers.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buy_link::tcgplayerProductId(c.game, c.card, c.finish, lookups), c.id);
    }
    // Without any lookup a picture still names its product.
    EXPECT_EQ(
        buy_link::tcgplayerProductId(u"lorcana"_s, card(u"l:1"_s, u"en"_s, picture(u"55"_s)), u"nonfoil"_s, {}), 55);
    // Without the index lookup an English Magic print has no other source, so the answer is none.
    EXPECT_FALSE(buy_link::tcgplayerProductId(u"mtg"_s, card(u"m1"_s, u"en"_s), u"nonfoil"_s, {}));

    // The lowest valid id is 1, so 0 is refused just like a missing id.
    EXPECT_EQ(buy_link::tcgplayerUriOfId(123), u"https://"_s + buy_link::siteHost() + u"/product/123"_s);
    EXPECT_FALSE(buy_link::tcgplayerUriOfId(0));
    EXPECT_FALSE(buy_link::tcgplayerUriOfId(std::nullopt));
}

TEST(BuyLink, OpeningAnswersFalseOnEveryFailure)
{
    QList<QUrl> handed;
    // Records each address it accepts, so the test can tell a refused address from one that
    // reached the launcher.
    const auto taking = [&](const QUrl &url) {
        handed.append(url);
        return true;
    };
    EXPECT_TRUE(test::run(buy_link::openTcgplayerProduct(u"https://shop.example/product/1"_s, taking)));
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].toString(), u"https://shop.example/product/1"_s);
    // A launcher that declines and one that throws must look the same to the caller: false, with
    // the exception kept inside.
    EXPECT_FALSE(test::run(
        buy_link::openTcgplayerProduct(u"https://shop.example/product/1"_s, [](const QUrl &) { return false; })));
    EXPECT_FALSE(test::run(buy_link::openTcgplayerProduct(
        u"https://shop.example/product/1"_s, [](const QUrl &) -> bool { throw std::runtime_error("no browser"); })));
    // The launcher would have said true, so false here, with the count still at 1 below, shows
    // that the address was stopped before it was handed over.
    EXPECT_FALSE(test::run(buy_link::openTcgplayerProduct(u"not an address"_s, taking)));
    EXPECT_EQ(handed.size(), 1);
}

TEST(PrintingPanelRules, PriceLinesAndNotes)
{
    using namespace card_detail;
    // The tag appears only when foil is the printing's single finish; a second finish, even
    // another shiny one such as etched, removes it, and a lone nonfoil has none.
    EXPECT_EQ(foilOnlyTag({u"foil"_s}, u"foil"_s), u"foil"_s);
    EXPECT_FALSE(foilOnlyTag({u"nonfoil"_s, u"foil"_s}, u"foil"_s));
    EXPECT_FALSE(foilOnlyTag({u"foil"_s, u"etched"_s}, u"foil"_s));
    EXPECT_FALSE(foilOnlyTag({u"nonfoil"_s}, u"nonfoil"_s));

    EXPECT_EQ(printingPricePart(4, false, false, u"foil"_s, std::nullopt, u"foil"_s).headline, u"$4.00 foil"_s);
    EXPECT_EQ(printingPricePart(12.345, false, false, std::nullopt, std::nullopt, u"nonfoil"_s).headline, u"$12.35"_s);
    // Either flag puts a dash in the headline, the first one even though a price is given. With
    // both flags off and no price there is no headline at all, and the caption explains why.
    EXPECT_EQ(printingPricePart(12.34, true, false, std::nullopt, std::nullopt, u"nonfoil"_s).headline, u"—"_s);
    EXPECT_EQ(printingPricePart(std::nullopt, false, true, std::nullopt, std::nullopt, u"nonfoil"_s).headline, u"—"_s);
    const PricePart unpriced = printingPricePart(std::nullopt, false, false, std::nullopt, std::nullopt, u"nonfoil"_s);
    EXPECT_FALSE(unpriced.headline);
    EXPECT_EQ(unpriced.caption, u"no price on file for this printing"_s);

    // The amount is in cents, so 1234 reads $12.34. Without an amount the flag chooses between an
    // ellipsis and "not available".
    EXPECT_EQ(printingPcLine(1234, true), u"PriceCharting  $12.34"_s);
    EXPECT_EQ(printingPcLine(std::nullopt, true), u"PriceCharting  …"_s);
    EXPECT_EQ(printingPcLine(std::nullopt, false), u"PriceCharting  not available"_s);

    // Japanese One Piece prints are filed under their English twin; the note needs a PriceCharting price.
    EXPECT_EQ(printingNote(u"onepiece"_s, u"ja"_s, 1234), u"Price typically includes tariff and shipping markup."_s);
    // Each of these changes one condition of the case above (language, price, game), so the note
    // needs all three together.
    EXPECT_FALSE(printingNote(u"onepiece"_s, u"en"_s, 1234));
    EXPECT_FALSE(printingNote(u"onepiece"_s, u"ja"_s, std::nullopt));
    EXPECT_FALSE(printingNote(u"mtg"_s, u"ja"_s, 1234));
}

}  // namespace
}  // namespace tandrel
