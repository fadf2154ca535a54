// The kit's other controls: plate and tool buttons, list rows, segmented choices, tags, kickers, the
// accent mark, the full page with its back bar, and card thumbnails.
#include "app/shell/kit/kit_controls.h"

#include "app/search/td_art.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace tandrel {

namespace {

// `over` laid over `base` (source-over of two colours).
QColor over(const QColor &base, const QColor &top)
{
    // Source-over leaves the result as opaque as the more opaque layer or more. Over the opaque
    // surface colour this gives 1, so a tinted plate still hides what lies beneath it.
    const double a = top.alphaF() + base.alphaF() * (1 - top.alphaF());
    // Two fully transparent colours would otherwise make the mix below divide by zero.
    if (a <= 0) {
        return Qt::transparent;
    }
    // The channels are not premultiplied, so each is weighted by its own alpha and the sum is
    // divided by the resulting alpha. Accent red 145 at 16% over surface red 35 gives 145 * 0.16 +
    // 35 * 0.84, about 53.
    auto mix = [&](double t, double b) { return (t * top.alphaF() + b * base.alphaF() * (1 - top.alphaF())) / a; };
    QColor c;
    c.setRgbF(static_cast<float>(mix(top.redF(), base.redF())), static_cast<float>(mix(top.greenF(), base.greenF())),
        static_cast<float>(mix(top.blueF(), base.blueF())), static_cast<float>(a));
    return c;
}

// Changes a copy of the widget's palette and sets it back, so its other colour roles stay as they
// were. QLabel draws plain text in the WindowText role.
void setColour(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    w->setPalette(pal);
}

// Smallest side, in pixels, of the area that takes a tap. The drawn plate may be smaller and is
// then centred in it.
constexpr int kTouch = 48;

}  // namespace

// --- TdPlateButton ---

QString toString(TdPlateTone tone)
{
    return tone == TdPlateTone::indigo ? QStringLiteral("TdPlateTone.indigo") : QStringLiteral("TdPlateTone.plain");
}

// Works out the colours from its arguments alone; paintEvent passes in the button's state at each
// repaint.
TdPlateButton::Look TdPlateButton::look(TdPlateTone tone, std::optional<QColor> colour, bool active, bool pressed)
{
    Look l;
    l.fill = kit::kSurface;
    // The tints are stacked: active first, then pressed over that result, so pressing an active
    // button still shows a change.
    if (active) {
        l.fill = over(l.fill, kit::alpha(kit::kAccent, 16));
    }
    if (pressed) {
        l.fill = over(l.fill, kit::alpha(kit::kInk, 12));
    }
    // Being active outranks the tone here, so an active plain button and an active indigo one get
    // the same full accent outline.
    l.outline = active ? kit::kAccent : tone == TdPlateTone::indigo ? kit::alpha(kit::kAccent, 60) : kit::kHairline;
    // A caller's colour counts for the plain tone alone; an indigo button ignores it.
    l.content = tone == TdPlateTone::indigo ? kit::kAccent : colour.value_or(kit::kInk);
    l.glow = tone == TdPlateTone::indigo;
    return l;
}

TdPlateButton::TdPlateButton(const QString &icon, const QString &label, TdPlateTone tone, int size, int iconSize,
    std::optional<QColor> colour, bool active, bool badge, std::function<void()> onTap, const QString &tooltip,
    const QString &semanticLabel, QWidget *parent)
    : QAbstractButton(parent)
    , _icon(icon)
    , _tone(tone)
    , _size(size)
    , _iconSize(iconSize)
    , _colour(colour)
    , _active(active)
    , _badge(badge)
    , _onTap(std::move(onTap))
{
    // The label is kept as the button's own text. Whether that text is empty decides, in sizing
    // and in painting, between a square icon plate and a plate with icon and words.
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    if (!tooltip.isEmpty()) {
        setToolTip(tooltip);
    }
    // Checkable only so that screen readers hear it as selected when active; a tap never changes it.
    setCheckable(true);
    setChecked(active);
    // The first name that is not empty wins: the semantic label, then the tooltip, then the
    // painted label.
    setAccessibleName(!semanticLabel.isEmpty() ? semanticLabel : !tooltip.isEmpty() ? tooltip : label);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onTap) {
            _onTap();
        }
    });
    // The plate redraws when the pressed flag changes, and only then.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    // A plate of 36 still gets a widget 48 high, with 6 px of tappable room above and below it.
    setFixedHeight(std::max(kTouch, _size));
    // Without a label the width is fixed too. With one, the width is left to the layout, which may
    // give more or less than the plate wants.
    if (text().isEmpty()) {
        setFixedWidth(std::max(kTouch, _size));
    }
}

int TdPlateButton::_plateWidth() const
{
    if (text().isEmpty()) {
        return _size;
    }
    // This must be the font the label is painted in, or the plate would come out too wide or cut
    // its own text. Icon 18 and text 40.2 wide give 12 + 18 + 8 + 41 + 14 = 93.
    const QFontMetricsF fm(kit::body());
    return 12 + _iconSize + 8 + static_cast<int>(std::ceil(fm.horizontalAdvance(text()))) + 14;
}

QSize TdPlateButton::sizeHint() const
{
    return {text().isEmpty() ? std::max(kTouch, _size) : _plateWidth(), std::max(kTouch, _size)};
}

QRect TdPlateButton::plateRect() const
{
    // In a widget narrower than wanted the plate shrinks with it, and paintEvent then shortens the
    // label to fit.
    const int w = std::min(width(), _plateWidth());
    // Centres the plate both ways: size 36 in a 48 px square starts at (6, 6).
    return {(width() - w) / 2, (height() - _size) / 2, w, _size};
}

QRectF TdPlateButton::badgeRect() const
{
    const QRect plate = plateRect();
    // QRect::right() is the last pixel inside, hence the + 1 to reach the true edge. The 11 px dot
    // begins 7.5 px before that edge, so it sticks out 3.5 px to the right and 3.5 px above. A 40
    // px icon plate in its 48 px square has 4 px there to hold it.
    return {plate.right() + 1 - 7.5, plate.top() - 3.5, 11, 11};
}

void TdPlateButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The active look follows _active and not the checked flag, which serves accessibility.
    const Look l = look(_tone, _colour, _active, isDown());
    // Moving the edges in by half a pixel puts the 1 px outline on whole pixels, so it is not
    // smeared over two.
    const QRectF plate = QRectF(plateRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A soft shadow under the plate, and the indigo tone's glow around it (four rings of 6%, about 25%).
    for (int i = 3; i >= 1; --i) {
        QPainterPath s;
        s.addRoundedRect(plate.adjusted(-i, -i + 2, i, i + 2), 8 + i, 8 + i);
        p.fillPath(s, QColor(0, 0, 0, 18));
    }
    if (l.glow) {
        for (int i = 4; i >= 1; --i) {
            QPainterPath g;
            g.addRoundedRect(plate.adjusted(-i, -i, i, i), 8 + i, 8 + i);
            p.fillPath(g, kit::alpha(kit::kAccent, 6));
        }
    }
    // The plate is filled after the shadow and the glow because those are solid shapes reaching
    // under it; the opaque fill leaves just their rims visible.
    QPainterPath path;
    path.addRoundedRect(plate, 8, 8);
    p.fillPath(path, l.fill);
    p.setPen(QPen(l.outline, 1));
    p.drawPath(path);

    p.setPen(l.content);
    const QRect box = plateRect();
    if (text().isEmpty()) {
        p.setFont(kit::icons(_iconSize));
        p.drawText(box, Qt::AlignCenter, _icon);
    } else {
        // These steps of 12, icon, 8 and 14 repeat the sum in _plateWidth. Change both together,
        // or the label is cut although there seems to be room.
        int x = box.left() + 12;
        p.setFont(kit::icons(_iconSize));
        p.drawText(QRect(x, box.top(), _iconSize, box.height()), Qt::AlignCenter, _icon);
        x += _iconSize + 8;
        p.setFont(kit::body());
        const QFontMetrics fm(kit::body());
        const int end = box.left() + box.width() - 14;
        // A squeezed plate can leave no room at all for the text, and the elision width is then
        // held at 0 instead of going negative.
        const QString shown = fm.elidedText(text(), Qt::ElideRight, std::max(0, end - x));
        p.drawText(QRect(x, box.top(), end - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
    // Drawn last so that the dot lies over the plate's corner and outline.
    if (_badge) {
        p.setPen(Qt::NoPen);
        p.setBrush(kit::kAccent);
        p.drawEllipse(badgeRect());
    }
}

// --- TdToolButton ---

namespace {
constexpr int kToolPad = 8;
// Leaves 4 px free on either side of the label.
constexpr int kToolTextWidth = TdToolButton::kWidth - 2 * 4;
double toolLineHeight()
{
    // The 11 is the pixel size of kit::toolLabel(), so a new size there has to be carried over
    // here. One line comes to 12.65 px.
    return 11 * 1.15;
}
}  // namespace

TdToolButton::TdToolButton(
    const QString &icon, const QString &label, const QString &tooltip, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent)
    , _icon(icon)
    , _onTap(std::move(onTap))
{
    setText(label);
    setToolTip(tooltip);
    // Screen readers hear the tooltip; the painted label is not read out.
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The width is fixed but the height has just a lower bound, so the button can grow when its
    // label takes two lines.
    setFixedWidth(kWidth);
    setMinimumHeight(kMinHeight);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onTap) {
            _onTap();
        }
    });
}

QStringList TdToolButton::labelLines() const
{
    // Breaks the label into at most two lines. sizeHint and paintEvent both call this, so the
    // height asked for matches the lines painted.
    const QFont font = kit::toolLabel();
    const QFontMetricsF fm(font);
    QTextLayout layout(text(), font);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width has to be set before the line's length is read, since it decides how much text
        // the line takes.
        line.setLineWidth(kToolTextWidth);
        if (lines.size() == 1) {
            // The second line takes the rest, cut to the width.
            lines << fm.elidedText(text().mid(line.textStart()).simplified(), Qt::ElideRight, kToolTextWidth);
            break;
        }
        // A wrapped line keeps the space it broke at, which would push the centred text off the
        // middle.
        lines << text().mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // Word wrap does not split a word, so a label of one long word stays on a single line wider
    // than the button and is shortened here.
    if (lines.size() == 1 && fm.horizontalAdvance(lines[0]) > kToolTextWidth) {
        lines[0] = fm.elidedText(lines[0], Qt::ElideRight, kToolTextWidth);
    }
    return lines;
}

QSize TdToolButton::sizeHint() const
{
    // An empty label still counts as one line, so the height does not fall below that of a
    // one-line button.
    const qsizetype lines = std::max<qsizetype>(1, labelLines().size());
    // One line needs 8 + 22 + 4 + 12.65 + 8 = 54.65, rounded up to 55; two lines need 68.
    // kMinHeight applies when it is larger.
    const int h = static_cast<int>(std::ceil(kToolPad + 22 + 4 + lines * toolLineHeight() + kToolPad));
    return {kWidth, std::max(kMinHeight, h)};
}

void TdToolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, isDown() ? over(kit::kSurface, kit::alpha(kit::kInk, 12)) : kit::kSurface);
    p.setPen(QPen(kit::kHairline, 1));
    p.drawPath(path);

    const QStringList lines = labelLines();
    // Icon, gap and lines are centred as one block. In a button 68 high a one-line label makes a
    // block of 38.65, which starts at about 14.7.
    const double block = 22 + 4 + static_cast<double>(lines.size()) * toolLineHeight();
    double y = (height() - block) / 2;
    p.setPen(kit::kAccent);
    p.setFont(kit::icons(22));
    p.drawText(QRectF(0, y, width(), 22), Qt::AlignCenter, _icon);
    y += 22 + 4;
    p.setPen(kit::kInk);
    p.setFont(kit::toolLabel());
    for (const QString &line : lines) {
        p.drawText(QRectF(0, y, width(), toolLineHeight()), Qt::AlignCenter, line);
        y += toolLineHeight();
    }
}

// --- TdRow ---

TdRow::TdRow(const QString &title, const QString &subtitle, QWidget *trailing, std::function<void()> onTap,
    const QString &leadingIcon, int minHeight, QWidget *parent)
    : QWidget(parent)
    , _onTap(std::move(onTap))
    , _trailing(trailing)
{
    setMinimumHeight(minHeight);
    // A row without a callback keeps the normal cursor, and mousePressEvent shows no ripple on it.
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
    }
    // Two animations drive the ripple: this one grows the circle's share of its full radius from 0
    // to 1, the other lowers its opacity. Each step stores its value and asks for a repaint.
    _spread = new QVariantAnimation(this);
    _spread->setDuration(225);
    _spread->setStartValue(0.0);
    _spread->setEndValue(1.0);
    _spread->setEasingCurve(QEasingCurve::OutCubic);
    connect(_spread, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _inkSpread = v.toDouble();
        update();
    });
    // No start or end value is set here, because _release sets both from the opacity at that
    // moment.
    _fade = new QVariantAnimation(this);
    _fade->setDuration(200);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _inkOpacity = v.toDouble();
        update();
    });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(14);
    if (!leadingIcon.isEmpty()) {
        auto *icon = new QLabel(leadingIcon);
        icon->setFont(kit::icons(19));
        icon->setFixedWidth(19);
        setColour(icon, kit::kAccent);
        // Presses on the icon and the texts fall through to the row, which does the tap handling.
        // The trailing widget is not set this way, so a control placed there can take its own.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The stretches above and below keep the texts in the vertical middle when the row is taller
    // than they need.
    texts->addStretch(1);
    _title = new QLabel(title);
    // Without this QLabel may take text that looks like markup as rich text instead of showing it
    // as written.
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(kit::rowTitle());
    setColour(_title, kit::kInk);
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(_title);
    if (!subtitle.isEmpty()) {
        _subtitle = new QLabel(subtitle);
        _subtitle->setTextFormat(Qt::PlainText);
        _subtitle->setWordWrap(true);
        _subtitle->setFont(kit::caption());
        setColour(_subtitle, kit::kInk55);
        _subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(_subtitle);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    // The trailing widget is optional; adding it to the layout makes the row its parent and so its
    // owner.
    if (_trailing) {
        row->addWidget(_trailing, 0, Qt::AlignVCenter);
    }
}

void TdRow::paintEvent(QPaintEvent *)
{
    // With the ink faded out there is nothing to draw, as the row paints no background of its own.
    if (_inkOpacity <= 0) {
        return;
    }
    // The ripple: a circle of ink spreading from the press point over the row, fading once let go.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(rect());
    // The full radius is the distance to the farthest corner, so the finished circle covers the
    // row wherever it was pressed. In a row of 300 by 60 pressed at (100, 30) that is about 202,
    // and 101 at half spread.
    double reach = 0;
    for (const QPointF corner :
        {QPointF(0, 0), QPointF(width(), 0), QPointF(0, height()), QPointF(width(), height())}) {
        reach = std::max(reach, std::hypot(corner.x() - _inkOrigin.x(), corner.y() - _inkOrigin.y()));
    }
    const double r = reach * _inkSpread;
    p.setPen(Qt::NoPen);
    // At its strongest the ink is 10% opaque. The value is rounded to a whole percent because
    // alpha() takes an integer: an opacity of 0.46 gives 5%.
    p.setBrush(kit::alpha(kit::kInk, static_cast<int>(std::lround(10 * _inkOpacity))));
    p.drawEllipse(_inkOrigin, r, r);
}

void TdRow::_release()
{
    // Ends the press and fades from the present opacity, so there is no jump. The spreading is not
    // stopped, so after a quick tap the circle goes on growing while it fades.
    _down = false;
    _fade->stop();
    _fade->setStartValue(_inkOpacity);
    _fade->setEndValue(0.0);
    _fade->start();
}

void TdRow::mousePressEvent(QMouseEvent *event)
{
    // The base handler ignores the event, which lets it travel on to the parent widget.
    if (!_onTap || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _down = true;
    _inkOrigin = event->position();
    // A fade left over from the last tap would go on lowering the opacity that is set next.
    _fade->stop();
    _inkOpacity = 1;
    // start() does nothing on a running animation, so it is stopped first to make a quick second
    // tap begin again from 0.
    _spread->stop();
    _spread->start();
    update();
}

void TdRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts as a tap only after a press that is still held; leaveEvent may have
    // cancelled it.
    if (!_down || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The ripple is let go even when the release falls outside the row, where no tap follows. The
    // callback comes last, after the row's own state is settled.
    _release();
    if (rect().contains(event->position().toPoint()) && _onTap) {
        _onTap();
    }
}

void TdRow::leaveEvent(QEvent *)
{
    // Leaving the row in mid-press clears _down, so a later release no longer counts as a tap.
    if (_down) {
        _release();
    }
}

// --- TdSegmented ---

namespace {
// Room to the left and right of each label, inside its segment.
constexpr int kSegmentPad = 14;
// Gap between the row's edge and the segments, on all four sides.
constexpr int kSegmentInset = 3;
QFont segmentFont(int weight)
{
    return kit::font(13, weight);
}
}  // namespace

// The strip of segments inside the scroll area. It keeps no state but the owner pointer: labels,
// selection and disabled set are read from the owner, and painting, hit testing and sizing all go
// through rects().
class SegmentRow final : public QWidget {
public:
    explicit SegmentRow(TdSegmented *owner)
        : QWidget(nullptr)
        , _owner(owner)
    {
    }

    std::vector<QRect> rects() const
    {
        std::vector<QRect> out;
        // Widths are measured at the selected weight for every label, so the segments do not shift
        // when the selection moves.
        const QFontMetrics fm(segmentFont(500));
        int x = kSegmentInset;
        for (const QString &label : _owner->_labels) {
            // A label 40 px wide makes a segment of 68; the first starts at x = 3 and the next at
            // 71, with no gap between them.
            const int w = fm.horizontalAdvance(label) + 2 * kSegmentPad;
            out.emplace_back(x, kSegmentInset, w, std::max(0, height() - 2 * kSegmentInset));
            x += w;
        }
        return out;
    }
    QSize sizeHint() const override
    {
        const auto r = rects();
        // The + 1 turns QRect's last pixel into the true edge, then the right inset follows: two
        // segments of 68 give 139 + 3 = 142. The height leaves out the 1 px margin the owner keeps
        // above and below.
        return {(r.empty() ? kSegmentInset : r.back().right() + 1) + kSegmentInset, _owner->_height - 2};
    }
    int at(QPoint point) const
    {
        const auto r = rects();
        for (size_t i = 0; i < r.size(); ++i) {
            if (r[i].contains(point)) {
                return static_cast<int>(i);
            }
        }
        // The point is in the inset or beyond the last segment.
        return -1;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto r = rects();
        for (size_t i = 0; i < r.size(); ++i) {
            const int index = static_cast<int>(i);
            const auto look = TdSegmented::segmentLook(index == _owner->_selected, _owner->_disabled.contains(index));
            if (look.outlined) {
                p.setPen(QPen(kit::kAccent, 1));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(r[i]).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            }
            p.setPen(look.text);
            p.setFont(segmentFont(look.weight));
            p.drawText(r[i], Qt::AlignCenter, _owner->_labels[index]);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        // The segment under the point of release decides, wherever the press began.
        const int index = at(event->position().toPoint());
        // Disabled segments do nothing, while the selected one reports again when tapped. This
        // handler passes on the index and leaves _selected as it is.
        if (index >= 0 && !_owner->_disabled.contains(index) && _owner->_onSelect) {
            _owner->_onSelect(index);
        }
    }

private:
    TdSegmented *_owner;
};

namespace {
// Turns the wheel into sideways scrolling; the row has no vertical room to scroll.
class SidewaysWheel final : public QObject {
public:
    // The scroll area is the parent and so deletes the filter along with itself.
    explicit SidewaysWheel(QScrollArea *area)
        : QObject(area)
        , _area(area)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel) {
            return false;
        }
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint d = wheel->angleDelta();
        // Real sideways movement comes first; the vertical wheel is used when there is none.
        const int step = d.x() != 0 ? d.x() : d.y();
        QScrollBar *bar = _area->horizontalScrollBar();
        // A usual wheel notch of 120 moves the row by 30 px, upwards meaning to the left. The
        // scroll bar keeps the value within its range.
        bar->setValue(bar->value() - step / 4);
        // The event ends here even when the row cannot move further, so a page around it does not
        // scroll by the same turn.
        return true;
    }

private:
    QScrollArea *_area;
};
}  // namespace

TdSegmented::TdSegmented(QStringList labels, int selected, std::function<void(int)> onSelect, QSet<int> disabled,
    int height, QWidget *parent)
    : QWidget(parent)
    , _labels(std::move(labels))
    , _selected(selected)
    , _onSelect(std::move(onSelect))
    , _disabled(std::move(disabled))
    , _height(height)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps its own width instead of being fitted to the viewport; being wider is what
    // gives it something to scroll.
    _scroll->setWidgetResizable(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setAutoFillBackground(false);
    // The filter sits on the viewport because wheel events the row leaves alone pass up to it.
    _scroll->viewport()->installEventFilter(new SidewaysWheel(_scroll));
    auto *row = new SegmentRow(this);
    row->setCursor(Qt::PointingHandCursor);
    // The row's size comes from the owner's labels and height, which the initialisers above have
    // already stored.
    row->resize(row->sizeHint());
    _row = row;
    _scroll->setWidget(row);
    auto *box = new QHBoxLayout(this);
    // One pixel stays uncovered on each side for the outline drawn in paintEvent.
    box->setContentsMargins(1, 1, 1, 1);
    box->addWidget(_scroll);
}

TdSegmented::SegmentLook TdSegmented::segmentLook(bool selected, bool disabled)
{
    // A selected segment keeps its outline and weight when disabled; the dimmed text alone shows
    // the difference.
    if (selected) {
        return {true, disabled ? kit::alpha(kit::kInk, 24) : kit::kAccent, 500};
    }
    return {false, disabled ? kit::alpha(kit::kInk, 24) : kit::kInk55, 400};
}

QSize TdSegmented::sizeHint() const
{
    // Adds the 1 px margins to the left and right of the scroll area.
    return {_row->sizeHint().width() + 2, _height};
}

int TdSegmented::segmentAt(QPoint point) const
{
    // Scrolling moves the row inside the viewport, so mapping the point into the row also accounts
    // for the scroll position.
    return static_cast<SegmentRow *>(_row)->at(_row->mapFrom(this, point));
}

std::vector<QRect> TdSegmented::segmentRects() const
{
    // Unlike the point taken by segmentAt, these are in the row's coordinates and do not change
    // with scrolling.
    return static_cast<SegmentRow *>(_row)->rects();
}

void TdSegmented::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kit::kHairline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// --- TdTag ---

TdTag::TdTag(const QString &label, bool filled, QWidget *parent)
    : QWidget(parent)
    , _label(label)
    , _filled(filled)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TdTag::sizeHint() const
{
    const QFontMetrics fm(kit::tag());
    // The tag font itself carries the capitals and the letter spacing, so measuring with it counts
    // both. The padding is 7 px at the sides and 3 px above and below.
    return {fm.horizontalAdvance(_label) + 2 * 7, fm.height() + 2 * 3};
}

void TdTag::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (_filled) {
        // A filled tag has no outline; the other kind has an outline and nothing inside.
        p.setPen(Qt::NoPen);
        p.setBrush(kit::kTagFill);
    } else {
        p.setPen(QPen(kit::kAccent, 1));
        p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(box, 5, 5);
    p.setPen(_filled ? kit::kTagInk : kit::kAccent);
    p.setFont(kit::tag());
    p.drawText(rect(), Qt::AlignCenter, _label);
}

// --- TdKicker ---

TdKicker::TdKicker(const QString &text, std::optional<QColor> colour, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _colour(colour.value_or(kit::kInk42))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TdKicker::sizeHint() const
{
    const QFontMetrics fm(kit::kicker());
    return {fm.horizontalAdvance(_text), fm.height()};
}

void TdKicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(kit::kicker());
    p.setPen(_colour);
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, _text);
}

// --- TdMark ---

TdMark::TdMark(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(14, 2);
}

void TdMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kit::kAccent);
}

// --- TdScreen ---

namespace {

// The title on one line, cut with an ellipsis to whatever width the bar leaves it.
class ElidingLabel final : public QLabel {
public:
    explicit ElidingLabel(QString full)
        : _full(std::move(full))
    {
        // The full text is kept apart because setText replaces what the label holds; shortening
        // the shown text again would never bring back letters once cut.
        _elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        _elide();
    }

private:
    // The label's current font is read at each call, so a font set after construction takes effect
    // at the next resize.
    void _elide() { setText(QFontMetrics(font()).elidedText(_full, Qt::ElideRight, std::max(0, width()))); }
    QString _full;
};

class BackButton final : public QAbstractButton {
public:
    explicit BackButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(40, 40);
        setToolTip(QStringLiteral("Back"));
        setAccessibleName(QStringLiteral("Back"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setObjectName(QStringLiteral("td-screen-back"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Pressed gives a stronger disc than hovering, 14% against 7%, and otherwise there is
        // none. The disc is 36 px across inside the 40 px button.
        if (isDown() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(kit::alpha(kit::kInk, isDown() ? 14 : 7));
            p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
        p.setPen(kit::kInk);
        p.setFont(kit::icons(22));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("arrow_back"));
    }
};

}  // namespace

QAbstractButton *kit::backButton(QWidget *parent, const QString &key)
{
    // The given key replaces the object name set by the constructor. The button has no action of
    // its own, so the caller connects clicked.
    auto *back = new BackButton(parent);
    back->setObjectName(key);
    return back;
}

TdScreen::TdScreen(
    const QString &title, QWidget *body, QWidget *bottom, std::vector<QWidget *> actions, QWidget *parent)
    : QWidget(parent)
    , _fullTitle(title)
{
    setAutoFillBackground(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget;
    bar->setFixedHeight(kBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 0, 12, 0);
    row->setSpacing(4);
    _back = new BackButton(bar);
    connect(_back, &QAbstractButton::clicked, this, [this] { back(); });
    row->addWidget(_back);
    _title = new ElidingLabel(_fullTitle);
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(kit::screenTitle());
    setColour(_title, kit::kInk);
    // With the width hint ignored, a long title cannot widen the bar or push the actions out; it
    // takes the space left over and is elided to that.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _title->setMinimumWidth(0);
    // The shown text may be cut, so the accessible name holds the title in full.
    _title->setAccessibleName(title);
    row->addWidget(_title, 1);
    for (QWidget *action : actions) {
        row->addWidget(action);
    }
    column->addWidget(bar);
    // With no body an empty stretch takes its place, which keeps the bar at the top and the bottom
    // widget at the foot.
    if (body) {
        column->addWidget(body, 1);
    } else {
        column->addStretch(1);
    }
    if (bottom) {
        column->addWidget(bottom);
    }
}

bool TdScreen::back()
{
    // A page lies in a layer of the window; the window's own content is never popped from here.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *layer = dynamic_cast<KitModal *>(w)) {
            return layer->maybePop();
        }
    }
    return false;
}

void TdScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kit::kPage);
}

// --- TdCardThumb ---

namespace {

class ThumbOutline final : public QWidget {
public:
    explicit ThumbOutline(QWidget *parent)
        : QWidget(parent)
    {
        // The outline covers the whole card, so without this it would take the mouse events meant
        // for the widgets below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kit::kThumbOutline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

QLabel *thumbLine(const QString &text, double px)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(kit::mono(px));
    label->setAlignment(Qt::AlignCenter);
    // Text wider than the thumbnail must not widen it, so the width hint is ignored.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setMinimumWidth(0);
    setColour(label, kit::kThumbInk);
    return label;
}

}  // namespace

TdCardThumb::TdCardThumb(std::optional<QString> imageUrl, const QString &setCode, std::optional<QString> number,
    int width, int height, QWidget *parent)
    : QWidget(parent)
    , _setCode(setCode)
    , _number(std::move(number))
{
    // The size is set first because the placeholders and the decode size below depend on the
    // width.
    setFixedSize(width, height);
    // An empty address counts as having no picture, here and in setCard.
    if (imageUrl && !imageUrl->isEmpty()) {
        // Two placeholders are built because one widget cannot stand in two places.
        _art = new TdArt(*imageUrl, width, height, thumb_cache::tdDecodePx(devicePixelRatioF(), width),
            TdArt::Fit::cover, true, _placeholder(nullptr), _placeholder(nullptr), this);
        _art->move(0, 0);
    } else {
        QWidget *placeholder = _placeholder(this);
        placeholder->setGeometry(rect());
    }
    // Made after the content and raised so that it lies on top. It also has to exist before
    // _clip(), which sets its geometry.
    _outline = new ThumbOutline(this);
    _outline->raise();
    _clip();
}

void TdCardThumb::setCard(std::optional<QString> imageUrl, const QString &setCode, std::optional<QString> number)
{
    const bool art = imageUrl && !imageUrl->isEmpty();
    // The views can be updated in place while the same kinds of view are needed. Going from number
    // 12 to 13 changes a text; going from 12 to no number rebuilds, because the number label
    // exists only when there is a number.
    if (art != (_art != nullptr) || number.has_value() != _number.has_value()) {
        // Another kind of content: the views inside are made again.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child != _outline)
                delete child;
        }
        // The old picture view was among the children just deleted, so the pointer must not
        // outlive it.
        _art = nullptr;
        // Stored before the rebuild because _placeholder reads both members.
        _setCode = setCode;
        _number = std::move(number);
        if (art) {
            _art = new TdArt(*imageUrl, width(), height(), thumb_cache::tdDecodePx(devicePixelRatioF(), width()),
                TdArt::Fit::cover, true, _placeholder(nullptr), _placeholder(nullptr), this);
            _art->move(0, 0);
            // A child added to a parent already on screen stays hidden until shown. The
            // constructor needs no such call, since its children appear together with the
            // thumbnail.
            _art->show();
        } else {
            QWidget *placeholder = _placeholder(this);
            placeholder->setGeometry(rect());
            placeholder->show();
        }
        // New children are stacked on top, above the outline, which is therefore raised again; the
        // new picture also needs its mask.
        _outline->raise();
        _clip();
        return;
    }
    _setCode = setCode;
    _number = std::move(number);
    const QStringList lines = placeholderLines();
    // The search goes through all levels, so it also finds labels in placeholders that sit inside
    // the picture view.
    for (QLabel *label : findChildren<QLabel *>(QStringLiteral("thumb-set")))
        label->setText(lines[0]);
    for (QLabel *label : findChildren<QLabel *>(QStringLiteral("thumb-number")))
        label->setText(lines[1]);
    // The check at the top has ensured that a picture view exists here just when imageUrl holds a
    // non-empty address, so it can be dereferenced.
    if (_art)
        static_cast<TdArt *>(_art)->setSource(
            *imageUrl, thumb_cache::tdDecodePx(devicePixelRatioF(), width()), TdArt::Fit::cover);
}

void TdCardThumb::_clip()
{
    // The content is clipped to the rounded corners.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    if (_art) {
        // A mask works in whole pixels and leaves stepped corners; the smooth outline is drawn
        // over that edge.
        _art->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    _outline->setGeometry(rect());
}

QStringList TdCardThumb::placeholderLines() const
{
    // Has two entries in either case, so callers may read the second without a check; with no
    // number it is empty. Code "abc" and number "12" give "ABC" and "#12".
    return {_setCode.toUpper(), _number ? u'#' + *_number : QString()};
}

QWidget *TdCardThumb::_placeholder(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("thumb-placeholder"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(2, 0, 2, 0);
    column->setSpacing(1);
    column->addStretch(1);
    const QStringList lines = placeholderLines();
    // The size of the code depends on the thumbnail's width, while the number below it stays at
    // 8.5 px.
    QLabel *set = thumbLine(lines[0], setCodeSize(width()));
    set->setObjectName(QStringLiteral("thumb-set"));
    column->addWidget(set);
    if (_number) {
        QLabel *number = thumbLine(lines[1], 8.5);
        number->setObjectName(QStringLiteral("thumb-number"));
        column->addWidget(number);
    }
    column->addStretch(1);
    return box;
}

void TdCardThumb::resizeEvent(QResizeEvent *)
{
    _clip();
}

void TdCardThumb::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    // This backing shows behind a placeholder, which paints no background of its own.
    p.fillPath(path, kit::kRaised);
}

// ---------------------------------------------------------------- scrolling page body

QScrollArea *kit::scrollArea(QWidget *parent, ScrollLook look)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the area, so wrapping texts reflow instead of needing
    // sideways scrolling.
    scroll->setWidgetResizable(true);
    if (!look.sideways) {
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    if (look.seeThrough) {
        // With no selector the rule also reaches the widgets inside the area, so the whole content
        // lets the page colour through.
        scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    }
    return scroll;
}

kit::ScrollPage kit::scrollPage(QMargins margins, int spacing, QWidget *parent, ScrollLook look)
{
    ScrollPage page;
    page.scroll = scrollArea(parent, look);
    page.inner = new QWidget;
    // The layout is installed before setWidget, as QScrollArea requires; the caller then fills the
    // column. The scroll area owns the inner widget once it is set.
    page.column = new QVBoxLayout(page.inner);
    page.column->setContentsMargins(margins);
    page.column->setSpacing(spacing);
    page.scroll->setWidget(page.inner);
    return page;
}

TdScreen *kit::framePage(QWidget *page, const QString &title, QWidget *body, std::vector<QWidget *> actions)
{
    // The page fills itself with the page colour through its palette, so there is a solid ground
    // under the screen.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, kPage);
    page->setPalette(palette);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    // The screen becomes a child of the page, so its back button finds the layer by climbing
    // through the page.
    auto *screen = new TdScreen(title, body, nullptr, std::move(actions), page);
    column->addWidget(screen);
    return screen;
}

}  // namespace tandrel
