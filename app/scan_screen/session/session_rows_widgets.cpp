/*
 * Shows the scanned cards as Qt widgets and keeps them in step with the data. `setRows` matches
 * incoming specs to existing rows by entry number, so a row that stays keeps its drag, snap-back
 * or landing even when its content is rebuilt. Within a row, mouse events feed the swipe state,
 * two animations drive the snap-back and the landing, and `_place` turns both into the content's
 * position. Taps, swipes and the sort choice only go out through callbacks; a swiped row leaves
 * when `setRows` comes without it.
 */
#include "app/scan_screen/session/session_rows_widgets.h"

#include "app/binders/order/acrylic_case.h"
#include "app/scan_screen/layout/compact_layout.h"
#include "app/search/pixel_loader.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/parts/source_badge.h"

#include <QAccessible>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The clear-list icon, also the swipe band's remove mark.
constexpr auto kRemoveIcon = u"delete_sweep";
const QColor kSwipeBand = kit::argb(0xFF3F424D);

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour, const QString &name = {})
{
    return kit::label(text, {.colour = colour, .font = font, .name = name});
}

// A label that shows one line, cut with an ellipsis at its width.
class ElidedLabel final : public QLabel {
public:
    ElidedLabel(QString text, const QFont &font, const QColor &colour, const QString &name)
        : _full(std::move(text))
    {
        setFont(font);
        setTextFormat(Qt::PlainText);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, colour);
        setPalette(palette);
        setObjectName(name);
        setMinimumWidth(16);
        // `Ignored` lets the layout make the label narrower than its text, down to 16 px. With the
        // usual policy a long name would push the row wider instead of being cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(_full);
    }
    const QString &full() const { return _full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from `_full`, not from the shown text, so a row that grows wider gets its words
        // back.
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }

private:
    QString _full;
};

// Returns a widget without a parent, which the caller has to take over. The picture and the price
// column keep their own width and the text column takes the rest.
QWidget *rowContent(const SessionRow::Spec &spec, const SessionRowTexts &t)
{
    auto *content = new QWidget;
    content->setObjectName(u"scan-row-content"_s);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    const CardResult &card = spec.entry.result;
    row->addWidget(new TdCardThumb(card.img(), card.set(), card.cn(), 34, 46), 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    first->addWidget(new ElidedLabel(t.name, kit::rowTitle(), kit::kInk, u"scan-row-name"_s), 1);
    if (t.finishTag) {
        auto *tag = new TdTag(*t.finishTag);
        tag->setObjectName(u"scan-row-finish"_s);
        first->addWidget(tag, 0, Qt::AlignVCenter);
    }
    if (t.langTag) {
        auto *tag = new TdTag(*t.langTag, true);
        tag->setObjectName(u"scan-row-lang"_s);
        first->addWidget(tag, 0, Qt::AlignVCenter);
    }
    column->addLayout(first);
    auto *second = new QHBoxLayout;
    second->setSpacing(4);
    if (spec.filed) {
        auto *mark = plainLabel(u"folder"_s, kit::icons(12), kit::kInk55, u"scan-row-filed"_s);
        mark->setToolTip(u"Filed into a binder"_s);
        second->addWidget(mark);
    }
    if (spec.exported) {
        auto *mark = plainLabel(u"description"_s, kit::icons(12), kit::kInk55, u"scan-row-exported"_s);
        mark->setToolTip(u"Written to a CSV file"_s);
        second->addWidget(mark);
    }
    second->addWidget(new ElidedLabel(t.setLine, kit::caption(), kit::kInk55, u"scan-row-set"_s), 1);
    column->addLayout(second);
    if (t.dearerNote)
        column->addWidget(new ElidedLabel(*t.dearerNote, kit::font(11), kit::kPaleViolet, u"scan-row-dearer"_s));
    row->addLayout(column, 1);

    auto *price = new QVBoxLayout;
    price->setSpacing(1);
    price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!t.priceSettled) {
        auto *spinner = new PixelLoader(14);
        spinner->setObjectName(u"scan-row-loading"_s);
        price->addWidget(spinner, 0, Qt::AlignRight);
    } else {
        auto *line = new QHBoxLayout;
        line->setSpacing(5);
        line->addStretch(1);
        if (t.marketBadge) {
            auto *badge = new TdSourceBadge(u"TCG"_s, u"Market"_s, kit::kAccent);
            badge->setObjectName(u"scan-row-badge"_s);
            line->addWidget(badge, 0, Qt::AlignVCenter);
        }
        line->addWidget(plainLabel(t.price, kit::font(14, 500), kit::kInk, u"scan-row-price"_s));
        price->addLayout(line);
        auto *qty = plainLabel(t.quantity, kit::caption(), kit::kInk55, u"scan-row-qty"_s);
        qty->setAlignment(Qt::AlignRight);
        price->addWidget(qty, 0, Qt::AlignRight);
        if (t.unpricedReason) {
            auto *reason = plainLabel(*t.unpricedReason, kit::font(9.5), kit::kInk42, u"scan-row-reason"_s);
            reason->setWordWrap(true);
            reason->setAlignment(Qt::AlignRight);
            // A fixed width and at most two lines keep a long reason from taking room from the
            // name; what goes past that is cut off.
            reason->setFixedWidth(92);
            reason->setMaximumHeight(reason->fontMetrics().lineSpacing() * 2);
            price->addWidget(reason, 0, Qt::AlignRight);
        }
    }
    row->addLayout(price);

    if (!t.graded)
        return content;
    auto *slab = new AcrylicCase(8, 2.5, content);
    slab->setObjectName(u"scan-row-acrylic"_s);
    auto *outer = new QWidget;
    outer->setObjectName(u"scan-row-content"_s);
    // The name moves to the outer widget, so a search for `scan-row-content` finds one widget for
    // a graded row too.
    content->setObjectName(QString());
    auto *inset = new QVBoxLayout(outer);
    inset->setContentsMargins(3, 3, 3, 3);
    inset->addWidget(slab);
    return outer;
}

}  // namespace

SessionRow::SessionRow(Spec spec, QWidget *parent)
    : QWidget(parent)
    , _spec(std::move(spec))
{
    setMinimumHeight(82);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    _landingAnim = new QVariantAnimation(this);
    _landingAnim->setDuration(kRowLandingMs);
    _landingAnim->setStartValue(0.0);
    _landingAnim->setEndValue(1.0);
    _landingAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(_landingAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _landing = v.toDouble();
        _place();
    });
    connect(_landingAnim, &QVariantAnimation::finished, this, [this] {
        _landing = 1;
        _place();
        if (_spec.onLanded)
            _spec.onLanded();
    });
    _snapAnim = new QVariantAnimation(this);
    _snapAnim->setDuration(kRowSnapMs);
    _snapAnim->setStartValue(0.0);
    _snapAnim->setEndValue(1.0);
    connect(_snapAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // A value that arrives after `dragStart` has ended the snap-back is dropped; applied, it
        // would pull the row away from the finger.
        if (!_swipe.snapping)
            return;
        _swipe.snapTo(v.toDouble());
        _place();
    });
    // `_landing` has to be 0 before `_build`, which adds the fade only to a row that has not
    // landed. The animation starts after it, when there is content to move. A row that is not
    // fresh keeps the default 1 and stands in its place at once.
    if (_spec.fresh)
        _landing = 0;
    _build();
    if (_spec.fresh)
        _landingAnim->start();
}

SessionRow::~SessionRow() = default;

void SessionRow::setSpec(Spec spec)
{
    // The landing keeps going as it started; an unchanged row keeps its content.
    spec.fresh = _spec.fresh;
    const SessionRowTexts texts = sessionRowTexts(spec.entry, spec.estimated);
    // Covers what `rowContent` draws: the texts, the two marks and the picture's keys. Functions
    // can't be compared, so `stripKey` speaks for what the strip shows. Something new that is
    // drawn has to be added here, or rows will keep showing the old state.
    const bool same = texts == _texts && spec.filed == _spec.filed && spec.exported == _spec.exported
        && spec.entry.result.img() == _spec.entry.result.img() && spec.entry.result.set() == _spec.entry.result.set()
        && spec.entry.result.cn() == _spec.entry.result.cn() && spec.stripKey == _spec.stripKey
        && bool(spec.strip) == bool(_spec.strip);
    _spec = std::move(spec);
    if (same)
        return;
    // The fade effect belongs to the content and dies with it, so its pointer must be cleared too.
    // The swipe and landing values live in the row, and `_build` places the new content by them: a
    // row pulled to -50 is still at -50.
    delete _content;
    _content = nullptr;
    _fade = nullptr;
    _build();
}

bool SessionRow::snapRunning() const
{
    return _snapAnim->state() == QAbstractAnimation::Running;
}

void SessionRow::_build()
{
    _texts = sessionRowTexts(_spec.entry, _spec.estimated);
    _content = rowContent(_spec, _texts);
    if (_spec.strip) {
        // The strip goes into one box with the content, so that the swipe and the fade treat them
        // as one.
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(_content);
        column->addWidget(_spec.strip());
        _content = box;
    }
    _content->setParent(this);
    // The row paints the swipe band on itself, beneath its content. Without this fill the band
    // would show through.
    _content->setAutoFillBackground(true);
    QPalette palette = _content->palette();
    palette.setColor(QPalette::Window, kit::kRaised);
    _content->setPalette(palette);
    // Only a landing row fades in; the effect is dropped once it has landed.
    if (_landing < 1) {
        _fade = new QGraphicsOpacityEffect(_content);
        _content->setGraphicsEffect(_fade);
    }
    setMinimumHeight(std::max(82, _content->sizeHint().height()));
    _content->show();
    _place();
}

// Turns the swipe and landing state into a position, so a change to either has to be followed by a
// call. A row pulled to -50 at the start of its landing has its content at x -50, y -14. The size
// stays the row's own; what slides past the edge is clipped.
void SessionRow::_place()
{
    if (!_content)
        return;
    _content->setGeometry(
        int(std::lround(_swipe.offset)), int(std::lround(-rowLandingShift(_landing))), width(), height());
    if (_fade && _landing >= 1) {
        _content->setGraphicsEffect(nullptr);
        _fade = nullptr;
    } else if (_fade) {
        _fade->setOpacity(_landing);
    }
    update();
}

void SessionRow::resizeEvent(QResizeEvent *)
{
    _place();
}

void SessionRow::paintEvent(QPaintEvent *)
{
    // At rest the content covers the row. While it lands, a strip at the bottom is bare, and the
    // band must not show there.
    if (_swipe.offset == 0)
        return;
    QPainter p(this);
    p.fillRect(rect(), kSwipeBand);
    p.setFont(kit::icons(20));
    p.setPen(kit::kInk);
    const QRect marks = rect().adjusted(18, 0, -18, 0);
    // Both marks are drawn each time and the content hides the one on its side: pulled left, it
    // bares the right mark.
    p.drawText(marks, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf16(kRemoveIcon));
    p.drawText(marks, Qt::AlignRight | Qt::AlignVCenter, QString::fromUtf16(kRemoveIcon));
}

void SessionRow::dragStart()
{
    _snapAnim->stop();
    _swipe.dragStart();
}

void SessionRow::dragUpdate(double dx)
{
    _swipe.dragUpdate(dx);
    _place();
}

void SessionRow::dragEnd()
{
    switch (_swipe.dragEnd()) {
    case SessionRowSwipe::Release::reset:
        _place();
        break;
    case SessionRowSwipe::Release::removed:
        // The callback comes last: by then the swipe is over and the content is placed, and the
        // answer may be a `setRows` that takes this row out of the list.
        _place();
        if (_spec.onSwipe)
            _spec.onSwipe();
        break;
    case SessionRowSwipe::Release::snapBack:
        // Starting a running animation does nothing, so it is stopped first to begin again from 0.
        _snapAnim->stop();
        _snapAnim->start();
        break;
    }
}

void SessionRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = true;
    _dragging = false;
    _lastX = event->position().x();
}

void SessionRow::mouseMoveEvent(QMouseEvent *event)
{
    if (!_pressed)
        return;
    const double x = event->position().x();
    // The drag begins with the first move, not the press. A press without a move stays a tap and
    // leaves a running snap-back alone.
    if (!_dragging) {
        _dragging = true;
        dragStart();
    }
    // Steps since the last event: positions 100, 70, 45 give -30 and -25. They are measured in the
    // row, which stays still while its content slides, so the slide doesn't feed back into them.
    dragUpdate(x - _lastX);
    _lastX = x;
}

void SessionRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_pressed || event->button() != Qt::LeftButton)
        return;
    _pressed = false;
    if (_dragging) {
        _dragging = false;
        dragEnd();
    } else if (_spec.onTap) {
        _spec.onTap();
    }
}

SessionSortKicker::SessionSortKicker(SessionSort sort, std::function<void(SessionSort)> onSort, QWidget *parent)
    : QAbstractButton(parent)
    , _sort(sort)
    , _onSort(std::move(onSort))
{
    setObjectName(u"scan-sort-kicker"_s);
    setAccessibleName(u"Sort order"_s);
    setCursor(Qt::PointingHandCursor);
    setText(shownText());
    // Hands on the next order but keeps its own: a click on NEWEST FIRST asks for value, and the
    // text stays until the owner makes a kicker with the new sort.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onSort)
            _onSort(nextSessionSort(_sort));
    });
}

QString SessionSortKicker::shownText() const
{
    return sessionSortLabel(_sort);
}

QSize SessionSortKicker::sizeHint() const
{
    const QFontMetrics metrics(kit::kicker());
    // The 18 holds the 5 px gap, the 7 px caret and 6 px to spare, so it has to grow with what
    // `paintEvent` draws.
    return {metrics.horizontalAdvance(shownText()) + 18, 28};
}

void SessionSortKicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(kit::kicker());
    p.setPen(kit::kAccent);
    const QFontMetrics metrics(kit::kicker());
    const int textWidth = metrics.horizontalAdvance(shownText());
    p.drawText(QRect(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    // The caret: a small downward triangle after the text.
    const double x = textWidth + 5;
    const double y = height() / 2.0 - 1.5;
    QPolygonF caret;
    caret << QPointF(x, y) << QPointF(x + 7, y) << QPointF(x + 3.5, y + 4);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::kAccent);
    p.drawPolygon(caret);
}

SessionList::SessionList(QWidget *parent)
    : QScrollArea(parent)
    , _body(new QWidget)
    , _column(new QVBoxLayout(_body))
{
    setObjectName(u"scan-session-list"_s);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    // Stays the last item and takes the free height, so a few rows sit at the top instead of
    // spreading.
    _column->addStretch(1);
    setWidget(_body);
    _body->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // A child of the viewport, not of the column: it doesn't scroll, and the item positions
    // `setRows` counts on stay free of it. No layout sizes it, so `resizeEvent` does.
    _empty = new QLabel(kSessionEmptyText, viewport());
    _empty->setObjectName(u"scan-session-empty"_s);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setContentsMargins(24, 0, 24, 0);
    _empty->setStyleSheet(u"color:%1; font-size:14px;"_s.arg(kit::kInk42.name(QColor::HexArgb)));
    _showEmpty();
}

void SessionList::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    _empty->setGeometry(viewport()->rect());
}

void SessionList::_showEmpty()
{
    const bool empty = _order.isEmpty();
    _empty->setGeometry(viewport()->rect());
    _empty->setVisible(empty);
    // The tours point at the list only while it has rows.
    if (!empty)
        coach_target::registerTarget(u"scan.drawer"_s, this);
    else if (coach_target::find(u"scan.drawer"_s) == this)
        coach_target::registerTarget(u"scan.drawer"_s, nullptr);
}

QWidget *SessionList::_newRule()
{
    auto *rule = new QFrame(_body);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, kit::kHairline);
    rule->setPalette(palette);
    return rule;
}

void SessionList::setRows(QList<SessionRow::Spec> rows)
{
    QList<qint64> order;
    order.reserve(rows.size());
    QSet<qint64> wanted;
    wanted.reserve(rows.size());
    // One row per entry number: a repeated number keeps its first place.
    for (qsizetype i = 0; i < rows.size();) {
        const qint64 seq = rows[i].entry.seq;
        if (wanted.contains(seq)) {
            // `i` stays, as the next entry moves into its place. Numbers 7, 9, 7 become 7, 9, and
            // after the loop `rows[i]` and `order[i]` are the same entry.
            rows.removeAt(i);
            continue;
        }
        order.append(seq);
        wanted.insert(seq);
        ++i;
    }

    // Gone rows leave with their rule. A row may be the one whose swipe removed it, so it goes later.
    QList<qint64> placed;
    // `placed` follows the column as it is changed: its entry k has its rule at item 2k and its
    // row at 2k + 1.
    placed.reserve(_order.size());
    for (qint64 seq : std::as_const(_order)) {
        if (wanted.contains(seq) && _rows.value(seq)) {
            placed.append(seq);
            continue;
        }
        // Taken out of the maps at once, so a number that comes back before the deferred delete
        // gets a new widget, not the dying one.
        for (QWidget *w : {static_cast<QWidget *>(_rules.take(seq)), static_cast<QWidget *>(_rows.take(seq))}) {
            if (!w)
                continue;
            _column->removeWidget(w);
            w->hide();
            w->deleteLater();
        }
    }

    // Walk the new order: a row in its place stays put, a moved one is taken out and put in, a new
    // one is made. Column items are [rule, row] per entry, then the stretch.
    for (int i = 0; i < int(rows.size()); ++i) {
        const qint64 seq = order[i];
        QPointer<SessionRow> row = _rows.value(seq);
        if (row)
            row->setSpec(std::move(rows[i]));
        if (i < int(placed.size()) && placed[i] == seq)
            continue;
        QWidget *rule = _rules.value(seq);
        if (row) {
            // With 1, 2, 3 placed and 3, 1, 2 wanted, 3 is taken from index 2 and put at 0; 1 and
            // 2 then match and aren't touched. The search starts at `i` because the places before
            // it are settled.
            placed.removeAt(placed.indexOf(seq, i));
            _column->removeWidget(rule);
            _column->removeWidget(row);
        } else {
            row = new SessionRow(std::move(rows[i]), _body);
            rule = _newRule();
            _rows.insert(seq, row);
            _rules.insert(seq, rule);
        }
        _column->insertWidget(2 * i, rule);
        _column->insertWidget(2 * i + 1, row);
        row->show();
        placed.insert(i, seq);
    }
    // Only the first row goes without a rule above it.
    for (int i = 0; i < int(order.size()); ++i) {
        if (QWidget *rule = _rules.value(order[i]))
            rule->setVisible(i > 0);
    }
    // `_showEmpty` reads `_order`, so the new order has to be stored first.
    _order = std::move(order);
    _showEmpty();
}

QList<SessionRow *> SessionList::rows() const
{
    QList<SessionRow *> out;
    for (qint64 seq : _order) {
        if (SessionRow *row = _rows.value(seq))
            out.append(row);
    }
    return out;
}

SessionRow *SessionList::rowFor(qint64 seq) const
{
    return _rows.value(seq);
}

}  // namespace tandrel
