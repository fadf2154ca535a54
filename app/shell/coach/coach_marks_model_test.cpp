// Where a coach step's caption goes beside its target, how its hole is cut, and when a moved target
// counts as moved.
#include "app/shell/coach/coach_marks_model.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// Checks the placement arithmetic with literal rectangles and no window. Tables of named cases run
// through coachBesideOffset, holeFor and same, with SCOPED_TRACE naming the row that fails, and
// the values sit on the borders where a choice flips: equal room, no room, clipped edges and a
// move of half a pixel.
TEST(CoachPlacement, CaptionGoesWhereTheRoomIs)
{
    const QSizeF area(1000, 600);
    const QSizeF caption(300, 200);
    struct Case {
        const char *name;
        QRectF target;
        QPointF at;
    };
    // The expected points follow from the 16 px gap: for the bar at the bottom, y is 520 - 16 -
    // 200 = 304, and for the target at the right edge, x is 900 - 16 - 300 = 584.
    const Case cases[] = {
        // 2 px of room either side, none above or below.
        {"equal room right and left: right", QRectF(334, 100, 332, 400), QPointF(682, 200)},
        {"flush with the right edge: left", QRectF(900, 250, 100, 100), QPointF(584, 200)},
        {"a wide bar at the top: below, centred and clamped", QRectF(0, 20, 1000, 60), QPointF(350, 96)},
        {"a wide bar at the bottom: above", QRectF(0, 520, 1000, 60), QPointF(350, 304)},
        {"a target near the left top: the centre line is clamped 16 px in", QRectF(10, 0, 40, 40), QPointF(66, 16)},
        {"no side has room: over the target's lower part", QRectF(20, 20, 960, 560), QPointF(350, 364)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF at = coachBesideOffset(caption, c.target, area);
        EXPECT_DOUBLE_EQ(at.x(), c.at.x());
        EXPECT_DOUBLE_EQ(at.y(), c.at.y());
    }
}

TEST(CoachPlacement, CaptionLargerThanTheAreaStaysAt16)
{
    // Every side lacks room here, and the fallback's upper limit for y is 600 - 700 - 16 = -116,
    // so the lower limit of 16 has to win.
    const QPointF at = coachBesideOffset(QSizeF(400, 700), QRectF(0, 0, 300, 300), QSizeF(500, 600));
    EXPECT_DOUBLE_EQ(at.x(), 16);
    EXPECT_DOUBLE_EQ(at.y(), 16);
    // 600 less the insets 20 and 10 and two margins of 16 is 538.
    EXPECT_DOUBLE_EQ(coachCaptionSlot(600, 10, 20), 538);
    // Here 20 - 32 would be negative, so the slot stops at 0.
    EXPECT_DOUBLE_EQ(coachCaptionSlot(20, 0, 0), 0);
}

TEST(CoachHole, GrowsByEightAndIsClippedToTheOverlay)
{
    const QSizeF overlay(800, 600);
    struct Case {
        const char *name;
        std::optional<QRectF> target;
        std::optional<QRectF> hole;
    };
    const Case cases[] = {
        {"inside", QRectF(100, 100, 50, 40), QRectF(92, 92, 66, 56)},
        {"flush right: the growth is cut at the edge", QRectF(750, 100, 50, 40), QRectF(742, 92, 58, 56)},
        {"wholly outside: no hole", QRectF(900, 100, 50, 40), std::nullopt},
        {"no target: no hole", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(coach_marks::holeFor(c.target, overlay), c.hole);
    }
}

TEST(CoachHole, SubPixelMovesAreTheSameHole)
{
    const QRectF r(100, 100, 50, 40);
    struct Case {
        const char *name;
        std::optional<QRectF> a;
        std::optional<QRectF> b;
        bool same;
    };
    // The limit itself counts as a move: 0.5 px differs while 0.49 px does not.
    const Case cases[] = {
        {"moved 0.3 px", r, r.translated(0.3, 0), true},
        {"moved 0.5 px", r, r.translated(0, 0.5), false},
        {"0.49 px wider", r, r.adjusted(0, 0, 0.49, 0), true},
        {"both none", std::nullopt, std::nullopt, true},
        {"none against a rectangle", std::nullopt, r, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(coach_marks::same(c.a, c.b), c.same);
        // Swapping the arguments must not change the verdict, also when only one side is empty.
        EXPECT_EQ(coach_marks::same(c.b, c.a), c.same);
    }
}

}  // namespace
}  // namespace tandrel
