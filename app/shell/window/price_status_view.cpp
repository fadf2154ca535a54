// The price status as the icon, menu and fly-in show it.
#include "app/shell/window/price_status_view.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::price_status_view {

namespace {

// Turns a PriceStatus into the colours, texts, rectangles and animation frames that a caller
// paints, and draws the dollar badge itself. Status colour, icon label and menu title all rest on
// isCurrent, so they cannot disagree for the same status. The time texts share one path: seconds
// become local date and time, then a 12-hour clock text. Nothing is remembered between calls;
// time, sizes and progress come in with each call.
constexpr qint64 kViewDaySec = 86'400;
// 12:07 UTC as seconds into the day; with the grace below, 43,620 + 14,400 gives 16:07 UTC.
constexpr qint64 kViewGenStartSec = 43'620;
constexpr qint64 kViewGraceSec = 14'400;

const char *const kViewMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

qint64 viewFloorDay(qint64 seconds)
{
    qint64 q = seconds / kViewDaySec;
    // Division truncates toward zero, so a time before 1970 needs one step down: -1 gives q = 0,
    // then -1, and the result is -86,400 rather than 0.
    if (seconds % kViewDaySec != 0 && seconds < 0) {
        --q;
    }
    return q * kViewDaySec;
}

QString viewClockOfParts(int hour, int minute)
{
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(twelve) + u':' + QString::number(minute).rightJustified(2, u'0')
        + (hour < 12 ? u" AM"_s : u" PM"_s);
}

QString viewReasonText(PriceReason reason)
{
    switch (reason) {
    case PriceReason::noPrices:
        return u"No game prices on this PC yet."_s;
    case PriceReason::unfinished:
        return u"A price download didn't finish."_s;
    case PriceReason::offline:
        return u"Couldn't check for new prices."_s;
    case PriceReason::notOutYet:
        return u"Today's prices aren't out yet."_s;
    case PriceReason::notChecked:
        return u"Hasn't checked since the newest prices came out."_s;
    case PriceReason::none:
        break;
    }
    return {};
}

double viewEaseInOut(double u)
{
    // Built on the first call and kept. The control points mirror each other, so progress 0.5
    // gives 0.5, the midpoint of the flight.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(u);
}

QRectF viewBlend(const QRectF &a, const QRectF &b, double e)
{
    auto mix = [e](double x, double y) { return x + (y - x) * e; };
    return QRectF(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
}

}  // namespace

bool isCurrent(const PriceStatus &status)
{
    // The verdict is tested first because the optional is empty until there is one.
    return status.verdict && status.verdict->allFresh;
}

QColor statusColour(const PriceStatus &status)
{
    return isCurrent(status) ? kCurrent : kOutOfDate;
}

QString iconLabel(const PriceStatus &status)
{
    return isCurrent(status) ? u"Prices up to date"_s : u"Prices out of date"_s;
}

void paintDollarRing(QPainter &painter, const QRectF &box, const QColor &colour)
{
    // Every length below is scaled by k, strokes included: a 114 px box gives k = 3, so the ring's
    // radius is 36 px.
    const double k = std::min(box.width(), box.height()) / 38.0;
    const QPointF c = box.center();
    auto at = [&](double x, double y) { return QPointF(c.x() + x * k, c.y() + y * k); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 1.4 * k));
    painter.drawEllipse(c, 12 * k, 12 * k);
    QPainterPath path;
    // The S runs in six curves from its upper right end through the centre to its lower left end;
    // the lower half is the upper one turned by 180 degrees.
    path.moveTo(at(3.9, -3.6));
    path.cubicTo(at(3.4, -5.2), at(1.9, -6.0), at(0.0, -6.0));
    path.cubicTo(at(-2.3, -6.0), at(-4.0, -4.9), at(-4.0, -3.1));
    path.cubicTo(at(-4.0, -1.2), at(-2.2, -0.6), at(0.0, 0.0));
    path.cubicTo(at(2.2, 0.6), at(4.0, 1.2), at(4.0, 3.1));
    path.cubicTo(at(4.0, 4.9), at(2.3, 6.0), at(0.0, 6.0));
    path.cubicTo(at(-1.9, 6.0), at(-3.4, 5.2), at(-3.9, 3.6));
    // Each moveTo starts a separate stroke, so the two short bars meet the S at its top and bottom
    // without a line joining them to its end.
    path.moveTo(at(0, -8.4));
    path.lineTo(at(0, -6));
    path.moveTo(at(0, 6));
    path.lineTo(at(0, 8.4));
    painter.setPen(QPen(colour, 2.6 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.restore();
}

void paintPriceBadge(QPainter &painter, const QSizeF &size, const QColor &colour)
{
    const QRectF box(QPointF(0, 0), size);
    const double radius = std::min(size.width(), size.height()) / 2.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kDisc);
    painter.drawEllipse(box.center(), radius, radius);
    painter.restore();
    paintDollarRing(painter, box, colour);
}

QString clockOf(const QDateTime &local)
{
    return viewClockOfParts(local.time().hour(), local.time().minute());
}

QString priceWhen(const QDateTime &tIn, const QDateTime &nowIn)
{
    // Both times go to local time before their dates are compared, since "Today" and "Yesterday"
    // mean calendar days here, not spans of 24 hours.
    const QDateTime t = tIn.toLocalTime();
    const QDateTime now = nowIn.toLocalTime();
    const QDate day = t.date();
    const QDate today = now.date();
    if (day == today) {
        return u"Today "_s + clockOf(t);
    }
    if (day == today.addDays(-1)) {
        return u"Yesterday "_s + clockOf(t);
    }
    // Months count from 1, the table from 0. Later days also take this form: seen from 1 June, 4
    // June reads "Jun 4, 12:00 AM".
    QString text = QString::fromLatin1(kViewMonths[day.month() - 1]) + u' ' + QString::number(day.day());
    if (day.year() != today.year()) {
        text += u", "_s + QString::number(day.year());
    }
    return text + u", "_s + clockOf(t);
}

QString priceWhenSec(qint64 utcSeconds, const QDateTime &now)
{
    return priceWhen(QDateTime::fromSecsSinceEpoch(utcSeconds), now);
}

QString priceUsualTime(qint64 nowUtcSeconds)
{
    qint64 gen = viewFloorDay(nowUtcSeconds) + kViewGenStartSec;
    // Before 12:07 UTC the newest generation is yesterday's: at 01:00 UTC, gen moves back one day.
    if (nowUtcSeconds < gen) {
        gen -= kViewDaySec;
    }
    const QDateTime local = QDateTime::fromSecsSinceEpoch(gen + kViewGraceSec).toLocalTime();
    const QTime time = local.time();
    const int seconds = time.hour() * 3600 + time.minute() * 60 + time.second();
    // Adding 899 before the whole division rounds up and leaves an exact quarter hour alone: 16:07
    // is 58,020 s, which becomes 58,500, or 16:15.
    const int rounded = (seconds + 899) / 900 * 900;
    // Times after 23:45 round up to 86,400 s, hour 24, which the remainder turns into 0 for "12:00
    // AM".
    return viewClockOfParts((rounded / 3600) % 24, (rounded % 3600) / 60);
}

MenuTexts menuTexts(const PriceStatus &status)
{
    MenuTexts out;
    out.current = isCurrent(status);
    out.title = out.current ? u"Up to date"_s : u"Out of date"_s;
    // One reading of the clock serves every line, so "Today" cannot change meaning partway through
    // the menu.
    const qint64 nowSec = status.nowSec();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(nowSec);
    const std::optional<PriceVerdict> &verdict = status.verdict;
    if (verdict) {
        if (const auto from = verdict->pricesFrom()) {
            out.times << u"Prices from "_s + priceWhenSec(*from, now);
        }
    }
    if (status.landedAt) {
        out.times << u"Downloaded "_s + priceWhenSec(*status.landedAt, now);
    }
    if (verdict) {
        if (const auto checked = verdict->checkedAt()) {
            out.times << u"Checked "_s + priceWhenSec(*checked, now);
        }
    }
    if (!verdict) {
        out.reason = u"Reading the prices on this PC…"_s;
    } else if (verdict->reason != PriceReason::none) {
        out.reason = viewReasonText(verdict->reason);
    }
    // Lanes are named only when some but not all are stale: one of three gives a line, three of
    // three leaves it unset.
    if (verdict && !verdict->staleLanes.isEmpty() && verdict->staleLanes.size() < verdict->lanes.size()) {
        QStringList labels;
        for (const PriceLane &lane : verdict->staleLanes) {
            labels << lane.label;
        }
        out.staleLine = u"Still on older prices: "_s + labels.join(u", "_s);
    }
    out.footnote = u"New prices come out once a day, usually by "_s + priceUsualTime(nowSec) + u"."_s;
    return out;
}

QRectF menuGeometry(const QRectF &iconRect, const QSizeF &window, double bottomPadding, double contentHeight)
{
    const double width = std::max(0.0, std::min(320.0, window.width() - 32));
    // The room left below the icon, never negative: a 600 px window with the icon's bottom at 540
    // and no padding leaves 600 - 540 - 8 - 16 = 36.
    const double maxHeight = std::max(0.0, window.height() - iconRect.bottom() - 8 - bottomPadding - 16);
    // Kept at 16 or more because std::clamp needs its upper bound no lower than its lower one,
    // which a very narrow window would break.
    const double upper = std::max(16.0, window.width() - 16 - width);
    const double left = std::clamp(iconRect.center().x() - width / 2, 16.0, upper);
    return QRectF(left, iconRect.bottom() + 8, width, std::min(maxHeight, contentHeight));
}

ArrivalFrame arrivalFrame(
    double t, bool reducedMotion, const QSizeF &layer, double topPadding, const std::optional<QRectF> &landing)
{
    t = std::clamp(t, 0.0, 1.0);
    const QRectF start((layer.width() - kCentreSize) / 2, (layer.height() - kCentreSize) / 2, kCentreSize, kCentreSize);
    ArrivalFrame frame;
    // Leaves before glowTurn is set, so the frame is the same at every t.
    if (reducedMotion) {
        frame.rect = start;
        frame.badgeOpacity = 1;
        frame.glowOpacity = 1;
        return frame;
    }
    frame.glowTurn = t * kGlowTurn;
    if (t < kHoldPart) {
        frame.rect = start;
        // Both opacities reach 1 at t = 1/9 and stay there for the rest of the hold; t = 1/18
        // gives 0.5.
        frame.badgeOpacity = frame.glowOpacity = std::min(1.0, t / kFadeInPart);
        return frame;
    }
    // Rescales the rest of the run to 0..1. It starts at 0, so the flight begins exactly on the
    // held rectangle without a jump.
    const double u = std::clamp((t - kHoldPart) / (1 - kHoldPart), 0.0, 1.0);
    const double e = viewEaseInOut(u);
    const QRectF fallback((layer.width() - kIconSize) / 2, topPadding + 29 - kIconSize / 2, kIconSize, kIconSize);
    frame.rect = viewBlend(start, landing.value_or(fallback), e);
    frame.glowOpacity = 1 - e;
    frame.badgeOpacity = 1;
    if (!landing && e > 0.7) {
        // With no icon to land on, the badge fades as it arrives: e = 0.85 gives 0.5, and e = 1
        // gives 0.
        frame.badgeOpacity = std::clamp(1 - (e - 0.7) / 0.3, 0.0, 1.0);
    }
    return frame;
}

}  // namespace tandrel::price_status_view
