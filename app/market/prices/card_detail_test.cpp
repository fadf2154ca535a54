// The card page's page-free rules: which price a printing and a copy show, the copy line's texts,
// the split of the printings into the held and the other ones, and the carousel's transform.
#include "app/market/prices/card_detail.h"

#include "app/binders/ops/binder_prices.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Defaults describe a raw near-mint, non-foil English Magic copy without a price, so each test
// names just what differs. Designated initialisers must follow the declaration order, so moving a
// field here breaks the calls that name it together with others.
struct CopySpec {
    QString id = u"c1"_s;
    QString set = u"mh3"_s;
    QString cn = u"12"_s;
    QString lang = u"en"_s;
    QString game = u"mtg"_s;
    QString finish = u"nonfoil"_s;
    QString cond = u"nm"_s;
    std::optional<QString> co = {};
    std::optional<QString> grade = {};
    qint64 qty = 1;
    std::optional<double> price = {};
};

// The name "Ral", the set name "Horizons" and the finishes are fixed here; expected texts such as
// "Remove NM Ral (MH3 12) from binder" depend on that name.
std::shared_ptr<BinderEntry> copyOf(const CopySpec &s)
{
    BinderEntryInit init;
    init.qty = s.qty;
    init.cond = s.cond;
    init.finish = s.finish;
    init.gradeCo = s.co;
    init.grade = s.grade;
    return std::make_shared<BinderEntry>(CardResult(u"Ral"_s, s.set, u"Horizons"_s, s.cn, s.id, QString(), QString(),
                                             std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s}, s.lang),
        s.game, s.price, init);
}

// Finishes and stamp kind stay empty; tests that need them set them on the result.
Printing printing(QString set, QString setName, QString cn, QString id, std::optional<double> price = std::nullopt)
{
    Printing p;
    p.set = std::move(set);
    p.setName = std::move(setName);
    p.cn = std::move(cn);
    p.id = std::move(id);
    p.price = price;
    p.name = u"Ral"_s;
    return p;
}

// Stands in for Lookups::installed() without any hooks. The lambdas hold copies of `rows` and
// `live`, so the result may outlive the arguments. `live` is the answer for every copy, whichever
// is asked about.
card_detail::Lookups sheet(QHash<QString, nlohmann::ordered_json> rows, std::optional<double> live = std::nullopt)
{
    card_detail::Lookups lookups;
    lookups.priceRow = [rows](const QString &id) -> std::optional<nlohmann::ordered_json> {
        if (!rows.contains(id))
            return std::nullopt;
        return rows.value(id);
    };
    lookups.livePrice = [live](const BinderEntry &) { return live; };
    return lookups;
}

// The binder prices are reached through static calls and outlive a test, so they are reset before
// and after each one: nothing left by an earlier test gets in, and nothing leaks out to tests
// without this fixture.
class CardDetailRules : public ::testing::Test {
protected:
    void SetUp() override { BinderPrices::resetForTest(); }
    void TearDown() override { BinderPrices::resetForTest(); }
};

TEST_F(CardDetailRules, APrintingTakesItsOwnPriceThenTheSheetThenARawNearMintCopy)
{
    // The sheet knows "s1" alone. Cases with "s2" therefore miss it and must go on to the held
    // copies.
    const auto lookups = sheet({{u"s1"_s, {{"usd", 1.25}, {"usd_foil", 4.0}}}});
    const BinderRows played {copyOf({.cond = u"lp"_s, .price = 9.0})};
    // The played copy stands first at 9.00, so the search has to pass over it to reach the
    // near-mint one at 2.50.
    const BinderRows raw {copyOf({.cond = u"lp"_s, .price = 9.0}), copyOf({.price = 2.5})};
    const BinderRows foilRaw {copyOf({.finish = u"foil"_s, .price = 7.0})};
    struct Case {
        const char *what;
        Printing printing;
        QString finish;
        BinderRows held;
        std::optional<double> want;
    } cases[] = {
        {"own price first", printing(u"a"_s, u"A"_s, u"1"_s, u"s1"_s, 3.0), u"nonfoil"_s, raw, 3.0},
        {"sheet by finish", printing(u"a"_s, u"A"_s, u"1"_s, u"s1"_s), u"foil"_s, raw, 4.0},
        {"sheet plain", printing(u"a"_s, u"A"_s, u"1"_s, u"s1"_s), u"nonfoil"_s, {}, 1.25},
        {"raw near-mint copy", printing(u"a"_s, u"A"_s, u"1"_s, u"s2"_s), u"nonfoil"_s, raw, 2.5},
        // A Magic print held only played shows the sheet price or none, never the played copy's.
        {"played only", printing(u"a"_s, u"A"_s, u"1"_s, u"s2"_s), u"nonfoil"_s, played, std::nullopt},
        {"other finish", printing(u"a"_s, u"A"_s, u"1"_s, u"s2"_s), u"nonfoil"_s, foilRaw, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(card_detail::priceOf(c.printing, c.finish, c.held, lookups), c.want) << c.what;
}

TEST_F(CardDetailRules, NearMintPriceOfACopy)
{
    // Its id stays "c1", which the sheet lacks, so 2.00 can come from nowhere but the copy itself.
    auto raw = copyOf({.price = 2.0});
    auto played = copyOf({.id = u"s1"_s, .cond = u"mp"_s, .price = 0.5});
    auto graded = copyOf({.id = u"s1"_s, .finish = u"foil"_s, .co = u"psa"_s, .grade = u"10"_s, .price = 80.0});
    const auto noLive = sheet({{u"s1"_s, {{"usd", 1.25}, {"usd_foil", 4.0}}}});
    EXPECT_EQ(card_detail::nmUsd(*raw, noLive), 2.0);
    // The played copy's own 0.50 is ignored for the sheet's "usd" price; the graded foil's 80.00
    // below gives way to "usd_foil" in the same way.
    EXPECT_EQ(card_detail::nmUsd(*played, noLive), 1.25);
    EXPECT_EQ(card_detail::nmUsd(*graded, noLive), 4.0);
    // With no sheet rows, 6.00 must be the live price.
    const auto live = sheet({}, 6.0);
    EXPECT_EQ(card_detail::nmUsd(*played, live), 6.0);
    // A live price of 0 is not a price, and the empty sheet has nothing to put in its place.
    EXPECT_EQ(card_detail::nmUsd(*played, sheet({}, 0.0)), std::nullopt);
}

TEST_F(CardDetailRules, CopyLineTexts)
{
    EXPECT_EQ(card_detail::kindLabel(*copyOf({.game = u"slab"_s})), u"Slab"_s);
    // Company and grade are both given, so the grade's label wins over the default condition "nm".
    EXPECT_EQ(card_detail::kindLabel(*copyOf({.co = u"bgs"_s, .grade = u"10b"_s})), u"BGS Black Label"_s);
    EXPECT_EQ(card_detail::kindLabel(*copyOf({.cond = u"hp"_s})), u"HP"_s);
    EXPECT_EQ(card_detail::kindLabel(*copyOf({})), u"NM"_s);

    // The quantity adds " ea" but does not multiply the price.
    EXPECT_EQ(card_detail::linePrice(*copyOf({.qty = 2, .price = 3.5})), u"$3.50 ea"_s);
    EXPECT_EQ(card_detail::linePrice(*copyOf({.price = 3.5})), u"$3.50"_s);
    // Unpriced copies show their language: "ja" has the tag "JP", while English has none and ends
    // at the dash in the next check.
    EXPECT_EQ(card_detail::linePrice(*copyOf({.lang = u"ja"_s})), u"JP"_s);
    EXPECT_EQ(card_detail::linePrice(*copyOf({})), u"—"_s);

    EXPECT_EQ(card_detail::trashLabel(*copyOf({.finish = u"foil"_s})), u"Remove NM Foil Ral from binder"_s);
    // "nonfoil" adds no word between the kind and the name.
    EXPECT_EQ(card_detail::trashLabel(*copyOf({}), u"MH3 12"_s), u"Remove NM Ral (MH3 12) from binder"_s);

    EXPECT_EQ(card_detail::soldText({1.5, 2.0}), u"$1.50, $2.00  ($3.50)"_s);
    EXPECT_EQ(card_detail::soldText({1.5}), u"$1.50"_s);
}

TEST_F(CardDetailRules, HeldPrintsComeDearestFirstAndTheRestAreOthers)
{
    // Given as c, a, b, d and sorted to a, b, c, d. The expected b, a is neither of these orders,
    // so it proves the sort by price: 9.00 before 2.00.
    const QList<Printing> working = card_detail::bySetName(
        {printing(u"c"_s, u"Cc"_s, u"3"_s, u"p3"_s, 1.0), printing(u"a"_s, u"Aa"_s, u"1"_s, u"p1"_s, 2.0),
            printing(u"b"_s, u"Bb"_s, u"2"_s, u"p2"_s, 9.0), printing(u"d"_s, u"Dd"_s, u"4"_s, u"p4"_s)});
    const auto keyOf = [](const Printing &p) { return p.set + u"/"_s + p.cn; };
    // "c" is listed with 0 copies and must be treated as not held; "d" has 3 copies but is claimed
    // by the pile view below.
    const QHash<QString, qint64> tally {{u"a/1"_s, 1}, {u"b/2"_s, 2}, {u"c/3"_s, 0}, {u"d/4"_s, 3}};
    const auto split = card_detail::splitPrintings(
        working, keyOf, tally, [](const Printing &p) { return p.set == u"d"_s; },
        [](const Printing &p) { return p.price; });
    QStringList mine, others;
    for (const Printing &p : split.mine)
        mine << p.set;
    for (const Printing &p : split.others)
        others << p.set;
    // "d" is held but all of its copies are in the pile view: in neither section.
    EXPECT_EQ(mine, (QStringList {u"b"_s, u"a"_s}));
    EXPECT_EQ(others, (QStringList {u"c"_s}));

    EXPECT_EQ(card_detail::mineKicker(2, false), u"YOURS  ·  2"_s);
    EXPECT_EQ(card_detail::mineKicker(2, true), u"IN THIS BINDER  ·  2"_s);
    EXPECT_EQ(card_detail::othersKicker(1), u"OTHER PRINTING"_s);
    EXPECT_EQ(card_detail::othersKicker(2), u"OTHER PRINTINGS  ·  2"_s);
    // The blanks around the query are trimmed before it is quoted.
    EXPECT_EQ(card_detail::noSetMatches(u" xyz "_s), u"No set matches 'xyz'."_s);
    EXPECT_EQ(card_detail::showingText(0, 2), u"showing 0 of 2"_s);
    EXPECT_EQ(card_detail::stackSummary(3, u"$12.40"_s), u"×3  ·  $12.40"_s);
}

TEST_F(CardDetailRules, FinishesAndPrintingFallbacks)
{
    Printing foilOnly = printing(u"a"_s, u"A"_s, u"1"_s, u"x"_s);
    foilOnly.finishes = {u"foil"_s};
    EXPECT_EQ(card_detail::rowLangFinish(foilOnly, {}), (std::pair {u"en"_s, u"foil"_s}));
    // A held copy decides both values, even though its "nonfoil" is not among the printing's
    // finishes.
    EXPECT_EQ(card_detail::rowLangFinish(foilOnly, {copyOf({.lang = u"ja"_s, .finish = u"nonfoil"_s})}),
        (std::pair {u"ja"_s, u"nonfoil"_s}));
    EXPECT_EQ(card_detail::finishChipsFor({}, u"etched"_s), QStringList {u"etched"_s});
    // Given chips come back untouched; the current finish "etched" is not added to them.
    EXPECT_EQ(
        card_detail::finishChipsFor({u"nonfoil"_s, u"foil"_s}, u"etched"_s), (QStringList {u"nonfoil"_s, u"foil"_s}));
    // The copy has set code "MH3" and no price, so the small letters come from the conversion and
    // 1.50 from the argument.
    const Printing made = card_detail::printingOfCopy(*copyOf({.set = u"MH3"_s}), 1.5);
    EXPECT_EQ(made.set, u"mh3"_s);
    EXPECT_EQ(made.price, 1.5);
    EXPECT_FALSE(made.stampKind);
}

TEST_F(CardDetailRules, ACopyAddedFromAPrintingTakesItsOnlyFinishAndItsPrice)
{
    // The three sheet prices differ, so reading the wrong finish gives a wrong number and cannot
    // pass unnoticed.
    const auto lookups = sheet({{u"s1"_s, {{"usd", 1.25}, {"usd_foil", 4.0}, {"usd_etched", 6.0}}}});
    struct Case {
        const char *what;
        QStringList finishes;
        std::optional<double> own;
        QString finish;
        std::optional<double> price;
    } cases[] = {
        {"both finishes: non-foil at the sheet's price", {u"nonfoil"_s, u"foil"_s}, {}, u"nonfoil"_s, 1.25},
        {"foil only: foil at the sheet's foil price", {u"foil"_s}, {}, u"foil"_s, 4.0},
        {"etched only", {u"etched"_s}, {}, u"etched"_s, 6.0},
        {"no finishes listed", {}, {}, u"nonfoil"_s, 1.25},
        {"its own price before the sheet's", {u"foil"_s}, 2.0, u"foil"_s, 2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Printing p = printing(u"mh3"_s, u"Horizons"_s, u"7"_s, u"s1"_s, c.own);
        p.finishes = c.finishes;
        // The two calls are chained: the finish answered here picks the sheet price in the next
        // one. With {"foil"} that is "foil" and then 4.00, unless the printing has its own price,
        // as in the last case with 2.00.
        const QString finish = card_detail::addedFinish(p);
        EXPECT_EQ(finish, c.finish);
        EXPECT_EQ(card_detail::addedPrice(p, finish, lookups), c.price);
    }
    // A print the sheet does not know, without a price of its own: a copy without a captured price.
    EXPECT_EQ(
        card_detail::addedPrice(printing(u"x"_s, u"X"_s, u"1"_s, u"unknown"_s), u"nonfoil"_s, lookups), std::nullopt);
    // The printing carries "mh3"; the card must have it in capitals.
    const CardResult card = card_detail::addedCard(printing(u"mh3"_s, u"Horizons"_s, u"7"_s, u"s1"_s));
    EXPECT_EQ(card.set(), u"MH3"_s);
    EXPECT_EQ(card.lang(), u"en"_s);
    EXPECT_EQ(card.matched(), u"detail-add"_s);
    EXPECT_TRUE(card.tells().isEmpty());
}

TEST_F(CardDetailRules, TileAndPanelTexts)
{
    EXPECT_EQ(card_detail::stampLabel(std::nullopt), std::nullopt);
    EXPECT_EQ(card_detail::stampLabel(u"prerelease"_s), std::optional<QString>(u"prerelease stamp"_s));
    EXPECT_EQ(card_detail::stampLabel(u"promopack"_s), std::optional<QString>(u"promo pack stamp"_s));
    // The tag is given but must not show without a price.
    EXPECT_EQ(card_detail::tilePriceText(std::nullopt, u"foil"_s), u"—"_s);
    EXPECT_EQ(card_detail::tilePriceText(4.0, u"foil"_s), u"$4.00 foil"_s);
    EXPECT_EQ(card_detail::tilePriceText(1234.5, std::nullopt), u"$1234.50"_s);
    // The set name is left empty on purpose, so the title has to fall back on the code in
    // capitals, "PM10".
    Printing stamped = printing(u"pm10"_s, QString(), u"12"_s, u"p1"_s);
    stamped.stampKind = u"prerelease"_s;
    EXPECT_EQ(card_detail::panelNumberLine(stamped), u"#12  ·  prerelease stamp"_s);
    EXPECT_EQ(card_detail::panelTitle(stamped, 2009), u"PM10  ·  2009"_s);
    EXPECT_EQ(
        card_detail::panelTitle(printing(u"m10"_s, u"Magic 2010"_s, u"1"_s, u"m1"_s), std::nullopt), u"Magic 2010"_s);
    EXPECT_EQ(card_detail::addedText(stamped, std::nullopt), u"Ral (PM10) added"_s);
    EXPECT_EQ(card_detail::addedText(stamped, u"Trade"_s), u"Ral (PM10) added to Trade"_s);
    EXPECT_EQ(card_detail::printSellLabel(u"Ral"_s, stamped), u"Ral (PM10 12)"_s);
    EXPECT_EQ(card_detail::requestAddedText(2), u"Added 2 to your request"_s);
    EXPECT_EQ(card_detail::requestAddedText(0), u"Already asking for every copy listed"_s);
}

TEST_F(CardDetailRules, CarouselFadesAndTurnsWithTheDistance)
{
    // At 0.5 the opacity is 1 - 0.55 * 0.5 = 0.725 and the turn 0.1 * 0.5 = 0.05. At -1 just the
    // turn becomes negative. A distance of 3 is cut to 1 and gives the values of a full page, 0.45
    // and 0.1.
    struct Case {
        double d, opacity, turn;
    } cases[] = {{0, 1, 0}, {0.5, 0.725, 0.05}, {-1, 0.45, -0.1}, {3, 0.45, 0.1}};
    for (const Case &c : cases) {
        // Values such as 0.55 and 0.1 have no exact binary form, so the results are compared
        // within a tolerance and not for equality.
        EXPECT_NEAR(card_detail::carouselOpacity(c.d), c.opacity, 1e-9) << c.d;
        EXPECT_NEAR(card_detail::carouselTurn(c.d), c.turn, 1e-9) << c.d;
    }
}

}  // namespace
}  // namespace tandrel
