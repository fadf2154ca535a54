// Whole numbers from outside JSON: what each kind of value becomes for each target and fraction rule.
#include "app/model/json/json_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace tandrel {
namespace {

using json_number::Fraction;
using Json = nlohmann::ordered_json;

// One JSON text and its expected results. The first three differ only in the fraction rule; asInt
// repeats truncation with a narrower target, so a value can fit the one and not the other.
struct Case {
    const char *text;  // the JSON text as it arrives
    std::optional<std::int64_t> refuse;  // qint64, fractions refused
    std::optional<std::int64_t> truncate;  // qint64, fractions dropped
    std::optional<std::int64_t> round;  // qint64, rounded
    std::optional<int> asInt;  // int, fractions dropped
};

TEST(JsonNumber, OutsideValuesBecomeANumberOnlyWhenTheTargetHoldsThem)
{
    const std::optional<std::int64_t> none;
    // The parser's choice of number kind decides the path taken: 9223372036854775808 is read as
    // unsigned and refused against the maximum, while 9223372036854775808.0 is a double and
    // refused because it is not below 2^63. The range check follows the fraction rule, so
    // 2147483647.9 truncates to 2147483647 and still fits an int.
    const Case cases[] = {
        {"1e+300", none, none, none, std::nullopt},
        {"-1e+300", none, none, none, std::nullopt},
        {"8.9e+26", none, none, none, std::nullopt},
        {"\"NaN\"", none, none, none, std::nullopt},
        {"\"12\"", none, none, none, std::nullopt},
        {"null", none, none, none, std::nullopt},
        {"9223372036854775808", none, none, none, std::nullopt},  // 2^63 as an integer
        {"9223372036854775808.0", none, none, none, std::nullopt},  // 2^63 as a fraction
        {"-9223372036854775808", INT64_MIN, INT64_MIN, INT64_MIN, std::nullopt},
        {"-9223372036854775809.0", INT64_MIN, INT64_MIN, INT64_MIN, std::nullopt},  // rounds to -2^63
        {"18446744073709551615", none, none, none, std::nullopt},
        {"9223372036854775807", INT64_MAX, INT64_MAX, INT64_MAX, std::nullopt},
        {"9007199254740993", 9007199254740993, 9007199254740993, 9007199254740993, std::nullopt},  // 2^53 + 1
        {"-0.0", 0, 0, 0, 0},
        {"12.5", none, 12, 13, 12},
        {"-12.5", none, -12, -13, -12},
        {"0.5", none, 0, 1, 0},
        {"12.0", 12, 12, 12, 12},
        {"2147483647", 2147483647, 2147483647, 2147483647, 2147483647},
        {"2147483648", 2147483648, 2147483648, 2147483648, std::nullopt},
        {"-2147483648.9", none, -2147483648, -2147483649, -2147483648},
        {"2147483647.9", none, 2147483647, 2147483648, 2147483647},
    };
    for (const Case &c : cases) {
        // Adds the JSON text to failure messages, since all rows share the same expectations.
        SCOPED_TRACE(c.text);
        const Json v = Json::parse(c.text);
        EXPECT_EQ(json_number::integerOf<std::int64_t>(v), c.refuse);
        EXPECT_EQ(json_number::integerOf<std::int64_t>(v, Fraction::truncate), c.truncate);
        EXPECT_EQ(json_number::integerOf<std::int64_t>(v, Fraction::round), c.round);
        EXPECT_EQ(json_number::integerOf<int>(v, Fraction::truncate), c.asInt);
    }
}

TEST(JsonNumber, NonFiniteDoublesAndUnsignedTargets)
{
    // JSON text cannot express NaN or infinity, so these values go straight to integerOfDouble.
    EXPECT_EQ(json_number::integerOfDouble<std::int64_t>(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(json_number::integerOfDouble<std::int64_t>(std::numeric_limits<double>::infinity(), Fraction::truncate),
        std::nullopt);
    // -1 is parsed as a signed integer and stops at the n < 0 check for unsigned targets.
    EXPECT_EQ(json_number::integerOf<std::uint32_t>(Json::parse("-1")), std::nullopt);
    // -0.0 is a double that compares equal to 0.0, so it passes the lower bound and becomes 0.
    EXPECT_EQ(json_number::integerOf<std::uint32_t>(Json::parse("-0.0")), 0u);
    EXPECT_EQ(json_number::integerOf<std::uint32_t>(Json::parse("4294967295")), 4294967295u);
    EXPECT_EQ(json_number::integerOf<std::uint32_t>(Json::parse("4294967296")), std::nullopt);
    // 2^64 - 1 keeps every digit because unsigned integers do not pass through a double, which
    // would round it up to 2^64.
    EXPECT_EQ(json_number::integerOf<std::uint64_t>(Json::parse("18446744073709551615")), UINT64_MAX);
}

TEST(JsonNumber, MemberOfAnObjectOnly)
{
    const Json object = Json::parse(R"({"version": 7, "huge": 1e+300})");
    EXPECT_EQ(json_number::memberIntegerOf<std::int64_t>(object, "version"), 7);
    // A member that is present but out of range gives the same none as a missing one, so the
    // result alone does not tell them apart.
    EXPECT_EQ(json_number::memberIntegerOf<std::int64_t>(object, "huge"), std::nullopt);
    EXPECT_EQ(json_number::memberIntegerOf<std::int64_t>(object, "absent"), std::nullopt);
    // An array is turned away by the is_object check before any lookup by key.
    EXPECT_EQ(json_number::memberIntegerOf<std::int64_t>(Json::parse("[7]"), "version"), std::nullopt);
}

}  // namespace
}  // namespace tandrel
