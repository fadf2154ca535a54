// The plug-in's result text, apart from the recogniser: escaping, boxes and numbers under any locale.
#include "ocr_json.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

using glyphwell::LineRead;
using glyphwell::resultJson;

// appendEscaped adds to what is already there, so each case gets a new empty string.
std::u16string escaped(std::u16string_view text)
{
    std::u16string out;
    glyphwell::appendEscaped(out, text);
    return out;
}

TEST(OcrResultJson, EscapesEachUnitOnItsOwn)
{
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"\"", u"\\\""},
        {u"\\", u"\\\\"},
        {u"\t", u"\\t"},
        {u"\b\n\f\r", u"\\b\\n\\f\\r"},
        {u"\u0001", u"\\u0001"},
        {u"\u001f", u"\\u001f"},
        {u"a/b", u"a/b"},
        {u"\u007f", u"\u007f"},
        {u"é€", u"é€"},
        // A lone surrogate half and a whole pair pass unchanged.
        {std::u16string(1, char16_t(0xD83D)), std::u16string(1, char16_t(0xD83D))},
        {u"\U0001F600", u"\U0001F600"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(escaped(c.in), c.out);
}

TEST(OcrResultJson, LaysOutLinesAndBoxes)
{
    EXPECT_EQ(resultJson(u"", {}), u"{\"text\":\"\",\"lines\":[]}");

    // The first line's boxes span x 17 to 34 and y 1.5 to 9.5, hence width 17 and height 8. The
    // third has no words, so its width is -1e9 less 1e9, or -2e9.
    const std::vector<LineRead> lines {
        {u"say \"hi\"", {{17, 3, 10, 5}, {30, 1.5f, 4, 8}}},
        {u"-x", {{-2.25f, 0, 1, 1}}},
        {u"", {}},
    };
    // The full text names two lines while the vector holds three: resultJson writes both as given
    // and does not compare them.
    EXPECT_EQ(resultJson(u"say \"hi\"\n-x", lines),
        u"{\"text\":\"say \\\"hi\\\"\\n-x\",\"lines\":["
        u"{\"text\":\"say \\\"hi\\\"\",\"x\":17.000000,\"y\":1.500000,\"width\":17.000000,\"height\":8.000000},"
        u"{\"text\":\"-x\",\"x\":-2.250000,\"y\":0.000000,\"width\":1.000000,\"height\":1.000000},"
        u"{\"text\":\"\",\"x\":1000000000.000000,\"y\":1000000000.000000,\"width\":-2000000000.000000,"
        u"\"height\":-2000000000.000000}]}");
}

TEST(OcrResultJson, DecodesUtf8)
{
    // One character each of one, two, three and four bytes; the last becomes a surrogate pair.
    EXPECT_EQ(glyphwell::fromUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"aé€\U0001F600");
    // A stray continuation byte, a cut sequence and an overlong form each become U+FFFD.
    EXPECT_EQ(glyphwell::fromUtf8("\x80z\xE2\x82"), u"\uFFFDz\uFFFD");
    // Both bytes are consumed together, so the pair gives one replacement character, not two.
    EXPECT_EQ(glyphwell::fromUtf8("\xC0\xAF"), u"\uFFFD");
}

// Qt sets the user's locale for the whole process; a comma locale must not reach the numbers.
TEST(OcrResultJson, NumbersIgnoreACommaLocale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString locale = dir.filePath(QStringLiteral("de_DE.UTF-8"));
    QProcess make;
    // Compiles the locale into the temporary folder, so the test does not depend on German being
    // installed.
    make.start(QStringLiteral("localedef"),
        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"), locale});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_TRUE(QDir(locale).exists()) << make.readAllStandardError().toStdString();

    const QByteArray path = QFile::encodeName(dir.path());
    ::setenv("LOCPATH", path.constData(), 1);
    // LOCPATH must be set before this call, as glibc looks there for the locale's files.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char printed[32];
    // The control: unless printf writes a comma here, the locale is not in force and the JSON
    // check would prove nothing.
    std::snprintf(printed, sizeof printed, "%f", 17.0);
    const std::u16string json = resultJson(u"", {{u"x", {{17, -0.5f, 1, 1}}}});
    // Put back before the checks, so a failure cannot leave the comma locale to later tests.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");

    EXPECT_STREQ(printed, "17,000000");
    EXPECT_EQ(json,
        u"{\"text\":\"\",\"lines\":[{\"text\":\"x\",\"x\":17.000000,\"y\":-0.500000,"
        u"\"width\":1.000000,\"height\":1.000000}]}");
}

}  // namespace
