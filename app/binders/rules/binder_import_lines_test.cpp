// The import texts of a binder page (grouped counts, the progress line, every shape of the result
// line) and the exports folder's CSV list: CSVs only, newest first, nothing for a missing folder.
#include "app/binders/rules/binder_import_lines.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using namespace binder_import_lines;

TEST(BinderImportLines, CountsAreGroupedByThousands)
{
    // 999 and 1000 stand on either side of the first comma. 100000 would show a comma wrongly put
    // before the first digit, and -1000 one placed after the sign.
    const std::vector<std::pair<qint64, QString>> cases {{0, u"0"_s}, {7, u"7"_s}, {999, u"999"_s}, {1000, u"1,000"_s},
        {2500, u"2,500"_s}, {20000, u"20,000"_s}, {100000, u"100,000"_s}, {1234567, u"1,234,567"_s},
        {-1000, u"-1,000"_s}};
    for (const auto &[n, text] : cases)
        EXPECT_EQ(thousands(n), text) << n;
}

TEST(BinderImportLines, TheProgressLineCountsRowsUntilTheSave)
{
    // A fraction of 0.0 is still a present value, so the rows are counted from the start.
    EXPECT_EQ(progressLine(0.0, 0), u"0 rows read"_s);
    EXPECT_EQ(progressLine(0.1, 1), u"1 row read"_s);
    EXPECT_EQ(progressLine(0.4, 1000), u"1,000 rows read"_s);
    EXPECT_EQ(progressLine(1.0, 2500), u"2,500 rows read"_s);
    // The missing fraction alone decides this text; the 2500 rows passed with it are ignored.
    EXPECT_EQ(progressLine(std::nullopt, 2500), u"Saving…"_s);
}

TEST(BinderImportLines, TheResultLineNamesWhatCameInAndWhatDidNot)
{
    const QString empty = QString::fromUtf16(kNothingInFile);
    struct Case {
        ImportResult result;
        QString line;
    };
    // Fields left out keep their defaults, so each case states just what matters to it. The first
    // has 2 rows but 3 cards, which shows that cards are what the line counts, and two refusals of
    // which the first alone appears.
    const std::vector<Case> cases {
        {{.rows = 2, .cards = 3, .skipped = 2, .refusals = {u"line 4: no set code"_s, u"line 9: a proxy"_s}},
            u"Imported 3 cards  ·  2 skipped  ·  line 4: no set code…"_s},
        {{.rows = 2, .cards = 3, .skipped = 2, .refusals = {u"line 4: no set code"_s}, .groupMisses = 1},
            u"Imported 3 cards  ·  2 skipped  ·  line 4: no set code…  ·  1 group card did not fit and was left loose"_s},
        {{.rows = 1, .cards = 1}, u"Imported 1 card"_s},
        {{.rows = 4, .cards = 9, .groupMisses = 3},
            u"Imported 9 cards  ·  3 group cards did not fit and were left loose"_s},
        // Skipped rows without a kept line, and nothing added: still a result, not the empty text.
        {{.skipped = 5}, u"Imported 0 cards  ·  5 skipped"_s},
        // A header alone, or nothing at all.
        {{}, empty},
        {{.failure = u"the file stops being text after line 37 -- nothing was imported"_s},
            u"Couldn't import: the file stops being text after line 37 -- nothing was imported"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(importToastText(c.result, empty), c.line) << c.line.toStdString();
    // The same default result as in the table gives another text here, because the caller supplies
    // the wording for an empty import.
    EXPECT_EQ(importToastText({}, QString::fromUtf16(kNoCsvInExports)), u"No CSV found in exports"_s);
}

TEST(BinderImportLines, TheExportsListHoldsItsCsvFilesNewestFirst)
{
    test::TempDir dir;
    const QString folder = dir.path() + u"/exports"_s;
    // The folder has not been created yet, so this covers the missing folder.
    EXPECT_TRUE(exportsCsvFiles(folder).isEmpty());
    // mkpath() creates the exports folder along with this subfolder, and the files below rely on
    // it.
    ASSERT_TRUE(QDir().mkpath(folder + u"/old.csv"_s));  // a folder, however it is named
    // Fixed times one minute apart keep the order independent of how fast the files are written
    // and how finely the file system stores times.
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    const QStringList names {u"a.csv"_s, u"B.CSV"_s, u"notes.txt"_s, u"c.csv.bak"_s, u"d.Csv"_s};
    for (int i = 0; i < names.size(); ++i) {
        const QString path = folder + u"/"_s + names[i];
        ASSERT_TRUE(test::writeAll(path, "Count,Name\n"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Set after the content is written, since a later write would replace the modification
        // time. setFileTime() needs the file open.
        ASSERT_TRUE(file.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime));
    }
    QStringList got;
    for (const QString &path : exportsCsvFiles(folder))
        got << fileNameOf(path);
    // d.Csv is at base + 240 s, B.CSV at + 60 s and a.csv at + 0 s. The text file, the .bak file
    // and the folder named old.csv drop out.
    EXPECT_EQ(got, (QStringList {u"d.Csv"_s, u"B.CSV"_s, u"a.csv"_s}));
}

TEST(BinderImportLines, AFileNameIsWhatFollowsTheLastSlashOfEitherKind)
{
    EXPECT_EQ(fileNameOf(u"/home/me/exports/Trades.csv"_s), u"Trades.csv"_s);
    // The path is searched as plain text, so backslashes separate on every platform, not just on
    // Windows.
    EXPECT_EQ(fileNameOf(u"C:\\Users\\me\\Trades.csv"_s), u"Trades.csv"_s);
    EXPECT_EQ(fileNameOf(u"Trades.csv"_s), u"Trades.csv"_s);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
