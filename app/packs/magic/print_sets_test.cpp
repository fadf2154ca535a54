/*
 * Checks the order and filtering of printing lists, first with resolvers built by hand and then
 * with those that PrintSets::forGame makes. The list tests build small printings, sort or filter
 * them, and compare the resulting ids, so an expectation reads as a sequence such as "b-1", "a-2".
 * The forGame tests share a fixture that points the asset root at a temporary directory and clears
 * the process-wide settings afterwards. Within them the steps are ordered on purpose: a resolver
 * is asked for before an asset or lookup exists, and again once it does.
 */
#include "app/packs/magic/print_sets.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using tandrel::Printing;
using tandrel::PrintSetResolver;
using tandrel::PrintSort;
namespace print_sets = tandrel::print_sets;

namespace {

// The id is built from set and number, so it tells printings apart only while a test gives no pair
// twice. The price stays empty unless a test passes one.
Printing printing(const QString &set, const QString &setName, const QString &cn, std::optional<double> price = {})
{
    return Printing {
        set, setName, cn, set + u'-' + cn, std::nullopt, price, u"Card"_s, {u"nonfoil"_s}, std::nullopt, {}};
}

QStringList ids(const QList<Printing> &list)
{
    QStringList out;
    for (const Printing &p : list) {
        out.append(p.id);
    }
    return out;
}

TEST(PrintSets, DateOrderKeepsUndatedLast)
{
    auto resolver = PrintSetResolver::pack({{u"Twenty"_s, 2020}, {u"Three"_s, 2003}});
    EXPECT_TRUE(resolver.hasDates());
    // The undated set comes first and number 2 stands before 10, so the expected order cannot
    // arise by leaving the list alone, and number 10 must not sort as text before 2.
    const QList<Printing> list {printing(u"u"_s, u"Undated"_s, u"1"_s), printing(u"a"_s, u"Three"_s, u"2"_s),
        printing(u"b"_s, u"Twenty"_s, u"1"_s), printing(u"a"_s, u"Three"_s, u"10"_s)};
    EXPECT_EQ(ids(print_sets::sortPrintings(list, false, {}, resolver, PrintSort::date)),
        (QStringList {u"b-1"_s, u"a-2"_s, u"a-10"_s, u"u-1"_s}));
    // Only the years swap compared with the descending case: a-2 still precedes a-10, and u-1
    // stays last.
    EXPECT_EQ(ids(print_sets::sortPrintings(list, true, {}, resolver, PrintSort::date)),
        (QStringList {u"a-2"_s, u"a-10"_s, u"b-1"_s, u"u-1"_s}));
    EXPECT_EQ(list.first().id, u"u-1"_s);  // the given list is unchanged
}

TEST(PrintSets, MagicSameYearByMetadataOrder)
{
    // Earlier entries of the metadata get higher orders.
    auto resolver = PrintSetResolver::magic(tandrel::CollectorMtgMeta::fromJson(
        nlohmann::ordered_json::parse(R"({"meta": {"dmu": ["Dominaria United", 2022], "snc": ["Streets", 2022]}})")));
    const QList<Printing> list {
        printing(u"dmu"_s, u"Dominaria United"_s, u"1"_s), printing(u"snc"_s, u"Streets"_s, u"1"_s)};
    // Both sets are from 2022, so the order decides. The entry for dmu comes first and has the
    // higher order, which puts it last when ascending.
    EXPECT_EQ(ids(print_sets::sortPrintings(list, true, {}, resolver, PrintSort::date)),
        (QStringList {u"snc-1"_s, u"dmu-1"_s}));
    EXPECT_EQ(ids(print_sets::sortPrintings(list, false, {}, resolver, PrintSort::date)),
        (QStringList {u"dmu-1"_s, u"snc-1"_s}));
}

TEST(PrintSets, PriceOrderKeepsUnpricedLast)
{
    auto resolver = PrintSetResolver::none();
    EXPECT_FALSE(resolver.hasDates());
    // Two printings lack a usable price: the first has none and the last holds NaN, which sorting
    // must treat the same way.
    const QList<Printing> list {printing(u"a"_s, u"A"_s, u"1"_s), printing(u"b"_s, u"B"_s, u"1"_s, 5.0),
        printing(u"c"_s, u"C"_s, u"1"_s, 1.0), printing(u"d"_s, u"D"_s, u"1"_s, std::nan(""))};
    const auto priceOf = [](const Printing &p) { return p.price; };
    EXPECT_EQ(ids(print_sets::sortPrintings(list, true, priceOf, resolver, PrintSort::price)),
        (QStringList {u"c-1"_s, u"b-1"_s, u"a-1"_s, u"d-1"_s}));
    // The priced pair turns round, while a-1 and d-1 keep their places because their tie is
    // settled by set name, A before D.
    EXPECT_EQ(ids(print_sets::sortPrintings(list, false, priceOf, resolver, PrintSort::price)),
        (QStringList {u"b-1"_s, u"c-1"_s, u"a-1"_s, u"d-1"_s}));
}

TEST(PrintSets, NoneOrderUsesCodeForEmptySetName)
{
    auto resolver = PrintSetResolver::none();
    const QList<Printing> list {printing(u"zed"_s, u"Alpha"_s, u"10"_s), printing(u"abc"_s, u""_s, u"1"_s),
        printing(u"zed"_s, u"Alpha"_s, u"9"_s)};
    // The empty set name is compared as "ABC", which precedes "Alpha" because an upper-case B
    // sorts before a lower-case l. Numbers 9 and 10 compare as numbers, not as text.
    EXPECT_EQ(ids(print_sets::sortPrintings(list, true, {}, resolver, PrintSort::none)),
        (QStringList {u"abc-1"_s, u"zed-9"_s, u"zed-10"_s}));
    EXPECT_EQ(resolver.of(list.at(1)).name, u"ABC"_s);
    EXPECT_EQ(resolver.of(list.at(1)).code, u"abc"_s);
}

TEST(PrintSets, Filter)
{
    auto resolver = PrintSetResolver::pack({{u"Base Set"_s, 1999}, {u"Jungle"_s, 1999}, {u"Évolutions"_s, 2016}});
    const QList<Printing> list {printing(u"bs"_s, u"Base Set"_s, u"4"_s), printing(u"ju"_s, u"Jungle"_s, u"1"_s),
        printing(u"xy12"_s, u"Évolutions"_s, u"11"_s), printing(u"s1999"_s, u"Promo"_s, u"1"_s)};
    // The term meets the year of two sets and the code s1999 of the third; that last set has no
    // year in the table.
    EXPECT_EQ(ids(print_sets::filterPrintings(list, u"1999"_s, resolver)),
        (QStringList {u"bs-4"_s, u"ju-1"_s, u"s1999-1"_s}));
    // Folding lets "evol" meet the accented name, and 2016 follows it in the searched text. The
    // next check swaps the terms and must find nothing.
    EXPECT_EQ(ids(print_sets::filterPrintings(list, u"evol 2016"_s, resolver)), QStringList {u"xy12-11"_s});
    EXPECT_EQ(ids(print_sets::filterPrintings(list, u"2016 evol"_s, resolver)), QStringList {});
    // A query of blanks has no terms, so nothing is filtered out.
    EXPECT_EQ(print_sets::filterPrintings(list, u"  "_s, resolver).size(), 4);
}

TEST(PrintSets, CompareSets)
{
    // The undated set has the smaller name, so comparing names alone would put it first and fail
    // both checks below.
    const tandrel::PrintSetInfo dated {u"B"_s, u"b"_s, 2000, 0};
    const tandrel::PrintSetInfo undated {u"A"_s, u"a"_s, std::nullopt, 0};
    EXPECT_LT(print_sets::comparePrintSets(dated, undated, false), 0);
    EXPECT_LT(print_sets::comparePrintSets(dated, undated, true), 0);
    // Name and code are never reversed.
    EXPECT_LT(print_sets::comparePrintSets(undated, {u"B"_s, u"b"_s, std::nullopt, 0}, true), 0);
}

}  // namespace

#include "tests/support/test_support.h"

namespace {

using tandrel::CollectorSources;
using tandrel::PackClues;
using tandrel::PrintSets;

class PrintSetsForGame : public ::testing::Test {
protected:
    void SetUp() override { CollectorSources::setAssetRootForTest(dir.path()); }
    // The asset root and the clue lookup belong to the process, not to the fixture, so they would
    // leak into later tests. Clearing the lookup also drops a lambda that refers to a test's local
    // variable.
    void TearDown() override
    {
        CollectorSources::setAssetRootForTest({});
        PrintSets::setCluesOf({});
    }
    // A failed ASSERT here ends this helper alone; the calling test runs on and fails at its own
    // checks.
    void writeSets(const QByteArray &text)
    {
        QDir().mkpath(dir.file(u"assets"_s));
        ASSERT_TRUE(tandrel::test::writeAll(dir.file(u"assets/sets.json"_s), text));
    }

    tandrel::test::TempDir dir;
};

TEST_F(PrintSetsForGame, MagicReadsTheSetListOnceItIsThere)
{
    // No asset yet: a Magic resolver that knows no set, and nothing kept.
    PrintSetResolver empty = tandrel::test::run(PrintSets::forGame(u"mtg"_s));
    // True although no set is known, since the Magic resolver reports dates regardless of its
    // content.
    EXPECT_TRUE(empty.hasDates());
    EXPECT_FALSE(empty.of(printing(u"lea"_s, u"Alpha"_s, u"1"_s)).year);

    writeSets(R"({"meta":{"m21":["Core Set 2021",2020],"lea":["Limited Edition Alpha",1993]}})");
    PrintSetResolver magic = tandrel::test::run(PrintSets::forGame(u"mtg"_s));
    // Found by the code lea, although the printing says "Alpha" and the metadata "Limited Edition
    // Alpha".
    EXPECT_EQ(magic.of(printing(u"lea"_s, u"Alpha"_s, u"1"_s)).year, 1993);
    const auto m21 = magic.of(printing(u"m21"_s, u""_s, u"1"_s));
    EXPECT_EQ(m21.year, 2020);
    // The name comes from the printing's code, not from the metadata's "Core Set 2021", which
    // supplies the year alone.
    EXPECT_EQ(m21.name, u"M21"_s);

    // Kept for the run: a changed file is not read again.
    writeSets(R"({"meta":{}})");
    PrintSetResolver again = tandrel::test::run(PrintSets::forGame(u"mtg"_s));
    EXPECT_EQ(again.of(printing(u"lea"_s, u"Alpha"_s, u"1"_s)).year, 1993);
}

TEST_F(PrintSetsForGame, MagicWithAnUndecodableAssetKeepsNothing)
{
    writeSets("{not json");
    // The broken asset leads to a resolver without the year, not to an error. The lookup after the
    // rewrite shows that this outcome was not kept.
    EXPECT_FALSE(tandrel::test::run(PrintSets::forGame(u"mtg"_s)).of(printing(u"lea"_s, u""_s, u"1"_s)).year);
    writeSets(R"({"meta":{"lea":["Alpha",1993]}})");
    EXPECT_EQ(tandrel::test::run(PrintSets::forGame(u"mtg"_s)).of(printing(u"lea"_s, u""_s, u"1"_s)).year, 1993);
}

TEST_F(PrintSetsForGame, PackGamesUseTheSetYearsOfTheirClueLanes)
{
    // Without the game packs' lookup every pack game has the empty clue lanes: no dates.
    EXPECT_FALSE(tandrel::test::run(PrintSets::forGame(u"lorcana"_s)).hasDates());

    const PackClues lorcana = PackClues::parse(
        nlohmann::ordered_json::parse(R"({"years":{"The First Chapter":2023,"Shimmering Skies":2024}})"));
    // Refers to the local clues by reference, so it must not be called after this test; TearDown
    // removes it.
    PrintSets::setCluesOf([&](const QString &game) { return game == u"lorcana"_s ? lorcana : PackClues(); });
    PrintSetResolver resolver = tandrel::test::run(PrintSets::forGame(u"lorcana"_s));
    EXPECT_TRUE(resolver.hasDates());
    EXPECT_EQ(resolver.of(printing(u"ssk"_s, u"Shimmering Skies"_s, u"1"_s)).year, 2024);
    // Having dates for a game does not mean having one for each set: an unlisted name stays
    // undated.
    EXPECT_EQ(resolver.of(printing(u"x"_s, u"Unknown"_s, u"1"_s)).year, std::nullopt);
    // The lookup answers other games with empty clues, so the years of one game do not reach
    // another.
    EXPECT_FALSE(tandrel::test::run(PrintSets::forGame(u"fab"_s)).hasDates());
}

}  // namespace
