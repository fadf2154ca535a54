// Tabular digits.
#include "app/market/sale/tabular_text.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tandrel::tabular_text {
namespace {

// Measures and paints text whose digits share one cell width, the widest advance among 0 to 9 in
// the font. width() and draw() walk the text by the same rule, so a measured width matches what is
// drawn when both get the same text and font.
double digitCell(const QFontMetricsF &m)
{
    double cell = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d)
        cell = std::max(cell, m.horizontalAdvance(QChar(d)));
    return cell;
}

}  // namespace

double width(const QString &text, const QFont &font)
{
    const QFontMetricsF m(font);
    const double cell = digitCell(m);
    double w = 0;
    // Characters are measured one by one, so kerning between neighbours does not count, just as in
    // draw().
    for (const QChar c : text)
        w += c.isDigit() ? cell : m.horizontalAdvance(c);
    return w;
}

void draw(QPainter &painter, QPointF baseline, const QString &text, const QFont &font)
{
    const QFontMetricsF m(font);
    const double cell = digitCell(m);
    painter.setFont(font);
    double x = baseline.x();
    for (const QChar c : text) {
        const double advance = m.horizontalAdvance(c);
        if (c.isDigit()) {
            // In a cell of 10, a digit 6 wide starts 2 in, and x still moves on by 10.
            painter.drawText(QPointF(x + (cell - advance) / 2, baseline.y()), QString(c));
            x += cell;
        } else {
            painter.drawText(QPointF(x, baseline.y()), QString(c));
            x += advance;
        }
    }
}

}  // namespace tandrel::tabular_text
