// The scan benchmark: each golden case with an expected card or question, its frames rendered into memory or read
// from its image files (sized as the golden scans' frame source sizes them) and fed at camera rate (a
// frame every 33 ms, in real time, the card still from frame 0) into the real engine with the shipped
// models on the intra-op threads the program takes on the cores it may use (`--threads` sets them). Prints per game the
// median and 90th-percentile time from frame 0 to the commit, the share answered right, and where the time of a card
// answered right went, on average from frame 0 to the commit: the stillness wait (until the door admits the first
// read), the detector's and the recogniser's run times (each summed over both lanes) and the wall time during which a
// model ran (two lanes running at once count once), the engine's resolve and vote steps (their wall time less the model
// runs inside them), the rest of the engine's wall time (crops, the reader's preparation and decoding, the door,
// hand-offs between threads) and the time spent waiting for the next frame after the first read. Frames that fall due
// while a read runs are dropped, as the screen drops them.
//
// A case whose right answer is a question (a clean card of a game that asks for one tap when no second
// field agreed, two printings the read cannot tell apart) counts as answered right when that question
// is planned; its time is to the question, and the line tells how many of the right answers were questions.
//
// The screen hands the engine a camera's scan gap (half the frame gap: 17 ms), so the door admits the
// next frame once a read is done, as it does for a camera; --gap 300 measures the file frame source's.
//
// scan_bench [--frames] [--log] [--threads N] [--gap MS] [cases folder]   (default: tests/e2e/scans)
//   --frames  also prints each read frame: its wall time, model time, resolve and vote, and the rest
//   --log     also prints the engine's log lines of the timed passes
//   --threads N  the reader told of 2N processors: the recogniser on N intra-op threads, the detector on
//                N but 2 of 2 (default: the program's own choice for the processors the process may run on)
//   --gap MS  the minimum gap between admitted frames (default: the camera's scan gap)
#include "tests/e2e/scan_cases.h"

#include "app/camera/capture/file_frame_source.h"
#include "app/camera/device/cam_fps.h"
#include "app/diag/diag.h"
#include "app/recognition/core/model_clock.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "app/recognition/paddle/reader_test_support.h"
#include "app/scan_core/frame/resolve_clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QSize>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <map>
#include <optional>

using namespace tandrel;
using namespace tandrel::scan_cases;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kFrameMs = 33;
constexpr qint64 kGiveUpMs = 4000;
constexpr qint64 kSwapMs = 1000;

// A rendered frame as the screen gets it from the file frame source (and the camera's portrait
// window): 608 x 1080 luma, the picture scaled to fit.
ScanFrame frameOf(const QImage &picture)
{
    using namespace file_frame_source;
    return ScanFrame {kFrameWidth, kFrameHeight, ScanFrameFormat::nv21,
        {ScanPlane {lumaLetterbox(picture), kFrameWidth, 1, std::nullopt}}};
}

struct GameFigures {
    int cases = 0, right = 0, asked = 0, frames = 0;
    std::vector<double> toCommit;
    // Summed over the cases, from frame 0 to the answer (or the give-up).
    double totalMs = 0, stillMs = 0, busyMs = 0, detMs = 0, recMs = 0, resolveMs = 0, engineMs = 0;
};

// Model time since `from`, in milliseconds: the union, the detector's and the recogniser's sums.
struct ModelMs {
    double busy = 0, det = 0, rec = 0;
};
ModelMs since(const ModelClock::Totals &from)
{
    const ModelClock::Totals now = ModelClock::totals();
    return {static_cast<double>(now.busyNs - from.busyNs) / 1e6,
        static_cast<double>(now.modelNs[0] - from.modelNs[0]) / 1e6,
        static_cast<double>(now.modelNs[1] - from.modelNs[1]) / 1e6};
}

// Waits on the event loop (not spinning) until `clock` reaches `atMs`.
void waitUntil(const QElapsedTimer &clock, qint64 atMs)
{
    while (clock.elapsed() < atMs) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(atMs - clock.elapsed()), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bool perFrame = false, logLines = false;
    std::optional<int> threads;
    qint64 gapMs = cam_fps::desktopScanGapMs(static_cast<double>(kFrameMs));
    QString root = QStringLiteral(TANDREL_SCANS);
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--frames")
            perFrame = true;
        else if (QByteArray(argv[i]) == "--log")
            logLines = true;
        else if (QByteArray(argv[i]) == "--threads" && i + 1 < argc)
            threads = std::max(1, QByteArray(argv[++i]).toInt());
        else if (QByteArray(argv[i]) == "--gap" && i + 1 < argc)
            gapMs = std::max(0, QByteArray(argv[++i]).toInt());
        else
            root = QString::fromLocal8Bit(argv[i]);
    }
    // The reader gives each model half the processors it is told of; untold, those it may run on.
    if (threads)
        PaddleEyes::setProcessorCountOverride(2 * *threads);
    const int processors = PaddleEyes::processorCount();
    const int intraOp = PaddleEyes::sessionThreads(true, processors);
    const int detectorOp = PaddleEyes::detectorThreads(true, processors);
    QStringList errors;
    std::vector<ScanCase> cases = loadCases(root, &errors);
    for (const QString &e : errors)
        std::fprintf(stderr, "scan_bench: %s\n", qPrintable(e));

    // The engine's log lines are made as in the program, then dropped (or printed with --log).
    bool timedPass = false;
    Diag::setDebugSink([&](const QString &line) {
        if (logLines && timedPass)
            std::printf("    %s\n", qPrintable(line));
    });

    QTemporaryDir dir;
    auto engine = LocalScanEngine::forScreen(test::assetLoader());
    QString error;
    if (!installCardData(dir.path(), *engine, &error)) {
        std::fprintf(stderr, "scan_bench: %s\n", qPrintable(error));
        return 1;
    }
    ScreenLoop screen(*engine);
    screen.setGapMs(gapMs);
    std::map<QString, GameFigures> figures;
    bool warmed = false;
    for (const ScanCase &c : cases) {
        // A case that expects nothing (a bare frame, a refusal) has no time to an answer.
        if (!c.expected.contains("key") && !c.expected.contains("ask"))
            continue;
        // The case's frames: rendered from its recipe, or its own image files in name order.
        std::vector<ScanFrame> frames;
        QSize pictureSize;
        const auto add = [&](const QImage &picture) {
            pictureSize = picture.size();
            frames.push_back(frameOf(picture));
        };
        if (c.recipe) {
            for (int i = 0; i < c.recipe->frames; ++i)
                add(cardgen::renderFrame(*c.recipe, i));
        } else {
            QString unused;
            for (const QString &path : frameFilesOf(c, QString(), &unused)) {
                QFile file(path);
                const QImage picture
                    = file.open(QIODevice::ReadOnly) ? file_frame_source::decodeUpright(file.readAll()) : QImage();
                if (picture.isNull())
                    std::fprintf(stderr, "scan_bench: %s: %s does not decode\n", qPrintable(c.name), qPrintable(path));
                else
                    add(picture);
            }
        }
        if (frames.empty())
            continue;
        // A hand over the mat the cards are rendered on: the swap between two cards.
        QImage bare(pictureSize, QImage::Format_Grayscale8);
        bare.fill(QColor(70, 72, 78));
        const ScanFrame mat = frameOf(bare);
        bare.fill(QColor(200, 170, 150));
        const ScanFrame hand = frameOf(bare);
        // The first case once untimed, so the model load is not counted.
        for (int pass = warmed ? 1 : 0; pass < 2; ++pass) {
            screen.startCase(c.game);
            // The card is put under the camera: a moment of movement first, as between two cards, so
            // the engine sees a new card arrive and settle (not one already lying there when the
            // scanner is switched on, which it takes a second look at). Untimed.
            timedPass = false;
            QElapsedTimer swap;
            swap.start();
            for (int i = 0; swap.elapsed() < kSwapMs; ++i) {
                screen.frame(i % 2 ? hand : mat, QDateTime::currentMSecsSinceEpoch());
                waitUntil(swap, (swap.elapsed() / kFrameMs + 1) * kFrameMs);
            }
            timedPass = pass == 1;
            const ModelClock::Totals caseStart = ModelClock::totals();
            const std::int64_t resolveStart = ResolveClock::totalNs();
            double workMs = 0;  // the engine's wall time from the first admitted frame on
            std::optional<double> stillMs;  // frame 0 to the start of the first admitted frame's read
            int read = 0;
            std::optional<CardResult> plan;
            QElapsedTimer clock;
            clock.start();
            qint64 sinceFrame0 = 0;
            while (!plan && (sinceFrame0 = clock.elapsed()) < kGiveUpMs) {
                // The newest frame due by now; the card is still, so frame i shows picture i % n.
                const qint64 index = sinceFrame0 / kFrameMs;
                const ModelClock::Totals frameStart = ModelClock::totals();
                const std::int64_t frameResolveStart = ResolveClock::totalNs();
                QElapsedTimer work;
                work.start();
                const qint64 startedNs = clock.nsecsElapsed();
                const FrameStep step = screen.frame(
                    frames[static_cast<std::size_t>(index) % frames.size()], QDateTime::currentMSecsSinceEpoch());
                const double frameMs = static_cast<double>(work.nsecsElapsed()) / 1e6;
                const ModelMs m = since(frameStart);
                const double resolveMs = static_cast<double>(ResolveClock::totalNs() - frameResolveStart) / 1e6;
                if (step.admitted) {
                    ++read;
                    if (!stillMs)
                        stillMs = static_cast<double>(startedNs) / 1e6;
                }
                if (stillMs)
                    workMs += frameMs;  // the door's frames before the first read count in the stillness wait
                if (perFrame && pass == 1 && step.admitted)
                    std::printf("  %s/%s frame %lld at %lld ms: wall %.1f ms, models %.1f ms (det %.1f, rec %.1f),"
                                " resolve and vote %.1f ms, rest %.1f ms%s\n",
                        qPrintable(c.game), qPrintable(c.name), static_cast<long long>(index),
                        static_cast<long long>(sinceFrame0), frameMs, m.busy, m.det, m.rec, resolveMs,
                        frameMs - m.busy - resolveMs, step.plan ? " -> answer" : "");
                if (step.plan)
                    plan = step.plan;
                else
                    waitUntil(clock, (clock.elapsed() / kFrameMs + 1) * kFrameMs);  // the next frame due
            }
            if (pass == 0) {
                warmed = true;
                continue;
            }
            const double caseMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            GameFigures &g = figures[c.game];
            ++g.cases;
            const Judged j = judge(c, plan, std::nullopt, {});
            if (!plan || j.verdict != scan_cases::Verdict::right)
                continue;
            // The split is of the cards answered right, as the median is.
            ++g.right;
            g.asked += j.planned == scan_cases::Planned::question;
            g.toCommit.push_back(caseMs);
            g.frames += read;
            g.totalMs += caseMs;
            g.stillMs += stillMs.value_or(caseMs);
            g.resolveMs += static_cast<double>(ResolveClock::totalNs() - resolveStart) / 1e6;
            const ModelMs m = since(caseStart);
            g.busyMs += m.busy;
            g.detMs += m.det;
            g.recMs += m.rec;
            g.engineMs += workMs;
        }
    }
    Diag::setDebugSink({});
    const QString threadSource
        = threads ? u"set by --threads"_s : u"the program's own choice on %1 processors"_s.arg(processors);
    std::printf(
        "scan_bench: frames every %lld ms from memory, real engine, intra-op threads: detector %d, recogniser %d"
        " (%s), admission gap %lld ms\n",
        static_cast<long long>(kFrameMs), detectorOp, intraOp, qPrintable(threadSource), static_cast<long long>(gapMs));
    std::printf("goal: a clean modern card commits in <= 250 ms (median) on 2 cores; the engine's own work adds"
                " <= 10%% to the two models' time\n");
    std::printf("right: the expected card committed, or the expected question asked (counted in \"questions\")\n");
    std::printf("split: per card answered right on average, frame 0 to the commit = stillness wait + models ran + "
                "resolve and vote"
                " + rest + waiting for frames (the door's frames before the first read are in the stillness wait);"
                " the detector and the recogniser sum both lanes\n");
    for (const auto &[game, g] : figures) {
        const double n = std::max(1, g.right);
        const double rest = g.engineMs - g.busyMs - g.resolveMs;
        const double waiting = g.totalMs - g.stillMs - g.engineMs;
        std::printf(
            "%s: cases %d, right %.0f%% (questions %d), to commit median %.0f ms p90 %.0f ms (goal median <= 250 ms) | "
            "%.1f frames read a card | split a card: %.0f ms = stillness wait %.0f, detector %.0f + recogniser"
            " %.0f (models ran %.0f), resolve and vote %.0f, rest %.0f, waiting for frames %.0f | "
            "rest %.0f%% of the models' time (goal <= 10%%), resolve and vote %.0f%%\n",
            qPrintable(game), g.cases, g.cases ? 100.0 * g.right / g.cases : 0.0, g.asked, percentile(g.toCommit, 0.5),
            percentile(g.toCommit, 0.9), g.frames / n, g.totalMs / n, g.stillMs / n, g.detMs / n, g.recMs / n,
            g.busyMs / n, g.resolveMs / n, rest / n, waiting / n, g.busyMs > 0 ? 100.0 * rest / g.busyMs : 0.0,
            g.busyMs > 0 ? 100.0 * g.resolveMs / g.busyMs : 0.0);
    }
    QCoro::waitFor(engine->closeEyes());
    return 0;
}
