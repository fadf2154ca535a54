// The log's ring limits, its three outlets, the rolling mirror file and the error hooks.
#include "app/diag/diag.h"

#include "app/platform/core/clock.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// The log's state is process-wide, so each test clears it both before and after itself.
class DiagTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Diag::resetForTest();
        // The sink captures the fixture, which is why TearDown has to remove it before the fixture
        // is destroyed.
        Diag::setDebugSink([this](const QString &t) { printed.append(t); });
    }
    void TearDown() override
    {
        Diag::resetForTest();
        Diag::setDebugSink({});
    }

    // Built from a local date and time, so the expected stamp 14:03:07.250 does not depend on the
    // machine's time zone. It is declared before `scoped`, which is constructed from it and
    // destroyed first.
    FakeClock clock {QDateTime(QDate(2026, 12, 15), QTime(14, 3, 7, 250)).toMSecsSinceEpoch()};
    ScopedClock scoped {clock};
    QStringList printed;
};

// Shows the two forms of one line: the ring carries the stamp, the debug output the prefix.
TEST_F(DiagTest, StampsLinesWithLocalClockTime)
{
    Diag::init();
    EXPECT_EQ(Diag::ringText(), u"14:03:07.250  --- session start ---"_s);
    EXPECT_EQ(printed, QStringList {u"TANDREL| --- session start ---"_s});
}

TEST_F(DiagTest, RingKeepsNewest400Lines)
{
    for (int i = 0; i < 401; ++i) {
        Diag::log(u"line "_s + QString::number(i));
    }
    EXPECT_EQ(Diag::lineCount(), 400);
    EXPECT_TRUE(Diag::ringText().startsWith(u"14:03:07.250  line 1\n"_s));
}

// The long line counts 14 + 32768 + 1 = 32783, over the limit of 32768 by itself. Trimming removes
// "short" first and then the long line too. The later one counts 32015 and fits.
TEST_F(DiagTest, OverlongLineEmptiesTheRing)
{
    Diag::log(u"short"_s);
    Diag::log(QString(32768, u'x'));
    EXPECT_EQ(Diag::lineCount(), 0);
    EXPECT_EQ(Diag::ringText(), QString());
    // The character total went back to zero: a line that fits is kept again.
    Diag::log(QString(32000, u'y'));
    EXPECT_EQ(Diag::lineCount(), 1);
}

TEST_F(DiagTest, CharacterLimitCountsTextPlusOne)
{
    // Each stored text is 14 (stamp) + 986 = 1000 characters, 1001 with the separator: 32 fit.
    for (int i = 0; i < 33; ++i) {
        // The 33rd line brings the total to 33033, over 32768; dropping the oldest leaves 32032.
        Diag::log(QString(986, u'a'));
    }
    EXPECT_EQ(Diag::lineCount(), 32);
}

struct AgeCase {
    const char *name;
    // Signed, so that a case can move the clock back.
    std::chrono::milliseconds gap;
    int expectedLines;
};

class DiagAgeTest : public DiagTest, public ::testing::WithParamInterface<AgeCase> { };

// The first two lines share one timestamp, so they stay or leave together: 3 lines remain or just
// the late one. The limit is exclusive, so a gap of exactly 600 s keeps them, and a clock set back
// an hour gives a negative age that never expires.
TEST_P(DiagAgeTest, OldestLineLeavesAfter600Seconds)
{
    Diag::log(u"first"_s);
    Diag::log(u"second"_s);
    clock.setNowMs(clock.nowMs() + GetParam().gap.count());
    Diag::log(u"late"_s);
    EXPECT_EQ(Diag::lineCount(), GetParam().expectedLines);
}

// The case names become part of the test names, where GoogleTest expects letters and digits, hence
// no spaces in them.
INSTANTIATE_TEST_SUITE_P(Ages, DiagAgeTest,
    ::testing::Values(AgeCase {"exactly600s", 600'000ms, 3}, AgeCase {"after601s", 601'000ms, 1},
        AgeCase {"clockBackwards", -3'600'000ms, 3}),
    [](const auto &info) { return std::string(info.param.name); });

// Nothing is logged after the clock moves, so only the trimming inside ringText() can remove the
// line.
TEST_F(DiagTest, ReadingTheRingTrimsOldLines)
{
    Diag::log(u"old"_s);
    clock.advance(601s);
    EXPECT_EQ(Diag::ringText(), QString());
}

// Sends one line through each entry point and compares all three outlets. The logcat line must be
// missing from the ring, and the ring line from both the debug output and the file.
TEST_F(DiagTest, OutletsOfLogLogcatAndRing)
{
    test::TempDir dir;
    test::run(Diag::enableFile(dir.path()));
    ASSERT_EQ(Diag::mirrorPath(), dir.path() + u"/carddata/tandrel.log"_s);

    Diag::log(u"everywhere"_s);
    Diag::logcat(u"ocr: detail"_s);
    Diag::ring(u"resolve trail"_s);

    EXPECT_EQ(printed, (QStringList {u"TANDREL| everywhere"_s, u"TANDREL| ocr: detail"_s}));
    EXPECT_EQ(Diag::ringText(), u"14:03:07.250  everywhere\n14:03:07.250  resolve trail"_s);
    EXPECT_EQ(Diag::lineCount(), 2);
    EXPECT_EQ(test::readAll(Diag::mirrorPath()), "14:03:07.250  everywhere\n14:03:07.250  ocr: detail\n");
}

TEST_F(DiagTest, ARedirectedThreadHandsOverItsLinesWithTheirLevel)
{
    std::vector<std::pair<QString, int>> handed;
    // The worker fills `handed` without a lock; that works because the main thread reads it only
    // after join().
    std::thread worker([&handed] {
        Diag::redirectThread([&handed](const QString &line, int level) { handed.emplace_back(line, level); });
        Diag::log(u"worker: up"_s);
        Diag::logcat(u"worker: detail"_s);
        Diag::ring(u"worker: trail"_s);
        // Ends the redirect while the thread still runs, so the next line takes the normal path
        // into the debug output and the ring.
        Diag::redirectThread({});
        Diag::log(u"worker: written"_s);
    });
    worker.join();
    // Other threads are not redirected.
    Diag::log(u"screen"_s);

    EXPECT_EQ(handed,
        (std::vector<std::pair<QString, int>> {
            {u"worker: up"_s, 0}, {u"worker: detail"_s, 1}, {u"worker: trail"_s, 2}}));
    EXPECT_EQ(printed, (QStringList {u"TANDREL| worker: written"_s, u"TANDREL| screen"_s}));
    // The three redirected lines left nothing in the ring; the two are "worker: written" and
    // "screen".
    EXPECT_EQ(Diag::lineCount(), 2);
}

// The count starts from the existing file, 1048576 - 20 = 1048556, and "fits" raises it to
// 1048575, which does not roll.
TEST_F(DiagTest, MirrorRollsPastThresholdCountingCharacters)
{
    test::TempDir dir;
    QDir().mkpath(dir.file(u"carddata"_s));
    const QString logFile = dir.file(u"carddata/tandrel.log"_s);
    const QString prevFile = dir.file(u"carddata/tandrel.prev.log"_s);
    ASSERT_TRUE(test::writeAll(prevFile, "older generation"));
    // Just under the threshold in bytes.
    ASSERT_TRUE(test::writeAll(logFile, QByteArray(Diag::fileRollBytes - 20, '.')));
    test::run(Diag::enableFile(dir.path()));

    Diag::log(u"fits"_s);  // 14 + 4 + 1 = 19 characters: count is exactly at the threshold
    EXPECT_EQ(QFileInfo(logFile).size(), Diag::fileRollBytes - 1);
    // "ü" is one UTF-16 character but two bytes: the count, not the byte size, decides.
    Diag::log(u"ü"_s);
    EXPECT_EQ(QFileInfo(logFile).size(), 0);
    EXPECT_TRUE(test::readAll(prevFile).endsWith("14:03:07.250  \xc3\xbc\n"));
    Diag::log(u"after roll"_s);
    EXPECT_EQ(test::readAll(logFile), "14:03:07.250  after roll\n");
}

// The file starts exactly at the threshold, so the first line crosses it. The roll cannot remove a
// folder that has something in it and gives up; the mirror is switched off, while the ring, which
// is filled before the mirror is written, carries on.
TEST_F(DiagTest, FailedRollStopsMirrorButRingGoesOn)
{
    test::TempDir dir;
    const QString cardData = dir.file(u"carddata"_s);
    QDir().mkpath(cardData);
    // A folder in place of tandrel.prev.log cannot be deleted as a file.
    QDir().mkpath(cardData + u"/tandrel.prev.log/blocker"_s);
    ASSERT_TRUE(test::writeAll(cardData + u"/tandrel.log"_s, QByteArray(Diag::fileRollBytes, '.')));
    test::run(Diag::enableFile(dir.path()));

    Diag::log(u"crosses"_s);
    EXPECT_TRUE(Diag::mirrorPath().isEmpty());
    ASSERT_FALSE(printed.isEmpty());
    // The line itself is printed before the mirror is written, so the notice about the failed roll
    // comes last.
    EXPECT_TRUE(printed.last().startsWith(u"TANDREL| diag file mirror stopped: "_s));
    Diag::log(u"still in ring"_s);
    EXPECT_TRUE(Diag::ringText().endsWith(u"still in ring"_s));
}

// What may stand where the mirror or its older generation belongs: the mirror is written only into
// a regular file of its own, never through a link, and the roll moves names without following one.
TEST_F(DiagTest, TheMirrorAndItsRollNeverWriteThroughALink)
{
    struct Case {
        const char *name;
        // Prepares carddata/tandrel.log (`log`), given a file of someone else's (`theirs`).
        std::function<void(const QString &log, const QString &theirs)> prepare;
        // Whether enableFile() is expected to accept what stands at the log's path.
        bool mirrored;
    };
    const Case cases[] = {
        {"symlink", [](const QString &log, const QString &theirs) { ASSERT_TRUE(QFile::link(theirs, log)); }, false},
        {"dangling symlink",
            [](const QString &log, const QString &theirs) { ASSERT_TRUE(QFile::link(theirs + u".none"_s, log)); },
            false},
        {"empty folder", [](const QString &log, const QString &) { ASSERT_TRUE(QDir().mkpath(log)); }, false},
        {"folder with a file",
            [](const QString &log, const QString &) {
                ASSERT_TRUE(QDir().mkpath(log));
                ASSERT_TRUE(test::writeAll(log + u"/x"_s, "x"));
            },
            false},
        {"0644 file",
            [](const QString &log, const QString &) {
                // The earlier content must survive: the mirror appends to an existing regular
                // file.
                ASSERT_TRUE(test::writeAll(log, "earlier\n"));
                ASSERT_EQ(::chmod(QFile::encodeName(log).constData(), 0644), 0);
            },
            true},
    };
    for (const Case &c : cases) {
        test::TempDir dir;
        QDir().mkpath(dir.file(u"carddata"_s));
        const QString log = dir.file(u"carddata/tandrel.log"_s);
        const QString theirs = dir.file(u"theirs.txt"_s);
        ASSERT_TRUE(test::writeAll(theirs, "not the log\n"));
        c.prepare(log, theirs);
        // Cleared before enabling, so that in the refused cases the first printed text is the
        // notice and not a line from the case before.
        printed.clear();
        test::run(Diag::enableFile(dir.path()));
        Diag::log(u"a line"_s);
        EXPECT_EQ(Diag::mirrorPath().isEmpty(), !c.mirrored) << c.name;
        EXPECT_EQ(test::readAll(theirs), "not the log\n") << c.name;
        // Opening must not create the target of the dangling link either.
        EXPECT_FALSE(QFileInfo::exists(theirs + u".none"_s)) << c.name;
        if (c.mirrored) {
            EXPECT_EQ(test::readAll(log), "earlier\n14:03:07.250  a line\n") << c.name;
        } else {
            ASSERT_FALSE(printed.isEmpty()) << c.name;
            EXPECT_TRUE(printed.first().startsWith(u"TANDREL| diag file mirror unavailable: "_s))
                << c.name << " " << printed.first().toStdString();
        }
        // Closes the mirror before the temporary folder goes at the end of the pass, and empties
        // the ring for the next case.
        Diag::resetForTest();
    }

    // At the roll: a link in the older generation's place is replaced, not written through; an empty
    // folder there is a leftover and goes.
    for (const bool linked : {true, false}) {
        test::TempDir dir;
        QDir().mkpath(dir.file(u"carddata"_s));
        const QString log = dir.file(u"carddata/tandrel.log"_s);
        const QString prev = dir.file(u"carddata/tandrel.prev.log"_s);
        const QString theirs = dir.file(u"theirs.txt"_s);
        ASSERT_TRUE(test::writeAll(theirs, "not the log\n"));
        if (linked)
            ASSERT_TRUE(QFile::link(theirs, prev));
        else
            ASSERT_TRUE(QDir().mkpath(prev));
        ASSERT_TRUE(test::writeAll(log, QByteArray(Diag::fileRollBytes, '.')));
        test::run(Diag::enableFile(dir.path()));
        Diag::log(u"crosses"_s);
        EXPECT_EQ(Diag::mirrorPath(), log) << linked;
        EXPECT_EQ(test::readAll(theirs), "not the log\n") << linked;
        const QFileInfo rolled(prev);
        // The rename replaced the link itself, so a regular file now stands where the link or the
        // empty folder was.
        EXPECT_TRUE(rolled.isFile() && !rolled.isSymLink()) << linked;
        // "crosses" adds 14 + 7 + 1 = 22 bytes, written before the roll.
        EXPECT_EQ(rolled.size(), Diag::fileRollBytes + 22) << linked;
        Diag::log(u"after"_s);
        EXPECT_EQ(test::readAll(log), "14:03:07.250  after\n") << linked;
        Diag::resetForTest();
    }

    // The mirror itself swapped for a link while it was open: the roll stops the mirror rather than
    // moving the link into the older generation's place.
    {
        test::TempDir dir;
        QDir().mkpath(dir.file(u"carddata"_s));
        const QString log = dir.file(u"carddata/tandrel.log"_s);
        const QString theirs = dir.file(u"theirs.txt"_s);
        ASSERT_TRUE(test::writeAll(theirs, "not the log\n"));
        ASSERT_TRUE(test::writeAll(log, QByteArray(Diag::fileRollBytes - 100, '.')));
        test::run(Diag::enableFile(dir.path()));
        // The open descriptor still reaches the removed file, so the next write succeeds and only
        // the check at the roll notices the link under the log's name.
        ASSERT_TRUE(QFile::remove(log));
        ASSERT_TRUE(QFile::link(theirs, log));
        printed.clear();
        // Counts 14 + 120 + 1 = 135, more than the 100 left below the threshold, so this single
        // line forces the roll.
        Diag::log(QString(120, u'x'));
        EXPECT_TRUE(Diag::mirrorPath().isEmpty());
        ASSERT_FALSE(printed.isEmpty());
        EXPECT_TRUE(printed.last().startsWith(u"TANDREL| diag file mirror stopped: "_s))
            << printed.last().toStdString();
        EXPECT_EQ(test::readAll(theirs), "not the log\n");
        // The roll checks the file's type before it renames, so no older generation appears.
        EXPECT_FALSE(QFileInfo::exists(dir.file(u"carddata/tandrel.prev.log"_s)));
    }
}

// With a file in the way the carddata folder cannot be created. The notice goes to the debug
// output alone, so the ring stays empty.
TEST_F(DiagTest, UncreatableFolderLeavesMirrorOff)
{
    test::TempDir dir;
    // A file where the data folder should be.
    ASSERT_TRUE(test::writeAll(dir.file(u"data"_s), "not a folder"));
    test::run(Diag::enableFile(dir.file(u"data"_s)));
    EXPECT_TRUE(Diag::mirrorPath().isEmpty());
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].startsWith(u"TANDREL| diag file mirror unavailable: "_s));
    EXPECT_EQ(Diag::lineCount(), 0);
}

TEST_F(DiagTest, ErrorHooksLogAndChain)
{
    int previousCalls = 0;
    // Set before the hooks are installed, so that it becomes the previous handler they have to
    // call after logging.
    setFrameworkErrorHandler([&](const FrameworkErrorDetails &) { ++previousCalls; });
    AsyncErrorHandler async;
    installErrorHooks([&](AsyncErrorHandler h) { async = std::move(h); });

    QStringList stack;
    // Twenty lines go in and twelve may come out, #0 to #11.
    for (int i = 0; i < 20; ++i) {
        stack << u"#"_s + QString::number(i);
    }
    frameworkErrorHandler()(FrameworkErrorDetails {u"boom"_s, stack});
    EXPECT_EQ(previousCalls, 1);
    ASSERT_TRUE(async);
    EXPECT_TRUE(async(u"late failure"_s, {u"a"_s, u"b"_s}));

    const QString ring = Diag::ringText();
    EXPECT_TRUE(ring.contains(u"  uncaught Qt error: boom\n#0\n"_s));
    // The next entry's stamp directly follows "#11", which shows that the stack was cut there.
    EXPECT_TRUE(ring.contains(u"#11\n14:03:07.250  uncaught async error: late failure\na\nb"_s)) << ring.toStdString();
    EXPECT_FALSE(ring.contains(u"#12"_s));
    // The installed handler chains to a lambda holding a reference to previousCalls, and
    // resetForTest() does not clear it, so it has to go before this test returns.
    setFrameworkErrorHandler({});
}

}  // namespace
}  // namespace tandrel
