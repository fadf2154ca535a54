/*
 * Builds the controls that order a binder page: sort chips, foldable shelf headers, the stack
 * switch and the sheet that hides sets, plus the case around a graded card's picture. The widgets
 * are made from plain values and report taps through callbacks; applying and saving a choice is
 * left to the owner. Chips and shelf headers keep the look they were built with, so a new
 * position, direction or fold needs a new widget. The stack switch and the sets sheet hold state
 * of their own: a tap changes that state, redraws from it, and only then calls the owner.
 */
#include "app/collection/page/binder_order_views.h"

#include "app/binders/order/acrylic_case.h"
#include "app/binders/rules/collection_lines.h"
#include "app/collection/tab/collection_views.h"
#include "app/index/search_core.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/theme_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Handed to _BinderSetsSheetState::shown as its text fold, so the find field folds text by the
// same rule as the search core.
QString sheetFold(const QString &text)
{
    return search_core::searchFold(text);
}

// A button whose look is its child widgets (and, when given, a rounded frame).
class OrderPlainButton final : public QAbstractButton {
public:
    explicit OrderPlainButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QAbstractButton leaves this pure virtual, so an empty body is needed even though the child
    // widgets do all the drawing.
    void paintEvent(QPaintEvent *) override { }
};

// The direction arrow, turned by half a turn when the key is reversed.
class SortArrowButton final : public QAbstractButton {
public:
    SortArrowButton(bool reversed, QWidget *parent)
        : QAbstractButton(parent)
        , _reversed(reversed)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(36, 34);
    }
    bool reversed() const { return _reversed; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The origin moves to the middle first, so the half turn spins the arrow in place and the
        // 24 by 24 box below stays centred either way up.
        p.translate(width() / 2.0, height() / 2.0);
        if (_reversed)
            p.rotate(180);
        p.setPen(kit::kAccent);
        p.setFont(kit::icons(18));
        p.drawText(QRectF(-12, -12, 24, 24), Qt::AlignCenter, u"arrow_downward"_s);
    }

private:
    bool _reversed;
};

// A label the mouse passes through: hover, press and release go to the button underneath, which
// keeps its hand cursor and gets the whole click.
QLabel *passLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    QLabel *label = collection_views::plainLabel(text, font, colour, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// One line of plain text cut with an ellipsis to the room it gets; text() stays the whole line.
class OrderElidedLabel final : public QLabel {
public:
    OrderElidedLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(font);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, colour);
        setPalette(pal);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Ignored makes the layout disregard the text's natural width, so a long name takes the
        // room left over instead of pushing its neighbours out.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // QLabel would ask for the full width of its line as the minimum, which would stop the row
    // from shrinking; 20 pixels lets the ellipsis do its work.
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        // Cut again at each paint from the current width, so a resize needs no extra handling.
        const QString cut = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, cut);
    }
};

}  // namespace

namespace binder_order_views {
// The cast walks the enum from 0, so BinderSort values must run without gaps up to
// kBinderSortCount, and their order is the order of the result. A shared binder loses gain and the
// rest keep their order.
std::vector<BinderSort> chipSorts(bool shared)
{
    std::vector<BinderSort> out;
    for (int i = 0; i < kBinderSortCount; ++i) {
        const auto sort = static_cast<BinderSort>(i);
        if (!(shared && sort == BinderSort::gain))
            out.push_back(sort);
    }
    return out;
}
}  // namespace binder_order_views

namespace collection_screen {
// Callers must place the widget returned here, not the picture they passed in: a row with both a
// grading company and a grade comes back as a case holding the picture, while a row lacking either
// gets the bare picture back.
QWidget *binderTileArt(const BinderEntry &row, QWidget *picture, QWidget *parent)
{
    if (!row.gradeCo() || !row.grade()) {
        // Without a parent the picture keeps the one it has, since setParent(nullptr) would detach
        // it into a top-level widget. Reparenting also hides a visible picture until it is shown
        // again.
        if (parent)
            picture->setParent(parent);
        return picture;
    }
    auto *slab = new AcrylicCase(8, 6, picture, parent);
    slab->setObjectName(u"binder-tile-slab"_s);
    return slab;
}
}  // namespace collection_screen

// --- sort chip ---

QString BinderSortChip::bodySpoken(BinderSort sort, int position, int keys)
{
    // Positions count from 1, and zero or less means the sort is not in the queue. Name at
    // position 1 with 3 keys reads "Name, sort 1 of 3".
    if (position <= 0)
        return BinderSortLabel::label(sort) + u", not sorting"_s;
    return BinderSortLabel::label(sort) + u", sort "_s + QString::number(position) + u" of "_s + QString::number(keys);
}

QString BinderSortChip::arrowSpoken(BinderSort sort, bool reversed)
{
    return BinderSortLabel::label(sort) + u" order: "_s + BinderSortLabel::direction(sort, reversed);
}

BinderSortChip::BinderSortChip(BinderSort sort, int position, int keys, bool reversed, std::function<void()> onBody,
    std::function<void()> onArrow, QWidget *parent)
    : QWidget(parent)
    , _position(position)
{
    // The chip, its body, badge and arrow are all named from the same sort word, as in
    // binder-sort-name and binder-sort-body-name; the page tests find them by these names.
    setObjectName(u"binder-sort-"_s + BinderSortLabel::word(sort));
    setFixedHeight(34);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _body = new OrderPlainButton(this);
    _body->setObjectName(u"binder-sort-body-"_s + BinderSortLabel::word(sort));
    _body->setCheckable(true);
    _body->setChecked(active());
    _body->setAccessibleName(bodySpoken(sort, position, keys));
    auto *bodyRow = new QHBoxLayout(_body);
    bodyRow->setContentsMargins(12, 0, active() ? 10 : 12, 0);
    bodyRow->setSpacing(6);
    if (active()) {
        auto *badge = passLabel(QString::number(position), kit::font(10, 700), kit::kPage, _body);
        badge->setObjectName(u"binder-sort-badge-"_s + BinderSortLabel::word(sort));
        badge->setFixedSize(16, 16);
        badge->setAlignment(Qt::AlignCenter);
        // A radius of 8 on the 16 pixel square makes the badge a circle.
        badge->setStyleSheet(u"background: %1; border-radius: 8px;"_s.arg(kit::kAccent.name()));
        bodyRow->addWidget(badge);
    }
    bodyRow->addWidget(passLabel(BinderSortLabel::label(sort), kit::font(13, active() ? 600 : 500),
        active() ? kit::kAccent : kit::kInk55, _body));
    QObject::connect(_body, &QAbstractButton::clicked, this, [this, onBody = std::move(onBody)] {
        // The tap rebuilds the chip row; the chosen chip goes with it.
        _body->setChecked(active());
        if (onBody)
            onBody();
    });
    row->addWidget(_body);

    // Only a chip that is in the queue gets a divider and an arrow, so an inactive chip has no
    // arrow button to find or press.
    if (active()) {
        auto *divider = new QWidget(this);
        divider->setFixedSize(1, 16);
        // HexArgb keeps the alpha in the colour's text; the plain name() would drop it and draw a
        // solid line.
        divider->setStyleSheet(u"background: %1;"_s.arg(kit::alpha(kit::kAccent, 50).name(QColor::HexArgb)));
        row->addWidget(divider, 0, Qt::AlignVCenter);
        _arrow = new SortArrowButton(reversed, this);
        _arrow->setObjectName(u"binder-sort-arrow-"_s + BinderSortLabel::word(sort));
        _arrow->setAccessibleName(arrowSpoken(sort, reversed));
        _arrow->setAccessibleDescription(u"flip it"_s);
        _arrow->setToolTip(arrowSpoken(sort, reversed));
        QObject::connect(_arrow, &QAbstractButton::clicked, this, [onArrow = std::move(onArrow)] {
            if (onArrow)
                onArrow();
        });
        row->addWidget(_arrow);
    }
}

void BinderSortChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half pixel inset puts the centre of the 1 pixel pen on pixel centres, so the straight
    // edges stay sharp and the border is not clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, active() ? kit::alpha(kit::kAccent, 16) : kit::kSurface);
    p.setPen(QPen(active() ? kit::kAccent : kit::kHairline, 1));
    p.drawPath(path);
}

// --- shelf header ---

BinderShelfHeader::BinderShelfHeader(const QString &key, const QString &label, const ShelfTotals &totals, bool folded,
    std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent)
    , _folded(folded)
{
    // The key serves only as the object name; what is shown and spoken comes from the label, as
    // with "#slabs" and "Slabs".
    setObjectName(u"binder-shelf-header-"_s + key);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(32);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 6, 2, 6);
    row->setSpacing(6);
    // The caret is chosen once from the fold state. A tap does not turn it; the owner has to build
    // a header with the new state.
    _caret = passLabel(folded ? u"chevron_right"_s : u"expand_more"_s, kit::icons(16), kit::kInk55, this);
    row->addWidget(_caret);
    QFont titleFont = kit::mono(11, 600);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    _title
        = new OrderElidedLabel(collection_screen::shelfHeaderTitle(label, totals.count), titleFont, kit::kInk55, this);
    _title->setObjectName(u"binder-shelf-title"_s);
    row->addWidget(_title, 1);
    // In the page test the Dominaria United shelf holds cards at 0.20 and 80 and reads $80.20,
    // because the 300 slab sits on the slabs shelf. Empty totals read as a dash.
    _value = passLabel(collection_screen::shelfHeaderValue(totals), kit::mono(11, 600), kit::kInk, this);
    _value->setObjectName(u"binder-shelf-value"_s);
    row->addWidget(_value);
    setAccessibleName(label);
    QObject::connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

QString BinderShelfHeader::title() const
{
    // Gives the whole title even while the drawn one is cut short.
    return _title->text();
}
QString BinderShelfHeader::valueText() const
{
    return _value->text();
}

void BinderShelfHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), kit::kHairline);
}

// --- stack switch ---

BinderStackSwitch::BinderStackSwitch(
    bool on, std::function<void(bool)> onChanged, std::optional<QString> note, QWidget *parent)
    : QAbstractButton(parent)
    , _state(on)
    , _given(on)
    , _onChanged(std::move(onChanged))
{
    setObjectName(u"stack-switch"_s);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(u"Stack prints by card name"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, note ? 8 : 0);
    column->setSpacing(0);
    auto *line = new QWidget(this);
    // Turning the mouse off for the line covers its children too, so a click on the icon, text or
    // toggle counts as a click on the whole switch.
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->setFixedHeight(52);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(11);
    row->addWidget(passLabel(u"layers"_s, kit::icons(18), kit::kInk55, line));
    _text = passLabel(u"Stack prints by card name"_s, kit::rowTitle(), kit::kInk, line);
    row->addWidget(_text, 1);
    // The toggle is for show: it gets an empty callback, no mouse and no focus, so the surrounding
    // button is the single way to operate it and the two cannot disagree.
    _toggle = new TdToggle(on, {}, false, line);
    _toggle->setObjectName(u"stack-switch-toggle"_s);
    _toggle->setAttribute(Qt::WA_TransparentForMouseEvents);
    _toggle->setFocusPolicy(Qt::NoFocus);
    row->addWidget(_toggle);
    column->addWidget(line);
    if (note) {
        auto *noteLabel = passLabel(*note, kit::caption(), kit::kInk55, this);
        noteLabel->setObjectName(u"stack-switch-note"_s);
        noteLabel->setWordWrap(true);
        // 33 is the line's left margin of 4, the 18 of the icon and the spacing of 11, which lines
        // the note up under the text.
        noteLabel->setContentsMargins(33, 0, 0, 0);
        column->addWidget(noteLabel);
    }
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        // The button's own check has flipped by now, but _state decides; _sync then writes its
        // value back to the check, the toggle and the text colour.
        const bool now = _state.flip();
        _sync();
        if (_onChanged)
            _onChanged(now);
    });
    _sync();
}

void BinderStackSwitch::setOn(bool on)
{
    // Compared with the value the owner last gave, not the one on show, so an owner repeating its
    // old value does not undo a tap. Built on and tapped off, the switch ignores setOn(true);
    // after setOn(false) a further setOn(true) turns it on. _onChanged is not called from here.
    if (on == _given)
        return;
    _given = on;
    _state.follow(on);
    _sync();
}

// Safe to call from the click handler: setChecked can emit toggled but not clicked, so the handler
// does not run again.
void BinderStackSwitch::_sync()
{
    const bool on = _state.on();
    setChecked(on);
    _toggle->setValue(on);
    QPalette pal = _text->palette();
    pal.setColor(QPalette::WindowText, on ? kit::kInk : kit::kInk55);
    _text->setPalette(pal);
}

void BinderStackSwitch::paintEvent(QPaintEvent *)
{
}

// --- sets sheet ---

std::vector<BinderSetFact> _BinderSetsSheetState::shown(binder_sets::TextFold fold) const
{
    // Sorts first, then filters by the find text, leaving _facts as they were. Hidden sets stay in
    // the result, since the sheet must list them to bring them back. In the test, by count,
    // Dominaria United and Eldraine with three cards each come in A to Z order before Alpha with
    // one.
    return binder_sets::findBinderSetFacts(binder_sets::sortBinderSetFacts(_facts, _byCount), _find, fold);
}

const QSet<QString> &_BinderSetsSheetState::toggle(const QString &key)
{
    // remove() tells whether the key was there, so a failed removal means the set was showing and
    // is now to be hidden. The reference returned is to the live member, not a copy.
    if (!_hidden.remove(key))
        _hidden.insert(key);
    return _hidden;
}

const QSet<QString> &_BinderSetsSheetState::showAll()
{
    // Clears keys that match none of the facts too, such as a set the binder no longer holds.
    _hidden.clear();
    return _hidden;
}

const QSet<QString> &_BinderSetsSheetState::hideAll()
{
    // Goes over all the facts rather than the found ones, so sets the find text leaves out are
    // hidden as well. Keys already there stay, even those without a fact.
    for (const BinderSetFact &fact : _facts)
        _hidden.insert(fact.key);
    return _hidden;
}

namespace {

// One set's row: the check or empty box, label over codes and count, and the money at the right.
class SetRow final : public QAbstractButton {
public:
    SetRow(const BinderSetFact &fact, bool hidden, QWidget *parent)
        : QAbstractButton(parent)
        , _hidden(hidden)
    {
        setObjectName(u"binder-set-row-"_s + fact.key);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(56);
        setCheckable(true);
        // Checked means shown, the reverse of the hidden flag. A row is not updated after a tap;
        // _rebuildList replaces it.
        setChecked(!hidden);
        setAccessibleName(fact.label);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 0, 4, 0);
        row->setSpacing(12);
        auto *box = passLabel(hidden ? QString() : u"check"_s, kit::icons(16), kit::kPage, this);
        box->setObjectName(u"binder-set-mark"_s);
        box->setFixedSize(20, 20);
        box->setAlignment(Qt::AlignCenter);
        box->setStyleSheet(hidden
                ? u"border: 1px solid %1; border-radius: 5px;"_s.arg(kit::kInk42.name(QColor::HexArgb))
                : u"background: %1; border-radius: 5px;"_s.arg(kit::kAccent.name()));
        row->addWidget(box);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        auto *label = new OrderElidedLabel(fact.label, kit::rowTitle(), kit::kInk, this);
        label->setObjectName(u"binder-set-label"_s);
        text->addWidget(label);
        auto *line = passLabel(fact.codes.join(u", "_s) + u"  ·  "_s + collection_views::binderCardsLabel(fact.count),
            kit::caption(), kit::kInk55, this);
        line->setObjectName(u"binder-set-line"_s);
        text->addWidget(line);
        row->addLayout(text, 1);
        auto *money = passLabel(
            theme::tdMoneyHeadline(fact.anyPriced, fact.anyUnpriced, fact.value), kit::font(13, 600), kit::kInk, this);
        money->setObjectName(u"binder-set-money"_s);
        row->addWidget(money);
    }

    bool hiddenSet() const { return _hidden; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), kit::kHairline);
    }

private:
    bool _hidden;
};

}  // namespace

// The sheet works on its own copies of the facts and hidden keys. Find and order change only what
// is listed, so they call _rebuildList alone; the row taps and the two buttons change the hidden
// keys and go through _changed.
BinderSetsSheet::BinderSetsSheet(std::vector<BinderSetFact> facts, QSet<QString> hidden,
    std::function<void(QSet<QString>)> onChanged, QWidget *parent)
    : QWidget(parent)
    , _state(std::move(facts), std::move(hidden))
    , _onChanged(std::move(onChanged))
{
    setObjectName(u"binder-sets-sheet"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *title = collection_views::plainLabel(u"Sets in this binder"_s, kit::screenTitle(), kit::kInk, this);
    title->setObjectName(u"binder-sets-title"_s);
    column->addWidget(title);

    _findField = new QLineEdit(this);
    _findField->setObjectName(u"binder-sets-find"_s);
    _findField->setPlaceholderText(u"Find a set"_s);
    QObject::connect(_findField, &QLineEdit::textChanged, this, [this](const QString &text) {
        _state.setFind(text);
        _rebuildList();
    });
    column->addWidget(_findField);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // The buttons and the order control are made without a parent; adding them to the sheet's
    // layouts makes them its children, and so it deletes them.
    auto *showAll = new TdButton(
        u"Show all"_s, [this] { _changed(_state.showAll()); }, TdButtonKind::ghost, 40);
    showAll->setObjectName(u"binder-sets-show-all"_s);
    auto *hideAll = new TdButton(
        u"Hide all"_s, [this] { _changed(_state.hideAll()); }, TdButtonKind::ghost, 40);
    hideAll->setObjectName(u"binder-sets-hide-all"_s);
    buttons->addWidget(showAll, 1);
    buttons->addWidget(hideAll, 1);
    column->addLayout(buttons);

    // Segment 0 is A to Z and segment 1 is Most cards; the starting 0 must agree with the state's
    // initial order.
    auto *order = new TdSegmented({u"A to Z"_s, u"Most cards"_s}, 0, [this](int chosen) {
        _state.setByCount(chosen == 1);
        _rebuildList();
    });
    order->setObjectName(u"binder-sets-order"_s);
    column->addWidget(order);

    auto *scroll = kit::scrollArea(this);
    scroll->setObjectName(u"binder-sets-list"_s);
    _list = new QWidget;
    _listColumn = new QVBoxLayout(_list);
    _listColumn->setContentsMargins(0, 0, 0, 0);
    _listColumn->setSpacing(0);
    scroll->setWidget(_list);
    column->addWidget(scroll, 1);
    // The list must be filled before the heights are set, because its size hint is read just
    // below.
    _rebuildList();
    // At most half the screen high, scrolling beyond that.
    const QWidget *screenRef = parent ? parent->window() : nullptr;
    const int screenHigh = screenRef ? screenRef->height() : 760;
    // Half is taken of the parent's window, or of 760 without a parent. At 760, three rows of 56
    // give a minimum of 168 and a maximum of 380, while ten rows need 560 and are held to 380.
    // This is measured once, so a find that shortens the list does not shrink the sheet. The floor
    // of 56 leaves room for one row.
    scroll->setMinimumHeight(std::min(_list->sizeHint().height(), screenHigh / 2));
    scroll->setMaximumHeight(std::max(56, screenHigh / 2));
}

// The argument refers to the set inside _state, so the owner is given a copy that later taps
// cannot alter.
void BinderSetsSheet::_changed(const QSet<QString> &hidden)
{
    _rebuildList();
    if (_onChanged)
        _onChanged(QSet<QString>(hidden));
}

void BinderSetsSheet::_rebuildList()
{
    while (QLayoutItem *item = _listColumn->takeAt(0)) {
        // deleteLater is needed because a rebuild can run inside the click of one of these rows,
        // and deleting it at once would pull the button from under its own signal. Old rows
        // therefore remain children of _list for a while. The stretch at the end has no widget,
        // hence the check.
        if (QWidget *w = item->widget())
            w->deleteLater();
        // takeAt hands the layout item over to the caller, and deleting the item does not delete
        // its widget.
        delete item;
    }
    for (const BinderSetFact &fact : _state.shown(sheetFold)) {
        auto *row = new SetRow(fact, _state.hidden().contains(fact.key), _list);
        // The key is copied for the click handler because the fact belongs to a temporary list
        // that is gone once the loop ends.
        const QString key = fact.key;
        QObject::connect(row, &QAbstractButton::clicked, this, [this, key] { _changed(_state.toggle(key)); });
        _listColumn->addWidget(row);
    }
    // Keeps the rows at the top when they do not fill the area. The clearing loop removes the
    // stretch as well, so each rebuild adds it again.
    _listColumn->addStretch(1);
}

}  // namespace tandrel
