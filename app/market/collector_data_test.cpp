/*
 * Checks the collector-number order and the Magic release lookup against tables of literal cases.
 * The order is tested in both directions for each pair, and the lookup runs on a small metadata
 * object parsed in the test, so no asset file is read.
 */
#include "app/market/collector_data.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using tandrel::CollectorMtgMeta;
using tandrel::collector_data::compareCollectorNumbers;

namespace {

TEST(CollectorNumbers, Order)
{
    // Each pair: the first sorts before the second.
    const std::pair<QString, QString> before[] = {
        {u"2"_s, u"10"_s},
        {u"9a"_s, u"10"_s},
        {u"12"_s, u"12a"_s},
        {u"12a"_s, u"12b"_s},
        {u"S1"_s, u"S2"_s},
        {u"007"_s, u"7"_s},
        {u"A1"_s, u"a1"_s},
        {u"1"_s, u"a"_s},
        {u"a2"_s, u"B1"_s},
        {u"99"_s, u"0100"_s},
    };
    for (const auto &[a, b] : before) {
        EXPECT_LT(compareCollectorNumbers(a, b), 0) << a.toStdString() << " " << b.toStdString();
        // The swapped call catches an order that is not antisymmetric, which would break sorting.
        EXPECT_GT(compareCollectorNumbers(b, a), 0) << a.toStdString() << " " << b.toStdString();
    }
    EXPECT_EQ(compareCollectorNumbers(u"12a-3"_s, u"12a-3"_s), 0);
    EXPECT_EQ(compareCollectorNumbers(u""_s, u""_s), 0);
    // An empty text has no runs, and fewer runs come first.
    EXPECT_LT(compareCollectorNumbers(u""_s, u"1"_s), 0);
}

TEST(CollectorMtgMeta, Release)
{
    // The three entries take orders 3, 2 and 1. "bad" has no year and is left out but still uses
    // its place, so m10 keeps 1 and is released with 2 * 1 = 2. The year 2009.7 is cut to 2009.
    const auto meta = CollectorMtgMeta::fromJson(nlohmann::ordered_json::parse(
        R"({"meta": {"DOM": ["Dominaria", 2018, 1], "bad": ["x"], "m10": ["Magic 2010", 2009.7]}})"));
    struct Case {
        QString code;
        std::optional<int> year;
        qint64 order;
    };
    const Case cases[] = {
        {u"dom"_s, 2018, 6}, {u"DOM"_s, 2018, 6}, {u"pdom"_s, 2018, 7}, {u"tpdom"_s, 2018, 7}, {u"m10"_s, 2009, 2},
        {u"pm10"_s, 2009, 3}, {u"wc97"_s, 1997, 0}, {u"wc02"_s, 2002, 0}, {u"ced"_s, 1993, 1073741824},
        {u"30a"_s, 2022, 1073741824}, {u"zzz"_s, std::nullopt, 1073741824},
        {u"ttpdom"_s, std::nullopt, 1073741824},  // at most two letters are trimmed
    };
    for (const Case &c : cases) {
        const auto r = meta.release(c.code);
        EXPECT_EQ(r.year, c.year) << c.code.toStdString();
        EXPECT_EQ(r.order, c.order) << c.code.toStdString();
    }
    EXPECT_TRUE(CollectorMtgMeta::fromJson(nlohmann::ordered_json::array()).isEmpty());
    EXPECT_TRUE(CollectorMtgMeta::fromJson(nlohmann::ordered_json::parse(R"({"meta": []})")).isEmpty());
}

}  // namespace
