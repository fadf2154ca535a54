// The atomic write leaves the old file or the new one, even when the writer is killed mid-write.
#include "app/platform/atomic_write.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// The tests write through writeFile in a temporary folder and judge it by its return value, its
// error text and what is left on disk. The first four look at single calls: a replacement, two
// failures and the mode of a new file. The last one kills a forked writer again and again and
// reads the target after each kill.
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
    // Without write permission on the folder the sibling cannot be created, though the target
    // itself stays writable.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(atomic_write::writeFile(path, "new"));
    // Write permission comes back before the check so that the folder's contents can be deleted
    // again.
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

// A child writes two large, different contents in turn; it is killed at a random moment many
// times over. Every time the file is one whole version.
TEST(AtomicWrite, KilledWriterLeavesOldOrNewNeverAMix)
{
    test::TempDir dir;
    const QString path = dir.file(u"store.jsonl"_s);
    // Different sizes (2,097,152 and 3,145,745 bytes) and different fill bytes make a cut or mixed
    // file equal to neither.
    const QByteArray a(2 * 1024 * 1024, 'a');
    const QByteArray b(3 * 1024 * 1024 + 17, 'b');
    ASSERT_TRUE(atomic_write::writeFile(path, a));

    for (int round = 0; round < 12; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child leaves this loop only by being killed, so it never returns into the test
            // runner. Round 0 starts with `b`, which differs from the `a` already there.
            for (int i = 0;; ++i) {
                atomic_write::writeFile(path, (i % 2) ? a : b);
            }
        }
        ::usleep(static_cast<useconds_t>(2000 + round * 3100));
        ::kill(pid, SIGKILL);
        // Waiting for the child's end ensures that no rename can happen during the read below.
        int status = 0;
        ::waitpid(pid, &status, 0);

        const QByteArray now = test::readAll(path);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

}  // namespace
}  // namespace tandrel
