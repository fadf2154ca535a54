// The gain chip and its chevron.
#include "app/market/prices/gain_chip.h"

#include "app/market/prices/your_value_view.h"
#include "app/market/sale/tabular_text.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Paints a value's change as a chevron beside an amount, or as plain text for zero. The
// constructor settles text, colour and accessible name once from the sign of the cents. sizeHint
// and paintEvent then lay out the same row from the same font, so the factors 0.8 (chevron side)
// and 0.3 (gap) must change in both or the amount is cut off.
QList<QPointF> ChevronPainter::points(QSizeF size, bool up)
{
    const double w = size.width(), h = size.height();
    // y grows downwards, so an upward tip has the smaller y. Up in a 10 by 10 box gives (1, 7.2),
    // (5, 2.8), (9, 7.2).
    const double outer = up ? 0.72 : 0.28;
    const double tip = up ? 0.28 : 0.72;
    return {QPointF(0.1 * w, outer * h), QPointF(0.5 * w, tip * h), QPointF(0.9 * w, outer * h)};
}

void ChevronPainter::paint(QPainter &painter, const QRectF &box) const
{
    // Half the stroke is 0.1 of the width, just the inset of the outer points, so the round caps
    // end at the box's sides.
    QPen pen(_color, 0.2 * box.width());
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    // Gives the caller its pen back; GainChip draws the amount with it afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QList<QPointF> at = points(box.size(), _up);
    QPainterPath path(box.topLeft() + at[0]);
    path.lineTo(box.topLeft() + at[1]);
    path.lineTo(box.topLeft() + at[2]);
    painter.drawPath(path);
    painter.restore();
}

GainChip::GainChip(qint64 cents, double size, QWidget *parent)
    : QWidget(parent)
    , _cents(cents)
    , _size(size)
{
    setObjectName(u"gain-chip"_s);
    if (cents == 0) {
        _text = u"no change"_s;
        _colour = kSame;
        setAccessibleName(_text);
    } else {
        _text = your_value_view::_usd(cents);
        _colour = cents > 0 ? kUp : kDown;
        setAccessibleName((cents > 0 ? u"up "_s : u"down "_s) + _text);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

std::optional<bool> GainChip::up() const
{
    if (_cents == 0)
        return std::nullopt;
    return _cents > 0;
}

QFont GainChip::_font() const
{
    QFont font;
    // QFont accepts only pixel sizes above 0, so a tiny size is held at 1.
    font.setPixelSize(std::max(1, int(std::lround(_size))));
    font.setWeight(_cents == 0 ? QFont::Medium : QFont::DemiBold);
    return font;
}

QSize GainChip::sizeHint() const
{
    const QFont font = _font();
    const QFontMetricsF m(font);
    // At size 10 the amount starts at 8 + 3 = 11.
    double w = _cents == 0 ? m.horizontalAdvance(_text) : 0.8 * _size + 0.3 * _size + tabular_text::width(_text, font);
    return {int(std::ceil(w)) + 1, int(std::ceil(std::max(m.height(), 0.8 * _size)))};
}

void GainChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = _font();
    const QFontMetricsF m(font);
    const double baseline = (height() - m.height()) / 2 + m.ascent();
    p.setPen(_colour);
    if (_cents == 0) {
        p.setFont(font);
        p.drawText(QPointF(0, baseline), _text);
        return;
    }
    const double side = 0.8 * _size;
    ChevronPainter(_colour, _cents > 0).paint(p, QRectF(0, (height() - side) / 2, side, side));
    tabular_text::draw(p, QPointF(side + 0.3 * _size, baseline), _text, font);
}

}  // namespace tandrel
