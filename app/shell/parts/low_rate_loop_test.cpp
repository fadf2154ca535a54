// The low-rate loop on a timer the test fires by hand: its fixed step, the reverse loop, stop and
// start, and when it runs at all (ticker mode and the application's lifecycle).
#include "app/shell/parts/low_rate_loop.h"

#include "app/shell/parts/sprite_loop.h"
#include "app/shell/window/app_lifecycle.h"
#include "tests/support/fake_screen.h"

#include <gtest/gtest.h>

#include <map>

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// Periodic timers that tick only when the test says so.
class HandTimers final : public LoopTimers {
public:
    // A handle stands for one live periodic timer: as long as it exists its tick stays in the
    // owner's map, and destroying it is how the timer stops. It keeps a plain reference, so the
    // owner must outlive it.
    class Handle final : public LoopTimer {
    public:
        Handle(HandTimers &owner, int id)
            : _owner(owner)
            , _id(id)
        {
        }
        ~Handle() override { _owner._ticks.erase(_id); }

    private:
        HandTimers &_owner;
        int _id;
    };

    // Records the step and counts the start so tests can check both. The id is raised before use
    // and never reused, so a late handle cannot erase a newer timer's tick.
    std::unique_ptr<LoopTimer> startPeriodic(std::chrono::microseconds step, std::function<void()> tick) override
    {
        lastStep = step;
        ++starts;
        _ticks.emplace(++_next, std::move(tick));
        return std::make_unique<Handle>(*this, _next);
    }
    void fire(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            // Each round runs over a copy of the map, because a tick may stop or start a loop and
            // so erase or add entries while the iteration is under way. A timer started inside a
            // tick first fires in the next round.
            const auto ticks = _ticks;
            for (const auto &[id, tick] : ticks)
                tick();
        }
    }
    int live() const { return int(_ticks.size()); }

    std::chrono::microseconds lastStep {0};
    int starts = 0;

private:
    std::map<int, std::function<void()>> _ticks;
    int _next = 0;
};

// The loops are locals of the test bodies, so they are destroyed before the lifecycle and timers
// here, to which they hold pointers.
struct LoopTest : ::testing::Test {
    LowRateLoop::Options options(bool reverse = false) { return {reverse, &lifecycle, &timers}; }
    Notifier<AppLifecycleState> lifecycle {AppLifecycleState::resumed};
    HandTimers timers;
};

TEST_F(LoopTest, PlainAndReverseLoopsMoveOneFixedStepPerTick)
{
    LowRateLoop plain(3s, options());
    plain.start();
    EXPECT_EQ(timers.lastStep, 33'333us);
    // 90 steps of 33,333 µs make 2,999,970 µs of the 3,000,000, a value of about 0.99999, just
    // short of the wrap.
    timers.fire(90);
    EXPECT_LT(plain.value(), 1.0);
    EXPECT_GT(plain.value(), 0.999);
    // Tick 91 reaches 3,033,303 µs and wraps: the 33,303 µs left over give 0.0111. A loop that
    // restarted from zero at the wrap would show 0 here.
    timers.fire();
    EXPECT_NEAR(plain.value(), 0.0111, 0.0001);

    // A second set of timers keeps the plain loop still while the reverse one is fired.
    HandTimers other;
    LowRateLoop reverse(1600ms, {true, &lifecycle, &other});
    reverse.start();
    other.fire();
    EXPECT_NEAR(reverse.value(), 0.0208, 0.0001);
    // 48 ticks in all make 1,599,984 µs of 1,600,000, the last step before the turn; the next one
    // is past it and the value falls to about 0.979.
    other.fire(47);
    const double peak = reverse.value();
    EXPECT_GT(peak, 0.999);
    EXPECT_LT(peak, 1.0);
    other.fire();
    EXPECT_LT(reverse.value(), peak);
    // 96 ticks are 3,199,968 µs, a phase of about 1.99998 in a there-and-back cycle of 2, so the
    // value is nearly back at 0 and has not wrapped yet.
    other.fire(47);  // 96 ticks in all
    EXPECT_GT(reverse.value(), 0.0);
    EXPECT_LT(reverse.value(), 0.001);
    EXPECT_LT(reverse.phase(), 2.0);
}

TEST_F(LoopTest, StopAtShowsAtOnceAndStartContinuesFromTheKeptPhase)
{
    LowRateLoop loop(1600ms, options(true));
    int told = 0;
    loop.addListener([&] { ++told; });
    loop.start();
    timers.fire(10);
    ASSERT_EQ(told, 10);
    const double phase = loop.phase();

    // Stopping with a value shows that value and tells the listeners once more, but leaves the
    // phase as the ticks had brought it.
    loop.stop(1.0);
    EXPECT_FALSE(loop.running());
    EXPECT_EQ(loop.value(), 1.0);
    EXPECT_EQ(told, 11);
    loop.stop(1.0);  // same value: nobody is told
    EXPECT_EQ(told, 11);

    loop.start();
    timers.fire();
    // The value goes on from the phase of about 0.2083 after ten ticks, one step further to about
    // 0.2292, and not from the 1.0 shown while stopped.
    EXPECT_NEAR(loop.value(), phase + 33'333.0 / 1'600'000.0, 1e-9);
}

TEST_F(LoopTest, RunsOnlyWhileStartedTickingAndResumedAndKeepsItsCadence)
{
    LowRateLoop loop(3s, options());
    EXPECT_FALSE(loop.running());  // made, not started
    loop.start();
    ASSERT_TRUE(loop.running());
    loop.start();
    EXPECT_EQ(timers.starts, 1);  // a running timer is never restarted

    loop.setTickerEnabled(true);  // no change
    EXPECT_EQ(timers.starts, 1);
    loop.setTickerEnabled(false);
    EXPECT_FALSE(loop.running());
    // No live tick means that the loop let go of its handle, rather than ignoring ticks that still
    // arrive.
    EXPECT_EQ(timers.live(), 0);
    loop.setTickerEnabled(true);
    EXPECT_TRUE(loop.running());

    // Focus loss never reaches the loop as a lifecycle change; only hiding does.
    lifecycle.set(AppLifecycleState::hidden);
    EXPECT_FALSE(loop.running());
    const double held = loop.value();
    timers.fire(5);
    EXPECT_EQ(loop.value(), held);
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_TRUE(loop.running());
    // One start by hand, one when the ticker came back and one on the resume; the repeated calls
    // in between added none.
    EXPECT_EQ(timers.starts, 3);
}

TEST_F(LoopTest, ALoopMadeInTheBackgroundWaitsForTheResume)
{
    // The state changes before the loop exists, so the loop has to read the current state when
    // made and cannot rely on being told of a change.
    lifecycle.set(AppLifecycleState::paused);
    LowRateLoop loop(3s, options());
    loop.start();
    EXPECT_FALSE(loop.running());
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_TRUE(loop.running());
}

TEST_F(LoopTest, DisposeStopsAndForgetsTheLifecycleAndListeners)
{
    int told = 0;
    {
        LowRateLoop loop(3s, options());
        loop.addListener([&] { ++told; });
        loop.start();
        loop.dispose();
        EXPECT_FALSE(loop.running());
        timers.fire();
        // Disposal is final: a later start does not bring the loop back.
        loop.start();
        EXPECT_FALSE(loop.running());
    }
    lifecycle.set(AppLifecycleState::hidden);  // the gone loop is not called
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_EQ(told, 0);
}

TEST_F(LoopTest, TheProgramsLoopsFollowTheMinimisedWindow)
{
    // With no lifecycle passed, the loop follows the program's own, which the minimise calls below
    // drive.
    LowRateLoop loop(3s, {false, nullptr, &timers});
    loop.start();
    ASSERT_TRUE(loop.running());
    app_lifecycle::setMinimized(true);
    EXPECT_FALSE(loop.running());
    app_lifecycle::setMinimized(false);
    EXPECT_TRUE(loop.running());
}

TEST(MotionOff, EitherDesktopSignalHoldsScreensStill)
{
    test::FakeScreen screen;
    struct Case {
        bool animationsDisabled, reduceMotion, off;
    };
    for (const Case c :
        {Case {false, false, false}, Case {true, false, true}, Case {false, true, true}, Case {true, true, true}}) {
        // Setting the signals fills the stored answer, so motionOff never starts the desktop read
        // here and the result does not depend on the machine.
        sprite_loop::setMotionSignals({c.animationsDisabled, c.reduceMotion});
        EXPECT_EQ(motionOff(screen), c.off) << c.animationsDisabled << c.reduceMotion;
    }
    // The signals are shared by the whole process, so they go back to "motion on" for the tests
    // that follow.
    sprite_loop::setMotionSignals({});
}

}  // namespace
}  // namespace tandrel
