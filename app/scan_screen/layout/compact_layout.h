// The narrow scanner layout without its widgets: the drawer of session rows and its rules, the
// floating pieces' measured sizes, and the geometry of the viewfinder overlays (pure arithmetic on
// logical pixels; downward movement and velocity are positive).
#pragma once

#include <QEasingCurve>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tandrel {

// The page's drawer and the last reported sizes of the floating pieces.
struct DrawerState {
    // -1 collapsed to its header, 0 resting, 1 open; any value in between.
    double position = 0;
    bool dragging = false;
    // Page width and viewfinder height of the last build.
    QSizeF viewportSize;
    QSizeF panelSize;
    QSizeF controlsSize;
    QSizeF noticeSize;
};

namespace scan_overlay {

// The height of the list header, which alone stays when the drawer is collapsed.
constexpr double kDrawerHeaderHeight = 44;
constexpr double kDrawerRestHeight = 126;
constexpr double kTitleBarHeight = 52;
// Below this page width the compact layout is used.
constexpr double kCompactBelowWidth = 820;

double scanViewfinderHeight(double pageHeight);
double scanDrawerHeight(double position, double viewfinderHeight);
// Where a release leaves the drawer: a fling up opens it, a fling down rests it, else it stays.
double scanDrawerSnap(double position, double velocity);
// The position after a vertical drag of `delta` pixels.
double scanDrawerDrag(double delta, double position, double viewfinderHeight);

QRectF scanControlsRect(QSizeF controls, QSizeF viewport, double lift);
QRectF scanValueRect(QSizeF viewport, QSizeF panel);
bool scanPanelYields(QSizeF controls, QSizeF panel, QSizeF viewport, double lift);
bool scanRailYields(
    QSizeF controls, std::optional<double> railTop, QSizeF viewport, double lift, double railWidth, double railHeight);
// The coach notice's opacity over its show time (t the elapsed fraction).
double scanCoachOpacity(double t);

// Where the coach notice goes: distances of its lower and right edges from the viewfinder's bottom
// and right side, and its greatest width (0: no room, the notice is not shown).
struct ScanNoticeSlot {
    double bottom = 0;
    double right = 0;
    double width = 0;
};

ScanNoticeSlot scanNoticeSlot(QSizeF controls, const QList<QRectF> &obstacles, QSizeF panel,
    std::optional<double> railTop, QSizeF viewport, double lift, double noticeHeight, double railWidth,
    double railHeight);

}  // namespace scan_overlay

// The curve the scanner's moving parts follow: cubic (0.2, 0.8) (0.2, 1.0).
QEasingCurve scannerCurve();
// The drawer and the floating layer move to a new height over this time (at once while dragging).
constexpr int kDrawerMoveMs = 220;

// The label of a finish code: "Etched foil", "Foil", else "Non-foil".
QString finishLabelOf(const QString &finish);

// The note shown under an old Magic printing in the variant picker (by set code, any case); none
// for other sets.
std::optional<QString> oldSetNote(const QString &set);

}  // namespace tandrel
