// Text reader timings: detector and recogniser runs at 1 and 2 intra-op threads, our own pre- and
// post-processing, a whole card read of a rendered card with its first read after the load, and the
// two models' thread configurations side by side on idle and on busy cores.
#include "app/recognition/core/idle_cache.h"
#include "app/recognition/core/model_session.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/crop_zones.h"
#include "app/scan_core/frame/frame_prep.h"
#include "app/scan_core/frame/zone_warm_plan.h"
#include "tandrel/source_paths.h"
#include "tools/cardgen/cardgen.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>

#include <onnxruntime_session_options_config_keys.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <thread>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

double msSince(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// A whole card read of a rendered card: every detector box labelled and recognised. The reader is told
// of twice `threads` processors and takes its own setting for them (the recogniser on `threads`
// intra-op threads, the detector on as many but two of two, the lines over both lanes). The models are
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
                PaddleEyes::warmUp(*set, ocr_eyes::wholeCardWarmPlan());
            }
            co_return set;
        }(warm);
    };
    auto lease = QCoro::waitFor(PaddleEyes::models().acquire(eyes->cpuKey(), std::move(create)));
    const double loadMs = msSince(clock);

    const CardPlan all = [](const std::vector<OcrRect> &rects, int, int) {
        return CardReadPlan {u"all"_s, std::vector<std::optional<QString>>(rects.size(), u"line"_s)};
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
// The game's zone cuts as the engine gives them to the reader: a rendered card placed where the card
// stands in the camera's 608 x 1080 upright window, each zone cut by the crops' own code; the slot
// read first comes first.
std::vector<InputImage> zoneCutsOf(const QString &game)
{
    constexpr int kW = 608, kH = 1080;
    cardgen::CardSpec spec;
    spec.game = game;
    spec.name = u"Lightning Bolt"_s;
    spec.code = u"0123 R MKM • EN"_s;
    spec.artist = u"Christopher Moeller"_s;
    const FrameRect card = aim_geometry::kCardRect;
    QImage frame(kW, kH, QImage::Format_Grayscale8);
    frame.fill(QColor(70, 72, 78));
    {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(card.left * kW, card.top * kH, card.width * kW, card.height * kH),
            cardgen::renderFace(spec).convertToFormat(QImage::Format_Grayscale8));
    }
    QByteArray plane(qsizetype(kW) * kH, Qt::Uninitialized);
    for (int y = 0; y < kH; ++y) {
        std::memcpy(plane.data() + qsizetype(y) * kW, frame.constScanLine(y), kW);
    }
    const ScanFrame scan {kW, kH, ScanFrameFormat::nv21, {ScanPlane {plane, kW, 1, std::nullopt}}};
    const GameZones &zones = *crop_zones::zonesOf(game);
    std::vector<InputImage> cuts;
    const ZoneSlot other = zones.firstSlot == ZoneSlot::top ? ZoneSlot::bottom : ZoneSlot::top;
    for (const ZoneSlot slot : {zones.firstSlot, other}) {
        if (const CropZone *zone = zones.zone(slot)) {
            FrameScratch scratch;
            const auto crop = frame_prep::cropReticle(
                scan, 0, crop_zones::zoneInFrame(*zone, card), false, false, true, 1'000'000, scratch, false);
            if (crop) {
                PreppedImage image = crop->image;
                image.bytes.detach();
                cuts.push_back(frame_prep::readerInputOf(image));
            }
        }
    }
    return cuts;
}

// The first zone read of each game after a fresh load against its steady reads: the models loaded as
// the reader loads them, warmed by `plan` (0: none, 1: the reader's default whole-card plan, 2: the
// scan engine's zone plan), on the intra-op threads the program itself takes on these cores. One read
// is the game's zone cuts read one after the other.
void BM_ZoneReads(benchmark::State &state)
{
    const QStringList games = crop_zones::games();
    const QString game = games.value(static_cast<int>(state.range(0)));
    const int plan = static_cast<int>(state.range(1));
    state.SetLabel(game.toStdString());
    const std::vector<InputImage> cuts = zoneCutsOf(game);
    const std::optional<ocr_eyes::WarmPlan> warm = plan == 1 ? std::optional(ocr_eyes::wholeCardWarmPlan())
        : plan == 2                                          ? std::optional(zone_warm_plan::forCamera())
                                                             : std::nullopt;
    PaddleEyes::models().trim();
    PaddleEyes::Options options;
    options.loadBytes = loader();
    auto eyes = PaddleEyes::create(options);

    QElapsedTimer clock;
    clock.start();
    auto warmMs = std::make_shared<double>(0);
    IdleCache<ModelsPtr>::Create create = [warm, warmMs]() -> QCoro::Task<ModelsPtr> {
        return [](std::optional<ocr_eyes::WarmPlan> warm, std::shared_ptr<double> warmMs) -> QCoro::Task<ModelsPtr> {
            auto keys = std::make_shared<const std::vector<QString>>(
                paddle_eyes::parseKeys(QString::fromUtf8(asset(u"rec_v6_keys.txt"_s))));
            ModelsPtr set = PaddleEyes::sessions(asset(u"det_v6.onnx"_s), asset(u"rec_v6.onnx"_s), keys, QString());
            if (warm) {
                QElapsedTimer warming;
                warming.start();
                PaddleEyes::warmUp(*set, *warm);
                *warmMs = msSince(warming);
            }
            co_return set;
        }(warm, warmMs);
    };
    auto lease = QCoro::waitFor(PaddleEyes::models().acquire(eyes->cpuKey(), std::move(create)));
    const double loadMs = msSince(clock);

    auto once = [&] {
        for (const InputImage &cut : cuts) {
            QCoro::waitFor(eyes->processImage(cut));
        }
    };
    clock.restart();
    once();
    const double firstMs = msSince(clock);
    double steadyMs = 0;
    for (auto _ : state) {
        clock.restart();
        once();
        steadyMs += msSince(clock);
    }
    steadyMs /= static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["threads"] = PaddleEyes::sessionThreads(true, PaddleEyes::processorCount());
    state.counters["cuts"] = static_cast<double>(cuts.size());
    state.counters["load_ms"] = loadMs;
    state.counters["warm_ms"] = *warmMs;
    state.counters["first_ms"] = firstMs;
    state.counters["steady_ms"] = steadyMs;
    state.counters["first_over_steady"] = steadyMs > 0 ? firstMs / steadyMs : 0.0;
    QCoro::waitFor(eyes->close());
    lease->release();
    PaddleEyes::models().trim();
}
BENCHMARK(BM_ZoneReads)
    ->ArgNames({"game", "plan"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {0, 1, 2}})
    ->Iterations(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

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

// --- Thread configurations side by side ---
//
// One whole card read's model work (the uncapped detector over the card, then every detected line
// through the recogniser at its padded width) run under each configuration of the runtime's threads:
//   1 thread      one intra-op thread per session, the lines one after another
//   2 threads     two intra-op threads per session, pool threads sleep between runs (spinning off)
//   2 spinning    two intra-op threads per session, pool threads spin between runs
//   2 dynamic     two intra-op threads per session, spinning off, the runtime's dynamic block sizing (a
//                 run's work cut into shrinking blocks, so a thread slowed by a shared core takes fewer)
//   global pool   the two sessions share one process-wide pool of two threads, spinning off
//   det 2         the detector on two intra-op threads, the recogniser on one, the lines one after another
//   det 2, lanes  the detector on two intra-op threads, then the lines shared over two 1-thread lanes
//   band lanes    two 1-thread lanes side by side: the detector over the two overlapping bands of the
//                 dual-crop read (capped size each) at once, then the lines shared over both lanes
//   spin in run   two intra-op threads per session, pool threads spin between the steps of a run and
//                 stop spinning as soon as the run returns (so one model's pool never spins through
//                 the other's run)
//   spin 100us    as spin in run, each spin at most about 100 microseconds before the thread sleeps
//   det 2, queue  the detector on two intra-op threads, then two 1-thread lanes each taking the widest
//                 line not yet taken, so a lane slowed by a shared core takes fewer
//   3 / 4 threads three or four intra-op threads per session on the two cores, spinning off: a run's
//                 work cut in more parts than cores, taken by whichever thread is free
//   dyn, spin run 2 dynamic with the pool threads spinning inside a run only
//   1, queue      one intra-op thread per session, the lines over two lanes as in det 2, queue
//   det 2 dyn, q  det 2, queue with the detector's dynamic block sizing
//   reader        the program's reader itself reading the card (`readCard`, every line labelled), with
//                 its own thread setting for the processors it may run on; its detector part is the
//                 read's own (whole milliseconds)
//   reader on 1   the same reader told of one processor: one thread per session and the lines one after
//                 another on one lane, the reader's setting on two processors before the lines took both
// each on idle cores and with one of the process's cores taken by another process spinning on it.
// Each configuration runs in a program of its own (a global pool belongs to the process's one runtime
// environment), the configurations and core states interleaved round after round so that a change of
// the machine's load falls on all of them alike. The table gives each configuration's median card time
// over all rounds, the spread of its rounds' medians, and its share of 1 thread in the same core state.

enum class Threads {
    one = 0,
    two = 1,
    twoSpinning = 2,
    twoDynamic = 3,
    globalPool = 4,
    detTwo = 5,
    detTwoLanes = 6,
    bandLanes = 7,
    spinInRun = 8,
    spinShort = 9,
    detTwoQueue = 10,
    three = 11,
    four = 12,
    dynamicSpinInRun = 13,
    queue = 14,
    detTwoDynamicQueue = 15,
    reader = 16,
    readerOnOne = 17
};

// A configuration's session settings: intra-op threads of the detector and the recogniser, whether pool
// threads spin, stop spinning when a run returns, spin at most this many microseconds (0: the runtime's
// own count), and the dynamic block base (0: off).
struct ThreadConfig {
    Threads config;
    const char *name;
    const char *key;
    int detThreads = 1;
    int recThreads = 1;
    bool spin = false;
    bool spinStops = false;
    int spinUs = 0;
    int dynamicBase = 0;
    bool queuedLines = false;
};
constexpr ThreadConfig threadConfigs[] = {
    {Threads::one, "1 thread", "one"},
    {Threads::two, "2 threads", "two", 2, 2},
    {Threads::twoSpinning, "2 spinning", "spinning", 2, 2, true},
    {Threads::twoDynamic, "2 dynamic", "dynamic", 2, 2, false, false, 0, 4},
    {Threads::globalPool, "global pool", "global"},
    {Threads::detTwo, "det 2", "det2", 2, 1},
    {Threads::detTwoLanes, "det 2, lanes", "det2lanes", 2, 1},
    {Threads::bandLanes, "band lanes", "bands"},
    {Threads::spinInRun, "spin in run", "spinrun", 2, 2, true, true},
    {Threads::spinShort, "spin 100us", "spinshort", 2, 2, true, true, 100},
    {Threads::detTwoQueue, "det 2, queue", "det2queue", 2, 1, false, false, 0, 0, true},
    {Threads::three, "3 threads", "three", 3, 3},
    {Threads::four, "4 threads", "four", 4, 4},
    {Threads::dynamicSpinInRun, "dyn, spin run", "dynspinrun", 2, 2, true, true, 0, 4},
    {Threads::queue, "1, queue", "queue", 1, 1, false, false, 0, 0, true},
    {Threads::detTwoDynamicQueue, "det 2 dyn, q", "det2dynqueue", 2, 1, false, false, 0, 4, true},
    {Threads::reader, "reader", "reader"},
    {Threads::readerOnOne, "reader on 1", "reader1"},
};

// The processors the program's own reader is told of (0: those it may run on) for the configurations
// that read the card through it (`readCard`) instead of the bare models.
std::optional<int> readerProcessorsOf(Threads config)
{
    switch (config) {
    case Threads::reader:
        return 0;
    case Threads::readerOnOne:
        return 1;
    default:
        return std::nullopt;
    }
}
constexpr int kThreadConfigs = static_cast<int>(std::size(threadConfigs));
static_assert([] {
    for (int c = 0; c < kThreadConfigs; ++c) {
        if (static_cast<int>(threadConfigs[c].config) != c) {
            return false;
        }
    }
    return true;
}());
struct CardWork {
    std::vector<float> det;
    std::array<std::int64_t, 4> detDims {};
    std::array<std::vector<float>, 2> bands;
    std::array<std::array<std::int64_t, 4>, 2> bandDims {};
    std::vector<int> lineWidths;
};

// The process's runtime environment for a configuration: a global pool needs one made with it, before
// any session; every other configuration uses the reader's own environment.
Ort::Env &envFor(Threads config)
{
    if (config != Threads::globalPool) {
        return ModelSession::env();
    }
    static Ort::Env *pooled = [] {
        Ort::ThreadingOptions threading;
        threading.SetGlobalIntraOpNumThreads(2);
        threading.SetGlobalInterOpNumThreads(1);
        threading.SetGlobalSpinControl(0);
        return new Ort::Env(threading, ORT_LOGGING_LEVEL_WARNING, "tandrel-bench");
    }();
    return *pooled;
}

class RawModel {
public:
    RawModel(const QByteArray &bytes, Threads config, bool detector)
        : _session(
            envFor(config), bytes.constData(), static_cast<std::size_t>(bytes.size()), optionsFor(config, detector))
    {
        Ort::AllocatorWithDefaultOptions allocator;
        _in = _session.GetInputNameAllocated(0, allocator).get();
        _out = _session.GetOutputNameAllocated(0, allocator).get();
    }
    // The model's first output for `input` of shape `dims`; thread-safe (the runtime's Run is).
    std::vector<float> run(const std::vector<float> &input, const std::array<std::int64_t, 4> &dims)
    {
        auto mem = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
        Ort::Value in
            = Ort::Value::CreateTensor<float>(mem, const_cast<float *>(input.data()), input.size(), dims.data(), 4);
        const char *inNames[] = {_in.c_str()};
        const char *outNames[] = {_out.c_str()};
        auto outputs = _session.Run(Ort::RunOptions {}, inNames, &in, 1, outNames, 1);
        const float *data = outputs.front().GetTensorData<float>();
        return {data, data + outputs.front().GetTensorTypeAndShapeInfo().GetElementCount()};
    }

private:
    static Ort::SessionOptions optionsFor(Threads config, bool detector)
    {
        Ort::SessionOptions options;
        if (config == Threads::globalPool) {
            options.DisablePerSessionThreads();
            return options;
        }
        const ThreadConfig &c = threadConfigs[static_cast<int>(config)];
        options.SetIntraOpNumThreads(detector ? c.detThreads : c.recThreads);
        options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, c.spin ? "1" : "0");
        if (c.spinStops) {
            options.AddConfigEntry(kOrtSessionOptionsConfigForceSpinningStop, "1");
        }
        if (c.spinUs > 0) {
            options.AddConfigEntry(kOrtSessionOptionsConfigIntraOpSpinDurationUs, std::to_string(c.spinUs).c_str());
        }
        if (c.dynamicBase > 0) {
            options.AddConfigEntry(kOrtSessionOptionsConfigDynamicBlockBase, std::to_string(c.dynamicBase).c_str());
        }
        return options;
    }
    Ort::Session _session;
    std::string _in, _out;
};

std::vector<float> detInputOf(
    const GrayImage &gray, int firstRow, int endRow, bool capped, std::array<std::int64_t, 4> *dims)
{
    std::vector<float> out(static_cast<std::size_t>(3 * 1536 * 1536)), scratch(static_cast<std::size_t>(1536 * 1536));
    const DetInput in = paddle_eyes::detPreprocessRows(
        gray, firstRow, endRow, [&](std::size_t n) { return std::span(out).first(n); },
        [&](std::size_t n) { return std::span(scratch).first(n); }, capped);
    *dims = {1, 3, in.H, in.W};
    return {in.data.begin(), in.data.end()};
}

// The rendered card's model work, its lines found by the detector as the reader finds them.
const CardWork &cardWork(Threads config)
{
    static const CardWork work = [config] {
        CardWork w;
        const InputImage image = renderedCard();
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(image.bytes.constData());
        const GrayImage gray = paddle_eyes::grayFromFrame(
            std::span(bytes, static_cast<std::size_t>(image.bytes.size())), static_cast<int>(image.metadata.width),
            static_cast<int>(image.metadata.height), image.metadata.bytesPerRow, false);
        w.det = detInputOf(gray, 0, gray.height, false, &w.detDims);
        const auto bands = paddle_eyes::dualHalves(gray.height);
        for (std::size_t i = 0; i < 2; ++i) {
            w.bands[i] = detInputOf(gray, bands[i].first, bands[i].end, true, &w.bandDims[i]);
        }
        RawModel det(asset(u"det_v6.onnx"_s), config, true);
        const int W = static_cast<int>(w.detDims[3]), H = static_cast<int>(w.detDims[2]);
        const std::vector<float> map = det.run(w.det, w.detDims);
        const double sx = static_cast<double>(gray.width) / W, sy = static_cast<double>(gray.height) / H;
        for (const Box &b : paddle_eyes::detBoxes(map, W, H)) {
            const double bw = (b.right - b.left) * sx, bh = (b.bottom - b.top) * sy;
            if (bw >= 1 && bh >= 1) {
                w.lineWidths.push_back(paddle_eyes::recWidthBucket(paddle_eyes::recCropWidth(bw, bh)));
            }
        }
        return w;
    }();
    return work;
}

// The last processor this process may run on.
int lastProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    int last = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &allowed)) {
            last = c;
        }
    }
    return last;
}

// Another process spinning on the last of this process's processors while it lives.
class BusyProcess {
public:
    BusyProcess()
    {
        const int last = lastProcessor();
        _pid = fork();
        if (_pid == 0) {
            // Only system calls and a loop after the fork: the parent's threads do not exist here.
            if (last >= 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(last, &one);
                sched_setaffinity(0, sizeof(one), &one);
            }
            volatile std::uint64_t n = 0;
            for (;;) {
                n = n + 1;
            }
        }
    }
    ~BusyProcess()
    {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
    }
    BusyProcess(const BusyProcess &) = delete;
    BusyProcess &operator=(const BusyProcess &) = delete;

private:
    pid_t _pid = -1;
};

// The measuring program's side for the program's own reader: loads it (with its whole-card warm-up),
// reads the rendered card once untimed, then `cards` times.
int runReaderConfig(int processors, int cards)
{
    PaddleEyes::setProcessorCountOverride(processors);
    PaddleEyes::Options options;
    options.loadBytes = loader();
    auto eyes = PaddleEyes::create(options);
    const InputImage image = renderedCard();
    const CardPlan all = [](const std::vector<OcrRect> &rects, int, int) {
        return CardReadPlan {u"all"_s, std::vector<std::optional<QString>>(rects.size(), u"line"_s)};
    };
    const auto first = QCoro::waitFor(eyes->readCard(image, all));
    if (!first.ok()) {
        std::fprintf(stderr, "card threads: the reader failed: %s\n", qPrintable(first.error));
        return 1;
    }
    std::printf("lines %zu (the reader's own read)\n", first.value->boxes.size());
    for (int i = 0; i < cards; ++i) {
        QElapsedTimer clock;
        clock.start();
        const auto scan = QCoro::waitFor(eyes->readCard(image, all));
        const double ms = msSince(clock);
        std::printf("card %.3f det %.3f\n", ms, scan.value ? static_cast<double>(scan.value->detMs) : 0.0);
    }
    std::fflush(stdout);
    QCoro::waitFor(eyes->close());
    return 0;
}

// The measuring program's side: loads the two models under `config`, reads the card once untimed
// (every shape's first run), then `cards` times, printing each card's milliseconds on one line.
int runThreadConfig(Threads config, int cards)
{
    if (const std::optional<int> processors = readerProcessorsOf(config)) {
        return runReaderConfig(*processors, cards);
    }
    const CardWork &work = cardWork(config);
    RawModel det(asset(u"det_v6.onnx"_s), config, true);
    RawModel rec(asset(u"rec_v6.onnx"_s), config, false);
    std::map<int, std::vector<float>> lineInputs;
    for (const int P : work.lineWidths) {
        lineInputs.try_emplace(P, static_cast<std::size_t>(3 * 48 * P), 0.0f);
    }
    const auto line = [&](std::size_t i) {
        const int P = work.lineWidths[i];
        rec.run(lineInputs.at(P), {1, 3, 48, P});
    };
    const bool lanes = config == Threads::bandLanes || config == Threads::detTwoLanes;
    // The lines widest first, for the lanes that take the next line not yet taken.
    std::vector<std::size_t> widestFirst(work.lineWidths.size());
    std::iota(widestFirst.begin(), widestFirst.end(), std::size_t {0});
    std::stable_sort(widestFirst.begin(), widestFirst.end(),
        [&](std::size_t a, std::size_t b) { return work.lineWidths[a] > work.lineWidths[b]; });
    const auto queued = [&] {
        std::atomic<std::size_t> next {0};
        const auto take = [&] {
            for (std::size_t k = next++; k < widestFirst.size(); k = next++) {
                line(widestFirst[k]);
            }
        };
        std::thread other(take);
        take();
        other.join();
    };
    // One card's work; `detMs` gets the detector's part.
    const auto card = [&](double *detMs) {
        QElapsedTimer detClock;
        detClock.start();
        if (config == Threads::bandLanes) {
            std::thread bottom([&] { det.run(work.bands[1], work.bandDims[1]); });
            det.run(work.bands[0], work.bandDims[0]);
            bottom.join();
        } else {
            det.run(work.det, work.detDims);
        }
        *detMs = msSince(detClock);
        if (threadConfigs[static_cast<int>(config)].queuedLines) {
            queued();
            return;
        }
        if (!lanes) {
            for (std::size_t i = 0; i < work.lineWidths.size(); ++i) {
                line(i);
            }
            return;
        }
        std::thread odd([&] {
            for (std::size_t i = 1; i < work.lineWidths.size(); i += 2) {
                line(i);
            }
        });
        for (std::size_t i = 0; i < work.lineWidths.size(); i += 2) {
            line(i);
        }
        odd.join();
    };
    double detMs = 0;
    card(&detMs);
    QStringList widths;
    for (const int P : work.lineWidths) {
        widths << QString::number(P);
    }
    std::printf("lines %zu (%s) det %lldx%lld bands %lldx%lld %lldx%lld\n", work.lineWidths.size(),
        qPrintable(widths.join(u' ')), static_cast<long long>(work.detDims[3]), static_cast<long long>(work.detDims[2]),
        static_cast<long long>(work.bandDims[0][3]), static_cast<long long>(work.bandDims[0][2]),
        static_cast<long long>(work.bandDims[1][3]), static_cast<long long>(work.bandDims[1][2]));
    for (int i = 0; i < cards; ++i) {
        QElapsedTimer clock;
        clock.start();
        card(&detMs);
        std::printf("card %.3f det %.3f\n", msSince(clock), detMs);
    }
    std::fflush(stdout);
    return 0;
}

struct ConfigRun {
    std::vector<double> cards;
    std::vector<double> detectors;
    QString shapes;
};

// One measuring program's cards under `config`, on the cores as they are now.
ConfigRun measureConfig(Threads config, int cards)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        {u"--card-threads-child"_s, QString::fromLatin1(threadConfigs[static_cast<int>(config)].key),
            QString::number(cards)});
    ConfigRun run;
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "card threads: the %s program failed\n", threadConfigs[static_cast<int>(config)].name);
        return run;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("card ")) {
            const QList<QByteArray> parts = line.split(' ');
            run.cards.push_back(parts.value(1).toDouble());
            run.detectors.push_back(parts.value(3).toDouble());
        } else if (line.startsWith("lines ") && !line.contains("reader")) {
            run.shapes = QString::fromLatin1(line);
        }
    }
    return run;
}

double medianOf(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2) : u"?"_s;
}

struct ThreadFigures {
    // By configuration and core state (0 idle, 1 busy): every card, and each round's median.
    std::array<std::array<std::vector<double>, 2>, kThreadConfigs> cards;
    std::array<std::array<std::vector<double>, 2>, kThreadConfigs> rounds;
    // Every card's detector part.
    std::array<std::array<std::vector<double>, 2>, kThreadConfigs> detectors;
    QString shapes;
    QString loadBefore, loadAfter;
    int rounds_ = 0, cardsPerRun = 0;
};

void printThreadTable(const ThreadFigures &f)
{
    std::printf("\nthread configurations, one card's model work (%s), %d rounds interleaved of %d cards each;"
                " load average before %s, after %s\n",
        qPrintable(f.shapes), f.rounds_, f.cardsPerRun, qPrintable(f.loadBefore), qPrintable(f.loadAfter));
    std::printf("  %-12s %10s %15s %6s %7s %10s %15s %6s %7s\n", "config", "idle ms", "rounds", "share", "det ms",
        "busy ms", "rounds", "share", "det ms");
    const auto spread = [](const std::vector<double> &r) {
        if (r.empty()) {
            return QString(u"-"_s);
        }
        const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
        return QString::asprintf("%.0f-%.0f", *lo, *hi);
    };
    std::array<double, 2> one {medianOf(f.cards[0][0]), medianOf(f.cards[0][1])};
    int best = -1;
    double bestWorst = 0;
    for (int c = 0; c < kThreadConfigs; ++c) {
        if (f.cards[c][0].empty()) {
            continue;
        }
        std::array<double, 2> median {}, share {};
        for (int b = 0; b < 2; ++b) {
            median[b] = medianOf(f.cards[c][b]);
            share[b] = one[b] > 0 ? median[b] / one[b] : 0;
        }
        std::printf("  %-12s %10.1f %15s %6.2f %7.1f %10.1f %15s %6.2f %7.1f\n", threadConfigs[c].name, median[0],
            qPrintable(spread(f.rounds[c][0])), share[0], medianOf(f.detectors[c][0]), median[1],
            qPrintable(spread(f.rounds[c][1])), share[1], medianOf(f.detectors[c][1]));
        const double worst = std::max(share[0], share[1]);
        if (c != 0 && worst > 0 && (best < 0 || worst < bestWorst)) {
            best = c;
            bestWorst = worst;
        }
    }
    // A configuration must not lose on a shared core what it wins on an idle one: the one whose worse
    // share over both core states is lowest; the goal is 0.75 idle without losing on a busy core.
    if (best >= 0) {
        const int processors = PaddleEyes::processorCount();
        std::printf("best over both core states: %s (its worse share %.2f); on these %d processors the reader runs"
                    " the detector on %d intra-op threads and the recogniser on %d, spinning off, a whole card's"
                    " lines taken widest first by both lanes (det 2, queue on two)\n",
            threadConfigs[best].name, bestWorst, processors, PaddleEyes::detectorThreads(true, processors),
            PaddleEyes::sessionThreads(true, processors));
    }
}

// The configurations TANDREL_THREAD_CONFIGS names (their keys, comma-separated; all when unset), 1
// thread always among them as the base of the shares.
std::vector<int> chosenConfigs()
{
    const QStringList keys = qEnvironmentVariable("TANDREL_THREAD_CONFIGS").split(u',', Qt::SkipEmptyParts);
    std::vector<int> chosen;
    for (int c = 0; c < kThreadConfigs; ++c) {
        if (c == 0 || keys.isEmpty() || keys.contains(QString::fromLatin1(threadConfigs[c].key))) {
            chosen.push_back(c);
        }
    }
    return chosen;
}

// All configurations on idle and busy cores, interleaved: each round runs every configuration once in
// each core state, the order of the configurations turned by one each round.
void BM_CardThreads(benchmark::State &state)
{
    const int rounds = qEnvironmentVariableIsSet("TANDREL_THREAD_ROUNDS")
        ? std::max(1, qEnvironmentVariableIntValue("TANDREL_THREAD_ROUNDS"))
        : 5;
    const int cards = 6;
    const std::vector<int> chosen = chosenConfigs();
    ThreadFigures f;
    f.rounds_ = rounds;
    f.cardsPerRun = cards;
    f.loadBefore = loadAverage();
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (int b = 0; b < 2; ++b) {
                std::optional<BusyProcess> load;
                if (b == 1) {
                    load.emplace();
                }
                for (std::size_t k = 0; k < chosen.size(); ++k) {
                    const int c = chosen[(k + static_cast<std::size_t>(round)) % chosen.size()];
                    ConfigRun run = measureConfig(static_cast<Threads>(c), cards);
                    if (run.cards.empty()) {
                        state.SkipWithError("a configuration's program failed");
                        return;
                    }
                    f.shapes = run.shapes;
                    f.rounds[c][b].push_back(medianOf(run.cards));
                    f.cards[c][b].insert(f.cards[c][b].end(), run.cards.begin(), run.cards.end());
                    f.detectors[c][b].insert(f.detectors[c][b].end(), run.detectors.begin(), run.detectors.end());
                }
            }
        }
    }
    f.loadAfter = loadAverage();
    for (const int c : chosen) {
        state.counters[std::string(threadConfigs[c].key) + "_idle_ms"] = medianOf(f.cards[c][0]);
        state.counters[std::string(threadConfigs[c].key) + "_busy_ms"] = medianOf(f.cards[c][1]);
    }
    printThreadTable(f);
}
BENCHMARK(BM_CardThreads)->Iterations(1)->Unit(benchmark::kMillisecond);

std::optional<Threads> threadConfigOf(const char *key)
{
    for (int c = 0; c < kThreadConfigs; ++c) {
        if (std::strcmp(key, threadConfigs[c].key) == 0) {
            return static_cast<Threads>(c);
        }
    }
    return std::nullopt;
}

}  // namespace
}  // namespace tandrel

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // A thread configuration's own measuring program (started by BM_CardThreads).
    if (argc == 4 && std::strcmp(argv[1], "--card-threads-child") == 0) {
        const std::optional<tandrel::Threads> config = tandrel::threadConfigOf(argv[2]);
        return config ? tandrel::runThreadConfig(*config, std::max(1, std::atoi(argv[3]))) : 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
