// The scan benchmark: each golden case with an expected card, its frames rendered into memory and fed
// at camera rate (a frame every 33 ms, in real time, the card still from frame 0) into the real engine
// with the shipped models on 2 intra-op threads. Prints per game the median and 90th-percentile time
// from frame 0 to the commit, the share committed right, and where the time went: the detector, the
// recogniser and the rest of the engine's work. Frames that fall due while a read runs are dropped, as
// the screen drops them. The detector and recogniser times are the reader's own per-call figures; the
// zone reads of one frame may overlap, so the rest (engine wall time less the model times) can come out
// below zero, which means the overlap hid more than the engine's own work added.
//
// scan_bench [cases folder]   (default: the repository's tests/e2e/scans)
#include "tests/e2e/scan_cases.h"

#include "app/diag/diag.h"
#include "app/recognition/paddle_eyes.h"
#include "app/recognition/reader_test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

using namespace tandrel;
using namespace tandrel::scan_cases;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kFrameMs = 33;
constexpr qint64 kGiveUpMs = 4000;

ScanFrame frameOf(const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray luma(grey.width() * grey.height(), Qt::Uninitialized);
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(luma.data() + y * grey.width(), grey.constScanLine(y), static_cast<std::size_t>(grey.width()));
    return ScanFrame{grey.width(), grey.height(), ScanFrameFormat::nv21, {ScanPlane{luma, grey.width(), 1, std::nullopt}}};
}

struct GameFigures {
    int cases = 0, right = 0;
    std::vector<double> toCommit;
    double detMs = 0, recMs = 0, engineMs = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Two intra-op threads for each model: the reader takes half the processors it is given.
    PaddleEyes::setProcessorCountOverride(4);

    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TANDREL_SCANS);
    QStringList errors;
    std::vector<ScanCase> cases = loadCases(root, &errors);
    for (const QString &e : errors)
        std::fprintf(stderr, "scan_bench: %s\n", qPrintable(e));

    // The reader's own account of each call: "reader call: ... det WxH Nms boxes N rec N Nms total Nms".
    static const QRegularExpression readerCall(u"^reader call: .* det \\S+ (\\d+)ms boxes \\d+ rec \\d+ (\\d+)ms"_s);
    double detMs = 0, recMs = 0;
    Diag::setDebugSink([&](const QString &text) {
        QString line = text;
        line.remove(QRegularExpression(u"^TANDREL\\| "_s));
        const auto m = readerCall.match(line.trimmed());
        if (m.hasMatch()) {
            detMs += m.captured(1).toDouble();
            recMs += m.captured(2).toDouble();
        }
    });

    QTemporaryDir dir;
    auto engine = LocalScanEngine::forScreen(test::assetLoader());
    QString error;
    if (!installCardData(dir.path(), *engine, &error)) {
        std::fprintf(stderr, "scan_bench: %s\n", qPrintable(error));
        return 1;
    }
    ScreenLoop screen(*engine);
    std::map<QString, GameFigures> figures;
    bool warmed = false;
    for (const ScanCase &c : cases) {
        if (!c.recipe || !c.expected.contains("key"))
            continue;
        std::vector<ScanFrame> frames;
        for (int i = 0; i < c.recipe->frames; ++i)
            frames.push_back(frameOf(cardgen::renderFrame(*c.recipe, i)));
        // The first case once untimed, so the model load is not counted.
        for (int pass = warmed ? 1 : 0; pass < 2; ++pass) {
            screen.startCase(c.game);
            detMs = recMs = 0;
            double workMs = 0;
            std::optional<CardResult> plan;
            QElapsedTimer clock;
            clock.start();
            qint64 sinceFrame0 = 0;
            while (!plan && (sinceFrame0 = clock.elapsed()) < kGiveUpMs) {
                // The newest frame due by now; the card is still, so frame i shows picture i % n.
                const qint64 index = sinceFrame0 / kFrameMs;
                QElapsedTimer work;
                work.start();
                const FrameStep step = screen.frame(frames[static_cast<std::size_t>(index) % frames.size()],
                                                    QDateTime::currentMSecsSinceEpoch());
                workMs += static_cast<double>(work.nsecsElapsed()) / 1e6;
                if (step.plan)
                    plan = step.plan;
                else {
                    // Wait for the next frame to fall due.
                    const qint64 next = (clock.elapsed() / kFrameMs + 1) * kFrameMs;
                    while (clock.elapsed() < next)
                        QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(next - clock.elapsed()));
                }
            }
            if (pass == 0) {
                warmed = true;
                continue;
            }
            GameFigures &g = figures[c.game];
            ++g.cases;
            const Judged j = judge(c, plan, std::nullopt, {});
            if (plan && j.verdict == scan_cases::Verdict::right) {
                ++g.right;
                g.toCommit.push_back(static_cast<double>(clock.elapsed()));
            }
            g.detMs += detMs;
            g.recMs += recMs;
            g.engineMs += workMs;
        }
    }
    Diag::setDebugSink({});
    std::printf("scan_bench: frames every %lld ms from memory, real engine, 2 intra-op threads\n",
                static_cast<long long>(kFrameMs));
    std::printf("goal: a clean modern card commits in <= 250 ms (median) on 2 cores; the engine's own work adds"
                " <= 10%% to the two models' time\n");
    for (const auto &[game, g] : figures) {
        const double models = g.detMs + g.recMs;
        std::printf("%s: cases %d, right %.0f%%, to commit median %.0f ms p90 %.0f ms (goal median <= 250 ms) | "
                    "detector %.0f ms, recogniser %.0f ms, engine wall %.0f ms, rest %+.0f ms = %+.0f%% of the models (goal <= 10%%)\n",
                    qPrintable(game), g.cases, g.cases ? 100.0 * g.right / g.cases : 0.0, percentile(g.toCommit, 0.5),
                    percentile(g.toCommit, 0.9), g.detMs, g.recMs, g.engineMs, g.engineMs - models,
                    models > 0 ? 100.0 * (g.engineMs - models) / models : 0.0);
    }
    QCoro::waitFor(engine->closeEyes());
    return 0;
}
