// Tests of playing pictures from disk: letterboxing, order, skipping broken files, orientation.
#include "app/camera/capture/file_frame_source.h"
#include "app/camera/testing/fake_timing.h"

#include "tests/support/test_support.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using file_frame_source::kFrameHeight;
using file_frame_source::kFrameWidth;

// Tests image playback with files written to a temporary directory and a fake clock, so that
// seconds of playing pass at once. The first tests call the free functions for letterboxing, file
// lists and decoding directly, using solid pictures whose lit area gives away their position. The
// later ones use a fixture that collects the log lines and published frames, and move time forward
// to fire the ticks.
QImage solid(int w, int h, QColor colour = Qt::white)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

void save(const QImage &image, const QString &path)
{
    // A failed ASSERT leaves only this helper, not the calling test, which goes on without the
    // file.
    ASSERT_TRUE(image.save(path));
}

// First and last rows (inclusive) of the plane that hold a non-black byte in column 304.
std::pair<int, int> litRows(const QByteArray &plane)
{
    // Stays -1 when no lit byte is found, so an all-black plane gives {-1, -1}.
    int first = -1;
    int last = -1;
    for (int y = 0; y < kFrameHeight; ++y) {
        if (quint8(plane.at(y * kFrameWidth + kFrameWidth / 2)) > 0) {
            if (first < 0) {
                first = y;
            }
            last = y;
        }
    }
    return {first, last};
}

// The same scan along one row. Callers pass a row inside the lit band, as a row in the black bars
// would give {-1, -1}.
std::pair<int, int> litColumns(const QByteArray &plane, int row)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < kFrameWidth; ++x) {
        if (quint8(plane.at(row * kFrameWidth + x)) > 0) {
            if (first < 0) {
                first = x;
            }
            last = x;
        }
    }
    return {first, last};
}

TEST(LumaLetterboxTest, FitsAndCentresThePicture)
{
    struct Case {
        int w, h;
        int firstRow, lastRow, firstCol, lastCol;
    };
    // The last lit index is the first plus the size minus 1: 342 rows from 369 end at 710, and 100
    // columns from (608 - 100) / 2 = 254 end at 353. The 1080 x 1920 picture scales to 607.5
    // columns, which round up to the full 608.
    const Case cases[] = {
        {1920, 1080, 369, 710, 0, 607},  // a 608 x 342 band
        {1080, 1920, 0, 1079, 0, 607},  // fills the plane
        {300, 300, 236, 843, 0, 607},  // enlarged to 608 x 608
        {608, 1080, 0, 1079, 0, 607},  // already the size
        {100, 1080, 0, 1079, 254, 353},  // narrower than the plane: a centred column
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const QByteArray plane = file_frame_source::lumaLetterbox(solid(c.w, c.h));
        ASSERT_EQ(plane.size(), kFrameWidth * kFrameHeight);
        EXPECT_EQ(litRows(plane), std::make_pair(c.firstRow, c.lastRow));
        EXPECT_EQ(litColumns(plane, (c.firstRow + c.lastRow) / 2), std::make_pair(c.firstCol, c.lastCol));
    }
}

TEST(LumaLetterboxTest, TakesTheLuminanceOfColour)
{
    const QByteArray plane = file_frame_source::lumaLetterbox(solid(1080, 1920, QColor(0, 0, 255)));
    const int blue = quint8(plane.at(540 * kFrameWidth + 304));
    EXPECT_GT(blue, 0);
    EXPECT_LT(blue, 80);  // blue is dark in luminance
}

TEST(ExpandFrameFilesTest, FolderKeepsPicturesInCodeUnitOrder)
{
    test::TempDir dir;
    // Upper-case B (0x42) sorts before lower-case a (0x61). The extension check ignores case, so
    // B.PNG and d.JPEG stay while the .gif and .txt files drop out.
    for (const char *name : {"B.PNG", "a.jpg", "c.gif", "notes.txt", "d.JPEG"}) {
        ASSERT_TRUE(test::writeAll(dir.file(QString::fromLatin1(name)), "x"));
    }
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"sub"_s));
    // A picture in a subfolder must not be listed, as the folder is not searched recursively.
    ASSERT_TRUE(test::writeAll(dir.file(u"sub/e.png"_s), "x"));
    EXPECT_EQ(file_frame_source::expandFrameFiles(u"  "_s + dir.path() + u" "_s),
        (QStringList {dir.file(u"B.PNG"_s), dir.file(u"a.jpg"_s), dir.file(u"d.JPEG"_s)}));
}

TEST(ExpandFrameFilesTest, ListKeepsExistingFilesInGivenOrder)
{
    test::TempDir dir;
    ASSERT_TRUE(test::writeAll(dir.file(u"x.jpg"_s), "x"));
    ASSERT_TRUE(test::writeAll(dir.file(u"y.bmp"_s), "x"));
    const QString x = dir.file(u"x.jpg"_s);
    const QString y = dir.file(u"y.bmp"_s);
    struct Case {
        QString value;
        QStringList expected;
    };
    // List entries only have to exist as files: the .bmp is kept here although a folder listing
    // would leave it out. Blank pieces between semicolons vanish.
    const Case cases[] = {
        {x + u"; ;"_s + y, {x, y}},
        {y + u";"_s + x, {y, x}},
        {x + u";"_s + dir.file(u"missing.png"_s), {x}},
        {x + u";"_s + dir.path(), {x}},  // a folder in a list is dropped
        {dir.file(u"nothere"_s), {}},
        {u"   "_s, {}},
        {x, {x}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(file_frame_source::expandFrameFiles(c.value), c.expected);
    }
}

// A JPEG whose EXIF orientation says "turn 90 degrees clockwise to view".
QByteArray jpegWithOrientation6(const QImage &stored)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(stored.save(&buffer, "JPEG", 95));
    // APP1 Exif segment, big-endian TIFF with one IFD entry: Orientation (0x0112) SHORT 1 = 6.
    const QByteArray tiff = QByteArray::fromHex("4d4d002a00000008"
                                                "0001"
                                                "011200030000000100060000"
                                                "00000000");
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment length counts its own two bytes but not the marker: 6 bytes of Exif header
    // and 26 of TIFF make 32, plus 2 gives 34.
    const int length = int(app1.size()) + 2;
    QByteArray segment = QByteArray::fromHex("ffe1");
    // JPEG stores the length high byte first.
    segment.append(char(length >> 8));
    segment.append(char(length & 0xff));
    segment.append(app1);
    jpeg.insert(2, segment);  // right after the SOI marker
    return jpeg;
}

TEST(DecodeUprightTest, HonoursExifOrientation)
{
    // Stored landscape with a white left half; turned clockwise it becomes portrait, white on top.
    QImage stored = solid(80, 40, Qt::black);
    // The temporary painter is destroyed at the end of the statement, so painting has finished
    // before the image is encoded.
    QPainter(&stored).fillRect(0, 0, 40, 40, Qt::white);
    const QImage upright = file_frame_source::decodeUpright(jpegWithOrientation6(stored));
    ASSERT_FALSE(upright.isNull());
    EXPECT_EQ(upright.size(), QSize(40, 80));
    // Sampled well inside each half and compared with wide margins, because JPEG compression
    // shifts the values slightly, above all near the edge.
    EXPECT_GT(qGray(upright.pixel(20, 10)), 200);
    EXPECT_LT(qGray(upright.pixel(20, 70)), 50);
}

TEST(DecodeUprightTest, GarbageDoesNotDecode)
{
    EXPECT_TRUE(file_frame_source::decodeUpright("not a picture at all").isNull());
    EXPECT_TRUE(file_frame_source::decodeUpright({}).isNull());
}

// Gives each test its own directory, clock, timers and records. Sources made here hold pointers to
// these members, so they must not outlive the fixture; the tests keep them as locals.
class FileFrameSourceTest : public ::testing::Test {
protected:
    std::unique_ptr<FileFrameSource> make(QStringList files)
    {
        auto source = std::make_unique<FileFrameSource>(files,
            FileFrameSourceEnv {
                .clock = &clock, .timers = &timers, .log = [this](const QString &t) { lines.append(t); }});
        // There is one subscription, so a second call to make replaces it and frames are then
        // collected from the newest source only.
        subscription = source->frames().listen([this](const Frame &f) { frames.push_back(f); });
        return source;
    }

    test::TempDir dir;
    FakeClock clock;
    // Built on the clock declared just above it, so the order of these two members matters.
    test::FakeTimers timers {clock};
    QStringList lines;
    std::vector<Frame> frames;
    Broadcast<Frame>::Subscription subscription;
};

TEST_F(FileFrameSourceTest, SinglePictureIsShownAtFiveFramesASecond)
{
    const QString a = dir.file(u"a.png"_s);
    save(solid(1920, 1080), a);
    auto source = make({a});
    EXPECT_EQ(source->deviceName(), u"Image files (1)"_s);
    ASSERT_TRUE(test::run(source->start()).ok);
    EXPECT_EQ(lines, QStringList {u"file frames: showing "_s + a + u" (1/1)"_s});
    timers.advance(10s);
    // One tick each 200 ms makes 10 s / 0.2 s = 50 frames; starting itself publishes none.
    EXPECT_EQ(frames.size(), 50u);
    EXPECT_EQ(lines.size(), 1);  // never switches
    const Frame &f = frames.back();
    EXPECT_EQ(f.width(), 608);
    EXPECT_EQ(f.height(), 1080);
    EXPECT_EQ(f.yBytesPerRow(), 608);
    EXPECT_FALSE(f.rgba().has_value());
    EXPECT_EQ(litRows(f.luma()), std::make_pair(369, 710));
    // Every frame of one picture shares its plane.
    EXPECT_EQ(frames.front().luma().constData(), f.luma().constData());
    EXPECT_EQ(f.at().toMSecsSinceEpoch(), clock.nowMs());
}

TEST_F(FileFrameSourceTest, BrokenFileIsSkippedAndPlaybackCycles)
{
    const QString a = dir.file(u"a.png"_s);
    const QString b = dir.file(u"b.png"_s);
    const QString c = dir.file(u"c.png"_s);
    save(solid(100, 100), a);
    ASSERT_TRUE(test::writeAll(b, "broken"));
    save(solid(200, 100), c);
    auto source = make({a, b, c});
    ASSERT_TRUE(test::run(source->start()).ok);
    // The tick at 4000 ms finds the show time over, tries b, skips it and shows c. After the
    // second advance the clock stands at 8400 ms, and the tick at 8000 has wrapped round to a.
    timers.advance(4200ms);
    timers.advance(4200ms);
    EXPECT_EQ(lines,
        (QStringList {
            u"file frames: showing "_s + a + u" (1/3)"_s,
            u"file frames: skipping "_s + b + u": not a decodable image"_s,
            u"file frames: showing "_s + c + u" (3/3)"_s,
            u"file frames: showing "_s + a + u" (1/3)"_s,
        }));
    EXPECT_EQ(source->currentIndex(), 0);
}

TEST_F(FileFrameSourceTest, AShorterShowTimeMovesOnSooner)
{
    const QString a = dir.file(u"a.png"_s);
    const QString c = dir.file(u"c.png"_s);
    save(solid(100, 100), a);
    save(solid(100, 200), c);
    auto source = std::make_unique<FileFrameSource>(QStringList {a, c},
        FileFrameSourceEnv {.clock = &clock, .timers = &timers, .log = [](const QString &) {}}, 600ms);
    ASSERT_TRUE(test::run(source->start()).ok);
    // The ticks at 200 and 400 ms fall short of the 600 ms show time; the one at 600 meets it
    // exactly and switches.
    timers.advance(400ms);
    EXPECT_EQ(source->currentIndex(), 0);
    timers.advance(200ms);
    EXPECT_EQ(source->currentIndex(), 1);
    timers.advance(600ms);
    EXPECT_EQ(source->currentIndex(), 0);
}

TEST_F(FileFrameSourceTest, StartFailures)
{
    auto empty = make({});
    const SourceOutcome none = test::run(empty->start());
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, u"FileFrameSource: no image files to play"_s);

    const QString b = dir.file(u"b.jpg"_s);
    ASSERT_TRUE(test::writeAll(b, "broken"));
    auto broken = make({b, dir.file(u"gone.png"_s)});
    const SourceOutcome failed = test::run(broken->start());
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, u"FileFrameSource: none of 2 files decoded"_s);
    EXPECT_FALSE(broken->running());
    // Both lines come from the broken source, one for each file, since starting with an empty list
    // fails before anything is logged.
    EXPECT_EQ(lines.size(), 2);
    // Only the prefix is compared, because the rest is the system's own error text.
    EXPECT_TRUE(lines.at(1).startsWith(u"file frames: skipping "_s + dir.file(u"gone.png"_s) + u": "_s));
    // A failed start arms no timer, so a second later there are still no frames.
    timers.advance(1s);
    EXPECT_TRUE(frames.empty());
}

TEST_F(FileFrameSourceTest, StopEndsTicksAndStartPlaysFromTheFirstFile)
{
    const QString a = dir.file(u"a.png"_s);
    const QString c = dir.file(u"c.png"_s);
    save(solid(100, 100), a);
    save(solid(100, 200), c);
    auto source = make({a, c});
    ASSERT_TRUE(test::run(source->start()).ok);
    timers.advance(4200ms);
    EXPECT_EQ(source->currentIndex(), 1);
    test::run(source->stop());
    const std::size_t seen = frames.size();
    timers.advance(2s);
    EXPECT_EQ(frames.size(), seen);
    // Stopping leaves the stream open, which lets the same subscription receive the frames of the
    // next run.
    EXPECT_FALSE(source->frames().isClosed());

    ASSERT_TRUE(test::run(source->start()).ok);
    EXPECT_EQ(source->currentIndex(), 0);
    EXPECT_EQ(lines.back(), u"file frames: showing "_s + a + u" (1/2)"_s);
    ASSERT_TRUE(test::run(source->start()).ok);  // already running: nothing more
    timers.advance(1s);
    // Five ticks in one second prove that a single timer chain is running; a second chain left by
    // the repeated start would have given ten frames.
    EXPECT_EQ(frames.size(), seen + 5);
}

TEST_F(FileFrameSourceTest, ZoomIsAcceptedAndIgnored)
{
    // The file does not exist, which does no harm here because files are opened only once the
    // source is started.
    auto source = make({dir.file(u"a.png"_s)});
    EXPECT_EQ(source->zoomRange(), std::make_pair(1.0, 1.0));
    EXPECT_FALSE(source->setZoom(2.5).has_value());
}

}  // namespace
}  // namespace tandrel
