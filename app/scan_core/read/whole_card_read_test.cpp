// The resolve step's whole-card read with a scripted card reader: what it keeps on the frame read,
// what it logs, and what a closed engine or a failed read leaves behind.
#include "app/scan_core/worker/scan_engine.h"

#include "app/platform/core/clock.h"
#include "app/readers/vision/stare.h"
#include "app/scan_core/frame/frame_resolve.h"
#include "app/scan_core/read/band_reads.h"
#include "app/scan_core/worker/scan_core.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

struct ScriptBox {
    OcrRect rect;
    QString text;  // what a recognised box reads
    double angle = 0;
};

// A card reader that detects the scripted boxes, asks the plan for their labels after a zero-delay
// timer and recognises only the labelled ones.
class ScriptedCardEyes final : public CardEyes {
public:
    // The order matters, because the plan's labels are matched to these boxes by index.
    std::vector<ScriptBox> boxes;
    std::optional<QString> error;
    // Runs while the read is in flight, so a test can change the game or dispose the core under a
    // waiting resolve.
    std::function<void()> during;
    int cardReads = 0;
    int imageReads = 0;
    std::optional<CardReadPlan> lastPlan;

    // The plain read succeeds with an empty text; the tests only look at how often it was called.
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        ++imageReads;
        co_await QCoro::sleepFor(0ms);
        co_return OcrOutcome<RecognizedText>::success(RecognizedText {});
    }
    QCoro::Task<OcrOutcome<CardScan>> readCard(InputImage image, CardPlan plan) override
    {
        ++cardReads;
        co_await QCoro::sleepFor(0ms);
        // The hook comes after the suspension and before any result, so the caller resumes into a
        // state that has already changed.
        if (during)
            during();
        if (error)
            co_return OcrOutcome<CardScan>::failure(*error);
        std::vector<OcrRect> rects;
        for (const ScriptBox &b : boxes)
            rects.push_back(b.rect);
        const int w = int(image.metadata.width), h = int(image.metadata.height);
        // The plan sees only the rectangles and the image size, so labels are chosen before any
        // text exists, and a failed read leaves `lastPlan` empty.
        lastPlan = plan(rects, w, h);
        CardScan scan;
        scan.width = w;
        scan.height = h;
        scan.layout = lastPlan->layout.isEmpty() ? std::nullopt : std::optional(lastPlan->layout);
        // These fixed times and the arm come back word for word in the log line that the first
        // test expects.
        scan.detMs = 20;
        scan.recMs = 30;
        scan.arm = u"F"_s;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            CardBox box;
            box.rect = boxes[i].rect;
            box.angle = boxes[i].angle;
            // A plan may return fewer labels than there are boxes; the rest count as unlabelled.
            box.label = i < lastPlan->labels.size() ? lastPlan->labels[i] : std::nullopt;
            // An unlabelled box goes into the scan without text, but with its rectangle and angle,
            // which the skip log needs.
            if (box.label) {
                box.text = boxes[i].text;
                box.confidence = 0.9;
                box.minConfidence = 0.8;
            }
            scan.boxes.push_back(box);
        }
        co_return OcrOutcome<CardScan>::success(scan);
    }
    QCoro::Task<OcrOutcome<std::vector<CardBox>>> readBoxes(InputImage, std::vector<CardBox> given, QString) override
    {
        co_return OcrOutcome<std::vector<CardBox>>::success(std::move(given));
    }
    using CardEyes::readBoxes;
    QCoro::Task<void> close() override { co_return; }
};

// Turns fractions of the 1000 x 1000 crop into pixels, so 0.05 becomes 50.
OcrRect px(double l, double t, double r, double b)
{
    return OcrRect {l * 1000, t * 1000, r * 1000, b * 1000};
}

class WholeCardEngineTest : public ::testing::Test {
protected:
    WholeCardEngineTest()
    {
        ScanCore::Options options;
        // The core shares this reader with the fixture, so a test can change the script after the
        // engine has been built.
        options.eyes = eyes;
        options.stare = std::make_shared<Stare>(0);
        engine = std::make_unique<LocalScanEngine>(std::make_shared<ScanCore>(options));
        test::captureLog(lines);
        engine->rearmForScan();
        engine->enterGame(u"mtg"_s);
        // A 2015 Magic card filling a 1000 x 1000 crop.
        eyes->boxes = {{px(0.05, 0.05, 0.5, 0.1), u"Lightning Bolt"_s}, {px(0.05, 0.56, 0.9, 0.6), u"Instant"_s, 1.5},
            {px(0.05, 0.9, 0.3, 0.95), u"0123 R MKM"_s}, {px(0.6, 0.95, 0.95, 0.99), u"™ & © 2024 Wizards"_s}};
    }
    // The capture writes into `lines`, so it has to stop before that member is destroyed.
    ~WholeCardEngineTest() override { test::stopCapturingLog(); }

    ResolveAnswer resolve(bool geometry = true)
    {
        ScanCore &core = engine->core();
        // Starting a frame has to drop the previous geometry, or the case without geometry would
        // still take the whole-card path.
        core.read.startFrame();
        if (geometry)
            core.read.wholeCardGeom = WholeCardGeom::of(1000, 1000, FrameRect {0, 0, 1, 1});
        core.kept.cropWidth = 1000;
        core.kept.cropHeight = 200;
        // A flat grey image is enough, because the scripted reader uses only its width and height.
        InputImage image
            = InputImage::fromBytes(QByteArray(1000 * 1000, char(120)), InputImageMetadata {1000, 1000, {}, {}, 1000});
        return test::run(core.resolve().ocrResolve(std::move(image)));
    }

    // Counts by prefix: "layout: " finds the summary alone, while "layout" also takes in the line
    // and skip logs.
    int logged(const QString &prefix) const
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); }));
    }

    FakeClock clock;
    // Declared after the clock it refers to, and before the engine, which is therefore destroyed
    // while the fake clock is still in place.
    ScopedClock scoped {clock};
    std::shared_ptr<ScriptedCardEyes> eyes = std::make_shared<ScriptedCardEyes>();
    std::unique_ptr<LocalScanEngine> engine;
    QStringList lines;
};

TEST_F(WholeCardEngineTest, ACardReadKeepsItsLabelledLinesAndLogsThem)
{
    const ResolveAnswer answer = resolve();
    ScanCore &core = engine->core();
    EXPECT_EQ(eyes->cardReads, 1);
    EXPECT_EQ(eyes->imageReads, 0);
    ASSERT_TRUE(eyes->lastPlan.has_value());
    EXPECT_EQ(eyes->lastPlan->layout, u"mtg.2015"_s);
    ASSERT_TRUE(core.read.wholeCard.has_value());
    EXPECT_TRUE(core.read.heldRead());
    EXPECT_TRUE(core.read.input.has_value());
    const WholeCardRead &read = *core.read.wholeCard;
    EXPECT_EQ(read.readCount, 3);

    // The band of the 2015 frame is the number block: that is the text the resolve works on.
    EXPECT_EQ(core.context.ocrText, u"0123 R MKM"_s);
    // Without a card index no set code is known, so no corner is read and no raw text goes on.
    EXPECT_FALSE(answer.raw.has_value());
    // Only the number block's line lands in `lineConfs`, whereas `lineByText` also finds the name,
    // each with the script's 0.9 mean and 0.8 minimum.
    ASSERT_EQ(core.read.lineConfs.size(), 1u);
    EXPECT_EQ(core.read.lineConfs[0].mean, 0.9);
    ASSERT_TRUE(core.read.lineByText.contains(u"Lightning Bolt"_s));
    EXPECT_EQ(core.read.lineByText.value(u"Lightning Bolt"_s).min, 0.8);

    EXPECT_EQ(logged(u"layout: mtg frame=mtg.2015 card=1000x1000 det=20ms rec=30ms boxes=4 read=3 skipped=1 "
                     "fields=name:1,collector:1,copyright:1 arm=F"_s),
        1);
    EXPECT_EQ(logged(u"layout line: "_s), 3);
    // The box is logged in fractions of the card, not pixels, and the angle is the 1.5 scripted
    // for the type line.
    EXPECT_EQ(logged(u"layout skip: type [0.050,0.560,0.900,0.600] angle=1.5"_s), 1);
    EXPECT_EQ(core.read.readLogs, read.lineLogs());
    // The ring keeps the layout line only; line and skip logs are per-frame detail.
    const QString ring = Diag::ringText();
    EXPECT_TRUE(ring.contains(u"layout: mtg"_s));
    EXPECT_FALSE(ring.contains(u"layout line:"_s));

    // The band reads serve the name lines and the title band of the kept frame from the card read.
    const std::vector<LineConf> names = core.bands().narrowNameLines();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].text, u"Lightning Bolt"_s);
    // The kept frame is plain grey and holds no title, so the names below can only come from the
    // card read.
    const ScanFrame frame {
        360, 640, ScanFrameFormat::nv21, {ScanPlane {QByteArray(360 * 640, char(90)), 360, 1, std::nullopt}}};
    core.kept.frame = frame;
    EXPECT_EQ(test::run(core.bands().titleBand(frame)), (QStringList {u"Lightning Bolt"_s, u"Lightning Bolt"_s}));
    // Still zero: neither the name lines nor the title band started a plain read of their own.
    EXPECT_EQ(eyes->imageReads, 0);
}

TEST_F(WholeCardEngineTest, ClosedEngineFailedReadAndMissingGeometry)
{
    struct Case {
        const char *what;
        bool geometry;
        // Called after the game is entered and before the resolve, to set up what goes wrong.
        std::function<void(ScanCore &, ScriptedCardEyes &)> arrange;
        std::optional<QString> error;
        int cardReads, imageReads;
    };
    const QList<Case> cases {
        {"game changed during the read", true,
            [this](ScanCore &, ScriptedCardEyes &e) { e.during = [this] { engine->enterGame(u"pokemon"_s); }; },
            std::nullopt, 1, 0},
        {"reader failure", true, [](ScanCore &, ScriptedCardEyes &e) { e.error = u"model run failed"_s; },
            u"model run failed"_s, 1, 0},
        {"no whole-card geometry: the plain read", false, [](ScanCore &, ScriptedCardEyes &) {}, std::nullopt, 0, 1},
        // Last: a disposed core stays closed.
        {"engine closed during the read", true,
            [](ScanCore &core, ScriptedCardEyes &e) { e.during = [&core] { core.dispose(); }; }, std::nullopt, 1, 0},
    };
    // All cases run on one engine. The reader is overwritten in place, because the core holds the
    // same object and would not see a new pointer.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        *eyes = ScriptedCardEyes {};
        eyes->boxes = {{px(0.05, 0.9, 0.3, 0.95), u"0123 R MKM"_s}};
        lines.clear();
        // The first case leaves the engine in another game, so each round enters this one again.
        engine->enterGame(u"mtg"_s);
        ScanCore &core = engine->core();
        c.arrange(core, *eyes);
        const ResolveAnswer answer = resolve(c.geometry);
        // Only the reader's own failure is reported as an error; a read overtaken by a game change
        // or a closed core ends with no error and no card.
        EXPECT_EQ(answer.error, c.error);
        EXPECT_FALSE(answer.card.has_value());
        EXPECT_EQ(eyes->cardReads, c.cardReads);
        EXPECT_EQ(eyes->imageReads, c.imageReads);
        EXPECT_FALSE(core.read.wholeCard.has_value());
        // This covers the summary, line and skip logs at once: a dropped read leaves no layout log
        // behind.
        EXPECT_EQ(logged(u"layout"_s), 0);
    }
}

}  // namespace
}  // namespace tandrel
