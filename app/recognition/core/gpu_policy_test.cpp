// The accelerator policy over its state file: interrupted starts, the latch, refusals and their expiry,
// the two-set limit of a run and the background reset.
#include "app/recognition/core/gpu_policy.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "tests/support/test_support.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// With kRun this is the identity of the run under test. A live mark is its own only when both
// process id and run match.
constexpr qint64 kPid = 4242;
constexpr qint64 kRun = 77;

// Every policy() call builds a fresh GpuPolicy over the same state file, so a second one in a test
// stands for the next launch: what it knows comes from disk.
class GpuPolicyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Diag::resetForTest();
        Diag::setDebugSink([this](const QString &t) { logged.append(t); });
    }
    void TearDown() override
    {
        Diag::resetForTest();
        // The sink installed in SetUp holds this fixture. Left in place, a later log line would
        // append to a destroyed list.
        Diag::setDebugSink({});
    }

    QString statePath() const { return dir.file(u"paddle_gpu_state.json"_s); }
    // The default build and OS equal those in state(), so a file written from state() looks like
    // the same version on the same platform. A test changes one argument to play an update.
    std::unique_ptr<GpuPolicy> policy(
        qint64 pid = kPid, qint64 run = kRun, QString build = u"0.1.0+7"_s, QString os = u"Debian 12 6.1.0"_s)
    {
        return std::make_unique<GpuPolicy>(GpuStateStore(statePath()), build, os, pid, run, clock);
    }
    // Reads the file again at each call, so it proves what a later launch would find. A file that
    // does not decode fails the test, and the default state lets the rest of it run on.
    GpuState onDisk() const
    {
        auto s = GpuStateStore::decode(test::readAll(statePath()));
        EXPECT_TRUE(s.has_value());
        return s.value_or(GpuState {});
    }
    void write(const GpuState &s) const { test::writeAll(statePath(), GpuStateStore::encode(s)); }
    GpuState state(qint64 interrupted = 0) const
    {
        GpuState s;
        s.appBuild = u"0.1.0+7"_s;
        s.os = u"Debian 12 6.1.0"_s;
        s.interrupted = interrupted;
        return s;
    }
    bool loggedContains(const QString &text) const
    {
        for (const QString &line : logged) {
            if (line.contains(text)) {
                return true;
            }
        }
        return false;
    }

    test::TempDir dir;
    // The tests compare stamps and ages for exact equality, so they need a clock that moves only
    // when a test advances it.
    FakeClock clock {QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)).toMSecsSinceEpoch()};
    QStringList logged;
};

TEST_F(GpuPolicyTest, NoFileStartsAndMarksTheStartOnDisk)
{
    auto p = policy();
    p->classify();
    // The first flag tells that a set is live and the second that a start is under way;
    // AtMostTwoSetsARun gets reuse from (true, false) and pending from (false, true).
    EXPECT_EQ(p->decide(false, false, u"DirectML"_s).action, GpuAction::start);
    p->markStart();
    // The mark must be on disk before the start has finished: if the process dies in between, this
    // record is the only trace the next launch can count.
    const GpuState s = onDisk();
    ASSERT_TRUE(s.live.has_value());
    EXPECT_EQ(s.live->phase, u"start");
    EXPECT_EQ(s.live->pid, kPid);
    EXPECT_EQ(s.live->at, clock.nowMs());
    EXPECT_EQ(s.interrupted, 0);
    p->markLive();
    EXPECT_EQ(onDisk().live->phase, u"live");
}

// Every field of the three records gets a value of its own, so one lost or swapped in encoding
// breaks the comparison. Absent records are written as explicit nulls, not left out.
TEST_F(GpuPolicyTest, StateFileRoundTripKeepsEveryRecord)
{
    GpuState s = state(2);
    s.fault = GpuFault {u"live"_s, 5, 139, u"segv in provider"_s, 123};
    s.refused = GpuRefused {u"DirectML"_s, u"Debian 12 6.1.0"_s, u"not supported here"_s, 456};
    s.live = GpuLive {99, u"start"_s, 789, u"0.1.0+7"_s, 5};
    const auto back = GpuStateStore::decode(GpuStateStore::encode(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);
    const QByteArray text = GpuStateStore::encode(state());
    EXPECT_TRUE(text.contains("\"fault\": null"));
    EXPECT_TRUE(text.contains("\"refused\": null"));
    EXPECT_TRUE(text.contains("\"live\": null"));
}

// An appBuild that is missing or not a string makes the whole file unusable, while a bad
// interrupted count only falls back to 0. A fraction is cut, not rounded: 2.9 gives 2.
TEST_F(GpuPolicyTest, DecodeIsLenientInsideAndStrictAtTheTop)
{
    struct Case {
        const char *json;
        bool usable;
        qint64 interrupted;
    };
    const Case cases[] = {
        {R"({"appBuild":"b","os":"o"})", true, 0},
        {R"({"appBuild":"b","os":"o","interrupted":2.9})", true, 2},
        {R"({"appBuild":"b","os":"o","interrupted":"2"})", true, 0},
        {R"({"appBuild":1,"os":"o"})", false, 0},
        {R"({"os":"o"})", false, 0},
        {R"([1,2])", false, 0},
        {R"({"appBuild":"b","os":"o")", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const auto s = GpuStateStore::decode(QByteArray(c.json));
        ASSERT_EQ(s.has_value(), c.usable);
        if (s) {
            EXPECT_EQ(s->interrupted, c.interrupted);
        }
    }
    // A record that is not an object is dropped, as the fault array shows. Inside an object each
    // field is converted leniently: the number 3 becomes the text "3", 1.5 becomes 1, a null phase
    // becomes "null" and missing fields become empty or 0.
    const auto nested = GpuStateStore::decode(
        R"({"appBuild":"b","os":"o","fault":[],"refused":{"provider":3,"at":1.5},"live":{"phase":null}})");
    ASSERT_TRUE(nested.has_value());
    EXPECT_FALSE(nested->fault.has_value());
    ASSERT_TRUE(nested->refused.has_value());
    EXPECT_EQ(nested->refused->provider, u"3");
    EXPECT_EQ(nested->refused->reason, u"");
    EXPECT_EQ(nested->refused->at, 1);
    ASSERT_TRUE(nested->live.has_value());
    EXPECT_EQ(nested->live->phase, u"null");
    EXPECT_EQ(nested->live->pid, 0);
}

TEST_F(GpuPolicyTest, CorruptFileIsLoggedAndOverwritten)
{
    test::writeAll(statePath(), "{not json");
    auto p = policy();
    p->classify();
    EXPECT_TRUE(loggedContains(u"paddle gpu: state file corrupt; starting fresh"_s));
    // classify() itself replaces the bad file, before any start: the result is a zero count with
    // the current build and OS.
    EXPECT_EQ(onDisk(), state());
}

TEST_F(GpuPolicyTest, ForeignLiveMarkCountsInterruptedStartsUpToTheLatch)
{
    struct Case {
        qint64 before;
        QString phase;
        QString line;
        GpuAction action;
    };
    // Each row adds one to the count it finds. 0 and 1 become 1 and 2, which still start; 2
    // becomes 3, which sets the latch.
    const Case cases[] = {
        {0, u"start"_s,
            u"last run 99 ended no exit record on this platform with the GPU starting -> interrupted start 1/3"_s,
            GpuAction::start},
        {1, u"live"_s, u"with the GPU live -> interrupted start 2/3; trace names libonnxruntime: none"_s,
            GpuAction::start},
        {2, u"start"_s, u"interrupted start 3/3"_s, GpuAction::offInterrupted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        logged.clear();
        GpuState s = state(c.before);
        // Process 99 and run 3 both differ from the policy's own, so the mark belongs to a run
        // that never cleared it.
        s.live = GpuLive {99, c.phase, 1, u"0.1.0+7"_s, 3};
        write(s);
        auto p = policy();
        p->classify();
        EXPECT_TRUE(loggedContains(u"paddle gpu: last run 99 ended no exit record"_s));
        EXPECT_TRUE(loggedContains(c.line)) << logged.join(u'\n').toStdString();
        EXPECT_EQ(p->state().interrupted, c.before + 1);
        // Clearing the mark makes one crash count once. If it stayed, each later launch would
        // count it again.
        EXPECT_FALSE(onDisk().live.has_value());
        const GpuDecision d = p->decide(false, false, u"DirectML"_s);
        EXPECT_EQ(d.action, c.action);
        if (c.action == GpuAction::offInterrupted) {
            EXPECT_EQ(d.reason, u"after 3 interrupted starts: off for this version");
            EXPECT_TRUE(p->latched());
        }
    }
}

// Both runs here share kPid, and only the run number tells them apart. Comparing process ids alone
// would take the crashed run's mark for the policy's own and miss an interrupted start.
TEST_F(GpuPolicyTest, OwnMarkIsKeptButAReusedPidFromAnotherRunIsNot)
{
    GpuState s = state(0);
    s.live = GpuLive {kPid, u"live"_s, 1, u"0.1.0+7"_s, kRun};
    write(s);
    auto mine = policy();
    mine->classify();
    EXPECT_EQ(mine->state().interrupted, 0);
    EXPECT_TRUE(onDisk().live.has_value());

    // Same process id, written by a run that crashed earlier.
    s.live->run = kRun + 1;
    write(s);
    auto other = policy();
    other->classify();
    EXPECT_EQ(other->state().interrupted, 1);
    EXPECT_FALSE(onDisk().live.has_value());
}

TEST_F(GpuPolicyTest, NewBuildResetsAndNewOsDropsOnlyTheRefusal)
{
    GpuState s = state(2);
    // The refusal is stamped with the present time, so its age cannot be the reason it disappears
    // below.
    s.refused = GpuRefused {u"DirectML"_s, u"Debian 12 6.1.0"_s, u"not supported"_s, clock.nowMs()};
    write(s);
    auto otherOs = policy(kPid, kRun, u"0.1.0+7"_s, u"Debian 12 6.1.99"_s);
    otherOs->classify();
    EXPECT_FALSE(otherOs->state().refused.has_value());
    EXPECT_EQ(otherOs->state().interrupted, 2);
    EXPECT_EQ(onDisk().os, u"Debian 12 6.1.99");

    // The first policy has already saved the file with the new OS and without the refusal, so the
    // full state is written again for the build change. That change clears both the refusal and
    // the count of 2.
    write(s);
    auto newBuild = policy(kPid, kRun, u"0.2.0+1"_s);
    newBuild->classify();
    EXPECT_TRUE(loggedContains(u"paddle gpu: new app version 0.2.0+1: GPU state reset"_s));
    EXPECT_EQ(newBuild->state().interrupted, 0);
    EXPECT_FALSE(newBuild->state().refused.has_value());
    EXPECT_EQ(onDisk().appBuild, u"0.2.0+1");
}

TEST_F(GpuPolicyTest, RefusalExpiresAtExactlySevenDays)
{
    struct Case {
        qint64 age;
        GpuAction action;
        bool kept;
    };
    // The limit itself counts as expired: one millisecond short of the lifetime still skips the
    // GPU, the exact lifetime starts it.
    const Case cases[] = {
        {GpuPolicy::refusalLifetimeMs - 1, GpuAction::skippedRefused, true},
        {GpuPolicy::refusalLifetimeMs, GpuAction::start, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.age);
        GpuState s = state();
        s.refused = GpuRefused {u"DirectML"_s, u"Debian 12 6.1.0"_s, u"DML not supported"_s, clock.nowMs() - c.age};
        write(s);
        auto p = policy();
        p->classify();
        const GpuDecision d = p->decide(false, false, u"DirectML"_s);
        EXPECT_EQ(d.action, c.action);
        if (c.kept) {
            EXPECT_EQ(d.reason, u"skipped: refused before (DML not supported; Debian 12 6.1.0)");
        }
        // An expired refusal is also removed from the file, not just passed over.
        EXPECT_EQ(onDisk().refused.has_value(), c.kept);
        // Another provider's refusal never applies.
        EXPECT_NE(p->decide(false, false, u"WebGPU"_s).action, GpuAction::skippedRefused);
    }
}

// The message picks one of three outcomes. A refusal is stored and leaves the run open, a
// transient failure turns the GPU off for this run without counting, and anything else does both:
// it counts as interrupted and ends GPU use for the run. The live mark goes in each case, and the
// set counts as abandoned.
TEST_F(GpuPolicyTest, FirstStartFailureByKindOfMessage)
{
    struct Case {
        QString message;
        bool refusal;
        qint64 interrupted;
        bool offForRun;
    };
    // "the room was empty" holds the letters "oom" inside a word and must not pass for a memory
    // shortage, so it lands in the counted group.
    const Case cases[] = {
        {u"DirectML is\n  not   supported on this adapter"_s, true, 0, false},
        {u"device lost while building"_s, false, 0, true},
        {u"the room was empty"_s, false, 1, true},
        {u"bad model graph"_s, false, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Without this a refusal or count saved by the previous row would carry over into the
        // next.
        QFile::remove(statePath());
        auto p = policy();
        p->classify();
        p->markStart();
        p->startFailed(u"DirectML"_s, c.message);
        const GpuState s = onDisk();
        EXPECT_EQ(s.refused.has_value(), c.refusal);
        if (c.refusal) {
            // Line breaks and runs of spaces in the message shrink to single spaces, so the stored
            // reason fits on one log line.
            EXPECT_EQ(s.refused->reason, u"DirectML is not supported on this adapter");
            EXPECT_EQ(s.refused->at, clock.nowMs());
        }
        EXPECT_EQ(s.interrupted, c.interrupted);
        EXPECT_FALSE(s.live.has_value());
        EXPECT_EQ(p->failedThisRun(), c.offForRun);
        EXPECT_EQ(p->setsAbandoned(), 1);
    }
}

// The first set went live, so the provider has worked in this run. A later "not supported" is then
// neither stored nor counted, but it still turns the GPU off for the run. The two abandoned sets
// are the lost one and the failed one.
TEST_F(GpuPolicyTest, OnlyTheFirstStartCountsOrRefuses)
{
    auto p = policy();
    p->classify();
    p->markStart();
    p->markLive();
    p->setLost();
    p->markStart();
    p->startFailed(u"DirectML"_s, u"not supported"_s);
    EXPECT_FALSE(onDisk().refused.has_value());
    EXPECT_EQ(onDisk().interrupted, 0);
    EXPECT_TRUE(p->failedThisRun());
    EXPECT_EQ(p->decide(false, false, u"DirectML"_s).reason,
        u"off for this run (a GPU start or restart already failed in this run; 2 set(s) abandoned)");
}

TEST_F(GpuPolicyTest, AtMostTwoSetsARun)
{
    auto p = policy();
    p->classify();
    // Each pass takes one set through its whole life: start, live, lost. The third decide() finds
    // two built sets and refuses, while the interrupted count stays 0, because a lost set is not
    // an interrupted start.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(p->decide(false, false, u"DirectML"_s).action, GpuAction::start);
        p->markStart();
        EXPECT_EQ(p->decide(false, true, u"DirectML"_s).action, GpuAction::pending);
        p->markLive();
        EXPECT_EQ(p->decide(true, false, u"DirectML"_s).action, GpuAction::reuse);
        p->setLost();
    }
    const GpuDecision d = p->decide(false, false, u"DirectML"_s);
    EXPECT_EQ(d.action, GpuAction::offRun);
    EXPECT_EQ(
        d.reason, u"off for this run (2 GPU sets built and lost in this run, 2 abandoned, never freed: no third)");
    EXPECT_EQ(onDisk().interrupted, 0);
}

TEST_F(GpuPolicyTest, HungStartCountsEveryTime)
{
    auto p = policy();
    p->classify();
    p->markStart();
    p->startHung();
    // The count goes up at once, from 0 to 1, and the mark is cleared with it, so the next launch
    // does not count the same start a second time.
    EXPECT_EQ(onDisk().interrupted, 1);
    EXPECT_FALSE(onDisk().live.has_value());
}

TEST_F(GpuPolicyTest, FaultAndVerdictReasons)
{
    GpuState s = state();
    // The reason shows the time of day in local time. Building the stamp from a local QDateTime
    // keeps the expected 09:05:03 right in whatever zone the test runs.
    const qint64 at = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)).toMSecsSinceEpoch();
    s.fault = GpuFault {u"start"_s, 5, 139, u""_s, at};
    write(s);
    auto p = policy();
    p->classify();
    const GpuDecision d = p->decide(false, false, u"DirectML"_s);
    EXPECT_EQ(d.action, GpuAction::offFault);
    EXPECT_EQ(d.reason, u"off for this version (native crash with the GPU starting at 09:05:03: CRASH_NATIVE 139)");
    EXPECT_TRUE(onDisk().fault.has_value());

    // The stored fault would decide before the verdict does, so the second half begins without a
    // file.
    QFile::remove(statePath());
    auto q = policy();
    q->classify();
    struct Case {
        QString verdict;
        GpuAction action;
    };
    // Only "off" and "no-gain" skip the GPU. A self-check that ended in "error" proves nothing
    // against the provider, so it starts as with "on".
    const Case cases[] = {{u"off"_s, GpuAction::skippedVerdict}, {u"no-gain"_s, GpuAction::skippedVerdict},
        {u"on"_s, GpuAction::start}, {u"error"_s, GpuAction::start}};
    for (const Case &c : cases) {
        const GpuDecision v = q->decide(false, false, u"WebGPU"_s, c.verdict, u"box 2 IoU 0.79 < 0.80"_s);
        EXPECT_EQ(v.action, c.action) << c.verdict.toStdString();
        if (c.action == GpuAction::skippedVerdict) {
            EXPECT_EQ(v.reason, u"skipped: self-check "_s + c.verdict + u" (box 2 IoU 0.79 < 0.80)"_s);
        }
    }
}

TEST_F(GpuPolicyTest, BackgroundResetsOnlyWhileLiveAndNotLatched)
{
    // Two is one short of the latch, so the reset to 0 can be told apart from an untouched count.
    GpuState s = state(2);
    write(s);
    auto p = policy();
    p->classify();
    p->backgrounded();  // nothing live yet
    EXPECT_EQ(onDisk().interrupted, 2);
    p->markStart();
    p->markLive();
    p->backgrounded();
    // Going to the background while live wipes the count and the mark. If the process is then
    // ended there, the next launch finds no mark and counts nothing.
    EXPECT_EQ(onDisk().interrupted, 0);
    EXPECT_FALSE(onDisk().live.has_value());
    // Moving the clock first shows that resumed() writes a new mark with its own stamp.
    clock.advance(std::chrono::milliseconds(5000));
    p->resumed(true);
    EXPECT_EQ(onDisk().live->at, clock.nowMs());
    EXPECT_EQ(onDisk().live->phase, u"live");

    // With 3 on disk the policy is latched, and the background leaves the count as it is.
    write(state(3));
    auto latched = policy();
    latched->classify();
    latched->backgrounded();
    EXPECT_EQ(onDisk().interrupted, 3);
}

TEST(GpuPolicyText, TransientAndRefusalPatterns)
{
    struct Case {
        const char *text;
        bool transient;
        bool refusal;
    };
    // Words are matched whole, so "room" and "busybox" fit neither group. When a text fits both,
    // transient wins: "not supported: device lost" must not be stored as a lasting refusal.
    const Case cases[] = {
        {"CUDA out of memory", true, false},
        {"OOM while allocating", true, false},
        {"no room left", false, false},
        {"Device is busy", true, false},
        {"busybox", false, false},
        {"Provider not supported", false, true},
        {"not supported: device lost", true, false},
        {"Unknown execution provider XYZ", false, true},
        {"unknown provider", false, true},
        {"session cannot be made", false, true},
        {"operation timed out", true, false},
        {"shape mismatch", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GpuPolicy::isTransientFailure(QString::fromLatin1(c.text)), c.transient);
        EXPECT_EQ(GpuPolicy::isDeterministicRefusal(QString::fromLatin1(c.text)), c.refusal);
    }
}

TEST_F(GpuPolicyTest, BuildRemovesTheLegacyMarkerOnceAndWorksWithoutAFolder)
{
    // The removal runs once per process, so the once-only state is cleared here; otherwise an
    // earlier build() in the same test program would have used it up.
    GpuPolicy::resetLegacyMarkerForTest();
    test::writeAll(dir.file(u"paddle_gpu_starting"_s), "x");
    auto p = GpuPolicy::build(dir.path(), clock);
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"paddle_gpu_starting"_s)));
    EXPECT_TRUE(loggedContains(u"paddle gpu: legacy start marker removed (no longer obeyed)"_s));
    EXPECT_EQ(p->store().path(), statePath());
    // The marker is put back to show that the second build() leaves it alone.
    test::writeAll(dir.file(u"paddle_gpu_starting"_s), "x");
    auto again = GpuPolicy::build(dir.path(), clock);
    EXPECT_TRUE(QFileInfo::exists(dir.file(u"paddle_gpu_starting"_s)));

    // Without a folder there is no state file, yet classify, decide and markStart still work
    // together on the state in memory.
    auto memoryOnly = GpuPolicy::build(std::nullopt, clock);
    memoryOnly->classify();
    EXPECT_EQ(memoryOnly->decide(false, false, u"DirectML"_s).action, GpuAction::start);
    memoryOnly->markStart();
    EXPECT_EQ(memoryOnly->setsBuilt(), 1);
    EXPECT_NE(GpuPolicy::appBuildText(), u"unknown");
}

}  // namespace
}  // namespace tandrel
