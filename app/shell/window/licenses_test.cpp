// The notices' blocks, the Google libraries' index and byte ranges, the registry's once-per-run
// barcode entries, and the notices the build gathered.
#include "app/shell/window/licenses.h"

#include <QFile>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Checks the data behind the licence pages without opening a window: cutting text into blocks,
// parsing the library index, slicing notices by byte range, loading both through a reader, and
// registering the toolkit entries. Most expectations stand in tables of input and result, with a
// label or the input itself printed on failure. The registry is process-wide, so its test resets
// it before and after. The last test reads real files from TANDREL_LEGAL_DIR and fails unless the
// build has put them there.
QString numberedLines(int count, const QString &eol)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i) {
        lines.append(QString::number(i));
    }
    return lines.join(eol);
}

TEST(LicensesTest, BlocksOfFortyLines)
{
    struct Case {
        const char *what;
        QString text;
        std::vector<qsizetype> lineCounts;
    };
    const std::vector<Case> cases {
        {"81 lines", numberedLines(81, u"\n"_s), {40, 40, 1}},
        {"81 lines, CRLF", numberedLines(81, u"\r\n"_s), {40, 40, 1}},
        {"exactly 40", numberedLines(40, u"\n"_s), {40}},
        {"40 and a final break", numberedLines(40, u"\n"_s) + u"\n"_s, {40, 1}},
        {"empty", QString(), {1}},
    };
    for (const Case &c : cases) {
        const QStringList blocks = licenses::chunks(c.text);
        // Stops the test when the number of blocks is wrong, as the loop below indexes blocks by
        // the expected count.
        ASSERT_EQ(static_cast<std::size_t>(blocks.size()), c.lineCounts.size()) << c.what;
        for (std::size_t i = 0; i < c.lineCounts.size(); ++i) {
            // Also shows that the break between two blocks belongs to neither: a kept trailing
            // newline would make a full block count 41 lines.
            EXPECT_EQ(blocks[static_cast<qsizetype>(i)].split(u'\n').size(), c.lineCounts[i])
                << c.what << " block " << i;
            EXPECT_FALSE(blocks[static_cast<qsizetype>(i)].contains(u'\r')) << c.what;
        }
    }
    // The same blocks whatever the line ends.
    EXPECT_EQ(licenses::chunks(numberedLines(81, u"\r\n"_s)), licenses::chunks(numberedLines(81, u"\n"_s)));
    EXPECT_EQ(licenses::chunks(numberedLines(81, u"\n"_s)).at(2), u"81"_s);
    EXPECT_EQ(licenses::chunks(QString()), QStringList {QString()});
}

TEST(LicensesTest, IndexShapes)
{
    // The escaped quotes in the second name must arrive unescaped. The second entry starts at 12,
    // just where the first one ends.
    const auto good = MlKitNotices::parse(
        R"({"libraries":[{"name":"abseil","start":0,"length":12},{"name":"re2 \"x\"","start":12,"length":3}],"artifacts":["a","b"]})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->libraries, (std::vector<MlKitNotice> {{u"abseil"_s, 0, 12}, {u"re2 \"x\""_s, 12, 3}}));
    EXPECT_EQ(good->artifacts, (QStringList {u"a"_s, u"b"_s}));

    // Artifacts may be left out and then read as an empty list, while a missing libraries key is
    // refused below.
    const auto noArtifacts = MlKitNotices::parse(R"({"libraries":[]})");
    ASSERT_TRUE(noArtifacts);
    EXPECT_TRUE(noArtifacts->artifacts.isEmpty());

    // One bad item refuses the whole index. The cases cover text that is not JSON, a wrong top
    // level, a missing key, and values of the wrong type, including a fraction and a number
    // written as a string.
    const std::vector<const char *> bad {
        "",
        "not json",
        "[]",
        R"({"artifacts":[]})",
        R"({"libraries":{}})",
        R"({"libraries":[1]})",
        R"({"libraries":[{"name":"a","start":0}]})",
        R"({"libraries":[{"name":"a","start":1.5,"length":2}]})",
        R"({"libraries":[{"name":"a","start":"0","length":2}]})",
        R"({"libraries":[{"name":7,"start":0,"length":2}]})",
        R"({"libraries":[],"artifacts":"a"})",
        R"({"libraries":[],"artifacts":[1]})",
    };
    for (const char *json : bad) {
        EXPECT_FALSE(MlKitNotices::parse(QByteArray(json))) << json;
    }
}

TEST(LicensesTest, NoticeByteRanges)
{
    // Offsets count bytes and not characters: abc is 0 to 2, the two-byte letter 3 and 4, def 5 to
    // 7, the stray 0xff 8, and gh 9 and 10. The total is 11.
    const QByteArray all = "abc"
                           "\xc3\xa4"
                           "def"
                           "\xff"
                           "gh";  // "ä" is two bytes; 0xff is never UTF-8
    struct Case {
        qint64 start;
        qint64 length;
        std::optional<QString> text;
    };
    // An empty range is valid up to and including the end, so 11 with length 0 gives empty text
    // while 12 gives nullopt. In the last case start plus length exceeds what qint64 can hold, so
    // a bounds check that simply added them would overflow.
    const std::vector<Case> cases {
        {0, 3, u"abc"_s},
        {3, 5, u"\u00e4def"_s},
        {0, 0, QString()},
        {11, 0, QString()},
        {9, 2, u"gh"_s},
        {4, 1, std::nullopt},  // half of "ä"
        {8, 1, std::nullopt},  // 0xff
        {9, 3, std::nullopt},  // past the end
        {12, 0, std::nullopt},
        {-1, 2, std::nullopt},
        {0, -1, std::nullopt},
        {1, std::numeric_limits<qint64>::max(), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MlKitNotices::slice(all, {u"x"_s, c.start, c.length}), c.text) << c.start << "+" << c.length;
    }
}

TEST(LicensesTest, LoadsThroughTheReader)
{
    QMap<QString, QByteArray> files {
        {MlKitNotices::kIndexAsset, R"({"libraries":[{"name":"a","start":2,"length":3}]})"},
        {MlKitNotices::kTextAsset, "xxabcyy"}};
    // The map is captured by reference, so clearing it later makes the same reader report both
    // assets missing.
    const licenses::AssetReader read = [&files](QString path) -> QCoro::Task<std::optional<QByteArray>> {
        if (!files.contains(path)) {
            co_return std::nullopt;
        }
        co_return files.value(path);
    };
    const auto index = QCoro::waitFor(MlKitNotices::load(read));
    ASSERT_TRUE(index);
    ASSERT_EQ(index->libraries.size(), 1u);
    // Skips the two leading bytes and takes three, which leaves the trailing yy out.
    EXPECT_EQ(QCoro::waitFor(MlKitNotices::text(read, index->libraries[0])), u"abc"_s);
    files.clear();
    EXPECT_FALSE(QCoro::waitFor(MlKitNotices::load(read)));
    // Even a range of no bytes fails here, because the text asset itself cannot be read.
    EXPECT_FALSE(QCoro::waitFor(MlKitNotices::text(read, {u"a"_s, 0, 0})));
}

// The second pair of calls comes in the opposite order and must neither add entries nor change the
// order set by the first pair.
TEST(LicensesTest, BarcodeEntriesRegisterOnce)
{
    LicenseRegistry::resetForTest();
    registerToolkitNotice();
    registerZxingNotice();
    registerZxingNotice();
    registerToolkitNotice();
    EXPECT_EQ(LicenseRegistry::packages(),
        (QStringList {u"Qt"_s, u"zxing-cpp"_s, u"zxing-cpp text codecs"_s, u"Barcode4J"_s}));
    EXPECT_EQ(LicenseRegistry::entries().size(), 4u);
    for (const LicenseEntry &entry : LicenseRegistry::entries()) {
        EXPECT_TRUE(entry.notice.contains(u"Copyright"_s)) << entry.packages.join(u", "_s).toStdString();
    }
    LicenseRegistry::resetForTest();
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A file that does
// not open is recorded as a failure, and the caller gets empty bytes.
QByteArray builtAsset(const QString &name)
{
    QFile file(QStringLiteral(TANDREL_LEGAL_DIR) + u'/' + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The notices the build gathered from the packages: every indexed range is a whole notice that
// starts with its library's name, and the other texts carry what they promise.
TEST(LicensesTest, GatheredNotices)
{
    const auto index = MlKitNotices::parse(builtAsset(u"mlkit_third_party_licenses.json"_s));
    ASSERT_TRUE(index);
    // Without this an empty index would skip the loop below and leave the individual notices
    // unchecked.
    ASSERT_FALSE(index->libraries.empty());
    EXPECT_FALSE(index->artifacts.isEmpty());
    const QByteArray google = builtAsset(u"mlkit_third_party_licenses.txt"_s);
    // The byte where the next notice has to begin. The first must start at 0 and each later one
    // exactly where its predecessor ended, so gaps and overlaps both fail.
    qint64 next = 0;
    for (const MlKitNotice &notice : index->libraries) {
        EXPECT_EQ(notice.start, next) << notice.name.toStdString();
        next = notice.start + notice.length;
        const auto text = MlKitNotices::slice(google, notice);
        ASSERT_TRUE(text) << notice.name.toStdString();
        EXPECT_TRUE(text->startsWith(notice.name)) << notice.name.toStdString();
        EXPECT_TRUE(text->contains(u"Google"_s)) << notice.name.toStdString();
        EXPECT_FALSE(text->contains(u"\n_____"_s)) << notice.name.toStdString();
    }
    // The last range has to end at the end of the file, so no byte lies outside the index.
    EXPECT_EQ(next, google.size());

    const QString ocr = QString::fromUtf8(builtAsset(u"ocr_notices.txt"_s));
    EXPECT_TRUE(ocr.contains(u"PaddleOCR"_s));
    EXPECT_TRUE(ocr.contains(u"Copyright (c) Microsoft Corporation"_s));
    EXPECT_TRUE(ocr.contains(u"Apache License"_s) && ocr.contains(u"Version 2.0, January 2004"_s));
    EXPECT_TRUE(ocr.contains(u"END OF TERMS AND CONDITIONS"_s));
    const QByteArray ort = builtAsset(u"ort_third_party_notices.txt"_s);
    // More than 100 blocks means at least 100 full ones and one more, which is over 4000 lines.
    EXPECT_GT(licenses::chunks(QString::fromUtf8(ort)).size(), 100);
}

}  // namespace
}  // namespace tandrel
