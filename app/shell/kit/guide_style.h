// The look of the viewfinder's guide frame: its colour by state, the outline and the halo around it.
#pragma once

#include <QColor>

class QPainter;
class QRectF;

namespace tandrel {

struct GuideDecoration {
    QColor colour;  // the outline's
    double outlineWidth = 1.5;
    double radius = 8;
    QColor halo;  // a spread shadow without blur, in the outline's colour
    double haloSpread = 6;
};

namespace guide_style {

// Danger when warning, else ok when armed, else accent; the halo at 38% and 11 px when armed, at 38%
// and 6 px for a warning alone, else at 13% and 6 px.
GuideDecoration guideDecoration(bool armed, bool warning);

// Paints the frame around `box`: the halo beneath (the box spread by the halo's width), then the outline.
void paintGuide(QPainter &p, const QRectF &box, const GuideDecoration &look);

}  // namespace guide_style

using guide_style::guideDecoration;

}  // namespace tandrel
