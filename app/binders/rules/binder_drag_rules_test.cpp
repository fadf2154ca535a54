// The binder list's drop plan over four rows of 100 px, and the trash box's hit test.
#include "app/binders/rules/binder_drag_rules.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace binder_drag;

std::vector<std::optional<QRectF>> rows(int n, double h = 100)
{
    std::vector<std::optional<QRectF>> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(QRectF(0, i * h, 300, h));
    return out;
}

TEST(BinderDragRules, DropPlanOverRowsBandsAndEnds)
{
    struct Case {
        const char *what;
        int from, slot;
        double y;
        BinderDropPlan want;
    };
    const Case cases[] = {
        // A B C D, A lifted from the top; B and C are drawn where they stand while slot is 0.
        {"C's lowest quarter", 0, 0, 290, {2, std::nullopt, 2}},
        {"B's lowest quarter", 0, 0, 190, {1, std::nullopt, 1}},
        // With slot 1, B is drawn one row up (0..100) and C stands at 200..300.
        {"lower half of C's band", 0, 1, 265, {1, 2, 2}},
        {"upper half of C's band", 0, 1, 235, {1, 2, 1}},
        {"B's top quarter, drawn moved up", 0, 1, 10, {0, std::nullopt, 0}},
        {"the open space keeps the slot", 0, 1, 150, {1, std::nullopt, 1}},
        {"above every row", 3, 3, -50, {0, std::nullopt, 0}},
        {"below every row", 0, 0, 900, {3, std::nullopt, 3}},
        // D lifted upwards: B's band, before it, lands at B or after it.
        {"D over B's upper band", 3, 3, 140, {3, 1, 1}},
        {"D over B's lower band", 3, 3, 160, {3, 1, 2}},
        {"D in B's top quarter", 3, 3, 110, {1, std::nullopt, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(planBinderDrop(c.from, rows(4), c.slot, 100, c.y), c.want);
    }
}

TEST(BinderDragRules, ALoneBinderOrRowsNotLaidOutKeepTheSlot)
{
    for (double y : {-100.0, 50.0, 400.0})
        EXPECT_EQ(planBinderDrop(0, rows(1), 0, 100, y), (BinderDropPlan {0, std::nullopt, 0}));
    std::vector<std::optional<QRectF>> some = rows(4);
    some[2].reset();
    some[3].reset();
    // C and D are not laid out: below B the list's end is B's.
    EXPECT_EQ(planBinderDrop(0, some, 0, 100, 290), (BinderDropPlan {3, std::nullopt, 3}));
    EXPECT_EQ(planBinderDrop(0, {}, 0, 100, 10), (BinderDropPlan {0, std::nullopt, 0}));
}

TEST(BinderDragRules, ShiftsFollowTheSlot)
{
    EXPECT_EQ(rowShift(0, 2, 1, 100), -100);
    EXPECT_EQ(rowShift(0, 2, 2, 100), -100);
    EXPECT_EQ(rowShift(0, 2, 3, 100), 0);
    EXPECT_EQ(rowShift(3, 1, 1, 100), 100);
    EXPECT_EQ(rowShift(3, 1, 0, 100), 0);
    EXPECT_EQ(rowShift(2, 2, 1, 100), 0);
}

TEST(BinderDragRules, TrashHitsTwelvePixelsWider)
{
    const QRectF list(0, 0, 400, 800);
    const QRectF trash = binderTrashRect(list);
    EXPECT_EQ(trash, QRectF(126, 680, 148, 56));
    EXPECT_TRUE(fingerOnBinderTrash({126 - 11.5, 700}, trash));
    EXPECT_FALSE(fingerOnBinderTrash({126 - 12.5, 700}, trash));
    EXPECT_TRUE(fingerOnBinderTrash({200, 680 + 56 + 11}, trash));
    EXPECT_FALSE(fingerOnBinderTrash({200, 680 - 13}, trash));
}

}  // namespace
}  // namespace tandrel
