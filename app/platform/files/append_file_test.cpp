// Appends to a store file: never through a link or into anything but a regular file, never glued to a
// torn tail, and nothing of a failed line left behind when the disk fills up.
#include "app/platform/files/append_file.h"

#include "tests/support/full_disk.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Uses lstat so that a link reports itself and not its target. When the name is missing, the
// zeroed struct gives mode 0, which S_ISREG rejects.
mode_t modeOf(const QString &path)
{
    struct stat st { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode;
}

TEST(AppendFile, OnlyARegularFileOrANewOneIsAppendedTo)
{
    // One starting state of the store path and the outcome expected from it. A failed ASSERT
    // inside `prepare` leaves only that lambda, so the checks for the case still run.
    struct Case {
        const char *name;
        std::function<void(const QString &path, const QString &dir)> prepare;
        bool appended;
        QByteArray content;  // of the store file afterwards, when it is a file
    };
    const Case cases[] = {
        {"missing", [](const QString &, const QString &) {}, true, "line\n"},
        {"0644 file",
            [](const QString &p, const QString &) {
                ASSERT_TRUE(test::writeAll(p, "old\n"));
                ::chmod(QFile::encodeName(p).constData(), 0644);
            },
            true, "old\nline\n"},
        {"symlink to a file",
            [](const QString &p, const QString &dir) {
                ASSERT_TRUE(test::writeAll(dir + u"/elsewhere"_s, "theirs\n"));
                ASSERT_TRUE(QFile::link(dir + u"/elsewhere"_s, p));
            },
            false, {}},
        {"dangling symlink",
            [](const QString &p, const QString &dir) { ASSERT_TRUE(QFile::link(dir + u"/nowhere"_s, p)); }, false, {}},
        {"empty folder", [](const QString &p, const QString &) { ASSERT_TRUE(QDir().mkpath(p)); }, false, {}},
        {"folder with a file",
            [](const QString &p, const QString &) {
                ASSERT_TRUE(QDir().mkpath(p));
                ASSERT_TRUE(test::writeAll(p + u"/inside"_s, "x"));
            },
            false, {}},
        {"fifo",
            [](const QString &p, const QString &) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
            false, {}},
    };
    for (const Case &c : cases) {
        // A fresh folder for each case, so no link, folder or FIFO of an earlier case is in the
        // way.
        test::TempDir dir;
        const QString path = dir.file(u"store.jsonl"_s);
        c.prepare(path, dir.path());
        QString error;
        EXPECT_EQ(append_file::appendLines(path, "line\n", &error), c.appended) << c.name;
        if (c.appended) {
            EXPECT_EQ(test::readAll(path), c.content) << c.name;
            EXPECT_TRUE(S_ISREG(modeOf(path))) << c.name;
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.name;
            // A refused entry must still be what it was: a link replaced by a new file would show
            // up here as regular.
            EXPECT_FALSE(S_ISREG(modeOf(path))) << c.name;
        }
        // A link's target is never written through.
        if (QFileInfo::exists(dir.file(u"elsewhere"_s))) {
            EXPECT_EQ(test::readAll(dir.file(u"elsewhere"_s)), "theirs\n") << c.name;
        }
        // Opening the dangling link with O_CREAT and without O_NOFOLLOW would have created this
        // target.
        EXPECT_FALSE(QFileInfo::exists(dir.file(u"nowhere"_s))) << c.name;
        // The write-only open must agree with appendLines on every case. "missing" is an existing
        // file by now, since the append above created it. A FIFO without a reader already fails in
        // open here, as O_WRONLY with O_NONBLOCK demands a reader.
        const int fd = append_file::openForAppend(path);
        EXPECT_EQ(fd >= 0, c.appended) << c.name;
        if (fd >= 0)
            ::close(fd);
    }
}

TEST(AppendFile, ANewFileGetsTheModeAsked)
{
    test::TempDir dir;
    const QString path = dir.file(u"secret.log"_s);
    // The umask belongs to the whole process, so it is set to a known value and put back
    // afterwards. 0600 & ~022 stays 0600, while the default 0644 would stay 0644 and fail the
    // check.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(append_file::appendLines(path, "a\n", nullptr, 0600));
    ::umask(mask);
    EXPECT_EQ(modeOf(path) & 0777, 0600u);
}

TEST(AppendFile, ALineAfterATornTailStartsOnItsOwnLine)
{
    test::TempDir dir;
    const QString path = dir.file(u"j.jsonl"_s);
    // The second line has no line end, as a killed write would leave it.
    ASSERT_TRUE(test::writeAll(path, "{\"a\":1}\n{\"b\":"));
    ASSERT_TRUE(append_file::appendLines(path, "{\"c\":3}\n"));
    // The torn half is kept as a line of its own; only the separating "\n" is added before the new
    // line.
    EXPECT_EQ(test::readAll(path), "{\"a\":1}\n{\"b\":\n{\"c\":3}\n");
    // An empty file and a whole last line get nothing added.
    ASSERT_TRUE(test::writeAll(path, ""));
    // With size 0 there is no last byte to read, so no line end goes in front of "x". The next
    // append finds "\n" as the last byte and adds none either.
    ASSERT_TRUE(append_file::appendLines(path, "x\n"));
    ASSERT_TRUE(append_file::appendLines(path, "y\n"));
    EXPECT_EQ(test::readAll(path), "x\ny\n");
}

TEST(AppendFile, AFullDiskLeavesNoPartOfTheLineAndTheNextAppendIsWhole)
{
    test::TempDir dir;
    const QString path = dir.file(u"j.jsonl"_s);
    const QByteArray before = "{\"op\":\"add\",\"k\":1}\n";
    ASSERT_TRUE(test::writeAll(path, before));
    // 226 bytes against the 19 already in the file, so the limit below is 19 + 113 = 132 and the
    // write has to stop inside the line.
    const QByteArray line = "{\"op\":\"add\",\"k\":2,\"e\":\"" + QByteArray(200, 'x') + "\"}\n";
    {
        // Room for half the line: the kernel writes what fits, then refuses the rest.
        test::FullDisk full(static_cast<rlim_t>(before.size() + line.size() / 2));
        QString error;
        EXPECT_FALSE(append_file::appendLines(path, line, &error));
        // The prefix shows that the write step failed, not the open or the flush.
        EXPECT_TRUE(error.startsWith(u"write "_s)) << error.toStdString();
        // The 113 bytes that fitted were truncated away again.
        EXPECT_EQ(test::readAll(path), before);
    }
    // The limit ended with the block above. The file ends in "\n" again, so the same line follows
    // without an extra line end.
    ASSERT_TRUE(append_file::appendLines(path, line));
    EXPECT_EQ(test::readAll(path), before + line);
}

}  // namespace
}  // namespace tandrel
