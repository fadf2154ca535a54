// The history chart and its painter.
#include "app/card_detail/prices/proto_history_chart.h"

#include "app/market/prices/price_panel.h"
#include "app/market/sale/tabular_text.h"
#include "app/shell/kit/kit_colors.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

QFont chartLabelFont()
{
    return kit::font(10.5, 600);
}

// Scales the alpha the colour already has instead of replacing it: a colour at alpha 0.5 asked for
// 0.3 comes out at 0.15. The clamp keeps the product in the 0 to 1 range setAlphaF accepts.
QColor withOpacity(QColor c, double opacity)
{
    c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
    return c;
}

}  // namespace

ProtoChartPainter::ProtoChartPainter(
    ProtoPoints points, QColor color, double gradedFraction, std::optional<int> scrubIndex)
    : _points(std::move(points))
    , _color(color)
    , _graded(gradedFraction)
    , _scrub(scrubIndex)
{
}

// The points compare by shared pointer, not by content. A new list with equal prices therefore
// counts as a change, while passing the same list again costs no more than a pointer comparison.
bool ProtoChartPainter::repaints(const ProtoChartPainter &old) const
{
    return _points != old._points || _color != old._color || _graded != old._graded || _scrub != old._scrub;
}

void ProtoChartPainter::paintBase(QPainter &canvas, QSizeF size) const
{
    if (!_points || _points->size() < 2)
        return;
    const QList<ProtoPoint> &points = *_points;
    const double W = size.width(), H = size.height();
    const price_panel::ChartGeometry g = price_panel::chartGeometry(points, W, H);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);

    // The starting price, dashed across the whole width: 2.5 px dashes every 6 px.
    const double refY = g.y(double(points.first().cents));
    canvas.setPen(QPen(withOpacity(kit::kInk, 0.18), 1));
    // The last dash is cut at the right edge: with W = 241 it starts at 240 and ends at 241
    // instead of 242.5.
    for (double x = 0; x < W; x += 6)
        canvas.drawLine(QPointF(x, refY), QPointF(std::min(x + 2.5, W), refY));

    QPainterPath line;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF at(g.x(points[i].time), g.y(double(points[i].cents)));
        if (i == 0)
            line.moveTo(at);
        else
            line.lineTo(at);
    }
    QPainterPath area = line;
    // The copy of the line is closed down to the bottom edge, below the last point and then at the
    // left edge, so it can be filled. The stroke further down uses the open line, so these added
    // sides get no outline.
    area.lineTo(g.x(points.last().time), H);
    area.lineTo(0, H);
    area.closeSubpath();
    // The gradient starts at y 24, the foot of the band _label centres its text in. Anything
    // filled above that keeps the full 0.3 strength.
    QLinearGradient fill(0, 24, 0, H);
    fill.setColorAt(0, withOpacity(_color, 0.3));
    fill.setColorAt(1, withOpacity(_color, 0));
    canvas.fillPath(area, fill);
    canvas.setPen(QPen(_color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawPath(line);
    canvas.restore();
}

void ProtoChartPainter::paint(QPainter &canvas, QSizeF size, const QPixmap *base) const
{
    if (!_points || _points->size() < 2)
        return;
    const QList<ProtoPoint> &points = *_points;
    const double W = size.width(), H = size.height();
    const price_panel::ChartGeometry g = price_panel::chartGeometry(points, W, H);
    const double f = price_panel::chartFade(_graded);
    canvas.save();
    // The reference line, the area and the line fade together by f.
    canvas.setOpacity(f);
    if (base)
        canvas.drawPixmap(0, 0, *base);
    else
        paintBase(canvas, size);
    // Back to full opacity, because the scrub marks and the label text do not fade. The end dot
    // does, and multiplies f into its own colours instead.
    canvas.setOpacity(1);
    canvas.setRenderHint(QPainter::Antialiasing);

    // The index may come from a longer list that setInputs has since replaced. One out of range
    // falls through to the latest price instead of reading past the end.
    if (_scrub && *_scrub >= 0 && *_scrub < points.size()) {
        const ProtoPoint &p = points[*_scrub];
        const double x = g.x(p.time);
        canvas.setPen(QPen(withOpacity(kit::kInk, 0.35), 1));
        // Starts at y 20, about where the bubble ends: with text 14 high, _label puts its top at 4
        // and the bubble spans 2 to 20.
        canvas.drawLine(QPointF(x, 20), QPointF(x, H));
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(_color);
        canvas.drawEllipse(QPointF(x, g.y(double(p.cents))), 4, 4);
        _label(canvas, size, price_proto::protoDate(p.time) + u"  "_s + price_proto::protoMoney(p.cents), x, true);
    } else {
        const ProtoPoint &last = points.last();
        const QPointF at(g.x(last.time), g.y(double(last.cents)));
        canvas.setPen(Qt::NoPen);
        // The halo behind the dot: at f = 0.5 it has opacity 0.11 and the dot 0.5.
        canvas.setBrush(withOpacity(_color, 0.22 * f));
        canvas.drawEllipse(at, 6.5, 6.5);
        canvas.setBrush(withOpacity(_color, f));
        canvas.drawEllipse(at, 3.5, 3.5);
        _label(canvas, size, price_proto::protoMoney(last.cents), at.x());
    }
    canvas.restore();
}

// The bubble adds 6 of padding on each side, hence 12 in the width and the text starting at left +
// 6. For a bubble, lastLabelAt holds the left edge of the bubble, not of the text.
void ProtoChartPainter::_label(QPainter &canvas, QSizeF size, const QString &text, double x, bool bubble) const
{
    const QFont font = chartLabelFont();
    const QFontMetricsF m(font);
    const double textW = tabular_text::width(text, font);
    const double textH = m.height();
    const double w = textW + (bubble ? 12 : 0);
    const double left = price_panel::labelLeft(x, textW, size.width(), bubble);
    const double top = (24 - textH) / 2 - 1;
    lastLabelAt = {left, top};
    if (bubble) {
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(kit::kRaised);
        canvas.drawRoundedRect(QRectF(left, top - 2, w, textH + 4), 5, 5);
    }
    canvas.setPen(withOpacity(kit::kInk, bubble ? 1.0 : 0.85));
    tabular_text::draw(canvas, QPointF(bubble ? left + 6 : left, top + m.ascent()), text, font);
}

// _painter is built from the member _points, since the parameter has already been moved from. This
// relies on _points being declared before _painter. Exactly one of _empty and _note is created,
// and the other stays null, which _layNote and resizeEvent check.
ProtoHistoryChart::ProtoHistoryChart(ProtoPoints points, QColor color, double gradedFraction, QWidget *parent)
    : QWidget(parent)
    , _points(std::move(points))
    , _color(color)
    , _graded(gradedFraction)
    , _painter(_points, color, gradedFraction, std::nullopt)
{
    setObjectName(u"proto-chart"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!_drawn()) {
        setFixedHeight(price_panel::kChartEmptyHeight);
        _empty = new QLabel(u"No price history to draw"_s, this);
        _empty->setObjectName(u"proto-chart-empty"_s);
        _empty->setTextFormat(Qt::PlainText);
        _empty->setAlignment(Qt::AlignCenter);
        _empty->setFont(kit::font(11.5));
        QPalette palette = _empty->palette();
        palette.setColor(QPalette::WindowText, kit::kInk42);
        _empty->setPalette(palette);
        return;
    }
    setFixedHeight(price_panel::kChartHeight);
    setAccessibleName(price_panel::chartAccessibleLabel(*_points));
    _note = new QLabel(u"Raw history.  Graded history starts tracking today."_s, this);
    _note->setObjectName(u"proto-graded-history-note"_s);
    _note->setTextFormat(Qt::PlainText);
    _note->setAlignment(Qt::AlignCenter);
    _note->setFont(kit::font(11));
    // The note lies over the middle of the chart, so presses on it must reach the chart for
    // scrubbing to work there.
    _note->setAttribute(Qt::WA_TransparentForMouseEvents);
    _note->setStyleSheet(u"QLabel { color: #E9E9ED; background: rgba(22, 24, 38, 217);"
                         " border: 1px solid rgba(233, 233, 237, 41); border-radius: 8px; padding: 6px 10px; }"_s);
    // _layNote casts this effect without checking it, so it must be set before the first call. The
    // note owns it.
    _note->setGraphicsEffect(new QGraphicsOpacityEffect(_note));
    _layNote();
}

QSize ProtoHistoryChart::sizeHint() const
{
    return {240, _drawn() ? price_panel::kChartHeight : price_panel::kChartEmptyHeight};
}

// The fields are stored first because _layNote and the new painter read them. The note is laid out
// even when _adopt finds nothing to repaint.
void ProtoHistoryChart::setInputs(ProtoPoints points, QColor color, double gradedFraction)
{
    _points = std::move(points);
    _color = color;
    _graded = gradedFraction;
    if (_drawn())
        setAccessibleName(price_panel::chartAccessibleLabel(*_points));
    _layNote();
    _adopt(ProtoChartPainter(_points, _color, _graded, _scrubIndex));
}

// Compares before replacing, so repeated equal inputs neither schedule a paint nor raise the
// count.
void ProtoHistoryChart::_adopt(ProtoChartPainter next)
{
    if (!next.repaints(_painter))
        return;
    _painter = std::move(next);
    ++_asked;
    update();
}

void ProtoHistoryChart::_layNote()
{
    if (!_note)
        return;
    const std::optional<double> opacity = price_panel::gradedNoteOpacity(_graded);
    _note->setVisible(opacity.has_value());
    if (!opacity)
        return;
    static_cast<QGraphicsOpacityEffect *>(_note->graphicsEffect())->setOpacity(*opacity);
    // Sized before it is moved, since centring needs the final size: a note 200 wide in a chart
    // 300 wide goes to x 50.
    _note->adjustSize();
    _note->move((width() - _note->width()) / 2, (height() - _note->height()) / 2);
}

void ProtoHistoryChart::_scrubAt(double x, double width)
{
    if (!_drawn())
        return;
    const int i = price_panel::protoNearestIndex(*_points, x, width - 8);
    // An empty index never equals i, so the first press always marks a point. Later moves that
    // stay nearest the same point stop here.
    if (_scrubIndex == i)
        return;
    _scrubIndex = i;
    _adopt(ProtoChartPainter(_points, _color, _graded, _scrubIndex));
}

void ProtoHistoryChart::_end()
{
    if (!_scrubIndex)
        return;
    _scrubIndex.reset();
    _adopt(ProtoChartPainter(_points, _color, _graded, _scrubIndex));
}

void ProtoHistoryChart::paintEvent(QPaintEvent *)
{
    ++_paints;
    QPainter p(this);
    // The line and its area are drawn once for the points, colour and size; scrubbing and fading only
    // draw that picture again with the marks over it.
    const qreal dpr = devicePixelRatioF();
    const QSize physical = (QSizeF(size()) * dpr).toSize();
    // The size is compared in physical pixels, so moving to a screen with another scale also
    // redraws the picture: 240 wide at a ratio of 1.5 needs 360.
    if (_drawn() && (_basePoints != _points || _baseColour != _color || _base.size() != physical)) {
        _base = QPixmap(physical);
        // Set before the painter opens, so that paintBase can draw in the widget's logical
        // coordinates.
        _base.setDevicePixelRatio(dpr);
        // A new pixmap starts with undefined contents.
        _base.fill(Qt::transparent);
        QPainter base(&_base);
        _painter.paintBase(base, QSizeF(size()));
        // Holding the pointer also keeps the old list alive, so a new list cannot take its address
        // and pass for the cached one.
        _basePoints = _points;
        _baseColour = _color;
    }
    _painter.paint(p, QSizeF(size()), _drawn() ? &_base : nullptr);
}

void ProtoHistoryChart::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _scrubAt(event->position().x(), width());
}

void ProtoHistoryChart::mouseMoveEvent(QMouseEvent *event)
{
    // A move event reports no button of its own, so the held buttons are tested.
    if (event->buttons() & Qt::LeftButton)
        _scrubAt(event->position().x(), width());
}

void ProtoHistoryChart::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        _end();
}

void ProtoHistoryChart::hideEvent(QHideEvent *event)
{
    // A press that never sees its release (the page went, a popup took the pointer) ends the scrub.
    QWidget::hideEvent(event);
    _end();
}

void ProtoHistoryChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_empty)
        _empty->setGeometry(rect());
    _layNote();
}

}  // namespace tandrel
