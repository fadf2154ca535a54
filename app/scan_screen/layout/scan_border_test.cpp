// The scan border's repeat counting, its controller's notifications and the layer's reaction.
#include "app/readers/vision/frame_rect.h"
#include "app/scan_screen/layout/scan_border.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A controller on a hand-driven clock: tests move `now` to let time pass, and `notified` counts
// the controller's notifications. The lambdas capture this, so a Border must stay where it was
// built.
struct Border {
    qint64 now = 10'000;
    int notified = 0;
    ScanBorderController controller {[this] { return now; }};
    Border()
    {
        controller.addListener([this] { ++notified; });
    }
};

// A layer state that records the animations it asks for.
struct Layer {
    // The state is built from the controller before the listener is added, so it sees only later
    // changes as news. The listener is not removed, so the controller must not notify once the
    // Layer is gone.
    explicit Layer(ScanBorderController &c)
        : state(c)
    {
        c.addListener([this] { state.changed(); });
        state.animationStarted = [this](int ms) { started.push_back(ms); };
    }
    ScanBorderPainterState state;
    std::vector<int> started;
};

const QRectF kGuide(100, 50, 200, 280);

// The 900 ms run from the last counted hit, not from the last refused one: the hit at 1000 counts
// although another came at 899. Only the latest family is held, so bolt at 1150 counts again after
// shock, 150 ms after its own last count. Four of the eight steps count.
TEST(ScanBorderModel, CountsOneHitPer900MsOfOneFamilyAndAnotherAtOnce)
{
    struct Step {
        const char *family;
        qint64 at;
        bool counts;
    };
    const Step steps[] = {
        {"bolt", 0, true},
        {"bolt", 300, false},
        {"bolt", 600, false},
        {"bolt", 899, false},
        {"bolt", 1000, true},
        {"shock", 1100, true},
        {"bolt", 1150, true},
        {"bolt", 1200, false},
    };
    ScanBorderModel model;
    int expected = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.family) + " at " + std::to_string(s.at));
        EXPECT_EQ(model.sameCardRefused(QString::fromLatin1(s.family), s.at), s.counts);
        expected += s.counts ? 1 : 0;
        EXPECT_EQ(model.repeatCount, expected);
    }
    // The result tells whether a repeat was held, so the second call returns false.
    EXPECT_TRUE(model.clearRepeat());
    EXPECT_FALSE(model.clearRepeat());
    // The count only grows.
    EXPECT_EQ(model.repeatCount, expected);
    EXPECT_FALSE(model.repeatFamily);
}

// The count goes up on the first sync, the first hit, the reset that drops a held repeat, and the
// landing. An equal sync and a hit 300 ms after a counted one leave it alone.
TEST(ScanBorderController, NotifiesOnlyOnChange)
{
    Border b;
    b.controller.reset();
    EXPECT_EQ(b.notified, 0) << "reset with no repeat held";
    b.controller.sync(kGuide, true);
    b.controller.sync(kGuide, true);
    EXPECT_EQ(b.notified, 1);
    EXPECT_TRUE(b.controller.sameCardRefused(u"bolt"_s));
    b.now += 300;
    EXPECT_FALSE(b.controller.sameCardRefused(u"bolt"_s));
    EXPECT_EQ(b.notified, 2);
    b.controller.reset();
    EXPECT_EQ(b.notified, 3);
    b.controller.commitLanded();
    EXPECT_EQ(b.controller.landings(), 1);
    EXPECT_EQ(b.notified, 4);
}

TEST(ScanBorderController, SteadyPaintFollowsVisibilityAndRepeat)
{
    Border b;
    EXPECT_FALSE(b.controller.staticPaint());
    EXPECT_FALSE(b.controller.borderRect());
    b.controller.sync(kGuide, false);
    EXPECT_FALSE(b.controller.staticPaint());
    // The border is the guide grown by 14 on each side: 100 - 14 = 86, 50 - 14 = 36, 200 + 28 =
    // 228 and 280 + 28 = 308. It is known even while the border is hidden.
    EXPECT_EQ(b.controller.borderRect(), QRectF(86, 36, 228, 308));
    // A hit counted while hidden holds the red, which shows once visible.
    b.controller.sameCardRefused(u"bolt"_s);
    b.controller.sync(kGuide, true);
    ASSERT_TRUE(b.controller.staticPaint());
    EXPECT_EQ(b.controller.staticPaint()->color, QColor::fromRgba(kBorderRed));
    EXPECT_EQ(b.controller.staticPaint()->strength, 0.5);
    // A landing drops the held repeat, so the steady colour goes back to green at full strength.
    b.controller.commitLanded();
    EXPECT_EQ(b.controller.staticPaint()->color, QColor::fromRgba(kBorderGreen));
    EXPECT_EQ(b.controller.staticPaint()->strength, 1.0);
}

TEST(ScanBorderPaint, BlipAndShakeCurves)
{
    // These values fit (1 - t) squared with t held at 1: 0.5 gives 0.25, and 2 gives 0 where the
    // bare square would give 1.
    EXPECT_DOUBLE_EQ(landedBlipPaint(0, kGuide).strength, 1);
    EXPECT_DOUBLE_EQ(landedBlipPaint(0.5, kGuide).strength, 0.25);
    EXPECT_DOUBLE_EQ(landedBlipPaint(2, kGuide).strength, 0);
    EXPECT_NEAR(repeatHitPaint(0, kGuide).shake, 0, 1e-9);
    // A quarter swing at c = 0.125: 7 * sin(pi/2) * 0.875.
    EXPECT_NEAR(repeatHitPaint(0.05, kGuide).shake, 7 * 0.875, 1e-9);
    // The shake takes the first 0.4 of the animation, so 0.15 is c = 0.375: sin(3 * pi / 2) = -1,
    // times the remaining 1 - 0.375. From 0.4 on the border stands still while its strength
    // settles to 0.5.
    EXPECT_NEAR(repeatHitPaint(0.15, kGuide).shake, -7 * 0.625, 1e-9);
    EXPECT_DOUBLE_EQ(repeatHitPaint(0.3, kGuide).strength, 1);
    EXPECT_DOUBLE_EQ(repeatHitPaint(0.4, kGuide).shake, 0);
    EXPECT_DOUBLE_EQ(repeatHitPaint(1, kGuide).strength, 0.5);
    EXPECT_EQ(repeatHitPaint(1, kGuide).color, QColor::fromRgba(kBorderRed));
}

TEST(ScanBorderLayer, ShakesOncePerCountedHitAndBlipsGreenOnALanding)
{
    Border b;
    b.controller.sync(kGuide, true);
    Layer layer(b.controller);
    EXPECT_TRUE(layer.started.empty());
    // Only the hit at 10000 counts; 10300 and 10600 fall inside its 900 ms, so one shake of 850 ms
    // is asked for. The hit at 11000 is 1000 ms after the counted one and starts the second.
    for (qint64 at : {0, 300, 600}) {
        b.now = 10'000 + at;
        b.controller.sameCardRefused(u"bolt"_s);
    }
    EXPECT_EQ(layer.started, std::vector<int> {850});
    b.now = 11'000;
    b.controller.sameCardRefused(u"bolt"_s);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(layer.started, (std::vector<int> {850, 850}));
    layer.state.tick(0.05);
    EXPECT_GT(layer.state.paint()->shake, 0);
    layer.state.completed();
    EXPECT_EQ(layer.state.paint()->color, QColor::fromRgba(kBorderRed));
    EXPECT_EQ(layer.state.paint()->strength, 0.5);

    // A landing while red: a 700 ms green blip that ends green at full strength.
    b.controller.commitLanded();
    EXPECT_EQ(layer.started.back(), 700);
    EXPECT_TRUE(layer.state.landing());
    layer.state.tick(0.5);
    EXPECT_EQ(layer.state.paint()->color, QColor::fromRgba(kBorderGreen));
    EXPECT_DOUBLE_EQ(layer.state.paint()->strength, 0.25);
    layer.state.completed();
    EXPECT_EQ(layer.state.paint()->strength, 1.0);
    EXPECT_EQ(layer.state.paint()->color, QColor::fromRgba(kBorderGreen));
}

// A hidden border has no steady paint, so the only thing it can show is the blip of a landing.
// Once that completes, paint() is empty again.
TEST(ScanBorderLayer, HiddenBorderBlipsOnlyAndLeavesNothing)
{
    Border b;
    Layer layer(b.controller);
    // Before the first sync: counted, nothing animates.
    b.controller.commitLanded();
    // Without a sync there is no rectangle to draw, so even a landing asks for nothing.
    EXPECT_TRUE(layer.started.empty());
    EXPECT_FALSE(layer.state.paint());
    // Another game (or scanning off): hidden, but a landing still blips.
    b.controller.sync(kGuide, false);
    b.controller.sameCardRefused(u"bolt"_s);
    EXPECT_TRUE(layer.started.empty()) << "no shake while hidden";
    b.controller.commitLanded();
    EXPECT_EQ(layer.started, std::vector<int> {700});
    layer.state.tick(0);
    EXPECT_DOUBLE_EQ(layer.state.paint()->strength, 1);
    layer.state.completed();
    EXPECT_FALSE(layer.state.paint());
}

// A layer built late takes the controller's counts as its starting point: the two landings and the
// hit before it are not replayed, and only the held red at 0.5 shows. A later sync with a moved
// guide cuts the running blip, and the border moves along, 86 + 5 = 91.
TEST(ScanBorderLayer, MountedLateStartsCalmAndASyncStopsTheAnimation)
{
    Border b;
    b.controller.sync(kGuide, true);
    b.controller.commitLanded();
    b.controller.commitLanded();
    b.controller.sameCardRefused(u"bolt"_s);
    Layer layer(b.controller);
    EXPECT_TRUE(layer.started.empty());
    EXPECT_EQ(layer.state.paint()->strength, 0.5);
    b.controller.commitLanded();
    EXPECT_TRUE(layer.state.animating());
    b.controller.sync(kGuide.translated(5, 0), true);
    EXPECT_FALSE(layer.state.animating());
    EXPECT_EQ(layer.state.paint()->rect, QRectF(91, 36, 228, 308));
}

// The family name is trimmed and lowercased, and visibility needs all of its conditions at once.
// The guide rectangle scales the fractions to the picture and adds its origin: 10 + 0.25 * 400 =
// 110 and -20 + 0.1 * 300 = 10.
TEST(ScanBorderGeometry, FamilyVisibilityAndGuideRect)
{
    EXPECT_EQ(scanBorderFamily(u"  Lightning Bolt "_s), u"lightning bolt"_s);
    EXPECT_TRUE(borderOwnsRepeatFeedback(u"mtg"_s));
    EXPECT_FALSE(borderOwnsRepeatFeedback(u"pokemon"_s));
    EXPECT_TRUE(scanBorderVisible(true, u"mtg"_s, true));
    EXPECT_FALSE(scanBorderVisible(true, u"mtg"_s, false));
    EXPECT_FALSE(scanBorderVisible(false, u"mtg"_s, true));
    EXPECT_FALSE(scanBorderVisible(true, u"pokemon"_s, true));
    EXPECT_EQ(viewfinderRect(QRectF(10, -20, 400, 300), FrameRect {0.25, 0.1, 0.5, 0.8}), QRectF(110, 10, 200, 240));
}

}  // namespace
}  // namespace tandrel
