// The kit's one label maker.
#include "app/shell/kit/kit_label.h"

#include <QLabel>
#include <QPalette>

namespace tandrel::kit {

namespace {

// The label's inherited font at the look's size and weight.
QFont sizedFont(const QLabel &label, const LabelLook &look)
{
    QFont font = label.font();
    // A point size given as well replaces this one, because QFont keeps a single size and the
    // later call wins.
    if (look.pixelSize > 0)
        font.setPixelSize(look.pixelSize);
    if (look.pointSize > 0)
        font.setPointSize(look.pointSize);
    // This runs for false too, so a label that inherits a bold font goes back to normal weight.
    font.setBold(look.bold);
    if (look.letterSpacing)
        font.setLetterSpacing(QFont::AbsoluteSpacing, *look.letterSpacing);
    return font;
}

}  // namespace

QLabel *label(const QString &text, const LabelLook &look, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(look.format);
    if (look.wrap)
        label->setWordWrap(true);
    // A whole font wins over the sizes, and bold and letterSpacing are then ignored. They also do
    // nothing when neither size is given.
    if (look.font)
        label->setFont(*look.font);
    else if (look.pixelSize > 0 || look.pointSize > 0)
        label->setFont(sizedFont(*label, look));
    if (look.colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *look.colour);
        label->setPalette(palette);
    }
    if (!look.name.isEmpty())
        label->setObjectName(look.name);
    return label;
}

}  // namespace tandrel::kit
