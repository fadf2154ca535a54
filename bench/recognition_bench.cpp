// Text reader timings: detector and recogniser runs at 1 and 2 intra-op threads, our own pre- and
// post-processing, and a whole card read of a rendered card with its first read after the load.
#include "tandrel/source_paths.h"
#include "app/recognition/idle_cache.h"
#include "app/recognition/model_session.h"
#include "app/recognition/paddle_eyes.h"
#include "tools/cardgen/cardgen.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <qcoro/qcorotask.h>

#include <map>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

QByteArray asset(const QString &name)
{
    QFile f(QStringLiteral(TANDREL_ASSETS_DIR "/ocr/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ocr_eyes::LoadBytes loader()
{
    return [](const QString &path, QString *error) -> QByteArray {
        const QByteArray b = asset(path.section(u'/', -1));
        if (b.isNull()) {
            *error = u"missing "_s + path;
        }
        return b;
    };
}

// One model set per intra-op thread count, built once.
ModelsPtr setFor(int threads)
{
    static std::map<int, ModelsPtr> sets;
    auto &s = sets[threads];
    if (!s) {
        PaddleEyes::setProcessorCountOverride(threads * 2);
        auto keys = std::make_shared<const std::vector<QString>>(
            paddle_eyes::parseKeys(QString::fromUtf8(asset(u"rec_v6_keys.txt"_s))));
        s = PaddleEyes::sessions(asset(u"det_v6.onnx"_s), asset(u"rec_v6.onnx"_s), keys, QString());
        PaddleEyes::setProcessorCountOverride(0);
    }
    return s;
}

double runOnce(ModelSession &session, std::shared_ptr<std::vector<float>> input, std::array<std::int64_t, 4> dims)
{
    return QCoro::waitFor([](ModelSession *s, std::shared_ptr<std::vector<float>> in,
                             std::array<std::int64_t, 4> d) -> QCoro::Task<double> {
        const Completion<double> run = s->runPlain(std::move(in), d);
        const double ms = co_await run;
        co_return ms;
    }(&session, std::move(input), dims));
}

void BM_DetectorRun(benchmark::State &state)
{
    const int threads = static_cast<int>(state.range(0));
    const std::int64_t W = state.range(1), H = state.range(2);
    auto set = setFor(threads);
    auto input = std::make_shared<std::vector<float>>(static_cast<std::size_t>(3 * W * H), 0.1f);
    runOnce(*set->detector, input, {1, 3, H, W});  // first run of a shape does the runtime's shape work
    for (auto _ : state) {
        state.SetIterationTime(runOnce(*set->detector, input, {1, 3, H, W}) / 1000.0);
    }
}
BENCHMARK(BM_DetectorRun)
    ->ArgNames({"threads", "W", "H"})
    ->Args({1, 960, 544})
    ->Args({2, 960, 544})
    ->Args({1, 512, 704})
    ->Args({2, 512, 704})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RecogniserLine(benchmark::State &state)
{
    const int threads = static_cast<int>(state.range(0));
    const std::int64_t P = state.range(1);
    auto set = setFor(threads);
    auto input = std::make_shared<std::vector<float>>(static_cast<std::size_t>(3 * 48 * P), 0.0f);
    runOnce(*set->recogniser, input, {1, 3, 48, P});
    for (auto _ : state) {
        state.SetIterationTime(runOnce(*set->recogniser, input, {1, 3, 48, P}) / 1000.0);
    }
}
BENCHMARK(BM_RecogniserLine)
    ->ArgNames({"threads", "P"})
    ->Args({1, 320})
    ->Args({2, 320})
    ->Args({1, 960})
    ->Args({2, 960})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Our own detector preparation of a 1280 x 720 frame into a 960 x 544 input (runs on the det-prep worker).
void BM_DetPreprocess(benchmark::State &state)
{
    std::vector<std::uint8_t> px(1280 * 720);
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i] = static_cast<std::uint8_t>(i * 31 % 251);
    }
    const GrayImage img = GrayImage::view(1280, 720, px.data());
    std::vector<float> out(3 * 960 * 544), scratch(960 * 544);
    for (auto _ : state) {
        auto in = paddle_eyes::detPreprocess(
            img, true, [&](std::size_t n) { return std::span(out).first(n); },
            [&](std::size_t n) { return std::span(scratch).first(n); });
        benchmark::DoNotOptimize(in.data.data());
    }
}
BENCHMARK(BM_DetPreprocess)->Unit(benchmark::kMillisecond);

// Our own component search over a 960 x 544 map holding 30 text lines (runs on the reader's thread).
void BM_DetBoxes(benchmark::State &state)
{
    const int W = 960, H = 544;
    std::vector<float> map(static_cast<std::size_t>(W) * H, 0.05f);
    for (int line = 0; line < 30; ++line) {
        const int y0 = 8 + line * 17;
        for (int y = y0; y < y0 + 8; ++y) {
            for (int x = 40 + line * 3; x < 600 + line * 7; ++x) {
                map[static_cast<std::size_t>(y) * W + x] = 0.9f;
            }
        }
    }
    DetBoxWork work;
    for (auto _ : state) {
        auto boxes = paddle_eyes::detBoxes(map, W, H, &work);
        benchmark::DoNotOptimize(boxes.data());
    }
}
BENCHMARK(BM_DetBoxes)->Unit(benchmark::kMillisecond);

InputImage renderedCard()
{
    cardgen::CardSpec spec;
    spec.game = u"mtg"_s;
    spec.name = u"Lightning Bolt"_s;
    spec.code = u"0123 R MKM • EN"_s;
    spec.artist = u"Christopher Moeller"_s;
    spec.width = 480;
    const QImage card = cardgen::renderCard(spec);
    InputImageMetadata meta;
    meta.width = card.width();
    meta.height = card.height();
    meta.bytesPerRow = static_cast<int>(card.bytesPerLine());
    return InputImage::fromBytes(
        QByteArray(reinterpret_cast<const char *>(card.constBits()), static_cast<qsizetype>(card.sizeInBytes())), meta);
}

double msSince(const QElapsedTimer &clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

// A whole card read of a rendered card: every detector box labelled and recognised. The models are
// loaded as the reader loads them (`warm` 1: with the warm-up runs, 0: without), timed apart; the
// first read after the load is reported apart from the steady reads the iterations time.
void BM_ReadCard(benchmark::State &state)
{
    const int threads = static_cast<int>(state.range(0));
    const bool warm = state.range(1) != 0;
    const InputImage image = renderedCard();
    PaddleEyes::models().trim();
    PaddleEyes::setProcessorCountOverride(threads * 2);
    PaddleEyes::Options options;
    options.loadBytes = loader();
    auto eyes = PaddleEyes::create(options);

    QElapsedTimer clock;
    clock.start();
    IdleCache<ModelsPtr>::Create create = [warm]() -> QCoro::Task<ModelsPtr> {
        return [](bool warm) -> QCoro::Task<ModelsPtr> {
            auto keys = std::make_shared<const std::vector<QString>>(
                paddle_eyes::parseKeys(QString::fromUtf8(asset(u"rec_v6_keys.txt"_s))));
            ModelsPtr set = PaddleEyes::sessions(asset(u"det_v6.onnx"_s), asset(u"rec_v6.onnx"_s), keys, QString());
            if (warm) {
                PaddleEyes::warmUp(*set);
            }
            co_return set;
        }(warm);
    };
    auto lease = QCoro::waitFor(PaddleEyes::models().acquire(eyes->cpuKey(), std::move(create)));
    const double loadMs = msSince(clock);

    const CardPlan all = [](const std::vector<OcrRect> &rects, int, int) {
        return CardReadPlan{u"all"_s, std::vector<std::optional<QString>>(rects.size(), u"line"_s)};
    };
    auto once = [&] { return QCoro::waitFor(eyes->readCard(image, all)); };
    clock.restart();
    once();
    const double firstMs = msSince(clock);
    std::size_t boxes = 0;
    double steadyMs = 0;
    for (auto _ : state) {
        clock.restart();
        const auto scan = once();
        steadyMs += msSince(clock);
        boxes = scan.value ? scan.value->boxes.size() : 0;
    }
    steadyMs /= static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["boxes"] = static_cast<double>(boxes);
    state.counters["load_ms"] = loadMs;
    state.counters["first_read_ms"] = firstMs;
    state.counters["first_over_steady"] = steadyMs > 0 ? firstMs / steadyMs : 0.0;
    QCoro::waitFor(eyes->close());
    lease->release();
    PaddleEyes::models().trim();
    PaddleEyes::setProcessorCountOverride(0);
}
// Enough reads that one slow read cannot move the figure.
BENCHMARK(BM_ReadCard)
    ->ArgNames({"threads", "warm"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->MinTime(2.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tandrel

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
