// The acrylic slab look a graded copy is drawn in: a light gradient with an outer and an inner outline.
#pragma once

#include <QWidget>

namespace tandrel {

class AcrylicCase final : public QWidget {
public:
    // `child` is placed inside, `inset` pixels from the outer outline.
    AcrylicCase(double cornerRadius, double inset, QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return _child; }
    double cornerRadius() const { return _radius; }
    double inset() const { return _inset; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double _radius;
    double _inset;
    QWidget *_child;
};

}  // namespace tandrel
