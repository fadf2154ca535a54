// The steps of a tour, the answers a step gives, and where a step's caption and hole go.
#include "app/shell/coach/coach_marks_model.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tandrel {

// Works out in plain coordinates, without widgets, where a step's hole and caption go, and holds
// the shared flag for a step being up. A measured target goes through holeFor, and same decides
// whether the result differs enough to matter; coachBesideOffset then places a caption whose
// height has already been capped. The flag is a function-local static, built at first use and
// shared by all callers.
Notifier<bool> &coachShowing()
{
    static Notifier<bool> showing(false);
    return showing;
}

bool desktopCoachCaptions = false;

namespace coach_marks {

bool same(const std::optional<QRectF> &a, const std::optional<QRectF> &b)
{
    if (!a || !b) {
        return !a && !b;
    }
    const auto near = [](double x, double y) { return std::abs(x - y) < 0.5; };
    return near(a->left(), b->left()) && near(a->top(), b->top()) && near(a->width(), b->width())
        && near(a->height(), b->height());
}

std::optional<QRectF> holeFor(const std::optional<QRectF> &target, QSizeF overlay)
{
    if (!target) {
        return std::nullopt;
    }
    const QRectF grown = target->adjusted(-8, -8, 8, 8).intersected(QRectF(QPointF(0, 0), overlay));
    // The growth comes before this test, so a target just outside can still leave a sliver:
    // starting at x 806 beside an 800 px overlay, it gives a hole 2 px wide.
    if (grown.width() <= 0 || grown.height() <= 0) {
        return std::nullopt;
    }
    return grown;
}

}  // namespace coach_marks

namespace {
double clampTo(double v, double lo, double hi)
{
    // std::clamp needs lo <= hi. A caption too large for the area makes hi negative, and lo then
    // wins.
    return std::clamp(v, lo, std::max(lo, hi));
}
}  // namespace

QPointF coachBesideOffset(QSizeF caption, const QRectF &target, QSizeF area)
{
    const double w = caption.width();
    const double h = caption.height();
    const double cx = clampTo(target.center().x() - w / 2, 16, area.width() - w - 16);
    const double cy = clampTo(target.center().y() - h / 2, 16, area.height() - h - 16);
    struct Side {
        double room;
        QPointF at;
    };
    // Room is what remains after both 16 px gaps and the caption: 1000 - 16 - 666 - 16 - 300
    // leaves 2.
    std::array<Side, 4> sides {{
        {area.width() - 16 - target.right() - 16 - w, QPointF(target.right() + 16, cy)},
        {target.left() - 16 - 16 - w, QPointF(target.left() - 16 - w, cy)},
        {area.height() - 16 - target.bottom() - 16 - h, QPointF(cx, target.bottom() + 16)},
        {target.top() - 16 - 16 - h, QPointF(cx, target.top() - 16 - h)},
    }};
    // A stable sort keeps right, left, below, above among equal rooms.
    std::stable_sort(sides.begin(), sides.end(), [](const Side &a, const Side &b) { return a.room > b.room; });
    if (sides.front().room >= 0) {
        return sides.front().at;
    }
    return QPointF(cx, clampTo(target.bottom() - h - 16, 16, area.height() - h - 16));
}

double coachCaptionSlot(double height, double topInset, double bottomInset)
{
    return std::max(0.0, height - bottomInset - 16 - topInset - 16);
}

}  // namespace tandrel
