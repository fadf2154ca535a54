/*
 * Draws a translucent slab around one child widget; the layout margin and the painted inner
 * outline both come from the same inset.
 */
#include "app/binders/acrylic_case.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tandrel {

AcrylicCase::AcrylicCase(double cornerRadius, double inset, QWidget *child, QWidget *parent)
    : QWidget(parent), _radius(cornerRadius), _inset(inset), _child(child)
{
    auto *layout = new QVBoxLayout(this);
    // Margins are whole pixels, so a fraction rounds up: 2.5 gives 3.
    const int margin = int(std::ceil(inset));
    layout->setContentsMargins(margin, margin, margin, margin);
    if (child)
        layout->addWidget(child);
}

void AcrylicCase::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen straddles its path; the half-pixel shift keeps the stroke inside the widget.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient glass(outer.topLeft(), outer.bottomRight());
    glass.setColorAt(0, QColor(255, 255, 255, 34));
    glass.setColorAt(0.45, QColor(255, 255, 255, 12));
    glass.setColorAt(1, QColor(255, 255, 255, 26));
    p.setBrush(glass);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.drawRoundedRect(outer, _radius, _radius);
    const QRectF inner = outer.adjusted(_inset, _inset, -_inset, -_inset);
    // Keeps the corners concentric: radius 10, inset 4 gives 6; a larger inset than radius gives
    // square corners.
    const double innerRadius = std::max(0.0, _radius - _inset);
    // Otherwise the gradient would be filled twice inside.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.drawRoundedRect(inner, innerRadius, innerRadius);
}

}  // namespace tandrel
