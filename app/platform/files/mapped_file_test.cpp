// The read-only mapping shows the file's bytes, refuses what cannot be mapped, and outlives the file.
#include "app/platform/files/mapped_file.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Each test writes into a temporary folder of its own, maps a path there and copies the view into
// a QByteArray to compare it with what was written. The cases go from a plain file, through four
// paths that must give no view, to a view read again after its file was replaced.
TEST(MappedFile, ShowsTheWholeFile)
{
    test::TempDir dir;
    const QString path = dir.file(u"a.bin"_s);
    // The explicit 8 keeps the zero byte and the three after it; without a size the array would
    // end after "TDPK".
    const QByteArray bytes("TDPK\0\1\2\3", 8);
    ASSERT_TRUE(test::writeAll(path, bytes));
    const auto view = mapped_file::mapFileReadOnly(path);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(QByteArray(view->data(), view->size()), bytes);
}

TEST(MappedFile, RefusesWhatCannotBeMapped)
{
    test::TempDir dir;
    ASSERT_TRUE(test::writeAll(dir.file(u"empty"_s), QByteArray()));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));
    // Nothing opens this FIFO for writing, so a blocking read-only open would hang the test; with
    // O_NONBLOCK it returns and the S_ISREG check refuses it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(u"fifo"_s)).constData(), 0600), 0);
    for (const QString &name : {u"missing"_s, u"empty"_s, u"folder"_s, u"fifo"_s}) {
        EXPECT_FALSE(mapped_file::mapFileReadOnly(dir.file(name)).has_value()) << name.toStdString();
    }
}

TEST(MappedFile, ViewOutlivesReplaceAndDelete)
{
    test::TempDir dir;
    const QString path = dir.file(u"a.bin"_s);
    ASSERT_TRUE(test::writeAll(path, "first content"));
    const auto view = mapped_file::mapFileReadOnly(path);
    ASSERT_TRUE(view.has_value());
    ASSERT_TRUE(test::writeAll(dir.file(u"b.bin"_s), "second"));
    // The rename puts another file under the path and leaves the mapped one's bytes alone; writing
    // to the path in place could show through the view.
    ASSERT_EQ(::rename(QFile::encodeName(dir.file(u"b.bin"_s)).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(QByteArray(view->data(), view->size()), "first content");
    // This removes the second file; the mapped one lost its name at the rename.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(QByteArray(view->data(), view->size()), "first content");
}

}  // namespace
}  // namespace tandrel
