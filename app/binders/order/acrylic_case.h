// The clear acrylic case a graded copy is drawn in: a faint diagonal gradient with a white border,
// an inner rim behind the content and a glare over it that lets every click through.
#pragma once

#include <QGradientStops>
#include <QPen>
#include <QRectF>
#include <QWidget>

namespace tandrel {

class AcrylicCase final : public QWidget {
public:
    // The case takes `child`'s size: the child fills it, the rim sits `inset` in from the edge behind it.
    AcrylicCase(double cornerRadius, double inset, QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return _child; }
    QWidget *glare() const { return _glare; }
    double cornerRadius() const { return _radius; }
    double inset() const { return _inset; }
    // A new radius and inset (the slab frame's follow its size).
    void setShape(double cornerRadius, double inset);

    // What is drawn, for a case of this size.
    static QGradientStops caseStops();
    static QPen casePen();
    static QRectF rimRect(const QRectF &bounds, double inset);
    static double rimRadius(double cornerRadius) { return 0.7 * cornerRadius; }
    static QPen rimPen();
    static QGradientStops glareStops();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void childEvent(QChildEvent *event) override;

private:
    double _radius;
    double _inset;
    QWidget *_child;
    QWidget *_glare;
};

}  // namespace tandrel
