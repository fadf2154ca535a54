// Tests of applying zoom levels, the snapping rule, the labels and the zoom file.
#include "app/camera/capture/file_frame_source.h"
#include "app/camera/capture/frame_source_zoom.h"
#include "app/camera/device/cam_zoom.h"
#include "app/camera/testing/fake_timing.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A target with a scripted range that records what it was asked.
class ScriptedTarget final : public ZoomTarget {
public:
    // Hands back the scripted answer and counts the call; an unset answer plays a target whose
    // range is unknown.
    QCoro::Task<std::optional<std::pair<double, double>>> range() override
    {
        ++probes;
        co_return answer;
    }
    QCoro::Task<void> refocus() override
    {
        ++refocuses;
        co_return;
    }
    // Records the level before answering, so a refused level still shows up in `applied`.
    QCoro::Task<bool> setZoom(double level) override
    {
        applied.push_back(level);
        co_return accept;
    }

    std::optional<std::pair<double, double>> answer;
    bool accept = true;
    int probes = 0;
    int refocuses = 0;
    std::vector<double> applied;
};

class CamZoomTest : public ::testing::Test {
protected:
    // The settings are process-wide and one test empties the stop table, so each test starts from
    // the default stops.
    void SetUp() override { cam_zoom::settings() = {}; }

    // Starts applyZoom and drives the fake timers until it finishes.
    ZoomOutcome apply(ZoomTarget &target, double wanted, QString reason, bool reassert = false)
    {
        // Doubles as the finished signal: the body fills it after the await, and the loop below
        // stops as soon as it holds a value.
        std::optional<ZoomOutcome> result;
        // The closure is named: a coroutine lambda's captures live in the closure, not in its frame.
        const auto body = [&]() -> QCoro::Task<void> {
            auto applying = cam_zoom::applyZoom(target,
                {.wanted = wanted,
                    .reason = std::move(reason),
                    .reassert = reassert,
                    .isStale = [this] { return stale; },
                    .onOutcome = [this](const ZoomOutcome &o) { told.push_back(o); },
                    .timers = &timers,
                    .log = [this](const QString &t) { lines.append(t); }});
            result = co_await applying;
        };
        auto task = body();
        // At most 100 steps of 10 ms, so one second of fake time. That covers six probes (about
        // 930 ms) or a reassert after one probe (900 ms), but not both in one run, which would
        // need about 1830 ms.
        for (int i = 0; i < 100 && !result; ++i) {
            timers.advance(10ms);
        }
        // Finishes the task before the result is read; `value()` throws if the body never stored
        // an outcome.
        test::run(std::move(task));
        return result.value();
    }

    // Must stay declared before `timers`, which is built from it; members are initialised in
    // declaration order.
    FakeClock clock;
    test::FakeTimers timers {clock};
    QStringList lines;
    std::vector<ZoomOutcome> told;
    // Read through the `isStale` callback while a request is running, so changing it takes effect
    // in the middle of a call.
    bool stale = false;
};

// With a believable range one probe is enough. The level is clamped to the stops (1.0 to 3.0) and
// then to the device range: 3.4 on a 1.0-4.0 device ends at the top stop 3.0, while 2.5 on a
// 1.5-2.0 device ends at 2.0. A level inside both, such as 2.37, passes unchanged and is not
// rounded to a stop.
TEST_F(CamZoomTest, TrustedRangeSnapsAtTheFirstProbe)
{
    struct Case {
        std::pair<double, double> range;
        double wanted, applied;
        // True when the applied level differs from the wanted one, which adds a log line ahead of
        // the final one.
        bool shortLine;
    };
    const Case cases[] = {
        {{1.0, 4.0}, 3.4, 3.0, true},
        {{1.0, 4.0}, 0.8, 1.0, true},
        {{1.0, 4.0}, 2.37, 2.37, false},
        {{1.5, 2.0}, 2.5, 2.0, true},
        {{1.5, 2.0}, 1.0, 1.5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wanted);
        // All cases share the fixture's log, so it is emptied to keep the line count per case.
        lines.clear();
        ScriptedTarget target;
        target.answer = c.range;
        const ZoomOutcome o = apply(target, c.wanted, u"stop chosen"_s);
        EXPECT_EQ(o, (ZoomOutcome {c.wanted, c.applied, c.range.first, c.range.second, true}));
        EXPECT_EQ(target.probes, 1);
        EXPECT_EQ(target.applied, std::vector<double> {c.applied});
        EXPECT_EQ(target.refocuses, 1);
        // Asserted rather than expected, because `lines.back()` needs at least one line.
        ASSERT_EQ(lines.size(), c.shortLine ? 2 : 1);
        EXPECT_EQ(lines.back(),
            u"zoom %1x applied (stop chosen; device %2-%3, 1 probe)"_s.arg(QString::number(c.applied, 'f', 2),
                QString::number(c.range.first, 'f', 1), QString::number(c.range.second, 'f', 1)));
    }
    // The log still holds the last case's line here, so the check counts from the end: the final
    // line reports the applied level and the one before it the shortfall.
    ScriptedTarget target;
    target.answer = std::pair {1.0, 4.0};
    apply(target, 3.4, u"camera opened"_s);
    EXPECT_EQ(lines.at(lines.size() - 2),
        u"ZOOM NOT AS ASKED (camera opened): wanted 3.40x, applying 3.00x — device range 1.0-4.0"_s);
}

// The file source reports 1.0-1.0, which is not believed. The wanted 2.5 is therefore kept and not
// narrowed to 1.0, and the outcome is marked untrusted.
TEST_F(CamZoomTest, FileSourceRangeIsProbedSixTimesThenEveryStopStaysLive)
{
    FileFrameSource source({});
    FrameSourceZoomTarget target(source);
    const std::chrono::nanoseconds began = clock.monotonic();
    const ZoomOutcome o = apply(target, 2.5, u"camera opened"_s);
    EXPECT_EQ(o, (ZoomOutcome {2.5, 2.5, 1.0, 1.0, false}));
    // Fake time moves in 10 ms steps, so the division accepts 930 to 939 ms for the six probes.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - began).count() / 10, 93);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0),
        u"ZOOM RANGE NOT TRUSTED after 6 probes (min 1.0 / max 1.0) — camera opened. Keeping every "
        u"stop live; the device's own clamp is the backstop."_s);
    EXPECT_EQ(lines.at(1), u"zoom 2.50x applied (camera opened; device 1.0-1.0, range NOT TRUSTED, 6 probes)"_s);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front(), o);
}

// Without a range the stops still limit the level, so 3.5 becomes 3.0. A refusal changes only the
// last log line: the outcome keeps 3.0 as its applied level.
TEST_F(CamZoomTest, UnknownRangeAndRefusalAreLogged)
{
    ScriptedTarget target;  // answers no range at all
    target.accept = false;
    const ZoomOutcome o = apply(target, 3.5, u"stop chosen"_s);
    EXPECT_EQ(o, (ZoomOutcome {3.5, 3.0, 1.0, 1.0, false}));
    EXPECT_EQ(target.probes, 6);
    // The untrusted-range line comes first, then the shortfall, then the refusal.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(1),
        u"ZOOM NOT AS ASKED (stop chosen): wanted 3.50x, applying 3.00x — device range 1.0-1.0 (NOT TRUSTED)"_s);
    EXPECT_EQ(lines.at(2), u"zoom 3.00x REFUSED (stop chosen; device 1.0-1.0, range NOT TRUSTED, 6 probes)"_s);
}

// The range is trusted at the first probe, so the 900 ms measured here is spent on the repeated
// sends, not on probing. The same level goes out three times, with a single refocus.
TEST_F(CamZoomTest, ReassertAppliesTwiceMoreBeforeRefocus)
{
    ScriptedTarget target;
    target.answer = std::pair {1.0, 4.0};
    const std::chrono::nanoseconds began = clock.monotonic();
    apply(target, 2.0, u"camera opened"_s, true);
    EXPECT_EQ(target.applied, (std::vector<double> {2.0, 2.0, 2.0}));
    EXPECT_EQ(target.refocuses, 1);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - began), 900ms);
}

// Spells out the call instead of using `apply()`, which would drive the timers to the end with no
// chance to turn the request stale between two probes.
TEST_F(CamZoomTest, StaleRequestAfterTheFirstProbeTouchesNothing)
{
    ScriptedTarget target;
    // A 1.0-1.0 range is not believed, which makes the call wait for another probe instead of
    // applying at once.
    target.answer = std::pair {1.0, 1.0};
    stale = false;
    std::optional<ZoomOutcome> result;
    const auto body = [&]() -> QCoro::Task<void> {
        auto applying = cam_zoom::applyZoom(target,
            {.wanted = 2.0,
                .lastMin = 1.0,
                .lastMax = 1.0,
                .reason = u"x"_s,
                .isStale = [this] { return stale; },
                .onOutcome = [this](const ZoomOutcome &o) { told.push_back(o); },
                .timers = &timers,
                .log = [this](const QString &t) { lines.append(t); }});
        result = co_await applying;
    };
    auto task = body();
    // The task runs up to its first wait as soon as it is called, so one probe has happened before
    // any fake time passes.
    EXPECT_EQ(target.probes, 1);
    stale = true;
    // Ends the first wait; the call then sees the stale flag and gives up.
    timers.advance(30ms);
    test::run(std::move(task));
    // The outcome repeats the wanted level and the last known range although nothing was sent, so
    // `applied` proves nothing for a stale request.
    EXPECT_EQ(result, (ZoomOutcome {2.0, 2.0, 1.0, 1.0, false}));
    EXPECT_TRUE(target.applied.empty());
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(CamZoomTest, NearestStopLabelsAndSilverStop)
{
    EXPECT_EQ(cam_zoom::nearestAvailableStop(2.0, 2.5, 2.2, true), 2.5);  // an inverted range answers lo
    cam_zoom::settings().zoomStops.clear();
    EXPECT_EQ(cam_zoom::nearestAvailableStop(2.0, 1.0, 4.0, true), std::nullopt);
    // Puts the five default stops back, which the rail height needs: 5 × 34 + 2 = 172.
    cam_zoom::settings() = {};
    EXPECT_EQ(cam_zoom::kZoomRailH(), 172);

    // One decimal, with halves rounded up: 1.25 has an exact binary form, so it is a true tie and
    // must give 1.3.
    const std::pair<double, const char16_t *> labels[]
        = {{1.0, u"1×"}, {2.5, u"2.5×"}, {1.26, u"1.3×"}, {2.0, u"2×"}, {1.25, u"1.3×"}};
    for (const auto &[level, label] : labels) {
        EXPECT_EQ(cam_zoom::zoomStopLabel(level), QString::fromUtf16(label));
    }
    // The answer lies below the current level, so 2.0 has none. 3.001 answers 2.0 and not 3.0: a
    // level a hair above a stop counts as being on it.
    const std::pair<double, std::optional<double>> silver[]
        = {{3.0, 2.0}, {2.5, 2.0}, {2.0, std::nullopt}, {1.0, std::nullopt}, {3.5, 3.0}, {3.001, 2.0}};
    for (const auto &[current, stop] : silver) {
        EXPECT_EQ(cam_zoom::silverZoomOutStop(current), stop) << current;
    }
}

TEST_F(CamZoomTest, ZoomFileParsesAndRoundTrips)
{
    // Positive numbers outside the stops are clamped (7 to 3.0, 0.5 to 1.0), while zero,
    // negatives, infinity and non-numbers are rejected. Surrounding white space is ignored.
    const std::pair<QString, std::optional<double>> cases[] = {
        {u"2.449\n"_s, 2.449},
        {u"7"_s, 3.0},
        {u"0.5"_s, 1.0},
        {u"0"_s, std::nullopt},
        {u"-1"_s, std::nullopt},
        {u"abc"_s, std::nullopt},
        {u"inf"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u" 1.50 "_s, 1.5},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(cam_zoom::parseZoomPref(text), expected) << text.toStdString();
    }
    test::TempDir dir;
    EXPECT_EQ(cam_zoom::zoomPrefFile(dir.path()), dir.path() + u"/carddata/zoom.txt"_s);
    // Read before anything is written: an absent file answers none.
    EXPECT_EQ(test::run(cam_zoom::readZoomPref(dir.path())), std::nullopt);
    // The temporary folder has no carddata folder yet, so the write has to create it. The level is
    // stored with two decimals.
    test::run(cam_zoom::writeZoomPref(dir.path(), 1.5));
    EXPECT_EQ(test::readAll(cam_zoom::zoomPrefFile(dir.path())), "1.50");
    EXPECT_EQ(test::run(cam_zoom::readZoomPref(dir.path())), 1.5);
    // A data folder that cannot hold the file: nothing is written and nothing fails.
    ASSERT_TRUE(test::writeAll(dir.file(u"blocked"_s), "x"));
    // "blocked" is a plain file, so no carddata folder can be made beneath it.
    test::run(cam_zoom::writeZoomPref(dir.file(u"blocked"_s), 2.0));
}

}  // namespace
}  // namespace tandrel
