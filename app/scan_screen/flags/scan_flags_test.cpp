// The ascii-star note at a commit, over the engine's own foil proof, and the delivered frame rate
// the frame watch logs once per camera stream.
#include "app/scan_screen/flags/scan_flags.h"

#include "app/camera/testing/fake_timing.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_core/worker/scan_engine.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(AsciiStarNote, LoggedOnlyForAProvenFinishThatAsterisksDecided)
{
    const CardResult card(u"Shivan Devastator"_s, u"dmu"_s, u"Dominaria United"_s, u"143"_s, u"sd-1"_s, QString(),
        u"dmu/143"_s, std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s}, u"en"_s);
    // Gives the same answer for every argument, so this lookup cannot be what makes the cases
    // differ.
    const auto modern = [](const QString &) -> std::optional<int> { return 2022; };
    const struct {
        const char *what;
        QStringList frames;  // the text read on each frame before the commit
        QString commitText;
        bool proven;
        QStringList lines;
    } cases[] = {
        {"asterisks over two frames", {u"DMU * EN"_s, u"DMU * EN"_s}, u"DMU * EN"_s, true,
            {u"foil-proof: dmu/143 ascii star decided, 2 frame(s)"_s}},
        {"asterisks on the commit frame alone", {}, u"DMU * EN"_s, true,
            {u"foil-proof: dmu/143 ascii star decided, 1 frame(s)"_s}},
        {"a printed star", {}, u"DMU ★ EN"_s, true, {}},
        {"no printed proof found", {}, u"DMU * EN"_s, false, {}},
    };
    for (const auto &c : cases) {
        // A new engine for each case, so that frames counted in one do not add to the next.
        LocalScanEngine engine(std::make_shared<ScanCore>());
        qint64 now = 1000;
        for (const QString &text : c.frames)
            engine.core().foil().observe(text, now += 100);
        // Has to run before the note is logged, because _logAsciiStar() asks the engine about its
        // last verdict. The result is ignored; each case states for itself whether the finish was
        // proven.
        engine.printedFoil(card, now, c.commitText, modern);
        QStringList lines;
        test::captureLog(lines);
        scan_flags::_logAsciiStar(engine, card, c.proven);
        test::stopCapturingLog();
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

TEST(DeliveredFps, LoggedOncePerStreamAndNeverBefore4Seconds)
{
    using namespace std::chrono_literals;
    // Each step delivers frames, then moves time on; the lines are all those logged so far.
    struct Step {
        int frames;
        std::chrono::milliseconds advance;
        QStringList lines;
        enum class Then { nothing, stopStream, newStream, ask15 } then = Then::nothing;
    };
    // 148 frames over 5 seconds: 148 * 1000 / 5000 = 29.6.
    const QString rate = u"delivered ~29.6 fps (148 frames, asked=default)"_s;
    const struct {
        const char *what;
        std::vector<Step> steps;
    } cases[] = {
        {"the first check past 4 s that has frames, then never again",
            {{0, 4000ms, {}}, {148, 1000ms, {rate}}, {200, 10s, {rate}}}},
        {"not a millisecond before 4 s",
            {{120, 3999ms, {}}, {0, 1ms, {u"delivered ~30.0 fps (120 frames, asked=default)"_s}}}},
        {"a camera asked for 15 frames a second",
            {{0, 0ms, {}, Step::Then::ask15}, {60, 4000ms, {u"delivered ~15.0 fps (60 frames, asked=15)"_s}}}},
        {"each new stream counts afresh from its own start",
            {{0, 4000ms, {}}, {148, 1000ms, {rate}, Step::Then::newStream}, {10, 3000ms, {rate}},
                {50, 1000ms, {rate, u"delivered ~15.0 fps (60 frames, asked=default)"_s}}}},
        {"a stopped stream logs nothing", {{100, 3000ms, {}, Step::Then::stopStream}, {0, 10s, {}}}},
        {"a stream without frames logs nothing", {{0, 30s, {}}}},
    };
    for (const auto &c : cases) {
        FakeClock clock;
        test::FakeTimers timers(clock);
        QObject context;
        QStringList lines;
        ScanFrameWatch watch;
        const auto start
            = [&] { watch.streamStarted(timers, &context, clock, [&lines](const QString &l) { lines << l; }); };
        start();
        for (const Step &s : c.steps) {
            for (int i = 0; i < s.frames; ++i)
                watch.frameDelivered();
            // The timers run on the same fake clock that the watch reads, so a check sees the time
            // at which it is due.
            timers.advance(s.advance);
            EXPECT_EQ(lines.join(u'|').toStdString(), s.lines.join(u'|').toStdString()) << c.what;
            switch (s.then) {
            case Step::Then::nothing:
                break;
            case Step::Then::stopStream:
                watch.streamStopped();
                break;
            case Step::Then::newStream:
                watch.streamStopped();
                start();
                break;
            case Step::Then::ask15:
                // Set after start(), since streamStarted() resets the whole StreamRate and would
                // clear it.
                watch.stream.asked15 = true;
                break;
            }
        }
    }
}

TEST(DeliveredFps, NoRunStartNoLine)
{
    QStringList lines;
    const auto log = [&lines](const QString &l) { lines << l; };
    // 100 frames and a very long elapsed time would be enough for a line, so only the check on the
    // run start can hold it back.
    StreamRate stream {100, false, false};
    for (const qint64 start : {0LL, -5LL})
        scan_flags::_logDeliveredFps(stream, start, 1'760'000'010'000, log);
    EXPECT_EQ(lines, QStringList());
    EXPECT_FALSE(stream.logged);
}

}  // namespace
}  // namespace tandrel
