// The camera barcode source: the band cut and the zxing decode of one frame (1920 x 1080 with the
// default band holding an EAN-13, a UPC-A or no code; 640 x 480 with the share band holding a QR
// code), and the source fed at 30 frames a second with its longest UI-thread stall and peak memory.
#include "app/search/sealed_scan_source.h"
#include "bench/figures.h"
#include "bench/resident_memory.h"
#include "tests/support/barcode_pictures.h"
#include "tests/support/loop_gaps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The band for the share QR picture. The other pictures keep BandPct's default values.
constexpr BandPct kShareBand {15, 25, 70, 40};

// What one decode needs, kept together so that a benchmark can choose it with a single number.
struct Picture {
    CameraImage image;
    BandPct band;
    int formats;
};

// 0: EAN-13, 1: UPC-A, 2: no code (1920 x 1080, default band); 3: a share QR (640 x 480, share band).
Picture pictureOf(int kind)
{
    QImage grey;
    // Left at its defaults for the three retail pictures. Only the share picture replaces both
    // band and formats.
    BandPct band;
    int formats = DeviceSealedScanSource::kRetailFormats;
    switch (kind) {
    case 0:
        grey = test::pictureWithCodes(
            1920, 1080, {{ZXing::BarcodeFormat::EAN13, u"0012345678905"_s, QRect(660, 420, 600, 240)}});
        break;
    case 1:
        grey = test::pictureWithCodes(
            1920, 1080, {{ZXing::BarcodeFormat::UPCA, u"036000291452"_s, QRect(660, 420, 600, 240)}});
        break;
    case 2:
        grey = test::pictureWithCodes(1920, 1080, {});
        break;
    // Also taken for any number outside 0 to 2, so a new kind needs a case of its own above.
    default:
        grey = test::pictureWithCodes(640, 480,
            {{ZXing::BarcodeFormat::QRCode, u"https://share.example/s/ABCD-EFGH"_s, QRect(230, 140, 180, 180)}});
        band = kShareBand;
        formats = DeviceSealedScanSource::kQrFormat;
        break;
    }
    CameraImage image;
    image.width = grey.width();
    image.height = grey.height();
    // One tightly packed luma plane: a pixel is one byte and a row is as long as the picture is
    // wide, so there is no padding to skip.
    image.planes.push_back({test::packedLuma(grey), grey.width(), 1, grey.width(), grey.height()});
    return {image, band, formats};
}

// Peak resident memory of the process so far (VmHWM), in bytes; 0 when unreadable.
qint64 peakResidentBytes()
{
    // A Linux file. On a platform without it the open fails and the figure is 0.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // Read in one go, because files under /proc report no size to go by.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // The line counts in kB. "VmHWM:   123456 kB" loses its six-character label and the
            // blanks, the first word gives 123456, and times 1024 that is 126418944 bytes.
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
        }
    }
    return 0;
}

// Times the cut alone, for a picture and a rotation. Each pass hands its buffer on to the next, as
// a running camera would, so the steady cost shows and not a new allocation per frame.
void BM_BandCut(benchmark::State &state)
{
    const Picture p = pictureOf(int(state.range(0)));
    const CameraImagePlane &plane = p.image.planes.front();
    QByteArray reuse;
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto cut = sealed_scan_screen::sealedBandNv21(plane.bytes, p.image.width, p.image.height, plane.bytesPerRow,
            int(state.range(1)), p.band, std::move(reuse));
        // Read straight after the cut, so the bookkeeping below stays out of the median and the
        // longest time.
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!cut) {
            state.SkipWithError("the band did not fit");
            return;
        }
        // The buffer was moved into the call, so it has to be taken back from the result before
        // the next pass can use it again.
        reuse = std::move(cut->buffer);
        benchmark::DoNotOptimize(reuse.constData());
    }
    state.counters["median_ms"] = bench::median(ms);
    state.counters["longest_ms"] = bench::most(ms);
}
// The EAN-13 picture upright and turned by 90, then the small share picture upright.
BENCHMARK(BM_BandCut)->ArgNames({"picture", "rotation"})->Args({0, 0})->Args({0, 90})->Args({3, 0});

// One decode on the calling thread: the worker's job for one frame, on one core.
void BM_BandDecode(benchmark::State &state)
{
    const Picture p = pictureOf(int(state.range(0)));
    const CameraImagePlane &plane = p.image.planes.front();
    // Cut once, outside the timed loop and without rotation, so only the decode is measured.
    const auto cut
        = sealed_scan_screen::sealedBandNv21(plane.bytes, p.image.width, p.image.height, plane.bytesPerRow, 0, p.band);
    if (!cut) {
        state.SkipWithError("the band did not fit");
        return;
    }
    // The cut is NV21, which puts the luma first: the first width times height bytes are all the
    // decoder gets, and the colour bytes after them are left out. The product is taken in
    // qsizetype, not int.
    const QByteArray luma(cut->buffer.constData(), qsizetype(cut->width) * cut->height);
    std::vector<double> ms;
    qsizetype found = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QStringList texts = sealed_scan_screen::decodeBandLuma(luma, cut->width, cut->height, p.formats);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        found = texts.size();
    }
    state.counters["median_ms"] = bench::median(ms);
    state.counters["longest_ms"] = bench::most(ms);
    // From the last pass. It shows whether the time belongs to a decode that found its code or to
    // a search that found none.
    state.counters["codes_found"] = double(found);
}
BENCHMARK(BM_BandDecode)->ArgNames({"picture"})->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A camera whose stream is a timer on the UI thread handing over the same picture at 30 frames a second.
QCoro::Task<void> done()
{
    co_return;
}
// No value means no error: this camera is ready at once.
QCoro::Task<std::optional<SealedCameraError>> ready()
{
    co_return std::nullopt;
}

// Ticks on the thread that starts it, so the time the source spends in the frame callback holds up
// the UI loop, just what the stall figure is meant to catch.
class TimerController final : public SealedCameraController {
public:
    TimerController(CameraImage image, std::shared_ptr<int> frames)
        : _image(std::move(image))
        , _frames(std::move(frames))
    {
        // 1000 / 33 gives about 30 frames a second.
        _timer.setInterval(33);
    }
    QCoro::Task<std::optional<SealedCameraError>> initialize() override { return ready(); }
    bool initialized() const override { return true; }
    void startImageStream(std::function<void(const CameraImage &)> onImage) override
    {
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this, onImage = std::move(onImage)] {
            // Counts each frame handed over, whether or not the source goes on to decode it.
            ++*_frames;
            onImage(_image);
        });
        _timer.start();
    }
    bool streaming() const override { return _timer.isActive(); }
    QCoro::Task<void> stopImageStream() override
    {
        _timer.stop();
        return done();
    }
    QCoro::Task<void> dispose() override
    {
        _timer.stop();
        return done();
    }
    DeviceOrientation deviceOrientation() const override { return DeviceOrientation::portraitUp; }
    Broadcast<Frame> *preview() override { return nullptr; }

private:
    CameraImage _image;
    std::shared_ptr<int> _frames;
    QTimer _timer;
};

// Hands out timer controllers that share one frame counter. The benchmark keeps the camera, so the
// count can still be read after the source has shut its controller down.
class TimerCamera final : public SealedCameraPlugin {
public:
    explicit TimerCamera(CameraImage image)
        : _image(std::move(image))
    {
    }
    QCoro::Task<std::vector<SealedCameraDescription>> availableCameras() override { return listed(); }
    std::unique_ptr<SealedCameraController> open(const SealedCameraDescription &, ResolutionPreset, bool) override
    {
        return std::make_unique<TimerController>(_image, frames);
    }
    std::shared_ptr<int> frames = std::make_shared<int>(0);

private:
    static QCoro::Task<std::vector<SealedCameraDescription>> listed()
    {
        co_return std::vector<SealedCameraDescription> {{u"bench"_s, CameraLens::back, 0, std::nullopt}};
    }
    CameraImage _image;
};

// Arguments: the picture and how long the camera streams, in ms.
void BM_SourceAt30Fps(benchmark::State &state)
{
    const Picture p = pictureOf(int(state.range(0)));
    const int runMs = int(state.range(1));
    for (auto _ : state) {
        // Read before the camera and the source exist, so the growth includes what they allocate
        // themselves.
        const qint64 before = bench::residentBytes();
        auto camera = std::make_shared<TimerCamera>(p.image);
        DeviceSealedScanSource source(SealedScanOptions {p.band, p.formats, camera, nullptr});
        int reports = 0;
        // Waits until the stream has started. The callback holds a reference to a local counter,
        // which is why the source must be idle before the iteration ends.
        QCoro::waitFor(source.start([&reports](const QStringList &) { ++reports; }));
        // Started after the source, so the stall figure leaves out its start-up but includes the
        // shutdown and the last decode.
        test::LoopGapMeter gaps;
        gaps.start();
        qint64 highest = bench::residentBytes();
        QTimer sampler;
        QObject::connect(
            &sampler, &QTimer::timeout, &sampler, [&highest] { highest = std::max(highest, bench::residentBytes()); });
        // Samples every 50 ms on the UI thread, so a short peak between two samples is missed by
        // rss_growth_mb.
        sampler.start(50);
        QEventLoop loop;
        QTimer::singleShot(runMs, &loop, &QEventLoop::quit);
        loop.exec();
        sampler.stop();
        // Ends the stream first, so the wait below is only for work already begun.
        source.shutdown();
        // The decode in flight ends before the next iteration: nothing outlives it.
        while (source.busy()) {
            // Keeps the event loop turning, so whatever the decode still has to deliver on this
            // thread can arrive.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        gaps.stop();
        // At one tick per 33 ms, a run of 3000 ms gives about 90 frames and one of 600 ms about
        // 18. Fewer mean that the UI thread was held up.
        state.counters["frames"] = *camera->frames;
        state.counters["decodes_reported"] = reports;
        state.counters["longest_ui_stall_ms"] = double(gaps.longestGapMs());
        state.counters["rss_growth_mb"] = double(highest - before) / (1024.0 * 1024.0);
    }
    // The mark belongs to the whole process and does not go down, so it includes the benchmarks
    // that ran before. Run a case alone to get its own peak.
    state.counters["peak_rss_mb"] = double(peakResidentBytes()) / (1024.0 * 1024.0);
}
// One iteration each, because the "ms" argument already sets how long a run lasts.
BENCHMARK(BM_SourceAt30Fps)
    ->ArgNames({"picture", "ms"})
    ->Args({0, 3000})
    ->Args({2, 3000})
    ->Args({3, 3000})
    ->Args({0, 600})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tandrel
