// The price panel: its state, the pager, the headline and the Raw and Graded pages.
#include "app/card_detail/prices/price_proto_card.h"

#include "app/card_detail/copies/copy_kind_parts.h"
#include "app/card_detail/copies/copy_kind_picker.h"
#include "app/card_detail/prices/buy_it_plate.h"
#include "app/card_detail/prices/price_panel_parts.h"
#include "app/diag/diag.h"
#include "app/market/sale/buy_link.h"
#include "app/market/sale/marketplace_pref.h"
#include "app/market/sale/tabular_text.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

using copy_kind_parts::FitText;
using namespace price_panel_parts;

// --- the state ---

ProtoPriceCardState::ProtoPriceCardState(QString key)
    : _key(std::move(key))
    , _company(GradingCompanyPref::notifier().value())
{
}

// Stores the exact position but reports true only when the rounded page changes.
// ProtoPriceCard::_moved relies on that: it runs at every step of a drag and renews the tabs and
// the headline only on a true.
bool ProtoPriceCardState::setPagerPos(double position)
{
    _pagerPos = position;
    const int page = price_panel::roundedPage(position);
    if (page == _tabIndex)
        return false;
    _tabIndex = page;
    return true;
}

// Until a pager has reported a position there is only the tab index, which then stands for a pager
// at rest on that page.
double ProtoPriceCardState::gradedFraction() const
{
    return _pagerPos ? price_panel::clampedFraction(*_pagerPos) : double(_tabIndex);
}

// Picking the current company again returns false, so nothing is saved or rebuilt. Otherwise the
// chosen row and the scroll offset are dropped with the old company, because they belong to its
// list of rows.
bool ProtoPriceCardState::pickCompany(GradingCompany company)
{
    if (company == _company)
        return false;
    _company = company;
    gradeKey.reset();
    gradeScroll = 0;
    // The save is tied to the application object and not to a panel, so its completion doesn't
    // depend on a panel that may be gone by then.
    ++_saves;
    // The panel keeps the new company whatever the write does; a failed write is logged by the pref.
    QCoro::connect(GradingCompanyPref::save(company), qApp, [](bool) {});
    return true;
}

QList<ProtoGradeRow> ProtoPriceCardState::rows(const ProtoCard &card, const ProtoPrices &prices) const
{
    // The callback only borrows prices by reference, so it may be used during this call but must
    // not be kept in the rows.
    return price_proto::protoGradeRows(
        card, _company, [&prices](const QString &tier) { return prices.tierLabel(tier); });
}

price_panel::Headline ProtoPriceCardState::headline(const ProtoCard &card, const ProtoPrices &prices) const
{
    if (_tabIndex == 0)
        return price_panel::rawHeadline(card, cond);
    // Goes through the same rows and selectedRow as the graded page does, so the headline shows
    // the price of the very row that is tinted there.
    return price_panel::gradedHeadline(card, _company, price_panel::selectedRow(rows(card, prices), gradeKey));
}

price_panel::HistoryView ProtoPriceCardState::history(const ProtoCard &card, const ProtoPrices &prices) const
{
    return price_panel::historyView(card.history, prices.asof, range);
}

// --- the pager ---

ProtoPager::ProtoPager(std::function<void(double)> moved, QWidget *parent)
    : QWidget(parent)
    , _moved(std::move(moved))
{
    setObjectName(u"proto-pager"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _slide = new QVariantAnimation(this);
    _slide->setDuration(price_panel::kPageSlideMs);
    QEasingCurve ease(QEasingCurve::BezierSpline);
    // These control points are the usual ease-out curve: the slide sets off quickly and slows down
    // into its end position.
    ease.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    _slide->setEasingCurve(ease);
    // Each step of the slide goes through setPosition, just like a drag, so layout and callback
    // have a single path.
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setPosition(v.toDouble()); });
}

// The animation is a child object and is deleted only after this class's own members are gone.
// Stopping it here makes sure no later step calls setPosition, which would use _moved.
ProtoPager::~ProtoPager()
{
    _slide->stop();
}

// Takes over both pages, which must not be null, and discards the old ones. The position is set
// directly, without calling _moved, so the caller has to bring dots, tabs and headline up to date
// itself, as _build does. A slide under way is not stopped: its next step simply moves the new
// pages.
void ProtoPager::setPages(QWidget *raw, QWidget *graded, int rawHeight, double position)
{
    if (_raw)
        discard(_raw);
    if (_graded)
        discard(_graded);
    _raw = raw;
    _graded = graded;
    _rawHeight = rawHeight;
    _raw->setParent(this);
    _graded->setParent(this);
    _raw->setFixedHeight(rawHeight);
    _graded->setFixedHeight(price_panel::kGradedPageHeight);
    _watch(_raw);
    _watch(_graded);
    // A child added to a parent that is already on screen stays hidden until it is shown, which is
    // the case at every rebuild.
    _raw->show();
    _graded->show();
    _pos = position;
    _layOut();
}

// Mouse events go to the child under the pointer, so the pager filters the page and everything
// inside it to notice a swipe that starts on a button or a row. Only widgets that exist now are
// covered, so a page must be complete before it reaches setPages.
void ProtoPager::_watch(QWidget *widget)
{
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

void ProtoPager::setPosition(double position)
{
    // A NaN or infinite value can't be rounded to a pixel position, so it is dropped and the last
    // good one stays.
    if (!std::isfinite(position))
        return;
    _pos = position;
    _layOut();
    if (_moved)
        _moved(_pos);
}

void ProtoPager::animateTo(int page)
{
    // Starts from wherever the pages are now, even in the middle of another slide, so a second tap
    // on a tab reverses the movement without a jump. If the pages are already there, nothing runs
    // and _moved isn't called.
    _slide->stop();
    _slideTo = std::clamp(page, 0, 1);
    if (_pos == _slideTo)
        return;
    _slide->setStartValue(_pos);
    _slide->setEndValue(double(_slideTo));
    _slide->start();
}

bool ProtoPager::animating() const
{
    return _slide->state() == QAbstractAnimation::Running;
}

std::optional<int> ProtoPager::slideTarget() const
{
    return animating() ? std::optional<int>(_slideTo) : std::nullopt;
}

// Puts the pages side by side and shifts both by the position. At 400 px wide and position 0.25,
// the Raw page sits at x = -100 and the Graded page at x = 300.
void ProtoPager::_layOut()
{
    const int h = int(std::lround(price_panel::pagerHeight(_rawHeight, _pos)));
    // The check spares the parent a new layout when only the x positions change. It also ends the
    // recursion, because a new height can lead through resizeEvent back into this method.
    if (height() != h)
        setFixedHeight(h);
    const double w = width();
    if (_raw)
        _raw->setGeometry(int(std::lround(-_pos * w)), 0, width(), _rawHeight);
    if (_graded)
        _graded->setGeometry(int(std::lround((1 - _pos) * w)), 0, width(), price_panel::kGradedPageHeight);
}

void ProtoPager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layOut();
}

// Catches a running slide under the pointer and notes where pointer and pages are. It returns
// false so that the pressed widget still gets the press; otherwise no button in the pages could be
// tapped.
bool ProtoPager::_press(QPointF global)
{
    _slide->stop();
    _pressed = true;
    _swiping = false;
    _pressAt = global;
    _pressPos = _pos;
    return false;
}

bool ProtoPager::_move(QPointF global, QWidget *over)
{
    if (!_pressed)
        return false;
    const QPointF d = global - _pressAt;
    // The test is repeated at each move until it passes: 10 px across and 12 px down is not a
    // swipe, 12 across and 5 down is. Once begun, a swipe goes on whatever the pointer does until
    // the release.
    if (!_swiping) {
        // A swipe once the pointer went further sideways than down; a tap's wobble stays a tap.
        if (std::abs(d.x()) < 8 || std::abs(d.x()) < std::abs(d.y()))
            return false;
        _swiping = true;
        // The button saw the press before it was known to be a swipe, so its pressed state is
        // taken back.
        if (auto *button = qobject_cast<QAbstractButton *>(over))
            button->setDown(false);
    }
    // At least 1, because a pager without a width would divide by zero.
    const double w = std::max(1, width());
    // Counts from the point of the press, not from the last move, so rounding errors can't add up.
    // From position 0 in a 400 px pager, 100 px to the left gives 0.25; the clamp stops the drag
    // at the outer pages.
    setPosition(std::clamp(_pressPos - d.x() / w, 0.0, 1.0));
    return true;
}

// Ends a swipe by sliding to the page the position rounds to. A press that never became a swipe
// returns false and moves nothing.
bool ProtoPager::_release()
{
    if (!_pressed)
        return false;
    _pressed = false;
    if (!_swiping)
        return false;
    _swiping = false;
    animateTo(price_panel::roundedPage(_pos));
    return true;
}

bool ProtoPager::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            return _press(mouse->globalPosition());
        if (type == QEvent::MouseMove)
            return _move(mouse->globalPosition(), qobject_cast<QWidget *>(watched));
        if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            // Read before _release, which clears the flag.
            const bool swiped = _swiping;
            _release();
            if (swiped) {
                if (auto *button = qobject_cast<QAbstractButton *>(watched))
                    button->setDown(false);
                // Swallowing the release keeps it from the button, so a swipe that started on a
                // chip or a row doesn't also count as a tap on it.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Gets presses on bare parts of the pager and those its pages leave unhandled. A press that climbs
// up from a child has been through the filter already; _press then just stores the same values
// again.
void ProtoPager::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        _press(event->globalPosition());
}

void ProtoPager::mouseMoveEvent(QMouseEvent *event)
{
    _move(event->globalPosition(), nullptr);
}

void ProtoPager::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        _release();
}

// --- the panel ---

ProtoPriceCard::ProtoPriceCard(ProtoCard card, ProtoPrices prices, comps::CompsLookup comps, QWidget *yourValue,
    std::shared_ptr<ProtoPriceCardState> state, QWidget *parent)
    : QWidget(parent)
    , _card(std::move(card))
    , _prices(std::move(prices))
    , _comps(std::move(comps))
    , _yourValue(yourValue)
    , _state(state ? std::move(state) : std::make_shared<ProtoPriceCardState>(_card.key))
{
    setObjectName(u"proto-price-card"_s);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _build();
    if (_comps.pending()) {
        // The spread line shows its loading form until the comps are in, then the Raw page is built again.
        [](QPointer<ProtoPriceCard> self, comps::CompsLookup lookup, std::weak_ptr<bool> alive) -> Detached {
            // The lambda has no captures because they would die with the lambda object at the end
            // of the statement, while parameters are copied into the coroutine and last across the
            // wait. The panel may be deleted in the meantime, so it is checked before it is
            // touched.
            co_await lookup.settled();
            if (self && !alive.expired())
                self->_build();
        }(this, _comps, _alive);
    }
}

// Child widgets are deleted only after this body, so the pager can still be asked. The target goes
// straight into the shared state, without _moved, which would update widgets that are about to go.
ProtoPriceCard::~ProtoPriceCard()
{
    // A slide cut short by a rebuild lands where it was going, so the next panel starts there.
    if (_pager && _pager->slideTarget())
        _state->setPagerPos(*_pager->slideTarget());
}

// The first run makes the fixed frame: rules, tabs, dots, headline box and pager. Every run then
// replaces the history block, both pages and the headline from the card and the state. Because the
// pager itself stays, a slide goes on across a rebuild. To change what is shown, write the state
// first and then call this.
void ProtoPriceCard::_build()
{
    ++_builds;
    const bool first = _builds == 1;
    if (first) {
        _column->addWidget(divider(this));
        _historyBox = new QWidget(this);
        _historyBox->setObjectName(u"proto-history"_s);
        new QVBoxLayout(_historyBox);
        _historyBox->layout()->setContentsMargins(0, 10, 0, 10);
        _column->addWidget(_historyBox);
        _column->addWidget(divider(this));
        // The widget is optional; without it the rule below it is left out too, so two rules never
        // follow each other directly. With it, the panel becomes its parent and so its owner.
        if (_yourValue) {
            _yourValue->setParent(this);
            _yourValue->setObjectName(u"proto-your-value"_s);
            auto *wrap = new QHBoxLayout;
            wrap->setContentsMargins(0, 10, 0, 10);
            wrap->addWidget(_yourValue, 0, Qt::AlignLeft);
            wrap->addStretch(1);
            _column->addLayout(wrap);
            _column->addWidget(divider(this));
        }
        QPointer<ProtoPriceCard> self(this);
        _tabsRow = new QWidget(this);
        auto *tabs = new QHBoxLayout(_tabsRow);
        tabs->setContentsMargins(0, 12, 0, 6);
        tabs->setSpacing(0);
        // A tab only starts the slide. Its own look changes later, when _moved sees the rounded
        // page switch. The pager doesn't exist yet at this point, but the callback reads the
        // member at the time of the tap.
        _tabRaw = new PanelTab(
            u"Raw"_s,
            [self] {
                if (self)
                    self->_pager->animateTo(0);
            },
            _tabsRow);
        _tabGraded = new PanelTab(
            u"Graded"_s,
            [self] {
                if (self)
                    self->_pager->animateTo(1);
            },
            _tabsRow);
        tabs->addWidget(_tabRaw);
        tabs->addSpacing(18);
        tabs->addWidget(_tabGraded);
        tabs->addStretch(1);
        _dots = new PageDots(_tabsRow);
        tabs->addWidget(_dots, 0, Qt::AlignVCenter);
        _column->addWidget(_tabsRow);
        _headlineBox = new QWidget(this);
        _headlineBox->setObjectName(u"proto-headline"_s);
        auto *head = new QVBoxLayout(_headlineBox);
        head->setContentsMargins(0, 4, 0, 8);
        head->setSpacing(2);
        _column->addWidget(_headlineBox);
        _pager = new ProtoPager(
            [self](double v) {
                if (self)
                    self->_moved(v);
            },
            this);
        _column->addWidget(_pager);
    }

    // The history block.
    QLayout *historyColumn = _historyBox->layout();
    // takeAt hands over the layout item but not the widget in it, so the item is deleted here and
    // the widget is discarded separately.
    while (QLayoutItem *item = historyColumn->takeAt(0)) {
        if (QWidget *w = item->widget())
            discard(w);
        delete item;
    }
    // The old chart went with the discarded block. It must be null before _history runs, since
    // that sets it only when there are enough points, and _moved tests it.
    _chart = nullptr;
    historyColumn->addWidget(_history(_historyBox));

    // The pages.
    const double position = _state->pagerPos().value_or(double(_state->tabIndex()));
    // C++ doesn't fix which of the two pages is built first, so neither builder may rely on the
    // other having run.
    _pager->setPages(_rawPage(_pager), _gradedPage(_pager), price_panel::rawPageHeight(_card), position);
    static_cast<PageDots *>(_dots)->setPosition(position);
    _styleTabs();
    _showHeadline();
}

// Runs at every step of a drag or slide, so it does only light work each time: dots and chart
// blend. Replacing the headline widgets waits for an actual change of page.
void ProtoPriceCard::_moved(double position)
{
    const bool switched = _state->setPagerPos(position);
    static_cast<PageDots *>(_dots)->setPosition(position);
    if (_chart)
        _chart->setInputs(_points, _lineColour, _state->gradedFraction());
    if (switched) {
        _styleTabs();
        _showHeadline();
    }
}

void ProtoPriceCard::_styleTabs()
{
    static_cast<PanelTab *>(_tabRaw)->setActive(_state->tabIndex() == 0);
    static_cast<PanelTab *>(_tabGraded)->setActive(_state->tabIndex() == 1);
}

void ProtoPriceCard::_showHeadline()
{
    QLayout *head = _headlineBox->layout();
    while (QLayoutItem *item = head->takeAt(0)) {
        if (QWidget *w = item->widget())
            discard(w);
        delete item;
    }
    const price_panel::Headline h = _state->headline(_card, _prices);
    auto *label = new TdKicker(h.label, std::nullopt, _headlineBox);
    label->setObjectName(u"proto-headline-label"_s);
    label->setAccessibleName(h.label);
    _headlineLabel = label;
    head->addWidget(label);
    _headlineValue = new FitText(h.price, kit::font(26, 600), kit::kInk, Qt::AlignLeft, _headlineBox, true);
    _headlineValue->setObjectName(u"proto-headline-value"_s);
    _headlineValue->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    head->addWidget(_headlineValue);
    auto *source = new ElidedLabel(h.source, _faint(11), u"proto-headline-source"_s, _headlineBox);
    head->addWidget(source);
    _headlineSource = nullptr;
}

// Passes the condition's code to the chip, which lets it fall back to a short name when space is
// tight. _pickCondition finds this button by its object name to anchor the picker, so the two
// names must stay the same.
QWidget *ProtoPriceCard::_conditionButton(QWidget *parent, int maxWidth)
{
    QPointer<ProtoPriceCard> self(this);
    auto *button = new PanelChip(
        price_panel::conditionName(_state->cond), true, 10.5,
        [self] {
            if (self)
                QCoro::connect(self->_pickCondition(), self.data(), [] {});
        },
        parent, true, _state->cond);
    button->setObjectName(u"proto-condition"_s);
    button->setAccessibleName(price_panel::conditionButtonAccessible(_state->cond));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMaximumWidth(maxWidth);
    return button;
}

QWidget *ProtoPriceCard::_history(QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QList<ProtoPoint> &history = _card.history;
    // One point makes no line, so a notice takes the chart's place. The condition button is still
    // offered, because the Raw headline depends on it with or without a history.
    if (history.size() < 2) {
        auto *row = new QWidget(block);
        row->setObjectName(u"proto-history-soon"_s);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *kicker = new TdKicker(u"Price history"_s, std::nullopt, row);
        kicker->setAccessibleName(u"Price history"_s);
        line->addWidget(kicker);
        line->addStretch(1);
        const TextStyle faint = _faint(11.5);
        line->addWidget(
            panelLabel(price_panel::historyNotice(history), faint.font, faint.colour, u"proto-history-notice"_s, row));
        column->addWidget(row);
        auto *buttons = new QHBoxLayout;
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->addWidget(_conditionButton(block, 160));
        buttons->addStretch(1);
        column->addLayout(buttons);
        // Drops the points of an earlier build, in step with _chart, which is null on this path.
        _points.reset();
        return block;
    }
    const price_panel::HistoryView view = _state->history(_card, _prices);
    // Kept as a member because _moved passes the same points and colour to the chart again with
    // each new blend.
    _points = std::make_shared<const QList<ProtoPoint>>(view.points);
    _lineColour = kit::argb(price_panel::directionColour(view.direction));

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto *kicker = new TdKicker(u"Raw price history"_s, std::nullopt, block);
    kicker->setAccessibleName(u"Raw price history"_s);
    header->addWidget(kicker);
    header->addStretch(1);
    if (view.change && !view.offered.isEmpty()) {
        auto *change = new FitRuns({{price_proto::protoPctText(*view.change), kit::font(13, 600), _lineColour, true},
                                       {u"  "_s + price_proto::protoRangeLabel(view.shown, history, _prices.asof),
                                           kit::font(10.5), kit::kInk42}},
            Qt::AlignRight, block);
        change->setObjectName(u"proto-change"_s);
        change->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Fixed at its natural width, so the stretch before it takes up the free space and the
        // text stays at the right edge.
        change->setFixedWidth(change->sizeHint().width());
        header->addWidget(change);
    }
    column->addLayout(header);

    _chart = new ProtoHistoryChart(_points, _lineColour, _state->gradedFraction(), block);
    column->addWidget(_chart);

    auto *captions = new QHBoxLayout;
    captions->setContentsMargins(0, 0, 0, 0);
    const TextStyle small = _faint(10);
    // first() and last() need at least one point in the view, so historyView must not return an
    // empty list for a history of two or more.
    captions->addWidget(panelLabel(
        price_proto::protoDate(view.points.first().time), small.font, small.colour, u"proto-history-from"_s, block));
    const TextStyle faint = _faint(10.5);
    auto *caption = new FitText(view.caption, faint.font, faint.colour, Qt::AlignHCenter, block);
    caption->setObjectName(u"proto-history-caption"_s);
    caption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    captions->addWidget(caption, 1);
    captions->addWidget(panelLabel(
        price_proto::protoDate(view.points.last().time), small.font, small.colour, u"proto-history-to"_s, block));
    column->addLayout(captions);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(0);
    QList<QWidget *> chips;
    QPointer<ProtoPriceCard> self(this);
    for (ProtoRange range : view.offered) {
        const QString label = price_proto::protoRangeLabel(range, history, _prices.asof);
        // Marked by view.shown, the range actually drawn, and not by the range stored in the
        // state, so the marked chip agrees with the chart.
        auto *chip = new PanelChip(
            label, range == view.shown, 10.5,
            [self, range] {
                if (!self)
                    return;
                self->_state->range = range;
                self->_build();
            },
            block);
        chip->setObjectName(u"proto-range-"_s + label);
        chips.append(chip);
    }
    // Takes all the width the range chips leave, as they have a fixed size. With many ranges it
    // gets narrow, and that is when the short condition name comes in.
    controls->addWidget(_conditionButton(block, QWIDGETSIZE_MAX), 1);
    for (QWidget *chip : chips) {
        controls->addSpacing(4);
        controls->addWidget(chip);
    }
    column->addLayout(controls);
    return block;
}

QWidget *ProtoPriceCard::_rawPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(u"proto-page-raw"_s);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    std::optional<SourceComps> comps;
    if (_comps.ok())
        comps = _comps.value();
    // The comps stay empty while the lookup isn't ok, so the pending flag is passed along to mark
    // the case where they may still arrive.
    column->addWidget(new ProtoSpreadLine(comps, _comps.pending(), page));
    column->addSpacing(6);
    column->addWidget(new ProtoPcLine(_card.pcCents, _card.soldListingsUrl(), page));
    // With no count or a count of 0 the rule and the row are both left out; from 1 sale on they
    // appear. The page's fixed height comes from rawPageHeight, which sees only the card, so a row
    // added or removed here has to be reflected there.
    if (_card.pcSales && *_card.pcSales >= 1) {
        column->addSpacing(10);
        column->addWidget(divider(page));
        column->addSpacing(10);
        auto *sold = new QWidget(page);
        sold->setObjectName(u"proto-sales"_s);
        auto *row = new QHBoxLayout(sold);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(panelLabel(u"Sold"_s, kit::font(12.5), kit::kInk, u"proto-sales-word"_s, sold));
        const QString count = price_proto::protoSalesText(*_card.pcSales);
        auto *runs = new FitRuns({{count, kit::font(13.5, 500), kit::kInk, true},
                                     {u", according to PriceCharting"_s, kit::font(11.5), kit::kInk42}},
            Qt::AlignRight, sold);
        runs->setObjectName(u"proto-sales-count"_s);
        runs->setProperty("proto-sales-source", u", according to PriceCharting"_s);
        row->addWidget(runs, 1);
        column->addWidget(sold);
    }
    column->addStretch(1);
    return page;
}

QWidget *ProtoPriceCard::_gradedPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(u"proto-page-graded"_s);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *chipsRow = new QHBoxLayout;
    chipsRow->setContentsMargins(0, 0, 0, 0);
    chipsRow->setSpacing(6);
    QPointer<ProtoPriceCard> self(this);
    // The company chips come before the check for graded prices, so the company can be changed
    // even on a card that has none.
    for (GradingCompany company : GradingCompanyInfo::all()) {
        const QString word = GradingCompanyInfo::word(company);
        auto *chip = new PanelChip(
            word, company == _state->company(), 12,
            [self, company] {
                if (self)
                    self->_pickCompany(company);
            },
            page);
        chip->setObjectName(u"proto-company-"_s + word);
        // Replaces the chip's own fixed width, so that the equal stretch factors can share the row
        // evenly among the companies.
        chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        chipsRow->addWidget(chip, 1);
    }
    column->addLayout(chipsRow);
    column->addSpacing(8);
    _gradeList = nullptr;
    if (!_card.hasGraded()) {
        const TextStyle faint = _faint(11.5);
        auto *soon
            = panelLabel(u"Graded prices: Coming soon"_s, faint.font, faint.colour, u"proto-graded-soon"_s, page);
        soon->setAlignment(Qt::AlignCenter);
        // The same height as the list of rows, so the page keeps its shape with or without prices.
        soon->setFixedHeight(138);
        column->addWidget(soon);
        column->addStretch(1);
        return page;
    }
    const QList<ProtoGradeRow> rows = _state->rows(_card, _prices);
    const std::optional<ProtoGradeRow> chosen = price_panel::selectedRow(rows, _state->gradeKey);
    auto *list = new QScrollArea(page);
    list->setObjectName(u"proto-grade-list"_s);
    list->setFrameShape(QFrame::NoFrame);
    list->setWidgetResizable(true);
    list->setFixedHeight(138);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Three rows of 46 px fill the 138 px exactly. A fourth makes 184 px, leaving 46 to scroll, so
    // the bar and the veil below both start at four rows.
    list->setVerticalScrollBarPolicy(rows.size() > 3 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    list->verticalScrollBar()->setStyleSheet(
        u"QScrollBar:vertical { width: 3px; background: transparent; margin: 0; }"
        " QScrollBar::handle:vertical { background: rgba(233, 233, 237, 90); border-radius: 1px; min-height: 20px; }"
        " QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        " QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"_s);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *rowsColumn = new QVBoxLayout(content);
    rowsColumn->setContentsMargins(0, 0, 8, 0);
    rowsColumn->setSpacing(0);
    for (const ProtoGradeRow &row : rows) {
        // Copied for the callback, since the list of rows is gone by the time of a tap.
        const QString key = row.key;
        rowsColumn->addWidget(new GradeRow(
            row, chosen && chosen->key == key,
            [self, key] {
                if (!self)
                    return;
                // Only the key is stored. The rebuild works out the row from it again, for the
                // tint here and for the price in the headline.
                self->_state->gradeKey = key;
                self->_build();
            },
            content));
    }
    rowsColumn->addStretch(1);
    list->setWidget(content);
    list->viewport()->setAutoFillBackground(false);
    if (rows.size() >= 4) {
        // The rows fade out at the bottom: fully shown to 78 % of the list's height, 25 % at its bottom edge.
        // Drawn as a veil of the page's colour over the list: an opacity effect on a scrolling area
        // leaves stale rows behind when it scrolls.
        auto *veil = new GradeFade(list);
        // Sets the first size by hand; after that the veil follows the list's resize events.
        veil->setGeometry(0, 0, list->width(), 138);
    }
    // Read before the connection below, because from then on each change of the scroll bar
    // overwrites the stored offset.
    const int scroll = _state->gradeScroll;
    QObject::connect(list->verticalScrollBar(), &QScrollBar::valueChanged, list, [self](int value) {
        if (self)
            self->_state->gradeScroll = value;
    });
    list->verticalScrollBar()->setValue(scroll);
    _gradeList = list;
    column->addWidget(list);
    column->addStretch(1);
    return page;
}

void ProtoPriceCard::_pickCompany(GradingCompany company)
{
    if (!_state->pickCompany(company))
        return;
    _build();
    // The list is null when the card has no graded prices.
    if (_gradeList)
        _gradeList->verticalScrollBar()->setValue(0);
}

void ProtoPriceCard::applyCondition(const QString &cond)
{
    _state->cond = cond;
    _build();
    // The condition affects the Raw headline and not the graded one, so a visible panel slides to
    // Raw to show the effect. This comes after the rebuild, so the slide moves the new pages.
    if (_state->tabIndex() != 0 && _pager->isVisible())
        _pager->animateTo(0);
}

QCoro::Task<void> ProtoPriceCard::_pickCondition()
{
    QPointer<ProtoPriceCard> self(this);
    std::weak_ptr<bool> alive = _alive;
    QWidget *anchor = findChild<QWidget *>(u"proto-condition"_s);
    // A copy, because the picker asks for prices while it is open and the panel may be deleted
    // during that time.
    const ProtoCard record = _card;
    QSet<QString> sourced;
    if (record.nmSource == u"pricecharting"_s)
        sourced.insert(u"nm"_s);
    copy_kind_picker::ConditionPrice priceOf = [record](const QString &code) { return record.kindCents(code); };
    auto asking
        = copy_kind_picker::showCopyConditionPicker(anchor ? anchor : this, std::move(priceOf), _state->cond, sourced);
    // After this wait no member may be used before self is checked. A cancelled picker gives an
    // empty answer, and a panel that is merely hidden ignores the answer as well.
    const std::optional<QString> picked = co_await std::move(asking);
    // An answer after the panel went is dropped.
    if (!picked || !self || alive.expired() || !self->isVisible())
        co_return;
    self->applyCondition(*picked);
}

}  // namespace tandrel
