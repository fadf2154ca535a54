// The floating pieces over the scanner's viewfinder without their widgets: the slot table of the
// floating layer, the session value band's texts and width, the pace chip's rate and the coach
// notice's place (logical pixels).
#pragma once

#include "app/scan_screen/layout/compact_layout.h"

#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

namespace tandrel {

class ScanEntry;
struct FrameRect;

// The floating slots of the compact viewfinder in painting order (later ones on top).
enum class ScanFloat { value, pace, controls, stage };

struct ScanFloatSlot {
    ScanFloat slot = ScanFloat::value;
    Qt::Alignment alignment;
    QMarginsF insets;
    // The slot's bottom inset grows by the drawer's height.
    bool lifts = false;
};

// value top centre, pace bottom left (10, 0, 0, 10, lifts), controls bottom right (0, 0, 10, 10,
// lifts), stage top left (10, 10, 0, 0).
const std::array<ScanFloatSlot, 4> &scanFloatSlots();
const ScanFloatSlot &scanFloatSlot(ScanFloat slot);
// Where a view of this size sits in a layer of this size: aligned inside the slot's insets, the
// bottom inset raised by `lift` for a lifting slot.
QRectF scanFloatRect(const ScanFloatSlot &slot, QSizeF layer, QSizeF view, double lift);

// The value band's greatest width: the viewfinder's width less 20 (never below 0); none (no limit)
// unless both sides are positive.
std::optional<double> scanValueMaxWidth(QSizeF viewfinder);

// The money figures of a list of rows.
struct ValueFigures {
    bool anyPriced = false;
    bool anyUnpriced = false;
    double total = 0;
    // Card counts (quantities).
    qint64 cards = 0;
    qint64 unpriced = 0;
    // Unpriced cards whose price has not been fetched yet.
    qint64 pending = 0;
};
ValueFigures valueFigures(const QList<ScanEntry> &rows);

// One line of the value band: kicker, money headline, card count, game chip and the short tally.
struct ValueBandText {
    QString kicker;
    QString headline;
    QString count;
    QString game;
    // Outside trade scanning only, and only when something is unpriced or pending.
    std::optional<QString> tally;
};
// `trayScanning`: the figures are the Tray's and the kicker reads "TRAY"; no tally then.
ValueBandText valueBandText(const ValueFigures &figures, const QString &gameName, bool trayScanning);

// The pace chip's rate: only while scanning, with the preference on and a known rate.
std::optional<double> floatPaceRate(bool scanning, bool prefOn, std::optional<double> ratePerMin);
// The rate with one decimal.
QString paceChipRate(double ratePerMin);
inline QString paceChipLabel()
{
    return QStringLiteral("CARDS/MIN");
}

// The coach notice lives this long after its line was shown; its fade runs over the same time.
constexpr int kCoachNoticeMs = 1500;
// Yielding pieces fade in and out over this time.
constexpr int kYieldFadeMs = 160;

// The engine's aim box (fractions of the picture) in the picture's rectangle, or in the whole
// viewfinder when there is no picture.
QRectF noticeCrop(const FrameRect &aim, const std::optional<QRectF> &picture, QSizeF viewfinder);

// What the coach notice must stay clear of, and the sizes it is placed against.
struct NoticeInputs {
    QSizeF viewfinder;
    QSizeF controls;
    QSizeF panel;
    // The picture's rectangle, none before the first frame.
    std::optional<QRectF> picture;
    QRectF crop;
    double lift = 0;
    double noticeHeight = 0;
};
// The rail (when it fits beside the picture and does not yield) and the panel (when it does not
// yield) are obstacles; the slot of the notice (width 0 or less: not shown).
scan_overlay::ScanNoticeSlot coachNoticeSlot(const NoticeInputs &in);

// The finish button's label: the given one, else "Foil", "Etched" or "Non-foil" by finish code; it
// is highlighted for any finish but "nonfoil" and reads "Finish: <label>. Tap to change.".
QString finishButtonLabel(const QString &finish, const std::optional<QString> &label);
inline bool finishButtonHighlighted(const QString &finish)
{
    return finish != QStringLiteral("nonfoil");
}
inline QString finishButtonSpoken(const QString &label)
{
    return QStringLiteral("Finish: ") + label + QStringLiteral(". Tap to change.");
}

// The action coach banner in the viewport: centred in the box of `actionCoachSpan`, as wide as it
// wants up to the box, at `actionCoachTop` of the viewport's height and the guide box's top.
QRectF actionCoachRect(QSizeF viewport, const QRectF &picture, bool railShows, const QRectF &guide, QSizeF banner);

}  // namespace tandrel
