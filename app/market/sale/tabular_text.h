// Text with tabular digits: each digit drawn centred in a cell as wide as the font's widest digit, so
// amounts keep their width while they change (the font's own switch for it is not in this Qt).
#pragma once

#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

namespace tandrel::tabular_text {

double width(const QString &text, const QFont &font);
// Draws from the left end of the baseline.
void draw(QPainter &painter, QPointF baseline, const QString &text, const QFont &font);

}  // namespace tandrel::tabular_text
