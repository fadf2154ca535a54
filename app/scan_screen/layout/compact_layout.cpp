/*
 * Turns page size, drawer position and measured piece sizes into pixel geometry. Drag and snap
 * yield a drawer position from -1 to 1, and the height function turns it into pixels. The overlay
 * functions take a lift, the space kept free at the viewfinder's bottom, and share the same
 * control and value rectangles, so the collision checks and the notice placement agree on where
 * those pieces are. An easing curve and two text lookups complete it.
 */
#include "app/scan_screen/layout/compact_layout.h"

#include <QHash>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace scan_overlay {

namespace {

// A default QSizeF is -1 by -1, so a piece that has not been measured yet counts as empty too.
bool emptySize(QSizeF size)
{
    return size.width() <= 0 || size.height() <= 0;
}

// The rest height is the floor: 300 opens to 186, but 150 would give 93 and so stays at 126.
double openHeight(double viewfinderHeight)
{
    return std::max(0.62 * viewfinderHeight, kDrawerRestHeight);
}

}  // namespace

double scanViewfinderHeight(double pageHeight)
{
    return std::max(pageHeight - kTitleBarHeight, 150.0);
}

double scanDrawerHeight(double position, double viewfinderHeight)
{
    const double open = openHeight(viewfinderHeight);
    const double p = std::clamp(position, -1.0, 1.0);
    const double height = p >= 0 ? kDrawerRestHeight + (open - kDrawerRestHeight) * p
                                 : kDrawerHeaderHeight + (kDrawerRestHeight - kDrawerHeaderHeight) * (p + 1);
    return std::min(height, viewfinderHeight);
}

double scanDrawerSnap(double position, double velocity)
{
    if (velocity <= -300)
        return 1;
    // Rest is the target even from below it, so a collapsed drawer flung down comes up to 0.
    if (velocity >= 300)
        return 0;
    return std::clamp(position, -1.0, 1.0);
}

double scanDrawerDrag(double delta, double position, double viewfinderHeight)
{
    // At exact rest the direction picks the band. The choice holds for the whole delta, so one
    // large step across rest keeps the first band's scale: 60 px down from 0.5 at height 300 gives
    // -0.5.
    const bool lower = position < 0 || (position == 0 && delta > 0);
    const double span
        = lower ? kDrawerRestHeight - kDrawerHeaderHeight : scanDrawerHeight(1, viewfinderHeight) - kDrawerRestHeight;
    // A short viewfinder leaves the upper band a zero or negative span (100 - 126 = -26), which
    // must not be divided by.
    if (span > 0)
        return std::clamp(position - delta / span, -1.0, 1.0);
    return lower ? position : 0.0;
}

QRectF scanControlsRect(QSizeF controls, QSizeF viewport, double lift)
{
    const double right = viewport.width() - 10;
    const double bottom = viewport.height() - lift - 10;
    return QRectF(QPointF(right - controls.width(), bottom - controls.height()), QPointF(right, bottom));
}

QRectF scanValueRect(QSizeF viewport, QSizeF panel)
{
    return QRectF(QPointF((viewport.width() - panel.width()) / 2, 0), panel);
}

// The 8 px gap applies beside and below the panel, and a gap of exactly 8 does not yield.
bool scanPanelYields(QSizeF controls, QSizeF panel, QSizeF viewport, double lift)
{
    if (emptySize(controls) || emptySize(panel))
        return false;
    const QRectF c = scanControlsRect(controls, viewport, lift);
    const QRectF p = scanValueRect(viewport, panel);
    return c.left() < p.right() + 8 && p.left() - 8 < c.right() && p.bottom() + 8 > c.top() && p.top() < c.bottom();
}

bool scanRailYields(
    QSizeF controls, std::optional<double> railTop, QSizeF viewport, double lift, double railWidth, double railHeight)
{
    if (!railTop || emptySize(controls))
        return false;
    const QRectF c = scanControlsRect(controls, viewport, lift);
    return c.right() > viewport.width() - railWidth && c.top() < *railTop + railHeight + 8 && *railTop < c.bottom() + 8;
}

double scanCoachOpacity(double t)
{
    const double x = std::clamp(t, 0.0, 1.0);
    const double floor = std::exp(-4.5);
    // The tenth power keeps the notice near full until late: 0.5 gives about 0.996, 0.9 about 0.2.
    // Subtracting the floor and rescaling makes the end exactly 0.
    return std::clamp((std::exp(-4.5 * std::pow(x, 10)) - floor) / (1 - floor), 0.0, 1.0);
}

ScanNoticeSlot scanNoticeSlot(QSizeF controls, const QList<QRectF> &obstacles, QSizeF panel,
    std::optional<double> railTop, QSizeF viewport, double lift, double noticeHeight, double railWidth,
    double railHeight)
{
    const double w = viewport.width();
    const double v = viewport.height();
    const double h = noticeHeight > 0 ? noticeHeight : 56;
    const bool panelShown = !emptySize(panel);
    const QRectF valueRect = scanValueRect(viewport, panel);

    const auto place = [&](double bottom) {
        const double lower = v - bottom;
        const double upper = lower - h;
        double margin = 10;
        if (railTop && upper < *railTop + railHeight && lower > *railTop)
            margin = railWidth + 10;
        double width = std::min(w - margin - 56, 280.0);
        const double x = w - margin;
        if (panelShown && x - width < valueRect.right() + 8 && x > valueRect.left() - 8
            && upper < valueRect.bottom() + 8) {
            const double room = x - (valueRect.right() + 8);
            width = room >= 96 ? room : 0;
        }
        if (upper < 0 || width < 96)
            width = 0;
        return ScanNoticeSlot {bottom, margin, width};
    };
    // The obstacles that lie under a slot, with 4 pixels to spare.
    const auto under = [&](const ScanNoticeSlot &slot) {
        QList<QRectF> found;
        // Width 0 covers nothing, so a first slot without room is returned at once by the loop
        // below.
        if (slot.width <= 0)
            return found;
        const QRectF area = QRectF(
            QPointF(w - slot.right - slot.width, v - slot.bottom - h), QPointF(w - slot.right, v - slot.bottom))
                                .adjusted(-4, -4, 4, 4);
        for (const QRectF &obstacle : obstacles) {
            if (area.intersects(obstacle))
                found.append(obstacle);
        }
        return found;
    };

    double bottom = emptySize(controls) ? lift + 10 : v - scanControlsRect(controls, viewport, lift).top() + 8;
    // Keeps the notice's upper edge inside the viewfinder; if the viewfinder is shorter than the
    // notice, place() gives width 0.
    bottom = std::min(bottom, std::max(v - h, 0.0));
    const ScanNoticeSlot first = place(bottom);
    ScanNoticeSlot current = first;
    for (int raise = 0; raise < 4; ++raise) {
        const QList<QRectF> below = under(current);
        if (below.isEmpty())
            return current;
        double highest = below.first().top();
        for (const QRectF &obstacle : below)
            highest = std::min(highest, obstacle.top());
        // The 8 px gap exceeds the 4 px allowance of under(), so the obstacles just cleared no
        // longer count at the new height.
        const ScanNoticeSlot next = place(std::max(current.bottom, v - highest + 8));
        if (next.width <= 0)
            return first;
        current = next;
    }
    // The fourth raise has not been checked yet. Without a free place the first slot is used,
    // overlapping or not.
    return under(current).isEmpty() ? current : first;
}

}  // namespace scan_overlay

QEasingCurve scannerCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The spline starts at (0, 0) on its own, and QEasingCurve needs its last point at (1, 1).
    curve.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1, 1));
    return curve;
}

QString finishLabelOf(const QString &finish)
{
    if (finish == u"etched"_s)
        return u"Etched foil"_s;
    if (finish == u"foil"_s)
        return u"Foil"_s;
    return u"Non-foil"_s;
}

std::optional<QString> oldSetNote(const QString &set)
{
    static const QHash<QString, QString> notes = {
        {u"lea"_s, u"Black border · corners noticeably rounder than any other Magic card"_s},
        {u"leb"_s, u"Black border · standard corner radius (Alpha's are visibly rounder)"_s},
        {u"2ed"_s,
            u"White border · artifacts read \"Mono / Poly / Continuous Artifact\"; tapping is the spelled-out word \"Tap\""_s},
        {u"3ed"_s, u"White border · artifacts read just \"Artifact\"; tapping uses the tilted-T symbol"_s},
        {u"4ed"_s, u"White border · the bottom line reads \"© 1995\""_s},
        {u"5ed"_s, u"White border · the bottom line reads \"© 1997\""_s},
        {u"ced"_s, u"Square corners, gold-bordered back — a Collectors' Edition card, not tournament legal"_s},
        {u"cei"_s, u"Square corners, gold-bordered back — International Collectors' Edition, not tournament legal"_s},
        {u"sum"_s, u"White border, © 1994 — Summer Magic, vanishingly rare"_s},
        {u"30a"_s, u"Deliberate Alpha/Beta reproduction with a modern back"_s},
    };
    // The table's keys are lower case, so the code is lowered before the search.
    const auto it = notes.constFind(set.toLower());
    if (it == notes.constEnd())
        return std::nullopt;
    return *it;
}

}  // namespace tandrel
