// The stall meter: its boundaries on ticks and frame timings, the lifecycle's arming, and the real
// thing on a clock the test moves: a stalled user-interface thread and a slow repaint each give one
// line.
#include "app/diag/lag_meter.h"

#include "app/platform/core/app_lifecycle.h"
#include "app/platform/core/clock.h"
#include "tests/support/event_pump.h"
#include "tests/support/log_capture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#ifdef TANDREL_LAG_METER_WIDGETS
#include <QApplication>
#include <QWidget>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// A monotonic clock that moves only when told, and counts its readings: the watchdog reads it once a
// tick, so a test without windows counts the ticks by it.
class MeterClock final : public Clock {
public:
    qint64 nowMs() const override { return 0; }
    std::chrono::nanoseconds monotonic() const override
    {
        ++_reads;
        return _now;
    }
    void advance(std::chrono::milliseconds d) { _now += d; }
    int reads() const { return _reads; }

private:
    std::chrono::nanoseconds _now {0};
    mutable int _reads = 0;
};

class LagMeterTest : public ::testing::Test {
protected:
    LagMeterTest()
    {
        LagMeter::resetForTest();
        test::captureLog(lines);
    }
    ~LagMeterTest() override
    {
        LagMeter::resetForTest();
        lifecycle::deliver(AppLifecycleState::resumed);
        test::stopCapturingLog();
    }

    static bool pumpUntil(const std::function<bool()> &done, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }
    QStringList linesStarting(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : lines)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
    struct Jank {
        int build = -1;
        int raster = -1;
    };
    // The frames reported as jank, read back from their lines.
    std::vector<Jank> janks() const
    {
        static const QRegularExpression shape(u"^jank: frame build (\\d+) ms, raster (\\d+) ms$"_s);
        std::vector<Jank> out;
        for (const QString &l : linesStarting(u"jank: "_s)) {
            const auto m = shape.match(l);
            EXPECT_TRUE(m.hasMatch()) << l.toStdString();
            out.push_back({m.captured(1).toInt(), m.captured(2).toInt()});
        }
        return out;
    }

    // Runs the event loop until the watchdog has ticked `n` more times (the test has no windows, so
    // each reading of the clock is a tick).
    bool ticks(int n)
    {
        const int until = clock.reads() + n;
        return pumpUntil([&] { return clock.reads() >= until; });
    }

    QStringList lines;
    MeterClock clock;
};

TEST_F(LagMeterTest, TicksLogOvershootsFrom250MsTo120Seconds)
{
    const struct {
        const char *what;
        std::vector<qint64> ticks;  // stopwatch readings, from arming
        QStringList lines;
    } cases[] = {
        {"on time", {100, 200, 300}, {}},
        {"249 ms late", {349}, {}},
        {"250 ms late", {350}, {u"lag: UI thread blocked 250 ms"_s}},
        {"measured from the previous tick", {100, 450, 550, 1000},
            {u"lag: UI thread blocked 250 ms"_s, u"lag: UI thread blocked 350 ms"_s}},
        {"exactly 120 s late", {100, 120'200}, {u"lag: UI thread blocked 120000 ms"_s}},
        {"a suspended machine", {100, 120'201}, {}},
        {"early", {50, 60}, {}},
    };
    for (const auto &c : cases) {
        LagMeter::resetForTest();
        LagMeter::start();
        lines.clear();
        for (const qint64 tick : c.ticks)
            LagMeter::instance()->debugTick(tick);
        EXPECT_EQ(lines, c.lines) << c.what;
    }
    const struct {
        qint64 overshoot;
        std::optional<QString> line;
    } edges[] = {{249, std::nullopt}, {250, u"lag: UI thread blocked 250 ms"_s},
        {120'000, u"lag: UI thread blocked 120000 ms"_s}, {120'001, std::nullopt}, {-100, std::nullopt}};
    for (const auto &e : edges)
        EXPECT_EQ(LagMeter::stallLine(e.overshoot), e.line) << e.overshoot;
}

TEST_F(LagMeterTest, FramesOf200MsInEitherPhaseAreJank)
{
    const auto frame = [](qint64 buildUs, qint64 rasterUs) {
        const qint64 at = 5'000'000;
        return FrameTiming {at, at + buildUs, at + buildUs + 30, at + buildUs + 30 + rasterUs};
    };
    const struct {
        const char *what;
        std::vector<FrameTiming> frames;
        QStringList lines;
    } cases[] = {
        {"raster at the bound", {frame(199'000, 200'000)}, {u"jank: frame build 199 ms, raster 200 ms"_s}},
        {"both under", {frame(199'000, 199'000)}, {}},
        {"build at the bound", {frame(200'000, 0)}, {u"jank: frame build 200 ms, raster 0 ms"_s}},
        {"microseconds are dropped, not rounded", {frame(199'999, 199'999)}, {}},
        {"each frame of a report, in order", {frame(250'000, 1'000), frame(1'000, 1'000), frame(0, 300'500)},
            {u"jank: frame build 250 ms, raster 1 ms"_s, u"jank: frame build 0 ms, raster 300 ms"_s}},
    };
    LagMeter::start();
    for (const auto &c : cases) {
        lines.clear();
        LagMeter::instance()->_frames(c.frames);
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

TEST_F(LagMeterTest, TheLifecycleArmsAndDisarmsTheWatchdog)
{
    EXPECT_FALSE(LagMeter::armed()) << "nothing runs before the start";
    LagMeter::start();
    EXPECT_TRUE(LagMeter::armed());
    const struct {
        AppLifecycleState state;
        bool armed;
    } steps[] = {{AppLifecycleState::inactive, true}, {AppLifecycleState::hidden, false},
        {AppLifecycleState::inactive, false}, {AppLifecycleState::resumed, true}, {AppLifecycleState::paused, false},
        {AppLifecycleState::resumed, true}, {AppLifecycleState::detached, false}, {AppLifecycleState::resumed, true}};
    for (const auto &s : steps) {
        lifecycle::deliver(s.state);
        EXPECT_EQ(LagMeter::armed(), s.armed) << lifecycleName(s.state).toStdString();
    }
}

// The meter leaves with the application, not with the exit handlers: torn down after them it told a
// lifecycle channel that was already gone, and the program aborted on its way out. A child process
// takes the application down and reports whether the meter went with it.
TEST(LagMeterExitTest, TheMeterGoesWithTheApplication)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LagMeter::start();
            const bool startedWithTheApp = LagMeter::started() && LagMeter::armed();
            // The test program's application lives on its main's stack: ended in place, never freed.
            QCoreApplication::instance()->~QCoreApplication();
            std::exit(startedWithTheApp && !LagMeter::started() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LagMeterTest, AStartInTheBackgroundArmsOnlyWhenResumed)
{
    lifecycle::deliver(AppLifecycleState::hidden);
    LagMeter::start();
    EXPECT_FALSE(LagMeter::armed());
    lifecycle::deliver(AppLifecycleState::resumed);
    EXPECT_TRUE(LagMeter::armed());
}

TEST_F(LagMeterTest, TimeBeforeAResumeIsNeverAStall)
{
    // The thread is held with the meter armed but the application away; the first tick after the
    // resume measures from the re-arming.
    for (const AppLifecycleState away : {AppLifecycleState::inactive, AppLifecycleState::hidden}) {
        LagMeter::resetForTest();
        LagMeter::start(&clock);
        ASSERT_TRUE(ticks(1));
        lines.clear();
        lifecycle::deliver(away);
        clock.advance(400ms);
        lifecycle::deliver(AppLifecycleState::resumed);
        ASSERT_TRUE(ticks(2));
        EXPECT_EQ(linesStarting(u"lag: "_s), QStringList()) << lifecycleName(away).toStdString();
    }
}

TEST_F(LagMeterTest, ABlockedThreadLogsOneStallOnceWhateverTheStarts)
{
    LagMeter::start(&clock);
    LagMeter::start(&clock);
    ASSERT_TRUE(ticks(1));
    lines.clear();
    bool blocked = false;
    // The thread is held for 400 ms of the meter's clock between two ticks.
    QTimer::singleShot(50ms, [&] {
        clock.advance(400ms);
        blocked = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return blocked; }));
    ASSERT_TRUE(ticks(3));
    const QStringList lags = linesStarting(u"lag: "_s);
    ASSERT_EQ(lags.size(), 1) << lines.join(u'\n').toStdString();
    static const QRegularExpression shape(u"^lag: UI thread blocked (\\d+) ms$"_s);
    const auto m = shape.match(lags.first());
    ASSERT_TRUE(m.hasMatch()) << lags.first().toStdString();
    EXPECT_GE(m.captured(1).toInt(), 250);
}

// A window whose paint takes as long on the meter's clock as it is told.
class SlowWindow final : public QRasterWindow {
public:
    explicit SlowWindow(MeterClock &clock)
        : _clock(clock)
    {
    }
    int paintMs = 0;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(QPoint(), size()), Qt::darkCyan);
        _clock.advance(std::chrono::milliseconds(paintMs));
        ++paints;
    }

private:
    MeterClock &_clock;
};

TEST_F(LagMeterTest, ASlowRepaintOfAWindowIsOneJankFrame)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "no windows without a graphical application object";
    LagMeter::start(&clock);
    LagMeter::start(&clock);
    SlowWindow window(clock);
    window.resize(200, 120);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.isExposed() && window.paints > 0; }));
    const struct {
        int paintMs;
        bool jank;
    } cases[] = {{0, false}, {230, true}, {20, false}};
    for (const auto &c : cases) {
        lines.clear();
        window.paintMs = c.paintMs;
        const int before = window.paints;
        window.update();
        ASSERT_TRUE(pumpUntil([&] { return window.paints > before; })) << c.paintMs;
        // A frame's line is logged as its paint returns: what the frame left for the loop is all there is.
        test::pumpEvents();
        const std::vector<Jank> frames = janks();
        ASSERT_EQ(frames.size(), c.jank ? 1u : 0u) << c.paintMs << ": " << lines.join(u'\n').toStdString();
        if (c.jank) {
            EXPECT_GE(frames[0].raster, 200);
            EXPECT_LT(frames[0].build, 200);
        }
    }
}

#ifdef TANDREL_LAG_METER_WIDGETS
// A top-level widget whose layout and paint take as long on the meter's clock as they are told.
class SlowWidget final : public QWidget {
public:
    explicit SlowWidget(MeterClock &clock)
        : _clock(clock)
    {
    }
    int layoutMs = 0;
    int paintMs = 0;
    int paints = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::LayoutRequest)
            _clock.advance(std::chrono::milliseconds(layoutMs));
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::darkCyan);
        _clock.advance(std::chrono::milliseconds(paintMs));
        ++paints;
    }

private:
    MeterClock &_clock;
};

TEST_F(LagMeterTest, TheMainWindowsLayoutCountsAsBuildAndItsPaintAsRaster)
{
    ASSERT_TRUE(qobject_cast<QApplication *>(QCoreApplication::instance()));
    LagMeter::start(&clock);
    SlowWidget widget(clock);
    widget.resize(240, 160);
    widget.show();
    ASSERT_TRUE(pumpUntil([&] { return widget.paints > 0; }));
    test::pumpEvents();
    const struct {
        const char *what;
        int layoutMs;
        int paintMs;
        bool slowBuild;
        bool slowRaster;
    } cases[] = {
        {"a quick frame", 0, 0, false, false},
        {"a slow paint", 0, 220, false, true},
        {"a slow layout", 220, 0, true, false},
    };
    for (const auto &c : cases) {
        lines.clear();
        widget.layoutMs = c.layoutMs;
        widget.paintMs = c.paintMs;
        const int before = widget.paints;
        QCoreApplication::postEvent(&widget, new QEvent(QEvent::LayoutRequest));
        widget.update();
        ASSERT_TRUE(pumpUntil([&] { return widget.paints > before; })) << c.what;
        // A frame's line is logged as its paint returns: what the frame left for the loop is all there is.
        test::pumpEvents();
        widget.layoutMs = 0;
        const std::vector<Jank> frames = janks();
        ASSERT_EQ(frames.size(), c.slowBuild || c.slowRaster ? 1u : 0u)
            << c.what << ": " << lines.join(u'\n').toStdString();
        if (!frames.empty()) {
            EXPECT_EQ(frames[0].build >= 200, c.slowBuild) << c.what;
            EXPECT_EQ(frames[0].raster >= 200, c.slowRaster) << c.what;
        }
    }
}
#endif

}  // namespace
}  // namespace tandrel
