/*
 * Checks how printings are ordered and filtered by the set they belong to. Each test builds a
 * short list of printings and a PrintSetResolver, which supplies the set's name, year and order,
 * then passes both to sortPrintings or filterPrintings and compares the ids that come back. The
 * boolean given to the sort selects ascending order. The lists are deliberately out of order, and
 * most sorts run in both directions to show which parts of the order turn round and which stay
 * fixed.
 */
#include "app/model/print_sets.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using tandrel::Printing;
using tandrel::PrintSetResolver;
using tandrel::PrintSort;
namespace print_sets = tandrel::print_sets;

namespace {

// Builds a printing whose id is the set code, a hyphen and the collector number, so expected lists
// can be written as short ids. The initializer is positional and must follow the field order of
// Printing.
Printing printing(const QString &set, const QString &setName, const QString &cn, std::optional<double> price = {})
{
    return Printing {
        set, setName, cn, set + u'-' + cn, std::nullopt, price, u"Card"_s, {u"nonfoil"_s}, std::nullopt, {}};
}

// Reduces a result to its ids, in order, so one comparison checks both which printings remain and
// how they are arranged.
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
    // Years are looked up by set name, not by code. "Undated" is missing from the table and so has
    // no year.
    auto resolver = PrintSetResolver::pack({{u"Twenty"_s, 2020}, {u"Three"_s, 2003}});
    EXPECT_TRUE(resolver.hasDates());
    const QList<Printing> list {printing(u"u"_s, u"Undated"_s, u"1"_s), printing(u"a"_s, u"Three"_s, u"2"_s),
        printing(u"b"_s, u"Twenty"_s, u"1"_s), printing(u"a"_s, u"Three"_s, u"10"_s)};
    EXPECT_EQ(ids(print_sets::sortPrintings(list, false, {}, resolver, PrintSort::date)),
        (QStringList {u"b-1"_s, u"a-2"_s, u"a-10"_s, u"u-1"_s}));
    // Turning the direction round swaps the years alone: number 2 still comes before 10 within its
    // set, compared as numbers, and the undated printing stays at the end.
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
    // Both sets are from 2022, so the metadata order decides, and unlike the collector number it
    // follows the direction.
    EXPECT_EQ(ids(print_sets::sortPrintings(list, true, {}, resolver, PrintSort::date)),
        (QStringList {u"snc-1"_s, u"dmu-1"_s}));
    EXPECT_EQ(ids(print_sets::sortPrintings(list, false, {}, resolver, PrintSort::date)),
        (QStringList {u"dmu-1"_s, u"snc-1"_s}));
}

TEST(PrintSets, PriceOrderKeepsUnpricedLast)
{
    auto resolver = PrintSetResolver::none();
    EXPECT_FALSE(resolver.hasDates());
    // One price is absent and one is not a number. Both count as unpriced and go last in either
    // direction; a NaN compared as a price would give the sort no consistent order.
    const QList<Printing> list {printing(u"a"_s, u"A"_s, u"1"_s), printing(u"b"_s, u"B"_s, u"1"_s, 5.0),
        printing(u"c"_s, u"C"_s, u"1"_s, 1.0), printing(u"d"_s, u"D"_s, u"1"_s, std::nan(""))};
    const auto priceOf = [](const Printing &p) { return p.price; };
    EXPECT_EQ(ids(print_sets::sortPrintings(list, true, priceOf, resolver, PrintSort::price)),
        (QStringList {u"c-1"_s, u"b-1"_s, u"a-1"_s, u"d-1"_s}));
    EXPECT_EQ(ids(print_sets::sortPrintings(list, false, priceOf, resolver, PrintSort::price)),
        (QStringList {u"b-1"_s, u"c-1"_s, u"a-1"_s, u"d-1"_s}));
}

TEST(PrintSets, NoneOrderUsesCodeForEmptySetName)
{
    auto resolver = PrintSetResolver::none();
    // The middle printing has no set name and is placed by its code in capitals, ABC, ahead of
    // Alpha. The other two share a set and show that 9 comes before 10.
    const QList<Printing> list {printing(u"zed"_s, u"Alpha"_s, u"10"_s), printing(u"abc"_s, u""_s, u"1"_s),
        printing(u"zed"_s, u"Alpha"_s, u"9"_s)};
    EXPECT_EQ(ids(print_sets::sortPrintings(list, true, {}, resolver, PrintSort::none)),
        (QStringList {u"abc-1"_s, u"zed-9"_s, u"zed-10"_s}));
    // The fallback changes the displayed name only; the code keeps its own case.
    EXPECT_EQ(resolver.of(list.at(1)).name, u"ABC"_s);
    EXPECT_EQ(resolver.of(list.at(1)).code, u"abc"_s);
}

TEST(PrintSets, Filter)
{
    auto resolver = PrintSetResolver::pack({{u"Base Set"_s, 1999}, {u"Jungle"_s, 1999}, {u"Évolutions"_s, 2016}});
    const QList<Printing> list {printing(u"bs"_s, u"Base Set"_s, u"4"_s), printing(u"ju"_s, u"Jungle"_s, u"1"_s),
        printing(u"xy12"_s, u"Évolutions"_s, u"11"_s), printing(u"s1999"_s, u"Promo"_s, u"1"_s)};
    // The query matches the year of two sets and, for the promo printing, the digits in its set
    // code, though that set has no year.
    EXPECT_EQ(ids(print_sets::filterPrintings(list, u"1999"_s, resolver)),
        (QStringList {u"bs-4"_s, u"ju-1"_s, u"s1999-1"_s}));
    // Case and accents are ignored, so "evol" finds "Évolutions". The parts must occur in order,
    // name before year, which is why the reversed query finds nothing.
    EXPECT_EQ(ids(print_sets::filterPrintings(list, u"evol 2016"_s, resolver)), QStringList {u"xy12-11"_s});
    EXPECT_EQ(ids(print_sets::filterPrintings(list, u"2016 evol"_s, resolver)), QStringList {});
    // A query of blanks counts as no filter and keeps the whole list.
    EXPECT_EQ(print_sets::filterPrintings(list, u"  "_s, resolver).size(), 4);
}

TEST(PrintSets, CompareSets)
{
    // The names are chosen against the expected result: by name A would lead, so B can come first
    // only because it has a year.
    const tandrel::PrintSetInfo dated {u"B"_s, u"b"_s, 2000, 0};
    const tandrel::PrintSetInfo undated {u"A"_s, u"a"_s, std::nullopt, 0};
    EXPECT_LT(print_sets::comparePrintSets(dated, undated, false), 0);
    EXPECT_LT(print_sets::comparePrintSets(dated, undated, true), 0);
    // Name and code are never reversed.
    EXPECT_LT(print_sets::comparePrintSets(undated, {u"B"_s, u"b"_s, std::nullopt, 0}, true), 0);
}

}  // namespace
