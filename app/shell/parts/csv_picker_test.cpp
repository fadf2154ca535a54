/*
 * Checks the CSV picker's file handling against real files in temporary folders: measuring,
 * discarding and sweeping. The coroutines are driven through run(), which hands back their result.
 * The sweep test builds matching and non-matching folders side by side, so that it shows both what
 * is deleted and what stays.
 */
#include "app/shell/parts/csv_picker.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tandrel::test {
namespace {

TEST(CsvPicker, OneCsvFilterAndAMeasuredFile)
{
    EXPECT_EQ(csv_picker::nameFilter(), u"CSV (*.csv *.txt)"_s);
    TempDir dir;
    ASSERT_TRUE(writeAll(dir.file(u"a.csv"_s), "12345"));
    const PickedCsv picked = csv_picker::pickedCsvOf(dir.file(u"a.csv"_s));
    EXPECT_EQ(picked.path, dir.file(u"a.csv"_s));
    EXPECT_EQ(picked.length, 5);
    EXPECT_FALSE(picked.copied);
    // A missing file must throw: reaching FAIL() means it was measured. The code is compared
    // exactly, the system's message just for being there.
    try {
        csv_picker::pickedCsvOf(dir.file(u"gone.csv"_s));
        FAIL() << "measured a missing file";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.code(), u"read_failed");
        EXPECT_FALSE(QString::fromStdString(e.what()).isEmpty());
    }
    EXPECT_FALSE(run(csv_picker::takeInterruptedPick()));
}

TEST(CsvPicker, DiscardDeletesOnlyPrivateCopies)
{
    TempDir dir;
    ASSERT_TRUE(writeAll(dir.file(u"mine.csv"_s), "x"));
    ASSERT_TRUE(writeAll(dir.file(u"copy.csv"_s), "x"));
    run(csv_picker::discardPickedCsv(PickedCsv {dir.file(u"mine.csv"_s), 1, false}));
    run(csv_picker::discardPickedCsv(PickedCsv {dir.file(u"copy.csv"_s), 1, true}));
    // A copy that is already gone must pass without an error.
    run(csv_picker::discardPickedCsv(PickedCsv {dir.file(u"never.csv"_s), 1, true}));
    EXPECT_TRUE(QFile::exists(dir.file(u"mine.csv"_s)));
    EXPECT_FALSE(QFile::exists(dir.file(u"copy.csv"_s)));
}

TEST(CsvPicker, SweepFreesCopiesAndLeavesOtherFolders)
{
    QStringList log;
    // Capturing starts before the sweep, because its summary line is checked below.
    captureLog(log);
    TempDir dir;
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(u"tandrel_import/nested"_s));
    ASSERT_TRUE(root.mkpath(u"photos"_s));
    ASSERT_TRUE(root.mkpath(u"6fa459ea-ee8a-3ca4-894e-db77e160355e"_s));
    // Not a name-based UUID (version 4): left alone.
    ASSERT_TRUE(root.mkpath(u"6fa459ea-ee8a-4ca4-894e-db77e160355e"_s));
    // The three files add up to exactly 3 MB: 2097152 + 1044480 + 4096 = 3145728 bytes. The total
    // is right only if the nested file and the UUID folder are both counted.
    ASSERT_TRUE(writeAll(dir.file(u"tandrel_import/a.csv"_s), QByteArray(2 * 1048576, 'a')));
    ASSERT_TRUE(writeAll(dir.file(u"tandrel_import/nested/b.csv"_s), QByteArray(1048576 - 4096, 'b')));
    ASSERT_TRUE(writeAll(dir.file(u"6fa459ea-ee8a-3ca4-894e-db77e160355e/c.csv"_s), QByteArray(4096, 'c')));
    ASSERT_TRUE(writeAll(dir.file(u"photos/keep.jpg"_s), "keep"));
    ASSERT_TRUE(writeAll(dir.file(u"6fa459ea-ee8a-4ca4-894e-db77e160355e/keep.csv"_s), "keep"));
    // A link named like the import folder is not followed.
    ASSERT_TRUE(QDir().mkpath(dir.file(u"elsewhere"_s)));
    ASSERT_TRUE(writeAll(dir.file(u"elsewhere/keep.csv"_s), "keep"));
    TempDir other;
    // The link sits in a second folder, so its sweep can be checked apart from the first: it must
    // answer 0 and leave the target's file.
    ASSERT_TRUE(QFile::link(dir.file(u"elsewhere"_s), other.file(u"tandrel_import"_s)));

    EXPECT_EQ(run(csv_picker::sweepPickerCopies(dir.path())), 3 * 1048576);
    EXPECT_TRUE(QDir(dir.file(u"tandrel_import"_s)).exists());
    // The import folder stays but is empty, the nested folder gone too; the UUID folder goes
    // whole.
    EXPECT_TRUE(QDir(dir.file(u"tandrel_import"_s)).isEmpty());
    EXPECT_FALSE(QDir(dir.file(u"6fa459ea-ee8a-3ca4-894e-db77e160355e"_s)).exists());
    EXPECT_TRUE(QFile::exists(dir.file(u"photos/keep.jpg"_s)));
    EXPECT_TRUE(QFile::exists(dir.file(u"6fa459ea-ee8a-4ca4-894e-db77e160355e/keep.csv"_s)));
    EXPECT_TRUE(log.contains(u"picker sweep: 3.0 MB of picked-file copies freed"_s));

    EXPECT_EQ(run(csv_picker::sweepPickerCopies(other.path())), 0);
    EXPECT_TRUE(QFile::exists(dir.file(u"elsewhere/keep.csv"_s)));
    EXPECT_EQ(run(csv_picker::sweepPickerCopies(dir.file(u"absent"_s))), 0);
    stopCapturingLog();
}

}  // namespace
}  // namespace tandrel::test
