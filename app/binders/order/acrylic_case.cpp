// The acrylic case.
#include "app/binders/order/acrylic_case.h"

#include <QChildEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QColor white(double opacity)
{
    QColor c(255, 255, 255);
    c.setAlphaF(float(opacity));
    return c;
}

// The glare over the content: painted only, never hit, so a click reaches the card below.
class Glare final : public QWidget {
public:
    Glare(double radius, QWidget *parent)
        : QWidget(parent)
        , radius(radius)
    {
        setObjectName(u"acrylic-glare"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    double radius;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        QLinearGradient shine(box.topLeft(), box.bottomRight());
        shine.setStops(AcrylicCase::glareStops());
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        p.fillPath(path, shine);
    }
};

}  // namespace

AcrylicCase::AcrylicCase(double cornerRadius, double inset, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , _radius(cornerRadius)
    , _inset(inset)
    , _child(child)
    , _glare(nullptr)
{
    setObjectName(u"acrylic-case"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) {
        layout->addWidget(child);
        // The case is as large as its child: its limits are the child's, and it grows only where the
        // child would.
        layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
        setSizePolicy(child->sizePolicy());
    }
    _glare = new Glare(cornerRadius, this);
    _glare->raise();
}

void AcrylicCase::setShape(double cornerRadius, double inset)
{
    _radius = cornerRadius;
    _inset = inset;
    static_cast<Glare *>(_glare)->radius = cornerRadius;
    update();
    _glare->update();
}

QGradientStops AcrylicCase::caseStops()
{
    return {{0.0, white(0.16)}, {0.5, white(0.05)}, {1.0, white(0.12)}};
}

QPen AcrylicCase::casePen()
{
    return QPen(white(0.45), 1.2);
}

QRectF AcrylicCase::rimRect(const QRectF &bounds, double inset)
{
    return bounds.adjusted(inset, inset, -inset, -inset);
}

QPen AcrylicCase::rimPen()
{
    return QPen(white(0.16), 0.8);
}

QGradientStops AcrylicCase::glareStops()
{
    return {{0.0, white(0)}, {0.34, white(0.06)}, {0.40, white(0.16)}, {0.47, white(0.04)}, {1.0, white(0)}};
}

void AcrylicCase::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The border's stroke stays inside the widget.
    const QPen border = casePen();
    const double half = border.widthF() / 2;
    const QRectF outer = QRectF(rect()).adjusted(half, half, -half, -half);
    QLinearGradient glass(outer.topLeft(), outer.bottomRight());
    glass.setStops(caseStops());
    p.setBrush(glass);
    p.setPen(border);
    p.drawRoundedRect(outer, _radius, _radius);
    // The rim is the case's own drawing, so every child (the content) lies over it.
    const double rim = rimRadius(_radius);
    p.setBrush(Qt::NoBrush);
    p.setPen(rimPen());
    p.drawRoundedRect(rimRect(QRectF(rect()), _inset), rim, rim);
}

void AcrylicCase::resizeEvent(QResizeEvent *)
{
    _glare->setGeometry(rect());
    _glare->raise();
}

void AcrylicCase::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // Whatever is added later still lies under the glare.
    if (event->added() && _glare && event->child() != _glare)
        _glare->raise();
}

}  // namespace tandrel
