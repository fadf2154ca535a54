// The engine's zone read of a rendered card with the real models at 2 threads: Magic (bottom zone
// first) and Gundam (top zone first), printing the cut, each zone's detector-and-recogniser time and
// the wall time from the first reading's start to the last one's end.
#include "app/recognition/paddle/paddle_eyes.h"
#include "app/scan_core/frame/frame_crops.h"
#include "app/scan_core/frame/frame_resolve.h"
#include "app/scan_core/worker/scan_core.h"
#include "tandrel/source_paths.h"
#include "tools/cardgen/cardgen.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstring>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// BM_ZoneRead passes twice this value, 4, as the processor count override and prints the value
// itself, so the printed thread count holds only while PaddleEyes runs on half the processors it
// counts.
constexpr int kThreads = 2;

// A file that cannot be opened gives a null array, which loader() takes as its sign of a missing
// model.
QByteArray asset(const QString &name)
{
    QFile f(QStringLiteral(TANDREL_ASSETS_DIR "/ocr/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ocr_eyes::LoadBytes loader()
{
    return [](const QString &path, QString *error) -> QByteArray {
        // Only the part after the last slash is kept, so a request for "a/b/x.bin" reads "x.bin"
        // from the assets' ocr folder, whatever folder was asked for.
        const QByteArray b = asset(path.section(u'/', -1));
        if (b.isNull())
            *error = u"missing "_s + path;
        return b;
    };
}

// The rendered card's grey levels as the luma plane of a camera frame.
ScanFrame frameOf(const cardgen::CardSpec &spec)
{
    const QImage card = cardgen::renderCard(spec).convertToFormat(QImage::Format_Grayscale8);
    QByteArray luma(qsizetype(card.width()) * card.height(), char(0));
    for (int y = 0; y < card.height(); ++y)
        std::memcpy(luma.data() + qsizetype(y) * card.width(), card.constScanLine(y), std::size_t(card.width()));
    // The frame is marked nv21 but carries the luma plane alone, with no chroma plane.
    return ScanFrame {card.width(), card.height(), ScanFrameFormat::nv21, {ScanPlane {luma, card.width(), 1, {}}}};
}

// 0 gives the Magic card and any other value the Gundam one, matching the arguments registered for
// BM_ZoneRead.
cardgen::CardSpec specOf(int game)
{
    cardgen::CardSpec spec;
    spec.width = 1080;
    if (game == 0) {
        spec.game = u"mtg"_s;
        spec.name = u"Lightning Bolt"_s;
        spec.code = u"0123 R MKM • EN"_s;
        spec.artist = u"Christopher Moeller"_s;
    } else {
        spec.game = u"gundam"_s;
        spec.name = u"Gundam Aerial"_s;
        spec.code = u"GD01-001 LR+"_s;
        spec.artist = u"Sunrise"_s;
    }
    return spec;
}

void BM_ZoneRead(benchmark::State &state)
{
    const cardgen::CardSpec spec = specOf(int(state.range(0)));
    PaddleEyes::setProcessorCountOverride(kThreads * 2);
    PaddleEyes::Options eyesOptions;
    eyesOptions.loadBytes = loader();
    std::shared_ptr<PaddleEyes> eyes = PaddleEyes::create(eyesOptions);
    ScanCore::Options options;
    options.eyes = eyes;
    options.stare = std::make_shared<Stare>(0);
    ScanCore core(options);
    QString zoneLine;
    // Each matching line replaces the one before, so the line printed at the end comes from the
    // last read.
    core.log = [&zoneLine](const QString &line) {
        if (line.startsWith(u"zones: "_s))
            zoneLine = line;
    };
    core.context.game = spec.game;
    const ScanFrame frame = frameOf(spec);

    // Cuts the zones, then reads them, waiting for each task in turn. It gives false when there
    // are no cuts, when the read is not ok or when it left no result in core.read.
    auto once = [&] {
        auto cutting = core.crops().zones(frame, 0, true, eyes);
        std::optional<ZoneCuts> cuts = QCoro::waitFor(std::move(cutting));
        if (!cuts)
            return false;
        auto reading = core.resolve().zoneRead(std::make_shared<ZoneCuts>(std::move(*cuts)), eyes);
        return QCoro::waitFor(std::move(reading)).ok() && core.read.zoneRead.has_value();
    };
    // The first read loads the models; it is not counted.
    if (!once()) {
        state.SkipWithError("the zones could not be cut or read");
        PaddleEyes::setProcessorCountOverride(0);
        return;
    }
    double cut = 0, top = 0, bottom = 0, wall = 0;
    for (auto _ : state) {
        if (!once()) {
            state.SkipWithError("a zone read failed");
            break;
        }
        const ZoneRead &zr = *core.read.zoneRead;
        cut += double(zr.cutMs);
        top += double(zr.topReadMs);
        bottom += double(zr.bottomReadMs);
        wall += double(zr.wallMs);
    }
    // At least 1, so the averages never divide by zero.
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["cut_ms"] = cut / n;
    state.counters["top_ms"] = top / n;
    state.counters["bottom_ms"] = bottom / n;
    state.counters["wall_ms"] = wall / n;
    // No iteration count is fixed, so the library may call this function several times per game
    // while it settles on one, printing a line each time.
    std::printf("%s at %d threads: cut %.1f ms, det+rec top %.1f ms bottom %.1f ms, wall %.1f ms\n  %s\n",
        qPrintable(spec.game), kThreads, cut / n, top / n, bottom / n, wall / n, qPrintable(zoneLine));
    QCoro::waitFor(eyes->close());
    PaddleEyes::setProcessorCountOverride(0);
}
// Real time counts the wait for work done on other threads, which the calling thread's CPU time
// would leave out.
BENCHMARK(BM_ZoneRead)->ArgNames({"gundam"})->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tandrel

int main(int argc, char **argv)
{
    // Must come before the application object, which picks its platform plugin when constructed. A
    // value already set is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
