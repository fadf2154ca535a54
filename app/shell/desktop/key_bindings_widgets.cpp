/*
 * Draws a small rounded cap around a text that is either fixed or looked up from the key bindings
 * for one action. The constructor and, for an action, a bindings listener run follow(), which
 * stores the text that sizeHint() measures and paintEvent() draws.
 */
#include "app/shell/desktop/key_bindings_widgets.h"

#include "app/shell/kit/kit_colors.h"

#include <QFontMetrics>
#include <QPainter>

namespace tandrel {

namespace {
QFont capFont(QFont font)
{
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}
}  // namespace

KeyCap::KeyCap(QString label, std::optional<ScanAction> action, QWidget *parent)
    : QWidget(parent)
    , _label(std::move(label))
    , _action(action)
{
    setFont(capFont(font()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (_action) {
        _listener = desktop_shortcuts::keyBindings().addListener([this](const KeyBindings &) { follow(); });
    }
    follow();
}

KeyCap::~KeyCap()
{
    // The listener captures `this`, so it has to go before the widget does; a fixed label
    // registered none and still holds 0.
    if (_listener)
        desktop_shortcuts::keyBindings().removeListener(_listener);
}

void KeyCap::follow()
{
    const QString next = _action ? desktop_shortcuts::shortcutLabel(*_action).value_or(QString()) : _label;
    if (next == _text)
        return;
    _text = next;
    updateGeometry();
    update();
}

QSize KeyCap::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Five pixels of room on each side, at least 18 wide: a text 6 wide asks for 16 and gets a
    // square cap, one 20 wide gets 30.
    return {std::max(18, metrics.horizontalAdvance(_text) + 10), 18};
}

void KeyCap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(kit::kHairline, 1));
    p.setBrush(kit::alpha(kit::kInk, 6));
    p.drawRoundedRect(box, 4, 4);
    p.setPen(kit::kInk55);
    p.drawText(rect(), Qt::AlignCenter, _text);
}

}  // namespace tandrel
