// The whole-card read: geometry, the card-read plan, the labelled lines and their texts, the logs and
// the choice between a card read and its fallback.
#include "app/readers/vision/whole_card.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// A card filling a 1000 x 1000 frame: crop pixels are card thousandths.
WholeCardGeom fullCard()
{
    return WholeCardGeom::of(1000, 1000, FrameRect {0, 0, 1, 1});
}

// Turns card fractions into crop pixels. The factor of 1000 is right only together with
// fullCard(), where a box edge at 0.05 lands on pixel 50.
OcrRect px(double l, double t, double r, double b)
{
    return OcrRect {l * 1000, t * 1000, r * 1000, b * 1000};
}

// A box with no label stands for one the card read skipped. Confidences left out stay nullopt,
// which the line log prints as a dash rather than as zero.
CardBox box(OcrRect rect, std::optional<QString> label, QString text = {}, std::optional<double> mean = std::nullopt,
    std::optional<double> min = std::nullopt, double angle = 0)
{
    CardBox b;
    b.rect = rect;
    b.angle = angle;
    b.label = std::move(label);
    b.text = std::move(text);
    b.confidence = mean;
    b.minConfidence = min;
    return b;
}

// The mean of 0.9 and minimum of 0.7 set here come back in the confidence checks of the title
// test. Every line gets the same crop rectangle, so lines built here differ by text and angle
// unless a card rectangle is passed.
WholeCardLine line(QString text, double angle, QRectF card = QRectF(0.1, 0.1, 0.5, 0.05))
{
    WholeCardLine l;
    l.field = u"name"_s;
    l.cardRect = card;
    l.cropRect = OcrRect {10, 10, 60, 15};
    l.text = std::move(text);
    l.mean = 0.9;
    l.min = 0.7;
    l.angle = angle;
    return l;
}

TEST(WholeCardGeometry, MarginClampRoundingAndBadRectangles)
{
    const WholeCardGeom full = fullCard();
    EXPECT_EQ((std::array {full.left, full.top, full.width, full.height}), (std::array {0, 0, 1000, 1000}));
    const WholeCardGeom inner = WholeCardGeom::of(100, 100, FrameRect {0.1, 0.1, 0.8, 0.8});
    // 0.1 - 0.032 = 0.068 → 7; 0.864 of 100 → 86.
    EXPECT_EQ((std::array {inner.left, inner.top, inner.width, inner.height}), (std::array {7, 7, 86, 86}));
    // The crop starts at pixel 7, so crop edges 3 and 83 are frame pixels 10 and 90, the card's
    // own edges at 0.1 and 0.9, and map to 0 and 1. The bottom, 43 + 7 = 50, is (0.5 - 0.1) / 0.8
    // = 0.5 of the card.
    const QRectF card = inner.cardRectOf(OcrRect {3, 3, 83, 43});
    EXPECT_DOUBLE_EQ(card.left(), 0.0);
    EXPECT_DOUBLE_EQ(card.right(), 1.0);
    EXPECT_DOUBLE_EQ(card.bottom(), 0.5);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A non-finite position, width or height must each be enough to empty the crop in both
    // directions, even when the other numbers are good.
    for (const FrameRect &bad : {FrameRect {nan, 0, 1, 1}, FrameRect {0, 0, inf, 1}, FrameRect {0, 0, 1, nan}}) {
        const WholeCardGeom g = WholeCardGeom::of(100, 100, bad);
        // An empty crop: the engine cuts nothing under 8 x 8.
        EXPECT_EQ(g.width, 0);
        EXPECT_EQ(g.height, 0);
    }
    // A card without area maps every box to NaN, which no field region holds.
    const QRectF flat = WholeCardGeom::of(100, 100, FrameRect {0.5, 0.5, 0, 0}).cardRectOf(OcrRect {0, 0, 1, 1});
    EXPECT_TRUE(std::isnan(flat.left()));

    // Band pixels: the band's origin rounded in frame pixels, every edge clamped to the band.
    const OcrRect band = full.toBand(OcrRect {50, 900, 300, 950}, FrameRect {0.0, 0.8, 1, 0.2}, 1000, 120);
    // The band starts at row 0.8 * 1000 = 800, so the top is 900 - 800 = 100. The bottom would be
    // 150 and is cut to the band's height of 120.
    EXPECT_EQ(band, (OcrRect {50, 100, 300, 120}));
    // This band starts at (500, 950): the right edge falls to -200 and the top to -50, both
    // clamped to 0, and the bottom is 0 already. The NaN left edge must come out as 0 too, not
    // spread into the result.
    EXPECT_EQ(
        full.toBand(OcrRect {nan, 900, 300, 950}, FrameRect {0.5, 0.95, 1, 0.2}, 100, 100), (OcrRect {0, 0, 0, 0}));

    struct Region {
        FrameRect zone, card;
        std::optional<QRectF> want;
    };
    // In the first case the zone is shifted by the card's corner and divided by its size: (0.2 -
    // 0.1) / 0.8 = 0.125, (0.3 - 0.1) / 0.8 = 0.25, then 0.4 / 0.8 = 0.5 and 0.2 / 0.8 = 0.25. A
    // card of zero width or a non-finite number in either rectangle gives no region instead of a
    // NaN one.
    for (const Region &r : {Region {{0.2, 0.3, 0.4, 0.2}, {0.1, 0.1, 0.8, 0.8}, QRectF(0.125, 0.25, 0.5, 0.25)},
             Region {{0.2, 0.3, 0.4, 0.2}, {0.1, 0.1, 0, 0.8}, std::nullopt},
             Region {{nan, 0.3, 0.4, 0.2}, {0.1, 0.1, 0.8, 0.8}, std::nullopt},
             Region {{0.2, 0.3, 0.4, 0.2}, {0.1, inf, 0.8, 0.8}, std::nullopt}}) {
        const std::optional<QRectF> got = whole_card::cardRegionOf(r.zone, r.card);
        // This has to stop the test on a mismatch, because the edge checks below read the wanted
        // rectangle whenever a region was returned.
        ASSERT_EQ(got.has_value(), r.want.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(got->left(), r.want->left());
            EXPECT_DOUBLE_EQ(got->top(), r.want->top());
            EXPECT_DOUBLE_EQ(got->right(), r.want->right());
            EXPECT_DOUBLE_EQ(got->bottom(), r.want->bottom());
        }
    }
}

TEST(WholeCardGeometry, UprightCropsTurnByTheRotationModulo360)
{
    // A grey 6 x 4 plane at stride 8 whose bytes are 10 * row + column; padding bytes are 255.
    const int w = 6, h = 4, stride = 8;
    // Each pixel's byte names its own stored place, so a wrong turn shows in the numbers. A crop
    // that strays into the two padding columns picks up 255.
    std::vector<std::uint8_t> plane(std::size_t(stride * h), 255);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            plane[std::size_t(r * stride + c)] = std::uint8_t(10 * r + c);
    struct Case {
        int rotation;
        std::vector<std::uint8_t> firstRow;  // 3 wide, from upright (1, 1)
    };
    // At 90 degrees upright (1, 1) is stored column 1, row 4 - 1 - 1 = 2, hence 21, and each step
    // right goes one stored row up: 11, then 1. 450 and -270 reduce to 90, and -90 to 270, while
    // 45 and -45 are no quarter turns and read unturned.
    for (const Case &c : {Case {0, {11, 12, 13}}, Case {90, {21, 11, 1}}, Case {180, {24, 23, 22}},
             Case {270, {14, 24, 34}}, Case {450, {21, 11, 1}}, Case {-90, {14, 24, 34}}, Case {45, {11, 12, 13}},
             Case {-45, {11, 12, 13}}, Case {-270, {21, 11, 1}}}) {
        // Six bytes are exactly the 3 x 2 crop, so this also covers the smallest output that is
        // accepted.
        std::vector<std::uint8_t> out(6, 7);
        ASSERT_TRUE(whole_card::cropUprightLuma(plane, w, h, stride, c.rotation, 1, 1, 3, 2, out)) << c.rotation;
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 3), c.firstRow) << c.rotation;
        // The value crop of neutral chroma is the grey itself, in the same order.
        ChromaSampler grey {QByteArray(3 * 2, char(128)), QByteArray(3 * 2, char(128)), 0, 1, 3, 0, 1, 3};
        std::vector<std::uint8_t> value(6, 7);
        ASSERT_TRUE(whole_card::cropUprightValue(plane, w, h, stride, c.rotation, 1, 1, 3, 2, value, grey));
        // Comparing the whole buffer ties the second row and the turned loops of the value crop to
        // those of the grey crop.
        EXPECT_EQ(value, out) << c.rotation;
    }
    // Outside the upright frame (a turned frame is 4 wide), a short plane or a short output: refused, untouched.
    std::vector<std::uint8_t> out(64, 7);
    // 2 + 3 = 5 exceeds the turned width of 4, though the same crop would fit the unturned width
    // of 6.
    EXPECT_FALSE(whole_card::cropUprightLuma(plane, w, h, stride, 90, 2, 0, 3, 2, out));
    EXPECT_FALSE(whole_card::cropUprightLuma(plane, w, h, stride, 0, -1, 0, 3, 2, out));
    // The farthest byte of the full crop is 3 * 8 + 5 = 29, beyond the 20 bytes given. A half turn
    // reads that byte first, so the size must be checked before the loop starts.
    EXPECT_FALSE(whole_card::cropUprightLuma(std::span(plane).first(20), w, h, stride, 180, 0, 0, 6, 4, out));
    // A 3 x 2 crop needs six bytes of output, one more than it gets here.
    EXPECT_FALSE(whole_card::cropUprightLuma(plane, w, h, stride, 0, 0, 0, 3, 2, std::span(out).first(5)));
    EXPECT_FALSE(whole_card::cropUprightLuma(plane, w, h, stride, 0, 0, 0, 0, 2, out));
    EXPECT_EQ(out[0], 7);
}

TEST(WholeCardRead, PlanLabelsUsefulFieldsOfTheRecognisedFrame)
{
    const GameLayout *mtg = card_layouts::layoutFor(u"mtg"_s);
    ASSERT_NE(mtg, nullptr);
    // A 2015 card: name, type line, number block bottom left and copyright bottom right.
    const std::vector<OcrRect> boxes {
        px(0.05, 0.05, 0.5, 0.1), px(0.05, 0.56, 0.9, 0.6), px(0.05, 0.9, 0.3, 0.95), px(0.6, 0.95, 0.95, 0.99)};
    const CardReadPlan plan = whole_card::planCardRead(*mtg, fullCard(), boxes);
    EXPECT_EQ(plan.layout, u"mtg.2015"_s);
    // The labels run parallel to the boxes, one entry each in the same order. The type line keeps
    // an empty entry rather than being left out, so later labels still match their boxes.
    const std::vector<std::optional<QString>> want {u"name"_s, std::nullopt, u"collector"_s, u"copyright"_s};
    EXPECT_EQ(plan.labels, want);
    // No boxes, or boxes of a card without area: a label per box, no frame, nothing thrown.
    EXPECT_TRUE(whole_card::planCardRead(*mtg, fullCard(), {}).labels.empty());
    // With a card that has no area the boxes match no region, so no frame can be recognised from
    // them.
    const CardReadPlan flat
        = whole_card::planCardRead(*mtg, WholeCardGeom::of(100, 100, FrameRect {0.5, 0.5, 0, 0}), boxes);
    EXPECT_TRUE(flat.layout.isEmpty());
    EXPECT_EQ(flat.labels.size(), boxes.size());
}

TEST(WholeCardRead, LinesSkipsCountsAndLogs)
{
    CardScan scan;
    scan.layout = u"mtg.2015"_s;
    // The four boxes cover a text with a line break, a tilted box without a label, a read without
    // confidences, and a read that came back blank.
    scan.boxes = {box(px(0.05, 0.05, 0.5, 0.1), u"name"_s, u"Lightning\nBolt"_s, 0.9, 0.8),
        box(px(0.05, 0.56, 0.9, 0.6), std::nullopt, {}, std::nullopt, std::nullopt, 2.0),
        box(px(0.05, 0.9, 0.3, 0.95), u"collector"_s, u"0123 R MKM"_s),
        box(px(0.6, 0.95, 0.95, 0.99), u"copyright"_s, u"   "_s, 0.5, 0.5)};
    scan.detMs = 12;
    scan.recMs = 34;
    scan.arm = u"F"_s;
    const WholeCardRead read = WholeCardRead::of(u"mtg"_s, fullCard(), scan);
    ASSERT_NE(read.frame, nullptr);
    EXPECT_EQ(read.frame->id, u"mtg.2015"_s);
    EXPECT_EQ(read.boxCount, 4);
    // The blank copyright box counts as read but gives no line.
    EXPECT_EQ(read.readCount, 3);
    ASSERT_EQ(read.lines.size(), 2u);
    ASSERT_EQ(read.boxes.size(), 4u);
    // A blank read keeps its box in the list but with no line attached, so box indexes still match
    // those of the scan.
    EXPECT_FALSE(read.boxes[3].line.has_value());
    EXPECT_TRUE(read.boxes[2].line.has_value());
    ASSERT_EQ(read.skips.size(), 1u);
    // The skipped box carries no label, so its field name here comes from where it lies on the
    // recognised frame.
    EXPECT_EQ(read.skips[0].field, u"type"_s);

    EXPECT_EQ(read.layoutLog(),
        u"layout: mtg frame=mtg.2015 card=1000x1000 det=12ms rec=34ms boxes=4 read=3 "
        "skipped=1 fields=name:1,collector:1 arm=F"_s);
    // The line break in the name is logged as a space, so each entry stays on one log line. The
    // name text checked further down keeps the break.
    EXPECT_EQ(read.lineLogs(),
        (QStringList {u"layout line: name [0.050,0.050,0.500,0.100] conf=0.90/0.80 "
                      "\"Lightning Bolt\""_s,
            u"layout line: collector [0.050,0.900,0.300,0.950] conf=-/- "
            "\"0123 R MKM\""_s}));
    EXPECT_EQ(read.skipLogs(), (QStringList {u"layout skip: type [0.050,0.560,0.900,0.600] angle=2.0"_s}));

    // The 2015 band is the collector block; the band text is placed in the band's pixels.
    const RecognizedText band = read.bandText(FrameRect {0, 0.8, 1, 0.2}, 1000, 200);
    EXPECT_EQ(band.text, u"0123 R MKM"_s);
    ASSERT_EQ(band.blocks.size(), 1u);
    // The band starts at pixel 800 of the crop, so rows 900 to 950 become 100 to 150 and the
    // columns stay as they are.
    EXPECT_EQ(band.blocks[0].lines[0].rect, (OcrRect {50, 100, 300, 150}));
    // The line is split at its spaces into 0123, R and MKM.
    EXPECT_EQ(band.blocks[0].lines[0].elements.size(), 3u);
    EXPECT_EQ(read.nameText().text, u"Lightning\nBolt"_s);
    EXPECT_EQ(read.nameLines().size(), 1u);

    // Boxes by centre: left and top edges inclusive, right and bottom exclusive.
    const QRectF c = read.boxes[2].cardRect;
    // Worked out from the box's own rectangle, so that the regions below have an edge exactly on
    // this point, (0.175, 0.925).
    const QPointF centre((c.left() + c.right()) / 2, (c.top() + c.bottom()) / 2);
    EXPECT_EQ(read.boxesIn(QRectF(centre, QPointF(1, 1))).size(), 2u);
    // The collector centre sits on the excluded right edge, and the other three centres lie
    // further right.
    EXPECT_EQ(read.boxesIn(QRectF(QPointF(0, 0), QPointF(centre.x(), 1))).size(), 0u);
    EXPECT_EQ(read.boxesIn(QRectF(QPointF(0, 0), QPointF(1, centre.y()))).size(), 2u);

    // No arm, no frame, no lines.
    CardScan bare;
    bare.boxes = {box(px(0.4, 0.4, 0.5, 0.45), std::nullopt)};
    const WholeCardRead none = WholeCardRead::of(u"mtg"_s, fullCard(), bare);
    EXPECT_EQ(
        none.layoutLog(), u"layout: mtg frame=? card=1000x1000 det=0ms rec=0ms boxes=1 read=0 skipped=1 fields="_s);
    // With no frame there are no regions to name the box by, so the field is logged as a dash.
    EXPECT_EQ(none.skipLogs(), (QStringList {u"layout skip: - [0.400,0.400,0.500,0.450] angle=0.0"_s}));
    EXPECT_TRUE(none.bandText(FrameRect {0, 0.8, 1, 0.2}, 1000, 200).blocks.empty());
    // A game without a layout, a frame id the layout lacks: read without regions, nothing thrown.
    scan.layout = u"mtg.1850"_s;
    EXPECT_EQ(WholeCardRead::of(u"mtg"_s, fullCard(), scan).frame, nullptr);
    const WholeCardRead unknown = WholeCardRead::of(u"nosuchgame"_s, fullCard(), scan);
    EXPECT_EQ(unknown.layout, nullptr);
    // Lines are built from the labels and texts in the scan, so they survive an unknown game.
    // Picking band lines needs the layout, hence the empty band.
    EXPECT_EQ(unknown.lines.size(), 2u);
    EXPECT_TRUE(unknown.bandLines().empty());
}

TEST(WholeCardRead, BandLinesKeepTheCodeOfTheCardInHand)
{
    struct Case {
        const char *what;
        QString game;
        std::vector<CardBox> boxes;
        QStringList band;
    };
    // All of these boxes are labelled collector, whatever their text, so only the text can tell a
    // card code from another collector line.
    const auto code
        = [](const QString &text, double top) { return box(px(0.05, top, 0.3, top + 0.03), u"collector"_s, text); };
    // For gundam, the lowest code on the card wins: GD02-045 at 0.95 drops GD01-001 at 0.5. The
    // rule touches only texts that look like codes, so Bandai 2025 stays although it lies higher
    // still.
    const QList<Case> cases {
        {"a code high on a card behind and one at the bottom", u"gundam"_s,
            {code(u"GD01-001"_s, 0.5), code(u"GD02-045"_s, 0.95)}, {u"GD02-045"_s}},
        {"one code line: nothing dropped", u"gundam"_s, {code(u"GD01-001"_s, 0.5)}, {u"GD01-001"_s}},
        {"a collector line that is no code stays", u"gundam"_s,
            {code(u"Bandai 2025"_s, 0.4), code(u"GD01-001"_s, 0.5), code(u"GD02-045"_s, 0.95)},
            {u"Bandai 2025"_s, u"GD02-045"_s}},
        {"other games keep both codes", u"mtg"_s, {code(u"GD01-001"_s, 0.5), code(u"GD02-045"_s, 0.95)},
            {u"GD01-001"_s, u"GD02-045"_s}},
        {"a CJK name joins the band, a Latin one does not", u"gundam"_s,
            {box(px(0.1, 0.6, 0.8, 0.65), u"name"_s, u"ガンダム"_s),
                box(px(0.1, 0.2, 0.8, 0.25), u"name"_s, u"Gundam"_s), code(u"GD01-001"_s, 0.95)},
            {u"ガンダム"_s, u"GD01-001"_s}},
    };
    for (const Case &c : cases) {
        // The scan names no frame, so these band lines are chosen without one.
        CardScan scan;
        scan.boxes = c.boxes;
        QStringList got;
        for (const WholeCardLine &l : WholeCardRead::of(c.game, fullCard(), scan).bandLines())
            got.append(l.text);
        EXPECT_EQ(got, c.band) << c.what;
    }
}

TEST(WholeCardRead, TitleBandAndConfidencesKeepLevelLines)
{
    // The angles sit around the limit: -40 still counts as level, 41 does not, and NaN must be
    // treated as tilted.
    const std::vector<WholeCardLine> lines {line(u"Llanowar"_s, 0), line(u"tilted"_s, 41), line(u"Elves"_s, -40),
        line(u"nan"_s, std::numeric_limits<double>::quiet_NaN())};
    // The level lines joined in order come first, then each one alone.
    EXPECT_EQ(whole_card::titleBandLines(lines), (QStringList {u"Llanowar Elves"_s, u"Llanowar"_s, u"Elves"_s}));
    // With no level line the result is one empty string, not an empty list, so there is an entry
    // in either case.
    EXPECT_EQ(whole_card::titleBandLines({line(u"tilted"_s, 41)}), (QStringList {QString()}));
    EXPECT_EQ(whole_card::titleBandLines({}), (QStringList {QString()}));

    std::vector<std::pair<WholeCardLine, OcrRect>> placed;
    for (const WholeCardLine &l : lines)
        placed.emplace_back(l, l.cropRect);
    const RecognizedText text = whole_card::recognizedTextOf(placed);
    // Tilted lines are still part of the recognised text. They are dropped only when the
    // confidences are gathered from it.
    EXPECT_EQ(text.text, u"Llanowar\ntilted\nElves\nnan"_s);
    const std::vector<LineConf> confs = whole_card::labelledConfs(text);
    ASSERT_EQ(confs.size(), 2u);
    EXPECT_EQ(confs[0].text, u"Llanowar"_s);
    EXPECT_EQ(confs[1].text, u"Elves"_s);
    EXPECT_EQ(confs[1].mean, 0.9);
    EXPECT_EQ(confs[1].min, 0.7);
}

TEST(WholeCardRead, RegionTextFillsSkippedBoxesFromTheirSeparateRead)
{
    CardScan scan;
    // One read box, one labelled box that came back blank, and three skipped boxes without a
    // label.
    scan.boxes = {box(px(0.1, 0.6, 0.9, 0.65), u"name"_s, u"Read line"_s, 0.9, 0.8),
        box(px(0.1, 0.66, 0.9, 0.7), u"name"_s, u" "_s),
        box(px(0.1, 0.71, 0.9, 0.75), std::nullopt, {}, std::nullopt, std::nullopt, 3.0),
        box(px(0.1, 0.76, 0.9, 0.8), std::nullopt), box(px(0.1, 0.81, 0.9, 0.85), std::nullopt)};
    const WholeCardRead read = WholeCardRead::of(u"gundam"_s, fullCard(), scan);
    // The second skipped box reads blank, the third has no read of its own.
    const RecognizedText text = whole_card::regionText(
        read.boxes, {box({}, u"effect"_s, u"Deploy: draw 1."_s, 0.8, 0.6), box({}, u"effect"_s, u"  "_s)});
    EXPECT_EQ(text.text, u"Read line\nDeploy: draw 1."_s);
    ASSERT_EQ(text.blocks.size(), 2u);
    const TextLine &filled = text.blocks[1].lines[0];
    // Place and angle come from the box found on the card, text and confidences from its separate
    // read, whose own rectangle is empty here. Landing at 0.71 also shows that the blank labelled
    // box at 0.66 does not use up a separate read.
    EXPECT_EQ(filled.rect, px(0.1, 0.71, 0.9, 0.75));
    EXPECT_EQ(filled.angle, 3.0);
    EXPECT_EQ(filled.minConfidence, 0.6);
    EXPECT_TRUE(whole_card::regionText(read.boxes, {}).blocks.size() == 1);
}

// Counts its runs through the pointer, so the test can tell a source that was not asked from one
// that found nothing.
QCoro::Task<std::optional<int>> give(std::optional<int> v, int *runs)
{
    ++*runs;
    co_return v;
}

TEST(WholeCardRead, CardReadFirstPrefersAnAcceptedAttemptThenTheFallback)
{
    struct Case {
        const char *what;
        bool attempt;
        std::optional<int> tried, fallback, want;
        int fallbackRuns;
    };
    // The accept rule approves 1 only.
    for (const Case &c : {Case {"no attempt", false, std::nullopt, 5, 5, 1},
             Case {"accepted attempt", true, 1, 5, 1, 0}, Case {"rejected attempt, fallback finds", true, 2, 5, 5, 1},
             Case {"rejected attempt, fallback finds nothing", true, 2, std::nullopt, 2, 1},
             Case {"attempt and fallback find nothing", true, std::nullopt, std::nullopt, std::nullopt, 1}}) {
        int attempts = 0, fallbacks = 0;
        // Left empty for the case without an attempt, which must go straight to the fallback.
        std::function<QCoro::Task<std::optional<int>>()> attempt;
        if (c.attempt)
            attempt = [&] { return give(c.tried, &attempts); };
        // The accept rule judges the attempt alone: a fallback value of 5 is returned although the
        // rule would turn it down.
        const std::optional<int> got = test::run(whole_card::cardReadFirst<int>(
            attempt, [&] { return give(c.fallback, &fallbacks); }, [](const int &v) { return v == 1; }));
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(fallbacks, c.fallbackRuns) << c.what;
        EXPECT_EQ(attempts, c.attempt ? 1 : 0) << c.what;
    }
}

TEST(WholeCardRead, SwitchesAndTheirStartLine)
{
    // The value channel ignores letter case and is off for an empty name. The whole-card switch is
    // off even for mtg, so the two are independent.
    for (const QString &game : {u"mtg"_s, u"MTG"_s, u"Mtg"_s, u"gundam"_s, u"pokemon"_s, u""_s}) {
        EXPECT_FALSE(whole_card::wholeCardGameOn(game)) << game.toStdString();
        EXPECT_EQ(whole_card::wholeCardValueOn(game), game.toLower() == u"mtg"_s) << game.toStdString();
    }
    EXPECT_EQ(whole_card::valueChannelLine(), u"whole card: value channel ON for mtg (TANDREL_WHOLE_CARD_VALUE)"_s);
}

}  // namespace
}  // namespace tandrel
