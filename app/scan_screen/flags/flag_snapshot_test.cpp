// What a commit keeps for a misread flag and the pictures built from it: copies that share nothing
// with the engine, a read crop that is the card crop itself left out, planes filled in later only
// where missing, crops refused by their size, and the report's zoom, state and picture texts.
#include "app/scan_screen/flags/flag_snapshot.h"

#include "app/diag/opencv_io.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_frames.h"
#include "app/scan_screen/page/engine_bridge.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QImage>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace flag_snapshot;

// Each call allocates an array of its own, so two calls with the same arguments are equal by value
// yet differ in constData(). The sharing checks below depend on that difference.
QByteArray bytes(int n, char fill)
{
    return QByteArray(n, fill);
}

cv::Mat decode(const QByteArray &jpeg)
{
    return opencv_io::decode(jpeg);
}

// A frame as the engine hands it out: a kept grey plane of 8 x 4 in rows of 10, a 4 x 3 card crop.
FrameSnapshot engineFrame()
{
    // The grey plane holds 40 bytes, rows of 10 times 4 rows, so each row ends in two bytes that
    // are not picture. The card crop has no such padding: 4 times 3 is its 12 bytes. The delivered
    // plane, luma, stays unset here; the full-picture test fills that one itself.
    FrameSnapshot f;
    f.readLuma = bytes(40, 'g');
    f.readWidth = 8;
    f.readHeight = 4;
    f.readStride = 10;
    f.readRotation = 90;
    f.crop = bytes(12, 'c');
    f.cropWidth = 4;
    f.cropHeight = 3;
    f.channel = u"Y"_s;
    f.timing = u"t=12ms"_s;
    f.ocrText = u"Opt"_s;
    f.vintageUp = true;
    return f;
}

TEST(FlagSnapshotCopy, CopiesTheFirstBytesHeldToTheArraysLength)
{
    struct Case {
        const char *what;
        std::optional<QByteArray> in;
        qsizetype count;
        std::optional<QByteArray> out;
    };
    // The count is clamped at both ends: 10 on four bytes gives all four, and -3 gives an array
    // that is present but empty. Only a missing input gives a missing output.
    const std::vector<Case> cases = {
        {"none stays none", std::nullopt, 5, std::nullopt},
        {"the first bytes", QByteArray("abcd"), 2, QByteArray("ab")},
        {"a count past the end", QByteArray("abcd"), 10, QByteArray("abcd")},
        {"a negative count", QByteArray("abcd"), -3, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QByteArray> copy = _copy(c.in, c.count);
        EXPECT_EQ(copy, c.out);
        // QByteArray shares its buffer between copies until one is written to, so equal contents
        // prove nothing about ownership; only a different data pointer does. Empty results are
        // left out because they hold no bytes to compare.
        if (copy && !copy->isEmpty()) {
            EXPECT_NE(copy->constData(), c.in->constData());
        }
    }
}

TEST(FlagSnapshotTake, CopiesThePlanesAndLeavesOutAReadCropThatIsTheCardCrop)
{
    const FrameSnapshot frame = engineFrame();
    ReadSnapshot read;
    read.cropWidth = 3;
    read.cropHeight = 2;
    read.raw = u"Opt DOM 60"_s;
    read.meta = u"m1"_s;

    struct Case {
        const char *what;
        std::optional<QByteArray> readCrop;
        bool withRead;
        std::optional<QByteArray> expected;
        int width, height;
    };
    // Passing frame.crop shares the engine's array, which is how the first case stands for a read
    // made on the card crop. The read's 3 x 2 size holds a longer crop to 6 bytes, so 9 become 6.
    // Without a read snapshot the size is 0 x 0, so the crop comes out present but empty, unlike
    // the missing crop of the last case.
    const std::vector<Case> cases = {
        {"the card crop itself", frame.crop, true, std::nullopt, 0, 0},
        {"a crop of its own", bytes(6, 'r'), true, bytes(6, 'r'), 3, 2},
        {"a crop longer than its size", bytes(9, 'r'), true, bytes(6, 'r'), 3, 2},
        {"a crop without a read snapshot", bytes(6, 'r'), false, QByteArray(), 0, 0},
        {"no crop", std::nullopt, true, std::nullopt, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // PageRead takes the read by pointer, null when there is none. The last read text then
        // falls back to the page's own "checking" instead of the read's raw text.
        const PageRead page {c.withRead ? &read : nullptr, c.readCrop, u"checking"_s, u"page ocr"_s};
        const FlagSnapshot s = _snapshotOf(frame, page, {true, u"1.00x"_s, u"game=mtg"_s, 7});
        EXPECT_EQ(s.readCrop, c.expected);
        EXPECT_EQ(s.readWidth, c.width);
        EXPECT_EQ(s.readHeight, c.height);
        EXPECT_EQ(s.lastRead, c.withRead ? u"Opt DOM 60"_s : u"checking"_s);
    }

    // The same frame with auto scan off and no zoom or state text. The fields the engine frame
    // leaves unset must come out as "n/a" texts or stay missing, not as made-up values.
    const FlagSnapshot s = _snapshotOf(frame, {&read, std::nullopt, {}, u"page ocr"_s}, {false, {}, {}, 3});
    ASSERT_TRUE(s.gray && s.crop);
    // The whole plane is kept with its row padding: 10 x 4 is 40 bytes, where 8 x 4 would be only
    // 32. The stride therefore has to travel with it.
    EXPECT_EQ(s.gray->size(), 40);
    EXPECT_NE(s.gray->constData(), frame.readLuma->constData());
    EXPECT_NE(s.crop->constData(), frame.crop->constData());
    EXPECT_EQ((std::tuple {s.width, s.height, s.stride, s.rotationDeg}), (std::tuple {8, 4, 10, 90}));
    EXPECT_EQ(s.mode, u"still"_s);
    EXPECT_EQ(s.chroma, u"n/a"_s);
    EXPECT_EQ(s.lum, u"n/a"_s);
    EXPECT_EQ(s.census, u"n/a"_s);
    EXPECT_FALSE(s.edges || s.specular || s.scatter);
    EXPECT_EQ(s.readMeta, u"m1"_s);
    EXPECT_EQ(s.pageOcr, u"page ocr"_s);
    EXPECT_EQ(s.doorFrames, 3);
}

TEST(FlagSnapshotPixels, OnlyMissingPlanesAreFilledIn)
{
    const FrameSnapshot frame = engineFrame();
    ReadSnapshot kept;
    kept.crop = bytes(6, 'k');
    kept.cropWidth = 3;
    kept.cropHeight = 2;
    // The assignment shares the engine's crop array instead of copying its bytes, so this read is
    // one made on the card crop itself, although its size still says 3 x 2.
    ReadSnapshot keptCard = kept;
    keptCard.crop = frame.crop;

    // A snapshot with a grey plane but no crops. Its size, fill and text all differ from the
    // engine frame's, so a value taken from the wrong side shows up in the checks.
    FlagSnapshot own;
    own.gray = bytes(6, 'o');
    own.width = 3;
    own.height = 2;
    own.stride = 3;
    own.ocrText = u"committed"_s;

    struct Case {
        const char *what;
        FlagSnapshot snapshot;
        std::optional<ReadSnapshot> kept;
        std::optional<QByteArray> gray, crop, read;
        int width, cropWidth, readWidth;
    };
    // Size and plane must come from the same side: the first two cases keep width 3 with their own
    // plane, while the empty snapshot takes width 8 along with the engine's 40 bytes. A read crop
    // that is left out leaves its width at 0.
    const std::vector<Case> cases = {
        {"the snapshot's plane stays, the crops come from the engine", own, kept, bytes(6, 'o'), bytes(12, 'c'),
            bytes(6, 'k'), 3, 4, 3},
        {"a kept read on the card crop is not a read crop", own, keptCard, bytes(6, 'o'), bytes(12, 'c'), std::nullopt,
            3, 4, 0},
        {"an empty snapshot takes every plane", FlagSnapshot {}, kept, bytes(40, 'g'), bytes(12, 'c'), bytes(6, 'k'), 8,
            4, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FlagSnapshot s = c.snapshot.withPixels(frame, c.kept);
        EXPECT_EQ(s.gray, c.gray);
        EXPECT_EQ(s.crop, c.crop);
        EXPECT_EQ(s.readCrop, c.read);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.cropWidth, c.cropWidth);
        EXPECT_EQ(s.readWidth, c.readWidth);
        // Filling in touches pixels only. The engine frame's text is "Opt", yet the first two
        // cases keep "committed" and the empty snapshot keeps its empty text.
        EXPECT_EQ(s.ocrText, c.snapshot.ocrText);
        // A plane filled in later must be as independent of the engine as one copied at the
        // commit.
        if (s.crop) {
            EXPECT_NE(s.crop->constData(), frame.crop->constData());
        }
    }

    // Nothing missing: the snapshot itself, its planes untouched.
    FlagSnapshot full = own.withPixels(frame, kept);
    const FlagSnapshot again = full.withPixels(frame, kept);
    // Equal pointers show that no second copy was made: with every plane present, the result still
    // shares the arrays of the snapshot it came from.
    EXPECT_EQ(again.crop->constData(), full.crop->constData());
    EXPECT_EQ(again.readCrop->constData(), full.readCrop->constData());
}

TEST(FlagImages, CropsBecomePicturesOnlyWhenTheirBytesCoverTheirSize)
{
    struct Case {
        const char *what;
        std::optional<QByteArray> crop;
        int width, height;
        bool picture;
    };
    // 11 bytes cannot cover 4 x 3, so that crop is refused. A size of 0 by 0 would be covered by
    // any array, so it has to be refused separately.
    const std::vector<Case> cases = {
        {"a whole crop", bytes(12, 'c'), 4, 3, true},
        {"a crop shorter than its size", bytes(11, 'c'), 4, 3, false},
        {"a crop of 0 by 0", bytes(12, 'c'), 0, 0, false},
        {"no bytes", std::nullopt, 4, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FlagSnapshot s;
        s.readCrop = c.crop;
        s.readWidth = c.width;
        s.readHeight = c.height;
        // The frame is empty and there is no still, so the read crop in the snapshot is the only
        // possible source of a picture, and the card crop picture must stay missing.
        const FlagImages images = _flagImagesFrom(s, std::nullopt, FrameSnapshot {}, std::nullopt, 0, 0);
        EXPECT_EQ(images.read.has_value(), c.picture);
        EXPECT_FALSE(images.crop);
        if (images.read) {
            // Only the 4 x 3 case gets here. One grey byte per pixel goes in, and the encoded
            // picture comes back with three channels.
            const cv::Mat decoded = decode(*images.read);
            EXPECT_EQ(decoded.channels(), 3);
            EXPECT_EQ(decoded.cols, 4);
            EXPECT_EQ(decoded.rows, 3);
        }
    }
}

TEST(FlagImages, WithoutASnapshotTheFramesCardCropIsNotAlsoTheReadPicture)
{
    const FrameSnapshot frame = engineFrame();
    // frame.crop is passed as the read crop too, sharing one array, so it yields the card picture
    // only. Without a snapshot, both pictures come from the arguments.
    const FlagImages same = _flagImagesFrom(std::nullopt, std::nullopt, frame, frame.crop, 4, 3);
    EXPECT_TRUE(same.crop);
    EXPECT_FALSE(same.read);
    // Equal bytes in an array of their own are a read crop.
    const FlagImages own = _flagImagesFrom(std::nullopt, std::nullopt, frame, bytes(12, 'c'), 4, 3);
    EXPECT_TRUE(own.read);
}

TEST(FlagImages, TheFullPictureIsTheStillElseTheDeliveredFrame)
{
    FrameSnapshot frame;
    EXPECT_FALSE(_flagImagesFrom(std::nullopt, std::nullopt, frame, std::nullopt, 0, 0).full);
    // The still is handed on byte for byte: "still" is not a picture at all, so this would fail if
    // it were decoded or encoded again on the way.
    EXPECT_EQ(_flagImagesFrom(std::nullopt, QByteArray("still"), frame, std::nullopt, 0, 0).full, "still");

    // A grey delivered frame of 6 x 4 turned a quarter: a 4 x 6 picture of equal channels, Y 128 grey.
    frame.luma = bytes(24, char(128));
    frame.width = 6;
    frame.height = 4;
    frame.lumaStride = 6;
    frame.rotation = 90;
    const std::optional<QByteArray> full = _flagImagesFrom(std::nullopt, std::nullopt, frame, std::nullopt, 0, 0).full;
    ASSERT_TRUE(full);
    const cv::Mat decoded = decode(*full);
    ASSERT_EQ(decoded.channels(), 3);
    EXPECT_EQ(decoded.cols, 4);
    EXPECT_EQ(decoded.rows, 6);
    const cv::Vec3b p = decoded.at<cv::Vec3b>(2, 2);
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
    // The picture has been through colour conversion and lossy encoding, so the grey level may be
    // off by one.
    EXPECT_NEAR(p[0], 128, 1);

    // A luma plane shorter than its rows is logged and gives no picture.
    QStringList lines;
    test::captureLog(lines);
    // The frame keeps its size of 6 x 4 in rows of 6 and so needs 24 bytes; 10 are too few.
    frame.luma = bytes(10, char(128));
    EXPECT_FALSE(_colourFramePicture(frame));
    test::stopCapturingLog();
    // Asserted rather than expected, because first() on an empty list is invalid.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(u"flag colour frame err: "_s)) << lines.first().toStdString();
}

TEST(FlagReportTexts, ZoomStateAndPictureLines)
{
    struct Case {
        QString got, expected;
    };
    const qint64 now = 1'000'000;
    // Ages are cut down, not rounded: 65'400 ms is 1m5s and 59'999 ms is still 59s. 7'620'000 ms
    // is 127 minutes, so 2h7m, and the hours form drops the seconds. Its start lies below zero, as
    // only the difference counts. A picture time of 0 reads as "never", and sinceArm is written
    // only when the guide has an arming time.
    const std::vector<Case> cases = {
        {zoomText(1.0, 1.0, 4.0, true), u"1.00x (device 1.0-4.0)"_s},
        {zoomText(2.345, 0.5, 10.0, false), u"2.35x (device 0.5-10.0, RANGE NOT TRUSTED)"_s},
        {stateText(u"mtg"_s, true, false, std::nullopt, now),
            u"game=mtg vintageUp=1 mtgWide=0 spMode=0 valueCh=1 guideArmed=0"_s},
        {stateText(u"pokemon"_s, false, true, now - 65'400, now),
            u"game=pokemon vintageUp=0 mtgWide=1 spMode=0 valueCh=1 guideArmed=1 sinceArm=1m5s"_s},
        {_since(now - 59'999, now), u"59s"_s},
        {_since(now - 7'620'000, now), u"2h7m"_s},
        {flagPictureLine({.snapshot = true,
             .still = false,
             .deliveredAtMs = now - 40,
             .lastProcessedMs = 0,
             .nowMs = now,
             .autoScan = true,
             .paused = false,
             .busy = true}),
            u"picture=delivered frame (delivered 40ms ago, last processed never; auto=1 paused=0 busy=1) "
            u"evidence=commit snapshot"_s},
        {flagPictureLine({.snapshot = false,
             .still = true,
             .deliveredAtMs = 0,
             .lastProcessedMs = now - 5,
             .nowMs = now,
             .autoScan = false,
             .paused = true,
             .busy = false}),
            u"picture=still at the tap (delivered never, last processed 5ms ago; auto=0 paused=1 busy=0) evidence=live"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected);
}

// An engine with a kept frame and a door count, for the page's own commit.
class PixelEngine final : public test::NullScanEngine {
public:
    int door = 0;
    FrameSnapshot frame = engineFrame();
    // Returned by value, but the arrays inside still share their buffers with the member. A commit
    // that stored this result without copying would fail the pointer check below.
    FrameSnapshot frameSnapshot() override { return frame; }
    int doorFrames() override { return door; }
};

// Only the id varies, so two calls with different ids give cards that are the same in every other
// field.
CardResult card(const QString &id)
{
    return CardResult(u"Opt"_s, u"DOM"_s, u"Dominaria"_s, u"60"_s, id, {}, u"dom/60"_s, std::nullopt, std::nullopt,
        QStringList {u"nonfoil"_s});
}

class FlagSnapshotCommitTest : public test::ScannerPageFixture {
protected:
    FlagSnapshotCommitTest()
        : test::ScannerPageFixture({.captureLog = false, .cameraOff = false})
    {
        // The page has to be built first, since the next line dereferences the state. Both calls
        // run in the constructor body, when the engine member already exists.
        buildPage(engine);
        installFrameLoop(engine, *state, clock);
    }

    PixelEngine engine;
};

TEST_F(FlagSnapshotCommitTest, ACommitKeepsTheEnginesFrameUntilAFramePassesTheDoor)
{
    engine.door = 7;
    state->autoScan = true;
    ASSERT_TRUE(state->_addCard(card(u"a"_s)));
    ASSERT_TRUE(state->committedFlagSnapshot);
    // This refers into the state's optional, so it must not be read once the second commit below
    // has emptied it.
    const FlagSnapshot &s = *state->committedFlagSnapshot;
    EXPECT_EQ(s.doorFrames, 7);
    EXPECT_EQ(s.gray, engine.frame.readLuma);
    EXPECT_NE(s.gray->constData(), engine.frame.readLuma->constData());
    EXPECT_EQ(s.mode, u"live-stream"_s);
    EXPECT_EQ(s.zoom, u"1.00x (device 1.0-1.0, RANGE NOT TRUSTED)"_s);
    EXPECT_EQ(s.state, u"game=mtg vintageUp=1 mtgWide=0 spMode=0 valueCh=1 guideArmed=0"_s);
    // The snapshot is usable while the engine's door count still equals the one stored at the
    // commit. At 8 against 7 another frame has passed, so the live planes may show a different
    // card.
    EXPECT_TRUE(_usableSnapshot(*state, engine));
    engine.door = 8;
    EXPECT_FALSE(_usableSnapshot(*state, engine));

    // A card the user picked by hand drops it.
    ASSERT_TRUE(state->_addCard(card(u"b"_s), false, false, true));
    EXPECT_FALSE(state->committedFlagSnapshot);
}

TEST_F(FlagSnapshotCommitTest, ThePagesReadGoesIntoTheSnapshotAndClearingTheCommittedReadDropsIt)
{
    ASSERT_TRUE(state->engineBridge);
    ReadSnapshot read;
    read.crop = bytes(6, 'r');
    read.cropWidth = 3;
    read.cropHeight = 2;
    read.raw = u"Opt"_s;
    read.meta = u"m"_s;
    // Set by hand here; in the running page FrameLoop::_read() stores the read before it adds the
    // card, which is why the commit can pick it up.
    state->engineBridge->snapshot = read;
    ASSERT_TRUE(state->_addCard(card(u"a"_s)));
    ASSERT_TRUE(state->committedFlagSnapshot);
    EXPECT_EQ(state->committedFlagSnapshot->readCrop, bytes(6, 'r'));
    EXPECT_EQ(state->committedFlagSnapshot->readMeta, u"m"_s);
    EXPECT_EQ(state->committedFlagSnapshot->lastRead, u"Opt"_s);

    // A commit forgets the page's read; with a new read and no snapshot, that read's crop is the read picture.
    EXPECT_FALSE(state->engineBridge->snapshot);
    state->engineBridge->snapshot = read;
    // With no snapshot given, the card crop comes from the engine's live frame and the read crop
    // from the bridge.
    const FlagImages images = _buildFlagImages(*state, engine, std::nullopt, std::nullopt);
    EXPECT_TRUE(images.crop);
    EXPECT_TRUE(images.read);

    // Checked before the call, so a page that never installed this callback fails here.
    ASSERT_TRUE(state->gameData.clearReadSnapshot);
    state->gameData.clearReadSnapshot();
    EXPECT_FALSE(state->committedFlagSnapshot);
}

}  // namespace
}  // namespace tandrel
