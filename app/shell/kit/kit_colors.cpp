// The kit's colour roles and text styles, shared by every screen.
#include "app/shell/kit/kit_colors.h"

#include "app/shell/kit/kit_label.h"

#include <QLabel>
#include <QPalette>

#include <cmath>

namespace tandrel::kit {

void setLogicalPx(QFont &f, double px)
{
    // Pixel sizes are whole numbers; a point is 4/3 of a logical pixel at the 96 dpi that logical
    // pixels are measured at, so the point size carries the half-pixel sizes exactly.
    if (px == std::floor(px)) {
        f.setPixelSize(qMax(1, static_cast<int>(px)));
    } else {
        f.setPointSizeF(px * 72.0 / 96.0);
    }
}

QFont font(double px, int weight, double spacing)
{
    QFont f(QString::fromUtf16(kFamily));
    setLogicalPx(f, px);
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (spacing != 0) {
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    }
    return f;
}

QFont headline()
{
    return font(19.5, 500, -0.2925);
}
QFont screenTitle()
{
    return font(17, 500, -0.17);
}
QFont rowTitle()
{
    return font(14.5, 400);
}
QFont button()
{
    return font(14, 500);
}
QFont body()
{
    return font(12.5, 400);
}
QFont caption()
{
    return font(11, 400);
}
QFont kicker()
{
    QFont f = mono(9.5);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.33);
    f.setCapitalization(QFont::AllUppercase);
    return f;
}
QFont tag()
{
    QFont f = font(9, 400, 0.9);
    f.setCapitalization(QFont::AllUppercase);
    return f;
}
QFont toolLabel()
{
    return font(11, 600);
}
QFont mono(double px, int weight)
{
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    setLogicalPx(f, px);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}
QFont icons(double px)
{
    QFont f(QString::fromUtf16(kIconFamily));
    setLogicalPx(f, px);
    return f;
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour)
{
    return label(text, {.colour = colour, .font = font, .wrap = true});
}

}  // namespace tandrel::kit
