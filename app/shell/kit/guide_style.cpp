// The look of the viewfinder's guide frame: its colour by state, the outline and the halo around it.
#include "app/shell/kit/guide_style.h"

#include "app/shell/kit/kit_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace tandrel::guide_style {

GuideDecoration guideDecoration(bool armed, bool warning)
{
    GuideDecoration d;
    d.colour = warning ? kit::kDanger : armed ? kit::kOk : kit::kAccent;
    d.halo = kit::alpha(d.colour, (armed || warning) ? 38 : 13);
    d.haloSpread = armed ? 11 : 6;
    return d;
}

void paintGuide(QPainter &p, const QRectF &box, const GuideDecoration &look)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = look.haloSpread;
    QPainterPath halo;
    halo.addRoundedRect(box.adjusted(-s, -s, s, s), look.radius + s, look.radius + s);
    p.fillPath(halo, look.halo);
    const double half = look.outlineWidth / 2;
    p.setPen(QPen(look.colour, look.outlineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(half, half, -half, -half), look.radius, look.radius);
    p.restore();
}

}  // namespace tandrel::guide_style
