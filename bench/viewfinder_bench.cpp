// The viewfinder at 720p and 1080p: one viewport build (fit, engine view, border sync, layers placed)
// and one paint of the scan border mid-shake, in microseconds.
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_screen/layout/scan_border_layer.h"
#include "app/scan_screen/layout/viewfinder_widget.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Returns the same view whatever time it is asked for, so the measured builds all work from one
// card rectangle and game.
class ViewEngine final : public test::NullScanEngine {
public:
    ScanView view(qint64) override
    {
        ScanView v;
        v.game = u"mtg"_s;
        v.cardRect = FrameRect {0.3, 0.15, 0.4, 0.7};
        return v;
    }
};

// An argument other than 720 falls through to 1920x1080, so a third size needs its own case here
// or its figures appear under the wrong label.
QSize sizeOf(const benchmark::State &state)
{
    return state.range(0) == 720 ? QSize(1280, 720) : QSize(1920, 1080);
}

void BM_ViewportBuild(benchmark::State &state)
{
    ViewEngine engine;
    ScanCalendar calendar;
    // Locals die in reverse order: the view goes before the page, and the page before the engine
    // and calendar it was given.
    ScannerPageState page(engine, std::make_unique<SessionJournal>(), calendar, Clock::system());
    // Stays 1280x720 for both arguments; only the widget's size changes between the runs.
    page.previewSize = QSize(1280, 720);
    page.autoScan = true;
    ScanViewfinder view(page);
    view.resize(sizeOf(state));
    QElapsedTimer t;
    t.start();
    std::int64_t n = 0;
    for (auto _ : state) {
        view.rebuild();
        ++n;
    }
    // Nanoseconds to microseconds, then per pass: 5,000,000 ns over 100 builds is 50 us. The floor
    // of 1 avoids a division by zero.
    const double us = double(t.nsecsElapsed()) / 1e3 / double(std::max<std::int64_t>(n, 1));
    state.counters["us_per_build"] = us;
    std::printf("viewport build at %lldp: %.1f us\n", static_cast<long long>(state.range(0)), us);
}

void BM_BorderPaint(benchmark::State &state)
{
    const QSize size = sizeOf(state);
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    const QRectF guide(size.width() * 0.35, size.height() * 0.1, size.width() * 0.3, size.height() * 0.75);
    // Made once outside the loop, so working out the mid-shake state is not part of the measured
    // time.
    const std::optional<ScanBorderPaintState> paint = repeatHitPaint(0.05, scanBorderRect(guide));
    QElapsedTimer t;
    t.start();
    std::int64_t n = 0;
    for (auto _ : state) {
        // Clearing the canvas and opening the painter are inside the timed loop. The painter ends
        // with each pass, so it has let go of the image before the next fill.
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        paintWatercolorBorder(p, paint);
        ++n;
    }
    const double us = double(t.nsecsElapsed()) / 1e3 / double(std::max<std::int64_t>(n, 1));
    state.counters["us_per_paint"] = us;
    std::printf("border paint at %lldp: %.1f us\n", static_cast<long long>(state.range(0)), us);
}

BENCHMARK(BM_ViewportBuild)->Arg(720)->Arg(1080)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BorderPaint)->Arg(720)->Arg(1080)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tandrel

int main(int argc, char **argv)
{
    // Qt needs the application object before the first widget is made, and BM_ViewportBuild makes
    // one.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
