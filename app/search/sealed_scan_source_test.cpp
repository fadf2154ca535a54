// The camera barcode source: the band cut from a frame under each rotation, decoding zxing-written
// codes, the camera's start and its refusals, pacing and pausing of decodes, and the desktop camera
// over the capture worker with a scripted camera.
#include "app/search/sealed_scan_source.h"

#include "app/camera/capture/worker_frame_source.h"
#include "app/camera/device/camera_claim.h"
#include "app/camera/testing/fake_capture_device.h"
#include "app/camera/testing/fake_timing.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"
#include "app/search/sealed_packs.h"
#include "tests/support/barcode_pictures.h"
#include "tests/support/log_capture.h"
#include "tests/support/pool_hold.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace sealed_source_test {

using sealed_scan_screen::decodeBandLuma;
using sealed_scan_screen::sealedBandNv21;

// A plane whose every byte tells where it is.
QByteArray patterned(int height, int bytesPerRow)
{
    // The padding past a row's pixels is filled too when bytesPerRow exceeds the picture width, so
    // a reader that takes the width for the stride lands on wrong values.
    QByteArray plane(qsizetype(bytesPerRow) * height, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < bytesPerRow; ++x) {
            // A step of one to the right changes the byte by 7 and a step of one down by 13, both
            // modulo 256, so a read that is off by one pixel or one row does not match. For
            // example (115, 388) holds 805 + 5044 = 5849, which leaves 217.
            plane[qsizetype(y) * bytesPerRow + x] = char((x * 7 + y * 13) & 0xff);
        }
    }
    return plane;
}

uchar at(const QByteArray &plane, int bytesPerRow, int x, int y)
{
    // char may be signed, so the byte is widened through uchar; otherwise values from 128 up could
    // compare as negative numbers.
    return uchar(plane[qsizetype(y) * bytesPerRow + x]);
}

TEST(SealedBand, CutsTheBandOfTheUprightFrameAtEachSize)
{
    // The order is left, top, width, height in percent of the upright frame. On 640 x 480 that
    // gives 15% of 640 = 96, 25% of 480 = 120, 70% of 640 = 448 and 40% of 480 = 192.
    const BandPct share {15, 25, 70, 40};
    struct Case {
        const char *name;
        int width, height, rotation;
        BandPct band;
        int left, top, bw, bh;
    };
    // The default band's numbers fit shares of 6, 36, 88 and 28 percent, rounded down, with the
    // sizes then made even. Upright, 88% of 1920 is 1689, so 1688. Turned, the upright frame is
    // 1080 wide and 1920 high, so left is 64, top is 691, and 28% of 1920 is 537, so 536.
    const Case cases[] = {
        {"1920 x 1080 upright, the default band", 1920, 1080, 0, {}, 115, 388, 1688, 302},
        {"1920 x 1080 turned a quarter", 1920, 1080, 90, {}, 64, 691, 950, 536},
        {"640 x 480 with the share band", 640, 480, 0, share, 96, 120, 448, 192},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray plane = patterned(c.height, c.width);
        const auto cut = sealedBandNv21(plane, c.width, c.height, c.width, c.rotation, c.band);
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->width, c.bw);
        EXPECT_EQ(cut->height, c.bh);
        // NV21 holds one luma byte per pixel and half as many chroma bytes. Only a lower bound is
        // asked for, since a reused buffer may be longer than the band needs. It is an ASSERT
        // because the lines below index into the buffer.
        ASSERT_GE(cut->buffer.size(), qsizetype(c.bw) * c.bh * 3 / 2);
        // The band's first byte is the upright frame's (left, top); for 90 that is sensor (top, h-1-left).
        const int x = c.rotation == 90 ? c.top : c.left;
        // In the turned case the first byte comes from sensor column 691 and row 1080 - 1 - 64 =
        // 1015.
        const int y = c.rotation == 90 ? c.height - 1 - c.left : c.top;
        EXPECT_EQ(uchar(cut->buffer[0]), at(plane, c.width, x, y));
        // The chroma after the luma is neutral.
        const qsizetype n = qsizetype(c.bw) * c.bh;
        // The first and the last chroma byte are checked, which also pins down where the chroma
        // starts and ends. For the 1688 x 302 band n is 509776 and the last index is 764663.
        EXPECT_EQ(uchar(cut->buffer[n]), 128);
        EXPECT_EQ(uchar(cut->buffer[n + n / 2 - 1]), 128);
    }
}

TEST(SealedBand, EachRotationReadsTheSensorBytesOfTheUprightBand)
{
    // A strided 64 x 48 plane: every byte of the band is checked against the sensor position.
    const int w = 64, h = 48, stride = 72;
    // Rows are 72 bytes for 64 pixels, so each ends in 8 bytes that must not appear in the band.
    const QByteArray plane = patterned(h, stride);
    const BandPct band {10, 20, 50, 60};
    // 45 is no quarter turn: it matches none of the branches below, so the expected band is that
    // of an unrotated frame.
    for (const int rotation : {0, 90, 180, 270, 45}) {
        SCOPED_TRACE(rotation);
        const auto cut = sealedBandNv21(plane, w, h, stride, rotation, band);
        ASSERT_TRUE(cut);
        const bool turned = rotation == 90 || rotation == 270;
        // A quarter turn swaps the sides. Unturned, the band is left 6, top 9, 32 x 28; turned,
        // the upright frame is 48 x 64 and the band is left 4, top 12, 24 x 38.
        const int uw = turned ? h : w, uh = turned ? w : h;
        const int left = band.left * uw / 100, top = band.top * uh / 100;
        // Clearing the lowest bit keeps both sides even, as NV21 has one chroma pair for each 2 x
        // 2 block of pixels.
        EXPECT_EQ(cut->width, (band.width * uw / 100) & ~1);
        EXPECT_EQ(cut->height, (band.height * uh / 100) & ~1);
        // Mismatches are counted and checked once for each rotation, so a wrong mapping gives one
        // failure instead of one for every pixel.
        int wrong = 0;
        for (int j = top; j < top + cut->height; ++j) {
            for (int k = left; k < left + cut->width; ++k) {
                int x = k, y = j;
                // Here (k, j) is the upright position and (x, y) the sensor position it is read
                // from. With the band's corner at (4, 12), a turn of 90 reads sensor (12, 43) and
                // a turn of 270 reads (51, 4). For 180 the corner (6, 9) reads (57, 38).
                if (rotation == 90) {
                    x = j, y = h - 1 - k;
                } else if (rotation == 180) {
                    x = w - 1 - k, y = h - 1 - j;
                } else if (rotation == 270) {
                    x = w - 1 - j, y = k;
                }
                // The two sides use different row lengths: the band is packed at its own width,
                // while the sensor plane is stepped by its stride.
                wrong += uchar(cut->buffer[qsizetype(j - top) * cut->width + (k - left)]) != at(plane, stride, x, y);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(SealedBand, RefusesFramesTheBandDoesNotFitAndReusesItsBuffer)
{
    // 28% of 40 rows is 11, made even as 10, which is the height the message below speaks of.
    const QByteArray small = patterned(40, 100);
    EXPECT_FALSE(sealedBandNv21(small, 100, 40, 100, 0, {})) << "the band would be 10 rows high";
    const QByteArray plane = patterned(480, 640);
    EXPECT_FALSE(sealedBandNv21(plane.left(640 * 479), 640, 480, 640, 0, {})) << "a plane short of a row";
    EXPECT_FALSE(sealedBandNv21(plane, 640, 480, 639, 0, {})) << "fewer bytes a row than pixels";
    EXPECT_FALSE(sealedBandNv21(plane, 1, 480, 640, 0, {})) << "one pixel wide";
    // The refusal comes from the sum of offset and size: 50 + 60 is 110% of the width here, and 70
    // + 40 is 110% of the height in the next check.
    EXPECT_FALSE(sealedBandNv21(plane, 640, 480, 640, 0, {50, 0, 60, 50})) << "past the right side";
    EXPECT_FALSE(sealedBandNv21(plane, 640, 480, 640, 0, {0, 70, 50, 40})) << "past the bottom";

    auto first = sealedBandNv21(plane, 640, 480, 640, 0, {});
    ASSERT_TRUE(first);
    // The address is taken before the buffer is moved on. Moving a QByteArray hands over its
    // allocation, so an equal address afterwards shows that the second cut wrote into the same
    // memory.
    const char *data = first->buffer.constData();
    auto second = sealedBandNv21(plane, 640, 480, 640, 0, {}, std::move(first->buffer));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->buffer.constData(), data) << "a buffer big enough is written in place";
    // The buffer passed in was sized for a 562 x 134 band, 112962 bytes, while this frame's band
    // needs 764664, so writing in place would run past its end.
    auto larger = sealedBandNv21(patterned(1080, 1920), 1920, 1080, 1920, 0, {}, std::move(second->buffer));
    ASSERT_TRUE(larger);
    EXPECT_GE(larger->buffer.size(), qsizetype(1688) * 302 * 3 / 2) << "a buffer too small is replaced";
}

TEST(SealedDecode, ReadsZxingWrittenCodesInTheBandAndNothingElse)
{
    // A 1920 x 1080 frame with the EAN-13 code in the middle of the default band.
    const QImage frame = test::pictureWithCodes(
        1920, 1080, {{ZXing::BarcodeFormat::EAN13, u"0012345678905"_s, QRect(660, 420, 600, 240)}});
    const QByteArray luma = test::packedLuma(frame);
    // The band spans columns 115 to 1802 and rows 388 to 689, so the code's rectangle, 660 to 1259
    // by 420 to 659, lies wholly inside it.
    const auto cut = sealedBandNv21(luma, 1920, 1080, 1920, 0, {});
    ASSERT_TRUE(cut);
    const QStringList retail
        = decodeBandLuma(cut->buffer, cut->width, cut->height, DeviceSealedScanSource::kRetailFormats);
    // A failed ASSERT leaves the test here, so front() below is not called on an empty list.
    ASSERT_EQ(retail.size(), 1) << retail.join(u',').toStdString();
    // With UPC-A asked for, a code led by 0 may come as its 12-digit form; both find the same key.
    EXPECT_EQ(sealed_packs::sealedBarcodeKey(retail.front()), u"0012345678905"_s);
    EXPECT_EQ(decodeBandLuma(cut->buffer, cut->width, cut->height, 512), QStringList {u"0012345678905"_s});
    EXPECT_TRUE(decodeBandLuma(cut->buffer, cut->width, cut->height, DeviceSealedScanSource::kQrFormat).isEmpty())
        << "a format not asked for is not read";

    // Two QR codes in the share band of a 640 x 480 frame come back in the decoder's order.
    const QImage qr = test::pictureWithCodes(640, 480,
        {{ZXing::BarcodeFormat::QRCode, u"hello there"_s, QRect(110, 130, 180, 180)},
            {ZXing::BarcodeFormat::QRCode, u"https://example.test/s/abcd-efgh"_s, QRect(340, 130, 180, 180)}});
    // The band covers columns 96 to 543 and rows 120 to 311. Both codes, at columns 110 to 289 and
    // 340 to 519 and rows 130 to 309, fit into it with little to spare.
    const auto band = sealedBandNv21(test::packedLuma(qr), 640, 480, 640, 0, {15, 25, 70, 40});
    ASSERT_TRUE(band);
    QStringList texts = decodeBandLuma(band->buffer, band->width, band->height, DeviceSealedScanSource::kQrFormat);
    // Sorting makes the comparison independent of which code the decoder finds first.
    texts.sort();
    EXPECT_EQ(texts, (QStringList {u"hello there"_s, u"https://example.test/s/abcd-efgh"_s}));

    // Only luma is supplied, 448 x 192 = 86016 bytes with no chroma behind it, and that is enough
    // for decoding. One row more would need 86464 bytes, so the last call is refused with an
    // exception rather than reading past the end.
    const QByteArray blank(qsizetype(448) * 192, char(150));
    EXPECT_TRUE(decodeBandLuma(blank, 448, 192, DeviceSealedScanSource::kRetailFormats).isEmpty());
    EXPECT_THROW(decodeBandLuma(blank, 448, 193, 8192), std::invalid_argument);
}

// ---------------------------------------------------------------- the source over a scripted plug-in

struct Script {
    // The front camera is listed first, so a source that simply took the first entry would fail
    // the test that expects the back one.
    std::vector<SealedCameraDescription> cameras {
        {u"front"_s, CameraLens::front, 0, 0}, {u"back"_s, CameraLens::back, 0, 1}};
    // Read each time a controller initialises, so a test can clear it and let a second start on
    // the same source succeed.
    std::optional<SealedCameraError> error;
    bool throwOnList = false;
    // When set, the initialisation waits for it.
    std::optional<Completion<bool>> gate;
    std::optional<SealedCameraDescription> opened;
    // Counted over all controllers opened from this script, which is how a second dispose of the
    // same camera would show.
    int disposed = 0;
    // Holds the source's frame callback while it streams; tests call it to deliver a frame.
    // Stopping the stream empties it, and calling an empty std::function throws.
    std::function<void(const CameraImage &)> onImage;
    Broadcast<Frame> preview;
};

QCoro::Task<std::vector<SealedCameraDescription>> listed(std::shared_ptr<Script> s)
{
    // Thrown inside a coroutine, so the error is stored in the task and reaches the caller when it
    // awaits the list, not at the call itself.
    if (s->throwOnList) {
        throw std::runtime_error("camera list broke");
    }
    std::vector<SealedCameraDescription> cameras = s->cameras;
    co_return cameras;
}

// The script is taken by value so that the coroutine's frame shares ownership: it can be suspended
// at the gate while the source that started it is being shut down.
QCoro::Task<std::optional<SealedCameraError>> initialised(std::shared_ptr<Script> s)
{
    if (s->gate) {
        co_await *s->gate;
    }
    // Read after the gate, so the outcome is the one set at the time the initialisation resumes.
    std::optional<SealedCameraError> error = s->error;
    co_return error;
}

QCoro::Task<void> nothing()
{
    co_return;
}

// Keeps no state of its own. What the source does to the camera is recorded in the shared script,
// so a test can still look at it after the source has let the controller go.
class ScriptedController final : public SealedCameraController {
public:
    explicit ScriptedController(std::shared_ptr<Script> s)
        : _s(std::move(s))
    {
    }
    QCoro::Task<std::optional<SealedCameraError>> initialize() override { return initialised(_s); }
    bool initialized() const override { return !_s->error; }
    void startImageStream(std::function<void(const CameraImage &)> onImage) override
    {
        _s->onImage = std::move(onImage);
    }
    bool streaming() const override { return bool(_s->onImage); }
    QCoro::Task<void> stopImageStream() override
    {
        _s->onImage = {};
        return nothing();
    }
    QCoro::Task<void> dispose() override
    {
        ++_s->disposed;
        return nothing();
    }
    DeviceOrientation deviceOrientation() const override { return DeviceOrientation::portraitUp; }
    Broadcast<Frame> *preview() override { return &_s->preview; }

private:
    std::shared_ptr<Script> _s;
};

// Each controller it opens works on the same script. The requested resolution and the flag are
// ignored, since the frames come from the tests.
class ScriptedPlugin final : public SealedCameraPlugin {
public:
    explicit ScriptedPlugin(std::shared_ptr<Script> s)
        : _s(std::move(s))
    {
    }
    QCoro::Task<std::vector<SealedCameraDescription>> availableCameras() override { return listed(_s); }
    std::unique_ptr<SealedCameraController> open(const SealedCameraDescription &camera, ResolutionPreset, bool) override
    {
        _s->opened = camera;
        return std::make_unique<ScriptedController>(_s);
    }

private:
    std::shared_ptr<Script> _s;
};

// Builds a frame with a single luma plane whose rows are packed, so the row length equals the
// picture width.
CameraImage imageOf(const QImage &picture)
{
    CameraImage image;
    image.width = picture.width();
    image.height = picture.height();
    image.planes.push_back({test::packedLuma(picture), picture.width(), 1, picture.width(), picture.height()});
    return image;
}

class SealedSourceTest : public ::testing::Test {
protected:
    void SetUp() override { test::captureLog(lines); }
    void TearDown() override { test::stopCapturingLog(); }

    std::unique_ptr<DeviceSealedScanSource> make(
        BandPct band = {}, int formats = DeviceSealedScanSource::kRetailFormats)
    {
        // The script is the one held at the time of the call, so a test that replaces it must do
        // so before making the source. The source keeps a pointer to the fixture's clock and must
        // not outlive the fixture.
        return std::make_unique<DeviceSealedScanSource>(
            DeviceSealedScanSource::Options {band, formats, std::make_shared<ScriptedPlugin>(script), &clock});
    }
    // Starts the source and hands it the frame; the texts of every report.
    void startWith(DeviceSealedScanSource &source)
    {
        test::run(source.start([this](const QStringList &texts) { reports.push_back(texts); }));
    }
    // Compares whole log lines, so the reason in brackets has to match exactly as well.
    bool logged(const QString &line) const { return lines.contains(line); }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    FakeClock clock;
    QStringList lines;
    std::vector<QStringList> reports;
    const CameraImage ean = imageOf(test::pictureWithCodes(
        1920, 1080, {{ZXing::BarcodeFormat::EAN13, u"0012345678905"_s, QRect(660, 420, 600, 240)}}));
};

TEST_F(SealedSourceTest, StartsOnTheCameraFacingBackAndFailsOrIsDeniedWithALoggedReason)
{
    auto source = make();
    int changes = 0;
    source->addListener([&] { ++changes; });
    EXPECT_EQ(source->state(), SealedCameraState::starting);
    EXPECT_EQ(source->preview(), nullptr);
    startWith(*source);
    EXPECT_EQ(source->state(), SealedCameraState::live);
    // One notification for the whole start: going from starting to live is a single change.
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(script->opened);
    EXPECT_EQ(script->opened->name, u"back"_s);
    EXPECT_EQ(source->preview(), &script->preview);
    EXPECT_TRUE(script->onImage) << "the frames stream once live";
    source->shutdown();

    struct Case {
        const char *name;
        std::vector<SealedCameraDescription> cameras;
        std::optional<SealedCameraError> error;
        bool throwOnList;
        SealedCameraState state;
        QString line;
    };
    // Access codes lead to denied and other errors to failed. The first and last cases never open
    // a camera, so nothing is disposed there.
    const Case cases[] = {
        {"no camera", {}, std::nullopt, false, SealedCameraState::failed,
            u"sealed camera SealedCameraState.failed (no camera reported)"_s},
        {"refused without a prompt", {{u"only"_s, CameraLens::external, 0, 0}},
            SealedCameraError {u"CameraAccessDeniedWithoutPrompt"_s, u"no"_s}, false, SealedCameraState::denied,
            u"sealed camera SealedCameraState.denied (CameraAccessDeniedWithoutPrompt: no)"_s},
        {"restricted", {{u"only"_s, CameraLens::external, 0, 0}},
            SealedCameraError {u"CameraAccessRestricted"_s, u"policy"_s}, false, SealedCameraState::denied,
            u"sealed camera SealedCameraState.denied (CameraAccessRestricted: policy)"_s},
        {"busy", {{u"only"_s, CameraLens::external, 0, 0}}, SealedCameraError {u"CameraNotReadable"_s, u"held"_s},
            false, SealedCameraState::failed, u"sealed camera SealedCameraState.failed (CameraNotReadable: held)"_s},
        {"a list that throws", {}, std::nullopt, true, SealedCameraState::failed,
            u"sealed camera SealedCameraState.failed (camera list broke)"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script for each case sets the dispose count back to zero; the earlier source
        // keeps the one it was made with.
        script = std::make_shared<Script>();
        script->cameras = c.cameras;
        script->error = c.error;
        script->throwOnList = c.throwOnList;
        lines.clear();
        auto failing = make();
        startWith(*failing);
        EXPECT_EQ(failing->state(), c.state);
        EXPECT_TRUE(logged(c.line)) << lines.join(u'\n').toStdString();
        EXPECT_EQ(failing->preview(), nullptr);
        EXPECT_EQ(script->disposed, c.error ? 1 : 0) << "a camera that did not start is let go";
        if (c.error) {
            // "Try again": the camera works now.
            script->error.reset();
            startWith(*failing);
            EXPECT_EQ(failing->state(), SealedCameraState::live) << lines.join(u'\n').toStdString();
        }
    }
}

TEST_F(SealedSourceTest, ShutdownWhileInitialisingDisposesTheCameraAndKeepsStarting)
{
    auto before = make();
    before->shutdown();
    before->shutdown();  // before start, twice: nothing happens

    // The gate has to exist before start is called, or the initialisation would finish at once and
    // the shutdown would come too late to interrupt it.
    script->gate.emplace();
    auto source = make();
    // The task is kept rather than run to its end, because it cannot finish until the gate is
    // resolved. Shutdown comes first, then the gate opens, and only then is the task awaited.
    auto starting = source->start([this](const QStringList &texts) { reports.push_back(texts); });
    source->shutdown();
    script->gate->resolve(true);
    test::run(std::move(starting));
    EXPECT_EQ(source->state(), SealedCameraState::starting);
    // The camera finished initialising after the shutdown, so it has to be given back without ever
    // streaming. The second shutdown below must not dispose it again.
    EXPECT_EQ(script->disposed, 1);
    EXPECT_FALSE(script->onImage);
    source->shutdown();
    EXPECT_EQ(script->disposed, 1);
}

TEST_F(SealedSourceTest, DecodesOneFrameAtATimeAtMostEvery220MsAndNotWhilePaused)
{
    auto source = make();
    startWith(*source);
    ASSERT_TRUE(script->onImage);
    // While held, the decode stays in flight, so the busy checks do not race with a worker that
    // might finish first. The hold must be dropped before waiting for the source to become idle.
    auto hold = std::make_unique<test::PoolHold>();
    script->onImage(ean);
    EXPECT_TRUE(source->busy());
    script->onImage(ean);  // in flight: dropped
    hold.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !source->busy(); }, 5000));
    // Two frames were delivered and one report came back, so the second frame was dropped and not
    // queued.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(sealed_packs::sealedBarcodeKey(reports[0].front()), u"0012345678905"_s);

    // The fake clock has not moved since the first decode started, however long that took in real
    // time. The gap is therefore exactly 219 ms here and 220 ms after the next step, which tests
    // both sides of the limit.
    clock.advance(219ms);
    script->onImage(ean);
    EXPECT_FALSE(source->busy()) << "too soon after the last start";
    clock.advance(1ms);
    hold = std::make_unique<test::PoolHold>();
    script->onImage(ean);
    EXPECT_TRUE(source->busy());
    // Paused while the decode runs: its texts are dropped, and no frame starts another.
    source->setPaused(true);
    hold.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !source->busy(); }, 5000));
    EXPECT_EQ(reports.size(), 1u);
    // A second is well past the 220 ms gap, so pausing is the only reason left for the next frame
    // to be refused.
    clock.advance(1s);
    script->onImage(ean);
    EXPECT_FALSE(source->busy());
    source->setPaused(false);
    script->onImage(ean);
    ASSERT_TRUE(test::waitUntil([&] { return !source->busy(); }, 5000));
    EXPECT_EQ(reports.size(), 2u);

    // A frame the band misses, or a frame without a code, reports nothing and logs nothing.
    clock.advance(1s);
    // The same 100 x 40 size that the band test shows to be refused. The clock moves a second
    // before each of these frames so that pacing does not skip them.
    CameraImage tiny = imageOf(test::pictureWithCodes(100, 40, {}));
    script->onImage(tiny);
    ASSERT_TRUE(test::waitUntil([&] { return !source->busy(); }, 5000));
    clock.advance(1s);
    script->onImage(imageOf(test::pictureWithCodes(1920, 1080, {})));
    ASSERT_TRUE(test::waitUntil([&] { return !source->busy(); }, 5000));
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_FALSE(lines.join(u'\n').contains(u"sealed decode err"_s));

    // A frame whose plane claims more than it has is skipped; after shutdown frames do nothing.
    clock.advance(1s);
    // The plane still holds 1080 rows, 2073600 bytes, while a height of 2000 would need 3840000.
    // The change is made on a copy, as the shared frame is used again below.
    CameraImage lying = ean;
    lying.height = 2000;
    script->onImage(lying);
    ASSERT_TRUE(test::waitUntil([&] { return !source->busy(); }, 5000));
    source->shutdown();
    clock.advance(1s);
    // Called on the source directly, because stopping the stream empties the script's callback.
    source->onFrame(ean);
    EXPECT_FALSE(source->busy());
    EXPECT_EQ(reports.size(), 2u);
}

// ---------------------------------------------------------------- the desktop camera

class DesktopCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::captureLog(lines);
        QDir().mkpath(dir.path() + u"/carddata"_s);
    }
    void TearDown() override
    {
        test::stopCapturingLog();
        // The claim holder outlives a single test. One test installs a lambda that refers to its
        // own local variable, so it is cleared here before another test can call it.
        camera_claim::installHolder({});
    }

    // The returned functions record into the fixture through this, so whatever uses them must end
    // before the fixture does. Only the camera device, the list, the probe and the clock are
    // scripted; frames pass through a real WorkerFrameSource with its worker on a thread.
    DesktopCameraEnv env(std::vector<CameraDevice> devices, v4l2_camera::NodeAccess access)
    {
        DesktopCameraEnv e;
        // A default-made QProcessEnvironment is empty, so variables set on the machine running the
        // tests do not reach the plug-in.
        e.env = QProcessEnvironment();
        e.dataDir = dir.path();
        // The lambda only calls listOf, which is the coroutine. The list is copied into that
        // coroutine's frame, so the task does not depend on the lambda and its captures staying
        // alive.
        e.listCameras = [devices]() -> QCoro::Task<std::vector<CameraDevice>> { return listOf(devices); };
        e.probe = [access, this](int index) {
            probed.push_back(index);
            return access;
        };
        e.sources.log = [](const QString &) {};
        e.sources.camera = [this](CameraWorkerConfig config) -> std::unique_ptr<FrameSource> {
            configs.push_back(config);
            return std::make_unique<WorkerFrameSource>(config,
                WorkerFrameSourceEnv {.launch = threadWorkerLauncher({.opener = rig.opener(),
                                          .timing = std::make_shared<test::VirtualWorkerTiming>(_workerClock)}),
                    .log = [](const QString &) {}});
        };
        return e;
    }
    static QCoro::Task<std::vector<CameraDevice>> listOf(std::vector<CameraDevice> devices) { co_return devices; }

    test::TempDir dir;
    QStringList lines;
    // Shared with the workers' timing: a camera that did not open is let go in the background, and its
    // worker reads the clock once more as it ends, possibly after this test.
    std::shared_ptr<FakeClock> _workerClock = std::make_shared<FakeClock>();
    test::FakeCameraRig rig;
    std::vector<CameraWorkerConfig> configs;
    std::vector<int> probed;
};

TEST_F(DesktopCameraTest, TheRememberedCameraStreamsUprightFramesThroughTheCaptureWorker)
{
    // Two cameras, the second remembered by the scanner.
    ASSERT_TRUE(test::run(
        desktop_camera_pick::writeCameraPref(dir.path(), CameraPref {u"Desk cam"_s, {}, 3}).then([] { return true; })));
    cv::Mat picture(1080, 1920, CV_8UC3, cv::Scalar(150, 150, 150));
    const QImage code = test::pictureWithCodes(
        1920, 1080, {{ZXing::BarcodeFormat::EAN13, u"0012345678905"_s, QRect(660, 420, 600, 240)}});
    // A view of the QImage's pixels without a copy, so the image must stay alive until the
    // conversion is done. The row length is passed because QImage may pad its rows. The const_cast
    // is needed by the constructor; the conversion only reads.
    cv::Mat grey(1080, 1920, CV_8UC1, const_cast<uchar *>(code.constBits()), size_t(code.bytesPerLine()));
    cv::cvtColor(grey, picture, cv::COLOR_GRAY2BGR);
    // Both cameras show the same code, so decoding it does not tell which one was opened; the
    // index checks below do.
    rig[3]->picture = picture;
    rig[0]->picture = picture;
    bool askedToLetGo = false;
    camera_claim::installHolder([&askedToLetGo]() -> QCoro::Task<void> {
        askedToLetGo = true;
        return nothing();
    });

    auto source = std::make_unique<DeviceSealedScanSource>(
        DeviceSealedScanSource::Options {{}, DeviceSealedScanSource::kRetailFormats,
            sealed_camera::desktopCameraPlugin(
                env({{0, u"Laptop cam"_s, {}}, {3, u"Desk cam"_s, {}}}, v4l2_camera::NodeAccess::Open))});
    // Frames keep coming from the worker, so the list may hold the code several times; only the
    // first entry is looked at.
    QStringList codes;
    test::run(source->start([&codes](const QStringList &texts) { codes += texts; }));
    ASSERT_EQ(source->state(), SealedCameraState::live) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(askedToLetGo) << "the scanner's camera is asked for first";
    ASSERT_TRUE(source->camera());
    EXPECT_EQ(source->camera()->index, 3);
    EXPECT_EQ(source->rotationDeg(), 0);
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].deviceIndex, 3);
    EXPECT_FALSE(configs[0].mirror);
    EXPECT_FALSE(configs[0].portrait);
    EXPECT_NE(source->preview(), nullptr);
    // Frames come from the worker's thread and decodes finish later, so the result is waited for,
    // up to ten seconds, rather than expected when start returns.
    ASSERT_TRUE(test::waitUntil([&] { return !codes.isEmpty(); }, 10000));
    EXPECT_EQ(sealed_packs::sealedBarcodeKey(codes.front()), u"0012345678905"_s);
    source->shutdown();
    // The device is released by the worker some time after shutdown returns. Waiting for it checks
    // the release and keeps the rig alive until the worker has let the device go.
    ASSERT_TRUE(test::waitUntil([&] { return rig[3]->released > 0; }, 10000));
}

TEST_F(DesktopCameraTest, ACameraThatDoesNotOpenIsDeniedOnlyWhenItsPermissionsKeepThisUserOut)
{
    struct Case {
        const char *name;
        v4l2_camera::NodeAccess access;
        SealedCameraState state;
        QString code;
    };
    // The camera fails to open in both cases; only the probe's answer differs, and that alone
    // decides between denied and failed.
    const Case cases[] = {
        {"permissions", v4l2_camera::NodeAccess::Denied, SealedCameraState::denied, u"CameraAccessDenied"_s},
        {"held by another program", v4l2_camera::NodeAccess::Busy, SealedCameraState::failed, u"CameraNotReadable"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        probed.clear();
        rig[0]->opens = false;
        DeviceSealedScanSource source(DeviceSealedScanSource::Options {{}, DeviceSealedScanSource::kRetailFormats,
            sealed_camera::desktopCameraPlugin(env({{0, u"Laptop cam"_s, {}}}, c.access))});
        test::run(source.start([](const QStringList &) {}));
        EXPECT_EQ(source.state(), c.state);
        // The node is probed exactly once, and it is the one that failed to open. The list is
        // cleared for each case, so earlier probes do not count.
        EXPECT_EQ(probed, std::vector<int> {0});
        // Matches up to the colon after the code, leaving the wording of the message free.
        EXPECT_TRUE(lines.join(u'\n').contains(u"sealed camera "_s + toString(c.state) + u" ("_s + c.code + u": "_s))
            << lines.join(u'\n').toStdString();
    }

    // No capture node: failed, and the log says so.
    lines.clear();
    // With an empty list there is nothing to open or probe, so the access value given here plays
    // no part in the result.
    DeviceSealedScanSource none(DeviceSealedScanSource::Options {{}, DeviceSealedScanSource::kRetailFormats,
        sealed_camera::desktopCameraPlugin(env({}, v4l2_camera::NodeAccess::Open))});
    test::run(none.start([](const QStringList &) {}));
    EXPECT_EQ(none.state(), SealedCameraState::failed);
    EXPECT_TRUE(lines.contains(u"sealed camera SealedCameraState.failed (no camera reported)"_s));
}

}  // namespace sealed_source_test
}  // namespace tandrel
