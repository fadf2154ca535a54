// Reading a share news value: which values count and which items of one are kept.
#include "app/share/share_news.h"
#include "tests/support/qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

// Checks _parse() alone, without store or service: fractions of the times are dropped, not
// rounded, so 1700000000000.9 becomes 1700000000000.
TEST(ShareNewsParse, TimesAreCutAndOnlyWellFormedItemsCountTheFirstOfAnIdWinning)
{
    // A version of 1.0 counts as 1. The second item loses to the first of the same id, and the
    // third is kept despite its extra element. The others fail on the id's case, length or type,
    // on the stamp's form or type, or on not being a full array.
    const Json value = Json::parse(R"({"v": 1.0, "now": 1700000000000.9, "since": 1699999999999.2, "items": [
        ["0123456789abcdef", "aaaaaaaaaaa1"],
        ["0123456789abcdef", "-"],
        ["1111111111111111", "-", "more"],
        ["0123456789ABCDEF", "aaaaaaaaaaa1"],
        ["0123456789abcde", "-"],
        ["0123456789abcdef0", "-"],
        ["2222222222222222", "AAAAAAAAAAA1"],
        ["3333333333333333", "aaaaaaaaaaa"],
        ["4444444444444444", "--"],
        ["5555555555555555", 7],
        [6666666666666666, "-"],
        ["7777777777777777"],
        "8888888888888888",
        {"id": "9999999999999999"}
    ]})");
    const std::optional<ShareNews::Parsed> parsed = ShareNews::_parse(value);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->now, 1700000000000);
    EXPECT_EQ(parsed->since, 1699999999999);
    // One bad item drops just itself, not the whole value.
    const std::map<QString, QString> kept {{u"0123456789abcdef"_s, u"aaaaaaaaaaa1"_s}, {u"1111111111111111"_s, u"-"_s}};
    EXPECT_EQ(parsed->stamps, kept);
}

}  // namespace
}  // namespace tandrel
