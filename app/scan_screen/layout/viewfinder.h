// The viewfinder's geometry: where the camera picture sits in the viewport, whether the zoom rail
// fits beside it, and the texts shown while there is no picture.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tandrel {

// The picture fitted into the viewport (r = picture height / width), centred horizontally and lifted
// 10.5% of its own height above the centre; the whole viewport when a number is not positive.
QRectF previewRect(QSizeF viewport, double ratio);
// The rail's height plus 44: the least viewport height that shows the zoom rail.
double kZoomRailMinViewport();
// The rail centred vertically, or none when the viewport is too low or the picture leaves the rail
// no room right of its 95% mark.
std::optional<double> zoomRailTop(QSizeF viewport, const QRectF &picture);

namespace viewfinder_text {
inline QString starting()
{
    return QStringLiteral("Starting the camera…");
}
inline QString allowAccess()
{
    return QStringLiteral("Allow camera access, then tap Try again.");
}
inline QString tryAgain()
{
    return QStringLiteral("Try again");
}
}  // namespace viewfinder_text

// What the viewport shows under its layers.
struct ViewportContent {
    enum class Kind { picture, starting, failed };
    Kind kind = Kind::starting;
    QString error;
};
// A picture once the frame aspect is known; else "starting" until the camera reports an error.
ViewportContent viewportContent(std::optional<double> frameAspect, const std::optional<QString> &cameraError);

// The action coach banner's box: 10 px in from the picture's left, the picture's width less 20 (less
// the rail's claim when the rail shows), clamped to the viewport's width.
std::pair<double, double> actionCoachSpan(double viewportWidth, const QRectF &picture, bool railShows);

}  // namespace tandrel
