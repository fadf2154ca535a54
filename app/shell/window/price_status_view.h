// What the price-status icon, its "Price details" menu and the arrival fly-in show, worked out without
// painting: the status colour, the dollar badge's drawing, the menu's lines and place, the time texts
// and each frame of the fly-in.
#pragma once

#include "app/packs/install/price_status.h"

#include <QColor>
#include <QDateTime>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace tandrel::price_status_view {

inline const QColor kCurrent = QColor::fromRgba(0xFF5BD39A);
inline const QColor kOutOfDate = QColor::fromRgba(0xFF9397AB);
inline const QColor kDisc = QColor::fromRgba(0xFF292B31);

// Current: a verdict exists and every lane is fresh. No verdict yet counts as out of date.
bool isCurrent(const PriceStatus &status);
QColor statusColour(const PriceStatus &status);
// "Prices up to date" or "Prices out of date".
QString iconLabel(const PriceStatus &status);

// The dollar ring in `colour` over `box` (units of the shorter side / 38 around its centre).
void paintDollarRing(QPainter &painter, const QRectF &box, const QColor &colour);
// The badge: the disc (radius half the shorter side) and the ring over it.
void paintPriceBadge(QPainter &painter, const QSizeF &size, const QColor &colour);

// --- time texts (local time) ---

// "4:15 PM": the hour without a leading zero (12 for 0 and 12), two-digit minutes, AM or PM.
QString clockOf(const QDateTime &local);
// "Today 12:30 AM", "Yesterday 9:05 PM", "Mar 4, 9:05 PM" or "Dec 30, 2025, 9:05 PM".
QString priceWhen(const QDateTime &t, const QDateTime &now);
QString priceWhenSec(qint64 utcSeconds, const QDateTime &now);
// When the current generation is usually here: its 16:07 UTC in local time, rounded up to a quarter hour.
QString priceUsualTime(qint64 nowUtcSeconds);

// --- the menu ---

struct MenuTexts {
    bool current = false;
    QString title;  // "Up to date" or "Out of date"
    QStringList times;  // "Prices from …", "Downloaded …", "Checked …", those known
    std::optional<QString> reason;
    std::optional<QString> staleLine;  // "Still on older prices: …"
    QString footnote;
};
MenuTexts menuTexts(const PriceStatus &status);

// The menu's rectangle under the icon in a window of `window` size: at most min(320, W − 32) wide and
// the room below the icon high, centred under the icon within 16 px of the sides.
QRectF menuGeometry(const QRectF &iconRect, const QSizeF &window, double bottomPadding, double contentHeight);

// --- the fly-in ---

inline constexpr int kRunMs = 1350;
inline constexpr double kHoldPart = 14.0 / 27.0;
inline constexpr double kFadeInPart = 1.0 / 9.0;
inline constexpr double kGlowTurn = 0.225 * 3.14159265358979323846;
inline constexpr double kCentreSize = 114;
inline constexpr double kIconSize = 38;

struct ArrivalFrame {
    QRectF rect;  // where the badge is drawn
    double badgeOpacity = 0;
    double glowOpacity = 0;
    double glowTurn = 0;  // radians
};
// The frame at progress t (0..1) in a layer of `layer` size: centre, hold, then the flight onto the
// landing rectangle, or to the top centre (fading over its last 30 %) without one.
ArrivalFrame arrivalFrame(
    double t, bool reducedMotion, const QSizeF &layer, double topPadding, const std::optional<QRectF> &landing);

}  // namespace tandrel::price_status_view
