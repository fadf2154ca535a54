// JSON files keep member order and number kinds, and bad files give a reason instead of a value.
#include "app/model/json/json_file.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

TEST(JsonFile, KeepsMemberOrderAndIntegersApartFromFractions)
{
    test::TempDir dir;
    const QString path = dir.file(u"a.json"_s);
    ASSERT_TRUE(test::writeAll(path, R"({"zeta":5,"alpha":5.0,"mid":[1,2.5],"name":"Pokémon"})"));
    const JsonRead read = test::run(readJsonFile(path));
    ASSERT_TRUE(read) << read.error.toStdString();
    const ordered_json &v = *read.value;
    // By name alpha would come first, so zeta in front shows that the order of the text is kept.
    EXPECT_EQ(v.begin().key(), "zeta");
    EXPECT_TRUE(v["zeta"].is_number_integer());
    // 5.0 stays a float and is written back as 5.0, not as 5.
    EXPECT_TRUE(v["alpha"].is_number_float());
    EXPECT_EQ(v.dump(), R"({"zeta":5,"alpha":5.0,"mid":[1,2.5],"name":"Pokémon"})");

    // The default indent of -1 gives compact output, so the file matches the original text byte
    // for byte.
    ASSERT_TRUE(writeJsonFile(path, v));
    EXPECT_EQ(test::readAll(path), R"({"zeta":5,"alpha":5.0,"mid":[1,2.5],"name":"Pokémon"})");
}

struct BadCase {
    const char *name;
    QByteArray bytes;
};

class BadJson : public ::testing::TestWithParam<BadCase> { };

TEST_P(BadJson, GivesNoValueAndAReason)
{
    test::TempDir dir;
    const QString path = dir.file(u"bad.json"_s);
    ASSERT_TRUE(test::writeAll(path, GetParam().bytes));
    const JsonRead read = test::run(readJsonFile(path));
    EXPECT_FALSE(read);
    EXPECT_TRUE(read.error.startsWith(path + u": "_s)) << read.error.toStdString();
}

// The cases end the parse at different points: no text, no valid start, the end inside an open
// array, invalid bytes in a string, and extra text after a complete document.
INSTANTIATE_TEST_SUITE_P(Files, BadJson,
    ::testing::Values(BadCase {"empty", ""}, BadCase {"notJson", "hello"}, BadCase {"cutShort", R"({"rows":{"a":[1,2)"},
        BadCase {"badUtf8", "{\"a\":\"\xff\xfe\"}"}, BadCase {"trailingGarbage", "{} x"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JsonFile, MissingFileAndUnwritableFolder)
{
    test::TempDir dir;
    const JsonRead read = test::run(readJsonFile(dir.file(u"none.json"_s)));
    EXPECT_FALSE(read);
    // The file cannot be opened, so this reason comes from QFile and not from the parser.
    EXPECT_FALSE(read.error.isEmpty());

    QString error;
    // The parent folder "no" does not exist, and the write fails instead of making it.
    EXPECT_FALSE(writeJsonFile(dir.file(u"no/folder.json"_s), ordered_json::object(), -1, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace tandrel
