/*
 * Works out where the pieces floating over the viewfinder sit and what they say, as plain
 * functions of their arguments that touch no widget. Slot placement goes through one constant
 * table, while the coach notice and the action coach banner are fitted around the picture, the
 * zoom rail and the guide. The value band's text is made in two steps: the rows are summed into
 * figures first, and the figures are then worded. Missing input, such as no picture, no rate or no
 * size, is passed on as an empty optional or replaced by the whole viewfinder.
 */
#include "app/scan_screen/layout/scan_float.h"

#include "app/camera/device/cam_zoom.h"
#include "app/model/card/model.h"
#include "app/readers/vision/frame_rect.h"
#include "app/scan_core/worker/scan_coach.h"
#include "app/scan_screen/layout/viewfinder.h"
#include "app/shell/kit/theme_text.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

const std::array<ScanFloatSlot, 4> &scanFloatSlots()
{
    // The rows must stay in the order of the enum, because scanFloatSlot uses the enum's value as
    // the index.
    static const std::array<ScanFloatSlot, 4> table {{
        {ScanFloat::value, Qt::AlignTop | Qt::AlignHCenter, QMarginsF(0, 0, 0, 0), false},
        {ScanFloat::pace, Qt::AlignBottom | Qt::AlignLeft, QMarginsF(10, 0, 0, 10), true},
        {ScanFloat::controls, Qt::AlignBottom | Qt::AlignRight, QMarginsF(0, 0, 10, 10), true},
        {ScanFloat::stage, Qt::AlignTop | Qt::AlignLeft, QMarginsF(10, 10, 0, 0), false},
    }};
    return table;
}

const ScanFloatSlot &scanFloatSlot(ScanFloat slot)
{
    return scanFloatSlots()[static_cast<std::size_t>(slot)];
}

// Aligns the view inside the layer less its insets, with left and top as the fallback. A pace view
// 40 high in a layer 300 high with lift 126 gets a bottom inset of 136, so its top is 300 - 136 -
// 40 = 124. A negative lift counts as 0. The view keeps its size even when it is larger than the
// room.
QRectF scanFloatRect(const ScanFloatSlot &slot, QSizeF layer, QSizeF view, double lift)
{
    QMarginsF insets = slot.insets;
    if (slot.lifts)
        insets.setBottom(insets.bottom() + std::max(0.0, lift));
    const QRectF room = QRectF(QPointF(0, 0), layer).marginsRemoved(insets);
    double x = room.left();
    if (slot.alignment & Qt::AlignRight)
        x = room.right() - view.width();
    else if (slot.alignment & Qt::AlignHCenter)
        x = room.left() + (room.width() - view.width()) / 2;
    double y = room.top();
    if (slot.alignment & Qt::AlignBottom)
        y = room.bottom() - view.height();
    else if (slot.alignment & Qt::AlignVCenter)
        y = room.top() + (room.height() - view.height()) / 2;
    return QRectF(QPointF(x, y), view);
}

std::optional<double> scanValueMaxWidth(QSizeF viewfinder)
{
    // Written as a negated comparison so that NaN also counts as no size.
    if (!(viewfinder.width() > 0) || !(viewfinder.height() > 0))
        return std::nullopt;
    return std::max(0.0, viewfinder.width() - 20);
}

// Quantities weigh every figure. One card at 1.00, one without a price and two not yet fetched
// give total 1, cards 4, unpriced 3 and pending 2; pending is a part of unpriced, not an addition
// to it.
ValueFigures valueFigures(const QList<ScanEntry> &rows)
{
    ValueFigures f;
    for (const ScanEntry &row : rows) {
        f.cards += row.qty;
        if (const std::optional<double> price = row.price()) {
            f.anyPriced = true;
            f.total += *price * row.qty;
        } else {
            f.anyUnpriced = true;
            f.unpriced += row.qty;
            if (!row.priceFetched)
                f.pending += row.qty;
        }
    }
    return f;
}

ValueBandText valueBandText(const ValueFigures &figures, const QString &gameName, bool trayScanning)
{
    ValueBandText text;
    text.kicker = trayScanning ? u"TRAY"_s : u"SESSION VALUE"_s;
    text.headline = theme::tdMoneyHeadline(figures.anyPriced, figures.anyUnpriced, figures.total);
    text.count = QString::number(figures.cards) + (figures.cards == 1 ? u" card"_s : u" cards"_s);
    text.game = gameName;
    if (!trayScanning)
        text.tally = theme::unpricedTallyShort(figures.unpriced, figures.cards, figures.pending);
    return text;
}

std::optional<double> floatPaceRate(bool scanning, bool prefOn, std::optional<double> ratePerMin)
{
    if (!scanning || !prefOn)
        return std::nullopt;
    return ratePerMin;
}

QString paceChipRate(double ratePerMin)
{
    return QString::number(ratePerMin, 'f', 1);
}

QRectF noticeCrop(const FrameRect &aim, const std::optional<QRectF> &picture, QSizeF viewfinder)
{
    // The picture may start outside the viewfinder, so the crop can too; it is not clipped here.
    const QRectF into = picture ? *picture : QRectF(QPointF(0, 0), viewfinder);
    return QRectF(into.left() + aim.left * into.width(), into.top() + aim.top * into.height(), aim.width * into.width(),
        aim.height * into.height());
}

// Decides first which obstacles are on show, then asks for a slot clear of those. Both yield
// checks take the same controls, viewfinder and lift as the final call, so the three agree on one
// layout.
scan_overlay::ScanNoticeSlot coachNoticeSlot(const NoticeInputs &in)
{
    const double railHeight = cam_zoom::kZoomRailH();
    std::optional<double> railTop;
    if (in.picture)
        railTop = zoomRailTop(in.viewfinder, *in.picture);
    if (scan_overlay::scanRailYields(
            in.controls, railTop, in.viewfinder, in.lift, cam_zoom::kZoomRailClaim, railHeight))
        railTop.reset();
    // An empty size tells the slot search that there is no panel.
    const QSizeF panel
        = scan_overlay::scanPanelYields(in.controls, in.panel, in.viewfinder, in.lift) ? QSizeF() : in.panel;
    return scan_overlay::scanNoticeSlot(in.controls, {in.crop}, panel, railTop, in.viewfinder, in.lift, in.noticeHeight,
        cam_zoom::kZoomRailClaim, railHeight);
}

QString finishButtonLabel(const QString &finish, const std::optional<QString> &label)
{
    if (label)
        return *label;
    if (finish == u"foil"_s)
        return u"Foil"_s;
    if (finish == u"etched"_s)
        return u"Etched"_s;
    return u"Non-foil"_s;
}

// Centres the banner in the free span and cuts its width to it: 200 in a span of 580 starts 190
// in. The clamp needs a span width of at least 0.
QRectF actionCoachRect(QSizeF viewport, const QRectF &picture, bool railShows, const QRectF &guide, QSizeF banner)
{
    const auto [left, boxWidth] = actionCoachSpan(viewport.width(), picture, railShows);
    const double width = std::clamp(banner.width(), 0.0, boxWidth);
    const double top = scan_coach::actionCoachTop(viewport.height(), guide.top(), guide.top());
    return QRectF(left + (boxWidth - width) / 2, top, width, std::max(0.0, banner.height()));
}

}  // namespace tandrel
