// The kit's one label maker: how a label's text is set, and the label made in that look.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace tandrel::kit {

// How a label shows its text. Either a whole font, or the font the label inherits (from `parent`, or the
// application's) at a pixel or point size and weight (with neither size, the font is left as it is); the colour is the
// palette's window text (none leaves the palette alone, for a label coloured by a style sheet).
struct LabelLook {
    std::optional<QColor> colour {};
    std::optional<QFont> font {};
    int pixelSize = 0;
    int pointSize = 0;
    bool bold = false;
    std::optional<qreal> letterSpacing {};
    bool wrap = false;
    Qt::TextFormat format = Qt::PlainText;
    QString name {};
};

// A label with `text` in `look`, a child of `parent` when one is given.
QLabel *label(const QString &text, const LabelLook &look, QWidget *parent = nullptr);

}  // namespace tandrel::kit
