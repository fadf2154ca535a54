// The binder list's drop plan and trash test.
#include "app/binders/rules/binder_drag_rules.h"

#include <limits>

namespace tandrel::binder_drag {

double rowShift(int from, int slot, int i, double height)
{
    // Lifting row 0 with the slot at 2 moves rows 1 and 2 up to close the gap; row 3 stays.
    if (from < slot && from < i && i <= slot)
        return -height;
    if (slot < from && slot <= i && i < from)
        return height;
    return 0;
}

BinderDropPlan planBinderDrop(
    int fromIndex, const std::vector<std::optional<QRectF>> &rects, int slot, double height, double y)
{
    const int n = static_cast<int>(rects.size());
    double smallestTop = std::numeric_limits<double>::infinity();
    double largestBottom = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        // The lifted row and rows without a rectangle give no band, but they still count in n.
        if (i == fromIndex || !rects[static_cast<size_t>(i)])
            continue;
        const QRectF &r = *rects[static_cast<size_t>(i)];
        const double d = rowShift(fromIndex, slot, i, height);
        const double top = r.top() + d;
        const double bottom = r.bottom() + d;
        smallestTop = std::min(smallestTop, top);
        largestBottom = std::max(largestBottom, bottom);
        // Bands are half-open, so a y on a shared edge belongs to the lower row. The test uses the
        // drawn position, not the resting one.
        if (top <= y && y < bottom && bottom > top) {
            const double t = (y - top) / (bottom - top);
            const bool after = i > fromIndex;
            if (t >= 0.25 && t < 0.75) {
                // Rows after the lifted one lose an index once it is taken out. From 0 over row 2
                // at 200..300, y = 235 gives t = 0.35 and release 1; y = 265 gives 0.65 and
                // release 2.
                const int release = t < 0.5 ? (after ? i - 1 : i) : (after ? i : i + 1);
                return {slot, i, release};
            }
            const int at = t < 0.25 ? (after ? i - 1 : i) : (after ? i : i + 1);
            return {at, std::nullopt, at};
        }
    }
    // False while both infinities stand, which means no row was measured; the slot is then kept.
    if (smallestTop <= largestBottom) {
        if (y < smallestTop)
            return {0, std::nullopt, 0};
        if (y >= largestBottom)
            return {n - 1, std::nullopt, n - 1};
    }
    return {slot, std::nullopt, slot};
}

bool fingerOnBinderTrash(QPointF pointer, const QRectF &trashRect)
{
    return trashRect.adjusted(-kTrashSlop, -kTrashSlop, kTrashSlop, kTrashSlop).contains(pointer);
}

QRectF binderTrashRect(const QRectF &list)
{
    // A 400 by 800 list at the origin gives left (400 - 148) / 2 = 126 and top 800 - 64 - 56 =
    // 680.
    return {list.left() + (list.width() - kTrashWidth) / 2, list.top() + list.height() - kTrashLift - kTrashHeight,
        double(kTrashWidth), double(kTrashHeight)};
}

}  // namespace tandrel::binder_drag
