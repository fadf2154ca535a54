/*
 * Paints the border over the camera picture and runs its blink and shake. A controller
 * notification goes to the painter state, which asks for an animation through a callback; the
 * animation's values go back into that state as ticks, and a paint change schedules a repaint. The
 * repaint draws a picture cached per colour slot, so the blurred strokes are not redrawn on each
 * tick.
 */
#include "app/scan_screen/layout/scan_border_layer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tandrel {

namespace {

// Room for the widest pass outside the rectangle: 22 + 2 * 16 * 3 / 4 = 46 wide, so 23 px outside
// the path. Wider strokes or sigmas must still fit.
constexpr int kMargin = 48;

// The three strokes at full strength around a rectangle at (kMargin, kMargin).
QImage renderBorder(QSizeF size, QColor colour, qreal dpr)
{
    struct Stroke {
        double width;
        double sigma;
        double share;
    };
    static constexpr Stroke kStrokes[] = {{22, 16, 0.20}, {12, 9, 0.30}, {5, 4, 0.48}};
    const QSize pixels = (QSizeF(size.width() + 2 * kMargin, size.height() + 2 * kMargin) * dpr).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(kMargin, kMargin), size), 18, 18);
    for (const Stroke &s : kStrokes) {
        // A soft blur: the stroke spread over a few wider, fainter passes, about a sigma each side.
        constexpr int kPasses = 4;
        for (int i = kPasses - 1; i >= 0; --i) {
            QColor c = colour;
            // Narrower passes are stronger and land on top: for share 0.20 the alpha goes from
            // 0.05 at width 46 to 0.125 at width 22.
            c.setAlphaF(float(std::min(1.0, s.share / kPasses * (1.0 + 0.5 * (kPasses - 1 - i)))));
            QPen pen(c, s.width + 2.0 * s.sigma * i / kPasses);
            pen.setJoinStyle(Qt::RoundJoin);
            p.strokePath(path, pen);
        }
    }
    return image;
}

}  // namespace

void paintWatercolorBorder(QPainter &p, const std::optional<ScanBorderPaintState> &paint)
{
    if (!paint || paint->strength <= 0 || paint->rect.isEmpty()) {
        return;
    }
    // The strokes are drawn once per size and colour; a frame of the blink or shake only moves the
    // picture and changes its opacity.
    struct Cached {
        QSizeF size;
        QRgb colour = 0;
        qreal dpr = 0;
        QImage image;
    };
    // One slot for red and one for other colours, so switching between red and green keeps both
    // pictures. The slots are shared by all callers without a lock.
    static Cached cache[2];
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    Cached &slot = cache[paint->color.rgba() == kBorderRed ? 1 : 0];
    if (slot.image.isNull() || slot.size != paint->rect.size() || slot.colour != paint->color.rgba()
        || slot.dpr != dpr) {
        slot = {paint->rect.size(), paint->color.rgba(), dpr, renderBorder(paint->rect.size(), paint->color, dpr)};
    }
    p.save();
    p.setOpacity(std::min(1.0, paint->strength));
    p.drawImage(QPointF(paint->rect.left() - kMargin + paint->shake, paint->rect.top() - kMargin), slot.image);
    p.restore();
}

ScanBorderLayer::ScanBorderLayer(ScanBorderController &controller, QWidget *parent)
    : QWidget(parent)
    , _controller(controller)
    , _state(controller)
    , _anim(new QVariantAnimation(this))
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
        // start() does nothing on a running animation, so a new request must stop the old one
        // first. A stop before the end emits no finished, so completed() does not run for it.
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
    // The listener and callbacks capture this, so they go first. The animation is a child object
    // and outlives _state, hence the stop.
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
