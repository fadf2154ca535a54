// The buy plate, its arrow and the info button, each painted.
#include "app/card_detail/prices/buy_it_plate.h"

#include "app/shell/kit/kit_colors.h"

#include <QGraphicsEffect>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

// Paints the buy plate, its arrow and the info button by hand with QPainter. Whether the plate was
// given a tap action settles its cursor, focus, enabled state, accessible name and opacity at
// construction. Its paint event and its shadow effect both go through paintPlate, so the shadow
// follows the shape and opacity really drawn. The size hint and the painting add up the same row
// of rivets, text and arrow, and have to change together. The blur is not in Qt's public headers,
// so it is declared here and must match the Qt that is linked.
QT_BEGIN_NAMESPACE
// The blur Qt's own drop-shadow effect draws with.
Q_WIDGETS_EXPORT void qt_blurImage(
    QPainter *p, QImage &blurImage, qreal radius, bool quality, bool alphaOnly, int transposed = 0);
QT_END_NAMESPACE

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

const QColor kPlateInk = kit::argb(0xFF2B1F52);
constexpr int kRivet = 5;

QFont plateFont()
{
    return kit::font(13, 800, 1.6);
}

void rivet(QPainter &p, QPointF centre)
{
    // The light disc goes down first, 0.6 px lower, so that only its lower edge shows under the
    // dark one.
    p.setPen(Qt::NoPen);
    p.setBrush(kit::alpha(Qt::white, 35));
    p.drawEllipse(centre + QPointF(0, 0.6), kRivet / 2.0, kRivet / 2.0);
    p.setBrush(kPlateInk);
    p.drawEllipse(centre, kRivet / 2.0, kRivet / 2.0);
}

// Ends are kept 1 px inside the box to leave room for the round caps. In a 9 x 9 box the shaft
// runs from (1, 8) to (8, 1), and the head's arms end at (3.15, 1) and (8, 5.85).
void paintArrow(QPainter &p, QRectF box, QColor colour)
{
    const double w = box.width(), h = box.height();
    QPen pen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF o = box.topLeft();
    p.drawLine(o + QPointF(1, h - 1), o + QPointF(w - 1, 1));
    p.drawLine(o + QPointF(0.35 * w, 1), o + QPointF(w - 1, 1));
    p.drawLine(o + QPointF(w - 1, 1), o + QPointF(w - 1, 0.65 * h));
}

// The plate's soft shadow, 2 px below it. A drop-shadow effect would render the plate into a pixmap at
// every paint, and each render first sends the pending move and resize events of the plate's whole
// window (every page and tab never shown yet, at the first paint): the plate's shape is drawn once into
// a shadow image here, and the plate itself painted straight on the page.
class PlateShadow final : public QGraphicsEffect {
public:
    explicit PlateShadow(BuyItPlate *plate)
        : QGraphicsEffect(plate)
        , _plate(plate)
    {
    }

    // Must cover whatever draw() paints, or the shadow is cut off. A 100 x 30 plate joined with
    // its copy 2 px lower is 100 x 32; 10 px on each side makes it 120 x 52, starting at (-10,
    // -10).
    QRectF boundingRectFor(const QRectF &rect) const override
    {
        return rect.united(rect.translated(kOffset)).adjusted(-kPad, -kPad, kPad, kPad);
    }

protected:
    void draw(QPainter *painter) override
    {
        if (!_plate) {
            drawSource(painter);
            return;
        }
        const QRect bounds = boundingRectFor(QRectF(_plate->rect())).toAlignedRect();
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The image is kept until the plate's bounds or the screen's scale change. Any other
        // change to the plate's outline or opacity would have to drop it as well, or the old
        // shadow stays.
        if (_shadow.isNull() || _shadowFor != bounds || _shadowDpr != dpr) {
            _shadow = _makeShadow(bounds, dpr);
            _shadowFor = bounds;
            _shadowDpr = dpr;
        }
        // The shadow is drawn before the plate, so the plate covers the part beneath it.
        painter->drawImage(bounds.topLeft(), _shadow);
        drawSource(painter);
    }

private:
    static constexpr QPointF kOffset {0, 2};
    static constexpr qreal kBlur = 5;
    // The room the blur spreads into around the plate and its offset copy.
    static constexpr qreal kPad = 2 * kBlur;

    // The plate drawn at its offset, its alpha blurred, then tinted with the shadow's colour.
    QImage _makeShadow(const QRect &bounds, qreal dpr) const
    {
        // The image is sized in device pixels: 120 x 52 at a scale of 2 gives 240 x 104. The ratio
        // set on it lets the painting below go on in logical units.
        const QSize pixels = (QSizeF(bounds.size()) * dpr).toSize();
        QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(dpr);
        shape.fill(0);
        {
            // The block ends the painter before the blur works on the image.
            QPainter p(&shape);
            // With bounds starting at (-10, -10) this moves the plate to (10, 12): the padding
            // plus the shadow's 2 px drop.
            p.translate(QPointF(-bounds.topLeft()) + kOffset);
            _plate->paintPlate(p);
        }
        QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
        shadow.setDevicePixelRatio(dpr);
        shadow.fill(0);
        {
            QPainter p(&shadow);
            // The radius is scaled like the image, so 5 becomes 10 at a scale of 2 and the shadow
            // looks equally soft on each screen.
            qt_blurImage(&p, shape, kBlur * dpr, false, true);
        }
        QPainter tint(&shadow);
        // SourceIn keeps the blurred alpha and replaces the colour, so the fill shows only where
        // the blur left something. With the default mode it would paint the whole rectangle.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRect(QPoint(0, 0), bounds.size()), kit::alpha(Qt::black, 28));
        return shadow;
    }

    QPointer<BuyItPlate> _plate;
    QImage _shadow;
    QRect _shadowFor;
    qreal _shadowDpr = 0;
};

}  // namespace

BuyItPlate::BuyItPlate(std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent)
    , _onTap(std::move(onTap))
{
    setObjectName(u"buy-it-plate"_s);
    setText(u"BUY IT"_s);
    setCursor(live() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(live() ? Qt::StrongFocus : Qt::NoFocus);
    setEnabled(live());
    setAccessibleName(live() ? u"Buy on TCGplayer"_s : u"Buy on TCGplayer: no listing known for this printing"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The widget takes ownership of the effect.
    setGraphicsEffect(new PlateShadow(this));
    if (live()) {
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (_onTap)
                _onTap();
        });
    }
}

QSize BuyItPlate::sizeHint() const
{
    const QFontMetricsF m(plateFont());
    // Must equal rowW in paintPlate. The fixed parts add up to 40, and the side margins add 20:
    // text 50.3 px wide gives 110.3, rounded up to 111 so that it is not squeezed.
    const double inner = kRivet + 8 + m.horizontalAdvance(text()) + 5 + 9 + 8 + kRivet;
    return {int(std::ceil(inner + 2 * 10)), int(std::ceil(m.height() + 2 * 8))};
}

void BuyItPlate::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintPlate(p);
}

void BuyItPlate::paintPlate(QPainter &p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    // Set on the painter rather than the widget, so a dimmed plate also casts a fainter shadow. It
    // is not restored; both callers pass a painter of their own.
    p.setOpacity(shownOpacity());
    // Half a pixel in, the 1 px outline falls on whole pixels and stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient metal(box.topLeft(), box.bottomRight());
    metal.setColorAt(0, kit::argb(0xFFE4E3EE));
    metal.setColorAt(1, kit::argb(0xFFA9A6BF));
    p.setBrush(metal);
    p.setPen(QPen(kit::alpha(kPlateInk, 35), 1));
    p.drawRoundedRect(box, 7, 7);

    const QFont font = plateFont();
    const QFontMetricsF m(font);
    const double textW = m.horizontalAdvance(text());
    const double rowW = kRivet + 8 + textW + 5 + 9 + 8 + kRivet;
    double x = (width() - rowW) / 2;
    const double mid = height() / 2.0;
    rivet(p, {x + kRivet / 2.0, mid});
    x += kRivet + 8;
    p.setFont(font);
    // Centres the line of text: with a height of 30, a font height of 16 and an ascent of 12, the
    // baseline is at 15 - 8 + 12 = 19.
    const double baseline = mid - m.height() / 2 + m.ascent();
    // A light copy 0.8 px lower, under the dark text, gives the letters an engraved edge.
    p.setPen(kit::alpha(Qt::white, 45));
    p.drawText(QPointF(x, baseline + 0.8), text());
    p.setPen(kPlateInk);
    p.drawText(QPointF(x, baseline), text());
    x += textW + 5;
    paintArrow(p, QRectF(x, mid - 4.5, 9, 9), kit::alpha(kPlateInk, 80));
    x += 9 + 8;
    rivet(p, {x + kRivet / 2.0, mid});
}

OutArrow::OutArrow(QColor colour, QWidget *parent)
    : QWidget(parent)
    , _colour(colour)
{
    setFixedSize(9, 9);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OutArrow::setColour(QColor colour)
{
    if (colour == _colour)
        return;
    _colour = colour;
    update();
}

void OutArrow::paintEvent(QPaintEvent *)
{
    ++_paints;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintArrow(p, QRectF(rect()), _colour);
}

ProtoInfoButton::ProtoInfoButton(std::function<void()> onTap, int iconSize, bool warn, QWidget *parent)
    : QAbstractButton(parent)
    , _icon(iconSize)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(warn ? u"Where these prices come from, with warnings"_s : u"Where these prices come from"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    if (warn) {
        // The dot sits 1.5 px outside the icon's top right corner.
        auto *dot = new QWidget(this);
        dot->setObjectName(u"proto-info-warn"_s);
        dot->setAttribute(Qt::WA_TransparentForMouseEvents);
        // For a 13 px icon this is (15, 5), as 4.5 rounds up. The child draws nothing itself;
        // paintEvent paints the circle at the unrounded place.
        dot->setGeometry(int(std::lround(6 + _icon + 1.5 - 5.5)), int(std::lround(6 - 1.5)), 6, 6);
    }
}

void ProtoInfoButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(kit::icons(_icon));
    p.setPen(kit::kInk42);
    p.drawText(QRectF(6, 6, _icon, _icon), Qt::AlignCenter, u"info_outline"_s);
    // The child's presence is the only record of `warn`, so its object name here must match the
    // one set in the constructor.
    if (findChild<QWidget *>(u"proto-info-warn"_s)) {
        p.setPen(Qt::NoPen);
        p.setBrush(kit::argb(0xFFEE8378));
        p.drawEllipse(QPointF(6 + _icon + 1.5 - 2.75, 6 - 1.5 + 2.75), 2.75, 2.75);
    }
}

}  // namespace tandrel
