// One read of the live-sale watch on a stand-in "Whatnot - Live" window (run on an X server, e.g.
// tests/support/with_xvfb): capture, image steps, recognition, the reader's feed of 50 new lines on 300
// seen, one whole tick with the longest stall of the UI thread, and the peak memory.
#include "app/stream/live/whatnot_watch.h"

#include "app/platform/core/completion.h"
#include "app/stream/live/whatnot_stand_in.h"
#include "tests/support/loop_gaps.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

namespace {

// Fourteen lines, from "viewer_0 bought Spot 1" to "viewer_13 bought Spot 14".
QStringList chatLines()
{
    QStringList lines;
    for (int i = 0; i < 14; ++i)
        lines << u"viewer_%1 bought Spot %2"_s.arg(i).arg(i + 1);
    return lines;
}

// Goes through nanoseconds because elapsed() gives whole milliseconds, too coarse for the shorter
// steps.
double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Takes the path by value, so the string lives in the coroutine's frame across each co_await. The
// result becomes the exit code: 1 when the window never shows or the engine cannot be made,
// otherwise 0.
QCoro::Task<int> run(QString library)
{
    test::ChatWindow chat(u"Whatnot - Live"_s, chatLines(), 260);
    chat.show();
    // Shown and painted: the server holds the chat's background.
    for (QElapsedTimer wait;;) {
        // The timer is declared in the loop's head but not started there; this guard starts it on
        // the first pass only.
        if (!wait.isValid())
            wait.start();
        const auto picture = whatnot_capture::captureWindow(qint64(chat.winId()));
        // A capture may succeed before the chat has painted, so having a picture is not enough:
        // its first byte must also hold the expected background value.
        if (picture && quint8(picture->pixels[0]) == 0x2b)
            break;
        if (wait.elapsed() > 10000) {
            std::fputs("whatnot_watch_bench: the stand-in window never showed (no X server?)\n", stderr);
            co_return 1;
        }
        // This loop does not return to the event loop, so the window's show and paint events are
        // handled here, for at most 20 ms a pass.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const qint64 hwnd = qint64(chat.winId());

    QElapsedTimer clock;
    clock.start();
    const auto capture = whatnot_capture::captureWindow(hwnd);
    const double captureMs = msSince(clock);
    clock.restart();
    const QImage picture = whatnot_watch::ocrPicture(*capture, WhatnotWatchSettings::kDefaultRegion);
    // Given the window's handle, not the earlier capture, so it captures again. One captureMs
    // therefore comes off the span: 30 ms with an 8 ms capture leaves 22 ms.
    const auto tiff = whatnot_watch::captureAreaTiff(hwnd, WhatnotWatchSettings::kDefaultRegion);
    const double stepsMs = msSince(clock) - captureMs;  // the second capture counted once

    Glyphwell::Made made = co_await Glyphwell::create(library);
    if (!made.engine) {
        std::fprintf(stderr, "whatnot_watch_bench: %s\n", qPrintable(made.error));
        co_return 1;
    }
    clock.restart();
    // The same TIFF is read twice and timed apart, so what the engine does only on its first read
    // stays out of the recognition figure.
    const OcrRead first = co_await made.engine->recognizeText(MemoryOcrSource(*tiff));
    const double firstMs = msSince(clock);
    clock.restart();
    const OcrRead read = co_await made.engine->recognizeText(MemoryOcrSource(*tiff));
    const double recogniseMs = msSince(clock);
    co_await made.engine->dispose();

    const StreamBreak brk = StreamBreak::create(12, {}, BreakFormat::randomSpots, u"Bench"_s);
    BreakSaleReader reader;
    QStringList seen, fresh;
    for (int i = 0; i < 300; ++i)
        seen << u"chatter number %1 says hello to everyone"_s.arg(i);
    // i % 12 + 1 keeps the spots within 1 to 12, the number given to the break: i = 11 names Spot
    // 12 and i = 12 starts again at Spot 1.
    for (int i = 0; i < 50; ++i)
        fresh << u"buyer_%1 won Spot %2 in the break"_s.arg(i).arg(i % 12 + 1);
    // Fed before the clock restarts, so only the 50 new lines are timed.
    reader.feed(seen, brk);
    clock.restart();
    const auto found = reader.feed(fresh, brk);
    const double feedMs = msSince(clock);

    // The first callback holds brk by reference, which works because brk is declared earlier in
    // this frame and outlives the watch. The second discards the settings it receives.
    WhatnotWatch watch(
        {}, [&brk] { return std::optional<StreamBreak>(brk); },
        [](WhatnotWatchSettings) -> QCoro::Task<void> { co_return; }, library);
    co_await watch.tick();  // creates the engine
    // Metering begins after the first tick, so a stall while the engine is created does not count,
    // and stops before the watch is disposed of.
    test::LoopGapMeter gaps;
    gaps.start();
    clock.restart();
    co_await watch.tick();
    const double tickMs = msSince(clock);
    gaps.stop();
    co_await watch.dispose();

    rusage usage {};
    // Linux reports ru_maxrss in KiB, hence the division by 1024 below. It is the peak of the
    // whole process, so the chat window and the earlier engine are included.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("capture %dx%d: %.1f ms\n", capture->width, capture->height, captureMs);
    std::printf(
        "image steps (cut, grey, invert, 2x, TIFF) to %dx%d: %.1f ms\n", picture.width(), picture.height(), stepsMs);
    // -1 stands for a read without a result, to tell it from a read that found 0 lines.
    std::printf("first recognition of the engine: %.1f ms, %lld lines\n", firstMs,
        first.result ? qint64(first.result->lines.size()) : -1LL);
    std::printf(
        "recognition: %.1f ms, %lld lines\n", recogniseMs, read.result ? qint64(read.result->lines.size()) : -1LL);
    std::printf("feed of 50 new lines on 300 seen: %.2f ms, %lld suggestions\n", feedMs, qint64(found.size()));
    std::printf(
        "one tick: %.1f ms (%s), status \"%s\"\n", tickMs, qPrintable(gaps.summary()), qPrintable(watch.status()));
    std::printf("longest UI-thread stall: %lld ms\n", gaps.longestGapMs());
    std::printf("peak memory: %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    // The figures are the measure; a slow run on a busy machine is read from them, not failed.
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    ::setenv("OMP_THREAD_LIMIT", "1", 0);
    QApplication app(argc, argv);
    const QString library = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int code = 0;
    // Runs once exec() has started the event loop; a quit() called before that would have no
    // effect.
    QTimer::singleShot(0, [&] {
        // Library and code are parameters, not captures: the lambda object is gone after this
        // statement, while parameters are kept in the coroutine's frame. The reference to code
        // stays valid because main waits in exec().
        [](QString library, int &code) -> tandrel::Detached {
            code = co_await run(library);
            QCoreApplication::quit();
        }(library, code);
    });
    app.exec();
    return code;
}
