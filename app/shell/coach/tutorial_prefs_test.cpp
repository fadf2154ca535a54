// The store of seen tips on a real folder: what a load reads and adopts, what it writes back, and the
// failures that leave nothing due or keep the tips in memory.
#include "app/shell/coach/tutorial_prefs.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Has no await inside, so the answer is ready at once. The path is taken by value and so lives in
// the coroutine's own frame.
QCoro::Task<std::optional<QString>> folderAt(std::optional<QString> path)
{
    co_return path;
}

TutorialPrefs::Folder at(std::optional<QString> path)
{
    return [path] { return folderAt(path); };
}

TEST(TutorialPrefs, ReadsOnceAndAdoptsTheFirstRun)
{
    struct Case {
        const char *name;
        // None means no file on disk, which is not the same as an empty one: only a missing file
        // lets the onboarded marker count.
        std::optional<QByteArray> file;
        bool onboarded;
        QStringList seen;
        // What the load itself must write; none means it must leave the disk as it was.
        std::optional<QByteArray> written;
    };
    const Case cases[] = {
        {"a new user: nothing seen, nothing written", std::nullopt, false, {}, std::nullopt},
        {"the first run done before tours: the scanner tips are spared", std::nullopt, true,
            {u"scan.save"_s, u"scan.start"_s, u"welcome"_s}, QByteArray("scan.save\nscan.start\nwelcome\n")},
        {"CRLF and blank lines read as a clean file", QByteArray("welcome\r\n\r\n  scan.start \r\n\n"), false,
            {u"scan.start"_s, u"welcome"_s}, std::nullopt},
        {"the file wins over the marker, unknown ids kept", QByteArray("later.tip\n"), true, {u"later.tip"_s},
            std::nullopt},
        {"an empty file: nothing seen", QByteArray(), true, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        QDir().mkpath(dir.file(u"carddata"_s));
        const QString path = dir.file(u"carddata/tutorials_seen.txt"_s);
        if (c.file) {
            ASSERT_TRUE(test::writeAll(path, *c.file));
        }
        if (c.onboarded) {
            ASSERT_TRUE(test::writeAll(dir.file(u"carddata/onboarded.txt"_s), "done"));
        }
        TutorialPrefs prefs(at(dir.path()));
        int told = 0;
        // Counts every notice. A successful load gives exactly one, so a second read would show up
        // as a count of 2.
        prefs.addListener([&] { ++told; });
        EXPECT_FALSE(prefs.due(u"scan.start"_s)) << "nothing is due before the load";
        // Two loads share the one read.
        auto first = prefs.load();
        auto second = prefs.load();
        // The later call is finished first, so the result cannot depend on the first caller being
        // the one that waits.
        test::run(std::move(second));
        test::run(std::move(first));
        EXPECT_TRUE(prefs.loaded());
        EXPECT_EQ(told, 1);
        EXPECT_EQ(prefs.ids(), c.seen);
        // Once loaded, a tip is due exactly when it is missing from the set. In the new user's
        // case the set is empty and the tip is due; in the adopted case it is not.
        EXPECT_EQ(prefs.due(u"scan.start"_s), !c.seen.contains(u"scan.start"_s));
        if (c.written) {
            // Only the adoption case writes: three ids go into an unordered set and come out
            // sorted, one per line.
            EXPECT_EQ(test::readAll(path), *c.written);
        } else if (c.file) {
            EXPECT_EQ(test::readAll(path), *c.file) << "a load never rewrites what it read";
        } else {
            EXPECT_FALSE(QFile::exists(path));
        }
    }
}

TEST(TutorialPrefs, MarksNotifyThenWriteSortedInPlace)
{
    test::TempDir dir;
    const QString path = dir.file(u"carddata/tutorials_seen.txt"_s);
    TutorialPrefs prefs(at(dir.path()));
    // The folder holds no carddata yet. The load finds neither file nor marker, ends well and
    // creates nothing. The listener is added afterwards, so the load's own notice is not counted
    // below.
    test::run(prefs.load());
    QStringList onDisk;
    // Keeps what is on disk at the moment of each notice, which is how the order of notice and
    // write becomes visible.
    prefs.addListener([&] { onDisk.append(QString::fromUtf8(test::readAll(path))); });

    // Given out of order on purpose: "trade" comes first here and second in the file.
    prefs.markSeen({u"trade"_s, u"binders"_s});
    EXPECT_EQ(test::readAll(path), QByteArray("binders\ntrade\n")) << "the folder is made; ids sorted, LF-ended";
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk[0], QString()) << "listeners are told before the write";

    // "binders" is already in the set, so markSeen returns before both the notice and the write.
    prefs.markSeen({u"binders"_s});
    EXPECT_EQ(onDisk.size(), 1) << "nothing new: no notice, no write";

    prefs.resetAll();
    // Reset leaves an empty file in place and does not delete it.
    EXPECT_EQ(test::readAll(path), QByteArray());
    EXPECT_TRUE(prefs.due(u"binders"_s));
    // The second notice is the reset's own; the repeated mark added none.
    EXPECT_EQ(onDisk.size(), 2);
}

TEST(TutorialPrefs, FailuresAreLoggedAndNeverLoseTheRun)
{
    QStringList log;
    test::captureLog(log);
    {
        // No data folder: nothing is due for the rest of the run.
        TutorialPrefs prefs(at(std::nullopt));
        test::run(prefs.load());
        // _load returned before setting _loaded, which alone keeps due() false although no tip has
        // been seen.
        EXPECT_FALSE(prefs.loaded());
        EXPECT_FALSE(prefs.due(u"scan.start"_s));
        // Stops the test here if nothing was logged, because last() must not be called on an empty
        // list.
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.last().startsWith(u"tutorials: read failed: "_s)) << log.last().toStdString();
    }
    {
        // The file is a folder: unreadable.
        test::TempDir dir;
        // mkpath makes a directory under the file's own name, so the exists check passes and the
        // open is what fails.
        QDir().mkpath(dir.file(u"carddata/tutorials_seen.txt"_s));
        TutorialPrefs prefs(at(dir.path()));
        test::run(prefs.load());
        EXPECT_FALSE(prefs.due(u"scan.start"_s));
        EXPECT_TRUE(log.last().startsWith(u"tutorials: read failed: "_s)) << log.last().toStdString();
    }
    {
        // carddata cannot be made (a file stands in its place): the tips stay in memory.
        test::TempDir dir;
        ASSERT_TRUE(test::writeAll(dir.file(u"carddata"_s), "not a folder"));
        TutorialPrefs prefs(at(dir.path()));
        // Sets _loaded without a load, so the due() check below is false because the tip was seen
        // and not because the store is unloaded. Its own write fails and logs as well, hence the
        // clear that follows.
        prefs.resetAll();
        log.clear();
        prefs.markSeen({u"scan.start"_s});
        // The mark went into the set before the write was tried, so the failure on disk does not
        // take it back.
        EXPECT_TRUE(prefs.seen(u"scan.start"_s));
        EXPECT_FALSE(prefs.due(u"scan.start"_s));
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.last().startsWith(u"tutorials: write failed: "_s)) << log.last().toStdString();
    }
    // The capture fills the local list, so it has to end before that list goes away.
    test::stopCapturingLog();
}

TEST(TutorialPrefs, StageAdoptionNeedsALayoutAndTheWelcome)
{
    struct Case {
        const char *name;
        QByteArray file;
        bool layout;
        bool marked;
    };
    // Each refusing case breaks a single condition. In the last one the file exists but is empty,
    // so the load succeeds and "pc.stage" is due; only the unseen welcome holds the mark back.
    const Case cases[] = {
        {"a built stage after the welcome", "welcome\n", true, true},
        {"no layout", "welcome\n", false, false},
        {"the welcome not seen", "", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        QDir().mkpath(dir.file(u"carddata"_s));
        ASSERT_TRUE(test::writeAll(dir.file(u"carddata/tutorials_seen.txt"_s), c.file));
        TutorialPrefs prefs(at(dir.path()));
        // No load is run beforehand, since adoptStageTour waits for one itself.
        test::run(adoptStageTour(prefs, c.layout));
        EXPECT_EQ(prefs.seen(u"pc.stage"_s), c.marked);
    }
}

}  // namespace
}  // namespace tandrel
