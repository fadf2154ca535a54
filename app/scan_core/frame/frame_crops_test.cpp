// Aim geometry, the zone table, the frame crops with their zone reads and stamp windows, and the
// pixel arithmetic of frame preparation.
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/crop_zones.h"
#include "app/scan_core/frame/frame_crops.h"
#include "app/scan_core/frame/frame_prep.h"
#include "app/scan_core/frame/zone_warm_plan.h"
#include "app/scan_core/worker/scan_core.h"

#include "app/platform/core/clock.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Compares each side within 1e-6, so the wanted values may be written with six or seven decimals.
// The text in what names the case when one of the four sides fails.
void expectRect(const FrameRect &r, const FrameRect &want, const char *what)
{
    EXPECT_NEAR(r.left, want.left, 1e-6) << what;
    EXPECT_NEAR(r.top, want.top, 1e-6) << what;
    EXPECT_NEAR(r.width, want.width, 1e-6) << what;
    EXPECT_NEAR(r.height, want.height, 1e-6) << what;
}

// A reader that answers at once and counts its reads.
class InstantEyes final : public OcrEyes {
public:
    int reads = 0;
    // Never suspends, so the read is over as soon as its coroutine has run. The zone-cut test
    // leans on this when it finds an end time already set on the bottom reading.
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        ++reads;
        co_return OcrOutcome<RecognizedText>::success(RecognizedText {});
    }
    QCoro::Task<void> close() override { co_return; }
};

// Makes a frame with one uniform luma plane and no chroma. With rows given, the plane holds fewer
// rows than the frame declares: greyFrame(720, 1280, 400) says 1280 rows but carries 720 * 400 =
// 288000 bytes, which is how the tests provoke crop errors.
ScanFrame greyFrame(int w, int h, int rows = -1)
{
    QByteArray plane(qsizetype(w) * (rows < 0 ? h : rows), char(120));
    return ScanFrame {w, h, ScanFrameFormat::nv21, {ScanPlane {plane, w, 1, std::nullopt}}};
}

// Gives each test a fresh core on a fake clock, with a reader that counts and a captured log.
// Members are built in declaration order before the constructor body runs, so the eyes exist when
// the options take them and the clock is in place before the core is made.
class CropsTest : public ::testing::Test {
protected:
    CropsTest()
    {
        ScanCore::Options options;
        options.eyes = eyes;
        options.stare = std::make_shared<Stare>(0);
        core = std::make_shared<ScanCore>(options);
        // Capture starts after the core is built, so lines logged while building it are not in the
        // list.
        test::captureLog(lines);
    }
    // Stops the capture while the list still exists; the members are destroyed only after this
    // body.
    ~CropsTest() override { test::stopCapturingLog(); }

    // Sets the game on the core's context first, because the crops take no game as an argument,
    // then runs the coroutine to its end. The game stays set for whatever the test does next.
    std::optional<ZoneCuts> zones(const QString &game, const ScanFrame &frame, int rotation = 0)
    {
        core->context.game = game;
        return test::run(core->crops().zones(frame, rotation, false, eyes));
    }

    // Must stand before the scoped clock, which is built from it and has to be destroyed first.
    FakeClock clock;
    ScopedClock scoped {clock};
    std::shared_ptr<InstantEyes> eyes = std::make_shared<InstantEyes>();
    std::shared_ptr<ScanCore> core;
    QStringList lines;
};

TEST_F(CropsTest, AimBoxesPerGameAndTheMovedLine)
{
    AimState &aim = core->aim();
    // No game has been set by the test yet. The wanted box is {0.02, 0.835, 0.96, 0.15} of a card
    // that starts at 3/55 across and 0.15 down and measures 49/55 by 0.7 of the frame: left is
    // 3/55 + 0.02 * 49/55 = 0.0723636, top is 0.15 + 0.835 * 0.7 = 0.7345.
    expectRect(aim.aimBox(), {0.0723636, 0.7345, 0.8552727, 0.105}, "mtg");
    EXPECT_EQ(lines.filter(u"aim: box MOVED → "_s),
        QStringList {u"aim: box MOVED → vintageUp=false mtgWide=false box=(0.072,0.734,0.855,0.105)"_s});
    // Asking again with nothing changed must not log again; only a change of the box's state adds
    // a line.
    aim.aimBox();
    EXPECT_EQ(lines.filter(u"aim: box MOVED"_s).size(), 1);
    core->context.game = u"yugioh"_s;
    expectRect(aim.boxInCard(), {0.4, 0.66, 0.57, 0.14}, "yugioh");
    aim.aimBox();
    EXPECT_EQ(lines.filter(u"aim: box MOVED"_s).size(), 2);
    core->context.game = u"gundam"_s;
    // In card fractions this box ends at 0.641709 + 0.371261 = 1.01297, a little past the card's
    // right edge, so card boxes are not limited to 0..1.
    expectRect(aim.boxInCard(), {0.641709, 0.010714, 0.371261, 0.121429}, "gundam");
    // The wide flag gives its own key, and holds until the deadline is cleared.
    core->context.game = u"mtg"_s;
    // Setting the deadline turns on both the wide box and the vintage state; clearing it below
    // turns the vintage state off again.
    aim.wideBoxDeadline = 1;
    aim.aimBox();
    EXPECT_TRUE(lines.last().startsWith(u"aim: box MOVED → vintageUp=true mtgWide=true"_s));
    EXPECT_TRUE(aim.mtgWide());
    aim.wideBoxDeadline.reset();
    EXPECT_FALSE(aim.vintageUp());
    // With the deadline gone, the armed guide alone is enough to bring the vintage state back.
    aim.guide.arm(5);
    EXPECT_TRUE(aim.vintageUp());
    // The name box is {0.05, 0.6, 0.9, 0.1955} of the card, written out with the card's place in
    // the frame so that the mapping itself is checked.
    expectRect(aim.nameBox(), {3.0 / 55 + 0.05 * 49 / 55, 0.15 + 0.6 * 0.7, 0.9 * 49 / 55, 0.1955 * 0.7}, "name");
}

TEST_F(CropsTest, TitleBandsAndAspects)
{
    AimState &aim = core->aim();
    // These games have no title band, so callers must handle an empty result.
    for (const QString &game : {u"yugioh"_s, u"lorcana"_s}) {
        core->context.game = game;
        EXPECT_FALSE(aim.titleBox(0.5625).has_value()) << game.toStdString();
    }
    core->context.game = u"mtg"_s;
    const auto band = aim.titleBox(0.5625);
    ASSERT_TRUE(band.has_value());
    EXPECT_GE(band->height, 0.05);
    EXPECT_LE(band->height, 0.2);

    // With no read size kept yet, the aspect passed in comes back unchanged.
    EXPECT_DOUBLE_EQ(aim.titleAspect(0.7), 0.7);
    core->kept.readWidth = 1280;
    core->kept.readHeight = 720;
    // A quarter turn swaps the sides: the stored 1280 x 720 stands upright as 720 / 1280 = 0.5625.
    // Unturned, the same size gives 1280 / 720 = 1.7778.
    core->kept.readRotation = 90;
    EXPECT_DOUBLE_EQ(aim.titleAspect(0.7), 0.5625);
    core->kept.readRotation = 0;
    EXPECT_NEAR(aim.titleAspect(0.7), 1.7778, 1e-4);

    // The same aim box twice: a in frame fractions, b in card fractions. Together they place the
    // card: its width is 0.8 / 0.96 = 0.8333 and its left edge 0.1 - 0.02 * 0.8333 = 0.0833.
    const FrameRect a {0.1, 0.7, 0.8, 0.1};
    const FrameRect b {0.02, 0.835, 0.96, 0.15};
    EXPECT_FALSE(aim_geometry::vintageCardRect(FrameRect {0.1, 0.7, 0, 0.1}, b, 0.5625).has_value());
    // The card of this aim box spans 0.0833 .. 0.9167 across: a zone from 1.04 starts the band at 0.95,
    // which leaves it 0.05 wide.
    CropZone z;
    z.left = 1.04;
    z.top = 0.02;
    z.right = 1.2;
    z.bottom = 0.1;
    EXPECT_FALSE(aim_geometry::titleBandRect(a, b, z, 0.5625).has_value());
    z.left = 0.0;
    const auto narrow = aim_geometry::titleBandRect(a, b, z, 0.5625);
    ASSERT_TRUE(narrow.has_value());
    EXPECT_NEAR(narrow->left, 0.1 - 0.02 * 0.8 / 0.96, 1e-9);
    // The zone height is a share of the card's height, which is worked out from its width by the
    // 88:63 card shape and then the frame's aspect: 0.08 * 0.8333 * 88/63 * 0.5625 = 0.0524.
    EXPECT_NEAR(narrow->height, 0.08 * (0.8 / 0.96) * 88 / 63 * 0.5625, 1e-12);
    z.bottom = 0.52;  // a zone 0.5 high
    // Unlimited, this band would be 0.5 * 0.8333 * 88/63 * 0.5625 = 0.327 high; it is held at 0.2.
    EXPECT_DOUBLE_EQ(aim_geometry::titleBandRect(a, b, z, 0.5625)->height, 0.2);
}

TEST(CropZones, TableLookupsAndFrameRectangles)
{
    // The lookup ignores case, and an empty game has no zones to read.
    EXPECT_TRUE(crop_zones::zoneReadOn(u"MTG"_s));
    EXPECT_FALSE(crop_zones::zoneReadOn(QString()));
    const QStringList games {u"mtg"_s, u"pokemon"_s, u"gundam"_s, u"yugioh"_s, u"fab"_s, u"lorcana"_s, u"onepiece"_s,
        u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    for (const QString &g : games) {
        const bool names = g == u"mtg"_s || g == u"pokemon"_s || g == u"gundam"_s;
        EXPECT_EQ(crop_zones::zoneReadsName(g), names) << g.toStdString();
        EXPECT_EQ(crop_zones::nameIsVocabulary(g), g == u"pokemon"_s) << g.toStdString();
        // A slot is given for exactly the three games that read a name. Gundam has its at the
        // bottom, the other two at the top.
        const auto slot = crop_zones::zonesOf(g)->slotOf();
        if (g == u"mtg"_s || g == u"pokemon"_s)
            EXPECT_EQ(slot, ZoneSlot::top);
        else if (g == u"gundam"_s)
            EXPECT_EQ(slot, ZoneSlot::bottom);
        else
            EXPECT_FALSE(slot.has_value()) << g.toStdString();
    }
    // Seen from the card, this zone runs from -0.03 to 1.03 across and from 0.82 to 1.03 down, so
    // it reaches past the card's edges on three sides.
    expectRect(crop_zones::zoneInFrame(crop_zones::zonesOf(u"mtg"_s)->bottom, aim_geometry::kCardRect),
        {0.0278182, 0.724, 0.9443636, 0.147}, "mtg bottom");
    // Clipped at the frame's left edge, never shifted.
    const FrameRect held = crop_zones::heldInFrame(aim_geometry::kCardRect, {-0.1, 0.5, 0.3, 0.1});
    // The box would start at 3/55 - 0.1 * 49/55 = -0.035. Its left moves to 0 while its right edge
    // stays at 0.2 of the card, so the width shrinks to 0.233; a shifted box would have kept
    // 0.267.
    EXPECT_EQ(held.left, 0.0);
    EXPECT_NEAR(held.width, 3.0 / 55 + 0.2 * 49 / 55, 1e-9);
}

// Builds a block of a single line, 10 high. Only top varies between blocks, which is what decides
// which card of a hand is in front.
TextBlock block(const QString &text, double top)
{
    TextBlock b;
    b.text = text;
    b.rect = OcrRect {0, top, 100, top + 10};
    TextLine line;
    line.text = text;
    line.rect = b.rect;
    b.lines.push_back(line);
    return b;
}

RecognizedText read(std::vector<TextBlock> blocks)
{
    RecognizedText r;
    r.blocks = std::move(blocks);
    // Joins the text from the blocks, so the two agree as the functions under test expect.
    r.text = ocr_types::joinBlocks(r.blocks);
    return r;
}

TEST(CropZones, BandTextsHandsAndGluedMarkers)
{
    // The bottom text is passed first and the top text second. Yu-Gi-Oh keeps both, bottom first,
    // on separate lines and as separate blocks.
    const GameZones &ygo = *crop_zones::zonesOf(u"yugioh"_s);
    const RecognizedText joined
        = crop_zones::zoneBandText(ygo, read({block(u"46986414"_s, 0)}), read({block(u"LOB-EN005"_s, 0)}));
    EXPECT_EQ(joined.text, u"46986414\nLOB-EN005"_s);
    ASSERT_EQ(joined.blocks.size(), 2u);
    EXPECT_EQ(joined.blocks[0].text, u"46986414"_s);

    const GameZones &mtg = *crop_zones::zonesOf(u"mtg"_s);
    // For Magic the top text counts only in some cases: the Latin name is left out, while the
    // Japanese name below is added after the bottom text.
    EXPECT_EQ(
        crop_zones::zoneBandText(mtg, read({block(u"MH3 123"_s, 0)}), read({block(u"Bolt"_s, 0)})).text, u"MH3 123"_s);
    EXPECT_EQ(crop_zones::zoneBandText(mtg, read({block(u"MH3 123"_s, 0)}), read({block(u"稲妻"_s, 0)})).text,
        u"MH3 123\n稲妻"_s);

    // A hand of two Gundam cards: the front card's code is the lower one.
    const CropZone &gundamTop = *crop_zones::zonesOf(u"gundam"_s)->top;
    const RecognizedText one = read({block(u"GD01-012"_s, 10)});
    EXPECT_EQ(crop_zones::cardInHandText(gundamTop, one).text, one.text);
    // Tops 0 and 40 put the second code lower, so it alone survives, in the text and in the blocks
    // alike.
    const RecognizedText hand = read({block(u"GD01-001"_s, 0), block(u"GD01-012"_s, 40)});
    const RecognizedText front = crop_zones::cardInHandText(gundamTop, hand);
    EXPECT_EQ(front.text, u"GD01-012"_s);
    EXPECT_EQ(front.blocks.size(), 1u);
    // The same choice is made inside the band text, and an empty bottom read adds no blank line in
    // front.
    EXPECT_EQ(crop_zones::zoneBandText(*crop_zones::zonesOf(u"gundam"_s), read({}), hand).text, u"GD01-012"_s);

    struct Case {
        QString in, out;
    };
    // A language marker stuck to the name gets a space, whichever of the three separators precedes
    // it. Text that already has the space comes back unchanged, and so does the fourth case, even
    // though its marker is glued.
    for (const Case &c : {Case {u"LTR·JPAragorn"_s, u"LTR·JP Aragorn"_s}, Case {u"MH3 • ENjohn"_s, u"MH3 • EN john"_s},
             Case {u"MH3 • EN john"_s, u"MH3 • EN john"_s}, Case {u"X • ENJohn"_s, u"X • ENJohn"_s},
             Case {u"0123 R MKM*FRPierre"_s, u"0123 R MKM*FR Pierre"_s}})
        EXPECT_EQ(crop_zones::splitGluedMarker(c.in), c.out) << c.in.toStdString();
}

TEST_F(CropsTest, ZoneCutsStartTheFirstReadAndNeedTheBottomCut)
{
    const ScanFrame portrait = greyFrame(720, 1280);
    auto mtg = zones(u"mtg"_s, portrait);
    ASSERT_TRUE(mtg.has_value());
    // Two cuts were made but only the bottom one was read; the top cut waits for someone to ask.
    EXPECT_EQ(eyes->reads, 1);
    ASSERT_TRUE(mtg->readings.contains(ZoneSlot::bottom));
    EXPECT_TRUE(mtg->readings.at(ZoneSlot::bottom).times->endedMs.has_value());
    EXPECT_TRUE(mtg->topCut.has_value());
    // Compares addresses: the evidence cut is a reference to the member itself, so it lives only
    // as long as the cuts do.
    EXPECT_EQ(&mtg->evidenceCut(), &mtg->bottomCut);
    EXPECT_TRUE(mtg->stampSource != nullptr);
    EXPECT_EQ(core->kept.channel, u"Y"_s);  // a grey frame has no value channel
    // This is the width of Magic's bottom zone in card fractions, from -0.03 to 1.03.
    EXPECT_NEAR(core->kept.bandWidthInCard, 0.96 + 0.1, 1e-9);

    auto pokemon = zones(u"pokemon"_s, portrait);
    ASSERT_TRUE(pokemon.has_value());
    EXPECT_EQ(pokemon->stampSource, nullptr);

    // Counted after the two games before, so the check below shows that Gundam, whose first slot
    // is the top, starts no read of its own accord.
    const int reads = eyes->reads;
    auto gundam = zones(u"gundam"_s, portrait);
    ASSERT_TRUE(gundam.has_value());
    EXPECT_EQ(eyes->reads, reads);
    EXPECT_TRUE(gundam->readings.empty());
    EXPECT_EQ(&gundam->evidenceCut(), &*gundam->topCut);
    // The plane covers the top zone only: without its bottom cut Gundam gets none.
    EXPECT_FALSE(zones(u"gundam"_s, greyFrame(720, 1280, 400)).has_value());
    EXPECT_FALSE(lines.filter(u"reticle crop err: "_s).isEmpty());

    // Yu-Gi-Oh's top band rounds to 7 rows of a 58-row frame: cut without it.
    auto ygo = zones(u"yugioh"_s, greyFrame(200, 58));
    // A side under 8 pixels gives no crop. Here that costs only the optional top cut, whereas a
    // failed bottom cut gives no zones at all.
    ASSERT_TRUE(ygo.has_value());
    EXPECT_FALSE(ygo->topCut.has_value());
}

// The warm-up must run the detector inputs the zone cuts really give: every cut of every game in the
// camera's portrait window and in a 720p one, each shape once.
TEST_F(CropsTest, TheWarmPlanHoldsTheDetectorInputOfEveryZoneCut)
{
    using Input = ocr_eyes::WarmPlan::DetectorInput;
    // The camera plan is the plan of a 608 x 1080 window, so checking that size below covers the
    // camera too.
    EXPECT_EQ(zone_warm_plan::forCamera().detector, zone_warm_plan::forFrame(608, 1080).detector);
    for (const auto &[w, h] : {std::pair {608, 1080}, std::pair {406, 720}}) {
        const ocr_eyes::WarmPlan plan = zone_warm_plan::forFrame(w, h);
        const auto planned = [&plan](const InputImage &cut) {
            // Turns the cut's size into the detector's input size, since the plan lists inputs and
            // not cuts.
            const auto size = paddle_eyes::detSize(int(cut.metadata.width), int(cut.metadata.height), true);
            return std::find(plan.detector.begin(), plan.detector.end(), Input {size.W, size.H}) != plan.detector.end();
        };
        std::set<std::pair<int, int>> seen;
        for (const Input &input : plan.detector)
            EXPECT_TRUE(seen.insert({input.width, input.height}).second) << input.width << "x" << input.height;
        EXPECT_EQ(plan.lineWidths, (std::vector<int> {320, 480}));
        // Goes through the game table with real cuts, so a zone added or resized there fails here
        // until the plan covers its shape.
        for (const QString &game : crop_zones::games()) {
            const auto cuts = zones(game, greyFrame(w, h));
            ASSERT_TRUE(cuts.has_value()) << game.toStdString();
            EXPECT_TRUE(planned(cuts->bottomCut)) << game.toStdString() << " bottom at " << w << "x" << h;
            // A top cut that silently failed would skip the check below, so its presence must
            // match the table.
            EXPECT_EQ(cuts->topCut.has_value(), crop_zones::zonesOf(game)->top.has_value()) << game.toStdString();
            if (cuts->topCut) {
                EXPECT_TRUE(planned(*cuts->topCut)) << game.toStdString() << " top at " << w << "x" << h;
            }
        }
    }
    // Three games cut 224 x 160 at 1080p, Magic and Pokémon 512 x 192: they run first.
    const ocr_eyes::WarmPlan camera = zone_warm_plan::forCamera();
    // Stops the test before the two indexed reads if the plan is too short.
    ASSERT_GE(camera.detector.size(), 2u);
    EXPECT_EQ(camera.detector[0], (Input {224, 160}));
    EXPECT_EQ(camera.detector[1], (Input {512, 192}));
    EXPECT_EQ(crop_zones::games().size(), 10);
}

TEST(ZoneCuts, ReadWallTime)
{
    ZoneCuts cuts;
    EXPECT_EQ(cuts.readWallMs(), 0);
    const auto reading = [](qint64 start, std::optional<qint64> end) {
        ZoneReading r;
        r.times->startedMs = start;
        r.times->endedMs = end;
        return r;
    };
    // The two readings overlap, 5 to 40 and 9 to 31. The wall time is 40 - 5 = 35, not the sum of
    // both durations, 57.
    cuts.readings.emplace(ZoneSlot::bottom, reading(5, 40));
    cuts.readings.emplace(ZoneSlot::top, reading(9, 31));
    EXPECT_EQ(cuts.readWallMs(), 35);
    cuts.readings.at(ZoneSlot::bottom).times->endedMs.reset();
    EXPECT_EQ(cuts.readWallMs(), 26);  // from 5 (its start, unended) to 31
}

// Builds luma of 180 throughout with chroma planes of half the width and height. The first w / 4
// chroma columns take the left values, which colours the left half of the frame: at 360 wide,
// chroma columns 0 to 89 cover pixels 0 to 179. Width and height should be even.
ScanFrame threePlaneFrame(int w, int h, char u, char v, char leftU, char leftV)
{
    QByteArray uPlane(qsizetype(w / 2) * (h / 2), u), vPlane(qsizetype(w / 2) * (h / 2), v);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 4; ++x) {
            uPlane[y * (w / 2) + x] = leftU;
            vPlane[y * (w / 2) + x] = leftV;
        }
    return ScanFrame {w, h, ScanFrameFormat::yuv420,
        {ScanPlane {QByteArray(qsizetype(w) * h, char(180)), w, 1, {}}, ScanPlane {uPlane, w / 2, 1, {}},
            ScanPlane {vPlane, w / 2, 1, {}}}};
}

TEST_F(CropsTest, StampWindowsGoldShareAndBorderShade)
{
    // Gold on the left half of the frame, neutral on the right.
    const ScanFrame f = threePlaneFrame(360, 640, char(128), char(128), char(80), char(160));
    FrameStampSource source(*core, f, 0, aim_geometry::kCardRect, true);
    // A window of 672 x 936 is the whole card, so the result shows the card's own pixels: 3/55 *
    // 360 = 19.6 rounds to 20, 0.15 * 640 = 96, 49/55 * 360 = 320.7 rounds to 321, and 0.7 * 640 =
    // 448.
    const auto whole = source.cut(u"prerelease"_s, 0, 0, 672, 936);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->first.left, 20);
    EXPECT_EQ(whole->first.top, 96);
    EXPECT_EQ(whole->first.width, 321);
    EXPECT_EQ(whole->first.height, 448);
    // One byte for each pixel, with no padding between rows.
    EXPECT_EQ(whole->second.size(), 321 * 448);
    EXPECT_TRUE(lines.last().startsWith(u"stamp cut: prerelease 321x448 from 360x640 "_s))
        << lines.last().toStdString();

    // Points are card fractions: 0.1 falls at 0.14 of the frame, on the gold half, and 0.9 at
    // 0.86, on the neutral half. Three of ten give 0.3.
    std::vector<std::pair<double, double>> points(3, {0.1, 0.5});
    points.insert(points.end(), 7, {0.9, 0.5});
    EXPECT_DOUBLE_EQ(source.goldShare(points, {}).value_or(-1), 0.3);
    // Both points land outside the frame. With nothing to sample the share is empty, which differs
    // from a share of 0.
    EXPECT_FALSE(source.goldShare({{-2.0, 0.5}, {0.5, 3.0}}, {}).has_value());
    FrameStampSource grey(*core, greyFrame(360, 640), 0, aim_geometry::kCardRect, true);
    EXPECT_FALSE(grey.goldShare(points, {}).has_value());

    EXPECT_FALSE(core->crops().borderShade().has_value());  // nothing cut yet
    core->crops().reticle(greyFrame(360, 640), 0);
    EXPECT_FALSE(core->crops().borderShade().has_value());  // a uniform plane: spread 0
}

TEST_F(CropsTest, ReticleGeometryOutputSizesAndValueChannel)
{
    // Stored bytes tell their position, so the crop shows where it read.
    const int w = 1280, h = 720;
    QByteArray plane(qsizetype(w) * h, 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            plane[qsizetype(r) * w + c] = char((c * 7 + r * 13) % 251);
    const ScanFrame f {w, h, ScanFrameFormat::nv21, {ScanPlane {plane, w, 1, {}}}};
    // The box is measured on the upright frame, 720 x 1280, although the bytes are stored 1280 x
    // 720.
    const auto b = frame_prep::pixelBox({0.1, 0.2, 0.5, 0.25}, 720, 1280);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->x, 72);
    EXPECT_EQ(b->y, 256);
    EXPECT_EQ(b->w, 360);
    EXPECT_EQ(b->h, 320);
    FrameScratch scratch;
    const auto crop = frame_prep::cropReticle(f, 90, {0.1, 0.2, 0.5, 0.25}, true, false, true, 1e6, scratch, false);
    ASSERT_TRUE(crop.has_value());
    EXPECT_EQ(crop->greyWidth, 360);
    EXPECT_EQ(crop->greyHeight, 320);
    // The crop's first pixel is upright column 72, row 256. After the quarter turn the upright row
    // becomes the stored column, and the stored row counts back from the last one: 719 - 72 = 647.
    EXPECT_EQ(std::uint8_t(crop->grey[0]), (256 * 7 + 647 * 13) % 251);  // stored column 256, row 647
    // Rotation 45 reads unturned.
    const auto flat = frame_prep::cropReticle(f, 45, {0.1, 0.2, 0.5, 0.25}, false, false, true, 1e6, scratch, false);
    ASSERT_TRUE(flat.has_value());
    // Unturned, the same box is taken from 1280 x 720, so it is 640 wide and starts at column 128,
    // row 144.
    EXPECT_EQ(flat->greyWidth, 640);
    EXPECT_EQ(std::uint8_t(flat->grey[0]), (128 * 7 + 144 * 13) % 251);

    struct Case {
        int w, h;
        bool noUpscale;
        int ow, oh;
    };
    // Odd sides are cut down to even ones, a small crop is tripled unless upscaling is off, and a
    // side of 8 is still accepted while 7 is not. An expected width of 0 stands for no crop.
    for (const Case &c : {Case {361, 121, true, 360, 120}, Case {250, 100, false, 750, 300}, Case {8, 8, true, 8, 8},
             Case {7, 100, true, 0, 0}}) {
        const auto out = frame_prep::cropReticle(
            greyFrame(c.w, c.h), 0, {0, 0, 1, 1}, true, false, c.noUpscale, 1e6, scratch, false);
        if (c.ow == 0) {
            EXPECT_FALSE(out.has_value()) << c.w;
            continue;
        }
        ASSERT_TRUE(out.has_value()) << c.w;
        EXPECT_EQ(out->image.width, c.ow);
        EXPECT_EQ(out->image.height, c.oh);
        const qsizetype pixels = qsizetype(c.ow) * c.oh;
        // A full luma plane is followed by half as many chroma bytes, all at the neutral 128: 360
        // x 120 gives 43200 + 21600 bytes.
        ASSERT_EQ(out->image.bytes.size(), pixels * 3 / 2);
        EXPECT_EQ(out->image.bytes.mid(pixels), QByteArray(pixels / 2, char(128)));
        EXPECT_TRUE(out->edges.has_value());
    }
    // A box that is not a finite number gives no crop.
    EXPECT_FALSE(frame_prep::cropReticle(f, 0, {std::nan(""), 0, 0.5, 0.5}, true, false, true, 1e6, scratch, false));

    // The value channel needs chroma: a three-plane frame gives a "V" crop with the edges of its luma.
    core->context.game = u"mtg"_s;
    ReticleOptions value;
    value.valueChannel = true;
    ASSERT_TRUE(core->crops().reticle(threePlaneFrame(360, 640, char(128), char(255), char(128), char(255)), 0, value));
    EXPECT_EQ(core->kept.channel, u"V"_s);
    // The first kept byte is the frame's own luma, 180.
    EXPECT_EQ(std::uint8_t(core->kept.colourCrop->at(0)), 180);
    // Each crop replaces the kept channel, so the earlier "V" does not linger when the next frame
    // has no chroma.
    ASSERT_TRUE(core->crops().reticle(greyFrame(360, 640), 0, value));
    EXPECT_EQ(core->kept.channel, u"Y"_s);
    // Short chroma planes give no sampler: the crop falls back to grey.
    ScanFrame shortChroma = threePlaneFrame(360, 640, char(128), char(255), char(128), char(255));
    // One missing byte in the last chroma plane is enough; the frame is otherwise the one that
    // gave "V" above.
    shortChroma.planes[2].bytes.chop(1);
    ASSERT_TRUE(core->crops().reticle(shortChroma, 0, value));
    EXPECT_EQ(core->kept.channel, u"Y"_s);

    // The whole-card crop of a frame whose plane is too short: logged, none, nothing read past it.
    EXPECT_FALSE(core->crops().wholeCard(greyFrame(360, 640, 300), 0, false).has_value());
    EXPECT_EQ(lines.filter(u"card crop err: "_s).size(), 1);
    // The failed crop leaves no card geometry behind for later steps to use.
    EXPECT_FALSE(core->read.wholeCardGeom.has_value());
}

TEST_F(CropsTest, ScratchAllocationsStopAfterTheFirstFrameOfASize)
{
    core->context.game = u"mtg"_s;
    const ScanFrame small = greyFrame(360, 640);
    const ScanFrame large = greyFrame(540, 960);
    // A reference, so the counter read in the loop is that of the live buffers.
    const FrameScratch &scratch = core->kept.scratch;
    std::vector<int> counts;
    for (int i = 0; i < 1000; ++i) {
        const ScanFrame &f = i < 500 ? small : large;
        auto cuts = zones(u"mtg"_s, f);
        ASSERT_TRUE(cuts.has_value());
        // Samples after the first and last frame of each size. Equal counts within a size mean the
        // 499 frames between reused the buffers; the step from 360 x 640 to 540 x 960 has to
        // allocate again.
        if (i == 0 || i == 499 || i == 500 || i == 999)
            counts.push_back(scratch.allocations());
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_GT(counts[2], counts[1]);
    EXPECT_EQ(counts[2], counts[3]);
}

}  // namespace
}  // namespace tandrel
