// The atomic write leaves the old file or the new one, even when the writer is killed mid-write.
#include "app/platform/files/atomic_write.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <QDir>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(AtomicWrite, ReplacesContentAndLeavesNoSibling)
{
    test::TempDir dir;
    const QString path = dir.file(u"a.json"_s);
    ASSERT_TRUE(atomic_write::writeFile(path, "old"));
    ASSERT_TRUE(atomic_write::writeFile(path, "new content"));
    EXPECT_EQ(test::readAll(path), "new content");
    EXPECT_FALSE(QFileInfo::exists(atomic_write::tmpSibling(path)));
}

TEST(AtomicWrite, MissingFolderFailsWithReasonAndTouchesNothing)
{
    test::TempDir dir;
    QString error;
    EXPECT_FALSE(atomic_write::writeFile(dir.file(u"no/such/dir/a.json"_s), "x", &error));
    EXPECT_TRUE(error.startsWith(u"open: "_s)) << error.toStdString();
}

TEST(AtomicWrite, ReadOnlyFolderFailsAndKeepsOldFile)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root ignores folder permissions";
    }
    test::TempDir dir;
    const QString path = dir.file(u"a.json"_s);
    ASSERT_TRUE(atomic_write::writeFile(path, "old"));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(atomic_write::writeFile(path, "new"));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(test::readAll(path), "old");
}

TEST(AtomicWrite, NewFileGetsRequestedMode)
{
    test::TempDir dir;
    const QString path = dir.file(u"secret.txt"_s);
    ASSERT_TRUE(atomic_write::writeFile(path, "s", nullptr, 0600));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

// What a killed writer (or anyone else) may leave at the ".tmp" name, and what the next write does
// with it: the write lands with the asked mode and nothing outside the sibling is touched, or it
// fails and says so, keeping the old file.
TEST(AtomicWrite, LeftoverSiblingIsReplacedNeverFollowed)
{
    enum class Leftover { none, file0644, symlinkToOutside, danglingSymlink, emptyFolder, fullFolder };
    struct Case {
        const char *name;
        Leftover leftover;
        bool writes;
    };
    const Case cases[] = {
        {"nothing left", Leftover::none, true},
        {"a world-readable file", Leftover::file0644, true},
        {"a symlink to a file elsewhere", Leftover::symlinkToOutside, true},
        {"a dangling symlink", Leftover::danglingSymlink, true},
        {"an empty folder", Leftover::emptyFolder, true},
        {"a folder with something in it", Leftover::fullFolder, false},
    };
    for (const Case &c : cases) {
        test::TempDir dir;
        const QString path = dir.file(u"secret.json"_s);
        const QString tmp = atomic_write::tmpSibling(path);
        const QString outside = dir.file(u"outside.txt"_s);
        ASSERT_TRUE(test::writeAll(path, "old"));
        ASSERT_TRUE(test::writeAll(outside, "keep me"));
        switch (c.leftover) {
        case Leftover::none:
            break;
        case Leftover::file0644:
            ASSERT_TRUE(test::writeAll(tmp, "half a write that is longer than the new one"));
            ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 0644), 0);
            break;
        case Leftover::symlinkToOutside:
            ASSERT_TRUE(QFile::link(outside, tmp));
            break;
        case Leftover::danglingSymlink:
            ASSERT_TRUE(QFile::link(dir.file(u"gone/nowhere"_s), tmp));
            break;
        case Leftover::emptyFolder:
            ASSERT_TRUE(QDir().mkpath(tmp));
            break;
        case Leftover::fullFolder:
            ASSERT_TRUE(QDir().mkpath(tmp));
            ASSERT_TRUE(test::writeAll(tmp + u"/someone's.txt"_s, "theirs"));
            break;
        }

        QString error;
        const bool wrote = atomic_write::writeFile(path, "new", &error, 0600);
        EXPECT_EQ(wrote, c.writes) << c.name << ": " << error.toStdString();
        EXPECT_EQ(test::readAll(outside), "keep me") << c.name;
        if (c.writes) {
            EXPECT_EQ(test::readAll(path), "new") << c.name;
            struct stat st { };
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << c.name;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
            EXPECT_FALSE(QFileInfo(tmp).exists() || QFileInfo(tmp).isSymLink()) << c.name;
        } else {
            EXPECT_EQ(test::readAll(path), "old") << c.name;
            EXPECT_TRUE(error.contains(tmp)) << c.name << ": " << error.toStdString();
            EXPECT_EQ(test::readAll(tmp + u"/someone's.txt"_s), "theirs") << c.name;
        }
    }
}

// A streamed copy lands whole, keeps the source's permission bits, and a missing source fails
// without touching the destination.
TEST(AtomicWrite, CopyFileLandsWholeOrNotAtAll)
{
    test::TempDir dir;
    const QString from = dir.file(u"from.json"_s);
    const QString to = dir.file(u"to.json"_s);
    const QByteArray big(300 * 1024 + 5, 'x');
    ASSERT_TRUE(atomic_write::writeFile(from, big, nullptr, 0600));
    ASSERT_TRUE(test::writeAll(to, "old"));
    ASSERT_TRUE(atomic_write::copyFile(from, to));
    EXPECT_EQ(test::readAll(to), big);
    EXPECT_EQ(QFileInfo(to).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_FALSE(QFileInfo::exists(atomic_write::tmpSibling(to)));

    QString error;
    EXPECT_FALSE(atomic_write::copyFile(dir.file(u"missing.json"_s), to, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::readAll(to), big);
}

// A child writes two large, different contents in turn; it is killed at a random moment many
// times over. Every time the file is one whole version.
TEST(AtomicWrite, KilledWriterLeavesOldOrNewNeverAMix)
{
    test::TempDir dir;
    const QString path = dir.file(u"store.jsonl"_s);
    const QByteArray a(2 * 1024 * 1024, 'a');
    const QByteArray b(3 * 1024 * 1024 + 17, 'b');
    ASSERT_TRUE(atomic_write::writeFile(path, a));

    for (int round = 0; round < 12; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) {
                atomic_write::writeFile(path, (i % 2) ? a : b);
            }
        }
        // Each round kills the writer at another moment: the time is the test's input, not a wait.
        ::usleep(static_cast<useconds_t>(2000 + round * 3100));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);

        const QByteArray now = test::readAll(path);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

}  // namespace
}  // namespace tandrel
