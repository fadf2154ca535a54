/*
 * Checks the card lookup's rules on literal rows, small in-memory indexes and recording hooks.
 * Most tests list inputs beside expected results in a table and loop over it, streaming the input
 * so that a failure names its case. The hook tests install lambdas that log what they are asked,
 * which shows both the answer and whether a hook was reached at all. Since the hooks and the
 * binder price store are process-wide, the fixture resets them around each test.
 */
#include "app/index/card_lookup.h"

#include "app/binders/ops/binder_prices.h"

#include "app/model/json/packed_map_view.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;
using namespace tandrel::card_lookup;

namespace {

// Wrapped in an optional because the price functions take one, where nullopt stands for an absent
// row. Malformed JSON makes parse throw, which fails the test.
std::optional<ordered_json> row(const char *json)
{
    return ordered_json::parse(json);
}

class CardLookupTest : public ::testing::Test {
protected:
    void SetUp() override { BinderPrices::resetForTest(); }
    // The hooks must go after each test: some capture the test's local lists by reference, and
    // those are gone once the body returns.
    void TearDown() override
    {
        CardLookup::resetForTest();
        BinderPrices::resetForTest();
    }
};

TEST_F(CardLookupTest, PriceHookInstallsTheBinderLookupsAndBumpsTwice)
{
    // One entry for each bump: whether a full look-up was installed at that moment.
    QList<bool> fullAtBump;
    BinderPrices::addListener([&fullAtBump] { fullAtBump.append(bool(BinderPrices::fullLookup())); });
    BinderPrices::setFullLookup([](const QString &, const QString &, const QString &, const QString &, const QString &,
                                    const QString &, const QString &, const QString &) { return 99.0; });
    // Read after the preparations, so the difference counts only the bumps of setPriceFor.
    const qint64 before = BinderPrices::stamp();

    CardLookup::setPriceFor([](const QString &id) -> std::optional<ordered_json> {
        // The foil price is an integer on purpose; it must still come back as the double 6.0.
        return id == u"m1"_s ? std::optional<ordered_json>(ordered_json {{"usd", 1.5}, {"usd_foil", 6}}) : std::nullopt;
    });
    EXPECT_EQ(BinderPrices::stamp(), before + 2);
    // The first bump comes with the old full look-up dropped, the second with the new one in.
    EXPECT_EQ(fullAtBump, (QList<bool> {false, true}));
    ASSERT_TRUE(BinderPrices::lookup());
    ASSERT_TRUE(BinderPrices::fullLookup());
    // Both look-ups take the same eight positional strings: game, id, language, finish, set,
    // number, tells and mark.
    EXPECT_EQ(BinderPrices::lookup()(u"mtg"_s, u"m1"_s, u"en"_s, u"foil"_s, {}, {}, {}, {}), 6.0);
    EXPECT_EQ(BinderPrices::fullLookup()(u"mtg"_s, u"m1"_s, u"en"_s, u"nonfoil"_s, u"lea"_s, u"1"_s, {}, {}), 1.5);
    // The id "m1" has a sheet row, so the empty answer comes from the slab rule and not from a
    // missing price.
    EXPECT_EQ(BinderPrices::fullLookup()(u"slab"_s, u"m1"_s, u"en"_s, u"nonfoil"_s, {}, {}, {}, {}), std::nullopt);
    EXPECT_TRUE(CardLookup::priceFor());
}

TEST_F(CardLookupTest, UnpricedReasons)
{
    struct Case {
        std::optional<ordered_json> row;
        QString finish;
        QString reason;
    };
    // In the first case "usd_foil" is null while "usd" is 1.2, so foil is named as the gap. In the
    // second both are 0, which counts as unpriced, so no other finish stands out and the plain
    // wording is due.
    const Case cases[] = {
        {row(R"({"usd": 1.2, "usd_foil": null})"), u"foil"_s, u"no Foil price on file"_s},
        {row(R"({"usd": 0, "usd_foil": 0})"), u"foil"_s, u"no price on file"_s},
        {std::nullopt, u"nonfoil"_s, u"no price on file"_s},
        {row(R"({"usd": null, "usd_etched": 4})"), u"nonfoil"_s, u"no Non-foil price on file"_s},
        {row(R"({"usd": 3, "usd_etched": null})"), u"etched"_s, u"no Etched price on file"_s},
        {row(R"({"usd_foil": 2})"), u"etched"_s, u"no Etched price on file"_s},  // an absent member is a gap too
        {row(R"({"usd": 1.5, "usd_foil": 2})"), u"foil"_s, u"no price on file"_s},  // priced: no gap to name
        {row(R"({"usd": 1.5})"), u"surge"_s, u"no price on file"_s},  // any other finish reads "usd"
        {row(R"({"usd": null, "usd_foil": 2})"), u"surge"_s, u"no Non-foil price on file"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(unpricedReason(c.row, c.finish), c.reason)
            << (c.row ? c.row->dump() : "null") << " " << c.finish.toStdString();
    }
    // The row has no "usd_foil" member at all, and the caption is the reason with its suffix
    // added.
    EXPECT_EQ(unpricedPrintingCaption(row(R"({"usd": 1.2})"), u"foil"_s), u"no Foil price on file for this printing"_s);
}

TEST_F(CardLookupTest, FinishesAndSheetPrices)
{
    struct Case {
        QStringList finishes;
        std::optional<QString> foilOnly;
        QString defaultFinish;
    };
    // Foil is expected ahead of etched when both are listed without nonfoil. An empty list and an
    // unknown finish both give no foil-only finish, and so default to nonfoil.
    const Case cases[] = {
        {{u"foil"_s, u"etched"_s}, u"foil"_s, u"foil"_s},
        {{u"etched"_s}, u"etched"_s, u"etched"_s},
        {{}, std::nullopt, u"nonfoil"_s},
        {{u"nonfoil"_s, u"foil"_s}, std::nullopt, u"nonfoil"_s},
        {{u"glossy"_s}, std::nullopt, u"nonfoil"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(foilOnlyFinish(c.finishes), c.foilOnly) << c.finishes.join(u',').toStdString();
        EXPECT_EQ(defaultPrintingFinish(c.finishes), c.defaultFinish) << c.finishes.join(u',').toStdString();
    }

    // The three members cover a fraction, a whole number and a null.
    const auto prices = row(R"({"usd": 3.5, "usd_foil": 12, "usd_etched": null})");
    EXPECT_EQ(sheetPriceForFinish(prices, u"nonfoil"_s), 3.5);
    EXPECT_EQ(sheetPriceForFinish(prices, u"foil"_s), 12.0);
    EXPECT_EQ(sheetPriceForFinish(prices, u"etched"_s), std::nullopt);
    EXPECT_EQ(sheetPriceForFinish(std::nullopt, u"foil"_s), std::nullopt);
    // A numeric string is not converted, and the next line's array fails the object check before
    // any member is sought.
    EXPECT_EQ(sheetPriceForFinish(row(R"({"usd": "3.5"})"), u"nonfoil"_s), std::nullopt);
    EXPECT_EQ(sheetPriceForFinish(row(R"([3.5])"), u"nonfoil"_s), std::nullopt);

    // The list has nonfoil, so "usd" is read and 3.5 is padded to "3.50".
    EXPECT_EQ(indexPriceString(prices, {u"nonfoil"_s, u"foil"_s}), u"3.50"_s);
    // With foil alone the default finish moves to "usd_foil", giving "12.00".
    EXPECT_EQ(indexPriceString(prices, {u"foil"_s}), u"12.00"_s);
    // Etched is the default here and its member is null; there is no fallback to the priced
    // finishes.
    EXPECT_EQ(indexPriceString(prices, {u"etched"_s}), std::nullopt);
    EXPECT_EQ(indexPriceString(std::nullopt, {}), std::nullopt);
}

TEST_F(CardLookupTest, LiveCopyPricesPerGame)
{
    // Logs each id the sheet hook is asked for, so the number of asks can be checked as well as
    // the prices.
    QStringList sheetAsks;
    CardLookup::setPriceFor([&sheetAsks](const QString &id) -> std::optional<ordered_json> {
        sheetAsks.append(id);
        if (id == u"m1"_s)
            return ordered_json {{"usd", 2.25}, {"usd_foil", 7}, {"usd_etched", nullptr}};
        return std::nullopt;
    });
    QStringList packCalls;
    CardLookup::setPackPrices(
        [&packCalls](const QString &cn, const QString &finish, const QString &game, const QString &id,
            const QString &lang, const QString &mark, const QString &set,
            const QString &label) -> std::optional<double> {
            // Joined in the hook's own argument order, so a swapped argument shows up as a changed
            // string.
            packCalls.append(QStringList {cn, finish, game, id, lang, mark, set, label}.join(u'|'));
            return 4.5;
        },
        [](const QString &, const QString &, const QString &, const QString &, const QString &, double, const QString &,
            const QString &, const QString &, const QString &) { return true; });

    // Magic reads the sheet; language and print details play no part.
    EXPECT_EQ(liveCopyPriceUsd(u"mtg"_s, u"m1"_s, u"ja"_s, u"foil"_s, {.set = u"lea"_s, .cn = u"1"_s}), 7.0);
    EXPECT_EQ(liveCopyPriceUsdOf(u"mtg"_s, u"m1"_s, u"en"_s, u"nonfoil"_s, u""_s, u""_s, u""_s, u""_s), 2.25);
    // The row exists but its etched member is null; the next line covers an id with no row.
    EXPECT_EQ(liveCopyPriceUsd(u"mtg"_s, u"m1"_s, u"en"_s, u"etched"_s), std::nullopt);
    EXPECT_EQ(liveCopyPriceUsd(u"mtg"_s, u"m2"_s, u"en"_s, u"nonfoil"_s), std::nullopt);
    // One ask for each Magic call above, including the two that found no price.
    EXPECT_EQ(sheetAsks, (QStringList {u"m1"_s, u"m1"_s, u"m1"_s, u"m2"_s}));

    // The pack hook would answer 4.5 for anything, so no price here, together with the empty log
    // below, shows that slabs stop before it.
    EXPECT_EQ(liveCopyPriceUsd(u"slab"_s, u"p1"_s, u"en"_s, u"nonfoil"_s), std::nullopt);
    EXPECT_TRUE(packCalls.isEmpty());

    // Other games ask the packs with every value, the tells standing for the variant label.
    EXPECT_EQ(
        liveCopyPriceUsdOf(u"pokemon"_s, u"p1"_s, u"en"_s, u"foil"_s, u"SV1"_s, u"25"_s, u"Reverse"_s, u"m"_s), 4.5);
    // Only the number is given, so mark, set and label arrive empty and the logged entry ends in
    // three bars.
    EXPECT_EQ(liveCopyPriceUsd(u"lorcana"_s, u"l1"_s, u"de"_s, u"nonfoil"_s, {.cn = u"7"_s}), 4.5);
    // In the first entry the mark "m" stands before the set "SV1", and the tells "Reverse" come
    // last as the label.
    EXPECT_EQ(packCalls, (QStringList {u"25|foil|pokemon|p1|en|m|SV1|Reverse"_s, u"7|nonfoil|lorcana|l1|de|||"_s}));

    // The installed lane hook returns true for everything, so each false below must come from
    // pcPriced's own checks.
    EXPECT_TRUE(CardLookup::pcPriced(
        u"pokemon"_s, u"p1"_s, u"25"_s, u"foil"_s, u"sv1/25"_s, u"en"_s, 4.5, u""_s, u"SV1"_s, u""_s));
    for (const QString &game : {u"mtg"_s, u"slab"_s})
        EXPECT_FALSE(CardLookup::pcPriced(game, u"p1"_s, u"25"_s, u"foil"_s, u""_s, u"en"_s, 4.5, u""_s, u""_s, u""_s));
    EXPECT_FALSE(
        CardLookup::pcPriced(u"pokemon"_s, u""_s, u"25"_s, u"foil"_s, u""_s, u"en"_s, 4.5, u""_s, u""_s, u""_s));

    // Without hooks nothing is priced and nothing is price-guide.
    CardLookup::resetForTest();
    // The same id had a foil price of 7 before the reset.
    EXPECT_EQ(liveCopyPriceUsd(u"mtg"_s, u"m1"_s, u"en"_s, u"foil"_s), std::nullopt);
    EXPECT_EQ(liveCopyPriceUsd(u"pokemon"_s, u"p1"_s, u"en"_s, u"foil"_s), std::nullopt);
    EXPECT_FALSE(
        CardLookup::pcPriced(u"pokemon"_s, u"p1"_s, u"25"_s, u"foil"_s, u""_s, u"en"_s, 4.5, u""_s, u""_s, u""_s));
}

TEST_F(CardLookupTest, PrintedKeyOfMatched)
{
    EXPECT_EQ(CardLookup::printedKeyOf(u"pokemon:sv1/25"_s), u"sv1/25"_s);
    // Without a colon the whole text is left out, not returned as the key.
    EXPECT_EQ(CardLookup::printedKeyOf(u"lea/161 (local)"_s), u""_s);
    EXPECT_EQ(CardLookup::printedKeyOf(u"a:b:c"_s), u"b:c"_s);
}

TEST_F(CardLookupTest, StampWords)
{
    struct Case {
        QString tells;
        std::optional<QString> kind;
    };
    // The third case names both kinds, so prerelease must win. The fourth and fifth each lack one
    // of the two words needed.
    const Case cases[] = {
        {u"Stamped, Prerelease"_s, u"prerelease"_s},
        {u"stamped promopack"_s, u"promopack"_s},
        {u"STAMPED PRERELEASE PROMOPACK"_s, u"prerelease"_s},
        {u"stamped"_s, std::nullopt},
        {u"prerelease"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stampKindOf(c.tells), c.kind) << c.tells.toStdString();

    EXPECT_EQ(stampTell(u"prerelease"_s, u"Dominaria"_s), u"Prerelease · date-stamped · Dominaria"_s);
    EXPECT_EQ(stampTell(u"star"_s, u"Dominaria"_s), u"Promo · Dominaria"_s);
    EXPECT_EQ(stampTell(u"promopack"_s, u"Dominaria"_s), u"Promo pack · stamped, no date · Dominaria"_s);
    EXPECT_EQ(stampPlainTell(u"Dominaria"_s, true), u"Plain printing · Dominaria"_s);
    EXPECT_EQ(stampPlainTell(u"Dominaria"_s, false), u"No stamp · Dominaria"_s);

    // The first two rows are proper stamped promos. The others each break one condition: four
    // cells instead of five, a number where the tells should be, and tells without a stamp.
    const PackedMapView index(PackedJsonMap::fromMap({
        {"pdom/1s", {"id1", "Card", "Dominaria Promos", "stamped prerelease", ""}},
        {"pdom/2p", {"id2", "Card", "Dominaria Promos", "Stamped PromoPack", ""}},
        {"pdom/3", {"id3", "Card", "Dominaria Promos", "stamped prerelease"}},  // too short
        {"pdom/4", {"id4", "Card", "Dominaria Promos", 7, ""}},
        {"pdom/5", {"id5", "Card", "Dominaria Promos", "showcase", ""}},
    }));
    // The set is passed in capitals to show that it is lowered before the look-up.
    EXPECT_EQ(stampNoteFor(index, u"PDOM"_s, u"1s"_s), u"Prerelease: the stamp has a DATE in it"_s);
    EXPECT_EQ(stampNoteFor(index, u"pdom"_s, u"2p"_s), u"Promo pack: a plain stamp, no date"_s);
    // "9" is not in the index at all, so it covers the null row.
    for (const QString &cn : {u"3"_s, u"4"_s, u"5"_s, u"9"_s})
        EXPECT_EQ(stampNoteFor(index, u"pdom"_s, cn), std::nullopt) << cn.toStdString();
}

TEST_F(CardLookupTest, StampedSiblings)
{
    EXPECT_EQ(stampedSiblingKeys(u"lea/161"_s), (QStringList {u"plea/161p"_s, u"plea/161s"_s, u"plea/161★"_s}));
    // The keys fail in turn on a letter after the digits, an empty set, no slash, an empty number,
    // a number with letters and a dash, and full-width digits, which the [0-9] pattern does not
    // accept.
    for (const QString &key : {u"sld/12a"_s, u"/12"_s, u"lea"_s, u"lea/"_s, u"plst/DOM-130"_s, u"lea/１２"_s})
        EXPECT_TRUE(stampedSiblingKeys(key).isEmpty()) << key.toStdString();

    // The two rows differ only in their tells, so with `plain` the result rests on the key and the
    // name.
    const ordered_json stamped {"id", "Card", "Set", "stamped prerelease", ""};
    const ordered_json plain {"id", "Card", "Set", "", ""};
    struct Case {
        QString key;
        ordered_json row;
        QString name;
        std::optional<QString> kind;
    };
    // The first case gets its kind from the tells alone; the second has none there and gets "star"
    // from its number. The later star keys fail on the name, a null tells cell, four cells, the
    // set and a row that is not an array.
    const Case cases[] = {
        {u"pm10/123s"_s, stamped, u"Card"_s, u"prerelease"_s},
        {u"pm10/123★"_s, plain, u"Card"_s, u"star"_s},
        {u"pm10/123p"_s, plain, u"Card"_s, std::nullopt},  // a promo twin without a stamp
        {u"pm10/123★"_s, plain, u"Other"_s, std::nullopt},  // another card's row
        {u"pm10/123★"_s, ordered_json {"id", "Card", "Set", nullptr, ""}, u"Card"_s, std::nullopt},
        {u"pm10/123★"_s, ordered_json {"id", "Card", "Set", ""}, u"Card"_s, std::nullopt},
        {u"p10/12★"_s, plain, u"Card"_s, std::nullopt},  // a three-character set is no promo set
        {u"pm10/123★"_s, ordered_json("row"), u"Card"_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stampedSiblingKindOf(c.key, c.row, c.name), c.kind) << c.key.toStdString() << " " << c.row.dump();
}

TEST_F(CardLookupTest, MarketplaceIds)
{
    struct Case {
        const char *row;
        // `nonfoil` is also the expected answer for foil, since only etched looks at cell 9 first.
        std::optional<qint64> nonfoil, etched;
    };
    // In the first row cell 8 is 0, so each finish ends up with 5512. The third row stops at cell
    // 8, so etched falls back to 77. In the fifth a string and a negative number are both refused.
    const Case cases[] = {
        {R"(["id","n","s","","",1,"a","c",0,5512])", 5512, 5512},  // an etched-only id serves every finish
        {R"(["id","n","s","","",1,"a","c",77,5512])", 77, 5512},
        {R"(["id","n","s","","",1,"a","c",77])", 77, 77},
        {R"(["id","n","s","","",1,"a","c",77.9,null])", 77, 77},
        {R"(["id","n","s","","",1,"a","c","77",-3])", std::nullopt, std::nullopt},
        {R"(["id","n","s","","",1])", std::nullopt, std::nullopt},
        {R"({"8": 77})", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const ordered_json r = ordered_json::parse(c.row);
        EXPECT_EQ(tcgplayerIdFromIndexRow(r, u"nonfoil"_s), c.nonfoil) << c.row;
        EXPECT_EQ(tcgplayerIdFromIndexRow(r, u"foil"_s), c.nonfoil) << c.row;
        EXPECT_EQ(tcgplayerIdFromIndexRow(r, u"etched"_s), c.etched) << c.row;
    }
}

// The card-ids patch as the card-data updates keep it.
struct IdsRecord {
    // The patches below are filled by position in this order: eid, sid, tid. The lookup itself
    // reads the members by name.
    qint64 eid = 0;
    QString sid;
    qint64 tid = 0;
};

TEST_F(CardLookupTest, PatchedIndexRows)
{
    // Rows 161 and 163 and all the patches carry this id; row 162 holds another, so its patch must
    // not apply.
    const QString sid = u"0000aaaa-1111-2222-3333-444455556666"_s;
    const PackedMapView index(PackedJsonMap::fromMap({
        {"lea/161", {sid.toStdString(), "Card", "Alpha", "", "", 3}},
        {"lea/162", {"another-id", "Card", "Alpha", "", ""}},
        {"lea/163", {sid.toStdString(), "Card", "Alpha", "", "", 3, "Artist", "rare", 1, 2, "extra"}},
    }));
    // The 163 patch has an eid of 0, and the 999 patch has no row in the index.
    const QHash<QString, IdsRecord> patches {{u"lea/161"_s, {902, sid, 901}}, {u"lea/162"_s, {6, sid, 5}},
        {u"lea/163"_s, {0, sid, 7}}, {u"lea/999"_s, {1, sid, 1}}};

    // The six-cell row grows to ten: cells 6 and 7 are filled with null, then tid 901 goes to cell
    // 8 and eid 902 to cell 9.
    const ordered_json patched = patchedIndexRow(index, patches, u"lea/161"_s);
    EXPECT_EQ(patched.dump(),
        ordered_json::parse(R"([")" + sid.toStdString() + R"(","Card","Alpha","",""
        ,3,null,null,901,902])")
            .dump());
    EXPECT_EQ(tcgplayerIdFromIndexRow(patched, u"etched"_s), 902);
    // The patch names another printing: the row stands as it is.
    EXPECT_EQ(patchedIndexRow(index, patches, u"lea/162"_s), index[u"lea/162"_s]);
    // A longer row keeps its later cells.
    const ordered_json longer = patchedIndexRow(index, patches, u"lea/163"_s);
    EXPECT_EQ(longer.size(), 11U);
    EXPECT_EQ(longer[8], 7);
    // A zero is written over the old 2 and not skipped, so etched on the next line finds no id in
    // cell 9 and takes 7 from cell 8.
    EXPECT_EQ(longer[9], 0);
    EXPECT_EQ(tcgplayerIdFromIndexRow(longer, u"etched"_s), 7);
    // A patch does not create a row: the null from the index fails the array check and comes back
    // unchanged.
    EXPECT_TRUE(patchedIndexRow(index, patches, u"lea/999"_s).is_null());
    // Without any patch for the key the index row is returned directly.
    EXPECT_EQ(patchedIndexRow(index, QHash<QString, IdsRecord>(), u"lea/161"_s), index[u"lea/161"_s]);
}

}  // namespace
