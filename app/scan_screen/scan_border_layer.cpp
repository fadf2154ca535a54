/*
 * Draws a soft coloured rounded frame and animates it as its controller changes. A controller
 * change reaches _state, which calls back to start or stop the animation or to repaint; animation
 * values return to it through tick, the natural end through completed. paintEvent then draws what
 * _state.paint() holds at that moment.
 */
#include "app/scan_screen/scan_border_layer.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tandrel {

void paintWatercolorBorder(QPainter &p, const std::optional<ScanBorderPaintState> &paint)
{
    if (!paint || paint->strength <= 0 || paint->rect.isEmpty()) {
        return;
    }
    struct Stroke {
        double width;
        double sigma;
        double share;
    };
    static constexpr Stroke kStrokes[] = {{22, 16, 0.20}, {12, 9, 0.30}, {5, 4, 0.48}};
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(paint->shake, 0);
    QPainterPath path;
    path.addRoundedRect(paint->rect, 18, 18);
    for (const Stroke &s : kStrokes) {
        // A soft blur: the stroke spread over a few wider, fainter passes, about a sigma each side.
        constexpr int kPasses = 4;
        // Widest and faintest pass first. At strength 1 the 22 wide stroke runs from width 46 at
        // alpha 0.05 (i = 3) to width 22 at alpha 0.125 (i = 0), so the colour gathers at the
        // centre line.
        for (int i = kPasses - 1; i >= 0; --i) {
            QColor c = paint->color;
            c.setAlphaF(float(std::min(1.0, s.share * paint->strength / kPasses * (1.0 + 0.5 * (kPasses - 1 - i)))));
            QPen pen(c, s.width + 2.0 * s.sigma * i / kPasses);
            pen.setJoinStyle(Qt::RoundJoin);
            p.strokePath(path, pen);
        }
    }
    p.restore();
}

ScanBorderLayer::ScanBorderLayer(ScanBorderController &controller, QWidget *parent)
    : QWidget(parent), _controller(controller), _state(controller), _anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("scan-border"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    _anim->setStartValue(0.0);
    _anim->setEndValue(1.0);
    _anim->setEasingCurve(QEasingCurve::Linear);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { _state.tick(v.toDouble()); });
    connect(_anim, &QVariantAnimation::finished, this, [this] { _state.completed(); });
    _state.animationStarted = [this](int ms) {
        // start() does nothing on a running animation, so without the stop a new run would not
        // begin again from 0. Stopping early does not emit finished, so completed() is not called
        // for the run cut short.
        _anim->stop();
        _anim->setDuration(ms);
        _anim->start();
    };
    _state.animationStopped = [this] { _anim->stop(); };
    _state.paintChanged = [this] { update(); };
    _listener = _controller.addListener([this] { _state.changed(); });
}

ScanBorderLayer::~ScanBorderLayer()
{
    // The animation is a child object, deleted by the base class after _state is gone, so the
    // listener, the callbacks and the animation are all shut off here first.
    _controller.removeListener(_listener);
    _state.animationStarted = {};
    _state.animationStopped = {};
    _state.paintChanged = {};
    _anim->stop();
}

void ScanBorderLayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintWatercolorBorder(p, _state.paint());
}

}  // namespace tandrel
