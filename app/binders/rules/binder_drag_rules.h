// The binder list's drag arithmetic: where a lifted binder would land, which row's middle band it
// rests over, how far each other row is drawn moved, and the trash target's hit test.
#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace tandrel {

// What an armed row's card shows (the host tints it: green for ok, red for blocked).
enum class BinderMergeHover { none, ok, blocked };

struct BinderDragItemInfo {
    bool lifted = false;
    BinderMergeHover hover = BinderMergeHover::none;
};

// Where the open space stands (slot), whose merge band holds the lifted card's middle (merge), and the
// index the binder takes when dropped now without an armed target (release).
struct BinderDropPlan {
    int slot = 0;
    std::optional<int> merge;
    int release = 0;
    bool operator==(const BinderDropPlan &) const = default;
};

namespace binder_drag {

inline constexpr int kGrabBar = 72;
inline constexpr int kGap = 10;
inline constexpr int kTrashWidth = 148;
inline constexpr int kTrashHeight = 56;
inline constexpr int kTrashLift = 64;
inline constexpr int kTrashSlop = 12;
inline constexpr int kTravel = 24;
inline constexpr int kArmMs = 300;
inline constexpr int kGlideMs = 200;
inline constexpr int kSettleMs = 180;

// How far row i is drawn moved while the binder of index `from` is lifted and the open space stands at
// `slot`; `height` is the lifted row's height (negative: up).
double rowShift(int from, int slot, int i, double height);

// The plan for the lifted card's vertical middle `y`, over one rectangle per listed binder (none for a
// row not laid out), the lift's from index, its current slot and its height.
BinderDropPlan planBinderDrop(
    int fromIndex, const std::vector<std::optional<QRectF>> &rects, int slot, double height, double y);

// The pointer lies inside the trash box grown by 12 px on every side.
bool fingerOnBinderTrash(QPointF pointer, const QRectF &trashRect);

// The trash box's resting place in a list of this box (global coordinates).
QRectF binderTrashRect(const QRectF &list);

}  // namespace binder_drag
}  // namespace tandrel
