// The scanner's zoom without a camera: a pick's hint, its settle and its save, a pick overtaken by
// the next, the flush of a waiting pick, the engine's clamped request, the preference read back, a
// zoom still being applied when the controller goes, and a host that lacks a hook.
#include "app/scan_screen/zoom/scanner_zoom.h"

#include "app/camera/capture/frame_source.h"
#include "app/camera/device/cam_zoom.h"
#include "app/camera/testing/fake_timing.h"
#include "app/platform/core/clock.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// A source that takes every zoom in 1x-4x and counts them; it never starts.
class ZoomOnlySource final : public FrameSource {
public:
    QCoro::Task<SourceOutcome> start() override { co_return SourceOutcome::failed(u"not a camera"_s); }
    QCoro::Task<void> stop() override { co_return; }
    Broadcast<Frame> &frames() override { return _frames; }
    QString deviceName() const override { return u"Zoom only"_s; }
    std::pair<double, double> zoomRange() const override { return {1.0, 4.0}; }
    // Answers no error whatever the value. The value itself is dropped, so a test can check how
    // often a zoom was applied but not which one.
    std::optional<ArgumentError> setZoom(double) override
    {
        ++zooms;
        return std::nullopt;
    }
    int zooms = 0;

private:
    Broadcast<Frame> _frames;
};

class ScannerZoomTest : public ::testing::Test {
protected:
    ScannerZoomTest()
    {
        QDir().mkpath(dir.path() + u"/carddata"_s);
        env.dataDir = dir.path();
        env.timers = &timers;
        zoom = std::make_unique<ScannerZoom>(host());
    }

    ScannerZoom::Host host()
    {
        // The hooks capture the fixture and read its members at each call, so a test may change
        // `mounted`, `source` or `state` after the controller is built and the next call sees it.
        return {.state = [this]() -> ZoomState & { return state; },
            .env = [this]() -> const CameraEnv & { return env; },
            .mounted = [this] { return mounted; },
            .source = [this] { return source; },
            .rebuild = [this] { ++rebuilds; },
            .coach = [this](const QString &text, CoachKind) { coaches.append(text); },
            .log = [this](const QString &line) { lines.append(line); },
            .timers = [this]() -> Timers & { return timers; },
            .userZoom = [this](qint64 until) { userZoomUntil = until; },
            .nowMs = [this] { return clock.nowMs(); }};
    }
    QString saved() const
    {
        QFile file(cam_zoom::zoomPrefFile(dir.path()));
        // A file that cannot be opened reads as "<missing>", which keeps it apart from an empty
        // one.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : u"<missing>"_s;
    }
    // The preference is written on the event loop.
    bool savedBecomes(const QString &want)
    {
        // Real time, not the fake clock: the write needs turns of the event loop, and the 2000 ms
        // limit ends the wait when the text never comes.
        QElapsedTimer waited;
        waited.start();
        while (saved() != want && waited.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return saved() == want;
    }

    test::TempDir dir;
    FakeClock clock;
    // Built from `clock`, so it must stay declared after it.
    test::FakeTimers timers {clock};
    CameraEnv env;
    ZoomState state;
    bool mounted = true;
    int rebuilds = 0;
    QStringList coaches;
    QStringList lines;
    std::optional<qint64> userZoomUntil;
    std::shared_ptr<FrameSource> source;
    // Declared last and so destroyed first: the hooks it holds refer to the members above, which
    // must outlive it.
    std::unique_ptr<ScannerZoom> zoom;
};

TEST_F(ScannerZoomTest, APickHintsOnceRedrawsAtOnceAndIsSavedWhenItSettles)
{
    zoom->pick(1.5);
    EXPECT_DOUBLE_EQ(state.zoom, 1.5);
    EXPECT_EQ(rebuilds, 1);
    // The clock has not moved since the pick, so the engine is held back for exactly 30 s from it.
    EXPECT_EQ(userZoomUntil, clock.nowMs() + 30'000);
    EXPECT_EQ(coaches, QStringList {u"Closer zoom — hold the card a little farther back if it won't focus"_s});
    // The same stop again changes nothing; the next pick overtakes the waiting one.
    zoom->pick(1.5);
    EXPECT_EQ(rebuilds, 1);
    timers.advance(200ms);
    // 200 ms into the first settle, this pick starts a new one. At 249 ms more, 449 after the
    // first pick, nothing is saved yet; the last 1 ms completes the second pick's 250.
    zoom->pick(1.0);
    timers.advance(249ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(saved(), u"<missing>"_s);
    EXPECT_TRUE(state.settlePending);
    timers.advance(1ms);
    EXPECT_FALSE(state.settlePending);
    EXPECT_TRUE(savedBecomes(u"1.00"_s)) << saved().toStdString();
    EXPECT_EQ(coaches.size(), 1) << "the hint shows once";
}

TEST_F(ScannerZoomTest, AWaitingPickIsFlushedAndAnEngineRequestIsClampedAndNotSaved)
{
    zoom->flushChoice();
    QCoreApplication::processEvents();
    EXPECT_EQ(saved(), u"<missing>"_s) << "nothing waits";
    zoom->pick(2.5);
    // The fake clock stands still here, so the save below can only come from the flush and not
    // from the settle.
    zoom->flushChoice();
    EXPECT_FALSE(state.settlePending);
    EXPECT_TRUE(savedBecomes(u"2.50"_s)) << saved().toStdString();
    // The flushed settle does not run again when its time comes.
    timers.advance(300ms);
    // 300 ms is past the settle's 250, and no timer may be left over from the flushed pick.
    EXPECT_EQ(timers.pending(), 0);

    struct Case {
        double asked;
        double applied;
    };
    // Above the top stop, below the bottom one and between them: 5.0 comes down to 3.0, 0.2 goes
    // up to 1.0 and 2.0 passes unchanged. No source is open, so only the state shows the result.
    for (const Case c : {Case {5.0, 3.0}, Case {0.2, 1.0}, Case {2.0, 2.0}}) {
        SCOPED_TRACE(c.asked);
        zoom->applyRequest(c.asked);
        EXPECT_DOUBLE_EQ(state.zoom, c.applied);
    }
    const double before = state.zoom;
    // NaN compares false with every number, so clamping by comparison alone would not catch it;
    // the zoom must stay at the 2.0 of the last case.
    zoom->applyRequest(std::nan(""));
    EXPECT_DOUBLE_EQ(state.zoom, before);
    QCoreApplication::processEvents();
    // The state has moved on to 2.0 while the file keeps the flushed pick, which shows that
    // requests are not saved.
    EXPECT_EQ(saved(), u"2.50"_s);
}

TEST_F(ScannerZoomTest, TheSavedZoomIsTakenBackOnlyByAMountedPage)
{
    test::run(cam_zoom::writeZoomPref(dir.path(), 2.0));
    for (const bool isMounted : {false, true}) {
        SCOPED_TRACE(isMounted);
        // A fresh state for each turn, so `restored` left true by the first cannot pass the check
        // of the second.
        state = ZoomState {};
        mounted = isMounted;
        lines.clear();
        test::run(zoom->restorePref());
        // The flag is set for an unmounted page too; only the zoom and the log line depend on
        // `mounted`.
        EXPECT_TRUE(state.restored);
        EXPECT_DOUBLE_EQ(state.zoom, isMounted ? 2.0 : 1.0);
        EXPECT_EQ(lines, isMounted ? QStringList {u"zoom restored: 2.00x"_s} : QStringList {});
    }
}

TEST_F(ScannerZoomTest, AZoomStillBeingAppliedEndsAndLetsTheSourceGoWhenTheControllerGoes)
{
    auto camera = std::make_shared<ZoomOnlySource>();
    source = camera;
    bool ended = false;
    // The task runs up to its first wait inside this call, so the first apply is counted without a
    // turn of the event loop.
    QCoro::connect(zoom->ensureSource(u"camera opened"_s, true), qApp, [&ended] { ended = true; });
    // Applied once, and now waiting on the fake clock to apply it again.
    ASSERT_EQ(camera->zooms, 1);
    ASSERT_FALSE(ended);
    source.reset();
    // A weak pointer watches the source without keeping it. With `source` and `camera` both reset,
    // the waiting task is its only owner.
    const std::weak_ptr<ZoomOnlySource> held = camera;
    camera.reset();
    ASSERT_FALSE(held.expired()) << "the zoom being applied holds its source";

    // The reset answers the waiting timer, so the task runs to its end and releases the source
    // before the next line, with no event processed in between.
    zoom.reset();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(held.expired());
    // Its timer coming due afterwards wakes nothing.
    timers.advance(2000ms);
}

TEST_F(ScannerZoomTest, AHostWithoutAHookIsRefused)
{
    using Blank = void (*)(ScannerZoom::Host &);
    const std::pair<const char *, Blank> cases[] = {
        {"state", [](ScannerZoom::Host &h) { h.state = nullptr; }},
        {"source", [](ScannerZoom::Host &h) { h.source = nullptr; }},
        {"userZoom", [](ScannerZoom::Host &h) { h.userZoom = nullptr; }},
    };
    for (const auto &[name, blank] : cases) {
        SCOPED_TRACE(name);
        // A new host for each case, so that exactly one hook is missing when the constructor
        // checks it.
        ScannerZoom::Host h = host();
        blank(h);
        EXPECT_THROW(ScannerZoom {std::move(h)}, std::invalid_argument);
    }
}

}  // namespace
}  // namespace tandrel
