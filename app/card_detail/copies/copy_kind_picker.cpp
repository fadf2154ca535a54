// The copy-kind vocabulary and column helpers, the strip's faces, the strip and the copy line.
#include "app/card_detail/copies/copy_kind_picker.h"

#include "app/card_detail/copies/copy_kind_parts.h"
#include "app/market/prices/card_detail.h"
#include "app/market/sale/tabular_text.h"
#include "app/model/card/copy_kind.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/parts/hold_ripple.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace copy_kind_parts {

// Text and font are fixed here for the widget's life, which is what lets the measures be cached
// without ever being cleared. To show other words, a new FitText is built, as the strip does when
// its kind changes.
FitText::FitText(QString text, QFont font, QColor colour, Qt::Alignment align, QWidget *parent, bool tabular)
    : QWidget(parent)
    , _text(std::move(text))
    , _font(std::move(font))
    , _colour(colour)
    , _align(align)
    , _tabular(tabular)
{
    setAccessibleName(_text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Clicks pass through to the widget underneath, so a label or glyph lying on a BoxButton does
    // not swallow the tap meant for the button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Both measuring and drawing switch on `_tabular`, so the width found here belongs to the same way
// of setting the digits that paintEvent uses. Change one and the other has to follow, or
// right-aligned and centred text drifts.
double FitText::_widthAt(const QFont &f) const
{
    return _tabular ? tabular_text::width(_text, f) : QFontMetricsF(f).horizontalAdvance(_text);
}

// Starts at the base size and steps down by 0.5 until the text fits or the size is no longer above
// 4. At that floor the text may still be wider than the widget and is then cut off at its edge.
// The result is kept per width, so only a resize measures again.
double FitText::fittedPx() const
{
    // At least 1, so the room can never equal the initial `_fitFor` of -1 and the first call
    // always measures.
    const int room = std::max(1, width());
    if (_fitFor == room)
        return _fitPx;
    QFont f = _font;
    double px = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF();
    while (px > 4 && _widthAt(f) > room) {
        px -= 0.5;
        kit::setLogicalPx(f, px);
    }
    // The width as it is drawn: in the base font set to the fitted size.
    QFont drawn = _font;
    kit::setLogicalPx(drawn, px);
    _fitFor = room;
    _fitPx = px;
    _fitWidth = _widthAt(drawn);
    return px;
}

QSize FitText::sizeHint() const
{
    // Measured in the base font, never the shrunken one, so the hint asks for the full size.
    // Rounding up and adding one pixel keeps a widget that gets exactly its hint from shrinking
    // its text over a fraction.
    if (!_hint)
        _hint = QSize(int(std::ceil(_widthAt(_font))) + 1, int(std::ceil(QFontMetricsF(_font).height())));
    return *_hint;
}

QSize FitText::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout squeeze the widget below its hint; fittedPx then shrinks
    // the text. The height is kept, so lines do not jump when the text gets smaller.
    return {0, sizeHint().height()};
}

void FitText::paintEvent(QPaintEvent *)
{
    QFont f = _font;
    // This call also refreshes `_fitWidth`, so it has to run before that field is read for the
    // alignment below.
    kit::setLogicalPx(f, fittedPx());
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(_colour);
    const QFontMetricsF m(f);
    const double w = _fitWidth;
    double x = 0;
    if (_align & Qt::AlignRight)
        x = width() - w;
    else if (_align & Qt::AlignHCenter)
        x = (width() - w) / 2;
    // drawText places text by its baseline, so the line's box is centred in the height first and
    // the ascent then leads from its top to the baseline.
    const double y = (height() - m.height()) / 2 + m.ascent();
    if (_tabular) {
        tabular_text::draw(p, QPointF(x, y), _text, f);
    } else {
        p.setFont(f);
        p.drawText(QPointF(x, y), _text);
    }
}

BoxLook accentLook()
{
    return {kit::alpha(kit::kAccent, 18), kit::kAccent, 4};
}
BoxLook plainLook()
{
    return {kit::alpha(kit::kInk, 6), kit::kHairline, 4};
}

BoxButton::BoxButton(BoxLook look, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent)
    , _look(look)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // An empty action is left unconnected, since calling an empty std::function throws.
    // copyKindFace relies on this: it passes none and its callers connect to clicked themselves.
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

void BoxButton::setLook(BoxLook look)
{
    _look = look;
    update();
}

void BoxButton::setMarked(bool on)
{
    // The only way the checked state changes from a caller of this class: nextCheckState does
    // nothing, so taps leave the mark alone.
    setChecked(on);
}

namespace {

// Shared by FilledBox and BoxButton, so both draw a look the same way; only a button can pass
// `down`, which brightens the fill while it is pressed.
void paintBox(QWidget &w, const BoxLook &look, bool down)
{
    QPainter p(&w);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the middle of the 1 px border on pixel centres, so the line stays
    // sharp and lies wholly inside the widget.
    path.addRoundedRect(QRectF(w.rect()).adjusted(0.5, 0.5, -0.5, -0.5), look.radius, look.radius);
    p.fillPath(path, down ? look.fill.lighter(130) : look.fill);
    // A look with a transparent border gets no outline; the print tag's chip and the line's icon
    // buttons use this.
    if (look.border.alpha() > 0) {
        p.setPen(QPen(look.border, 1));
        p.drawPath(path);
    }
}

}  // namespace

void FilledBox::paintEvent(QPaintEvent *)
{
    paintBox(*this, _look, false);
}

void BoxButton::paintEvent(QPaintEvent *)
{
    paintBox(*this, _look, isDown());
}

}  // namespace copy_kind_parts

using copy_kind_parts::BoxButton;
using copy_kind_parts::FitText;

namespace copy_kind_picker {
namespace {

// Paired by position with copy_kind::conditions(): conditionLabel looks up a code's index there
// and reads the label here. A condition added or moved in one list has to be added or moved in the
// other, or codes get the wrong label or an index past the end.
const QStringList &conditionLabels()
{
    static const QStringList labels {
        u"Near Mint"_s, u"Lightly Played"_s, u"Moderately Played"_s, u"Heavily Played"_s, u"Damaged"_s};
    return labels;
}

double lineWidth(const QString &text, const QFont &font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

}  // namespace

QString conditionLabel(const QString &code)
{
    const qsizetype at = copy_kind::conditions().indexOf(code);
    return at < 0 ? conditionLabels().front() : conditionLabels().at(at);
}

// Keeps the order of copy_kind::grades() and only drops what the company may not carry, so an
// index into the result is a place on that company's ladder and not in the full list.
QStringList copyGradeLadder(const QString &company)
{
    QStringList out;
    for (const QString &grade : copy_kind::grades()) {
        if (copy_kind::validGrade(company, grade))
            out << grade;
    }
    return out;
}

QString wheelLabel(const QString &grade)
{
    if (grade == u"10b"_s)
        return u"Black Label"_s;
    if (grade == u"10p"_s)
        return u"Pristine 10"_s;
    return grade;
}

QString copyGradeButtonLabel(const std::optional<QString> &company, const std::optional<QString> &grade)
{
    // The check comes before the two dereferences below; a pair that is not valid, such as one
    // with a missing half, reads as raw.
    if (!copy_kind::validGrade(company, grade))
        return u"Raw"_s;
    return u"Graded  ·  "_s + copy_kind::gradeLabel(*company, *grade);
}

QString foilMark(const QString &finish)
{
    return finish == u"etched"_s ? u"✦ Etched"_s : u"✦"_s;
}

double labelShareOf(double labelWidth, double priceWidth)
{
    // Labels 120 wide and prices 60 wide give 120 / 180, about 0.67. Labels of 300 against prices
    // of 20 would give 0.94 and are held at 0.8, so the narrower column keeps at least a fifth.
    const double total = labelWidth + priceWidth;
    // Written as a negation so that a NaN total also takes the default instead of reaching the
    // division.
    if (!(total > 0))
        return 4.0 / 9.0;
    return std::clamp(labelWidth / total, 0.2, 0.8);
}

// Takes the widest label and the widest price over all rows, which need not come from the same
// row. Every line given the resulting share splits its space alike, so the columns line up. The
// fonts here have to match those the CopyLine constructor uses, or the share is worked out for
// text of another size.
double copyLineLabelShare(const std::vector<CopyLineRow> &rows)
{
    const QFont labelFont = kit::font(13.5, 600);
    const QFont foilFont = kit::font(12);
    const QFont priceFont = kit::font(12.5);
    double widestLabel = 0, widestPrice = 0;
    for (const CopyLineRow &row : rows) {
        double w = lineWidth(row.label, labelFont);
        // The 4 is the spacing between label and foil mark in CopyLine's label row.
        if (row.finish)
            w += lineWidth(foilMark(*row.finish), foilFont) + 4;
        widestLabel = std::max(widestLabel, w);
        widestPrice = std::max(widestPrice, lineWidth(row.price, priceFont));
    }
    return labelShareOf(widestLabel, widestPrice);
}

int tagColumnWidth(double widestTag)
{
    if (!(widestTag > 0))
        return 0;
    // The 12 is the chip's margin of 6 on either side. A tag 41.3 wide gives 42 + 12 = 54; one 90
    // wide would give 102 and is held at 96, where its FitText shrinks to the space left.
    return std::min(96, int(std::ceil(widestTag)) + 12);
}

// Measures in the same 11 px font as the chip's text. An empty list gives 0, which CopyLine takes
// as leave to size the chip by its own tag.
int copyLineTagWidth(const QStringList &tags)
{
    const QFont font = kit::font(11);
    double widest = 0;
    for (const QString &tag : tags)
        widest = std::max(widest, lineWidth(tag, font));
    return tagColumnWidth(widest);
}

QString copyLinePrintTag(const QString &number, const QString &setCode, const QString &setName, bool named)
{
    // The qualifier matters: without it this function would call itself.
    return card_detail::copyLinePrintTag(number, setCode, setName, named);
}

// Splits the inner width into two columns with a 6 px gap. For 206 the room is 200: a raw copy
// gets 116 and 84, a graded one 56 and 144, since the Raw chip needs a third at most and never
// more than 56.
StripWidths stripWidths(int innerWidth, bool graded)
{
    const int room = std::max(0, innerWidth - 6);
    StripWidths out;
    if (graded)
        out.left = std::max(0, std::min(innerWidth / 3, 56));
    else
        out.left = room * 58 / 100;  // in whole numbers: 200 × 0.58 in doubles floors to 115
    // In a very narrow strip a third of the inner width can exceed the room: an inner width of 3
    // gives a third of 1 but a room of 0, so left is cut to 0.
    out.left = std::min(out.left, room);
    out.right = std::max(0, room - out.left);
    return out;
}

// As wide as the control but at least 232, kept 16 px from the overlay's sides where it fits. It
// goes above the control only when it would overrun the bottom and there is room above; otherwise
// it stays below. With an overlay 600 high and a control at 500, 34 high, below would end at 746,
// so the top becomes 500 - 4 - 208 = 288.
QRect conditionPickerBox(const QRect &anchor, const QSize &overlay, int bottomInset)
{
    constexpr int kHeight = 208;
    const int width = std::max(0, std::min(overlay.width() - 32, std::max(anchor.width(), 232)));
    const int left = std::max(16, std::min(anchor.left(), overlay.width() - 16 - width));
    // Top plus height, because QRect::bottom() is one pixel less for historical reasons.
    const int anchorBottom = anchor.top() + anchor.height();
    const bool above = anchorBottom + 4 + kHeight > overlay.height() - bottomInset && anchor.top() - 4 - kHeight >= 0;
    const int top = above ? anchor.top() - 4 - kHeight : anchorBottom + 4;
    return {left, top, width, kHeight};
}

// Lines its right edge up with the control's, then keeps 16 px from the sides: a control at 200,
// 150 wide, in an overlay of 400 would put the 340 px panel at 10, so it moves to 16.
QRect gradePickerBox(const QRect &anchor, const QSize &overlay, int topInset, int bottomInset)
{
    constexpr int kHeight = 312;
    const int width = std::max(0, std::min(overlay.width() - 32, 340));
    const int anchorRight = anchor.left() + anchor.width();
    const int anchorBottom = anchor.top() + anchor.height();
    const int left = std::max(16, std::min(anchorRight - width, overlay.width() - 16 - width));
    int top = anchorBottom + 4;
    if (top + kHeight > overlay.height() - bottomInset) {
        top = anchor.top() - 4 - kHeight;
        // Neither below nor above fits, so the panel is centred in the height, though not above
        // the top inset. In an overlay 600 high with a control at 300, 34 high, below would end at
        // 650 and above would start at -16, so the top is (600 - 312) / 2 = 144.
        if (top < topInset)
            top = std::max(topInset, (overlay.height() - kHeight) / 2);
    }
    return {left, top, width, kHeight};
}

int pickerFadeMs(bool noMotion)
{
    return noMotion ? 0 : 140;
}

std::pair<QRect, QSize> _anchorIn(QWidget *context)
{
    QWidget *window = context->window();
    const QPoint at = context->mapTo(window, QPoint(0, 0));
    return {QRect(at, context->size()), window->size()};
}

QAbstractButton *copyKindFace(const QString &label, bool active, bool caret, QWidget *parent)
{
    // Built without an action, so the caller connects to clicked and can hand the button itself on
    // as the picker's context.
    auto *face = new BoxButton(active ? copy_kind_parts::accentLook() : copy_kind_parts::plainLook(), {}, parent);
    face->setFixedHeight(34);
    face->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(face);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(4);
    const QColor ink = active ? kit::kAccent : kit::kInk;
    auto *text = new FitText(label, kit::font(12.5, 600), ink, caret ? Qt::AlignLeft : Qt::AlignHCenter, face);
    text->setObjectName(u"copy-face-label"_s);
    // The label takes all the stretch and the caret has a fixed width, so the caret sits at the
    // right edge and a long label shrinks before it.
    row->addWidget(text, 1);
    if (caret) {
        auto *icon = new FitText(u"expand_more"_s, kit::icons(11), ink, Qt::AlignLeft, face);
        icon->setFixedWidth(11);
        row->addWidget(icon);
    }
    return face;
}

}  // namespace copy_kind_picker

// --- the strip ---

CopyKindStrip::CopyKindStrip(QString cond, std::optional<QString> gradeCo, std::optional<QString> grade,
    Action onCondition, Action onGrade, std::function<void()> onRaw, QWidget *parent)
    : QWidget(parent)
    , _cond(std::move(cond))
    , _gradeCo(std::move(gradeCo))
    , _grade(std::move(grade))
    , _onCondition(std::move(onCondition))
    , _onGrade(std::move(onGrade))
    , _onRaw(std::move(onRaw))
{
    setObjectName(u"copy-strip"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _left = new QWidget(this);
    _left->setObjectName(u"copy-strip-left"_s);
    _right = new QWidget(this);
    _right->setObjectName(u"copy-strip-right"_s);
    _slide = new QVariantAnimation(this);
    _slide->setDuration(220);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    _slide->setStartValue(0.0);
    _slide->setEndValue(1.0);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _t = v.toDouble();
        _layout();
    });
    _build();
}

bool CopyKindStrip::graded() const
{
    // The pair counts only when it is valid together; anything else is shown as raw. The strip's
    // faces, widths and slide all go by this one answer.
    return copy_kind::validGrade(_gradeCo, _grade);
}

void CopyKindStrip::setKind(QString cond, std::optional<QString> gradeCo, std::optional<QString> grade)
{
    // Has to be read before the fields are overwritten, since graded() works from them.
    const bool was = graded();
    _cond = std::move(cond);
    _gradeCo = std::move(gradeCo);
    _grade = std::move(grade);
    _build();
    // Only a change between raw and graded moves the columns; another condition or another grade
    // just swaps the faces. A change in the middle of a slide starts a new one from the full
    // widths of the kind just left.
    if (was != graded()) {
        _fromGraded = was;
        _slide->stop();
        _t = 0;
        _slide->start();
    }
    _layout();
}

// Throws the faces away and makes new ones for the current kind, because a FitText cannot change
// its words. The `_left` and `_right` holders stay, so the animation can go on moving them.
void CopyKindStrip::_build()
{
    delete _caption;
    delete _leftButton;
    delete _gradeButton;
    // A graded copy has no caption, so without this the pointer would be left dangling. The two
    // button pointers are set again on either path below.
    _caption = nullptr;
    const bool isGraded = graded();
    QPointer<CopyKindStrip> self(this);
    if (!isGraded) {
        QFont f = kit::font(10, 600, 0.4);
        auto *caption = new FitText(u"Condition"_s, f, kit::kInk55, Qt::AlignLeft, _left);
        caption->setObjectName(u"copy-strip-label"_s);
        // Comes to 11 + 2 = 13, the caption height that sizeHint counts on.
        caption->setFixedHeight(int(std::ceil(10 * 1.1)) + 2);
        _caption = caption;
        const QString label = copy_kind_picker::conditionLabel(_cond);
        auto *button = copy_kind_picker::copyKindFace(label, true, true, _left);
        button->setObjectName(u"copy-strip-condition"_s);
        button->setAccessibleName(u"Condition "_s + label + u". Tap to change."_s);
        // The button is passed on as the context, so a picker can open at the control that was
        // tapped.
        connect(button, &QAbstractButton::clicked, this, [self, button] {
            if (self && self->_onCondition)
                self->_onCondition(button);
        });
        _leftButton = button;
    } else {
        auto *chip = copy_kind_picker::copyKindFace(u"Raw"_s, false, false, _left);
        chip->setObjectName(u"copy-strip-raw"_s);
        chip->setAccessibleName(u"Raw. Tap to take the grade off this copy."_s);
        connect(chip, &QAbstractButton::clicked, this, [self] {
            if (self && self->_onRaw)
                self->_onRaw();
        });
        _leftButton = chip;
    }
    auto *grade = copy_kind_picker::copyKindFace(
        copy_kind_picker::copyGradeButtonLabel(_gradeCo, _grade), isGraded, true, _right);
    grade->setObjectName(u"copy-strip-grade"_s);
    grade->setAccessibleName(isGraded ? copy_kind::gradeLabel(*_gradeCo, *_grade) + u". Tap to change the grade."_s
                                      : u"Raw. Tap to grade this copy."_s);
    connect(grade, &QAbstractButton::clicked, this, [self, grade] {
        if (self && self->_onGrade)
            self->_onGrade(grade);
    });
    _gradeButton = grade;
    // A child added to a parent that is already visible stays hidden until it is shown, which is
    // the case on each rebuild after the first display.
    for (QWidget *w : {_caption, _leftButton, _gradeButton}) {
        if (w)
            w->show();
    }
    _layout();
}

// At rest these are the current kind's widths. During a slide left is blended and right takes what
// remains, so both plus the gap fill the inner width at every step. At an inner width of 206,
// going from raw to graded, left runs from 116 to 56 and halfway stands at 86, with 114 on the
// right.
copy_kind_picker::StripWidths CopyKindStrip::widthsNow() const
{
    const int inner = std::max(0, width() - 2 * 8);
    const auto to = copy_kind_picker::stripWidths(inner, graded());
    if (_t >= 1)
        return to;
    const auto from = copy_kind_picker::stripWidths(inner, _fromGraded);
    copy_kind_picker::StripWidths mid;
    mid.left = int(std::lround(from.left + (to.left - from.left) * _t));
    mid.right = std::max(0, inner - 6 - mid.left);
    return mid;
}

QSize CopyKindStrip::sizeHint() const
{
    // Top padding, caption, gap, button and bottom padding: 66 in all. _layout uses the same
    // numbers, so they change together.
    return {320, 8 + 13 + 3 + 34 + 8};
}

// Places everything by hand from the bottom up: the buttons stand on the lower edge and the
// caption 3 px above the left one. At the hinted height of 66 the columns are 50 high, the buttons
// start at 16 and the caption at 0. Since no QLayout is at work, it must run after a resize, a
// rebuild and each animation step.
void CopyKindStrip::_layout()
{
    const auto widths = widthsNow();
    const int bottom = height() - 8;
    const int columnTop = 8;
    _left->setGeometry(8, columnTop, widths.left, bottom - columnTop);
    _right->setGeometry(8 + widths.left + 6, columnTop, widths.right, bottom - columnTop);
    const int h = bottom - columnTop;
    if (_leftButton)
        _leftButton->setGeometry(0, h - 34, widths.left, 34);
    if (_caption)
        _caption->setGeometry(0, std::max(0, h - 34 - 3 - _caption->height()), widths.left, _caption->height());
    if (_gradeButton)
        _gradeButton->setGeometry(0, h - 34, widths.right, 34);
}

void CopyKindStrip::resizeEvent(QResizeEvent *)
{
    _layout();
}

void CopyKindStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, kit::alpha(kit::kInk, 4));
    p.setPen(QPen(kit::kHairline, 1));
    p.drawPath(path);
}

// --- the copy line ---

namespace {

// A 34 × 44 px step or a 44 × 44 px trash target with one icon glyph.
QAbstractButton *lineIcon(const QString &glyph, int iconPx, QColor colour, QSize size, const QString &spoken,
    const QString &key, std::function<void()> onTap, QWidget *parent)
{
    // Fill and border are both transparent, so only the glyph shows while the whole fixed size
    // takes the tap.
    auto *button = new BoxButton({Qt::transparent, Qt::transparent, 4}, std::move(onTap), parent);
    button->setObjectName(key);
    button->setFixedSize(size);
    button->setAccessibleName(spoken);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new FitText(glyph, kit::icons(iconPx), colour, Qt::AlignHCenter, button));
    return button;
}

}  // namespace

// Takes label, finish and price from the same row that copyLineLabelShare measured, so the share
// fits the text that is drawn. `selected` stays none, which makes the line unselectable until the
// caller sets it.
CopyLine::Fields CopyLine::measuredFields(const copy_kind_picker::CopyLineRow &row, double labelShare, qint64 qty)
{
    Fields fields;
    fields.labelShare = labelShare;
    fields.label = row.label;
    fields.finish = row.finish;
    fields.qty = qty;
    fields.price = row.price;
    return fields;
}

CopyLine::CopyLine(Fields fields, QWidget *parent)
    : QWidget(parent)
    , _fields(std::move(fields))
{
    setFixedHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    if (_fields.printTag) {
        auto *chip = new copy_kind_parts::FilledBox({kit::kRaised, Qt::transparent, 6});
        auto *chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(6, 0, 6, 0);
        auto *text = new FitText(*_fields.printTag, kit::font(11), kit::kAccent, Qt::AlignLeft, chip);
        chipRow->addWidget(text);
        // A width given by the caller lines the tags of several lines up; with 0 the chip fits its
        // own text plus the 6 px margins on both sides.
        const int w = _fields.printTagWidth > 0 ? _fields.printTagWidth : text->sizeHint().width() + 12;
        chip->setFixedSize(w, 44);
        auto *tag = new TdLongPress(_fields.onPrintTag, _fields.onPrintTagHold, chip, 6, true, this);
        tag->setObjectName(u"copy-line-print"_s);
        tag->setFixedSize(w, 44);
        tag->setAccessibleName(*_fields.printTag);
        if (_fields.onPrintTag)
            tag->setAccessibleDescription(u"Opens this print"_s);
        row->addWidget(tag);
        row->addSpacing(6);
    }

    // Layout stretches are whole numbers, so the share is turned into thousandths: 4/9 becomes 444
    // for the label and 556 for the price.
    const int labelWeight = int(std::lround(std::clamp(_fields.labelShare, 0.2, 0.8) * 1000));
    auto *labelColumn = new QWidget(this);
    auto *labelRow = new QHBoxLayout(labelColumn);
    labelRow->setContentsMargins(8, 0, 0, 0);
    labelRow->setSpacing(4);
    auto *label = new FitText(_fields.label, kit::font(13.5, 600), kit::kInk, Qt::AlignLeft, labelColumn);
    label->setObjectName(u"copy-line-label"_s);
    labelRow->addWidget(label, 0);
    if (_fields.finish) {
        auto *foil = new FitText(
            copy_kind_picker::foilMark(*_fields.finish), kit::font(12), kit::kSparkle, Qt::AlignLeft, labelColumn);
        foil->setObjectName(u"copy-line-foil"_s);
        labelRow->addWidget(foil, 0);
    }
    // Takes up the spare width, so the foil mark stays right behind the label instead of drifting
    // across the column.
    labelRow->addStretch(1);
    labelColumn->setMinimumWidth(0);
    // With the hint ignored, here and on the price, the stretch factors alone split the width.
    // Otherwise a long label would widen its own column and break the alignment with the other
    // lines.
    labelColumn->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(labelColumn, labelWeight);

    row->addWidget(
        lineIcon(u"remove"_s, 14, kit::kInk, {34, 44}, u"One fewer"_s, u"copy-line-minus"_s, _fields.onMinus, this));
    auto *qty = new FitText(
        u"×"_s + QString::number(_fields.qty), kit::font(13, 600), kit::kInk, Qt::AlignHCenter, this, true);
    qty->setObjectName(u"copy-line-qty"_s);
    qty->setFixedWidth(30);
    row->addWidget(qty);
    row->addWidget(
        lineIcon(u"add"_s, 14, kit::kInk, {34, 44}, u"One more"_s, u"copy-line-plus"_s, _fields.onPlus, this));
    row->addSpacing(4);
    auto *price = new FitText(_fields.price, kit::font(12.5), kit::kInk55, Qt::AlignRight, this, true);
    price->setObjectName(u"copy-line-price"_s);
    price->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(price, 1000 - labelWeight);
    row->addWidget(lineIcon(
        u"delete"_s, 18, kit::kDanger, {44, 44}, _fields.trashLabel, u"copy-line-trash"_s, _fields.onTrash, this));

    // `selected` has three states: none is a line that cannot be selected, false one that can,
    // true the selected one. Only true tints the line and is spoken; true and false both give the
    // hand cursor and take taps.
    _tintLevel = _fields.selected.value_or(false) ? 1 : 0;
    QString spoken = _fields.label + u", ×"_s + QString::number(_fields.qty) + u", "_s + _fields.price;
    if (_fields.selected.value_or(false))
        spoken += u", selected"_s;
    setAccessibleName(spoken);
    if (_fields.selected)
        setCursor(Qt::PointingHandCursor);
}

// Qt sends the release to the widget that accepted the press, so this choice also decides whether
// mouseReleaseEvent gets to run onTap.
void CopyLine::mousePressEvent(QMouseEvent *event)
{
    // Only a selectable line takes the press; a single line lets it fall through to its column.
    if (_fields.selected)
        event->accept();
    else
        event->ignore();
}

void CopyLine::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_fields.selected) {
        event->ignore();
        return;
    }
    event->accept();
    // Letting go outside the line cancels the tap, as with an ordinary button.
    if (rect().contains(event->position().toPoint()) && _fields.onTap)
        _fields.onTap();
}

void CopyLine::paintEvent(QPaintEvent *)
{
    if (_tintLevel <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_tintLevel);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, kit::alpha(kit::kAccent, 16));
    p.setPen(QPen(kit::kAccent, 1));
    p.drawPath(path);
}

}  // namespace tandrel
