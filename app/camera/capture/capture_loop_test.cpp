// Tests of the capture loop driven pass by pass on a scripted camera and a fake clock.
#include "app/camera/capture/capture_loop.h"
#include "app/camera/capture/desktop_frame.h"
#include "app/camera/testing/fake_capture_device.h"
#include "app/diag/opencv_io.h"

#include <QStringList>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Drives one CaptureLoop on the test's own thread, with a scripted camera rig in place of hardware
// and a clock that moves only when told to. Every message the loop sends lands in `sent` in order,
// and the helpers filter that list. Nothing clears `sent` between loops, so tests that start
// several loops clear it themselves.
class CaptureLoopTest : public ::testing::Test {
protected:
    // Builds a fresh loop and replaces the previous one, so references from an earlier call
    // dangle. The caller still has to call start(); the rig and the clock carry their state over
    // from loop to loop.
    CaptureLoop &loop(CameraWorkerConfig config = defaultConfig())
    {
        // The callback captures the fixture, so the loop must not outlive `sent`.
        _loop = std::make_unique<CaptureLoop>(
            config, rig.opener(), clock, [this](QVariantList m) { sent.push_back(std::move(m)); });
        return *_loop;
    }

    static CameraWorkerConfig defaultConfig()
    {
        // A fixed index keeps start() from probing, and the mirror is off so that expected bytes
        // can be taken straight from the picture. The remaining settings keep the defaults of
        // CameraWorkerConfig.
        CameraWorkerConfig config;
        config.deviceIndex = 0;
        config.mirror = false;
        return config;
    }

    // Runs passes, moving the clock by every yield, until `duration` of fake time passed.
    void runFor(std::chrono::microseconds duration)
    {
        // The end is measured on the fake clock, so something has to move it: either the yields or
        // a camera that was given the clock. A loop that yields nothing on a camera without the
        // clock would spin here until it stops running.
        const auto end = clock.monotonic() + duration;
        while (_loop->running() && clock.monotonic() < end) {
            clock.advanceFine(_loop->pass());
        }
    }

    // Returns copies, so a result taken before further passes does not grow with them. value(0)
    // gives an invalid QVariant for an empty message instead of asserting as operator[] would.
    std::vector<QVariantList> ofVerb(const QString &verb) const
    {
        std::vector<QVariantList> out;
        for (const QVariantList &m : sent) {
            if (m.value(0).toString() == verb) {
                out.push_back(m);
            }
        }
        return out;
    }

    QStringList logs(const QString &prefix = {}) const
    {
        QStringList out;
        for (const QVariantList &m : ofVerb(QStringLiteral("log"))) {
            if (m[1].toString().startsWith(prefix)) {
                out << m[1].toString();
            }
        }
        return out;
    }

    // The verbs in sending order, for tests that check what came before what.
    QStringList verbs() const
    {
        QStringList out;
        for (const QVariantList &m : sent) {
            out << m.value(0).toString();
        }
        return out;
    }

    void command(const QVariantList &m) { _loop->handleCommand(m); }
    // Takes a bare QVariant, so a test can also send something that is not a list.
    void rawCommand(const QVariant &m) { _loop->handleCommand(m); }
    // Advances the clock by the yield the pass asked for, as a worker thread sleeping that long
    // would see it.
    void onePass() { clock.advanceFine(_loop->pass()); }
    void finishLoop() { _loop->finish(); }
    bool isRunning() const { return _loop->running(); }

    FakeClock clock;
    test::FakeCameraRig rig;
    std::vector<QVariantList> sent;

private:
    // Declared last so that it is destroyed first: the loop holds a reference to `clock` and a
    // callback that writes to `sent`, and both must still exist while it goes away.
    std::unique_ptr<CaptureLoop> _loop;
};

TEST(CaptureLoopHelpersTest, FourccNameAndReadBackForms)
{
    // A round trip: 'M' goes into the lowest byte and must come out as the first character. A
    // 32-bit code fits a double exactly, so nothing is lost on the way.
    EXPECT_EQ(capture_loop::fourccName(capture_loop::fourcc('M', 'J', 'P', 'G')), QStringLiteral("MJPG"));
    EXPECT_EQ(capture_loop::fourccName(0.5), QString());
    EXPECT_EQ(capture_loop::shortestReal(40), QStringLiteral("40.0"));
    EXPECT_EQ(capture_loop::shortestReal(-6), QStringLiteral("-6.0"));
    // 0.1 has no exact binary form; the shortest text that reads back to the same double is
    // expected, not a long run of digits.
    EXPECT_EQ(capture_loop::shortestReal(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(capture_loop::shortestReal(156.25), QStringLiteral("156.25"));
}

TEST(CaptureLoopHelpersTest, TiltTurnsClockwiseAboutTheCentre)
{
    // An odd side gives a centre that is a pixel, (50, 50), so the bright spot lies exactly 40
    // pixels to its right. A clockwise quarter turn must take it 40 pixels below, to x 50 and y
    // 90.
    cv::Mat picture = test::flatPicture(101, 101, 1, 0);
    picture.at<uchar>(50, 90) = 255;  // right of the centre
    const cv::Mat tilted = capture_loop::tiltFrame(picture, 90);
    EXPECT_EQ(tilted.size(), picture.size());
    cv::Point brightest;
    cv::minMaxLoc(tilted, nullptr, nullptr, nullptr, &brightest);
    // One pixel of slack allows for bilinear sampling. A turn the wrong way would put the spot
    // near y 10 and fail clearly.
    EXPECT_NEAR(brightest.x, 50, 1);  // turned clockwise: below the centre
    EXPECT_NEAR(brightest.y, 90, 1);
}

TEST_F(CaptureLoopTest, StartAsksTheDeviceAndReportsWhatItOpened)
{
    rig[0]->picture = test::colourPicture(64, 36);
    // What the camera claims whatever it was asked for. Reporting MJPG here is what keeps the
    // format warning checked below from being logged.
    rig[0]->reports = {{cv::CAP_PROP_FPS, 30}, {cv::CAP_PROP_FOURCC, capture_loop::fourcc('M', 'J', 'P', 'G')}};
    CameraWorkerConfig config = defaultConfig();
    config.focus = 40;
    config.exposure = -6;
    ASSERT_TRUE(loop(config).start());
    const auto opened = ofVerb(QStringLiteral("opened"));
    ASSERT_EQ(opened.size(), 1u);
    // The size is 1920x1080 although the scripted picture is 64x36: it comes from the device's
    // properties, not from a picture.
    EXPECT_EQ(opened[0],
        (QVariantList {QStringLiteral("opened"), 0, 1920, 1080, 30.0, QStringLiteral("MJPG"), QStringLiteral("FAKE")}));
    // A queue of one picture keeps the reads close to live; a longer queue would hand out older
    // pictures first.
    EXPECT_EQ(rig[0]->values.at(cv::CAP_PROP_BUFFERSIZE), 1);
    EXPECT_EQ(rig[0]->values.at(cv::CAP_PROP_AUTO_EXPOSURE), 0.25);
    // No frame rate may be requested: the 30.0 in "opened" is only what the camera reports.
    EXPECT_FALSE(rig[0]->values.count(cv::CAP_PROP_FPS));
    // The read-back shows autofocus switched off along with the fixed focus; left on, it could
    // move the lens away from 40.
    EXPECT_EQ(logs(QStringLiteral("camera focus")),
        QStringList {QStringLiteral("camera focus: 40 (reads back autofocus=0.0 focus=40.0)")});
    EXPECT_EQ(logs(QStringLiteral("camera exposure")),
        QStringList {QStringLiteral("camera exposure: -6 (reads back exposure=-6.0)")});
    EXPECT_TRUE(logs(QStringLiteral("camera format")).isEmpty());
    EXPECT_EQ(logs(QStringLiteral("camera: opencv threads ")).size(), 1);

    // An invalid QVariant means automatic. Autofocus reads back as 1.0 while the old focus value
    // of 40 stays in the device.
    command({QStringLiteral("focus"), QVariant()});
    EXPECT_EQ(logs(QStringLiteral("camera focus")).last(),
        QStringLiteral("camera focus: auto (reads back autofocus=1.0 focus=40.0)"));
    // The same for exposure: the mode written is 0.25 for a fixed value, as checked above, and
    // 0.75 for automatic.
    command({QStringLiteral("exposure"), QVariant()});
    EXPECT_EQ(rig[0]->values.at(cv::CAP_PROP_AUTO_EXPOSURE), 0.75);
}

TEST_F(CaptureLoopTest, FormatTheDeviceDidNotTakeIsLogged)
{
    // One camera that answers with another format and one that reports 0, for which fourccName
    // gives an empty name because the code is below 1.
    const struct {
        double reported;
        const char *line;
    } cases[] = {
        {double(capture_loop::fourcc('Y', 'U', 'Y', 'V')),
            "camera format: asked for MJPG, camera reports \"YUYV\" -- expect the raw-format frame rate"},
        {0, "camera format: asked for MJPG, camera reports \"\" -- expect the raw-format frame rate"},
    };
    for (const auto &c : cases) {
        sent.clear();
        rig[0]->reports = {{cv::CAP_PROP_FOURCC, c.reported}};
        ASSERT_TRUE(loop().start());
        EXPECT_EQ(logs(QStringLiteral("camera format")), QStringList {QString::fromUtf8(c.line)});
    }
}

TEST_F(CaptureLoopTest, StartFailuresEndWithErrorAndStopped)
{
    // The given index does not open.
    CameraWorkerConfig config = defaultConfig();
    // With probing not asked for, an index that does not open ends the run instead of falling back
    // to another camera.
    config.deviceIndex = 5;
    EXPECT_FALSE(loop(config).start());
    finishLoop();
    // Counted after finish(), so the failure must be reported once over start() and finish()
    // together, not once by each.
    EXPECT_EQ(verbs().filter(QStringLiteral("error")).size(), 1);
    EXPECT_EQ(ofVerb(QStringLiteral("error"))[0][1].toString(), QStringLiteral("camera index 5 did not open"));
    // The release is logged even though no device opened, and it takes 0 ms because the fake clock
    // did not move meanwhile.
    EXPECT_EQ(
        logs(QStringLiteral("camera released")), QStringList {QStringLiteral("camera released by the worker in 0 ms")});
    EXPECT_EQ(verbs().last(), QStringLiteral("stopped"));

    // No camera anywhere while probing.
    sent.clear();
    // Without an index start() has to probe, and no camera in the rig has been given a picture.
    config.deviceIndex.reset();
    EXPECT_FALSE(loop(config).start());
    const QString error = ofVerb(QStringLiteral("error"))[0][1].toString();
    EXPECT_TRUE(error.startsWith(QStringLiteral("no camera delivered a frame (idx=0 opened=false frame=false 0x0")));
    // The error lists every index tried, joined by " | ": three separators mean four attempts,
    // starting at index 0.
    EXPECT_EQ(error.count(QStringLiteral(" | ")), 3);
    EXPECT_TRUE(error.endsWith(QStringLiteral("ms)")));
    EXPECT_EQ(logs(QStringLiteral("camera probe: ")).size(), 1);
}

TEST_F(CaptureLoopTest, RememberedIndexThatDoesNotOpenIsProbedFor)
{
    rig[1]->picture = test::colourPicture(64, 36);
    CameraWorkerConfig config = defaultConfig();
    // The index that fails is 7 while the only camera with a picture is at 1, so success can come
    // only from the probe. Without `probeIfMissing` this would end like the fixed index 5 in the
    // test above.
    config.deviceIndex = 7;
    config.probeIfMissing = true;
    ASSERT_TRUE(loop(config).start());
    EXPECT_EQ(logs(QStringLiteral("camera: remembered")),
        QStringList {QStringLiteral("camera: remembered index 7 did not open -- probing instead")});
    EXPECT_TRUE(logs(QStringLiteral("camera pick: idx=1 ")).size() == 1);
    EXPECT_EQ(ofVerb(QStringLiteral("opened"))[0][1], 1);
    EXPECT_EQ(rig[1]->opened, 2);  // once probed, once opened for good
}

// The turn asked for and the sizes expected from a 1920x1080 read. Grey keeps the full size of the
// window; the preview is scaled down to at most 1080 rows.
struct TurnCase {
    int rotation;
    bool portrait;
    int greyWidth, greyHeight;
    int rgbaWidth, rgbaHeight;
};

class CaptureLoopTurnTest : public CaptureLoopTest, public ::testing::WithParamInterface<TurnCase> { };

TEST_P(CaptureLoopTurnTest, TurnWindowAndPreviewSizes)
{
    const TurnCase &c = GetParam();
    rig[0]->picture = test::colourPicture(1920, 1080);
    CameraWorkerConfig config = defaultConfig();
    config.rotation = c.rotation;
    config.portrait = c.portrait;
    ASSERT_TRUE(loop(config).start());
    onePass();
    const auto frames = ofVerb(QStringLiteral("frame"));
    ASSERT_EQ(frames.size(), 1u);
    const QVariantList &f = frames[0];
    // Positions in a frame message: 1 grey bytes, 2 and 3 their width and height, 4 the time in
    // ms, 5 preview bytes, 6 the JPEG, 7 and 8 the preview's width and height. The other tests
    // index by these numbers too.
    ASSERT_EQ(f.size(), 9);
    EXPECT_EQ(f[2].toInt(), c.greyWidth);
    EXPECT_EQ(f[3].toInt(), c.greyHeight);
    EXPECT_EQ(f[1].toByteArray().size(), qint64(c.greyWidth) * c.greyHeight);
    EXPECT_EQ(f[4].toLongLong(), clock.nowMs());
    EXPECT_EQ(f[7].toInt(), c.rgbaWidth);
    EXPECT_EQ(f[8].toInt(), c.rgbaHeight);
    // Four bytes a pixel without row padding: 608x1080 makes 2626560 bytes.
    EXPECT_EQ(f[5].toByteArray().size(), qint64(c.rgbaWidth) * c.rgbaHeight * 4);
    EXPECT_FALSE(f[6].isValid());  // JPEG is off until asked for
}

// A portrait window is 9:16, so 1080 rows need 607.5 columns, expected as 608. Turned by 90 the
// read is 1080x1920 and fits whole; its preview shrinks to 1080 * 1080 / 1920 = 607.5, again 608.
// A turn of 350 is a quarter of 0 with a tilt of -10, and 45 is a quarter of 90 with a tilt of
// -45. The 270 case shows that the preview limit holds without a portrait cut as well.
INSTANTIATE_TEST_SUITE_P(Cases, CaptureLoopTurnTest,
    ::testing::Values(TurnCase {0, true, 608, 1080, 608, 1080}, TurnCase {90, true, 1080, 1920, 608, 1080},
        TurnCase {350, true, 608, 1080, 608, 1080},  // tilt only
        TurnCase {45, true, 1080, 1920, 608, 1080},  // quarter and tilt
        TurnCase {180, false, 1920, 1080, 1920, 1080}, TurnCase {270, false, 1080, 1920, 608, 1080}));

// The grey plane of a turned window equals the window of the whole picture turned, then tilted:
// byte for byte for quarter turns, up to sample rounding for tilts (one composed warp against two
// steps). Odd sides and a noise picture, so an off-by-one in the window or the turn shows.
TEST_F(CaptureLoopTest, TurnedWindowsMatchTheWholePictureTurned)
{
    cv::Mat picture(37, 70, CV_8UC3);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    cv::RNG rng(21);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    struct Case {
        int rotation;
        bool portrait;
        bool mirror;
        bool tilted;
    };
    // `tilted` must be false exactly for the multiples of 90, as it chooses between exact and
    // tolerant comparison. The others split into a quarter and a tilt: 265 is 270 with -5, 185 is
    // 180 with 5, and 10 is 0 with 10.
    const Case cases[] = {{90, true, false, false}, {180, true, false, false}, {270, true, false, false},
        {90, false, true, false}, {270, false, false, false}, {180, false, false, false}, {350, true, false, true},
        {10, false, false, true}, {45, true, false, true}, {265, true, true, true}, {185, false, false, true}};
    for (const Case &c : cases) {
        sent.clear();
        rig[0]->picture = picture;
        CameraWorkerConfig config = defaultConfig();
        config.rotation = c.rotation;
        config.portrait = c.portrait;
        config.mirror = c.mirror;
        ASSERT_TRUE(loop(config).start());
        onePass();

        // The nearest quarter turn, with `& 3` wrapping a full circle to 0: 350 + 45 = 395, over
        // 90 is 4, and 4 & 3 is 0.
        const int quarter = (((c.rotation + 45) / 90) & 3) * 90;
        int tilt = c.rotation - quarter;
        // Brings the rest to the short way round: 350 - 0 = 350 becomes -10, a small tilt to the
        // left instead of almost a full turn.
        tilt = tilt > 180 ? tilt - 360 : tilt;
        cv::Mat expected = picture;
        if (quarter != 0) {
            cv::rotate(picture, expected,
                quarter == 90        ? cv::ROTATE_90_CLOCKWISE
                    : quarter == 180 ? cv::ROTATE_180
                                     : cv::ROTATE_90_COUNTERCLOCKWISE);
        }
        if (tilt != 0) {
            expected = capture_loop::tiltFrame(expected, tilt);
        }
        // The window is cut only after the turn and the tilt, so its corners hold picture content
        // from outside the window instead of black where there is any.
        if (c.portrait) {
            const PortraitWindow w = desktop_frame::portraitWindow(expected.cols, expected.rows);
            expected = expected(cv::Rect(w.left, w.top, w.width, w.height));
        }
        cv::Mat grey;
        cv::cvtColor(expected, grey, cv::COLOR_BGR2GRAY);
        if (c.mirror) {
            cv::flip(grey, grey, 1);
        }

        const auto frames = ofVerb(QStringLiteral("frame"));
        ASSERT_EQ(frames.size(), 1u) << c.rotation;
        ASSERT_EQ(frames[0][2].toInt(), grey.cols) << c.rotation;
        ASSERT_EQ(frames[0][3].toInt(), grey.rows) << c.rotation;
        const QByteArray bytes = frames[0][1].toByteArray();
        ASSERT_EQ(bytes.size(), qsizetype(grey.total())) << c.rotation;
        // Wraps the message's bytes without copying, so `bytes` must outlive `got`. The rows have
        // no padding, which the size check above has established; the const_cast is only for the
        // constructor, as nothing writes through it.
        const cv::Mat got(grey.rows, grey.cols, CV_8UC1, const_cast<char *>(bytes.constData()));
        cv::Mat diff;
        cv::absdiff(got, grey, diff);
        double worst = 0;
        cv::minMaxLoc(diff, nullptr, &worst);
        const std::string what = std::to_string(c.rotation) + (c.portrait ? " portrait" : " landscape");
        if (!c.tilted) {
            EXPECT_EQ(worst, 0) << what;
            continue;
        }
        // A tilt: the two forms round sample positions to a 32nd of a pixel apart, so a few pixels of
        // this noise picture move by up to one such step (at most 255 / 32); a misplaced window or
        // centre would move nearly all of them.
        EXPECT_LE(worst, 8) << what;
        // At most a tenth of the pixels may differ at all: for the 70x37 landscape window of 2590
        // pixels, that is 259. Multiplying avoids the rounding of an integer division.
        EXPECT_LE(cv::countNonZero(diff) * 10, int(diff.total())) << what;
    }
}

TEST_F(CaptureLoopTest, GreyAndPreviewBytesFollowTheMirror)
{
    cv::Mat picture = test::colourPicture(30, 20);
    rig[0]->picture = picture;
    CameraWorkerConfig config = defaultConfig();
    // Without the portrait cut the window is the whole 30x20 picture, so byte positions map
    // directly to its rows and columns.
    config.portrait = false;
    ASSERT_TRUE(loop(config).start());
    onePass();
    // Sent between two passes: the next picture must already be mirrored, without a restart.
    command({QStringLiteral("mirror"), true});
    onePass();
    const auto frames = ofVerb(QStringLiteral("frame"));
    ASSERT_EQ(frames.size(), 2u);
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    const QByteArray plain = frames[0][1].toByteArray();
    const QByteArray mirrored = frames[1][1].toByteArray();
    EXPECT_EQ(uchar(plain[0]), grey.at<uchar>(0, 0));
    EXPECT_EQ(uchar(mirrored[0]), grey.at<uchar>(0, 29));
    // Rows are 30 bytes long, so 29 + 30 is the last pixel of row 1, where the mirror puts column
    // 0. It would not match if the rows ran together or were left unmirrored.
    EXPECT_EQ(uchar(mirrored[29 + 30]), grey.at<uchar>(1, 0));
    const QByteArray rgba = frames[0][5].toByteArray();
    // OpenCV stores blue, green, red while the preview is red, green, blue, alpha, so index 2 of
    // the source comes first.
    EXPECT_EQ(uchar(rgba[0]), picture.at<cv::Vec3b>(0, 0)[2]);  // red first
    EXPECT_EQ(uchar(rgba[3]), 255);
    const QByteArray rgbaMirrored = frames[1][5].toByteArray();
    // Blue sits at offset 2 of the mirrored first pixel, which came from column 29. This catches a
    // mirror that reverses bytes instead of whole pixels.
    EXPECT_EQ(uchar(rgbaMirrored[2]), picture.at<cv::Vec3b>(0, 29)[0]);
}

TEST(CaptureLoopMirror, MirrorPlaneGivesTheBytesOfAFlip)
{
    cv::Mat wide(5, 41, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(wide, cv::RNG::UNIFORM, 0, 256);
    // Widths around the eight-byte step: 1 and 7 never fill a block, 8 and 16 leave no rest, and
    // 9, 17 and 33 leave one byte over.
    for (const int width : {1, 7, 8, 9, 16, 17, 33}) {
        // A view that starts off the row's first byte, as a window does.
        const cv::Mat from = wide(cv::Rect(3, 1, width, 4));
        cv::Mat expected;
        cv::flip(from, expected, 1);
        // The target must exist beforehand with the right size and type, as mirrorPlane asks. The
        // source rows are 41 bytes apart and these are packed, so each side has to use its own row
        // step.
        cv::Mat got(from.size(), CV_8UC1, cv::Scalar(0));
        capture_loop::mirrorPlane(from, got);
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << width;
    }
}

TEST(CaptureLoopMirror, MirrorPixelsInPlaceGivesTheBytesOfAFlip)
{
    cv::Mat wide(3, 19, CV_8UC4);
    cv::RNG rng(11);
    rng.fill(wide, cv::RNG::UNIFORM, 0, 256);
    // Even and odd widths on both sides of 4, 8 and 16 pixels. In an odd width the middle pixel
    // has no partner and must stay as it is.
    for (const int width : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17}) {
        // The clone gives each width its own pixels; mirroring the view itself would change `wide`
        // for the widths that follow.
        cv::Mat picture = wide(cv::Rect(2, 0, width, 3)).clone();
        cv::Mat expected;
        cv::flip(picture, expected, 1);
        capture_loop::mirrorPixelsInPlace(picture);
        EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0) << width;
    }
}

// With the mirror on, the grey plane, the preview and the JPEG are those of the flipped picture,
// byte for byte, for every channel count and with the preview scaled down to 1080 rows.
TEST_F(CaptureLoopTest, MirroredBytesAreThoseOfTheFlippedPicture)
{
    struct Case {
        int channels;
        int width;
        int height;
    };
    // The second case is taller than 1080 rows, so its preview shrinks to lround(300 * 1080 /
    // 1090) = 297 columns. The last two have four channels and one, which take other paths to grey
    // and get no preview comparison.
    const Case cases[] = {{3, 37, 23}, {3, 300, 1090}, {4, 37, 23}, {1, 37, 23}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channels);
        sent.clear();
        cv::Mat picture(c.height, c.width, CV_8UC(c.channels));
        cv::RNG rng(c.width);
        rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
        rig[0]->picture = picture;
        CameraWorkerConfig config = defaultConfig();
        config.portrait = false;
        config.mirror = true;
        ASSERT_TRUE(loop(config).start());
        // JPEG is off at the start of each loop, so it has to be asked for before the pass.
        command({QStringLiteral("jpeg"), true});
        onePass();
        const auto frames = ofVerb(QStringLiteral("frame"));
        ASSERT_EQ(frames.size(), 1u);
        const QVariantList &f = frames[0];

        cv::Mat flipped;
        cv::flip(picture, flipped, 1);
        // A one-channel picture is its own grey plane. For the others cvtColor gives `grey` a new
        // one-channel buffer, so `flipped` is not overwritten although both first share pixels.
        cv::Mat grey = flipped;
        if (c.channels != 1) {
            cv::cvtColor(flipped, grey, c.channels == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
        }
        EXPECT_EQ(f[1].toByteArray(), QByteArray(reinterpret_cast<const char *>(grey.data), qsizetype(grey.total())));
        cv::Mat shown = picture;
        // Only three-channel pictures are reduced for showing; for the others `shown` stays at
        // full size, and that is what their JPEG is compared with.
        if (c.channels == 3) {
            if (picture.rows > 1080) {
                cv::resize(picture, shown, cv::Size(int(std::lround(picture.cols * 1080.0 / picture.rows)), 1080), 0, 0,
                    cv::INTER_AREA);
            }
            cv::Mat rgba;
            cv::cvtColor(shown, rgba, cv::COLOR_BGR2RGBA);
            // The reference reduces first and mirrors last. With 300 columns going to 297, the
            // pixels do not fall into even groups, so the order of the steps can matter for an
            // exact comparison.
            cv::flip(rgba, rgba, 1);
            EXPECT_EQ(
                f[5].toByteArray(), QByteArray(reinterpret_cast<const char *>(rgba.data), qsizetype(rgba.total() * 4)));
        }
        cv::Mat mirroredShown;
        cv::flip(shown, mirroredShown, 1);
        std::vector<uchar> jpeg;
        // JPEG is lossy, so equal bytes need the same pixels, the same encoder and the same
        // quality of 80.
        ASSERT_TRUE(opencv_io::encodeJpeg(mirroredShown, 80, jpeg));
        EXPECT_EQ(f[6].toByteArray(), QByteArray(reinterpret_cast<const char *>(jpeg.data()), qsizetype(jpeg.size())));
    }
}

// A window turned on its side and taller than 1080 rows is reduced for the preview straight from the
// read: its bytes are still those of the turned window reduced, with and without a portrait cut.
TEST_F(CaptureLoopTest, ATurnedPreviewIsTheTurnedWindowReduced)
{
    struct Case {
        int rotation;
        bool portrait;
        int width;
        int height;
    };
    // Both sideways turns, with and without the cut, and with odd sides. 1301x699 turns into
    // 699x1301 and its preview becomes lround(699 * 1080 / 1301) = 580 columns wide.
    const Case cases[] = {{90, true, 1200, 1500}, {270, true, 1200, 1500}, {90, false, 1300, 700},
        {270, false, 1301, 699}, {90, true, 1920, 1080}};
    for (const Case &c : cases) {
        const std::string what = std::to_string(c.rotation) + (c.portrait ? " portrait " : " landscape ")
            + std::to_string(c.width) + "x" + std::to_string(c.height);
        sent.clear();
        cv::Mat picture(c.height, c.width, CV_8UC3);
        cv::RNG rng(c.width + c.rotation);
        rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
        rig[0]->picture = picture;
        CameraWorkerConfig config = defaultConfig();
        config.rotation = c.rotation;
        config.portrait = c.portrait;
        ASSERT_TRUE(loop(config).start());
        onePass();

        cv::Mat expected;
        cv::rotate(picture, expected, c.rotation == 90 ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE);
        if (c.portrait) {
            const PortraitWindow w = desktop_frame::portraitWindow(expected.cols, expected.rows);
            expected = expected(cv::Rect(w.left, w.top, w.width, w.height));
        }
        // Guards the cases themselves: a window of 1080 rows or fewer would not be reduced, and
        // the test would pass without reaching what it is about.
        ASSERT_GT(expected.rows, 1080) << what;
        cv::Mat shown, rgba;
        // The reference turns the full picture and then averages areas; a reduction done before
        // the turn must round to the same bytes.
        cv::resize(expected, shown, cv::Size(int(std::lround(expected.cols * 1080.0 / expected.rows)), 1080), 0, 0,
            cv::INTER_AREA);
        cv::cvtColor(shown, rgba, cv::COLOR_BGR2RGBA);
        const auto frames = ofVerb(QStringLiteral("frame"));
        ASSERT_EQ(frames.size(), 1u) << what;
        EXPECT_EQ(frames[0][7].toInt(), rgba.cols) << what;
        EXPECT_EQ(frames[0][8].toInt(), rgba.rows) << what;
        EXPECT_EQ(frames[0][5].toByteArray(),
            QByteArray(reinterpret_cast<const char *>(rgba.data), qsizetype(rgba.total() * 4)))
            << what;
    }
}

TEST_F(CaptureLoopTest, PicturesWithoutThreeChannelsAlwaysCarryGrey)
{
    struct Case {
        int channels;
        int value;
        int grey;
    };
    const Case cases[] = {{4, 90, 90}, {1, 77, 77}};
    for (const Case &c : cases) {
        sent.clear();
        rig[0]->picture = test::flatPicture(1920, 1080, c.channels, c.value);
        ASSERT_TRUE(loop().start());
        // Switching grey off has no effect on these pictures: they carry no colour preview, so
        // without grey the frame would have no raw picture at all.
        command({QStringLiteral("gray"), false});
        command({QStringLiteral("jpeg"), true});
        onePass();
        const auto frames = ofVerb(QStringLiteral("frame"));
        ASSERT_EQ(frames.size(), 1u) << c.channels;
        const QVariantList &f = frames[0];
        EXPECT_EQ(f[2].toInt(), 608);
        ASSERT_EQ(f[1].toByteArray().size(), 608 * 1080);
        // Byte 1000 of rows 608 long is row 1, column 392, an inner pixel. Grey of equal colour
        // channels is that same value, hence 90 for 90.
        EXPECT_EQ(uchar(f[1].toByteArray()[1000]), c.grey);
        EXPECT_FALSE(f[5].isValid());
        EXPECT_EQ(f[7].toInt(), 0);
        EXPECT_EQ(f[8].toInt(), 0);
        const QByteArray jpeg = f[6].toByteArray();
        ASSERT_FALSE(jpeg.isEmpty()) << c.channels;
        const cv::Mat decoded = opencv_io::decode(jpeg);
        EXPECT_EQ(decoded.cols, 608);  // the unscaled window
        EXPECT_EQ(decoded.rows, 1080);
    }
}

// Pictures of a channel count no conversion reads are refused one by one with a line when they
// start; the run goes on, and frames come again with the first readable picture.
TEST_F(CaptureLoopTest, PicturesOfOtherChannelCountsAreRefusedAndTheRunGoesOn)
{
    const auto rawPicture = [](int channels) {
        cv::Mat m(36, 64, CV_8UC(channels));
        // A freshly made cv::Mat has no gaps between rows, so one memset covers it: 36 * 64 * 2 =
        // 4608 bytes for two channels.
        std::memset(m.data, 50, m.total() * m.elemSize());
        return m;
    };
    struct Case {
        int channels;
        int rotation;
    };
    // Refused pictures with no turn, a quarter turn, and 185, which is a half turn with a tilt of
    // 5, so the refusal is also checked for loops that would turn or warp the picture.
    const Case cases[] = {{2, 0}, {2, 90}, {5, 0}, {6, 185}};
    for (const Case &c : cases) {
        sent.clear();
        rig[0]->picture = rawPicture(c.channels);
        CameraWorkerConfig config = defaultConfig();
        config.rotation = c.rotation;
        ASSERT_TRUE(loop(config).start());
        // Three refused pictures in a row must give a single log line; the loop remembers the
        // refused channel count until a readable picture arrives.
        onePass();
        onePass();
        onePass();
        EXPECT_TRUE(isRunning()) << c.channels;
        EXPECT_TRUE(ofVerb(QStringLiteral("frame")).empty()) << c.channels;
        EXPECT_TRUE(ofVerb(QStringLiteral("error")).empty()) << c.channels;
        EXPECT_EQ(logs(QStringLiteral("camera: picture with")),
            QStringList {QStringLiteral("camera: picture with %1 channels refused -- only 1, 3 or 4 channels are read")
                             .arg(c.channels)})
            << c.channels;

        rig[0]->picture = test::flatPicture(64, 36, 1, 50);
        onePass();
        EXPECT_EQ(ofVerb(QStringLiteral("frame")).size(), 1u) << c.channels;
        finishLoop();
        EXPECT_EQ(verbs().last(), QStringLiteral("stopped")) << c.channels;
    }
}

TEST_F(CaptureLoopTest, ThreeChannelPicturesSkipGreyWhenNotWanted)
{
    rig[0]->picture = test::colourPicture(640, 480);
    ASSERT_TRUE(loop().start());
    command({QStringLiteral("gray"), false});
    command({QStringLiteral("jpeg"), true});
    onePass();
    const QVariantList f = ofVerb(QStringLiteral("frame")).at(0);
    EXPECT_FALSE(f[1].isValid());
    // The window's size is sent even when the grey bytes are left out: 480 rows at 9:16 are 270
    // columns.
    EXPECT_EQ(f[2].toInt(), 270);
    EXPECT_TRUE(f[5].isValid());
    EXPECT_TRUE(f[6].isValid());
}

TEST_F(CaptureLoopTest, JpegPicturesAreLimitedToSixtyASecond)
{
    rig[0]->picture = test::colourPicture(64, 36);
    // With the clock attached each read costs 2 ms of fake time, so one second holds about 500
    // reads.
    rig[0]->readTime = 2ms;
    rig[0]->clock = &clock;
    ASSERT_TRUE(loop().start());
    command({QStringLiteral("jpeg"), true});
    runFor(1s);
    int jpegs = 0;
    const auto frames = ofVerb(QStringLiteral("frame"));
    for (const QVariantList &f : frames) {
        jpegs += f[6].isValid() ? 1 : 0;
    }
    // The limit applies to the JPEG alone: the frames keep coming at the read rate, most of them
    // without one.
    EXPECT_GT(frames.size(), 400u);
    // One either way allows for where the second begins and ends against the 60 a second pace.
    EXPECT_GE(jpegs, 59);
    EXPECT_LE(jpegs, 61);
}

TEST_F(CaptureLoopTest, IdleReadsArePacedToTwelveASecond)
{
    rig[0]->picture = test::colourPicture(64, 36);
    rig[0]->readTime = 10ms;
    rig[0]->clock = &clock;
    ASSERT_TRUE(loop().start());
    // With grey off and JPEG not asked for, nobody wants the full pictures and the loop drops to
    // its idle pace.
    command({QStringLiteral("gray"), false});
    runFor(5080ms);
    const QStringList lines = logs(QStringLiteral("capture: "));
    ASSERT_EQ(lines.size(), 1);
    // 62 reads of 10 ms are 620 ms out of about 5.1 s, hence a duty of 12%, and 62 / 5.1 gives the
    // 12.2 fps. There is one wait fewer than reads.
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("capture: 62 reads in 5.1 s: avg 10 ms, max 10 ms, 12.2 fps, duty 12%; sent 62, empty reads 0, "
                       "idle cap waits 61")))
        << lines[0].toStdString();
}

TEST_F(CaptureLoopTest, WantedPicturesAreReadAsFastAsTheDeviceDelivers)
{
    rig[0]->picture = test::colourPicture(64, 36);
    rig[0]->readTime = 10ms;
    rig[0]->clock = &clock;
    ASSERT_TRUE(loop().start());
    command({QStringLiteral("gray"), false});
    // One wanted output is enough to leave the idle pace, even while grey stays off.
    command({QStringLiteral("jpeg"), true});
    runFor(5s);
    // 500 reads of 10 ms fill the 5 s completely, so the loop added no waiting of its own. All 500
    // are sent although few carry a JPEG, and the idle wait part is left out when there were none.
    EXPECT_EQ(logs(QStringLiteral("capture: ")),
        QStringList {
            QStringLiteral("capture: 500 reads in 5.0 s: avg 10 ms, max 10 ms, 100.0 fps, duty 100%; sent 500, "
                           "empty reads 0")});
}

TEST_F(CaptureLoopTest, ASilentCameraIsReportedOnceAndWhenPicturesReturn)
{
    rig[0]->picture = test::colourPicture(64, 36);
    // The device opens but every read comes back empty. Without the clock attached a read takes no
    // time, so only the loop's yields move the clock.
    rig[0]->goodReads = 0;
    ASSERT_TRUE(loop().start());
    runFor(6s);
    EXPECT_TRUE(ofVerb(QStringLiteral("frame")).empty());
    const auto stalls = ofVerb(QStringLiteral("stall"));
    // Six seconds are twice the 3 s limit, yet the stall is reported once, not again for each
    // further silent stretch.
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_EQ(stalls[0][1], true);
    EXPECT_EQ(logs(QStringLiteral("camera: no picture")),
        QStringList {QStringLiteral("camera: no picture for 3 s -- the device is open but sends nothing (a virtual "
                                    "camera that was turned off, or a camera another app took)")});
    const QStringList stats = logs(QStringLiteral("capture: "));
    ASSERT_EQ(stats.size(), 1);
    // The count fits one read at the start and one every 20 ms after it: 5000 / 20 + 1 = 251. So
    // empty reads do yield and the loop does not spin on a silent device.
    EXPECT_TRUE(stats[0].endsWith(QStringLiteral("; sent 0, empty reads 251"))) << stats[0].toStdString();

    rig[0]->goodReads = -1;
    // Good reads must now take time themselves: with grey wanted the loop adds no waiting, and the
    // fake clock would stand still.
    rig[0]->readTime = 10ms;
    rig[0]->clock = &clock;
    runFor(100ms);
    const auto after = ofVerb(QStringLiteral("stall"));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1][1], false);
    EXPECT_EQ(logs(QStringLiteral("camera: pictures are back")).size(), 1);
}

TEST_F(CaptureLoopTest, FailuresEndTheRunWithOneErrorBeforeStopped)
{
    rig[0]->picture = test::colourPicture(64, 36);
    // Two good reads, then an exception, and a second exception on release, to see that the two
    // failures are kept apart.
    rig[0]->goodReads = 2;
    rig[0]->after = test::FakeCamera::After::Throw;
    rig[0]->throwOnRelease = true;
    ASSERT_TRUE(loop().start());
    // Ends through running() turning false after the throw, not by the time limit.
    runFor(1s);
    finishLoop();
    EXPECT_EQ(ofVerb(QStringLiteral("frame")).size(), 2u);
    const auto errors = ofVerb(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    // Only the first line is compared, as more text follows the line break.
    EXPECT_TRUE(errors[0][1].toString().startsWith(QStringLiteral("fake camera: read failed\n")));
    // A failed release is only logged; the error count above stays at one, and "stopped" still has
    // to follow.
    EXPECT_EQ(logs(QStringLiteral("camera release")),
        QStringList {QStringLiteral("camera release FAILED after 0 ms: fake camera: release failed")});
    const QStringList order = verbs();
    EXPECT_EQ(order.last(), QStringLiteral("stopped"));
    // The error goes out before the device is released, so a release that hangs or fails cannot
    // hold it back.
    EXPECT_LT(order.lastIndexOf(QStringLiteral("error")), order.lastIndexOf(QStringLiteral("log")));
    EXPECT_EQ(rig[0]->released, 1);
}

TEST_F(CaptureLoopTest, CommandsOfOtherShapesAreIgnored)
{
    rig[0]->picture = test::colourPicture(64, 36);
    ASSERT_TRUE(loop().start());
    // In turn: a verb outside a list, an empty list, an unknown verb, a number sent as text, and
    // an integer where a bool is due. The types must match exactly, with no conversion.
    const QVariant ignored[] = {
        QVariant(QStringLiteral("stop")),
        QVariant(QVariantList {}),
        QVariant(QVariantList {QStringLiteral("fly"), 1}),
        QVariant(QVariantList {QStringLiteral("rotate"), QStringLiteral("90")}),
        QVariant(QVariantList {QStringLiteral("mirror"), 1}),
    };
    for (const QVariant &m : ignored) {
        rawCommand(m);
    }
    EXPECT_TRUE(isRunning());
    // Out of range and off the grid: -92 snaps to -90 and wraps to 270, so the 64x36 picture
    // stands 64 rows high.
    command({QStringLiteral("rotate"), -92});
    onePass();
    EXPECT_EQ(ofVerb(QStringLiteral("frame")).at(0)[3].toInt(), 64);  // turned 270: 36x64
    // The same verb that was ignored as a bare string works inside a list.
    command({QStringLiteral("stop")});
    EXPECT_FALSE(isRunning());
}

}  // namespace
}  // namespace tandrel
