// The reader with the shipped models: failed acquisitions and their cool-down, empty reads, shared
// model sets, close, the idle free of the CPU set and reads of rotated frames.
#include "app/recognition/paddle/paddle_eyes.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/recognition/core/idle_cache.h"
#include "app/recognition/core/timer_source.h"
#include "app/recognition/paddle/read_lanes.h"
#include "app/recognition/paddle/reader_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QThread>

#include <atomic>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Runs whole reads through the reader with a fake clock and fake timers, so cool-downs and idle
// times pass without waiting. Readers made by the fixture lease their models from one cache that
// is static to the reader class, and debug lines land in a list that the tests search for what
// happened inside a read. Because that cache and the debug sink outlive a test, they are pointed
// at the fixture before each test and detached after it. The usual course is to make a reader, run
// its tasks to their end, look at the result and the printed lines, then close it so that its
// lease goes back.
class PaddleEyesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures this fixture and the cache keeps a bare pointer to its timers, so both
        // are valid only until TearDown.
        Diag::resetForTest();
        Diag::setDebugSink([this](const QString &t) { printed.append(t); });
        PaddleEyes::models().setTimers(&timers);
    }
    void TearDown() override
    {
        // Trimming comes first, while the cache still has its timers; then the pointer and the
        // sink are cleared, since both would dangle once the fixture is destroyed.
        PaddleEyes::models().trim();
        PaddleEyes::models().setTimers(nullptr);
        Diag::setDebugSink({});
        Diag::resetForTest();
    }

    std::shared_ptr<PaddleEyes> reader(ocr_eyes::LoadBytes load = test::assetLoader())
    {
        PaddleEyes::Options o;
        o.loadBytes = std::move(load);
        // The reader gets plain pointers to the fixture's clock and timers and must not be used
        // after the test ends.
        o.clock = &clock;
        o.timers = &timers;
        return PaddleEyes::create(std::move(o));
    }

    static InputImage blank(int w, int h, std::uint8_t v = 200)
    {
        InputImageMetadata meta;
        meta.width = w;
        meta.height = h;
        // One byte per pixel with no row padding, so the plane is exactly w * h bytes; a width of
        // 0 gives an empty plane.
        meta.bytesPerRow = w;
        return InputImage::fromBytes(QByteArray(w * h, static_cast<char>(v)), meta);
    }

    // A grey frame with one printed line, turned so that `rotation` brings it upright again.
    static InputImage printedLine(const QString &text, InputImageRotation rotation)
    {
        QImage img(480, 120, QImage::Format_Grayscale8);
        img.fill(235);
        {
            // The inner block ends the painter before the pixels are read, as a QImage should not
            // be read or transformed while it is still being painted on.
            QPainter p(&img);
            QFont f(u"DejaVu Sans"_s);
            // A size in pixels keeps the glyphs the same whatever the screen's resolution.
            f.setPixelSize(40);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::black);
            p.drawText(img.rect(), Qt::AlignCenter, text);
        }
        const int deg = InputImageRotationValue::rawValue(rotation);
        // The picture is stored turned the opposite way, so that a clockwise turn by `rotation`
        // makes it upright. For 90 degrees the 480x120 line is stored as 120x480.
        const QImage stored = img.transformed(QTransform().rotate(-deg));
        // The stride comes from bytesPerLine, because QImage aligns its rows to 4 bytes and they
        // can be longer than the width.
        const auto g
            = paddle_eyes::grayFromFrame(std::span(stored.constBits(), static_cast<std::size_t>(stored.sizeInBytes())),
                stored.width(), stored.height(), static_cast<int>(stored.bytesPerLine()), false);
        InputImage in = test::inputOf(g);
        // Only the metadata carries the turn; the pixels stay as stored, and the reader has to
        // apply it.
        in.metadata.rotation = rotation;
        return in;
    }

    // A grey card of several printed lines of different lengths, one under another.
    static InputImage printedLines(const QStringList &texts)
    {
        // Each line has a band 80 high, with 20 left free above the first and below the last: six
        // lines make 520. The bands are 600 of 640 wide, which leaves 20 at each side.
        QImage img(640, 80 * static_cast<int>(texts.size()) + 40, QImage::Format_Grayscale8);
        img.fill(235);
        {
            QPainter p(&img);
            QFont f(u"DejaVu Sans"_s);
            f.setPixelSize(34);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::black);
            for (int i = 0; i < texts.size(); ++i) {
                p.drawText(QRect(20, 20 + 80 * i, 600, 80), Qt::AlignLeft | Qt::AlignVCenter, texts[i]);
            }
        }
        const auto g
            = paddle_eyes::grayFromFrame(std::span(img.constBits(), static_cast<std::size_t>(img.sizeInBytes())),
                img.width(), img.height(), static_cast<int>(img.bytesPerLine()), false);
        return test::inputOf(g);
    }

    FakeClock clock;
    // Takes the address of the clock, which is declared above it and so is constructed first and
    // destroyed last.
    FakeTimerSource timers {&clock};
    QStringList printed;
};

TEST_F(PaddleEyesTest, FailedAcquisitionIsRetriedOnlyAfterTheCooldown)
{
    int loads = 0;
    // The loader counts its calls, which shows whether a read really tried the assets again or
    // just repeated the stored failure.
    auto eyes = reader([&loads](const QString &path, QString *error) -> QByteArray {
        ++loads;
        *error = u"no such asset: "_s + path;
        return {};
    });
    const auto first = test::run(eyes->processImage(blank(64, 64)));
    EXPECT_EQ(first.error, u"no such asset: assets/ocr/det_v6.onnx"_s);
    // One call, not one per asset: the acquisition stops at the detector's file, the first to
    // fail.
    EXPECT_EQ(loads, 1);
    // 10 s after the failure the cool-down still holds, so the same error comes back without
    // another load.
    clock.advance(10s);
    const auto second = test::run(eyes->processImage(blank(64, 64)));
    EXPECT_EQ(second.error, first.error);
    EXPECT_EQ(loads, 1);
    // An empty box list needs no models, so it succeeds even during the cool-down.
    const auto boxes = test::run(eyes->readBoxes(blank(64, 64), {}));
    EXPECT_TRUE(boxes.ok());
    // Now 31 s have passed since the failure, and the next read tries to load again.
    clock.advance(21s);
    test::run(eyes->processImage(blank(64, 64)));
    EXPECT_EQ(loads, 2);
}

TEST_F(PaddleEyesTest, BrokenKeyListFailsTheModelSet)
{
    auto assets = test::assetLoader();
    auto eyes = reader([assets](const QString &path, QString *error) -> QByteArray {
        // The models load as usual and just the key list is replaced. The bytes FF and FE never
        // occur in UTF-8, so the list has to be refused as a whole, not decoded with substitute
        // characters that would stand as wrong keys.
        if (path.endsWith(u".txt"_s)) {
            return QByteArray("a\n\xff\xfe\n");
        }
        return assets(path, error);
    });
    const auto read = test::run(eyes->processImage(blank(64, 64)));
    EXPECT_EQ(read.error, u"key list assets/ocr/rec_v6_keys.txt is not valid UTF-8"_s);
}

TEST_F(PaddleEyesTest, BadImagesFailWithAClearErrorAndNothingFoundIsAnEmptyRead)
{
    auto eyes = reader();
    EXPECT_FALSE(test::run(eyes->processImage(blank(0, 10))).ok());
    InputImage shortPlane = blank(100, 100);
    // The metadata still claims 100x100, which needs 10000 bytes; the message must name the 500
    // that are there.
    shortPlane.bytes.truncate(500);
    const auto refused = test::run(eyes->processImage(shortPlane));
    EXPECT_TRUE(refused.error.startsWith(u"grey plane of 500 bytes"_s)) << refused.error.toStdString();

    // Dropping earlier lines makes the count below speak for this read alone.
    printed.clear();
    const auto empty = test::run(eyes->processImage(blank(320, 240)));
    ASSERT_TRUE(empty.ok()) << empty.error.toStdString();
    EXPECT_EQ(empty.value->text, QString());
    EXPECT_TRUE(empty.value->blocks.empty());
    // The detector's input differs from the frame: a height of 240 becomes 256, while 320 stays.
    const auto calls = printed.filter(u"reader call: 320x240 det 320x256 "_s);
    ASSERT_EQ(calls.size(), 1);
    // With no boxes found, the recogniser is not run at all.
    EXPECT_TRUE(calls[0].contains(u"ms boxes 0 rec 0 "_s)) << calls[0].toStdString();
    test::run(eyes->close());
}

TEST_F(PaddleEyesTest, ReadsUprightAndRotatedFrames)
{
    // qobject_cast also gives null when there is no application object, so this covers a plain
    // core application and none at all.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) {
        GTEST_SKIP() << "printing a line needs fonts, which need a Gui application";
    }
    auto eyes = reader();
    // One reader takes all four turns in a row, so nothing kept from one frame's shape may spoil
    // the next: the stored sides swap between 480x120 and 120x480.
    for (auto r : {InputImageRotation::rotation0deg, InputImageRotation::rotation90deg,
             InputImageRotation::rotation180deg, InputImageRotation::rotation270deg}) {
        const auto read = test::run(eyes->processImage(printedLine(u"OP01-001"_s, r)));
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.value->text.trimmed(), u"OP01-001"_s) << InputImageRotationValue::rawValue(r);
    }
    test::run(eyes->close());
}

TEST_F(PaddleEyesTest, BoxAndCardReadsFollowTheGivenBoxesAndThePlan)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) {
        GTEST_SKIP() << "printing a line needs fonts, which need a Gui application";
    }
    auto eyes = reader();
    const InputImage frame = printedLine(u"LOB-EN005"_s, InputImageRotation::rotation0deg);
    int planned = 0;
    // The plan callback gets the detected rectangles and the frame's size, and decides which boxes
    // are read. It runs before test::run returns, so capturing `planned` by reference is fine.
    const auto scan = test::run(eyes->readCard(frame, [&](const std::vector<OcrRect> &rects, int w, int h) {
        planned = static_cast<int>(rects.size());
        EXPECT_EQ(w, 480);
        EXPECT_EQ(h, 120);
        // There is one label, for the first box. Boxes beyond the end of the list count as
        // unlabelled: they stay in the result but are not read, as the loop below checks.
        return CardReadPlan {u"code-only"_s, {u"code"_s}};
    }));
    ASSERT_TRUE(scan.ok()) << scan.error.toStdString();
    EXPECT_EQ(scan.value->layout, u"code-only"_s);
    EXPECT_EQ(scan.value->arm, u"F"_s);
    ASSERT_GE(planned, 1);
    EXPECT_EQ(scan.value->boxes.front().text, u"LOB-EN005"_s);
    for (std::size_t i = 1; i < scan.value->boxes.size(); ++i) {
        EXPECT_FALSE(scan.value->boxes[i].label.has_value());
        EXPECT_EQ(scan.value->boxes[i].text, QString());
    }
    CardBox given;
    // Just the rectangle is passed on, so the text that comes back must have been read anew.
    given.rect = scan.value->boxes.front().rect;
    CardBox tiny;
    // Half a pixel wide, too small to crop. It must not fail the call or be dropped: it keeps its
    // place with an empty text and no confidence, so results still match the given boxes by index.
    tiny.rect = OcrRect {10, 10, 10.5, 30};
    const auto boxes = test::run(eyes->readBoxes(frame, {given, tiny}, u"badge"_s));
    ASSERT_TRUE(boxes.ok());
    ASSERT_EQ(boxes.value->size(), 2u);
    EXPECT_EQ((*boxes.value)[0].text, u"LOB-EN005"_s);
    EXPECT_EQ((*boxes.value)[0].label, u"badge"_s);
    EXPECT_TRUE((*boxes.value)[0].charConfidences.has_value());
    EXPECT_EQ((*boxes.value)[1].text, QString());
    EXPECT_FALSE((*boxes.value)[1].confidence.has_value());

    test::run(eyes->close());
}

TEST_F(PaddleEyesTest, ReadersShareTheCpuSetWhichIsFreedWhenIdle)
{
    auto a = reader();
    auto b = reader();
    ASSERT_TRUE(test::run(a->processImage(blank(64, 64))).ok());
    ASSERT_TRUE(test::run(b->processImage(blank(64, 64))).ok());
    // Both readers hold the very same set, so the second read loaded no second copy.
    EXPECT_EQ(a->leasedSet(), b->leasedSet());
    EXPECT_TRUE(a->leasedSet()->twoAtOnce());
    test::run(a->close());
    EXPECT_FALSE(a->holdsLease());
    // Time passing while one lease is still out must not count as idle time.
    timers.advance(200s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(printed.filter(u"paddle models freed"_s).isEmpty());  // b still holds it
    test::run(b->close());
    // The idle time runs from the return of the last lease; the 200 s before it do not shorten it.
    timers.advance(180s);
    // The event loop gets several turns, as the line about the free need not appear in the first
    // one.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(printed.filter(u"paddle models freed (det + rec)"_s).size(), 1);
    // A read after close starts over with a new set.
    ASSERT_TRUE(test::run(a->processImage(blank(64, 64))).ok());
    EXPECT_TRUE(a->holdsLease());
    test::run(a->close());
}

TEST_F(PaddleEyesTest, CloseDuringTheFirstAcquisitionReleasesItsLease)
{
    auto eyes = reader();
    // The read is begun but not waited for, so close arrives while the models are still being
    // acquired. The read must still finish with a proper, empty result, and the lease it obtains
    // must not stay with the closed reader.
    auto read = eyes->processImage(blank(64, 64));
    test::run(eyes->close());
    const auto result = test::run(std::move(read));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(result.value->blocks.empty());
    EXPECT_FALSE(eyes->holdsLease());
}

// Work on a reader made on a thread with its own loop, the way the scan worker uses it.
struct ThreadRead {
    // The thread that both continuations are expected to resume on.
    QThread *thread = nullptr;
    std::atomic<bool> readOnThread {false};
    std::atomic<bool> closedOnThread {false};
    // Set last, after the plain fields `error` and `blocks` are written. The test thread reads
    // those only once it has seen this flag, which makes it safe for them not to be atomic.
    std::atomic<bool> done {false};
    QString error;
    std::size_t blocks = 0;
};

// The reader and the image are taken by value, so the coroutine keeps them alive across its
// suspensions. `out` is a bare pointer, and the caller has to keep it valid until `done` is set.
Detached readOnThisThread(std::shared_ptr<PaddleEyes> eyes, InputImage image, ThreadRead *out)
{
    auto reading = eyes->processImage(std::move(image));
    const auto read = co_await reading;
    // Checked after the co_await, since that is where a continuation could end up on another
    // thread.
    out->readOnThread = QThread::currentThread() == out->thread;
    if (read.ok()) {
        out->blocks = read.value->blocks.size();
    } else {
        out->error = read.error;
    }
    auto closing = eyes->close();
    co_await closing;
    out->closedOnThread = QThread::currentThread() == out->thread;
    out->done = true;
}

TEST_F(PaddleEyesTest, AReaderOnAWorkerThreadFinishesItsReadsThere)
{
    // A line of dark strokes on a light ground: enough for the detector to hand the recogniser a box.
    InputImageMetadata meta;
    meta.width = 480;
    meta.height = 120;
    meta.bytesPerRow = 480;
    QByteArray plane(480 * 120, static_cast<char>(235));
    for (int y = 40; y < 80; ++y) {
        for (int x = 40; x < 440; ++x) {
            // Strokes 6 wide with gaps of 8: x from 42 to 47 is dark and 48 to 55 light. Drawing
            // them by hand needs no fonts, so this test also runs without a Gui application.
            if (x % 14 < 6) {
                plane[y * 480 + x] = static_cast<char>(20);
            }
        }
    }
    InputImage image = InputImage::fromBytes(plane, meta);

    QThread worker;
    worker.setObjectName(u"reader-test"_s);
    // An object that lives on the worker thread; calls queued to it run in that thread's event
    // loop.
    QObject anchor;
    anchor.moveToThread(&worker);
    worker.start();
    ThreadRead out;
    out.thread = &worker;
    // reader() is called inside the lambda, so the reader is also created on the worker and
    // belongs to that thread from the start.
    QMetaObject::invokeMethod(
        &anchor, [this, image, &out] { readOnThisThread(reader(), image, &out); }, Qt::QueuedConnection);
    const bool done = test::waitUntil([&] { return out.done.load(); }, 20000);
    // The thread is stopped before the assertion: a failing ASSERT returns at once, and destroying
    // a QThread that is still running ends the process.
    worker.quit();
    worker.wait();
    ASSERT_TRUE(done);
    EXPECT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    EXPECT_TRUE(out.readOnThread.load());
    EXPECT_TRUE(out.closedOnThread.load());
    const auto calls = printed.filter(u"reader call: 480x120 "_s);
    ASSERT_EQ(calls.size(), 1);
    // Without a box the recogniser would be skipped, and the test would say nothing about its way
    // back to the thread.
    EXPECT_FALSE(calls[0].contains(u"boxes 0 "_s)) << calls[0].toStdString();
}

// A whole-card read takes the idle lane beside its own for its lines; each line answers as a box read
// of it on one lane does, in the card's box order, and a read arriving meanwhile waits and answers.
TEST_F(PaddleEyesTest, ACardReadsItsLinesOnBothIdleLanesWithTheAnswersOfOneLane)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) {
        GTEST_SKIP() << "printing a line needs fonts, which need a Gui application";
    }
    if (PaddleEyes::processorCount() < 2) {
        GTEST_SKIP() << "a card's lines take two lanes on two processors or more";
    }
    const QStringList texts {u"LOB-EN005"_s, u"BLUE-EYES WHITE DRAGON"_s, u"OP01-001"_s, u"ATK 3000 DEF 2500"_s,
        u"ST01-012"_s, u"DRAGON LEGEND"_s};
    const InputImage card = printedLines(texts);
    auto eyes = reader();
    ASSERT_TRUE(test::run(eyes->processImage(blank(64, 64))).ok());  // loaded; on lane 0
    // Lane 1 has not been used yet, so any capacity it shows later must come from the card read.
    EXPECT_EQ(eyes->laneBuffers(1).inputCapacity(), 0u);
    const CardPlan everyLine = [](const std::vector<OcrRect> &rects, int, int) {
        // One label per rectangle, so that every detected line is read.
        return CardReadPlan {u"lines"_s, std::vector<std::optional<QString>>(rects.size(), u"line"_s)};
    };
    const auto scan = test::run(eyes->readCard(card, everyLine));
    ASSERT_TRUE(scan.ok()) << scan.error.toStdString();
    EXPECT_GT(eyes->laneBuffers(1).inputCapacity(), 0u) << "the lines ran on one lane";
    std::vector<CardBox> boxes = scan.value->boxes;
    // At least as many, not exactly: the detector may find more boxes than lines printed.
    ASSERT_GE(boxes.size(), texts.size());
    QStringList read;
    for (const CardBox &b : boxes) {
        EXPECT_EQ(b.label, u"line"_s);
        read << b.text;
    }
    for (const QString &t : texts) {
        EXPECT_TRUE(read.contains(t)) << t.toStdString() << " not in " << read.join(u" | "_s).toStdString();
    }
    // The same boxes are read again on one lane as the reference. Text and confidences are
    // compared exactly, so sharing the lines between lanes must not alter how any of them is
    // computed, nor their order.
    const auto oneLane = test::run(eyes->readBoxes(card, boxes, u"line"_s));
    ASSERT_TRUE(oneLane.ok());
    ASSERT_EQ(oneLane.value->size(), boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ((*oneLane.value)[i].text, boxes[i].text) << i;
        EXPECT_EQ((*oneLane.value)[i].confidence, boxes[i].confidence) << i;
        EXPECT_EQ((*oneLane.value)[i].charConfidences, boxes[i].charConfidences) << i;
    }

    // Reads queued beside a card read: each answers as it does alone.
    for (int round = 0; round < 3; ++round) {
        // Everything is passed as an argument and not captured: a coroutine copies its parameters
        // into its own frame, while captures stay in the lambda object and are lost with it.
        auto both = test::run([](std::shared_ptr<PaddleEyes> eyes, InputImage card, CardPlan plan,
                                  InputImage line) -> QCoro::Task<std::pair<QStringList, QString>> {
            // Both reads are started before either is awaited, so the second arrives while the
            // card is being read.
            auto cardTask = eyes->readCard(card, plan);
            auto lineTask = eyes->processImage(line);
            const auto s = co_await cardTask;
            const auto l = co_await lineTask;
            QStringList texts;
            for (const CardBox &b : s.value ? s.value->boxes : std::vector<CardBox> {}) {
                texts << b.text;
            }
            // A failed read returns its error as the text, so the comparison below prints the
            // reason.
            co_return std::pair {texts, l.value ? l.value->text.trimmed() : l.error};
        }(eyes, card, everyLine, printedLine(u"OP01-001"_s, InputImageRotation::rotation0deg)));
        EXPECT_EQ(both.first, read) << round;
        EXPECT_EQ(both.second, u"OP01-001"_s) << round;
    }
    test::run(eyes->close());
}

TEST(SessionThreads, HalfTheProcessorsAtLeastOne)
{
    // Half of one rounds down to 0 and is raised to 1. Without the CPU set the answer is 0
    // whatever the processor count.
    EXPECT_EQ(PaddleEyes::sessionThreads(true, 1), 1);
    EXPECT_EQ(PaddleEyes::sessionThreads(true, 2), 1);
    EXPECT_EQ(PaddleEyes::sessionThreads(true, 8), 4);
    EXPECT_EQ(PaddleEyes::sessionThreads(false, 8), 0);
}

TEST(SessionThreads, TheDetectorTakesBothOfTwoProcessors)
{
    struct Case {
        bool cpuSet;
        int processors;
        int threads;
    };
    // These counts fit half the processors but at least two, and never more than there are: 3
    // gives 2 where plain halving gives 1, and a single processor still gives 1.
    for (const Case c : {Case {true, 1, 1}, Case {true, 2, 2}, Case {true, 3, 2}, Case {true, 4, 2}, Case {true, 8, 4},
             Case {false, 2, 0}}) {
        EXPECT_EQ(PaddleEyes::detectorThreads(c.cpuSet, c.processors), c.threads) << c.processors;
    }
}

}  // namespace
}  // namespace tandrel
