// The cell viewer page, its painted pager and the info under it.
#include "app/master_sets/cell_viewer.h"

#include "app/market/prices/card_detail.h"
#include "app/master_sets/collector_frame.h"
#include "app/master_sets/collector_tiles.h"
#include "app/search/pixel_loader.h"
#include "app/search/td_art.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// A card's width to its height.
constexpr double kViewerCardAspect = 63.0 / 88.0;
// How far beyond a page a drag goes before it counts as a swipe, in pages.
constexpr double kViewerSwipe = 0.15;
// How far a drag may pull past either end, in pages.
constexpr double kViewerGive = 0.3;

// Shows the cells of a card set one at a time: a row of cards to swipe through, with the held
// finishes of the current one below. _CellViewer filters the order it is given and builds a
// _CellViewerState on it, which _CellPager uses to make its pages. Drags, taps, the wheel and keys
// move a fractional position in _CellPageController; when a slide ends, the pager reports the
// page, the state records it and the viewer rebuilds the info. The state refers to the viewer and
// the pager to the state, so both rely on the viewer being alive.
QLabel *viewerLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr)
{
    return kit::label(text, {.colour = colour, .font = font}, parent);
}

}  // namespace

namespace {

// A page is spoken as a picture under the cell's name and number. The pages declare no meta-object of
// their own, so they come here under their base's class name.
QAccessibleInterface *viewerAccessibleFactory(const QString &className, QObject *object)
{
    // Qt asks the factory about objects of many classes; a null answer leaves the object to the
    // other factories.
    if (className != u"QWidget"_s) {
        return nullptr;
    }
    if (auto *page = dynamic_cast<_CellPage *>(object)) {
        return new QAccessibleWidget(page, QAccessible::Graphic);
    }
    return nullptr;
}

void installViewerAccessible()
{
    // A function's static is initialised once, so the factory is added a single time however many
    // pages are built.
    static const bool installed = [] {
        QAccessible::installFactory(viewerAccessibleFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

namespace cell_viewer {

PageLook pageLook(double page, double position)
{
    // Pages more than one away look like direct neighbours: at position 2.4, page 3 gets 0.6 and
    // page 4 gets 1 instead of 1.6.
    const double d = std::clamp(page - position, -1.0, 1.0);
    return {d, card_detail::carouselOpacity(d), card_detail::carouselTurn(d)};
}

QString summaryText(CollectorState state)
{
    switch (state) {
    case CollectorState::all:
        return u"Held in every finish"_s;
    case CollectorState::some:
        return u"Held in some finishes"_s;
    case CollectorState::missing:
        break;
    }
    return u"Not in your binders"_s;
}

// Gives one row per unit in the cell's order, then one for loose copies if there are any. Two
// units with copies 2 and 0 and one loose copy give "×2", "Missing" and "×1".
std::vector<InfoRow> infoRows(const CollectorCell &cell, const CellStatus &status)
{
    std::vector<InfoRow> rows;
    for (qsizetype i = 0; i < qsizetype(cell.units.size()); ++i) {
        const CollectorUnit &unit = cell.units[size_t(i)];
        // The status may list fewer counts than the cell has units, as an empty status does; a
        // unit without a count is taken as missing.
        const qint64 copies = i < qsizetype(status.unitCopies.size()) ? status.unitCopies[size_t(i)] : 0;
        rows.push_back(
            {copies > 0, unit.label, unit.priceUsd(), copies > 0 ? u"×"_s + QString::number(copies) : u"Missing"_s});
    }
    if (status.looseCopies > 0) {
        rows.push_back(
            {true, u"Another copy filed here"_s, std::nullopt, u"×"_s + QString::number(status.looseCopies)});
    }
    return rows;
}

// A held row without a price shows no price at all, which covers the loose copies; a missing row
// goes to _money() even when its price is absent.
std::optional<QString> rowPriceText(const InfoRow &row)
{
    if (row.held && !row.price) {
        return std::nullopt;
    }
    return collector_tiles::_money(row.price);
}

}  // namespace cell_viewer

// --- the page controller ---

_CellPageController::_CellPageController(qsizetype count, qsizetype initialPage)
    : _count(std::max<qsizetype>(0, count))
    , _position(0)
    , _settled(0)
{
    // clamp() reads _count, so this has to come after the initialiser list has set it.
    _settled = clamp(initialPage);
    _position = double(_settled);
}

qsizetype _CellPageController::clamp(qsizetype page) const
{
    // The upper bound is kept at 0 or more because std::clamp needs its bounds in order; an empty
    // pager therefore stays on page 0.
    return std::clamp<qsizetype>(page, 0, std::max<qsizetype>(0, _count - 1));
}

// Keeps the position the drag starts from, which may lie between two pages if a slide was just
// stopped. drag() and release() both measure from it.
void _CellPageController::press()
{
    _pressPosition = _position;
}

void _CellPageController::drag(double dx, double width)
{
    if (width <= 0) {
        return;
    }
    const double last = double(std::max<qsizetype>(0, _count - 1));
    // Pulling left moves on, hence the minus, and dividing by the page's width keeps the card
    // under the pointer. With pages 400 wide, a pull of -100 from position 2 gives 2.25. Past the
    // ends it stops 0.3 of a page out.
    _position = std::clamp(_pressPosition - dx / (cell_viewer::kViewport * width), -kViewerGive, last + kViewerGive);
}

qsizetype _CellPageController::release() const
{
    const double moved = _position - _pressPosition;
    if (std::abs(moved) <= kViewerSwipe) {
        return _settled;
    }
    return clamp(_settled + (moved > 0 ? 1 : -1));
}

// Puts the position exactly on the page even when the page is the same, so a short drag leaves no
// fraction behind. The result says whether the settled page changed.
bool _CellPageController::settle(qsizetype page)
{
    page = clamp(page);
    _position = double(page);
    if (page == _settled) {
        return false;
    }
    _settled = page;
    return true;
}

// --- the state ---

_CellViewerState::_CellViewerState(const _CellViewer &viewer)
    : _viewer(viewer)
{
    // Reads the viewer's order, so the viewer must have filled it before it makes the state.
    const qsizetype count = qsizetype(viewer.order().size());
    _atPosition = std::clamp<qsizetype>(viewer.start(), 0, std::max<qsizetype>(0, count - 1));
}

_CellPageController &_CellViewerState::_page()
{
    // Made on first use with the count and position of that moment; later calls return the same
    // controller.
    if (!_controller) {
        _controller = std::make_unique<_CellPageController>(qsizetype(_viewer.order().size()), _atPosition);
    }
    return *_controller;
}

bool _CellViewerState::_settleOn(qsizetype position)
{
    const qsizetype count = qsizetype(_viewer.order().size());
    position = std::clamp<qsizetype>(position, 0, std::max<qsizetype>(0, count - 1));
    // A drag that springs back ends on the same position, and false spares the caller a rebuild.
    if (position == _atPosition) {
        return false;
    }
    _atPosition = position;
    return true;
}

QString _CellViewerState::positionText() const
{
    const qsizetype count = qsizetype(_viewer.order().size());
    // Positions count from 0 and the text from 1; an empty order reads "0 of 0".
    return QString::number(count == 0 ? 0 : _atPosition + 1) + u" of "_s + QString::number(count);
}

const CollectorCell *_CellViewerState::cellAt() const
{
    // _atPosition is 0 for an empty order, so this test also covers having no cells.
    if (_atPosition >= qsizetype(_viewer.order().size())) {
        return nullptr;
    }
    // Two steps: the position picks an entry of the order, and that entry is the index into the
    // set's cells.
    return &_viewer.cells()[size_t(_viewer.order()[size_t(_atPosition)])];
}

CellStatus _CellViewerState::statusAt() const
{
    if (_atPosition >= qsizetype(_viewer.order().size())) {
        return {};
    }
    return _viewer.statusOf(_viewer.order()[size_t(_atPosition)]);
}

// Gathers what one page needs to draw itself, so the page never goes back to the state. A position
// outside the order returns a card with just its position set.
_PagedCard _CellViewerState::_pagedCard(qsizetype position) const
{
    _PagedCard card;
    card.position = position;
    if (position < 0 || position >= qsizetype(_viewer.order().size())) {
        return card;
    }
    card.cellIndex = _viewer.order()[size_t(position)];
    const CollectorCell &cell = _viewer.cells()[size_t(card.cellIndex)];
    const CellStatus status = _viewer.statusOf(card.cellIndex);
    const qsizetype unit = _viewer.units()[size_t(position)];
    card.lit = collector_tiles::_cellLight(cell, status, unit, _viewer.byPrice()).lit;
    card.all = status.state() == CollectorState::all;
    // Unit 0 uses the cell's own picture; other units ask for theirs.
    card.address = unit != 0 ? cell.imageOfUnit(unit) : cell.image;
    card.large = theme::tdCardImageAt(card.address);
    // An empty address is dropped, so a set `large` means there is a picture to fetch and an unset
    // one makes the page draw the code and number.
    if (card.large && card.large->isEmpty()) {
        card.large.reset();
    }
    card.boxText = cell.code + u"\n#"_s + cell.number;
    card.accessibleName = cell.name + u", number "_s + cell.number;
    return card;
}

// --- one page ---

_CellPage::_CellPage(_PagedCard card, QWidget *parent)
    : QWidget(parent)
    , _card(std::move(card))
{
    // Must run before assistive technology asks about the page, or it would be taken for a plain
    // widget.
    installViewerAccessible();
    setObjectName(u"collector-viewer-card-"_s + QString::number(_card.cellIndex));
    // Presses pass through to the pager, which handles drags and taps for its pages.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(_card.accessibleName);
    if (_card.all) {
        // This child just follows the card's box; the visible ring is drawn in paintEvent().
        _outline = new QWidget(this);
        _outline->setObjectName(u"collector-viewer-all-outline"_s);
        _outline->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (_card.large) {
        // The view fetches and decodes; the page draws what it has, turned and faded.
        _art
            = new TdArt(*_card.large, 1, 1, cell_viewer::kDecodePx, TdArt::Fit::contain, false, nullptr, nullptr, this);
        // Kept hidden, because the page paints picture() itself; a child widget could not be
        // turned along with the card.
        _art->hide();
        _loader = new PixelLoader(40, this);
        _loader->setObjectName(u"collector-viewer-loader"_s);
        _loader->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    refresh();
}

bool _CellPage::loading() const
{
    return _art && _art->phase() == TdArt::Phase::loading;
}

// Brings the loader in line with the picture's phase and repaints. The pager's timer calls this,
// so a picture that has arrived shows up on the next tick.
void _CellPage::refresh()
{
    if (_loader) {
        _loader->setVisible(loading());
    }
    update();
}

// Sets the page's geometry around an upright card rectangle given in the pager's coordinates. A
// widget clips its own painting, so the page is larger than the card: for 252 by 352 the margin is
// ceil(28.16) + 2 = 31 on each side.
void _CellPage::place(const QRectF &card, const cell_viewer::PageLook &look)
{
    // Room around the card for its turn.
    const double margin = std::ceil(0.08 * std::max(card.width(), card.height())) + 2;
    const QRect outer = card.adjusted(-margin, -margin, margin, margin).toAlignedRect();
    setGeometry(outer);
    // The outer rectangle is rounded to whole pixels, but the card keeps its fraction inside it,
    // so a slow slide does not jump from pixel to pixel.
    _cardBox = card.translated(-outer.topLeft());
    _look = look;
    if (_outline) {
        _outline->setGeometry(_cardBox.toAlignedRect());
    }
    if (_loader) {
        // 20 is half of the loader's size of 40, which centres it on the card.
        _loader->move(int(_cardBox.center().x() - 20), int(_cardBox.center().y() - 20));
    }
    update();
}

void _CellPage::paintEvent(QPaintEvent *)
{
    // The box is empty until place() has run once.
    if (_cardBox.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(_look.opacity);
    // With the origin at the card's centre the card turns about its middle. The turn is in
    // radians, while QPainter takes degrees.
    p.translate(_cardBox.center());
    p.rotate(_look.turn * 180.0 / M_PI);
    const QRectF local(-_cardBox.width() / 2, -_cardBox.height() / 2, _cardBox.width(), _cardBox.height());
    QPainterPath rounded;
    rounded.addRoundedRect(local, 10, 10);
    // The save and restore pair limits the rounded clip to the picture, so the ring below is drawn
    // without it.
    p.save();
    p.setClipPath(rounded);
    const bool shown = _art && _art->phase() == TdArt::Phase::shown && !_art->picture().isNull();
    if (shown) {
        collector_tiles::drawPicture(
            p, local, _art->picture(), TdArt::Fit::contain, _card.lit, collector_tiles::greyKey(*_art));
    } else {
        // Without a picture to show, the card is a plain raised box: with the code and number when
        // there is no address, with an icon when the fetch failed, and with nothing more while
        // loading, when the loader lies on top.
        p.fillRect(local, kit::kRaised);
        if (!_card.large) {
            p.setPen(kit::kThumbInk);
            p.setFont(kit::font(15, 600));
            p.drawText(local, Qt::AlignCenter, _card.boxText);
        } else if (_art && _art->phase() == TdArt::Phase::failed) {
            p.setPen(kit::kThumbInk);
            p.setFont(kit::icons(std::max(24.0, local.width() / 4)));
            p.drawText(local, Qt::AlignCenter, u"image"_s);
        }
    }
    p.restore();
    if (_card.all) {
        p.setPen(QPen(kit::kOk, 2));
        p.setBrush(Qt::NoBrush);
        // Moved in by 1, so the pen of width 2 stays within the card's edge.
        p.drawRoundedRect(local.adjusted(1, 1, -1, -1), 10, 10);
    }
}

// --- the pager ---

_CellPager::_CellPager(_CellViewerState &state, std::function<void(qsizetype)> onSettled, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _onSettled(std::move(onSettled))
{
    setObjectName(u"collector-viewer-pager"_s);
    setFocusPolicy(Qt::StrongFocus);
    _slide = new QVariantAnimation(this);
    _slide->setDuration(220);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    // The slide does no drawing itself: each value becomes the controller's position, and _moved()
    // lays the pages out from it.
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        controller().setPosition(value.toDouble());
        _moved();
    });
    // The pictures come in their own time: look again while a near page is still waiting for one.
    _poll = new QTimer(this);
    _poll->setInterval(120);
    connect(_poll, &QTimer::timeout, this, [this] {
        bool loading = false;
        for (_CellPage *page : std::as_const(_pages)) {
            // Refreshed before loading() is asked, so the tick that finds the last picture done
            // also hides its loader before the timer stops.
            page->refresh();
            loading = loading || page->loading();
        }
        if (!loading) {
            _poll->stop();
        }
    });
}

_CellPager::~_CellPager() = default;

// Null for a position whose page is not built at the moment.
_CellPage *_CellPager::pageAt(qsizetype position) const
{
    return _pages.value(position);
}

// Places the card of page `at` for the current position: the current one is centred and each
// further one lies a page width to the side. The height is the smaller of what the pager's height
// and the page's width allow, with 24 to spare. A pager 376 high with room to the sides gives 352,
// and a width of 352 * 63 / 88 = 252.
QRectF _CellPager::cardRect(qsizetype at)
{
    const double pageW = cell_viewer::kViewport * width();
    const double centre = width() / 2.0 + (double(at) - position()) * pageW;
    const double h = std::max(1.0, std::min(height() - 24.0, (pageW - 24.0) / kViewerCardAspect));
    const double w = h * kViewerCardAspect;
    return {centre - w / 2, (height() - h) / 2, w, h};
}

// Keeps the pages that touch the position and one more on each side: 1 to 3 at position 2, and 1
// to 4 at 2.4. The range is cut to the pages that exist; with a count of 0, `hi` is -1 and nothing
// is built.
void _CellPager::_ensureNear()
{
    const double pos = position();
    const qsizetype count = controller().count();
    const qsizetype lo = std::max<qsizetype>(0, qsizetype(std::floor(pos)) - 1);
    const qsizetype hi = std::min<qsizetype>(count - 1, qsizetype(std::ceil(pos)) + 1);
    for (auto it = _pages.begin(); it != _pages.end();) {
        if (it.key() < lo || it.key() > hi) {
            it.value()->deleteLater();
            // erase() returns the next entry, so the iterator must not be advanced as well.
            it = _pages.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype i = lo; i <= hi; ++i) {
        if (_pages.contains(i)) {
            continue;
        }
        auto *page = new _CellPage(_state._pagedCard(i), this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        page->show();
        _pages.insert(i, page);
        // The timer stops itself when nothing is loading, so a new page that still waits has to
        // start it again.
        if (page->loading()) {
            _poll->start();
        }
    }
}

// Lays out the pages for the current position. Missing ones are built first, so a page that slides
// in is placed in the same pass.
void _CellPager::_moved()
{
    _ensureNear();
    const double pos = position();
    for (auto it = _pages.cbegin(); it != _pages.cend(); ++it) {
        it.value()->place(cardRect(it.key()), cell_viewer::pageLook(double(it.key()), pos));
    }
}

// Slides from wherever the position is now, even mid-slide, and settles at the end. The page is
// clamped here, so callers may pass one before the first or after the last.
void _CellPager::animateTo(qsizetype page)
{
    page = controller().clamp(page);
    _slide->stop();
    _slide->setStartValue(position());
    _slide->setEndValue(double(page));
    // The earlier handler holds its own target page; left connected, it would settle on that page
    // too when this slide ends.
    disconnect(_slide, &QVariantAnimation::finished, this, nullptr);
    connect(_slide, &QVariantAnimation::finished, this, [this, page] { _settle(page); });
    _slide->start();
}

void _CellPager::step(int by)
{
    animateTo(controller().page() + by);
}

// Ends a slide. The position is made exact and the pages are laid out before the callback, which
// runs even if the page is the same; _settleOn() sorts that case out.
void _CellPager::_settle(qsizetype page)
{
    controller().settle(page);
    _moved();
    if (_onSettled) {
        _onSettled(controller().page());
    }
}

void _CellPager::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return QWidget::mousePressEvent(event);
    }
    setFocus(Qt::MouseFocusReason);
    // Stopped before press() reads the position, so the card is caught where it is and the slide
    // cannot pull against the drag.
    _slide->stop();
    _pressed = true;
    _dragged = false;
    _pressX = event->position().x();
    controller().press();
}

void _CellPager::mouseMoveEvent(QMouseEvent *event)
{
    if (!_pressed) {
        return;
    }
    const double dx = event->position().x() - _pressX;
    // Once the pointer has gone more than 6 pixels it stays a drag, so coming back to the start is
    // not taken for a tap.
    _dragged = _dragged || std::abs(dx) > 6;
    controller().drag(dx, width());
    _moved();
}

void _CellPager::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_pressed) {
        return;
    }
    _pressed = false;
    qsizetype target = controller().page();
    if (_dragged) {
        target = controller().release();
    } else {
        // A tap on a page beside the current one goes there.
        const double x = event->position().x();
        // The tap is judged against the settled card: left of its edge goes back, right of it goes
        // on, and a tap on the card itself stays.
        const QRectF current = cardRect(controller().page());
        if (x < current.left()) {
            target -= 1;
        } else if (x > current.right()) {
            target += 1;
        }
    }
    // Runs even when the target is the current page, since a short drag has left the position
    // between pages and has to slide back.
    animateTo(target);
}

void _CellPager::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    // Sideways movement wins when an event carries both directions.
    const int delta = angle.x() != 0 ? angle.x() : angle.y();
    if (delta == 0) {
        return QWidget::wheelEvent(event);
    }
    event->accept();
    // One page per notch (a wheel's 120), on or back; a new direction starts counting again.
    if ((_wheel > 0 && delta < 0) || (_wheel < 0 && delta > 0)) {
        _wheel = 0;
    }
    _wheel += delta;
    // Small steps add up: three of 40 reach 120 and turn one page, and any excess is dropped. A
    // positive sum goes back, a negative one goes on.
    if (std::abs(_wheel) >= 120) {
        const int by = _wheel > 0 ? -1 : 1;
        _wheel = 0;
        // During a slide the settled page is still the old one, so the count goes on from the
        // slide's goal. Sliding from 3 to 4, another notch on aims at 5, not at 4 again.
        const qsizetype from = _slide->state() == QAbstractAnimation::Running
            ? qsizetype(std::lround(_slide->endValue().toDouble()))
            : controller().page();
        animateTo(from + by);
    }
}

void _CellPager::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        step(-1);
        return;
    case Qt::Key_Right:
        step(1);
        return;
    default:
        // Keys other than the two arrows go to the base class, which lets them pass on to the
        // parent.
        QWidget::keyPressEvent(event);
    }
}

// Card sizes and places depend on the pager's size, so the pages are laid out anew. The
// constructor builds none, so this is also where the first ones can appear.
void _CellPager::resizeEvent(QResizeEvent *)
{
    _moved();
}

// --- the info ---

QWidget *_CellInfo::_row(
    bool held, const QString &label, std::optional<double> price, const QString &count, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"collector-viewer-row"_s);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(10);
    auto *mark = viewerLabel(
        held ? u"check_circle"_s : u"radio_button_unchecked"_s, kit::icons(20), held ? kit::kOk : kit::kInk42, row);
    mark->setObjectName(held ? u"collector-viewer-row-held"_s : u"collector-viewer-row-missing"_s);
    line->addWidget(mark);
    auto *name = viewerLabel(label, kit::body(), kit::kInk, row);
    name->setObjectName(u"collector-viewer-row-label"_s);
    // With its own width ignored, a long label takes the space left over and cannot push the count
    // and price out of a page that has no sideways scroll bar.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(name, 1);
    auto *copies = viewerLabel(count, kit::font(14, 600), held ? kit::kInk : kit::kInk55, row);
    copies->setObjectName(u"collector-viewer-row-count"_s);
    line->addWidget(copies);
    // No price text means no price label, and the count then sits at the right edge.
    if (const std::optional<QString> money = cell_viewer::rowPriceText({held, label, price, count})) {
        auto *cost = viewerLabel(*money, kit::font(14, 500), kit::kInk55, row);
        cost->setObjectName(u"collector-viewer-row-price"_s);
        // A shared minimum width and right alignment keep short prices in line from row to row.
        cost->setMinimumWidth(64);
        cost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(cost);
    }
    return row;
}

// Stacks the name, the place in the set, the summary and the unit rows once, from the cell and
// status given. It does not follow later changes; the viewer makes a new one instead.
_CellInfo::_CellInfo(const CollectorCell &cell, const CellStatus &status, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"collector-viewer-info"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *name = viewerLabel(cell.name, kit::headline(), kit::kInk, this);
    name->setObjectName(u"collector-viewer-name"_s);
    name->setWordWrap(true);
    column->addWidget(name);
    auto *where = viewerLabel(
        u"#"_s + cell.number + u" · "_s + cell.code + u" · "_s + cell.setName, kit::body(), kit::kInk55, this);
    where->setObjectName(u"collector-viewer-where"_s);
    where->setWordWrap(true);
    column->addWidget(where);
    const CollectorState state = status.state();
    auto *summary = viewerLabel(cell_viewer::summaryText(state), kit::font(14, 600),
        state == CollectorState::all ? kit::kOk : kit::kInk55, this);
    summary->setObjectName(u"collector-cell-summary"_s);
    column->addSpacing(8);
    column->addWidget(summary);
    column->addSpacing(4);
    for (const cell_viewer::InfoRow &row : cell_viewer::infoRows(cell, status)) {
        column->addWidget(_row(row.held, row.label, row.price, row.count, this));
    }
}

// --- the page ---

_CellViewer::_CellViewer(std::shared_ptr<CollectorSet> set, std::shared_ptr<const CollectorStanding> standing,
    std::vector<qsizetype> order, std::vector<qsizetype> units, bool byPrice, qsizetype start, QWidget *parent)
    : QWidget(parent)
    , _set(std::move(set))
    , _standing(std::move(standing))
    , _byPrice(byPrice)
    , _start(start)
{
    setObjectName(u"collector-viewer"_s);
    setFocusPolicy(Qt::StrongFocus);
    // Only cells of the set, each with the unit its tile stood for (one the cell has, else 0).
    const std::vector<CollectorCell> &all = _set->cells();
    // _order and _units grow together, so one position indexes both. A cell outside the set is
    // dropped along with its unit, and a missing or out-of-range unit becomes 0.
    for (size_t i = 0; i < order.size(); ++i) {
        const qsizetype cell = order[i];
        if (cell < 0 || cell >= qsizetype(all.size())) {
            continue;
        }
        const qsizetype unit = i < units.size() ? units[i] : 0;
        _order.push_back(cell);
        _units.push_back(unit >= 0 && unit < qsizetype(all[size_t(cell)].units.size()) ? unit : 0);
    }
    // Made after the filter, because its constructor clamps the start to the filtered order.
    _state = std::make_unique<_CellViewerState>(*this);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *top = new QWidget(this);
    top->setObjectName(u"collector-viewer-top"_s);
    auto *line = new QHBoxLayout(top);
    line->setContentsMargins(8, 4, 16, 4);
    // The callbacks below hold this guarded pointer, which turns null when the viewer is deleted.
    QPointer<_CellViewer> self(this);
    auto *back = new TdPlateButton(
        u"arrow_back"_s, {}, TdPlateTone::plain, 40, 22, std::nullopt, false, false,
        [self] {
            if (!self) {
                return;
            }
            // Within a page stack the viewer is taken off it; standing alone as a window it is
            // closed.
            PageStack *stack = PageStack::find(self->window());
            if (stack && stack->contains(self)) {
                stack->remove(self);
            } else if (self->isWindow()) {
                self->close();
            }
        },
        u"Back"_s, u"Back"_s, top);
    back->setObjectName(u"collector-viewer-back"_s);
    line->addWidget(back);
    line->addStretch(1);
    _position = viewerLabel(QString(), kit::font(14, 600), kit::kInk55, top);
    _position->setObjectName(u"collector-viewer-position"_s);
    line->addWidget(_position);
    page->addWidget(top);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(u"collector-viewer-scroll"_s);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _pager = new _CellPager(
        *_state,
        [self](qsizetype at) {
            // Runs after each settled slide, but the info is rebuilt only when the position really
            // changed.
            if (self && self->_state->_settleOn(at)) {
                self->rebuild();
            }
        },
        body);
    _column->addWidget(_pager);
    _column->addStretch(1);
    _scroll->setWidget(body);
    // The page's backdrop shows through (the scroll area fills its content by default).
    body->setAutoFillBackground(false);
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    page->addWidget(_scroll, 1);
    // Focus given to the viewer lands on the pager, so the arrow keys work without a click first.
    setFocusProxy(_pager);
    rebuild();
}

_CellViewer::~_CellViewer() = default;

// Gives each cell of the order its top unit when sorted by price, else 0. The result is as long as
// the order, with 0 for a cell out of range, so the two lists still line up when the constructor
// filters them.
std::vector<qsizetype> _CellViewer::unitsFor(
    const std::vector<CollectorCell> &cells, const std::vector<qsizetype> &order, bool byPrice)
{
    std::vector<qsizetype> units;
    units.reserve(order.size());
    for (const qsizetype cell : order) {
        units.push_back(
            byPrice && cell >= 0 && cell < qsizetype(cells.size()) ? cells[size_t(cell)].topUnitIndex() : 0);
    }
    return units;
}

// Opens the viewer on the page stack of `context` and finishes when the pushed page's task does.
// Without a stack or a set it ends at once and shows nothing. The arguments come by value because
// the coroutine can outlive the call.
QCoro::Task<void> _CellViewer::open(QWidget *context, std::shared_ptr<CollectorSet> set,
    std::shared_ptr<const CollectorStanding> standing, std::vector<qsizetype> order, std::vector<qsizetype> units,
    bool byPrice, qsizetype start)
{
    PageStack *stack = PageStack::of(context);
    if (!stack || !set) {
        co_return;
    }
    auto *viewer
        = new _CellViewer(std::move(set), std::move(standing), std::move(order), std::move(units), byPrice, start);
    collector_frame::coverWindow(viewer);
    // The task is kept and awaited last, so the focus is set while the page is up and not after it
    // has been left.
    QCoro::Task<void> left = stack->push(viewer);
    viewer->setFocus(Qt::OtherFocusReason);
    co_await std::move(left);
}

// No standing, or a cell it has no entry for, gives an empty status, which the info shows as
// missing units.
CellStatus _CellViewer::statusOf(qsizetype cellIndex) const
{
    if (!_standing || cellIndex < 0 || cellIndex >= qsizetype(_standing->statuses.size())) {
        return {};
    }
    return _standing->statuses[size_t(cellIndex)];
}

// Renews the position text and replaces the info box under the pager; the pager and its pages stay
// as they are. With no cell to show, the space under the pager is left empty.
void _CellViewer::rebuild()
{
    _position->setText(_state->positionText());
    if (_info) {
        _column->removeWidget(_info);
        // Deleted at once, so the old box is gone before the new one is laid out.
        delete _info;
    }
    const CollectorCell *cell = _state->cellAt();
    if (!cell) {
        return;
    }
    auto *holder = new QWidget;
    holder->setObjectName(u"collector-viewer-info-box"_s);
    auto *margins = new QVBoxLayout(holder);
    margins->setContentsMargins(16, 14, 16, 24);
    margins->addWidget(new _CellInfo(*cell, _state->statusAt(), holder));
    // Index 1 is between the pager at 0 and the stretch that keeps the column at the top.
    _column->insertWidget(1, holder);
    _info = holder;
}

// Handles arrows that reach the viewer itself, for example from a child that did not use them, and
// sends them down the pager's own path.
void _CellViewer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        _pager->step(event->key() == Qt::Key_Left ? -1 : 1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void _CellViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The pager takes a fixed share of the viewer's height, but at least 120. A changed height
    // resizes the pager, which then lays its pages out again.
    _pager->setFixedHeight(std::max(120, int(std::lround(cell_viewer::kPagerHeight * height()))));
}

void _CellViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Paints the backdrop that shows through the scroll area, whose own fills are turned off in
    // the constructor.
    p.fillRect(rect(), kit::kPage);
}

}  // namespace tandrel
