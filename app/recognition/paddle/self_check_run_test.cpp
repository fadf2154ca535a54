// The self-check run: its turns' caps and budget on fake timers, and the check of the shipped check card
// with the shipped models on both sides.
#include "app/recognition/paddle/self_check_run.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/recognition/core/idle_cache.h"
#include "app/recognition/core/model_session.h"
#include "app/recognition/core/timer_source.h"
#include "app/recognition/paddle/reader_test_support.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// The outcome of a task that may fail: its value, or its error's text.
template <typename T> struct Outcome {
    Completion<T> c;
    bool done() const { return c.isDone(); }
    // The detached coroutine writes through a pointer to the local `text`, so call this only once
    // done() is true. A task that succeeded leaves the text empty.
    QString error() const
    {
        QString text;
        [](Completion<T> c, QString *out) -> Detached {
            try {
                co_await c;
            } catch (...) {
                *out = errorText(std::current_exception());
            }
        }(c, &text);
        return text;
    }
};

// Drives SelfCheckRunner::turn() on hand-moved time. The lanes come from the static
// PaddleEyes::queue(), so a test that blocks them must free them before it ends.
class SelfCheckTurn : public ::testing::Test {
protected:
    // Queues one turn whose body first uses up `takes` of clock time and then waits for `body`. An
    // unresolved completion therefore stands for a run that hangs, a resolved one for a run that
    // answers at once.
    Outcome<int> turn(Completion<int> body, std::shared_ptr<GpuCheckCancel> token, std::chrono::milliseconds takes = {})
    {
        FakeClock *c = &clock;
        std::function<QCoro::Task<int>()> fn = [body, c, takes]() {
            // The values go in as parameters, not captures: parameters are copied into the
            // coroutine's frame, while captures live in the lambda object, which may be gone when
            // the coroutine resumes.
            return [](Completion<int> body, FakeClock *c, std::chrono::milliseconds takes) -> QCoro::Task<int> {
                // Moves the clock alone, not the timers. The time is charged to the token, but no
                // cap can fire because of it.
                c->advance(takes);
                const int v = co_await body;
                co_return v;
            }(body, c, takes);
        };
        Outcome<int> out;
        out.c = share<int>([this, fn, token]() { return SelfCheckRunner::turn<int>(fn, token, timers, clock); });
        // Lets the turn reach its lane and run as far as it can before the test looks at it.
        test::pumpEvents(20);
        return out;
    }
    static std::shared_ptr<GpuCheckCancel> budgeted()
    {
        auto t = std::make_shared<GpuCheckCancel>();
        t->budget = self_check::checkBudget;
        return t;
    }

    FakeClock clock;
    // Built on `clock`, so it must be declared after it. timers.advance() moves both,
    // clock.advance() only the clock.
    FakeTimerSource timers {&clock};
};

// The cap on the whole turn and the cap on the run are both 30 s and both start at fake time 0, so
// they fall due in the same advance. As the body has started, turn() leaves the outcome to the
// run, and the error is the run's and not the one about waiting.
TEST_F(SelfCheckTurn, ARunPastItsCapAbandonsTheToken)
{
    auto token = budgeted();
    Completion<int> never;
    auto out = turn(never, token);
    EXPECT_FALSE(out.done());
    // onLane() sets `running` just before the body, so this shows the turn is on its lane and not
    // still queued.
    ASSERT_TRUE(token->running);
    timers.advance(29'999ms);
    test::pumpEvents(20);
    EXPECT_FALSE(out.done());
    timers.advance(1ms);
    test::pumpEvents(20);
    ASSERT_TRUE(out.done());
    EXPECT_EQ(out.error(), u"a self-check run took more than 30 s");
    EXPECT_TRUE(token->cancelled);
    EXPECT_TRUE(token->abandoned);
    // onLane() resolves the signal on failure too, so whoever waits for the running step is let go
    // even though the body has not answered.
    EXPECT_TRUE(token->running->isDone());
    // The late run's answer changes nothing.
    never.resolve(1);
    test::pumpEvents(20);
    EXPECT_EQ(out.error(), u"a self-check run took more than 30 s");
}

// A cancelled token is refused before the body runs, while the budget is looked at only after a
// run has been charged. The blocks below take one such path each, with a fresh token.
TEST_F(SelfCheckTurn, BudgetCancelledTokensAndTimeSpent)
{
    {
        auto token = budgeted();
        Completion<int> quick;
        quick.resolve(7);
        auto out = turn(quick, token, 1500ms);
        ASSERT_TRUE(out.done());
        EXPECT_TRUE(out.error().isEmpty());
        EXPECT_EQ(token->spent, 1500ms);
        // 60,000 ms of budget less the 1,500 ms spent.
        EXPECT_EQ(token->left(), 58'500ms);
        EXPECT_FALSE(token->cancelled);
    }
    {
        auto token = budgeted();
        // With the 1,000 ms below the total is exactly 60,000 ms and 0 is left. onLane() fails at
        // zero or less, so the turn ends in an error although its body delivered 7.
        token->spent = 59'000ms;
        Completion<int> quick;
        quick.resolve(7);
        auto out = turn(quick, token, 1000ms);
        ASSERT_TRUE(out.done());
        EXPECT_EQ(out.error(), u"the self-check took more than 60 s");
        EXPECT_TRUE(token->cancelled);
        // Only the run cap sets `abandoned`, because only then may the body still be going. Here
        // it had finished.
        EXPECT_FALSE(token->abandoned);
    }
    {
        auto token = budgeted();
        token->cancelled = true;
        Completion<int> quick;
        quick.resolve(7);
        auto out = turn(quick, token);
        ASSERT_TRUE(out.done());
        EXPECT_EQ(out.error(), u"the self-check was abandoned");
    }
    {
        // Without a budget nothing is charged against one.
        auto token = std::make_shared<GpuCheckCancel>();
        Completion<int> quick;
        quick.resolve(7);
        // 90 s is past both the cap and the usual budget, yet the turn succeeds: no timer moves,
        // and without a budget left() is empty and the check after the run is skipped.
        auto out = turn(quick, token, 90'000ms);
        ASSERT_TRUE(out.done());
        EXPECT_TRUE(out.error().isEmpty());
        EXPECT_FALSE(token->left());
    }
}

// Here the body has not started when the 30 s are up, so turn() itself cancels the token and
// throws, without waiting for the lanes.
TEST_F(SelfCheckTurn, ATurnThatWaitsForTheLanesTooLongFails)
{
    // An ordinary read that may not pair holds the lanes.
    Completion<int> stuck;
    std::function<QCoro::Task<int>(int)> read = [stuck](int) {
        return [](Completion<int> s) -> QCoro::Task<int> {
            const int v = co_await s;
            co_return v;
        }(stuck);
    };
    // The same queue turn() uses, which is what makes the two compete.
    auto lanes = PaddleEyes::queue();
    const Completion<int> held = share<int>([lanes, read]() { return lanes->run<int>(read); });
    // The read must hold the lanes before the turn is queued, or the turn could start first.
    test::pumpEvents(20);
    auto token = budgeted();
    Completion<int> body;
    body.resolve(3);
    auto out = turn(body, token);
    // Only the cap on the whole turn is ticking: the run's cap is set up in onLane(), which has
    // not been reached.
    timers.advance(30'000ms);
    test::pumpEvents(20);
    ASSERT_TRUE(out.done());
    EXPECT_EQ(out.error(), u"a self-check turn waited more than 30 s");
    EXPECT_TRUE(token->cancelled);
    EXPECT_FALSE(token->running);
    // Once the lanes are free the queued turn starts, finds its token cancelled and ends.
    stuck.resolve(1);
    test::pumpEvents(20);
    EXPECT_TRUE(held.isDone());
    // Nothing may stay behind in the shared queue, or later turns would wait for it.
    EXPECT_EQ(lanes->running(), 0);
    EXPECT_EQ(lanes->queued(), 0);
}

// The check of the shipped check card, with the shipped models on both sides.
class SelfCheckRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        Diag::resetForTest();
        PaddleEyes::Options o;
        o.loadBytes = test::assetLoader();
        o.gpu = QString();
        reader = PaddleEyes::create(std::move(o));
    }
    void TearDown() override
    {
        // The model cache is static and outlives the fixture. Trimming it keeps one test's idle
        // sessions out of the next test's counts.
        PaddleEyes::models().trim();
        Diag::resetForTest();
    }
    // A second set over the same model files, standing in for an accelerator's.
    ModelsPtr accelSet(std::function<QString(const QString &)> mapKey = {})
    {
        QString error;
        auto load = test::assetLoader();
        std::vector<QString> keys
            = paddle_eyes::parseKeys(QString::fromUtf8(load(u"assets/ocr/rec_v6_keys.txt"_s, &error)));
        if (mapKey) {
            // Changes only the characters the recogniser's output is spelled with. The model bytes
            // stay the same, so boxes still match exactly and just the texts differ.
            for (QString &k : keys) {
                k = mapKey(k);
            }
        }
        auto set
            = PaddleEyes::sessions(load(u"assets/ocr/det_v6.onnx"_s, &error), load(u"assets/ocr/rec_v6.onnx"_s, &error),
                std::make_shared<const std::vector<QString>>(std::move(keys)), QString());
        set->provider = u"webgpu"_s;
        return set;
    }
    // Gives empty bytes when the picture cannot be loaded; tests that depend on it should check
    // for that first.
    QByteArray picture() const
    {
        const auto bytes = SelfCheckRunner::selfCheckCrop(*reader);
        return bytes.value_or(QByteArray());
    }

    std::shared_ptr<PaddleEyes> reader;
};

// Identical models on both sides must give identical numbers, hence the exact IoU of 1 and
// confidence difference of 0. The check is untimed, so both times read 0 ms.
TEST_F(SelfCheckRun, TheSameModelsAgreeOnTheCheckCard)
{
    ASSERT_FALSE(picture().isEmpty());
    const SelfCheckResult r = test::run(SelfCheckRunner::runSelfCheck(reader, accelSet(), picture(), false));
    EXPECT_EQ(r.verdict, u"on") << r.reason.toStdString();
    EXPECT_EQ(r.reason, u"agrees; WebGPU 0ms vs CPU 0ms");
    EXPECT_GE(r.cpuBoxes, 4);
    EXPECT_EQ(r.accelBoxes, r.cpuBoxes);
    EXPECT_EQ(r.linesAgree, r.cpuLines);
    // Readings are counted per bucket width and line, so the total exceeds the line count once
    // lines are read at several widths.
    EXPECT_GT(r.bucketsCompared, r.cpuLines);
    EXPECT_EQ(r.bucketsAgree, r.bucketsCompared);
    EXPECT_DOUBLE_EQ(r.minIoU, 1.0);
    EXPECT_DOUBLE_EQ(r.maxConfDelta, 0.0);
    // QString::arg fills every place with the same number, so one count serves both halves of
    // "%1/%1".
    EXPECT_EQ(self_check::checkLine(r, u"webgpu"_s, u"WebGPU"_s),
        u"webgpu: self-check on boxes %1/%1 minIoU 1.00 lines %2/%2 buckets %3/%3 conf maxdelta 0.000 cpu 0 "
        u"webgpu 0 config WebGPU (agrees; WebGPU 0ms vs CPU 0ms)"_s.arg(r.cpuBoxes)
            .arg(r.cpuLines)
            .arg(r.bucketsCompared));
    // The CPU set was leased from the cache and given back: idle, so a trim frees it.
    EXPECT_EQ(PaddleEyes::models().trim(reader->cpuKey()), 1);
}

TEST_F(SelfCheckRun, AnAcceleratorThatReadsOtherTextIsOff)
{
    // Every capital letter comes out lower-case on the "accelerator".
    const SelfCheckResult r = test::run(SelfCheckRunner::runSelfCheck(
        reader, accelSet([](const QString &k) { return k.toLower(); }), picture(), false));
    EXPECT_EQ(r.verdict, u"off");
    EXPECT_TRUE(r.reason.startsWith(u"line "_s)) << r.reason.toStdString();
    EXPECT_TRUE(r.reason.contains(u"\" vs \""_s)) << r.reason.toStdString();
    EXPECT_LT(r.linesAgree, r.cpuLines);
    // The detector is unchanged, so the verdict rests on the text alone.
    EXPECT_DOUBLE_EQ(r.minIoU, 1.0);
}

TEST_F(SelfCheckRun, ATimedCheckComparesMedianDetectionTimes)
{
    const SelfCheckResult r = test::run(SelfCheckRunner::runSelfCheck(reader, accelSet(), picture(), true));
    // Which of the two wins depends on the machine; the texts agree either way.
    EXPECT_TRUE(r.verdict == u"on" || r.verdict == u"no-gain") << r.reason.toStdString();
    EXPECT_GT(r.cpuMs, 0);
    EXPECT_GT(r.accelMs, 0);
    // The wording follows the verdict. It names Core ML for a timed check even though accelSet()
    // marks its provider as webgpu.
    const QString expected = r.verdict == u"on"
        ? u"agrees; Core ML %1ms vs CPU %2ms"_s.arg(r.accelMs).arg(r.cpuMs)
        : u"Core ML %1ms is more than 15% slower than the CPU %2ms"_s.arg(r.accelMs).arg(r.cpuMs);
    EXPECT_EQ(r.reason, expected);
}

TEST_F(SelfCheckRun, FailuresBecomeErrorVerdicts)
{
    const SelfCheckResult garbled
        = test::run(SelfCheckRunner::runSelfCheck(reader, accelSet(), QByteArray("no picture"), false));
    EXPECT_EQ(garbled.verdict, u"error");
    EXPECT_EQ(garbled.reason, u"the self-check crop did not decode");
    // The check ended before any box was counted, so the counts keep their defaults.
    EXPECT_EQ(garbled.cpuBoxes, 0);

    PaddleEyes::Options o;
    o.loadBytes = [](const QString &path, QString *error) -> QByteArray {
        *error = u"no such asset: "_s + path;
        // The empty bytes mark the failure, and the text put in `error` comes back at the end of
        // the verdict's reason.
        return {};
    };
    auto bare = PaddleEyes::create(std::move(o));
    EXPECT_FALSE(SelfCheckRunner::selfCheckCrop(*bare));
    // The picture and the accelerator set come from the working loader, so only the CPU set of
    // `bare` can fail. The reason names the detector's file.
    const SelfCheckResult noCpu = test::run(SelfCheckRunner::runSelfCheck(bare, accelSet(), picture(), false));
    EXPECT_EQ(noCpu.verdict, u"error");
    EXPECT_EQ(noCpu.reason, u"the check could not run: no such asset: assets/ocr/det_v6.onnx");
}

TEST_F(SelfCheckRun, VerdictKeyNamesBuildRuntimeSystemAndModelSizes)
{
    const QString key = SelfCheckRunner::verdictKeyNow(u"0.1.0+7"_s, u"Debian 12"_s, *reader);
    QString error;
    auto load = test::assetLoader();
    // Detector size first, then recogniser size, in bytes, read through the same loader as the
    // reader's.
    const QString sizes = u"%1-%2"_s.arg(load(u"assets/ocr/det_v6.onnx"_s, &error).size())
                              .arg(load(u"assets/ocr/rec_v6.onnx"_s, &error).size());
    EXPECT_EQ(key, u"0.1.0+7|%1|os Debian 12|%2"_s.arg(ModelSession::runtimeVersion(), sizes));
}

}  // namespace
}  // namespace tandrel
