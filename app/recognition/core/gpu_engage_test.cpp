// GPU engagement against a fake provider on fake timers: start, refusal, failure, hung probe, the 2.5 s
// lease wait, the swap line, capped reads, loss and the two-set limit, and the lifecycle.
#include "app/recognition/core/gpu_engage.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/recognition/core/timer_source.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDateTime>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Builds and probes as told: at once, refusing, failing, or never (the test resolves it later).
class FakeProvider final : public GpuProvider {
public:
    // refuse and fail both fail the build and differ in their text, which the policy judges
    // differently. The two hang modes leave a completion open for the test to settle.
    enum class Mode { accept, refuse, fail, hangBuild, hangProbe };
    Mode mode = Mode::accept;
    int builds = 0;
    // The held copy shares its state with the completion the engine waits on, so resolving it here
    // lets the engine go on.
    std::optional<Completion<std::shared_ptr<PaddleModels>>> heldBuild;
    std::optional<Completion<ProbeTimes>> heldProbe;

    Completion<std::shared_ptr<PaddleModels>> build(const QString &displayName) override
    {
        // Counts the calls, failed ones included, so a test can tell that a later engagement built
        // nothing.
        ++builds;
        Completion<std::shared_ptr<PaddleModels>> c;
        // The set holds no sessions; the engine hands it around without running a model, so the
        // pointer is enough to compare.
        auto set = std::make_shared<PaddleModels>();
        set->provider = displayName.toLower();
        switch (mode) {
        case Mode::refuse:
            c.fail(u"DirectML is not supported on this device"_s);
            break;
        // The line break and the run of spaces are there for the folding: the log must show "bad
        // graph node".
        case Mode::fail:
            c.fail(u"bad\n graph   node"_s);
            break;
        case Mode::hangBuild:
            heldBuild = c;
            break;
        default:
            c.resolve(set);
        }
        return c;
    }
    Completion<ProbeTimes> probe(std::shared_ptr<PaddleModels>) override
    {
        Completion<ProbeTimes> c;
        if (mode != Mode::hangProbe) {
            // These two times come back in the expected log lines as "probe det 12 ms rec 3 ms".
            c.resolve(ProbeTimes {12, 3});
        } else {
            heldProbe = c;
        }
        return c;
    }
};

class GpuEngineTest : public ::testing::Test {
protected:
    // Also called by hand between the cases of one test, so it must leave a fresh engine each
    // time, built on whatever provider is current.
    void SetUp() override
    {
        Diag::resetForTest();
        Diag::setDebugSink([this](const QString &t) { logged.append(t); });
        GpuEngine::Options options = baseOptions();
        engine = std::make_unique<GpuEngine>(std::move(options));
    }
    void TearDown() override
    {
        Diag::resetForTest();
        // The sink captures the fixture, so it has to be taken out before the fixture is
        // destroyed.
        Diag::setDebugSink({});
    }
    // The fake provider, clock and timers, and a policy kept in the test's folder.
    GpuEngine::Options baseOptions()
    {
        GpuEngine::Options options;
        options.provider = provider;
        options.clock = &clock;
        options.timers = &timers;
        // The state file lives in the test's folder, so a second engine over the same folder finds
        // what the first one left, as a next run would.
        options.makePolicy = [this] {
            return std::make_unique<GpuPolicy>(
                GpuStateStore(dir.file(u"paddle_gpu_state.json"_s)), u"0.1.0+1"_s, u"Linux"_s, 1234, 5, clock);
        };
        return options;
    }
    // One finished step can post the next, so a single pass is not enough. The fixed count also
    // returns when something hangs on purpose, where waiting for completion would not.
    static void pump()
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // Asserts only that the engagement returned. With a held build or probe the start is still
    // pending afterwards.
    void engage(const QString &mode = u"directml"_s)
    {
        const Completion<Done> done = engine->engageInBackground(mode);
        pump();
        ASSERT_TRUE(done.isDone());
    }
    bool saw(const QString &text) const
    {
        for (const QString &line : logged) {
            if (line.contains(text)) {
                return true;
            }
        }
        return false;
    }
    // A guarded read whose body stays on the GPU set until `release` is resolved; CPU reads answer at once.
    struct Read {
        Completion<int> result;
        // Holds the number of each body call that got as far as writing, so {2} means that the
        // retry wrote and the first call did not.
        std::shared_ptr<std::vector<int>> writes = std::make_shared<std::vector<int>>();
    };
    // The flag behind lostTimedOut is written when the set is lost, so it must live as long as the
    // read.
    Read guardedRead(Completion<Done> release, bool *lostTimedOut)
    {
        Read read;
        auto calls = std::make_shared<int>(0);
        auto writes = read.writes;
        std::function<QCoro::Task<int>(ReadToken)> body = [release, calls, writes](ReadToken token) {
            return [](Completion<Done> release, std::shared_ptr<int> calls, std::shared_ptr<std::vector<int>> writes,
                       ReadToken token) -> QCoro::Task<int> {
                const int call = ++*calls;
                // Only the first call waits, standing for the GPU run; the second is the retry and
                // answers at once.
                if (call == 1) {
                    co_await release;
                }
                // A body past its cap stops here: the lane now belongs to the retry.
                if (!token.live()) {
                    // Nobody takes this value, since guarded() stopped waiting for the run when
                    // its cap ran out.
                    co_return -1;
                }
                writes->push_back(call);
                co_return call;
            }(release, calls, writes, token);
        };
        std::function<void(bool)> lose = [lostTimedOut](bool timedOut) { *lostTimedOut = timedOut; };
        read.result = share<int>([this, body, lose]() { return engine->guarded<int>(u"DirectML"_s, body, lose); });
        return read;
    }

    test::TempDir dir;
    // A fixed local time, so the log lines can be compared in full, down to "10:00:00" and the
    // date 2026-12-15.
    FakeClock clock {QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)).toMSecsSinceEpoch()};
    // Advancing the timers moves this clock too, which is why waits show up in the logged
    // durations. It takes the clock's address and so is declared after it.
    FakeTimerSource timers {&clock};
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    std::unique_ptr<GpuEngine> engine;
    QStringList logged;
};

// An empty mode is silent and leaves the CPU flag clear, while an unknown one sets the flag and is
// logged. Neither reaches the provider.
TEST_F(GpuEngineTest, ModesThatAreNotGpuModes)
{
    engage(u""_s);
    EXPECT_FALSE(engine->cpuOnly());
    EXPECT_TRUE(logged.isEmpty());
    engage(u"cuda"_s);
    EXPECT_TRUE(engine->cpuOnly());
    EXPECT_EQ(engine->gpuNote(), u"TANDREL_GPU=cuda is not a GPU mode (only webgpu, coreml, directml); the CPU reads");
    EXPECT_TRUE(saw(u"paddle gpu: TANDREL_GPU=cuda is not a GPU mode"_s));
    EXPECT_EQ(provider->builds, 0);
}

TEST_F(GpuEngineTest, NoProviderInTheRuntimeKeepsTheCpu)
{
    GpuEngine::Options options;
    options.clock = &clock;
    options.timers = &timers;
    GpuEngine bare(std::move(options));
    const Completion<Done> done = bare.engageInBackground(u"directml"_s);
    pump();
    ASSERT_TRUE(done.isDone());
    EXPECT_TRUE(bare.cpuOnly());
    // The engagement ends before it needs a policy, so none was created.
    EXPECT_EQ(bare.policy(), nullptr);
    EXPECT_TRUE(bare.gpuNote().contains(u"no GPU execution provider"_s));
}

// Follows one start through its whole course: held build, a lease that gives up waiting, a second
// engagement, going live, the swap and the reuse.
TEST_F(GpuEngineTest, StartGoesLiveAndIsSwappedInBetweenReads)
{
    provider->mode = FakeProvider::Mode::hangBuild;
    engage();
    EXPECT_TRUE(engine->startPending());
    // A swap is not due while the start is still running, even for a reader on the CPU set.
    EXPECT_FALSE(engine->swapDue(true));
    ASSERT_NE(engine->policy(), nullptr);
    EXPECT_EQ(engine->policy()->state().live->phase, u"start");

    // A lease asked for while the start runs waits 2.5 s, then takes the CPU.
    const Completion<std::shared_ptr<PaddleModels>> choice
        = share<std::shared_ptr<PaddleModels>>([this] { return engine->leaseChoice(); });
    pump();
    EXPECT_FALSE(choice.isDone());
    // One millisecond short of the 2.5 s wait, to pin the limit from both sides.
    timers.advance(2499ms);
    pump();
    EXPECT_FALSE(choice.isDone());
    timers.advance(1ms);
    pump();
    ASSERT_TRUE(choice.isDone());
    EXPECT_EQ(engine->gpuNote(), u"waited 2.5 s for the DirectML start; the CPU reads until it is ready");

    // A second engagement meanwhile reports the pending start.
    engage();
    // The line gives the time the start began, not the present 10:00:02.
    EXPECT_EQ(engine->gpuNote(), u"DirectML start running since 10:00:00; the CPU reads until it is ready");

    // With the 2500 ms already waited this makes the 3200 ms expected below; all of it falls to
    // the sessions because the fake probe answers at once.
    clock.advance(700ms);
    auto set = std::make_shared<PaddleModels>();
    set->provider = u"directml"_s;
    provider->heldBuild->resolve(set);
    pump();
    EXPECT_TRUE(engine->gpuUp());
    EXPECT_EQ(engine->gpuNote(),
        u"DirectML on (start 3200 ms: sessions 3200 ms, probe det 12 ms rec 3 ms, self-check not needed)");
    EXPECT_EQ(engine->policy()->state().live->phase, u"live");
    EXPECT_TRUE(engine->swapDue(true));
    // A reader that holds no CPU lease has nothing to swap.
    EXPECT_FALSE(engine->swapDue(false));
    EXPECT_EQ(engine->readySet(), set);
    // Another 300 ms before the swap turns 3200 into the 3500 ms of the swap line.
    clock.advance(300ms);
    engine->swapped(false);
    EXPECT_EQ(
        engine->gpuNote(), u"DirectML ready after 3500 ms; swapped in between reads; CPU models freed (none held)");
    engine->swapped(true);
    EXPECT_TRUE(engine->gpuNote().endsWith(u"CPU models freed"_s));

    // The set went live 3.2 s after 10:00:00, printed as 10:00:03, and the engagement takes it up
    // again without a second build.
    engage();
    EXPECT_EQ(engine->gpuNote(), u"DirectML on (reused; up since 10:00:03, start was 3200 ms)");
    EXPECT_EQ(provider->builds, 1);
}

TEST_F(GpuEngineTest, FailedStartsByKind)
{
    struct Case {
        FakeProvider::Mode mode;
        QString line;
        // The count the policy should hold afterwards: a stored refusal leaves it at 0, a start
        // that failed otherwise or hung raises it to 1.
        qint64 interrupted;
        bool refusalStored;
    };
    const Case cases[] = {
        {FakeProvider::Mode::refuse, u"DirectML refused (DirectML is not supported on this device); the CPU reads"_s, 0,
            true},
        {FakeProvider::Mode::fail, u"DirectML refused (bad graph node); the CPU reads"_s, 1, false},
        {FakeProvider::Mode::hangProbe,
            u"DirectML probe did not finish in 30 s; set kept, not freed; the CPU reads for this run"_s, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The cases share one test body, so each needs its own engine, which is built on the
        // provider set at the end of the case before.
        SetUp();
        provider->mode = c.mode;
        engage();
        if (c.mode == FakeProvider::Mode::hangProbe) {
            EXPECT_TRUE(engine->startPending());
            // The cap of the probe is 30 s; at 29,999 ms the start must still be pending and one
            // millisecond later it must not.
            timers.advance(29'999ms);
            pump();
            EXPECT_TRUE(engine->startPending());
            timers.advance(1ms);
            pump();
        }
        EXPECT_FALSE(engine->startPending());
        EXPECT_EQ(engine->gpuNote(), c.line);
        EXPECT_EQ(engine->policy()->state().interrupted, c.interrupted);
        EXPECT_EQ(engine->policy()->state().refused.has_value(), c.refusalStored);
        EXPECT_FALSE(engine->policy()->state().live.has_value());
        // A failed start is not waited for, so the lease is answered without moving the timers.
        const Completion<std::shared_ptr<PaddleModels>> choice
            = share<std::shared_ptr<PaddleModels>>([this] { return engine->leaseChoice(); });
        pump();
        ASSERT_TRUE(choice.isDone());
        // The second engagement is turned down by the policy, whichever way the first start
        // failed, and the build count stays at 1.
        engage();
        EXPECT_EQ(provider->builds, 1);
        EXPECT_TRUE(engine->cpuOnly());
        EXPECT_TRUE(engine->gpuNote().endsWith(u"; the CPU reads"_s));
        if (provider->heldProbe) {
            // The hung probe comes back late; its outcome is ignored.
            provider->heldProbe->resolve(ProbeTimes {});
            pump();
            EXPECT_TRUE(engine->cpuOnly());
        }
        TearDown();
        provider = std::make_shared<FakeProvider>();
        // Without this the next case would begin with the refusal or the interrupted count of this
        // one.
        QFile::remove(dir.file(u"paddle_gpu_state.json"_s));
    }
}

// Loses two sets in a row by time-out, which also shows that a third one is not built.
TEST_F(GpuEngineTest, ReadPastItsCapIsLostRetriedAndFencedOff)
{
    engage();
    ASSERT_TRUE(engine->gpuUp());
    Completion<Done> release;
    bool timedOut = false;
    Read read = guardedRead(release, &timedOut);
    pump();
    // One millisecond short of the 10 s read cap, where the read must still be waiting.
    timers.advance(9'999ms);
    pump();
    EXPECT_FALSE(read.result.isDone());
    timers.advance(1ms);
    pump();
    ASSERT_TRUE(read.result.isDone());
    EXPECT_TRUE(timedOut);
    EXPECT_TRUE(engine->cpuOnly());
    EXPECT_FALSE(engine->gpuUp());
    EXPECT_EQ(engine->gpuNote(),
        u"a read on DirectML did not return in 10 s; set kept, not freed; the CPU reads for "
        u"the rest of this scan (1 abandoned set(s) this run)");
    // The first call is still held, so the single entry comes from the retry on the CPU.
    EXPECT_EQ(*read.writes, std::vector<int> {2});

    // The late GPU run returns after 11 s and must not write.
    timers.advance(1'000ms);
    // Wakes the first call, which finds its token fenced and returns without writing.
    release.resolve(Done {});
    pump();
    EXPECT_EQ(*read.writes, std::vector<int> {2});

    // The second set is the last one of the run.
    engage();
    ASSERT_TRUE(engine->gpuUp());
    // Not resolved until the end of the test, so this read hangs past its cap as well.
    Completion<Done> never;
    Read second = guardedRead(never, &timedOut);
    pump();
    timers.advance(10'000ms);
    pump();
    ASSERT_TRUE(second.result.isDone());
    // Two sets have been built by now, which is what adds the "no rebuild" part to the line.
    EXPECT_TRUE(engine->gpuNote().endsWith(u"(2 abandoned set(s) this run; no rebuild: the CPU for this run)"_s));
    engage();
    EXPECT_EQ(engine->gpuNote(),
        u"DirectML off for this run (2 GPU sets built and lost in this run, 2 abandoned, "
        u"never freed: no third); the CPU reads");
    EXPECT_EQ(provider->builds, 2);
    // Losing a set during a read is not counted as an interrupted start.
    EXPECT_EQ(engine->policy()->state().interrupted, 0);
    // Lets the suspended body finish before the test ends; its token is fenced, so the list must
    // stay as it is.
    never.resolve(Done {});
    pump();
    EXPECT_EQ(*second.writes, std::vector<int> {2});
}

TEST_F(GpuEngineTest, FailedReadIsLostAndRetriedOnTheCpu)
{
    engage();
    int hooked = 0;
    // The hook gets the running number of the guarded read. It stays at 1 because the retry is
    // part of the same read and does not pass the hook again.
    engine->accelTestHook = [&hooked](int n) -> QCoro::Task<void> {
        hooked = n;
        co_return;
    };
    auto calls = std::make_shared<int>(0);
    std::function<QCoro::Task<int>(ReadToken)> body = [calls](ReadToken) {
        return [](std::shared_ptr<int> calls) -> QCoro::Task<int> {
            if (++*calls == 1) {
                // The line break must come out folded, as "device removed".
                throw OcrError(u"device\nremoved"_s);
            }
            co_return 7;
        }(calls);
    };
    // Starts out true, so that the false passed for a failure without a time-out can be seen.
    bool timedOut = true;
    std::function<void(bool)> lose = [&timedOut](bool t) { timedOut = t; };
    const Completion<int> result = share<int>([&] { return engine->guarded<int>(u"DirectML"_s, body, lose); });
    pump();
    ASSERT_TRUE(result.isDone());
    EXPECT_FALSE(result.failed());
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(engine->gpuNote(),
        u"a read failed on DirectML (device removed); the CPU reads for the rest of this scan "
        u"(1 abandoned set(s) this run)");
}

TEST_F(GpuEngineTest, ErrorsThatAreNotTheGpusPassThrough)
{
    engage();
    std::function<QCoro::Task<int>(ReadToken)> body = [](ReadToken) {
        return []() -> QCoro::Task<int> {
            throw OcrError(u"det-prep worker gone (ended)"_s);
            // Not reached, but the lambda needs a co_return to be a coroutine, so that the error
            // arrives through the task.
            co_return 0;
        }();
    };
    std::function<bool(const std::exception_ptr &)> passOn
        = [](const std::exception_ptr &e) { return errorText(e).startsWith(u"det-prep worker gone"_s); };
    // No lose callback is given: a passed-on error goes straight to the caller and the set stays
    // up.
    const Completion<int> result = share<int>([&] { return engine->guarded<int>(u"DirectML"_s, body, {}, passOn); });
    pump();
    ASSERT_TRUE(result.failed());
    EXPECT_TRUE(engine->gpuUp());
}

TEST_F(GpuEngineTest, LifecycleBackgroundClearsTheMarkAndResumeRewritesIt)
{
    engine->onLifecycle(u"hidden"_s);  // no policy yet: nothing
    engage();
    ASSERT_EQ(engine->policy()->state().live->phase, u"live");
    // Each round resumes first, because the background state before it has cleared the mark.
    for (const QString &state : {u"inactive"_s, u"hidden"_s, u"paused"_s}) {
        engine->onLifecycle(u"resumed"_s);
        EXPECT_TRUE(engine->policy()->state().live.has_value());
        engine->onLifecycle(state);
        EXPECT_FALSE(engine->policy()->state().live.has_value()) << state.toStdString();
    }
}

// Starts that prove their set with the self-check first (no start of this build asks; a test switch does).
class GpuSelfCheckTest : public GpuEngineTest {
protected:
    void SetUp() override
    {
        GpuEngineTest::SetUp();
        rebuild();
    }
    // A new engine with a new policy over the same folder stands for the next run of the program:
    // counts kept in memory are gone, files remain.
    void rebuild()
    {
        GpuEngine::Options options = baseOptions();
        // Only webgpu proves its set here, so the same fixture can also show a directml start
        // without a check.
        options.checkNeeded = [](const QString &mode) { return mode == u"webgpu"; };
        options.selfCheckCrop = [this]() -> std::optional<QByteArray> {
            if (!hasPicture) {
                return std::nullopt;
            }
            return QByteArray("jpeg");
        };
        options.selfCheck = [this](std::shared_ptr<PaddleModels>, QByteArray picture) {
            ++checks;
            EXPECT_EQ(picture, QByteArray("jpeg"));
            // The answer is passed as a parameter and so copied into the coroutine; the check
            // stays open until the test resolves it.
            return [](Completion<SelfCheckResult> answer) -> QCoro::Task<SelfCheckResult> {
                const SelfCheckResult r = co_await answer;
                co_return r;
            }(answer);
        };
        // Reads the member at each call, so a key changed after rebuild() still counts for the
        // next engagement.
        options.verdictKey = [this] { return key; };
        engine = std::make_unique<GpuEngine>(std::move(options));
    }
    static SelfCheckResult verdict(const QString &v, const QString &reason)
    {
        SelfCheckResult r;
        r.verdict = v;
        r.reason = reason;
        r.cpuBoxes = 4;
        // Any verdict but "on" gets one box fewer than the CPU's four, in keeping with the reason
        // "box count 3 != 4".
        r.accelBoxes = v == u"on" ? 4 : 3;
        r.cpuLines = 4;
        r.linesAgree = 4;
        r.minIoU = 0.95;
        r.maxConfDelta = 0.004;
        return r;
    }
    // Reads the file directly under the current key, so it shows what was really saved and not
    // what the engine remembers.
    std::optional<CoreMlVerdict> stored() const { return VerdictStore(dir.file(u"webgpu_verdict.json"_s)).load(key); }

    Completion<SelfCheckResult> answer;
    int checks = 0;
    bool hasPicture = true;
    QString key = u"0.1.0+1|1.29.0|os Linux|100-200"_s;
};

// Three runs over one folder: the first checks and stores, the second reuses the verdict, the
// third has another key and checks again.
TEST_F(GpuSelfCheckTest, AnOnVerdictIsStoredAndReusedWhileItsKeyStays)
{
    engage(u"webgpu"_s);
    ASSERT_TRUE(engine->startPending());
    EXPECT_EQ(checks, 1);
    // A start that runs the check is not waited for: the lease takes the CPU at once.
    const Completion<std::shared_ptr<PaddleModels>> choice
        = share<std::shared_ptr<PaddleModels>>([this] { return engine->leaseChoice(); });
    pump();
    ASSERT_TRUE(choice.isDone());
    answer.resolve(verdict(u"on"_s, u"agrees; WebGPU 0ms vs CPU 0ms"_s));
    pump();
    EXPECT_TRUE(engine->gpuUp());
    EXPECT_EQ(engine->gpuNote(),
        u"WebGPU on (start 0 ms: sessions 0 ms, probe det 12 ms rec 3 ms, self-check on since 2026-12-15)");
    EXPECT_TRUE(saw(u"webgpu: self-check on boxes 4/4 minIoU 0.95 lines 4/4 buckets 0/0 conf maxdelta 0.004 cpu 0 "
                    u"webgpu 0 config WebGPU (agrees; WebGPU 0ms vs CPU 0ms)"_s));
    const auto record = stored();
    ASSERT_TRUE(record);
    // The time in the record is that of the check, which the next run turns into the "on since"
    // date.
    EXPECT_EQ(*record,
        (CoreMlVerdict {
            key, u"on"_s, u"agrees; WebGPU 0ms vs CPU 0ms"_s, 0, 0, u"WebGPU"_s, QString(), clock.nowMs()}));

    // The next run finds the verdict under the same key and starts without checking.
    rebuild();
    // A day later the log must still say 2026-12-15, the date of the stored verdict and not that
    // of the run.
    clock.advance(24h);
    engage(u"webgpu"_s);
    pump();
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(engine->gpuUp());
    EXPECT_TRUE(engine->gpuNote().endsWith(u"self-check on since 2026-12-15)"_s));

    // Another build (or runtime, system or model) makes another key: checked again.
    rebuild();
    key = u"0.1.1+2|1.29.0|os Linux|100-200"_s;
    engage(u"webgpu"_s);
    // The shared answer was resolved in the first run, so this check finishes at once; the count
    // shows that it was asked for.
    EXPECT_EQ(checks, 2);
}

TEST_F(GpuSelfCheckTest, VerdictsOtherThanOnDropTheSet)
{
    const struct {
        QString verdict;
        QString reason;
        // True for "error" alone: it bars further starts in this run, while the other two verdicts
        // are found again in the verdict file.
        bool offForTheRun;
        QString next;
    } cases[] = {
        {u"off"_s, u"box count 3 != 4"_s, false, u"WebGPU skipped: self-check off (box count 3 != 4); the CPU reads"_s},
        {u"no-gain"_s, u"Core ML 1151ms is more than 15% slower than the CPU 1000ms"_s, false,
            u"WebGPU skipped: self-check no-gain (Core ML 1151ms is more than 15% slower than the CPU 1000ms); the CPU "
            u"reads"_s},
        {u"error"_s, u"the self-check took more than 60 s"_s, true,
            u"WebGPU off for this run (a GPU start or restart already failed in this run; 1 set(s) abandoned); the CPU "
            u"reads"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.verdict.toStdString());
        QFile::remove(dir.file(u"webgpu_verdict.json"_s));
        QFile::remove(dir.file(u"paddle_gpu_state.json"_s));
        // A completion settles once, so each case needs a new one, and it must be in place before
        // the check copies it.
        answer = Completion<SelfCheckResult>();
        checks = 0;
        rebuild();
        engage(u"webgpu"_s);
        answer.resolve(verdict(c.verdict, c.reason));
        pump();
        EXPECT_FALSE(engine->gpuUp());
        EXPECT_FALSE(engine->startPending());
        EXPECT_EQ(engine->gpuNote(), u"WebGPU skipped: self-check %1 (%2); the CPU reads"_s.arg(c.verdict, c.reason));
        // The sessions had been made when the check turned the set down, so it counts as
        // abandoned.
        EXPECT_EQ(engine->policy()->setsAbandoned(), 1);
        EXPECT_EQ(engine->policy()->failedThisRun(), c.offForTheRun);
        EXPECT_FALSE(engine->policy()->state().live);
        EXPECT_EQ(engine->policy()->state().interrupted, 0);
        ASSERT_TRUE(stored());
        EXPECT_EQ(stored()->verdict, c.verdict);
        EXPECT_FALSE(engine->readySet());

        // The same engine is asked again and must refuse without a second build or check, giving
        // the reason expected in next.
        engage(u"webgpu"_s);
        EXPECT_EQ(engine->gpuNote(), c.next);
        EXPECT_EQ(provider->builds, 1);
        EXPECT_EQ(checks, 1);
        // rebuild() replaces the engine but keeps the provider, so its count has to be set back
        // for the next case.
        provider->builds = 0;
    }
}

TEST_F(GpuSelfCheckTest, NoCheckPictureNoStart)
{
    hasPicture = false;
    engage(u"webgpu"_s);
    EXPECT_TRUE(engine->cpuOnly());
    // The picture is asked for before the start is launched, so neither a build nor a check takes
    // place.
    EXPECT_EQ(provider->builds, 0);
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(engine->gpuNote(),
        u"WebGPU not started: the self-check picture assets/ocr/selfcheck_card.jpg is missing; the CPU reads");
    // DirectML asks for no check and so needs no picture.
    engage(u"directml"_s);
    // The earlier refusal set the CPU flag; this engagement clears it and goes live.
    EXPECT_TRUE(engine->gpuUp());
    EXPECT_TRUE(engine->gpuNote().endsWith(u"self-check not needed)"_s));
    EXPECT_FALSE(QFile::exists(dir.file(u"webgpu_verdict.json"_s)));
}

}  // namespace
}  // namespace tandrel
