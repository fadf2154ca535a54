// The application's one dark look: the Fusion style with the kit's palette, "Inter" as the text font,
// the 600 ms tooltip delay, and the kit's controls.
#include "app/shell/kit/theme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>

namespace tandrel {

namespace {

// Gives the application its style, palette and font, and paints the kit's own controls by hand.
// KitStyle changes one style hint and leaves the rest to Fusion; tdTheme installs it together with
// the palette for standard widgets. The controls below do not read that palette: they take their
// colours from the kit constants or from their constructor, so editing tdPalette alone does not
// recolour them. Each paint method works from the widget's current size and members, so a member
// that affects the look needs an update() after it changes. Button and toggle pass clicks on to
// callbacks given at construction.
class KitStyle final : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style created here, so nothing else has to delete
    // it.
    KitStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }
    int styleHint(
        StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay) {
            return 600;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

namespace theme {

QPalette tdPalette()
{
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, kit::kPage);
        p.setColor(group, QPalette::WindowText, kit::kInk);
        p.setColor(group, QPalette::Base, kit::kSurface);
        p.setColor(group, QPalette::AlternateBase, kit::kRaised);
        p.setColor(group, QPalette::Text, kit::kInk);
        p.setColor(group, QPalette::Button, kit::kSurface);
        p.setColor(group, QPalette::ButtonText, kit::kInk);
        p.setColor(group, QPalette::Highlight, kit::kAccent);
        p.setColor(group, QPalette::HighlightedText, kit::kPage);
        p.setColor(group, QPalette::ToolTipBase, kit::kRaised);
        p.setColor(group, QPalette::ToolTipText, kit::kInk);
        p.setColor(group, QPalette::PlaceholderText, kit::kInk42);
        p.setColor(group, QPalette::Link, kit::kAccent);
        p.setColor(group, QPalette::Mid, kit::kHairline);
    }
    // These three must follow the loop, which has just given the Disabled group the full ink for
    // the same roles.
    p.setColor(QPalette::Disabled, QPalette::Text, kit::kInk42);
    p.setColor(QPalette::Disabled, QPalette::WindowText, kit::kInk42);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, kit::kInk42);
    return p;
}

void tdTheme(QApplication &app)
{
    // The application takes ownership of the style object.
    app.setStyle(new KitStyle);
    app.setPalette(tdPalette());
    app.setFont(kit::body());
}

double ruleFade(double width)
{
    // Avoids dividing by zero for a rule that has no width yet; the result is then 24 clamped to
    // 0.5.
    if (width <= 0) {
        width = 1;
    }
    // 240 px gives 0.1 and 48 px gives 0.5. A 30 px rule would give 0.8, and the clamp keeps that
    // stop from passing its mirror at 1 - a.
    return std::clamp(24.0 / width, 0.0, 0.5);
}

}  // namespace theme

QString toString(TdButtonKind kind)
{
    switch (kind) {
    case TdButtonKind::primary:
        return QStringLiteral("TdButtonKind.primary");
    case TdButtonKind::secondary:
        return QStringLiteral("TdButtonKind.secondary");
    case TdButtonKind::ghost:
        return QStringLiteral("TdButtonKind.ghost");
    }
    // Reached only by a value outside the enumerators, which yields a null string.
    return {};
}

TdButton::TdButton(const QString &label, std::function<void()> onPressed, TdButtonKind kind, int height,
    std::optional<QColor> colour, const QString &icon, QWidget *parent)
    : QAbstractButton(parent)
    , _icon(icon)
    , _kind(kind)
    , _height(height)
    , _colour(colour)
    , _action(std::move(onPressed))
{
    setText(label);
    // Tests _action because onPressed has already been moved from. The cast is needed since
    // std::function converts to bool only explicitly.
    setEnabled(static_cast<bool>(_action));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(height);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_action) {
            _action();
        }
    });
}

// Only the primary kind honours the caller's colour; the other two ignore it.
QColor TdButton::foreground() const
{
    switch (_kind) {
    case TdButtonKind::primary:
        return _colour.value_or(kit::kAccent);
    case TdButtonKind::secondary:
        return kit::kInk;
    case TdButtonKind::ghost:
        return kit::kAccent;
    }
    return kit::kInk;
}

void TdButton::setStacked(bool stacked)
{
    if (_stacked == stacked)
        return;
    _stacked = stacked;
    // The two arrangements have different size hints, so the layout has to ask again; a repaint
    // alone would keep the old width.
    updateGeometry();
    update();
}

QSize TdButton::sizeHint() const
{
    if (_stacked) {
        const QFontMetrics fm(kit::caption());
        return {std::max(_height, fm.horizontalAdvance(text()) + 16), _height};
    }
    const QFontMetrics fm(kit::button());
    // With an icon and a 40 px label this adds up to 32 + 18 + 40 + 8 = 98. paintEvent sets aside
    // only 24 px of padding, so the label then has 48 px of room and is not cut at the hinted
    // width.
    int w = 32;
    if (!_icon.isEmpty()) {
        w += 18;
    }
    if (!text().isEmpty()) {
        w += fm.horizontalAdvance(text()) + (_icon.isEmpty() ? 0 : 8);
        w = std::max(w, 64);
    } else {
        // An icon alone needs 50 px, which exceeds the default height of 44; a button taller than
        // 50 becomes square.
        w = std::max(w, _height);
    }
    return {w, _height};
}

void TdButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.45);
    }
    const QColor fg = foreground();
    // The half-pixel inset puts the centre of the 1 px outline on pixel centres, so the line stays
    // sharp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    if (_kind == TdButtonKind::primary && _colour) {
        p.fillPath(path, kit::alpha(*_colour, 14));
    }
    // The pressed overlay goes over the tint and under the outline, which therefore keeps its
    // colour during a press.
    if (isDown()) {
        const QColor overlay = _kind == TdButtonKind::primary ? kit::alpha(fg, 24)
            : _kind == TdButtonKind::secondary                ? kit::alpha(kit::kInk, 14)
                                                              : kit::alpha(kit::kAccent, 18);
        p.fillPath(path, overlay);
    }
    if (_kind != TdButtonKind::ghost) {
        p.setPen(QPen(_kind == TdButtonKind::primary ? fg : kit::kHairline, 1));
        p.drawPath(path);
    }
    p.setPen(fg);
    if (_stacked) {
        // The icon over the label, the pair centred.
        const QFontMetrics fm(kit::caption());
        const QString label = fm.elidedText(text(), Qt::ElideRight, std::max(0, width() - 8));
        const int iconH = _icon.isEmpty() ? 0 : 18;
        const int gap = (!_icon.isEmpty() && !label.isEmpty()) ? 2 : 0;
        const int textH = label.isEmpty() ? 0 : fm.height();
        // Centres the pair vertically: height 44 with a 14 px caption line gives (44 - 18 - 2 -
        // 14) / 2 = 5. A missing icon or label counts as 0 and drops the gap too.
        int y = (height() - iconH - gap - textH) / 2;
        if (iconH > 0) {
            p.setFont(kit::icons(18));
            p.drawText(QRect(0, y, width(), iconH), Qt::AlignCenter, _icon);
            y += iconH + gap;
        }
        p.setFont(kit::caption());
        p.drawText(QRect(0, y, width(), textH), Qt::AlignCenter, label);
        return;
    }
    const QFontMetrics fm(kit::button());
    const int iconW = _icon.isEmpty() ? 0 : 18;
    const int gap = (!_icon.isEmpty() && !text().isEmpty()) ? 8 : 0;
    // Can be negative on a very narrow button, hence the clamp in the next step.
    const int room = width() - 24 - iconW - gap;
    const QString label = fm.elidedText(text(), Qt::ElideRight, std::max(0, room));
    const int contentW = iconW + gap + fm.horizontalAdvance(label);
    int x = (width() - contentW) / 2;
    if (!_icon.isEmpty()) {
        p.setFont(kit::icons(18));
        p.drawText(QRect(x, 0, 18, height()), Qt::AlignCenter, _icon);
        x += 18 + gap;
    }
    p.setFont(kit::button());
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

// A click changes nothing here: it reports the opposite value, and the switch moves only once the
// owner answers with setValue. An owner that refuses the change simply does not call it.
TdToggle::TdToggle(bool value, std::function<void(bool)> onChanged, bool solid, QWidget *parent)
    : QAbstractButton(parent)
    , _value(value)
    , _solid(solid)
    , _knob(value ? 1 : 0)
    , _onChanged(std::move(onChanged))
    , _slide(new QVariantAnimation(this))
{
    setFixedSize(46, 28);
    setCursor(Qt::PointingHandCursor);
    _slide->setDuration(kSlideMs);
    // The standard ease-out curve, cubic (0.25, 0.1) (0.25, 1).
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    // The last point has to be (1, 1), where an easing curve ends.
    easeOut.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1, 1));
    _slide->setEasingCurve(easeOut);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _knob = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onChanged) {
            _onChanged(!_value);
        }
    });
}

void TdToggle::setValue(bool value)
{
    if (value == _value) {
        return;
    }
    _value = value;
    _slide->stop();
    // Starts from where the knob is now, not from the old end, so a change during a slide turns
    // back without a jump.
    _slide->setStartValue(_knob);
    _slide->setEndValue(value ? 1.0 : 0.0);
    _slide->start();
}

// Blends each channel linearly, alpha included. For the non-solid fill, accent at 0% and at 40%
// give accent at 20% when t is 0.5.
TdToggle::Look TdToggle::look(bool solid, double t)
{
    auto mix = [t](const QColor &off, const QColor &on) {
        auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
        QColor c;
        c.setRgbF(lerp(off.redF(), on.redF()), lerp(off.greenF(), on.greenF()), lerp(off.blueF(), on.blueF()),
            lerp(off.alphaF(), on.alphaF()));
        return c;
    };
    // A colour fading in or out keeps its hue: transparent is that colour at 0%.
    const QColor offFill = solid ? kit::alpha(kit::kInk, 14) : kit::alpha(kit::kAccent, 0);
    const QColor onFill = solid ? kit::kAccent : kit::alpha(kit::kAccent, 40);
    const QColor onKnob = solid ? QColor(Qt::white) : kit::kPaleViolet;
    return {mix(offFill, onFill), mix(kit::alpha(kit::kInk, 22), kit::kAccent), mix(kit::alpha(kit::kInk, 45), onKnob)};
}

void TdToggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Look l = look(_solid, _knob);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(l.outline, 1));
    p.setBrush(l.fill);
    p.drawRoundedRect(track, 14, 14);
    // At the fixed size of 46 x 28 the left edge travels from 4 to 22, which leaves 4 px around
    // the 20 px knob at both ends.
    const double x = 4 + _knob * (width() - 28);
    p.setPen(Qt::NoPen);
    p.setBrush(l.knob);
    p.drawEllipse(QRectF(x, 4, 20, 20));
}

TdBackdrop::TdBackdrop(QWidget *parent)
    : QWidget(parent)
{
    // Qt does not clear the background first with this attribute, so paintEvent has to cover the
    // whole widget with opaque colour.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TdBackdrop::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The radius follows the shorter side: a 400 x 800 page gets 460 px around (200, 336). The
    // floor of 1 below keeps the gradient valid at zero size.
    const double radius = 1.15 * std::min(width(), height());
    QRadialGradient g(QPointF(width() / 2.0, height() * 0.42), std::max(1.0, radius));
    g.setColorAt(0, kit::argb(0xFF0F1019));
    g.setColorAt(0.3, kit::argb(0xFF0F1019));
    g.setColorAt(1, kit::argb(0xFF1B1A2E));
    p.fillRect(rect(), g);
}

TdRule::TdRule(QColor colour, QWidget *parent)
    : QWidget(parent)
    , _colour(colour)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TdRule::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Since this is at most 0.5, the four stops stay in order; at 48 px or less the two inner ones
    // meet in the middle.
    const double a = theme::ruleFade(width());
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, Qt::transparent);
    g.setColorAt(a, _colour);
    g.setColorAt(1 - a, _colour);
    g.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), g);
}

}  // namespace tandrel
