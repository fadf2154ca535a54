// The scan border's paint layer: a full-size, pointer-deaf widget over the camera picture that
// repaints only itself while the border blinks or shakes.
#pragma once

#include "app/scan_screen/layout/scan_border.h"

#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace tandrel {

// Three blurred strokes of the rounded rectangle (radius 18), widest first, shifted by the shake.
void paintWatercolorBorder(QPainter &p, const std::optional<ScanBorderPaintState> &paint);

class ScanBorderLayer final : public QWidget {
public:
    explicit ScanBorderLayer(ScanBorderController &controller, QWidget *parent = nullptr);
    ~ScanBorderLayer() override;

    const ScanBorderPainterState &state() const { return _state; }
    QVariantAnimation *animation() const { return _anim; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ScanBorderController &_controller;
    ScanBorderPainterState _state;
    QVariantAnimation *_anim;
    int _listener = 0;
};

}  // namespace tandrel
